// The seconds clock and calendar helpers: fixed cases, and differential runs
// against the C library's own UTC conversions (gmtime_r, timegm).
#include "time/zqdatetime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <random>

namespace {

// The fields go in record order, the last being the day of the week (Sunday is 1), each narrowed
// to tINT16.
ZQDateTimeRec Rec(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int dow = 0) {
  return ZQDateTimeRec{tINT16(y), tINT16(mo), tINT16(d), tINT16(h), tINT16(mi), tINT16(s), tINT16(dow)};
}

::testing::AssertionResult SameRec(const ZQDateTimeRec& a, const ZQDateTimeRec& b) {
  // All seven fields must match, the day of the week included; on failure both records are
  // printed.
  if (a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
      a.minute == b.minute && a.second == b.second && a.dayOfWeek == b.dayOfWeek)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << a.year << "-" << a.month << "-" << a.day << " " << a.hour << ":" << a.minute << ":"
         << a.second << " dow " << a.dayOfWeek << " != " << b.year << "-" << b.month << "-"
         << b.day << " " << b.hour << ":" << b.minute << ":" << b.second << " dow "
         << b.dayOfWeek;
}

// Expects the conversion to succeed; t is seeded with 12345 so a call that fails without writing
// still leaves a visible value.
tZQTime Count(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  ZQDateTimeRec r = Rec(y, mo, d, h, mi, s);
  tZQTime t = 12345;
  EXPECT_EQ(1, ZQDateToSeconds(&r, &t)) << y << "-" << mo << "-" << d;
  return t;
}

// Every count below 2082844800 (1970-01-01 in this clock) gives the all-zero record; 2082844800 is
// Thursday, day of week 5 with Sunday as 1; the largest count, 4294967295, is 2040-02-06 06:28:15.
TEST(SecondsToDate, FixedCases) {
  struct Case {
    tZQTime secs;
    ZQDateTimeRec want;
  } cases[] = {
      {0, Rec(0, 0, 0, 0, 0, 0, 0)},
      {2082844799, Rec(0, 0, 0, 0, 0, 0, 0)},  // the last second before 1970
      {2082844800, Rec(1970, 1, 1, 0, 0, 0, 5)},  // a Thursday
      {2082844801, Rec(1970, 1, 1, 0, 0, 1, 5)},
      {4294967295u, Rec(2040, 2, 6, 6, 28, 15, 2)},
      {2082844800u + 951782400u, Rec(2000, 2, 29, 0, 0, 0, 3)},  // leap day of a century year
      {2082844800u + 2147483647u, Rec(2038, 1, 19, 3, 14, 7, 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "cases row " << (&c - &cases[0]));
    ZQDateTimeRec got;
    ZQSecondsToDate(c.secs, &got);
    EXPECT_TRUE(SameRec(got, c.want)) << "secs " << c.secs;
  }
}

// Out-of-range fields are normalised: month 13 is January of the next year, month 0 the December
// before, day 0 the month's last day (29 in leap 2004), hour 24 the next midnight, minute -1 the
// previous day's 23:59, second 3600 one hour on.
TEST(DateToSeconds, FixedCasesAndNormalisation) {
  struct Case {
    ZQDateTimeRec rec;
    tZQTime want;
  } cases[] = {
      {Rec(1970, 1, 1), 0},  // POSIX 0 is the clock's "no time"
      {Rec(1970, 1, 1, 0, 0, 1), 2082844801},
      {Rec(1969, 12, 31, 23, 59, 58), 2082844798},
      {Rec(1969, 12, 31, 23, 59, 59), 2082844799},  // POSIX -1 is a date like any other
      {Rec(1904, 1, 1), 0},                         // 1904 stands for 1970
      {Rec(1904, 6, 15, 12), Count(1970, 6, 15, 12)},
      {Rec(1905, 1, 1), 31622400},                  // through the 32-bit wrap
      {Rec(2005, 1, 32), Count(2005, 2, 1)},
      {Rec(2005, 13, 1), Count(2006, 1, 1)},
      {Rec(2005, 0, 1), Count(2004, 12, 1)},
      {Rec(2005, -11, 1), Count(2004, 1, 1)},
      {Rec(2005, 3, 0), Count(2005, 2, 28)},
      {Rec(2004, 3, 0), Count(2004, 2, 29)},
      {Rec(2005, 1, 1, 24), Count(2005, 1, 2)},
      {Rec(2005, 1, 1, 0, -1), Count(2004, 12, 31, 23, 59)},
      {Rec(2005, 1, 1, 0, 0, 3600), Count(2005, 1, 1, 1)},
      {Rec(2039, 12, 31, 23, 59, 59), 4291833599u},
      {Rec(2039, 13, 1), 4291833600u},  // normalised into 2040: the count exists
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "cases row " << (&c - &cases[0]));
    tZQTime got = 777;
    // Each row converts successfully.
    EXPECT_EQ(1, ZQDateToSeconds(&c.rec, &got));
    EXPECT_EQ(c.want, got) << c.rec.year << "-" << c.rec.month << "-" << c.rec.day << " "
                           << c.rec.hour << ":" << c.rec.minute << ":" << c.rec.second;
  }
}

TEST(DateToSeconds, YearsAfter2039FailWithoutTouchingTheResult) {
  // Years from 2040 fail even where a count would exist, as 2040-02-06 06:28:15 is exactly the
  // largest count; 32767 is the largest tINT16.
  for (ZQDateTimeRec r : {Rec(2040, 1, 1), Rec(2040, 2, 6, 6, 28, 15), Rec(32767, 1, 1)}) {
    tZQTime got = 4242;
    EXPECT_EQ(0, ZQDateToSeconds(&r, &got));
    // The out parameter keeps its seed on failure.
    EXPECT_EQ(4242u, got);
  }
}

TEST(SecondsToDate, AgreesWithGmtimeAndRoundTrips) {
  // A fixed seed makes each run test the same counts.
  std::mt19937 rng(20261212);
  std::uniform_int_distribution<uint32_t> any(kZQEpochDelta, kZQTimeMax);
  for (int i = 0; i < 200000; ++i) {
    tZQTime secs = any(rng);
    ZQDateTimeRec got;
    ZQSecondsToDate(secs, &got);
    // The clock's count minus kZQEpochDelta is the POSIX second, checked against gmtime_r; tm_wday
    // + 1 gives the record's Sunday-is-1 day of week.
    time_t posix = time_t(secs - kZQEpochDelta);
    struct tm tm;
    ASSERT_NE(nullptr, gmtime_r(&posix, &tm));
    ZQDateTimeRec want = Rec(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                             tm.tm_min, tm.tm_sec, tm.tm_wday + 1);
    ASSERT_TRUE(SameRec(got, want)) << "secs " << secs;
    // Counts in 2040 cannot be converted back, and the epoch second itself converts back to 0, so
    // both skip the round trip.
    if (got.year <= 2039 && secs != kZQEpochDelta) {
      tZQTime back = 0;
      ASSERT_EQ(1, ZQDateToSeconds(&got, &back));
      ASSERT_EQ(secs, back);
    }
  }
}

TEST(DateToSeconds, AgreesWithTimegmOnOutOfRangeFields) {
  std::mt19937 rng(1904);
  // The scaling gives months within ±40, days ±100, hours ±50 and minutes ±400; the seconds are
  // taken modulo 32768 so they fit a tINT16.
  std::uniform_int_distribution<int> year(1800, 2039), small(-400, 400), sec(-100000, 100000);
  for (int i = 0; i < 200000; ++i) {
    ZQDateTimeRec r = Rec(year(rng), small(rng) / 10, small(rng) / 4, small(rng) / 8,
                          small(rng), sec(rng) % 32768);
    // Year 1904 is read as 1970 by ZQDateToSeconds, so it cannot match timegm.
    if (r.year == 1904) continue;
    struct tm tm = {};
    tm.tm_year = r.year - 1900;
    tm.tm_mon = r.month - 1;
    tm.tm_mday = r.day;
    tm.tm_hour = r.hour;
    tm.tm_min = r.minute;
    tm.tm_sec = r.second;
    time_t posix = timegm(&tm);
    if (posix == -1) continue;  // the C library cannot tell that date from an error
    // The POSIX result is cut to 32 bits and moved into the clock, so years before 1904 check that
    // ZQDateToSeconds wraps the same way.
    tZQTime want = ZQNativeToTime(tZQTime(uint64_t(posix) & 0xFFFFFFFFu));
    tZQTime got = 0;
    ASSERT_EQ(1, ZQDateToSeconds(&r, &got));
    ASSERT_EQ(want, got) << r.year << "-" << r.month << "-" << r.day << " " << r.hour << ":"
                         << r.minute << ":" << r.second;
  }
}

TEST(NativeTime, Conversions) {
  // 0 stays the "no time" value both ways; any count before 1970 maps to POSIX 1 and 1970-01-01 to
  // POSIX 0; the largest count maps to 4294967295 - 2082844800 = 2212122495.
  EXPECT_EQ(0u, ZQNativeToTime(0));
  EXPECT_EQ(2082844801u, ZQNativeToTime(1));
  EXPECT_EQ(2082844800u - 1u, ZQNativeToTime(0xFFFFFFFFu));  // POSIX -1 wraps into 1969
  EXPECT_EQ(0u, ZQTimeToNative(0));
  EXPECT_EQ(1u, ZQTimeToNative(5));
  EXPECT_EQ(1u, ZQTimeToNative(2082844799u));
  EXPECT_EQ(0u, ZQTimeToNative(2082844800u));
  EXPECT_EQ(2212122495u, ZQTimeToNative(kZQTimeMax));
  // ZQSerialToTime(123456) gives 0.
  EXPECT_EQ(0u, ZQSerialToTime(123456));
}

// The record forms move only month or year and leave the day unpinned (January 31 becomes February
// 31); a step out of 1904..2039 returns 0 but still rewrites the month, wrapping it within the
// same year.
TEST(Stepping, RecordForms) {
  struct Case {
    int (*step)(ZQDateTimeRec*);
    ZQDateTimeRec in;
    int ok;
    ZQDateTimeRec out;
  } cases[] = {
      {NextMonth, Rec(2005, 1, 31), 1, Rec(2005, 2, 31)},  // the day is not pinned
      {NextMonth, Rec(2005, 12, 5), 1, Rec(2006, 1, 5)},
      {NextMonth, Rec(2039, 12, 5), 0, Rec(2039, 1, 5)},   // January of the old year
      {PrevMonth, Rec(2005, 1, 5), 1, Rec(2004, 12, 5)},
      {PrevMonth, Rec(1904, 1, 5), 0, Rec(1904, 12, 5)},
      {PrevMonth, Rec(1905, 1, 5), 1, Rec(1904, 12, 5)},
      {NextYear, Rec(2038, 2, 29), 1, Rec(2039, 2, 29)},
      {NextYear, Rec(2039, 2, 1), 0, Rec(2039, 2, 1)},
      {PrevYear, Rec(1905, 2, 1), 1, Rec(1904, 2, 1)},
      {PrevYear, Rec(1904, 2, 1), 0, Rec(1904, 2, 1)},
  };
  // The step changes r, a copy, so each row starts from its own input.
  for (Case& c : cases) {
    ZQDateTimeRec r = c.in;
    EXPECT_EQ(c.ok, c.step(&r)) << c.in.year << "-" << c.in.month;
    EXPECT_TRUE(SameRec(r, c.out));
  }
}

// Count forms go through the record: February 31 2005 normalises to March 3, as February has 28
// days and 31 - 28 = 3; February 29 one year on becomes March 1.
TEST(Stepping, CountFormsNormaliseThroughTheRecord) {
  tZQTime t = Count(2005, 1, 31, 10);
  EXPECT_EQ(1, NextMonth(&t));
  EXPECT_EQ(Count(2005, 3, 3, 10), t);  // 31 February
  t = Count(2039, 12, 1);
  EXPECT_EQ(0, NextMonth(&t));
  // The wrapped month is written back even though NextMonth returned 0.
  EXPECT_EQ(Count(2039, 1, 1), t);      // written back although the step failed
  t = Count(2004, 2, 29);
  EXPECT_EQ(1, NextYear(&t));
  EXPECT_EQ(Count(2005, 3, 1), t);
  t = Count(2005, 3, 15);
  EXPECT_EQ(1, PrevMonth(&t));
  EXPECT_EQ(Count(2005, 2, 15), t);
  EXPECT_EQ(1, PrevYear(&t));
  EXPECT_EQ(Count(2004, 2, 15), t);
}

TEST(DayArithmetic, Helpers) {
  tZQTime sunday = Count(2005, 6, 12, 15, 30, 20);  // a Sunday afternoon
  // Sunday is 1; PreviousDayOfWeek returns the midnight of the latest such weekday on or before
  // the time, so Sunday gives the same day and Monday (2) the 6th.
  EXPECT_EQ(1, TimeToDayOfWeek(sunday));
  EXPECT_EQ(Count(2005, 6, 12), PreviousDayOfWeek(sunday, 1));
  EXPECT_EQ(Count(2005, 6, 6), PreviousDayOfWeek(sunday, 2));  // the Monday before
  EXPECT_EQ(Count(2005, 6, 11), PreviousDayOfWeek(sunday, 7));
  EXPECT_EQ(Count(2005, 6, 12), BeginningOfDay(sunday));
  EXPECT_EQ(Count(2005, 6, 1), FirstOfMonth(sunday));
  // 15:30:20 is 55820 seconds into the day, leaving 30580; at midnight the whole 86400 remains.
  EXPECT_EQ(86400u - (15 * 3600 + 30 * 60 + 20), SecondsLeftInDay(sunday));
  EXPECT_EQ(86400u, SecondsLeftInDay(Count(2005, 6, 12)));
  // Counts before 1970 convert to the zero record, whose day of week is 0.
  EXPECT_EQ(0, TimeToDayOfWeek(5));  // before 1970: the zero record
}

TEST(DayArithmetic, LeapYearsAndMonthLengths) {
  EXPECT_EQ(28, ZQDaysInMonth(2, 1900));
  EXPECT_EQ(29, ZQDaysInMonth(2, 2000));
  EXPECT_EQ(29, ZQDaysInMonth(2, 2004));
  EXPECT_EQ(28, ZQDaysInMonth(2, 2005));
  EXPECT_EQ(31, ZQDaysInMonth(12, 2005));
  EXPECT_EQ(30, ZQDaysInMonth(4, 2005));
  // Months outside 1..12 have 0 days.
  EXPECT_EQ(0, ZQDaysInMonth(0, 2005));
  EXPECT_EQ(0, ZQDaysInMonth(13, 2005));
  // Checked against the Gregorian rule over four centuries, 1900, 2000 and 2100 included.
  for (int y = 1600; y <= 2400; ++y) {
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    ASSERT_EQ(leap, ZQIsLeapYear(y) != 0) << y;
  }
  ZQDateTimeRec r = Rec(2005, 2, 31);
  // Clamps the day to the month's length; a day already in range is left alone.
  ZQPinToMonth(&r);
  EXPECT_EQ(28, r.day);
  r = Rec(2005, 2, 12);
  ZQPinToMonth(&r);
  EXPECT_EQ(12, r.day);
}

TEST(DayArithmetic, SaturatingIncrement) {
  // Adding saturates at 4294967295 and subtracting stops at 0.
  EXPECT_EQ(4294967295u, IncrementTime(4294967000u, 1000, true));
  EXPECT_EQ(4294967295u, IncrementTime(4294967295u, 0, true));
  EXPECT_EQ(30u, IncrementTime(10, 20, true));
  EXPECT_EQ(0u, IncrementTime(10, 20, false));
  EXPECT_EQ(0u, IncrementTime(20, 20, false));
  EXPECT_EQ(5u, IncrementTime(25, 20, false));
}

TEST(DayArithmetic, WeekAndWeekday) {
  // March 2005 began on a Tuesday; 2005-03-31 was a Thursday.
  EXPECT_EQ(Count(2005, 3, 13, 2), WeekAndWeekdayToTime(2005, 3, 2, 1, 2, 0, 0));
  EXPECT_EQ(Count(2005, 3, 1, 2), WeekAndWeekdayToTime(2005, 3, 1, 3, 2, 0, 0));
  EXPECT_EQ(Count(2005, 3, 27, 1), WeekAndWeekdayToTime(2005, 3, 0, 1, 1, 0, 0));  // last Sunday
  EXPECT_EQ(Count(2005, 3, 31, 1), WeekAndWeekdayToTime(2005, 3, -1, 5, 1, 0, 0));  // last Thursday
  // A fifth week beyond the month's end runs into the next month.
  EXPECT_EQ(Count(2005, 3, 4), WeekAndWeekdayToTime(2005, 2, 5, 6, 0, 0, 0));  // day 29 is 1 March
  // Any date that lands past the clock, including a week of 1000000, gives 4294967295.
  EXPECT_EQ(4294967295u, WeekAndWeekdayToTime(2040, 1, 1, 1, 0, 0, 0));
  EXPECT_EQ(4294967295u, WeekAndWeekdayToTime(2040, 1, 0, 1, 0, 0, 0));
  EXPECT_EQ(4294967295u, WeekAndWeekdayToTime(2039, 12, 1000000, 1, 0, 0, 0));
  // Month 14 of 2039 is February 2040, which began on a Wednesday: the Monday
  // of its first week is the clock's last day, its Tuesday lies past the end.
  EXPECT_EQ(4294944000u, WeekAndWeekdayToTime(2039, 14, 1, 2, 0, 0, 0));
  EXPECT_EQ(4294967295u, WeekAndWeekdayToTime(2039, 14, 1, 3, 0, 0, 0));
}

TEST(Clock, LocalWallClockFromInjectedNow) {
  static const time_t kNow = 1118590200;  // 2005-06-12 15:30:00 UTC
  // The injected source fixes "now", so only the TZ setting changes the result.
  ZQSetClockSource([]() -> time_t { return kNow; });
  const char* old = getenv("TZ");
  // A copy is taken, since setenv may invalidate the pointer getenv returned.
  std::string saved = old != nullptr ? old : "";
  struct Case {
    const char* tz;
    long offset;
  } cases[] = {{"UTC0", 0}, {"EST5EDT,M3.2.0,M11.1.0", -4 * 3600}, {"<+0530>-5:30", 19800}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "cases row " << (&c - &cases[0]));
    setenv("TZ", c.tz, 1);
    tZQTime now = 0;
    ZQGetDateTime(&now);
    EXPECT_EQ(tZQTime(kNow + c.offset + kZQEpochDelta), now) << c.tz;
  }
  // TZ is restored, or removed if it was unset, so later tests see the original zone.
  if (old != nullptr)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  ZQSetClockSource(nullptr);
}

}  // namespace
