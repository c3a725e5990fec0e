// Normalisation maps: the three-pass reader of a map's data, the lookup
// tables it builds (among them the pairwise composites derived from the
// sequence entries), canonical ordering by the combining classes of
// ccc_table.inc, and decomposition and composition over them; Hangul
// syllables by the Unicode algorithm.
#include "charset/normalize.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <numeric>

#include "base/bigendian.h"

namespace {

// ---- Limits and layout -------------------------------------------------------

constexpr uint32_t kMaxCodePoint = 0x10FFFF;
// Data larger than this is refused: the four real maps are a few hundred
// kilobytes, and every offset of the tables then fits in 32 bits.
constexpr size_t kMaxMapData = size_t(64) << 20;

// A block's header: u32 length (of the whole block), u8 n, u32 lowest,
// u32 highest; its entries follow. An entry: u8 m, then n + m code points.
constexpr size_t kBlockN = 4;
constexpr size_t kBlockLowest = 5;
constexpr size_t kBlockHighest = 9;
constexpr size_t kBlockHeader = 13;

// ---- Canonical combining classes ----------------------------------------------

#include "charset/ccc_table.inc"

inline unsigned ClassOf(uint32_t c) {
  if (c < kCccFirst) return 0;
  const uint32_t block = c >> kCccBlockBits;
  return block < kCccBlocks ? kCccPages[kCccIndex[block]][c & (kCccBlock - 1)] : 0;
}

// Runs of marks up to this length are sorted in place by insertion; longer
// ones (only made-up text has them) by std::stable_sort, so that a hostile
// run of thousands of marks in reverse order costs n log n, not n squared.
constexpr size_t kInsertionSortRun = 32;

// Sorts the marks p[0..n) by class, keeping the order of equal classes.
void SortMarks(uint32_t* p, size_t n) {
  if (n > kInsertionSortRun) {
    std::stable_sort(p, p + n, [](uint32_t a, uint32_t b) { return ClassOf(a) < ClassOf(b); });
    return;
  }
  for (size_t i = 1; i < n; ++i) {
    const uint32_t c = p[i];
    const unsigned cc = ClassOf(c);
    size_t j = i;
    for (; j > 0 && ClassOf(p[j - 1]) > cc; --j) p[j] = p[j - 1];
    p[j] = c;
  }
}

// Canonical ordering: every run of characters with a non-zero class is put
// in order of class; characters of class 0 (starters) never move, and marks
// of one class keep their order, since those do interact.
void CanonicalOrder(uint32_t* p, size_t n) {
  size_t i = 0;
  while (i < n) {
    unsigned previous = ClassOf(p[i]);
    if (previous == 0) {
      ++i;
      continue;
    }
    const size_t start = i;
    bool ordered = true;
    for (++i; i < n; ++i) {
      const unsigned cc = ClassOf(p[i]);
      if (cc == 0) break;
      ordered &= previous <= cc;
      previous = cc;
    }
    if (!ordered) SortMarks(p + start, i - start);
  }
}

// ---- Hangul syllables ---------------------------------------------------------
//
// A precomposed syllable S = kSBase + (L * kVCount + V) * kTCount + T, with
// L in [0, 19), V in [0, 21), T in [0, 28) (T = 0: no trailing consonant);
// its jamo are kLBase + L, kVBase + V and, when T > 0, kTBase + T.

constexpr uint32_t kSBase = 0xAC00;
constexpr uint32_t kLBase = 0x1100;
constexpr uint32_t kVBase = 0x1161;
constexpr uint32_t kTBase = 0x11A7;  // kTBase itself is no trailing consonant
constexpr uint32_t kLCount = 19;
constexpr uint32_t kVCount = 21;
constexpr uint32_t kTCount = 28;
constexpr uint32_t kNCount = kVCount * kTCount;  // 588
constexpr uint32_t kSCount = kLCount * kNCount;  // 11172
static_assert(kSBase + kSCount - 1 == 0xD7A3, "last Hangul syllable");

inline bool IsLeadingJamo(uint32_t c) { return c - kLBase < kLCount; }
inline bool IsVowelJamo(uint32_t c) { return c - kVBase < kVCount; }
inline bool IsTrailingJamo(uint32_t c) { return c - kTBase - 1 < kTCount - 1; }
// A syllable without a trailing consonant, which a trailing jamo extends.
inline bool IsLVSyllable(uint32_t c) { return c - kSBase < kSCount && (c - kSBase) % kTCount == 0; }

// The syllable of a pair: L V, or an LV syllable and T. Jamo have class 0,
// so an L V T sequence composes in two steps, L V first.
inline bool ComposeHangul(uint32_t a, uint32_t b, uint32_t* syllable) {
  if (IsLeadingJamo(a) && IsVowelJamo(b)) {
    *syllable = kSBase + ((a - kLBase) * kVCount + (b - kVBase)) * kTCount;
    return true;
  }
  if (IsLVSyllable(a) && IsTrailingJamo(b)) {
    *syllable = a + (b - kTBase);
    return true;
  }
  return false;
}

// Appends to a vector through a raw pointer, so that the inner loops do not
// pay for push_back: Room(k) makes space for k more code points, Put()
// writes one into it, and Finish() gives the vector its final size.
class TextWriter {
 public:
  // Clears *v; `expected` is a first guess at the final size.
  TextWriter(std::vector<uint32_t>* v, size_t expected) : v_(v) {
    v_->clear();
    v_->resize(std::max(expected, kFirstRoom));
    w_ = v_->data();
    end_ = w_ + v_->size();
  }
  void Room(size_t k) {
    if (size_t(end_ - w_) < k) Grow(k);
  }
  void Put(uint32_t c) { *w_++ = c; }  // REQUIRES: room
  // The code points written so far.
  uint32_t* begin() const { return v_->data(); }
  size_t size() const { return size_t(w_ - v_->data()); }
  void Finish() { v_->resize(size()); }

 private:
  static constexpr size_t kFirstRoom = 32;
  void Grow(size_t k) {
    const size_t used = size();
    v_->resize(std::max(2 * v_->size(), used + k));
    w_ = v_->data() + used;
    end_ = v_->data() + v_->size();
  }
  std::vector<uint32_t>* v_;
  uint32_t* w_;
  uint32_t* end_;
};

// True when [p, p + n) lies inside the storage of v, so that clearing v would
// pull the input from under the caller.
inline bool Overlaps(const uint32_t* p, size_t n, const std::vector<uint32_t>& v) {
  if (n == 0 || v.empty()) return false;
  std::less<const uint32_t*> before;
  return before(p, v.data() + v.size()) && before(v.data(), p + n);
}

}  // namespace

uint8_t ZQCombiningClass(uint32_t cp) { return uint8_t(ClassOf(cp)); }

// ---- Lookup tables ------------------------------------------------------------
//
// Invariants once a load succeeded (the tables are then never changed, so any
// number of threads read them without a lock):
//   - `results` holds every entry's result, one after the other; an entry's
//     Span points into it.
//   - singleSpans: the results of the n = 1 entries; singleIndex maps each
//     of their (distinct) sources to its position + 1, every other code
//     point to 0. No source is below lowestSingle.
//   - pairSlots: the pairwise composites (first, second) -> composite, an
//     open-addressing hash table with linear probing, a power of two in
//     size and at most half full, so a probe always ends at an empty slot.
//     A slot packs first, second and composite, 21 bits each (all are code
//     points), or is kEmptySlot. Every second is in secondSet, none is
//     below lowestSecond: most text is rejected there without hashing.
// The sequence entries themselves are kept only while loading (Sequences):
// composition uses the pairs derived from them.
struct CNormalizationMap::Tables {
  struct Span {
    uint32_t offset;  // into results
    uint32_t length;  // [0, 255]
  };

  static constexpr size_t kPages = (kMaxCodePoint + 1) >> 8;  // 0x1100, fits 16 bits

  // A set of code points, paged like CodePointIndex below: a page index by
  // code point / 256, then 256 bits a page; page 0 stays empty.
  class CodePointSet {
   public:
    CodePointSet() : index_(kPages, 0), words_(kWordsPerPage, 0) {}
    // REQUIRES: c <= kMaxCodePoint.
    void Insert(uint32_t c) {
      uint16_t& page = index_[c >> 8];
      if (page == 0) {
        page = uint16_t(words_.size() / kWordsPerPage);
        words_.resize(words_.size() + kWordsPerPage, 0);
      }
      words_[size_t(page) * kWordsPerPage + ((c >> 6) & 3)] |= uint64_t(1) << (c & 63);
    }
    bool Contains(uint32_t c) const {
      if (c > kMaxCodePoint) return false;
      return (words_[size_t(index_[c >> 8]) * kWordsPerPage + ((c >> 6) & 3)] >> (c & 63)) & 1;
    }

   private:
    static constexpr size_t kWordsPerPage = 4;
    std::vector<uint16_t> index_;
    std::vector<uint64_t> words_;
  };

  // A value per code point, 0 for none: a page index by code point / 256,
  // then pages of 256 values (1 KiB), allocated as code points are added.
  // Page 0 stays empty, so a code point of an absent page reads as 0 without
  // a branch. The largest real map, compatibility decomposition, touches
  // about 60 pages.
  class CodePointIndex {
   public:
    CodePointIndex() : index_(kPages, 0), slots_(kSlotsPerPage, 0) {}
    // REQUIRES: c <= kMaxCodePoint, value != 0. False when c has a value
    // already.
    bool Set(uint32_t c, uint32_t value) {
      uint16_t& page = index_[c >> 8];
      if (page == 0) {
        page = uint16_t(slots_.size() / kSlotsPerPage);
        slots_.resize(slots_.size() + kSlotsPerPage, 0);
      }
      uint32_t& slot = slots_[size_t(page) * kSlotsPerPage + (c & 0xFF)];
      if (slot != 0) return false;
      slot = value;
      return true;
    }
    uint32_t Get(uint32_t c) const {
      if (c > kMaxCodePoint) return 0;
      return slots_[size_t(index_[c >> 8]) * kSlotsPerPage + (c & 0xFF)];
    }

   private:
    static constexpr size_t kSlotsPerPage = 256;
    std::vector<uint16_t> index_;
    std::vector<uint32_t> slots_;
  };

  // The sequence entries (n >= 2) while a map loads.
  //   - groups: one per source length n >= 2 that has entries, longest
  //     first; a group's sources are `count` runs of n code points,
  //     ascending and distinct, so the sources with one first code point
  //     are adjacent. groupOf[n] is the group of length n, or kNone.
  //   - firstIndex maps the first code point of every source to its record
  //     in `starts` + 1; a record holds, for each group in order, the
  //     [begin, end) of the group's sources with that first code point.
  struct Sequences {
    struct Group {
      size_t n = 0;
      size_t count = 0;
      std::vector<uint32_t> sources;  // count * n
      std::vector<Span> spans;        // count
    };
    static constexpr size_t kNone = ~size_t(0);

    std::vector<Group> groups;
    std::vector<size_t> groupOf;
    CodePointIndex firstIndex;
    std::vector<uint32_t> starts;  // 2 * groups.size() a record

    // Puts the sequences of a group in order after the fill; false when one
    // source appears twice.
    static bool SortGroup(Group* g);
    // Builds firstIndex and starts from the sorted groups.
    void IndexFirstCodePoints();
    // The entry whose source is exactly s[0..n), or null. REQUIRES: n >= 2.
    const Span* Find(const uint32_t* s, size_t n) const;
  };

  std::vector<uint32_t> results;
  std::vector<Span> singleSpans;  // in data order
  CodePointIndex singleIndex;     // source -> its singleSpans index + 1
  uint32_t lowestSingle = ~uint32_t(0);
  static constexpr unsigned kPairBits = 21;
  static constexpr uint64_t kPairField = (uint64_t(1) << kPairBits) - 1;
  static constexpr uint64_t kEmptySlot = ~uint64_t(0);  // no code point has all 21 bits set
  std::vector<uint64_t> pairSlots;
  uint64_t pairMask = 0;  // pairSlots.size() - 1
  CodePointSet secondSet;
  uint32_t lowestSecond = ~uint32_t(0);

  // first << 21 | second, for code points.
  static uint64_t PairKey(uint32_t first, uint32_t second) { return uint64_t(first) << kPairBits | second; }
  static uint64_t PairHash(uint64_t key) { return (key * 0x9E3779B97F4A7C15u) >> 32; }

  // The n = 1 entry of c, or null.
  const Span* FindSingle(uint32_t c) const {
    if (c < lowestSingle) return nullptr;
    uint32_t slot = singleIndex.Get(c);
    return slot ? &singleSpans[slot - 1] : nullptr;
  }

  // The composite of the pair first, second, if the map has one.
  bool FindComposite(uint32_t first, uint32_t second, uint32_t* composite) const {
    if (second < lowestSecond || first > kMaxCodePoint || !secondSet.Contains(second)) return false;
    const uint64_t key = PairKey(first, second);
    for (uint64_t i = PairHash(key) & pairMask;; i = (i + 1) & pairMask) {
      const uint64_t slot = pairSlots[i];
      if (slot == kEmptySlot) return false;
      if (slot >> kPairBits == key) {
        *composite = uint32_t(slot & kPairField);
        return true;
      }
    }
  }

  void Append(const Span& s, std::vector<uint32_t>* out) const {
    out->insert(out->end(), results.begin() + s.offset, results.begin() + s.offset + s.length);
  }

  // Appends the decomposition of c by t (null: no map) to *out.
  static void DecomposeChar(const Tables* t, uint32_t c, std::vector<uint32_t>* out);

  // Derives the pairs from the sorted and indexed sequence entries.
  void DerivePairs(const Sequences& sequences);
};

namespace {

// ---- Reading the data -----------------------------------------------------------
//
// The layout is drawn in normalize.h. Blocks of one n may come in any order
// and their ranges may overlap; a source that appears twice (in one block or
// in two) makes the map unavailable, as the data then does not say what it
// maps to.

struct EntryRef {
  const unsigned char* source;  // n code points
  const unsigned char* result;  // m code points
  size_t n;
  size_t m;
};

// Walks the blocks of `data`, checking every field, and calls visit(entry) for
// each entry in data order. False as soon as something is malformed.
template <typename Visit>
bool WalkBlocks(const unsigned char* data, size_t size, size_t longest, Visit visit) {
  size_t pos = 1;
  while (pos < size) {
    size_t left = size - pos;
    if (left < kBlockHeader) return false;
    const unsigned char* block = data + pos;
    uint32_t length = be::Load32(block);
    if (length < kBlockHeader || length > left) return false;
    size_t n = block[kBlockN];
    uint32_t lowest = be::Load32(block + kBlockLowest);
    uint32_t highest = be::Load32(block + kBlockHighest);
    if (n == 0 || n > longest) return false;
    if (lowest > highest || highest > kMaxCodePoint) return false;

    const unsigned char* p = block + kBlockHeader;
    const unsigned char* end = block + length;
    const unsigned char* previous = nullptr;
    while (p < end) {
      size_t m = p[0];
      if (size_t(end - p) - 1 < 4 * (n + m)) return false;  // the entry runs past its block
      EntryRef e{p + 1, p + 1 + 4 * n, n, m};
      for (size_t k = 0; k < n + m; ++k) {
        if (be::Load32(e.source + 4 * k) > kMaxCodePoint) return false;
      }
      uint32_t first = be::Load32(e.source);
      if (first < lowest || first > highest) return false;
      // Big-endian code points compare as bytes.
      if (previous && std::memcmp(previous, e.source, 4 * n) >= 0) return false;
      previous = e.source;
      visit(e);
      p += 1 + 4 * (n + m);
    }
    pos += length;
  }
  return true;
}

}  // namespace

// Sorts the sequences of a group whose blocks came out of order and refuses
// duplicates. The order of sources within a block was checked by WalkBlocks.
bool CNormalizationMap::Tables::Sequences::SortGroup(Group* g) {
  const size_t n = g->n;
  auto less = [&](size_t a, size_t b) {
    return std::lexicographical_compare(&g->sources[a * n], &g->sources[a * n] + n,
                                        &g->sources[b * n], &g->sources[b * n] + n);
  };
  bool sorted = true;
  for (size_t i = 1; i < g->count && sorted; ++i) sorted = less(i - 1, i);
  if (sorted) return true;

  std::vector<size_t> order(g->count);
  std::iota(order.begin(), order.end(), size_t(0));
  std::sort(order.begin(), order.end(), less);
  for (size_t i = 1; i < g->count; ++i) {
    if (!less(order[i - 1], order[i])) return false;  // the same source twice
  }
  std::vector<uint32_t> sources(g->sources.size());
  std::vector<Span> spans(g->count);
  for (size_t i = 0; i < g->count; ++i) {
    std::copy_n(&g->sources[order[i] * n], n, &sources[i * n]);
    spans[i] = g->spans[order[i]];
  }
  g->sources.swap(sources);
  g->spans.swap(spans);
  return true;
}

void CNormalizationMap::Tables::Sequences::IndexFirstCodePoints() {
  const size_t recordSize = 2 * groups.size();
  for (size_t gi = 0; gi < groups.size(); ++gi) {
    const Group& g = groups[gi];
    for (size_t i = 0; i < g.count; ++i) {
      uint32_t first = g.sources[i * g.n];
      uint32_t record = firstIndex.Get(first);
      if (record == 0) {
        starts.resize(starts.size() + recordSize, 0);
        record = uint32_t(starts.size() / recordSize);
        firstIndex.Set(first, record);
      }
      uint32_t* range = &starts[(record - 1) * recordSize + 2 * gi];
      if (range[0] == range[1]) range[0] = uint32_t(i);  // the first with this code point
      range[1] = uint32_t(i + 1);
    }
  }
}

const CNormalizationMap::Tables::Span* CNormalizationMap::Tables::Sequences::Find(const uint32_t* s,
                                                                                 size_t n) const {
  if (n >= groupOf.size() || groupOf[n] == kNone) return nullptr;
  const uint32_t record = firstIndex.Get(s[0]);
  if (record == 0) return nullptr;
  const size_t gi = groupOf[n];
  const Group& g = groups[gi];
  const uint32_t* range = &starts[size_t(record - 1) * 2 * groups.size() + 2 * gi];
  size_t lo = range[0], hi = range[1];
  // Binary search among the sources that start with s[0].
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    const uint32_t* source = &g.sources[mid * n];
    size_t k = 1;
    while (k < n && source[k] == s[k]) ++k;
    if (k == n) return &g.spans[mid];
    if (source[k] < s[k]) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return nullptr;
}

// A map holds each composite under its whole decomposed source: U+01FA under
// A, ring above, acute, and U+00C5 under A, ring above. Composition goes one
// pair at a time, so each entry of n >= 2 code points with a one-character
// result r gives the pair (C, s[n-1]) -> r, where C is s[0] for n = 2 and
// otherwise the one-character result of the entry whose source is
// s[0..n-1): U+00C5, acute -> U+01FA. An entry without such a prefix entry,
// or whose result is not one character, gives no pair. When two entries give
// the same pair, the shorter source wins, then the lesser one: the choice
// does not depend on the order of the blocks. Every entry gives one pair at
// most, so the pairs never outnumber the entries.
void CNormalizationMap::Tables::DerivePairs(const Sequences& sequences) {
  struct Candidate {
    uint32_t second;
    uint32_t first;
    uint32_t composite;
    size_t rank;  // shorter sources first, then in source order
  };
  std::vector<Candidate> candidates;
  size_t rank = 0;
  for (auto g = sequences.groups.rbegin(); g != sequences.groups.rend(); ++g) {
    const size_t n = g->n;
    for (size_t i = 0; i < g->count; ++i, ++rank) {
      const Span& span = g->spans[i];
      if (span.length != 1) continue;
      const uint32_t* s = &g->sources[i * n];
      uint32_t first = s[0];
      if (n > 2) {
        const Span* prefix = sequences.Find(s, n - 1);
        if (prefix == nullptr || prefix->length != 1) continue;
        first = results[prefix->offset];
      }
      candidates.push_back({s[n - 1], first, results[span.offset], rank});
    }
  }
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.second != b.second) return a.second < b.second;
    if (a.first != b.first) return a.first < b.first;
    return a.rank < b.rank;
  });

  size_t distinct = 0;  // candidates[0..distinct) are the pairs kept
  for (size_t i = 0; i < candidates.size(); ++i) {
    const Candidate& last = candidates[distinct - (distinct > 0)];
    if (distinct > 0 && candidates[i].second == last.second && candidates[i].first == last.first) continue;
    candidates[distinct++] = candidates[i];
  }
  candidates.resize(distinct);

  size_t slots = 16;
  while (slots < 2 * distinct) slots *= 2;
  pairSlots.assign(slots, kEmptySlot);
  pairMask = slots - 1;
  for (const Candidate& c : candidates) {
    const uint64_t key = PairKey(c.first, c.second);
    uint64_t i = PairHash(key) & pairMask;
    while (pairSlots[i] != kEmptySlot) i = (i + 1) & pairMask;
    pairSlots[i] = key << kPairBits | c.composite;
    secondSet.Insert(c.second);
  }
  if (!candidates.empty()) lowestSecond = candidates.front().second;
}

// ---- Registration and loading ---------------------------------------------------

CNormalizationMap::CNormalizationMap() = default;
CNormalizationMap::~CNormalizationMap() = default;

void CNormalizationMap::Register(int rezID, const unsigned char* data, size_t size) {
  std::lock_guard<std::mutex> hold(mLock);
  mRezID = rezID;
  if (data && size > 0) {
    mData.assign(data, data + size);
  } else {
    mData.clear();
  }
  mTables.reset();
  mLongest = 0;
  mReadyState.store(0, std::memory_order_release);
}

void CNormalizationMap::Unregister() {
  std::lock_guard<std::mutex> hold(mLock);
  mRezID = 0;
  std::vector<unsigned char>().swap(mData);
  mTables.reset();
  mLongest = 0;
  mReadyState.store(0, std::memory_order_release);
}

bool CNormalizationMap::IsReady() {
  int state = mReadyState.load(std::memory_order_acquire);
  if (state != 0) return state > 0;
  std::lock_guard<std::mutex> hold(mLock);
  state = mReadyState.load(std::memory_order_relaxed);
  if (state == 0) {
    state = Load() ? 1 : -1;
    // The data is not needed again for this registration, loaded or not.
    std::vector<unsigned char>().swap(mData);
    mReadyState.store(state, std::memory_order_release);
  }
  return state > 0;
}

bool CNormalizationMap::MayJoinPrevious(uint32_t uc) const {
  if (ZQCombiningClass(uc) != 0) return true;
  if ((uc >= 0x1161 && uc <= 0x1175) || (uc >= 0x11A8 && uc <= 0x11C2)) return true;  // Hangul V, T
  const Tables* t = ReadyTables();
  return t != nullptr && uc >= t->lowestSecond && t->secondSet.Contains(uc);
}

const CNormalizationMap::Tables* CNormalizationMap::ReadyTables() const {
  return mReadyState.load(std::memory_order_acquire) > 0 ? mTables.get() : nullptr;
}

// REQUIRES: mLock held. On failure the map is left without tables.
bool CNormalizationMap::Load() {
  mTables.reset();
  mLongest = 0;
  const unsigned char* data = mData.data();
  const size_t size = mData.size();
  if (size < 1 || size > kMaxMapData) return false;
  const size_t longest = data[0];
  if (longest == 0) return false;

  // Pass 1: check everything and count the entries of each source length.
  std::vector<size_t> counts(longest + 1, 0);
  size_t resultTotal = 0;
  bool ok = WalkBlocks(data, size, longest, [&](const EntryRef& e) {
    ++counts[e.n];
    resultTotal += e.m;
  });
  // The first byte names the longest source: a map cut after a whole block
  // would otherwise read as a smaller map.
  if (!ok || counts[longest] == 0) return false;

  // Pass 2: size the storage.
  auto tables = std::make_unique<Tables>();
  tables->results.reserve(resultTotal);
  tables->singleSpans.reserve(counts[1]);
  Tables::Sequences sequences;
  sequences.groupOf.assign(longest + 1, Tables::Sequences::kNone);
  for (size_t n = longest; n >= 2; --n) {
    if (counts[n] == 0) continue;
    sequences.groupOf[n] = sequences.groups.size();
    sequences.groups.emplace_back();
    Tables::Sequences::Group& g = sequences.groups.back();
    g.n = n;
    g.sources.reserve(counts[n] * n);
    g.spans.reserve(counts[n]);
  }

  // Pass 3: fill.
  bool distinctSingles = true;
  WalkBlocks(data, size, longest, [&](const EntryRef& e) {
    Tables::Span span{uint32_t(tables->results.size()), uint32_t(e.m)};
    for (size_t k = 0; k < e.m; ++k) tables->results.push_back(be::Load32(e.result + 4 * k));
    uint32_t first = be::Load32(e.source);
    if (e.n == 1) {
      tables->singleSpans.push_back(span);
      distinctSingles &= tables->singleIndex.Set(first, uint32_t(tables->singleSpans.size()));
      tables->lowestSingle = std::min(tables->lowestSingle, first);
      return;
    }
    Tables::Sequences::Group& g = sequences.groups[sequences.groupOf[e.n]];
    for (size_t k = 0; k < e.n; ++k) g.sources.push_back(be::Load32(e.source + 4 * k));
    g.spans.push_back(span);
    ++g.count;
  });

  if (!distinctSingles) return false;  // one character mapped twice
  for (Tables::Sequences::Group& g : sequences.groups) {
    if (!Tables::Sequences::SortGroup(&g)) return false;
  }
  sequences.IndexFirstCodePoints();
  tables->DerivePairs(sequences);
  mTables = std::move(tables);
  mLongest = int(longest);
  return true;
}

// ---- Decomposition and composition ---------------------------------------------

void CNormalizationMap::Tables::DecomposeChar(const Tables* t, uint32_t uc, std::vector<uint32_t>* out) {
  if (t) {
    if (const Span* s = t->FindSingle(uc)) {
      t->Append(*s, out);
      return;
    }
  }
  uint32_t jamo[3];
  size_t count = ZQDecomposeHangul(uc, jamo);
  if (count > 0) {
    out->insert(out->end(), jamo, jamo + count);
  } else {
    out->push_back(uc);
  }
}

void CNormalizationMap::DecomposeChar(uint32_t uc, std::vector<uint32_t>* out) const {
  Tables::DecomposeChar(ReadyTables(), uc, out);
}

void CNormalizationMap::Decompose(const uint32_t* in, size_t n, std::vector<uint32_t>* out) const {
  if (Overlaps(in, n, *out)) {
    std::vector<uint32_t> copy(in, in + n);
    Decompose(copy.data(), n, out);
    return;
  }
  const Tables* t = ReadyTables();
  TextWriter w(out, n + n / 2);
  // Whether a mark follows one of a greater class: most text needs no
  // reordering, and then the classes are looked up once.
  unsigned previous = 0;
  bool disordered = false;
  auto put = [&](uint32_t c) {
    const unsigned cc = ClassOf(c);
    disordered |= cc != 0 && cc < previous;
    previous = cc;
    w.Put(c);
  };
  for (size_t i = 0; i < n; ++i) {
    const uint32_t c = in[i];
    if (t) {
      if (const Tables::Span* s = t->FindSingle(c)) {
        w.Room(s->length);
        for (uint32_t k = 0; k < s->length; ++k) put(t->results[s->offset + k]);
        continue;
      }
    }
    uint32_t jamo[3];
    const size_t count = ZQDecomposeHangul(c, jamo);
    w.Room(3);
    if (count > 0) {
      for (size_t k = 0; k < count; ++k) w.Put(jamo[k]);  // class 0
      previous = 0;
    } else {
      put(c);
    }
  }
  if (disordered) CanonicalOrder(w.begin(), w.size());
  w.Finish();
}

// Three steps over *out, which holds the text throughout:
//  1. Decomposition by `decomposition` when it is given and ready (Hangul
//     syllables stay whole: their jamo would only compose into them again,
//     and nothing else composes with a jamo); else this map's
//     single-character entries, each applied once to each
//     character of the text and not to its own result. They are not needed
//     after a decomposition: the matching decomposition has already taken
//     apart every character they hold (U+212B to A, ring above, where this
//     map alone gives U+00C5).
//  2. Canonical ordering, a run of marks at a time as step 3 reaches it.
//  3. Canonical composition, in place: each character is tried against the
//     last starter (the last character of class 0 kept so far) unless it is
//     blocked from it, that is unless a character kept between them has
//     class 0 or a class at least its own. As the marks are in canonical
//     order, the last one kept between them has the greatest class, so
//     lastClass alone decides. A character that composes replaces the
//     starter and is dropped; the composite may compose again with what
//     follows. Each step drops a character or keeps it, so any data,
//     however its pairs chain (a, a -> a), ends in one pass.
void CNormalizationMap::Compose(const uint32_t* in, size_t n, const CNormalizationMap* decomposition,
                                std::vector<uint32_t>* out) const {
  if (Overlaps(in, n, *out)) {
    std::vector<uint32_t> copy(in, in + n);
    Compose(copy.data(), n, decomposition, out);
    return;
  }
  const Tables* d = decomposition ? decomposition->ReadyTables() : nullptr;
  const Tables* t = ReadyTables();
  TextWriter w(out, n + n / 2);

  // 1.
  if (d) {
    for (size_t i = 0; i < n; ++i) {
      const uint32_t c = in[i];
      if (const Tables::Span* s = d->FindSingle(c)) {
        w.Room(s->length);
        for (uint32_t k = 0; k < s->length; ++k) w.Put(d->results[s->offset + k]);
        continue;
      }
      w.Room(1);
      w.Put(c);
    }
  } else {
    for (size_t i = 0; i < n; ++i) {
      const uint32_t c = in[i];
      if (t) {
        if (const Tables::Span* s = t->FindSingle(c)) {
          w.Room(s->length);
          for (uint32_t k = 0; k < s->length; ++k) w.Put(t->results[s->offset + k]);
          continue;
        }
      }
      w.Room(1);
      w.Put(c);
    }
  }
  uint32_t* text = w.begin();
  const size_t length = w.size();

  // 2 and 3.
  constexpr size_t kNoStarter = ~size_t(0);
  size_t starter = kNoStarter;  // its position among the kept characters
  unsigned lastClass = 0;       // of the last character kept
  size_t kept = 0;
  size_t ordered = 0;  // text[i..ordered) is known to be in canonical order
  for (size_t i = 0; i < length; ++i) {
    uint32_t c = text[i];
    unsigned cc = ClassOf(c);
    if (cc != 0 && i >= ordered) {
      // A run of marks begins: order it before going on.
      ordered = i + 1;
      bool inOrder = true;
      for (unsigned previous = cc; ordered < length; ++ordered) {
        const unsigned next = ClassOf(text[ordered]);
        if (next == 0) break;
        inOrder &= previous <= next;
        previous = next;
      }
      if (!inOrder) {
        SortMarks(text + i, ordered - i);
        c = text[i];
        cc = ClassOf(c);
      }
    }
    // lastClass 0: the starter is the last character kept, nothing between.
    if (starter != kNoStarter && (lastClass == 0 || lastClass < cc)) {
      uint32_t composite;
      if (ComposeHangul(text[starter], c, &composite) ||
          (t && t->FindComposite(text[starter], c, &composite))) {
        text[starter] = composite;
        continue;
      }
    }
    if (cc == 0) starter = kept;
    lastClass = cc;
    text[kept++] = c;
  }
  out->resize(kept);
}

// ---- Hangul ----------------------------------------------------------------------

bool ZQIsHangulSyllable(uint32_t uc) { return uc - kSBase < kSCount; }

size_t ZQDecomposeHangul(uint32_t uc, uint32_t out[3]) {
  if (!ZQIsHangulSyllable(uc)) return 0;
  uint32_t s = uc - kSBase;  // [0, 11172)
  out[0] = kLBase + s / kNCount;
  out[1] = kVBase + (s % kNCount) / kTCount;
  uint32_t trailing = s % kTCount;
  if (trailing == 0) return 2;
  out[2] = kTBase + trailing;
  return 3;
}
