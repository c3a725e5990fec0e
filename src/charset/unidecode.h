// The decoders of the ASCII-transparent forms, one character a call, inline:
// UTF-8, EUC and the two-byte forms with lead bytes. The coders of
// unicoders.cc are made of them, and the fast conversion loops of zqunicod.cc
// call them directly, so both read every byte alike.
//
// Each reads the character at p (avail > 0 bytes), stores its code in *code
// and returns the bytes it takes, or 0 when the bytes available end inside
// the character (nothing is consumed then). Malformed input is one byte that
// decodes to 26 (SUB). The codes are those described in unicoders.h.
//
// Thread safety: pure functions.
#ifndef CLIB_CHARSET_UNIDECODE_H_
#define CLIB_CHARSET_UNIDECODE_H_

#include <cstddef>
#include <cstdint>

#include "charset/charset_traits.h"

namespace unidecode {

constexpr uint32_t kSub = 26;

// UTF-8. The second byte's range rules out overlong forms, surrogates and
// values above 0x10FFFF in one comparison; a sequence is incomplete (0) only
// while every byte present could still begin a valid one.
inline size_t UTF8(const unsigned char* p, size_t avail, uint32_t* code) {
  const unsigned b = p[0];
  if (b < 0x80) {
    *code = b;
    return 1;
  }
  size_t n;
  unsigned lo = 0x80, hi = 0xBF;
  if (b < 0xC2) {
    *code = kSub;  // a continuation byte, or the overlong leads C0 and C1
    return 1;
  } else if (b < 0xE0) {
    n = 2;
  } else if (b < 0xF0) {
    n = 3;
    if (b == 0xE0) lo = 0xA0;       // overlong below U+0800
    else if (b == 0xED) hi = 0x9F;  // surrogates
  } else if (b < 0xF5) {
    n = 4;
    if (b == 0xF0) lo = 0x90;       // overlong below U+10000
    else if (b == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    *code = kSub;
    return 1;
  }
  if (avail < 2) return 0;
  if (p[1] < lo || p[1] > hi) {
    *code = kSub;
    return 1;
  }
  uint32_t c = ((b & (0x7Fu >> n)) << 6) | (p[1] & 0x3Fu);
  for (size_t i = 2; i < n; ++i) {
    if (avail <= i) return 0;
    if ((p[i] & 0xC0) != 0x80) {
      *code = kSub;
      return 1;
    }
    c = (c << 6) | (p[i] & 0x3Fu);
  }
  *code = c;
  return n;
}

// EUC (20001, 20009, 20013): bytes up to 0x80 are themselves; 0x8E b is b
// (half-width katakana); 0x8F b1 b2 is b1 * 256 + b2 with both high bits
// kept (the supplementary set); any other lead with a high-bit trail is
// their 16-bit value minus 0x8080 (the 7-bit JIS-style code).
inline size_t EUC(const unsigned char* p, size_t avail, uint32_t* code) {
  const unsigned b = p[0];
  if (b <= 0x80) {
    *code = b;
    return 1;
  }
  if (avail < 2) return 0;
  const unsigned b1 = p[1];
  if (b1 < 0x80) {
    *code = kSub;
    return 1;
  }
  if (b == 0x8E) {  // single shift 2: half-width katakana
    *code = b1;
    return 2;
  }
  if (b == 0x8F) {  // single shift 3: the supplementary set, high bits kept
    if (avail < 3) return 0;
    if (p[2] < 0x80) {
      *code = kSub;
      return 1;
    }
    *code = (b1 << 8) | p[2];
    return 3;
  }
  *code = ((b << 8) | b1) - 0x8080;
  return 2;
}

// A two-byte form with lead bytes (Shift_JIS, Big5, GBK, UHC, Johab and the
// Macintosh forms): a byte that is no lead is itself; a lead takes the next
// byte only when that is a trail of the form (lead * 256 + trail), else the
// lead alone is 26 and the next byte is read afresh.
inline size_t LeadForm(const tByteClasses& k, const unsigned char* p, size_t avail, uint32_t* code) {
  const unsigned b = p[0];
  if (!(k.of[b] & kLeadByte)) {
    *code = b;
    return 1;
  }
  if (avail < 2) return 0;
  if (!(k.of[p[1]] & kTrailByte)) {
    *code = kSub;
    return 1;
  }
  *code = (b << 8) | p[1];
  return 2;
}

}  // namespace unidecode

#endif  // CLIB_CHARSET_UNIDECODE_H_
