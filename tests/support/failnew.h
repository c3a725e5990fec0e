// Allocation failure on demand for unit tests (failnew.cc replaces the
// global operator new and delete of the test executable that links it).
#ifndef CLIB_TESTS_SUPPORT_FAILNEW_H_
#define CLIB_TESTS_SUPPORT_FAILNEW_H_

extern "C" {
// Arms the countdown: the n-th allocation from now fails (n <= 0 disarms).
void clib_fail_allocation(long n);
// Allocations made through operator new so far.
long clib_allocations();
// Whether an armed failure has not happened yet.
int clib_failure_pending();
}

// Disarms the countdown when the scope ends.
struct ScopedAllocationFailure {
  explicit ScopedAllocationFailure(long n) { clib_fail_allocation(n); }
  ~ScopedAllocationFailure() { clib_fail_allocation(0); }
};

#endif  // CLIB_TESTS_SUPPORT_FAILNEW_H_
