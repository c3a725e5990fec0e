// Calendar expansion over arbitrary items and parameters: no crash, bounded
// work (a small cap on pieces), and a layout that fits its width. The cap is
// far below the module's: the cap and the layout work alike at any size,
// and a fuzzer that spends its time on thousands of pieces per input tries few
// inputs.
//
// Input: 28 bytes of parameters (FirstTime, LastTime, DisplayTZ, SourceTZ,
// ContainerSubType, Flags, PrimaryObjID, 4 bytes each, native order), then
// items of sizeof(tMeetingInfo) bytes each (at most 64; a short last one is
// zero-filled). Zones are coded ones or unknown ones: no zone data is loaded.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "calendar/bracket.h"
#include "calendar/sorter.h"
#include "time/zqdatetime.h"

namespace {
time_t FixedNow() { return 1110369600; }  // 2005-03-09 12:00:00 UTC
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kParams = 28;
  constexpr size_t kMaxItems = 64;
  if (size < kParams) return 0;
  static const bool ready = [] {
    setenv("TZ", "UTC0", 1);
    ZQSetClockSource(FixedNow);
    return true;
  }();
  (void)ready;
  constexpr size_t kMaxPieces = 500;
  int32_t p[7];
  std::memcpy(p, data, sizeof p);
  tCalendarRequest request{tZQTime(p[0]), tZQTime(p[1]), p[2], p[3], tINT8(p[4]),
                           tMeetingSorterFlags(p[5]), tINT16(p[6])};
  std::vector<tMeetingInfo> items;
  for (size_t at = kParams; at < size && items.size() < kMaxItems; at += sizeof(tMeetingInfo)) {
    tMeetingInfo info{};
    std::memcpy(&info, data + at, std::min(sizeof info, size - at));
    items.push_back(info);
  }
  std::vector<tCalcdMeeting> pieces;
  const tUINT32 width = CalculateMeetings(request, items.data(), items.size(), &pieces, kMaxPieces);
  if (width == 0 || pieces.size() > kMaxPieces) abort();
  for (const tCalcdMeeting& m : pieces)
    if (tUINT64(m.ColumnStart) + m.ColumnSpan > width) abort();
  tUINT32 first = 0, last = 0;
  CalculateTimeBracket(tZQTime(p[0]), p[4] & 0xFFFF, &first, &last, p[5]);
  return 0;
}
