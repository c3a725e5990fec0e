// Repeat rules: fixed cases of each rule, and the direct jump to a window
// against stepping from the series' start (the slow, obviously right way)
// over random series and windows of every rule.
#include "calendar/repeat.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "time/tzfixture.h"
#include "time/zqdatetime.h"

namespace {

using tz_test::At;

// Only the start, the repeat type and the two custom parameters are set. The braces zero every
// other field.
tMeetingInfo Series(tZQTime start, int type, int custom1 = 0, int custom2 = 0) {
  tMeetingInfo info{};
  info.StartDate = start;
  info.RepeatType = tUINT8(type);
  info.RepeatCustom1 = custom1;
  info.RepeatCustom2 = custom2;
  return info;
}

// The first `n` occurrences by stepping.
std::vector<tZQTime> Steps(const tRepeatRule& rule, int n) {
  // The start is always the first element. Stepping stops at n elements or at kZQTimeMax, which is
  // kept, so a list that expects the series to end finishes with kZQTimeMax.
  std::vector<tZQTime> out{rule.Start};
  while (int(out.size()) < n && out.back() != kZQTimeMax) out.push_back(NextOccurrence(rule, out.back()));
  return out;
}

// The oracle of the jump: step from the start until past From.
tZQTime SlowFirstAfter(const tRepeatRule& rule, tZQTime From) {
  tZQTime t = rule.Start;
  // Steps until t passes From. A From before the start returns the start unchanged.
  while (t <= From && t != kZQTimeMax) {
    const tZQTime next = NextOccurrence(rule, t);
    // A step that does not move forward is taken as the end of the series, so a stuck rule cannot
    // loop forever.
    t = next <= t ? kZQTimeMax : next;
  }
  // An occurrence beyond Until counts as no occurrence, the same result the jump gives in
  // UntilDate.
  return t <= rule.Until ? t : kZQTimeMax;
}

// The monthly case keeps the start's day of month rather than the last result's day: after 28
// February comes 31 March. The quarterly case from 30 November goes back to the 30th in May. In
// the mask case, from Tuesday 1 March, Thursday 3 March comes next; the off week is skipped, and
// the series goes on at Monday 14 March.
TEST(RepeatRules, FixedCases) {
  struct Case {
    const char* name;
    tMeetingInfo info;
    std::vector<tZQTime> want;
  } cases[] = {
      {"daily", Series(At(2005, 3, 1, 9), rDaily),
       {At(2005, 3, 1, 9), At(2005, 3, 2, 9), At(2005, 3, 3, 9)}},
      {"monthly on the 31st pins to the month",
       Series(At(2005, 1, 31, 9), rMonthly),
       {At(2005, 1, 31, 9), At(2005, 2, 28, 9), At(2005, 3, 31, 9), At(2005, 4, 30, 9)}},
      {"yearly on 29 February", Series(At(2004, 2, 29, 8), rYearly),
       {At(2004, 2, 29, 8), At(2005, 2, 28, 8), At(2006, 2, 28, 8), At(2007, 2, 28, 8),
        At(2008, 2, 29, 8)}},
      {"quarterly", Series(At(2005, 11, 30), rQuarterly),
       {At(2005, 11, 30), At(2006, 2, 28), At(2006, 5, 30)}},
      // 2005-03-04 is a Friday.
      {"weekdays from a Friday", Series(At(2005, 3, 4, 10), rWeekdays),
       {At(2005, 3, 4, 10), At(2005, 3, 7, 10), At(2005, 3, 8, 10)}},
      {"weekdays from a Saturday", Series(At(2005, 3, 5, 10), rWeekdays),
       {At(2005, 3, 5, 10), At(2005, 3, 7, 10)}},
      {"weekends from a Wednesday", Series(At(2005, 3, 2, 10), rWeekends),
       {At(2005, 3, 2, 10), At(2005, 3, 5, 10), At(2005, 3, 6, 10), At(2005, 3, 12, 10)}},
      // 2004-11-25 is the fourth and last Thursday: within the last seven days.
      {"same weekday, last week", Series(At(2004, 11, 25, 12), rMonthlySameWeekday),
       {At(2004, 11, 25, 12), At(2004, 12, 30, 12), At(2005, 1, 27, 12), At(2005, 2, 24, 12),
        At(2005, 3, 31, 12)}},
      // 2005-01-20 is the third Thursday.
      {"same weekday, third week", Series(At(2005, 1, 20, 12), rMonthlySameWeekday),
       {At(2005, 1, 20, 12), At(2005, 2, 17, 12), At(2005, 3, 17, 12)}},
      {"custom daily every 3 days", Series(At(2005, 3, 1), rCustomDaily, 3, 0),
       {At(2005, 3, 1), At(2005, 3, 4), At(2005, 3, 7)}},
      {"custom daily variant 9 ends", Series(At(2005, 3, 1), rCustomDaily, 3, 9),
       {At(2005, 3, 1), kZQTimeMax}},
      // Mask Monday and Thursday (bits 1, 4) every second week, from a Tuesday.
      {"custom weekly mask", Series(At(2005, 3, 1, 8), rCustomWeekly, 2, 0x12),
       {At(2005, 3, 1, 8), At(2005, 3, 3, 8), At(2005, 3, 14, 8), At(2005, 3, 17, 8),
        At(2005, 3, 28, 8)}},
      {"custom weekly, Saturday then Sunday of the week after next",
       Series(At(2005, 3, 5, 8), rCustomWeekly, 2, 0x41),
       {At(2005, 3, 5, 8), At(2005, 3, 13, 8), At(2005, 3, 19, 8)}},
      {"custom weekly, no weekday bit steps weeks", Series(At(2005, 3, 1), rCustomWeekly, 2, 0x80),
       {At(2005, 3, 1), At(2005, 3, 15)}},
      {"custom monthly, every 2 months on the 2nd Tuesday",
       Series(At(2005, 3, 8, 9), rCustomMonthly, 2, 1),
       {At(2005, 3, 8, 9), At(2005, 5, 10, 9), At(2005, 7, 12, 9)}},
      {"custom yearly every 2 years, pinned", Series(At(2004, 2, 29), rCustomYearly, 2, 0),
       {At(2004, 2, 29), At(2006, 2, 28), At(2008, 2, 29)}},
      {"custom minutes", Series(At(2005, 3, 1), rCustomMinutes, 90), {At(2005, 3, 1), At(2005, 3, 1, 1, 30)}},
      {"custom hours below 1 counts as 1", Series(At(2005, 3, 1), rCustomHours, -5),
       {At(2005, 3, 1), At(2005, 3, 1, 1)}},
      {"monthly ends at the record form's end", Series(At(2039, 11, 15), rMonthly),
       {At(2039, 11, 15), At(2039, 12, 15), kZQTimeMax}},
      {"hours saturate at the clock's end", Series(kZQTimeMax - 100, rCustomHours, 1),
       {kZQTimeMax - 100, kZQTimeMax}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // kZQTimeMax as until means only the rule's own end can stop these series.
    const tRepeatRule rule = MakeRepeatRule(c.info, kZQTimeMax);
    EXPECT_EQ(Steps(rule, int(c.want.size())), c.want);
  }
}

TEST(RepeatRules, UntilDate) {
  const tZQTime start = At(2005, 3, 1, 9);
  // An until of 0 means no end, and an until before the start clamps to the start.
  EXPECT_EQ(CalcRealRepeatUntilDate(0, start, rDaily), kZQTimeMax);
  EXPECT_EQ(CalcRealRepeatUntilDate(start - 1, start, rDaily), start);
  // Day-based rules round the until up to 23:59:59 of its day. The minute rule keeps it exact.
  // Near the clock's end, the rounding saturates to kZQTimeMax.
  EXPECT_EQ(CalcRealRepeatUntilDate(At(2005, 3, 9, 5), start, rDaily), At(2005, 3, 9, 23, 59, 59));
  EXPECT_EQ(CalcRealRepeatUntilDate(At(2005, 3, 9, 5), start, rCustomMinutes), At(2005, 3, 9, 5));
  EXPECT_EQ(CalcRealRepeatUntilDate(kZQTimeMax - 5, start, rDaily), kZQTimeMax);
  const tRepeatRule rule = MakeRepeatRule(Series(start, rDaily), At(2005, 3, 3, 23, 59, 59));
  // With until at 3 March 23:59:59, asking from 3 March noon would give 4 March 9:00. That lies
  // past the until, so the result is kZQTimeMax.
  EXPECT_EQ(CalcFirstMeetingTimeAfterFirstTime(rule, At(2005, 3, 2, 12)), At(2005, 3, 3, 9));
  EXPECT_EQ(CalcFirstMeetingTimeAfterFirstTime(rule, At(2005, 3, 3, 12)), kZQTimeMax);
  EXPECT_EQ(CalcFirstMeetingTimeAfterFirstTime(rule, start - 1), start);
}

// Every rule, random starts from 1970 to 2035, random intervals, variants
// and masks, windows from the start to decades later: the jump gives what
// stepping gives.
TEST(RepeatRules, JumpAgreesWithStepping) {
  // A fixed seed makes any failure repeat exactly.
  std::mt19937 rng(20050301);
  auto uniform = [&rng](tUINT64 lo, tUINT64 hi) {
    return tZQTime(std::uniform_int_distribution<tUINT64>(lo, hi)(rng));
  };
  const tZQTime lo = At(1970, 1, 1), hi = At(2035, 1, 1);
  int checked = 0;
  for (int type = rDaily; type <= rCustomHours; ++type) {
    for (int n = 0; n < 150; ++n) {
      // Small intervals dominate, and every tenth series takes a large one. custom2 is a variant
      // from 0 to 3, or a full byte mask for the custom weekly rule.
      int custom1 = int(uniform(0, 5));
      if (n % 10 == 0) custom1 = int(uniform(6, 400));
      int custom2 = int(uniform(0, 3));
      if (type == rCustomWeekly) custom2 = int(uniform(0, 255));
      tMeetingInfo info = Series(uniform(lo, hi), type, custom1, custom2);
      // Every seventh series starts on a day from 28 to 31, to exercise month-end pinning.
      if (n % 7 == 0) info.StartDate = At(2005, 1 + n % 12, 28 + n % 4, 9);  // month ends
      // Fine-grained rules take windows of a few weeks, so the stepping oracle stays quick.
      const tUINT64 reach = type == rCustomMinutes ? 40ull * 86400
                            : type == rCustomHours ? 400ull * 86400
                            : type == rDaily || type == rWeekdays || type == rWeekends ||
                                      type == rCustomDaily || type == rCustomWeekly
                                ? 3000ull * 86400
                                : 25ull * 366 * 86400;
      // Every third series gets an until inside the reach, rounded as CalcRealRepeatUntilDate
      // does. The others are open-ended.
      const tZQTime until =
          n % 3 == 0 ? CalcRealRepeatUntilDate(uniform(info.StartDate, tUINT64(info.StartDate) + reach),
                                               info.StartDate, type)
                     : kZQTimeMax;
      const tRepeatRule rule = MakeRepeatRule(info, until);
      for (int w = 0; w < 6; ++w) {
        // Windows start as early as 90000 seconds (just over a day) before the series start,
        // clamped at 0, so the before-start path is also checked.
        const tZQTime from = uniform(info.StartDate > 90000 ? info.StartDate - 90000 : 0,
                                     std::min<tUINT64>(tUINT64(info.StartDate) + reach, kZQTimeMax));
        const tZQTime slow = SlowFirstAfter(rule, from);
        const tZQTime fast = CalcFirstMeetingTimeAfterFirstTime(rule, from);
        // The test stops at the first mismatch and prints every parameter, so a single fault gives
        // one message instead of thousands.
        if (slow != fast) {
          ADD_FAILURE() << "type " << type << " start " << info.StartDate << " custom " << custom1
                        << "/" << custom2 << " until " << until << " from " << from << ": stepping "
                        << slow << ", jump " << fast;
          return;
        }
        ++checked;
      }
    }
  }
  // This count holds only if rDaily to rCustomHours span 16 consecutive values and no case
  // returned early.
  EXPECT_EQ(checked, 16 * 150 * 6);
}

TEST(RepeatRules, GapBoundsEveryStep) {
  std::mt19937 rng(7);
  for (int type = rDaily; type <= rCustomHours; ++type) {
    SCOPED_TRACE(type);
    for (int n = 0; n < 40; ++n) {
      // Intervals run from 1 to 4, and custom2 stays below 128.
      const tMeetingInfo info = Series(At(2000 + n % 20, 1 + n % 12, 1 + n % 28, 7), type,
                                       1 + int(rng() % 4), int(rng() % 128));
      const tRepeatRule rule = MakeRepeatRule(info, kZQTimeMax);
      const std::vector<tZQTime> steps = Steps(rule, 30);
      // The check stops at kZQTimeMax, since the distance to that end marker is not a real gap
      // between occurrences.
      for (size_t i = 1; i < steps.size() && steps[i] != kZQTimeMax; ++i)
        ASSERT_LE(steps[i] - steps[i - 1], MaxRepeatGap(rule));
    }
  }
}

}  // namespace
