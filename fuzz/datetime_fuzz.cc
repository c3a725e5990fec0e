// Arbitrary records and counts through the clock: no undefined arithmetic
// (UBSan), and every count that breaks down counts back to itself.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "time/zqdatetime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ZQDateTimeRec rec{};
  std::memcpy(&rec, data, size < sizeof rec ? size : sizeof rec);
  tZQTime secs = 0;
  if (ZQDateToSeconds(&rec, &secs)) {
    ZQDateTimeRec back;
    ZQSecondsToDate(secs, &back);
    tZQTime again = 0;
    if (back.year != 0 && back.year <= 2039 && secs != 0 &&
        (!ZQDateToSeconds(&back, &again) || again != secs))
      std::abort();
  }
  ZQPinToMonth(&rec);
  NextMonth(&rec);
  PrevYear(&rec);
  if (size >= sizeof rec + 8) {
    int32_t a, b;
    std::memcpy(&a, data + sizeof rec, 4);
    std::memcpy(&b, data + sizeof rec + 4, 4);
    WeekAndWeekdayToTime(rec.year, rec.month, a, b, rec.hour, rec.minute, rec.second);
    PreviousDayOfWeek(tZQTime(a), b);
    IncrementTime(tZQTime(a), tZQTime(b), rec.day & 1);
    FirstOfMonth(tZQTime(a));
    SecondsLeftInDay(tZQTime(b));
  }
  return 0;
}
