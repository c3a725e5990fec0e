// The debug-log hook: native diagnostics that the host must see.
//
// Native code calls DebugLog(msg); the module installs the sink that forwards
// the line to the host's log callback. Until a sink is installed (and while
// the host has set no callback) lines are dropped. The sink is called on the
// caller's thread; the module's sink calls the host at once when the
// thread holds the interpreter's lock, and keeps the line until the lock is
// back when it runs a core that let it go, so any thread may log, holding
// any lock.
#ifndef CLIB_BASE_DEBUGLOG_H_
#define CLIB_BASE_DEBUGLOG_H_

typedef void (*tDebugLogSink)(const char* msg);

void SetDebugLogSink(tDebugLogSink sink);
void DebugLog(const char* msg);
// printf-style convenience; the line is cut at 255 bytes.
void DebugLogf(const char* format, ...) __attribute__((format(printf, 1, 2)));

#endif  // CLIB_BASE_DEBUGLOG_H_
