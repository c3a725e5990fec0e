// The decoders and encoders of the Unicode layer, the UTF helpers and case
// mapping. Expected bytes and codes were computed with Python 3's codecs
// (shift_jis, cp932, euc_jp, euc_kr, gb2312, gbk, big5, cp949, johab,
// iso2022_jp, iso2022_jp_ext, iso2022_kr, utf-7, utf-8, utf-16, utf-32) and
// str.upper / str.lower, and pasted here; a two-byte code is the character's
// bytes read as one number, an EUC code follows the EUC rules (0x8E b -> b,
// two high-bit bytes minus 0x8080, 0x8F b1 b2 -> b1 b2), and the codes of an
// ISO-2022 text are those of the same text in the family's EUC form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "charset/unicoders.h"

namespace {

// Bytes of a literal that may hold NULs.
template <size_t N>
std::string B(const char (&s)[N]) {
  return std::string(s, N - 1);
}

const unsigned char* U(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

std::string Hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%X", v);
  return buf;
}

// Every step of decoding `in` from a fresh state, as "consumed:code" (hex),
// "n:-" for a step that only changed state, and a final "0" when the rest is
// incomplete.
std::string Steps(tZQCharset cs, const std::string& in) {
  const tCharDecoder decode = GetCharDecoder(cs);
  tCodingStateData st{};
  std::string out;
  for (size_t pos = 0; pos < in.size();) {
    uint32_t code = 0x12345678;
    const size_t n = decode(U(in) + pos, in.size() - pos, &code, &st);
    if (!out.empty()) out += ' ';
    if (n == 0) return out + "0";
    out += std::to_string(n) + ":" + (code == kNoChar ? std::string("-") : Hex(code));
    pos += n;
  }
  return out;
}

// The codes of `in` (state-only steps left out); the text must be complete.
std::vector<uint32_t> DecodeAll(tZQCharset cs, const std::string& in) {
  const tCharDecoder decode = GetCharDecoder(cs);
  tCodingStateData st{};
  std::vector<uint32_t> codes;
  for (size_t pos = 0; pos < in.size();) {
    uint32_t code;
    const size_t n = decode(U(in) + pos, in.size() - pos, &code, &st);
    EXPECT_NE(0u, n) << "incomplete at " << pos;
    if (n == 0) break;
    if (code != kNoChar) codes.push_back(code);
    pos += n;
  }
  return codes;
}

// `codes` encoded from a fresh state, closed by the coder's finish.
std::string EncodeAll(tZQCharset cs, const std::vector<uint32_t>& codes) {
  const tCharCoder& coder = GetCharCoder(cs);
  tCodingStateData st{};
  std::string out;
  unsigned char buf[16];
  for (uint32_t c : codes) {
    const size_t n = coder.encode(c, buf, sizeof buf, &st);
    EXPECT_GT(n, 0u);
    out.append(reinterpret_cast<char*>(buf), n);
  }
  if (coder.finish != nullptr) {
    const size_t n = coder.finish(buf, sizeof buf, &st);
    EXPECT_NE(static_cast<size_t>(-1), n);
    out.append(reinterpret_cast<char*>(buf), n);
  }
  return out;
}

const tZQCharset kAllForms[] = {65001, 65000, 1200,  1201,  12000, 12001, 932,   10001, 950,   10002,
                                10003, 10025, 936,   949,   1361,  20014, 20001, 20009, 20013, 20002,
                                20003, 20004, 1252,  10000, 437};

// ---- The coder table -----------------------------------------------------------

TEST(CoderTable, EachCharsetHasItsForm) {
  struct Case {
    tZQCharset cs;
    bool asciiTransparent;
    int maxBytes;
    bool finishes;
  } cases[] = {
      {65001, true, 4, false},  {65000, false, 6, true},  {1200, false, 4, false},  {1201, false, 4, false},
      {12000, false, 4, false}, {12001, false, 4, false}, {932, true, 2, false},    {10001, true, 2, false},
      {950, true, 2, false},    {10002, true, 2, false},  {936, true, 2, false},    {949, true, 2, false},
      {1361, true, 2, false},   {20014, true, 2, false},  {10003, true, 2, false},  {10025, true, 2, false},
      {20001, true, 3, false},  {20009, true, 3, false},  {20013, true, 3, false},  {20002, false, 5, true},
      {20003, false, 6, true},  {20004, false, 6, true},  {1252, true, 1, false},   {10000, true, 1, false},
      {20000, true, 1, false},  {54936, true, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "cases row " << (&c - &cases[0]));
    const tCharCoder& coder = GetCharCoder(c.cs);
    EXPECT_EQ(c.asciiTransparent, coder.asciiTransparent) << c.cs;
    EXPECT_EQ(c.maxBytes, coder.maxBytes) << c.cs;
    EXPECT_EQ(c.finishes, coder.finish != nullptr) << c.cs;
    EXPECT_EQ(coder.decode, GetCharDecoder(c.cs)) << c.cs;
    EXPECT_EQ(coder.encode, GetCharEncoder(c.cs)) << c.cs;
  }
}

TEST(CoderTable, AsciiTransparentFormsKeepAsciiAfterAnyCharacter) {
  // Every byte below 0x80 decodes to itself, and after each character of a
  // sample (in whatever state it leaves) every code below 0x80 is one byte.
  const uint32_t samples[] = {0x41, 0xB1, 0x8140, 0xA4A4, 0x467C, 0xB0A1, 0xE9, 0x1F600};
  for (tZQCharset cs : kAllForms) {
    const tCharCoder& coder = GetCharCoder(cs);
    if (!coder.asciiTransparent) continue;
    for (uint32_t sample : samples) {
      tCodingStateData enc{};
      unsigned char buf[8];
      coder.encode(sample, buf, sizeof buf, &enc);
      for (uint32_t b = 0; b < 0x80; ++b) {
        tCodingStateData e = enc, d{};
        const unsigned char byte = static_cast<unsigned char>(b);
        uint32_t code;
        ASSERT_EQ(1u, coder.decode(&byte, 1, &code, &d)) << cs;
        EXPECT_EQ(b, code) << cs;
        ASSERT_EQ(1u, coder.encode(b, buf, sizeof buf, &e)) << cs;
        EXPECT_EQ(b, buf[0]) << cs;
      }
    }
  }
}

TEST(CoderTable, MaxBytesIsTheEncodersWorstCase) {
  // Every code of the list after every code of the list (so from every state
  // the encoders reach): no step writes more than maxBytes, and some step
  // writes exactly that many.
  const uint32_t codes[] = {0x41, '+', '-', 0x0D, 0x1B, 0x80, 0xA0, 0xB1, 0xE9, 0xFF, 0x2121, 0x467C,
                            0x7E7E, 0x8140, 0xA4A4, 0xB0A1, 0xFEFE, 0xFFFF, 0x10000, 0x1F600, 0x10FFFF,
                            0xD800, 0x110000};
  for (tZQCharset cs : kAllForms) {
    const tCharCoder& coder = GetCharCoder(cs);
    size_t worst = 0;
    for (uint32_t first : codes) {
      for (uint32_t second : codes) {
        tCodingStateData st{};
        unsigned char buf[32];
        worst = std::max(worst, coder.encode(first, buf, sizeof buf, &st));
        worst = std::max(worst, coder.encode(second, buf, sizeof buf, &st));
      }
    }
    EXPECT_EQ(coder.maxBytes, worst) << cs;
  }
}

// ---- Text from Python's codecs ---------------------------------------------------

struct FixtureCase {
  tZQCharset cs;
  std::string bytes;
  std::vector<uint32_t> codes;
  bool encoderWritesTheSame;  // our encoder's choices match Python's here
};

const FixtureCase kFixtures[] = {
    // shift_jis: "Aｱ日本語です。\r\n~"; cp932: "①髙" (vendor rows 13 and 89)
    {932, "A\xB1\x93\xFA\x96{\x8C\xEA\x82\xC5\x82\xB7\x81" "B\x0D\x0A~",
     {0x41, 0xB1, 0x93FA, 0x967B, 0x8CEA, 0x82C5, 0x82B7, 0x8142, 0xD, 0xA, 0x7E}, true},
    {10001, "\x87@\xEE\xE0", {0x8740, 0xEEE0}, true},
    // euc_jp: "Aｱ日本丂x" (katakana after 0x8E, JIS X 0212 after 0x8F)
    {20001, "A\x8E\xB1\xC6\xFC\xCB\xDC\x8F\xB0\xA1x", {0x41, 0xB1, 0x467C, 0x4B5C, 0xB0A1, 0x78}, true},
    // euc_kr: "한국 x"; gb2312: "汉字a"
    {20009, "\xC7\xD1\xB1\xB9 x", {0x4751, 0x3139, 0x20, 0x78}, true},
    {20013, "\xBA\xBA\xD7\xD6" "a", {0x3A3A, 0x5756, 0x61}, true},
    // gbk: "汉丂a"; big5: "中文a"; cp949: "똠a"; johab: "한a"
    {936, "\xBA\xBA\x81@a", {0xBABA, 0x8140, 0x61}, true},
    {20014, "\xBA\xBA\x81@a", {0xBABA, 0x8140, 0x61}, true},
    {950, "\xA4\xA4\xA4\xE5" "a", {0xA4A4, 0xA4E5, 0x61}, true},
    {10002, "\xA4\xA4\xA4\xE5" "a", {0xA4A4, 0xA4E5, 0x61}, true},
    {949, "\x8C" "ca", {0x8C63, 0x61}, true},
    {1361, "\xD0" "ea", {0xD065, 0x61}, true},
    {10025, "\xBA\xBA\xD7\xD6" "a", {0xBABA, 0xD7D6, 0x61}, true},
    // iso2022_jp: "Hi 日本語です。\r\nカナ ok"; iso2022_jp_ext: "ｱｲ abc 日本"
    {20002, "Hi \x1B$BF|K\x5C" "8l$G$9!#\x1B(B\x0D\x0A\x1B$B%+%J\x1B(B ok",
     {0x48, 0x69, 0x20, 0x467C, 0x4B5C, 0x386C, 0x2447, 0x2439, 0x2123, 0xD, 0xA, 0x252B, 0x254A, 0x20, 0x6F,
      0x6B},
     false},
    {20002, "\x1B(I12\x1B(B abc \x1B$BF|K\x5C\x1B(B", {0xB1, 0xB2, 0x20, 0x61, 0x62, 0x63, 0x20, 0x467C, 0x4B5C},
     false},
    // iso2022_kr: "안녕하세요 abc\n한국어 x" (ESC $ ) C once, then SO / SI)
    {20003, "\x1B$)C\x0E>H3gGO<<\x3F" "d\x0F abc\x0A\x0EGQ19>n\x0F x",
     {0x3E48, 0x3367, 0x474F, 0x3C3C, 0x3F64, 0x20, 0x61, 0x62, 0x63, 0xA, 0x4751, 0x3139, 0x3E6E, 0x20, 0x78},
     false},
    // ISO-2022-CN as RFC 1922 writes it (Python has no codec): "汉字 a" from gb2312
    {20004, "\x1B$)A\x0E::WV\x0F a", {0x3A3A, 0x5756, 0x20, 0x61}, false},
    // "a😀é€" in the Unicode forms
    {65001, "a\xF0\x9F\x98\x80\xC3\xA9\xE2\x82\xAC", {0x61, 0x1F600, 0xE9, 0x20AC}, true},
    {1200, B("a\x00=\xD8\x00\xDE\xE9\x00\xAC "), {0x61, 0x1F600, 0xE9, 0x20AC}, true},
    {1201, B("\x00" "a\xD8=\xDE\x00\x00\xE9 \xAC"), {0x61, 0x1F600, 0xE9, 0x20AC}, true},
    {12000, B("a\x00\x00\x00\x00\xF6\x01\x00\xE9\x00\x00\x00\xAC \x00\x00"), {0x61, 0x1F600, 0xE9, 0x20AC}, true},
    {12001, B("\x00\x00\x00" "a\x00\x01\xF6\x00\x00\x00\x00\xE9\x00\x00 \xAC"), {0x61, 0x1F600, 0xE9, 0x20AC}, true},
    // utf-7: Python writes the optional characters ('!', '=') directly and
    // ends runs without '-' where it may; we read both.
    {65000, "Hi Mom -+Jjo--!", {'H', 'i', ' ', 'M', 'o', 'm', ' ', '-', 0x263A, '-', '!'}, false},
    {65000, "1 +- 1 = 2", {'1', ' ', '+', ' ', '1', ' ', '=', ' ', '2'}, false},
    {65000, "A+ImIDkQ.", {'A', 0x2262, 0x391, '.'}, true},
    {65000, "+ZeVnLIqe-", {0x65E5, 0x672C, 0x8A9E}, true},
    {65000, "a+-b", {'a', '+', 'b'}, true},
    {65000, "+2D3eAA-x", {0x1F600, 'x'}, true},
    {65000, "+2D3eAA--", {0x1F600, '-'}, true},
    {65000, "+AOk-1", {0xE9, '1'}, true},
    {65000, "+AOk-/", {0xE9, '/'}, true},
    {65000, "+AOk.", {0xE9, '.'}, true},
    {65000, "x+AAA-", {'x', 0}, true},
    {65000, "+AOkA6ADq-", {0xE9, 0xE8, 0xEA}, true},
};

TEST(CoderFixtures, DecodesPythonsBytes) {
  for (const FixtureCase& c : kFixtures) {
    SCOPED_TRACE(::testing::Message() << "kFixtures row " << (&c - &kFixtures[0]));
    EXPECT_EQ(c.codes, DecodeAll(c.cs, c.bytes)) << c.cs << " " << c.bytes;
  }
}

TEST(CoderFixtures, EncodersWritePythonsBytesAndReadTheirOwnBack) {
  for (const FixtureCase& c : kFixtures) {
    SCOPED_TRACE(::testing::Message() << "kFixtures row " << (&c - &kFixtures[0]));
    const std::string ours = EncodeAll(c.cs, c.codes);
    if (c.encoderWritesTheSame) {
      EXPECT_EQ(c.bytes, ours) << c.cs;
    }
    EXPECT_EQ(c.codes, DecodeAll(c.cs, ours)) << c.cs << " " << ours;
  }
}

// ---- Malformed and truncated input -----------------------------------------------

TEST(CoderMalformed, StepsThroughBadAndCutInput) {
  struct Case {
    tZQCharset cs;
    std::string in;
    const char* steps;
  } cases[] = {
      // UTF-8: a cut sequence waits; one that can no longer be valid is one byte of 26
      {65001, "\xC3", "0"},
      {65001, "\xC3\x41", "1:1A 1:41"},
      {65001, "\xC0\x80", "1:1A 1:1A"},          // overlong NUL
      {65001, "\xE0\x80\x80", "1:1A 1:1A 1:1A"},  // overlong
      {65001, "\xE0\xA0", "0"},
      {65001, "\xE0\x9F", "1:1A 1:1A"},
      {65001, "\xED\xA0\x80", "1:1A 1:1A 1:1A"},  // a surrogate
      {65001, "\xED\x9F\xBF", "3:D7FF"},
      {65001, "\xF4\x90\x80\x80", "1:1A 1:1A 1:1A 1:1A"},  // above U+10FFFF
      {65001, "\xF4\x8F\xBF\xBF", "4:10FFFF"},
      {65001, "\xF0\x9F\x98", "0"},
      {65001, "\xF0\x9F\x98\x41", "1:1A 1:1A 1:1A 1:41"},
      {65001, "\x80\xBF\xF5\xFF", "1:1A 1:1A 1:1A 1:1A"},
      {65001, "\xF8\x88\x80\x80\x80", "1:1A 1:1A 1:1A 1:1A 1:1A"},
      // UTF-16 and UTF-32: lone surrogates are one unit of 26
      {1200, "\x41", "0"},
      {1200, "\x3D\xD8", "0"},
      {1200, B("\x3D\xD8\x00"), "0"},
      {1200, B("\x3D\xD8\x41\x00"), "2:1A 2:41"},
      {1200, B("\x00\xDC\x41\x00"), "2:1A 2:41"},
      {1200, B("\x3D\xD8\x3D\xD8\x00\xDE"), "2:1A 4:1F600"},
      {1201, B("\xDC\x00\xD8\x3D\xDE\x00"), "2:1A 4:1F600"},
      {12000, B("\x00\x00\x11\x00\x00\xD8\x00\x00\xFF\xFF\x10\x00"), "4:1A 4:1A 4:10FFFF"},
      {12001, B("\x00\x00\x00"), "0"},
      // UTF-7
      {65000, "+", "0"},
      {65000, "+AG", "0"},
      {65000, "+AGE", "4:61"},
      {65000, "+AGEx", "4:61 0"},             // 'x' is a base64 digit: the next unit is cut
      {65000, "+!", "1:1A 1:21"},             // '+' that opens nothing
      {65000, "+AA-x", "3:1A 1:- 1:78"},      // digits short of a unit
      {65000, "+AGE-x", "4:61 1:- 1:78"},
      {65000, "+AGE.x", "4:61 1:2E 1:78"},    // ended by a character that is no digit
      {65000, "+2D3-", "4:1A 1:-"},           // a high surrogate alone
      {65000, "+2D3YAA-", "4:1A 3:1A 1:-"},  // two high surrogates
      {65000, "+3gA-", "4:1A 1:-"},           // a low surrogate alone
      {65000, "+2D3e", "0"},                  // the pair is cut
      {65000, "a\xC3\xA9+AOk\x80", "1:61 1:1A 1:1A 4:E9 1:1A"},
      // shift: a lead takes only a trail byte of the form
      {932, "\x81", "0"},
      {932, "\x81\x20", "1:1A 1:20"},
      {932, "\x81\x7F", "1:1A 1:7F"},
      {932, "\x81\xFD", "1:1A 1:FD"},  // 0xFD-0xFF are single bytes
      {932, "\x80\xA0\xDF\xFC\xFC", "1:80 1:A0 1:DF 2:FCFC"},
      {950, "\xA4\x80\xA4\x40", "1:1A 1:80 2:A440"},
      {10002, "\x81\x40\xA4", "1:81 1:40 0"},
      {936, "\x81\x30\x80", "1:1A 1:30 1:80"},  // a GB 18030 four-byte form is not read
      {949, "\x81\x5B\x81\x41", "1:1A 1:5B 2:8141"},
      {1361, "\x84\x20\x84\x31", "1:1A 1:20 2:8431"},
      {10003, "\xA1\x20\xA1\x41", "1:1A 1:20 2:A141"},
      {10025, "\xA1\x41\x81", "1:1A 1:41 1:81"},
      {1252, B("\xFF\x00\x80"), "1:FF 1:0 1:80"},
      // EUC: a lead followed by a byte without the high bit is one byte of 26
      {20001, "\x8E", "0"},
      {20001, "\x8E\x41\x8E\xB1", "1:1A 1:41 2:B1"},
      {20001, "\x8F\xB0", "0"},
      {20001, "\x8F\x41\xA1", "1:1A 1:41 0"},
      {20001, "\x8F\xB0\x41", "1:1A 1:1A 1:41"},
      {20001, "\xC6\x0D\x0A", "1:1A 1:D 1:A"},
      {20009, "\x80\xFF\xFF", "1:80 2:7F7F"},
      // the 7-bit escape forms
      {20002, "\x1B", "0"},
      {20002, "\x1B$", "0"},
      {20002, "\x1B$(", "0"},
      {20002, "\x1B(", "0"},
      {20002, "\x1B(Z", "1:1A 1:28 1:5A"},  // an unknown escape: ESC alone
      {20002, "\x1BZ", "1:1A 1:5A"},
      {20002, "\x1B$BF", "3:- 0"},
      {20002, "\x1B$BF\x0D", "3:- 1:1A 1:D"},
      {20002, "\x1B$B\x0D\x0A F|", "3:- 1:D 1:A 1:20 2:467C"},  // line ends and space keep the run
      {20002, "\x1B$(DF|\x1B(Ba", "4:- 2:C6FC 3:- 1:61"},       // JIS X 0212: high bits set
      {20002, "\x1B$@F|\x1B(Ja", "3:- 2:467C 3:- 1:61"},
      {20002, "\x1B(I1\x60\x1B(B1", "3:- 1:B1 1:1A 3:- 1:31"},
      {20002, "\x0E" "1\x0F" "1", "1:- 1:B1 1:- 1:31"},  // SO: katakana when nothing else is in G1
      {20002, "\xB1", "1:1A"},
      {20002, "\x1B&@\x1B$BF|", "3:- 3:- 2:467C"},
      {20002, "\x1B$)E\x0E" "AB\x0F", "4:- 1:- 2:1A 1:-"},  // G1 holds a set without codes here
      {20004, "\x1B$*H\x1BN!!x", "4:- 4:1A 1:78"},         // single shift 2 into such a set
      {20004, "\x1BN!", "0"},
      {20004, "\x1BN\x0D", "1:1A 1:4E 1:D"},
      {20003, "\x1B$)C\x0E>H\x0F", "4:- 1:- 2:3E48 1:-"},
      {20003, "\x0E>H", "1:- 2:3E48"},  // SO without designation: the family's set
      {20003, "\x1B$)C\x0E>", "4:- 1:- 0"},
      {20003, "\x0E>\x0A", "1:- 1:1A 1:A"},
      {20004, "\x1B$)A\x0E::\x0F", "4:- 1:- 2:3A3A 1:-"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.steps, Steps(c.cs, c.in)) << c.cs << " " << c.in;
}

// ---- Encoders ------------------------------------------------------------------------

TEST(CoderEncoders, WriteNothingWhenTheCharacterDoesNotFit) {
  // From the state each prefix code leaves, every room short of what the
  // character needs returns 0 and leaves the buffer and the state alone.
  const uint32_t codes[] = {0x41, '+', '-', 0xB1, 0xE9, 0x2121, 0x467C, 0x8140, 0xA4A4, 0xB0A1, 0x1F600};
  for (tZQCharset cs : kAllForms) {
    const tCharCoder& coder = GetCharCoder(cs);
    for (uint32_t prefix : codes) {
      for (uint32_t code : codes) {
        tCodingStateData st{};
        unsigned char buf[16];
        coder.encode(prefix, buf, sizeof buf, &st);
        tCodingStateData full = st;
        const size_t need = coder.encode(code, buf, sizeof buf, &full);
        for (size_t room = 0; room < need; ++room) {
          tCodingStateData tried = st;
          unsigned char out[16];
          std::memset(out, 0xEE, sizeof out);
          EXPECT_EQ(0u, coder.encode(code, out, room, &tried)) << cs << " " << code << " room " << room;
          EXPECT_EQ(0, std::memcmp(&tried, &st, sizeof st)) << cs << " " << code;
          for (unsigned char b : out) ASSERT_EQ(0xEE, b) << cs << " " << code;
        }
      }
    }
  }
}

TEST(CoderEncoders, WriteWhatTheFormCannotHoldAsSub) {
  struct Case {
    tZQCharset cs;
    std::vector<uint32_t> codes;
    std::string bytes;
  } cases[] = {
      {65001, {0xD800, 0x110000, 0xDFFF}, "\x1A\x1A\x1A"},
      {1201, {0xDC00, 0x7FFFFFFF}, B("\x00\x1A\x00\x1A")},
      {12000, {0xD800}, B("\x1A\x00\x00\x00")},
      {65000, {0xD800, 'a'}, "+ABo-a"},
      // shift: a lone lead byte, a code without a lead or trail of the form
      {932, {0x81, 0xFD, 0x4142, 0x817F, 0x81FD, 0x10000, 0xA0, 0xDF}, "\x1A\xFD\x1A\x1A\x1A\x1A\xA0\xDF"},
      {950, {0x80, 0x81, 0xA4A0}, "\x80\x1A\x1A"},
      {949, {0x815B, 0x8141}, "\x1A\x81\x41"},
      {10025, {0xA141, 0xA1A1}, "\x1A\xA1\xA1"},
      // EUC: katakana after 0x8E, the supplementary set after 0x8F, no lead
      // 0x8E or 0x8F for a two-byte code
      {20001, {0xB1, 0x80, 0xFF, 0x2121, 0x0E21, 0x0F21, 0xB0A1, 0xB021, 0x10000},
       "\x8E\xB1\x8E\x80\x1A\xA1\xA1\x1A\x1A\x8F\xB0\xA1\x1A\x1A"},
      {1252, {0xFF, 0x100, 0x20AC}, "\xFF\x1A\x1A"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.bytes, EncodeAll(c.cs, c.codes)) << c.cs;
}

TEST(CoderEncoders, EveryCodeComesBackOrIsSub) {
  // One stream of every code a form could be asked for, encoded and decoded
  // again: each comes back as itself unless the encoder wrote it as 26, and
  // the forms hold what they should.
  struct Case {
    tZQCharset cs;
    uint32_t last;        // codes 0..last
    size_t unwritable;    // how many of them become 26
  } cases[] = {
      {65001, 0x10FFFF, 0x800}, {65000, 0x10FFFF, 0x800}, {1200, 0x10FFFF, 0x800}, {1201, 0x10FFFF, 0x800},
      {12000, 0x10FFFF, 0x800}, {12001, 0x10FFFF, 0x800},
      // the lead bytes alone, then what is not lead * 256 + trail
      {932, 0xFFFF, 0x3C + 0x10000 - 0x100 - 0x3C * 0xBC},
      {949, 0xFFFF, 0x7F + 0x10000 - 0x100 - 0x7F * 0xB2},
      {10025, 0xFFFF, 0x5E + 0x10000 - 0x100 - 0x5E * 0x5E},
      // below 0x80, 0x80-0xFE, 0x0100-0x7F7F without 0x8E/0x8F leads, 0x8F forms
      {20001, 0xFFFF, 0x10000 - 0x80 - 0x7F - (0x7F * 0x80 - 2 * 0x80) - 0x80 * 0x80},
      // one-byte text, katakana, the 94 x 94 two-byte codes; ESC SO SI are 26
      {20002, 0xFFFF, 0x10000 - (0x80 - 3) - 0x3F - 94 * 94},
      {20003, 0xFFFF, 0x10000 - (0x80 - 3) - 0x3F - 94 * 94},
      {1252, 0xFFFF, 0x10000 - 0x100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "cases row " << (&c - &cases[0]));
    const tCharCoder& coder = GetCharCoder(c.cs);
    tCodingStateData st{};
    std::string bytes;
    std::vector<uint32_t> expected;
    size_t unwritable = 0;
    unsigned char buf[16], sub[16];
    for (uint32_t code = 0; code <= c.last; ++code) {
      tCodingStateData asSub = st;
      const size_t subLen = coder.encode(kSubChar, sub, sizeof sub, &asSub);
      const size_t n = coder.encode(code, buf, sizeof buf, &st);
      const bool isSub = code != kSubChar && n == subLen && std::memcmp(buf, sub, n) == 0 &&
                         std::memcmp(&asSub, &st, sizeof st) == 0;
      unwritable += isSub;
      expected.push_back(isSub ? kSubChar : code);
      bytes.append(reinterpret_cast<char*>(buf), n);
    }
    if (coder.finish != nullptr) bytes.append(reinterpret_cast<char*>(buf), coder.finish(buf, sizeof buf, &st));
    EXPECT_EQ(c.unwritable, unwritable) << c.cs;
    EXPECT_TRUE(expected == DecodeAll(c.cs, bytes)) << c.cs;
  }
}

// ---- The stateful encoders -------------------------------------------------------------

TEST(CoderEscapes, EncoderEscapesRunsAndReturnsToOneByteText) {
  struct Case {
    tZQCharset cs;
    std::vector<uint32_t> codes;
    std::string bytes;  // finish included
  } cases[] = {
      {20002, {'A', 0x467C, 0x4B5C, 0x0D, 0x0A, 0xB1, 0xB2, 0x467C, 'A'},
       "A\x1B$BF|K\x5C\x1B(J\x0D\x0A\x1B(I12\x1B$BF|\x1B(JA"},
      {20002, {0x467C}, "\x1B$BF|\x1B(J"},
      {20002, {0xB1}, "\x1B(I1\x1B(J"},
      {20002, {0x467C, ' ', 0x467C}, "\x1B$BF|\x1B(J \x1B$BF|\x1B(J"},
      // what the form has no set for, in one-byte text
      {20002, {0xB0A1, 0x1B, 0x0E, 0x0F, 0x80, 0xE0, 0x7F7F, 0x10000}, "\x1A\x1A\x1A\x1A\x1A\x1A\x1A\x1A"},
      {20002, {0x467C, 0xB0A1}, "\x1B$BF|\x1B(J\x1A"},
      {20003, {0x3E48, ' ', 0x3367}, "\x1B$(C>H\x1B(B \x1B$(C3g\x1B(B"},
      {20004, {0x3A3A, 0x5756, 'a'}, "\x1B$(A::WV\x1B(Ba"},
      {20004, {'a', 'b'}, "ab"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.bytes, EncodeAll(c.cs, c.codes)) << c.cs;
}

TEST(CoderEscapes, FinishNeedsRoomForTheWholeEscape) {
  for (tZQCharset cs : {20002, 20003, 20004}) {
    const tCharCoder& coder = GetCharCoder(cs);
    tCodingStateData st{};
    unsigned char buf[8];
    EXPECT_EQ(0u, coder.finish(buf, 0, &st)) << cs;  // one-byte text: nothing to close
    coder.encode(0x3A3A, buf, sizeof buf, &st);
    const tCodingStateData before = st;
    EXPECT_EQ(static_cast<size_t>(-1), coder.finish(buf, 2, &st)) << cs;
    EXPECT_EQ(0, std::memcmp(&before, &st, sizeof st));
    ASSERT_EQ(3u, coder.finish(buf, 3, &st)) << cs;
    EXPECT_EQ(std::string(cs == 20002 ? "\x1B(J" : "\x1B(B"), std::string(reinterpret_cast<char*>(buf), 3));
    EXPECT_EQ(0u, coder.finish(buf, 3, &st)) << cs;
  }
}

TEST(CoderUTF7, EncoderWritesOptionalCharactersInBase64) {
  // Python reads these back as the text (checked with bytes.decode('utf-7')).
  struct Case {
    std::vector<uint32_t> codes;
    std::string bytes;
  } cases[] = {
      {{'H', 'i', ' ', 'M', 'o', 'm', ' ', '-', 0x263A, '-', '!'}, "Hi Mom -+Jjo--+ACE-"},
      {{'1', ' ', '+', ' ', '1', ' ', '=', ' ', '2'}, "1 +- 1 +AD0 2"},
      {{'~', '\\'}, "+AH4AXA-"},
      {{0xE9, '+'}, "+AOkAKw-"},  // '+' inside a run stays in the run
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "cases row " << (&c - &cases[0]));
    EXPECT_EQ(c.bytes, EncodeAll(65000, c.codes));
    EXPECT_EQ(c.codes, DecodeAll(65000, c.bytes));
  }
}

TEST(CoderUTF7, FinishClosesAnOpenRun) {
  const tCharCoder& coder = GetCharCoder(65000);
  unsigned char buf[8];
  tCodingStateData st{};
  EXPECT_EQ(0u, coder.finish(buf, 0, &st));
  ASSERT_EQ(3u, coder.encode(0xE9, buf, sizeof buf, &st));  // "+AO", 4 bits left
  EXPECT_EQ(static_cast<size_t>(-1), coder.finish(buf, 1, &st));
  ASSERT_EQ(2u, coder.finish(buf, 2, &st));
  EXPECT_EQ("k-", std::string(reinterpret_cast<char*>(buf), 2));
  EXPECT_EQ(0u, coder.finish(buf, 2, &st));
  // A run that ends on a digit boundary closes with '-' alone.
  st = tCodingStateData{};
  coder.encode(0xE9, buf, sizeof buf, &st);
  coder.encode(0xE8, buf, sizeof buf, &st);
  ASSERT_EQ(3u, coder.encode(0xEA, buf, sizeof buf, &st));
  EXPECT_EQ("ADq", std::string(reinterpret_cast<char*>(buf), 3));
  ASSERT_EQ(1u, coder.finish(buf, 1, &st));
  EXPECT_EQ('-', buf[0]);
}

// ---- UTF helpers -------------------------------------------------------------------------

TEST(UTF8, AcceptsExactlyTheShortestFormOfEveryScalarValue) {
  // Every 2- and 3-byte sequence and every 4-byte one with continuation bytes
  // at the end: the accepted ones re-encode to themselves and there are as
  // many as scalar values of that length, so nothing else is accepted.
  size_t accepted[5] = {};
  unsigned char s[4], again[4];
  auto check = [&](size_t len) {
    uint32_t c;
    if (ZQUTF8ToUniChar(s, len, &c) != len) return;
    ++accepted[len];
    ASSERT_EQ(len, ZQUniCharToUTF8(c, again));
    ASSERT_EQ(0, std::memcmp(s, again, len));
  };
  for (unsigned a = 0; a < 256; ++a) {
    for (unsigned b = 0; b < 256; ++b) {
      s[0] = a, s[1] = b;
      check(2);
      if (a < 0xE0 || a > 0xF4) continue;
      for (unsigned c = 0; c < 256; ++c) {
        s[2] = c;
        if (a < 0xF0) {
          check(3);
          continue;
        }
        if (c < 0x80 || c > 0xBF) continue;
        for (unsigned d = 0x80; d <= 0xBF; ++d) s[3] = d, check(4);
      }
    }
  }
  EXPECT_EQ(0x800u - 0x80, accepted[2]);
  EXPECT_EQ(0x10000u - 0x800 - 0x800, accepted[3]);  // less the surrogates
  EXPECT_EQ(0x110000u - 0x10000, accepted[4]);
}

TEST(UTF8, IncompleteOnlyWhileTheBytesCanStillBeginACharacter) {
  // A prefix may wait for more bytes (0) exactly when some continuation makes
  // it a whole character; otherwise its first byte is 26.
  auto completable = [](const unsigned char* p, size_t len) {
    unsigned char s[4];
    std::memcpy(s, p, len);
    for (unsigned next = 0x80; next <= 0xBF; ++next) {
      for (size_t total = len + 1; total <= 4; ++total) {
        s[len] = static_cast<unsigned char>(next);
        for (size_t k = len + 1; k < total; ++k) s[k] = 0x80;
        uint32_t c;
        if (ZQUTF8ToUniChar(s, total, &c) == total) return true;
      }
    }
    return false;
  };
  unsigned char p[3];
  for (unsigned a = 0x80; a < 256; ++a) {
    p[0] = a;
    for (unsigned b = 0; b < 256; ++b) {
      p[1] = b;
      for (size_t len = 1; len <= 2; ++len) {
        uint32_t c = 0;
        const size_t n = ZQUTF8ToUniChar(p, len, &c);
        if (len == 2 && n == 2) continue;  // a whole character
        ASSERT_EQ(completable(p, len), n == 0) << std::hex << a << " " << b << " len " << len;
        if (n != 0) {
          ASSERT_TRUE(n == 1 && c == kSubChar);
        }
      }
      if (a < 0xF0 || a > 0xF4) continue;
      for (unsigned c3 = 0; c3 < 256; ++c3) {
        p[2] = c3;
        uint32_t c = 0;
        const size_t n = ZQUTF8ToUniChar(p, 3, &c);
        ASSERT_EQ(completable(p, 3), n == 0) << std::hex << a << " " << b << " " << c3;
      }
    }
  }
  uint32_t c;
  EXPECT_EQ(0u, ZQUTF8ToUniChar(p, 0, &c));
}

TEST(UTF, OneCharacterHelpersMatchPython) {
  struct Case {
    uint32_t uc;
    std::string utf8, utf16le, utf16be;
  } cases[] = {
      {0x41, B("A"), B("A\x00"), B("\x00" "A")},
      {0xE9, B("\xC3\xA9"), B("\xE9\x00"), B("\x00\xE9")},
      {0x20AC, B("\xE2\x82\xAC"), B("\xAC "), B(" \xAC")},
      {0xFFFD, B("\xEF\xBF\xBD"), B("\xFD\xFF"), B("\xFF\xFD")},
      {0x1F600, B("\xF0\x9F\x98\x80"), B("=\xD8\x00\xDE"), B("\xD8=\xDE\x00")},
      {0x10FFFF, B("\xF4\x8F\xBF\xBF"), B("\xFF\xDB\xFF\xDF"), B("\xDB\xFF\xDF\xFF")},
      // not scalar values: written as 26
      {0xD800, B("\x1A"), B("\x1A\x00"), B("\x00\x1A")},
      {0x110000, B("\x1A"), B("\x1A\x00"), B("\x00\x1A")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "cases row " << (&c - &cases[0]));
    unsigned char buf[4];
    EXPECT_EQ(c.utf8, std::string(reinterpret_cast<char*>(buf), ZQUniCharToUTF8(c.uc, buf))) << c.uc;
    EXPECT_EQ(c.utf16le, std::string(reinterpret_cast<char*>(buf), ZQUniCharToUTF16LE(c.uc, buf))) << c.uc;
    EXPECT_EQ(c.utf16be, std::string(reinterpret_cast<char*>(buf), ZQUniCharToUTF16BE(c.uc, buf))) << c.uc;
    if (c.uc == 0xD800 || c.uc == 0x110000) continue;
    uint32_t back = 0;
    EXPECT_EQ(c.utf16le.size(), ZQUTF16LEToUniChar(U(c.utf16le), c.utf16le.size(), &back));
    EXPECT_EQ(c.uc, back);
    EXPECT_EQ(c.utf16be.size(), ZQUTF16BEToUniChar(U(c.utf16be), c.utf16be.size(), &back));
    EXPECT_EQ(c.uc, back);
    EXPECT_EQ(0u, ZQUTF16BEToUniChar(U(c.utf16be), c.utf16be.size() - 1, &back));
  }
}

TEST(UTF, WholeStringsStopBeforeACharacterThatDoesNotFit) {
  const uint32_t text[] = {'a', 0xE9, 0x20AC, 0x1F600, 0xD800, 'z'};
  struct Case {
    size_t room;
    std::string utf8;
  } cases[] = {
      {0, ""}, {1, "a"}, {2, "a"}, {3, "a\xC3\xA9"}, {5, "a\xC3\xA9"}, {6, "a\xC3\xA9\xE2\x82\xAC"},
      {9, "a\xC3\xA9\xE2\x82\xAC"}, {10, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {12, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\x1Az"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "cases row " << (&c - &cases[0]));
    unsigned char out[16];
    std::memset(out, 0xEE, sizeof out);
    const size_t n = UnicodeToUTF8(text, 6, out, c.room);
    EXPECT_EQ(c.utf8, std::string(reinterpret_cast<char*>(out), n)) << c.room;
    EXPECT_EQ(0xEE, out[n]) << c.room;
  }

  // Back: a sequence cut by the end of the text is 26 for each byte.
  const std::string utf8 = "a\xC3\xA9\xF0\x9F\x98\x80\x80\xE2\x82";
  const std::vector<uint32_t> all = {'a', 0xE9, 0x1F600, 26, 26, 26};
  for (size_t room = 0; room <= all.size() + 1; ++room) {
    uint32_t out[8] = {};
    const size_t n = UTF8ToUnicode(U(utf8), utf8.size(), out, room);
    EXPECT_EQ(std::min(room, all.size()), n);
    EXPECT_EQ(std::vector<uint32_t>(all.begin(), all.begin() + n), std::vector<uint32_t>(out, out + n));
  }
}

TEST(UTF8, StrlenCountsCharactersAndEachBadByte) {
  struct Case {
    const char* s;
    size_t count;
  } cases[] = {
      {"", 0}, {"abc", 3}, {"caf\xC3\xA9", 4}, {"\xF0\x9F\x98\x80!", 2}, {"\xE2\x82", 2},
      {"\x80\x80", 2}, {"\xC3", 1}, {"\xC0\xAF", 2}, {"\xED\xA0\x80", 3}, {"\xE2\x82\xAC\xE2\x82", 3},
  };
  for (const Case& c : cases) EXPECT_EQ(c.count, ZQUTF8Strlen(c.s)) << c.s;
}

// ---- Case mapping -----------------------------------------------------------------------------

TEST(CaseMapping, CodePointsFollowPythonsOneToOneMappings) {
  // {c, upper, lower}: Python's str.upper / str.lower where they give one
  // character, else c itself.
  struct Case {
    uint32_t c, upper, lower;
  } cases[] = {
      {0x61, 0x41, 0x61},       {0x7A, 0x5A, 0x7A},       {0x40, 0x40, 0x40},       {0x5B, 0x5B, 0x5B},
      {0xE9, 0xC9, 0xE9},       {0xFF, 0x178, 0xFF},      {0xB5, 0x39C, 0xB5},      {0xDF, 0xDF, 0xDF},
      {0xD7, 0xD7, 0xD7},       {0x17F, 0x53, 0x17F},     {0x131, 0x49, 0x131},     {0x130, 0x130, 0x130},
      {0x1C5, 0x1C4, 0x1C6},    {0x3A3, 0x3A3, 0x3C3},    {0x3C2, 0x3A3, 0x3C2},    {0x416, 0x416, 0x436},
      {0x1E9E, 0x1E9E, 0xDF},   {0x212A, 0x212A, 0x6B},   {0x23A, 0x23A, 0x2C65},   {0x2C65, 0x23A, 0x2C65},
      {0x10400, 0x10400, 0x10428}, {0x10428, 0x10400, 0x10428}, {0xFB00, 0xFB00, 0xFB00},
      {0x1F0, 0x1F0, 0x1F0},    {0x10D0, 0x1C90, 0x10D0}, {0x24D0, 0x24B6, 0x24D0}, {0xFF41, 0xFF21, 0xFF41},
      {0x1E900, 0x1E900, 0x1E922}, {0x101, 0x100, 0x101}, {0x100, 0x100, 0x101},  {0x4E00, 0x4E00, 0x4E00},
      {0x10FFFF, 0x10FFFF, 0x10FFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "cases row " << (&c - &cases[0]));
    EXPECT_EQ(c.upper, ZQUniToUpper(c.c)) << std::hex << c.c;
    EXPECT_EQ(c.lower, ZQUniToLower(c.c)) << std::hex << c.c;
  }
}

TEST(CaseMapping, UTF8InPlaceKeepsEveryCharactersLength) {
  // Expected: Python's mapping of each character where it is one character
  // of the same UTF-8 length, else the character unchanged.
  struct Case {
    std::string in, upper, lower;
  } cases[] = {
      {"Stra\xC3\x9F" "e Caf\xC3\xA9 \xC3\xBF", "STRA\xC3\x9F" "E CAF\xC3\x89 \xC5\xB8",
       "stra\xC3\x9F" "e caf\xC3\xA9 \xC3\xBF"},
      {"\xC5\xBF\xC4\xB1\xC4\xB0i", "\xC5\xBF\xC4\xB1\xC4\xB0I", "\xC5\xBF\xC4\xB1\xC4\xB0i"},
      {"\xC7\x85 \xCE\xA3\xCF\x82 \xC7\x88", "\xC7\x84 \xCE\xA3\xCE\xA3 \xC7\x87",
       "\xC7\x86 \xCF\x83\xCF\x82 \xC7\x89"},
      {"\xE1\xBA\x9EK k", "\xE1\xBA\x9EK K", "\xE1\xBA\x9Ek k"},
      {"\xF0\x90\x90\xA8\xF0\x90\x90\x80", "\xF0\x90\x90\x80\xF0\x90\x90\x80", "\xF0\x90\x90\xA8\xF0\x90\x90\xA8"},
      {"\xC8\xBA\xE2\xB1\xA5 \xEA\x9E\xB5", "\xC8\xBA\xE2\xB1\xA5 \xEA\x9E\xB4", "\xC8\xBA\xE2\xB1\xA5 \xEA\x9E\xB5"},
      {"\xD0\x96\xD1\x91\xD0\xBB\xD1\x82\xD1\x8B\xD0\xB9 \xD0\xA4\xD0\x98\xD0\x9D\xD0\x98\xD0\x9A",
       "\xD0\x96\xD0\x81\xD0\x9B\xD0\xA2\xD0\xAB\xD0\x99 \xD0\xA4\xD0\x98\xD0\x9D\xD0\x98\xD0\x9A",
       "\xD0\xB6\xD1\x91\xD0\xBB\xD1\x82\xD1\x8B\xD0\xB9 \xD1\x84\xD0\xB8\xD0\xBD\xD0\xB8\xD0\xBA"},
      {"\xEF\xAC\x80 \xC7\xB0 \xC5\x89", "\xEF\xAC\x80 \xC7\xB0 \xC5\x89", "\xEF\xAC\x80 \xC7\xB0 \xC5\x89"},
      // malformed bytes stay, and a cut character at the end is not read past
      {"a\xFF\xC3(\xED\xA0\x80z\xC3", "A\xFF\xC3(\xED\xA0\x80Z\xC3", "a\xFF\xC3(\xED\xA0\x80z\xC3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "cases row " << (&c - &cases[0]));
    std::string up = c.in, low = c.in;
    ZQUTF8ToUpper(&up[0]);
    ZQUTF8ToLower(&low[0]);
    EXPECT_EQ(c.upper, up) << c.in;
    EXPECT_EQ(c.lower, low) << c.in;
  }
}

TEST(CaseMapping, UTF16UpperJoinsSurrogatePairs) {
  uint16_t s[] = {'a', 0xD801, 0xDC28, 0xD800, 'b', 0xDC28, 0x3C2, 0xDF, 0xFF41, 0xD801};
  const uint16_t want[] = {'A', 0xD801, 0xDC00, 0xD800, 'B', 0xDC28, 0x3A3, 0xDF, 0xFF21, 0xD801};
  ZQUTF16ToUpper(s, 10);
  EXPECT_EQ(0, std::memcmp(want, s, sizeof s));
  uint16_t cut[] = {0xD801, 0xDC28};
  ZQUTF16ToUpper(cut, 1);  // the pair's second unit is outside the count
  EXPECT_EQ(0xDC28, cut[1]);
}

TEST(CaseMapping, TableFoldsDownAndBackUp) {
  // A folding table as Unicode's CaseFolding.txt has it: two characters fold
  // to k and two to mu.
  const tCaseFoldPair fold[] = {{'A', 'a'}, {'K', 'k'}, {0xB5, 0x3BC}, {0x39C, 0x3BC}, {0x212A, 'k'}};
  struct Case {
    std::vector<uint16_t> in, lower, upper;
  } cases[] = {
      {{'A', 'K', 0x212A, 0x39C, 0xB5, 'b', 'a'}, {'a', 'k', 'k', 0x3BC, 0x3BC, 'b', 'a'},
       {'A', 'K', 'K', 0x39C, 0x39C, 'b', 'A'}},
      {{'k', 0x3BC, 'Z'}, {'k', 0x3BC, 'Z'}, {'K', 0x39C, 'Z'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "cases row " << (&c - &cases[0]));
    std::vector<uint16_t> low = c.in, up = c.in;
    ZQTableUTF16ToLower(low.data(), low.size(), fold, 5);
    ZQTableUTF16ToUpper(up.data(), up.size(), fold, 5);
    EXPECT_EQ(c.lower, low);
    EXPECT_EQ(c.upper, up);
  }
  // Without Unicode's answer among them, the first pair that folds there wins.
  const tCaseFoldPair odd[] = {{0x100, 'x'}, {0x200, 'x'}};
  uint16_t s[] = {'x', 0x200};
  ZQTableUTF16ToUpper(s, 2, odd, 2);
  EXPECT_EQ(0x100, s[0]);
  EXPECT_EQ(0x100, s[1]);
  ZQTableUTF16ToLower(s, 2, odd, 0);  // an empty table changes nothing
  EXPECT_EQ(0x100, s[0]);
}

}  // namespace
