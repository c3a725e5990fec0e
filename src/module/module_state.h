// Module-wide state of clib.
//
// All of it is static, zero or null when the module is loaded, set up by
// Initialize, SetDebugLog and Metrics, and never freed: the module never tears
// down. Every method runs with the interpreter's lock held, which is what
// keeps the plain counters consistent; the registry and the metrics have
// reader/writer locks of their own on top of it, never held together.
#ifndef CLIB_MODULE_MODULE_STATE_H_
#define CLIB_MODULE_MODULE_STATE_H_

#include <Python.h>

namespace clib_state {

// The host's debug-log callable; the module owns one reference. Null until
// SetDebugLog.
extern PyObject* Logger;

}  // namespace clib_state

#endif  // CLIB_MODULE_MODULE_STATE_H_
