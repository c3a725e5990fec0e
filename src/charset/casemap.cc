// Case mapping of Unicode text (declared in unicoders.h): the one-to-one
// mappings of tools/gen_case_table.py, applied in place only where the
// mapped character takes as many bytes (UTF-8) or code units (UTF-16) as the
// original, so the text never grows or shrinks.
#include <cstdint>

#include "charset/unicoders.h"

namespace {

struct tCaseRun {
  uint32_t first;
  uint16_t count;
  uint8_t stride;
  int32_t delta;
};

#include "charset/casemap_table.inc"

template <size_t N>
uint32_t MapCase(const tCaseRun (&runs)[N], uint32_t uc) {
  // The last run that starts at or before uc.
  size_t lo = 0, hi = N;
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (runs[mid].first <= uc) lo = mid + 1;
    else hi = mid;
  }
  if (lo == 0) return uc;
  const tCaseRun& r = runs[lo - 1];
  const uint32_t offset = uc - r.first;
  if (offset % r.stride != 0 || offset / r.stride >= r.count) return uc;
  return static_cast<uint32_t>(static_cast<int64_t>(uc) + r.delta);
}

inline bool IsHighSurrogate(uint32_t u) { return u - 0xD800u < 0x400u; }
inline bool IsLowSurrogate(uint32_t u) { return u - 0xDC00u < 0x400u; }

inline size_t UTF8Length(uint32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

template <bool kUpper>
void MapUTF8(char* s) {
  unsigned char* p = reinterpret_cast<unsigned char*>(s);
  while (*p != 0) {
    if (*p < 0x80) {
      if (kUpper ? (*p - 0x61u < 26u) : (*p - 0x41u < 26u)) *p ^= 0x20;
      ++p;
      continue;
    }
    // The decoder stops at the first byte that is not a continuation, so the
    // terminator ends a cut character as malformed and is never passed.
    uint32_t c;
    const size_t n = ZQUTF8ToUniChar(p, 4, &c);
    if (n <= 1) {  // malformed: left as it is
      ++p;
      continue;
    }
    const uint32_t m = kUpper ? ZQUniToUpper(c) : ZQUniToLower(c);
    if (m != c && UTF8Length(m) == n) ZQUniCharToUTF8(m, p);
    p += n;
  }
}

// The target of u in a case-folding table (u itself when it has none).
uint16_t Fold(uint16_t u, const tCaseFoldPair* table, size_t n) {
  size_t lo = 0, hi = n;
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (table[mid].from < u) lo = mid + 1;
    else hi = mid;
  }
  return lo < n && table[lo].from == u ? table[lo].to : u;
}

}  // namespace

uint32_t ZQUniToUpper(uint32_t uc) {
  if (uc < 0x80) return uc - 0x61u < 26u ? uc - 0x20 : uc;
  return MapCase(kUpperRuns, uc);
}

uint32_t ZQUniToLower(uint32_t uc) {
  if (uc < 0x80) return uc - 0x41u < 26u ? uc + 0x20 : uc;
  return MapCase(kLowerRuns, uc);
}

void ZQUTF8ToUpper(char* s) { MapUTF8<true>(s); }
void ZQUTF8ToLower(char* s) { MapUTF8<false>(s); }

void ZQUTF16ToUpper(uint16_t* s, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const uint32_t u = s[i];
    if (IsHighSurrogate(u) && i + 1 < count && IsLowSurrogate(s[i + 1])) {
      const uint32_t c = 0x10000 + ((u - 0xD800) << 10) + (s[i + 1] - 0xDC00u);
      const uint32_t m = ZQUniToUpper(c);
      if (m >= 0x10000) {
        s[i] = static_cast<uint16_t>(0xD800 + ((m - 0x10000) >> 10));
        s[i + 1] = static_cast<uint16_t>(0xDC00 + (m & 0x3FF));
      }
      ++i;
      continue;
    }
    // A lone surrogate has no case and maps to itself.
    const uint32_t m = ZQUniToUpper(u);
    if (m < 0x10000) s[i] = static_cast<uint16_t>(m);
  }
}

void ZQTableUTF16ToLower(uint16_t* s, size_t count, const tCaseFoldPair* table, size_t n) {
  if (n == 0) return;
  for (size_t i = 0; i < count; ++i) {
    if (s[i] >= table[0].from && s[i] <= table[n - 1].from) s[i] = Fold(s[i], table, n);
  }
}

void ZQTableUTF16ToUpper(uint16_t* s, size_t count, const tCaseFoldPair* table, size_t n) {
  // The way back from a folded unit: the table is sorted by what it folds
  // from, so this is a scan, and the range of the targets rules most units
  // out first. Several characters may fold to one (K and the Kelvin sign to
  // k, the micro sign and capital mu to mu): the one that is Unicode's upper
  // case of the folded unit wins, else the first in the table.
  if (n == 0) return;
  uint16_t lowest = table[0].to, highest = table[0].to;
  for (size_t k = 1; k < n; ++k) {
    if (table[k].to < lowest) lowest = table[k].to;
    if (table[k].to > highest) highest = table[k].to;
  }
  for (size_t i = 0; i < count; ++i) {
    const uint16_t folded = Fold(s[i], table, n);
    if (folded < lowest || folded > highest) continue;
    const uint32_t upper = ZQUniToUpper(folded);
    size_t pick = n;
    for (size_t k = 0; k < n; ++k) {
      if (table[k].to != folded || table[k].from == folded) continue;
      if (pick == n) pick = k;
      if (table[k].from == upper) {
        pick = k;
        break;
      }
    }
    if (pick < n) s[i] = table[pick].from;
  }
}
