// Normalisation maps: loading hand-built map data (sound, damaged, cut short
// at every byte), decomposition, canonical ordering and composition over
// small maps (the pairs derived from their sequences among them), the four
// real maps the build generates against values from Python 3's unicodedata,
// the combining classes, and the Hangul algorithm.
#include "charset/normalize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Seq = std::vector<uint32_t>;

struct Entry {
  Seq source;
  Seq result;
};

// Offsets inside a block and an entry of the data.
constexpr size_t kBlockLength = 0;
constexpr size_t kBlockN = 4;
constexpr size_t kBlockLowest = 5;
constexpr size_t kBlockHighest = 9;
constexpr size_t kBlockEntries = 13;
constexpr size_t kEntryM = 0;
constexpr size_t kEntrySource = 1;

void Put32(std::vector<uint8_t>* b, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) (*b)[at + k] = uint8_t(v >> (24 - 8 * k));
}

// Writes map data: the longest-source byte, then blocks as given. Each block's
// lowest and highest are its entries' least and greatest first code points
// unless stated, and its length is exact; `tail` bytes go inside the block
// after the entries (and count in its length).
class MapData {
 public:
  explicit MapData(int longest) { bytes_.push_back(uint8_t(longest)); }

  MapData& Block(const std::vector<Entry>& entries) {
    uint32_t lo = 0x10FFFF, hi = 0;
    for (const Entry& e : entries) {
      SCOPED_TRACE(::testing::Message() << "entries row " << (&e - &entries[0]));
      lo = std::min(lo, e.source[0]);
      hi = std::max(hi, e.source[0]);
    }
    if (entries.empty()) lo = hi = 0;
    return Block(entries.empty() ? 1 : int(entries[0].source.size()), lo, hi, entries);
  }

  MapData& Block(int n, uint32_t lowest, uint32_t highest, const std::vector<Entry>& entries,
                 const std::vector<uint8_t>& tail = {}) {
    size_t start = bytes_.size();
    blocks_.push_back(start);
    bytes_.resize(start + kBlockEntries);
    bytes_[start + kBlockN] = uint8_t(n);
    Put32(&bytes_, start + kBlockLowest, lowest);
    Put32(&bytes_, start + kBlockHighest, highest);
    for (const Entry& e : entries) {
      SCOPED_TRACE(::testing::Message() << "entries row " << (&e - &entries[0]));
      bytes_.push_back(uint8_t(e.result.size()));
      for (uint32_t c : e.source) Append32(c);
      for (uint32_t c : e.result) Append32(c);
    }
    bytes_.insert(bytes_.end(), tail.begin(), tail.end());
    Put32(&bytes_, start + kBlockLength, uint32_t(bytes_.size() - start));
    return *this;
  }

  const std::vector<uint8_t>& bytes() const { return bytes_; }
  size_t block(size_t i) const { return blocks_.at(i); }

 private:
  void Append32(uint32_t v) {
    bytes_.resize(bytes_.size() + 4);
    Put32(&bytes_, bytes_.size() - 4, v);
  }
  std::vector<uint8_t> bytes_;
  std::vector<size_t> blocks_;
};

// A canonical-decomposition map, in two blocks of single characters.
// E000 maps to nothing.
MapData DecompositionData() {
  MapData d(1);
  d.Block({{{0x00C5}, {0x41, 0x30A}}, {{0x00E9}, {0x65, 0x301}}, {{0x01FA}, {0x41, 0x30A, 0x301}}});
  d.Block({{{0x212B}, {0x41, 0x30A}}, {{0xE000}, {}}, {{0xFB01}, {0x66, 0x69}}});
  return d;
}

// A composition map with sources of one, two and three characters. The
// block of the longest sources comes last and alone, so that data cut at any
// byte is malformed (cut between blocks, it lacks the longest source).
MapData CompositionData() {
  MapData d(3);
  d.Block({{{0x2126}, {0x03A9}}});
  d.Block({{{0x41, 0x30A}, {0xC5}},
           {{0x65, 0x301}, {0xE9}},
           {{0x6F, 0x308}, {0xF6}},
           {{0x73, 0x323}, {0x1E63}}});
  d.Block({{{0x41, 0x30A, 0x301}, {0x1FA}}, {{0x73, 0x323, 0x307}, {0x1E69}}});
  return d;
}

void Register(CNormalizationMap* map, const std::vector<uint8_t>& bytes, int id = 1) {
  map->Register(id, bytes.data(), bytes.size());
}

Seq Compose(const CNormalizationMap& map, const Seq& in, const CNormalizationMap* decomposition) {
  Seq out = {0xDEAD};  // Compose clears it first
  map.Compose(in.data(), in.size(), decomposition, &out);
  return out;
}

Seq Decompose(const CNormalizationMap& map, const Seq& in) {
  Seq out = {0xDEAD};
  map.Decompose(in.data(), in.size(), &out);
  return out;
}

class NormalizationMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Register(&decomposition_, DecompositionData().bytes(), 61440);
    Register(&composition_, CompositionData().bytes(), 61441);
    ASSERT_TRUE(decomposition_.IsReady());
    ASSERT_TRUE(composition_.IsReady());
  }
  CNormalizationMap decomposition_;
  CNormalizationMap composition_;
};

// ---------------------------------------------------------------------------
// Loading.

TEST_F(NormalizationMapTest, LoadsFixtures) {
  EXPECT_EQ(decomposition_.RezID(), 61440);
  EXPECT_EQ(decomposition_.LongestSequence(), 1);
  EXPECT_EQ(composition_.LongestSequence(), 3);
}

TEST(NormalizationMapLoad, NothingRegisteredIsNotReady) {
  CNormalizationMap map;
  EXPECT_FALSE(map.IsReady());
  EXPECT_EQ(map.LongestSequence(), 0);
  map.Register(7, nullptr, 0);
  EXPECT_FALSE(map.IsReady());
}

TEST(NormalizationMapLoad, RegisteringAgainForgetsTheEarlierLoad) {
  CNormalizationMap map;
  std::vector<uint8_t> good = CompositionData().bytes();
  std::vector<uint8_t> bad = good;
  bad[0] = 0;

  Register(&map, bad, 5);
  EXPECT_FALSE(map.IsReady());
  EXPECT_FALSE(map.IsReady());  // stays unavailable for this registration

  Register(&map, good, 6);
  EXPECT_TRUE(map.IsReady());
  EXPECT_EQ(map.RezID(), 6);
  EXPECT_EQ(map.LongestSequence(), 3);

  Register(&map, bad, 7);
  EXPECT_FALSE(map.IsReady());
  EXPECT_EQ(map.LongestSequence(), 0);
  EXPECT_EQ(Compose(map, {0x41, 0x30A}, nullptr), (Seq{0x41, 0x30A}));

  Register(&map, good, 8);
  EXPECT_TRUE(map.IsReady());
  map.Unregister();
  EXPECT_FALSE(map.IsReady());
}

TEST(NormalizationMapLoad, RegisterKeepsACopy) {
  CNormalizationMap map;
  std::vector<uint8_t> bytes = CompositionData().bytes();
  Register(&map, bytes);
  std::fill(bytes.begin(), bytes.end(), 0xFF);
  ASSERT_TRUE(map.IsReady());
  EXPECT_EQ(Compose(map, {0x41, 0x30A}, nullptr), (Seq{0xC5}));
}

TEST(NormalizationMapLoad, FirstLoadFromManyThreads) {
  CNormalizationMap decomposition, composition;
  Register(&decomposition, DecompositionData().bytes());
  Register(&composition, CompositionData().bytes());
  std::atomic<bool> go{false};
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      if (!composition.IsReady() || !decomposition.IsReady()) return;
      Seq out;
      Seq in = {0xC5, 0x301, 0x1100, 0x1161};
      for (int i = 0; i < 200; ++i) composition.Compose(in.data(), in.size(), &decomposition, &out);
      if (out == Seq{0x1FA, 0xAC00}) ++good;
    });
  }
  go = true;
  for (auto& t : threads) t.join();
  EXPECT_EQ(good.load(), 8);
}

// Each row: data built sound or damaged in one place, whether it loads, and
// for the sound ones a composition that shows what was loaded.
struct LoadCase {
  std::string name;
  std::vector<uint8_t> bytes;
  bool ready;
  Seq probe = {};
  Seq expect = {};
};

std::vector<LoadCase> LoadCases() {
  std::vector<LoadCase> cases;
  const MapData good = CompositionData();
  const size_t b0 = good.block(0), b1 = good.block(1), b2 = good.block(2);
  auto damaged = [&](const std::string& name, auto change) {
    std::vector<uint8_t> b = good.bytes();
    change(&b);
    cases.push_back({name, b, false});
  };
  auto built = [&](const std::string& name, const MapData& d, bool ready, Seq probe = {},
                   Seq expect = {}) { cases.push_back({name, d.bytes(), ready, probe, expect}); };

  cases.push_back({"sound", good.bytes(), true, {0x41, 0x30A, 0x301, 0x2126}, {0x1FA, 0x3A9}});
  cases.push_back({"empty", {}, false});
  cases.push_back({"longest byte alone", {3}, false});

  damaged("longest 0", [](auto* b) { (*b)[0] = 0; });
  damaged("longest above every source", [](auto* b) { (*b)[0] = 4; });
  damaged("n = 0", [&](auto* b) { (*b)[b0 + kBlockN] = 0; });
  damaged("n above longest", [&](auto* b) { (*b)[b2 + kBlockN] = 4; });
  damaged("n differs from the entries", [&](auto* b) { (*b)[b1 + kBlockN] = 3; });
  damaged("block length 0", [&](auto* b) { Put32(b, b0 + kBlockLength, 0); });
  damaged("block length below a header", [&](auto* b) { Put32(b, b1 + kBlockLength, 12); });
  damaged("block length 0xFFFFFFFF", [&](auto* b) { Put32(b, b2 + kBlockLength, 0xFFFFFFFF); });
  damaged("block length one past the data",
          [&](auto* b) { Put32(b, b2 + kBlockLength, uint32_t(b->size() - b2 + 1)); });
  damaged("block length cuts an entry", [&](auto* b) { Put32(b, b1 + kBlockLength, uint32_t(b2 - b1 - 1)); });
  damaged("block length takes the next block",
          [&](auto* b) { Put32(b, b1 + kBlockLength, uint32_t(b->size() - b1)); });
  damaged("lowest above highest", [&](auto* b) { Put32(b, b1 + kBlockLowest, 0x74); });
  damaged("highest above 0x10FFFF", [&](auto* b) { Put32(b, b1 + kBlockHighest, 0x110000); });
  damaged("first code point below lowest", [&](auto* b) { Put32(b, b1 + kBlockLowest, 0x42); });
  damaged("first code point above highest", [&](auto* b) { Put32(b, b1 + kBlockHighest, 0x72); });
  damaged("source code point above 0x10FFFF",
          [&](auto* b) { Put32(b, b2 + kBlockEntries + kEntrySource + 4, 0x110000); });
  damaged("result code point above 0x10FFFF",
          [&](auto* b) { Put32(b, b0 + kBlockEntries + kEntrySource + 4, 0xFFFFFFFF); });
  damaged("result length 255 runs past its block", [&](auto* b) { (*b)[b1 + kBlockEntries + kEntryM] = 255; });
  damaged("result length 0 leaves bytes in its block", [&](auto* b) { (*b)[b0 + kBlockEntries + kEntryM] = 0; });
  damaged("last entry cut with its block", [&](auto* b) {
    b->pop_back();
    Put32(b, b2 + kBlockLength, uint32_t(b->size() - b2));
  });
  damaged("trailing bytes shorter than a block", [](auto* b) { b->insert(b->end(), 12, 0); });

  built("entries out of order in a block",
        MapData(2).Block({{{0x65, 0x301}, {0xE9}}, {{0x41, 0x30A}, {0xC5}}}), false);
  built("second character out of order",
        MapData(2).Block({{{0x41, 0x30A}, {0xC5}}, {{0x41, 0x301}, {0xC1}}}), false);
  built("one source twice in a block",
        MapData(2).Block({{{0x41, 0x30A}, {0xC5}}, {{0x41, 0x30A}, {0x212B}}}), false);
  built("one source in two blocks",
        MapData(2).Block({{{0x41, 0x30A}, {0xC5}}}).Block({{{0x41, 0x30A}, {0x212B}}}), false);
  built("one character in two blocks", MapData(1).Block({{{0xC5}, {0x41}}}).Block({{{0xC5}, {0x42}}}), false);
  built("empty block with lowest above highest", MapData(2).Block({{{0x41, 0x30A}, {0xC5}}}).Block(1, 6, 5, {}),
        false);
  built("n = 0 with a range of every code point",
        MapData(1).Block({{{0xC5}, {0x41}}}).Block(0, 0, 0x10FFFF, {}, {0}), false);
  built("partial entry at the end of a block", MapData(2).Block(2, 0x41, 0x41, {{{0x41, 0x30A}, {0xC5}}}, {0, 0, 0}),
        false);

  built("blocks of one length out of order",
        MapData(2).Block({{{0x65, 0x301}, {0xE9}}}).Block({{{0x41, 0x30A}, {0xC5}}}).Block({{{0x6F, 0x308}, {0xF6}}}),
        true, {0x6F, 0x308, 0x41, 0x30A, 0x65, 0x301}, {0xF6, 0xC5, 0xE9});
  built("single characters in blocks out of order",
        MapData(1).Block({{{0xE9}, {0x65}}}).Block({{{0xC5}, {0x41}}}), true, {0xC5, 0xE9}, {0x41, 0x65});
  built("overlapping ranges, distinct sources",
        MapData(2).Block({{{0x41, 0x30A}, {0xC5}}, {{0x45, 0x301}, {0xC9}}}).Block({{{0x41, 0x301}, {0xC1}}}),
        true, {0x41, 0x301, 0x45, 0x301, 0x41, 0x30A}, {0xC1, 0xC9, 0xC5});
  built("range wider than the entries", MapData(2).Block(2, 0, 0x10FFFF, {{{0x41, 0x30A}, {0xC5}}}), true,
        {0x41, 0x30A}, {0xC5});
  built("empty block", MapData(2).Block(1, 5, 5, {}).Block({{{0x41, 0x30A}, {0xC5}}}), true, {0x41, 0x30A},
        {0xC5});
  // Loaded, but a sequence whose result is not one character gives no pair.
  built("result of no characters", MapData(2).Block({{{0x41, 0x30A}, {}}}), true, {0x78, 0x41, 0x30A, 0x79},
        {0x78, 0x41, 0x30A, 0x79});
  built("code points at the limits", MapData(2).Block({{{0x0, 0x10FFFF}, {0x10FFFF}}, {{0x10FFFF, 0x10FFFF}, {0}}}),
        true, {0x0, 0x10FFFF, 0x10FFFF}, {0});

  Seq result255(255);
  for (uint32_t i = 0; i < 255; ++i) result255[i] = 0x10000 + i;
  built("result of 255 characters", MapData(1).Block({{{0x41}, result255}}), true, {0x41}, result255);
  // Sources of every length up to 255, each one character longer than the
  // one before and composing to a character of its own: a chain of 254
  // pairs. The characters have class 0, so none is blocked.
  Seq chain(255);
  for (uint32_t i = 0; i < 255; ++i) chain[i] = 0x4E00 + i;
  MapData chained(255);
  for (size_t n = 2; n <= 255; ++n) {
    chained.Block({{Seq(chain.begin(), chain.begin() + long(n)), {0xF0000 + uint32_t(n)}}});
  }
  Seq probe255 = chain;
  probe255.push_back(0x42);
  built("sources of 2 to 255 characters", chained, true, probe255, {0xF00FF, 0x42});
  return cases;
}

TEST(NormalizationMapLoad, SoundAndDamagedData) {
  for (const LoadCase& c : LoadCases()) {
    SCOPED_TRACE(c.name);
    CNormalizationMap map;
    Register(&map, c.bytes);
    ASSERT_EQ(map.IsReady(), c.ready);
    if (c.ready) {
      EXPECT_EQ(Compose(map, c.probe, nullptr), c.expect);
    } else {
      EXPECT_EQ(map.LongestSequence(), 0);
      // An unavailable map leaves text alone, apart from Hangul and the
      // order of marks.
      EXPECT_EQ(Compose(map, {0x41, 0x30A}, nullptr), (Seq{0x41, 0x30A}));
      EXPECT_EQ(Decompose(map, {0xC5}), (Seq{0xC5}));
      EXPECT_EQ(Decompose(map, {0x41, 0x301, 0x323}), (Seq{0x41, 0x323, 0x301}));
      EXPECT_EQ(Compose(map, {0x1100, 0x301, 0x323, 0x1161}, nullptr), (Seq{0x1100, 0x323, 0x301, 0x1161}));
    }
  }
}

TEST(NormalizationMapLoad, CutAtEveryByte) {
  const std::vector<uint8_t> whole = CompositionData().bytes();
  for (size_t size = 0; size < whole.size(); ++size) {
    SCOPED_TRACE(size);
    // A heap copy of exactly `size` bytes, so that a read past it is caught
    // by the sanitizers.
    std::vector<uint8_t> cut(whole.begin(), whole.begin() + long(size));
    CNormalizationMap map;
    map.Register(1, cut.empty() ? nullptr : cut.data(), cut.size());
    EXPECT_FALSE(map.IsReady());
  }
}

// Every byte replaced by a few values: whatever loads must then work on text
// and produce only code points from the input or the data.
TEST(NormalizationMapLoad, EveryOneByteDamageIsSafe) {
  const std::vector<uint8_t> whole = CompositionData().bytes();
  const Seq text = {0x41, 0x30A, 0x301, 0x73, 0x323, 0x2126, 0x1100, 0x1161, 0xFFFFFFFF};
  int loaded = 0;
  for (size_t at = 0; at < whole.size(); ++at) {
    for (int value : {0x00, 0x01, 0x03, 0x7F, 0x80, 0xFF, whole[at] ^ 0x01}) {
      std::vector<uint8_t> b = whole;
      b[at] = uint8_t(value);
      CNormalizationMap map;
      Register(&map, b);
      if (!map.IsReady()) continue;
      ++loaded;
      Seq out = Compose(map, text, nullptr);
      for (uint32_t c : out) EXPECT_TRUE(c <= 0x10FFFF || c == 0xFFFFFFFF) << at << " " << value;
      out = Decompose(map, text);
      EXPECT_GE(out.size(), 1u);
    }
  }
  EXPECT_GT(loaded, 0);
}

// ---------------------------------------------------------------------------
// Decomposition.

struct MapCase {
  const char* name;
  Seq in;
  Seq out;
};

TEST_F(NormalizationMapTest, Decompose) {
  const MapCase cases[] = {
      {"empty", {}, {}},
      {"unmapped", {0x41, 0x7A, 0x3A9}, {0x41, 0x7A, 0x3A9}},
      {"two characters", {0xC5}, {0x41, 0x30A}},
      {"three characters", {0x1FA}, {0x41, 0x30A, 0x301}},
      {"from the second block", {0x212B, 0xFB01}, {0x41, 0x30A, 0x66, 0x69}},
      {"to nothing", {0x61, 0xE000, 0x62}, {0x61, 0x62}},
      {"already decomposed", {0x41, 0x30A}, {0x41, 0x30A}},
      {"Hangul LV and LVT", {0xAC00, 0xD7A3}, {0x1100, 0x1161, 0x1112, 0x1175, 0x11C2}},
      {"beyond Unicode", {0x110000, 0xFFFFFFFF}, {0x110000, 0xFFFFFFFF}},
      {"mixed", {0x78, 0xE9, 0xD55C, 0xC5}, {0x78, 0x65, 0x301, 0x1112, 0x1161, 0x11AB, 0x41, 0x30A}},
      // Canonical order: marks sorted by class (acute 230, dot below 220,
      // cedilla 202, iota subscript 240), starters stay where they are.
      {"marks of the text reordered", {0x41, 0x301, 0x323}, {0x41, 0x323, 0x301}},
      {"a mark after a decomposition", {0xE9, 0x323}, {0x65, 0x323, 0x301}},
      {"across two decompositions", {0x1FA, 0xE000, 0x327}, {0x41, 0x327, 0x30A, 0x301}},
      {"a starter ends a run", {0x301, 0x41, 0x323}, {0x301, 0x41, 0x323}},
      {"equal classes keep their order", {0x61, 0x301, 0x300, 0x323}, {0x61, 0x323, 0x301, 0x300}},
      {"three classes", {0x61, 0x345, 0x301, 0x327}, {0x61, 0x327, 0x301, 0x345}},
      {"marks after a Hangul syllable", {0xAC00, 0x301, 0x323}, {0x1100, 0x1161, 0x323, 0x301}},
  };
  for (const MapCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Decompose(decomposition_, c.in), c.out);
  }
}

TEST_F(NormalizationMapTest, DecomposeCharAppends) {
  Seq out = {0x7A};
  decomposition_.DecomposeChar(0xC5, &out);
  decomposition_.DecomposeChar(0x41, &out);
  decomposition_.DecomposeChar(0xAC01, &out);
  EXPECT_EQ(out, (Seq{0x7A, 0x41, 0x30A, 0x41, 0x1100, 0x1161, 0x11A8}));
  // One character at a time: what is there already is not reordered.
  out = {0x301};
  decomposition_.DecomposeChar(0x323, &out);
  EXPECT_EQ(out, (Seq{0x301, 0x323}));
}

TEST_F(NormalizationMapTest, InputMayBeTheOutput) {
  Seq text = {0xC5, 0x301, 0xE9};
  decomposition_.Decompose(text.data(), text.size(), &text);
  EXPECT_EQ(text, (Seq{0x41, 0x30A, 0x301, 0x65, 0x301}));
  composition_.Compose(text.data(), text.size(), nullptr, &text);
  EXPECT_EQ(text, (Seq{0x1FA, 0xE9}));
  text = {0xC5, 0x301};
  composition_.Compose(text.data(), text.size(), &decomposition_, &text);
  EXPECT_EQ(text, (Seq{0x1FA}));
}

// ---------------------------------------------------------------------------
// Composition.

TEST_F(NormalizationMapTest, ComposeAfterDecomposition) {
  const MapCase cases[] = {
      {"empty", {}, {}},
      {"longest source first", {0x41, 0x30A, 0x301}, {0x1FA}},
      {"shorter source when the longer does not match", {0x41, 0x30A, 0x78}, {0xC5, 0x78}},
      {"source cut by the end of the text", {0x78, 0x41}, {0x78, 0x41}},
      {"precomposed input is decomposed first", {0xC5, 0x301}, {0x1FA}},
      {"singleton decomposition composes to the canonical character", {0x212B}, {0xC5}},
      {"pairs one after the other", {0x65, 0x301, 0x65, 0x301, 0x6F, 0x308}, {0xE9, 0xE9, 0xF6}},
      {"no entry", {0x41, 0x301}, {0x41, 0x301}},
      // The decomposition does the work of the composition map's single
      // characters: this one is not in the decomposition fixture.
      {"single-character entry left to the decomposition", {0x2126}, {0x2126}},
      {"decomposes to nothing", {0x61, 0xE000, 0x62}, {0x61, 0x62}},
      {"compatibility decomposition stays decomposed", {0xFB01}, {0x66, 0x69}},
      {"marks in canonical order", {0x73, 0x323, 0x307}, {0x1E69}},
      {"marks out of canonical order", {0x73, 0x307, 0x323}, {0x1E69}},
      {"a composite composes further", {0xC5, 0x301}, {0x1FA}},
      {"a mark of another class between", {0x41, 0x327, 0x30A}, {0xC5, 0x327}},
      {"a mark of the same class between", {0x41, 0x301, 0x30A}, {0x41, 0x301, 0x30A}},
      {"a starter between", {0x41, 0x78, 0x30A}, {0x41, 0x78, 0x30A}},
      {"a mark before any starter", {0x30A, 0x41, 0x30A}, {0x30A, 0xC5}},
      {"beyond Unicode passes", {0xFFFFFFFF, 0x41, 0x30A}, {0xFFFFFFFF, 0xC5}},
      {"Hangul among others", {0x41, 0x30A, 0x1100, 0x1161, 0x11A8, 0xAC00}, {0xC5, 0xAC01, 0xAC00}},
  };
  for (const MapCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Compose(composition_, c.in, &decomposition_), c.out);
  }
}

TEST_F(NormalizationMapTest, ComposeWithoutDecomposition) {
  CNormalizationMap unavailable;
  std::vector<uint8_t> bad = DecompositionData().bytes();
  bad[0] = 0;
  Register(&unavailable, bad);
  ASSERT_FALSE(unavailable.IsReady());

  const MapCase cases[] = {
      {"a composite composes further", {0xC5, 0x301}, {0x1FA}},
      {"decomposed input composes", {0x41, 0x30A, 0x301}, {0x1FA}},
      {"marks are still reordered", {0x73, 0x307, 0x323}, {0x1E69}},
      {"singleton without an entry stays", {0x212B}, {0x212B}},
      {"single-character entry", {0x2126}, {0x3A9}},
      {"single-character entry between others", {0x41, 0x2126, 0x30A}, {0x41, 0x3A9, 0x30A}},
  };
  for (const MapCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Compose(composition_, c.in, nullptr), c.out);
    EXPECT_EQ(Compose(composition_, c.in, &unavailable), c.out);
  }
}

// Single-character entries map onto each other or into longer text: each
// character of the text is mapped once, and what they give takes part in
// composition like any other text.
TEST(NormalizationMapCompose, SingleCharacterEntriesAreAppliedOnce) {
  MapData d(2);
  d.Block({{{0x61}, {0x62}}, {{0x62}, {0x61}}, {{0x63}, {0x63, 0x63, 0x63}}});
  d.Block({{{0x62, 0x61}, {0x78}}});
  CNormalizationMap map;
  Register(&map, d.bytes());
  ASSERT_TRUE(map.IsReady());
  const MapCase cases[] = {
      {"onto each other", {0x61, 0x61}, {0x62, 0x62}},
      {"and back", {0x62, 0x62}, {0x61, 0x61}},
      {"growing", {0x63, 0x63}, {0x63, 0x63, 0x63, 0x63, 0x63, 0x63}},
      {"results compose", {0x61, 0x62}, {0x78}},
  };
  for (const MapCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Compose(map, c.in, nullptr), c.out);
  }
}

// Pairs derived from sequence entries of every kind a map may hold, in two
// block orders: the pairs must not depend on the order of the data.
TEST(NormalizationMapCompose, PairsFromSequences) {
  const std::vector<Entry> two = {
      {{0x41, 0x42}, {0x43}},        // A B -> C: a second of class 0
      {{0x42, 0x43}, {0x70}},        // B C -> p, the prefix of B C q
      {{0x61, 0x61}, {0x61}},        // a a -> a: composes with itself
      {{0x64, 0x65}, {}},            // no pair: no result
      {{0x6A, 0x6B}, {0x6A, 0x6B}},  // no pair: two characters
      {{0x70, 0x71}, {0x41}},        // p q -> A, which B C q also gives
  };
  const std::vector<Entry> three = {
      {{0x42, 0x43, 0x71}, {0x44}},  // (p, q) again: the shorter source wins
      {{0x66, 0x67, 0x68}, {0x69}},  // no pair: no entry for f g
      {{0x6A, 0x6B, 0x6C}, {0x6D}},  // no pair: j k is not one character
  };
  const MapCase cases[] = {
      {"a second of class 0 next to the first", {0x41, 0x42}, {0x43}},
      {"and after a mark", {0x41, 0x301, 0x42}, {0x41, 0x301, 0x42}},
      {"and after another starter", {0x41, 0x78, 0x42}, {0x41, 0x78, 0x42}},
      {"the composite is a new starter", {0x41, 0x42, 0x42}, {0x43, 0x42}},
      {"composes with itself", {0x61, 0x61, 0x61, 0x61, 0x61}, {0x61}},
      {"no result", {0x64, 0x65}, {0x64, 0x65}},
      {"result of two characters", {0x6A, 0x6B}, {0x6A, 0x6B}},
      {"prefix without an entry", {0x66, 0x67, 0x68}, {0x66, 0x67, 0x68}},
      {"prefix of two characters", {0x6A, 0x6B, 0x6C}, {0x6A, 0x6B, 0x6C}},
      {"nor a pair from its first character", {0x6A, 0x6C}, {0x6A, 0x6C}},
      {"two entries for one pair", {0x42, 0x43, 0x71}, {0x41}},
      {"the same pair written out", {0x70, 0x71}, {0x41}},
  };
  for (bool reversed : {false, true}) {
    MapData d(3);
    if (reversed) {
      d.Block(three).Block(two);
    } else {
      d.Block(two).Block(three);
    }
    CNormalizationMap map;
    Register(&map, d.bytes());
    ASSERT_TRUE(map.IsReady());
    for (const MapCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (reversed ? ", blocks reversed" : ""));
      EXPECT_EQ(Compose(map, c.in, nullptr), c.out);
    }
  }
}

// Pair tables of every size up to a few hundred: each pair is found, and
// pairs that are not there end their search (the table always keeps empty
// slots).
TEST(NormalizationMapCompose, PairTablesOfEverySize) {
  for (uint32_t count = 1; count <= 300; ++count) {
    SCOPED_TRACE(count);
    std::vector<Entry> entries;
    for (uint32_t i = 0; i < count; ++i) entries.push_back({{0x41, 0x10000 + i}, {0xE000 + i}});
    MapData d(2);
    d.Block(entries);
    CNormalizationMap map;
    Register(&map, d.bytes());
    ASSERT_TRUE(map.IsReady());
    Seq in, want;
    for (uint32_t i = 0; i <= count; ++i) {
      in.insert(in.end(), {0x41, 0x10000 + i, 0x42, 0x10000 + i});
      if (i < count) {
        want.push_back(0xE000 + i);
      } else {
        want.insert(want.end(), {0x41, 0x10000 + i});
      }
      want.insert(want.end(), {0x42, 0x10000 + i});
    }
    EXPECT_EQ(Compose(map, in, nullptr), want);
  }
}

// A run of marks far longer than any real text has, in the worst order: it
// is sorted in n log n (insertion sort would take minutes) and stays stable.
TEST(NormalizationMapCompose, LongRunsOfMarks) {
  const size_t kPairs = 300000;
  Seq in = {0x61};
  for (size_t i = 0; i < kPairs; ++i) {
    in.push_back(i % 2 ? 0x300 : 0x301);  // class 230, alternating
    in.push_back(0x323);                  // class 220
  }
  Seq want = {0x61};
  want.insert(want.end(), kPairs, 0x323);
  for (size_t i = 0; i < kPairs; ++i) want.push_back(i % 2 ? 0x300 : 0x301);
  CNormalizationMap none;
  EXPECT_EQ(Decompose(none, in), want);
  EXPECT_EQ(Compose(none, in, nullptr), want);
}

// ---------------------------------------------------------------------------
// The real maps, as the build generates them from unicodedata.

// Reads map `id` ("CHUC" in data/charset/manifest.txt of the build: a u16
// table type, then the map's data) into *map.
bool RegisterGeneratedMap(int id, CNormalizationMap* map) {
  const std::string dir = std::string(CLIB_TEST_BUILD_DIR) + "/data/charset/";
  std::ifstream manifest(dir + "manifest.txt");
  std::string line;
  while (std::getline(manifest, line)) {
    std::istringstream words(line);
    std::string type, file;
    int rid;
    if (!(words >> type >> rid >> file) || type != "CHUC" || rid != id) continue;
    std::ifstream f(dir + "../" + file, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (bytes.size() < 2) return false;
    map->Register(id, bytes.data() + 2, bytes.size() - 2);
    return map->IsReady();
  }
  return false;
}

class GeneratedMapsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (int i = 0; i < 4; ++i) ready_ &= RegisterGeneratedMap(2000 + i, &maps_[i]);
  }
  void SetUp() override { ASSERT_TRUE(ready_) << "the build's normalisation maps are missing"; }
  static const CNormalizationMap& nfd() { return maps_[0]; }
  static const CNormalizationMap& nfc() { return maps_[1]; }
  static const CNormalizationMap& nfkd() { return maps_[2]; }
  static const CNormalizationMap& nfkc() { return maps_[3]; }
  static CNormalizationMap maps_[4];
  static bool ready_;
};
CNormalizationMap GeneratedMapsTest::maps_[4];
bool GeneratedMapsTest::ready_ = true;

struct FormsCase {
  const char* name;
  Seq in, nfd, nfc, nfkd, nfkc;
};

// Expected values from Python 3's unicodedata.normalize (Unicode 14).
TEST_F(GeneratedMapsTest, OrderingAndBlockingLikeUnicodedata) {
  const FormsCase cases[] = {
      {"circumflex then dot below", {0x65, 0x302, 0x323},
       {0x65, 0x323, 0x302}, {0x1EC7}, {0x65, 0x323, 0x302}, {0x1EC7}},
      {"dot below then circumflex", {0x65, 0x323, 0x302},
       {0x65, 0x323, 0x302}, {0x1EC7}, {0x65, 0x323, 0x302}, {0x1EC7}},
      {"cedilla then acute: the acute still reaches the base", {0x61, 0x327, 0x301},
       {0x61, 0x327, 0x301}, {0xE1, 0x327}, {0x61, 0x327, 0x301}, {0xE1, 0x327}},
      {"acute then cedilla", {0x61, 0x301, 0x327},
       {0x61, 0x327, 0x301}, {0xE1, 0x327}, {0x61, 0x327, 0x301}, {0xE1, 0x327}},
      {"acute twice: the second is blocked by the first", {0x61, 0x301, 0x301},
       {0x61, 0x301, 0x301}, {0xE1, 0x301}, {0x61, 0x301, 0x301}, {0xE1, 0x301}},
      {"marks of one class keep their order", {0x61, 0x301, 0x300},
       {0x61, 0x301, 0x300}, {0xE1, 0x300}, {0x61, 0x301, 0x300}, {0xE1, 0x300}},
      {"dot below moves into a precomposed letter", {0x1E0B, 0x323},
       {0x64, 0x323, 0x307}, {0x1E0D, 0x307}, {0x64, 0x323, 0x307}, {0x1E0D, 0x307}},
      {"precomposed and a mark of a lower class", {0xC0, 0x323},
       {0x41, 0x323, 0x300}, {0x1EA0, 0x300}, {0x41, 0x323, 0x300}, {0x1EA0, 0x300}},
      {"ypogegrammeni before breathing and accent", {0x3B1, 0x345, 0x313, 0x301},
       {0x3B1, 0x313, 0x301, 0x345}, {0x1F84}, {0x3B1, 0x313, 0x301, 0x345}, {0x1F84}},
      {"U+0344 alone", {0x344},
       {0x308, 0x301}, {0x308, 0x301}, {0x308, 0x301}, {0x308, 0x301}},
      {"U+0344 after a base", {0x61, 0x344},
       {0x61, 0x308, 0x301}, {0xE4, 0x301}, {0x61, 0x308, 0x301}, {0xE4, 0x301}},
      {"U+0F73, a non-starter decomposition", {0xF40, 0xF73},
       {0xF40, 0xF71, 0xF72}, {0xF40, 0xF71, 0xF72}, {0xF40, 0xF71, 0xF72}, {0xF40, 0xF71, 0xF72}},
      {"excluded composite", {0x958},
       {0x915, 0x93C}, {0x915, 0x93C}, {0x915, 0x93C}, {0x915, 0x93C}},
      {"singleton and a mark", {0x212B, 0x301},
       {0x41, 0x30A, 0x301}, {0x1FA}, {0x41, 0x30A, 0x301}, {0x1FA}},
      {"base without compositions", {0x78, 0x302, 0x323},
       {0x78, 0x323, 0x302}, {0x78, 0x323, 0x302}, {0x78, 0x323, 0x302}, {0x78, 0x323, 0x302}},
      {"marks without compositions out of order", {0x5D0, 0x5B4, 0x5B0},
       {0x5D0, 0x5B0, 0x5B4}, {0x5D0, 0x5B0, 0x5B4}, {0x5D0, 0x5B0, 0x5B4}, {0x5D0, 0x5B0, 0x5B4}},
      {"marks before any starter", {0x301, 0x323, 0x61, 0x301},
       {0x323, 0x301, 0x61, 0x301}, {0x323, 0x301, 0xE1}, {0x323, 0x301, 0x61, 0x301}, {0x323, 0x301, 0xE1}},
      {"starter pair adjacent", {0xB47, 0xB3E},
       {0xB47, 0xB3E}, {0xB4B}, {0xB47, 0xB3E}, {0xB4B}},
      {"starter pair with a mark between", {0xB47, 0x301, 0xB3E},
       {0xB47, 0x301, 0xB3E}, {0xB47, 0x301, 0xB3E}, {0xB47, 0x301, 0xB3E}, {0xB47, 0x301, 0xB3E}},
      {"Hangul syllable and a mark", {0xAC00, 0x323},
       {0x1100, 0x1161, 0x323}, {0xAC00, 0x323}, {0x1100, 0x1161, 0x323}, {0xAC00, 0x323}},
      {"Hangul LVT syllable and marks out of order", {0xAC01, 0x301, 0x323},
       {0x1100, 0x1161, 0x11A8, 0x323, 0x301}, {0xAC01, 0x323, 0x301},
       {0x1100, 0x1161, 0x11A8, 0x323, 0x301}, {0xAC01, 0x323, 0x301}},
      {"jamo with a mark before T", {0x1100, 0x1161, 0x301, 0x11A8},
       {0x1100, 0x1161, 0x301, 0x11A8}, {0xAC00, 0x301, 0x11A8}, {0x1100, 0x1161, 0x301, 0x11A8},
       {0xAC00, 0x301, 0x11A8}},
      {"compatibility ligature and acute", {0xFB01, 0x301},
       {0xFB01, 0x301}, {0xFB01, 0x301}, {0x66, 0x69, 0x301}, {0x66, 0xED}},
      {"compatibility decomposition with a mark to reorder", {0xA8, 0x323},
       {0xA8, 0x323}, {0xA8, 0x323}, {0x20, 0x323, 0x308}, {0x20, 0x323, 0x308}},
  };
  for (const FormsCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Decompose(nfd(), c.in), c.nfd);
    EXPECT_EQ(Compose(nfc(), c.in, &nfd()), c.nfc);
    EXPECT_EQ(Decompose(nfkd(), c.in), c.nfkd);
    EXPECT_EQ(Compose(nfkc(), c.in, &nfkd()), c.nfkc);
  }
}

// What any correct normalisation satisfies: decompositions in canonical
// order; composing the decomposed text (the composition map alone) gives the
// composition; each form unchanged by its own form and by the other one of
// its pair. Over the code points of the first three planes that decompose or
// have a class, and every one below U+3000, alone; and those that decompose
// (a sample of the Hangul syllables) followed by marks.
TEST_F(GeneratedMapsTest, FormsAgreeWithEachOther) {
  const Seq marks = {0x301, 0x323, 0x345, 0x302, 0x3099, 0xB3E, 0x11A8};
  std::vector<Seq> texts;
  for (uint32_t c = 0; c < 0x30000; ++c) {
    const bool decomposes = Decompose(nfkd(), {c}) != Seq{c};
    if (c >= 0x3000 && !decomposes && ZQCombiningClass(c) == 0) continue;
    texts.push_back({c});
    if (!decomposes || (ZQIsHangulSyllable(c) && c % 16 != 0)) continue;
    for (uint32_t m : marks) texts.push_back({c, m});
    texts.push_back({c, 0x302, 0x323});
  }
  const CNormalizationMap* pairs[2][2] = {{&nfd(), &nfc()}, {&nfkd(), &nfkc()}};
  int failures = 0;
  for (const Seq& text : texts) {
    SCOPED_TRACE(::testing::Message() << "texts row " << (&text - &texts[0]));
    for (auto pair : pairs) {
      const CNormalizationMap& d = *pair[0];
      const CNormalizationMap& k = *pair[1];
      const Seq decomposed = Decompose(d, text);
      const Seq composed = Compose(k, text, &d);
      unsigned previous = 0;
      bool ordered = true;
      for (uint32_t c : decomposed) {
        const unsigned cc = ZQCombiningClass(c);
        ordered &= cc == 0 || cc >= previous;
        previous = cc;
      }
      const bool agree = ordered && Compose(k, decomposed, nullptr) == composed &&
                         Decompose(d, decomposed) == decomposed && Decompose(d, composed) == decomposed &&
                         Compose(k, composed, &d) == composed;
      if (!agree && ++failures <= 10) ADD_FAILURE() << "text starting with U+" << std::hex << text[0];
    }
  }
  EXPECT_EQ(failures, 0);
}

// ---------------------------------------------------------------------------
// Combining classes: values from Python 3's unicodedata.combining.

TEST(CombiningClass, LikeUnicodedata) {
  const struct {
    uint32_t cp;
    unsigned ccc;
  } cases[] = {
      {0x0, 0},        {0x41, 0},      {0x2FF, 0},       {0x300, 230},     {0x315, 232},  {0x31B, 216},
      {0x334, 1},      {0x345, 240},   {0x5B0, 10},      {0x5BD, 22},      {0x93C, 7},    {0xE38, 103},
      {0xF71, 129},    {0x302A, 218},  {0x3099, 8},      {0x1D165, 216},   {0x1D16E, 216}, {0x1E94A, 7},
      {0x1E94B, 0},    {0xAC00, 0},    {0x1161, 0},      {0xB3E, 0},       {0x10FFFF, 0}, {0x110000, 0},
      {0xFFFFFFFF, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ZQCombiningClass(c.cp), c.ccc) << std::hex << c.cp;
}

// ---------------------------------------------------------------------------
// Hangul: expected values from Python 3's unicodedata.normalize.

TEST(HangulSyllables, Range) {
  const struct {
    uint32_t uc;
    bool syllable;
  } cases[] = {{0xABFF, false}, {0xAC00, true}, {0xC5F0, true}, {0xD7A3, true}, {0xD7A4, false},
               {0x1100, false}, {0x3131, false}, {0, false},    {0xFFFFFFFF, false}};
  for (const auto& c : cases) EXPECT_EQ(ZQIsHangulSyllable(c.uc), c.syllable) << std::hex << c.uc;
}

TEST(HangulSyllables, DecomposeLikeUnicodedata) {
  const MapCase cases[] = {
      {"first", {0xAC00}, {0x1100, 0x1161}},
      {"first trailing consonant", {0xAC01}, {0x1100, 0x1161, 0x11A8}},
      {"last trailing consonant", {0xAC1B}, {0x1100, 0x1161, 0x11C2}},
      {"next vowel", {0xAC1C}, {0x1100, 0x1162}},
      {"next leading consonant", {0xB098}, {0x1102, 0x1161}},
      {"middle", {0xD4DB}, {0x1111, 0x1171, 0x11B6}},
      {"last", {0xD7A3}, {0x1112, 0x1175, 0x11C2}},
      {"double consonant", {0xAE4C}, {0x1101, 0x1161}},
      {"han", {0xD55C}, {0x1112, 0x1161, 0x11AB}},
      {"before the block", {0xABFF}, {}},
      {"after the block", {0xD7A4}, {}},
      {"a jamo", {0x1100}, {}},
      {"a compatibility jamo", {0x3131}, {}},
  };
  for (const MapCase& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t jamo[3] = {0, 0, 0};
    size_t count = ZQDecomposeHangul(c.in[0], jamo);
    EXPECT_EQ(Seq(jamo, jamo + count), c.out);
  }
}

TEST(HangulSyllables, ComposeLikeUnicodedata) {
  const MapCase cases[] = {
      {"L V", {0x1100, 0x1161}, {0xAC00}},
      {"L V T", {0x1100, 0x1161, 0x11A8}, {0xAC01}},
      {"last L V T", {0x1112, 0x1175, 0x11C2}, {0xD7A3}},
      {"L V and the T base, no consonant", {0x1100, 0x1161, 0x11A7}, {0xAC00, 0x11A7}},
      {"LV syllable and T", {0xAC00, 0x11A8}, {0xAC01}},
      {"LV syllable and last T", {0xAE4C, 0x11C2}, {0xAE67}},
      {"LVT syllable and T", {0xAC01, 0x11A8}, {0xAC01, 0x11A8}},
      {"L L V", {0x1100, 0x1100, 0x1161}, {0x1100, 0xAC00}},
      {"V T", {0x1161, 0x11A8}, {0x1161, 0x11A8}},
      {"old L outside the range", {0x1113, 0x1161}, {0x1113, 0x1161}},
      {"old V outside the range", {0x1100, 0x1176}, {0x1100, 0x1176}},
      {"T after the last syllable with T", {0xD7A3, 0x11A8}, {0xD7A3, 0x11A8}},
      {"L V T T", {0x1100, 0x1161, 0x11C2, 0x11A8}, {0xAC1B, 0x11A8}},
      {"LV syllable and T past the range", {0xAC00, 0x11C3}, {0xAC00, 0x11C3}},
      {"L alone at the end", {0x41, 0x1100}, {0x41, 0x1100}},
  };
  // Hangul composes by the algorithm whatever the map, or with none ready.
  CNormalizationMap none;
  CNormalizationMap composition;
  Register(&composition, CompositionData().bytes());
  ASSERT_TRUE(composition.IsReady());
  for (const MapCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Compose(composition, c.in, nullptr), c.out);
    EXPECT_EQ(Compose(none, c.in, nullptr), c.out);
  }
}

// Every syllable: decomposition into jamo of the right kinds, and back.
TEST(HangulSyllables, EverySyllableRoundTrips) {
  CNormalizationMap none;
  for (uint32_t s = 0xAC00; s <= 0xD7A3; ++s) {
    uint32_t jamo[3];
    size_t count = ZQDecomposeHangul(s, jamo);
    ASSERT_TRUE(count == 2 || count == 3) << std::hex << s;
    ASSERT_TRUE(jamo[0] >= 0x1100 && jamo[0] <= 0x1112) << std::hex << s;
    ASSERT_TRUE(jamo[1] >= 0x1161 && jamo[1] <= 0x1175) << std::hex << s;
    if (count == 3) {
      ASSERT_TRUE(jamo[2] >= 0x11A8 && jamo[2] <= 0x11C2) << std::hex << s;
    }
    ASSERT_EQ(Compose(none, Seq(jamo, jamo + count), nullptr), Seq{s}) << std::hex << s;
  }
}

}  // namespace
