// The seconds clock and calendar helpers.
//
// Day numbers are counted from 1970-01-01 (day 0) with the civil-calendar
// algorithms of Howard Hinnant's date library: exact for every year a 16-bit
// field can hold, with no table, no locale and no C library call, so the
// conversions are pure and the same on every thread.
#include "time/zqdatetime.h"

#include <time.h>

#include <atomic>
#include <cstdint>

namespace {

std::atomic<tZQClockSource> gClockSource{nullptr};

// Days from 1970-01-01 to y-m-d of the proleptic Gregorian calendar.
// REQUIRES: m in [1, 12]; d may lie outside its month (it simply counts on).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;                                    // [0, 399]
  const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;  // [0, 365] for valid d
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;            // [0, 146096]
  return era * 146097 + doe - 719468;
}

// The civil date of day z (days from 1970-01-01). REQUIRES: z >= 0, which is
// all this clock needs (the record form starts in 1970).
void CivilFromDays(int64_t z, int* y, int* m, int* d) {
  z += 719468;
  const int64_t era = z / 146097;
  const int64_t doe = z - era * 146097;                                   // [0, 146096]
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // [0, 399]
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);             // [0, 365]
  const int64_t mp = (5 * doy + 2) / 153;                                  // [0, 11]
  *d = int(doy - (153 * mp + 2) / 5 + 1);                                  // [1, 31]
  *m = int(mp < 10 ? mp + 3 : mp - 9);                                     // [1, 12]
  *y = int(yoe + era * 400 + (*m <= 2));
}

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// The 1970-based day of the week of a count, 1 = Sunday (day 0 was a Thursday).
int DayOfWeekOfDay(int64_t days) { return int(((days + 4) % 7 + 7) % 7) + 1; }

// Days from weekday `to` forward to weekday `from` (1 = Sunday), [0, 6].
// Computed in 64 bits: a caller's weekday may be any int.
int WeekdaysBetween(int from, int to) { return int(((int64_t(from) - to) % 7 + 7) % 7); }

}  // namespace

void ZQSecondsToDate(tZQTime secs, ZQDateTimeRec* dtrp) {
  if (dtrp == nullptr) return;
  if (secs < kZQEpochDelta) {
    *dtrp = ZQDateTimeRec{};
    return;
  }
  const tUINT32 posix = secs - kZQEpochDelta;  // [0, 2212122495]
  const int64_t days = posix / kSecondsPerDay;
  tUINT32 rem = posix % kSecondsPerDay;
  int y, m, d;
  CivilFromDays(days, &y, &m, &d);
  dtrp->year = tINT16(y);
  dtrp->month = tINT16(m);
  dtrp->day = tINT16(d);
  dtrp->hour = tINT16(rem / 3600);
  rem %= 3600;
  dtrp->minute = tINT16(rem / 60);
  dtrp->second = tINT16(rem % 60);
  dtrp->dayOfWeek = tINT16(DayOfWeekOfDay(days));
}

int ZQDateToSeconds(const ZQDateTimeRec* dtrp, tZQTime* secs) {
  if (dtrp == nullptr || secs == nullptr) return 0;
  if (dtrp->year > 2039) return 0;
  // 1904 is the clock's own epoch year; a record of 1904 stands for 1970.
  int64_t year = dtrp->year == 1904 ? 1970 : dtrp->year;
  // Normalise the month into [1, 12], carrying whole years.
  int64_t month0 = int64_t(dtrp->month) - 1;
  year += FloorDiv(month0, 12);
  month0 -= FloorDiv(month0, 12) * 12;
  const int64_t days = DaysFromCivil(year, month0 + 1, 1) + (int64_t(dtrp->day) - 1);
  const int64_t posix = days * kSecondsPerDay + int64_t(dtrp->hour) * 3600 +
                        int64_t(dtrp->minute) * 60 + int64_t(dtrp->second);
  // Every 16-bit record has a count here, 1969-12-31 23:59:59 (POSIX -1)
  // included: the conversion cannot fail. The low 32 bits are kept, so dates
  // from 1905 to 1969 come out right through the wrap of the 32-bit sum.
  *secs = ZQNativeToTime(tZQTime(uint64_t(posix) & 0xFFFFFFFFu));
  return 1;
}

tZQTime ZQNativeToTime(tZQTime NativeTime) {
  return NativeTime == 0 ? 0 : tZQTime(NativeTime + kZQEpochDelta);  // mod 2^32
}

tZQTime ZQTimeToNative(tZQTime ZQTime) {
  if (ZQTime == 0) return 0;
  if (ZQTime < kZQEpochDelta) return 1;
  return ZQTime - kZQEpochDelta;
}

tZQTime ZQSerialToTime(unsigned long) { return 0; }

void ZQSetClockSource(tZQClockSource source) { gClockSource.store(source); }

void ZQGetDateTime(tZQTime* pNow) {
  if (pNow == nullptr) return;
  tZQClockSource source = gClockSource.load();
  time_t now;
  struct timespec ts;
  if (source != nullptr) {
    now = source();
  } else if (clock_gettime(CLOCK_REALTIME, &ts) == 0) {
    // Not time(): it reads the kernel's coarse clock, which can still show
    // the last second for a few milliseconds after the interpreter's
    // time.time() (the precise clock) has passed it.
    now = ts.tv_sec;
  } else {
    now = time(nullptr);
  }
  tzset();  // the host may have changed TZ since the last call
  struct tm local;
  long offset = 0;
  if (localtime_r(&now, &local) != nullptr) offset = local.tm_gmtoff;
  *pNow = ZQNativeToTime(tZQTime(uint64_t(int64_t(now) + offset) & 0xFFFFFFFFu));
}

int NextMonth(ZQDateTimeRec* pDtr) {
  if (++pDtr->month == 13) {
    pDtr->month = 1;
    if (pDtr->year > 2038) return 0;  // the record keeps January of the old year
    ++pDtr->year;
  }
  return 1;
}

int PrevMonth(ZQDateTimeRec* pDtr) {
  if (--pDtr->month == 0) {
    pDtr->month = 12;
    if (pDtr->year < 1905) return 0;
    --pDtr->year;
  }
  return 1;
}

int NextYear(ZQDateTimeRec* pDtr) {
  if (pDtr->year > 2038) return 0;
  ++pDtr->year;
  return 1;
}

int PrevYear(ZQDateTimeRec* pDtr) {
  if (pDtr->year < 1905) return 0;
  --pDtr->year;
  return 1;
}

namespace {
int StepCount(tZQTime* pDate, int (*step)(ZQDateTimeRec*)) {
  ZQDateTimeRec rec;
  ZQSecondsToDate(*pDate, &rec);
  int ok = step(&rec);
  ZQDateToSeconds(&rec, pDate);
  return ok;
}
}  // namespace

int NextMonth(tZQTime* pDate) { return StepCount(pDate, NextMonth); }
int PrevMonth(tZQTime* pDate) { return StepCount(pDate, PrevMonth); }
int NextYear(tZQTime* pDate) { return StepCount(pDate, NextYear); }
int PrevYear(tZQTime* pDate) { return StepCount(pDate, PrevYear); }

tUINT32 SecondsLeftInDay(tZQTime Time) {
  ZQDateTimeRec rec;
  ZQSecondsToDate(Time, &rec);
  return kSecondsPerDay - tUINT32(rec.hour * 3600 + rec.minute * 60 + rec.second);
}

namespace {
// The record of Time with some fields replaced, counted again; 0 when the
// count is refused (a date in 2040).
tZQTime Recount(const ZQDateTimeRec& rec) {
  tZQTime result = 0;
  ZQDateToSeconds(&rec, &result);
  return result;
}
}  // namespace

tZQTime FirstOfMonth(tZQTime Time) {
  ZQDateTimeRec rec;
  ZQSecondsToDate(Time, &rec);
  rec.day = 1;
  rec.hour = rec.minute = rec.second = 0;
  return Recount(rec);
}

tZQTime BeginningOfDay(tZQTime Time) {
  ZQDateTimeRec rec;
  ZQSecondsToDate(Time, &rec);
  rec.hour = rec.minute = rec.second = 0;
  return Recount(rec);
}

tZQTime PreviousDayOfWeek(tZQTime Time, int DayOfWeek) {
  const int d = WeekdaysBetween(TimeToDayOfWeek(Time), DayOfWeek);  // [0, 6]
  return IncrementTime(BeginningOfDay(Time), tUINT32(d) * kSecondsPerDay, false);
}

int TimeToDayOfWeek(tZQTime Time) {
  ZQDateTimeRec rec;
  ZQSecondsToDate(Time, &rec);
  return rec.dayOfWeek;
}

int ZQIsLeapYear(int TheYear) {
  return TheYear % 4 == 0 && (TheYear % 400 == 0 || TheYear % 100 != 0);
}

int ZQDaysInMonth(int TheMonth, int TheYear) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (TheMonth < 1 || TheMonth > 12) return 0;
  return TheMonth == 2 && ZQIsLeapYear(TheYear) ? 29 : kDays[TheMonth - 1];
}

void ZQPinToMonth(ZQDateTimeRec* pDtr) {
  int days = ZQDaysInMonth(pDtr->month, pDtr->year);
  if (days > 0 && pDtr->day > days) pDtr->day = tINT16(days);
}

tZQTime IncrementTime(tZQTime BaseTime, tUINT32 Amt, Boolean Increment) {
  if (Increment) return Amt > kZQTimeMax - BaseTime ? kZQTimeMax : BaseTime + Amt;
  return Amt > BaseTime ? 0 : BaseTime - Amt;
}

tZQTime WeekAndWeekdayToTime(int Year, int Month, int WeekOfMonth, int DayOfWeek, int Hour,
                             int Minute, int Second) {
  ZQDateTimeRec rec{};
  rec.year = tINT16(Year);
  rec.month = tINT16(Month);
  rec.hour = tINT16(Hour);
  rec.minute = tINT16(Minute);
  rec.second = tINT16(Second);
  tZQTime t;
  if (WeekOfMonth < 1) {
    // The last week: the month's last day, stepped back to the weekday.
    rec.day = tINT16(ZQDaysInMonth(Month, Year));
    if (!ZQDateToSeconds(&rec, &t)) return kZQTimeMax;
    const int back = WeekdaysBetween(TimeToDayOfWeek(t), DayOfWeek);  // [0, 6]
    return IncrementTime(t, tUINT32(back) * kSecondsPerDay, false);
  }
  // Week n starts on day (n - 1) * 7 + 1; a fifth week may start past the
  // month's end and is normalised into the next month.
  const int64_t day = (int64_t(WeekOfMonth) - 1) * 7 + 1;
  if (day > INT16_MAX) return kZQTimeMax;  // no record can hold it
  rec.day = tINT16(day);
  if (!ZQDateToSeconds(&rec, &t)) return kZQTimeMax;
  const int forward = WeekdaysBetween(DayOfWeek, TimeToDayOfWeek(t));  // [0, 6]
  return IncrementTime(t, tUINT32(forward) * kSecondsPerDay, true);
}
