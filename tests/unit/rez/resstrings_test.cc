// String resources: the conversion to UTF-8 (checked against bytes computed
// with Python 3's codecs), the list reader (byte surgery on a sound list),
// CResFile's accessors, and the host functions OpenResourceFile,
// CloseResourceFile, GetStringResource and GetCommandStringResource over
// forks written to a temporary folder.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "forkbuilder.h"
#include "rez/resmanager.h"
#include "rez/resstrings.h"
#include "rez/rezfile.h"
#include "rez/textconv.h"
#include "strfixture.h"

using namespace str_test;

namespace {

// Charset number used for Mac Roman throughout these tests.
constexpr tZQCharset kMacRoman = 10000;
constexpr tZQCharset kMacKorean = 10003;  // a charset without tables

// "café" as Python 3 encodes it.
const std::string kCafeUTF8 = "caf\xC3\xA9";
// The same word as Mac Roman and Windows-1252 store it, with é as a single byte in each.
const std::string kCafeMacRoman = "caf\x8E";
const std::string kCafe1252 = "caf\xE9";

// out starts as "junk" so that each check shows the call replaces its output: success leaves
// exactly the converted text, and failure leaves it empty.
std::string Convert(tZQCharset from, const std::string& in, bool* ok = nullptr) {
  std::string out = "junk";
  const bool r = ZQConvertToUTF8(from, reinterpret_cast<const unsigned char*>(in.data()), in.size(), &out);
  if (ok != nullptr) *ok = r;
  return out;
}

// ---- Conversion -------------------------------------------------------------------

TEST(TextConv, ConvertsKnownCharsetsLikePythonsCodecs) {
  // Expected bytes: bytes([b]).decode(codec).encode('utf-8') in Python 3;
  // cp1252's undefined 0x81 and 0x8D, which Python refuses, become SUB.
  struct Case {
    tZQCharset from;
    std::string in, want;
  } cases[] = {
      {ZQWinRomanCharset, "\x80", "\xE2\x82\xAC"},
      {ZQWinRomanCharset, "\x81", "\x1A"},
      {ZQWinRomanCharset, "\x8D", "\x1A"},
      {ZQWinRomanCharset, "\x8E", "\xC5\xBD"},
      {ZQWinRomanCharset, "\x9F", "\xC5\xB8"},
      {ZQWinRomanCharset, "\xA0", "\xC2\xA0"},
      {ZQWinRomanCharset, "\xE9", "\xC3\xA9"},
      {ZQWinRomanCharset, "\xFF", "\xC3\xBF"},
      {kMacRoman, "\x80", "\xC3\x84"},
      {kMacRoman, "\x8E", "\xC3\xA9"},
      {kMacRoman, "\xA0", "\xE2\x80\xA0"},
      {kMacRoman, "\xA5", "\xE2\x80\xA2"},
      {kMacRoman, "\xDB", "\xE2\x82\xAC"},
      {kMacRoman, "\xF0", "\xEF\xA3\xBF"},
      {kMacRoman, "\xFF", "\xCB\x87"},
      // 'Ünïcödé – “quoted” ©' in each charset.
      {kMacRoman, "\x86n\x95" "c\x9a" "d\x8e \xd0 \xd2quoted\xd3 \xa9",
       "\xc3\x9cn\xc3\xaf" "c\xc3\xb6" "d\xc3\xa9 \xe2\x80\x93 \xe2\x80\x9cquoted\xe2\x80\x9d \xc2\xa9"},
      {ZQWinRomanCharset, "\xdcn\xef" "c\xf6" "d\xe9 \x96 \x93quoted\x94 \xa9",
       "\xc3\x9cn\xc3\xaf" "c\xc3\xb6" "d\xc3\xa9 \xe2\x80\x93 \xe2\x80\x9cquoted\xe2\x80\x9d \xc2\xa9"},
      {ZQWinRomanCharset, std::string("a\0b\r\n", 5), std::string("a\0b\r\n", 5)},  // no line-end work
      // UTF-8 and unknown pass through, even bytes that are not UTF-8.
      {ZQUTF8Charset, kCafeUTF8, kCafeUTF8},
      {ZQUTF8Charset, "\xFF\xC3", "\xFF\xC3"},
      {ZQUnknownCharset, kCafeMacRoman, kCafeMacRoman},
      {kMacRoman, "", ""},
      // Multi-byte charsets too: Shift_JIS "日本" and EUC-JP half-width katakana.
      {tZQCharset(932), "\x93\xfa\x96\x7b", "\xe6\x97\xa5\xe6\x9c\xac"},
      {tZQCharset(20001), "\x8e\xb1", "\xef\xbd\xb1"},
  };
  for (const Case& c : cases) {
    bool ok = false;
    SCOPED_TRACE(std::to_string(c.from) + " " + c.in);
    EXPECT_EQ(c.want, Convert(c.from, c.in, &ok)) << c.from << " " << c.in;
    // Each of these conversions must also report success.
    EXPECT_TRUE(ok);
  }
}

// For both single-byte charsets, each byte from 0x80 to 0xFF must turn into one well-formed UTF-8
// sequence of two or three bytes, or into SUB where the charset leaves it undefined.
TEST(TextConv, EveryUpperHalfByteBecomesOneCharacter) {
  for (tZQCharset from : {ZQWinRomanCharset, kMacRoman}) {
    for (int b = 0x80; b <= 0xFF; ++b) {
      const std::string out = Convert(from, std::string(1, char(b)));
      if (out == "\x1A") continue;  // a byte the charset leaves undefined
      ASSERT_GE(out.size(), 2u) << from << " " << b;
      ASSERT_LE(out.size(), 3u);
      // One lead byte and the continuation bytes it announces.
      const unsigned char lead = out[0];
      // A lead byte of 0xE0 or more announces a three-byte sequence; anything below announces a
      // two-byte one.
      EXPECT_EQ(lead >= 0xE0 ? 3u : 2u, out.size());
      // Each continuation byte has the bit pattern 10xxxxxx.
      for (size_t i = 1; i < out.size(); ++i) EXPECT_EQ(0x80, out[i] & 0xC0);
    }
  }
}

// For a charset the converter has no tables for, the call returns false and leaves the output
// empty.
TEST(TextConv, UnknownCharsetsAreRefused) {
  for (tZQCharset from : {kMacKorean, tZQCharset(0), tZQCharset(20012), tZQCharset(1361)}) {
    bool ok = true;
    EXPECT_EQ("", Convert(from, "abc", &ok));
    EXPECT_FALSE(ok) << from;
  }
}

// The cut point is the largest byte count, no greater than max, that ends between characters.
// "café" in UTF-8 is five bytes, so max 4 would split é across bytes 3 and 4, and the answer is 3.
TEST(TextConv, CutPointNeverSplitsACharacter) {
  // A character is a well-formed UTF-8 sequence; every other byte is a
  // character of its own, which a cut may pass.
  struct Case {
    const char* what;
    std::string text;
    size_t max, want;
  } cases[] = {
      {"shorter than the limit", "abc", 5, 3},
      {"exactly the limit", "abc", 3, 3},
      {"ASCII", "abc", 2, 2},
      {"after a 2-byte character", kCafeUTF8, 5, 5},
      {"inside a 2-byte character", kCafeUTF8, 4, 3},
      {"after 1 byte of 3", "\xE2\x80\xA8x", 1, 0},
      {"after 2 bytes of 3", "\xE2\x80\xA8x", 2, 0},
      {"after a 3-byte character", "\xE2\x80\xA8x", 3, 3},
      {"inside a 4-byte character", "a\xF0\x9F\x98\x80", 4, 1},
      {"after a 4-byte character", "a\xF0\x9F\x98\x80", 5, 5},
      {"U+0800, the first 3-byte character", "\xE0\xA0\x80", 1, 0},
      {"U+D7FF, below the surrogates", "\xED\x9F\xBF", 2, 0},
      {"U+10000, the first 4-byte character", "x\xF0\x90\x80\x80", 4, 1},
      {"U+10FFFF, the last character", "\xF4\x8F\xBF\xBF", 3, 0},
      {"limit 0", "\xC3\xA9\xC3\xA9", 0, 0},
      // Malformed bytes count one by one.
      {"stray continuation bytes", "ab\x80\x80\x80\x80", 3, 3},
      {"a long run of stray continuation bytes", "a" + std::string(300, '\x80'), 100, 100},
      {"a lead without its continuation", "a\xC3\xC3\xA9", 2, 2},
      {"a sequence cut short by another lead", "\xF0\x9F\x98\xC3\xA9", 2, 2},
      {"a sequence cut short by the end", "ab\xE2\x80", 3, 3},
      {"overlong 3-byte form", "\xE0\x80\x80", 2, 2},
      {"overlong 2-byte form", "\xC0\xAF", 1, 1},
      {"C1 lead", "\xC1\xBF", 1, 1},
      {"surrogate", "\xED\xA0\x80", 1, 1},
      {"above U+10FFFF", "\xF4\x90\x80\x80", 2, 2},
      {"F5 lead", "\xF5\x80\x80\x80", 1, 1},
      {"FF byte", "\xFF\x80", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto* p = reinterpret_cast<const unsigned char*>(c.text.data());
    EXPECT_EQ(c.want, ZQUTF8CutPoint(p, c.text.size(), c.max));
    // UTF-8 and "unknown" text is cut by the same rule.
    EXPECT_EQ(c.want, ZQCharsetCutPoint(ZQUTF8Charset, p, c.text.size(), c.max));
    EXPECT_EQ(c.want, ZQCharsetCutPoint(ZQUnknownCharset, p, c.text.size(), c.max));
  }
}

// In multi-byte charsets the cut keeps each lead byte with its trail byte: in "a\x83\x65" with max
// 2 the pair starts at byte 1, so the cut is 1. UTF-16 is cut to whole two-byte units, and
// single-byte charsets are cut at max itself.
TEST(TextConv, CharsetCutPointKeepsCharactersOfTheCharset) {
  struct Case {
    const char* what;
    tZQCharset charset;
    std::string text;
    size_t max, want;
  } cases[] = {
      {"Shift_JIS: inside a double-byte character", 932, "a\x83\x65", 2, 1},
      {"Shift_JIS: after a double-byte character", 932, "\x83\x65\x83\x65", 3, 2},
      {"Shift_JIS: half-width katakana is one byte", 932, "a\xB1\x83\x65", 2, 2},
      {"Shift_JIS: a lead before a control byte stands alone", 932, "\x83\n\x83\x65", 1, 1},
      {"GBK: inside", 936, "\xD6\xD0\xD6\xD0", 3, 2},
      {"Korean: inside", 949, "\xB0\xA1x", 1, 0},
      {"Big5: inside", 950, "x\xA4\x40", 2, 1},
      {"UTF-16: inside a code unit", 1200, std::string("a\0b\0", 4), 3, 2},
      {"1252: every byte a character", 1252, "\xE9\xE9\xE9", 2, 2},
      {"Mac Roman: every byte a character", 10000, "\x8E\x8E", 1, 1},
      {"shorter than the limit", 932, "\x83\x65", 5, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.want, ZQCharsetCutPoint(c.charset, reinterpret_cast<const unsigned char*>(c.text.data()),
                                        c.text.size(), c.max));
  }
}

// With lCRLF, each CR, LF or CRLF becomes one CRLF. "\n\r" is two line ends and turns into
// "\r\n\r\n", while "\r\n" stays one.
TEST(TextConv, LineEndsBecomeCRLFWhenAsked) {
  struct Case {
    const char* what;
    tZQCharset charset;
    std::string in, want;
  } cases[] = {
      {"UTF-8", ZQUTF8Charset, "a\rb\nc\r\nd\n\re", "a\r\nb\r\nc\r\nd\r\n\r\ne"},
      {"unknown", ZQUnknownCharset, "\r\r\n", "\r\n\r\n"},
      {"Mac Roman", kMacRoman, "caf\x8E\rx", kCafeUTF8 + "\r\nx"},
      {"Shift_JIS", 932, "\x83\x65\n", "\xE3\x83\x86\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out;
    ASSERT_TRUE(ZQConvertToUTF8(c.charset, reinterpret_cast<const unsigned char*>(c.in.data()), c.in.size(),
                                &out, lCRLF));
    EXPECT_EQ(c.want, out);
    // Without it, line ends stay as they are.
    ASSERT_TRUE(ZQConvertToUTF8(ZQUTF8Charset, reinterpret_cast<const unsigned char*>(c.in.data()),
                                c.in.size(), &out));
    EXPECT_EQ(c.in, out);
  }
}

// ---- The list reader ---------------------------------------------------------------

std::vector<std::string> ReadAll(const std::string& bytes, unsigned* count) {
  CStrListReader r(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  *count = r.Count();
  std::vector<std::string> out;
  const unsigned char* p;
  size_t n;
  while (r.Next(&p, &n)) out.emplace_back(reinterpret_cast<const char*>(p), n);
  EXPECT_FALSE(r.Next(&p, &n));  // stays at its end
  return out;
}

// The header's count caps the strings read, and a string is read only when it lies wholly inside
// the buffer; reading stops at the first one that does not. Count reports the header's number even
// when fewer strings follow, and a buffer too short for a header counts 0.
TEST(StrListReader, ReadsWhatLiesWhollyInsideTheResource) {
  const std::string sound = StrList({"One", "", "Three"});
  struct Case {
    const char* what;
    std::string bytes;
    unsigned count;
    std::vector<std::string> strings;
  } cases[] = {
      {"sound", sound, 3, {"One", "", "Three"}},
      {"count beyond the strings", StrList({"One", "", "Three"}, 5), 5, {"One", "", "Three"}},
      {"count below the strings", StrList({"One", "", "Three"}, 1), 1, {"One"}},
      {"count 0", StrList({"One"}, 0), 0, {}},
      {"last string runs past the end", sound.substr(0, sound.size() - 1), 3, {"One", ""}},
      {"only a length byte left", sound.substr(0, 7), 3, {"One", ""}},
      {"length byte 255 at the end", StrList({"a"}, 2) + "\xFF", 2, {"a"}},
      {"one byte", "\x01", 0, {}},
      {"empty", "", 0, {}},
      {"count 65535", StrList({"x"}, 0xFFFF), 0xFFFF, {"x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unsigned count = 0;
    EXPECT_EQ(c.strings, ReadAll(c.bytes, &count));
    EXPECT_EQ(c.count, count);
  }
  // A null buffer counts 0, whatever size is given.
  CStrListReader none(nullptr, 10);
  EXPECT_EQ(0u, none.Count());
}

// ---- CResFile's accessors --------------------------------------------------------

class Accessors : public ::testing::Test {
 protected:
  // Opens the built fork straight into rez_, outside the chain.
  void Open(const std::vector<Rez>& rezzes) { ASSERT_EQ(0, rez_test::OpenFork(rez_, rez_test::BuildFork(rezzes), true)); }

  // The 0xAA prefill shows whether a failure writes the 0 length byte.
  std::optional<std::string> Ind(int id, int index, int maxLen, tZQCharset dest) {
    Str255 s;
    std::memset(s, 0xAA, sizeof s);
    if (!rez_.GetIndString(s, id, index, maxLen, dest)) {
      EXPECT_EQ(0, s[0]);
      return std::nullopt;
    }
    return rez_test::FromPStr(s);
  }

  std::optional<std::string> Single(int id, int maxLen, tZQCharset dest) {
    // Two bytes more than MaxLen: room for MaxLen bytes and the NUL, plus one canary that must
    // stay 0x55. A negative MaxLen counts as 0, so the vector never gets a wrapped size. For
    // example, MaxLen 10 gives 12 bytes, and s[11] must stay untouched.
    std::vector<char> s(size_t(std::max(maxLen, 0)) + 2, '\x55');
    const char canary = '\x55';
    const Boolean ok = rez_.GetSingleString(s.data(), id, maxLen, dest);
    EXPECT_EQ(canary, s.back()) << "wrote beyond MaxLen + 1 bytes";
    if (!ok) {
      EXPECT_EQ('\0', s[0]);
      return std::nullopt;
    }
    // The result is read up to the NUL the call wrote.
    return std::string(s.data());
  }

  CRezFmt rez_;
};

// Indexes are 1-based: 0, negative or past the end fails. A MaxLen of 0 or below still succeeds,
// with an empty string.
TEST_F(Accessors, IndStringSelectsAndCuts) {
  Open({{kSTRL, 128, nullptr, StrList({"One", "", "Three", std::string(255, 'x')})},
        {kSTRL, 129, nullptr, StrList({kCafeUTF8})},
        {kSTR, 128, nullptr, SingleStr("single")}});
  struct Case {
    int id, index, maxLen;
    std::optional<std::string> want;
  } cases[] = {
      {128, 1, 255, "One"},
      {128, 2, 255, ""},
      {128, 3, 255, "Three"},
      {128, 4, 255, std::string(255, 'x')},
      {128, 4, 1000, std::string(255, 'x')},  // MaxLen is clamped to 255
      {128, 3, 2, "Th"},
      {128, 3, 0, ""},
      {128, 3, -5, ""},
      {128, 5, 255, std::nullopt},
      {128, 0, 255, std::nullopt},
      {128, -1, 255, std::nullopt},
      {130, 1, 255, std::nullopt},
      {128 + 65536, 1, 255, std::nullopt},  // outside 16 bits: matches nothing
      {129, 1, 4, "caf"},                     // never inside é
      {129, 1, 5, kCafeUTF8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + "/" + std::to_string(c.index) + "/" + std::to_string(c.maxLen));
    EXPECT_EQ(c.want, Ind(c.id, c.index, c.maxLen, ZQUTF8Charset));
  }
  // List 128 holds four strings; an absent list counts 0 and has no resource.
  EXPECT_EQ(4, rez_.NumIndStrings(128));
  EXPECT_EQ(0, rez_.NumIndStrings(130));
  EXPECT_EQ(0u, rez_.GetResource(kSTRL, 130));
}

TEST_F(Accessors, IndStringConvertsOnlyBetweenTwoKnownCharsets) {
  // CharsetRez marks the fork as Mac Roman, which GetSrcCharset then reports.
  Open({CharsetRez(kMacRoman), {kSTRL, 128, nullptr, StrList({kCafeMacRoman})}});
  ASSERT_EQ(kMacRoman, rez_.GetSrcCharset());
  EXPECT_EQ(kCafeUTF8, Ind(128, 1, 255, ZQUTF8Charset));
  EXPECT_EQ(kCafeMacRoman, Ind(128, 1, 255, ZQUnknownCharset));  // raw
  EXPECT_EQ(kCafeMacRoman, Ind(128, 1, 255, kMacRoman));         // same charset
  EXPECT_EQ(kCafe1252, Ind(128, 1, 255, ZQWinRomanCharset));     // any pair with a translation
  EXPECT_EQ(kCafeMacRoman, Ind(128, 1, 255, kMacKorean));        // no translation: as stored
  EXPECT_EQ("caf", Ind(128, 1, 4, ZQUTF8Charset));               // é needs 2 bytes
  EXPECT_EQ(kCafeMacRoman, Ind(128, 1, 4, ZQUnknownCharset));    // 4 stored bytes fit
  // The qualified call runs CResFile's own SetSrcCharset. With the source now unknown, nothing is
  // converted, so a request for UTF-8 gets the stored bytes.
  rez_.CResFile::SetSrcCharset(ZQUnknownCharset);
  EXPECT_EQ(kCafeMacRoman, Ind(128, 1, 255, ZQUTF8Charset));
}

// Every byte after the first is the text, so the length byte plays no part and texts longer than
// 255 bytes fit. MaxLen cuts the text, as id 1 with MaxLen 10 shows.
TEST_F(Accessors, SingleStringIsEveryByteAfterTheFirst) {
  const std::string long300(300, 'L');
  Open({{kSTR, 1, nullptr, SingleStr(long300)},
        {kSTR, 2, nullptr, "\x02" "abcdef"},  // the length byte is not consulted
        {kSTR, 3, nullptr, "\x05"},
        {kSTR, 4, nullptr, ""},
        {kSTR, 5, nullptr, SingleStr(kCafeUTF8)},
        {kSTRL, 6, nullptr, StrList({"list"})}});
  struct Case {
    int id, maxLen;
    std::optional<std::string> want;
  } cases[] = {
      {1, 8192, long300}, {1, 300, long300}, {1, 10, std::string(10, 'L')},
      {2, 255, "abcdef"}, {3, 255, ""},      {4, 255, ""},
      {5, 4, "caf"},      {5, 0, ""},        {5, -1, ""},
      {6, 255, std::nullopt},  // a list is not a single string
      {7, 255, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + "/" + std::to_string(c.maxLen));
    EXPECT_EQ(c.want, Single(c.id, c.maxLen, ZQUTF8Charset));
  }
}

// Conversion happens before cutting. MaxLen 151 falls inside the 51st three-byte bullet, so 150
// bytes, that is 50 bullets, come back.
TEST_F(Accessors, SingleStringConvertsWholeThenCuts) {
  // 100 bullets: 100 stored bytes, 300 bytes of UTF-8.
  Open({CharsetRez(kMacRoman), {kSTR, 1, nullptr, SingleStr(std::string(100, '\xA5'))}});
  std::string bullets;
  for (int i = 0; i < 100; ++i) bullets += "\xE2\x80\xA2";
  EXPECT_EQ(bullets, Single(1, 300, ZQUTF8Charset));
  EXPECT_EQ(bullets.substr(0, 150), Single(1, 151, ZQUTF8Charset));
  EXPECT_EQ(std::string(100, '\xA5'), Single(1, 300, ZQUnknownCharset));
}

// A CResFile with no fork answers nothing, clears the outputs it is given, and fails on null
// buffers.
TEST(AccessorsWithoutFork, FindNothing) {
  CResFile none;
  Str255 s = {3, 'a', 'b', 'c'};
  EXPECT_EQ(0, none.GetIndString(s, 1, 1, 255, ZQUTF8Charset));
  EXPECT_EQ(0, s[0]);
  EXPECT_EQ(0, none.NumIndStrings(1));
  char t[4] = "abc";
  EXPECT_EQ(0, none.GetSingleString(t, 1, 3, ZQUTF8Charset));
  EXPECT_EQ('\0', t[0]);
  EXPECT_EQ(0, none.GetIndString(nullptr, 1, 1, 255, ZQUTF8Charset));
  EXPECT_EQ(0, none.GetSingleString(nullptr, 1, 3, ZQUTF8Charset));
}

// ---- Opening and closing ------------------------------------------------------------

class HostStrings : public StrFixture {};

// Each case closes after opening, even on failure, since CloseResourceFile answers 0 for a null
// handle too. A 64-character name, an empty name, a missing folder or a null argument all give
// null.
TEST_F(HostStrings, OpenRefusesWhatIsNotAForkFile) {
  PutFork("res/good.rez", {{kSTR, 1, nullptr, SingleStr("x")}});
  WriteFile(Path("res/garbage.rez"), Bytes(300, 0x7F));
  const std::string dir = Path("res");
  const std::string longName(64, 'n');
  const std::string nowhere = Path("nowhere");
  struct Case {
    const char* path;
    const char* name;
    bool opens;
  } cases[] = {
      {dir.c_str(), "good.rez", true},
      {dir.c_str(), "missing.rez", false},
      {dir.c_str(), "garbage.rez", false},
      {dir.c_str(), longName.c_str(), false},
      {dir.c_str(), "", false},
      {nowhere.c_str(), "good.rez", false},
      {nullptr, "good.rez", false},
      {dir.c_str(), nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path ? c.path : "(null)") + " " + (c.name ? c.name : "(null)"));
    void* h = OpenResourceFile(c.path, c.name);
    EXPECT_EQ(c.opens, h != nullptr);
    EXPECT_EQ(0, CloseResourceFile(h));
  }
  // A directory of the name is not a file.
  MakeDirs(Path("res/dir.rez"));
  // A directory that carries the file's name is refused too.
  EXPECT_EQ(nullptr, OpenResourceFile(dir.c_str(), "dir.rez"));
  EXPECT_EQ(0, CloseResourceFile(nullptr));
}

// Both host lookups answer null for a null file handle, whatever the id or index.
TEST_F(HostStrings, NullHandleGivesNull) {
  EXPECT_EQ(std::nullopt, Take(GetStringResource(nullptr, 128, 1)));
  EXPECT_EQ(std::nullopt, Take(GetStringResource(nullptr, 128, 0)));
  EXPECT_EQ(std::nullopt, Take(GetCommandStringResource(nullptr, 1, 1)));
  EXPECT_EQ(std::nullopt, Take(GetCommandStringResource(nullptr, 1, 0)));
}

// ---- GetStringResource --------------------------------------------------------------

TEST_F(HostStrings, StringResourceByIdAndIndex) {
  const std::string long300(300, 'S');
  const std::string long9000(9000, 'T');
  // Open builds and writes the fork, then opens it; h.get() is the raw handle the host functions
  // take.
  Handle h = Open("res/strings.rez",
                  {{kSTRL, 128, nullptr, StrList({"First", "Second"})},
                   {kSTRL, 129, nullptr, StrList({"", "hole before"})},
                   {kSTRL, -2, nullptr, StrList({"negative"})},
                   {kSTR, 128, nullptr, SingleStr("the single")},
                   {kSTR, 300, nullptr, SingleStr(long300)},
                   {kSTR, 301, nullptr, SingleStr(long9000)},
                   {kSTR, 302, nullptr, SingleStr("")}});
  ASSERT_NE(nullptr, h);
  // Index 0 reads the 'STR ' of the same id, and any other index reads the 'STR#' entry. Id and
  // index are cut to 16 bits, so 65534 reaches -2 and index 65536 becomes 0. A single string
  // longer than kMaxSingleStringBytes is cut to that length.
  struct Case {
    int id, index;
    std::optional<std::string> want;
  } cases[] = {
      {128, 1, "First"},
      {128, 2, "Second"},
      {128, 3, std::nullopt},           // two strings only
      {128, 0, "the single"},           // index 0: the 'STR ', never the list
      {129, 1, ""},
      {129, 2, "hole before"},
      {129, 0, std::nullopt},
      {300, 0, long300},                // the single-string path is not limited to 255
      {301, 0, long9000.substr(0, kMaxSingleStringBytes)},
      {302, 0, ""},
      {130, 1, std::nullopt},
      {130, 0, std::nullopt},
      {128, -1, std::nullopt},
      {128 + 65536, 1, "First"},        // both truncated to 16 bits
      {128, 65536 + 2, "Second"},
      {65534, 1, "negative"},           // 65534 is -2 in 16 bits
      {128, 65536, "the single"},       // index 65536 is 0 in 16 bits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + "/" + std::to_string(c.index));
    EXPECT_EQ(c.want, Take(GetStringResource(h.get(), c.id, c.index)));
  }
}

TEST_F(HostStrings, LegacyCharsetTextComesBackWholeInUTF8) {
  // A Mac Roman "café" is 4 stored bytes and 5 in UTF-8; 255 bullets are
  // 255 stored bytes and 765 in UTF-8.
  std::string bullets;
  for (int i = 0; i < 255; ++i) bullets += "\xE2\x80\xA2";
  // The fork's own charset decides the conversion; ZQUnknownCharset and charsets without tables
  // give back the stored bytes.
  struct Case {
    tZQCharset charset;
    std::string stored;
    std::string want;
  } cases[] = {
      {kMacRoman, kCafeMacRoman, kCafeUTF8},
      {ZQWinRomanCharset, kCafe1252, kCafeUTF8},
      {kMacRoman, std::string(255, '\xA5'), bullets},
      {ZQUTF8Charset, kCafeUTF8, kCafeUTF8},
      {ZQUnknownCharset, kCafeMacRoman, kCafeMacRoman},  // taken as stored
      {tZQCharset(932), "\x83\x65", "\xe3\x83\x86"},         // Shift_JIS katakana TE
      {kMacKorean, "\x83\x65", "\x83\x65"},                // no tables: as stored
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.charset);
    // Help command 1 reads 'STR#' 1400 entry 2 and menu command 1 reads 'STR#' 800 entry 1, so
    // each list puts the text there. Id 128 serves both the list lookup and the single lookup.
    Handle h = Open("res/legacy" + std::to_string(n++) + ".rez",
                    {CharsetRez(c.charset),
                     {kSTRL, 128, nullptr, StrList({"x", c.stored})},
                     {kSTR, 128, nullptr, SingleStr(c.stored)},
                     {kSTRL, 1400, nullptr, StrList({"", c.stored})},
                     {kSTRL, 800, nullptr, StrList({c.stored})}});
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(c.want, Take(GetStringResource(h.get(), 128, 2))) << c.charset;
    EXPECT_EQ(c.want, Take(GetStringResource(h.get(), 128, 0))) << c.charset;
    EXPECT_EQ(c.want, Take(GetCommandStringResource(h.get(), 1, 1))) << c.charset;
    EXPECT_EQ(c.want, Take(GetCommandStringResource(h.get(), 1, 0))) << c.charset;
  }
}

TEST_F(HostStrings, SingleStringCutAtTheLimitKeepsWholeCharacters) {
  // The limit falls inside the stored text's last character or just after
  // it: the cut is made in the file's charset before converting, so no
  // half character turns into SUB (U+001A).
  const std::string a8191(kMaxSingleStringBytes - 1, 'a');
  // a8191 leaves one byte before the limit, so a two-byte character starting there would cross it
  // and is dropped whole. a8190 leaves two bytes, so the character fits.
  const std::string a8190(kMaxSingleStringBytes - 2, 'a');
  struct Case {
    const char* what;
    tZQCharset charset;
    std::string stored, want;
  } cases[] = {
      {"UTF-8: é across the limit", ZQUTF8Charset, a8191 + kCafeUTF8.substr(3) + "zz", a8191},
      {"UTF-8: é just inside", ZQUTF8Charset, a8190 + kCafeUTF8.substr(3) + "zz", a8190 + "\xC3\xA9"},
      {"Shift_JIS: TE across the limit", 932, a8191 + "\x83\x65", a8191},
      {"Shift_JIS: TE just inside", 932, a8190 + "\x83\x65" + "z", a8190 + "\xE3\x83\x86"},
      {"Shift_JIS: one-byte katakana at the limit", 932, a8191 + "\xB1" + "z", a8191 + "\xEF\xBD\xB1"},
      {"GBK: across the limit", 936, a8191 + "\xD6\xD0", a8191},
      {"Korean: across the limit", 949, a8191 + "\xB0\xA1", a8191},
      {"Big5: across the limit", 950, a8191 + "\xA4\x40", a8191},
      {"Mac Roman: one byte a character", kMacRoman, a8191 + "\x8E" + "z", a8191 + "\xC3\xA9"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Handle h = Open("res/cut" + std::to_string(n++) + ".rez",
                    {CharsetRez(c.charset), {kSTR, 1, nullptr, SingleStr(c.stored)}});
    ASSERT_NE(nullptr, h);
    const std::optional<std::string> got = Take(GetStringResource(h.get(), 1, 0));
    ASSERT_TRUE(got.has_value());
    // No SUB may appear, since a half-converted character would leave one.
    EXPECT_EQ(std::string::npos, got->find('\x1A'));
    EXPECT_EQ(c.want, *got);
  }
}

// ---- GetCommandStringResource ---------------------------------------------------------

std::vector<std::string> Numbered(const std::string& prefix, int n) {
  std::vector<std::string> v;
  for (int i = 1; i <= n; ++i) v.push_back(prefix + std::to_string(i));
  return v;
}

TEST_F(HostStrings, CommandNumbering) {
  // 'STR#' -1 is present to show up any command whose list number comes out negative.
  Handle h = Open("res/commands.rez",
                  {{kSTRL, 800, nullptr, StrList(Numbered("menu800.", 16))},
                   {kSTRL, 801, nullptr, StrList(Numbered("menu801.", 16))},
                   {kSTRL, 1400, nullptr, StrList(Numbered("help1400.", 16))},
                   {kSTRL, 1401, nullptr, StrList(Numbered("help1401.", 16))},
                   {kSTRL, -1, nullptr, StrList(Numbered("minus1.", 16))},
                   {kSTRL, 802, nullptr, StrList({"$uOpen&File$iOpen", "Save &As", "$uOnly u", "A;B"})}});
  ASSERT_NE(nullptr, h);
  // Help command n reads 'STR#' 1400 + n / 16 at entry n % 16 + 1: 15 is entry 16, and 16 is 1401
  // entry 1. Help command 0 is refused. Menu command n reads 'STR#' 800 + (n - 1) / 16 at entry (n
  // - 1) % 16 + 1. Menu entries then go through the menu-string rules with platform 'i' and
  // shortcuts stripped, so commands 33 to 36 read entries 1 to 4 of 'STR#' 802.
  struct Case {
    int cmd, isHelp;
    std::optional<std::string> want;
  } cases[] = {
      {0, 1, std::nullopt},           // help command 0: nothing
      {1, 1, "help1400.2"},
      {14, 1, "help1400.15"},
      {15, 1, "help1400.16"},
      {16, 1, "help1401.1"},
      {-22401, 1, std::nullopt},      // truncating division: 'STR#' 0, index 0, not 'STR#' -1
      {INT32_MAX, 1, std::nullopt},
      {INT32_MIN, 1, std::nullopt},
      {1, 0, "menu800.1"},
      {16, 0, "menu800.16"},
      {17, 0, "menu801.1"},
      {32, 0, "menu801.16"},
      {1, 2, "menu800.1"},            // any isHelp but 1 is a menu command
      {1, -1, "menu800.1"},
      {0, 0, std::nullopt},
      {-5, 0, std::nullopt},
      {INT32_MAX, 0, std::nullopt},
      {33, 0, "Open"},                // platform 'i', shortcuts stripped
      {34, 0, "Save As"},
      {35, 0, std::nullopt},          // no variant for 'i'
      {36, 0, "A"},                   // item 0
      {37, 0, std::nullopt},          // beyond the list
      {49, 0, std::nullopt},          // 'STR#' 803 absent
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cmd) + "/" + std::to_string(c.isHelp));
    EXPECT_EQ(c.want, Take(GetCommandStringResource(h.get(), c.cmd, c.isHelp)));
  }
}

// A menu string this file lacks is looked up through the chain, where the application file
// answers; help is read from this file alone.
TEST_F(HostStrings, HelpComesFromThisFileOnlyMenusFromTheChain) {
  // The application file, found in the home folder.
  PutFork("home/localize.rez", {{kSTRL, 800, nullptr, StrList({"app 1", "app 2", "Caf\xC3\xA9"})},
                                {kSTRL, 1400, nullptr, StrList({"", "app help"})}});
  ASSERT_EQ(0, OpenAppResFile("localize.rez"));
  // This file is Mac Roman and lacks command 2 and 3.
  Handle h = Open("res/lang.rez", {CharsetRez(kMacRoman), {kSTRL, 800, nullptr, StrList({kCafeMacRoman})}});
  ASSERT_NE(nullptr, h);

  // An unopened CResFile placed in the language slot, so the test can see that the call puts the
  // slot back.
  CResFile sentinel;
  ZQSetLangResFile(&sentinel);
  EXPECT_EQ(kCafeUTF8, Take(GetCommandStringResource(h.get(), 1, 0)));  // this file first
  EXPECT_EQ("app 2", Take(GetCommandStringResource(h.get(), 2, 0)));   // then the application's
  // Converted from the charset of the file that held it, once.
  EXPECT_EQ("Caf\xC3\xA9", Take(GetCommandStringResource(h.get(), 3, 0)));
  EXPECT_EQ(std::nullopt, Take(GetCommandStringResource(h.get(), 4, 0)));
  EXPECT_EQ(std::nullopt, Take(GetCommandStringResource(h.get(), 1, 1)));  // help: this file only
  EXPECT_EQ(&sentinel, GetLangResFile());  // the language slot is put back
  // The sentinel is local, so it is taken out of the chain before it goes out of scope.
  ZQSetLangResFile(nullptr);
}

}  // namespace
