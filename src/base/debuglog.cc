/*
 * Passes native diagnostic lines to one installed sink, held in an atomic so any thread may log;
 * lines are dropped while no sink is set.
 */
#include "base/debuglog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {
std::atomic<tDebugLogSink> gSink{nullptr};
}  // namespace

void SetDebugLogSink(tDebugLogSink sink) { gSink.store(sink); }

void DebugLog(const char* msg) {
  tDebugLogSink sink = gSink.load();
  if (sink != nullptr && msg != nullptr) sink(msg);
}

void DebugLogf(const char* format, ...) {
  char line[256];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  // A negative count means formatting failed, so nothing is sent; a longer line is sent cut to 255
  // bytes.
  if (n >= 0) DebugLog(line);
}
