// Arbitrary bytes as a form: every form answer over a property stream.
//
// The input's first 8 bytes choose the call's arguments (a field ID, a tab
// page or item number, a quote type, an enumeration item, the legacy
// charset the stream starts in); the rest is the stream. A stream that
// loads is asked for its title (plain and formatted), several fields'
// fragments (every kind of item number, both quote types, long attribute
// and class texts), default values and enumeration texts. Results are
// checked for the promises callers rely on: a formatted title within its
// limit and never cut inside a character, and no answer for a field the
// search did not find.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "forms/forms.h"
#include "rez/textconv.h"
#include "charset_tables.h"

namespace {

constexpr size_t kMaxInput = 1 << 18;
constexpr size_t kParams = 8;

void Check(bool ok) {
  if (!ok) std::abort();
}

bool Setup() {
  Check(charset_tables::UseGeneratedCharsetTables());
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = Setup();
  (void)ready;
  if (size < kParams || size > kMaxInput) return 0;
  const int16_t fieldID = int16_t((data[0] << 8) | data[1]);
  const int item = int8_t(data[2]);
  const int quote = data[3] & 3;
  const int enumVal = int8_t(data[4]);
  static const tZQCharset kLegacy[] = {ZQUTF8Charset, ZQWinRomanCharset, ZQUnknownCharset, 1253,
                                       932, 0};
  ZQSetLegacySystemCharset(kLegacy[data[5] % (sizeof kLegacy / sizeof kLegacy[0])]);
  const tZQCharset fileCharset = kLegacy[data[6] % (sizeof kLegacy / sizeof kLegacy[0])];

  CPropertyStream stream;
  if (!stream.LoadFromBytes(data + kParams, size - kParams)) return 0;

  std::string out;
  Check(ZQFormTitle(&stream, fileCharset, nullptr, &out));
  tFormTitleWords words;
  words.Template = "^1 ^0 ^1";
  Check(ZQFormTitle(&stream, fileCharset, &words, &out));
  Check(out.size() <= kMaxFormattedTitleBytes);
  Check(ZQUTF8CutPoint(reinterpret_cast<const unsigned char*>(out.data()), out.size(),
                       out.size()) == out.size());

  const std::string longText(300, 'a');
  for (int field : {int(fieldID), 1, 2, 3}) {
    for (int tab : {item, 0, 1, 3, -1, -2}) {
      const bool found = ZQFormString(&stream, field, tab, quote, "a='1'", "c", &out);
      if (!found) Check(out.empty());
      if (quote == 2) Check(out.find('\'') == std::string::npos || !found);
    }
    ZQFormString(&stream, field, item, 2, longText.c_str(), longText.c_str(), &out);
    if (!ZQFormDefaultValue(&stream, field, item, &out)) Check(out.empty());
    else Check(out.compare(0, 6, "{\"t\":\"") == 0);
    Check(ZQFormEnumeration(&stream, field, 0, 0, &out));
    Check(ZQFormEnumeration(&stream, field, 1, enumVal, &out));
  }
  return 0;
}
