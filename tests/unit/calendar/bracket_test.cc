// Time brackets of the calendar views, and the weekday helpers.
#include "calendar/bracket.h"

#include <gtest/gtest.h>

#include "time/tzfixture.h"
#include "time/zqdatetime.h"

namespace {

using tz_test::At;

// Each case gives a suggested time, a form code and a week start (1 for Sunday, 2 for Monday, as
// the case names show), and expects the return value and the two bracket ends. The month grid from
// Sunday runs from 27 February to 10 April: 2 + 31 + 9 = 42 days, six whole weeks. For a single
// day, last is midnight of the next day.
TEST(TimeBracket, Views) {
  struct Case {
    const char* name;
    tZQTime suggested;
    int form, weekStart;
    int result;
    tZQTime first, last;
  } cases[] = {
      // March 2005 begins on a Tuesday.
      {"month grid from Sunday", At(2005, 3, 15, 10), 158, 1, 1, At(2005, 2, 27), At(2005, 4, 10)},
      {"month grid 11202", At(2005, 3, 15, 10), 11202, 2, 1, At(2005, 2, 28), At(2005, 4, 11)},
      // 2005-03-13 is a Sunday, 2005-03-14 a Monday.
      {"week of a Sunday from Monday", At(2005, 3, 13, 10), 159, 2, 1, At(2005, 3, 7), At(2005, 3, 14)},
      {"week of a Monday from Monday", At(2005, 3, 14, 10), 11203, 2, 1, At(2005, 3, 14), At(2005, 3, 21)},
      {"day", At(2005, 3, 14, 10), 160, 1, 1, At(2005, 3, 14), At(2005, 3, 15)},
      {"day 164", At(2005, 3, 14, 10), 164, 1, 1, At(2005, 3, 14), At(2005, 3, 15)},
      {"day 167", At(2005, 3, 14, 10), 167, 1, 1, At(2005, 3, 14), At(2005, 3, 15)},
      {"day 11204", At(2005, 3, 14, 10), 11204, 1, 1, At(2005, 3, 14), At(2005, 3, 15)},
      {"rest of day", At(2005, 3, 14, 15, 30), 165, 1, 1, At(2005, 3, 14, 15, 30), At(2005, 3, 15)},
      {"rest of week", At(2005, 3, 16, 15, 30), 166, 2, 1, At(2005, 3, 16, 15, 30), At(2005, 3, 21)},
      {"a calendar form is no view", At(2005, 3, 14), 161, 1, 0, 7, 9},
      {"unknown form", At(2005, 3, 14), 0, 1, 0, 7, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Preset to 7 and 9 so that the cases returning 0 prove the outputs are left untouched.
    tUINT32 first = 7, last = 9;
    EXPECT_EQ(CalculateTimeBracket(c.suggested, c.form, &first, &last, c.weekStart), c.result);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(last, c.last);
  }
}

TEST(Weekdays, Helpers) {
  // Days run from 1 to 7. Next wraps 7 to 1 and maps 0 to 1, previous maps 1 and the out-of-range
  // 9 to 7. From day 6 to day 2 is 7, 1, 2: three days. The same day gives 0.
  EXPECT_EQ(GetNextDay(7), 1);
  EXPECT_EQ(GetNextDay(1), 2);
  EXPECT_EQ(GetNextDay(0), 1);
  EXPECT_EQ(GetPreviousDay(1), 7);
  EXPECT_EQ(GetPreviousDay(9), 7);
  EXPECT_EQ(GetPreviousDay(3), 2);
  EXPECT_EQ(GetDaysToNextOccurenceOfDay(6, 2), 3);
  EXPECT_EQ(GetDaysToNextOccurenceOfDay(4, 4), 0);
  EXPECT_EQ(GetDaysToNextOccurenceOfDay(4, 9), 7);
  // Row d holds the two days before d, wrapping below 1, so day 3 gives {1, 2}. Day 0 gives the
  // same pair as day 1.
  const short want[8][2] = {{6, 7}, {6, 7}, {7, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}};
  for (short day = 0; day <= 7; ++day) {
    SCOPED_TRACE(day);
    short a = 0, b = 0;
    GetWeekendFromDay(day, &a, &b);
    EXPECT_EQ(a, want[day][0]);
    EXPECT_EQ(b, want[day][1]);
  }
  EXPECT_TRUE(IsCalendarFolder(28) && !IsCalendarFolder(24));
  // Spot checks that match the bracket cases above: 166 counts as a view, and 161 does not.
  EXPECT_TRUE(IsCalendarView(166) && !IsCalendarView(161) && IsCalendarForm(11212));
  EXPECT_TRUE(IsEditableFieldOnReadOnlyCalendarObject(8021) && !IsEditableFieldOnReadOnlyCalendarObject(1004));
}

}  // namespace
