// Repeat rules: the occurrences of a repeating calendar item.
//
// A series is stepped on the wall clock of the item's own zone, so every
// occurrence keeps the first occurrence's local time across daylight-saving
// changes. The first occurrence is always the item's start; each later one
// follows from the one before by its rule (NextOccurrence):
//
//   rDaily, rWeekly, rBiweekly   + 1, 7 or 14 days
//   rMonthly, rBimonthly,        1, 2 or 3 months on, on the first
//   rQuarterly, rYearly (12)     occurrence's day of month, pinned to the
//                                month's length (31 January, 28 February)
//   rWeekdays                    the next Monday to Friday
//   rWeekends                    the next Saturday or Sunday
//   rMonthlySameWeekday          next month, the same weekday in the same
//                                week of the month (week 0 = the last)
//   rCustomDaily                 Custom2 0: + Custom1 days; 1: as rWeekdays;
//                                2: as rWeekends; other: no further ones
//   rCustomWeekly                Custom2 a weekday mask (bit 0 Sunday ...
//                                bit 6 Saturday): the next day of the mask,
//                                skipping Custom1 - 1 weeks at each new week
//                                (weeks begin on Sunday); a mask without any
//                                of those bits: + Custom1 weeks
//   rCustomMonthly, Yearly       Custom1 (x 12) months: Custom2 1 as
//                                rMonthlySameWeekday, other as rMonthly
//   rCustomMinutes, Hours        + Custom1 minutes or hours
//
// The day of month, the week of the month and the weekday of the calendar
// rules are those of the first occurrence, so that any occurrence of the
// series gives the same next one. The week of the month is (day - 1) / 7 + 1,
// or 0 (the last week) when the day lies within the month's last seven
// days. Month and year rules need the record form (1970 to 2039): a series
// of them that would leave it ends there. A step past the clock's end
// (4294967295) ends a series; kZQTimeMax stands for "no further occurrence".
//
// Every function is pure and thread-safe.
#ifndef CLIB_CALENDAR_REPEAT_H_
#define CLIB_CALENDAR_REPEAT_H_

#include "base/zqtypes.h"
#include "calendar/meeting.h"

// The facts of one series that the stepping needs, all on the item's clock.
struct tRepeatRule {
  tUINT8 Type;          // tRepeatType
  tINT32 Custom1;       // interval of the custom rules, [1, 2^31 - 1]
  tINT32 Custom2;       // variant of the custom rules
  tZQTime Start;        // the first occurrence
  tZQTime Until;        // no occurrence after this (CalcRealRepeatUntilDate)
  int OriginalDay;      // [1, 31] day of month of Start (0 before 1970)
  int Week;             // [0, 4] week of the month of Start, 0 = the last
  int Weekday;          // [1, 7] of Start, 1 = Sunday
};

// A rule for the series of `info` (its StartDate, RepeatType, RepeatCustom1
// and RepeatCustom2, on the item's clock) ending at `until`. Custom1 below 1
// counts as 1.
tRepeatRule MakeRepeatRule(const tMeetingInfo& info, tZQTime until);

// The last moment of a series: 0 gives 4294967295 (no end); a date before
// the start gives the start; otherwise the last second of that day (the
// date itself for the minute and hour rules), never earlier than the date.
tZQTime CalcRealRepeatUntilDate(tZQTime RepeatUntilDate, tZQTime StartDate, int RepeatType);

// The occurrence after the occurrence T, or kZQTimeMax when there is none
// (the rule ends, a step leaves the clock or the record form). Until is not
// applied here.
// REQUIRES: T is an occurrence of the series (Start or a result of this).
tZQTime NextOccurrence(const tRepeatRule& rule, tZQTime T);

// The earliest occurrence strictly after From that stepping from Start
// would give, or kZQTimeMax when there is none up to Until. Jumps straight
// to From: fixed steps by arithmetic, calendar rules from From's day, week,
// month or year with at most one further step, so the cost does not depend
// on how long ago the series began.
tZQTime CalcFirstMeetingTimeAfterFirstTime(const tRepeatRule& rule, tZQTime From);

// The longest gap between two consecutive occurrences the rule can give, in
// seconds (0 for a rule without further occurrences). Every occurrence but
// the last lasts at most this long once cut at the next one.
tUINT64 MaxRepeatGap(const tRepeatRule& rule);

// Day numbers and weekdays on the 1904-based wall clock (1904-01-01 was a
// Friday). Days are exactly 86400 seconds on a wall clock.
inline tUINT32 DayNumber(tUINT64 t) { return tUINT32(t / 86400); }
inline int WeekdayOfDay(tUINT32 day) { return int((day + 5) % 7) + 1; }  // 1 = Sunday
inline tZQTime DayStart(tZQTime t) { return t - t % 86400; }

#endif  // CLIB_CALENDAR_REPEAT_H_
