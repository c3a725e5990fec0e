// The map of the character sets: one row of traits per charset code, from
// which every question about a code is answered (its class and platform, how
// its bytes form characters, which coder reads and writes it, which
// multi-byte family it belongs to). A code without a row is a one-byte
// charset of platform ecpOther: everything about it is the default.
//
// The byte classes of the two-byte forms live here too, each written once:
// the lead and trail bytes the coders read by, and the lead bytes the
// charset-aware string functions step by (a narrower set for Shift_JIS and a
// wider one for EUC, which those functions have always used).
//
// Thread safety: constant data.
#ifndef CLIB_CHARSET_CHARSET_TRAITS_H_
#define CLIB_CHARSET_CHARSET_TRAITS_H_

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "charset/charset.h"

// ---- Byte classes -----------------------------------------------------------

constexpr uint8_t kLeadByte = 1;   // starts a two-byte character
constexpr uint8_t kTrailByte = 2;  // completes one after a lead byte

struct tByteRange {
  unsigned lo, hi;
};

struct tByteClasses {
  uint8_t of[256];  // kLeadByte and kTrailByte bits of each byte value
};

constexpr tByteClasses MakeByteClasses(std::initializer_list<tByteRange> leads,
                                       std::initializer_list<tByteRange> trails) {
  tByteClasses k{};
  for (const tByteRange& r : leads)
    for (unsigned b = r.lo; b <= r.hi; ++b) k.of[b] |= kLeadByte;
  for (const tByteRange& r : trails)
    for (unsigned b = r.lo; b <= r.hi; ++b) k.of[b] |= kTrailByte;
  return k;
}

// The coders' two-byte forms: lead bytes as the charsets are told apart,
// trail bytes as the published encodings define them. The shift form's leads
// end at 0xFC: no Shift_JIS variant has two-byte characters above, and
// Windows' code page gives 0xFD, 0xFE and 0xFF single characters of their own.
inline constexpr tByteClasses kShiftBytes =
    MakeByteClasses({{0x81, 0x9F}, {0xE0, 0xFC}}, {{0x40, 0x7E}, {0x80, 0xFC}});
inline constexpr tByteClasses kBig5Bytes = MakeByteClasses({{0x81, 0xFF}}, {{0x40, 0x7E}, {0xA1, 0xFE}});
inline constexpr tByteClasses kMacBig5Bytes = MakeByteClasses({{0xA1, 0xFE}}, {{0x40, 0x7E}, {0xA1, 0xFE}});
inline constexpr tByteClasses kGBKBytes = MakeByteClasses({{0x81, 0xFF}}, {{0x40, 0x7E}, {0x80, 0xFE}});
inline constexpr tByteClasses kUHCBytes =
    MakeByteClasses({{0x81, 0xFF}}, {{0x41, 0x5A}, {0x61, 0x7A}, {0x81, 0xFE}});
inline constexpr tByteClasses kJohabBytes = MakeByteClasses({{0x81, 0xFF}}, {{0x31, 0x7E}, {0x81, 0xFE}});
inline constexpr tByteClasses kMacKoreanBytes = MakeByteClasses({{0xA1, 0xFE}}, {{0x41, 0x7E}, {0x81, 0xFE}});
inline constexpr tByteClasses kMacGBBytes = MakeByteClasses({{0xA1, 0xFE}}, {{0xA1, 0xFE}});

// The shift leads that carry the 94 rows of JIS X 0208 (kLeadByte only):
// the leads that have a JIS code (shiftjis.h), and the Shift_JIS lead bytes
// of the string functions, which stop below the user-defined rows.
inline constexpr tByteClasses kShiftRowLeads = MakeByteClasses({{0x81, 0x9F}, {0xE0, 0xEF}}, {});

// The other string functions' lead bytes (kLeadByte only). Their EUC set
// takes the single shift 0x8E as a lead, so that a half-width katakana is one
// character.
inline constexpr tByteClasses kEUCStringLeads = MakeByteClasses({{0x8E, 0x8E}, {0xA1, 0xFE}}, {});
inline constexpr tByteClasses kBig5StringLeads = MakeByteClasses({{0xA1, 0xFE}}, {});
inline constexpr tByteClasses kGBKStringLeads = MakeByteClasses({{0x81, 0xFE}}, {});

// ---- Rows -------------------------------------------------------------------

// The coder that reads and writes a charset's bytes (unicoders.h).
enum class tCoderForm : uint8_t {
  kOneByte,
  kUTF8,
  kUTF7,
  kUTF16LE,
  kUTF16BE,
  kUTF32LE,
  kUTF32BE,
  kShift,      // 932, 10001
  kBig5,       // 950
  kMacBig5,    // 10002
  kGBK,        // 936, 20014
  kUHC,        // 949
  kJohab,      // 1361
  kMacKorean,  // 10003
  kMacGB,      // 10025
  kEUC,        // 20001, 20009, 20013
  kJIS7,       // 20002
  kKorean7,    // 20003
  kChinese7,   // 20004
  kCount
};

// The multi-byte families the table-free translators convert within, and
// the three forms of each (mbfamily.h).
enum class tMBFamily : uint8_t { kNone, kJapanese, kChinese, kKorean };
enum class tMBForm : uint8_t { kNone, kShift, kEight, kSeven };

struct tCharsetTraits {
  tZQCharset code;
  bool unicode;     // IsUnicode
  bool multiByte;   // IsMultiByte: two-byte codes, or a Unicode form
  bool stepByChar;  // mb_charset: the string functions step by characters
  tCharsetPlatform platform;
  tCoderForm coder;
  const tByteClasses* stringLeads;  // IsLeadChar; nullptr: no lead bytes
  tMBFamily family;
  tMBForm familyForm;
  tZQCharset unicodeTable;  // whose 'CHUC' tables the charset reads (itself when 0)
};

// The row of a code; the default row (one byte, ecpOther) for a code the
// map does not list.
tCharsetTraits CharsetTraits(tZQCharset cs);

// Every row, ascending by code.
const tCharsetTraits* CharsetTraitsTable(size_t* count);

#endif  // CLIB_CHARSET_CHARSET_TRAITS_H_
