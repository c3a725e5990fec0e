// Loading the zone data from the resource chain: the parts 'ZQtz' 98, 99 and
// 100, the choice between the application file and the general search by
// revision, missing parts, and the name list 131 of the display form.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "rez/forkbuilder.h"
#include "rez/resmanager.h"
#include "time/timezone.h"
#include "tzfixture.h"

using namespace tz_test;
using rez_test::Rez;

namespace {

// Resource type under which every part of the zone data is stored: header 98, zone list 99 and
// rule text 100.
constexpr uint32_t kZQtz = 0x5A51747A;

// Writes signature, format and revision as four bytes each, high byte first, making the 12-byte
// part 98; revision 7 ends in the bytes 00 00 00 07.
std::string Header(uint32_t signature, uint32_t format, uint32_t revision) {
  std::string h;
  for (uint32_t v : {signature, format, revision})
    for (int shift = 24; shift >= 0; shift -= 8) h.push_back(char(v >> shift));
  return h;
}

// 'STR#': a 2-byte count, then each string with its length byte.
std::string StrList(const std::vector<std::string>& items) {
  // The count goes high byte first, so two items give the bytes 0x00 0x02.
  std::string b{char(items.size() >> 8), char(items.size() & 0xFF)};
  for (const std::string& s : items) b += char(s.size()) + s;
  return b;
}

// 'STR ': a length byte (not consulted), then the text.
std::string SingleStr(const std::string& text) { return std::string(1, char(text.size() & 0xFF)) + text; }

// Each built fork stays owned by files_ for the whole test, so the pointers handed to the chain
// slots stay valid.
class Load : public ::testing::Test {
 protected:
  // Runs before files_ is destroyed, so both slots are cleared and the loaded zones dropped before
  // their forks are freed, and the next test starts unloaded.
  void TearDown() override {
    ZQSetChainSlot(kResMemSlot, nullptr);
    ZQSetChainSlot(kAppResFileSlot, nullptr);
    ZQUnLoadTimeZoneData();
  }
  CResFile* Fork(const std::vector<Rez>& rezzes) {
    files_.emplace_back(new CRezFmt);
    // A failed open is recorded but the fork is still returned, so the test goes on and fails
    // later.
    EXPECT_EQ(0, rez_test::OpenFork(*files_.back(), rez_test::BuildFork(rezzes), true));
    return files_.back().get();
  }
  std::vector<std::unique_ptr<CRezFmt>> files_;
};

TEST_F(Load, FromTheGeneralSearchWithoutAnApplicationFile) {
  ZQSetChainSlot(kResMemSlot, Fork({{kZQtz, 98, nullptr, Header(0xBAADF00D, 1, 7)},
                                    {kZQtz, 99, nullptr, kZoneList},
                                    {kZQtz, 100, nullptr, kZoneText},
                                    {rez_test::kSTR, 131, nullptr,
                                     SingleStr("(GMT-05:00) Eastern Time=1033;(GMT+01:00) Berlin=1031")}}));
  EXPECT_EQ(0, ZQLoadTimeZones());
  EXPECT_EQ(0, ZQLoadTimeZones());  // once
  EXPECT_EQ(7u, ZQGetTimeZoneDataRevision());
  // Berlin in July is 1:00 plus the EU saving of 1:00, so midnight UTC becomes 02:00.
  EXPECT_EQ(At(2020, 7, 1, 2), ZQConvertTime(At(2020, 7, 1), kZQUTCZone, kBerlin));

  char buf[1000] = {0};
  ZQTimeZoneCodeToString(kBerlin, buf, 1000);
  EXPECT_STREQ("(GMT+01:00) Berlin", buf);
  std::memset(buf, 0, sizeof buf);
  // A 255-byte buffer holds the 24-character New York name below, while 254 gets the offset form
  // even for an 18-character name, so the choice goes by buffer size, not name length.
  ZQTimeZoneCodeToString(kBerlin, buf, 254);  // too small for a name: the offset form
  EXPECT_EQ(5u, std::strlen(buf));
  EXPECT_EQ('+', buf[0]);
  std::memset(buf, 0, sizeof buf);
  ZQTimeZoneCodeToString(kNewYork, buf, 255);
  EXPECT_STREQ("(GMT-05:00) Eastern Time", buf);
  unsigned char p[256];
  // The result is length-prefixed: p[0] holds the count and the text follows.
  EXPECT_TRUE(ZQTimeZoneToString(kNewYork, p, Boolean(false)));
  EXPECT_EQ("(GMT-05:00) Eastern Time", std::string(reinterpret_cast<char*>(p + 1), p[0]));
}

TEST_F(Load, LazilyOnTheFirstLookupAndNamesFromAStringList) {
  ZQSetChainSlot(kResMemSlot, Fork({{kZQtz, 99, nullptr, kZoneList},
                                    {kZQtz, 100, nullptr, kZoneText},
                                    {rez_test::kSTRL, 131, nullptr,
                                     StrList({"Eastern=1033;", "Central European=1031"})}}));
  // No load is called first; this lookup loads the data.
  EXPECT_TRUE(ZQIsValidTimeZone(kSydney));  // loads
  EXPECT_EQ(0u, ZQGetTimeZoneDataRevision());  // no header
  char buf[1000] = {0};
  ZQTimeZoneCodeToString(kBerlin, buf, 1000);
  EXPECT_STREQ("Central European", buf);
}

// The two sources give Berlin different offsets, so the offset shows which one was used. The
// greater valid revision wins and a tie goes to the application file; a general header with a bad
// signature or format, or one that is too short, loses. An application file without a header is
// still used, with revision 0.
TEST_F(Load, TheGreaterValidRevisionChoosesTheSource) {
  const std::string appRules = "Zone Europe/Berlin 1:00 - X\n";
  const std::string generalRules = "Zone Europe/Berlin 4:00 - X\n";
  struct Case {
    std::string appHeader, generalHeader;
    tINT32 wantOffset;
    tUINT32 wantRevision;
  } cases[] = {
      {Header(0xBAADF00D, 1, 5), Header(0xBAADF00D, 1, 6), 4 * 3600, 6},
      {Header(0xBAADF00D, 1, 6), Header(0xBAADF00D, 1, 6), 1 * 3600, 6},
      {Header(0xBAADF00D, 1, 7), Header(0xBAADF00D, 1, 6), 1 * 3600, 7},
      {Header(0xBAADF00D, 1, 5), Header(0xBAADF00E, 1, 9), 1 * 3600, 5},  // bad signature
      {Header(0xBAADF00D, 1, 5), Header(0xBAADF00D, 2, 9), 1 * 3600, 5},  // bad format
      {Header(0xBAADF00D, 1, 5), "short", 1 * 3600, 5},
      {"", Header(0xBAADF00D, 1, 9), 1 * 3600, 0},  // no header in the application file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "cases row " << (&c - &cases[0]));
    std::vector<Rez> app = {{kZQtz, 99, nullptr, "Europe/Berlin=1031"},
                            {kZQtz, 100, nullptr, appRules}};
    // The last row leaves out part 98.
    if (!c.appHeader.empty()) app.push_back({kZQtz, 98, nullptr, c.appHeader});
    // Every row sets both slots again, and the reload at the next step reads them afresh.
    ZQSetChainSlot(kAppResFileSlot, Fork(app));
    ZQSetChainSlot(kResMemSlot, Fork({{kZQtz, 98, nullptr, c.generalHeader},
                                      {kZQtz, 99, nullptr, "Europe/Berlin=1031"},
                                      {kZQtz, 100, nullptr, generalRules}}));
    EXPECT_EQ(0, ZQReloadTimeZoneData());
    // Neither source has rules, so the offset is the zone's fixed 1:00 or 4:00.
    EXPECT_EQ(c.wantOffset, ZQTimeAndTimeZoneToUTCOffset(At(2020, 7, 1), kBerlin)) << c.wantRevision;
    EXPECT_EQ(c.wantRevision, ZQGetTimeZoneDataRevision());
  }
}

TEST_F(Load, MissingOrBadPartsLeaveZonesWithoutRules) {
  // With the list but no rules, Berlin is still valid but has no offset, so the time comes back
  // unchanged.
  ZQSetChainSlot(kResMemSlot, Fork({{kZQtz, 99, nullptr, kZoneList}}));
  EXPECT_EQ(tzDataMissing, ZQLoadTimeZones());
  EXPECT_TRUE(ZQIsValidTimeZone(kBerlin));
  EXPECT_EQ(At(2020, 7, 1), ZQConvertTime(At(2020, 7, 1), kZQUTCZone, kBerlin));

  // With rules but no list, no code is registered.
  ZQSetChainSlot(kResMemSlot, Fork({{kZQtz, 100, nullptr, kZoneText}}));
  EXPECT_EQ(tzDataMissing, ZQReloadTimeZoneData());
  EXPECT_FALSE(ZQIsValidTimeZone(kBerlin));

  // A stop keeps the zones before it.
  const std::string badRule = std::string(kZoneText) + "Rule X 2000 max US Apr 1 2 1 D\n";
  ZQSetChainSlot(kResMemSlot, Fork({{kZQtz, 99, nullptr, kZoneList}, {kZQtz, 100, nullptr, badRule}}));
  // Parsing stops at the appended bad rule, but the zones before it keep their rules, so Berlin
  // still gains two hours.
  EXPECT_EQ(tzDataBad, ZQReloadTimeZoneData());
  EXPECT_EQ(At(2020, 7, 1, 2), ZQConvertTime(At(2020, 7, 1), kZQUTCZone, kBerlin));

  // An empty slot counts as missing data and leaves no zones registered.
  ZQSetChainSlot(kResMemSlot, nullptr);
  EXPECT_EQ(tzDataMissing, ZQReloadTimeZoneData());
  EXPECT_FALSE(ZQIsValidTimeZone(kBerlin));
}

}  // namespace
