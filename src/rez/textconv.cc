// Charset conversion to UTF-8 and the cut-point helpers (see textconv.h).
#include "rez/textconv.h"

#include <cstdint>
#include <new>

#include "charset/mbstr.h"
#include "charset/zqtrans.h"

namespace {

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence at p (avail bytes readable),
// or 0 when none starts there. The second byte's range depends on the lead
// (Unicode's table of well-formed byte sequences); later bytes are any
// continuation byte.
size_t WellFormedLength(const unsigned char* p, size_t avail) {
  const unsigned char c = p[0];
  if (c < 0x80) return 1;
  size_t n;
  unsigned char lo = 0x80, hi = 0xBF;  // the second byte's range
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;  // no overlong forms
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;  // no overlong forms
    if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;  // a continuation byte, C0, C1 or F5-FF
  }
  if (avail < n || p[1] < lo || p[1] > hi) return 0;
  for (size_t i = 2; i < n; ++i)
    if (!IsContinuation(p[i])) return 0;
  return n;
}

// Rewrites every CR LF, lone CR and lone LF of `text` as CR LF.
void LineEndsToCRLF(std::string* text) {
  if (text->find_first_of("\r\n") == std::string::npos) return;
  std::string out;
  out.reserve(text->size() + text->size() / 16 + 2);
  for (size_t i = 0; i < text->size(); ++i) {
    const char c = (*text)[i];
    if (c != '\r' && c != '\n') {
      out += c;
      continue;
    }
    if (c == '\r' && i + 1 < text->size() && (*text)[i + 1] == '\n') ++i;
    out += "\r\n";
  }
  text->swap(out);
}

}  // namespace

bool ZQConvertToUTF8(tZQCharset from, const unsigned char* in, size_t inLen, std::string* out,
                     tEOLType eol) {
  out->clear();
  if (in == nullptr && inLen != 0) return false;
  try {
    if (from == ZQUTF8Charset || from == ZQUnknownCharset) {
      out->assign(reinterpret_cast<const char*>(in), inLen);
      if (eol == lCRLF) LineEndsToCRLF(out);
      return true;
    }
    return ZQTranslateAll(in, inLen, from, ZQUTF8Charset, eol, out);
  } catch (const std::bad_alloc&) {
    out->clear();
    return false;
  }
}

size_t ZQUTF8CutPoint(const unsigned char* p, size_t len, size_t max) {
  if (len <= max) return len;
  // Every byte that is not a continuation byte starts a character (a
  // well-formed sequence holds continuation bytes only after its lead), so
  // only the last such byte before the cut can start a sequence that the
  // cut would split; a sequence is at most 4 bytes long.
  for (size_t back = 1; back <= 3 && back <= max; ++back) {
    const size_t start = max - back;
    if (IsContinuation(p[start])) continue;
    return WellFormedLength(p + start, len - start) > back ? start : max;
  }
  return max;  // only continuation bytes before the cut: strays, one byte each
}

size_t ZQCharsetCutPoint(tZQCharset charset, const unsigned char* p, size_t len, size_t max) {
  if (len <= max) return len;
  if (charset == ZQUTF8Charset || charset == ZQUnknownCharset) return ZQUTF8CutPoint(p, len, max);
  tZQCharset cs = charset;
  if (!mb_charset(cs)) return max;  // one byte a character
  size_t cut = 0;
  while (cut < max) {
    size_t n = mb_testchar(reinterpret_cast<const char*>(p) + cut, cs, len - cut);
    if (n == 0) n = 1;  // malformed: a character of one byte
    if (n > max - cut) break;
    cut += n;
  }
  return cut;
}
