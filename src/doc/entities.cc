// The replacement table and its index. Lookup hashes the candidate name while
// looking for its terminator, so a reference is read once: names are ASCII
// letters and digits (and the tags' "<", "/", " "), so a byte of any other
// kind ends the search early, and no name is longer than kMaxEntityName.
//
// Why not the platform's CHashTable: its lookups go through two callbacks
// and a bucket chain per probe, and the table would be filled at start-up;
// conversion looks up one reference every few bytes of a message, and a
// constant table needs no start-up and no lock.
#include "doc/entities.h"

#include <cstring>

namespace {

#include "doc/entities_table.inc"

constexpr uint32_t kIndexMask = (1u << kEntityIndexBits) - 1;
constexpr uint32_t kFnvOffset = 2166136261u;
constexpr uint32_t kFnvPrime = 16777619u;

inline uint32_t FnvStep(uint32_t h, unsigned char b) { return (h ^ b) * kFnvPrime; }
inline uint32_t FnvFinish(uint32_t h) { return h ^ (h >> 16); }

// The item under `hash` whose name is the `len` bytes at `name`.
const tEntityItem* Probe(uint32_t hash, const char* name, size_t len) {
  uint32_t slot = hash & kIndexMask;
  for (int i = 0; i < kEntityLongestProbe; ++i) {
    const uint16_t n = kEntityIndex[slot];
    if (n == 0) return nullptr;
    const tEntityItem& item = sEntityMap[n - 1];
    if (item.nameLen == len && std::memcmp(item.pEntityName, name, len) == 0) return &item;
    slot = (slot + 1) & kIndexMask;
  }
  return nullptr;
}

}  // namespace

const tEntityItem* FindEntityItem(const char* name, size_t len) {
  if (len == 0 || len > size_t(kMaxEntityName)) return nullptr;
  uint32_t h = kFnvOffset;
  for (size_t i = 0; i < len; ++i) h = FnvStep(h, static_cast<unsigned char>(name[i]));
  return Probe(FnvFinish(h), name, len);
}

const tEntityItem* MatchEntityReference(const char* p, const char* end) {
  uint32_t h = kFnvOffset;
  const char* limit = (end - p > kMaxEntityName) ? p + kMaxEntityName : end;
  for (const char* q = p; q < limit; ++q) {
    const unsigned char c = static_cast<unsigned char>(*q);
    h = FnvStep(h, c);
    if (c == ';') return q == p ? nullptr : Probe(FnvFinish(h), p, size_t(q + 1 - p));
    // Names hold letters and digits only: anything else before the ';'
    // makes a token that no item has.
    const unsigned char folded = c | 0x20;
    if (!((folded >= 'a' && folded <= 'z') || (c >= '0' && c <= '9'))) return nullptr;
  }
  return nullptr;
}

const tEntityItem* MatchLineBreakTag(const char* p, const char* end) {
  // "<br>", "<br/>", "<br />", "</p>": at most six bytes.
  constexpr ptrdiff_t kLongestTag = 6;
  uint32_t h = kFnvOffset;
  const char* limit = (end - p > kLongestTag) ? p + kLongestTag : end;
  for (const char* q = p; q < limit; ++q) {
    h = FnvStep(h, static_cast<unsigned char>(*q));
    if (*q == '>') return Probe(FnvFinish(h), p, size_t(q + 1 - p));
  }
  return nullptr;
}

size_t MaxReplacedLength(size_t len) {
  // Each growing reference takes at least kShortestGrowingReference bytes
  // of the text and adds at most kMaxEntityGrowth.
  return len + len / size_t(kShortestGrowingReference) * size_t(kMaxEntityGrowth);
}

int EntityItemCount() { return kEntityItems; }

const tEntityItem& EntityItemAt(int i) { return sEntityMap[i]; }

bool CreateEntityItemHashTable() {
  for (int i = 0; i < kEntityItems; ++i) {
    const tEntityItem& item = sEntityMap[i];
    if (item.nameLen != std::strlen(item.pEntityName) ||
        item.replacementLen != std::strlen(item.replacementChars) ||
        FindEntityItem(item.pEntityName, item.nameLen) != &item)
      return false;
  }
  return true;
}
