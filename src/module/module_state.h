// Module-wide state of clib.
//
// All of it is static, zero or null when the module is loaded, set up by
// Initialize, SetDebugLog and Metrics, and never freed: the module never tears
// down. Every method touches it with the interpreter's lock held (the
// cores that run without the lock, glue::Unlocked, touch none of it), which
// is what keeps the plain counters consistent; the registry and the metrics have
// reader/writer locks of their own on top of it, never held together.
//
// The state is the process's, not an interpreter's: it belongs to the main
// interpreter. Under Python 3 the module refuses to be imported into a
// sub-interpreter (clibmodule.cc), since the log callback and the registered
// clients are objects of one interpreter and the interpreter's lock of
// another would not guard them.
#ifndef CLIB_MODULE_MODULE_STATE_H_
#define CLIB_MODULE_MODULE_STATE_H_

#include <Python.h>

class RWLock;

namespace clib_state {

// The host's debug-log callable; the module owns one reference. Null until
// SetDebugLog.
extern PyObject* Logger;

// Request metrics. MetricsLock is created by the first Metrics(1, ...) and
// guards the read-modify-write of the counters in UpdateMetrics and
// GetMetrics; Metrics itself switches state without it.
extern RWLock* MetricsLock;
extern float IntervalStartTime;  // host time at which the interval began
extern float RequestTime;        // summed request durations of the interval
extern long RequestCount;        // requests counted in the interval
extern int MetricsON;            // 0 or 1

// The web-client registry, created by Initialize, and the reader/writer lock
// that guards every operation on it. MaxClients is the registry's entry
// estimate at creation; it grows beyond it.
extern void* pHashTable;
extern RWLock* HashLock;
constexpr int MaxClients = 10000;

// Start-up steps of the registry (methods_registry.cc): create HashLock
// (1, or 0 when it cannot be made); create the registry (1), find it made
// before (2), or fail with the log line (0).
int CreateWebClientRegistry();
int StartWebClientRegistry();

// Web clients registered through SetSelfID and not yet removed.
extern long UserCount;

}  // namespace clib_state

#endif  // CLIB_MODULE_MODULE_STATE_H_
