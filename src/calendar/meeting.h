// The calendar's records: one input item (tMeetingInfo), one output piece
// (tCalcdMeeting), and the enumerations and flag bits they carry.
//
// Every time here is a tZQTime (time/zqdatetime.h): seconds since 1904-01-01
// on some zone's wall clock. An item's times are on the clock of its own
// zone (TimeZone) once the sorter has read it; a piece's times are on the
// display zone's clock. The records are plain data: the Python glue fills
// tMeetingInfo from a host tuple and turns the pieces back into tuples, so
// the same core can serve any binding.
#ifndef CLIB_CALENDAR_MEETING_H_
#define CLIB_CALENDAR_MEETING_H_

#include "base/zqtypes.h"

enum tRepeatType : tUINT8 {
  rNone = 0,
  rDaily = 1,
  rWeekly = 2,
  rMonthly = 3,
  rYearly = 4,
  rWeekdays = 5,
  rWeekends = 6,
  rBiweekly = 7,
  rBimonthly = 8,
  rQuarterly = 9,
  rMonthlySameWeekday = 10,
  rCustomDaily = 11,
  rCustomWeekly = 12,
  rCustomMonthly = 13,
  rCustomYearly = 14,
  rCustomMinutes = 15,
  rCustomHours = 16,
};
constexpr int kLastRepeatType = rCustomHours;

enum tBusyTime : tUINT8 { bBusy = 0, bTentative = 1, bOutOfOffice = 2, bFree = 10 };

enum tTaskStatus : tUINT8 {
  tsNotStarted = 0,
  tsCompleted = 1,
  tsInProgress = 2,
  tsWaitingOnSomeoneElse = 3,
  tsDeferred = 4,
  tsCancelled = 5,
  tsAssigned = 6,
  tsAcknowledged = 7,
};

enum tConflict : tUINT8 { cNoConflict = 0, cFirst = 1, cMiddle = 2, cLast = 3 };

// The sorter's Flags: which items are shown, and two layout switches.
typedef tUINT32 tMeetingSorterFlags;
constexpr tMeetingSorterFlags kShowFutureTodos = 0x0001;     // open, start day after today
constexpr tMeetingSorterFlags kShowCurrentTodos = 0x0002;    // open, start day today or earlier
constexpr tMeetingSorterFlags kShowCompletedTodos = 0x0004;
constexpr tMeetingSorterFlags kShowOpenForeign = 0x0008;
constexpr tMeetingSorterFlags kShowCompletedForeign = 0x0010;
constexpr tMeetingSorterFlags kShowAllDayMeetings = 0x0020;
constexpr tMeetingSorterFlags kShowTimedMeetings = 0x0040;
constexpr tMeetingSorterFlags kTodayTodosCompareDateZero = 0x1000;
constexpr tMeetingSorterFlags kAllDayTakesNoColumn = 0x2000;

// The weight added to a completed task's priority weight; open items sort
// before completed ones by this bit.
constexpr tINT16 kCompletedWeight = 8;

constexpr int kWebIDSize = 29;  // at most 28 bytes and a NUL

// One calendar item as the host stores it.
struct tMeetingInfo {
  tZQTime StartDate;        // start of the item (of the first occurrence)
  tZQTime Duration;         // seconds of real time
  tUINT8 RepeatType;        // tRepeatType; other values do not repeat
  tUINT8 BusyTime;          // tBusyTime
  tZQTime RepeatUntilDate;  // last day of repetition; 0 = forever
  tINT32 Colour;            // passed through
  tUINT8 Todo;
  tUINT8 Foreign;           // a task from elsewhere
  tUINT8 TaskStatus;        // tTaskStatus
  tZQTime TaskCompletedDate;
  tUINT16 MsgOptions;       // message option bits; Priority is bits 5 to 7
  tZQTimeZone TimeZone;     // the zone of the item's times; 0 = the source zone
  tINT32 RepeatCustom1;     // interval of a custom rule
  tINT32 RepeatCustom2;     // variant of a custom rule
  tINT32 SiteID;
  tINT32 MessageID;
  tINT16 ServerObjID;
  tINT16 ServerIndex;
  tINT16 HasExclusions;
  tINT16 IsExclusion;       // a deleted occurrence
  tINT16 IsException;       // a changed occurrence
  char webID[kWebIDSize];   // NUL-terminated
};

// The priority field of MsgOptions (bits 5 to 7 of its first, low, byte).
inline int MsgPriority(tUINT16 msgOptions) { return (msgOptions >> 5) & 7; }

// One piece of an occurrence, in the display zone.
struct tCalcdMeeting {
  tZQTime MeetingStart;       // start of this piece
  tUINT32 Duration;           // length of this piece
  tZQTime CompareDate;        // the date under which the piece is sorted and shown
  tZQTime StartOfThisRepeat;  // start of the occurrence the piece belongs to
  tUINT8 MultidayEvent;       // the occurrence spans days, or was cut at the window
  tINT32 SiteID;
  tINT32 MessageID;
  tINT16 ServerObjID;
  tINT16 ServerIndex;
  tINT16 HasExclusions;
  tINT16 IsExclusion;
  tINT16 IsException;
  tINT16 Weight;              // priority weight, + kCompletedWeight when completed
  tUINT8 BusyTime;
  tINT32 Colour;
  tUINT8 Conflict;            // tConflict
  tUINT8 Continued;           // continues an earlier piece
  tUINT8 Overdue;
  tUINT8 AllDayEvent;
  tUINT8 Todo;
  tUINT8 Foreign;
  tUINT32 Row, RowSpan;       // not computed here: always 0
  tUINT32 ColumnStart, ColumnSpan;
  tUINT32 ItemIndex;          // which item it came from: the count of items added before it
  char webID[kWebIDSize];
};

#endif  // CLIB_CALENDAR_MEETING_H_
