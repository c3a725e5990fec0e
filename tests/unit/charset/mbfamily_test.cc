// Conversions within the Japanese, Chinese and Korean multi-byte families.
//
// Expected bytes come from Python 3's codecs (shift_jis, euc_jp,
// iso2022_jp_ext, euc_kr, iso2022_kr, gb2312, gbk, cp949), pasted as
// fixtures. Every call reads from a buffer of exactly the input's size and
// writes into one of exactly the room given, so the sanitizer build catches
// any read or write past either.
#include "charset/mbfamily.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Result of one translation call: the bytes written and the count the translator reports as used;
// tests compare that count with the input length to see what was held back.
struct Result {
  std::string out;
  // consumed is ZQMultiByteFamilyTranslate's return value; anything below the input size must be
  // offered again, with the text that follows, in a later call.
  size_t consumed;
};

// Runs ZQMultiByteFamilyTranslate on vectors of exactly the input size and exactly the room, so a
// read past the input or a write past the room lands outside its block. eol and pos default to
// untranslated line ends and a buffer that holds the whole text.
Result Call(tZQCharset src, tZQCharset dest, const std::string& in, tEOLType eol = lNoTranslate,
           tUINT8 pos = kBufferWholeText, size_t room = 0) {
  // A room of 0 means ample: eight bytes per input byte plus 16, e.g. 40 for "abc". Size then
  // limits the output only where a test passes its own room.
  if (room == 0) room = 8 * in.size() + 16;
  std::vector<unsigned char> input(in.begin(), in.end());
  std::vector<unsigned char> output(room);
  // outLen goes in as the room and comes back as the number of bytes written; only those bytes
  // become Result::out.
  size_t outLen = room;
  const size_t consumed = ZQMultiByteFamilyTranslate(src, dest, input.data(), input.size(),
                                                     output.data(), &outLen, eol, pos);
  // Both bounds are checked on every call: the reported output may not exceed the room and the
  // reported consumption may not exceed the input.
  EXPECT_LE(outLen, room);
  EXPECT_LE(consumed, in.size());
  return {std::string(output.begin(), output.begin() + outLen), consumed};
}

// Convert also requires that every input byte was consumed. The charset pair is reported when that
// fails.
std::string Convert(tZQCharset src, tZQCharset dest, const std::string& in,
                    tEOLType eol = lNoTranslate) {
  Result r = Call(src, dest, in, eol);
  EXPECT_EQ(r.consumed, in.size()) << src << " -> " << dest;
  return r.out;
}

// Spells bytes as upper-case hex pairs separated by spaces, e.g. "\xB0\xA1" gives "B0 A1", so a
// failed comparison of binary text prints readable bytes.
std::string Hex(const std::string& s) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string h;
  for (unsigned char c : s) {
    if (!h.empty()) h += ' ';
    // High nibble, then low nibble: for 0xB0, 0xB0 >> 4 is 11, giving 'B', and 0xB0 & 15 is 0,
    // giving '0'.
    h += kDigits[c >> 4];
    h += kDigits[c & 15];
  }
  return h;
}

// kSub is the byte that the expectations below show for each character or stray byte that cannot
// be carried into the destination.
const std::string kSub = "\x1A";

// ---------------------------------------------------------------------------
// Which pairs belong together.

TEST(MbFamilyPair, MembersOfOneFamilyOnly) {
  struct Case {
    tZQCharset src, dest;
    bool pair;
  };
  // True rows pair members of one family, a member with itself included. False rows mix families
  // or name a charset outside every family; 1252 is false even when paired with itself, while
  // 20001 with itself is true.
  const Case cases[] = {
      {932, 10001, true},   {932, 20001, true},   {20002, 932, true},   {10001, 20002, true},
      {20001, 20001, true}, {936, 20004, true},   {10025, 20014, true}, {20004, 936, true},
      {949, 20003, true},   {10003, 949, true},   {20003, 10003, true},
      {932, 936, false},    {20001, 949, false},  {20002, 20003, false}, {20004, 20003, false},
      {950, 936, false},    {1361, 949, false},   {20009, 20003, false}, {65001, 932, false},
      {1252, 1252, false},  {20000, 932, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ZQMultiByteFamilyPair(c.src, c.dest), c.pair) << c.src << " -> " << c.dest;
}

// Across families the call does nothing: it consumes 0 bytes and outLen comes back 0.
TEST(MbFamilyPair, OutsideOneFamilyNothingIsWritten) {
  Result r = Call(932, 949, "abc");
  EXPECT_EQ(r.consumed, 0u);
  EXPECT_EQ(r.out, "");
}

// ---------------------------------------------------------------------------
// Japanese: agreement with Python, every cell, katakana.

// (shift_jis, euc_jp) of one character, from Python; odd and even rows,
// cells 1, 63, 64 and 94 (the trail-byte seams of the shift form), and the
// lead-byte seams 0x9F/0xE0.
const struct {
  // shift is the character's two-byte code in the shift form; euc is the same character's code,
  // with both bytes at 0xA1 or above in every row.
  const char* shift;
  const char* euc;
} kJapanesePairs[] = {
    {"\x81\x40", "\xA1\xA1"},  // 1-1 ideographic space
    {"\x81\x7E", "\xA1\xDF"},  // 1-63
    {"\x81\x80", "\xA1\xE0"},  // 1-64
    {"\x81\x9E", "\xA1\xFE"},  // 1-94
    {"\x81\x9F", "\xA2\xA1"},  // 2-1
    {"\x81\xFC", "\xA2\xFE"},  // 2-94
    {"\x82\x4F", "\xA3\xB0"},  // 3-16 fullwidth 0
    {"\x82\x9F", "\xA4\xA1"},  // 4-1 hiragana
    {"\x82\xF1", "\xA4\xF3"},  // 4-83
    {"\x83\x40", "\xA5\xA1"},  // 5-1 katakana
    {"\x83\x96", "\xA5\xF6"},  // 5-86
    {"\x83\x9F", "\xA6\xA1"},  // 6-1 Greek
    {"\x83\xD6", "\xA6\xD8"},  // 6-56
    {"\x84\x40", "\xA7\xA1"},  // 7-1 Cyrillic
    {"\x84\x91", "\xA7\xF1"},  // 7-81
    {"\x84\x9F", "\xA8\xA1"},  // 8-1 box drawing
    {"\x84\xBE", "\xA8\xC0"},  // 8-32
    {"\x88\x9F", "\xB0\xA1"},  // 16-1 first kanji
    {"\x88\xFC", "\xB0\xFE"},  // 16-94
    {"\x89\x40", "\xB1\xA1"},  // 17-1
    {"\x89\x7E", "\xB1\xDF"},  // 17-63
    {"\x89\x80", "\xB1\xE0"},  // 17-64
    {"\x89\x9E", "\xB1\xFE"},  // 17-94
    {"\x8F\xFC", "\xBE\xFE"},  // 30-94
    {"\x90\x40", "\xBF\xA1"},  // 31-1
    {"\x98\x40", "\xCF\xA1"},  // 47-1
    {"\x98\x72", "\xCF\xD3"},  // 47-51 last of level 1
    {"\x98\x9F", "\xD0\xA1"},  // 48-1
    {"\x98\xFC", "\xD0\xFE"},  // 48-94
    {"\x9F\x40", "\xDD\xA1"},  // 61-1
    {"\x9F\x9E", "\xDD\xFE"},  // 61-94
    {"\x9F\x9F", "\xDE\xA1"},  // 62-1
    {"\x9F\xFC", "\xDE\xFE"},  // 62-94 last on lead 0x9F
    {"\xE0\x40", "\xDF\xA1"},  // 63-1 first on lead 0xE0
    {"\xE0\x7E", "\xDF\xDF"},  // 63-63
    {"\xE0\x80", "\xDF\xE0"},  // 63-64
    {"\xE0\x9E", "\xDF\xFE"},  // 63-94
    {"\xE0\x9F", "\xE0\xA1"},  // 64-1
    {"\xE0\xFC", "\xE0\xFE"},  // 64-94
    {"\xEA\x40", "\xF3\xA1"},  // 83-1
    {"\xEA\x9E", "\xF3\xFE"},  // 83-94
    {"\xEA\x9F", "\xF4\xA1"},  // 84-1
    {"\xEA\xA4", "\xF4\xA6"},  // 84-6 last of JIS X 0208
};

// Each character is checked alone in three directions. One of them is 20001 to 10001, which the
// rows expect to give the same bytes as 932.
TEST(MbFamilyJapanese, AgreesWithPythonOnEachCharacter) {
  std::string allShift, allEUC;
  for (const auto& p : kJapanesePairs) {
    EXPECT_EQ(Hex(Convert(932, 20001, p.shift)), Hex(p.euc)) << Hex(p.shift);
    EXPECT_EQ(Hex(Convert(20001, 932, p.euc)), Hex(p.shift)) << Hex(p.euc);
    EXPECT_EQ(Hex(Convert(20001, 10001, p.euc)), Hex(p.shift)) << Hex(p.euc);
    // The concatenations are used below to check that a whole text translates to the same bytes as
    // its characters translated one at a time.
    allShift += p.shift;
    allEUC += p.euc;
  }
  // The same as one text: no state leaks from one character to the next.
  EXPECT_EQ(Convert(932, 20001, allShift), allEUC);
  // 10001 as source reads the same shift bytes as 932 and gives the same EUC text.
  EXPECT_EQ(Convert(10001, 20001, allShift), allEUC);
  EXPECT_EQ(Convert(20001, 932, allEUC), allShift);
  // A round trip through the 7-bit form 20002 must give back the exact shift text.
  EXPECT_EQ(Convert(20002, 932, Convert(932, 20002, allShift)), allShift);
}

// Shift_JIS is order-preserving: walking every two-byte shift code with a
// JIS X 0208 row in byte order must visit every row/cell exactly once, in
// order. Together with the fixture above this pins the whole arithmetic.
TEST(MbFamilyJapanese, EveryCellInOrderAndBackThroughEachForm) {
  // Builds every shift code with a row. Leads run 0x81-0x9F (31) and 0xE0-0xEF (16), and each
  // takes trails 0x40-0xFC except 0x7F (188). 47 leads times 188 trails is 8836, which is 94 x 94,
  // so each lead covers two rows.
  std::string shift;
  for (int lead = 0x81; lead <= 0xEF; ++lead) {
    if (lead >= 0xA0 && lead <= 0xDF) continue;
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      if (trail == 0x7F) continue;
      shift += static_cast<char>(lead);
      shift += static_cast<char>(trail);
    }
  }
  // Two bytes per code: 17672 bytes.
  ASSERT_EQ(shift.size(), 2u * 94 * 94);

  const std::string euc = Convert(932, 20001, shift);
  // Equal sizes mean each shift pair became one two-byte EUC pair, with no kSub and no dropped
  // byte.
  ASSERT_EQ(euc.size(), shift.size());
  int expectRow = 1, expectCell = 1;
  for (size_t i = 0; i < euc.size(); i += 2) {
    // Each EUC byte minus 0xA0 gives a row or cell from 1 to 94, e.g. 0xB0 0xA1 is row 16 cell 1.
    const int row = static_cast<unsigned char>(euc[i]) - 0xA0;
    const int cell = static_cast<unsigned char>(euc[i + 1]) - 0xA0;
    ASSERT_EQ(row, expectRow) << "shift " << Hex(shift.substr(i, 2));
    ASSERT_EQ(cell, expectCell) << "shift " << Hex(shift.substr(i, 2));
    // After cell 94 the expected cell wraps to 1 of the next row, so one misplaced code anywhere
    // breaks the sequence.
    if (++expectCell > 94) {
      expectCell = 1;
      ++expectRow;
    }
  }

  // EXPECT_TRUE on == reports only the outcome, not two 17672-byte strings.
  EXPECT_TRUE(Convert(20001, 932, euc) == shift);
  // One escape opens the 7-bit run and one closes it, 3 bytes each, with the row/cell pairs in
  // between.
  const std::string seven = Convert(20001, 20002, euc);
  // One run: the escape in, 94x94 row/cell pairs, the escape out.
  EXPECT_EQ(seven.size(), 3 + euc.size() + 3);
  // The 7-bit text must read back into both 8-bit forms, and the shift form must write it
  // directly.
  EXPECT_TRUE(Convert(20002, 20001, seven) == euc);
  EXPECT_TRUE(Convert(20002, 932, seven) == shift);
  EXPECT_TRUE(Convert(932, 20002, shift) == seven);
}

TEST(MbFamilyJapanese, HalfWidthKatakanaInEachForm) {
  // seven opens with ESC ( I, the escape the cases use for half-width katakana in the 7-bit form.
  std::string shift, euc, seven = "\x1B(I";
  // Bytes 0xA1-0xDF are 63 characters. The shift form keeps each byte, EUC puts 0x8E before it,
  // and the 7-bit form takes the byte minus 0x80 (0x21-0x5F).
  for (int c = 0xA1; c <= 0xDF; ++c) {
    shift += static_cast<char>(c);
    euc += '\x8E';
    euc += static_cast<char>(c);
    seven += static_cast<char>(c - 0x80);
  }
  // The run closes with ESC ( J, the escape this translator writes for one-byte text.
  seven += "\x1B(J";
  EXPECT_EQ(Hex(Convert(932, 20001, shift)), Hex(euc));
  EXPECT_EQ(Hex(Convert(20001, 932, euc)), Hex(shift));
  EXPECT_EQ(Hex(Convert(932, 20002, shift)), Hex(seven));
  EXPECT_EQ(Hex(Convert(20001, 20002, euc)), Hex(seven));
  EXPECT_EQ(Hex(Convert(20002, 932, seven)), Hex(shift));
  EXPECT_EQ(Hex(Convert(20002, 20001, seven)), Hex(euc));
}

// "Mail: <kanji, hiragana, katakana>\r\n<half-width katakana> and <kanji>."
const std::string kPyISO2022JP =  // Python iso2022_jp_ext
    "Mail: \x1B$BF|K\x5C" "8l$N%F%-%9%H\x1B(B\x0D\x0A\x1B(I6@6E\x1B(B and \x1B$B4A;z\x1B(B.";
const std::string kPyEUCJP =  // Python euc_jp
    "Mail: \xC6\xFC\xCB\xDC\xB8\xEC\xA4\xCE\xA5\xC6\xA5\xAD\xA5\xB9\xA5\xC8\x0D\x0A"
    "\x8E\xB6\x8E\xC0\x8E\xB6\x8E\xC5 and \xB4\xC1\xBB\xFA.";
const std::string kPyShiftJIS =  // Python shift_jis
    "Mail: \x93\xFA\x96{\x8C\xEA\x82\xCC\x83" "e\x83L\x83X\x83g\x0D\x0A"
    "\xB6\xC0\xB6\xC5 and \x8A\xBF\x8E\x9A.";
// Python's escapes, but one-byte text is announced with ESC ( J.
const std::string kOurISO2022JP =
    "Mail: \x1B$BF|K\x5C" "8l$N%F%-%9%H\x1B(J\x0D\x0A\x1B(I6@6E\x1B(J and \x1B$B4A;z\x1B(J.";

// Python's 7-bit text must decode to Python's 8-bit forms. Encoding to 7 bits matches
// kOurISO2022JP, which differs from Python only in how one-byte text is announced.
TEST(MbFamilyJapanese, SevenBitTextFromPython) {
  EXPECT_EQ(Hex(Convert(20002, 20001, kPyISO2022JP)), Hex(kPyEUCJP));
  EXPECT_EQ(Hex(Convert(20002, 932, kPyISO2022JP)), Hex(kPyShiftJIS));
  EXPECT_EQ(Hex(Convert(20001, 20002, kPyEUCJP)), Hex(kOurISO2022JP));
  EXPECT_EQ(Hex(Convert(932, 20002, kPyShiftJIS)), Hex(kOurISO2022JP));
  EXPECT_EQ(Hex(Convert(932, 20001, kPyShiftJIS)), Hex(kPyEUCJP));
  EXPECT_EQ(Hex(Convert(20001, 932, kPyEUCJP)), Hex(kPyShiftJIS));
}

// ---------------------------------------------------------------------------
// Korean and Chinese.

// "<Hangul> <Hangul>\r\n<Hangul> <Hangul> <Hangul>"
const std::string kPyISO2022KR =  // Python iso2022_kr: header, SO/SI
    "\x1B$)C\x0EGQ19>n\x0F \x0E" "EX=:F.\x0F\x0D\x0A\x0E" "5N\x0F \x0E" "9xB0\x0F \x0E" "AY\x0F";
const std::string kPyEUCKR =  // Python euc_kr
    "\xC7\xD1\xB1\xB9\xBE\xEE \xC5\xD8\xBD\xBA\xC6\xAE\x0D\x0A\xB5\xCE \xB9\xF8\xC2\xB0 \xC1\xD9";
// The translator's own Korean 7-bit output has no header and no SO/SI. Each Hangul run opens with
// ESC $ ( C and closes with ESC ( B before the space or line end that follows it.
const std::string kOurKorean7 =
    "\x1B$(CGQ19>n\x1B(B \x1B$(CEX=:F.\x1B(B\x0D\x0A\x1B$(C5N\x1B(B \x1B$(C9xB0\x1B(B "
    "\x1B$(CAY\x1B(B";

// Both Python's header-and-SO/SI form and the translator's own escapes decode to the same EUC
// bytes; 949 to 10003 keeps every byte.
TEST(MbFamilyKorean, SevenBitTextFromPython) {
  EXPECT_EQ(Hex(Convert(20003, 949, kPyISO2022KR)), Hex(kPyEUCKR));
  EXPECT_EQ(Hex(Convert(20003, 10003, kPyISO2022KR)), Hex(kPyEUCKR));
  EXPECT_EQ(Hex(Convert(949, 20003, kPyEUCKR)), Hex(kOurKorean7));
  EXPECT_EQ(Hex(Convert(20003, 949, kOurKorean7)), Hex(kPyEUCKR));
  EXPECT_EQ(Hex(Convert(949, 10003, kPyEUCKR)), Hex(kPyEUCKR));
}

// 936, 10025 and 20014 each write the same 7-bit text from these bytes and read it back, so the
// three agree on this part of the code space.
TEST(MbFamilyChinese, GB2312TextThroughSevenBits) {
  const std::string gb = "\xD6\xD0\xCE\xC4 text \xBA\xBA\xD7\xD6";  // Python gb2312
  const std::string seven = "\x1B$(AVPND\x1B(B text \x1B$(A::WV\x1B(B";
  for (tZQCharset cs : {936, 10025, 20014}) {
    EXPECT_EQ(Hex(Convert(cs, 20004, gb)), Hex(seven)) << cs;
    EXPECT_EQ(Hex(Convert(20004, cs, seven)), Hex(gb)) << cs;
  }
}

// ---------------------------------------------------------------------------
// Escapes, malformed input, unmappable codes: one row per behaviour.

struct CaseRow {
  // what labels the row; pos says whether the buffer ends the text; out and consumed are the exact
  // expected bytes and count.
  const char* what;
  tZQCharset src, dest;
  std::string in;
  tUINT8 pos;
  std::string out;
  size_t consumed;
};

// Each row runs with line ends untranslated, so only escapes, cuts and unmappable codes affect the
// result.
void CheckCases(const std::vector<CaseRow>& cases) {
  for (const CaseRow& c : cases) {
    SCOPED_TRACE(::testing::Message() << "cases row " << (&c - &cases[0]));
    Result r = Call(c.src, c.dest, c.in, lNoTranslate, c.pos);
    EXPECT_EQ(Hex(r.out), Hex(c.out)) << c.what;
    EXPECT_EQ(r.consumed, c.consumed) << c.what;
  }
}

// With kPart the translator may leave a trailing incomplete character, escape, CR or open run
// unconsumed for the next call. With kEnd every byte is settled, and an unfinished character
// becomes kSub.
constexpr tUINT8 kPart = kBufferStartsText;  // a buffer that does not end the text
constexpr tUINT8 kEnd = kBufferWholeText;

TEST(MbFamilyCases, ShiftSource) {
  // In a partial buffer a lead with no trail stays unconsumed (1 of 2 bytes). At the end of the
  // text it becomes one kSub. A lead followed by a byte that cannot trail gives kSub for the lead
  // alone, and that byte is read afresh, so a CR or 0x7F survives. Copying between 932 and 10001
  // keeps even stray bytes, but it still holds back a cut lead in a partial buffer.
  CheckCases({
      {"lead cut by a partial buffer waits", 932, 20001, "a\x88", kPart, "a", 1},
      {"lead cut by the end of the text", 932, 20001, "a\x88", kEnd, "a" + kSub, 2},
      {"lead with a control trail: lead only", 932, 20001, "\x88\x0D" "b", kEnd, kSub + "\x0D" "b", 3},
      {"lead with trail 0x7F", 932, 20001, "\x88\x7F", kEnd, kSub + "\x7F", 2},
      {"lead with trail 0xFD", 932, 20001, "\x88\xFD", kEnd, kSub + kSub, 2},
      {"user-defined area: one SUB", 932, 20001, "\xF0\x40" "a", kEnd, kSub + "a", 3},
      {"vendor row 115+: one SUB", 932, 20002, "\xFA\x40\xFC\xFC", kEnd, kSub + kSub, 4},
      {"vendor row 89 converts", 932, 20001, "\xED\x40", kEnd, "\xF9\xA1", 2},
      {"single 0x80 0xA0 0xFD-0xFF", 932, 20001, "\x80\xA0\xFD\xFE\xFF", kEnd,
       kSub + kSub + kSub + kSub + kSub, 5},
      {"ESC from 8-bit text in 7-bit output", 932, 20002, "a\x1B$B\x0E\x0F", kEnd,
       "a" + kSub + "$B" + kSub + kSub, 6},
      {"copy keeps stray bytes", 932, 10001, "\x80\xA0\xFD\x88\x0D\xF0\x40", kEnd,
       "\x80\xA0\xFD\x88\x0D\xF0\x40", 7},
      {"copy holds a cut lead back", 10001, 932, "ab\x88", kPart, "ab", 2},
      {"copy keeps a lone final lead", 10001, 932, "ab\x88", kEnd, "ab\x88", 3},
  });
}

TEST(MbFamilyCases, EUCSource) {
  // JIS X 0212 three-byte codes are copied within 20001 and become one kSub elsewhere. Cut ones
  // wait in a partial buffer and give one kSub per byte at the end. A bad byte after a prefix
  // gives kSub for the prefix, and the bytes after it are read again. In 7-bit output a two-byte
  // run opens with ESC $ B and closes with ESC ( J before a space, a kSub or the end.
  CheckCases({
      {"JIS X 0212 has no shift code", 20001, 932, "a\x8F\xB0\xA1" "b", kEnd, "a" + kSub + "b", 5},
      {"JIS X 0212 has no 7-bit code", 20001, 20002, "\x8F\xB0\xA1", kEnd, kSub, 3},
      {"JIS X 0212 copies", 20001, 20001, "\x8F\xB0\xA1", kEnd, "\x8F\xB0\xA1", 3},
      {"JIS X 0212 cut waits", 20001, 932, "a\x8F\xB0", kPart, "a", 1},
      {"JIS X 0212 cut at the end", 20001, 932, "a\x8F\xB0", kEnd, "a" + kSub + kSub, 3},
      {"JIS X 0212 bad third byte", 20001, 932, "\x8F\xB0" "a", kEnd, kSub + kSub + "a", 3},
      {"katakana prefix, bad trail", 20001, 932, "\x8E\xE0\xA1", kEnd, kSub + "\xE0\x9F", 3},
      {"katakana prefix cut waits", 20001, 932, "\x8E", kPart, "", 0},
      {"two-byte cut waits", 20001, 932, "\xA4", kPart, "", 0},
      {"two-byte cut at the end", 20001, 932, "\xA4", kEnd, kSub, 1},
      {"two-byte with ASCII trail", 20001, 932, "\xA4" "a", kEnd, kSub + "a", 2},
      {"bytes that lead nothing", 20001, 932, "\x80\x8D\xA0\xFF", kEnd, kSub + kSub + kSub + kSub, 4},
      {"two-byte run closes at the end", 20001, 20002, "\xB0\xA1", kEnd, "\x1B$B0!\x1B(J", 2},
      {"katakana to kanji without a stop", 20001, 20002, "\x8E\xB1\xB0\xA1", kEnd,
       "\x1B(I1\x1B$B0!\x1B(J", 4},
      {"space leaves the two-byte run", 20001, 20002, "\xB0\xA1 \xB0\xA1", kEnd,
       "\x1B$B0!\x1B(J \x1B$B0!\x1B(J", 5},
      {"SUB leaves the two-byte run", 20001, 20002, "\xB0\xA1\x8F\xB0\xA1", kEnd,
       "\x1B$B0!\x1B(J" + kSub, 5},
  });
}

// Extension codes are copied between 8-bit members but give one kSub for the pair in 7-bit output.
// A lead whose next byte cannot trail gives kSub for the lead alone. A cut lead waits in a partial
// buffer and becomes kSub at the end.
TEST(MbFamilyCases, WideSource) {
  CheckCases({
      {"GBK extension has no 7-bit code", 936, 20004, "\x81\x40" "a", kEnd, kSub + "a", 3},
      {"GBK trail below 0xA1", 20014, 20004, "\xB0\x41", kEnd, kSub, 2},
      {"GBK copies between 8-bit members", 936, 20014, "\x81\x40\xB0\xA1", kEnd, "\x81\x40\xB0\xA1", 4},
      {"UHC extension has no 7-bit code", 949, 20003, "\x81\x41", kEnd, kSub, 2},
      {"UHC copies", 949, 10003, "\x81\x41", kEnd, "\x81\x41", 2},
      {"lead with a digit trail", 936, 20004, "\x81" "1", kEnd, kSub + "1", 2},
      {"0x80 and 0xFF stand alone", 936, 20004, "\x80\xFF", kEnd, kSub + kSub, 2},
      {"lead cut waits", 949, 20003, "a\xB0", kPart, "a", 1},
      {"lead cut at the end", 949, 20003, "a\xB0", kEnd, "a" + kSub, 2},
  });
}

// The reader takes several escapes for one set: ESC $ @ and ESC $ A as the two-byte set, and ESC (
// J and ESC ( B as one-byte text. It also accepts SO/SI with or without a designation. An unknown
// escape gives kSub for the ESC only, and its other bytes pass as text. In a partial buffer an
// open run with text before it is given back whole, but a run that starts the buffer is kept.
TEST(MbFamilyCases, SevenBitSource) {
  CheckCases({
      {"ESC $ @ is the two-byte set", 20002, 20001, "\x1B$@0!", kEnd, "\xB0\xA1", 5},
      {"ESC $ A taken as the two-byte set", 20002, 20001, "\x1B$A0!", kEnd, "\xB0\xA1", 5},
      {"ESC ( J and ESC ( B are one-byte", 20002, 20001, "\x1B$B0!\x1B(Ja\x1B$B0!\x1B(Bb", kEnd,
       "\xB0\xA1" "a\xB0\xA1" "b", 18},
      {"ESC $ ( D is JIS X 0212", 20002, 20001, "\x1B$(D0!\x1B(B", kEnd, "\x8F\xB0\xA1", 9},
      {"JIS X 0212 to shift", 20002, 932, "\x1B$(D0!\x1B(B", kEnd, kSub, 9},
      {"ESC $ ( C for Korean", 20003, 949, "\x1B$(C0!\x1B(B", kEnd, "\xB0\xA1", 9},
      {"ESC $ ( A for Chinese", 20004, 936, "\x1B$(A0!\x1B(B", kEnd, "\xB0\xA1", 9},
      {"SO without a designation", 20003, 949, "\x0E" "0!\x0F" "a", kEnd, "\xB0\xA1" "a", 5},
      {"ESC $ ) A then SO", 20004, 936, "\x1B$)A\x0E" "0!\x0F", kEnd, "\xB0\xA1", 8},
      {"a G1 designation leaves G0 alone", 20003, 949, "\x1B$(C0!\x1B$)C0!", kEnd, "\xB0\xA1\xB0\xA1", 12},
      {"SI keeps the designated G0", 20002, 20001, "\x1B$B\x0E\x0F" "0!", kEnd, "\xB0\xA1", 7},
      {"katakana in Chinese", 20004, 936, "\x1B(I1\x1B(B", kEnd, kSub, 7},
      {"katakana 0x60-0x7E invalid", 20002, 932, "\x1B(I1`", kEnd, "\xB1" + kSub, 5},
      {"unknown escape: SUB for ESC", 20002, 20001, "\x1Bxa", kEnd, kSub + "xa", 3},
      {"unknown second byte", 20002, 20001, "\x1B$Z", kEnd, kSub + "$Z", 3},
      {"ESC cut waits", 20002, 20001, "a\x1B", kPart, "a", 1},
      {"ESC $ cut waits", 20002, 20001, "a\x1B$", kPart, "a", 1},
      {"ESC $ ( cut waits", 20002, 20001, "a\x1B$(", kPart, "a", 1},
      {"ESC cut at the end", 20002, 20001, "a\x1B$(", kEnd, "a" + kSub + "$(", 4},
      {"half a pair waits", 20002, 20001, "\x1B$B0!0", kPart, "\xB0\xA1", 5},
      {"half a pair at the end", 20002, 20001, "\x1B$B0!0", kEnd, "\xB0\xA1" + kSub, 6},
      {"pair with a control second byte", 20002, 20001, "\x1B$B0\x0D", kEnd, kSub + "\x0D", 5},
      {"space and controls in a run", 20002, 20001, "\x1B$B0! 0!\x09", kEnd, "\xB0\xA1 \xB0\xA1\x09", 9},
      {"high bytes", 20002, 20001, "\xB1\xFF", kEnd, kSub + kSub, 2},
      {"7-bit to 7-bit: canonical escapes", 20002, 20002, "\x1B$@0!\x1B(Ba", kEnd,
       "\x1B$B0!\x1B(Ja", 9},
      {"unterminated run is closed", 20003, 20003, "\x1B$(C0!", kEnd, "\x1B$(C0!\x1B(B", 6},
      {"a partial buffer gives back an open run", 20002, 20001, "ab\x1B$B0!", kPart, "ab", 2},
      {"... unless nothing comes before it", 20002, 20001, "\x1B$B0!", kPart, "\xB0\xA1", 5},
      {"a run closed in the buffer stands", 20002, 20001, "\x1B$B0!\x1B(B", kPart, "\xB0\xA1", 8},
  });
}

// ---------------------------------------------------------------------------
// Line ends.

TEST(MbFamilyLineEnds, EachModeForEachKindOfPair) {
  // CR, LF, CR LF each one line end; a final CR; an EUC or shift kanji
  // between them (7-bit output must leave the run before a line end).
  struct Pair {
    tZQCharset src, dest;
    std::string kanji;  // the source's code for row 16 cell 1
    std::string out;    // the destination's
  };
  // kanji is row 16 cell 1 in each source. Rows with a 7-bit side show the escapes around it.
  const Pair pairs[] = {
      {932, 20001, "\x88\x9F", "\xB0\xA1"},
      {20001, 932, "\xB0\xA1", "\x88\x9F"},
      {932, 10001, "\x88\x9F", "\x88\x9F"},
      {20001, 20002, "\xB0\xA1", "\x1B$B0!\x1B(J"},
      {20002, 20001, "\x1B$B0!\x1B(B", "\xB0\xA1"},
      {949, 10003, "\xB0\xA1", "\xB0\xA1"},
  };
  struct Mode {
    tEOLType eol;
    const char* le;  // what each line end becomes
  };
  // The three modes that rewrite line ends, each with the bytes every line end should become.
  const Mode modes[] = {{lCarriageReturn, "\r"}, {lLineFeed, "\n"}, {lCRLF, "\r\n"}};
  for (const Pair& p : pairs) {
    SCOPED_TRACE(::testing::Message() << "pairs row " << (&p - &pairs[0]));
    const std::string k = p.kanji, o = p.out;
    // Four line ends: CR, LF, CR LF and a final CR, each expected to become le.
    const std::string in = k + "\r" + k + "\n" + k + "\r\n" + k + "\r";
    for (const Mode& m : modes) {
      SCOPED_TRACE(::testing::Message() << "modes row " << (&m - &modes[0]));
      const std::string le = m.le;
      Result whole = Call(p.src, p.dest, in, m.eol, kEnd);
      EXPECT_EQ(Hex(whole.out), Hex(o + le + o + le + o + le + o + le)) << p.src << "->" << p.dest;
      EXPECT_EQ(whole.consumed, in.size());
      // A CR ending a partial buffer waits for a possible LF.
      Result part = Call(p.src, p.dest, in, m.eol, kPart);
      EXPECT_EQ(Hex(part.out), Hex(o + le + o + le + o + le + o)) << p.src << "->" << p.dest;
      // Only the final CR is left unconsumed, so the output lacks the last le.
      EXPECT_EQ(part.consumed, in.size() - 1);
    }
    // With lNoTranslate even the final CR is consumed from a partial buffer, because a following
    // LF would change nothing.
    Result raw = Call(p.src, p.dest, in, lNoTranslate, kPart);
    EXPECT_EQ(Hex(raw.out), Hex(o + "\r" + o + "\n" + o + "\r\n" + o + "\r"));
    EXPECT_EQ(raw.consumed, in.size());
  }
}

TEST(MbFamilyLineEnds, MatchModesResolveFromTheCharsets) {
  // 10001 ends lines with CR, 932 and 20001 with CR LF.
  EXPECT_EQ(Convert(932, 10001, "a\r\nb\nc", lMatchDestination), "a\rb\rc");
  EXPECT_EQ(Convert(10001, 20001, "a\rb", lMatchDestination), "a\r\nb");
  // lMatchSource writes the source's ending, here 10001's CR, for the LF.
  EXPECT_EQ(Convert(10001, 20001, "a\nb", lMatchSource), "a\rb");
  // lNoTranslateValidate passes these CR and LF through unchanged.
  EXPECT_EQ(Convert(932, 20001, "a\rb\n", lNoTranslateValidate), "a\rb\n");
}

TEST(MbFamilyLineEnds, ALineEndThatDoesNotFitStops) {
  // "a" CR LF with room for "a" CR only: the line end waits whole.
  Result r = Call(932, 20001, "a\r\nb", lCRLF, kEnd, 2);
  EXPECT_EQ(r.out, "a");
  EXPECT_EQ(r.consumed, 1u);
  // "a" plus CR LF fills 3 bytes exactly. That consumes "a" and the LF (2), and "b" waits.
  r = Call(932, 20001, "a\nb", lCRLF, kEnd, 3);
  EXPECT_EQ(r.out, "a\r\n");
  EXPECT_EQ(r.consumed, 2u);
}

// ---------------------------------------------------------------------------
// Cut input and short output: every cut point, every room size.

struct Text {
  // src is the text's charset; euc is the family's 8-bit member used by Comparable.
  tZQCharset src;
  std::string text;
  tZQCharset euc;  // the family's 8-bit member, to compare 7-bit output
};

// Each text is a fixture followed by bytes the cases show to be hard (a user-defined code, a lone
// lead, a JIS X 0212 code, an open run, an extension code) and a final CR, so cuts and short rooms
// meet each of them.
const std::vector<Text>& MixedTexts() {
  static const std::vector<Text> texts = {
      {932, kPyShiftJIS + "\xF0\x40\x88\r", 20001},
      {20001, kPyEUCJP + "\x8F\xB0\xA1\x8E\xB1\r", 20001},
      {20002, kPyISO2022JP + "\x1B$B0!\r", 20001},
      {20003, kPyISO2022KR + "\r", 949},
      {949, kPyEUCKR + "\x81\x41\r", 949},
  };
  return texts;
}

// Lists the charsets that pair with cs, cs included. Anything outside the first two families gets
// the list MbFamilyChinese uses.
std::vector<tZQCharset> FamilyOf(tZQCharset cs) {
  if (cs == 932 || cs == 20001 || cs == 20002) return {932, 10001, 20001, 20002};
  if (cs == 949 || cs == 20003) return {949, 10003, 20003};
  return {936, 10025, 20014, 20004};
}

// The 7-bit members, whose output is framed by escapes.
bool IsSevenBit(tZQCharset cs) { return cs == 20002 || cs == 20003 || cs == 20004; }

// 7-bit output of separate calls carries its escapes twice; compare texts in
// the 8-bit form.
std::string Comparable(tZQCharset cs, tZQCharset euc, const std::string& s) {
  // Translates 7-bit output into the family's 8-bit member; 8-bit output is returned as it is.
  return IsSevenBit(cs) ? Convert(cs, euc, s, lNoTranslate) : s;
}

// For every text, destination and cut point, a partial first call plus a final call on the rest
// must give the same text as one call.
TEST(MbFamilyLimits, InputCutAtEveryByte) {
  for (const Text& t : MixedTexts()) {
    for (tZQCharset dest : FamilyOf(t.src)) {
      const std::string whole = Convert(t.src, dest, t.text, lLineFeed);
      for (size_t cut = 0; cut <= t.text.size(); ++cut) {
        Result first = Call(t.src, dest, t.text.substr(0, cut), lLineFeed, kPart);
        ASSERT_LE(first.consumed, cut);
        // Nothing is held back but the last character, escape or CR, or an
        // open 7-bit run.
        if (!IsSevenBit(t.src)) {
          // For 8-bit sources at most three bytes wait. That is enough for the longest code here,
          // a three-byte JIS X 0212 code. 7-bit sources can give back a whole open run, so they
          // get no bound.
          EXPECT_GE(first.consumed + 3, cut);
        }
        // The second call starts where the first stopped and, as the end of the text, must use
        // everything.
        Result rest = Call(t.src, dest, t.text.substr(first.consumed), lLineFeed, kEnd);
        EXPECT_EQ(rest.consumed, t.text.size() - first.consumed);
        // Both sides go through Comparable, because each call opens and closes its own 7-bit runs.
        EXPECT_EQ(Hex(Comparable(dest, t.euc, first.out + rest.out)),
                  Hex(Comparable(dest, t.euc, whole)))
            << t.src << " -> " << dest << " cut at " << cut;
      }
    }
  }
}

// Every room from 1 byte up to one more than the whole translation, with CR LF line ends.
TEST(MbFamilyLimits, EveryRoomSize) {
  for (const Text& t : MixedTexts()) {
    for (tZQCharset dest : FamilyOf(t.src)) {
      const std::string whole = Convert(t.src, dest, t.text, lCRLF);
      for (size_t room = 1; room <= whole.size() + 1; ++room) {
        Result r = Call(t.src, dest, t.text, lCRLF, kEnd, room);
        const std::string where = std::to_string(t.src) + " -> " + std::to_string(dest) +
                                  " room " + std::to_string(room);
        // What was written is exactly the translation of what was consumed:
        // no half character, no half escape, a closed 7-bit run.
        EXPECT_EQ(Hex(r.out), Hex(Convert(t.src, dest, t.text.substr(0, r.consumed), lCRLF)))
            << where;
        // 9 bytes hold the largest unit these outputs need: a four-byte escape, a two-byte code
        // and a three-byte close, as in ESC $ ( C, a pair, ESC ( B. A smaller room may consume
        // nothing.
        if (room >= 9) {
          EXPECT_GT(r.consumed, 0u) << where;
        }
        // Once the room reaches the whole output's size, all input must be consumed.
        if (room >= whole.size()) {
          EXPECT_EQ(r.consumed, t.text.size()) << where;
        }
        // The rest is translated with ample room and joined to the first part for comparison.
        Result rest = Call(t.src, dest, t.text.substr(r.consumed), lCRLF, kEnd);
        EXPECT_EQ(Hex(Comparable(dest, t.euc, r.out + rest.out)),
                  Hex(Comparable(dest, t.euc, whole)))
            << where;
      }
    }
  }
}

TEST(MbFamilyLimits, NoRoomOrNoInput) {
  unsigned char in[] = {'a'};
  unsigned char out[4];
  size_t outLen = 0;
  // An outLen of 0 means no room: nothing is consumed and outLen stays 0.
  EXPECT_EQ(ZQMultiByteFamilyTranslate(932, 20001, in, 1, out, &outLen, lCRLF, kEnd), 0u);
  EXPECT_EQ(outLen, 0u);
  outLen = sizeof out;
  // Zero input length consumes nothing and writes nothing.
  EXPECT_EQ(ZQMultiByteFamilyTranslate(932, 20001, in, 0, out, &outLen, lCRLF, kEnd), 0u);
  EXPECT_EQ(outLen, 0u);
  outLen = sizeof out;
  // A null input with length 1 is handled like empty input.
  EXPECT_EQ(ZQMultiByteFamilyTranslate(932, 20001, nullptr, 1, out, &outLen, lCRLF, kEnd), 0u);
  EXPECT_EQ(outLen, 0u);
  // A two-byte character needs its escapes in and out: 3 + 2 + 3.
  Result r = Call(20001, 20002, "\xB0\xA1", lCRLF, kEnd, 7);
  // Room 7 is one short of 3 + 2 + 3, so nothing is written, not even the opening escape.
  EXPECT_EQ(r.consumed, 0u);
  EXPECT_EQ(r.out, "");
  // Room 8 fits the escapes and the pair exactly.
  r = Call(20001, 20002, "\xB0\xA1", lCRLF, kEnd, 8);
  EXPECT_EQ(r.consumed, 2u);
  r = Call(936, 20004, "\xB0\xA1", lCRLF, kEnd, 8);  // ESC $ ( A is four bytes
  EXPECT_EQ(r.consumed, 0u);
}

// ---------------------------------------------------------------------------

TEST(MbFamilyValidate, ShiftFormStructure) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  // Only structure is checked. Single bytes 0x80, 0xA0 and 0xFD-0xFF, half-width katakana, and
  // user-defined or vendor pairs (F0 40, FC FC) pass. A lead at the end, or one followed by 0x7F,
  // 0x3F, 0xFD or a control byte, fails.
  const Case cases[] = {
      {"", true},
      {"plain ASCII\r\n", true},
      {kPyShiftJIS, true},
      {"\xB1\xDF\xA1", true},            // half-width katakana
      {"\x80\xA0\xFD\xFE\xFF", true},    // Macintosh single bytes
      {"\x81\x40\xEF\xFC\xF0\x40\xFC\xFC", true},
      {"\x88", false},                   // lead at the end
      {"a\x88\x9F\x88", false},
      {"\x88\x7F", false},               // DEL is no trail
      {"\x88\x3F", false},
      {"\x88\xFD", false},
      {"\x88\x0D\x0A", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "cases row " << (&c - &cases[0]));
    // ValidateShiftJIS takes unsigned bytes, so the string's chars are reinterpreted in place.
    const auto* p = reinterpret_cast<const unsigned char*>(c.bytes.data());
    EXPECT_EQ(ValidateShiftJIS(p, c.bytes.size()), c.valid) << Hex(c.bytes);
  }
  // A null pointer with length 0 counts as empty and so valid.
  EXPECT_TRUE(ValidateShiftJIS(nullptr, 0));
}

}  // namespace
