/*
 * Computes the span a calendar form or view covers around a moment, clamping ends at kZQTimeMax,
 * and answers membership questions about form, view, folder and field IDs. Weekdays run 1 to 7 and
 * wrap.
 */
#include "calendar/bracket.h"

#include "time/zqdatetime.h"

namespace {

constexpr tUINT64 kDay = 86400;

tUINT32 Plus(tUINT32 t, tUINT64 seconds) {
  // The sum is formed in 64 bits, so a start near the top of the range clamps instead of wrapping.
  const tUINT64 sum = t + seconds;
  return sum > kZQTimeMax ? kZQTimeMax : tUINT32(sum);
}

}  // namespace

int CalculateTimeBracket(tUINT32 S, int CalFormID, tUINT32* pFirst, tUINT32* pLast,
                         int WeekStartDay) {
  tUINT32 first, last;
  switch (CalFormID) {
    case 158:
    case 11202:  // the month grid: six weeks from the week of the 1st
      first = PreviousDayOfWeek(FirstOfMonth(S), WeekStartDay);
      last = Plus(first, 42 * kDay);
      break;
    case 159:
    case 11203:
      first = PreviousDayOfWeek(S, WeekStartDay);
      last = Plus(first, 7 * kDay);
      break;
    case 160:
    case 164:
    case 167:
    case 11204:
      first = BeginningOfDay(S);
      last = Plus(first, kDay);
      break;
    case 165:  // the rest of the day
      first = S;
      last = Plus(BeginningOfDay(S), kDay);
      break;
    case 166:  // the rest of the week
      first = S;
      last = Plus(PreviousDayOfWeek(S, WeekStartDay), 7 * kDay);
      break;
    default:
      // An unknown ID returns 0 and leaves both outputs untouched.
      return 0;
  }
  if (pFirst != nullptr) *pFirst = first;
  if (pLast != nullptr) *pLast = last;
  return 1;
}

bool IsCalendarForm(int id) { return id == 161 || id == 163 || id == 11212; }

bool IsCalendarView(int id) {
  return id == 158 || id == 159 || id == 160 || id == 164 || id == 165 || id == 166 || id == 167;
}

bool IsCalendarFolder(int subType) {
  return subType == 21 || subType == 22 || subType == 23 || subType == 28;
}

bool IsEditableFieldOnReadOnlyCalendarObject(int id) {
  return id == 1003 || id == 1005 || id == 1008 || id == 1017 || id == 8021;
}

short GetNextDay(short day) { return day >= 1 && day <= 6 ? short(day + 1) : 1; }

short GetPreviousDay(short day) { return day >= 2 && day <= 7 ? short(day - 1) : 7; }

short GetDaysToNextOccurenceOfDay(short startDay, short EndDay) {
  short day = startDay, steps = 0;
  // The step cap ends the loop for an EndDay outside 1..7, giving 7; from 6 to 2 the walk 6, 7, 1,
  // 2 gives 3.
  while (day != EndDay && steps < 7) {
    day = GetNextDay(day);
    ++steps;
  }
  return steps;
}

void GetWeekendFromDay(short firstDay, short* one, short* two) {
  short a = 6, b = 7;
  // Any firstDay outside 2..7, 1 included, keeps days 6 and 7; firstDay 2 gives 7 and 1.
  if (firstDay >= 2 && firstDay <= 7) {
    b = GetPreviousDay(firstDay);
    a = GetPreviousDay(b);
  }
  if (one != nullptr) *one = a;
  if (two != nullptr) *two = b;
}
