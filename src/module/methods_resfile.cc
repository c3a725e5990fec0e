// OpenResourceFile, CloseResourceFile, GetStringResource,
// GetCommandStringResource and GetStringResourcesForJS: the host's resource
// files.
//
// The host carries an open resource file as a 64-bit integer: a number
// handed out once by OpenResourceFile and never again within the process
// (not the file's address, which the allocator reuses once the file is
// closed). A number that does not name a file open now (a stale, closed or
// made-up handle) gets the method's fallback, so an old handle can never
// reach another caller's file.
#include <Python.h>  // first, as the interpreter's headers require

#include <cstdlib>
#include <unordered_map>

#include "module/methods.h"
#include "module/pyglue.h"
#include "rez/rezfile.h"

namespace {

// Resource files open through OpenResourceFile, by handle. Guarded by the
// interpreter's lock, which every method holds while it looks a handle up.
std::unordered_map<long long, void*>& OpenFiles() {
  static auto* files = new std::unordered_map<long long, void*>();
  return *files;
}
// Handles count up from above 2^32, so that a handle cut to 32 bits by a
// careless host never names a file either; 2^63 opens never come.
constexpr long long kFirstHandle = 0x100000001LL;
long long gNextHandle = kFirstHandle;

}  // namespace

PyObject* TakeString(char* text) {
  PyObject* result = glue::String(text);
  std::free(text);
  return result;
}

bool OpenHandle(long long handle, void** file) {
  const auto it = OpenFiles().find(handle);
  if (it == OpenFiles().end()) return false;
  *file = it->second;
  return true;
}

PyObject* Method_OpenResourceFile(PyObject*, PyObject* args) {
  const char* filePath = nullptr;
  const char* fileName = nullptr;
  if (!glue::Parse(args, "ss", &filePath, &fileName)) return glue::Fail();
  void* file = OpenResourceFile(filePath, fileName);
  if (file == nullptr) return glue::Fail();
  PyObject* handle = PyLong_FromLongLong(gNextHandle);
  if (handle == nullptr) {
    CloseResourceFile(file);
    return glue::Fail();
  }
  try {
    OpenFiles().emplace(gNextHandle, file);
  } catch (...) {
    Py_DECREF(handle);
    CloseResourceFile(file);
    return glue::Fail();
  }
  ++gNextHandle;
  return handle;
}

PyObject* Method_CloseResourceFile(PyObject*, PyObject* args) {
  long long handle = 0;
  void* file = nullptr;
  if (glue::Parse(args, "L", &handle) && OpenHandle(handle, &file)) {
    OpenFiles().erase(handle);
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
