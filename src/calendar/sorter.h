// Meeting expansion: a folder's calendar items into the pieces shown in a
// window of a day, week or month view.
//
// CMeetingSorter takes the items one by one (AddMeetingEvent): it decides
// by its Flags whether an item is shown, expands a repeating item into its
// occurrences inside the window (calendar/repeat.h), cuts each occurrence
// into one piece per day, and places to-dos and foreign tasks on their day
// or on today. CalcMeetings then sorts the pieces, removes duplicate copies
// of one item, lets changed occurrences replace and deleted ones remove
// theirs, and marks conflicts; CalcColumnInfo lays the pieces out in
// columns (calendar/layout.h).
//
// Zones. The window (FirstTime, LastTime, exclusive), Now and every piece
// are on the display zone's clock; the items arrive on the source zone's
// clock and are moved to their own zone (TimeZone; 0 or a zone that does
// not exist means the source zone), where repeating items are stepped so
// that each occurrence keeps its local time. All-day events move into the
// display zone, keeping their calendar days. When exactly one of the source
// and display zones is 0, nothing is converted at all. Wherever a time on
// an item's clock meets one on the display clock, one of them is converted
// first.
//
// Bounds. One sorter holds at most `maxPieces` pieces (changed and deleted
// occurrences included); once that many are held it takes no more, and
// CapReached() tells. The time spent on an item does not depend on how long
// before the window its series began.
//
// A sorter lives for one calculation on one thread.
#ifndef CLIB_CALENDAR_SORTER_H_
#define CLIB_CALENDAR_SORTER_H_

#include <cstddef>
#include <unordered_map>
#include <vector>

#include "base/zqtypes.h"
#include "calendar/meeting.h"
#include "calendar/repeat.h"

// The default of the setting "Calendar" "MaxPieces" (the environment
// variable CalendarMaxPieces): a six-week month grid of 10,000 items that
// all repeat daily holds 420,000 pieces.
constexpr int kDefaultMaxPieces = 500000;

// The cap on the pieces of one calculation: the setting, or the default
// when it is unset or below 1.
size_t CalendarMaxPieces();

// The parameters of one calculation, as the host passes them.
struct tCalendarRequest {
  tZQTime FirstTime;        // start of the window, display zone
  tZQTime LastTime;         // end of the window (exclusive)
  tZQTimeZone DisplayTZ;    // zone of the window and the results
  tZQTimeZone SourceTZ;     // zone of the stored items and the host clock
  tINT8 ContainerSubType;   // subtype of the folder of the items
  tMeetingSorterFlags Flags;
  tINT16 PrimaryObjID;      // whose copies win duplicates; -1 keeps them all
};

class CMeetingSorter {
 public:
  CMeetingSorter(tZQTime FirstTime, tZQTime LastTime, tZQTime Now, tINT16 StartOfWeek,
                 tMeetingSorterFlags Flags, tZQTimeZone SourceTZ, tZQTimeZone DisplayTZ,
                 tINT8 ContainerSubType, Boolean CollapseWeekends, tINT16 StartOfWorkWeek,
                 size_t maxPieces = kDefaultMaxPieces);
  virtual ~CMeetingSorter();
  CMeetingSorter(const CMeetingSorter&) = delete;
  CMeetingSorter& operator=(const CMeetingSorter&) = delete;

  // Every call counts as one item, a null one too: the pieces it makes
  // carry the number of calls before it as their ItemIndex.
  void AddMeetingEvent(const tMeetingInfo* info);
  void CalcMeetings(tINT16 PrimaryObjID);
  void CalcColumnInfo(tUINT32* pulTableWidth);
  const tCalcdMeeting* GetElements(int* pHowMany) const;
  std::vector<tCalcdMeeting>& Elements() { return elements_; }

  bool CapReached() const { return capReached_; }
  tZQTime StartOfToday() const { return startOfToday_; }

 private:
  struct Key {
    tZQTime MeetingStart;
    tINT32 SiteID, MessageID;
    tINT16 ServerObjID;
    bool operator==(const Key& o) const {
      return MeetingStart == o.MeetingStart && SiteID == o.SiteID && MessageID == o.MessageID &&
             ServerObjID == o.ServerObjID;
    }
  };
  struct KeyHash {
    size_t operator()(const Key& k) const;
  };
  static Key KeyOf(const tCalcdMeeting& m) {
    return {m.MeetingStart, m.SiteID, m.MessageID, m.ServerObjID};
  }

  bool AllowItem(const tMeetingInfo& info, const tCalcdMeeting& e) const;
  void ExpandSeries(const tMeetingInfo& info, const tCalcdMeeting& e, tUINT32 displayLength);
  void SpewOccurrence(const tCalcdMeeting& e, tZQTime T, tUINT32 length, tZQTimeZone zone,
                      tZQTime until, tZQTime next);
  void Spew(tCalcdMeeting e, tZQTime Start, tUINT32 Total);
  void AddElement(const tCalcdMeeting& e);
  void RemoveDuplicates(tINT16 PrimaryObjID);
  void ApplyExceptions();

  const tZQTime firstTime_, lastTime_, now_;
  tZQTime startOfToday_;
  const tMeetingSorterFlags flags_;
  tZQTimeZone sourceTZ_, displayTZ_;
  const tINT8 containerSubType_;
  const size_t maxPieces_;
  size_t pieces_ = 0;
  tUINT32 items_ = 0;  // AddMeetingEvent calls so far: the next piece's ItemIndex
  bool capReached_ = false;
  std::vector<tCalcdMeeting> elements_;
  std::vector<tCalcdMeeting> exceptions_;
  std::unordered_map<Key, size_t, KeyHash> exceptionIndex_;
};

// The whole calculation of the host's CalcMeetings: Now from the clock
// (ZQGetDateTime, in the source zone, moved to the display zone), the items
// added in order, CalcMeetings and the column layout. Returns the table
// width; `pieces` receives the pieces in display order. `maxPieces` 0
// takes CalendarMaxPieces(). Logs once (DebugLog) when the cap was reached.
// `now`, when given, is the host's clock as ZQGetDateTime read it, in the
// source zone: the caller reads it where tzset may run (it reads TZ from
// the environment, which only the thread holding the interpreter's lock
// may read); without it the core reads the clock itself.
tUINT32 CalculateMeetings(const tCalendarRequest& request, const tMeetingInfo* items, size_t count,
                          std::vector<tCalcdMeeting>* pieces, size_t maxPieces = 0,
                          const tZQTime* now = nullptr);

#endif  // CLIB_CALENDAR_SORTER_H_
