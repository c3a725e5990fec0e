// The charset map checked column by column, over every code 0-65535, against
// lists written out here as the system's description gives them: the code
// classes and platforms, the string functions' lead bytes, character forms
// and terminators, the decoder of each charset, the multi-byte families and
// their forms, and the charsets that read another's Unicode tables. The lists
// are literal on purpose: they are an independent statement of the facts,
// not a copy of the map.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <set>
#include <string>

#include "charset/charset.h"
#include "charset/charset_traits.h"
#include "charset/mbfamily.h"
#include "charset/mbstr.h"
#include "charset/unicoders.h"

namespace {

struct Span {
  unsigned lo, hi;
  Span(unsigned one) : lo(one), hi(one) {}  // NOLINT: a single code reads as itself
  Span(unsigned l, unsigned h) : lo(l), hi(h) {}
};

std::set<unsigned> Codes(std::initializer_list<Span> spans) {
  std::set<unsigned> s;
  for (const Span& r : spans)
    for (unsigned c = r.lo; c <= r.hi; ++c) s.insert(c);
  return s;
}

bool In(const std::set<unsigned>& s, unsigned c) { return s.count(c) != 0; }

const std::set<unsigned> kUnicode = Codes({1200, 1201, 12000, 12001, 65000, 65001});

TEST(CharsetMap, ClassesPlatformsAndLineEnds) {
  const std::set<unsigned> multi = Codes({932, 936, 949, 950, 1361, 10001, 10002, 10003, 10025,
                                          {20001, 20004}, 20014, 1200, 1201, 12000, 12001, 65000, 65001});
  const std::set<unsigned> windows = Codes({932, 936, 950, {1250, 1257}, 1361});
  const std::set<unsigned> mac = Codes({{10000, 10007}, 10021, 10025, 10029, 10079, 10081});
  const std::set<unsigned> dos = Codes({437, {708, 711}, 720, 737, 775, 819, {850, 852}, 855, 857,
                                        {860, 866}, 869, 874, 949});
  for (unsigned c = 0; c <= 0xFFFF; ++c) {
    const tZQCharset cs = tZQCharset(c);
    const tCharsetPlatform platform = In(kUnicode, c)  ? ecpUnicode
                                      : In(windows, c) ? ecpWindows
                                      : In(mac, c)     ? ecpMacintosh
                                      : In(dos, c)     ? ecpDOS
                                                       : ecpOther;
    const tEOLType eol = (c >= 10000 && c <= 20000 && !In(kUnicode, c)) ? lCarriageReturn : lCRLF;
    if (IsUnicode(cs) != In(kUnicode, c) || IsMultiByte(cs) != In(multi, c) ||
        CharsetPlatform(cs) != platform || ZQCharsetEOLType(cs) != eol) {
      ADD_FAILURE() << "charset " << c << ": unicode " << IsUnicode(cs) << " multi-byte " << IsMultiByte(cs)
                    << " platform " << CharsetPlatform(cs) << " (want " << platform << ") eol "
                    << ZQCharsetEOLType(cs);
      return;
    }
  }
}

TEST(CharsetMap, StringFunctionsCharactersAndLeadBytes) {
  const std::set<unsigned> aware = Codes({932, 936, 949, 950, 1200, 1201, 1361, 10001, 10002, 10003,
                                          10025, 12000, 12001, {20001, 20004}, 20014, 65001});
  const struct {
    std::set<unsigned> charsets;
    std::set<unsigned> leads;
  } leadSets[] = {
      {Codes({932, 10001}), Codes({{0x81, 0x9F}, {0xE0, 0xEF}})},
      {Codes({936, 949, 10003, 10025, 20001}), Codes({0x8E, {0xA1, 0xFE}})},
      {Codes({950, 10002}), Codes({{0xA1, 0xFE}})},
      {Codes({20014}), Codes({{0x81, 0xFE}})},
  };
  const std::set<unsigned> none;
  for (unsigned c = 0; c <= 0xFFFF; ++c) {
    tZQCharset cs = tZQCharset(c);
    if (cs == ZQUnknownCharset) continue;  // the default charset stands in for it
    SCOPED_TRACE("charset " + std::to_string(c));
    const std::set<unsigned>* leads = &none;
    for (const auto& l : leadSets)
      if (In(l.charsets, c)) leads = &l.leads;
    const size_t terminator = (c == 1200 || c == 1201) ? 2 : (c == 12000 || c == 12001) ? 4 : 1;
    tZQCharset resolved = cs;
    bool ok = mb_charset(resolved) == In(aware, c) && ZQTerminatorLength(cs) == terminator &&
              mb_null_len(cs) == terminator;
    for (unsigned b = 0; ok && b < 256; ++b) {
      ok = IsLeadChar(static_cast<unsigned char>(b), cs) == In(*leads, b);
      // One byte, or a lead and a byte above 0x1F, for every charset that is
      // neither UTF-8 nor a wide form.
      if (ok && terminator == 1 && c != 65001) {
        const char two[2] = {static_cast<char>(b), 'A'};
        ok = mb_testchar(two, cs, 2) == (In(*leads, b) ? 2u : 1u);
      }
    }
    if (!ok) {
      ADD_FAILURE() << "aware " << mb_charset(resolved) << " terminator " << ZQTerminatorLength(cs);
      return;
    }
  }
  EXPECT_EQ(2u, mb_testchar("A\0", 1200, 2));
  EXPECT_EQ(4u, mb_testchar("A\0\0\0", 12001, 4));
  EXPECT_EQ(2u, mb_testchar("\xC3\xA9", 65001, 2));
}

TEST(CharsetMap, DecoderOfEachCharset) {
  // Each charset of the decoder list, with bytes that tell its form from the
  // others: the bytes consumed and the code read.
  const struct {
    tZQCharset cs;
    std::string bytes;
    size_t used;
    uint32_t code;
  } rows[] = {
      {65001, "\xC3\xA9", 2, 0xE9},
      {65000, "+AOk-", 4, 0xE9},
      {1200, std::string("\xE9\x00", 2), 2, 0xE9},
      {1201, std::string("\x00\xE9", 2), 2, 0xE9},
      {12000, std::string("\xE9\x00\x00\x00", 4), 4, 0xE9},
      {12001, std::string("\x00\x00\x00\xE9", 4), 4, 0xE9},
      // Shift: leads 0x81-0x9F and 0xE0-0xFC.
      {932, "\x81\x40", 2, 0x8140},
      {10001, "\xE0\x40", 2, 0xE040},
      // Two-byte from 0x81, with each form's own trail bytes.
      {950, "\x81\x40", 2, 0x8140},
      {936, "\x81\x80", 2, 0x8180},
      {20014, "\x81\x80", 2, 0x8180},
      {949, "\x81\x41", 2, 0x8141},
      {1361, "\x81\x31", 2, 0x8131},
      // Macintosh forms: leads 0xA1-0xFE only.
      {10002, "\x81\x40", 1, 0x81},
      {10002, "\xA1\x40", 2, 0xA140},
      {10003, "\x81\x41", 1, 0x81},
      {10003, "\xA1\x41", 2, 0xA141},
      {10025, "\x81\xA1", 1, 0x81},
      {10025, "\xA1\xA1", 2, 0xA1A1},
      // EUC: two high-bit bytes minus 0x8080.
      {20001, "\xA4\xA2", 2, 0x2422},
      {20009, "\xB0\xA1", 2, 0x3021},
      {20013, "\xD6\xD0", 2, 0x5650},
      // The 7-bit escape forms: a designation reads no character.
      {20002, "\x1B$B", 3, kNoChar},
      {20003, "\x1B$(C", 4, kNoChar},
      {20004, "\x1B$(A", 4, kNoChar},
  };
  std::set<unsigned> listed;
  for (const auto& r : rows) {
    SCOPED_TRACE("charset " + std::to_string(r.cs));
    listed.insert(r.cs);
    tCodingStateData st{};
    uint32_t code = 0;
    const size_t used =
        GetCharDecoder(r.cs)(reinterpret_cast<const unsigned char*>(r.bytes.data()), r.bytes.size(), &code, &st);
    EXPECT_EQ(r.used, used);
    EXPECT_EQ(r.code, code);
  }
  // Every other charset reads one byte a character.
  const tCharDecoder oneByte = GetCharDecoder(ZQWinRomanCharset);
  for (unsigned c = 0; c <= 0xFFFF; ++c)
    if (!In(listed, c) && GetCharDecoder(tZQCharset(c)) != oneByte) {
      ADD_FAILURE() << "charset " << c << " has a decoder of its own";
      return;
    }
}

TEST(CharsetMap, MultiByteFamiliesAndTheirForms) {
  const std::set<unsigned> families[] = {Codes({932, 10001, 20001, 20002}), Codes({936, 10025, 20014, 20004}),
                                         Codes({949, 10003, 20003})};
  const std::set<unsigned> shift = Codes({932, 10001});
  const std::set<unsigned> eight = Codes({20001, 936, 949, 10003, 10025, 20014});
  const std::set<unsigned> seven = Codes({20002, 20003, 20004});
  for (const auto& family : families)
    for (unsigned member : family) {
      SCOPED_TRACE("member " + std::to_string(member));
      for (unsigned c = 0; c <= 0xFFFF; ++c)
        if (ZQMultiByteFamilyPair(tZQCharset(c), tZQCharset(member)) != In(family, c)) {
          ADD_FAILURE() << "charset " << c;
          break;
        }
    }
  for (unsigned c = 0; c <= 0xFFFF; ++c) {
    const tMBForm want = In(shift, c) ? tMBForm::kShift : In(eight, c) ? tMBForm::kEight
                         : In(seven, c) ? tMBForm::kSeven : tMBForm::kNone;
    if (CharsetTraits(tZQCharset(c)).familyForm != want) {
      ADD_FAILURE() << "charset " << c << " has the wrong family form";
      return;
    }
  }
}

TEST(CharsetMap, CharsetsThatReadAnothersUnicodeTables) {
  // EUC-JP reads the tables of the 7-bit JIS form, GBK those of 936.
  for (unsigned c = 0; c <= 0xFFFF; ++c) {
    const tZQCharset want = c == 20001 ? 20002 : c == 20014 ? 936 : 0;
    if (CharsetTraits(tZQCharset(c)).unicodeTable != want) {
      ADD_FAILURE() << "charset " << c;
      return;
    }
  }
}

}  // namespace
