#include "calendar/sorter.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/debuglog.h"
#include "base/settings.h"
#include "calendar/bracket.h"
#include "calendar/layout.h"
#include "time/timezone.h"
#include "time/zqdatetime.h"

namespace {

// The sort weight of each priority (MsgOptions bits 5 to 7).
constexpr tINT16 kPriorityWeight[8] = {2, 1, 3, 4, 0, 0, 0, 0};

// Zone offsets change between two moments by at most a few hours (the
// largest daylight-saving step in use is two). Wherever a time on an item's
// clock is compared with one on the display clock through a conversion made
// at another moment, the search reaches this much further, and the exact
// test is made on the display clock.
constexpr tUINT32 kZoneSkew = 6 * 3600;

// The pieces a sorter makes room for at its first (see AddElement).
constexpr size_t kReservedPieces = (size_t(30) << 20) / sizeof(tCalcdMeeting);

tZQTime Sub(tZQTime t, tUINT64 amount) { return amount >= t ? 0 : tZQTime(t - amount); }
tZQTime Add(tZQTime t, tUINT64 amount) {
  return tUINT64(t) + amount >= kZQTimeMax ? kZQTimeMax : tZQTime(t + amount);
}

bool IsAllDayEvent(tZQTime start, tZQTime duration, tZQTimeZone zone) {
  if (start < kZQEpochDelta || start % 86400 != 0) return false;
  const tZQTime end = IncrementRealTime(start, duration, zone, true);
  return end % 86400 == 0;
}

}  // namespace

size_t CalendarMaxPieces() {
  const int value = ZQGetPrivateProfileInt("Calendar", "MaxPieces", kDefaultMaxPieces);
  return size_t(value < 1 ? kDefaultMaxPieces : value);
}

size_t CMeetingSorter::KeyHash::operator()(const Key& k) const {
  tUINT64 h = k.MeetingStart;
  h = h * 0x9E3779B97F4A7C15ull ^ tUINT32(k.SiteID);
  h = h * 0x9E3779B97F4A7C15ull ^ tUINT32(k.MessageID);
  h = h * 0x9E3779B97F4A7C15ull ^ tUINT16(k.ServerObjID);
  return size_t(h ^ (h >> 29));
}

CMeetingSorter::CMeetingSorter(tZQTime FirstTime, tZQTime LastTime, tZQTime Now, tINT16,
                               tMeetingSorterFlags Flags, tZQTimeZone SourceTZ,
                               tZQTimeZone DisplayTZ, tINT8 ContainerSubType, Boolean, tINT16,
                               size_t maxPieces)
    : firstTime_(FirstTime),
      lastTime_(LastTime),
      now_(Now),
      startOfToday_(DayStart(Now)),
      flags_(Flags),
      sourceTZ_(SourceTZ),
      displayTZ_(DisplayTZ),
      containerSubType_(ContainerSubType),
      maxPieces_(maxPieces) {
  // One zone without the other: no conversion at all.
  if (sourceTZ_ == 0 || displayTZ_ == 0) sourceTZ_ = displayTZ_ = 0;
}

CMeetingSorter::~CMeetingSorter() = default;

bool CMeetingSorter::AllowItem(const tMeetingInfo& info, const tCalcdMeeting& e) const {
  const bool completed = info.TaskStatus == tsCompleted;
  if (info.Foreign) return flags_ & (completed ? kShowCompletedForeign : kShowOpenForeign);
  if (info.Todo) {
    if (completed) return flags_ & kShowCompletedTodos;
    return flags_ & (DayStart(e.MeetingStart) <= startOfToday_ ? kShowCurrentTodos
                                                                 : kShowFutureTodos);
  }
  return flags_ & (e.AllDayEvent ? kShowAllDayMeetings : kShowTimedMeetings);
}

void CMeetingSorter::AddMeetingEvent(const tMeetingInfo* pInfo) {
  const tUINT32 itemIndex = items_++;
  if (pInfo == nullptr || capReached_) return;
  tMeetingInfo info = *pInfo;
  info.webID[kWebIDSize - 1] = '\0';
  if (!ZQIsValidTimeZone(info.TimeZone)) info.TimeZone = 0;

  // A task from elsewhere is shown as a to-do; without a start it belongs
  // to today (moved to the source clock, from which it is read below).
  if (info.Foreign) {
    if (info.StartDate == 0) info.StartDate = ZQConvertTime(startOfToday_, displayTZ_, sourceTZ_);
    if (info.TaskCompletedDate == 0) info.TaskStatus = tsNotStarted;
    info.BusyTime = bFree;
    info.Duration = 0;
    info.Todo = 1;
  }
  // To-dos, and anything outside a calendar folder, last from their start
  // to the end of the clock unless they say otherwise, and never repeat then.
  if (info.Todo || !IsCalendarFolder(containerSubType_)) {
    if (info.StartDate == 0) info.StartDate = 1;
    if (info.Duration == 0) {
      info.Duration = CalculateRealDifference(info.StartDate, kZQTimeMax, sourceTZ_);
      info.RepeatType = rNone;
    }
    info.BusyTime = bFree;
  }
  // The item's own clock.
  if (info.TimeZone == 0) info.TimeZone = sourceTZ_;
  info.StartDate = ZQConvertTime(info.StartDate, sourceTZ_, info.TimeZone);
  info.RepeatUntilDate = ZQConvertTime(info.RepeatUntilDate, sourceTZ_, info.TimeZone);
  info.TaskCompletedDate = ZQConvertTime(info.TaskCompletedDate, sourceTZ_, info.TimeZone);

  tCalcdMeeting e{};
  e.Duration = info.Duration;
  e.Colour = info.Colour;
  e.BusyTime = info.BusyTime;
  e.SiteID = info.SiteID;
  e.MessageID = info.MessageID;
  e.ServerObjID = info.ServerObjID;
  e.ServerIndex = info.ServerIndex;
  e.HasExclusions = info.HasExclusions;
  e.IsExclusion = info.IsExclusion;
  e.IsException = info.IsException;
  e.ItemIndex = itemIndex;
  if (!info.Todo && !info.Foreign && info.Duration != 0) {
    e.AllDayEvent = IsAllDayEvent(info.StartDate, info.Duration, info.TimeZone);
    if (e.AllDayEvent) {
      // Its days, not its instants, matter: read the same wall-clock days
      // on the display clock.
      const tZQTime end = IncrementRealTime(info.StartDate, info.Duration, info.TimeZone, true);
      info.Duration = CalculateRealDifference(info.StartDate, end, displayTZ_);
      info.TimeZone = displayTZ_;
    }
  }
  e.MeetingStart = e.StartOfThisRepeat = ZQConvertTime(info.StartDate, info.TimeZone, displayTZ_);
  e.Weight = kPriorityWeight[MsgPriority(info.MsgOptions)];
  e.Todo = info.Todo;
  e.Foreign = info.Foreign;
  std::memcpy(e.webID, info.webID, kWebIDSize);

  if (!AllowItem(info, e)) return;

  const tZQTime endItem = IncrementRealTime(info.StartDate, info.Duration, info.TimeZone, true);
  const tZQTime end = ZQConvertTime(endItem, info.TimeZone, displayTZ_);
  const tUINT32 length = end > e.MeetingStart ? end - e.MeetingStart : 0;

  if (!info.Todo) {
    if (info.RepeatType == rNone || info.RepeatType > kLastRepeatType) {
      if (firstTime_ > end || e.MeetingStart >= lastTime_) return;
      Spew(e, e.MeetingStart, length);
    } else {
      ExpandSeries(info, e, length);
    }
    return;
  }

  if (info.TaskStatus == tsCompleted) {
    e.Weight = tINT16(e.Weight + kCompletedWeight);
    const tZQTime done = ZQConvertTime(info.TaskCompletedDate, info.TimeZone, displayTZ_);
    const tZQTime day = DayStart(done);
    if ((flags_ & kTodayTodosCompareDateZero) && day == startOfToday_) {
      e.CompareDate = 0;
      AddElement(e);
    } else if (firstTime_ <= day && day < lastTime_) {
      e.CompareDate = done;
      AddElement(e);
    }
    return;
  }

  // An open to-do: past its end it is overdue, begun or not.
  e.Overdue = now_ > end;
  const bool todayInWindow = firstTime_ <= startOfToday_ && startOfToday_ < lastTime_;
  if (todayInWindow && (now_ >= e.MeetingStart || e.Overdue)) {
    e.CompareDate = (flags_ & kTodayTodosCompareDateZero) ? 0 : startOfToday_;
    AddElement(e);
  } else if (e.MeetingStart >= startOfToday_ && firstTime_ <= e.MeetingStart &&
             e.MeetingStart < lastTime_) {
    e.CompareDate = e.MeetingStart;
    AddElement(e);
  }
}

// The occurrences of a repeating meeting that reach into the window. The
// series is stepped on the item's clock; each occurrence is cut at the next
// one and spewed from its start on the display clock.
void CMeetingSorter::ExpandSeries(const tMeetingInfo& info, const tCalcdMeeting& e,
                                  tUINT32 displayLength) {
  const tZQTimeZone zone = info.TimeZone;
  const tZQTime until = CalcRealRepeatUntilDate(info.RepeatUntilDate, info.StartDate,
                                                info.RepeatType);
  if (e.MeetingStart > lastTime_) return;
  const tZQTime firstItem = ZQConvertTime(firstTime_, displayTZ_, zone);
  const tZQTime lastItem = ZQConvertTime(lastTime_, displayTZ_, zone);
  const tUINT32 longest = std::max<tUINT32>(info.Duration, displayLength);
  // A series that ended before the window.
  if (until != kZQTimeMax &&
      Sub(firstItem, kZoneSkew) > IncrementRealTime(until, longest, zone, true))
    return;

  const tRepeatRule rule = MakeRepeatRule(info, until);
  // Every occurrence but the last is cut at the next one, so it lasts at
  // most the rule's longest gap; only the last ones (whose next occurrence
  // is past Until) last the whole length. Occurrences that start earlier
  // than these bounds lie wholly before the window and are not visited.
  const tUINT64 cut = std::min<tUINT64>(longest, MaxRepeatGap(rule));
  const tZQTime from = Sub(IncrementRealTime(firstItem, tUINT32(cut), zone, false), kZoneSkew + 1);
  const tZQTime first = CalcFirstMeetingTimeAfterFirstTime(rule, from);
  if (until != kZQTimeMax && longest > cut) {
    // The last occurrences start after Until minus two gaps.
    const tZQTime tailFrom = std::max(
        Sub(IncrementRealTime(firstItem, longest, zone, false), kZoneSkew + 1),
        Sub(until, 2 * MaxRepeatGap(rule) + 1));
    if (tailFrom < from) {
      for (tZQTime T = CalcFirstMeetingTimeAfterFirstTime(rule, tailFrom);
           T < first && T <= until && !capReached_;) {
        tZQTime next = NextOccurrence(rule, T);
        if (next <= T) next = kZQTimeMax;
        SpewOccurrence(e, T, displayLength, zone, until, next);
        T = next;
      }
    }
  }
  const tZQTime last = Add(lastItem, kZoneSkew);
  for (tZQTime T = first; T < last && T <= until && !capReached_;) {
    tZQTime next = NextOccurrence(rule, T);
    if (next <= T) next = kZQTimeMax;  // a step past the clock's end
    SpewOccurrence(e, T, displayLength, zone, until, next);
    T = next;
  }
}

void CMeetingSorter::SpewOccurrence(const tCalcdMeeting& e, tZQTime T, tUINT32 length,
                                    tZQTimeZone zone, tZQTime until, tZQTime next) {
  if (next < until && next - T < length) length = next - T;
  const tZQTime start = ZQConvertTime(T, zone, displayTZ_);
  if (start >= lastTime_) return;
  if (next < until && tUINT64(start) + length < firstTime_) return;  // wholly before the window
  Spew(e, start, length);
}

// One occurrence into its pieces, one per day of the display clock. A part
// before the window is dropped and the first piece then continues it.
void CMeetingSorter::Spew(tCalcdMeeting e, tZQTime Start, tUINT32 Total) {
  tUINT64 remaining = Total;
  tZQTime pieceStart = Start;
  bool cut = false;
  if (Start < firstTime_) {
    const tUINT64 before = firstTime_ - Start;
    if (remaining <= before) return;
    remaining -= before;
    pieceStart = firstTime_;
    cut = true;
  }
  // Spans days: its last second lies on a later day than its first.
  const bool multiday = Total > 0 && DayNumber(tUINT64(Start) + Total - 1) > DayNumber(Start);
  e.MultidayEvent = multiday || cut;
  e.StartOfThisRepeat = Start;
  e.MeetingStart = pieceStart;
  e.Continued = cut;
  for (;;) {
    e.CompareDate = e.MeetingStart;
    const tUINT64 piece = std::min<tUINT64>(86400 - e.MeetingStart % 86400, remaining);
    e.Duration = tUINT32(piece);
    AddElement(e);
    remaining -= piece;
    if (remaining == 0 || capReached_) return;
    const tUINT64 next = tUINT64(e.MeetingStart) + piece;
    if (next > kZQTimeMax || next >= lastTime_) return;
    e.MeetingStart = tZQTime(next);
    e.Continued = 1;
  }
}

void CMeetingSorter::AddElement(const tCalcdMeeting& e) {
  if (capReached_) return;
  if (pieces_ >= maxPieces_) {
    capReached_ = true;
    return;
  }
  ++pieces_;
  if (elements_.capacity() == 0) {
    // Room for the pieces, taken once: growing step by step would copy
    // every piece held and write each again into fresh memory. Pages never
    // written cost nothing. The block stays under 32 MiB, the largest that
    // glibc's malloc, once such a block has been freed, serves from its
    // heap instead of a new mapping: the next calculation finds its pages
    // mapped already rather than faulting each one in again.
    try {
      elements_.reserve(std::min<size_t>(maxPieces_, kReservedPieces));
    } catch (const std::bad_alloc&) {
      // Grown as needed instead.
    }
  }
  try {
    if (!e.IsException && !e.IsExclusion) {
      elements_.push_back(e);
      return;
    }
    // A changed or deleted occurrence: a deletion wins over an earlier
    // change of the same occurrence, a later change is dropped.
    const Key key = KeyOf(e);
    auto found = exceptionIndex_.find(key);
    if (found == exceptionIndex_.end()) {
      exceptions_.push_back(e);
      exceptionIndex_.emplace(key, exceptions_.size() - 1);
    } else if (e.IsExclusion) {
      exceptions_[found->second] = e;
    }
  } catch (const std::bad_alloc&) {
    // Dropped: the calendar shows what could be stored.
  }
}

void CMeetingSorter::RemoveDuplicates(tINT16 PrimaryObjID) {
  std::vector<tCalcdMeeting>& v = elements_;
  size_t out = 0;
  for (size_t i = 0; i < v.size();) {
    size_t j = i + 1;
    while (j < v.size() && v[j].MeetingStart == v[i].MeetingStart && v[j].SiteID == v[i].SiteID &&
           v[j].MessageID == v[i].MessageID)
      ++j;
    size_t keep = i;
    for (size_t k = i; k < j; ++k)
      if (v[k].ServerObjID == PrimaryObjID) keep = k;
    v[out++] = v[keep];
    i = j;
  }
  v.resize(out);
}

// Every piece of a changed occurrence replaces the piece it matches, every
// deleted one removes it; a piece held twice (duplicates kept) is matched
// each time. Entries that match nothing are dropped.
void CMeetingSorter::ApplyExceptions() {
  if (exceptions_.empty()) return;
  size_t out = 0;
  for (size_t i = 0; i < elements_.size(); ++i) {
    auto found = exceptionIndex_.find(KeyOf(elements_[i]));
    if (found == exceptionIndex_.end()) {
      elements_[out++] = elements_[i];
    } else if (!exceptions_[found->second].IsExclusion) {
      elements_[out++] = exceptions_[found->second];
    }
  }
  elements_.resize(out);
}

void CMeetingSorter::CalcMeetings(tINT16 PrimaryObjID) {
  SortDefault(&elements_);
  if (PrimaryObjID != -1) RemoveDuplicates(PrimaryObjID);
  ApplyExceptions();
  CalculateConflicts(&elements_);
}

void CMeetingSorter::CalcColumnInfo(tUINT32* pulTableWidth) {
  const tUINT32 width = ::CalcColumnInfo(&elements_, flags_);
  if (pulTableWidth != nullptr) *pulTableWidth = width;
}

const tCalcdMeeting* CMeetingSorter::GetElements(int* pHowMany) const {
  if (pHowMany != nullptr) *pHowMany = int(elements_.size());
  return elements_.data();
}

tUINT32 CalculateMeetings(const tCalendarRequest& r, const tMeetingInfo* items, size_t count,
                          std::vector<tCalcdMeeting>* pieces, size_t maxPieces,
                          const tZQTime* hostNow) {
  tZQTime now = 0;
  if (hostNow != nullptr)
    now = *hostNow;
  else
    ZQGetDateTime(&now);
  now = ZQConvertTime(now, r.SourceTZ, r.DisplayTZ);
  CMeetingSorter sorter(r.FirstTime, r.LastTime, now, 1, r.Flags, r.SourceTZ, r.DisplayTZ,
                        r.ContainerSubType, 1, 2,
                        maxPieces != 0 ? maxPieces : CalendarMaxPieces());
  for (size_t i = 0; i < count; ++i) sorter.AddMeetingEvent(&items[i]);
  if (sorter.CapReached())
    DebugLogf("[Python C extension] CalcMeetings: the window holds more than %zu pieces; "
              "the rest are left out (setting CalendarMaxPieces)",
              maxPieces != 0 ? maxPieces : CalendarMaxPieces());
  tUINT32 width = 1;
  sorter.CalcMeetings(r.PrimaryObjID);
  sorter.CalcColumnInfo(&width);
  pieces->swap(sorter.Elements());
  return width;
}
