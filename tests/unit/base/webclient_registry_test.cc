// The web-client registry: IDs issued, found and dropped, the strict ID
// grammar with its log lines, growth past the first array, the kernel random
// source behind IDs, and the platform's LCG and tick counter.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/debuglog.h"
#include "base/hashtable.h"
#include "base/webclient_registry.h"
#include "base/zqrandom.h"

namespace {

// Each debug log message as one element, in order.
std::vector<std::string> gLog;
void CaptureLog(const char* msg) { gLog.push_back(msg); }

// Random numbers handed out in order in place of the kernel's; when they run
// out the source fails.
std::deque<tUINT32> gScripted;
// Each 4-byte piece of the request takes the next scripted number, in host byte order. A request
// whose length is not a multiple of 4 fails once its whole words are filled.
bool ScriptedSource(void* buf, size_t n) {
  unsigned char* p = static_cast<unsigned char*>(buf);
  for (; n >= 4; n -= 4, p += 4) {
    // Running out partway leaves the request unfilled and reports failure.
    if (gScripted.empty()) return false;
    std::memcpy(p, &gScripted.front(), 4);
    gScripted.pop_front();
  }
  return n == 0;
}

class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    gLog.clear();
    gScripted.clear();
    SetDebugLogSink(CaptureLog);
    table_ = PyHashTableCreate(8, 10000);
    ASSERT_NE(nullptr, table_);
  }
  void TearDown() override {
    PyHashTableDispose(table_);
    SetDebugLogSink(nullptr);
    // Restores the kernel source so that a scripted one cannot reach a later test.
    ZQSetSecureRandomSourceForTesting(nullptr);
  }
  // table_ is an untyped pointer; the cast reaches the table's counters and arrays for inspection.
  CHashTable& Table() { return *static_cast<CHashTable*>(table_); }
  // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value.
  std::string Add(void* obj) {
    char id[64];
    EXPECT_TRUE(PyHashTableAdd(table_, obj, id, sizeof id));
    return id;
  }
  // Issues the ID of (random, timestamp) by scripting the two draws.
  std::string AddWithKey(void* obj, tUINT32 random, tUINT32 timestamp) {
    ZQSetSecureRandomSourceForTesting(ScriptedSource);
    // The first draw becomes the random half and the second the timestamp, as "ab-c" from (0xab,
    // 0xc) shows.
    gScripted = {random, timestamp};
    std::string id = Add(obj);
    ZQSetSecureRandomSourceForTesting(nullptr);
    return id;
  }

  void* table_ = nullptr;
  int objs_[8] = {};
};

TEST_F(Registry, AddGetRemove) {
  const std::string a = Add(&objs_[0]), b = Add(&objs_[1]), c = Add(&objs_[2]);
  for (const std::string& id : {a, b, c}) {
    // Lowercase hexadecimal without leading zeros, random first.
    tSessIDEntry e;
    // Decoding and then encoding again must give back the same text, so an issued ID is already in
    // the encoder's form.
    ASSERT_TRUE(DecodeSessID(id.c_str(), &e)) << id;
    char again[32];
    ASSERT_TRUE(EncodeSessID(e, again, sizeof again));
    EXPECT_EQ(id, again);
    // kMaxSessIDLength bounds each issued ID.
    EXPECT_LE(id.size(), kMaxSessIDLength);
  }
  EXPECT_NE(a, b);
  EXPECT_EQ(&objs_[0], PyHashTableGet(table_, a.c_str()));
  EXPECT_EQ(&objs_[1], PyHashTableGet(table_, b.c_str()));
  EXPECT_EQ(&objs_[2], PyHashTableGet(table_, c.c_str()));
  EXPECT_TRUE(PyHashTableRemove(table_, b.c_str()));
  EXPECT_EQ(nullptr, PyHashTableGet(table_, b.c_str()));
  // A second remove of the same ID fails.
  EXPECT_FALSE(PyHashTableRemove(table_, b.c_str()));
  EXPECT_EQ(&objs_[0], PyHashTableGet(table_, a.c_str()));
  EXPECT_EQ(2u, Table().Count());
  // Valid IDs produce no log lines.
  EXPECT_TRUE(gLog.empty());
}

TEST_F(Registry, IdsComeFromTheKernelSourceRandomFirst) {
  // Lowercase hexadecimal with no leading zeros: 0xab and 0xc give "ab-c", and zero is written
  // "0".
  EXPECT_EQ("ab-c", AddWithKey(&objs_[0], 0xab, 0xc));
  EXPECT_EQ("ffffffff-0", AddWithKey(&objs_[1], 0xffffffff, 0));
  EXPECT_EQ("0-12345678", AddWithKey(&objs_[2], 0, 0x12345678));
  EXPECT_EQ(&objs_[1], PyHashTableGet(table_, "ffffffff-0"));
}

TEST_F(Registry, IdsMatchByValue) {
  AddWithKey(&objs_[3], 0xab, 0xc);
  // Leading zeros and letter case are ignored, because the lookup compares the two numbers, not
  // the text.
  for (const char* id : {"ab-c", "00ab-c", "ab-0000000c", "000000000000ab-00c", "AB-C", "aB-0C"}) {
    EXPECT_EQ(&objs_[3], PyHashTableGet(table_, id)) << id;
  }
  EXPECT_EQ(nullptr, PyHashTableGet(table_, "ab-d"));
  // Swapping the halves names a different key.
  EXPECT_EQ(nullptr, PyHashTableGet(table_, "c-ab"));  // the order matters
  // Removal also matches by value.
  EXPECT_TRUE(PyHashTableRemove(table_, "0AB-000c"));
  EXPECT_EQ(nullptr, PyHashTableGet(table_, "ab-c"));
  EXPECT_TRUE(gLog.empty());
}

TEST_F(Registry, MalformedIdsAreRefusedAndLogged) {
  const std::string kept = AddWithKey(&objs_[0], 1, 2);
  ASSERT_EQ("1-2", kept);
  // A 400-character ID shows the log line cut to 255 characters.
  const std::string longId(400, '7');
  // The rows cover a missing or extra dash and empty halves. They also cover non-hex digits,
  // signs, blanks and a newline, "0x" prefixes and an underscore. The last rows have halves of
  // nine hex digits, which exceed 32 bits.
  const char* ids[] = {
      "",      "abc",   "12",          "-1",          "1-",          "-",
      "g-1",   "1-g",   "1-2-3",       "1 -2",        "1- 2",        " 1-2",
      "1-2 ",  "1-2\n", "+1-2",        "1-+2",        "1--2",        "0x1-2",
      "1-0x2", "1_2",   "123456789-1", "1-100000000", "fffffffff-0", longId.c_str(),
  };
  for (const char* id : ids) {
    gLog.clear();
    // Get and Remove log different lines, so both texts are checked.
    EXPECT_EQ(nullptr, PyHashTableGet(table_, id)) << id;
    const std::string getLine =
        ("PyHashTableGet: invalid id '" + std::string(id) + "'").substr(0, 255);
    EXPECT_EQ(std::vector<std::string>{getLine}, gLog) << id;

    gLog.clear();
    EXPECT_FALSE(PyHashTableRemove(table_, id)) << id;
    const std::string removeLine =
        ("PyHashTableRemove: decode of '" + std::string(id) + "' failed").substr(0, 255);
    EXPECT_EQ(std::vector<std::string>{removeLine}, gLog) << id;

    // The fields are timestamp, random and the object; a failed decode must leave the first two at
    // 7.
    tSessIDEntry e = {7, 7, nullptr};
    EXPECT_FALSE(DecodeSessID(id, &e)) << id;
    EXPECT_EQ(7u, e.random);
    EXPECT_EQ(7u, e.timestamp);
  }
  // The entry survives every refused remove.
  EXPECT_EQ(&objs_[0], PyHashTableGet(table_, "1-2"));
}

TEST(SessID, EncodeAndDecode) {
  struct Case {
    tUINT32 random, timestamp;
    const char* id;
  } cases[] = {
      {0, 0, "0-0"},
      {0xffffffff, 0xffffffff, "ffffffff-ffffffff"},
      {0x1, 0xabcdef01, "1-abcdef01"},
      {0x80000000, 0x10, "80000000-10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "cases row " << (&c - &cases[0]));
    // The entry lists the timestamp before the random number, while the ID writes the random
    // number first.
    tSessIDEntry e = {c.timestamp, c.random, nullptr};
    // Room for the longest ID, "ffffffff-ffffffff" at 17 characters, plus its NUL.
    char buf[kMaxSessIDLength + 1];
    ASSERT_TRUE(EncodeSessID(e, buf, sizeof buf)) << c.id;
    EXPECT_STREQ(c.id, buf);
    // Starting the fields at 1 shows that decode writes both of them.
    tSessIDEntry back = {1, 1, nullptr};
    ASSERT_TRUE(DecodeSessID(c.id, &back)) << c.id;
    EXPECT_EQ(c.random, back.random);
    EXPECT_EQ(c.timestamp, back.timestamp);
  }
  // An ID that does not fit is not written at all.
  tSessIDEntry e = {0xffffffff, 0xffffffff, nullptr};
  // One byte short of the longest ID plus its NUL.
  char small[kMaxSessIDLength] = "junk";
  EXPECT_FALSE(EncodeSessID(e, small, sizeof small));
  // The buffer is emptied rather than left holding part of an ID.
  EXPECT_STREQ("", small);
}

// The decoder given the length reads 17-byte IDs eight bytes at a time; it
// must agree with the byte-by-byte reading on every byte in every place.
TEST(SessID, DecodeWithLengthAgreesWithTheGeneralReading) {
  // Both decoders start from the same entry, so a failure must leave the same untouched values in
  // each.
  auto agree = [](const std::string& id) {
    tSessIDEntry general = {7, 7, nullptr}, fast = {7, 7, nullptr};
    const bool ok = DecodeSessID(id.c_str(), &general);
    EXPECT_EQ(ok, DecodeSessID(id.c_str(), id.size(), &fast)) << id;
    EXPECT_EQ(general.random, fast.random) << id;
    EXPECT_EQ(general.timestamp, fast.timestamp) << id;
    return ok;
  };
  for (const char* base : {"0123abcd-ef456789", "FFFFFFFF-00000000", "9a0F3c7E-B1d2e5A8"}) {
    EXPECT_TRUE(agree(base));
    // Each of the 17 positions takes each byte value from 1 to 255. Byte 0 is skipped because it
    // would end the string for the general reading, while the length-given one would still read 17
    // bytes.
    for (size_t at = 0; at < kMaxSessIDLength; ++at) {
      for (int byte = 1; byte < 256; ++byte) {
        std::string id = base;
        id[at] = static_cast<char>(byte);
        agree(id);
      }
    }
  }
  tSessIDEntry e;
  // A valid 17-byte ID read with its length gives 0x0123abcd and 0xef456789.
  ASSERT_TRUE(DecodeSessID("0123abcd-ef456789", 17, &e));
  EXPECT_EQ(0x0123abcdu, e.random);
  EXPECT_EQ(0xef456789u, e.timestamp);
  // Other lengths, valid and invalid, must agree as well.
  for (const char* id : {"1-2", "00ab-0c", "123456789-1", "fffffffff-0", "", "abcdefab-cdefabc"})
    agree(id);
}

TEST(SessID, CallbacksUseTheKeyOnly) {
  int x, y;
  // a and b differ only in the object pointer; c differs in the second field, the random number.
  const tSessIDEntry a = {0x11111111, 0x22222222, &x}, b = {0x11111111, 0x22222222, &y},
                     c = {0x11111111, 0x22222223, &x};
  // The hash puts the first field in the high 32 bits and the second in the low bits, so
  // 0x11111111 and 0x22222222 give 0x1111111122222222.
  EXPECT_EQ(0x1111111122222222ull, HashCB(&a, 16, nullptr, eHTOLookup));
  // A key size other than 16 hashes to 0.
  EXPECT_EQ(0u, HashCB(&a, 15, nullptr, eHTOLookup));
  // The object pointers differ, so equality rests on the key alone.
  EXPECT_TRUE(CompareCB(&a, 16, &b, 16, nullptr, eHTOLookup));
  EXPECT_FALSE(CompareCB(&a, 16, &c, 16, nullptr, eHTOLookup));
  // Unequal key sizes compare unequal even when the keys match.
  EXPECT_FALSE(CompareCB(&a, 16, &b, 8, nullptr, eHTOLookup));
}

TEST_F(Registry, GrowsPastTheFirstArrayWhileFindingAndRemoving) {
  // Room for every object the loop can add; the vector is never resized, so the pointers stay put.
  std::vector<int> objs(30000);
  std::map<std::string, void*> model;
  size_t next = 0;
  auto add = [&] {
    const std::string id = Add(&objs[next]);
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(model.emplace(id, &objs[next]).second) << "ID issued twice: " << id;
    ++next;
  };
  // 10001 buckets at 100 %: the table doubles on the Add after the item
  // count has passed the bucket count.
  while (next < 10002) add();
  EXPECT_EQ(nullptr, Table().PreviousTable().pData);
  EXPECT_EQ(10001u, Table().CurrentTable().nSlotsAllocated);
  // The 10003rd Add doubles the array to 20002 slots and keeps the old array as the previous
  // table.
  add();
  EXPECT_EQ(10001u, Table().PreviousTable().nSlotsAllocated);
  EXPECT_EQ(20002u, Table().CurrentTable().nSlotsAllocated);

  std::mt19937 rng(11);
  int rounds = 0;
  // The loop ends when the previous array's storage is gone. Each round adds one entry and removes
  // one, so the count holds steady.
  while (Table().PreviousTable().pData != nullptr) {
    ++rounds;
    add();
    // Remove a random live entry: early on most sit in the previous array.
    auto victim = model.begin();
    // std::advance over the map picks a random live entry.
    std::advance(victim, rng() % model.size());
    ASSERT_TRUE(PyHashTableRemove(table_, victim->first.c_str())) << victim->first;
    ASSERT_EQ(nullptr, PyHashTableGet(table_, victim->first.c_str()));
    model.erase(victim);
    // Twenty random live entries must still be found, wherever they sit.
    for (int i = 0; i < 20; ++i) {
      auto probe = model.begin();
      std::advance(probe, rng() % model.size());
      ASSERT_EQ(probe->second, PyHashTableGet(table_, probe->first.c_str())) << probe->first;
    }
    // The table's count follows the model after each add and remove.
    ASSERT_EQ(model.size(), Table().Count());
  }
  // The previous array lasted more than a hundred rounds, so lookups and removals worked across
  // both arrays for that long.
  EXPECT_GT(rounds, 100);
  // With the previous array gone, every remaining entry is still found.
  for (const auto& kv : model) ASSERT_EQ(kv.second, PyHashTableGet(table_, kv.first.c_str()));
  EXPECT_TRUE(gLog.empty());
}

TEST(RegistryNull, NullTableDoesNothing) {
  int obj;
  char id[64] = "untouched";
  // A null table leaves the buffer as it was.
  EXPECT_FALSE(PyHashTableAdd(nullptr, &obj, id, sizeof id));
  EXPECT_STREQ("untouched", id);
  EXPECT_EQ(nullptr, PyHashTableGet(nullptr, "1-2"));
  EXPECT_FALSE(PyHashTableRemove(nullptr, "1-2"));
  // A negative second argument makes no table.
  EXPECT_EQ(nullptr, PyHashTableCreate(8, -1));
  // Disposing of null is accepted.
  PyHashTableDispose(nullptr);
}

TEST_F(Registry, FailsRatherThanIssueAGuessableId) {
  ZQSetSecureRandomSourceForTesting(ScriptedSource);
  // No numbers at all, then only the first of the two.
  for (size_t available : {0, 1}) {
    // With 0 numbers nothing can be drawn; with 1 there is a random half but no timestamp.
    gScripted.assign(available, 5);
    char id[64] = "junk";
    EXPECT_FALSE(PyHashTableAdd(table_, &objs_[0], id, sizeof id)) << available;
    // A failed Add empties the buffer.
    EXPECT_STREQ("", id);
  }
  // Neither attempt added an entry.
  EXPECT_EQ(0u, Table().Count());
}

TEST_F(Registry, NeverOverwritesALiveSession) {
  ASSERT_EQ("5-6", AddWithKey(&objs_[0], 5, 6));
  ZQSetSecureRandomSourceForTesting(ScriptedSource);
  // The first draw repeats the live key: the registry draws again.
  gScripted = {5, 6, 7, 8};
  EXPECT_EQ("7-8", Add(&objs_[1]));
  EXPECT_EQ(&objs_[0], PyHashTableGet(table_, "5-6"));
  // A source stuck on a live key: the Add fails after a bounded number of
  // draws instead of replacing the entry.
  gScripted.clear();
  // Every scripted pair repeats the live key 7-8.
  for (int i = 0; i < kSessIDDrawAttempts; ++i) gScripted.insert(gScripted.end(), {7, 8});
  gScripted.insert(gScripted.end(), {9, 9});  // never reached
  char id[64];
  EXPECT_FALSE(PyHashTableAdd(table_, &objs_[2], id, sizeof id));
  EXPECT_STREQ("", id);
  // Exactly kSessIDDrawAttempts pairs were drawn, since the final 9, 9 is still queued.
  EXPECT_EQ(2u, gScripted.size());
  // The live entry keeps its object.
  EXPECT_EQ(&objs_[1], PyHashTableGet(table_, "7-8"));
  EXPECT_EQ(2u, Table().Count());
}

TEST_F(Registry, RefusesABufferTooSmallForAnId) {
  char id[kMaxSessIDLength] = "junk";
  // kMaxSessIDLength bytes cannot hold a 17-character ID and its NUL, so the Add is refused and
  // the buffer emptied.
  EXPECT_FALSE(PyHashTableAdd(table_, &objs_[0], id, sizeof id));
  EXPECT_STREQ("", id);
  EXPECT_EQ(0u, Table().Count());
  char exact[kMaxSessIDLength + 1];
  // One byte more is enough.
  EXPECT_TRUE(PyHashTableAdd(table_, &objs_[0], exact, sizeof exact));
}

// --- The platform's random numbers and ticks ----------------------------------

TEST(ZQRandom, FollowsTheLcgAndReseeds) {
  // Computed independently: state = state * 0xB4AFDFBC363C2C37 +
  // 0x9AE66292D8218E4B mod 2^64, result bits 24..55.
  const tUINT32 fromOne[] = {0x96424f0e, 0x4d90ce2c, 0x782f5b8d, 0x90f965c7};
  for (int round = 0; round < 2; ++round) {
    // Reseeding with 1 restarts the sequence, so the second round repeats the first.
    EXPECT_EQ(fromOne[0], ZQRandom(1));
    for (int i = 1; i < 4; ++i) EXPECT_EQ(fromOne[i], ZQRandom(0));
  }
  // A new seed starts a new sequence, and the draw after it continues from that seed.
  EXPECT_EQ(0xe0949f6du, ZQRandom(0x123456789abcdef0ull));
  EXPECT_EQ(0x6917f1d2u, ZQRandom(0));
}

TEST(ZQRandom, ThreadsShareOneSequence) {
  // Draws from several threads are a permutation of one thread's draws.
  constexpr int kThreads = 4, kEach = 5000;
  // Seeding before each run makes both runs see the same sequence.
  ZQRandom(42);
  std::multiset<tUINT32> serial;
  // 4 × 5000 = 20000 draws on one thread.
  for (int i = 0; i < kThreads * kEach; ++i) serial.insert(ZQRandom(0));
  ZQRandom(42);
  std::vector<std::vector<tUINT32>> drawn(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&drawn, t] {
      for (int i = 0; i < kEach; ++i) drawn[t].push_back(ZQRandom(0));
    });
  }
  for (std::thread& t : threads) t.join();
  std::multiset<tUINT32> parallel;
  for (const auto& v : drawn) parallel.insert(v.begin(), v.end());
  // Equal multisets show that no draw was lost or repeated while the threads drew at once.
  EXPECT_EQ(serial, parallel);
}

TEST(ZQTickCount, CountsMilliseconds) {
  const tZQTick start = ZQTickCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const tZQTick elapsed = ZQTickCount() - start;  // wraps correctly
  EXPECT_GE(elapsed, 49u);
  EXPECT_LT(elapsed, 5000u);
}

TEST(ZQSecureRandom, DrawsFromTheKernel) {
  std::set<tUINT32> seen;
  for (int i = 0; i < 64; ++i) {
    tUINT32 v;
    ASSERT_TRUE(ZQSecureRandom32(&v));
    seen.insert(v);
  }
  // At most 3 repeats among 64 draws of 32 bits.
  EXPECT_GT(seen.size(), 60u);
  // Larger requests are filled completely (getrandom may return short).
  std::vector<unsigned char> big(100000, 0);
  ASSERT_TRUE(ZQSecureRandomBytes(big.data(), big.size()));
  size_t zeros = 0;
  for (unsigned char c : big) zeros += c == 0;
  EXPECT_LT(zeros, 1000u);  // about 390 expected
  // A null destination is refused.
  EXPECT_FALSE(ZQSecureRandom32(nullptr));
}

}  // namespace
