// The string functions that convert, with the build's generated tables:
// mb_convert in place and mb_chrcmp of legacy characters (expected bytes
// from Python 3's codecs).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "charset/mbstr.h"
#include "charset/zqtrans.h"
#include "charset_tables.h"

namespace {

class MbConvertTables : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(charset_tables::UseGeneratedCharsetTables()); }
  void TearDown() override { ZQDestroyTranslators(); }
};

TEST_F(MbConvertTables, ConvertsInPlaceWithCRLFAndNeverCutsACharacter) {
  struct Case {
    std::string in;
    tZQCharset from, to;
    size_t maxlen;
    std::string want;  // the buffer's text up to its terminator
  } cases[] = {
      {"caf\xE9\n", 1252, 65001, 16, "caf\xC3\xA9\r\n"},
      {"caf\xE9", 1252, 65001, 5, "caf"},  // é and the terminator need 6
      {"caf\xE9", 1252, 65001, 6, "caf\xC3\xA9"},
      {"\xE6\x97\xA5\xE6\x9C\xAC", 65001, 932, 16, "\x93\xFA\x96\x7B"},
      {"\x93\xFA\x96\x7B", 932, 65001, 6, "\xE6\x97\xA5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "cases row " << (&c - &cases[0]));
    char buf[32];
    std::memset(buf, 0x7F, sizeof buf);
    std::memcpy(buf, c.in.c_str(), c.in.size() + 1);
    const size_t n = mb_convert(buf, c.from, c.to, c.maxlen);
    EXPECT_EQ(c.want, std::string(buf)) << c.in << " " << c.maxlen;
    EXPECT_EQ(c.want.size(), n);
    for (size_t i = c.maxlen; i < sizeof buf && i > c.in.size(); ++i) EXPECT_EQ(0x7F, buf[i]);
  }
}

TEST_F(MbConvertTables, ComparesLegacyCharactersByCodePoint) {
  // In 1252, 0x80 is U+20AC and 0xE9 is U+00E9; 0x81 has no character.
  EXPECT_EQ(1, mb_chrcmp("\x80", "\xE9", 1252));
  EXPECT_EQ(2, mb_chrcmp("\xE9", "\x80", 1252));
  EXPECT_EQ(0, mb_chrcmp("\xE9x", "\xE9y", 1252));
  EXPECT_EQ(-1, mb_chrcmp("\x81", "a", 1252));
  // Shift_JIS: 日 (U+65E5) after あ (U+3042).
  EXPECT_EQ(1, mb_chrcmp("\x93\xFA", "\x82\xA0", 932));
}

}  // namespace
