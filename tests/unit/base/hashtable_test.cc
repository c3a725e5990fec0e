// CHashTable and CHashTableIterator: records inline and in blocks, growth by
// incremental rehashing checked against std::map, chains forced by a weak
// hash, iteration while the table changes, and the fixed hash function.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/hashtable.h"

namespace {

// Test records: an 8-byte key followed by value bytes; the table sees them
// through callbacks that look at the key only, so a record with the same key
// and another value replaces the stored one.
std::string Record(uint64_t key, const std::string& value) {
  std::string r(reinterpret_cast<const char*>(&key), sizeof key);
  return r + value;
}

uint64_t KeyOfRecord(const void* p) {
  uint64_t k;
  std::memcpy(&k, p, sizeof k);
  return k;
}

// The user context is the number of distinct hashes: 0 spreads keys with
// BasicHashFunction, n > 0 sends every key to one of n hash values.
tUINT64 KeyHash(const void* p, size_t n, void* ctx, tHashTableOperation) {
  if (n < 8) return 0;
  const uintptr_t buckets = reinterpret_cast<uintptr_t>(ctx);
  const uint64_t k = KeyOfRecord(p);
  return buckets == 0 ? CHashTable::BasicHashFunction(p, 8, 0) : k % buckets;
}

bool KeyEqual(const void* a, size_t na, const void* b, size_t nb, void*, tHashTableOperation) {
  return na >= 8 && nb >= 8 && KeyOfRecord(a) == KeyOfRecord(b);
}

CHashTable* NewKeyedTable(size_t nominal, tUINT64 estimate, uintptr_t distinctHashes = 0) {
  return new CHashTable(nominal, estimate, 100, KeyHash, KeyEqual,
                        reinterpret_cast<void*>(distinctHashes));
}

bool Put(CHashTable& t, const std::string& rec) { return t.Add(rec.data(), rec.size()); }

std::string Key(uint64_t key) { return Record(key, ""); }

// The stored record of `key` via the size-returning Lookup, or "<none>".
std::string Get(const CHashTable& t, uint64_t key) {
  const std::string k = Key(key);
  char buf[512];
  size_t n = sizeof buf;
  if (!t.Lookup(k.data(), k.size(), buf, &n)) return "<none>";
  return std::string(buf, n);
}

// The bucket of the previous array that holds `key`, or -1, read through the
// documented slot layout: array slots and their chains, records inline up to
// the nominal size and behind a pointer above it. Buckets already swept may
// be unmapped.
int64_t PreviousBucketOf(const CHashTable& t, size_t nominal, uint64_t key) {
  const tHashTableData& prev = t.PreviousTable();
  for (tUINT64 b = prev.LastSlotTransitioned; prev.pData != nullptr && b < prev.nSlotsAllocated;
       ++b) {
    auto* s = reinterpret_cast<const tHashTableSlot*>(prev.pData + b * t.SlotSize());
    for (; s != nullptr && (s->Flags & kHashSlotInUse); s = s->pChain) {
      const void* rec = s->Data;
      if (s->nData > nominal) std::memcpy(&rec, s->Data, sizeof rec);
      if (s->nData >= 8 && KeyOfRecord(rec) == key) return static_cast<int64_t>(b);
    }
  }
  return -1;
}

bool InPreviousArray(const CHashTable& t, size_t nominal, uint64_t key) {
  return PreviousBucketOf(t, nominal, key) >= 0;
}

TEST(BasicHashFunction, FixedInputs) {
  // Expected values computed independently (Python 3, 64-bit wrap-around,
  // bytes as signed 8-bit values).
  struct Case {
    std::string data;
    tUINT64 seed;
    tUINT64 want;
  } cases[] = {
      {"", 0, 0x0},
      {"a", 0, 0x6ca2e9442ull},
      {"abc", 0, 0x6cf406b6071f5bull},
      {"hello world", 0, 0xd354db7f295bf971ull},
      {"\x80", 0, 0x9c1b80092725ce27ull},  // negative byte
      {std::string("\xff\x00\x7f", 3), 0, 0x5e7696c361252e26ull},
      {"\xc3\xa9", 0, 0xf66fff2af5aca6aeull},  // UTF-8 e-acute
      {"abc", 12345, 0x3689e024b3889acaull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "cases row " << (&c - &cases[0]));
    EXPECT_EQ(c.want, CHashTable::BasicHashFunction(c.data.data(), c.data.size(), c.seed))
        << "'" << c.data << "' from " << c.seed;
  }
}

TEST(HashBuckets, MultiplicationGivesTheRemainder) {
  // Bucket counts of growing tables (100 doubled), the edges of the 64-bit
  // range, and hashes spread over the whole range; the % operator is the
  // oracle.
  const tUINT64 counts[] = {1, 2, 3, 7, 100, 200, 12800, 25600, 1638400, 0xFFFFFFFFull,
                            0x100000001ull, 0x7FFFFFFFFFFFFFFFull, ~0ull - 1, ~0ull};
  tUINT64 x = 0x9E3779B97F4A7C15ull;
  for (tUINT64 n : counts) {
    tHashTableData t = tHashTableData();
    SetHashBuckets(t, n);
    const tUINT64 edges[] = {0, 1, n - 1, n, n + 1, ~0ull, ~0ull - n, n * 2 - 1};
    for (tUINT64 h : edges) EXPECT_EQ(h % n, HashBucketOf(t, h)) << h << " % " << n;
    for (int i = 0; i < 20000; ++i) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;  // xorshift64
      ASSERT_EQ(x % n, HashBucketOf(t, x)) << x << " % " << n;
    }
  }
}

// Records around the nominal size: inline, exactly fitting, and in blocks.
class HashTableRecords : public ::testing::TestWithParam<size_t> {};

TEST_P(HashTableRecords, AddLookupReplaceRemove) {
  const size_t nominal = GetParam();
  CHashTable t(nominal, 15, 100, KeyHash, KeyEqual, nullptr);
  const std::string values[] = {"", "v", std::string(nominal > 8 ? nominal - 8 : 0, 'x'),
                                std::string(nominal + 1, 'y'), std::string(300, 'z')};
  uint64_t key = 1;
  for (const std::string& v : values) ASSERT_TRUE(Put(t, Record(key++, v)));
  EXPECT_EQ(5u, t.Count());
  key = 1;
  for (const std::string& v : values) {
    const std::string want = Record(key, v);
    const std::string k = Key(key++);
    EXPECT_EQ(want, Get(t, KeyOfRecord(k.data())));
    // The fixed-size Lookup copies only a record of exactly that size.
    std::vector<char> buf(want.size() + 1, '#');
    EXPECT_TRUE(t.Lookup(k.data(), k.size(), buf.data(), want.size()));
    EXPECT_EQ(want, std::string(buf.data(), want.size()));
    EXPECT_EQ('#', buf[want.size()]);
    EXPECT_FALSE(t.Lookup(k.data(), k.size(), buf.data(), want.size() + 1));
    EXPECT_TRUE(t.Lookup(k.data(), k.size(), nullptr, size_t{0}));
    // Too small a buffer: the size comes back, nothing is copied.
    size_t n = want.size() - 1;
    EXPECT_FALSE(t.Lookup(k.data(), k.size(), buf.data(), &n));
    EXPECT_EQ(want.size(), n);
    size_t pn = 0;
    const void* p = t.LookupPtr(k.data(), k.size(), &pn);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(want, std::string(static_cast<const char*>(p), pn));
  }

  // Replacing moves records between inline and block storage both ways.
  ASSERT_TRUE(Put(t, Record(2, std::string(500, 'L'))));
  ASSERT_TRUE(Put(t, Record(5, "s")));
  EXPECT_EQ(5u, t.Count());
  EXPECT_EQ(Record(2, std::string(500, 'L')), Get(t, 2));
  EXPECT_EQ(Record(5, "s"), Get(t, 5));

  const std::string k3 = Key(3);
  EXPECT_TRUE(t.Remove(k3.data(), k3.size()));
  EXPECT_FALSE(t.Remove(k3.data(), k3.size()));
  EXPECT_FALSE(t.KeyExists(k3.data(), k3.size()));
  EXPECT_EQ("<none>", Get(t, 3));
  size_t n = 99;
  EXPECT_EQ(nullptr, t.LookupPtr(k3.data(), k3.size(), &n));
  EXPECT_EQ(0u, n);
  EXPECT_EQ(4u, t.Count());
}

INSTANTIATE_TEST_SUITE_P(NominalSizes, HashTableRecords, ::testing::Values(0, 8, 16, 64));

TEST(HashTable, DefaultCallbacksCompareWholeRecords) {
  CHashTable t(8, 3);
  const char a[] = "abc", b[] = "abd";
  ASSERT_TRUE(t.Add(a, 3));
  ASSERT_TRUE(t.Add(a, 3));  // same bytes: replaces
  ASSERT_TRUE(t.Add(a, 2));  // a prefix is another record
  ASSERT_TRUE(t.Add(b, 3));
  ASSERT_TRUE(t.Add("", 0));  // the empty record is a record too
  EXPECT_EQ(4u, t.Count());
  EXPECT_TRUE(t.KeyExists("ab", 2));
  EXPECT_TRUE(t.KeyExists("", 0));
  EXPECT_FALSE(t.KeyExists("a", 1));
  EXPECT_TRUE(t.Remove("ab", 2));
  EXPECT_TRUE(t.KeyExists(a, 3));
  EXPECT_FALSE(t.KeyExists("ab", 2));
}

TEST(HashTable, EmptyTableFindsNothing) {
  CHashTable t(8, 100);
  const std::string k = Key(1);
  EXPECT_FALSE(t.KeyExists(k.data(), k.size()));
  EXPECT_FALSE(t.Remove(k.data(), k.size()));
  size_t n = 0;
  EXPECT_FALSE(t.Pop(nullptr, &n));
  EXPECT_EQ(0u, t.Count());
  EXPECT_EQ(sizeof(CHashTable), t.GetMemoryUsage());
}

TEST(HashTable, FailedAllocationsLeaveTheTableUsable) {
  struct Case {
    size_t nominal;
    tUINT64 estimate;
    const char* what;
  } cases[] = {
      {8, UINT64_MAX, "bucket count overflows"},
      {8, UINT64_MAX / 2, "bucket array too large"},
      {SIZE_MAX - 10, 3, "slot size overflows"},
      {SIZE_MAX / 4, 3, "slot array too large"},
      {8, tUINT64{1} << 50, "array larger than the address space"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "cases row " << (&c - &cases[0]));
    CHashTable t(c.nominal, c.estimate);
    EXPECT_FALSE(t.Add("abc", 3)) << c.what;
    EXPECT_EQ(0u, t.Count()) << c.what;
    EXPECT_FALSE(t.KeyExists("abc", 3)) << c.what;
  }
}

TEST(HashTable, GrowthIsIncremental) {
  // 10 buckets at 100 %: the 12th Add finds 11 items in 10 buckets.
  std::unique_ptr<CHashTable> t(NewKeyedTable(8, 9));
  for (uint64_t k = 0; k < 11; ++k) ASSERT_TRUE(Put(*t, Record(k, "")));
  EXPECT_EQ(nullptr, t->PreviousTable().pData);
  EXPECT_EQ(10u, t->CurrentTable().nSlotsAllocated);
  ASSERT_TRUE(Put(*t, Record(11, "")));
  EXPECT_EQ(20u, t->CurrentTable().nSlotsAllocated);
  EXPECT_EQ(10u, t->PreviousTable().nSlotsAllocated);
  EXPECT_EQ(11u, t->PreviousTable().nItems);
  EXPECT_EQ(12u, t->Count());

  // Grow a larger table, then watch each Add move at most one batch.
  t.reset(NewKeyedTable(8, 999));
  uint64_t k = 0;
  while (t->PreviousTable().pData == nullptr) ASSERT_TRUE(Put(*t, Record(k++, "")));
  int adds = 0;
  while (t->PreviousTable().nItems > 0) {
    const tUINT64 before = t->PreviousTable().nItems;
    ASSERT_TRUE(Put(*t, Record(k++, "")));
    const tUINT64 after = t->PreviousTable().pData ? t->PreviousTable().nItems : 0;
    EXPECT_LE(before - after, tUINT64{CHashTable::kTransitionBatch});
    EXPECT_EQ(k, t->Count());
    ++adds;
  }
  EXPECT_GE(adds, 1001 / CHashTable::kTransitionBatch);
  EXPECT_EQ(nullptr, t->PreviousTable().pData);  // freed once drained
  for (uint64_t i = 0; i < k; ++i) ASSERT_EQ(Record(i, ""), Get(*t, i)) << i;
}

TEST(HashTable, RemovesAnEntryStillInThePreviousArray) {
  for (size_t nominal : {size_t{8}, size_t{64}}) {
    std::unique_ptr<CHashTable> t(NewKeyedTable(nominal, 999));
    uint64_t k = 0;
    while (t->PreviousTable().pData == nullptr)
      ASSERT_TRUE(Put(*t, Record(k++, std::string(20, 'v'))));
    // The previous array drains from its first bucket: take the keys of the
    // last buckets, which stay there while these removals go on.
    std::vector<std::pair<int64_t, uint64_t>> old;  // (bucket, key)
    for (uint64_t i = 0; i < k; ++i) {
      const int64_t b = PreviousBucketOf(*t, nominal, i);
      if (b >= 0) old.emplace_back(b, i);
    }
    ASSERT_GT(old.size(), 900u);
    std::sort(old.begin(), old.end());
    std::vector<uint64_t> victims;
    for (size_t i = old.size() - 50; i < old.size(); ++i) victims.push_back(old[i].second);
    for (uint64_t v : victims) {
      ASSERT_TRUE(InPreviousArray(*t, nominal, v)) << v;
      const std::string key = Key(v);
      EXPECT_TRUE(t->Remove(key.data(), key.size())) << v;
      EXPECT_FALSE(t->KeyExists(key.data(), key.size())) << v;
    }
    EXPECT_EQ(k - victims.size(), t->Count());
    while (t->PreviousTable().pData != nullptr) ASSERT_TRUE(Put(*t, Record(k++, "")));
    for (uint64_t v : victims) EXPECT_EQ("<none>", Get(*t, v)) << v;
    EXPECT_EQ(Record(old.front().second, std::string(20, 'v')), Get(*t, old.front().second));
  }
}

// Table shapes for the parameterised tests: `hashes` as for KeyHash (0
// spreads keys; 1 or 7 make every bucket in use a chain), and a nominal size
// large enough to push arrays past the size at which they are mapped from the
// system and handed back piece by piece while they drain.
struct Shape {
  uintptr_t hashes;
  size_t nominal;
};
std::string ShapeName(const ::testing::TestParamInfo<Shape>& info) {
  return "hashes" + std::to_string(info.param.hashes) + "_nominal" +
         std::to_string(info.param.nominal);
}
void PrintTo(const Shape& shape, std::ostream* os) { *os << shape.hashes << "/" << shape.nominal; }

// A long random sequence of operations, checked against std::map after every
// step. The small first array makes the table double many times, so most
// operations meet records in both arrays.
class HashTableDifferential : public ::testing::TestWithParam<Shape> {};

TEST_P(HashTableDifferential, MatchesStdMap) {
  const size_t nominal = GetParam().nominal;
  std::unique_ptr<CHashTable> t(NewKeyedTable(nominal, 6, GetParam().hashes));
  std::map<uint64_t, std::string> model;
  std::mt19937_64 rng(GetParam().hashes * 7919 + nominal);
  const uint64_t keySpace = GetParam().hashes == 0 ? 6000 : 600;
  int removedFromPrevious = 0, checksDuringMigration = 0;

  auto randomValue = [&] { return std::string(rng() % 24, static_cast<char>('a' + rng() % 26)); };
  for (int step = 0; step < 60000; ++step) {
    const uint64_t key = rng() % keySpace;
    const int op = static_cast<int>(rng() % 100);
    if (op < 45) {
      const std::string rec = Record(key, randomValue());
      ASSERT_TRUE(Put(*t, rec));
      model[key] = rec;
    } else if (op < 80) {
      if (t->PreviousTable().nItems > 0 && InPreviousArray(*t, nominal, key)) ++removedFromPrevious;
      const std::string k = Key(key);
      ASSERT_EQ(model.erase(key) == 1, t->Remove(k.data(), k.size())) << "step " << step;
    } else if (op < 97) {
      const auto it = model.find(key);
      ASSERT_EQ(it == model.end() ? "<none>" : it->second, Get(*t, key)) << "step " << step;
    } else if (op < 99) {
      char buf[64];
      size_t n = sizeof buf;
      if (model.empty()) {
        ASSERT_FALSE(t->Pop(buf, &n));
      } else {
        ASSERT_TRUE(t->Pop(buf, &n));
        const std::string rec(buf, n);
        const auto it = model.find(KeyOfRecord(buf));
        ASSERT_NE(model.end(), it);
        ASSERT_EQ(it->second, rec);
        model.erase(it);
      }
    }
    // Start over now and then, so that the table keeps growing from its
    // small first array and most steps meet a migration.
    if (step % 5000 == 4999) {
      t->Clear();
      model.clear();
    }
    ASSERT_EQ(model.size(), t->Count()) << "step " << step;
    const bool migrating = t->PreviousTable().nItems > 0;
    if (step % 251 == 0 || (migrating && step % 23 == 0)) {
      if (migrating) ++checksDuringMigration;
      for (const auto& kv : model) ASSERT_EQ(kv.second, Get(*t, kv.first)) << "step " << step;
    }
  }
  EXPECT_GT(removedFromPrevious, 20);
  EXPECT_GT(checksDuringMigration, 20);
  for (const auto& kv : model) ASSERT_EQ(kv.second, Get(*t, kv.first));
}

INSTANTIATE_TEST_SUITE_P(Shapes, HashTableDifferential,
                         ::testing::Values(Shape{0, 12}, Shape{1, 12}, Shape{7, 12},
                                           Shape{0, 2048}),
                         ShapeName);

TEST(HashTable, ChainsSurviveRemovalAtEveryPosition) {
  // All records share 3 hashes: each bucket in use holds a chain, and the
  // array slot takes over the next record when its own is removed.
  std::unique_ptr<CHashTable> t(NewKeyedTable(16, 40, 3));
  std::set<uint64_t> live;
  for (uint64_t k = 0; k < 90; ++k) {
    ASSERT_TRUE(Put(*t, Record(k, k % 2 ? std::string(40, 'b') : "i")));
    live.insert(k);
  }
  // Newest records are at the heads: remove heads, middles and tails.
  for (uint64_t k : {89u, 88u, 87u, 0u, 1u, 2u, 45u, 46u, 30u, 60u}) {
    const std::string key = Key(k);
    ASSERT_TRUE(t->Remove(key.data(), key.size())) << k;
    live.erase(k);
    for (uint64_t other = 0; other < 90; ++other) {
      ASSERT_EQ(live.count(other) == 1, Get(*t, other) != "<none>")
          << "after " << k << ": " << other;
    }
  }
  EXPECT_EQ(live.size(), t->Count());
}

TEST(HashTable, PopDrainsEveryRecordOnce) {
  std::unique_ptr<CHashTable> t(NewKeyedTable(8, 50, 0));
  std::set<uint64_t> want;
  for (uint64_t k = 0; k < 400 || t->PreviousTable().nItems == 0; ++k) {
    ASSERT_TRUE(Put(*t, Record(k, std::string(k % 20, 'p'))));
    want.insert(k);
  }
  const size_t total = want.size();

  char small[4];
  size_t n = sizeof small;
  EXPECT_FALSE(t->Pop(small, &n));  // does not fit: stays
  EXPECT_GE(n, 8u);
  EXPECT_EQ(total, t->Count());

  std::set<uint64_t> got;
  char buf[64];
  for (n = sizeof buf; t->Pop(buf, &n); n = sizeof buf) {
    EXPECT_TRUE(got.insert(KeyOfRecord(buf)).second);
    EXPECT_EQ(8 + KeyOfRecord(buf) % 20, n);
  }
  EXPECT_EQ(0u, n);
  EXPECT_EQ(want, got);
  EXPECT_EQ(0u, t->Count());
}

TEST(HashTable, MemoryUsageFollowsBlocks) {
  CHashTable t(8, 99);
  ASSERT_TRUE(t.Add("tiny", 4));
  const size_t arrays = t.GetMemoryUsage();
  EXPECT_GE(arrays, sizeof(CHashTable) + 100 * t.SlotSize());
  std::string big(5000, 'B');
  ASSERT_TRUE(t.Add(big.data(), big.size()));
  EXPECT_GE(t.GetMemoryUsage(), arrays + 5000);
  ASSERT_TRUE(t.Remove(big.data(), big.size()));
  EXPECT_EQ(arrays, t.GetMemoryUsage());
  t.Clear();
  EXPECT_EQ(sizeof(CHashTable), t.GetMemoryUsage());
  EXPECT_EQ(0u, t.Count());
  ASSERT_TRUE(t.Add("again", 5));  // usable after Clear
  EXPECT_TRUE(t.KeyExists("again", 5));
}

// --- Iteration --------------------------------------------------------------

// A table in the middle of a migration, with chains (7 hashes) or without.
std::unique_ptr<CHashTable> MigratingTable(Shape shape, std::set<uint64_t>* keys) {
  std::unique_ptr<CHashTable> t(NewKeyedTable(shape.nominal, 63, shape.hashes));
  uint64_t k = 0;
  while (t->PreviousTable().pData == nullptr) {
    EXPECT_TRUE(Put(*t, Record(k, std::string(k % 16, 'q'))));
    keys->insert(k++);
  }
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(Put(*t, Record(k, "")));
    keys->insert(k++);
  }
  EXPECT_GT(t->PreviousTable().nItems, 0u);
  EXPECT_GT(t->CurrentTable().nItems, 0u);
  return t;
}

class HashTableIteration : public ::testing::TestWithParam<Shape> {};

TEST_P(HashTableIteration, VisitsEveryRecordOnce) {
  std::set<uint64_t> keys;
  std::unique_ptr<CHashTable> t = MigratingTable(GetParam(), &keys);
  for (int way = 0; way < 3; ++way) {
    CHashTableIterator it;
    ASSERT_TRUE(it.Connect(t.get()));
    std::multiset<uint64_t> seen;
    size_t skipped = 0;
    for (;;) {
      if (way == 0) {
        char buf[64];
        size_t n = sizeof buf;
        if (!it.GetNext(buf, &n)) {
          EXPECT_EQ(0u, n);
          break;
        }
        seen.insert(KeyOfRecord(buf));
      } else if (way == 1) {
        size_t n = 0;
        void* p = it.GetNextPtr(&n);
        if (p == nullptr) break;
        seen.insert(KeyOfRecord(p));
      } else {
        if (!it.Skip()) break;
        ++skipped;
      }
    }
    EXPECT_FALSE(it.IsConnected());  // the end unregisters
    if (way < 2) {
      EXPECT_EQ(std::multiset<uint64_t>(keys.begin(), keys.end()), seen) << way;
    } else {
      EXPECT_EQ(keys.size(), skipped);
    }
  }
}

TEST_P(HashTableIteration, IsToldOfRemovalsAndAdditions) {
  std::set<uint64_t> keys;
  std::unique_ptr<CHashTable> t = MigratingTable(GetParam(), &keys);
  std::mt19937 rng(5);
  std::set<uint64_t> seen, removedUnseen, added;
  uint64_t next = 100000;
  CHashTableIterator it(t.get());
  for (void* p; (p = it.GetNextPtr()) != nullptr;) {
    const uint64_t k = KeyOfRecord(p);
    ASSERT_TRUE(seen.insert(k).second) << "visited twice: " << k;
    ASSERT_EQ(0u, removedUnseen.count(k)) << "visited after removal: " << k;
    switch (rng() % 4) {
      case 0: {  // remove the record just visited
        const std::string key = Key(k);
        ASSERT_TRUE(t->Remove(key.data(), key.size()));
        break;
      }
      case 1: {  // remove some record not visited yet
        for (uint64_t cand : keys) {
          if (seen.count(cand) == 0 && removedUnseen.count(cand) == 0 && rng() % 8 == 0) {
            const std::string key = Key(cand);
            ASSERT_TRUE(t->Remove(key.data(), key.size()));
            removedUnseen.insert(cand);
            break;
          }
        }
        break;
      }
      case 2:  // add a record (it may be visited or not)
        ASSERT_TRUE(Put(*t, Record(next, "")));
        added.insert(next++);
        break;
      default:
        break;
    }
  }
  for (uint64_t k : keys) {
    EXPECT_EQ(removedUnseen.count(k) == 0, seen.count(k) == 1) << k;
  }
  for (uint64_t k : seen) EXPECT_TRUE(keys.count(k) == 1 || added.count(k) == 1) << k;
  EXPECT_GT(removedUnseen.size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Shapes, HashTableIteration,
                         ::testing::Values(Shape{0, 8}, Shape{7, 8}, Shape{0, 4096}), ShapeName);

TEST(HashTableIterator, HoldsBackMigrationWhileRegistered) {
  std::set<uint64_t> keys;
  std::unique_ptr<CHashTable> t = MigratingTable({0, 8}, &keys);
  const tUINT64 inPrevious = t->PreviousTable().nItems;
  CHashTableIterator it;
  ASSERT_TRUE(it.Connect(t.get()));
  CHashTableIterator second;
  EXPECT_FALSE(second.Connect(t.get()));  // one iterator per table
  ASSERT_TRUE(it.Skip());
  for (uint64_t k = 5000; k < 5005; ++k) ASSERT_TRUE(Put(*t, Record(k, "")));
  EXPECT_EQ(inPrevious, t->PreviousTable().nItems);
  EXPECT_FALSE(t->TransitionSome(const_cast<tHashTableData&>(t->PreviousTable()),
                                 const_cast<tHashTableData&>(t->CurrentTable())));
  it.AbortIteration();
  EXPECT_FALSE(it.Skip());
  ASSERT_TRUE(Put(*t, Record(6000, "")));
  EXPECT_LT(t->PreviousTable().nItems, inPrevious);
  EXPECT_TRUE(second.Connect(t.get()));
}

TEST(HashTableIterator, ReportsSizeOfARecordThatDoesNotFit) {
  CHashTable t(8, 7);
  const std::string big(100, 'x');
  ASSERT_TRUE(t.Add(big.data(), big.size()));
  CHashTableIterator it(&t);
  char buf[10];
  size_t n = sizeof buf;
  EXPECT_FALSE(it.GetNext(buf, &n));
  EXPECT_EQ(100u, n);
  std::string out(100, '\0');
  n = out.size();
  EXPECT_TRUE(it.GetNext(&out[0], &n));  // did not advance before
  EXPECT_EQ(big, out);
  n = out.size();
  EXPECT_FALSE(it.GetNext(&out[0], &n));
  EXPECT_EQ(0u, n);
}

TEST(HashTableIterator, EndsWhenTheTableIsClearedOrDestroyed) {
  CHashTableIterator it;
  {
    std::set<uint64_t> keys;
    std::unique_ptr<CHashTable> t = MigratingTable({7, 8}, &keys);
    ASSERT_TRUE(it.Connect(t.get()));
    ASSERT_TRUE(it.Skip());
    t->Clear();
    EXPECT_FALSE(it.IsConnected());
    EXPECT_EQ(nullptr, it.GetNextPtr());
    ASSERT_TRUE(it.Connect(t.get()));
  }
  EXPECT_FALSE(it.IsConnected());
  EXPECT_FALSE(it.Skip());
}

TEST(HashTableIterator, SeesRecordsOfAResizeDuringIteration) {
  // Removals empty the previous array while the iterator holds migration
  // back; Adds then double the table under the iterator.
  std::set<uint64_t> keys;
  std::unique_ptr<CHashTable> t = MigratingTable({0, 8}, &keys);
  CHashTableIterator it(t.get());
  std::multiset<uint64_t> seen;
  // Visit a few records of the previous array, then remove the rest of it.
  for (int i = 0; i < 3; ++i) {
    void* p = it.GetNextPtr();
    ASSERT_NE(nullptr, p);
    ASSERT_TRUE(InPreviousArray(*t, 8, KeyOfRecord(p)));
    seen.insert(KeyOfRecord(p));
  }
  for (auto k = keys.begin(); k != keys.end();) {
    if (InPreviousArray(*t, 8, *k)) {
      const std::string key = Key(*k);
      ASSERT_TRUE(t->Remove(key.data(), key.size()));
      k = keys.erase(k);
    } else {
      ++k;
    }
  }
  ASSERT_EQ(0u, t->PreviousTable().nItems);
  const tUINT64 before = t->CurrentTable().nSlotsAllocated;
  uint64_t k = 900000;
  while (t->CurrentTable().nSlotsAllocated == before) {
    ASSERT_TRUE(Put(*t, Record(k, "")));
    keys.insert(k++);
    ASSERT_LT(k, 990000u);
  }
  for (void* p; (p = it.GetNextPtr()) != nullptr;) seen.insert(KeyOfRecord(p));
  // Every record present before the resize is visited once; the ones added
  // after it may or may not be.
  for (uint64_t key : keys) {
    if (key < 900000) {
      EXPECT_EQ(1u, seen.count(key)) << key;
    }
    EXPECT_LE(seen.count(key), 1u) << key;
  }
}

}  // namespace
