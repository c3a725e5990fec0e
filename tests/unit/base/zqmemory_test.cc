// Tests of the memory allocator: handle validation, locking, resizing,
// purging, the compound handle operations, checked pointer blocks, the heap
// range and the tag table's limit. Each test makes a heap of its own; the
// reports are captured through the report channel's reporter callback.
#include "base/zqmemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/report.h"

namespace {

// ---- Report capture ---------------------------------------------------------

std::vector<std::string> gCaptured;  // written under the report channel's lock

// Called by the report channel with each report's format and arguments; lines over 7999 characters
// are cut by vsnprintf.
void CaptureReport(const char* format, va_list args) {
  char text[8000];
  // vsnprintf uses up a va_list, so it works on a copy and leaves the caller's list usable.
  va_list copy;
  va_copy(copy, args);
  std::vsnprintf(text, sizeof text, format, copy);
  va_end(copy);
  gCaptured.push_back(text);
}

// ZQReportStackTrace writes each frame as four spaces and the frame.
bool IsTraceLine(const std::string& line) {
  // The continuation line of a nested-lock report starts with seven spaces, so line[4] is a space
  // and the line counts as a report, not a trace line.
  return line.size() > 4 && line.compare(0, 4, "    ") == 0 && line[4] != ' ';
}

// The reports, stack-trace lines left out.
std::vector<std::string> Reports() {
  // Keeps the reports in their order.
  std::vector<std::string> out;
  for (const std::string& line : gCaptured)
    if (!IsTraceLine(line)) out.push_back(line);
  return out;
}

size_t TraceLines() {
  return std::count_if(gCaptured.begin(), gCaptured.end(), IsTraceLine);
}

// The format attribute lets the compiler check Fmt's arguments against the format.
std::string Fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Fmt(const char* format, ...) {
  // Results are cut to 511 characters.
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

std::string HandleReport(const char* format, ZQHandle h) {
  char text[512];
  // The handle is passed as unsigned long to match the templates' %08lX, so handle 0x50000000
  // prints as 50000000.
  std::snprintf(text, sizeof text, format, static_cast<unsigned long>(h));
  return text;
}

// ---- Test allocator -----------------------------------------------------------
//
// Owns every block the heap under test allocates. Release only records the
// block and keeps the memory until the test ends, so that a released checked
// block can still be inspected (and freed again) without touching freed
// memory, and a bogus pointer handed to Release is recorded, never freed.
// New blocks are filled with 0xEE, so bytes nobody wrote are not zero.

size_t gFailAbove = SIZE_MAX;  // allocations larger than this fail
// Counts attempts, including those refused by gFailAbove, since the count is taken first.
size_t gAllocations = 0;       // calls of Allocate and Reallocate
// Blocks handed to the heap and not yet released; TearDown frees any that remain.
std::set<void*> gLive;
std::vector<void*> gReleased;  // every Release, in order
// Blocks the heap released, kept allocated so they can still be read, and freed only in TearDown.
std::vector<void*> gKept;      // released blocks of ours, freed at the end
// The task number TestTask reports; tests change it to act as another task.
int32_t gTask = 0;

void* TestAllocate(size_t size) {
  ++gAllocations;
  if (size > gFailAbove) return nullptr;
  void* p = std::malloc(size);
  if (p == nullptr) return nullptr;
  std::memset(p, 0xEE, size);
  gLive.insert(p);
  return p;
}

// On failure realloc leaves the old block valid, so it stays in gLive; grown bytes are not filled.
void* TestReallocate(void* block, size_t size) {
  ++gAllocations;
  if (size > gFailAbove) return nullptr;
  void* p = std::realloc(block, size);
  if (p != nullptr) {
    gLive.erase(block);
    gLive.insert(p);
  }
  return p;
}

void TestRelease(void* block) {
  gReleased.push_back(block);
  // Moving the block from gLive to gKept means a second Release of it finds nothing to move, so
  // gKept holds it once and TearDown frees it once.
  if (gLive.erase(block) != 0) gKept.push_back(block);
}

int32_t TestTask() { return gTask; }

// Aggregate-initialized, so the four functions must follow the order of the tZQHeapHooks fields.
const tZQHeapHooks kTestHooks = {TestAllocate, TestReallocate, TestRelease, TestTask};

// No checks, no tracebacks: the reports of a test are exactly its own.
tZQHeapSettings Quiet() {
  tZQHeapSettings s;
  s.HeapChecks = 0;
  s.HeapTracebacks = 0;
  return s;
}

class ZQMemoryTest : public ::testing::Test {
 protected:
  // Resets the allocator's counters and failure limit, and routes reports into gCaptured before
  // each test.
  void SetUp() override {
    gCaptured.clear();
    gFailAbove = SIZE_MAX;
    gAllocations = 0;
    gReleased.clear();
    gTask = 0;
    ZQTaskSetReporter(CaptureReport);
  }

  void TearDown() override {
    heap_.reset();  // releases the blocks of live handles
    ZQTaskSetReporter(nullptr);
    // Undoes a ZQSetMainThread that the test made.
    ZQClearMainThread();
    // Frees the blocks still live after the heap is gone, such as a plain malloc block a test
    // registered, and every kept released block.
    for (void* p : gLive) std::free(p);
    for (void* p : gKept) std::free(p);
    gLive.clear();
    gKept.clear();
  }

  // Each call gives a fresh heap; reset destroys the previous one, which releases the blocks of
  // its live handles.
  CZQHeap& MakeHeap(const tZQHeapSettings& settings = Quiet()) {
    heap_.reset(new CZQHeap(settings, kTestHooks));
    return *heap_;
  }

  // A handle holding `text` (without its NUL).
  ZQHandle HandleWith(const char* text) {
    ZQHandle h = 0;
    // Uses heap_, so MakeHeap must come first.
    EXPECT_EQ(heap_->PtrToHandle(text, &h, std::strlen(text)), memNoErr);
    return h;
  }

  std::string Contents(ZQHandle h) {
    // When the lock is refused, the text "<unlockable>" is returned, which no expected contents
    // equal.
    auto* p = static_cast<const char*>(heap_->Lock(h));
    if (p == nullptr) return "<unlockable>";
    // Copies exactly GetHandleSize bytes, so no NUL is needed and embedded zero bytes are kept.
    std::string s(p, heap_->GetHandleSize(h));
    heap_->UnLock(h);
    return s;
  }

  std::unique_ptr<CZQHeap> heap_;
};

// ---- Handle validation --------------------------------------------------------

struct BadHandleCase {
  const char* name;
  ZQHandle (*make)(CZQHeap& heap);  // the bad number, with the heap set up around it
  const char* report;               // null: no report
};

// Each row damages one part of a live number or reuses a freed one. Marker 5 with bit 31 set reads
// as D. Index 2340 is the first past the 2340 tags the first growth step makes, and 0xFFFFF is the
// largest index.
const BadHandleCase kBadHandles[] = {
    {"zero is no handle", [](CZQHeap&) -> ZQHandle { return 0; }, nullptr},
    {"marker 4",
     [](CZQHeap& heap) { return (heap.NewHandle(4) & 0x0FFFFFFF) | 0x40000000; },
     "Error: Attempt to use invalid handle value (%08lX)."},
    {"marker D",
     [](CZQHeap& heap) { return heap.NewHandle(4) | 0x80000000; },
     "Error: Attempt to use invalid handle value (%08lX)."},
    {"first index beyond the table",
     [](CZQHeap& heap) { return (heap.NewHandle(4) & 0xFFF00000) | 2340; },
     "Error: Attempt to use invalid handle index (%08lX)."},
    {"largest index",
     [](CZQHeap& heap) { return (heap.NewHandle(4) & 0xFFF00000) | 0xFFFFF; },
     "Error: Attempt to use invalid handle index (%08lX)."},
    {"freed",
     [](CZQHeap& heap) {
       // Dispose zeroes the variable, so the number is kept in old first.
       ZQHandle h = heap.NewHandle(4), old = h;
       heap.Dispose(&h);
       return old;
     },
     "Error: Attempt to use freed handle (%08lX)."},
    {"unowned after its tag was reused",
     [](CZQHeap& heap) {
       ZQHandle h = heap.NewHandle(4), old = h;
       heap.Dispose(&h);
       ZQHandle reuse = heap.NewHandle(4);
       // The reuse takes the freed index under a new sequence byte, so the old number no longer
       // names a live handle.
       EXPECT_EQ(reuse & 0xFFFFF, old & 0xFFFFF);
       return old;
     },
     "Error: Attempt to use an unowned handle (%08lX)."},
};

TEST_F(ZQMemoryTest, InvalidHandlesAreRefusedWithTheirReport) {
  for (const BadHandleCase& c : kBadHandles) {
    SCOPED_TRACE(c.name);
    CZQHeap& heap = MakeHeap();
    ZQHandle bad = c.make(heap);
    // Counted after the case's own setup, so the refused calls must not change it.
    uint32_t live = heap.NumHandles();
    gCaptured.clear();

    // Lock is the probe; zero is refused without a report.
    EXPECT_EQ(heap.Lock(bad), nullptr);
    std::vector<std::string> expected;
    if (c.report != nullptr) expected.push_back(HandleReport(c.report, bad));
    EXPECT_EQ(Reports(), expected);

    ZQHandle copy = bad;
    heap.Dispose(&copy);  // ignored: the variable keeps its value
    EXPECT_EQ(copy, bad);
    // Dispose of a bad number neither zeroes the variable nor removes a handle.
    EXPECT_EQ(heap.NumHandles(), live);
  }
}

struct OperationCase {
  const char* name;
  bool (*refused)(CZQHeap& heap, ZQHandle h);  // performs the operation
};

// Each probe returns true when the operation fails in its own way. The HandleToPtr and
// CopyFromHandle probes also require their length and size outputs set to 0.
const OperationCase kOperations[] = {
    {"Lock", [](CZQHeap& heap, ZQHandle h) { return heap.Lock(h) == nullptr; }},
    {"GetHandleSize", [](CZQHeap& heap, ZQHandle h) { return heap.GetHandleSize(h) == 0; }},
    {"SetHandleSize",
     [](CZQHeap& heap, ZQHandle h) { return heap.SetHandleSize(h, 8) == memInvalidHandle; }},
    {"ReallocHandle",
     [](CZQHeap& heap, ZQHandle h) { return heap.ReallocHandle(h, 8) == memInvalidHandle; }},
    {"CopyHandle", [](CZQHeap& heap, ZQHandle h) { return heap.CopyHandle(h) == 0; }},
    {"PtrToXHandle",
     [](CZQHeap& heap, ZQHandle h) { return heap.PtrToXHandle("ab", h, 2) == memInvalidHandle; }},
    {"PtrAndHandle",
     [](CZQHeap& heap, ZQHandle h) { return heap.PtrAndHandle("ab", h, 2) == memInvalidHandle; }},
    {"HandleToPtr",
     [](CZQHeap& heap, ZQHandle h) {
       char buf[8];
       size_t len = sizeof buf;
       return heap.HandleToPtr(h, buf, &len) == memInvalidHandle && len == 0;
     }},
    {"CopyFromHandle",
     [](CZQHeap& heap, ZQHandle h) {
       char buf[8];
       size_t len = sizeof buf, size = 99;
       return heap.CopyFromHandle(h, 0, buf, &len, &size) == memInvalidHandle && len == 0 &&
              size == 0;
     }},
    {"DeleteFromHandle",
     [](CZQHeap& heap, ZQHandle h) { return heap.DeleteFromHandle(h, 0, 1) == memInvalidHandle; }},
    {"Purge", [](CZQHeap& heap, ZQHandle h) { return heap.Purge(h) == memInvalidHandle; }},
    {"NoPurge", [](CZQHeap& heap, ZQHandle h) { return heap.NoPurge(h) == memInvalidHandle; }},
    {"IsHandleLocked", [](CZQHeap& heap, ZQHandle h) { return !heap.IsHandleLocked(h); }},
    {"IsPurged", [](CZQHeap& heap, ZQHandle h) { return !heap.IsPurged(h); }},
};

// Every operation validates: a freed number is refused with the "freed"
// report, and the handle that now holds its tag is not touched.
TEST_F(ZQMemoryTest, EveryOperationRefusesAFreedHandle) {
  for (const OperationCase& c : kOperations) {
    SCOPED_TRACE(c.name);
    CZQHeap& heap = MakeHeap();
    // stale keeps the number after Dispose zeroes h.
    ZQHandle h = heap.NewHandle(4), stale = h;
    heap.Dispose(&h);
    gCaptured.clear();

    EXPECT_TRUE(c.refused(heap, stale));
    ASSERT_FALSE(Reports().empty());
    // Only the first report is fixed, since some operations add lines after the validation report.
    EXPECT_EQ(Reports()[0], HandleReport("Error: Attempt to use freed handle (%08lX).", stale));
    // No operation makes a handle from the freed number; CopyHandle in particular makes none.
    EXPECT_EQ(heap.NumHandles(), 0u);
    EXPECT_FALSE(heap.IsPurged(stale) || heap.IsHandleLocked(stale));
  }
}

TEST_F(ZQMemoryTest, UnlockingAnInvalidHandleReportsTheUnlock) {
  CZQHeap& heap = MakeHeap();
  ZQHandle h = heap.NewHandle(4), stale = h;
  heap.Dispose(&h);
  gCaptured.clear();

  // Two reports: the validation's, then the unlock's own.
  heap.UnLock(stale);
  heap.UnLock(0);  // no handle: quiet
  EXPECT_EQ(Reports(), (std::vector<std::string>{
                           HandleReport("Error: Attempt to use freed handle (%08lX).", stale),
                           HandleReport("Error: Attempt to unlock invalid handle (%08lX).", stale),
                       }));
}

TEST_F(ZQMemoryTest, HandleErrorsAreFollowedByATracebackWhenEnabled) {
  for (int tracebacks : {0, 1}) {
    SCOPED_TRACE(tracebacks);
    tZQHeapSettings s = Quiet();
    s.HeapTracebacks = tracebacks;
    CZQHeap& heap = MakeHeap(s);
    gCaptured.clear();

    // 0x40000001 carries marker 4, which gives the invalid value report.
    EXPECT_EQ(heap.Lock(0x40000001), nullptr);
    ASSERT_FALSE(gCaptured.empty());
    EXPECT_EQ(gCaptured[0], "Error: Attempt to use invalid handle value (40000001).");
    // Trace lines follow the report only when HeapTracebacks is 1.
    EXPECT_EQ(TraceLines() > 0, tracebacks == 1);
  }
}

TEST_F(ZQMemoryTest, OldNumberIsValidAgainWhenTheSequenceComesRound) {
  CZQHeap& heap = MakeHeap();
  // A zero-size handle is enough, since only its number matters.
  ZQHandle h = heap.NewHandle(0), old = h;
  heap.Dispose(&h);
  // The next 255 handles reuse the tag under other sequence bytes.
  for (int i = 1; i < 256; ++i) {
    ZQHandle x = heap.NewHandle(0);
    ASSERT_EQ(x & 0xFFFFF, old & 0xFFFFF);
    ASSERT_NE(x, old);
    // The last of the 255, with the sequence byte one step from coming round.
    if (i == 255) {
      gCaptured.clear();
      EXPECT_EQ(heap.Lock(old), nullptr);
      EXPECT_EQ(Reports(), std::vector<std::string>{HandleReport(
                               "Error: Attempt to use an unowned handle (%08lX).", old)});
    }
    // Disposed so that index 0 is free for the next handle.
    heap.Dispose(&x);
  }
  // The 256th is the old number again, and the old number names it.
  ZQHandle again = heap.NewHandle(0);
  // 256 handles on index 0 bring the 8-bit sequence back to the old value.
  EXPECT_EQ(again, old);
  gCaptured.clear();
  // The old number is valid again and names the new handle.
  EXPECT_NE(heap.Lock(old), nullptr);
  EXPECT_TRUE(Reports().empty());
}

TEST_F(ZQMemoryTest, HandleNumbersCarryMarkerSequenceAndIndex) {
  CZQHeap& heap = MakeHeap();
  // The top four bits hold marker 5, bits 20 to 27 the sequence byte and the low 20 bits the
  // index, the same fields the masks in kBadHandles work on.
  EXPECT_EQ(heap.NewHandle(1), 0x50000000u);  // sequence 0, index 0
  EXPECT_EQ(heap.NewHandle(1), 0x50100001u);  // sequence 1, index 1
  // The first growth step makes 2340 tags.
  EXPECT_EQ(heap.TagCount(), 2340u);
  EXPECT_EQ(heap.NumHandles(), 2u);
}

// ---- Locking -------------------------------------------------------------------

TEST_F(ZQMemoryTest, ZeroSizeHandleLocksToANonNullAddress) {
  CZQHeap& heap = MakeHeap();
  // Both constructors give a non-zero number for size 0.
  for (ZQHandle h : {heap.NewHandle(0), heap.NewHandleClr(0)}) {
    ASSERT_NE(h, 0u);
    // The lock gives a non-null address even though the handle has no block.
    EXPECT_NE(heap.Lock(h), nullptr);
    EXPECT_EQ(heap.GetHandleSize(h), 0u);
    heap.UnLock(h);
    char buf[4];
    size_t len = sizeof buf;
    EXPECT_EQ(heap.HandleToPtr(h, buf, &len), memNoErr);
    // There is nothing to copy, so len comes back 0.
    EXPECT_EQ(len, 0u);

    // Grown it gets a block of its own; shrunk to 0 it locks again.
    ASSERT_EQ(heap.SetHandleSize(h, 16), memNoErr);
    auto* p = static_cast<unsigned char*>(heap.Lock(h));
    ASSERT_NE(p, nullptr);
    // After growth, the address is a block from the test allocator.
    EXPECT_TRUE(gLive.count(p));
    std::memset(p, 0x5A, 16);
    heap.UnLock(h);
    ASSERT_EQ(heap.SetHandleSize(h, 0), memNoErr);
    EXPECT_NE(heap.Lock(h), nullptr);
    EXPECT_EQ(heap.GetHandleSize(h), 0u);
    heap.UnLock(h);
  }
  EXPECT_TRUE(Reports().empty());
}

TEST_F(ZQMemoryTest, NewHandleClrClearsTheBlock) {
  CZQHeap& heap = MakeHeap();
  ZQHandle h = heap.NewHandleClr(64);
  auto* p = static_cast<const unsigned char*>(heap.Lock(h));
  ASSERT_NE(p, nullptr);
  // The test allocator fills blocks with 0xEE, so all zeros shows the clearing.
  EXPECT_TRUE(std::all_of(p, p + 64, [](unsigned char b) { return b == 0; }));
  heap.UnLock(h);
}

TEST_F(ZQMemoryTest, LocksCountAndStateHoldsTheAttributesBeforeTheLock) {
  CZQHeap& heap = MakeHeap();
  ZQHandle h = heap.NewHandle(8);
  // Purge marks the handle purgeable without freeing it.
  ASSERT_EQ(heap.Purge(h), memNoErr);
  // 0xFF shows that each Lock writes the state.
  tZQLock first = 0xFF, second = 0xFF;
  void* p = heap.Lock(h, &first);
  EXPECT_EQ(heap.Lock(h, &second), p);
  // The state is the set of attributes before this lock: the first lock sees only tPurgeable, the
  // second also tLocked.
  EXPECT_EQ(first, tPurgeable);
  EXPECT_EQ(second, tPurgeable | tLocked);

  heap.UnLock(h);
  // Two locks need two unlocks.
  EXPECT_TRUE(heap.IsHandleLocked(h));
  heap.UnLock(h);
  EXPECT_FALSE(heap.IsHandleLocked(h));
  EXPECT_TRUE(Reports().empty());

  heap.UnLock(h);  // one too many
  EXPECT_EQ(Reports(), std::vector<std::string>{HandleReport(
                           "Error: Attempt to unlock handle (%08lX) with bad refcount (0).", h)});
  // The extra unlock leaves the count at 0.
  EXPECT_FALSE(heap.IsHandleLocked(h));
}

TEST_F(ZQMemoryTest, DisposingALockedHandleFreesIt) {
  CZQHeap& heap = MakeHeap();
  ZQHandle h = heap.NewHandle(8), old = h;
  void* block = heap.Lock(h);
  heap.Dispose(&h);
  // Dispose zeroes the variable even though the handle was locked.
  EXPECT_EQ(h, 0u);
  EXPECT_EQ(heap.NumHandles(), 0u);
  // The locked block was released exactly once.
  EXPECT_EQ(gReleased, std::vector<void*>{block});
  gCaptured.clear();
  heap.UnLock(old);
  EXPECT_EQ(Reports().size(), 2u);  // freed, then the unlock report
}

TEST_F(ZQMemoryTest, NestedLocksAreReportedWithHeapLocks) {
  struct Case {
    const char* name;
    int heapLocks, trackLockers;
    int32_t secondLocker;
    std::vector<const char*> reports;  // %08lX: the handle
    bool recordedFrames;
  };
  // Rows: off gives no report, and same task and another task word the report differently.
  // TrackLockers alone still reports, since it implies HeapLocks, and adds the recorded frames.
  const Case cases[] = {
      {"off", 0, 0, 0, {}, false},
      {"same task",
       1,
       0,
       0,
       {"Error: Nested attempt by <unknown> to lock a handle (%08lX) already locked by this task.",
        "       The handle (%08lX) was locked by <unknown>. Traceback follows..."},
       false},
      {"another task",
       1,
       0,
       7,
       {"Error: Attempt by <unknown> to lock a handle (%08lX) already locked by <unknown>.",
        "       The handle (%08lX) was locked by <unknown>. Traceback follows..."},
       false},
      {"tracked lockers imply HeapLocks",
       0,
       1,
       0,
       {"Error: Nested attempt by <unknown> to lock a handle (%08lX) already locked by this task.",
        "Handle (%08lX) was locked by <unknown> at: "},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tZQHeapSettings s = Quiet();
    s.HeapLocks = c.heapLocks;
    s.TrackLockers = c.trackLockers;
    CZQHeap& heap = MakeHeap(s);
    ZQHandle h = heap.NewHandle(8);
    // TestTask returns gTask, so this sets the task the heap sees for the first lock.
    gTask = 0;
    void* p = heap.Lock(h);
    gCaptured.clear();
    // The second lock runs under the row's task: 0 is the same task, 7 another.
    gTask = c.secondLocker;
    EXPECT_EQ(heap.Lock(h), p);  // the nested lock still succeeds

    std::vector<std::string> expected;
    for (const char* r : c.reports) expected.push_back(HandleReport(r, h));
    EXPECT_EQ(Reports(), expected);
    if (c.recordedFrames) {
      // The recorded frames follow the last line: at most four of them.
      auto last = std::find(gCaptured.begin(), gCaptured.end(), expected.back());
      ASSERT_NE(last, gCaptured.end());
      size_t frames = gCaptured.end() - last - 1;
      EXPECT_GE(frames, 1u);
      EXPECT_LE(frames, 4u);
    }
    // Each lock is undone under the task that made it.
    gTask = c.secondLocker;
    heap.UnLock(h);
    gTask = 0;
    heap.UnLock(h);
    EXPECT_FALSE(heap.IsHandleLocked(h));
  }
}

// ---- Resizing ------------------------------------------------------------------

TEST_F(ZQMemoryTest, ResizingALockedHandleIsRefusedAndChangesNothing) {
  // Smaller, larger, zero and 1 MiB sizes are refused alike while the handle is locked.
  for (size_t size : {size_t(4), size_t(16), size_t(0), size_t(1) << 20}) {
    SCOPED_TRACE(size);
    CZQHeap& heap = MakeHeap();
    ZQHandle h = HandleWith("ABCDEFGH");
    auto* p = static_cast<const char*>(heap.Lock(h));
    ASSERT_NE(p, nullptr);
    gCaptured.clear();

    EXPECT_EQ(heap.SetHandleSize(h, size), memHandleLocked);
    EXPECT_EQ(heap.ReallocHandle(h, size), memHandleLocked);
    // PtrToXHandle would resize the handle too, so it is refused as well.
    EXPECT_EQ(heap.PtrToXHandle("xy", h, 2), memHandleLocked);
    EXPECT_EQ(heap.GetHandleSize(h), 8u);
    EXPECT_EQ(std::string(p, 8), "ABCDEFGH");
    // Locking again shows the address is unchanged; the count goes to 2, and the unlock below
    // returns it to 1.
    EXPECT_EQ(heap.Lock(h), p);
    heap.UnLock(h);
    // The later refusals may add reports, so only the first is fixed.
    ASSERT_GE(Reports().size(), 1u);
    // "locked (1)" is the lock count at the first resize.
    EXPECT_EQ(Reports()[0],
              Fmt("Error: Nested attempt by <unknown> to resize a locked (1) handle (%08lX) from "
                  "8 to %lu.",
                  static_cast<unsigned long>(h), static_cast<unsigned long>(size)));
    // Releases the first lock.
    heap.UnLock(h);
  }
}

TEST_F(ZQMemoryTest, ResizeReportNamesTheLockOwner) {
  struct Step {
    int32_t task;
    bool lock;  // false: unlock
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    int32_t resizer;
    const char* report;  // arguments: handle, then 8 and 16
  };
  // In the third row task 1 locks, task 2 locks and task 1 unlocks. One lock remains, but its
  // owner has let go, so the report names no owner.
  const Case cases[] = {
      {"owner resizes",
       {{1, true}},
       1,
       "Error: Nested attempt by <unknown> to resize a locked (1) handle (%08lX) from %lu to %lu."},
      {"another task resizes",
       {{1, true}},
       2,
       "Error: Attempt by <unknown> to resize a handle (%08lX) locked (1) by <unknown> from %lu "
       "to %lu."},
      {"the owner has let go",
       {{1, true}, {2, true}, {1, false}},
       2,
       "Error: Attempt by <unknown> to resize a handle (%08lX) locked (1) from %lu to %lu."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CZQHeap& heap = MakeHeap();
    ZQHandle h = heap.NewHandle(8);
    for (const Step& step : c.steps) {
      gTask = step.task;
      if (step.lock)
        heap.Lock(h);
      else
        heap.UnLock(h);
    }
    gCaptured.clear();
    gTask = c.resizer;
    // A locked handle cannot be resized, neither by its owner nor by another task.
    EXPECT_EQ(heap.SetHandleSize(h, 16), memHandleLocked);
    EXPECT_EQ(Reports(), std::vector<std::string>{Fmt(c.report, static_cast<unsigned long>(h),
                                                      8ul, 16ul)});
  }
}

TEST_F(ZQMemoryTest, ResizeKeepsTheLeadingBytes) {
  CZQHeap& heap = MakeHeap();
  ZQHandle h = HandleWith("0123456789");
  ASSERT_EQ(heap.SetHandleSize(h, 4), memNoErr);
  EXPECT_EQ(Contents(h), "0123");
  ASSERT_EQ(heap.SetHandleSize(h, 4096), memNoErr);
  EXPECT_EQ(heap.GetHandleSize(h), 4096u);
  // Only the first 4 bytes are compared, because the grown bytes are unspecified.
  EXPECT_EQ(Contents(h).substr(0, 4), "0123");
  ASSERT_EQ(heap.SetHandleSize(h, 0), memNoErr);
  EXPECT_EQ(Contents(h), "");
}

TEST_F(ZQMemoryTest, FailedGrowthIsReportedAndLeavesTheHandleAlone) {
  CZQHeap& heap = MakeHeap();
  ZQHandle h = HandleWith("abcd");
  ZQHandle empty = heap.NewHandle(0);
  ZQHandle big = heap.NewHandle(100);
  ASSERT_EQ(heap.PtrToXHandle("keep", big, 4), memNoErr);
  // big ends at 100 bytes with "keep" at its start, so the later shrink to 80 asks the allocator
  // for more than gFailAbove.
  ASSERT_EQ(heap.SetHandleSize(big, 100), memNoErr);
  // From here on, any allocation above 64 bytes fails.
  gFailAbove = 64;
  gCaptured.clear();

  EXPECT_EQ(heap.SetHandleSize(h, 100), memFull);
  // The failed growth leaves the contents intact.
  EXPECT_EQ(Contents(h), "abcd");
  std::vector<std::string> reports = Reports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0], HandleReport("Error: Attempt to grow handle (%08lX) from 4 to 100 failed.",
                                     h));
  // The second report gives memory figures whose numbers vary, so only its fixed parts are
  // checked.
  EXPECT_EQ(reports[1].rfind("Memory available: App=0, Virt=", 0), 0u) << reports[1];
  EXPECT_NE(reports[1].find(", Addr=0"), std::string::npos) << reports[1];

  // A handle without a block fails the same way.
  EXPECT_EQ(heap.SetHandleSize(empty, 100), memFull);
  EXPECT_EQ(heap.GetHandleSize(empty), 0u);
  // Shrinking still works, even when the allocator cannot shrink in place.
  EXPECT_EQ(heap.SetHandleSize(h, 2), memNoErr);
  EXPECT_EQ(Contents(h), "ab");
  gCaptured.clear();
  EXPECT_EQ(heap.SetHandleSize(big, 80), memNoErr);  // realloc to 80 fails
  // The handle reports the new size 80, though the allocator kept the larger block.
  EXPECT_EQ(heap.GetHandleSize(big), 80u);
  EXPECT_EQ(Contents(big).substr(0, 4), "keep");
  // A shrink the allocator refused is not reported.
  EXPECT_TRUE(Reports().empty());
}

TEST_F(ZQMemoryTest, FailedAllocationLeavesTheTagFree) {
  CZQHeap& heap = MakeHeap();
  gFailAbove = 64;
  // A failed allocation gives handle 0 and counts no handle.
  EXPECT_EQ(heap.NewHandle(100), 0u);
  EXPECT_EQ(heap.NewHandleClr(100), 0u);
  EXPECT_EQ(heap.NumHandles(), 0u);
  ZQHandle h = 0x12345678;
  // memFull, and the out variable keeps its value.
  EXPECT_EQ(heap.PtrToHandle("x", &h, 100), memFull);
  EXPECT_EQ(h, 0x12345678u);  // untouched
  // A failed pointer allocation returns null.
  EXPECT_EQ(heap.NewPtr(100), nullptr);
  // The tag that could not be used is the next one handed out.
  EXPECT_EQ(heap.NewHandle(10) & 0xFFFFF, 0u);
  EXPECT_TRUE(Reports().empty());
}

// ---- Deleting ------------------------------------------------------------------

TEST_F(ZQMemoryTest, DeleteFromHandleBoundaries) {
  struct Case {
    long offset, count;
    tZQMemErr err;
    const char* after;
  };
  // Count 0 succeeds at any offset. Otherwise the offset and count must be non-negative, and
  // offset + count at most the size 10. The LONG_MAX rows show that this sum is checked without
  // overflow.
  const Case cases[] = {
      {0, 0, memNoErr, "0123456789"},
      {0, 3, memNoErr, "3456789"},
      {4, 2, memNoErr, "01236789"},
      {7, 3, memNoErr, "0123456"},      // offset + count == size: only shrinks
      {0, 10, memNoErr, ""},
      {10, 0, memNoErr, "0123456789"},
      {11, 0, memNoErr, "0123456789"},  // count 0 is success whatever the offset
      {7, 4, memBadArg, "0123456789"},  // one beyond
      {10, 1, memBadArg, "0123456789"},
      {0, 11, memBadArg, "0123456789"},
      {0, -1, memBadArg, "0123456789"},
      {-1, 1, memBadArg, "0123456789"},
      {1, LONG_MAX, memBadArg, "0123456789"},  // offset + count would wrap
      {LONG_MAX, 1, memBadArg, "0123456789"},
      {LONG_MIN, 1, memBadArg, "0123456789"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Fmt("offset %ld count %ld", c.offset, c.count));
    // heap_ is used directly, since MakeHeap's result is not kept.
    MakeHeap();
    ZQHandle h = HandleWith("0123456789");
    // A refused delete leaves the contents untouched.
    EXPECT_EQ(heap_->DeleteFromHandle(h, c.offset, c.count), c.err);
    EXPECT_EQ(Contents(h), c.after);
  }
  EXPECT_TRUE(Reports().empty());
}

TEST_F(ZQMemoryTest, DeleteFromALockedHandleMovesNoByte) {
  CZQHeap& heap = MakeHeap();
  ZQHandle h = HandleWith("0123456789");
  auto* p = static_cast<const char*>(heap.Lock(h));
  // A delete on a locked handle is refused, and the bytes under the locked address stay where they
  // were.
  EXPECT_EQ(heap.DeleteFromHandle(h, 2, 3), memHandleLocked);
  EXPECT_EQ(std::string(p, 10), "0123456789");
  EXPECT_EQ(heap.GetHandleSize(h), 10u);
  heap.UnLock(h);
}

// ---- Purging -------------------------------------------------------------------

TEST_F(ZQMemoryTest, PurgedHandleKeepsItsSizeAndComesBackWithReallocHandle) {
  CZQHeap& heap = MakeHeap();
  ZQHandle h = HandleWith("purge me");
  // Purge only marks the handle; PurgeMem(8) then frees its block.
  ASSERT_EQ(heap.Purge(h), memNoErr);
  EXPECT_TRUE(heap.PurgeMem(8));
  EXPECT_TRUE(heap.IsPurged(h));
  // The size survives purging.
  EXPECT_EQ(heap.GetHandleSize(h), 8u);
  // One block was released, the purged one.
  EXPECT_EQ(gReleased.size(), 1u);

  gCaptured.clear();
  // Locking a purged handle fails with its own report.
  EXPECT_EQ(heap.Lock(h), nullptr);
  EXPECT_EQ(Reports(), std::vector<std::string>{
                           HandleReport("Error: Attempt to lock purged handle (%08lX).", h)});
  char buf[8];
  size_t len = sizeof buf;
  // Copying out, duplicating and deleting all need the contents, so each is refused.
  EXPECT_EQ(heap.HandleToPtr(h, buf, &len), memInvalidHandle);
  EXPECT_EQ(heap.CopyHandle(h), 0u);
  EXPECT_EQ(heap.DeleteFromHandle(h, 0, 1), memInvalidHandle);

  // SetHandleSize gives it a block but leaves it purged; ReallocHandle clears it.
  EXPECT_EQ(heap.SetHandleSize(h, 8), memNoErr);
  EXPECT_TRUE(heap.IsPurged(h));
  EXPECT_EQ(heap.ReallocHandle(h, 8), memNoErr);
  EXPECT_FALSE(heap.IsPurged(h));
  void* p = heap.Lock(h);
  EXPECT_NE(p, nullptr);
  // The fresh block comes from the test allocator.
  EXPECT_TRUE(gLive.count(p));
  heap.UnLock(h);
}

TEST_F(ZQMemoryTest, ReallocHandleGivesAPurgedHandleAFreshBlock) {
  CZQHeap& heap = MakeHeap();
  ZQHandle h = HandleWith("purge me");
  // PurgeMem(0) still purges the handle.
  heap.Purge(h);
  heap.PurgeMem(0);
  // Gives the handle a block while shrinking it to 3.
  EXPECT_EQ(heap.ReallocHandle(h, 3), memNoErr);
  EXPECT_FALSE(heap.IsPurged(h));
  EXPECT_EQ(heap.GetHandleSize(h), 3u);
  // Fills the 3 bytes so that Contents shows them.
  EXPECT_EQ(heap.PtrToXHandle("abc", h, 3), memNoErr);
  EXPECT_EQ(Contents(h), "abc");
}

TEST_F(ZQMemoryTest, PurgeMemTakesOnlyUnlockedPurgeableHandles) {
  struct Case {
    size_t needed;
    bool enough;
  };
  // Only the 100-byte handle qualifies, so needing 0 or 100 succeeds and 101 does not; the purge
  // happens either way.
  for (const Case& c : {Case{0, true}, Case{100, true}, Case{101, false}}) {
    SCOPED_TRACE(c.needed);
    CZQHeap& heap = MakeHeap();
    ZQHandle purgeable = heap.NewHandle(100);
    ZQHandle locked = heap.NewHandle(50);
    ZQHandle kept = heap.NewHandle(30);
    ZQHandle changedItsMind = heap.NewHandle(20);
    // locked is purgeable but held, changedItsMind's NoPurge withdraws its mark, and kept was
    // never marked.
    heap.Purge(purgeable);
    heap.Purge(locked);
    heap.Lock(locked);
    heap.Purge(changedItsMind);
    heap.NoPurge(changedItsMind);
    // Cleared so that only PurgeMem's releases are counted.
    gReleased.clear();

    EXPECT_EQ(heap.PurgeMem(c.needed), c.enough);
    EXPECT_TRUE(heap.IsPurged(purgeable));
    EXPECT_FALSE(heap.IsPurged(locked));
    EXPECT_FALSE(heap.IsPurged(kept));
    EXPECT_FALSE(heap.IsPurged(changedItsMind));
    // A purged handle is not purged twice.
    EXPECT_FALSE(heap.PurgeMem(1));
    // The first PurgeMem released one block and the second none.
    EXPECT_EQ(gReleased.size(), 1u);
  }
}

// ---- Copying in and out ----------------------------------------------------------

TEST_F(ZQMemoryTest, PtrToHandle) {
  CZQHeap& heap = MakeHeap();
  ZQHandle h = 0;
  EXPECT_EQ(heap.PtrToHandle("hello", &h, 5), memNoErr);
  EXPECT_EQ(Contents(h), "hello");

  ZQHandle empty = 0;
  // Length 0 makes a handle of size 0 rather than failing.
  EXPECT_EQ(heap.PtrToHandle("hello", &empty, 0), memNoErr);
  EXPECT_NE(empty, 0u);
  EXPECT_EQ(heap.GetHandleSize(empty), 0u);

  ZQHandle uncopied = 0;
  // A null source with length 6 makes a 6-byte handle whose bytes are left as allocated.
  EXPECT_EQ(heap.PtrToHandle(nullptr, &uncopied, 6), memNoErr);
  EXPECT_EQ(heap.GetHandleSize(uncopied), 6u);

  // A null out variable is refused and no handle is made, so the count stays 3.
  EXPECT_EQ(heap.PtrToHandle("x", nullptr, 1), memBadArg);
  EXPECT_EQ(heap.NumHandles(), 3u);
}

TEST_F(ZQMemoryTest, PtrToXHandle) {
  CZQHeap& heap = MakeHeap();
  ZQHandle h = HandleWith("old contents");
  EXPECT_EQ(heap.PtrToXHandle("new", h, 3), memNoErr);
  EXPECT_EQ(Contents(h), "new");
  // A null source with a non-zero length is refused before anything changes.
  EXPECT_EQ(heap.PtrToXHandle(nullptr, h, 2), memBadArg);
  EXPECT_EQ(Contents(h), "new");  // nothing changed
  // With length 0, a null source is allowed and empties the handle.
  EXPECT_EQ(heap.PtrToXHandle(nullptr, h, 0), memNoErr);
  EXPECT_EQ(Contents(h), "");
}

TEST_F(ZQMemoryTest, PtrAndHandle) {
  CZQHeap& heap = MakeHeap();
  ZQHandle h = HandleWith("abc");
  // Appends after the existing bytes.
  EXPECT_EQ(heap.PtrAndHandle("def", h, 3), memNoErr);
  EXPECT_EQ(Contents(h), "abcdef");
  EXPECT_EQ(heap.PtrAndHandle(nullptr, h, 0), memNoErr);  // len 0 does nothing
  EXPECT_EQ(Contents(h), "abcdef");

  size_t allocations = gAllocations;
  EXPECT_EQ(heap.PtrAndHandle("x", h, SIZE_MAX - 5), memBadArg);  // 6 + that wraps
  // No allocation was attempted.
  EXPECT_EQ(gAllocations, allocations);
  EXPECT_EQ(Contents(h), "abcdef");

  EXPECT_EQ(heap.PtrAndHandle(nullptr, h, 2), memBadArg);
  EXPECT_EQ(heap.GetHandleSize(h), 8u);  // stays grown
  EXPECT_EQ(Contents(h).substr(0, 6), "abcdef");

  ZQHandle empty = heap.NewHandle(0);
  // Appending to an empty handle.
  EXPECT_EQ(heap.PtrAndHandle("xyz", empty, 3), memNoErr);
  EXPECT_EQ(Contents(empty), "xyz");
}

TEST_F(ZQMemoryTest, HandleToPtrCopiesTheShorterLength) {
  struct Case {
    size_t room, copied;
  };
  // len goes in as the room and comes back as the count copied, the smaller of the room and the
  // size 5.
  for (const Case& c : {Case{10, 5}, Case{5, 5}, Case{3, 3}, Case{0, 0}}) {
    SCOPED_TRACE(c.room);
    CZQHeap& heap = MakeHeap();
    ZQHandle h = HandleWith("hello");
    char buf[16];
    std::memset(buf, '.', sizeof buf);
    size_t len = c.room;
    EXPECT_EQ(heap.HandleToPtr(h, buf, &len), memNoErr);
    EXPECT_EQ(len, c.copied);
    EXPECT_EQ(std::string(buf, c.copied), std::string("hello", c.copied));
    // The byte after the copy is untouched.
    EXPECT_EQ(buf[c.copied], '.');
    // The handle is locked only for the copy.
    EXPECT_FALSE(heap.IsHandleLocked(h));
  }
  CZQHeap& heap = MakeHeap();
  ZQHandle h = HandleWith("hello");
  size_t len = 5;
  // A null destination is refused even when room is given.
  EXPECT_EQ(heap.HandleToPtr(h, nullptr, &len), memBadArg);
  EXPECT_EQ(heap.HandleToPtr(h, nullptr, nullptr), memBadArg);
}

// A range from an offset: what lies between the offset and the end, at most
// the room given; the handle's size either way; the handle left unlocked.
TEST_F(ZQMemoryTest, CopyFromHandleCopiesARangeAndGivesTheSize) {
  struct Case {
    size_t offset, room;
    const char* copied;
  };
  // An offset at or past the end, SIZE_MAX included, copies nothing without failing; room 0 copies
  // nothing either.
  const Case cases[] = {
      {0, 16, "hello"}, {0, 5, "hello"}, {0, 2, "he"}, {1, 3, "ell"}, {3, 16, "lo"},
      {4, 1, "o"},      {5, 4, ""},      {6, 4, ""},   {SIZE_MAX, 4, ""}, {2, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + " " + std::to_string(c.room));
    CZQHeap& heap = MakeHeap();
    ZQHandle h = HandleWith("hello");
    char buf[16];
    std::memset(buf, '.', sizeof buf);
    size_t len = c.room, size = 0;
    EXPECT_EQ(heap.CopyFromHandle(h, c.offset, buf, &len, &size), memNoErr);
    EXPECT_EQ(std::string(buf, len), c.copied);
    EXPECT_EQ(buf[len], '.');
    // size gives the whole handle's size, 5, whatever the range.
    EXPECT_EQ(size, 5u);
    EXPECT_FALSE(heap.IsHandleLocked(h));
    EXPECT_TRUE(Reports().empty());
  }

  CZQHeap& heap = MakeHeap();
  ZQHandle h = HandleWith("hello");
  size_t len = 5, size = 9;
  // A null buffer with room to fill is refused, and both outputs are zeroed.
  EXPECT_EQ(heap.CopyFromHandle(h, 0, nullptr, &len, &size), memBadArg);
  EXPECT_EQ(len, 0u);
  EXPECT_EQ(size, 0u);
  len = 0;
  // With len 0, a null buffer is accepted and size is still filled in.
  EXPECT_EQ(heap.CopyFromHandle(h, 0, nullptr, &len, &size), memNoErr);  // nothing to copy
  EXPECT_EQ(size, 5u);
  // A missing len is refused and size zeroed; a missing size below likewise zeroes len.
  EXPECT_EQ(heap.CopyFromHandle(h, 0, nullptr, nullptr, &size), memBadArg);
  EXPECT_EQ(size, 0u);
  len = 5;
  EXPECT_EQ(heap.CopyFromHandle(h, 0, nullptr, &len, nullptr), memBadArg);
  EXPECT_EQ(len, 0u);
  EXPECT_FALSE(heap.IsHandleLocked(h));

  // A purged handle cannot be locked, and says so as a lock does.
  heap.Purge(h);
  heap.PurgeMem(0);
  gCaptured.clear();
  char buf[8];
  len = sizeof buf;
  EXPECT_EQ(heap.CopyFromHandle(h, 0, buf, &len, &size), memInvalidHandle);
  EXPECT_EQ(len, 0u);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(Reports(), std::vector<std::string>{
                           HandleReport("Error: Attempt to lock purged handle (%08lX).", h)});
}

// A run holds the gate: the thread that holds it goes on using the heap, and
// another thread's operation waits for the end of the run. The run is no
// operation of its own, so allocations inside it are reported as direct ones.
TEST_F(ZQMemoryTest, ARunHoldsTheGateForItsThreadOnly) {
  tZQHeapSettings s = Quiet();
  // HeapChecks 5 reports each pointer block allocated and freed, which the expected reports rely
  // on.
  s.HeapChecks = 5;
  CZQHeap& heap = MakeHeap(s);
  std::atomic<bool> started{false}, done{false};
  // This thread holds the heap's gate until LeaveRun.
  heap.EnterRun();
  std::thread other([&] {
    started = true;
    // Waits at the gate while the run lasts.
    heap.NumHandles();
    done = true;
  });
  while (!started) std::this_thread::yield();
  // Handle calls on the run's own thread are not blocked by the gate.
  ZQHandle h = HandleWith("inside");
  EXPECT_EQ(Contents(h), "inside");
  gCaptured.clear();
  void* p = heap.NewPtr(8);
  heap.DisposPtr(p);
  EXPECT_EQ(Reports(), (std::vector<std::string>{Fmt("ZQAMEM: Allocated 8 bytes at %p.", p),
                                                  Fmt("ZQAMEM: Freeing memory at %p.", p)}));
  // 20 ms in which an unblocked NumHandles would have finished.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(done);
  heap.Dispose(&h);
  // Opens the gate, and the waiting call then completes.
  heap.LeaveRun();
  other.join();
  EXPECT_TRUE(done);
  // The handle disposed of inside the run is gone.
  EXPECT_EQ(heap.NumHandles(), 0u);
}

TEST_F(ZQMemoryTest, CopyHandleIsIndependent) {
  CZQHeap& heap = MakeHeap();
  ZQHandle h = HandleWith("original");
  ZQHandle copy = heap.CopyHandle(h);
  ASSERT_NE(copy, 0u);
  // The copy gets a new number, not the source's.
  EXPECT_NE(copy, h);
  EXPECT_EQ(heap.PtrToXHandle("changed", h, 7), memNoErr);
  // Changing the source leaves the copy as it was.
  EXPECT_EQ(Contents(copy), "original");
  // The source is unlocked again after the copy.
  EXPECT_FALSE(heap.IsHandleLocked(h));

  ZQHandle empty = heap.NewHandle(0);
  // An empty handle copies to a new empty handle.
  ZQHandle emptyCopy = heap.CopyHandle(empty);
  EXPECT_NE(emptyCopy, 0u);
  EXPECT_EQ(heap.GetHandleSize(emptyCopy), 0u);

  // h now holds 7 bytes, more than the 4 allowed, so the copy's block cannot be allocated.
  gFailAbove = 4;
  EXPECT_EQ(heap.CopyHandle(h), 0u);
  // The failed copy still unlocks the source.
  EXPECT_FALSE(heap.IsHandleLocked(h));
}

// The copy's tag may be the first of a new growth step: the table moves while
// the source is locked.
TEST_F(ZQMemoryTest, CopyHandleWhileTheTableGrows) {
  CZQHeap& heap = MakeHeap();
  ZQHandle last = 0;
  // kTagsPerGrowth handles use every tag of the first growth step.
  for (uint32_t i = 0; i < CZQHeap::kTagsPerGrowth; ++i) last = heap.NewHandle(1);
  ASSERT_EQ(heap.TagCount(), CZQHeap::kTagsPerGrowth);
  ASSERT_EQ(heap.PtrToXHandle("moved", last, 5), memNoErr);
  ZQHandle copy = heap.CopyHandle(last);
  // The copy's number needs a new tag, so the table grows by a second step.
  EXPECT_EQ(heap.TagCount(), 2 * CZQHeap::kTagsPerGrowth);
  // The bytes arrive intact across the growth.
  EXPECT_EQ(Contents(copy), "moved");
  EXPECT_FALSE(heap.IsHandleLocked(last));
}

// ---- The tag table's limit ---------------------------------------------------------

TEST_F(ZQMemoryTest, TagTableStopsGrowingAt1048320Tags) {
  CZQHeap& heap = MakeHeap();
  uint32_t made = 0;
  ZQHandle some = 0;
  // Runs until NewHandle returns 0 at the limit.
  while (ZQHandle h = heap.NewHandle(0)) {
    ++made;
    // Handles are numbered from index 0 in order, so the 1000th has index 999.
    if (made == 1000) some = h;
    // Stops the loop should the limit not hold.
    ASSERT_LE(made, 1048320u);
  }
  EXPECT_EQ(made, 1048320u);  // 448 steps of 2340
  EXPECT_EQ(heap.TagCount(), 1048320u);
  EXPECT_EQ(heap.NumHandles(), 1048320u);
  // At the limit, a further NewHandle fails.
  EXPECT_EQ(heap.NewHandle(0), 0u);

  heap.Dispose(&some);  // a freed tag is used again
  ZQHandle again = heap.NewHandle(0);
  EXPECT_NE(again, 0u);
  // The freed index 999 is taken again without growing the table.
  EXPECT_EQ(again & 0xFFFFF, 999u);
  EXPECT_EQ(heap.TagCount(), 1048320u);
  EXPECT_TRUE(Reports().empty());
}

// ---- Pointer blocks -----------------------------------------------------------------

tZQHeapSettings CheckFree() {
  tZQHeapSettings s = Quiet();
  // CheckFree wraps pointer blocks in a header and a footer.
  s.CheckFree = 1;
  return s;
}

// memcpy reads a word at any alignment without breaking aliasing rules.
uint32_t Word(const unsigned char* at) {
  uint32_t v;
  std::memcpy(&v, at, sizeof v);
  return v;
}

void PutWord(unsigned char* at, uint32_t v) { std::memcpy(at, &v, sizeof v); }

TEST_F(ZQMemoryTest, CheckedBlockLayout) {
  struct Case {
    size_t size;
    uint32_t rounded;
  };
  // The size is rounded up to a multiple of 4: 1 gives 4, 5 gives 8 and 4093 gives 4096, while 0
  // stays 0.
  for (const Case& c : {Case{0, 0}, Case{1, 4}, Case{4, 4}, Case{5, 8}, Case{4093, 4096}}) {
    SCOPED_TRACE(c.size);
    CZQHeap& heap = MakeHeap(CheckFree());
    auto* p = static_cast<unsigned char*>(heap.NewPtr(c.size));
    ASSERT_NE(p, nullptr);
    // The 16 bytes before the data hold a signature word, the rounded size and two zero words; a
    // second signature word follows the rounded data.
    EXPECT_EQ(Word(p - 16), 0xBEEFFEEDu);
    EXPECT_EQ(Word(p - 12), c.rounded);
    EXPECT_EQ(Word(p - 8), 0u);
    EXPECT_EQ(Word(p - 4), 0u);
    EXPECT_EQ(Word(p + c.rounded), 0xFEEDBEEFu);

    heap.DisposPtr(p);
    // The release gets the block's start, 16 bytes before the returned address.
    EXPECT_EQ(gReleased, std::vector<void*>{p - 16});
    // On free, both signatures are replaced by other values and the size set to 0, which lets a
    // second free be told apart.
    EXPECT_EQ(Word(p - 16), 0xBAADFBEEu);  // the test allocator keeps the memory
    EXPECT_EQ(Word(p - 12), 0u);
    EXPECT_EQ(Word(p + c.rounded), 0xBAADFEEDu);
    gReleased.clear();
  }
  EXPECT_TRUE(Reports().empty());
}

TEST_F(ZQMemoryTest, CheckedBlockSizeIsLimitedTo32Bits) {
  CZQHeap& heap = MakeHeap(CheckFree());
  // 0xFFFFFFFD rounds up to 0x100000000, which no longer fits the 32-bit size word; the larger
  // sizes are refused likewise.
  for (size_t size : {size_t(0xFFFFFFFD), size_t(0xFFFFFFFF), SIZE_MAX - 3, SIZE_MAX}) {
    EXPECT_EQ(heap.NewPtr(size), nullptr);
  }
  EXPECT_EQ(gAllocations, 0u);  // refused before any allocation
}

TEST_F(ZQMemoryTest, CheckedBlockDamageIsReportedAndTheBlockKept) {
  struct Case {
    const char* name;
    void (*act)(CZQHeap& heap, unsigned char* p);  // p: a checked block of 5 bytes
    const char* report;                            // null: none
    size_t releases;
  };
  // In the double free, the first free rewrote the header, so the second is seen as a duplicate
  // and nothing more is released. A bad header or footer keeps the block unreleased. Bytes 5 to 7
  // lie inside the rounding to 8, so writing them goes unnoticed. Seven bytes from offset 5 cover
  // the whole footer at offset 8 with 0xAB.
  const Case cases[] = {
      {"sound", [](CZQHeap& heap, unsigned char* p) { heap.DisposPtr(p); }, nullptr, 1},
      {"double free",
       [](CZQHeap& heap, unsigned char* p) {
         heap.DisposPtr(p);
         heap.DisposPtr(p);
       },
       "CheckFreeMem: Duplicate free - ignored.", 1},
      {"bad header",
       [](CZQHeap& heap, unsigned char* p) {
         // p - 16 is the header's signature word.
         PutWord(p - 16, 0x12345678);
         heap.DisposPtr(p);
       },
       "CheckFreeMem: Bad header signature (12345678) ignored.", 0},
      {"overrun within the rounding slack",
       [](CZQHeap& heap, unsigned char* p) {
         std::memset(p + 5, 0xAB, 3);
         heap.DisposPtr(p);
       },
       nullptr, 1},
      {"overrun onto the footer",
       [](CZQHeap& heap, unsigned char* p) {
         std::memset(p + 5, 0xAB, 7);
         heap.DisposPtr(p);
       },
       "CheckFreeMem: Bad footer signature (ABABABAB) ignored.", 0},
      {"null-like pointer",
       [](CZQHeap& heap, unsigned char*) { heap.DisposPtr(reinterpret_cast<void*>(0x10)); },
       "CheckFreeMem: Null-like pointer (00000010) ignored.", 0},
      {"null", [](CZQHeap& heap, unsigned char*) { heap.DisposPtr(nullptr); }, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CZQHeap& heap = MakeHeap(CheckFree());
    auto* p = static_cast<unsigned char*>(heap.NewPtr(5));
    ASSERT_NE(p, nullptr);
    gReleased.clear();
    gCaptured.clear();

    c.act(heap, p);
    std::vector<std::string> expected;
    if (c.report != nullptr) expected.push_back(c.report);
    EXPECT_EQ(Reports(), expected);
    EXPECT_EQ(TraceLines() > 0, c.report != nullptr);  // each report has its trace
    EXPECT_EQ(gReleased.size(), c.releases);
  }
}

TEST_F(ZQMemoryTest, CheckedBlockOutsideTheHeapRangeIsNotRead) {
  tZQHeapSettings s = CheckFree();
  // HeapChecks 1 turns on the heap range check.
  s.HeapChecks = 1;
  CZQHeap& heap = MakeHeap(s);
  auto* p = static_cast<unsigned char*>(heap.NewPtr(5));
  // The checked block runs 28 bytes, from p - 16 to p + 12: a 16-byte header, data rounded to 8
  // and a 4-byte footer. far lies 0x10011 bytes past that end, more than the 0x10000 the range
  // allows.
  unsigned char* far = p + 16 + 8 + 4 + 0x10001;
  gCaptured.clear();
  // Refused by the range check, so the header is not read.
  heap.DisposPtr(far);
  EXPECT_EQ(Reports(), std::vector<std::string>{Fmt("Error: Attempt to free invalid pointer (%p).",
                                                    static_cast<void*>(far))});
  // Nothing was released.
  EXPECT_TRUE(gReleased.empty());
  heap.DisposPtr(p);
  EXPECT_EQ(gReleased.size(), 1u);
}

TEST_F(ZQMemoryTest, HeapRangeCheckRefusesPointersOutsideIt) {
  struct Case {
    const char* name;
    int heapChecks;
    bool beforeAnyBlock;  // the range is still unset
    long offset;          // from the block's start; the block is 100 bytes
    bool freed;
  };
  // The range reaches 0x10000 bytes below the block's start and 0x10000 past its end at 100, with
  // both bounds included. With no block yet the pointer is out of range, and with checks off
  // nothing is refused.
  const Case cases[] = {
      {"the block itself", 1, false, 0, true},
      {"lowest in range", 1, false, -0x10000, true},
      {"just below", 1, false, -0x10001, false},
      {"highest in range", 1, false, 100 + 0x10000, true},
      {"just above", 1, false, 100 + 0x10001, false},
      {"no block yet", 1, true, 0, false},
      {"checks off", 0, false, 100 + 0x10001, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tZQHeapSettings s = Quiet();
    s.HeapChecks = c.heapChecks;
    CZQHeap& heap = MakeHeap(s);
    char* block = nullptr;
    if (c.beforeAnyBlock) {
      // A plain malloc block, so the heap has seen no block and its range is unset.
      block = static_cast<char*>(std::malloc(100));  // not the heap's
      // Registered in gLive so that TearDown frees it.
      gLive.insert(block);
    } else {
      block = static_cast<char*>(heap.NewPtr(100));
    }
    void* target = block + c.offset;  // the test allocator records it, never frees it
    gCaptured.clear();

    heap.DisposPtr(target);
    // Refused pointers are not released.
    EXPECT_EQ(gReleased, c.freed ? std::vector<void*>{target} : std::vector<void*>{});
    std::vector<std::string> expected;
    if (!c.freed) expected.push_back(Fmt("Error: Attempt to free invalid pointer (%p).", target));
    EXPECT_EQ(Reports(), expected);
    gReleased.clear();
  }
}

TEST_F(ZQMemoryTest, NullLikePointerIsRefusedByTheRangeCheck) {
  tZQHeapSettings s = Quiet();
  s.HeapChecks = 1;
  CZQHeap& heap = MakeHeap(s);
  void* p = heap.NewPtr(8);
  gCaptured.clear();
  // 0xFF lies far below the range of the block just allocated.
  heap.DisposPtr(reinterpret_cast<void*>(0xFF));
  EXPECT_EQ(Reports(), std::vector<std::string>{Fmt("Error: Attempt to free invalid pointer (%p).",
                                                    reinterpret_cast<void*>(0xFF))});
  heap.DisposPtr(p);
  // The real block is still freed.
  EXPECT_EQ(gReleased, std::vector<void*>{p});
}

TEST_F(ZQMemoryTest, EveryBlockIsReportedAtHeapChecks5) {
  for (int level : {4, 5}) {
    SCOPED_TRACE(level);
    tZQHeapSettings s = Quiet();
    s.HeapChecks = level;
    CZQHeap& heap = MakeHeap(s);
    gCaptured.clear();
    void* p = heap.NewPtr(24);
    heap.DisposPtr(p);
    // Handle blocks are not pointer blocks.
    ZQHandle h = heap.NewHandle(24);
    heap.Dispose(&h);
    std::vector<std::string> expected;
    // Only level 5 reports pointer blocks.
    if (level == 5)
      expected = {Fmt("ZQAMEM: Allocated 24 bytes at %p.", p),
                  Fmt("ZQAMEM: Freeing memory at %p.", p)};
    EXPECT_EQ(Reports(), expected);
  }
}

TEST_F(ZQMemoryTest, OtherThreadsFailSilently) {
  tZQHeapSettings s = Quiet();
  s.HeapChecks = 1;
  CZQHeap& heap = MakeHeap(s);
  ZQHandle h = heap.NewHandle(4), stale = h;
  heap.Dispose(&h);
  // This thread becomes the main thread, after which another thread's failures are not reported.
  ZQSetMainThread();
  gCaptured.clear();
  gReleased.clear();

  // Starts non-null, so a null result shows that Lock ran and failed.
  void* locked = reinterpret_cast<void*>(1);
  std::thread other([&] {
    locked = heap.Lock(stale);
    // A bogus pointer from another thread is neither reported nor released.
    heap.DisposPtr(reinterpret_cast<void*>(0x1000));
  });
  other.join();
  EXPECT_EQ(locked, nullptr);
  EXPECT_TRUE(gCaptured.empty());
  EXPECT_TRUE(gReleased.empty());

  // The same stale number on this thread yields a report.
  EXPECT_EQ(heap.Lock(stale), nullptr);  // the main thread reports
  EXPECT_FALSE(Reports().empty());
}

TEST_F(ZQMemoryTest, ThreadsShareOneHeap) {
  CZQHeap heap(Quiet());  // the system's allocator: the test allocator is not thread-safe
  constexpr int kThreads = 4, kRounds = 2000;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&heap, &failures, t] {
      for (int i = 0; i < kRounds; ++i) {
        // A byte that differs across threads and rounds, wrapping mod 256.
        unsigned char mark = static_cast<unsigned char>(t * 31 + i);
        ZQHandle h = heap.NewHandle(16);
        auto* p = static_cast<unsigned char*>(heap.Lock(h));
        if (p == nullptr) { ++failures; continue; }
        std::memset(p, mark, 16);
        heap.UnLock(h);
        // Appending the mark makes 17 bytes, all equal to mark.
        if (heap.PtrAndHandle(&mark, h, 1) != memNoErr) ++failures;
        ZQHandle copy = heap.CopyHandle(h);
        p = static_cast<unsigned char*>(heap.Lock(copy));
        // A wrong size or byte in the copy means another thread's operation interfered.
        if (p == nullptr || heap.GetHandleSize(copy) != 17 ||
            !std::all_of(p, p + 17, [mark](unsigned char b) { return b == mark; }))
          ++failures;
        heap.UnLock(copy);
        heap.Dispose(&copy);
        heap.Dispose(&h);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  // Every handle made was disposed of.
  EXPECT_EQ(heap.NumHandles(), 0u);
  EXPECT_TRUE(Reports().empty());
}

// ---- Settings --------------------------------------------------------------------

TEST_F(ZQMemoryTest, SettingsFromTheEnvironment) {
  const char* const keys[] = {"DebugCheckFree", "DebugHeapChecks", "DebugHeapTracebacks",
                              "DebugHeapLocks", "DebugTrackLockers"};
  struct Case {
    const char* env[5];  // null: unset
    int expected[5];
  };
  // The defaults are 0, 1, 1, 0, 0. A non-zero HeapChecks turns tracebacks on, and TrackLockers
  // turns on both HeapLocks and tracebacks. An empty value keeps the default, and text without
  // digits reads as 0.
  const Case cases[] = {
      {{nullptr, nullptr, nullptr, nullptr, nullptr}, {0, 1, 1, 0, 0}},  // the defaults
      {{nullptr, "0", nullptr, nullptr, nullptr}, {0, 0, 0, 0, 0}},
      {{nullptr, "0", "1", nullptr, nullptr}, {0, 0, 1, 0, 0}},
      {{nullptr, "3", "0", nullptr, nullptr}, {0, 3, 1, 0, 0}},  // checks imply tracebacks
      {{nullptr, "0", "0", "0", "1"}, {0, 0, 1, 1, 1}},          // trackers imply both
      {{"1", "", nullptr, "1", nullptr}, {1, 1, 1, 1, 0}},       // empty: the default
      {{"yes", "5", nullptr, nullptr, nullptr}, {0, 5, 1, 0, 0}},  // not a number: 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "cases row " << (&c - &cases[0]));
    for (int i = 0; i < 5; ++i) {
      if (c.env[i] != nullptr)
        setenv(keys[i], c.env[i], 1);
      else
        unsetenv(keys[i]);
    }
    // Reads the five variables as just set.
    tZQHeapSettings s = tZQHeapSettings::FromEnvironment();
    int got[5] = {s.CheckFree, s.HeapChecks, s.HeapTracebacks, s.HeapLocks, s.TrackLockers};
    EXPECT_EQ(std::vector<int>(got, got + 5), std::vector<int>(c.expected, c.expected + 5))
        << "row " << (&c - cases);
  }
  for (const char* key : keys) unsetenv(key);
}

// ---- The process heap and the ZQ* functions ------------------------------------------

TEST_F(ZQMemoryTest, ProcessHeapFunctions) {
  // Measured first, since the process heap may already hold handles made by other code.
  uint32_t live = ZQGetNumHandles();
  // 0xFFFFF, the same mask the index field uses above.
  EXPECT_EQ(ZQGetMaxHandles(), 0xFFFFFu);

  ZQHandle h = ZQNewHandle(3);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(ZQGetNumHandles(), live + 1);
  EXPECT_EQ(ZQPtrToXHandle("abc", h, 3), memNoErr);
  EXPECT_EQ(ZQPtrAndHandle("de", h, 2), memNoErr);
  // The three size queries agree on 5 bytes.
  EXPECT_EQ(ZQGetHandleSize(h), 5);
  EXPECT_EQ(ZQGetHandleUSize(h), 5ul);
  EXPECT_EQ(ZQGetHandleSizeEx(h), 5u);
  tZQLock state;
  auto* p = static_cast<const char*>(ZQLock(h, &state));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::string(p, 5), "abcde");
  EXPECT_TRUE(ZQIsHandleLocked(h));
  // ZQUnLock takes the state that ZQLock returned.
  ZQUnLock(h, state);
  // A negative size is refused.
  EXPECT_EQ(ZQSetHandleSize(h, -1), memBadArg);
  // Shrinks "abcde" to "ab"; removing the first byte then leaves "b".
  EXPECT_EQ(ZQSetHandleUSize(h, 2), memNoErr);
  EXPECT_EQ(ZQDeleteFromHandle(h, 0, 1), memNoErr);
  char out[4];
  size_t len = sizeof out;
  EXPECT_EQ(ZQHandleToPtr(h, out, &len), memNoErr);
  EXPECT_EQ(std::string(out, len), "b");
  size_t size = 0;
  len = sizeof out;
  EXPECT_EQ(ZQCopyFromHandle(h, 0, out, &len, &size), memNoErr);
  EXPECT_EQ(std::string(out, len), "b");
  EXPECT_EQ(size, 1u);
  {
    ZQHeapRun run;  // the process heap's gate, re-entered by every call inside
    ZQHandle inRun = ZQNewHandle(2);
    EXPECT_EQ(ZQGetHandleSizeEx(inRun), 2u);
    ZQDispose(&inRun);
    ZQHeapRun nothing(false);
  }
  ZQHandle copy = ZQCopyHandle(h);
  // The copy of "b" is marked purgeable, and PurgeMem(1) then succeeds with the copy purged.
  EXPECT_EQ(ZQPurge(copy), memNoErr);
  EXPECT_TRUE(ZQPurgeMem(1));
  EXPECT_TRUE(ZQIsPurged(copy));
  // ReallocHandle gives the copy a block again.
  EXPECT_EQ(ZQReallocHandle(copy, 1), memNoErr);
  EXPECT_EQ(ZQNoPurge(copy), memNoErr);
  ZQDispose(&copy);
  ZQDispose(&h);
  EXPECT_EQ(h, 0u);
  ZQDispose(&h);  // 0: nothing, no report
  // A negative size makes no handle.
  EXPECT_EQ(ZQNewHandle(-1), 0u);
  ZQHandle cleared = ZQNewHandleClr(2), viaEx = ZQNewHandleEx(2), fromPtr = 0;
  EXPECT_EQ(ZQPtrToHandle("q", &fromPtr, 1), memNoErr);
  ZQDispose(&cleared);
  ZQDispose(&viaEx);
  ZQDispose(&fromPtr);
  // The count is back where the test began.
  EXPECT_EQ(ZQGetNumHandles(), live);

  void* block = ZQNewPtr(100);
  ASSERT_NE(block, nullptr);
  ZQDisposPtr(block);
  // Disposing of null reports nothing.
  ZQDisposPtr(nullptr);
  EXPECT_TRUE(Reports().empty());
}

TEST(ZQBlockMoveTest, CopiesOverlappingRanges) {
  struct Case {
    size_t src, dst, len;
    const char* after;
  };
  // ZQBlockMove takes source, destination and length. Copying 5 bytes from 0 to 2 gives "01", then
  // "01234", then "789". Overlap in either direction copies as if through a buffer.
  const Case cases[] = {
      {0, 2, 5, "0101234789"},  // forward overlap
      {2, 0, 5, "2345656789"},  // backward overlap
      {0, 0, 10, "0123456789"},
      {0, 5, 5, "0123401234"},
      {3, 1, 0, "0123456789"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "cases row " << (&c - &cases[0]));
    char buf[] = "0123456789";
    ZQBlockMove(buf + c.src, buf + c.dst, c.len);
    EXPECT_STREQ(buf, c.after) << c.src << "->" << c.dst << " x" << c.len;
  }
  char buf[] = "0123456789";
  // ClearMem zeroes the 3 bytes from index 2.
  ClearMem(buf + 2, 3);
  EXPECT_EQ(std::string(buf, 10), std::string("01\0\0\0" "56789", 10));
}

}  // namespace
