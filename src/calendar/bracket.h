// Time brackets: the window a calendar view shows around a chosen time, and
// the small predicates and weekday helpers about calendar forms, views and
// folders.
//
// Views are named by the host's form IDs: 158 and 11202 the month grid, 159
// and 11203 the week, 160, 164, 167 and 11204 the day, 165 the rest of the
// day, 166 the rest of the week. Weekdays are 1 = Sunday to 7 = Saturday.
// Every function is pure and thread-safe.
#ifndef CLIB_CALENDAR_BRACKET_H_
#define CLIB_CALENDAR_BRACKET_H_

#include "base/zqtypes.h"

// The window of view CalFormID around SuggestedTime, half-open: the last
// time is the first second after it. Returns 1 and fills both outputs for a
// view above, 0 (outputs untouched) for any other form. The lengths are
// wall-clock seconds (42, 7 or 1 times 86400), whatever daylight saving
// does; a window that would pass the clock's end stops at 4294967295.
// WeekStartDay outside 1 to 7 counts modulo 7 (PreviousDayOfWeek).
int CalculateTimeBracket(tUINT32 SuggestedTime, int CalFormID, tUINT32* pFirstTimeInBracket,
                         tUINT32* pLastTimeInBracket, int WeekStartDay);

bool IsCalendarForm(int FormID);        // 161, 163, 11212
bool IsCalendarView(int FormID);        // 158, 159, 160, 164, 165, 166, 167
bool IsCalendarFolder(int SubType);     // 21, 22, 23, 28
bool IsEditableFieldOnReadOnlyCalendarObject(int FieldID);  // 1003, 1005, 1008, 1017, 8021

// Neighbouring weekdays, wrapping; any value other than 2 to 7 counts as
// Sunday for GetNextDay, and as Sunday's predecessor 7 for GetPreviousDay.
short GetNextDay(short day);
short GetPreviousDay(short day);
// How many GetNextDay steps lead from startDay to EndDay: [0, 6], or 7 when
// EndDay is no weekday at all (the steps never reach it).
short GetDaysToNextOccurenceOfDay(short startDay, short EndDay);
// The two days before the work week starting on firstDay: Monday gives
// (7, 1), Tuesday (1, 2) ... Saturday (5, 6); Sunday or another value (6, 7).
void GetWeekendFromDay(short firstDay, short* weekendDayOne, short* weekendDayTwo);

#endif  // CLIB_CALENDAR_BRACKET_H_
