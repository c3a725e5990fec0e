// The replacement table and its index.
//
// A reference's name is found with two 16-byte blocks: names are ASCII
// letters and digits ending in ';', at most kMaxEntityName bytes, so the
// first byte that is neither letter nor digit must be the ';' and must
// come within 32 bytes. The name's hash (see tools/gen_entities.py) takes
// its first and last eight bytes and its length, so it costs two loads and
// two multiplications whatever the name.
//
// Why not the platform's CHashTable: its lookups go through two callbacks
// and a bucket chain per probe, and the table would be filled at start-up;
// conversion looks up one reference every few bytes of a message, and a
// constant table needs no start-up and no lock.
#include "doc/entities.h"

#include <emmintrin.h>

#include <cstring>

namespace {

#include "doc/entities_table.inc"

constexpr uint32_t kIndexMask = (1u << kEntityIndexBits) - 1;
constexpr uint64_t kMixHead = 0xFF51AFD7ED558CCDull;
constexpr uint64_t kMixTail = 0x9E3779B97F4A7C15ull;
constexpr size_t kWord = 8;

inline uint64_t LoadWord(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, kWord);
  return w;  // little-endian, as the generator reads names
}

// The hash of the `len` bytes at `name`. REQUIRES: 1 <= len <= 32, and
// kWord bytes readable at `name` (bytes past the name are ignored).
inline uint32_t NameHash(const char* name, size_t len) {
  uint64_t head = LoadWord(name);
  uint64_t tail = 0;
  if (len < kWord)
    head &= (uint64_t(1) << (8 * len)) - 1;
  else
    tail = LoadWord(name + len - kWord);
  uint64_t h = (head ^ (tail * kMixTail) ^ uint64_t(len)) * kMixHead;
  h ^= h >> 32;
  return uint32_t(h);
}

// NameHash of a name that may end closer than kWord bytes before the end of
// its buffer: hashed from a padded copy.
uint32_t NameHashCopied(const char* name, size_t len) {
  char padded[kMaxEntityName + kWord] = {};
  std::memcpy(padded, name, len);
  return NameHash(padded, len);
}

// The item under `hash` whose name is the `len` bytes at `name`. The stored
// hash settles almost every miss; a match is compared byte by byte.
const tEntityItem* Probe(uint32_t hash, const char* name, size_t len) {
  uint32_t slot = hash & kIndexMask;
  for (int i = 0; i < kEntityLongestProbe; ++i) {
    const uint16_t n = kEntityIndex[slot];
    if (n == 0) return nullptr;
    const tEntityItem& item = sEntityMap[n - 1];
    if (item.hash == hash && item.nameLen == len) {
      size_t k = 0;
      while (k < len && item.pEntityName[k] == name[k]) ++k;
      if (k == len) return &item;
    }
    slot = (slot + 1) & kIndexMask;
  }
  return nullptr;
}

// Bit i set when byte i of `v` is an ASCII letter or digit.
inline unsigned AlnumMask(__m128i v) {
  const __m128i lower = _mm_or_si128(v, _mm_set1_epi8(0x20));
  const __m128i letter = _mm_cmpeq_epi8(
      _mm_min_epu8(_mm_max_epu8(lower, _mm_set1_epi8('a')), _mm_set1_epi8('z')), lower);
  const __m128i digit = _mm_cmpeq_epi8(
      _mm_min_epu8(_mm_max_epu8(v, _mm_set1_epi8('0')), _mm_set1_epi8('9')), v);
  return unsigned(_mm_movemask_epi8(_mm_or_si128(letter, digit)));
}

inline bool IsAlnum(unsigned char c) {
  const unsigned char lower = c | 0x20;
  return (lower >= 'a' && lower <= 'z') || (c >= '0' && c <= '9');
}

// The line-break tags are the table's first items, all of them tags: a
// candidate whose second and third bytes begin none of them ("<br",
// "</p") is rejected without hashing.
constexpr int kTagItems = 4;
bool MayBeTag(const char* p, const char* end) {
  if (end - p < 3) return false;
  for (int i = 0; i < kTagItems; ++i)
    if (sEntityMap[i].pEntityName[1] == p[1] && sEntityMap[i].pEntityName[2] == p[2]) return true;
  return false;
}

}  // namespace

const tEntityItem* FindEntityItem(const char* name, size_t len) {
  if (len == 0 || len > size_t(kMaxEntityName)) return nullptr;
  return Probe(NameHashCopied(name, len), name, len);
}

const tEntityItem* MatchEntityReference(const char* p, const char* end) {
  static_assert(kMaxEntityName <= 32, "two blocks hold the longest name");
  size_t len;
  if (end - p >= 32) {
    const uint32_t alnum =
        AlnumMask(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))) |
        (AlnumMask(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16))) << 16);
    if (alnum == 0xFFFFFFFFu) return nullptr;  // no terminator within reach
    const unsigned k = unsigned(__builtin_ctz(~alnum));
    if (k == 0 || p[k] != ';') return nullptr;
    len = k + 1;
    return Probe(NameHash(p, len), p, len);
  }
  // Near the end of the text: byte by byte.
  const char* q = p;
  while (q < end && q - p < kMaxEntityName && IsAlnum(static_cast<unsigned char>(*q))) ++q;
  if (q == p || q == end || *q != ';' || q - p >= kMaxEntityName) return nullptr;
  len = size_t(q + 1 - p);
  return Probe(NameHashCopied(p, len), p, len);
}

const tEntityItem* MatchLineBreakTag(const char* p, const char* end) {
  // "<br>", "<br/>", "<br />", "</p>": at most six bytes.
  constexpr ptrdiff_t kLongestTag = 6;
  if (!MayBeTag(p, end)) return nullptr;
  const char* limit = (end - p > kLongestTag) ? p + kLongestTag : end;
  for (const char* q = p; q < limit; ++q) {
    if (*q == '>') {
      const size_t len = size_t(q + 1 - p);
      return Probe(NameHashCopied(p, len), p, len);
    }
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
    if ((i < kTagItems) != (item.pEntityName[0] == '<')) return false;
    if (item.nameLen != std::strlen(item.pEntityName) ||
        item.replacementLen != std::strlen(item.replacementChars) ||
        FindEntityItem(item.pEntityName, item.nameLen) != &item)
      return false;
  }
  return true;
}
