// The zone table and the expansion of a zone into its table of offset
// changes. Internal to the time library.
//
// Expansion runs from 1995-01-01 00:00:00 (wall clock) on: zone lines that
// ended before then are skipped, and the first entry carries the offsets in
// force at that moment. Each entry's Start is read on the wall clock in force
// before the change; the table is sorted by Start, and an entry whose offsets
// equal those of the entry before it is dropped.
//
// Thread rules (the per-zone flags): a zone is expanded once per load by the
// thread that sets Expanding; Expanded is set (release) when its table is
// complete and is never cleared while the data stays loaded, so a reader
// that sees Expanded reads the table without a lock.
#ifndef CLIB_TIME_TZEXPAND_H_
#define CLIB_TIME_TZEXPAND_H_

#include <atomic>
#include <vector>

#include "time/timezone.h"
#include "time/tzdata.h"

// Where a search of a zone's table starts. The clock is cut into spans of
// 2^22 seconds (about 48.5 days); for each span from the one of the table's
// first Start to the one of its last, the index keeps the number of entries
// that start before the span. A lookup reads one count and steps over the
// few entries inside the span, so it touches one or two cache lines of the
// table instead of the seven or so of a binary search.
class CExpZoneIndex {
 public:
  // REQUIRES: `table` sorted by Start (as ExpandZone leaves it).
  void Build(const std::vector<tExpZoneInfo>& table);
  // The number of entries of `table` whose Start is at most `limit`, as
  // std::upper_bound counts them. REQUIRES: the index was built from
  // `table` (an index never built answers by binary search).
  size_t EntriesUpTo(const std::vector<tExpZoneInfo>& table, tINT64 limit) const;

 private:
  static constexpr int kSpanShift = 22;
  tUINT32 FirstSpan_ = 0;
  std::vector<tUINT32> Before_;  // Before_[k]: entries starting before span FirstSpan_ + k
};

// One registered (name, code) pair of the zone list. What a lookup reads
// comes first, in one cache line; the name, read only to expand the zone
// and to look names up, after it.
struct alignas(64) tZoneInfo {
  std::atomic<bool> Expanded{false};
  std::atomic<bool> Expanding{false};
  bool Primary = false;  // the first name registered for its code
  tZQTimeZone LocaleID = 0;
  // Grows geometrically while expanding; trimmed when done.
  std::vector<tExpZoneInfo> ExpandedZoneInfo;
  CExpZoneIndex Index;  // of ExpandedZoneInfo, built with it
  Str255 ZoneName = {0};
};

// The time of a transition written in a record, on the wall clock:
// 4294967295 ("never") for year 0 or a date after the clock's end, 0 for a
// year before 1905; a UTC
// time gets NominalOffset + AdditionalOffset added, a standard time
// AdditionalOffset (below 4294880896 only; a sum past the clock's end is
// "never", one before its start 0).
tZQTime CalculateTZRecordTime(int Year, int Month, const tTZDayOfMonth& Day, int Hour, int Minute,
                              int Second, tTZTimeReference TimeRef, tINT32 NominalOffset,
                              tINT32 AdditionalOffset);

// Expands the zone from the manager's records. False when another thread is
// expanding it and the caller is not the main thread (the main thread waits).
bool ExpandZone(const CTZManager& manager, tZoneInfo* zone);

// The index of the entry in effect at Time (UTC or the zone's wall clock), or
// -1 for an empty table. A wall-clock time in the hour skipped in spring
// takes the new (daylight) entry, one in the hour repeated in autumn the new
// (standard) entry. Times before the first change take entry 0.
long FindEffectiveExpZoneInfo(const std::vector<tExpZoneInfo>& table, tZQTime Time, bool TimeInUTC);
// The same answer for an expanded zone, found through its index.
// REQUIRES: ExpandZone(zone) returned true.
long FindEffectiveZoneEntry(const tZoneInfo& zone, tZQTime Time, bool TimeInUTC);

#endif  // CLIB_TIME_TZEXPAND_H_
