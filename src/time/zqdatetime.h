// The seconds clock and the date-time record.
//
// tZQTime counts seconds since 1904-01-01 00:00:00 on some zone's wall clock
// (the value carries no zone). It is unsigned 32-bit, so the clock ends at
// 2040-02-06 06:28:15 (4294967295). 0 means both "no time" and the epoch.
// The 1904 epoch lies 2082844800 seconds (24107 days) before the POSIX one.
//
// The record form covers 1970-01-01 00:00:00 to 2040-02-06 06:28:15: counts
// before 1970 break down to the all-zero record, which stands for "no date".
// The calendar is the proleptic Gregorian one, without leap seconds.
//
// Every function here is pure and thread-safe except ZQGetDateTime, which
// re-reads the process's zone settings (tzset) and so belongs on the host's
// threads, which hold the interpreter's lock.
#ifndef CLIB_TIME_ZQDATETIME_H_
#define CLIB_TIME_ZQDATETIME_H_

#include <ctime>

#include "base/zqtypes.h"

struct ZQDateTimeRec {
  tINT16 year;       // full year, e.g. 2005
  tINT16 month;      // 1 to 12
  tINT16 day;        // 1 to 31
  tINT16 hour;       // 0 to 23
  tINT16 minute;     // 0 to 59
  tINT16 second;     // 0 to 59
  tINT16 dayOfWeek;  // 1 = Sunday ... 7 = Saturday
};

constexpr tZQTime kZQEpochDelta = 2082844800u;  // 1904-01-01 to 1970-01-01
constexpr tZQTime kZQTimeMax = 4294967295u;     // 2040-02-06 06:28:15
constexpr tUINT32 kSecondsPerDay = 86400;

// Conversions.
void ZQSecondsToDate(tZQTime secs, ZQDateTimeRec* dtrp);
// Returns 1 and stores the count, or 0: a year after 2039 leaves *secs alone.
// Out-of-range fields are normalised as calendar arithmetic does (month 13 is
// January of the next year, day 0 the last day of the previous month); a year
// of 1904 is taken as 1970; dayOfWeek is ignored.
int ZQDateToSeconds(const ZQDateTimeRec* dtrp, tZQTime* secs);
tZQTime ZQNativeToTime(tZQTime NativeTime);  // POSIX seconds (32 bits) to tZQTime
tZQTime ZQTimeToNative(tZQTime ZQTime);      // and back; pre-1970 counts give 1
tZQTime ZQSerialToTime(unsigned long serial);  // always 0 on this platform

// The host's local wall-clock time now, daylight saving included.
void ZQGetDateTime(tZQTime* pNow);
// Replaces the source of "now" (POSIX seconds); null restores time(). For tests.
typedef time_t (*tZQClockSource)();
void ZQSetClockSource(tZQClockSource source);

// Record stepping; 0 when the step would leave the years 1904 to 2039. None of
// them pins the day (31 January plus a month is 31 February).
int NextMonth(ZQDateTimeRec* pDtr);
int PrevMonth(ZQDateTimeRec* pDtr);
int NextYear(ZQDateTimeRec* pDtr);
int PrevYear(ZQDateTimeRec* pDtr);
// The same on a count: to the record, step, and back into *pDate (also when
// the step failed).
int NextMonth(tZQTime* pDate);
int PrevMonth(tZQTime* pDate);
int NextYear(tZQTime* pDate);
int PrevYear(tZQTime* pDate);

// Day arithmetic.
tUINT32 SecondsLeftInDay(tZQTime Time);          // [1, 86400]
tZQTime FirstOfMonth(tZQTime Time);
tZQTime BeginningOfDay(tZQTime Time);
tZQTime PreviousDayOfWeek(tZQTime Time, int DayOfWeek);
int TimeToDayOfWeek(tZQTime Time);                // 1 = Sunday; 0 before 1970
int ZQIsLeapYear(int TheYear);
// REQUIRES: TheMonth in [1, 12]; other months answer 0.
int ZQDaysInMonth(int TheMonth, int TheYear);
void ZQPinToMonth(ZQDateTimeRec* pDtr);
// Saturating: BaseTime + Amt capped at 4294967295, or BaseTime - Amt floored at 0.
tZQTime IncrementTime(tZQTime BaseTime, tUINT32 Amt, Boolean Increment);
// Weekday DayOfWeek (1 = Sunday) of week WeekOfMonth (below 1: the last week)
// of the month, at the given time of day; 4294967295 when the date cannot be
// counted.
tZQTime WeekAndWeekdayToTime(int Year, int Month, int WeekOfMonth, int DayOfWeek,
                             int Hour, int Minute, int Second);

#endif  // CLIB_TIME_ZQDATETIME_H_
