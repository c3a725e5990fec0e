#include "charset/mbstr.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "base/bigendian.h"
#include "charset/charset_traits.h"
#include "charset/zqunicod.h"

namespace {

typedef unsigned char uchar;

std::atomic<tZQCharset> gDefaultCharset{ZQWinRomanCharset};

// A character is never longer than this; mb_charlen looks this far.
constexpr size_t kMaxCharBytes = 6;
constexpr size_t kCharLookahead = 7;
constexpr size_t kNoLimit = static_cast<size_t>(-1);

// How a charset's bytes form characters.
enum tCharForm {
  kFormByte,    // one byte a character
  kFormDouble,  // one byte, or a lead byte and a trail byte
  kFormUTF8,
  kFormWide,    // fixed code units of 2 or 4 bytes
};

struct tCharsetInfo {
  tZQCharset code;  // 20000 already replaced by the default
  bool aware;       // must step by characters (else: the C library)
  tCharForm form;
  size_t unit;      // terminator length; also the code-unit size of kFormWide
  bool bigEndian;   // kFormWide
};

const uchar* U(const char* p) { return reinterpret_cast<const uchar*>(p); }
uchar* U(char* p) { return reinterpret_cast<uchar*>(p); }

tZQCharset Resolve(tZQCharset cs) {
  return cs == ZQUnknownCharset ? gDefaultCharset.load(std::memory_order_relaxed) : cs;
}

bool LeadByte(uchar b, tZQCharset cs) {
  const tByteClasses* leads = CharsetTraits(cs).stringLeads;
  return leads != nullptr && (leads->of[b] & kLeadByte) != 0;
}

tCharsetInfo Describe(tZQCharset charset) {
  const tCharsetTraits t = CharsetTraits(Resolve(charset));
  tCharsetInfo info{t.code, t.stepByChar, t.stringLeads ? kFormDouble : kFormByte, 1, false};
  switch (t.coder) {
    case tCoderForm::kUTF16LE: info.form = kFormWide; info.unit = 2; break;
    case tCoderForm::kUTF16BE: info.form = kFormWide; info.unit = 2; info.bigEndian = true; break;
    case tCoderForm::kUTF32LE: info.form = kFormWide; info.unit = 4; break;
    case tCoderForm::kUTF32BE: info.form = kFormWide; info.unit = 4; info.bigEndian = true; break;
    case tCoderForm::kUTF8: info.form = kFormUTF8; break;
    default: break;
  }
  return info;
}

// The length a UTF-8 lead byte announces (1-6), 0 for a byte that cannot
// start a sequence.
size_t UTF8Announced(uchar c) {
  if (c < 0x80) return 1;
  if ((c & 0xE0) == 0xC0) return 2;
  if ((c & 0xF0) == 0xE0) return 3;
  if ((c & 0xF8) == 0xF0) return 4;
  if ((c & 0xFC) == 0xF8) return 5;
  if ((c & 0xFE) == 0xFC) return 6;
  return 0;
}

bool IsContinuation(uchar c) { return (c & 0xC0) == 0x80; }

// Checks the bytes in order and stops at the first that fails, so that a
// terminator (never a continuation byte) ends the look.
size_t TestUTF8(const uchar* p, size_t avail) {
  if (avail == 0) return 0;
  const size_t n = UTF8Announced(p[0]);
  if (n == 0 || n > avail) {
    // Still look no further than the bytes there are.
    return 0;
  }
  for (size_t k = 1; k < n; ++k)
    if (!IsContinuation(p[k])) return 0;
  return n;
}

size_t TestChar(const uchar* p, const tCharsetInfo& cs, size_t avail) {
  if (avail == 0) return 0;
  switch (cs.form) {
    case kFormWide:
      return avail >= cs.unit ? cs.unit : 0;
    case kFormUTF8:
      return TestUTF8(p, avail);
    case kFormDouble:
      if (!LeadByte(p[0], cs.code)) return 1;
      return (avail >= 2 && p[1] > 0x1F) ? 2 : 0;
    case kFormByte:
      break;
  }
  return 1;
}

// The length of the character at p in a block of `avail` bytes: 0 only when
// the block's end cuts it short; a malformed character counts as one byte.
size_t BlockCharLen(const uchar* p, const tCharsetInfo& cs, size_t avail) {
  const size_t len = TestChar(p, cs, std::min(avail, kCharLookahead));
  if (len != 0 || avail == 0) return len;
  switch (cs.form) {
    case kFormWide:
      return 0;  // fewer bytes than a code unit
    case kFormDouble:
      return avail < 2 ? 0 : 1;  // a lead byte alone at the end, or before a control byte
    case kFormUTF8: {
      const size_t n = UTF8Announced(p[0]);
      if (n < 2 || avail >= n) return 1;
      for (size_t k = 1; k < avail; ++k)
        if (!IsContinuation(p[k])) return 1;
      return 0;  // a well-begun sequence that the block's end cuts
    }
    case kFormByte:
      break;
  }
  return 1;
}

bool IsNullChar(const uchar* p, size_t unit) {
  for (size_t k = 0; k < unit; ++k)
    if (p[k] != 0) return false;
  return true;
}

// The bytes of the string at p that are whole, well-formed characters before
// its terminator, reading at most `limit` bytes. For aware charsets.
size_t Extent(const uchar* p, const tCharsetInfo& cs, size_t limit) {
  size_t at = 0;
  while (limit - at >= cs.unit && !IsNullChar(p + at, cs.unit)) {
    const size_t len = TestChar(p + at, cs, std::min(limit - at, kCharLookahead));
    if (len == 0 || len > kMaxCharBytes) break;
    at += len;
  }
  return at;
}

// Extent for any charset; a null string is empty.
size_t StringBytes(const char* s, const tCharsetInfo& cs, size_t limit = kNoLimit) {
  if (s == nullptr) return 0;
  if (!cs.aware) return limit == kNoLimit ? std::strlen(s) : strnlen(s, limit);
  return Extent(U(s), cs, limit);
}

// The bytes of the whole characters of a `len`-byte block that fit in
// `room` bytes.
size_t BlockPrefix(const uchar* p, size_t len, size_t room, const tCharsetInfo& cs) {
  if (!cs.aware) return std::min(len, room);
  size_t at = 0;
  while (at < len) {
    const size_t n = BlockCharLen(p + at, cs, len - at);
    if (n == 0 || n > room - at) break;
    at += n;
  }
  return at;
}

void WriteNull(uchar* p, size_t unit) { std::memset(p, 0, unit); }

// REQUIRES: cs.form == kFormWide (cs.unit is 2 or 4).
uint32_t UnitValue(const uchar* p, const tCharsetInfo& cs) {
  if (cs.unit == 2) return cs.bigEndian ? be::Load16(p) : be::LoadLE16(p);
  return cs.bigEndian ? be::Load32(p) : be::LoadLE32(p);
}

void PutUnit(uint32_t v, uchar* out, const tCharsetInfo& cs) {
  for (size_t k = 0; k < cs.unit; ++k) {
    const uchar b = uchar(v >> (8 * k));
    out[cs.bigEndian ? cs.unit - 1 - k : k] = b;
  }
}

uint32_t FoldASCII(uint32_t c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

int Sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

// Compares one character of each string (lengths la, lb, both > 0).
int CompareChars(const uchar* a, size_t la, const uchar* b, size_t lb, const tCharsetInfo& cs,
                 bool caseInsensitive) {
  if (cs.form == kFormWide) {
    uint32_t va = UnitValue(a, cs), vb = UnitValue(b, cs);
    if (caseInsensitive) {
      va = FoldASCII(va);
      vb = FoldASCII(vb);
    }
    return va < vb ? -1 : va > vb ? 1 : 0;
  }
  // Only a one-byte character folds: a trail byte in the letter range is
  // half of another character.
  const uint32_t a0 = (caseInsensitive && la == 1) ? FoldASCII(a[0]) : a[0];
  const uint32_t b0 = (caseInsensitive && lb == 1) ? FoldASCII(b[0]) : b[0];
  if (a0 != b0) return a0 < b0 ? -1 : 1;
  const size_t common = std::min(la, lb);
  if (common > 1) {
    const int c = std::memcmp(a + 1, b + 1, common - 1);
    if (c != 0) return Sign(c);
  }
  return la < lb ? -1 : la > lb ? 1 : 0;
}

// Compares the strings a (na bytes) and b (nb bytes), both whole characters.
int CompareStrings(const uchar* a, size_t na, const uchar* b, size_t nb, const tCharsetInfo& cs,
                   bool caseInsensitive) {
  if (!caseInsensitive && cs.form != kFormWide) {
    // Byte order is character order here: no character's bytes begin
    // another character's.
    const size_t common = std::min(na, nb);
    const int c = common == 0 ? 0 : std::memcmp(a, b, common);  // a null string is empty
    if (c != 0) return Sign(c);
    return na < nb ? -1 : na > nb ? 1 : 0;
  }
  size_t i = 0, j = 0;
  while (i < na && j < nb) {
    const size_t la = std::max<size_t>(1, TestChar(a + i, cs, std::min(na - i, kCharLookahead)));
    const size_t lb = std::max<size_t>(1, TestChar(b + j, cs, std::min(nb - j, kCharLookahead)));
    const int c = CompareChars(a + i, la, b + j, lb, cs, caseInsensitive);
    if (c != 0) return c;
    i += la;
    j += lb;
  }
  if (i < na) return 1;
  if (j < nb) return -1;
  return 0;
}

int CompareN(const char* s1, const char* s2, size_t limit, tZQCharset charset, bool caseInsensitive) {
  const tCharsetInfo cs = Describe(charset);
  if (!cs.aware && !caseInsensitive && s1 != nullptr && s2 != nullptr)
    return Sign(limit == kNoLimit ? std::strcmp(s1, s2) : std::strncmp(s1, s2, limit));
  const size_t n1 = StringBytes(s1, cs, limit), n2 = StringBytes(s2, cs, limit);
  return CompareStrings(U(s1), n1, U(s2), n2, cs, caseInsensitive);
}

// Whether the needle (nn bytes) matches the text at h (at most nh bytes),
// character for character.
bool MatchAt(const uchar* h, size_t nh, const uchar* needle, size_t nn, const tCharsetInfo& cs,
             bool caseInsensitive) {
  if (!caseInsensitive) return nh >= nn && std::memcmp(h, needle, nn) == 0;
  size_t i = 0, j = 0;
  while (j < nn) {
    if (i >= nh) return false;
    const size_t lh = std::max<size_t>(1, TestChar(h + i, cs, std::min(nh - i, kCharLookahead)));
    const size_t ln = std::max<size_t>(1, TestChar(needle + j, cs, std::min(nn - j, kCharLookahead)));
    if (CompareChars(h + i, lh, needle + j, ln, cs, true) != 0) return false;
    i += lh;
    j += ln;
  }
  return true;
}

const char* Search(const char* haystack, const char* needle, tZQCharset charset,
                   bool caseInsensitive) {
  if (haystack == nullptr) return nullptr;
  const tCharsetInfo cs = Describe(charset);
  if (!cs.aware && !caseInsensitive) return std::strstr(haystack, needle != nullptr ? needle : "");
  const size_t nh = StringBytes(haystack, cs), nn = StringBytes(needle, cs);
  if (nn == 0) return haystack;
  const uchar* h = U(haystack);
  for (size_t at = 0; at < nh;) {
    if (MatchAt(h + at, nh - at, U(needle), nn, cs, caseInsensitive)) return haystack + at;
    at += std::max<size_t>(1, TestChar(h + at, cs, std::min(nh - at, kCharLookahead)));
  }
  return nullptr;
}

// The first or last character of s (ns bytes) equal to the `len` bytes at
// ch; null when none.
const char* FindBytes(const char* s, size_t ns, const uchar* ch, size_t len, const tCharsetInfo& cs,
                      bool first) {
  const char* found = nullptr;
  const uchar* p = U(s);
  for (size_t at = 0; at < ns;) {
    const size_t n = std::max<size_t>(1, TestChar(p + at, cs, std::min(ns - at, kCharLookahead)));
    if (n == len && std::memcmp(p + at, ch, len) == 0) {
      found = s + at;
      if (first) break;
    }
    at += n;
  }
  return found;
}

// The terminator of s when its text ends at one (not at a malformed
// character).
const char* FindTerminator(const char* s, const tCharsetInfo& cs) {
  const size_t n = StringBytes(s, cs);
  return IsNullChar(U(s) + n, cs.unit) ? s + n : nullptr;
}

// Encodes the character code c of mb_strchr (see the header); 0 when no
// character of the charset has that code.
size_t EncodeCharCode(int c, const tCharsetInfo& cs, uchar* out) {
  switch (cs.form) {
    case kFormWide:
      if (c < 0 || (cs.unit == 2 && c > 0xFFFF)) return 0;
      PutUnit(uint32_t(c), out, cs);
      return cs.unit;
    case kFormUTF8: {
      if (c < 0) return 0;
      const uint32_t v = uint32_t(c);
      if (v < 0x80) {
        out[0] = uchar(v);
        return 1;
      }
      size_t n = v < 0x800 ? 2 : v < 0x10000 ? 3 : v < 0x200000 ? 4 : v < 0x4000000 ? 5 : 6;
      for (size_t k = n - 1; k > 0; --k) out[k] = uchar(0x80 | ((v >> (6 * (n - 1 - k))) & 0x3F));
      static const uchar kLeadMarks[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
      out[0] = uchar(kLeadMarks[n] | (v >> (6 * (n - 1))));
      return n;
    }
    case kFormDouble:
      if (c > 0xFF && c <= 0xFFFF) {
        out[0] = uchar(c >> 8);
        out[1] = uchar(c);
        return 2;
      }
      out[0] = uchar(c);
      return 1;
    case kFormByte:
      break;
  }
  out[0] = uchar(c);
  return 1;
}

const char* FindCharCode(const char* s, int c, tZQCharset charset, bool first) {
  if (s == nullptr) return nullptr;
  const tCharsetInfo cs = Describe(charset);
  if (!cs.aware) return first ? std::strchr(s, c) : std::strrchr(s, c);
  if (c == 0) return FindTerminator(s, cs);
  uchar bytes[8];
  const size_t len = EncodeCharCode(c, cs, bytes);
  if (len == 0) return nullptr;
  return FindBytes(s, StringBytes(s, cs), bytes, len, cs, first);
}

// The Unicode code point of the first character at p, false when it has
// none: strict decoding for the Unicode forms, the Unicode layer for the
// rest.
bool FirstCodePoint(const char* s, const tCharsetInfo& cs, uint32_t* cp) {
  const uchar* p = U(s);
  if (IsNullChar(p, cs.unit)) {
    *cp = 0;
    return true;
  }
  if (cs.form == kFormWide) {
    uint32_t v = UnitValue(p, cs);
    if (cs.unit == 2 && v >= 0xD800 && v <= 0xDFFF) {
      if (v >= 0xDC00) return false;  // a low surrogate first
      // The string goes on at least to its terminator, so the next unit is
      // there to read.
      const uint32_t low = UnitValue(p + 2, cs);
      if (low < 0xDC00 || low > 0xDFFF) return false;
      v = 0x10000 + ((v - 0xD800) << 10) + (low - 0xDC00);
    }
    if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
    *cp = v;
    return true;
  }
  if (cs.form == kFormUTF8) {
    const size_t n = TestUTF8(p, kCharLookahead);
    if (n == 0 || n > 4) return false;  // 5- and 6-byte forms are beyond 10FFFF
    if (n == 1) {
      *cp = p[0];
      return true;
    }
    uint32_t v = p[0] & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) v = (v << 6) | (p[k] & 0x3F);
    static const uint32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (v < kLeast[n] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
    *cp = v;
    return true;
  }
  size_t len = std::max<size_t>(1, TestChar(p, cs, kCharLookahead));
  const size_t charBytes = len;
  uchar out[4];
  tZQCharset src = cs.code;
  const size_t written =
      IsUnicode(cs.code)
          ? ZQUnicodeToUnicode(p, &len, &src, out, sizeof out, ZQUCS4BECharset, eucmNoOp,
                               kBufferWholeText, lNoTranslate)
          : ZQCharsetToUnicode(p, &len, cs.code, out, sizeof out, ZQUCS4BECharset, eucmNoOp,
                               kBufferWholeText, lNoTranslate);
  if (written != 4) return false;
  const uint32_t v = be::Load32(out);
  // SUB is what the layer writes for what it cannot map.
  if (v == 26 && !(charBytes == 1 && p[0] == 26)) return false;
  *cp = v;
  return true;
}

// The bytes before the terminator of the text at p, reading at most `limit`
// bytes: the first zero byte, or the first zero code unit of a wide
// charset. Malformed characters do not end it (conversion handles them).
size_t TerminatedLength(const uchar* p, const tCharsetInfo& cs, size_t limit) {
  if (cs.form != kFormWide) return strnlen(reinterpret_cast<const char*>(p), limit);
  size_t at = 0;
  while (limit - at >= cs.unit && !IsNullChar(p + at, cs.unit)) at += cs.unit;
  return at;
}

}  // namespace

tZQCharset mb_default_charset(tZQCharset charset) {
  if (charset == ZQUnknownCharset) return gDefaultCharset.load(std::memory_order_relaxed);
  return gDefaultCharset.exchange(charset, std::memory_order_relaxed);
}

bool mb_charset(tZQCharset& charset) {
  charset = Resolve(charset);
  return CharsetTraits(charset).stepByChar;
}

bool IsLeadChar(unsigned char byte, tZQCharset charset) { return LeadByte(byte, Resolve(charset)); }

size_t mb_testchar(const char* chIn, tZQCharset charset, size_t nAvail) {
  if (chIn == nullptr) return 0;
  return TestChar(U(chIn), Describe(charset), nAvail);
}

size_t mb_charlen(const char* chIn, tZQCharset charset) {
  return std::max<size_t>(1, mb_testchar(chIn, charset, kCharLookahead));
}

const char* mb_nextchar(const char* blockStart, size_t& charLen, tZQCharset charset) {
  if (blockStart == nullptr) {
    charLen = 0;
    return nullptr;
  }
  const char* p = blockStart + charLen;
  charLen = mb_charlen(p, charset);
  return p;
}

size_t mb_null_len(tZQCharset charset) { return Describe(charset).unit; }

size_t mb_null_terminate(char* str, tZQCharset charset) {
  if (str == nullptr) return 0;
  const size_t unit = Describe(charset).unit;
  WriteNull(U(str), unit);
  return unit;
}

bool mb_is_null(const char* str, tZQCharset charset) {
  return str == nullptr || IsNullChar(U(str), Describe(charset).unit);
}

size_t mb_test_utf8(const char* chIn, size_t nAvail) {
  return chIn == nullptr ? 0 : TestUTF8(U(chIn), nAvail);
}

size_t mb_is_utf8(const char* chIn) { return mb_test_utf8(chIn, kCharLookahead); }

int mb_is_utf8_text(const char* pText, size_t nText, int TrailChars) {
  if (TrailChars < 0) return -1;
  if (pText == nullptr) return TrailChars;
  const uchar* p = U(pText);
  int expected = TrailChars;
  for (size_t i = 0; nText == 0 ? p[i] != 0 : i < nText; ++i) {
    const uchar c = p[i];
    if (expected > 0) {
      if (!IsContinuation(c)) return -1;
      --expected;
    } else if (c >= 0x80) {
      if ((c & 0xE0) == 0xC0)
        expected = 1;
      else if ((c & 0xF0) == 0xE0)
        expected = 2;
      else if ((c & 0xF8) == 0xF0)
        expected = 3;
      else
        return -1;
    }
  }
  return expected;
}

size_t mb_strlen(const char* str, tZQCharset charset) { return StringBytes(str, Describe(charset)); }

size_t mb_cpy(char* dest, size_t& maxDest, const char* sorc, size_t& maxSorc, tZQCharset charset) {
  if (dest == nullptr || sorc == nullptr) {
    maxDest = maxSorc = 0;
    return 0;
  }
  const tCharsetInfo cs = Describe(charset);
  const size_t n = maxSorc == kMbUpToTerminator ? StringBytes(sorc, cs, maxDest)
                                                : BlockPrefix(U(sorc), maxSorc, maxDest, cs);
  std::memmove(dest, sorc, n);
  maxDest = maxSorc = n;
  return n;
}

unsigned char mb_pstrncpy(unsigned char* dest, const unsigned char* sorc, size_t maxLen,
                          tZQCharset charset) {
  if (dest == nullptr) return 0;
  size_t n = 0;
  if (sorc != nullptr) {
    n = BlockPrefix(sorc + 1, sorc[0], std::min<size_t>(maxLen, 255), Describe(charset));
    std::memmove(dest + 1, sorc + 1, n);
  }
  dest[0] = static_cast<unsigned char>(n);
  return dest[0];
}

unsigned char mb_ptrunc(unsigned char* str, size_t maxLen, tZQCharset charset) {
  if (str == nullptr) return 0;
  str[0] = static_cast<unsigned char>(
      BlockPrefix(str + 1, str[0], std::min<size_t>(maxLen, 255), Describe(charset)));
  return str[0];
}

bool mb_append_str(char* dest, size_t destSize, const char* src, tZQCharset charset) {
  const tCharsetInfo cs = Describe(charset);
  if (dest == nullptr || destSize < cs.unit) return false;
  const size_t room = destSize - cs.unit;
  const size_t d = StringBytes(dest, cs, room);
  bool whole = IsNullChar(U(dest) + d, cs.unit);
  const size_t s = StringBytes(src, cs, room - d);
  // Decided before writing: src may lie in dest.
  if (src != nullptr) whole = whole && IsNullChar(U(src) + s, cs.unit);
  if (s != 0) std::memmove(dest + d, src, s);
  WriteNull(U(dest) + d + s, cs.unit);
  return whole;
}

char* mb_strcpy(char* dest, const char* src, tZQCharset charset) {
  if (dest == nullptr) return dest;
  const tCharsetInfo cs = Describe(charset);
  const size_t s = StringBytes(src, cs);
  if (s != 0) std::memmove(dest, src, s);
  WriteNull(U(dest) + s, cs.unit);
  return dest;
}

char* mb_strcat(char* dest, const char* src, tZQCharset charset) {
  if (dest == nullptr) return dest;
  const tCharsetInfo cs = Describe(charset);
  const size_t d = StringBytes(dest, cs), s = StringBytes(src, cs);
  if (s != 0) std::memmove(dest + d, src, s);
  WriteNull(U(dest) + d + s, cs.unit);
  return dest;
}

char* mb_strncpy(char* dest, const char* src, size_t n, tZQCharset charset) {
  if (dest == nullptr) return dest;
  const tCharsetInfo cs = Describe(charset);
  if (!cs.aware && src != nullptr) return std::strncpy(dest, src, n);
  const size_t k = StringBytes(src, cs, n);
  if (k != 0) std::memmove(dest, src, k);
  std::memset(dest + k, 0, n - k);
  return dest;
}

char* mb_strncat(char* dest, const char* src, size_t n, tZQCharset charset) {
  if (dest == nullptr) return dest;
  const tCharsetInfo cs = Describe(charset);
  if (!cs.aware && src != nullptr) return std::strncat(dest, src, n);
  const size_t d = StringBytes(dest, cs), k = StringBytes(src, cs, n);
  if (k != 0) std::memmove(dest + d, src, k);
  WriteNull(U(dest) + d + k, cs.unit);
  return dest;
}

int mb_strcmp(const char* s1, const char* s2, tZQCharset charset) {
  return CompareN(s1, s2, kNoLimit, charset, false);
}

int mb_strncmp(const char* s1, const char* s2, size_t n, tZQCharset charset) {
  return CompareN(s1, s2, n, charset, false);
}

int mb_stricmp(const char* s1, const char* s2, tZQCharset charset) {
  return CompareN(s1, s2, kNoLimit, charset, true);
}

int mb_strnicmp(const char* s1, const char* s2, size_t n, tZQCharset charset) {
  return CompareN(s1, s2, n, charset, true);
}

int mb_compare_str(const char* s1, const char* s2, bool caseInsensitive, tZQCharset charset) {
  return CompareN(s1, s2, kNoLimit, charset, caseInsensitive);
}

int mb_chrcmp(const char* chr1, const char* chr2, tZQCharset charset) {
  if (chr1 == nullptr || chr2 == nullptr) return -1;
  const tCharsetInfo cs = Describe(charset);
  uint32_t a = 0, b = 0;
  if (!FirstCodePoint(chr1, cs, &a) || !FirstCodePoint(chr2, cs, &b)) return -1;
  return a == b ? 0 : a > b ? 1 : 2;
}

const char* mb_find_char(const char* str, const char* ch, tZQCharset charset,
                         bool getFirstOccurrence) {
  if (str == nullptr || ch == nullptr) return nullptr;
  const tCharsetInfo cs = Describe(charset);
  if (IsNullChar(U(ch), cs.unit)) return FindTerminator(str, cs);
  const size_t len = std::max<size_t>(1, TestChar(U(ch), cs, kCharLookahead));
  if (!cs.aware) return getFirstOccurrence ? std::strchr(str, ch[0]) : std::strrchr(str, ch[0]);
  return FindBytes(str, StringBytes(str, cs), U(ch), len, cs, getFirstOccurrence);
}

const char* mb_strchr(const char* s, int c, tZQCharset charset) {
  return FindCharCode(s, c, charset, true);
}

const char* mb_strrchr(const char* s, int c, tZQCharset charset) {
  return FindCharCode(s, c, charset, false);
}

const char* mb_strstr(const char* haystack, const char* needle, tZQCharset charset) {
  return Search(haystack, needle, charset, false);
}

const char* mb_stristr(const char* haystack, const char* needle, tZQCharset charset) {
  return Search(haystack, needle, charset, true);
}

const char* mb_strcasestr(const char* haystack, const char* needle, tZQCharset charset) {
  return Search(haystack, needle, charset, true);
}

const char* mb_search_str(const char* haystack, const char* needle, bool caseInsensitive,
                          tZQCharset charset) {
  return Search(haystack, needle, charset, caseInsensitive);
}

const char* mb_strpbrk(const char* s, const char* accept, tZQCharset charset) {
  if (s == nullptr) return nullptr;
  const tCharsetInfo cs = Describe(charset);
  if (!cs.aware) return std::strpbrk(s, accept != nullptr ? accept : "");
  const size_t ns = StringBytes(s, cs), na = StringBytes(accept, cs);
  const uchar* p = U(s);
  for (size_t at = 0; at < ns;) {
    const size_t n = std::max<size_t>(1, TestChar(p + at, cs, std::min(ns - at, kCharLookahead)));
    if (FindBytes(accept, na, p + at, n, cs, true) != nullptr) return s + at;
    at += n;
  }
  return nullptr;
}

char* mb_strtok(char* str, const char* delim, char** savePtr, tZQCharset charset) {
  if (savePtr == nullptr) return nullptr;
  char* p = str != nullptr ? str : *savePtr;
  if (p == nullptr) return nullptr;
  const tCharsetInfo cs = Describe(charset);
  if (!cs.aware) return strtok_r(p, delim != nullptr ? delim : "", savePtr);
  const size_t n = StringBytes(p, cs), nd = StringBytes(delim, cs);
  const uchar* u = U(p);
  auto charAt = [&](size_t at) {
    return std::max<size_t>(1, TestChar(u + at, cs, std::min(n - at, kCharLookahead)));
  };
  auto isDelim = [&](size_t at, size_t len) { return FindBytes(delim, nd, u + at, len, cs, true) != nullptr; };

  size_t at = 0;
  while (at < n && isDelim(at, charAt(at))) at += charAt(at);
  if (at == n) {
    *savePtr = p + n;
    return nullptr;
  }
  const size_t start = at;
  while (at < n) {
    const size_t len = charAt(at);
    if (isDelim(at, len)) {
      WriteNull(U(p) + at, cs.unit);  // a delimiter is at least a terminator long
      *savePtr = p + at + len;
      return p + start;
    }
    at += len;
  }
  *savePtr = p + n;
  return p + start;
}

size_t mb_convert(char* in, tZQCharset inCharset, tZQCharset outCharset, size_t maxlen) {
  if (in == nullptr) return 0;
  const tCharsetInfo from = Describe(inCharset), to = Describe(outCharset);
  if (!IsUnicode(from.code) && !IsUnicode(to.code)) return 0;
  if (maxlen < to.unit) return 0;

  const size_t srcBytes = TerminatedLength(U(in), from, maxlen);
  const size_t room = maxlen - to.unit;

  // Converting in place needs a second buffer; most strings fit the small one.
  constexpr size_t kStackScratch = 4096;
  uchar stackScratch[kStackScratch];
  std::vector<uchar> heapScratch;
  uchar* scratch = stackScratch;
  if (room > kStackScratch) {
    heapScratch.resize(room);
    scratch = heapScratch.data();
  }

  size_t srcLen = srcBytes;
  tZQCharset src = from.code, dst = to.code;
  size_t written = 0;
  if (room != 0 && srcBytes != 0) {
    if (IsUnicode(src) && IsUnicode(dst))
      written = ZQUnicodeToUnicode(U(in), &srcLen, &src, scratch, room, dst, eucmDefault,
                                   kBufferWholeText, lCRLF);
    else if (IsUnicode(src))
      written = ZQUnicodeToCharset(U(in), &srcLen, &src, scratch, room, &dst, eucmDefault,
                                   kBufferWholeText, lCRLF);
    else
      written = ZQCharsetToUnicode(U(in), &srcLen, src, scratch, room, dst, eucmDefault,
                                   kBufferWholeText, lCRLF);
  }
  written = std::min(written, room);
  if (written != 0) std::memcpy(in, scratch, written);
  WriteNull(U(in) + written, to.unit);
  return written;
}
