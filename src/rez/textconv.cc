// Charset conversion to UTF-8 (see textconv.h).
#include "rez/textconv.h"

#include <cstdint>
#include <new>

#include "charset/zqtrans.h"

bool ZQConvertToUTF8(tZQCharset from, const unsigned char* in, size_t inLen, std::string* out) {
  out->clear();
  if (in == nullptr && inLen != 0) return false;
  try {
    if (from == ZQUTF8Charset || from == ZQUnknownCharset) {
      out->assign(reinterpret_cast<const char*>(in), inLen);
      return true;
    }
    return ZQTranslateAll(in, inLen, from, ZQUTF8Charset, lNoTranslate, out);
  } catch (const std::bad_alloc&) {
    out->clear();
    return false;
  }
}

size_t ZQUTF8CutPoint(const unsigned char* p, size_t len, size_t max) {
  if (len <= max) return len;
  // p[max] is the first byte left out. When it continues a character, back
  // up to that character's lead byte, provided the lead's sequence really
  // reaches past the cut.
  size_t lead = max;
  int back = 0;
  while (back < 3 && lead > 0 && (p[lead] & 0xC0) == 0x80) {
    --lead;
    ++back;
  }
  if (back == 0) return max;
  const unsigned char c = p[lead];
  const size_t seqLen = c >= 0xF0 && c <= 0xF7 ? 4 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xC0 && c <= 0xDF ? 2 : 0;
  return seqLen != 0 && lead + seqLen > max ? lead : max;
}
