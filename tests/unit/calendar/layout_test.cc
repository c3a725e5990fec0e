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
    if (m.AllDayEvent || m.Todo) {
      EXPECT_EQ(m.ColumnSpan, 0u);
    }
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
        if (ab < 0 && bc < 0) {
          ASSERT_LT(DefaultCalendarCompare(a, c), 0);
        }
      }
}

}  // namespace

namespace {

// Random pieces whose keys come from small pools, so that many pieces tie
// on some keys or on all of them, with the times at the ends of the clock
// and around the circle's cut. ItemIndex tells the pieces apart; no order
// looks at it.
std::vector<tCalcdMeeting> RandomPieces(std::mt19937* rng, size_t count, bool fewValues) {
  const tZQTime times[] = {0,           1,           100,         0x7FFFFFFEu, 0x7FFFFFFFu,
                           0x80000000u, 0x80000001u, 0xFFFFFFFEu, 0xFFFFFFFFu, At(2005, 3, 8),
                           At(2005, 3, 8, 9), At(2039, 3, 9)};
  const tINT16 shorts[] = {-32768, -1, 0, 1, 2, 8, 10, 32767};
  const tINT32 ints[] = {-2147483647 - 1, -1, 0, 1, 7, 2147483647};
  const tUINT8 bytes[] = {0, 0, 0, 1, 2, 255};
  auto pick = [rng](const auto& pool) {
    return pool[(*rng)() % (sizeof pool / sizeof pool[0])];
  };
  auto time = [&]() { return fewValues || (*rng)() % 2 ? pick(times) : tZQTime((*rng)()); };
  auto i16 = [&]() { return fewValues || (*rng)() % 2 ? pick(shorts) : tINT16((*rng)()); };
  auto i32 = [&]() { return fewValues || (*rng)() % 2 ? pick(ints) : tINT32((*rng)()); };
  std::vector<tCalcdMeeting> p(count);
  for (size_t i = 0; i < count; ++i) {
    tCalcdMeeting& m = p[i];
    m.CompareDate = time();
    m.MeetingStart = (*rng)() % 3 ? m.CompareDate : time();
    m.StartOfThisRepeat = (*rng)() % 3 ? m.MeetingStart : time();
    m.Duration = (*rng)() % 7200;
    m.Todo = pick(bytes);
    m.Foreign = pick(bytes);
    m.Weight = i16();
    m.SiteID = i32();
    m.MessageID = i32();
    m.ServerObjID = i16();
    m.ServerIndex = i16();
    m.AllDayEvent = (*rng)() % 5 == 0;
    m.ItemIndex = tUINT32(i);
  }
  return p;
}

std::vector<tUINT32> Items(const std::vector<tCalcdMeeting>& p) {
  std::vector<tUINT32> items;
  for (const tCalcdMeeting& m : p) items.push_back(m.ItemIndex);
  return items;
}

// The sorts give exactly the order of std::stable_sort by the comparisons,
// which define them: keys, ties and all.
TEST(Order, SortsMatchStableSortByTheComparisons) {
  struct Case {
    const char* name;
    unsigned seed;
    size_t count;
    bool fewValues;
  } cases[] = {
      {"nothing", 1, 0, true},
      {"one piece", 2, 1, true},
      {"few values, ties on every key", 3, 2000, true},
      {"any values", 4, 2000, false},
      {"small runs", 5, 7, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 rng(c.seed);
    const std::vector<tCalcdMeeting> pieces = RandomPieces(&rng, c.count, c.fewValues);
    struct Sort {
      const char* name;
      void (*sort)(std::vector<tCalcdMeeting>*);
      int (*compare)(const tCalcdMeeting&, const tCalcdMeeting&);
    } sorts[] = {{"SortDefault", SortDefault, DefaultCalendarCompare},
                 {"SortDatesFirst", SortDatesFirst, CompareDatesFirst}};
    for (const Sort& s : sorts) {
      SCOPED_TRACE(s.name);
      std::vector<tCalcdMeeting> expected = pieces;
      std::stable_sort(expected.begin(), expected.end(),
                       [&s](const tCalcdMeeting& a, const tCalcdMeeting& b) {
                         return s.compare(a, b) < 0;
                       });
      std::vector<tCalcdMeeting> got = pieces;
      s.sort(&got);
      EXPECT_EQ(Items(got), Items(expected));
      // Sorted input stays as it is; so does input sorted in reverse,
      // sorted again.
      s.sort(&got);
      EXPECT_EQ(Items(got), Items(expected));
      std::vector<tCalcdMeeting> reversed(pieces.rbegin(), pieces.rend());
      std::vector<tCalcdMeeting> expectedReversed = reversed;
      std::stable_sort(expectedReversed.begin(), expectedReversed.end(),
                       [&s](const tCalcdMeeting& a, const tCalcdMeeting& b) {
                         return s.compare(a, b) < 0;
                       });
      s.sort(&reversed);
      EXPECT_EQ(Items(reversed), Items(expectedReversed));
    }
  }
}

// The layout of pieces in any order: the pieces end in the stable order by
// DefaultCalendarCompare, laid out as when they are first moved into the
// stable order by CompareDatesFirst (the definition of the walk).
TEST(Layout, AnyInputOrderEndsInTheDefaultOrder) {
  struct Case {
    const char* name;
    unsigned seed;
    tMeetingSorterFlags flags;
  } cases[] = {
      {"columns for all-day events", 11, 0},
      {"no columns for all-day events", 12, kAllDayTakesNoColumn},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 rng(c.seed);
    std::vector<tCalcdMeeting> pieces = RandomPieces(&rng, 1500, true);
    for (tCalcdMeeting& m : pieces)  // meetings on a few days, overlapping
      if (m.Todo == 0 && m.Foreign == 0)
        m.MeetingStart = m.CompareDate = At(2005, 3, 8 + int(rng() % 3), 8 + int(rng() % 10), int(rng() % 60));
    std::vector<tCalcdMeeting> got = pieces;
    const tUINT32 width = CalcColumnInfo(&got, c.flags);
    std::vector<tCalcdMeeting> expected = pieces;
    std::stable_sort(expected.begin(), expected.end(),
                     [](const tCalcdMeeting& a, const tCalcdMeeting& b) {
                       return CompareDatesFirst(a, b) < 0;
                     });
    EXPECT_EQ(CalcColumnInfo(&expected, c.flags), width);
    std::stable_sort(expected.begin(), expected.end(),
                     [](const tCalcdMeeting& a, const tCalcdMeeting& b) {
                       return DefaultCalendarCompare(a, b) < 0;
                     });
    ASSERT_EQ(Items(got), Items(expected));
    for (size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(got[i].ColumnStart, expected[i].ColumnStart);
      EXPECT_EQ(got[i].ColumnSpan, expected[i].ColumnSpan);
    }
  }
}

}  // namespace
