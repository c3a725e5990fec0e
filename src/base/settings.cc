// Settings lookup over environment variables.
#include "base/settings.h"

#include <unistd.h>  // environ

#include <climits>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

namespace {
constexpr size_t kNameBufferSize = 255;   // section + key, cut to fit
constexpr int kIntValueBufferSize = 128;  // integer settings are read as text this long

// The snapshot of this thread: the environment's "NAME=VALUE" entries in
// their order, each followed by a NUL; read while `depth` > 0.
struct tSnapshot {
  std::string entries;
  int depth = 0;
};
thread_local tSnapshot tThreadSnapshot;

// getenv over the snapshot.
const char* SnapshotValue(const tSnapshot& s, const char* name) {
  const size_t len = std::strlen(name);
  const char* p = s.entries.data();
  const char* end = p + s.entries.size();
  while (p < end) {
    const size_t entry = std::strlen(p);
    if (entry > len && p[len] == '=' && std::memcmp(p, name, len) == 0) return p + len + 1;
    p += entry + 1;
  }
  return nullptr;
}
}  // namespace

ZQSettingsSnapshot::ZQSettingsSnapshot() {
  tSnapshot& s = tThreadSnapshot;
  // An inner snapshot (a log callback that calls the module again) keeps
  // the outer one's copy, which its caller may still be answered from.
  if (s.depth == 0) {
    s.entries.clear();
    for (char** e = environ; e != nullptr && *e != nullptr; ++e)
      s.entries.append(*e, std::strlen(*e) + 1);
  }
  ++s.depth;
}

ZQSettingsSnapshot::~ZQSettingsSnapshot() { --tThreadSnapshot.depth; }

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

  const tSnapshot& snapshot = tThreadSnapshot;
  const char* value = snapshot.depth > 0 ? SnapshotValue(snapshot, name) : std::getenv(name);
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
