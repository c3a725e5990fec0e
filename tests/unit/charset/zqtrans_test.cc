// The universal translator and the Unicode layer with the generated tables
// of the build (expected bytes from Python 3's codecs), the charset names and
// classes, the behaviour without translators, and tables that are damaged.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "charset/charset.h"
#include "charset/zqtrans.h"
#include "charset/zqunicod.h"
#include "charset_tables.h"

namespace {

struct Result {
  std::string out;
  size_t used;
  bool operator==(const Result& o) const { return out == o.out && used == o.used; }
};

std::ostream& operator<<(std::ostream& os, const Result& r) {
  os << "{\"";
  for (unsigned char c : r.out) os << "\\x" << std::hex << int(c) << std::dec;
  return os << "\", " << r.used << "}";
}

Result Translate(const std::string& in, tZQCharset from, tZQCharset to, tEOLType eol = lNoTranslate,
                 tUINT8 pos = kBufferWholeText, size_t room = 256,
                 tUnicodeCompositionMode mode = eucmNoOp) {
  std::string out(room, '\xEE');
  size_t n = room;
  const size_t used = ZQTranslate(in.data(), in.size(), &from, &out[0], &n, &to, eol, pos, mode);
  out.resize(n);
  return {out, used};
}

class Translators : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(charset_tables::UseGeneratedCharsetTables()); }
  void TearDown() override { ZQDestroyTranslators(); }
};

// ---- Names and classes ---------------------------------------------------------

TEST(CharsetNames, FirstEntryWinsAndCaseIsIgnored) {
  size_t count = 0;
  CharSetNameTable(&count);
  EXPECT_EQ(117u, count);
  struct Case {
    const char* name;
    tZQCharset code;
  } values[] = {{"iso-8859-1", 1252}, {"ISO-8859-1", 1252}, {"shift_jis", 932}, {"X-SJIS", 932},
                {"gb2312", 936},      {"BIG5", 950},        {"utf-16", 1201},   {"UCS-4LE", 12000},
                {"ksc5601", 949},     {"HZ-GB-2312", 20006}, {"x-mac-romanian", 10029},
                {"EUC-JP", 20001},    {"x-unknown", 20000},  {"", 20000},       {"UTF-8 ", 20000}};
  for (const Case& c : values) EXPECT_EQ(c.code, CharSetValue(c.name)) << c.name;
  EXPECT_EQ(ZQUnknownCharset, CharSetValue(nullptr));
  struct NameCase {
    tZQCharset code;
    const char* name;
  } names[] = {{28591, "ISO-8859-1"}, {1252, "ISO-8859-1"}, {10001, "SHIFT_JIS"},
               {20014, "GBK"},        {878, "KOI-8"},       {65000, "UTF-7"}};
  for (const NameCase& c : names) EXPECT_STREQ(c.name, CharSetName(c.code)) << c.code;
  EXPECT_EQ(nullptr, CharSetName(10000));  // Mac Roman has no name of its own
}

TEST(CharsetClasses, UnicodeMultiBytePlatformAndLineEnd) {
  struct Case {
    tZQCharset code;
    bool unicode, multi;
    tCharsetPlatform platform;
    tEOLType eol;
  } cases[] = {
      {65001, true, true, ecpUnicode, lCRLF},     {1200, true, true, ecpUnicode, lCRLF},
      {12001, true, true, ecpUnicode, lCRLF},     {932, false, true, ecpWindows, lCRLF},
      {10001, false, true, ecpMacintosh, lCarriageReturn},
      {20002, false, true, ecpOther, lCRLF},  {20000, false, false, ecpOther, lCarriageReturn},
      {20005, false, false, ecpOther, lCRLF},     {949, false, true, ecpDOS, lCRLF},
      {1258, false, false, ecpOther, lCRLF},      {10000, false, false, ecpMacintosh, lCarriageReturn},
      {437, false, false, ecpDOS, lCRLF},         {28591, false, false, ecpOther, lCRLF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "cases row " << (&c - &cases[0]));
    EXPECT_EQ(c.unicode, IsUnicode(c.code)) << c.code;
    EXPECT_EQ(c.multi, IsMultiByte(c.code)) << c.code;
    EXPECT_EQ(c.platform, CharsetPlatform(c.code)) << c.code;
    EXPECT_EQ(c.eol, ZQCharsetEOLType(c.code)) << c.code;
  }
}

// ---- Without translators ---------------------------------------------------------

TEST(NoTranslators, OnlyNoTranslateCopies) {
  ZQSetCharsetResourceSource(nullptr);
  ZQDestroyTranslators();  // as before start-up: no universal translator
  ASSERT_FALSE(ZQHaveTranslators());
  EXPECT_EQ((Result{"abc", 3}), Translate("abcdef", 1252, 65001, lNoTranslate, 3, 3));
  EXPECT_EQ((Result{"", 0}), Translate("abc", 1252, 65001, lCRLF));
  EXPECT_EQ((Result{"", 0}), Translate("abc", 1252, 1252, lMatchDestination));
  EXPECT_EQ(tZQCharset(10000), BestCharsetTranslation(10000));
  std::string out;
  EXPECT_FALSE(ZQTranslateAll("abc", 3, 1252, 65001, lNoTranslate, &out));
}

// ---- Without tables -------------------------------------------------------------------

std::vector<int> NoIds(tUINT32) { return {}; }
bool NoResource(tUINT32, int, std::vector<unsigned char>* out) {
  out->clear();
  return false;
}
uint64_t FirstGeneration() { return 1; }

// The base translator and the 27 family translators need no tables: start-up
// builds them with no resource source at all, and with a source that holds
// no tables; what needs tables (the Unicode routes) still converts nothing.
TEST(WithoutTables, BaseAndFamilyTranslatorsStillWork) {
  static const tCharsetResourceSource empty = {NoIds, NoResource, FirstGeneration};
  const struct {
    const char* name;
    const tCharsetResourceSource* source;
  } setups[] = {{"no source", nullptr}, {"a source without tables", &empty}};
  struct Case {
    std::string in;
    tZQCharset from, to;
    tEOLType eol;
    Result want;
  } cases[] = {
      {"a\nb\rc\r\n", 1252, 1252, lCRLF, {"a\r\nb\r\nc\r\n", 7}},  // the 1252 base translator
      {"a\r\nb", 1252, 1252, lMatchDestination, {"a\r\nb", 4}},
      {"\x82\xA0\xB1", 932, 20001, lNoTranslate, {"\xA4\xA2\x8E\xB1", 3}},  // あ and ｱ: Shift_JIS -> EUC-JP
      {"\xA4\xA2\r\n", 20001, 932, lCarriageReturn, {"\x82\xA0\r", 4}},
      {"\xA4\xA2", 20001, 20002, lNoTranslate, {"\x1B$B$\"\x1B(J", 2}},
      {"\x82\xA0", 932, 10001, lNoTranslate, {"\x82\xA0", 2}},
      {"\xD6\xD0", 936, 20004, lNoTranslate, {"\x1B$(AVP\x1B(B", 2}},  // 中
      {"\xC7\xD1", 949, 20003, lNoTranslate, {"\x1B$(CGQ\x1B(B", 2}},  // 한
      {"abc", 1252, 65001, lNoTranslate, {"", 0}},  // the Unicode layer has no 1252 table
      {"abc", 1252, 10000, lNoTranslate, {"", 0}},  // nor is there a 'CHST' table
  };
  for (const auto& setup : setups) {
    SCOPED_TRACE(setup.name);
    ZQSetCharsetResourceSource(setup.source);
    ZQInitTranslators();
    ASSERT_TRUE(ZQHaveTranslators());
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
      EXPECT_EQ(c.want, Translate(c.in, c.from, c.to, c.eol));
    }
    // The family translators take part in the choice of the best charset.
    EXPECT_EQ(tZQCharset(10001), BestCharsetTranslation(932));
    std::string out;
    EXPECT_TRUE(ZQTranslateAll("\x82\xA0", 2, 932, 20001, lNoTranslate, &out));
    EXPECT_EQ("\xA4\xA2", out);
    ZQDestroyTranslators();
  }
  ZQSetCharsetResourceSource(nullptr);
}

// ---- Translations -------------------------------------------------------------------

TEST_F(Translators, LineEndsOfTheEightBitTranslators) {
  struct Case {
    std::string in;
    tZQCharset from, to;
    tEOLType eol;
    tUINT8 pos;
    Result want;
  } cases[] = {
      {"A\r\nB", 10000, 1252, lMatchDestination, 3, {"A\r\nB", 4}},
      {"A\r\nB", 10000, 1252, lCarriageReturn, 3, {"A\rB", 4}},
      {"A\r\nB", 10000, 1252, lMatchSource, 3, {"A\rB", 4}},
      {"A\nB\rC", 1252, 10000, lCRLF, 3, {"A\r\nB\r\nC", 5}},
      {"A\r", 1252, 10000, lCRLF, 1, {"A", 1}},       // a last CR waits for its LF
      {"A\r", 1252, 10000, lCRLF, 3, {"A\r\n", 2}},
      {"\x8E\r\n", 10000, 1252, lNoTranslate, 3, {"\xE9\r\n", 3}},  // CHST 10000 -> 1252
      {"\xE9\x80", 1252, 10000, lNoTranslate, 3, {"\x8E\xDB", 2}},  // é and € in Mac Roman
      {"a\r\nb", 1252, 1252, lLineFeed, 3, {"a\nb", 4}},           // the 1252 base translator
      {"a\r\nb", 28591, 28591, lLineFeed, 3, {"a\nb", 4}},         // a temporary one
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.want, Translate(c.in, c.from, c.to, c.eol, c.pos)) << c.in << " " << c.from;
  // A CR LF that no longer fits stops the translation before it.
  EXPECT_EQ((Result{"A", 1}), Translate("A\nB", 1252, 10000, lCRLF, 3, 2));
}

TEST_F(Translators, RoutesThroughUnicodeOrRefuses) {
  // Two single-byte charsets without an 8-bit table: through Unicode
  // (é is 0xE9 in both; Ł of 1250 has no place in 1252).
  EXPECT_EQ((Result{"\xE9\x1A", 2}), Translate("\xE9\xA3", 1250, 1252));
  // Two multi-byte charsets of different families: through Unicode.
  EXPECT_EQ((Result{"\xC8\xD5", 2}), Translate("\x93\xFA", 932, 936));  // 日
  // A single-byte and a multi-byte charset without a translator: nothing.
  EXPECT_EQ((Result{"", 0}), Translate("abc", 1252, 932));
  EXPECT_EQ((Result{"", 0}), Translate("abc", 20000, 1252));
  // Shift_JIS to EUC-JP by the family translator.
  EXPECT_EQ((Result{"\xC6\xFC\x8E\xB1", 3}), Translate("\x93\xFA\xB1", 932, 20001));
}

TEST_F(Translators, UnicodeLayerEdgeCases) {
  // 41 0D from 1252 to UTF-8: a buffer that does not end the text holds
  // the CR back.
  EXPECT_EQ((Result{"A", 1}), Translate("A\r", 1252, 65001, lCRLF, 1));
  EXPECT_EQ((Result{"A\r\n", 2}), Translate("A\r", 1252, 65001, lCRLF, 3));
  // A character without a place in Latin-1 becomes SUB.
  EXPECT_EQ((Result{"a\x1A", 3}), Translate("a\xC4\x80", 65001, 1252));
  // UTF-16 read by its mark, whatever the caller named; the mark is consumed.
  EXPECT_EQ((Result{"AB", 6}), Translate(std::string("\xFF\xFE" "A\0B\0", 6), 1201, 1252, lNoTranslate, 1));
  // Written with a mark when asked.
  EXPECT_EQ((Result{std::string("\xFE\xFF\0A", 4), 1}), Translate("A", 1252, 1201, lNoTranslate, 7));
  // Lookups for EUC-JP use the JIS table.
  EXPECT_TRUE(HaveCharsetToUnicodeTranslator(20001));
  EXPECT_EQ(0x3042u, ZQCharToUnicode(0x2422, 20001));
  EXPECT_EQ(0x2422u, ZQUnicodeToChar(0x3042, 20001));
  EXPECT_EQ(26u, ZQCharToUnicode(0x41, 10003));  // no table
  EXPECT_EQ(0x41u, ZQCharToUnicode(0x41, 65001));
  // A NUL-terminated source into UTF-16: a 2-byte terminator, counted.
  const unsigned char src[] = "ab";
  unsigned char dst[16];
  size_t len = size_t(-1);
  EXPECT_EQ(6u, ZQCharsetToUnicode(src, &len, 1252, dst, sizeof dst, 1200, eucmNoOp, 1, lNoTranslate));
  EXPECT_EQ(0, std::memcmp(dst, "a\0b\0\0\0", 6));
  EXPECT_EQ(3u, len);
  // Invalid arguments.
  len = 2;
  EXPECT_EQ(0u, ZQCharsetToUnicode(src, &len, 1252, dst, 0, 1200, eucmNoOp, 3, lNoTranslate));
  EXPECT_EQ(0u, len);
  len = 2;
  EXPECT_EQ(0u, ZQCharsetToUnicode(src, &len, 65001, dst, sizeof dst, 1200, eucmNoOp, 3, lNoTranslate));
  EXPECT_EQ(0u, len);
}

TEST_F(Translators, NormalisationAndBestCharset) {
  // Towards a legacy charset the default is composition.
  EXPECT_EQ((Result{"caf\xE9", 6}), Translate("cafe\xCC\x81", 65001, 1252, lNoTranslate, 3, 64, eucmDefault));
  EXPECT_EQ((Result{"cafe\x1A", 6}), Translate("cafe\xCC\x81", 65001, 1252, lNoTranslate, 3, 64, eucmNoOp));
  EXPECT_EQ((Result{"cafe\xCC\x81", 4}), Translate("caf\xE9", 1252, 65001, lNoTranslate, 3, 64, eucmDeCompose));
  // No destination charset named: the best one for the text is chosen.
  struct Case {
    std::string text;
    tZQCharset want;
  } cases[] = {{"plain", 1252}, {"caf\xC3\xA9", 1252}, {"\xE6\x97\xA5\xE6\x9C\xAC", 932}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "cases row " << (&c - &cases[0]));
    tZQCharset from = 65001, to = 20000;
    char out[64];
    size_t n = sizeof out;
    ZQTranslate(c.text.data(), c.text.size(), &from, out, &n, &to, lNoTranslate, 3, eucmDefault);
    EXPECT_EQ(c.want, to) << c.text;
  }
  EXPECT_EQ(tZQCharset(1252), BestCharsetTranslation(1252));
  EXPECT_EQ(tZQCharset(1252), BestCharsetTranslation(10000));
  EXPECT_EQ(tZQCharset(20000), BestCharsetTranslation(20000));
  EXPECT_EQ(tZQCharset(1252), GetLegacySystemCharset());  // 'ZQcs' 1 of the tables
}

TEST_F(Translators, ConvenienceFormsNeverCutACharacter) {
  unsigned short n16 = 4;
  unsigned char out16[8];
  EXPECT_EQ(2u, ZQTranslate(reinterpret_cast<const unsigned char*>("\xE9\xE9\xE9"), 3, 1252, out16, &n16, 65001,
                            lNoTranslate));
  EXPECT_EQ(4, n16);
  tINT32 n32 = 8;
  char out32[8];
  EXPECT_EQ(0, ZQTranslate("abc", tINT32(-1), 1252, out32, &n32, 65001, lNoTranslate, 3, eucmNoOp));
  EXPECT_EQ(0, n32);
  char buf[8];
  EXPECT_EQ(6u, ZQTranslateString("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 65001, buf, 7, 932, lNoTranslate));
  EXPECT_STREQ("\x93\xFA\x96\x7B\x8C\xEA", buf);
  EXPECT_EQ(4u, ZQTranslateString("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 65001, buf, 6, 932, lNoTranslate));
  EXPECT_STREQ("\x93\xFA\x96\x7B", buf);
  char s[16] = "\x93\xFA\x96\x7B\x8C\xEA";
  EXPECT_EQ(6u, ZQTranslate(s, 8, 932, 65001));  // room for two of the three characters
  EXPECT_STREQ("\xE6\x97\xA5\xE6\x9C\xAC", s);
  std::string whole;
  ASSERT_TRUE(ZQTranslateAll("\x8E\x8E\x8E\x8E", 4, 10000, 65001, lNoTranslate, &whole));
  EXPECT_EQ("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", whole);  // sized for the whole text
}

// ---- Damaged tables ---------------------------------------------------------------

struct FakeResource {
  tUINT32 type;
  int id;
  std::string bytes;
};
std::vector<FakeResource>& Fakes() {
  static std::vector<FakeResource> fakes;
  return fakes;
}
std::vector<int> FakeIds(tUINT32 type) {
  std::vector<int> ids;
  for (const FakeResource& r : Fakes())
    if (r.type == type) ids.push_back(r.id);
  return ids;
}
bool FakeGet(tUINT32 type, int id, std::vector<unsigned char>* out) {
  for (const FakeResource& r : Fakes())
    if (r.type == type && r.id == id) {
      out->assign(r.bytes.begin(), r.bytes.end());
      return true;
    }
  return false;
}
uint64_t FakeGeneration() {
  static uint64_t g = 0;
  return ++g;  // always new: every start-up builds again
}

TEST(DamagedTables, AreDroppedWithoutHarm) {
  static const tCharsetResourceSource source = {FakeIds, FakeGet, FakeGeneration};
  const std::string sound8 = std::string("\x00\x00\x04\xE4", 4) + std::string(256, '\x00');  // type 0, 1252
  Fakes() = {
      {kUnicodeTableType, 1, sound8},
      {kUnicodeTableType, 2, std::string("\x00\x00\x04\xE3", 4) + std::string(255, '\x01')},  // one byte short
      {kUnicodeTableType, 3, std::string("\x00\x04\x03\xA4", 4) + std::string(512 + 100, '\x01')},  // records cut
      {kUnicodeTableType, 4, std::string("\x80\x02\x03\xA4", 4) + std::string(17, '\x01')},  // not 18 bytes
      {kUnicodeTableType, 5, std::string("\x12\x34", 2)},                                     // unknown type
      {kUnicodeTableType, 6, std::string("\x00", 1)},
      {kUnicodeTableType, 7, std::string("\xF0\x00\x05", 3)},  // a normalisation map that is damaged
      {kCharsetTableType, 1, std::string("\x04\xE4\x27\x10", 4) + std::string(255, 'x')},  // too short
      {kCharsetResType, 1, std::string("\x4E", 1)},
  };
  ZQSetCharsetResourceSource(&source);
  ZQInitTranslators();
  ASSERT_TRUE(ZQHaveTranslators());
  EXPECT_TRUE(HaveCharsetToUnicodeTranslator(1252));
  EXPECT_FALSE(HaveCharsetToUnicodeTranslator(1251));
  EXPECT_FALSE(HaveCharsetToUnicodeTranslator(932));
  EXPECT_FALSE(HaveUnicodeToCharsetTranslator(932));
  // The short 'CHST' is no translator: 1252 -> 10000 has no route.
  EXPECT_EQ((Result{"", 0}), Translate("a", 1252, 10000));
  // Decomposition asked for with a damaged map: the text is left as it is.
  EXPECT_EQ((Result{"a", 1}), Translate("a", 65001, 65001, lNoTranslate, 3, 16, eucmDeCompose));
  ZQDestroyTranslators();
  ZQSetCharsetResourceSource(nullptr);
}

}  // namespace
