// Settings lookup over environment variables.
#include "base/settings.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {
constexpr size_t kNameBufferSize = 255;   // section + key, cut to fit
constexpr int kIntValueBufferSize = 128;  // integer settings are read as text this long
}  // namespace

int ZQGetPrivateProfileString(const char* pszSection, const char* pszEntry,
                              const char* pszDefault, char* pszReturnBuffer,
                              int cbReturnBuffer) {
  if (pszReturnBuffer == nullptr || cbReturnBuffer <= 0) return 0;
  char name[kNameBufferSize];
  size_t used = 0;
  for (const char* part : {pszSection, pszEntry}) {
    if (part == nullptr) continue;
    size_t len = std::strlen(part);
    size_t room = sizeof name - 1 - used;
    if (len > room) len = room;
    std::memcpy(name + used, part, len);
    used += len;
  }
  name[used] = '\0';

  const char* value = std::getenv(name);
  if (value == nullptr) value = pszDefault != nullptr ? pszDefault : "";
  size_t len = std::strlen(value);
  if (len > size_t(cbReturnBuffer - 1)) len = size_t(cbReturnBuffer - 1);
  std::memcpy(pszReturnBuffer, value, len);
  pszReturnBuffer[len] = '\0';
  return int(len);
}

int ZQGetPrivateProfileInt(const char* pszSection, const char* pszEntry, int Default) {
  char text[kIntValueBufferSize];
  if (ZQGetPrivateProfileString(pszSection, pszEntry, "", text, sizeof text) == 0)
    return Default;
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  long long value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    if (value > (long long)INT_MAX + 1) value = (long long)INT_MAX + 1;  // saturate
  }
  if (negative) value = -value;
  if (value > INT_MAX) value = INT_MAX;
  return int(value);
}
