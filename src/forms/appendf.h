// AppendF: printf onto the end of a std::string, sized for the whole
// result. The forms' page templates are printf formats; every text they
// insert is an argument, never a format.
#ifndef CLIB_FORMS_APPENDF_H_
#define CLIB_FORMS_APPENDF_H_

#include <cstdarg>
#include <cstdio>
#include <string>

__attribute__((format(printf, 2, 3))) inline void AppendF(std::string* out, const char* format,
                                                          ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (n > 0) {
    const size_t old = out->size();
    out->resize(old + size_t(n) + 1);  // vsnprintf writes the NUL too
    std::vsnprintf(&(*out)[old], size_t(n) + 1, format, again);
    out->resize(old + size_t(n));
  }
  va_end(again);
}

#endif  // CLIB_FORMS_APPENDF_H_
