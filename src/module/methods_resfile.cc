// OpenResourceFile, CloseResourceFile, GetStringResource,
// GetCommandStringResource and GetStringResourcesForJS: the host's resource
// files.
//
// The host carries an open resource file as a 64-bit integer. A number that
// does not name a file this module opened and has not closed (a stale,
// closed or made-up handle) gets the method's fallback instead of being
// followed as a pointer: the front-end must never crash on a bad argument.
#include <Python.h>  // first, as the interpreter's headers require

#include <cstdlib>
#include <unordered_set>

#include "module/methods.h"
#include "module/pyglue.h"
#include "rez/rezfile.h"

namespace {

// Resource files open through OpenResourceFile. Guarded by the
// interpreter's lock, which every method holds.
std::unordered_set<void*>& OpenFiles() {
  static std::unordered_set<void*>* files = new std::unordered_set<void*>();
  return *files;
}

// Parses the leading handle ("L...") and finds it among the open files.
bool OpenHandle(long long value, void** file) {
  void* p = reinterpret_cast<void*>(static_cast<intptr_t>(value));
  if (p == nullptr || OpenFiles().count(p) == 0) return false;
  *file = p;
  return true;
}

// A malloc'd UTF-8 result as a Python string (None for null), then freed.
PyObject* TakeString(char* text) {
  PyObject* result = glue::String(text);
  std::free(text);
  return result;
}

}  // namespace

PyObject* Method_OpenResourceFile(PyObject*, PyObject* args) {
  const char* filePath = nullptr;
  const char* fileName = nullptr;
  if (!glue::Parse(args, "ss", &filePath, &fileName)) return glue::Fail();
  void* file = OpenResourceFile(filePath, fileName);
  if (file == nullptr) return glue::Fail();
  OpenFiles().insert(file);
  return glue::Return(PyLong_FromLongLong(static_cast<long long>(reinterpret_cast<intptr_t>(file))));
}

PyObject* Method_CloseResourceFile(PyObject*, PyObject* args) {
  long long handle = 0;
  void* file = nullptr;
  if (glue::Parse(args, "L", &handle) && OpenHandle(handle, &file)) {
    OpenFiles().erase(file);
    CloseResourceFile(file);
  }
  return glue::None();
}

PyObject* Method_GetStringResource(PyObject*, PyObject* args) {
  long long handle = 0;
  unsigned int rezID = 0, index = 0;
  void* file = nullptr;
  if (!glue::Parse(args, "LII", &handle, &rezID, &index) || !OpenHandle(handle, &file))
    return glue::Fail();
  return TakeString(GetStringResource(file, int(rezID), int(index)));
}

PyObject* Method_GetCommandStringResource(PyObject*, PyObject* args) {
  long long handle = 0;
  unsigned int cmd = 0, isHelp = 0;
  void* file = nullptr;
  if (!glue::Parse(args, "LII", &handle, &cmd, &isHelp) || !OpenHandle(handle, &file))
    return glue::Fail();
  return TakeString(GetCommandStringResource(file, int(cmd), int(isHelp)));
}

PyObject* Method_GetStringResourcesForJS(PyObject*, PyObject* args) {
  long long handle = 0;
  void* file = nullptr;
  if (glue::Parse(args, "L", &handle) && OpenHandle(handle, &file)) GetStringResourcesForJS(file);
  return glue::None();
}
