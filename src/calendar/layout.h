// The calendar's display order, its conflict marks and its column layout,
// over the pieces of a meeting expansion (calendar/sorter.h).
//
// Order. DefaultCalendarCompare, key by key: meetings before to-dos and
// foreign tasks; between two of those, open before completed (Weight bit 8);
// Todo, then Foreign (0 before 1); CompareDate, MeetingStart,
// StartOfThisRepeat; Weight, SiteID, MessageID, ServerObjID, ServerIndex.
// Times compare on a circle cut at 2^31 (about 1972): every time from 1972
// on sorts in its ordinary order, and 0 (a to-do shown on "today") and the
// small counts sort after all of them. This is the order of the signed
// 32-bit difference a - b wherever that order is consistent, made a total
// order so that sorting is well defined for any input. CompareDatesFirst
// compares CompareDate and StartOfThisRepeat first, then as above. The sorts
// are stable: pieces equal in every key keep the order in which they were
// added (the order of the host's items).
//
// Conflicts. Walking in order, skipping free items and to-dos: a piece that
// starts before the latest end seen so far is cLast, and the piece that set
// that end becomes cFirst unless it has a mark already; others cNoConflict.
//
// Columns. Every piece (but to-dos, foreign tasks and, with
// kAllDayTakesNoColumn, all-day events) goes into the first column free at
// its start; a group of overlapping pieces ends when every column is free
// again. Each group's column count divides the one table width, which
// grows to the least common multiple of the counts, so one grid holds
// every day. The width never passes kMaxTableWidth: a group whose count
// would push the least common multiple past it is drawn on the current
// width (grown to a multiple of it when the group has more columns), its
// columns spread over the width in proportion.
#ifndef CLIB_CALENDAR_LAYOUT_H_
#define CLIB_CALENDAR_LAYOUT_H_

#include <vector>

#include "base/zqtypes.h"
#include "calendar/meeting.h"

constexpr tUINT32 kMaxTableWidth = 0xFFFFFFFFu;

// Negative, 0 or positive, as a - b.
int DefaultCalendarCompare(const tCalcdMeeting& a, const tCalcdMeeting& b);
int CompareDatesFirst(const tCalcdMeeting& a, const tCalcdMeeting& b);

// Stable sorts by the two orders.
void SortDefault(std::vector<tCalcdMeeting>* pieces);
void SortDatesFirst(std::vector<tCalcdMeeting>* pieces);

// Sets Conflict of every piece, in the pieces' current order.
void CalculateConflicts(std::vector<tCalcdMeeting>* pieces);

// Sets ColumnStart and ColumnSpan of every piece and returns the table
// width (at least 1). The pieces end sorted by DefaultCalendarCompare.
tUINT32 CalcColumnInfo(std::vector<tCalcdMeeting>* pieces, tMeetingSorterFlags flags);

#endif  // CLIB_CALENDAR_LAYOUT_H_
