/*
 * Holds the constant map from charset code to traits and answers each lookup with one load. Three
 * constexpr builders fill a row's class flags from its kind. One-byte rows are neither Unicode nor
 * multi-byte, Unicode rows are both, and multi-byte rows are multi-byte and step by characters.
 * Compile-time checks keep the rows strictly ascending with each code once. A 65536-entry index,
 * built by the compiler, maps every code to its row number or to 255, and CharsetTraits falls back
 * to a one-byte ecpOther row that carries the code asked for.
 */
#include "charset/charset_traits.h"

namespace {

using F = tCoderForm;
using Fam = tMBFamily;
using Form = tMBForm;

// One-byte rows have no lead bytes, no family and no table redirect. Passing F::kEUC, as 20009 and
// 20013 do, changes only the coder, so IsMultiByte stays false for them.
constexpr tCharsetTraits OneByte(tZQCharset cs, tCharsetPlatform platform, F coder = F::kOneByte) {
  return {cs, false, false, false, platform, coder, nullptr, Fam::kNone, Form::kNone, 0};
}

// stepByChar defaults to true, and only the 65000 row passes false.
constexpr tCharsetTraits Unicode(tZQCharset cs, F coder, bool stepByChar = true) {
  return {cs, true, true, stepByChar, ecpUnicode, coder, nullptr, Fam::kNone, Form::kNone, 0};
}

// When unicodeTable is 0 the row reads its own tables; 20001 passes 20002, and 20014 passes 936.
constexpr tCharsetTraits MultiByte(tZQCharset cs, tCharsetPlatform platform, F coder,
                                   const tByteClasses* stringLeads, Fam family = Fam::kNone,
                                   Form form = Form::kNone, tZQCharset unicodeTable = 0) {
  return {cs, false, true, true, platform, coder, stringLeads, family, form, unicodeTable};
}

// Ascending by code.
constexpr tCharsetTraits kTraits[] = {
    OneByte(437, ecpDOS),
    OneByte(708, ecpDOS),
    OneByte(709, ecpDOS),
    OneByte(710, ecpDOS),
    OneByte(711, ecpDOS),
    OneByte(720, ecpDOS),
    OneByte(737, ecpDOS),
    OneByte(775, ecpDOS),
    OneByte(819, ecpDOS),
    OneByte(850, ecpDOS),
    OneByte(851, ecpDOS),
    OneByte(852, ecpDOS),
    OneByte(855, ecpDOS),
    OneByte(857, ecpDOS),
    OneByte(860, ecpDOS),
    OneByte(861, ecpDOS),
    OneByte(862, ecpDOS),
    OneByte(863, ecpDOS),
    OneByte(864, ecpDOS),
    OneByte(865, ecpDOS),
    OneByte(866, ecpDOS),
    OneByte(869, ecpDOS),
    OneByte(874, ecpDOS),
    OneByte(878, ecpOther),
    MultiByte(932, ecpWindows, F::kShift, &kShiftRowLeads, Fam::kJapanese, Form::kShift),
    MultiByte(936, ecpWindows, F::kGBK, &kEUCStringLeads, Fam::kChinese, Form::kEight),
    MultiByte(949, ecpDOS, F::kUHC, &kEUCStringLeads, Fam::kKorean, Form::kEight),
    MultiByte(950, ecpWindows, F::kBig5, &kBig5StringLeads),
    Unicode(1200, F::kUTF16LE),
    Unicode(1201, F::kUTF16BE),
    OneByte(1250, ecpWindows),
    OneByte(1251, ecpWindows),
    OneByte(1252, ecpWindows),
    OneByte(1253, ecpWindows),
    OneByte(1254, ecpWindows),
    OneByte(1255, ecpWindows),
    OneByte(1256, ecpWindows),
    OneByte(1257, ecpWindows),
    OneByte(1258, ecpOther),
    MultiByte(1361, ecpWindows, F::kJohab, nullptr),  // steps by bytes: no lead set of its own
    OneByte(10000, ecpMacintosh),
    MultiByte(10001, ecpMacintosh, F::kShift, &kShiftRowLeads, Fam::kJapanese, Form::kShift),
    MultiByte(10002, ecpMacintosh, F::kMacBig5, &kBig5StringLeads),
    MultiByte(10003, ecpMacintosh, F::kMacKorean, &kEUCStringLeads, Fam::kKorean, Form::kEight),
    OneByte(10004, ecpMacintosh),
    OneByte(10005, ecpMacintosh),
    OneByte(10006, ecpMacintosh),
    OneByte(10007, ecpMacintosh),
    OneByte(10021, ecpMacintosh),
    MultiByte(10025, ecpMacintosh, F::kMacGB, &kEUCStringLeads, Fam::kChinese, Form::kEight),
    OneByte(10029, ecpMacintosh),
    OneByte(10079, ecpMacintosh),
    OneByte(10081, ecpMacintosh),
    Unicode(12000, F::kUTF32LE),
    Unicode(12001, F::kUTF32BE),
    OneByte(20000, ecpOther),  // no conversion: text as it is stored
    // EUC-JP reads the tables of its 7-bit form.
    MultiByte(20001, ecpOther, F::kEUC, &kEUCStringLeads, Fam::kJapanese, Form::kEight, 20002),
    MultiByte(20002, ecpOther, F::kJIS7, nullptr, Fam::kJapanese, Form::kSeven),
    MultiByte(20003, ecpOther, F::kKorean7, nullptr, Fam::kKorean, Form::kSeven),
    MultiByte(20004, ecpOther, F::kChinese7, nullptr, Fam::kChinese, Form::kSeven),
    OneByte(20005, ecpOther),
    OneByte(20006, ecpOther),
    OneByte(20007, ecpOther),
    OneByte(20008, ecpOther),
    OneByte(20009, ecpOther, F::kEUC),  // EUC bytes, but not counted multi-byte
    OneByte(20010, ecpOther),
    OneByte(20011, ecpOther),
    OneByte(20012, ecpOther),
    OneByte(20013, ecpOther, F::kEUC),
    // GBK reads the tables of 936.
    MultiByte(20014, ecpOther, F::kGBK, &kGBKStringLeads, Fam::kChinese, Form::kEight, 936),
    OneByte(28591, ecpOther),
    OneByte(28592, ecpOther),
    OneByte(28593, ecpOther),
    OneByte(28594, ecpOther),
    OneByte(28595, ecpOther),
    OneByte(28596, ecpOther),
    OneByte(28597, ecpOther),
    OneByte(28598, ecpOther),
    OneByte(28599, ecpOther),
    OneByte(28605, ecpOther),
    OneByte(54936, ecpOther),
    Unicode(65000, F::kUTF7, false),  // the string functions take UTF-7 byte by byte
    Unicode(65001, F::kUTF8),
};

constexpr size_t kCount = sizeof(kTraits) / sizeof(kTraits[0]);

constexpr bool Ascending() {
  // Using >= rather than > also rejects a repeated code. A repeat would otherwise let the later
  // row silently overwrite the earlier one in the index.
  for (size_t i = 1; i < kCount; ++i)
    if (kTraits[i - 1].code >= kTraits[i].code) return false;
  return true;
}
static_assert(Ascending(), "the rows are ascending by code, each code once");
// 255 is the index's marker for no row, so every real row number must stay below it.
static_assert(kCount < 255, "a row number fits a byte, with 255 for none");

// Every code's row number (255: no row), so that a lookup is one load: the
// queries run several times per conversion call.
struct tRowIndex {
  // One byte for each of the 65536 possible tZQCharset values, so indexing by any code stays in
  // range.
  uint8_t row[65536];
};

constexpr tRowIndex MakeRowIndex() {
  // Value-initialised so the constexpr object is fully defined before the sentinel fill.
  tRowIndex index{};
  // Every code starts as 255. The next loop overwrites only the listed codes, so 437 becomes row 0
  // and 1234 stays 255.
  for (size_t c = 0; c < 65536; ++c) index.row[c] = 255;
  for (size_t i = 0; i < kCount; ++i) index.row[kTraits[i].code] = uint8_t(i);
  return index;
}

// The compiler computes this table, so lookups need no start-up work; it is 64 KiB of constant
// data.
constexpr tRowIndex kRowIndex = MakeRowIndex();

}  // namespace

tCharsetTraits CharsetTraits(tZQCharset cs) {
  const uint8_t row = kRowIndex.row[cs];
  // The fallback keeps the asked code. CharsetTraits(1234) returns code 1234, platform ecpOther,
  // coder kOneByte and every flag false.
  return row != 255 ? kTraits[row] : OneByte(cs, ecpOther);
}

const tCharsetTraits* CharsetTraitsTable(size_t* count) {
  // count may be nullptr when only the rows are wanted.
  if (count != nullptr) *count = kCount;
  return kTraits;
}
