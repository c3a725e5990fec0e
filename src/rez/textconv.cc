// Charset conversion to UTF-8 (see textconv.h).
#include "rez/textconv.h"

#include <cstdint>
#include <new>

namespace {

#include "rez/textconv_tables.inc"

void AppendUTF8(std::string* out, uint16_t cp) {
  if (cp < 0x80) {
    out->push_back(char(cp));
  } else if (cp < 0x800) {
    out->push_back(char(0xC0 | (cp >> 6)));
    out->push_back(char(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(char(0xE0 | (cp >> 12)));
    out->push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(char(0x80 | (cp & 0x3F)));
  }
}

// A single-byte charset whose lower half is ASCII: every byte of the upper
// half becomes at most 3 bytes of UTF-8 (the tables hold no code point
// above U+FFFF).
void ConvertByTable(const uint16_t* high, const unsigned char* in, size_t inLen, std::string* out) {
  out->reserve(inLen + inLen / 2);
  for (size_t i = 0; i < inLen; ++i) {
    const unsigned char c = in[i];
    AppendUTF8(out, c < 0x80 ? uint16_t(c) : high[c - 0x80]);
  }
}

}  // namespace

bool ZQConvertToUTF8(tZQCharset from, const unsigned char* in, size_t inLen, std::string* out) {
  out->clear();
  if (in == nullptr && inLen != 0) return false;
  try {
    switch (from) {
      case ZQUTF8Charset:
      case ZQUnknownCharset:
        out->assign(reinterpret_cast<const char*>(in), inLen);
        return true;
      case ZQWinRomanCharset:
        ConvertByTable(kWindows1252High, in, inLen, out);
        return true;
      case ZQMacRomanCharset:
        ConvertByTable(kMacRomanHigh, in, inLen, out);
        return true;
      default:
        return false;
    }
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
