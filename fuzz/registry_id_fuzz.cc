// Arbitrary bytes as session IDs against a registry holding a few entries:
// no memory errors (ASan, UBSan), an ID finds an entry exactly when an
// independent reading of the ID grammar gives that entry's key (the reading
// given the ID's length too), and every refused ID yields its one log line,
// cut at 255 bytes.
//
// The registry lives for the whole run, as in the module. Its slots are
// packed, so the pointers they hold to chained slots and record blocks sit at
// unaligned offsets, where LeakSanitizer does not look for them: the
// registry's own allocations are therefore made with leak checking disabled.
#if defined(__SANITIZE_ADDRESS__)
#define CLIB_WITH_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CLIB_WITH_LSAN 1
#endif
#endif
#ifdef CLIB_WITH_LSAN
#include <sanitizer/lsan_interface.h>
#else
// Replayed without sanitizers: there is no leak checker to pause.
static void __lsan_disable() {}
static void __lsan_enable() {}
#endif

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/debuglog.h"
#include "base/webclient_registry.h"
#include "base/zqrandom.h"

namespace {

struct Key {
  tUINT32 random, timestamp;
};
const Key kKeys[] = {{0x1, 0x2}, {0x0, 0x0}, {0xabcdef01, 0x12345678}, {0xffffffff, 0xffffffff}};
int gObjs[4];

std::vector<tUINT32> gNext;  // numbers the registry draws next
bool ScriptedSource(void* buf, size_t n) {
  if (n != 4 || gNext.empty()) return false;
  std::memcpy(buf, &gNext.front(), 4);
  gNext.erase(gNext.begin());
  return true;
}

void AddKey(void* table, int i) {
  gNext = {kKeys[i].random, kKeys[i].timestamp};
  char id[64];
  __lsan_disable();
  const Boolean ok = PyHashTableAdd(table, &gObjs[i], id, sizeof id);
  __lsan_enable();
  if (!ok) std::abort();
}

void* Table() {
  static void* table = [] {
    __lsan_disable();
    void* t = PyHashTableCreate(8, 3);  // 4 buckets: the entries share some
    __lsan_enable();
    ZQSetSecureRandomSourceForTesting(ScriptedSource);
    for (int i = 0; i < 4; ++i) AddKey(t, i);
    return t;
  }();
  return table;
}

std::vector<std::string> gLog;
void Capture(const char* msg) { gLog.push_back(msg); }

// The grammar read a second way: 1+ hex digits, '-', 1+ hex digits, nothing
// else; at most 8 digits after leading zeros.
bool ReadNumber(const std::string& s, tUINT32* out) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  const size_t first = s.find_first_not_of('0');
  if (first != std::string::npos && s.size() - first > 8) return false;
  *out = static_cast<tUINT32>(std::strtoul(s.c_str(), nullptr, 16));
  return true;
}

bool Reference(const std::string& id, Key* key) {
  const size_t dash = id.find('-');
  return dash != std::string::npos && ReadNumber(id.substr(0, dash), &key->random) &&
         ReadNumber(id.substr(dash + 1), &key->timestamp);
}

int Find(const Key& k) {
  for (int i = 0; i < 4; ++i)
    if (kKeys[i].random == k.random && kKeys[i].timestamp == k.timestamp) return i;
  return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  void* table = Table();
  SetDebugLogSink(Capture);
  // The module hands the registry C strings: the ID ends at the first NUL.
  const char* text = reinterpret_cast<const char*>(data);
  const std::string id(text, strnlen(text, size));

  Key key{};
  const bool valid = Reference(id, &key);
  const int want = valid ? Find(key) : -1;

  gLog.clear();
  void* got = PyHashTableGet(table, id.c_str());
  if (got != (want >= 0 ? &gObjs[want] : nullptr)) std::abort();
  if (valid != gLog.empty()) std::abort();
  if (!valid && gLog[0] != ("PyHashTableGet: invalid id '" + id + "'").substr(0, 255)) std::abort();

  gLog.clear();
  const bool removed = PyHashTableRemove(table, id.c_str());
  if (removed != (want >= 0)) std::abort();
  if (valid != gLog.empty()) std::abort();
  if (!valid && gLog[0] != ("PyHashTableRemove: decode of '" + id + "' failed").substr(0, 255))
    std::abort();
  if (removed) {
    if (PyHashTableGet(table, id.c_str()) != nullptr) std::abort();
    AddKey(table, want);
  }

  // A decoded ID encodes back to the canonical form, which decodes the same.
  tSessIDEntry e{};
  if (DecodeSessID(id.c_str(), &e) != valid) std::abort();
  // The reading given the length (eight bytes at a time for 17-byte IDs)
  // gives the same key; the ID is copied to a buffer of its own size so that
  // ASan sees a read past its terminator.
  {
    std::vector<char> exact(id.c_str(), id.c_str() + id.size() + 1);
    tSessIDEntry f{};
    if (DecodeSessID(exact.data(), id.size(), &f) != valid) std::abort();
    if (valid && (f.random != key.random || f.timestamp != key.timestamp)) std::abort();
  }
  if (valid) {
    char again[kMaxSessIDLength + 1];
    tSessIDEntry back{};
    if (!EncodeSessID(e, again, sizeof again) || !DecodeSessID(again, &back) ||
        back.random != key.random || back.timestamp != key.timestamp)
      std::abort();
  }
  SetDebugLogSink(nullptr);
  return 0;
}
