// Meeting expansion: the worked cases piece by piece, exceptions and
// duplicates, to-dos under a pinned clock, zones and daylight saving, and
// the cap on pieces.
#include "calendar/sorter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "time/timezone.h"
#include "time/tzfixture.h"
#include "time/zqdatetime.h"

namespace {

using tz_test::At;

constexpr tMeetingSorterFlags kAll = 0x7F;
constexpr tINT8 kCalendarFolder = 21;

// Builds an item from a zeroed struct, so every field not set here is zero. All items share SiteID
// 1, MessageID 2 and ServerObjID 3, so they count as one object unless a test changes ServerObjID.
// strncpy copies at most kWebIDSize-1 bytes, and the zeroed last byte keeps webID terminated even
// for a long id.
tMeetingInfo Meeting(tZQTime start, tZQTime duration, int type = rNone, const char* id = "m") {
  tMeetingInfo m{};
  m.StartDate = start;
  m.Duration = duration;
  m.RepeatType = tUINT8(type);
  m.SiteID = 1;
  m.MessageID = 2;
  m.ServerObjID = 3;
  std::strncpy(m.webID, id, kWebIDSize - 1);
  return m;
}

// Holds what one CalculateMeetings call returns: the pieces it appends and the width it reports.
struct Result {
  std::vector<tCalcdMeeting> pieces;
  tUINT32 width = 0;
};

// Wraps one CalculateMeetings call. Defaults are every flag in kAll, primary -1, display and
// source zone 0, and cap 0. The request carries the window bounds, both zones, the fixed folder,
// the flags and the primary object.
Result Calc(const std::vector<tMeetingInfo>& items, tZQTime first, tZQTime last,
         tMeetingSorterFlags flags = kAll, tINT16 primary = -1, tZQTimeZone display = 0,
         tZQTimeZone source = 0, size_t cap = 0) {
  Result r;
  const tCalendarRequest request{first, last, display, source, kCalendarFolder, flags, primary};
  r.width = CalculateMeetings(request, items.data(), items.size(), &r.pieces, cap);
  return r;
}

// Pins the clock at 2005-03-09 12:00:00 UTC for the to-do tests.
time_t PinnedNow() { return time_t(At(2005, 3, 9, 12) - kZQEpochDelta); }

// Sets TZ to UTC0 so the process's local time is UTC, then pins the clock so every to-do test sees
// the same today. TearDown passes nullptr to ZQSetClockSource, so the pinned clock does not leak
// into other tests.
class Sorter : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC0", 1);
    ZQSetClockSource(PinnedNow);
  }
  void TearDown() override { ZQSetClockSource(nullptr); }
};

// A daily series starting 2005-03-01 at 09:00, asked for 03-07 up to 03-14, gives exactly seven
// pieces, 03-07 through 03-13. The end bound therefore adds no piece on 03-14. No two pieces
// overlap, so each sits in column 0 with span 1 and the width is 1.
TEST_F(Sorter, DailyMeetingOverAWeek) {
  const Result r = Calc({Meeting(At(2005, 3, 1, 9), 3600, rDaily)}, At(2005, 3, 7), At(2005, 3, 14));
  ASSERT_EQ(r.pieces.size(), 7u);
  for (int d = 0; d < 7; ++d) {
    SCOPED_TRACE(d);
    const tCalcdMeeting& p = r.pieces[d];
    EXPECT_EQ(p.MeetingStart, At(2005, 3, 7 + d, 9));
    EXPECT_EQ(p.Duration, 3600u);
    EXPECT_EQ(p.CompareDate, p.MeetingStart);
    EXPECT_EQ(p.StartOfThisRepeat, p.MeetingStart);
    EXPECT_FALSE(p.MultidayEvent || p.Continued || p.Conflict);
    EXPECT_EQ(p.ColumnStart, 0u);
    EXPECT_EQ(p.ColumnSpan, 1u);
    EXPECT_STREQ(p.webID, "m");
  }
  EXPECT_EQ(r.width, 1u);
}

// 22:00 plus four hours ends at 02:00 next day. It splits into 22:00-24:00 (7200 s) and
// 00:00-02:00 (7200 s). Both pieces keep StartOfThisRepeat at 22:00, and only the second is marked
// Continued.
TEST_F(Sorter, NightMeetingSplitsAtMidnight) {
  const Result r = Calc({Meeting(At(2005, 3, 1, 22), 4 * 3600)}, At(2005, 3, 1), At(2005, 3, 3));
  ASSERT_EQ(r.pieces.size(), 2u);
  EXPECT_EQ(r.pieces[0].MeetingStart, At(2005, 3, 1, 22));
  EXPECT_EQ(r.pieces[0].Duration, 7200u);
  EXPECT_EQ(r.pieces[1].MeetingStart, At(2005, 3, 2));
  EXPECT_EQ(r.pieces[1].Duration, 7200u);
  for (const tCalcdMeeting& p : r.pieces) {
    EXPECT_TRUE(p.MultidayEvent);
    EXPECT_EQ(p.StartOfThisRepeat, At(2005, 3, 1, 22));
  }
  EXPECT_FALSE(r.pieces[0].Continued);
  EXPECT_TRUE(r.pieces[1].Continued);
}

// 2005-03-06 20:00 plus six hours ends 03-07 02:00. The window starts 03-07 00:00, so only 7200 s
// remain, starting at the window start and marked Continued.
TEST_F(Sorter, PieceContinuedAtTheWindowStart) {
  const Result r = Calc({Meeting(At(2005, 3, 6, 20), 6 * 3600)}, At(2005, 3, 7), At(2005, 3, 8));
  ASSERT_EQ(r.pieces.size(), 1u);
  EXPECT_EQ(r.pieces[0].MeetingStart, At(2005, 3, 7));
  EXPECT_EQ(r.pieces[0].Duration, 7200u);
  EXPECT_EQ(r.pieces[0].StartOfThisRepeat, At(2005, 3, 6, 20));
  EXPECT_TRUE(r.pieces[0].Continued);
  // Cut at a window that starts within a day: still marked as cut.
  const Result noon = Calc({Meeting(At(2005, 3, 7, 11), 7200)}, At(2005, 3, 7, 12), At(2005, 3, 8));
  ASSERT_EQ(noon.pieces.size(), 1u);
  EXPECT_TRUE(noon.pieces[0].Continued && noon.pieces[0].MultidayEvent);
  // Ending exactly at the window start: nothing.
  EXPECT_TRUE(Calc({Meeting(At(2005, 3, 6, 22), 7200)}, At(2005, 3, 7), At(2005, 3, 8)).pieces.empty());
}

// The series gives 03-07..03-13. The exclusion on 03-08 drops that day and the exception on 03-10
// takes that day's place with its own webID and Colour. That leaves six pieces, with "changed"
// third. The item with ServerObjID 4 matches a different object, so 03-11 stays.
TEST_F(Sorter, ExclusionsRemoveAndExceptionsReplace) {
  tMeetingInfo series = Meeting(At(2005, 3, 1, 9), 3600, rDaily, "series");
  series.HasExclusions = 1;
  tMeetingInfo deleted = Meeting(At(2005, 3, 8, 9), 3600, rNone, "deleted");
  deleted.IsExclusion = 1;
  tMeetingInfo changed = Meeting(At(2005, 3, 10, 9), 3600, rNone, "changed");
  changed.IsException = 1;
  changed.Colour = 99;
  tMeetingInfo elsewhere = Meeting(At(2005, 3, 11, 9), 3600, rNone, "other object");
  elsewhere.IsExclusion = 1;
  elsewhere.ServerObjID = 4;  // not the same element: no effect
  const Result r = Calc({series, deleted, changed, elsewhere}, At(2005, 3, 7), At(2005, 3, 14));
  std::vector<std::string> ids;
  for (const tCalcdMeeting& p : r.pieces) ids.push_back(p.webID);
  EXPECT_EQ(ids, (std::vector<std::string>{"series", "series", "changed", "series", "series",
                                           "series"}));
  EXPECT_EQ(r.pieces[2].Colour, 99);
  // Kept duplicates of one occurrence are each removed by one exclusion.
  const Result twice = Calc({series, series, deleted}, At(2005, 3, 8), At(2005, 3, 9));
  EXPECT_TRUE(twice.pieces.empty());
}

// Three copies of one meeting differ only in ServerObjID (3, 4, 5) and webID. With primary -1 all
// three are kept. With primary 4 only ServerObjID 4 survives. Primary 7 matches none, and the
// single piece kept is ServerObjID 3 even though the items arrive in reverse order.
TEST_F(Sorter, DuplicatesByPrimaryObject) {
  tMeetingInfo a = Meeting(At(2005, 3, 8, 9), 3600, rNone, "copy3");
  tMeetingInfo b = a;
  b.ServerObjID = 4;
  std::strcpy(b.webID, "copy4");
  tMeetingInfo c = a;
  c.ServerObjID = 5;
  std::strcpy(c.webID, "copy5");
  EXPECT_EQ(Calc({a, b, c}, At(2005, 3, 8), At(2005, 3, 9), kAll, -1).pieces.size(), 3u);
  const Result four = Calc({a, b, c}, At(2005, 3, 8), At(2005, 3, 9), kAll, 4);
  ASSERT_EQ(four.pieces.size(), 1u);
  EXPECT_STREQ(four.pieces[0].webID, "copy4");
  const Result none = Calc({c, b, a}, At(2005, 3, 8), At(2005, 3, 9), kAll, 7);
  ASSERT_EQ(none.pieces.size(), 1u);
  EXPECT_STREQ(none.pieces[0].webID, "copy3");  // the first in sort order (ServerObjID)
}

// Even with no flags and no pieces, the width reported is 1, not 0.
TEST_F(Sorter, FlagsZeroShowsNothing) {
  const Result r = Calc({Meeting(At(2005, 3, 8, 9), 3600)}, At(2005, 3, 8), At(2005, 3, 9), 0);
  EXPECT_TRUE(r.pieces.empty());
  EXPECT_EQ(r.width, 1u);
}

// Marks a meeting item as a to-do with a status and completion date; the default status is
// tsNotStarted and the default date 0.
tMeetingInfo Todo(tZQTime start, tZQTime duration, const char* id, int status = tsNotStarted,
                  tZQTime done = 0) {
  tMeetingInfo t = Meeting(start, duration, rNone, id);
  t.Todo = 1;
  t.TaskStatus = tUINT8(status);
  t.TaskCompletedDate = done;
  return t;
}

// Today is 2005-03-09 (the pinned clock, 12:00).
TEST_F(Sorter, TodosOnTodayAndTheirDays) {
  const std::vector<tMeetingInfo> items = {
      Todo(At(2005, 3, 8, 9), 0, "begun"),
      Todo(At(2005, 3, 9, 14), 0, "later today"),
      Todo(At(2005, 3, 11, 9), 0, "future"),
      Todo(At(2005, 3, 1, 9), 3600, "overdue"),
      Todo(At(2005, 3, 1, 9), 0, "done", tsCompleted, At(2005, 3, 10, 15)),
      Meeting(At(2005, 3, 12, 9), 3600, rNone, "meeting"),
  };
  // Each case lists, in the order returned, the webIDs and CompareDate values expected for one
  // flag set. Under kAll, "overdue" and "begun" (both started before today) compare at 2005-03-09
  // 00:00, and "done" compares at its completion date. With kTodayTodosCompareDateZero those two
  // get 0 and come after "future". Clearing kShowFutureTodos drops only "future".
  struct Case {
    const char* name;
    tMeetingSorterFlags flags;
    std::vector<std::string> ids;
    std::vector<tZQTime> compare;
  } cases[] = {
      {"current and future", kAll, {"meeting", "overdue", "begun", "later today", "future", "done"},
       {At(2005, 3, 12, 9), At(2005, 3, 9), At(2005, 3, 9), At(2005, 3, 9, 14), At(2005, 3, 11, 9),
        At(2005, 3, 10, 15)}},
      {"today's to-dos under 0", kAll | kTodayTodosCompareDateZero,
       {"meeting", "later today", "future", "overdue", "begun", "done"},
       {At(2005, 3, 12, 9), At(2005, 3, 9, 14), At(2005, 3, 11, 9), 0, 0, At(2005, 3, 10, 15)}},
      {"no future to-dos", kAll & ~kShowFutureTodos,
       {"meeting", "overdue", "begun", "later today", "done"},
       {At(2005, 3, 12, 9), At(2005, 3, 9), At(2005, 3, 9), At(2005, 3, 9, 14), At(2005, 3, 10, 15)}},
      {"completed only", kShowCompletedTodos, {"done"}, {At(2005, 3, 10, 15)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = Calc(items, At(2005, 3, 6), At(2005, 3, 13), c.flags);
    std::vector<std::string> ids;
    std::vector<tZQTime> compare;
    for (const tCalcdMeeting& p : r.pieces) {
      ids.push_back(p.webID);
      compare.push_back(p.CompareDate);
      // Only the item named "overdue" may carry the Overdue mark, in every case.
      EXPECT_EQ(p.Overdue, std::string(p.webID) == "overdue") << p.webID;
      if (p.Todo) {
        // To-dos occupy no column span.
        EXPECT_EQ(p.ColumnSpan, 0u);
      }
    }
    EXPECT_EQ(ids, c.ids);
    EXPECT_EQ(compare, c.compare);
  }
  // Completed: weight 8 on top of the priority's (2 for priority 0).
  const Result done = Calc({items[4]}, At(2005, 3, 6), At(2005, 3, 13));
  ASSERT_EQ(done.pieces.size(), 1u);
  EXPECT_EQ(done.pieces[0].Weight, 10);
  // A window without today: a to-do begun earlier is not shown.
  EXPECT_TRUE(Calc({items[0]}, At(2005, 3, 1), At(2005, 3, 8)).pieces.empty());
}

// Loads the zone list from tz_test text before each test. The ASSERT stops the test if loading
// returns nonzero, so no zone case runs on missing zones.
class SorterZones : public Sorter {
 protected:
  void SetUp() override {
    Sorter::SetUp();
    ASSERT_EQ(0, ZQLoadTimeZonesFromText(tz_test::kZoneList, tz_test::kZoneText));
  }
};

// New York changes to daylight time on 2005-04-03 and Berlin on 2005-03-27.
// The items' times are on the source clock, here New York's.
TEST_F(SorterZones, OccurrencesKeepTheirLocalTime) {
  // 09:00 New York daily, shown in three zones. Before 04-03 New York is UTC-5, so 14:00 UTC and
  // 15:00 Berlin. On 03-27 Berlin is already UTC+2, giving 16:00. From 04-03 New York is UTC-4, so
  // 13:00 UTC and 15:00 Berlin. New York itself stays at 09:00 throughout.
  tMeetingInfo daily = Meeting(At(2005, 3, 20, 9), 3600, rDaily);
  daily.TimeZone = tz_test::kNewYork;
  struct Case {
    const char* name;
    tZQTimeZone display;
    std::vector<tZQTime> want;
  } cases[] = {
      {"UTC", kZQUTCZone,
       {At(2005, 3, 25, 14), At(2005, 3, 26, 14), At(2005, 3, 27, 14), At(2005, 4, 1, 14),
        At(2005, 4, 2, 14), At(2005, 4, 3, 13), At(2005, 4, 4, 13)}},
      {"Berlin", tz_test::kBerlin,
       {At(2005, 3, 25, 15), At(2005, 3, 26, 15), At(2005, 3, 27, 16), At(2005, 4, 1, 16),
        At(2005, 4, 2, 16), At(2005, 4, 3, 15), At(2005, 4, 4, 15)}},
      {"New York", tz_test::kNewYork,
       {At(2005, 3, 25, 9), At(2005, 3, 26, 9), At(2005, 3, 27, 9), At(2005, 4, 1, 9),
        At(2005, 4, 2, 9), At(2005, 4, 3, 9), At(2005, 4, 4, 9)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<tZQTime> got;
    for (tZQTime day : {At(2005, 3, 25), At(2005, 3, 26), At(2005, 3, 27), At(2005, 4, 1),
                        At(2005, 4, 2), At(2005, 4, 3), At(2005, 4, 4)}) {
      // Each day is its own one-day window, and the source zone is New York while the display zone
      // varies.
      const Result r = Calc({daily}, day, day + 86400, kAll, -1, c.display, tz_test::kNewYork);
      for (const tCalcdMeeting& p : r.pieces) got.push_back(p.MeetingStart);
    }
    EXPECT_EQ(got, c.want);
  }
}

// An item far behind the display zone: the Tokyo afternoon of 2005-03-09
// holds the New York evening of 2005-03-08, the series' last occurrence,
// although the window starts after the series' end on the raw counts.
TEST_F(SorterZones, ItemBehindTheDisplayZone) {
  tMeetingInfo evening = Meeting(At(2005, 3, 1, 23), 7200, rWeekly);  // Tuesdays
  evening.TimeZone = tz_test::kNewYork;
  evening.RepeatUntilDate = At(2005, 3, 8, 12);  // New York: the last one is 2005-03-08
  // The last occurrence, 2005-03-08 23:00 New York (UTC-5), is 03-09 04:00 UTC, which is 03-09
  // 13:00 in Tokyo (UTC+9). It therefore falls inside the Tokyo window starting 03-09 06:00 and
  // keeps its 7200 s.
  const Result r = Calc({evening}, At(2005, 3, 9, 6), At(2005, 3, 10), kAll, -1, tz_test::kTokyo,
                     tz_test::kNewYork);
  ASSERT_EQ(r.pieces.size(), 1u);
  EXPECT_EQ(r.pieces[0].MeetingStart, At(2005, 3, 9, 13));
  EXPECT_EQ(r.pieces[0].Duration, 7200u);
}

// An all-day event of New York shows on the same calendar day in Tokyo.
TEST_F(SorterZones, AllDayEventKeepsItsDay) {
  tMeetingInfo day = Meeting(At(2005, 3, 9), 86400);
  day.TimeZone = tz_test::kNewYork;
  const Result r = Calc({day}, At(2005, 3, 6), At(2005, 3, 13), kAll, -1, tz_test::kTokyo,
                     tz_test::kNewYork);
  ASSERT_EQ(r.pieces.size(), 1u);
  EXPECT_TRUE(r.pieces[0].AllDayEvent);
  EXPECT_EQ(r.pieces[0].MeetingStart, At(2005, 3, 9));
  EXPECT_EQ(r.pieces[0].Duration, 86400u);
  // With only kShowTimedMeetings set, the all-day event is left out.
  EXPECT_TRUE(Calc({day}, At(2005, 3, 6), At(2005, 3, 13), kShowTimedMeetings).pieces.empty());
}

TEST_F(Sorter, CapOnPieces) {
  // 151 daily occurrences fall between 2005-01-01 and 2005-06-01; a cap of 10 returns exactly 10
  // pieces.
  const Result r = Calc({Meeting(At(2005, 1, 1, 9), 3600, rDaily)}, At(2005, 1, 1), At(2005, 6, 1),
                     kAll, -1, 0, 0, 10);
  EXPECT_EQ(r.pieces.size(), 10u);
  // One minute over ten years (over five million occurrences each): the
  // call ends at the cap (the work after it is reached is nil), so its
  // time and memory are those of the pieces kept.
  tMeetingInfo minutes = Meeting(At(2000, 1, 1), 30, rCustomMinutes);
  minutes.RepeatCustom1 = 1;
  // Two identical series share the cap of 50000 pieces.
  const Result big = Calc({minutes, minutes}, At(2001, 1, 1), At(2011, 1, 1), kAll, -1, 0, 0, 50000);
  EXPECT_EQ(big.pieces.size(), 50000u);
  // The per-call caps above leave CalendarMaxPieces at kDefaultMaxPieces.
  EXPECT_EQ(CalendarMaxPieces(), size_t(kDefaultMaxPieces));
}

// Combines 4 starts, 3 durations and repeat types 0-18 into 228 items. These run against a full, a
// reversed and an ordinary window with a cap of 200000. The only assertion is a width of at least
// 1, so the check is that each call returns.
TEST_F(Sorter, ExtremeValues) {
  std::vector<tMeetingInfo> items;
  for (tZQTime start : {tZQTime(0), tZQTime(1), kZQTimeMax - 1000, kZQTimeMax})
    for (tZQTime duration : {tZQTime(0), tZQTime(1), kZQTimeMax})
      for (int type = 0; type <= 18; ++type) {
        tMeetingInfo m = Meeting(start, duration, type);
        // Odd types get RepeatCustom1 0x7FFFFFFF, even types -1. Multiples of 3 get RepeatCustom2
        // 0x7F, others -1.
        m.RepeatCustom1 = type % 2 ? 0x7FFFFFFF : -1;
        m.RepeatCustom2 = type % 3 ? -1 : 0x7F;
        items.push_back(m);
      }
  for (auto window : {std::make_pair(tZQTime(0), kZQTimeMax), std::make_pair(kZQTimeMax, tZQTime(0)),
                      std::make_pair(At(2005, 3, 1), At(2005, 4, 1))}) {
    const Result r = Calc(items, window.first, window.second, kAll, -1, 0, 0, 200000);
    EXPECT_GE(r.width, 1u);
  }
}

}  // namespace
