// The document methods.
//
// ToHTML: a message body in a server charset and its DocEdit style data to
// the HTML fragment of the message view (doc/tohtml.h). The body may hold
// any bytes ("s#"); the charset must be a charset code (0-65535).
//
// HTMLToPlainDocEdit: HTML from the browser back to plain text and the
// DocEdit block that declares it one run of the default text style.
//
// The length argument comes from the host separately from the string; it
// is clamped to the string's own length, so a length that claims more than
// the string holds never reads past it. A negative length is a bad
// argument and gives the fallback.
//
// Both cores run without the interpreter's lock (glue::Unlocked): they read
// their arguments' bytes (binary ones through StableBytes; text points into
// an immutable string of the argument tuple) and write blocks of their own;
// the shared state they read is constant (the entity table) or made for
// threads (the translators, published atomically and never freed while
// the process runs; the Unicode tables, built once under call_once and
// locks; scratch buffers per thread).
#include <Python.h>  // first, as the interpreter's headers require

#include <cstring>

#include "base/zqmemory.h"
#include "doc/htmltext.h"
#include "doc/tohtml.h"
#include "module/methods.h"
#include "module/pyglue.h"

PyObject* Method_ToHTML(PyObject*, PyObject* args) {
  const char* body = nullptr;
  Py_ssize_t bodyLen = 0;  // "s#" gives Py_ssize_t lengths (PY_SSIZE_T_CLEAN)
  long charset = 0;
  const char* docEdit = nullptr;
  Py_ssize_t docEditLen = 0;
  const char* attachList = nullptr;
  const char* parentID = nullptr;
  if (!glue::Parse(args, "s#ls#zs", &body, &bodyLen, &charset, &docEdit, &docEditLen, &attachList,
                   &parentID))
    return glue::Fail();
  if (charset < 0 || charset > 0xFFFF || bodyLen < 0 || docEditLen < 0) return glue::Fail();
  const glue::StableBytes bodyBytes(PyTuple_GET_ITEM(args, 0), body, bodyLen);
  const glue::StableBytes docEditBytes(PyTuple_GET_ITEM(args, 2), docEdit, docEditLen);
  char* html = nullptr;
  {
    const glue::Unlocked unlocked;
    html = CreateHTMLDivFromDocEditData(bodyBytes.data(), size_t(bodyBytes.size()),
                                        tZQCharset(charset), docEditBytes.data(),
                                        size_t(docEditBytes.size()), attachList, parentID);
  }
  if (html == nullptr) return glue::Fail();
  PyObject* result = glue::NewText(html, Py_ssize_t(std::strlen(html)));
  ZQDisposPtr(html);
  if (result == nullptr) {  // the fragment was made; only its Python string failed
    PyErr_Clear();
    Py_RETURN_NONE;
  }
  return result;
}

PyObject* Method_HTMLToPlainDocEdit(PyObject*, PyObject* args) {
  const char* html = nullptr;
  long htmlLen = 0;
  if (!glue::Parse(args, "sl", &html, &htmlLen) || htmlLen < 0) return glue::Fail();
  // "s" refuses strings with a NUL inside, so the string's length is its
  // C length (in bytes: of the UTF-8 form when a Python 3 str came in).
  const size_t real = std::strlen(html);
  const size_t len = size_t(htmlLen) < real ? size_t(htmlLen) : real;

  char* text = nullptr;
  char* docEdit = nullptr;
  size_t textLen = 0, docEditLen = 0;
  PyObject* result = nullptr;
  bool made = false;
  {
    const glue::Unlocked unlocked;
    made = HTMLToTextDocEditData(html, len, &text, &textLen, &docEdit, &docEditLen);
  }
  if (made && text != nullptr && docEdit != nullptr) {
    PyObject* plain = glue::NewText(text, Py_ssize_t(textLen));
    PyObject* block = plain != nullptr ? glue::NewBytes(docEdit, Py_ssize_t(docEditLen)) : nullptr;
    if (block != nullptr) result = PyTuple_Pack(2, plain, block);
    Py_XDECREF(plain);
    Py_XDECREF(block);
  }
  ZQDisposPtr(text);
  ZQDisposPtr(docEdit);
  return result != nullptr ? result : glue::Fail();
}
