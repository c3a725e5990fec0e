// The module's methods, one adapter each, grouped by the files that hold
// them. Each takes the positional arguments as one tuple (METH_VARARGS).
#ifndef CLIB_MODULE_METHODS_H_
#define CLIB_MODULE_METHODS_H_

#include <Python.h>

// startup.cc
PyObject* Method_SetDebugLog(PyObject* self, PyObject* args);
PyObject* Method_Initialize(PyObject* self, PyObject* args);

// methods_time.cc
PyObject* Method_SecondsToDate(PyObject* self, PyObject* args);
PyObject* Method_DateToSeconds(PyObject* self, PyObject* args);
PyObject* Method_GetDateTime(PyObject* self, PyObject* args);

#endif  // CLIB_MODULE_METHODS_H_
