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

// One registered (name, code) pair of the zone list.
struct tZoneInfo {
  bool Primary = false;  // the first name registered for its code
  tZQTimeZone LocaleID = 0;
  Str255 ZoneName = {0};
  std::atomic<bool> Expanding{false};
  std::atomic<bool> Expanded{false};
  // Grows geometrically while expanding; trimmed when done.
  std::vector<tExpZoneInfo> ExpandedZoneInfo;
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

#endif  // CLIB_TIME_TZEXPAND_H_
