// Metrics, UpdateMetrics and GetMetrics: request totals kept for the host.
//
// The module does no timing of its own: every time value is the host's, a
// 32-bit float in the host's unit. UpdateMetrics and GetMetrics change the
// counters under the write lock of MetricsLock; Metrics switches state
// without it. No Python object is made while the lock is held: making one
// may run the collector and with it arbitrary Python code, which could hand
// the interpreter's lock to a thread that then waits for ours.
#include <Python.h>  // first, as the interpreter's headers require

#include <new>

#include "base/rwlock.h"
#include "module/methods.h"
#include "module/module_state.h"
#include "module/pyglue.h"

namespace clib_state {
RWLock* MetricsLock = nullptr;
float IntervalStartTime = 0.0f;
float RequestTime = 0.0f;
long RequestCount = 0;
long UserCount = 0;
int MetricsON = 0;
}  // namespace clib_state

using namespace clib_state;

namespace {

// Holds MetricsLock's write lock for a scope (when the lock exists).
class MetricsWriteGuard {
 public:
  MetricsWriteGuard() : held_(MetricsLock != nullptr && MetricsLock->AcquireWriteLock()) {}
  ~MetricsWriteGuard() {
    if (held_) MetricsLock->ReleaseWriteLock();
  }

 private:
  bool held_;
};

PyObject* MetricsTuple(long count, float requestTime, float interval, long users) {
  return glue::Return(Py_BuildValue("(IffI)", (unsigned int)count, double(requestTime),
                                    double(interval), (unsigned int)users));
}

}  // namespace

PyObject* Method_Metrics(PyObject*, PyObject* args) {
  unsigned int onOff = 0;
  float startTime = 0.0f;
  if (!glue::Parse(args, "I|f", &onOff, &startTime)) return glue::UInt(MetricsON);
  if (onOff == 0) {
    MetricsON = 0;
    RequestTime = 0.0f;
    RequestCount = 0;
    IntervalStartTime = 0.0f;
  } else if (onOff == 1) {
    MetricsON = 1;
    RequestTime = 0.0f;
    RequestCount = 0;
    IntervalStartTime = startTime;
    if (MetricsLock == nullptr) MetricsLock = new (std::nothrow) RWLock();
  }
  return glue::UInt(MetricsON);
}

PyObject* Method_UpdateMetrics(PyObject*, PyObject* args) {
  float requestTime = 0.0f;
  if (MetricsON == 0 || !glue::Parse(args, "f", &requestTime)) return glue::None();
  {
    MetricsWriteGuard guard;
    RequestTime += requestTime;
    RequestCount += 1;
  }
  return glue::None();
}

PyObject* Method_GetMetrics(PyObject*, PyObject* args) {
  if (MetricsON == 0) return MetricsTuple(RequestCount, RequestTime, 0.0f, UserCount);
  float now = 0.0f;
  if (!glue::Parse(args, "f", &now)) return glue::Fail();
  long count;
  float requestTime, interval;
  {
    MetricsWriteGuard guard;
    count = RequestCount;
    requestTime = RequestTime;
    interval = now - IntervalStartTime;
    RequestTime = 0.0f;
    RequestCount = 0;
    IntervalStartTime = now;
  }
  return MetricsTuple(count, requestTime, interval, UserCount);
}
