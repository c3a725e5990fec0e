#include "calendar/repeat.h"

#include <algorithm>

#include "time/zqdatetime.h"

namespace {

constexpr tUINT64 kDay = 86400;
constexpr tUINT64 kWeek = 7 * kDay;
constexpr int kLastRecordYear = 2039;  // the record form ends in 2039 (ZQDateToSeconds)

// How a rule steps.
enum class Kind {
  kEnd,          // no occurrence after the first
  kFixed,        // a fixed number of wall-clock seconds
  kWeekdays,     // the next Monday to Friday
  kWeekends,     // the next Saturday or Sunday
  kWeekMask,     // the next day of a weekday mask, every n weeks
  kMonthDay,     // n months on, the original day pinned
  kMonthWeekday  // n months on, the same weekday of the same week
};

struct Step {
  Kind kind;
  tUINT64 seconds;  // kFixed: the step, [60, 2^31 * 604800]
  tUINT64 months;   // kMonthDay, kMonthWeekday: [1, 12 * (2^31 - 1)]
  tUINT64 weeks;    // kWeekMask: [1, 2^31 - 1]
  int mask;         // kWeekMask: bits 0 (Sunday) to 6 (Saturday), non-zero
};

Step StepOf(const tRepeatRule& r) {
  const tUINT64 n = tUINT64(r.Custom1);  // [1, 2^31 - 1]
  switch (r.Type) {
    case rDaily: return {Kind::kFixed, kDay, 0, 0, 0};
    case rWeekly: return {Kind::kFixed, kWeek, 0, 0, 0};
    case rBiweekly: return {Kind::kFixed, 2 * kWeek, 0, 0, 0};
    case rMonthly: return {Kind::kMonthDay, 0, 1, 0, 0};
    case rBimonthly: return {Kind::kMonthDay, 0, 2, 0, 0};
    case rQuarterly: return {Kind::kMonthDay, 0, 3, 0, 0};
    case rYearly: return {Kind::kMonthDay, 0, 12, 0, 0};
    case rWeekdays: return {Kind::kWeekdays, 0, 0, 0, 0};
    case rWeekends: return {Kind::kWeekends, 0, 0, 0, 0};
    case rMonthlySameWeekday: return {Kind::kMonthWeekday, 0, 1, 0, 0};
    case rCustomDaily:
      if (r.Custom2 == 0) return {Kind::kFixed, n * kDay, 0, 0, 0};
      if (r.Custom2 == 1) return {Kind::kWeekdays, 0, 0, 0, 0};
      if (r.Custom2 == 2) return {Kind::kWeekends, 0, 0, 0, 0};
      return {Kind::kEnd, 0, 0, 0, 0};
    case rCustomWeekly:
      // Only the seven weekday bits count; a mask without any of them
      // steps whole weeks, as the empty mask does.
      if ((r.Custom2 & 0x7F) == 0) return {Kind::kFixed, n * kWeek, 0, 0, 0};
      return {Kind::kWeekMask, 0, 0, n, r.Custom2 & 0x7F};
    case rCustomMonthly:
      return {r.Custom2 == 1 ? Kind::kMonthWeekday : Kind::kMonthDay, 0, n, 0, 0};
    case rCustomYearly:
      return {r.Custom2 == 1 ? Kind::kMonthWeekday : Kind::kMonthDay, 0, 12 * n, 0, 0};
    case rCustomMinutes: return {Kind::kFixed, n * 60, 0, 0, 0};
    case rCustomHours: return {Kind::kFixed, n * 3600, 0, 0, 0};
    default: return {Kind::kEnd, 0, 0, 0, 0};
  }
}

tZQTime Clamp(tUINT64 t) { return t >= kZQTimeMax ? kZQTimeMax : tZQTime(t); }

bool IsWeekday(int dow) { return dow >= 2 && dow <= 6; }
bool IsWeekend(int dow) { return dow == 1 || dow == 7; }

// Month index of a record: year * 12 + month - 1.
tINT64 MonthIndex(const ZQDateTimeRec& rec) { return tINT64(rec.year) * 12 + rec.month - 1; }

// Occurrence `j` (j >= 1) of a month rule: j * months after Start's month.
tZQTime MonthOccurrence(const tRepeatRule& r, const Step& s, const ZQDateTimeRec& start,
                        tUINT64 j) {
  const tUINT64 add = j * s.months;  // j < 2^40, months < 2^35: no overflow
  if (add > tUINT64(kLastRecordYear) * 12) return kZQTimeMax;
  const tINT64 index = MonthIndex(start) + tINT64(add);
  const int year = int(index / 12);
  const int month = int(index % 12) + 1;
  if (year > kLastRecordYear) return kZQTimeMax;  // a failed month step ends the series
  if (s.kind == Kind::kMonthWeekday)
    return WeekAndWeekdayToTime(year, month, r.Week, r.Weekday, start.hour, start.minute,
                                start.second);
  ZQDateTimeRec rec = start;
  rec.year = tINT16(year);
  rec.month = tINT16(month);
  rec.day = tINT16(r.OriginalDay);
  ZQPinToMonth(&rec);
  tZQTime t = 0;
  if (!ZQDateToSeconds(&rec, &t)) return kZQTimeMax;
  return t;
}

// The first day of `mask` at or after day `from` within its week (up to
// Saturday); 0 when there is none.
tUINT32 MaskDayInWeek(int mask, tUINT32 from) {
  for (tUINT32 d = from;; ++d) {
    if (mask & (1 << (WeekdayOfDay(d) - 1))) return d;
    if (WeekdayOfDay(d) == 7) return 0;
  }
}

}  // namespace

tRepeatRule MakeRepeatRule(const tMeetingInfo& info, tZQTime until) {
  tRepeatRule r{};
  r.Type = info.RepeatType;
  r.Custom1 = std::max<tINT32>(info.RepeatCustom1, 1);
  r.Custom2 = info.RepeatCustom2;
  r.Start = info.StartDate;
  r.Until = until;
  ZQDateTimeRec rec;
  ZQSecondsToDate(info.StartDate, &rec);
  r.OriginalDay = rec.day;
  const int days = ZQDaysInMonth(rec.month, rec.year);
  r.Week = rec.day >= days - 6 ? 0 : (rec.day - 1) / 7 + 1;
  r.Weekday = WeekdayOfDay(DayNumber(info.StartDate));
  return r;
}

tZQTime CalcRealRepeatUntilDate(tZQTime RepeatUntilDate, tZQTime StartDate, int RepeatType) {
  if (RepeatUntilDate == 0) return kZQTimeMax;
  if (RepeatUntilDate < StartDate) return StartDate;
  if (RepeatType == rCustomMinutes || RepeatType == rCustomHours) return RepeatUntilDate;
  // The clock's last day (from 4294944000) ends after the clock: clamp.
  return std::max(RepeatUntilDate, Clamp(tUINT64(DayStart(RepeatUntilDate)) + 86399));
}

tZQTime NextOccurrence(const tRepeatRule& r, tZQTime T) {
  const Step s = StepOf(r);
  const tUINT32 day = DayNumber(T);
  const int dow = WeekdayOfDay(day);
  switch (s.kind) {
    case Kind::kEnd: return kZQTimeMax;
    case Kind::kFixed: return Clamp(tUINT64(T) + s.seconds);
    case Kind::kWeekdays: {
      const tUINT64 add = dow == 6 ? 3 : dow == 7 ? 2 : 1;  // Friday, Saturday: Monday
      return Clamp(T + add * kDay);
    }
    case Kind::kWeekends: {
      const tUINT64 add = dow == 1 ? 6 : dow == 7 ? 1 : tUINT64(7 - dow);
      return Clamp(T + add * kDay);
    }
    case Kind::kWeekMask: {
      tUINT64 t = T;
      for (int i = 0; i < 7; ++i) {
        t += kDay;
        const int d = WeekdayOfDay(DayNumber(t));
        if (d == 1) t += (s.weeks - 1) * kWeek;  // a new week: skip the idle ones
        if (t >= kZQTimeMax) return kZQTimeMax;
        if (s.mask & (1 << (d - 1))) return tZQTime(t);
      }
      return kZQTimeMax;  // not reached: the mask holds a day of every week
    }
    case Kind::kMonthDay:
    case Kind::kMonthWeekday: {
      ZQDateTimeRec rec;
      ZQSecondsToDate(T, &rec);
      if (rec.year == 0) return kZQTimeMax;  // before 1970: no record form
      // T's month counts as occurrence 0: the next one is occurrence 1.
      return MonthOccurrence(r, s, rec, 1);
    }
  }
  return kZQTimeMax;
}

tZQTime CalcFirstMeetingTimeAfterFirstTime(const tRepeatRule& r, tZQTime From) {
  if (r.Start > From) return r.Start <= r.Until ? r.Start : kZQTimeMax;
  const Step s = StepOf(r);
  tZQTime found = kZQTimeMax;
  // The occurrence days of the day rules keep Start's time of day; C0 is
  // that time on From's day, or on the day before when From is earlier in
  // its day. Start <= C0 <= From < C0 + 1 day.
  const tUINT64 c0 = r.Start + (tUINT64(From) - r.Start) / kDay * kDay;
  switch (s.kind) {
    case Kind::kEnd: break;
    case Kind::kFixed: {
      const tUINT64 k = (tUINT64(From) - r.Start) / s.seconds + 1;
      found = Clamp(r.Start + k * s.seconds);  // k * seconds <= 2^32 + seconds
      break;
    }
    case Kind::kWeekdays:
    case Kind::kWeekends: {
      tUINT64 t = c0 + kDay;  // the first candidate after From
      for (int i = 0; i < 6; ++i, t += kDay) {  // Monday to Saturday: 5 days on
        const int d = WeekdayOfDay(DayNumber(t));
        if (s.kind == Kind::kWeekdays ? IsWeekday(d) : IsWeekend(d)) break;
      }
      found = Clamp(t);
      break;
    }
    case Kind::kWeekMask: {
      // Weeks run Sunday to Saturday and are counted from Start's week;
      // the active weeks are those whose number is a multiple of n.
      const tUINT32 startDay = DayNumber(r.Start);
      const tUINT32 week0 = startDay - tUINT32(WeekdayOfDay(startDay) - 1);
      const tUINT32 fromDay = DayNumber(c0);  // the candidates start the day after
      const tUINT64 week = (fromDay - week0) / 7;
      tUINT64 day = 0;
      if (week % s.weeks == 0 && WeekdayOfDay(fromDay) != 7)
        day = MaskDayInWeek(s.mask, fromDay + 1);
      if (day == 0) {
        const tUINT64 next = (week / s.weeks + 1) * s.weeks;  // the next active week
        const tUINT64 sunday = week0 + next * 7;
        if (sunday >= tUINT64(1) << 32) break;
        day = MaskDayInWeek(s.mask, tUINT32(sunday));
      }
      found = Clamp(tUINT64(r.Start) + (day - startDay) * kDay);
      break;
    }
    case Kind::kMonthDay:
    case Kind::kMonthWeekday: {
      ZQDateTimeRec start, from;
      ZQSecondsToDate(r.Start, &start);
      ZQSecondsToDate(From, &from);
      if (start.year == 0 || from.year == 0) break;  // before 1970: no record form
      const tUINT64 behind = tUINT64(MonthIndex(from) - MonthIndex(start));  // From >= Start
      tUINT64 j = std::max<tUINT64>(1, behind / s.months);
      found = MonthOccurrence(r, s, start, j);
      if (found <= From) found = MonthOccurrence(r, s, start, j + 1);  // the one further step
      break;
    }
  }
  return found <= r.Until ? found : kZQTimeMax;
}

tUINT64 MaxRepeatGap(const tRepeatRule& r) {
  const Step s = StepOf(r);
  switch (s.kind) {
    case Kind::kEnd: return 0;
    case Kind::kFixed: return s.seconds;
    case Kind::kWeekdays: return 3 * kDay;
    case Kind::kWeekends: return 6 * kDay;
    case Kind::kWeekMask: return (s.weeks + 1) * kWeek;
    case Kind::kMonthDay:
    case Kind::kMonthWeekday: return (s.months + 1) * 31 * kDay;
  }
  return 0;
}
