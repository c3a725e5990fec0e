// The charset-aware string functions: character lengths across the charset
// classes, measuring and copying without splitting characters, comparisons
// in character order, and searches that never match inside a character (the
// Shift_JIS trail byte 0x5C that looks like a backslash, UTF-16 bytes that
// look like a unit at an odd offset).
//
// Strings are written as byte strings with their terminator spelled out
// where it is not a single NUL. Buffers that must not be read or written
// past are heap blocks of exactly their size, so that the sanitizer build
// catches any stray access.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "charset/mbstr.h"

namespace {

// Short names for the charset constants. The UTF-16 forms have 2-byte terminators and the UTF-32
// (UCS4) forms 4-byte ones, as AwareLeadAndTerminator checks.
constexpr tZQCharset kSJIS = ZQWinJapaneseCharset;  // 932
constexpr tZQCharset kUTF8 = ZQUTF8Charset;
constexpr tZQCharset kU16LE = ZQUTF16LECharset;
constexpr tZQCharset kU16BE = ZQUTF16BECharset;
constexpr tZQCharset kU32LE = ZQUCS4LECharset;
constexpr tZQCharset kU32BE = ZQUCS4BECharset;
constexpr tZQCharset k1252 = ZQWinRomanCharset;
// kNone is what Offset returns for a null result, so "not found" can be written as an expected
// offset.
constexpr size_t kNone = std::string::npos;

// "表" in Shift_JIS: its trail byte is the backslash.
const std::string kHyo("\x95\x5C", 2);
// "ア" in Shift_JIS: its trail byte is the letter 'A'.
const std::string kA_kana("\x83\x41", 2);

// B keeps embedded zero bytes, which a std::string built from a bare const char* would cut at the
// first NUL.
std::string B(const char* bytes, size_t n) { return std::string(bytes, n); }

// A heap block holding exactly `bytes`.
std::unique_ptr<char[]> Exact(const std::string& bytes) {
  // No terminator is added, so a function that reads past bytes.size() leaves the block.
  std::unique_ptr<char[]> p(new char[bytes.size()]);
  std::memcpy(p.get(), bytes.data(), bytes.size());
  return p;
}

// `text` followed by the charset's terminator, in a block of exactly that size.
std::unique_ptr<char[]> Terminated(const std::string& text, tZQCharset cs) {
  // mb_null_len gives 1, 2 or 4, and that many zero bytes end the text.
  return Exact(text + std::string(mb_null_len(cs), '\0'));
}

size_t Offset(const char* base, const char* found) {
  // Turns a returned pointer into a byte offset from base, e.g. 1 for base + 1, and nullptr into
  // kNone.
  return found == nullptr ? kNone : size_t(found - base);
}

// Restores the default charset whatever a test does to it.
class MbDefaultCharset : public ::testing::Test {
 protected:
  // Puts back the default read at construction, so a test that changes it does not affect later
  // tests.
  void TearDown() override { mb_default_charset(saved_); }
  // Runs when the fixture is built, before the test body. Passing ZQUnknownCharset only reads the
  // default and returns it (UnknownMeansTheDefaultEverywhere checks this), so saved_ holds the
  // default in force.
  tZQCharset saved_ = mb_default_charset(ZQUnknownCharset);
};

// --- Charsets and characters ---------------------------------------------

TEST(MbCharsetClasses, AwareLeadAndTerminator) {
  struct Case {
    tZQCharset cs;
    bool aware;
    size_t nullLen;
    std::vector<unsigned char> leads, notLeads;
  };
  // leads must start a two-byte character and notLeads must not. An empty leads list means no byte
  // is tested as a lead; for UTF-8, the wide forms and 20002, the rows require that even 0xC3,
  // 0xE2, 0x1B or 0x81 is no lead.
  const Case cases[] = {
      {932, true, 1, {0x81, 0x9F, 0xE0, 0xEF}, {0x80, 0xA0, 0xA1, 0xDF, 0xF0, 0x5C}},
      {10001, true, 1, {0x81, 0xEF}, {0xF0, 0xA0}},
      {936, true, 1, {0x8E, 0xA1, 0xFE}, {0x81, 0x8D, 0x8F, 0xA0, 0xFF}},
      {949, true, 1, {0x8E, 0xA1}, {0x81}},
      {10003, true, 1, {0x8E, 0xFE}, {0x81}},
      {10025, true, 1, {0x8E, 0xFE}, {0x81}},
      {20001, true, 1, {0x8E, 0xA1}, {0x8F, 0x81}},
      {950, true, 1, {0xA1, 0xFE}, {0x8E, 0x81, 0xA0, 0xFF}},
      {10002, true, 1, {0xA1}, {0x8E}},
      {20014, true, 1, {0x81, 0xFE}, {0x80, 0xFF}},
      {1361, true, 1, {}, {0x84, 0xD8}},  // stepped, but every character is one byte
      {20002, true, 1, {}, {0x1B, 0x81}},
      {65001, true, 1, {}, {0xC3, 0xE2}},
      {1200, true, 2, {}, {0x81}},
      {1201, true, 2, {}, {0x81}},
      {12000, true, 4, {}, {0x81}},
      {12001, true, 4, {}, {0x81}},
      {1252, false, 1, {}, {0x81, 0x95}},
      {65000, false, 1, {}, {'+'}},
      {20005, false, 1, {}, {0x81}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cs);
    // mb_charset takes cs by reference. A known charset must come back unchanged, while
    // ZQUnknownCharset is replaced by the default, as the fixture test below shows.
    tZQCharset cs = c.cs;
    EXPECT_EQ(c.aware, mb_charset(cs));
    EXPECT_EQ(c.cs, cs);
    EXPECT_EQ(c.nullLen, mb_null_len(c.cs));
    for (unsigned char b : c.leads) EXPECT_TRUE(IsLeadChar(b, c.cs)) << int(b);
    for (unsigned char b : c.notLeads) EXPECT_FALSE(IsLeadChar(b, c.cs)) << int(b);
  }
}

TEST(MbCharsetClasses, TerminatorIsAWholeUnitOfZeros) {
  char buf[6];
  std::memset(buf, 'x', sizeof buf);
  // Writes four zero bytes at buf + 1 (bytes 1-4) and returns their count.
  EXPECT_EQ(4u, mb_null_terminate(buf + 1, kU32BE));
  EXPECT_EQ(B("x\0\0\0\0x", 6), B(buf, 6));
  EXPECT_TRUE(mb_is_null(buf + 1, kU32LE));
  // From buf + 2 the four bytes are 0, 0, 0, 'x', so this is not a UTF-32 terminator.
  EXPECT_FALSE(mb_is_null(buf + 2, kU32LE));  // three zero bytes and an 'x'
  // Bytes 3 and 4 are both zero, which makes a whole UTF-16 unit.
  EXPECT_TRUE(mb_is_null(buf + 3, kU16LE));
  EXPECT_FALSE(mb_is_null("\0A", kU16BE));  // U+0041 begins with a zero byte
  EXPECT_TRUE(mb_is_null("", kUTF8));
  // A null pointer is treated as an empty string.
  EXPECT_TRUE(mb_is_null(nullptr, kUTF8));
}

TEST_F(MbDefaultCharset, UnknownMeansTheDefaultEverywhere) {
  // The default here is 1252. Reading it does not change it, so a second read gives the same.
  EXPECT_EQ(k1252, mb_default_charset(ZQUnknownCharset));  // only reads
  EXPECT_EQ(k1252, mb_default_charset(ZQUnknownCharset));
  tZQCharset cs = ZQUnknownCharset;
  // 1252 is not a charset that mb_charset accepts, yet cs is still rewritten to it.
  EXPECT_FALSE(mb_charset(cs));
  EXPECT_EQ(k1252, cs);

  const std::string s = kHyo + "x";
  // Under 1252 every byte stands alone, so kHyo's trail 0x5C is found at offset 1.
  EXPECT_EQ(1u, Offset(s.c_str(), mb_strchr(s.c_str(), '\\', ZQUnknownCharset)));

  // Setting a default returns the one it replaces.
  EXPECT_EQ(k1252, mb_default_charset(kSJIS));  // answers the previous one
  cs = ZQUnknownCharset;
  EXPECT_TRUE(mb_charset(cs));
  EXPECT_EQ(kSJIS, cs);
  // Under Shift_JIS, 0x5C is inside the pair, so there is no backslash.
  EXPECT_EQ(nullptr, mb_strchr(s.c_str(), '\\', ZQUnknownCharset));
  // The first two bytes now form one character.
  EXPECT_EQ(2u, mb_testchar(s.c_str(), ZQUnknownCharset, 2));
  EXPECT_TRUE(IsLeadChar(0x95, ZQUnknownCharset));

  mb_default_charset(kU16LE);
  // The default also sets the terminator width: 2 for UTF-16LE, so "A\0\0" measures 2 bytes.
  EXPECT_EQ(2u, mb_null_len(ZQUnknownCharset));
  EXPECT_EQ(2u, mb_strlen("A\0\0", ZQUnknownCharset));
}

struct TestCharCase {
  const char* what;
  tZQCharset cs;
  std::string bytes;
  // avail is the most bytes the function may read; an expected of 0 means no complete, well-formed
  // character fits in them.
  size_t avail;
  size_t expected;
};

TEST(MbTestChar, LengthsAcrossCharsetClasses) {
  const TestCharCase cases[] = {
      // UTF-8: the lead byte announces the length; every follower must be
      // 10xxxxxx and within the bytes available.
      {"utf8 ascii", kUTF8, "A", 1, 1},
      {"utf8 nul", kUTF8, B("\0", 1), 1, 1},
      {"utf8 2", kUTF8, "\xC3\xA9", 2, 2},
      {"utf8 2 cut", kUTF8, "\xC3\xA9", 1, 0},
      {"utf8 3", kUTF8, "\xE2\x82\xAC", 3, 3},
      {"utf8 3 bad follower", kUTF8, "\xE2\x82\x41", 3, 0},
      {"utf8 3 before nul", kUTF8, B("\xE2\x82\0", 3), 7, 0},
      {"utf8 4", kUTF8, "\xF0\x9F\x98\x80", 4, 4},
      {"utf8 5", kUTF8, "\xF8\x88\x80\x80\x80", 5, 5},
      {"utf8 6", kUTF8, "\xFC\x84\x80\x80\x80\x80", 6, 6},
      {"utf8 6 cut", kUTF8, "\xFC\x84\x80\x80\x80\x80", 5, 0},
      {"utf8 overlong form", kUTF8, "\xC0\x80", 2, 2},  // the form alone is checked
      {"utf8 lone continuation", kUTF8, "\x80", 1, 0},
      {"utf8 FE", kUTF8, "\xFE\x80", 2, 0},
      {"utf8 FF", kUTF8, "\xFF", 1, 0},
      {"utf8 nothing", kUTF8, "A", 0, 0},
      // Double-byte: a lead byte takes the next byte when it is above 0x1F.
      {"sjis ascii", kSJIS, "A", 1, 1},
      {"sjis pair", kSJIS, kHyo, 2, 2},
      {"sjis lead alone", kSJIS, kHyo, 1, 0},
      {"sjis low trail", kSJIS, "\x81\x1F", 2, 0},
      {"sjis trail 0x20", kSJIS, "\x81\x20", 2, 2},
      {"sjis lead before nul", kSJIS, B("\x81\0", 2), 7, 0},
      {"sjis kana", kSJIS, "\xB1\x40", 2, 1},
      {"sjis F0 not lead", kSJIS, "\xF0\x40", 2, 1},
      {"gb 8E lead", 936, "\x8E\x41", 2, 2},
      {"gb 81 not lead", 936, "\x81\x40", 2, 1},
      {"big5 A1", 950, "\xA1\x40", 2, 2},
      {"big5 8E not lead", 950, "\x8E\x41", 2, 1},
      {"gbk 81", 20014, "\x81\x40", 2, 2},
      {"euc-jp", 20001, "\xA4\xA2", 2, 2},
      {"johab one byte", 1361, "\x88\x61", 2, 1},
      // Wide: fixed units, whatever their value.
      {"utf16le one byte", kU16LE, "A", 1, 0},
      {"utf16le unit", kU16LE, B("A\0", 2), 2, 2},
      {"utf16be zero unit", kU16BE, B("\0\0", 2), 7, 2},
      {"utf32 three bytes", kU32LE, B("A\0\0", 3), 3, 0},
      {"utf32 unit", kU32BE, B("\0\0\0A", 4), 7, 4},
      // Every other charset: one byte.
      {"1252 lead-like", k1252, kHyo, 2, 1},
      {"1252 nothing", k1252, "A", 0, 0},
      {"utf7", ZQUTF7Charset, "+AGE-", 5, 1},
  };
  for (const TestCharCase& c : cases) {
    SCOPED_TRACE(c.what);
    const auto block = Exact(c.bytes);
    // Blocks are exact, so reads past the bytes are caught even where avail is larger. In "utf8 3
    // before nul", avail is 7 but only 3 bytes exist, so the check must stop at the NUL, which is
    // no follower.
    EXPECT_EQ(c.expected, mb_testchar(block.get(), c.cs, c.avail));
    if (c.cs == kUTF8) {
      // For UTF-8 rows the dedicated checker must give the same length.
      EXPECT_EQ(c.expected, mb_test_utf8(block.get(), c.avail));
    }
  }
  // A null pointer gives 0 whatever avail is.
  EXPECT_EQ(0u, mb_testchar(nullptr, kUTF8, 4));
}

// mb_charlen never returns 0. A lone 0x80, a cut 0xC3 and a Shift_JIS lead before LF each give 1,
// and a terminator counts as a character of its width (1 for 1252, 2 for UTF-16), so a loop that
// steps by it always moves.
TEST(MbTestChar, CharlenAlwaysAdvances) {
  const struct {
    tZQCharset cs;
    std::string text;
    size_t expected;
  } cases[] = {
      {kUTF8, "\x80", 1}, {kUTF8, "\xC3", 1}, {kUTF8, "\xE2\x82\xAC", 3},
      {kSJIS, "\x81", 1}, {kSJIS, "\x81\x0A", 1}, {kSJIS, kHyo, 2},
      {kU16LE, B("\0\0", 2), 2}, {k1252, "", 1},
  };
  for (const auto& c : cases) {
    const auto s = Terminated(c.text, c.cs);
    EXPECT_EQ(c.expected, mb_charlen(s.get(), c.cs)) << c.text;
  }
}

TEST(MbTestChar, NextCharWalksCharacterByCharacter) {
  const struct {
    tZQCharset cs;
    std::string text;
    std::vector<size_t> lengths;
  } cases[] = {
      {kSJIS, "a" + kHyo + "b", {1, 2, 1}},
      {kUTF8, "a\xC3\xA9\xE2\x82\xAC", {1, 2, 3}},
      {kUTF8, "a\xFF\x80z", {1, 1, 1, 1}},  // malformed bytes one at a time
      {kU16BE, B("\0a\x4E\x2D", 4), {2, 2}},
  };
  for (const auto& c : cases) {
    const auto s = Terminated(c.text, c.cs);
    std::vector<size_t> seen;
    // Starting from len 0, the first call lands on the first character. Each expected list has one
    // length per character, so every pushed len is the length of the character p then points at,
    // and the loop stops on the terminator.
    size_t len = 0;
    for (const char* p = mb_nextchar(s.get(), len, c.cs); !mb_is_null(p, c.cs);
         p = mb_nextchar(p, len, c.cs))
      seen.push_back(len);
    EXPECT_EQ(c.lengths, seen) << c.text;
  }
}

// --- UTF-8 checks --------------------------------------------------------

TEST(MbUtf8Text, ExpectedContinuationBytes) {
  const struct {
    std::string bytes;
    // n of 0 means "up to the NUL". trail is the count of continuation bytes owed by an earlier
    // piece, or -1 if that piece failed. The result is the count still owed at the end, or -1.
    size_t n;  // 0: up to the NUL
    int trail;
    int expected;
  } cases[] = {
      {"\xF1\x80\x80\x80", 4, 0, 0},  // a complete four-byte sequence
      {"\xF8\x80\x80\x80", 4, 0, -1},  // five-byte leads are not text
      {"plain", 0, 0, 0},
      {"", 0, 0, 0},
      {"a\xC3", 2, 0, 1},
      {"\xE2\x82", 2, 0, 1},
      {"\xF0\x9F", 2, 0, 2},
      {"\xC3\x41", 2, 0, -1},
      {"\x80", 1, 0, -1},
      {"\xFE", 1, 0, -1},
      {"\xC0\x80", 2, 0, 0},      // the form alone is checked
      {"\xF7\xBF\xBF\xBF", 4, 0, 0},
      {"\x82\xAC", 2, 2, 0},      // continues a sequence begun before
      {"\x82\xAC\xC3", 3, 2, 1},
      {"A", 1, 1, -1},
      {"A", 1, -1, -1},           // an earlier piece already failed
      {B("\xC3\0\xA9", 3), 0, 0, 1},   // the NUL ends the text
      {B("\xC3\0\xA9", 3), 3, 0, -1},  // a counted NUL is an ordinary byte
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    // With n of 0 a NUL is appended so the scan has a terminator. With a count, the block is
    // exactly the bytes, and a counted NUL is data.
    const auto s = Exact(c.bytes + (c.n == 0 ? std::string(1, '\0') : std::string()));
    EXPECT_EQ(c.expected, mb_is_utf8_text(s.get(), c.n, c.trail));
  }
}

TEST(MbUtf8Text, CheckingInPiecesMatchesCheckingWhole) {
  const std::string texts[] = {
      "caf\xC3\xA9 \xE2\x82\xAC\xF0\x9F\x98\x80!",
      "ok\xE2\x82\x41",
      "\xF0\x9F\x98",
      "a\x80" "b",
  };
  for (const std::string& t : texts) {
    // whole is the result for the text checked in one call.
    const int whole = mb_is_utf8_text(t.data(), t.size(), 0);
    for (size_t cut = 1; cut < t.size(); ++cut) {
      const int first = mb_is_utf8_text(t.data(), cut, 0);
      // The count owed after the first piece is passed as trail to the second. At every cut,
      // inside a sequence or after a malformed byte, the chained result must equal whole.
      const int chained = mb_is_utf8_text(t.data() + cut, t.size() - cut, first);
      EXPECT_EQ(whole, chained) << t << " cut at " << cut;
    }
  }
}

// --- Measuring -----------------------------------------------------------

TEST(MbStrlen, StopsAtTerminatorOrMalformedCharacter) {
  // mb_strlen counts bytes before the terminator and stops early at a malformed character: "a\xFF"
  // "b" gives 1, and in Shift_JIS a lead before a control byte or the terminator ends the count
  // before the lead. Wide zero bytes end the text only as an aligned unit: in "A\0\0B\0\0" the
  // zeros at 1-2 straddle units, so the result is 4.
  const struct {
    const char* what;
    tZQCharset cs;
    std::string bytes;  // terminator included
    size_t expected;
  } cases[] = {
      {"utf16le unit then terminator", kU16LE, B("A\0\0\0", 4), 2},
      {"utf16le unit with zero low byte", kU16LE, B("\0A\0\0", 4), 2},
      {"utf16 terminator only at a unit", kU16LE, B("A\0\0B\0\0", 6), 4},
      {"utf16be", kU16BE, B("\0A\0B\0\0", 6), 4},
      {"utf32le", kU32LE, B("\0\0\0A\0\0\0\0", 8), 4},
      {"utf32be zero bytes inside", kU32BE, B("\0\0\0A\0\0\0\0\0\0", 10), 4},
      {"utf8", kUTF8, B("h\xC3\xA9\0", 4), 3},
      {"utf8 lead before terminator", kUTF8, B("a\xC3\0", 3), 1},
      {"utf8 malformed", kUTF8, B("a\xFF" "b\0", 4), 1},
      {"sjis", kSJIS, kHyo + B("a\0", 2), 3},
      {"sjis lead before control", kSJIS, B("a\x81\nb\0", 5), 1},
      {"sjis lead before terminator", kSJIS, B("a\x95\0", 3), 1},
      {"1252 bytes", k1252, B("a\xFF\x95\x5C\0", 5), 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto s = Exact(c.bytes);
    EXPECT_EQ(c.expected, mb_strlen(s.get(), c.cs));
  }
  // A null string measures 0.
  EXPECT_EQ(0u, mb_strlen(nullptr, kUTF8));
}

// --- Copying -------------------------------------------------------------

TEST(MbCpy, CopiesWholeCharactersWithinRoomAndSource) {
  // kToEnd is kMbUpToTerminator, the maxSorc that means "read up to the terminator"; such rows get
  // a terminated source.
  const size_t kToEnd = kMbUpToTerminator;
  const struct {
    const char* what;
    tZQCharset cs;
    std::string src;  // for kToEnd: the text, terminated on the heap
    size_t maxSorc, maxDest, expected;
  } cases[] = {
      {"sjis pair does not fit", kSJIS, kHyo + "A", kToEnd, 1, 0},
      {"sjis pair fits", kSJIS, kHyo + "A", kToEnd, 2, 2},
      {"sjis all", kSJIS, kHyo + "A", kToEnd, 3, 3},
      {"sjis up to terminator", kSJIS, kHyo + "A", kToEnd, 50, 3},
      {"sjis source ends in a pair", kSJIS, kHyo, 1, 50, 0},
      {"sjis source limit", kSJIS, "ab" + kHyo, 3, 50, 2},
      {"utf8 room cuts 3-byte", kUTF8, "\xE2\x82\xAC", kToEnd, 2, 0},
      {"utf8 source cuts sequence", kUTF8, "A\xE2\x82", 3, 50, 1},
      {"utf8 block malformed byte", kUTF8, "\xFF" "A", 2, 50, 2},
      {"utf8 string stops at malformed", kUTF8, "A\xFF" "B", kToEnd, 50, 1},
      {"utf8 block keeps zero bytes", kUTF8, B("a\0b", 3), 3, 50, 3},
      {"1252 block keeps zero bytes", k1252, B("a\0b", 3), 3, 50, 3},
      {"1252 room", k1252, "abc", kToEnd, 2, 2},
      {"1252 up to terminator", k1252, "abc", kToEnd, 50, 3},
      {"utf16 odd room", kU16LE, B("A\0B\0", 4), kToEnd, 3, 2},
      {"utf16 odd source", kU16LE, B("A\0B\0", 4), 3, 50, 2},
      {"utf32 room", kU32BE, B("\0\0\0A\0\0\0B", 8), kToEnd, 7, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A counted source gets an exact block, so a copy that reads past maxSorc leaves it.
    const auto src = c.maxSorc == kToEnd ? Terminated(c.src, c.cs) : Exact(c.src);
    // Four '#' guard bytes follow maxDest; none may change.
    std::vector<char> dest(c.maxDest + 4, '#');
    size_t maxDest = c.maxDest, maxSorc = c.maxSorc;
    // maxDest and maxSorc are in-out and both return the bytes copied. For example, "sjis source
    // limit" allows 3 bytes of "ab" plus a pair, and copies 2, leaving the lead behind.
    EXPECT_EQ(c.expected, mb_cpy(dest.data(), maxDest, src.get(), maxSorc, c.cs));
    EXPECT_EQ(c.expected, maxDest);
    EXPECT_EQ(c.expected, maxSorc);
    EXPECT_EQ(c.src.substr(0, c.expected), std::string(dest.data(), c.expected));
    // No terminator and nothing else after what was copied.
    EXPECT_EQ(std::string(dest.size() - c.expected, '#'),
              std::string(dest.data() + c.expected, dest.size() - c.expected));
  }
}

// A length-prefixed string of `text`.
std::vector<unsigned char> PStr(const std::string& text) {
  // Byte 0 holds the length and the text follows with no terminator. The cases keep text within
  // 255 bytes.
  std::vector<unsigned char> p(1 + text.size());
  p[0] = static_cast<unsigned char>(text.size());
  std::memcpy(p.data() + 1, text.data(), text.size());
  return p;
}

TEST(MbPString, CopyStopsBeforeACharacterThatDoesNotFit) {
  const struct {
    const char* what;
    tZQCharset cs;
    std::string text;
    size_t maxLen, expected;
  } cases[] = {
      // 254 bytes, then a lead byte as the 255th: its trail is not there.
      {"lead byte at 255", kSJIS, std::string(254, 'a') + "\x95", 255, 254},
      {"pair across the limit", kSJIS, std::string(253, 'a') + kHyo, 254, 253},
      {"pair ending at the limit", kSJIS, std::string(253, 'a') + kHyo, 255, 255},
      {"limit above 255", kSJIS, std::string(253, 'a') + kHyo, 1000, 255},
      {"utf8 across the limit", kUTF8, "ab\xE2\x82\xAC", 4, 2},
      {"1252 cut anywhere", k1252, "ab\x95\x5C", 3, 3},
      {"zero limit", kSJIS, "abc", 0, 0},
      {"empty", kUTF8, "", 10, 0},
  };
  // A maxLen above 255 is held to 255, the most a length byte can give. A lead or pair that would
  // end past the limit is dropped: 253 'a' plus a pair at limit 254 keeps 253.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<unsigned char> src = PStr(c.text);
    // The length byte, at most min(maxLen, 255) text bytes, then 2 guard bytes, e.g. 1 + 255 + 2 =
    // 258 for maxLen 1000.
    std::vector<unsigned char> dest(1 + std::min<size_t>(c.maxLen, 255) + 2, '#');
    EXPECT_EQ(c.expected, mb_pstrncpy(dest.data(), src.data(), c.maxLen, c.cs));
    EXPECT_EQ(c.expected, dest[0]);
    EXPECT_EQ(0, std::memcmp(dest.data() + 1, src.data() + 1, c.expected));
    // Nothing is written after the copied text.
    EXPECT_EQ('#', dest[1 + c.expected]);

    std::vector<unsigned char> inPlace = src;
    // Copying onto itself must keep the same text and length.
    EXPECT_EQ(c.expected, mb_pstrncpy(inPlace.data(), inPlace.data(), c.maxLen, c.cs));
    EXPECT_EQ(0, std::memcmp(inPlace.data() + 1, src.data() + 1, c.expected));

    std::vector<unsigned char> truncated = src;
    // mb_ptrunc applies the same limit to a length-prefixed string in place and returns the new
    // length.
    EXPECT_EQ(c.expected, mb_ptrunc(truncated.data(), c.maxLen, c.cs));
    EXPECT_EQ(c.expected, truncated[0]);
  }
}

TEST(MbCopy, StrcpyAndStrcatWriteTheCharsetsTerminator) {
  std::vector<char> buf(8, '#');
  // The UTF-16 copy ends with a two-byte terminator, leaving the other four guard bytes.
  mb_strcpy(buf.data(), "A\0\0", kU16LE);
  EXPECT_EQ(B("A\0\0\0####", 8), B(buf.data(), 8));
  // mb_strcat starts at the aligned terminator at offset 2 and writes over it.
  mb_strcat(buf.data(), B("B\0\0\0", 4).c_str(), kU16LE);
  EXPECT_EQ(B("A\0B\0\0\0##", 8), B(buf.data(), 8));

  // The copy is the string mb_strlen measures: room for that is enough.
  const std::string src = "a\xFF" "bc";
  // Room for mb_strlen's 1 byte ("a") plus a one-byte terminator. mb_strcpy copies no more than
  // that, stopping at 0xFF.
  std::vector<char> exact(mb_strlen(src.c_str(), kUTF8) + 1, '#');
  mb_strcpy(exact.data(), src.c_str(), kUTF8);
  EXPECT_STREQ("a", exact.data());

  char sjis[8] = "x";
  // 0x95 has no trail before the terminator, so the result is "x", the pair and a NUL, 4 of 8
  // bytes.
  mb_strcat(sjis, (kHyo + "\x95").c_str(), kSJIS);  // a dangling lead byte is no character
  EXPECT_EQ("x" + kHyo, std::string(sjis));
}

TEST(MbCopy, NFormsCountBytesButNeverCutACharacter) {
  const struct {
    const char* what;
    tZQCharset cs;
    std::string src;
    size_t n;
    size_t copied;  // the whole characters within n bytes
  } cases[] = {
      {"pair does not fit", kSJIS, "a" + kHyo, 2, 1},
      {"pair fits exactly", kSJIS, "a" + kHyo, 3, 3},
      {"room to spare", kSJIS, "a" + kHyo, 5, 3},
      {"utf8", kUTF8, "\xC3\xA9\xC3\xA8", 3, 2},
      {"utf16 odd n", kU16LE, B("A\0B\0", 4), 3, 2},
      {"1252 like C", k1252, "a\x95\x5C", 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // unit is the terminator width: 1, or 2 for UTF-16LE.
    const size_t unit = mb_null_len(c.cs);
    const auto src = Terminated(c.src, c.cs);

    // strncpy: the characters, then zero bytes to n (so no terminator when
    // they fill n exactly); nothing past n.
    std::vector<char> dest(c.n + 2, '#');
    mb_strncpy(dest.data(), src.get(), c.n, c.cs);
    // Copied characters, then zero bytes up to n. "pair does not fit" with n 2 gives "a" and one
    // zero. "pair fits exactly" with n 3 leaves no room for a terminator.
    EXPECT_EQ(c.src.substr(0, c.copied) + std::string(c.n - c.copied, '\0'), B(dest.data(), c.n));
    EXPECT_EQ("##", B(dest.data() + c.n, 2));

    // strncat: the same characters after dest's text, then a terminator.
    const std::string x = c.cs == kU16LE ? B("x\0", 2) : "x";
    std::vector<char> cat(x.size() + c.n + unit + 2, '#');
    std::memcpy(cat.data(), x.data(), x.size());
    // Gives cat a terminator after x for mb_strncat to find.
    mb_null_terminate(cat.data() + x.size(), c.cs);
    mb_strncat(cat.data(), src.get(), c.n, c.cs);
    // mb_strncat appends the same whole characters as mb_strncpy, then always a full-width
    // terminator.
    EXPECT_EQ(x + c.src.substr(0, c.copied) + std::string(unit, '\0'),
              B(cat.data(), x.size() + c.copied + unit));
    EXPECT_EQ('#', cat[x.size() + c.copied + unit]);
  }
}

// mb_append_str returns true only when all of src fits with a terminator. Otherwise it appends as
// many whole characters as fit, and it always terminates. Text already in dest that leaves no room
// for a terminator is cut back, never inside a character: "a" plus a pair plus "b" at size 3 keeps
// only "a".
TEST(MbAppend, AppendsWholeCharactersAndAlwaysTerminates) {
  const struct {
    const char* what;
    tZQCharset cs;
    std::string dest;  // initial bytes of the buffer (terminator included if any)
    size_t destSize;
    std::string src;   // text; terminated on the heap
    std::string expected;  // dest's text afterwards
    bool whole;
  } cases[] = {
      {"utf8 cut before a pair", kUTF8, B("ab\0", 3), 6, "\xC3\xA9\xC3\xA9", "ab\xC3\xA9", false},
      {"utf8 exact fit", kUTF8, B("ab\0", 3), 7, "\xC3\xA9\xC3\xA9", "ab\xC3\xA9\xC3\xA9", true},
      {"sjis pair at the end", kSJIS, B("a\0", 2), 3, kHyo, "a", false},
      {"sjis pair fits", kSJIS, B("a\0", 2), 4, kHyo, "a" + kHyo, true},
      {"utf16 odd size", kU16LE, B("A\0\0\0", 4), 7, B("B\0C\0", 4), B("A\0B\0", 4), false},
      {"empty src", k1252, B("abc\0", 4), 4, "", "abc", true},
      {"1252", k1252, B("abc\0", 4), 5, "de", "abcd", false},
      {"dest not terminated", kUTF8, "abcdef", 4, "x", "abc", false},
      {"dest not terminated, pair at the cut", kSJIS, "a" + kHyo + "b", 3, "", "a", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t unit = mb_null_len(c.cs);
    std::vector<char> buf(c.destSize + 4, '#');  // 4 guard bytes past destSize
    // Initial content is copied only up to destSize, so unterminated text fills the buffer
    // exactly.
    std::memcpy(buf.data(), c.dest.data(), std::min(c.dest.size(), c.destSize));
    const auto src = Terminated(c.src, c.cs);
    EXPECT_EQ(c.whole, mb_append_str(buf.data(), c.destSize, src.get(), c.cs));
    EXPECT_EQ(c.expected + std::string(unit, '\0'), B(buf.data(), c.expected.size() + unit));
    // The guard bytes at destSize and beyond stay untouched.
    EXPECT_EQ("####", B(buf.data() + c.destSize, 4));
  }
}

TEST(MbAppend, NoRoomForATerminatorWritesNothing) {
  char buf[2] = {'#', '#'};
  // destSize 1 cannot hold a two-byte UTF-16 terminator, so nothing is written.
  EXPECT_FALSE(mb_append_str(buf, 1, B("A\0\0", 3).c_str(), kU16LE));
  EXPECT_EQ("##", B(buf, 2));
  // destSize 0 leaves the buffer alone.
  EXPECT_FALSE(mb_append_str(buf, 0, "A", kUTF8));
  EXPECT_EQ("##", B(buf, 2));
}

TEST(MbAppend, AppendingAStringToItself) {
  char buf[8] = "ab";
  // The source is dest itself. Its original two characters are appended, giving "abab".
  EXPECT_TRUE(mb_append_str(buf, sizeof buf, buf, kUTF8));
  EXPECT_STREQ("abab", buf);
  // Size 7 leaves 7 - 4 - 1 = 2 bytes for the 4-byte text, so "ab" is appended and the result is
  // false.
  EXPECT_FALSE(mb_append_str(buf, 7, buf, kUTF8));  // room for 2 of the 4
  EXPECT_STREQ("ababab", buf);
}

// --- Comparing -----------------------------------------------------------

TEST(MbCompare, CharacterOrderAndAsciiFolding) {
  const struct {
    const char* what;
    tZQCharset cs;
    std::string s1, s2;  // texts; terminated on the heap
    // cmp is the exact comparison and icmp the one with ASCII letters folded. Folding is to lower
    // case: 'A' becomes 'a' (0x61), which is above '_' (0x5F), so icmp is 1 where cmp is -1.
    // Shift_JIS trail bytes never fold, so 83 41 and 83 61 stay distinct.
    int cmp, icmp;
  } cases[] = {
      {"1252 less", k1252, "abc", "abd", -1, -1},
      {"1252 case", k1252, "ABC", "abc", -1, 0},
      {"1252 fold is lower case", k1252, "A", "_", -1, 1},  // 'a' > '_' > 'A'
      {"1252 prefix", k1252, "a", "ab", -1, -1},
      {"1252 no fold beyond ASCII", k1252, "\xC0", "\xE0", -1, -1},
      {"1252 high bytes unsigned", k1252, "\xE0", "a", 1, 1},
      {"sjis trail bytes never fold", kSJIS, kA_kana, "\x83\x61", -1, -1},
      {"sjis one-byte letters fold", kSJIS, kHyo + "A", kHyo + "a", -1, 0},
      {"sjis one-byte vs pair", kSJIS, "a", kHyo, -1, -1},
      {"sjis equal", kSJIS, kHyo, kHyo, 0, 0},
      {"utf8 non-ASCII not folded", kUTF8, "\xC3\x89", "\xC3\xA9", -1, -1},
      {"utf8 ASCII folded", kUTF8, "ABC\xC3\xA9", "abc\xC3\xA9", -1, 0},
      {"utf8 code point order", kUTF8, "\xEF\xBF\xBD", "\xF0\x9F\x98\x80", -1, -1},
      {"utf16le value order", kU16LE, B("\0\x01", 2), B("\xFF\0", 2), 1, 1},
      {"utf16le fold", kU16LE, B("A\0", 2), B("a\0", 2), -1, 0},
      {"utf16le no fold beyond A-Z", kU16LE, B("A\x01", 2), B("a\x01", 2), -1, -1},
      {"utf16be prefix", kU16BE, B("\0a", 2), B("\0a\0b", 4), -1, -1},
      {"utf32le value order", kU32LE, B("\0\0\x01\0", 4), B("\xFF\xFF\0\0", 4), 1, 1},
      {"utf32be fold", kU32BE, B("\0\0\0Z", 4), B("\0\0\0z", 4), -1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto a = Terminated(c.s1, c.cs), b = Terminated(c.s2, c.cs);
    EXPECT_EQ(c.cmp, mb_strcmp(a.get(), b.get(), c.cs));
    // Swapping the arguments must negate the result, so results are -1, 0 or 1, not any sign.
    EXPECT_EQ(-c.cmp, mb_strcmp(b.get(), a.get(), c.cs));
    EXPECT_EQ(c.icmp, mb_stricmp(a.get(), b.get(), c.cs));
    EXPECT_EQ(-c.icmp, mb_stricmp(b.get(), a.get(), c.cs));
    EXPECT_EQ(c.cmp, mb_compare_str(a.get(), b.get(), false, c.cs));
    EXPECT_EQ(c.icmp, mb_compare_str(a.get(), b.get(), true, c.cs));
    EXPECT_EQ(0, mb_strcmp(a.get(), a.get(), c.cs));
    // Bounds beyond both strings change nothing.
    EXPECT_EQ(c.cmp, mb_strncmp(a.get(), b.get(), 100, c.cs));
    EXPECT_EQ(c.icmp, mb_strnicmp(a.get(), b.get(), 100, c.cs));
  }
  // A null string compares as empty: less than "a", and equal to "" under folding.
  EXPECT_EQ(-1, mb_strcmp(nullptr, "a", kUTF8));
  EXPECT_EQ(0, mb_stricmp(nullptr, "", kSJIS));
}

TEST(MbCompare, NFormsStopBeforeACharacterThatDoesNotFit) {
  const struct {
    const char* what;
    tZQCharset cs;
    std::string s1, s2;
    size_t n;
    int cmp, icmp;
  } cases[] = {
      {"sjis pair beyond n", kSJIS, "a" + kHyo, "a\x95\x5D", 2, 0, 0},
      {"sjis pair within n", kSJIS, "a" + kHyo, "a\x95\x5D", 3, -1, -1},
      {"sjis fitting pair vs one byte", kSJIS, "a" + kHyo, "aA", 2, -1, -1},
      {"utf8 sequence beyond n", kUTF8, "\xC3\xA9", "\xC3\xA8", 1, 0, 0},
      {"utf16 half unit", kU16LE, B("A\0B\0", 4), B("A\0C\0", 4), 3, 0, 0},
      {"utf16 whole units", kU16LE, B("A\0B\0", 4), B("A\0C\0", 4), 4, -1, -1},
      {"case within n", k1252, "ABx", "aby", 2, -1, 0},
      {"zero n", k1252, "a", "b", 0, 0, 0},
  };
  // n counts bytes, and a character that does not end within n is left out. "a" plus a pair
  // against "aA" at n 2 compares "a" with "aA", so the first string is less.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto a = Terminated(c.s1, c.cs), b = Terminated(c.s2, c.cs);
    EXPECT_EQ(c.cmp, mb_strncmp(a.get(), b.get(), c.n, c.cs));
    EXPECT_EQ(-c.cmp, mb_strncmp(b.get(), a.get(), c.n, c.cs));
    EXPECT_EQ(c.icmp, mb_strnicmp(a.get(), b.get(), c.n, c.cs));
  }
}

TEST(MbCompare, NFormsReadNoFurtherThanN) {
  // Blocks of exactly n bytes without a terminator.
  const struct {
    tZQCharset cs;
    std::string a, b;
    int cmp, icmp;
  } cases[] = {
      {kUTF8, "abcd", "abCD", 1, 0},
      {k1252, "abcd", "abCD", 1, 0},
      {kSJIS, "abcd", "abCD", 1, 0},
      {kSJIS, "ab\x95", "ab\x96", 0, 0},  // the last byte leads a pair cut by n
      {kUTF8, "ab\xC3", "ab\xC4", 0, 0},
      {kU16LE, B("a\0b\0", 4), B("A\0B\0", 4), 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a);
    const auto a = Exact(c.a), b = Exact(c.b);
    // n is the block size and no block has a terminator, so any read past n leaves it. 'c' (0x63)
    // above 'C' (0x43) gives 1. In the last rows the final byte starts a character cut by n, so
    // both sides compare equal.
    EXPECT_EQ(c.cmp, mb_strncmp(a.get(), b.get(), c.a.size(), c.cs));
    EXPECT_EQ(c.icmp, mb_strnicmp(a.get(), b.get(), c.a.size(), c.cs));
  }
}

// mb_chrcmp compares only the first character of each string, by code point. It gives 0 when
// equal, 1 when the first is greater, 2 when it is less, and -1 when either is malformed:
// overlong, a surrogate, above 10FFFF, five bytes, or an unpaired UTF-16 surrogate. A UTF-16
// surrogate pair is joined first, so it ranks above FFFF.
TEST(MbChrcmp, UnicodeFormsDecodedDirectly) {
  const struct {
    const char* what;
    tZQCharset cs;
    std::string c1, c2;
    int expected;
  } cases[] = {
      {"utf8 less", kUTF8, "a", "b", 2},
      {"utf8 greater", kUTF8, "b", "a", 1},
      {"utf8 only the first character", kUTF8, "ab", "ac", 0},
      {"utf8 equal", kUTF8, "\xC3\xA9x", "\xC3\xA9y", 0},
      {"utf8 by code point", kUTF8, "\xE2\x82\xAC", "\xF0\x9F\x98\x80", 2},
      {"utf8 terminator is U+0000", kUTF8, "", "a", 2},
      {"utf8 overlong", kUTF8, "\xC0\x81", "A", -1},
      {"utf8 surrogate", kUTF8, "\xED\xA0\x80", "A", -1},
      {"utf8 beyond 10FFFF", kUTF8, "A", "\xF4\x90\x80\x80", -1},
      {"utf8 five bytes", kUTF8, "\xF8\x88\x80\x80\x80", "A", -1},
      {"utf8 lone continuation", kUTF8, "\x80", "A", -1},
      {"utf16le by value", kU16LE, B("\0\x01", 2), B("\xFF\0", 2), 1},
      {"utf16le pair joined", kU16LE, B("\x3D\xD8\x00\xDE", 4), B("\xFF\xFF", 2), 1},
      {"utf16be pair joined", kU16BE, B("\xD8\x3D\xDE\x00", 4), B("\xD8\x3D\xDE\x01", 4), 2},
      {"utf16 lone high surrogate", kU16LE, B("\x3D\xD8" "A\0", 4), B("A\0", 2), -1},
      {"utf16 high surrogate at the end", kU16BE, B("\xD8\x3D", 2), B("\0A", 2), -1},
      {"utf16 lone low surrogate", kU16BE, B("\xDE\x00", 2), B("\0A", 2), -1},
      {"utf32le", kU32LE, B("\0\xF6\x01\0", 4), B("\xFF\xFF\0\0", 4), 1},
      {"utf32be equal", kU32BE, B("\0\0\0A", 4), B("\0\0\0A\0\0\0B", 8), 0},
      {"utf32 beyond 10FFFF", kU32BE, B("\0\x11\0\0", 4), B("\0\0\0A", 4), -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto a = Terminated(c.c1, c.cs), b = Terminated(c.c2, c.cs);
    EXPECT_EQ(c.expected, mb_chrcmp(a.get(), b.get(), c.cs));
    // Swapping the arguments exchanges 1 and 2; 0 and -1 stay.
    const int swapped = c.expected == 1 ? 2 : c.expected == 2 ? 1 : c.expected;
    EXPECT_EQ(swapped, mb_chrcmp(b.get(), a.get(), c.cs));
  }
  // A null first string gives -1.
  EXPECT_EQ(-1, mb_chrcmp(nullptr, "a", kUTF8));
}

// --- Searching -----------------------------------------------------------

TEST(MbSearch, StrchrNeverMatchesInsideACharacter) {
  const struct {
    const char* what;
    tZQCharset cs;
    std::string text;
    int c;
    size_t first, last;
  } cases[] = {
      {"sjis trail 5C only", kSJIS, kHyo + "abc", '\\', kNone, kNone},
      {"sjis backslash after pair", kSJIS, kHyo + "\\x", '\\', 2, 2},
      {"sjis backslash before pair", kSJIS, "\\" + kHyo, '\\', 0, 0},
      {"sjis trail 'A'", kSJIS, kA_kana, 'A', kNone, kNone},
      {"sjis two-byte code", kSJIS, "a" + kHyo + "b" + kHyo, 0x955C, 1, 4},
      {"sjis lead byte as a char", kSJIS, "a" + kHyo, '\x95', kNone, kNone},
      {"sjis terminator", kSJIS, kHyo + "a", 0, 3, 3},
      {"1252 bytes as they are", k1252, kHyo + "\\", '\\', 1, 2},
      {"1252 signed char", k1252, "a\xE9", '\xE9', 1, 1},
      {"utf8 code point", kUTF8, "caf\xC3\xA9 \xC3\xA9", 0xE9, 3, 6},
      {"utf8 astral", kUTF8, "a\xF0\x9F\x98\x80", 0x1F600, 1, 1},
      {"utf8 continuation byte value", kUTF8, "\xC3\xA9", 0xA9, kNone, kNone},
      {"utf16le unit across units", kU16LE, B("BA\0C", 4), 'A', kNone, kNone},
      {"utf16le units", kU16LE, B("A\0B\0A\0", 6), 'A', 0, 4},
      {"utf16be", kU16BE, B("\0A\x41\0", 4), 0x4100, 2, 2},
      {"utf16 terminator", kU16BE, B("\0A\0B", 4), 0, 4, 4},
      {"utf32le", kU32LE, B("A\0\0\0\0A\0\0", 8), 0x4100, 4, 4},
  };
  // c is a whole character's code. In Shift_JIS 0x955C finds the pair, the lone lead 0x95 finds
  // nothing, and 0 finds the terminator. '\xE9' as an int still matches the 1252 byte. Wide forms
  // match only aligned units: UTF-16LE "BA\0C" holds units 0x4142 and 0x4300, so 'A' is not found.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto s = Terminated(c.text, c.cs);
    EXPECT_EQ(c.first, Offset(s.get(), mb_strchr(s.get(), c.c, c.cs)));
    EXPECT_EQ(c.last, Offset(s.get(), mb_strrchr(s.get(), c.c, c.cs)));
  }
  // The cast types the null pointer as const char*; the result is null.
  EXPECT_EQ(nullptr, mb_strchr(static_cast<const char*>(nullptr), 'a', kUTF8));
}

TEST(MbSearch, FindCharTakesACharacterOfTheString) {
  // Offsets: 'a' 0, pair 1, 'b' 3, pair 4, backslash 6, terminator 7.
  const std::string text = "a" + kHyo + "b" + kHyo + "\\";
  const auto s = Terminated(text, kSJIS);
  // true finds the first occurrence and false the last.
  EXPECT_EQ(1u, Offset(s.get(), mb_find_char(s.get(), kHyo.c_str(), kSJIS, true)));
  EXPECT_EQ(4u, Offset(s.get(), mb_find_char(s.get(), kHyo.c_str(), kSJIS, false)));
  EXPECT_EQ(6u, Offset(s.get(), mb_find_char(s.get(), "\\", kSJIS, true)));
  // An empty character is the terminator, found at 7.
  EXPECT_EQ(7u, Offset(s.get(), mb_find_char(s.get(), "", kSJIS, true)));
  EXPECT_EQ(kNone, Offset(s.get(), mb_find_char(s.get(), "\x95\x5D", kSJIS, true)));

  // UTF-16LE units 'x', U+00E9, 'x', then the terminator at offset 6.
  const auto wide = Terminated(B("x\0\xE9\0x\0", 6), kU16LE);
  EXPECT_EQ(4u, Offset(wide.get(), mb_find_char(wide.get(), "x\0", kU16LE, false)));
  EXPECT_EQ(6u, Offset(wide.get(), mb_find_char(wide.get(), B("\0\0", 2).c_str(), kU16LE, true)));
}

TEST(MbSearch, StrstrMatchesOnlyAtCharacterBoundaries) {
  const struct {
    const char* what;
    tZQCharset cs;
    std::string hay, needle;
    size_t at, iat;  // mb_strstr, mb_stristr
  } cases[] = {
      {"sjis trail is not a backslash", kSJIS, kHyo + "\\", "\\", 2, 2},
      {"sjis pair straddling two chars", kSJIS, "\x81\x95\x5C", kHyo, kNone, kNone},
      {"sjis pair found", kSJIS, "\x81\x95" + kHyo, kHyo, 2, 2},
      {"sjis empty needle", kSJIS, "abc", "", 0, 0},
      {"sjis trail letters never fold", kSJIS, "x\x83\x61", kA_kana, kNone, kNone},
      {"sjis one-byte letters fold", kSJIS, kHyo + "Hello", "hELLO", kNone, 2},
      {"1252 finds bytes", k1252, "\x81\x95\x5C", kHyo, 1, 1},
      {"1252 case", k1252, "Hello World", "WORLD", kNone, 6},
      {"1252 no fold beyond ASCII", k1252, "\xC9t\xC9", "\xE9t", kNone, kNone},
      {"utf8", kUTF8, "na\xC3\xAFve", "\xC3\xAFv", 2, 2},
      {"utf8 case", kUTF8, "\xC3\x89" "COLE", "\xC3\x89" "cole", kNone, 0},
      {"utf8 non-ASCII not folded", kUTF8, "\xC3\x89" "COLE", "\xC3\xA9" "cole", kNone, kNone},
      {"utf16le misaligned bytes", kU16LE, B("BA\0C", 4), B("A\0", 2), kNone, kNone},
      {"utf16le", kU16LE, B("x\0A\0b\0", 6), B("A\0b\0", 4), 2, 2},
      {"utf16le case", kU16LE, B("x\0A\0b\0", 6), B("a\0B\0", 4), kNone, 2},
      {"needle longer than haystack", kUTF8, "ab", "abc", kNone, kNone},
  };
  // A match must start where a character starts in the haystack. In "\x81\x95\x5C", 81 95 is one
  // pair, so kHyo's bytes at offset 1 start inside it. An empty needle matches at 0. mb_stristr
  // and mb_strcasestr fold only ASCII letters outside multi-byte characters.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto h = Terminated(c.hay, c.cs), n = Terminated(c.needle, c.cs);
    EXPECT_EQ(c.at, Offset(h.get(), mb_strstr(h.get(), n.get(), c.cs)));
    EXPECT_EQ(c.iat, Offset(h.get(), mb_stristr(h.get(), n.get(), c.cs)));
    EXPECT_EQ(c.iat, Offset(h.get(), mb_strcasestr(h.get(), n.get(), c.cs)));
    // mb_search_str with its fold flag must agree with the dedicated functions.
    EXPECT_EQ(c.at, Offset(h.get(), mb_search_str(h.get(), n.get(), false, c.cs)));
    EXPECT_EQ(c.iat, Offset(h.get(), mb_search_str(h.get(), n.get(), true, c.cs)));
  }
}

TEST(MbSearch, StrpbrkMatchesWholeCharacters) {
  const struct {
    const char* what;
    tZQCharset cs;
    std::string text, accept;
    size_t at;
  } cases[] = {
      {"sjis trail is no backslash", kSJIS, kHyo + "ab", "\\b", 3},
      {"sjis pair in the set", kSJIS, "x" + kHyo, "y" + kHyo, 1},
      {"sjis lead alone matches nothing", kSJIS, kHyo, "\x95", kNone},
      {"1252 bytes", k1252, kHyo + "ab", "\\", 1},
      {"utf8", kUTF8, "a\xC3\xA9", "\xC3\xA8\xC3\xA9", 1},
      {"utf8 continuation byte", kUTF8, "a\xC3\xA9", "\xA9", kNone},
      {"utf16le", kU16LE, B("BA\0C", 4), B("A\0C\0", 4), kNone},
      {"empty accept", kUTF8, "abc", "", kNone},
  };
  // accept lists whole characters. A lone lead 0x95 or a UTF-8 continuation byte is no character
  // and matches nothing, and an empty set matches nothing.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto s = Terminated(c.text, c.cs), a = Terminated(c.accept, c.cs);
    EXPECT_EQ(c.at, Offset(s.get(), mb_strpbrk(s.get(), a.get(), c.cs)));
  }
}

// --- Splitting -----------------------------------------------------------

std::vector<std::string> Tokens(std::string text, const std::string& delim, tZQCharset cs) {
  // Adds the charset's terminator to both text and delimiters. mb_strtok writes into text, and
  // each token is copied by its mb_strlen bytes.
  const size_t unit = mb_null_len(cs);
  text.append(unit, '\0');
  const std::string d = delim + std::string(unit, '\0');
  std::vector<std::string> out;
  char* save = nullptr;
  // The first call passes the string, and later calls pass nullptr with the same save pointer.
  for (char* t = mb_strtok(&text[0], d.c_str(), &save, cs); t != nullptr;
       t = mb_strtok(nullptr, d.c_str(), &save, cs))
    out.push_back(std::string(t, mb_strlen(t, cs)));
  // Once the tokens run out, further calls keep returning null.
  EXPECT_EQ(nullptr, mb_strtok(nullptr, d.c_str(), &save, cs));  // stays done
  return out;
}

TEST(MbStrtok, SplitsAtWholeDelimiterCharacters) {
  typedef std::vector<std::string> V;
  // Shift_JIS: pairs with a backslash or comma-like trail stay whole.
  EXPECT_EQ(V({kHyo, "\x83\x5C", "abc"}),
            Tokens(kHyo + "\\" "\x83\x5C" ",," "abc" "\\", "\\,", kSJIS));
  // The 'A' trail of kA_kana is not the delimiter 'A', so the text stays whole.
  EXPECT_EQ(V({kA_kana + "x"}), Tokens(kA_kana + "x", "A", kSJIS));
  // A two-byte delimiter ("、" is 81 41 in Shift_JIS).
  EXPECT_EQ(V({"a", "b"}), Tokens("a\x81\x41\x81\x41" "b", "\x81\x41", kSJIS));
  // A text made only of delimiters gives no tokens, and an empty delimiter set gives the whole
  // text as one token.
  EXPECT_EQ(V(), Tokens("\\\\", "\\", kSJIS));
  EXPECT_EQ(V({"abc"}), Tokens("abc", "", kSJIS));
  // UTF-8 with a three-byte delimiter.
  EXPECT_EQ(V({"a", "b", "c"}), Tokens("a\xE3\x80\x81" "b\xE3\x80\x81\xE3\x80\x81" "c", "\xE3\x80\x81", kUTF8));
  // UTF-16: a delimiter unit only at unit boundaries; tokens end with a
  // two-byte terminator.
  EXPECT_EQ(V({B("a\0", 2), B("A,b\0", 4)}), Tokens(B("a\0,\0A,b\0", 8), B(",\0", 2), kU16LE));
  // Big-endian: the delimiter is the unit 00 2C at offset 2, and the tokens end with two-byte
  // terminators.
  EXPECT_EQ(V({B("\0a", 2), B("\0b", 2)}), Tokens(B("\0a\0,\0b", 6), B("\0,", 2), kU16BE));
  // 1252: plain bytes.
  EXPECT_EQ(V({"\x95", "a"}), Tokens(kHyo + "a", "\\", k1252));
}

TEST(MbStrtok, SavePointersKeepSplitsIndependent) {
  std::string a = "a,b";
  std::string b = kHyo + ",x";
  // Each split keeps its own save pointer, so interleaved calls on two strings do not disturb each
  // other.
  char *sa = nullptr, *sb = nullptr;
  EXPECT_STREQ("a", mb_strtok(&a[0], ",", &sa, kSJIS));
  EXPECT_EQ(kHyo, std::string(mb_strtok(&b[0], ",", &sb, kSJIS)));
  EXPECT_STREQ("b", mb_strtok(nullptr, ",", &sa, kSJIS));
  EXPECT_STREQ("x", mb_strtok(nullptr, ",", &sb, kSJIS));
  EXPECT_EQ(nullptr, mb_strtok(nullptr, ",", &sa, kSJIS));
  // A null save pointer gives null.
  EXPECT_EQ(nullptr, mb_strtok(nullptr, ",", nullptr, kSJIS));
}

// --- Conversion ----------------------------------------------------------

TEST(MbConvert, RefusedRequestsLeaveTheStringAlone) {
  // A null string converts nothing and returns 0.
  EXPECT_EQ(0u, mb_convert(nullptr, kUTF8, kU16LE, 16));

  // buf holds "abc"; each refused call must return 0 and leave it unchanged.
  char buf[8] = "abc";
  // A maxlen of 0 is refused.
  EXPECT_EQ(0u, mb_convert(buf, kUTF8, kU16LE, 0));
  EXPECT_STREQ("abc", buf);
  EXPECT_EQ(0u, mb_convert(buf, kUTF8, kU16LE, 1));  // no room for a UTF-16 terminator
  EXPECT_STREQ("abc", buf);
  EXPECT_EQ(0u, mb_convert(buf, k1252, kSJIS, sizeof buf));  // neither side is Unicode
  EXPECT_STREQ("abc", buf);
}

}  // namespace
