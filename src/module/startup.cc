// Start-up (Initialize) and the debug-log channel (SetDebugLog, and the sink
// through which native code's DebugLog lines reach the host).
//
// The layers below never call upward: where a lower layer needs what only a
// higher one has, the higher one installs a hook. Every hook, who installs
// it and when:
//
//   HOOK                          LAYER     INSTALLED BY                 WHEN
//   debug-log sink                base      SetDebugLog (this file)      first SetDebugLog
//   error-text lookup             base      OpenAppResFile (rez)         the app file opens
//   'CHST' character-table loader base      OpenAppResFile (rez)         the app file opens
//   charset table source          charset   OpenAppResFile (rez)         the app file opens
//
// CloseAppResFile (tests only) removes the three resource hooks again. The
// resource layer bumps its chain generation whenever a file of the chain
// changes; the translators are rebuilt only when it moved.
//
// So the order of Initialize matters: ZQInitMisc and ZQInitTranslators run
// first with no resource hooks (identity character tables, and the
// translators that need no tables: the base 1252 translator and the
// multi-byte families); the application file opens and installs the hooks;
// then the character tables are read again and the translators rebuilt from
// the file's tables; the time-zone data is read from the chain in every
// case.
#include <Python.h>  // first, as the interpreter's headers require

#include <cstring>

#include "base/debuglog.h"
#include "base/zqmisc.h"
#include "charset/zqtrans.h"
#include "doc/entities.h"
#include "module/methods.h"
#include "module/module_state.h"
#include "module/pyglue.h"
#include "rez/resmanager.h"
#include "time/timezone.h"

namespace clib_state {
PyObject* Logger = nullptr;
}  // namespace clib_state

namespace {

// Sends one line to the host's log callback. Native code may log while a
// method is half way through. A core that let the lock go (glue::Unlocked)
// has its line kept and sent by this sink again once the lock is back:
// taking the lock here could deadlock with a thread that holds it and
// waits for a native lock of the logging core. The interpreter's error
// state is saved around the call; an exception raised by the callback is
// printed as unraisable and cleared rather than left pending for an
// unrelated call.
void HostDebugLogSink(const char* msg) {
  if (glue::Unlocked::Active()) {
    glue::Unlocked::Defer(msg);
    return;
  }
  PyGILState_STATE gil = PyGILState_Ensure();
  PyObject* logger = clib_state::Logger;
  if (logger != nullptr) {
    Py_INCREF(logger);  // the callback may replace itself
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    PyObject* callArgs = Py_BuildValue("(N)", glue::NewText(msg, Py_ssize_t(std::strlen(msg))));
    if (callArgs != nullptr) {
      PyObject* result = PyObject_CallObject(logger, callArgs);
      Py_DECREF(callArgs);
      if (result != nullptr)
        Py_DECREF(result);
      else
        PyErr_WriteUnraisable(logger);
    } else {
      PyErr_Clear();
    }
    PyErr_Restore(type, value, traceback);
    Py_DECREF(logger);
  }
  PyGILState_Release(gil);
}

// The application's start-up: until the application resource file is open,
// record where the application lives (its folder is one of the places the
// file is searched for) and open "localize.rez" into the resource chain.
// 1 when this call opened it, 2 when it was open before, 0 when it cannot
// be opened (a later call may try again, from another folder).
int InitMeetingSorter(const char* filePath) {
  int result = 2;
  if (!AppResFileIsOpen()) {
    ZQSetAppPath(filePath);  // a copy: the host's string is only borrowed
    result = 1;
    if (OpenAppResFile("localize.rez") != 0) {
      DebugLog("[Python C extension] ERROR: InitMeetingSorter failed to open localize.rez file");
      result = 0;
    }
  }
  // In every case the time-zone data is loaded: once zones were read it
  // stays; without the file nothing is read and a later call loads it.
  ZQLoadTimeZoneData();
  return result;
}

}  // namespace

PyObject* Method_SetDebugLog(PyObject*, PyObject* args) {
  PyObject* callback = nullptr;
  if (!glue::Parse(args, "O", &callback)) return glue::Fail();
  if (!PyCallable_Check(callback)) return glue::String("Parameter must be callable");
  SetDebugLogSink(HostDebugLogSink);
  Py_INCREF(callback);
  PyObject* previous = clib_state::Logger;
  clib_state::Logger = callback;
  Py_XDECREF(previous);  // may run arbitrary code: the new logger is in place first
  return glue::String("done");
}

PyObject* Method_Initialize(PyObject*, PyObject* args) {
  const char* filePath = nullptr;
  if (!glue::Parse(args, "s", &filePath)) return glue::Fail();
  // The platform base's character tables, then the character-set
  // translators (none yet on the first call: their tables are resources of
  // the application file, which opens below).
  ZQInitMisc();
  ZQInitTranslators();
  // This platform has no console to open, and every file operation of the
  // module runs synchronously.
  gbAllowAsyncIO = 0;
  if (!clib_state::CreateWebClientRegistry()) return glue::Int(0);
  const int opened = InitMeetingSorter(filePath);
  // The character tables come from the application resource file, which
  // the first call opens only now: read them again once it is open.
  if (opened == 1) ZQInitMisc();
  ZQInitTranslators();
  CreateEntityItemHashTable();  // the entity table is constant: this checks it
  if (opened == 0) return glue::Int(0);
  // The registry comes last: 1 when this call made it, 2 when it existed.
  return glue::Int(clib_state::StartWebClientRegistry());
}
