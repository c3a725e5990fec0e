// The report channel: where the platform's diagnostics go.
//
// A report is a printf-style message. When a reporter callback is installed it
// receives the format and its argument list, called under the reporter lock;
// otherwise the message is formatted (at most 7999 characters) and written to
// standard output when the caller is the main thread or threaded reporting is
// allowed, and to standard error from any other thread.
//
// The main thread is the one declared by ZQSetMainThread(); until one is
// declared every thread counts as the main thread. The module never declares
// one, so the host's threads all report to standard output.
//
// Thread safety: every function here may be called from any thread.
#ifndef CLIB_BASE_REPORT_H_
#define CLIB_BASE_REPORT_H_

#include <cstdarg>

#include "base/zqtypes.h"

typedef void (*tZQReporter)(const char* format, va_list args);

// Writes one diagnostic as formatted, without adding a line break. `rc` and
// `bSecondaryInfo` are the caller's classification of the message; the
// channel on this platform writes every report the same way.
void ZQTaskReport(int rc, Boolean bSecondaryInfo, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// Writes one diagnostic, ending it with a line break when no reporter
// callback is installed (a callback decides its own line handling).
void ZQTaskReport_(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ZQTaskReportV(const char* format, va_list args, bool addLineBreak);

void ZQTaskSetReporter(tZQReporter reporter);  // null removes it
tZQReporter ZQTaskGetReporter();

// Declares the calling thread the main thread.
void ZQSetMainThread();
// Forgets the declared main thread (every thread counts as main again).
void ZQClearMainThread();
bool ZQIsMainThread();
// Whether threads other than the main thread write to standard output.
void ZQAllowThreadedReports(bool allow);

// Reports the caller's stack, one frame a line, skipping `skip` frames of its
// own callers. Prints nothing when the setting QVSetup Tracebacks is 0.
void ZQReportStackTrace(int skip = 0);

// "Assertion failed: %s, file %s, line %d\n": the report of a file
// operation whose precondition failed; the operation then returns its error.
void ZQReportFileAssertion(const char* expr, const char* file, int line);

// The platform assertion, for programmer errors only (never for checking
// data from outside, which is refused with an error code instead):
// "%s(%lu): assert failed (%s)\n" (source file, line, expression), then the
// process stops. The variant naming the function reports
// "%s(%lu): assert failed (%s) in %s\n" and returns, for checks after which
// the caller can still go on safely.
[[noreturn]] void ZQPlatformAssert(const char* file, unsigned long line, const char* expr);
void ZQPlatformAssertIn(const char* file, unsigned long line, const char* expr,
                        const char* function);

#define ZQ_ASSERT(expr) \
  ((expr) ? static_cast<void>(0) : ZQPlatformAssert(__FILE__, __LINE__, #expr))
#define ZQ_ASSERT_IN(expr) \
  ((expr) ? static_cast<void>(0) : ZQPlatformAssertIn(__FILE__, __LINE__, #expr, __func__))

#endif  // CLIB_BASE_REPORT_H_
