// Expansion of a zone into its table of offset changes (tzexpand.h).
#include "time/tzexpand.h"

#include <algorithm>

#include <thread>

#include "base/report.h"
#include "time/zqdatetime.h"

namespace {

constexpr tZQTime kNever = kZQTimeMax;
// Transition times up to this still get the reference's offset added.
constexpr tZQTime kLastAdjustable = 4294880896u;  // kNever - 86399
constexpr int kFirstYear = 1995;

int YearOf(tZQTime t) {
  ZQDateTimeRec rec;
  ZQSecondsToDate(t, &rec);
  return rec.year;
}

tZQTime RuleTime(const tTZRule& rule, int year, tINT32 offset, tINT32 saving) {
  return CalculateTZRecordTime(year, rule.Month, rule.Day, rule.StartHour, rule.StartMinutes,
                               rule.Seconds, rule.Options, offset, saving);
}

// Appends keeping the table sorted by Start (after entries of equal Start);
// an entry with the offsets of the entry before its place is dropped.
void Append(std::vector<tExpZoneInfo>* table, const tExpZoneInfo& e) {
  size_t at = table->size();
  while (at > 0 && (*table)[at - 1].Start > e.Start) --at;
  if (at > 0 && (*table)[at - 1].ZoneOffset == e.ZoneOffset &&
      (*table)[at - 1].RuleOffset == e.RuleOffset)
    return;
  table->insert(table->begin() + long(at), e);
}

// The entries of one zone line that follows a rule set, from `from` (in
// `year`) to before `until`, in time order.
void ExpandRuleLine(const CTZManager& manager, const tTZZone& line, tZQTime from, int year,
                    tZQTime until, tINT32* saving, std::vector<tExpZoneInfo>* out) {
  const tTZRule* rules;
  size_t nRules;
  manager.FindRuleRecords(line.DaylightSaving.RuleName, &rules, &nRules);
  const tINT32 offset = line.Offset;

  // The rule in force at `from`: the latest transition of any rule before it.
  const tTZRule* inForce = nullptr;
  tZQTime inForceAt = 0;
  for (size_t i = 0; i < nRules; ++i) {
    const tTZRule& r = rules[i];
    tZQTime t;
    if (r.EndYear != 0 && r.EndYear < year) {
      t = RuleTime(r, r.EndYear, offset, *saving);
    } else if (r.StartYear > year) {
      continue;  // not begun
    } else {
      t = RuleTime(r, year, offset, *saving);
      if (t >= from) {
        if (r.StartYear != 0 && r.StartYear >= year) continue;
        t = RuleTime(r, year - 1, offset, *saving);
      }
    }
    if (t < from && (inForce == nullptr || t > inForceAt)) {
      inForce = &r;
      inForceAt = t;
    }
  }
  // No rule before `from`: standard time.
  const tINT32 initialSaving = inForce != nullptr ? SecondsSavedInRule(*inForce) : 0;
  *saving = initialSaving;

  std::vector<tExpZoneInfo> changes;
  const tZQTime start = from;
  bool changeAtStart = false;
  for (;;) {
    const tTZRule* next = nullptr;
    tZQTime nextAt = kNever;
    for (size_t i = 0; i < nRules; ++i) {
      const tTZRule& r = rules[i];
      tZQTime t;
      if (r.StartYear > year) {
        t = RuleTime(r, r.StartYear, offset, *saving);
      } else {
        // A rule that ended before this year has no next transition (the
        // year's date would be one the rule no longer names).
        if (r.EndYear != 0 && r.EndYear < year) continue;
        t = RuleTime(r, year, offset, *saving);
        if (t < from) {
          if (r.EndYear != 0 && r.EndYear <= year) continue;
          t = RuleTime(r, year + 1, offset, *saving);
        }
      }
      if (t >= from && t < nextAt) {
        next = &r;
        nextAt = t;
      }
    }
    if (next == nullptr || nextAt >= until) break;
    *saving = SecondsSavedInRule(*next);
    changes.push_back(tExpZoneInfo{nextAt, offset, *saving, &line, next});
    if (nextAt == start) changeAtStart = true;
    from = nextAt + 1;  // nextAt < until <= kNever: no wrap
    year = YearOf(from);
  }
  if (!changeAtStart) out->push_back(tExpZoneInfo{start, offset, initialSaving, &line, nullptr});
  out->insert(out->end(), changes.begin(), changes.end());
}

}  // namespace

tZQTime CalculateTZRecordTime(int Year, int Month, const tTZDayOfMonth& Day, int Hour, int Minute,
                              int Second, tTZTimeReference TimeRef, tINT32 NominalOffset,
                              tINT32 AdditionalOffset) {
  if (Year == 0) return kNever;
  // The clock starts in 1904, and ZQDateToSeconds reads the year 1904 as
  // 1970 and wraps earlier years: a date before 1905 is the clock's start.
  if (Year < 1905) return 0;
  if (Month == 0) Month = 1;
  tZQTime t;
  if (Day.UseWeekAndWeekday) {
    // The weekday is found at midnight and the time of day added after:
    // "lastThu 24:00" is the end of the last Thursday, where stepping back
    // from the month's last day at 24:00 (already the next month) would find
    // the Thursday a week later.
    t = WeekAndWeekdayToTime(Year, Month, Day.Data.WeekAndWeekday.WeekOfMonth,
                             Day.Data.WeekAndWeekday.WeekdayOfMonth, 0, 0, 0);
    if (t == kNever) return kNever;
    const tINT64 withTime = tINT64(t) + tINT64(Hour) * 3600 + tINT64(Minute) * 60 + Second;
    if (withTime < 0) return 0;
    t = withTime > tINT64(kNever) ? kNever : tZQTime(withTime);
  } else {
    ZQDateTimeRec rec{};
    rec.year = tINT16(Year);
    rec.month = tINT16(Month);
    rec.day = tINT16(Day.Data.DayNumber == 0 ? 1 : Day.Data.DayNumber);
    rec.hour = tINT16(Hour);
    rec.minute = tINT16(Minute);
    rec.second = tINT16(Second);
    if (Year > 32767 || !ZQDateToSeconds(&rec, &t)) return kNever;
  }
  if (t >= kLastAdjustable) return t;
  tINT64 add = 0;
  if (TimeRef == eTZUTC) add = tINT64(NominalOffset) + AdditionalOffset;
  else if (TimeRef == eTZStandard) add = AdditionalOffset;
  const tINT64 sum = tINT64(t) + add;
  if (sum > tINT64(kNever)) return kNever;
  if (sum < 0) return 0;
  return tZQTime(sum);
}

namespace {

// Holds a zone's Expanding flag for one expansion: cleared on every way out,
// an early return or an exception (memory running out) included, so that no
// later caller waits for an expansion that will never finish.
class ExpandingFlag {
 public:
  explicit ExpandingFlag(tZoneInfo* zone) : zone_(zone) {
    bool expected = false;
    held_ = zone->Expanding.compare_exchange_strong(expected, true);
  }
  ~ExpandingFlag() {
    if (held_) zone_->Expanding.store(false, std::memory_order_release);
  }
  bool held() const { return held_; }
  ExpandingFlag(const ExpandingFlag&) = delete;
  ExpandingFlag& operator=(const ExpandingFlag&) = delete;

 private:
  tZoneInfo* zone_;
  bool held_;
};

}  // namespace

bool ExpandZone(const CTZManager& manager, tZoneInfo* zone) {
  if (zone->Expanded.load(std::memory_order_acquire)) return true;
  ExpandingFlag flag(zone);
  if (!flag.held()) {
    // Another thread is at it. Only the main thread waits; the others give
    // up so that a server thread never blocks on a long expansion. The
    // expansion may also end without a table (memory ran out): the flag is
    // then let go, and the wait ends with a failed lookup.
    if (!ZQIsMainThread()) return false;
    while (!zone->Expanded.load(std::memory_order_acquire)) {
      if (!zone->Expanding.load(std::memory_order_acquire))
        return zone->Expanded.load(std::memory_order_acquire);
      std::this_thread::yield();
    }
    return true;
  }
  if (zone->Expanded.load(std::memory_order_acquire)) return true;  // finished meanwhile

  std::vector<tExpZoneInfo>& table = zone->ExpandedZoneInfo;
  table.clear();
  ZQDateTimeRec firstDay{};
  firstDay.year = kFirstYear;
  firstDay.month = 1;
  firstDay.day = 1;
  tZQTime from = 0;
  ZQDateToSeconds(&firstDay, &from);
  tINT32 saving = 0;
  tZQTime until = 0;
  const tTZZone* lines;
  size_t nLines;
  manager.FindZoneRecords(zone->ZoneName, &lines, &nLines);
  std::vector<tExpZoneInfo> entries;
  for (size_t i = 0; i < nLines && until < kNever; ++i) {
    const tTZZone& line = lines[i];
    // The end of a line is always read on the wall clock: its own reference
    // letter is not applied (zic would apply it; the error is at most the
    // line's offset, around an old change).
    until = CalculateTZRecordTime(line.UntilYear, line.UntilMonth, line.UntilDay, line.UntilHour,
                                  line.UntilMinute, line.UntilSecond, eTZWallClock, 0, 0);
    // A line that ended before the expansion's start adds nothing; without
    // this its offsets would be entered at dates before 1995 and sort ahead
    // of the line that was in force then.
    if (until <= from) continue;
    entries.clear();
    if (!line.UseRule) {
      saving = line.DaylightSaving.FixedSaving;
      entries.push_back(tExpZoneInfo{from, line.Offset, saving, &line, nullptr});
    } else {
      ExpandRuleLine(manager, line, from, YearOf(from), until, &saving, &entries);
    }
    // In time order, the line's initial state first, so that each entry is
    // compared with the one really before it.
    for (const tExpZoneInfo& e : entries) Append(&table, e);
    from = until;
    if (ZQIsMainThread()) std::this_thread::yield();
  }
  table.shrink_to_fit();
  zone->Index.Build(table);
  zone->Expanded.store(true, std::memory_order_release);
  return true;
}

namespace {

// The number of entries whose Start is at most `limit`, by binary search.
size_t EntriesUpToBySearch(const std::vector<tExpZoneInfo>& table, tINT64 limit) {
  const auto after = std::upper_bound(
      table.begin(), table.end(), limit,
      [](tINT64 t, const tExpZoneInfo& e) { return t < tINT64(e.Start); });
  return size_t(after - table.begin());
}

// Entry i applies when Start(i) - d <= Time, d being an offset of the entry
// before it; the last entry that applies below `end` wins, entry 0 when none
// does.
long LastApplying(const std::vector<tExpZoneInfo>& table, size_t end, tZQTime Time,
                  bool TimeInUTC) {
  for (size_t i = end; i-- > 0;) {
    const tExpZoneInfo& before = table[i > 0 ? i - 1 : 0];
    const tINT64 d = TimeInUTC ? tINT64(before.ZoneOffset) + before.RuleOffset : before.RuleOffset;
    if (tINT64(table[i].Start) - d <= tINT64(Time)) return long(i);
  }
  return 0;
}

// |d| stays below two parsed offsets of at most 167:59:59 each, so no entry
// starting more than 16 days after Time can apply: the search skips those,
// and the backward scan starts there instead of at the table's end.
constexpr tINT64 kMaxShift = 16 * 86400;

}  // namespace

void CExpZoneIndex::Build(const std::vector<tExpZoneInfo>& table) {
  Before_.clear();
  FirstSpan_ = 0;
  if (table.empty()) return;
  FirstSpan_ = table.front().Start >> kSpanShift;
  const tUINT32 lastSpan = table.back().Start >> kSpanShift;  // >= FirstSpan_: sorted
  Before_.resize(size_t(lastSpan - FirstSpan_) + 1);           // at most 1024 counts
  size_t i = 0;
  for (size_t k = 0; k < Before_.size(); ++k) {
    const tUINT64 spanStart = tUINT64(FirstSpan_ + k) << kSpanShift;
    while (i < table.size() && table[i].Start < spanStart) ++i;
    Before_[k] = tUINT32(i);
  }
}

size_t CExpZoneIndex::EntriesUpTo(const std::vector<tExpZoneInfo>& table, tINT64 limit) const {
  if (Before_.empty() || limit < 0 || limit > tINT64(kZQTimeMax))
    return EntriesUpToBySearch(table, limit);
  const tUINT32 span = tUINT32(limit) >> kSpanShift;
  if (span < FirstSpan_) return 0;  // every entry starts in a later span
  // Every entry of a span past the last one's starts before `limit`.
  if (span - FirstSpan_ >= Before_.size()) return table.size();
  size_t i = Before_[span - FirstSpan_];  // those start before the span, so before `limit`
  while (i < table.size() && tINT64(table[i].Start) <= limit) ++i;
  return i;
}

long FindEffectiveExpZoneInfo(const std::vector<tExpZoneInfo>& table, tZQTime Time, bool TimeInUTC) {
  if (table.empty()) return -1;
  return LastApplying(table, EntriesUpToBySearch(table, tINT64(Time) + kMaxShift), Time, TimeInUTC);
}

long FindEffectiveZoneEntry(const tZoneInfo& zone, tZQTime Time, bool TimeInUTC) {
  const std::vector<tExpZoneInfo>& table = zone.ExpandedZoneInfo;
  if (table.empty()) return -1;
  const size_t end = zone.Index.EntriesUpTo(table, tINT64(Time) + kMaxShift);
  return LastApplying(table, end, Time, TimeInUTC);
}
