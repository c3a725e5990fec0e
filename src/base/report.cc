// Report channel: reporter callback, main-thread rule and stack traces.
#include "base/report.h"

#include <execinfo.h>
#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "base/settings.h"

namespace {

constexpr int kReportBufferSize = 8000;  // at most 7999 characters a report
constexpr int kMaxTraceFrames = 64;

std::mutex gReporterLock;
tZQReporter gReporter = nullptr;   // guarded by gReporterLock
std::atomic<bool> gMainThreadSet{false};
pthread_t gMainThread;             // valid while gMainThreadSet
std::atomic<bool> gThreadedReports{false};

// Each report is flushed at once, so it is visible even if the process stops right after it.
void WriteDirect(const char* text) {
  FILE* out = (ZQIsMainThread() || gThreadedReports.load()) ? stdout : stderr;
  std::fputs(text, out);
  std::fflush(out);
}

}  // namespace

void ZQTaskReportV(const char* format, va_list args, bool addLineBreak) {
  if (format == nullptr) return;
  {
    // The reporter is called with gReporterLock held, and std::mutex is not recursive. A reporter
    // must therefore not report or set or get the reporter itself.
    std::lock_guard<std::mutex> guard(gReporterLock);
    if (gReporter != nullptr) {
      gReporter(format, args);
      // The reporter has consumed `args`, so the message is not formatted again here.
      return;
    }
  }
  char buffer[kReportBufferSize];
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  if (n < 0) return;
  // For a 10-character message, buffer[10] becomes '\n' and buffer[11] NUL. For a 9000-character
  // message, len is 7999; 8000 is not below 8000, so buffer[7998] is overwritten with '\n' and
  // vsnprintf's NUL at 7999 stays.
  if (addLineBreak) {
    size_t len = (size_t(n) < sizeof buffer) ? size_t(n) : sizeof buffer - 1;
    if (len + 1 < sizeof buffer) {
      buffer[len] = '\n';
      buffer[len + 1] = '\0';
    } else {
      buffer[len - 1] = '\n';  // a full buffer still ends its line
    }
  }
  WriteDirect(buffer);
}

void ZQTaskReport(int rc, Boolean bSecondaryInfo, const char* format, ...) {
  va_list args;
  va_start(args, format);
  ZQTaskReportV(format, args, false);
  va_end(args);
}

void ZQTaskReport_(const char* format, ...) {
  va_list args;
  va_start(args, format);
  ZQTaskReportV(format, args, true);
  va_end(args);
}

void ZQTaskSetReporter(tZQReporter reporter) {
  std::lock_guard<std::mutex> guard(gReporterLock);
  gReporter = reporter;
}

tZQReporter ZQTaskGetReporter() {
  std::lock_guard<std::mutex> guard(gReporterLock);
  return gReporter;
}

void ZQSetMainThread() {
  // The thread is stored before the flag, so a reader that sees the flag set also sees this
  // thread.
  gMainThread = pthread_self();
  gMainThreadSet.store(true);
}

void ZQClearMainThread() { gMainThreadSet.store(false); }

bool ZQIsMainThread() {
  if (!gMainThreadSet.load()) return true;
  return pthread_equal(gMainThread, pthread_self()) != 0;
}

void ZQAllowThreadedReports(bool allow) { gThreadedReports.store(allow); }

void ZQReportStackTrace(int skip) {
  // The setting defaults to 1, so traces print unless it is set to 0.
  if (ZQGetPrivateProfileInt("QVSetup", "Tracebacks", 1) == 0) return;
  void* frames[kMaxTraceFrames];
  int n = backtrace(frames, kMaxTraceFrames);
  char** names = backtrace_symbols(frames, n);
  // Frame 0 is this function.
  for (int i = 1 + (skip > 0 ? skip : 0); i < n; ++i) {
    if (names != nullptr)
      ZQTaskReport_("    %s", names[i]);
    else
      ZQTaskReport_("    %p", frames[i]);
  }
  // backtrace_symbols returns one malloc'd block for all the names; freeing null does nothing.
  std::free(names);
}

void ZQReportFileAssertion(const char* expr, const char* file, int line) {
  ZQTaskReport(0, 0, "Assertion failed: %s, file %s, line %d\n", expr, file, line);
}

void ZQPlatformAssert(const char* file, unsigned long line, const char* expr) {
  ZQTaskReport(0, 0, "%s(%lu): assert failed (%s)\n", file, line, expr);
  // A reporter may have written to stdout without flushing, and abort does not flush stdio
  // buffers.
  std::fflush(stdout);
  std::abort();
}

void ZQPlatformAssertIn(const char* file, unsigned long line, const char* expr,
                        const char* function) {
  ZQTaskReport(0, 0, "%s(%lu): assert failed (%s) in %s\n", file, line, expr, function);
}
