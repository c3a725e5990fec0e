// GetFormString, GetFormTitle, GetEnumerationString and GetDefaultFieldValue:
// the forms of a resource file opened with OpenResourceFile. A handle that
// names no open file gets the method's fallback, as for the string lookups.
#include <Python.h>  // first, as the interpreter's headers require

#include "forms/forms.h"
#include "module/methods.h"
#include "module/pyglue.h"

// Looks the handle up among the files opened by OpenResourceFile; an unknown or closed handle, or
// arguments that fail to parse, get glue::Fail's fallback before the file is touched.
PyObject* Method_GetFormString(PyObject*, PyObject* args) {
  long long handle = 0;
  unsigned int formID = 0, fieldID = 0, tabOrItemID = 0, quoteType = 0;
  const char* attribute = nullptr;
  const char* cssClass = nullptr;
  void* file = nullptr;
  // The four numbers arrive as unsigned ints ("I") and are cast to int below; since C++20 that
  // cast wraps, so 4294967295 reaches the lookup as -1.
  if (!glue::Parse(args, "LIIIIss", &handle, &formID, &fieldID, &tabOrItemID, &quoteType,
                   &attribute, &cssClass) ||
      !OpenHandle(handle, &file))
    return glue::Fail();
  // TakeString makes the Python string and then releases the text with std::free.
  return TakeString(GetFormString(file, int(formID), int(fieldID), int(tabOrItemID),
                                  int(quoteType), attribute, cssClass));
}

PyObject* Method_GetFormTitle(PyObject*, PyObject* args) {
  long long handle = 0;
  unsigned int formID = 0, useFormat = 0;
  void* file = nullptr;
  // The same handle check as GetFormString.
  if (!glue::Parse(args, "LII", &handle, &formID, &useFormat) || !OpenHandle(handle, &file))
    return glue::Fail();
  return TakeString(GetFormTitle(file, int(formID), int(useFormat)));
}

PyObject* Method_GetEnumerationString(PyObject*, PyObject* args) {
  long long handle = 0;
  unsigned int formID = 0, fieldID = 0, useEnum = 0, enumVal = 0;
  void* file = nullptr;
  if (!glue::Parse(args, "LIIII", &handle, &formID, &fieldID, &useEnum, &enumVal) ||
      !OpenHandle(handle, &file))
    return glue::Fail();
  // The result goes through TakeString, so this text is released with std::free too.
  return TakeString(
      GetEnumerationString(file, int(formID), int(fieldID), int(useEnum), int(enumVal)));
}

PyObject* Method_GetDefaultFieldValue(PyObject*, PyObject* args) {
  long long handle = 0;
  unsigned int formID = 0, fieldID = 0, fieldIndex = 0;
  void* file = nullptr;
  if (!glue::Parse(args, "LIII", &handle, &formID, &fieldID, &fieldIndex) ||
      !OpenHandle(handle, &file))
    return glue::Fail();
  // The default value is returned as a string, like the other lookups here.
  return TakeString(GetDefaultFieldValue(file, int(formID), int(fieldID), int(fieldIndex)));
}
