#include "calendar/layout.h"

#include <algorithm>
#include <limits>

namespace {

// Times on a circle cut at 2^31: the order of the signed difference for
// every pair from 1972 on, with 0 after them (see layout.h).
tUINT32 TimeKey(tZQTime t) { return t ^ 0x80000000u; }

template <typename T>
int Cmp(T a, T b) {
  return a < b ? -1 : a > b ? 1 : 0;
}

bool IsMeeting(const tCalcdMeeting& m) { return !m.Todo && !m.Foreign; }

int CompareRest(const tCalcdMeeting& a, const tCalcdMeeting& b) {
  if (int c = Cmp(TimeKey(a.CompareDate), TimeKey(b.CompareDate))) return c;
  if (int c = Cmp(TimeKey(a.MeetingStart), TimeKey(b.MeetingStart))) return c;
  if (int c = Cmp(TimeKey(a.StartOfThisRepeat), TimeKey(b.StartOfThisRepeat))) return c;
  if (int c = Cmp(a.Weight, b.Weight)) return c;
  if (int c = Cmp(a.SiteID, b.SiteID)) return c;
  if (int c = Cmp(a.MessageID, b.MessageID)) return c;
  if (int c = Cmp(a.ServerObjID, b.ServerObjID)) return c;
  return Cmp(a.ServerIndex, b.ServerIndex);
}

// The columns of the group being laid out: where each becomes free (its
// bottom time) and the piece placed in it last. A tree of minima and maxima
// of the bottom times finds the first free column and the first busy one to
// the right in logarithmic time, however many pieces overlap.
class Columns {
 public:
  static constexpr size_t kNone = std::numeric_limits<size_t>::max();

  void Reset() {
    n_ = 0;
    leaves_ = 1;
    min_.assign(2, kFree);
    max_.assign(2, 0);
    last_.clear();
  }
  size_t Count() const { return n_; }

  // The first column whose bottom time is at or before `start`; Count() if
  // none (a new column).
  size_t FirstFree(tUINT64 start) const {
    if (n_ == 0 || min_[1] > start) return n_;
    size_t node = 1;
    while (node < leaves_) node = min_[2 * node] <= start ? 2 * node : 2 * node + 1;
    return node - leaves_;
  }

  // The first column after `column` still busy at `start`, or kNone.
  size_t FirstBusyAfter(size_t column, tUINT64 start) const {
    return FindBusy(1, 0, leaves_, column + 1, start);
  }

  // REQUIRES: column <= Count(); column == Count() appends one.
  void Place(size_t column, tUINT64 bottom, size_t piece) {
    if (column == n_) {
      if (n_ == leaves_) Grow();
      ++n_;
      last_.push_back(piece);
    }
    last_[column] = piece;
    size_t node = leaves_ + column;
    min_[node] = max_[node] = bottom;
    for (node /= 2; node >= 1; node /= 2) {
      min_[node] = std::min(min_[2 * node], min_[2 * node + 1]);
      max_[node] = std::max(max_[2 * node], max_[2 * node + 1]);
    }
  }

  size_t LastIn(size_t column) const { return last_[column]; }

 private:
  static constexpr tUINT64 kFree = std::numeric_limits<tUINT64>::max();  // no column

  size_t FindBusy(size_t node, size_t lo, size_t hi, size_t from, tUINT64 start) const {
    if (hi <= from || lo >= n_ || max_[node] <= start) return kNone;
    if (node >= leaves_) return lo;
    const size_t mid = (lo + hi) / 2;
    const size_t left = FindBusy(2 * node, lo, mid, from, start);
    return left != kNone ? left : FindBusy(2 * node + 1, mid, hi, from, start);
  }

  void Grow() {
    std::vector<tUINT64> mn(4 * leaves_, kFree), mx(4 * leaves_, 0);
    for (size_t i = 0; i < n_; ++i) {
      mn[2 * leaves_ + i] = min_[leaves_ + i];
      mx[2 * leaves_ + i] = max_[leaves_ + i];
    }
    leaves_ *= 2;
    for (size_t node = leaves_ - 1; node >= 1; --node) {
      mn[node] = std::min(mn[2 * node], mn[2 * node + 1]);
      mx[node] = std::max(mx[2 * node], mx[2 * node + 1]);
    }
    min_.swap(mn);
    max_.swap(mx);
  }

  size_t n_ = 0;
  size_t leaves_ = 1;
  std::vector<tUINT64> min_{kFree, kFree}, max_{0, 0};  // heap order, leaves from leaves_
  std::vector<size_t> last_;
};

tUINT64 Gcd(tUINT64 a, tUINT64 b) {
  while (b != 0) {
    const tUINT64 r = a % b;
    a = b;
    b = r;
  }
  return a;
}

class Layout {
 public:
  Layout(std::vector<tCalcdMeeting>* pieces, tMeetingSorterFlags flags)
      : p_(*pieces), flags_(flags) {
    columns_.Reset();
  }

  tUINT32 Run() {
    for (size_t i = 0; i < p_.size(); ++i) {
      tCalcdMeeting& m = p_[i];
      m.ColumnStart = m.ColumnSpan = 0;  // ColumnSpan 0: not decided yet
      if (!IsMeeting(m) || (m.AllDayEvent && (flags_ & kAllDayTakesNoColumn))) continue;
      Place(i);
    }
    EndGroup();
    return width_ == 0 ? 1 : tUINT32(width_);
  }

 private:
  void Place(size_t i) {
    tCalcdMeeting& m = p_[i];
    const tUINT64 start = m.MeetingStart;
    const tUINT64 end = start + m.Duration;
    size_t column = columns_.FirstFree(start);
    size_t busy = columns_.FirstBusyAfter(column, start);
    if (column == 0 && busy == Columns::kNone) {
      // Nothing overlaps this piece: the group before it is complete.
      EndGroup();
      column = 0;
    }
    columns_.Place(column, end, i);
    m.ColumnStart = tUINT32(column);
    if (busy != Columns::kNone) m.ColumnSpan = tUINT32(busy - column);
    if (column != 0) p_[columns_.LastIn(column - 1)].ColumnSpan = 1;
    group_.push_back(i);
  }

  void EndGroup() {
    if (group_.empty()) return;
    const tUINT64 count = columns_.Count();  // [1, pieces]
    for (size_t i : group_)
      if (p_[i].ColumnSpan == 0) p_[i].ColumnSpan = tUINT32(count - p_[i].ColumnStart);
    if (width_ == 0) {
      width_ = count;
    } else if (count != width_) {
      const tUINT64 lcm = width_ / Gcd(width_, count) * count;  // < 2^64: both < 2^32
      if (lcm <= kMaxTableWidth) {
        Scale(earlier_, lcm / width_);
        Scale(group_, lcm / count);
        width_ = lcm;
      } else {
        // Too wide: spread the group over the width in proportion, the
        // width first grown to a multiple of itself that holds the group.
        if (count > width_) {
          const tUINT64 wider = (count + width_ - 1) / width_ * width_;  // < 2 * count
          Scale(earlier_, wider / width_);
          width_ = wider;
        }
        for (size_t i : group_) {
          tCalcdMeeting& m = p_[i];
          const tUINT64 first = tUINT64(m.ColumnStart) * width_ / count;
          const tUINT64 last = tUINT64(m.ColumnStart + m.ColumnSpan) * width_ / count;
          m.ColumnStart = tUINT32(first);
          m.ColumnSpan = tUINT32(last - first);  // >= 1: width_ >= count
        }
      }
    }
    earlier_.insert(earlier_.end(), group_.begin(), group_.end());
    group_.clear();
    columns_.Reset();
  }

  void Scale(const std::vector<size_t>& which, tUINT64 factor) {
    if (factor == 1) return;
    for (size_t i : which) {
      p_[i].ColumnStart = tUINT32(p_[i].ColumnStart * factor);
      p_[i].ColumnSpan = tUINT32(p_[i].ColumnSpan * factor);
    }
  }

  std::vector<tCalcdMeeting>& p_;
  const tMeetingSorterFlags flags_;
  Columns columns_;
  std::vector<size_t> group_, earlier_;
  tUINT64 width_ = 0;  // [0, kMaxTableWidth]
};

}  // namespace

int DefaultCalendarCompare(const tCalcdMeeting& a, const tCalcdMeeting& b) {
  const bool ma = IsMeeting(a), mb = IsMeeting(b);
  if (ma != mb) return ma ? -1 : 1;
  if (!ma) {
    const bool da = (a.Weight & kCompletedWeight) != 0, db = (b.Weight & kCompletedWeight) != 0;
    if (da != db) return da ? 1 : -1;
  }
  if (int c = Cmp(a.Todo, b.Todo)) return c;
  if (int c = Cmp(a.Foreign, b.Foreign)) return c;
  return CompareRest(a, b);
}

int CompareDatesFirst(const tCalcdMeeting& a, const tCalcdMeeting& b) {
  if (int c = Cmp(TimeKey(a.CompareDate), TimeKey(b.CompareDate))) return c;
  if (int c = Cmp(TimeKey(a.StartOfThisRepeat), TimeKey(b.StartOfThisRepeat))) return c;
  return DefaultCalendarCompare(a, b);
}

void SortDefault(std::vector<tCalcdMeeting>* pieces) {
  std::stable_sort(pieces->begin(), pieces->end(),
                   [](const tCalcdMeeting& a, const tCalcdMeeting& b) {
                     return DefaultCalendarCompare(a, b) < 0;
                   });
}

void SortDatesFirst(std::vector<tCalcdMeeting>* pieces) {
  std::stable_sort(pieces->begin(), pieces->end(),
                   [](const tCalcdMeeting& a, const tCalcdMeeting& b) {
                     return CompareDatesFirst(a, b) < 0;
                   });
}

void CalculateConflicts(std::vector<tCalcdMeeting>* pieces) {
  tUINT64 latestEnd = 0;
  tCalcdMeeting* setter = nullptr;
  for (tCalcdMeeting& m : *pieces) {
    if (m.BusyTime == bFree || m.Todo) continue;
    if (setter != nullptr && m.MeetingStart < latestEnd) {
      m.Conflict = cLast;
      if (setter->Conflict == cNoConflict) setter->Conflict = cFirst;
    } else {
      m.Conflict = cNoConflict;
    }
    const tUINT64 end = tUINT64(m.MeetingStart) + m.Duration;
    if (setter == nullptr || end > latestEnd) {
      latestEnd = end;
      setter = &m;
    }
  }
}

tUINT32 CalcColumnInfo(std::vector<tCalcdMeeting>* pieces, tMeetingSorterFlags flags) {
  SortDatesFirst(pieces);
  const tUINT32 width = Layout(pieces, flags).Run();
  SortDefault(pieces);
  return width;
}
