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

// A piece's place in one of the two orders as a 256-bit number, most
// significant bits first: the keys of the comparison in its order, each an
// unsigned field that orders as the comparison does (times through TimeKey,
// signed numbers biased by half their range), and the piece's position in
// the 31 bits left over, so that keys are distinct and sorting them with
// an unstable sort gives the stable order.
//
// The class of a piece (meeting, to-do or foreign task) takes 17 bits: 0
// for a meeting, else completed << 16 | Todo << 8 | Foreign, which is at
// least 1 as a to-do or foreign task has Todo or Foreign set.
// CompareDatesFirst's CompareDate and StartOfThisRepeat come first; they
// are equal by the time the default keys are reached, so they appear once.
struct SortKey {
  tUINT64 w[4];
  tUINT32 Index() const { return tUINT32(w[3] & kIndexMask); }
  bool operator<(const SortKey& o) const {
    if (w[0] != o.w[0]) return w[0] < o.w[0];
    if (w[1] != o.w[1]) return w[1] < o.w[1];
    if (w[2] != o.w[2]) return w[2] < o.w[2];
    return w[3] < o.w[3];
  }
  static constexpr tUINT64 kIndexMask = 0x7FFFFFFFu;
};
constexpr size_t kMaxKeyedPieces = size_t(SortKey::kIndexMask) + 1;

class KeyPacker {
 public:
  // Appends the low `bits` (1 to 32) of `v`.
  void Put(tUINT64 v, int bits) {
    const int word = bit_ / 64, room = 64 - bit_ % 64;
    if (bits <= room) {
      key_.w[word] |= v << (room - bits);
    } else {
      key_.w[word] |= v >> (bits - room);
      key_.w[word + 1] |= v << (64 - (bits - room));
    }
    bit_ += bits;
  }
  const SortKey& Key() const { return key_; }  // REQUIRES: 256 bits put

 private:
  SortKey key_{};
  int bit_ = 0;
};

tUINT32 ClassKey(const tCalcdMeeting& m) {
  if (IsMeeting(m)) return 0;
  return tUINT32((m.Weight & kCompletedWeight) != 0) << 16 | tUINT32(m.Todo) << 8 | m.Foreign;
}
tUINT32 Biased16(tINT16 v) { return tUINT16(v) ^ 0x8000u; }
tUINT32 Biased32(tINT32 v) { return tUINT32(v) ^ 0x80000000u; }

void PutRest(KeyPacker* k, const tCalcdMeeting& m) {
  k->Put(Biased16(m.Weight), 16);
  k->Put(Biased32(m.SiteID), 32);
  k->Put(Biased32(m.MessageID), 32);
  k->Put(Biased16(m.ServerObjID), 16);
  k->Put(Biased16(m.ServerIndex), 16);
}

SortKey DefaultKey(const tCalcdMeeting& m, size_t index) {
  KeyPacker k;
  k.Put(ClassKey(m), 17);
  k.Put(TimeKey(m.CompareDate), 32);
  k.Put(TimeKey(m.MeetingStart), 32);
  k.Put(TimeKey(m.StartOfThisRepeat), 32);
  PutRest(&k, m);
  k.Put(index, 31);
  return k.Key();
}

SortKey DatesFirstKey(const tCalcdMeeting& m, size_t index) {
  KeyPacker k;
  k.Put(TimeKey(m.CompareDate), 32);
  k.Put(TimeKey(m.StartOfThisRepeat), 32);
  k.Put(ClassKey(m), 17);
  k.Put(TimeKey(m.MeetingStart), 32);
  PutRest(&k, m);
  k.Put(index, 31);
  return k.Key();
}

// The positions of the pieces in the order of `key`, stable. Empty when
// they are in that order already.
template <typename KeyOf>
std::vector<tUINT32> Order(const std::vector<tCalcdMeeting>& p, KeyOf key) {
  std::vector<SortKey> keys(p.size());
  for (size_t i = 0; i < p.size(); ++i) keys[i] = key(p[i], i);
  std::vector<tUINT32> order;
  if (std::is_sorted(keys.begin(), keys.end())) return order;
  std::sort(keys.begin(), keys.end());
  order.resize(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) order[i] = keys[i].Index();
  return order;
}

// Moves the pieces into the order of `order` in place, cycle by cycle,
// each piece moved once; `order` is used up.
void Permute(std::vector<tCalcdMeeting>* pieces, std::vector<tUINT32>* order) {
  std::vector<tCalcdMeeting>& p = *pieces;
  std::vector<tUINT32>& o = *order;
  constexpr tUINT32 kDone = 0xFFFFFFFFu;  // never a position: at most 2^31 pieces
  for (size_t start = 0; start < o.size(); ++start) {
    if (o[start] == kDone || o[start] == start) continue;
    const tCalcdMeeting first = p[start];
    size_t to = start;
    while (o[to] != start) {
      const size_t from = o[to];
      p[to] = p[from];
      o[to] = kDone;
      to = from;
    }
    p[to] = first;
    o[to] = kDone;
  }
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
  // Lays the pieces out in the order of `order` (positions in `pieces`;
  // empty: their own order).
  Layout(std::vector<tCalcdMeeting>* pieces, const std::vector<tUINT32>& order,
         tMeetingSorterFlags flags)
      : p_(*pieces), order_(order), flags_(flags) {
    columns_.Reset();
  }

  tUINT32 Run() {
    for (size_t k = 0; k < p_.size(); ++k) {
      const size_t i = order_.empty() ? k : order_[k];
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
  const std::vector<tUINT32>& order_;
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
  if (pieces->size() > kMaxKeyedPieces) {
    std::stable_sort(pieces->begin(), pieces->end(),
                     [](const tCalcdMeeting& a, const tCalcdMeeting& b) {
                       return DefaultCalendarCompare(a, b) < 0;
                     });
    return;
  }
  std::vector<tUINT32> order = Order(*pieces, DefaultKey);
  Permute(pieces, &order);
}

void SortDatesFirst(std::vector<tCalcdMeeting>* pieces) {
  if (pieces->size() > kMaxKeyedPieces) {
    std::stable_sort(pieces->begin(), pieces->end(),
                     [](const tCalcdMeeting& a, const tCalcdMeeting& b) {
                       return CompareDatesFirst(a, b) < 0;
                     });
    return;
  }
  std::vector<tUINT32> order = Order(*pieces, DatesFirstKey);
  Permute(pieces, &order);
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

// The layout walks the pieces in CompareDatesFirst's order without moving
// them there: the stable sort by DefaultCalendarCompare that follows gives
// the same order from either, as pieces equal by it are equal by
// CompareDatesFirst too and keep their order through both sorts.
tUINT32 CalcColumnInfo(std::vector<tCalcdMeeting>* pieces, tMeetingSorterFlags flags) {
  if (pieces->size() > kMaxKeyedPieces) {
    SortDatesFirst(pieces);
    const tUINT32 width = Layout(pieces, {}, flags).Run();
    SortDefault(pieces);
    return width;
  }
  const tUINT32 width = Layout(pieces, Order(*pieces, DatesFirstKey), flags).Run();
  SortDefault(pieces);
  return width;
}
