// HTML to plain text in one pass, and the DocEdit block of such text.
//
// The pass copies plain bytes 16 at a time: a block is stored to the output
// whole and the output advances only past the bytes before the first byte
// that needs attention (CR, LF, "&", "<"). The output never runs ahead of
// the input by more than the growth that replacements allow, so a whole
// 16-byte store always fits in PlainTextCapacity.
#include "doc/htmltext.h"

#include <emmintrin.h>

#include <climits>
#include <cstdint>
#include <cstring>

#include "base/zqmemory.h"
#include "doc/docreader.h"
#include "doc/docwriter.h"
#include "doc/entities.h"

namespace {

constexpr uint32_t kReplacementChar = 0xFFFD;
constexpr uint32_t kPastUnicode = 0x110000;  // any larger number reads as this

// Code points 0x80-0x9F of a numeric reference are read as Windows-1252
// bytes; 0 keeps the code point (the five bytes 1252 leaves undefined).
constexpr uint16_t kWindows1252[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

uint32_t ReferencedCodePoint(uint32_t n) {
  if (n == 0 || (n >= 0xD800 && n <= 0xDFFF) || n > 0x10FFFF) return kReplacementChar;
  if (n >= 0x80 && n <= 0x9F && kWindows1252[n - 0x80] != 0) return kWindows1252[n - 0x80];
  return n;
}

// REQUIRES: cp <= 0x10FFFF. Returns the bytes written (1-4).
size_t PutUTF8(uint32_t cp, char* o) {
  if (cp < 0x80) {
    o[0] = char(cp);
    return 1;
  }
  if (cp < 0x800) {
    o[0] = char(0xC0 | (cp >> 6));
    o[1] = char(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    o[0] = char(0xE0 | (cp >> 12));
    o[1] = char(0x80 | ((cp >> 6) & 0x3F));
    o[2] = char(0x80 | (cp & 0x3F));
    return 3;
  }
  o[0] = char(0xF0 | (cp >> 18));
  o[1] = char(0x80 | ((cp >> 12) & 0x3F));
  o[2] = char(0x80 | ((cp >> 6) & 0x3F));
  o[3] = char(0x80 | (cp & 0x3F));
  return 4;
}

int HexDigit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c |= 0x20;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The numeric reference at `p` ("&#..."): its end (past the ';') and its
// code point, or null when it is not one. A reference of any length is
// read; numbers past Unicode stop growing at kPastUnicode.
const char* NumericReference(const char* p, const char* end, uint32_t* cp) {
  const char* q = p + 2;
  const bool hex = q < end && (*q | 0x20) == 'x';
  if (hex) ++q;
  const char* digits = q;
  uint32_t n = 0;
  if (hex) {
    for (int d; q < end && (d = HexDigit(static_cast<unsigned char>(*q))) >= 0; ++q) {
      n = n * 16 + uint32_t(d);
      if (n > kPastUnicode) n = kPastUnicode;
    }
  } else {
    for (; q < end && *q >= '0' && *q <= '9'; ++q) {
      n = n * 10 + uint32_t(*q - '0');
      if (n > kPastUnicode) n = kPastUnicode;
    }
  }
  if (q == digits || q == end || *q != ';') return nullptr;
  *cp = ReferencedCodePoint(n);
  return q + 1;
}

// Past the first '>' from `p`, or `end` when there is none. Most tags are
// short: their end is found in the first block, without a call.
const char* PastTag(const char* p, const char* end) {
  if (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned mask = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('>'))));
    if (mask != 0) return p + __builtin_ctz(mask) + 1;
    p += 16;
  }
  const void* close = std::memchr(p, '>', size_t(end - p));
  return close != nullptr ? static_cast<const char*>(close) + 1 : end;
}

inline bool NeedsAttention(unsigned char c) {
  return c == '&' || c == '<' || c == '\r' || c == '\n';
}

}  // namespace

size_t PlainTextCapacity(size_t len) {
  if (len > SIZE_MAX / 4) return 0;
  return MaxReplacedLength(len);
}

size_t HTMLToPlainText(const char* html, size_t len, char* out) {
  const char* p = html;
  const char* const end = html + len;
  char* o = out;
  const __m128i amp = _mm_set1_epi8('&');
  const __m128i lt = _mm_set1_epi8('<');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  for (;;) {
    // Plain bytes, 16 at a time while 16 remain, then one at a time.
    while (end - p >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, amp), _mm_cmpeq_epi8(v, lt)),
                                       _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
      const unsigned mask = unsigned(_mm_movemask_epi8(hit));
      if (mask & 1) goto attention;  // back to back: nothing to copy
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
      if (mask != 0) {
        const unsigned k = unsigned(__builtin_ctz(mask));
        p += k;
        o += k;
        goto attention;
      }
      p += 16;
      o += 16;
    }
    while (p < end && !NeedsAttention(static_cast<unsigned char>(*p))) *o++ = *p++;
    if (p == end) break;

  attention:
    if (*p == '&') {
      if (p + 1 < end && p[1] == '#') {
        uint32_t cp;
        if (const char* next = NumericReference(p, end, &cp)) {
          o += PutUTF8(cp, o);
          p = next;
        } else {
          *o++ = *p++;
        }
      } else if (const tEntityItem* item = MatchEntityReference(p + 1, end)) {
        std::memcpy(o, item->replacementChars, item->replacementLen);
        o += item->replacementLen;
        p += 1 + item->nameLen;
      } else {
        *o++ = *p++;
      }
    } else if (*p == '<') {
      if (const tEntityItem* tag = MatchLineBreakTag(p, end)) {
        std::memcpy(o, tag->replacementChars, tag->replacementLen);
        o += tag->replacementLen;
        p += tag->nameLen;
      } else {
        p = PastTag(p + 1, end);
      }
    } else {  // CR or LF
      ++p;
    }
  }
  return size_t(o - out);
}

bool HTMLToTextDocEditData(const char* html, size_t len, char** text, size_t* textLen,
                           char** docEdit, size_t* docEditLen) {
  if (text == nullptr || textLen == nullptr || (html == nullptr && len != 0)) return false;
  if (docEdit != nullptr && docEditLen == nullptr) return false;
  const size_t capacity = PlainTextCapacity(len);
  if (capacity == 0 && len != 0) return false;
  char* out = static_cast<char*>(ZQNewPtr(capacity + 1));
  if (out == nullptr) return false;
  const size_t n = len == 0 ? 0 : HTMLToPlainText(html, len, out);
  out[n] = 0;
  *text = out;
  *textLen = n;
  if (docEdit != nullptr) {
    *docEdit = MakeDocEdit(n, docEditLen);
    if (*docEdit == nullptr) *docEditLen = 0;
  }
  return true;
}

char* MakeDocEdit(size_t textLen, size_t* outLen) {
  if (outLen != nullptr) *outLen = 0;
  if (outLen == nullptr || textLen > size_t(INT32_MAX)) return nullptr;
  CDocExchange exchange;
  CRunContainer run;
  tCmpStylRec style;  // the default TextStyle: every field at its default
  style.ClassID = eStyleText;
  style.Base.Size = 10;
  run.Reset();
  run.SetCharset(ZQUTF8Charset);
  run.SetStyle(&style);
  run.SetRunLength(int32_t(textLen));
  if (exchange.AppendStyleRun(&run) != deNoErr) return nullptr;
  ZQHandle h = 0;
  if (exchange.GetData(&h, dtZQStyledText, ZQUTF8Charset) != deNoErr || h == 0) return nullptr;
  size_t size = 0;
  char* block = nullptr;
  {
    ZQHandleLock lock(h);
    size = ZQGetHandleSizeEx(h);
    if (lock.get() != nullptr) block = static_cast<char*>(ZQNewPtr(size));
    if (block != nullptr) std::memcpy(block, lock.get(), size);
  }
  ZQDispose(&h);
  if (block != nullptr) *outLen = size;
  return block;
}
