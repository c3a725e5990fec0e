// Arbitrary bytes converted from HTML to plain text, into a buffer of
// exactly PlainTextCapacity bytes (an overrun shows under the sanitizers),
// and compared with a plain byte-at-a-time reading of the same rules: the
// block copy and the reference matcher must agree with it everywhere.
// Then the DocEdit block of the text must read back as one run over it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/zqmemory.h"
#include "doc/docreader.h"
#include "doc/entities.h"
#include "doc/htmltext.h"

namespace {

// Checks HTMLToPlainText on arbitrary input of up to 64 KiB against Reference, which walks the
// same rules one byte at a time. Reference drops CR and LF, decodes numeric references through
// Number and kWindows1252, decodes named references through FindEntityItem, and writes '\r' for a
// tag only when FindEntityItem knows the whole tag. HTMLToTextDocEditData must then return the
// same text, NUL-terminated, and any block it builds must unpack to a single run. Every mismatch
// aborts.
constexpr size_t kMaxInput = 1 << 16;

// Only numeric references from 0x80 to 0x9F reach this table, at index cp - 0x80, so its 32
// entries cover exactly that range.
const uint16_t kWindows1252[32] = {
    0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178,
};

// The byte count follows the range: 0xFFFD is below 0x10000, so it becomes three bytes, 0xEF 0xBF
// 0xBD.
void AppendUTF8(uint32_t cp, std::string* out) {
  if (cp < 0x80) {
    *out += char(cp);
  } else if (cp < 0x800) {
    *out += char(0xC0 | (cp >> 6));
    *out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out += char(0xE0 | (cp >> 12));
    *out += char(0x80 | ((cp >> 6) & 0x3F));
    *out += char(0x80 | (cp & 0x3F));
  } else {
    *out += char(0xF0 | (cp >> 18));
    *out += char(0x80 | ((cp >> 12) & 0x3F));
    *out += char(0x80 | ((cp >> 6) & 0x3F));
    *out += char(0x80 | (cp & 0x3F));
  }
}

bool IsDigit(char c, bool hex) {
  if (c >= '0' && c <= '9') return true;
  return hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
}

// The number written by `digits`, or 0x110000 for anything past Unicode.
uint32_t Number(std::string digits, bool hex) {
  // Once leading zeros are stripped, nine or more digits exceed 0x10FFFF in either base, so
  // strtoul never sees them. An all-zero string becomes empty and reads as 0.
  digits.erase(0, digits.find_first_not_of('0'));
  if (digits.size() > 8) return 0x110000;
  const unsigned long v = digits.empty() ? 0 : std::strtoul(digits.c_str(), nullptr, hex ? 16 : 10);
  return v > 0x10FFFF ? 0x110000 : uint32_t(v);
}

std::string Reference(const std::string& in) {
  std::string out;
  size_t i = 0;
  const size_t n = in.size();
  while (i < n) {
    const char c = in[i];
    if (c == '\r' || c == '\n') {
      ++i;
    } else if (c == '&' && i + 1 < n && in[i + 1] == '#') {
      size_t j = i + 2;
      const bool hex = j < n && (in[j] == 'x' || in[j] == 'X');
      if (hex) ++j;
      const size_t first = j;
      while (j < n && IsDigit(in[j], hex)) ++j;
      // Without a digit or a closing ';', the '&' is copied as it stands and scanning resumes at
      // '#'. For example, "&#x;" yields "&#x;".
      if (j > first && j < n && in[j] == ';') {
        uint32_t cp = Number(in.substr(first, j - first), hex);
        // U+FFFD lies outside 0x80-0x9F, so a replaced value never reaches the table.
        if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
        if (cp >= 0x80 && cp <= 0x9F) cp = kWindows1252[cp - 0x80];
        AppendUTF8(cp, &out);
        i = j + 1;
      } else {
        out += c;
        ++i;
      }
    } else if (c == '&') {
      const size_t semi = in.find(';', i + 1);
      const tEntityItem* item =
          semi == std::string::npos ? nullptr : FindEntityItem(&in[i + 1], semi - i);
      if (item != nullptr) {
        out += item->replacementChars;
        i = semi + 1;
      } else {
        out += c;
        ++i;
      }
    } else if (c == '<') {
      const size_t gt = in.find('>', i);
      // An unclosed '<' ends the text: nothing from it onward is output.
      if (gt == std::string::npos) break;
      if (FindEntityItem(&in[i], gt + 1 - i) != nullptr) out += '\r';
      i = gt + 1;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  const std::string html(reinterpret_cast<const char*>(data), size);
  std::vector<char> out(PlainTextCapacity(size));
  const size_t n = HTMLToPlainText(html.data(), size, out.data());
  if (n > out.size()) std::abort();
  if (std::string(out.data(), n) != Reference(html)) std::abort();

  char* text = nullptr;
  char* block = nullptr;
  size_t textLen = 0, blockLen = 0;
  if (!HTMLToTextDocEditData(html.data(), size, &text, &textLen, &block, &blockLen)) return 0;
  // text[n] must be the terminator, and text must match the plain-text result byte for byte.
  if (textLen != n || (n > 0 && std::memcmp(text, out.data(), n) != 0) || text[n] != 0) std::abort();
  if (block != nullptr) {
    CDocEditReader r;
    if (r.DocEditData(block, blockLen) != 0 || r.UnPackNewStyleData() != 0) std::abort();
    if (r.Runs().size() != 1 || r.Runs()[0].Length != int32_t(n)) std::abort();
  }
  ZQDisposPtr(text);
  ZQDisposPtr(block);
  return 0;
}
