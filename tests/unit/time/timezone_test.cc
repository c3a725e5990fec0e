// Coded zones, the conversion's range, the display forms, the UTC time of a
// local time from a year's daylight-saving dates, and the zone-aware
// increments across a daylight-saving change.
#include "time/timezone.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tzfixture.h"

using namespace tz_test;

namespace {

tZQTimeZone Coded(int quarterHours) { return tZQTimeZone(0x0ACE0000u | tUINT8(tINT8(quarterHours))); }

TEST(CodedZones, OffsetsInQuarterHours) {
  struct Case {
    tZQTimeZone zone;
    tINT32 offset;
  } cases[] = {
      {kZQUTCZone, 0},
      {181272828, -3600},         // 0x0ACE00FC: -4 quarter hours
      {Coded(22), 19800},         // +05:30
      {Coded(-1), -900},
      {Coded(127), 114300},       // the extremes of a signed byte
      {Coded(-128), -115200},
      {tZQTimeZone(0x0ACE0104), 3600},  // only the low byte counts
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "cases row " << (&c - &cases[0]));
    tINT32 total = 1, nominal = 1, saving = 1;
    EXPECT_TRUE(ZQIsValidTimeZone(c.zone));
    EXPECT_TRUE(ZQGetUTCOffsetFromTZ(At(2020, 7, 1), false, c.zone, &total, &nominal, &saving));
    EXPECT_EQ(c.offset, total) << std::hex << c.zone;
    EXPECT_EQ(c.offset, nominal);
    EXPECT_EQ(0, saving);  // never daylight saving
  }
}

TEST(ConvertTime, ZoneZeroTheClockEndsAndCodedZones) {
  const tZQTimeZone minus1h = 181272828;
  struct Case {
    tZQTime sec;
    tZQTimeZone from, to;
    tZQTime want;
  } cases[] = {
      {At(2020, 7, 1), 0, minus1h, At(2020, 7, 1)},
      {At(2020, 7, 1), minus1h, 0, At(2020, 7, 1)},
      {At(2020, 7, 1), kZQUTCZone, minus1h, At(2020, 7, 1) - 3600},
      {At(2020, 7, 1), minus1h, Coded(22), At(2020, 7, 1) + 3600 + 19800},
      {100000, kZQUTCZone, minus1h, 100000},
      {259199, kZQUTCZone, minus1h, 259199},  // within three days of the start
      {259200, kZQUTCZone, minus1h, 259200 - 3600},
      {4294708095u, kZQUTCZone, Coded(4), 4294708095u + 3600},
      {4294708096u, kZQUTCZone, Coded(4), 4294708096u},  // within three days of the end
      {At(2020, 7, 1), kZQUTCZone, kUnregistered, At(2020, 7, 1)},
  };
  ASSERT_EQ(0, ZQLoadTimeZonesFromText("", ""));
  for (const Case& c : cases) EXPECT_EQ(c.want, ZQConvertTime(c.sec, c.from, c.to)) << c.sec;
}

std::string PStrText(const tUINT8* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

TEST(FormatTZOffset, SignHoursAndMinutes) {
  struct Case {
    tINT32 seconds;
    const char* want;
  } cases[] = {
      {0, "+0000"},       {-18000, "-0500"},  {19800, "+0530"},  {-1, "-0000"},
      {3599, "+0059"},    {90000, "+0100"},   // hours modulo 24
      {-45900, "-1245"},  {INT_MIN, "-0314"}, {INT_MAX, "+0314"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "cases row " << (&c - &cases[0]));
    tUINT8 buf[8];
    std::memset(buf, 0xEE, sizeof buf);
    ASSERT_TRUE(ZQFormatTZOffset(c.seconds, buf, 7));
    EXPECT_EQ(c.want, PStrText(buf)) << c.seconds;
    EXPECT_EQ(0, buf[6]);
    EXPECT_EQ(0xEE, buf[7]);
  }
  tUINT8 small[6];
  std::memset(small, 0xEE, sizeof small);
  EXPECT_FALSE(ZQFormatTZOffset(0, small, 6));
  EXPECT_EQ(0xEE, small[0]);
  EXPECT_FALSE(ZQFormatTZOffset(0, nullptr, 7));
}

time_t July2020() { return 1593561600; }  // 2020-07-01 00:00:00 UTC

class Display : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);  // the host's wall clock is UTC
    ZQSetClockSource(July2020);
    ASSERT_EQ(0, ZQLoadTimeZonesFromText(kZoneList, kZoneText));
  }
  void TearDown() override {
    ZQSetClockSource(nullptr);
    ZQUnLoadTimeZoneData();
  }
  static std::string CodeToString(tZQTimeZone zone, int maxLen) {
    char buf[1000];
    std::memset(buf, 0, sizeof buf);
    ZQTimeZoneCodeToString(zone, buf, maxLen);
    return buf;
  }
};

TEST_F(Display, OffsetFormWithoutNames) {
  // No name list is loaded: the name form finds nothing.
  struct Case {
    tZQTimeZone zone;
    int maxLen;
    const char* want;
  } cases[] = {
      {kBerlin, 1000, "+0200"},      {kNewYork, 1000, "-0400"}, {kSydney, 254, "+1000"},
      {kKolkata, 1000, "+0530"},     {Coded(-14), 1000, "-0330"}, {0, 1000, "+0000"},
      {kUnregistered, 1000, "UNKNOWN"}, {kUnregistered, 4, "UNK"},  {kBerlin, 3, "+0"},
      {kNoRecords, 1000, "+0000"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, CodeToString(c.zone, c.maxLen)) << c.zone;
  char untouched[2] = {'x', 'y'};
  ZQTimeZoneCodeToString(kBerlin, untouched, 0);
  EXPECT_EQ('x', untouched[0]);

  ZQHandle h = ZQTimeZoneToString(kBerlin, Boolean(false));
  ASSERT_NE(0u, h);
  EXPECT_STREQ("+0200", static_cast<const char*>(ZQLock(h)));
  ZQUnLock(h);
  ZQDispose(&h);
  EXPECT_EQ(0u, ZQTimeZoneToString(kUnregistered, Boolean(false)));
}

// 2019 is a common year, 2020 a leap year: a rule time of one is moved by a
// day when read in the other, so that it names the same date.
TEST(TimeInUTCFromZoneData, AlignsRuleDatesToTheLocalYear) {
  const tZQTime dst2019 = At(2019, 3, 10, 2), std2019 = At(2019, 11, 3, 2);
  const tZQTime dst2020 = At(2020, 3, 8, 2), std2020 = At(2020, 11, 1, 2);
  const tINT32 est = -18000, edt = -14400;
  struct Case {
    tZQTime local, standardStart, daylightStart;
    tZQTime want;
  } cases[] = {
      {At(2019, 7, 1), std2019, dst2019, At(2019, 7, 1) + 14400},
      {At(2019, 1, 15), std2019, dst2019, At(2019, 1, 15) + 18000},
      {At(2019, 3, 10, 1, 59, 59), std2019, dst2019, At(2019, 3, 10, 1, 59, 59) + 18000},
      {At(2019, 3, 10, 2), std2019, dst2019, At(2019, 3, 10, 2) + 14400},
      // 2019's dates in the leap year 2020 stay 10 March and 3 November.
      {At(2020, 3, 9, 12), std2019, dst2019, At(2020, 3, 9, 12) + 18000},
      {At(2020, 3, 10, 3), std2019, dst2019, At(2020, 3, 10, 3) + 14400},
      {At(2020, 11, 3, 1), std2019, dst2019, At(2020, 11, 3, 1) + 14400},
      {At(2020, 11, 3, 2), std2019, dst2019, At(2020, 11, 3, 2) + 18000},
      // 2020's dates in the common year 2021 stay 8 March and 1 November.
      {At(2021, 3, 7, 12), std2020, dst2020, At(2021, 3, 7, 12) + 18000},
      {At(2021, 3, 8, 2), std2020, dst2020, At(2021, 3, 8, 2) + 14400},
      {At(2021, 10, 31, 23), std2020, dst2020, At(2021, 10, 31, 23) + 14400},
      {At(2021, 11, 1, 2), std2020, dst2020, At(2021, 11, 1, 2) + 18000},
      // A daylight period across the year end (daylight start after standard
      // start, as south of the equator) never applies.
      {At(2020, 1, 15), At(2020, 4, 5, 3), At(2020, 10, 4, 2), At(2020, 1, 15) + 18000},
      {At(2020, 12, 15), At(2020, 4, 5, 3), At(2020, 10, 4, 2), At(2020, 12, 15) + 18000},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.want, ZQTimeInUTCFromZoneData(c.local, c.standardStart, c.daylightStart, est, edt))
        << c.local;
}

TEST(ZoneAwareIncrements, AcrossTheSpringChange) {
  ASSERT_EQ(0, ZQLoadTimeZonesFromText(kZoneList, kZoneText));
  const tZQTime satNoon = At(2020, 3, 7, 12);  // EST; the clocks go forward on Sunday 02:00
  const tZQTime sunNoon = At(2020, 3, 8, 12);
  // Elapsed seconds: 24 hours after Saturday noon is 13:00 on Sunday.
  EXPECT_EQ(At(2020, 3, 8, 13), IncrementRealTime(satNoon, 86400, kNewYork, true));
  EXPECT_EQ(satNoon, IncrementRealTime(At(2020, 3, 8, 13), 86400, kNewYork, false));
  EXPECT_EQ(82800u, CalculateRealDifference(satNoon, sunNoon, kNewYork));
  EXPECT_EQ(82800u, CalculateRealDifference(sunNoon, satNoon, kNewYork));
  // On the zone's own wall clock a day is a day.
  EXPECT_EQ(sunNoon, IncrementApparentTime(satNoon, 86400, kNewYork, kNewYork, true));
  EXPECT_EQ(86400u, CalculateApparentDifference(satNoon, sunNoon, kNewYork, kNewYork));
  // Times kept in UTC, stepped by days of New York's wall clock.
  const tZQTime satNoonUTC = At(2020, 3, 7, 17);
  EXPECT_EQ(At(2020, 3, 8, 16), IncrementApparentTime(satNoonUTC, 86400, kZQUTCZone, kNewYork, true));
  EXPECT_EQ(86400u, CalculateApparentDifference(satNoonUTC, At(2020, 3, 8, 16), kZQUTCZone, kNewYork));
  // Zone 0: plain wall-clock arithmetic.
  EXPECT_EQ(sunNoon, IncrementRealTime(satNoon, 86400, 0, true));
}

TEST(UnsupportedForms, AnswerNothing) {
  EXPECT_EQ(0, ZQTimeZoneFromDaylightTimesAndOffset(1, 2, 3, 4));
  tZQTime a = 5, b = 6;
  tINT32 c = 7, d = 8;
  ZQTimesAndOffsetFromTimeZone(kZQUTCZone, &a, &b, &c, &d);
  EXPECT_EQ(5u, a);
  EXPECT_EQ(8, d);
}

}  // namespace
