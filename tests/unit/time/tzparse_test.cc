// The parser of zone source text (records it keeps, the day forms, where it
// stops and with what message), the manager's order, and the reader of
// enumeration lists.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/report.h"
#include "time/tzdata.h"
#include "time/tzexpand.h"
#include "tzfixture.h"

using namespace tz_test;

namespace {

// Every report line captured while the reporter is installed lands in this one static vector, so
// the tests that install Capture clear it before each case.
std::vector<std::string>& Reports() {
  static std::vector<std::string> lines;
  return lines;
}
// Has the shape ZQTaskSetReporter takes; vsnprintf cuts any formatted report longer than 999
// bytes, so only short messages are compared whole.
void Capture(const char* format, va_list args) {
  char text[1000];
  std::vsnprintf(text, sizeof text, format, args);
  Reports().push_back(text);
}

// The parse result together with the manager's counts, taken after Parse returns, so the counts
// include records kept before a failure.
struct Parsed {
  bool ok;
  std::string error;
  size_t zones, rules, links;
};

// Uses a fresh manager on the stack when none is given, so every call without one starts empty;
// passing a manager lets the test look records up afterwards.
Parsed ParseText(const std::string& text, CTZManager* manager = nullptr) {
  CTZManager local;
  if (manager == nullptr) manager = &local;
  CRecursiveDescentTZDataParser parser(manager);
  const bool ok = parser.Parse(text.data(), text.size());
  return Parsed{ok, parser.Error(), manager->NumZones(), manager->NumRules(), manager->NumLinks()};
}

// Writes a length-prefixed name into buf (length byte, then the bytes), the form the manager's
// Find calls take; the 256-byte buffers used below hold any name up to 255 bytes.
const unsigned char* P(const char* s, unsigned char* buf) {
  buf[0] = static_cast<unsigned char>(std::strlen(s));
  std::memcpy(buf + 1, s, buf[0]);
  return buf;
}

TEST(TZParser, TheFixtureParsesWhole) {
  const Parsed p = ParseText(kZoneText);
  EXPECT_TRUE(p.ok) << p.error;
  EXPECT_EQ(10u, p.zones);  // two lines each for New York, Berlin and Sydney
  EXPECT_EQ(19u, p.rules);
  EXPECT_EQ(1u, p.links);
}

TEST(TZParser, FieldsOfRulesAndZoneLines) {
  CTZManager m;
  // Traced: lastSat becomes week 0 with weekday 7, "-0:30" becomes -1800 seconds, min and max
  // become year 0, -3:30 becomes -12600, Sun>=15 becomes week 15 / 7 + 1 = 3, the suffix s marks
  // standard time and u marks UTC.
  ASSERT_TRUE(ParseText("Rule X 1990 only - September lastSat 1:30:15s -0:30 S\n"
                        "Rule X min max - Feb 29 0 1 -\n"
                        "Zone Z -3:30 X -03/-02 2001 Mar Sun>=15 2:45u\n"
                        " +1 0:30 %z 2005 Jun\n"
                        " 0 - UTC\n",
                        &m).ok);
  const tTZRule* r;
  size_t n;
  unsigned char name[256];
  // Returns the records for the name through the two out parameters, in the order the lines
  // appeared.
  m.FindRuleRecords(P("X", name), &r, &n);
  ASSERT_EQ(2u, n);
  EXPECT_EQ(1990, r[0].StartYear);
  EXPECT_EQ(1990, r[0].EndYear);
  EXPECT_EQ(9, r[0].Month);
  EXPECT_TRUE(r[0].Day.UseWeekAndWeekday);
  EXPECT_EQ(0, r[0].Day.Data.WeekAndWeekday.WeekOfMonth);
  EXPECT_EQ(7, r[0].Day.Data.WeekAndWeekday.WeekdayOfMonth);
  EXPECT_EQ(1, r[0].StartHour);
  EXPECT_EQ(30, r[0].StartMinutes);
  EXPECT_EQ(15, r[0].Seconds);
  EXPECT_EQ(eTZStandard, r[0].Options);
  EXPECT_EQ(-1800, SecondsSavedInRule(r[0]));  // the minutes take the sign of "-0"
  // Both min and max are stored as year 0.
  EXPECT_EQ(0, r[1].StartYear);
  EXPECT_EQ(0, r[1].EndYear);
  EXPECT_FALSE(r[1].Day.UseWeekAndWeekday);
  EXPECT_EQ(29, r[1].Day.Data.DayNumber);
  EXPECT_EQ(3600, SecondsSavedInRule(r[1]));

  const tTZZone* z;
  m.FindZoneRecords(P("Z", name), &z, &n);
  ASSERT_EQ(3u, n);  // in file order
  EXPECT_EQ(-12600, z[0].Offset);
  EXPECT_TRUE(z[0].UseRule);
  // FormatToUse is length-prefixed, so it is rebuilt from its length byte before comparing.
  EXPECT_EQ("-03/-02", std::string(reinterpret_cast<const char*>(z[0].FormatToUse + 1), z[0].FormatToUse[0]));
  EXPECT_EQ(2001, z[0].UntilYear);
  EXPECT_EQ(3, z[0].UntilMonth);
  EXPECT_EQ(3, z[0].UntilDay.Data.WeekAndWeekday.WeekOfMonth);
  EXPECT_EQ(2, z[0].UntilHour);
  EXPECT_EQ(45, z[0].UntilMinute);
  // The "u" after 2:45 selects the UTC reference.
  EXPECT_EQ(eTZUTC, z[0].UntilOptions);
  EXPECT_EQ(3600, z[1].Offset);
  // "0:30" in the rule column is a fixed saving rather than a rule name, so UseRule is off and the
  // saving is 1800 seconds.
  EXPECT_FALSE(z[1].UseRule);
  EXPECT_EQ(1800, z[1].DaylightSaving.FixedSaving);
  EXPECT_EQ(2005, z[1].UntilYear);
  // A zone line with no until column has UntilYear 0 and no saving.
  EXPECT_EQ(0, z[2].UntilYear);
  EXPECT_EQ(0, z[2].DaylightSaving.FixedSaving);
}

// Sun>=N is read as the Sunday of week N / 7 + 1 (weeks start on days 1, 8,
// 15, ...). March 2015 has Sundays on the 1st, 8th, 15th, 22nd and 29th.
// A time of day past 24:00 counts from the weekday's midnight: the last
// Thursday of March 2004 is the 25th, so "lastThu 24:00" is the 26th 00:00.
TEST(TZRecordTime, TimeOfDayCountsFromTheWeekdaysMidnight) {
  // Week 0 means the last such weekday of the month; weekdays count from Sunday as 1, so 5 is
  // Thursday.
  tTZDayOfMonth lastThu{};
  lastThu.UseWeekAndWeekday = true;
  lastThu.Data.WeekAndWeekday = {0, 5};
  tTZDayOfMonth secondSun{};
  secondSun.UseWeekAndWeekday = true;
  secondSun.Data.WeekAndWeekday = {2, 1};
  // Without UseWeekAndWeekday the day is a plain day number.
  tTZDayOfMonth day31{};
  day31.Data.DayNumber = 31;
  // nominal and additional are offsets in seconds; the expected results show a UTC time moved by
  // nominal (2:00 UTC minus 18000 is 21:00 the day before) and a standard time moved by additional
  // (2:00 plus 3600 is 3:00).
  struct Case {
    int year, month;
    tTZDayOfMonth day;
    int hour, minute, second;
    tTZTimeReference ref;
    tINT32 nominal, additional;
    tZQTime want;
  } cases[] = {
      {2004, 3, lastThu, 24, 0, 0, eTZWallClock, 0, 0, At(2004, 3, 26)},
      {2015, 3, secondSun, 25, 0, 0, eTZWallClock, 0, 0, At(2015, 3, 9, 1)},
      {2015, 3, secondSun, 2, 0, 0, eTZUTC, -18000, 0, At(2015, 3, 7, 21)},
      {2015, 3, secondSun, 2, 0, 0, eTZStandard, -18000, 3600, At(2015, 3, 8, 3)},
      {2015, 4, day31, 2, 0, 0, eTZWallClock, 0, 0, At(2015, 5, 1, 2)},  // normalised
      {0, 3, secondSun, 2, 0, 0, eTZWallClock, 0, 0, 4294967295u},       // year 0: never
      {2040, 3, secondSun, 2, 0, 0, eTZWallClock, 0, 0, 4294967295u},    // past the clock
      {1883, 11, day31, 12, 0, 0, eTZWallClock, 0, 0, 0},                // before it
      {2040, 2, day31, 0, 0, 0, eTZUTC, 3600, 0, 4294967295u},
      {2015, 3, secondSun, 2, 0, 0, eTZUTC, -7 * 86400, 0, At(2015, 3, 1, 2)},
      {2039, 12, day31, 23, 0, 0, eTZUTC, 86400, 3600, At(2039, 12, 31, 23) + 90000},
  };
  // Each row also shows a clamp: year 0 and dates past the clock give 4294967295, dates before it
  // give 0, and April 31 rolls over to May 1.
  for (const Case& c : cases)
    EXPECT_EQ(c.want, CalculateTZRecordTime(c.year, c.month, c.day, c.hour, c.minute, c.second,
                                            c.ref, c.nominal, c.additional))
        << c.year << "-" << c.month << " " << c.hour;
}

// The expected weeks follow N / 7 + 1, so Sun>=9 gives week 2 and day 8, the 8th, a day before 9;
// "Sunday" in full is accepted, and a plain "8" has no week (marked -1).
TEST(TZParser, WeekdayOnOrAfterForms) {
  struct Case {
    const char* day;
    int week, wantDay;
  } cases[] = {
      {"Sun>=1", 1, 1},  {"Sun>=7", 2, 8},   {"Sun>=8", 2, 8},   {"Sun>=9", 2, 8},
      {"Sun>=14", 3, 15}, {"Sun>=15", 3, 15}, {"Sun>=29", 5, 29}, {"lastSun", 0, 29},
      {"firstSun", 1, 1}, {"Sunday>=22", 4, 22}, {"8", -1, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "cases row " << (&c - &cases[0]));
    CTZManager m;
    // Each form is put into the same one-rule text, so only the day column changes between rows.
    const std::string text = std::string("Rule R 2015 only - Mar ") + c.day + " 2:00 1:00 D\n";
    ASSERT_TRUE(ParseText(text, &m).ok) << c.day;
    const tTZRule* r;
    size_t n;
    unsigned char name[256];
    m.FindRuleRecords(P("R", name), &r, &n);
    ASSERT_EQ(1u, n);
    // Day-number rows have no week field to check, only the resulting time.
    if (c.week >= 0) {
      EXPECT_EQ(c.week, r->Day.Data.WeekAndWeekday.WeekOfMonth) << c.day;
    }
    // With both offsets zero the computed time is the wall-clock date itself, so the expected day
    // can be read straight off the March 2015 calendar.
    EXPECT_EQ(At(2015, 3, c.wantDay, 2),
              CalculateTZRecordTime(2015, r->Month, r->Day, r->StartHour, r->StartMinutes,
                                    r->Seconds, r->Options, 0, 0))
        << c.day;
  }
}

// Each malformed text stops at its line with its message; the lines before
// it stay.
TEST(TZParser, StopsWithItsMessageKeepingEarlierRecords) {
  // One zone, one rule and one link that must all survive the failing line appended after them.
  const std::string good = "Zone A 1:00 - X\nRule R 2000 max - Apr 1 2:00 1:00 D\nLink A B\n";
  // One byte over the 255-byte limit that a name or text may have.
  const std::string longName(256, 'n');
  struct Case {
    std::string text;
    const char* message;
  } cases[] = {
      {"Rule R 2000 max US Apr 1 2:00 1:00 D\n", "Rule.Type is too complex to process."},
      {"Rule R 2000 max - Apr Sun<=25 2:00 1:00 D\n", "Unsupported RelativeID: 1"},
      {"Rule R 2000 max - Apr Sun>5 2:00 1:00 D\n", "Unsupported RelativeID: 2"},
      {"Rule R 2000 max - Apr Sun<5 2:00 1:00 D\n", "Unsupported RelativeID: 3"},
      {"Rule R 2000 max - Apr 1 2:00x 1:00 D\n", "Unknown time option"},
      {"Rule R 2000 max - Apr 1 2:00 su 1:00 D\n", "Bad time option length"},
      {"Zone A 1:00 - X 1990 Jan 1 2:00 q\n", "Unknown time option"},
      {"Rule R 2000 max - Apr", "Parse failed, bad grammar.  Expected symbol type 3, encountered symbol type 0."},
      {"Rule R 2000 max - Apr\n", "Parse failed, bad grammar.  Expected symbol type 3, encountered symbol type 13."},
      {"Zone A 1:00\n", "Parse failed, bad grammar.  Expected symbol type 5, encountered symbol type 13."},
      {"Zone A", "Parse failed, bad grammar.  Expected symbol type 3, encountered symbol type 0."},
      {"Rule R 2000 max - 1 2:00 1:00 D\n", "Parse failed, bad grammar.  Expected symbol type 6, encountered symbol type 3."},
      {"Rule R 2000 min - Apr 1 2:00 1:00 D\n", "Parse failed, bad grammar.  Expected symbol type 3, encountered symbol type 14."},
      {"Rule R 2000 max - Apr first 2:00 1:00 D\n", "Parse failed, bad grammar.  Expected symbol type 7, encountered symbol type 3."},
      {"Rule R 2000 max - Apr Sun 8 2:00 1:00 D\n", "Parse failed, bad grammar.  Expected symbol type 10, encountered symbol type 3."},
      {"Link A B C\n", "Parse failed, bad grammar.  Expected symbol type 13, encountered symbol type 5."},
      {"Foo A B\n", "Parse failed, bad grammar.  Expected symbol type 2, encountered symbol type 5."},
      {":\n", "Parse failed, bad grammar.  Expected symbol type 2, encountered symbol type 4."},
      {"Rule R 99999 max - Apr 1 2:00 1:00 D\n", "Number out of range: year 99999"},
      {"Rule R 0 max - Apr 1 2:00 1:00 D\n", "Number out of range: year 0"},
      {"Zone A 1:00 - X 99999999999999999999999\n", "Number out of range: year 922337203685477580"},
      {"Zone A 1:60 - X\n", "Number out of range: 60"},
      {"Zone A 168 - X\n", "Number out of range: 168"},
      {"Rule R 2000 max - Apr 32 2:00 1:00 D\n", "Number out of range: day 32"},
      {"Rule R 2000 max - Apr Sun>=32 2:00 1:00 D\n", "Number out of range: 32"},
      {"Rule R 2000 max - Apr 1 -2:00 1:00 D\n", "Number out of range: negative rule time"},
      {"Zone " + longName + " 1:00 - X\n", "Name or text longer than 255 bytes."},
      {"Zone A 1:00 - " + longName + "\n", "Name or text longer than 255 bytes."},
  };
  // With a reporter installed, each failure is also reported, prefixed with "TZDataParser: " and
  // ended with "\r\n".
  ZQTaskSetReporter(Capture);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "cases row " << (&c - &cases[0]));
    // Cleared per case so the single-report check sees only this case's output.
    Reports().clear();
    const Parsed p = ParseText(good + c.text);
    EXPECT_FALSE(p.ok) << c.text;
    EXPECT_EQ(c.message, p.error) << c.text;
    // A failing parse reports exactly once.
    ASSERT_EQ(1u, Reports().size());
    EXPECT_EQ("TZDataParser: " + std::string(c.message) + "\r\n", Reports()[0]);
    EXPECT_EQ(1u, p.rules) << c.text;
    EXPECT_EQ(1u, p.links) << c.text;
    // At least one zone, because a failing Zone line may or may not have added its own record
    // before stopping.
    EXPECT_LE(1u, p.zones) << c.text;
  }
  // Uninstalled so later tests do not write into Reports.
  ZQTaskSetReporter(nullptr);
}

TEST(TZParser, AcceptsEdgesOfTheGrammar) {
  // 255 bytes is the longest name accepted; the 256-byte one above fails.
  const std::string name255(255, 'n');
  const char* texts[] = {
      "",
      "\n\r\n\r# only comments\n   # and blanks\n",
      "Zone A 1:00 - X 2000\n",          // the last line has an end, and nothing follows
      "Zone A 1:00 - X 2000\nRule R 2000 max - Apr 1 2:00 1:00 D\n",
      "Zone A 1:00 - X 2100 Dec 31 24:00\n 2:00 - Y\n",  // ends the clock cannot count
      "Rule R 2000 max - Apr 1 2 1 D # letters then a comment\n",
      "Link\tA\tB",                       // no final line end
  };
  // Empty text, blank and comment-only lines, tabs as separators and a last line with no line end
  // all parse.
  for (const char* t : texts) EXPECT_TRUE(ParseText(t).ok) << t;
  EXPECT_TRUE(ParseText("Zone " + name255 + " 1:00 - X\n").ok);
}

TEST(TZManager, KeepsFileOrderWithinANameAndFollowsLinks) {
  CTZManager m;
  // A plain number in the offset column is hours: "1" becomes 3600 and "2" becomes 7200.
  ASSERT_TRUE(ParseText("Zone B 1 - X 1990\n 2 - X\nZone A 3 - X\nZone B2 4 - X\n"
                        "Link B L1\nLink L1 L2\nLink L3 L3\n",
                        &m).ok);
  unsigned char name[256];
  const tTZZone* z;
  size_t n;
  m.FindZoneRecords(P("B", name), &z, &n);
  ASSERT_EQ(2u, n);
  EXPECT_EQ(3600, z[0].Offset);
  EXPECT_EQ(7200, z[1].Offset);
  m.FindZoneRecords(P("L2", name), &z, &n);  // L2 -> L1 -> B
  EXPECT_EQ(2u, n);
  // L3 links to itself; the lookup gives no records and a null pointer instead of looping.
  m.FindZoneRecords(P("L3", name), &z, &n);  // a cycle ends
  EXPECT_EQ(0u, n);
  EXPECT_EQ(nullptr, z);
  // The empty name finds nothing.
  m.FindZoneRecords(P("", name), &z, &n);
  EXPECT_EQ(0u, n);
  // Clear empties the manager, so its zone count drops back to 0.
  m.Clear();
  EXPECT_EQ(0u, m.NumZones());
}

TEST(EnumerationReader, ItemsAndValues) {
  // 250 letters plus "=123456" make a 257-byte item, past the 255 bytes an item may have.
  const std::string item256 = std::string(250, 'x') + "=123456";  // 257 bytes with the value
  // Items are split at ';' and a value follows '='; the expected values show digits read across a
  // space ("1 2" is 12), stopping at a letter ("3x4" is 3), and a trailing '-' making the value
  // negative.
  const std::string text = "a=1;b;c=-5;d=1 2;e=3x4;-;f= 7-;\\;" + item256 + ";g=0;h=4294967295";
  CEnumerationReader reader(text.data(), text.size());
  struct Want {
    std::string text;
    tINT32 value;
  } want[] = {{"a", 1},  {"b", 1},  {"c", -5}, {"d", 12}, {"e", 3},  {"-", 3},
              {"f", -7}, {"\\", -7}, {"", -7},  {"g", 0},  {"h", -1}};
  // Seeded with 99 so the first row proves Next wrote the value.
  tINT32 value = 99;
  std::string item;
  for (const Want& w : want) {
    SCOPED_TRACE(::testing::Message() << "want row " << (&w - &want[0]));
    ASSERT_TRUE(reader.Next(&item, &value));
    EXPECT_EQ(w.text, item);
    EXPECT_EQ(w.value, value) << w.text;
  }
  // After the last item Next returns false.
  EXPECT_FALSE(reader.Next(&item, &value));
  // Empty input has no items at all.
  CEnumerationReader empty("", 0);
  EXPECT_FALSE(empty.Next(&item, &value));
}

}  // namespace
