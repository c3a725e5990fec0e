// Display order, conflicts and the column layout: the worked cases, the
// order's keys one by one, and widths that every group divides.
#include "calendar/layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "time/tzfixture.h"

namespace {

using tz_test::At;

tCalcdMeeting Piece(tZQTime start, tUINT32 duration, int id = 0) {
  tCalcdMeeting m{};
  m.MeetingStart = m.CompareDate = m.StartOfThisRepeat = start;
  m.Duration = duration;
  m.MessageID = id;
  return m;
}

TEST(Layout, ThreeMeetings) {
  std::vector<tCalcdMeeting> p = {Piece(At(2005, 3, 8, 11), 3600, 3),
                                  Piece(At(2005, 3, 8, 9, 30), 3600, 2),
                                  Piece(At(2005, 3, 8, 9), 3600, 1)};
  SortDefault(&p);
  CalculateConflicts(&p);
  EXPECT_EQ(CalcColumnInfo(&p, 0), 2u);
  ASSERT_EQ(p[0].MessageID, 1);
  EXPECT_EQ(p[0].Conflict, cFirst);
  EXPECT_EQ(p[1].Conflict, cLast);
  EXPECT_EQ(p[2].Conflict, cNoConflict);
  EXPECT_EQ(std::make_pair(p[0].ColumnStart, p[0].ColumnSpan), std::make_pair(0u, 1u));
  EXPECT_EQ(std::make_pair(p[1].ColumnStart, p[1].ColumnSpan), std::make_pair(1u, 1u));
  EXPECT_EQ(std::make_pair(p[2].ColumnStart, p[2].ColumnSpan), std::make_pair(0u, 2u));
}

TEST(Layout, SingleMeetingAndNothing) {
  std::vector<tCalcdMeeting> one = {Piece(At(2005, 3, 8, 9), 3600)};
  EXPECT_EQ(CalcColumnInfo(&one, 0), 1u);
  EXPECT_EQ(one[0].ColumnStart, 0u);
  EXPECT_EQ(one[0].ColumnSpan, 1u);
  std::vector<tCalcdMeeting> none;
  EXPECT_EQ(CalcColumnInfo(&none, 0), 1u);
}

TEST(Layout, ConflictsSkipFreeAndTodos) {
  std::vector<tCalcdMeeting> p = {Piece(At(2005, 3, 8, 9), 7200, 1), Piece(At(2005, 3, 8, 9, 30), 60, 2),
                                  Piece(At(2005, 3, 8, 10), 60, 3), Piece(At(2005, 3, 8, 12), 60, 4)};
  p[1].BusyTime = bFree;
  CalculateConflicts(&p);
  EXPECT_EQ(p[0].Conflict, cFirst);
  EXPECT_EQ(p[1].Conflict, cNoConflict);  // free: not looked at
  EXPECT_EQ(p[2].Conflict, cLast);
  EXPECT_EQ(p[3].Conflict, cNoConflict);
}

// Groups of 2, 3 and 4 overlapping meetings on three days: width 12, and
// each group's columns tile it.
TEST(Layout, WidthIsTheLeastCommonMultiple) {
  std::vector<tCalcdMeeting> p;
  int id = 0;
  for (int day = 0; day < 3; ++day)
    for (int k = 0; k < day + 2; ++k) p.push_back(Piece(At(2005, 3, 8 + day, 9, k), 3600, ++id));
  EXPECT_EQ(CalcColumnInfo(&p, 0), 12u);
  size_t i = 0;
  for (int day = 0; day < 3; ++day) {
    tUINT32 next = 0;
    for (int k = 0; k < day + 2; ++k, ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(p[i].ColumnStart, next);
      EXPECT_EQ(p[i].ColumnSpan, 12u / tUINT32(day + 2));
      next += p[i].ColumnSpan;
    }
    EXPECT_EQ(next, 12u);
  }
}

// Groups of 1 to 40 columns: the least common multiple would pass 32 bits;
// the width stays within them, and every piece stays inside the grid with
// overlapping pieces never sharing a column.
TEST(Layout, WidthBeyondThirtyTwoBits) {
  std::vector<tCalcdMeeting> p;
  int id = 0;
  for (int day = 0; day < 40; ++day)
    for (int k = 0; k <= day; ++k) p.push_back(Piece(At(2005, 1, 1 + day, 9, k), 3600, ++id));
  const tUINT32 width = CalcColumnInfo(&p, 0);
  EXPECT_GE(width, 40u);
  for (size_t a = 0; a < p.size(); ++a) {
    ASSERT_GE(p[a].ColumnSpan, 1u);
    ASSERT_LE(tUINT64(p[a].ColumnStart) + p[a].ColumnSpan, width);
    for (size_t b = a + 1; b < p.size() && p[b].MeetingStart < p[a].MeetingStart + p[a].Duration; ++b)
      ASSERT_TRUE(p[a].ColumnStart + p[a].ColumnSpan <= p[b].ColumnStart ||
                  p[b].ColumnStart + p[b].ColumnSpan <= p[a].ColumnStart)
          << a << " " << b;
  }
}

TEST(Layout, TodosAndAllDayTakeNoColumn) {
  std::vector<tCalcdMeeting> p = {Piece(At(2005, 3, 8), 86400, 1), Piece(At(2005, 3, 8, 9), 3600, 2),
                                  Piece(At(2005, 3, 8, 9), 0, 3)};
  p[0].AllDayEvent = 1;
  p[2].Todo = 1;
  EXPECT_EQ(CalcColumnInfo(&p, 0), 2u);
  std::vector<tCalcdMeeting> q = p;
  EXPECT_EQ(CalcColumnInfo(&q, kAllDayTakesNoColumn), 1u);
  for (const tCalcdMeeting& m : q)
    if (m.AllDayEvent || m.Todo) EXPECT_EQ(m.ColumnSpan, 0u);
}

TEST(Order, KeysOneByOne) {
  auto todo = [](tZQTime date, int weight) {
    tCalcdMeeting m = Piece(date, 0);
    m.Todo = 1;
    m.Weight = tINT16(weight);
    return m;
  };
  tCalcdMeeting foreign = todo(At(2005, 3, 8), 2);
  foreign.Todo = 1;
  foreign.Foreign = 1;
  struct Case {
    const char* name;
    tCalcdMeeting before, after;
  } cases[] = {
      {"meeting before to-do", Piece(At(2005, 3, 9), 60), todo(At(2005, 3, 8), 2)},
      {"open before completed", todo(At(2005, 3, 9), 2), todo(At(2005, 3, 8), 10)},
      {"to-do before foreign", todo(At(2005, 3, 9), 2), foreign},
      {"by date", Piece(At(2005, 3, 8), 60), Piece(At(2005, 3, 9), 60)},
      {"today's 0 after dates", todo(At(2039, 3, 9), 2), todo(0, 2)},
      {"by message", Piece(At(2005, 3, 8), 60, 1), Piece(At(2005, 3, 8), 60, 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_LT(DefaultCalendarCompare(c.before, c.after), 0);
    EXPECT_GT(DefaultCalendarCompare(c.after, c.before), 0);
  }
}

// Any times at all (0, before 1972, the clock's end): the order is a total
// order, so sorting is well defined.
TEST(Order, TotalOrderOnAnyTimes) {
  std::mt19937 rng(3);
  std::vector<tCalcdMeeting> p;
  for (int i = 0; i < 300; ++i) p.push_back(Piece(tZQTime(rng() % 4 == 0 ? rng() % 100 : rng()), 60, int(rng() % 3)));
  for (const auto& a : p)
    for (const auto& b : p)
      for (const auto& c : {p[0], p[1], p[2]}) {
        const int ab = DefaultCalendarCompare(a, b), bc = DefaultCalendarCompare(b, c);
        ASSERT_EQ(ab, -DefaultCalendarCompare(b, a));
        if (ab < 0 && bc < 0) ASSERT_LT(DefaultCalendarCompare(a, c), 0);
      }
}

}  // namespace
