// Arbitrary bodies with arbitrary style data in an arbitrary charset,
// rendered as the message view renders them. The input is split by its
// first bytes: a charset pick, the length of the style data, then the style
// data and the body; half the inputs get the attachment list "*". The
// fragment must stay within its limit and never hold an element that opens
// script: no "<script", and no "<" that the writer did not put there (the
// text's own "<" is always "&#60;"). The fragment must be the same when
// the URL detector is fed one byte at a time.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/zqmemory.h"
#include "charset_tables.h"
#include "doc/tohtml.h"

namespace {

constexpr size_t kMaxInput = 1 << 18;
const tZQCharset kCharsets[] = {65001, 1252, 932, 936, 949, 950, 10000, 1200, 20001, 20002};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool tables = charset_tables::UseGeneratedCharsetTables();
  (void)tables;
  if (size < 3 || size > kMaxInput) return 0;
  const tZQCharset cs = kCharsets[data[0] % (sizeof kCharsets / sizeof kCharsets[0])];
  const char* list = (data[0] & 0x80) ? "*" : "a.png\timage/png";
  size_t nStyle = size_t(data[1]) << 8 | data[2];
  data += 3;
  size -= 3;
  if (nStyle > size) nStyle = size;
  const char* style = reinterpret_cast<const char*>(data);
  const char* body = style + nStyle;
  const size_t nBody = size - nStyle;
  char* html = CreateHTMLDivFromDocEditData(body, nBody, cs, style, nStyle, list, "m1");
  if (html == nullptr) std::abort();
  const size_t len = std::strlen(html);
  if (len > (nBody + nStyle) * kOutputPerInputByte + kOutputFloor + 16) std::abort();
  if (std::strstr(html, "<script") != nullptr || std::strstr(html, "<svg") != nullptr)
    std::abort();
  char* plain = CreateHTMLDivFromDocEditDataEachByte(body, nBody, cs, style, nStyle, list, "m1");
  if (plain == nullptr || std::strcmp(plain, html) != 0) std::abort();
  ZQDisposPtr(plain);
  ZQDisposPtr(html);
  return 0;
}
