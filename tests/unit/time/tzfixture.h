// Zone data shared by the time-zone tests: rule sets in the style of the
// US, the EU and New South Wales (copied from the tz database, written out
// in full words), a rule set that changes nothing after 1995, a zone
// without rules, a zone with a fixed saving, a link, and the zone list that
// registers them.
#ifndef CLIB_TESTS_UNIT_TIME_TZFIXTURE_H_
#define CLIB_TESTS_UNIT_TIME_TZFIXTURE_H_

#include "base/zqtypes.h"
#include "time/zqdatetime.h"

namespace tz_test {

constexpr tZQTimeZone kNewYork = 1033;
constexpr tZQTimeZone kNewYorkByLink = 2033;  // registered as "US/Eastern", a Link
constexpr tZQTimeZone kBerlin = 1031;
constexpr tZQTimeZone kSydney = 3081;
constexpr tZQTimeZone kTokyo = 1041;
constexpr tZQTimeZone kKolkata = 1081;
constexpr tZQTimeZone kFixedSaving = 5001;
constexpr tZQTimeZone kNinth = 5002;        // daylight saving from Sun>=9
constexpr tZQTimeZone kNoRecords = 4242;    // registered, but no Zone lines
constexpr tZQTimeZone kUnregistered = 777;

constexpr const char* kZoneText =
    "# US and EU rule sets\n"
    "Rule\tUS\t1967\t2006\t-\tOct\tlastSun\t2:00\t0\tS\n"
    "Rule\tUS\t1987\t2006\t-\tApr\tSun>=1\t2:00\t1:00\tD\n"
    "Rule\tUS\t2007\tmax\t-\tMar\tSun>=8\t2:00\t1:00\tD\n"
    "Rule\tUS\t2007\tmax\t-\tNov\tSun>=1\t2:00\t0\tS\n"
    "Zone\tAmerica/New_York -4:56:02 - LMT 1883 Nov 18 12:03:58\n"
    "\t\t\t-5:00\tUS\tE%sT\n"
    "Rule EU 1979 1995 - Sep lastSun 1:00u 0 -\r\n"
    "Rule EU 1981 max - Mar lastSun 1u 1:00 S\r\n"
    "Rule EU 1996 max - Oct lastSun 1:00u 0 -\r\n"
    "Zone Europe/Berlin 0:53:28 - LMT 1893 Apr\r\n"
    "  1:00 EU CE%sT\r\n"
    "Rule AN 1987 1999 - Oct lastSun 2:00s 1:00 D\n"
    "Rule AN 1990 1995 - Mar Sun>=1 2:00s 0 S\n"
    "Rule AN 1996 2005 - Mar lastSun 2:00s 0 S\n"
    "Rule AN 2000 only - Aug lastSun 2:00s 1:00 D\n"
    "Rule AN 2001 2007 - Oct lastSun 2:00s 1:00 D\n"
    "Rule AN 2006 only - Apr Sun>=1 2:00s 0 S\n"
    "Rule AN 2007 only - Mar lastSun 2:00s 0 S\n"
    "Rule AN 2008 max - Apr Sun>=1 2:00s 0 S\n"
    "Rule AN 2008 max - Oct Sun>=1 2:00s 1:00 D\n"
    "Zone Australia/Sydney 10:04:52 - LMT 1895 Feb\n"
    "\n"
    "   # a comment between the lines of a zone\n"
    "   10:00 AN AE%sT\n"
    "Rule Japan 1948 1951 - Sep Sat>=8 25:00 0 S\n"
    "Zone Asia/Tokyo 9:00 Japan J%sT\n"
    "Zone Asia/Kolkata 5:30 - IST\n"
    "Zone Test/Fixed 2:00 1:00 XST\n"
    "Rule N9 2000 max - Mar Sun>=9 2:00 1:00 D\n"
    "Rule N9 2000 max - Nov Sun>=1 2:00 0 S\n"
    "Zone Test/Ninth -5:00 N9 N%sT\n"
    "Link America/New_York US/Eastern\n";

// Names with a control character (removed when registered) and an alias
// without a code (it takes the code before it).
constexpr const char* kZoneList =
    "America/New_York=1033;New\tYork;US/Eastern=2033;Europe/Berlin=1031;"
    "Australia/Sydney=3081;Asia/Tokyo=1041;Asia/Kolkata=1081;Test/Fixed=5001;"
    "Test/Ninth=5002;Nowhere/Zone=4242";

// A count on the clock, through ZQDateToSeconds (tested on its own).
inline tZQTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  ZQDateTimeRec r{tINT16(y), tINT16(mo), tINT16(d), tINT16(h), tINT16(mi), tINT16(s), 0};
  tZQTime t = 0;
  ZQDateToSeconds(&r, &t);
  return t;
}

}  // namespace tz_test

#endif  // CLIB_TESTS_UNIT_TIME_TZFIXTURE_H_
