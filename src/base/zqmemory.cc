// The memory allocator: tag table, handle operations, pointer blocks and the
// heap diagnostics.
#include "base/zqmemory.h"

#include <execinfo.h>
#include <sys/sysinfo.h>

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/report.h"
#include "base/settings.h"

namespace {

constexpr uint32_t kHandleMarker = 0x50000000;   // bits 28-31 = 5
constexpr uint32_t kSequenceMask = 0x0FF00000;   // bits 20-27
constexpr uint32_t kIndexMask = 0x000FFFFF;      // bits 0-19
constexpr uint32_t kEndOfFreeList = 0xFFFFF;
// The largest table the growth steps reach without passing kMaxTags.
constexpr uint32_t kMaxTableSize =
    (CZQHeap::kMaxTags / CZQHeap::kTagsPerGrowth) * CZQHeap::kTagsPerGrowth;
static_assert(kMaxTableSize == 1048320, "448 growth steps of 2340 tags");
static_assert(kMaxTableSize < kEndOfFreeList, "an index never equals the end of the free list");

constexpr uint32_t kHeadSign = 0xBEEFFEED;
constexpr uint32_t kFootSign = 0xFEEDBEEF;
constexpr uint32_t kReleasedHeadSign = 0xBAADFBEE;
constexpr uint32_t kReleasedFootSign = 0xBAADFEED;
// The header's size field is 32 bits: the largest request a checked block takes.
constexpr size_t kMaxCheckedSize = 0xFFFFFFFC;

constexpr uintptr_t kLowestPointer = 256;    // anything below is a null-like pointer
constexpr uintptr_t kHeapRangeSlack = 0x10000;
constexpr int kMaxLockFrames = 4;
constexpr int kAllocReportLevel = 5;         // HeapChecks level that reports every block

// Header and footer of a checked pointer block (layout in zqmemory.h).
struct tFreeFillHead {
  uint32_t sign;
  uint32_t size;
  uint32_t spare[2];
};
struct tFreeFillFoot {
  uint32_t sign;
};
static_assert(sizeof(tFreeFillHead) == 16, "the header is 16 bytes");
static_assert(sizeof(tFreeFillFoot) == 4, "the footer is 4 bytes");

// Stands in for the block of every zero-size handle: ZQLock returns its
// middle, so a caller that reads a few bytes either side reads zeros.
alignas(16) unsigned char gZeroBlock[128];

// The task layer of this module registers no task names (every caller is
// task 0), so the lock and resize reports name every task "<unknown>", the
// word the system uses for a task without a name.
const char* TaskName(int32_t task) { return "<unknown>"; }

unsigned long AsUL(uint64_t v) { return static_cast<unsigned long>(v); }

// Writes one report, on the main thread only: other threads fail silently.
void Report(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Report(const char* format, ...) {
  if (!ZQIsMainThread()) return;
  va_list args;
  va_start(args, format);
  ZQTaskReportV(format, args, true);
  va_end(args);
}

void Traceback() {
  if (ZQIsMainThread()) ZQReportStackTrace();
}

void ReportFrames(const uint64_t* frames, int count) {
  if (!ZQIsMainThread() || count <= 0) return;
  void* addresses[kMaxLockFrames];
  count = std::min(count, kMaxLockFrames);
  for (int i = 0; i < count; ++i) addresses[i] = reinterpret_cast<void*>(frames[i]);
  char** names = backtrace_symbols(addresses, count);
  for (int i = 0; i < count; ++i) {
    if (names != nullptr)
      ZQTaskReport_("    %s", names[i]);
    else
      ZQTaskReport_("    %p", addresses[i]);
  }
  std::free(names);
}

// Records up to four return addresses of the locker, leaving out this
// function and the heap's lock function (best effort: inlining may shift it).
__attribute__((noinline)) int CaptureLockFrames(uint64_t* frames) {
  constexpr int kSkip = 2;
  void* raw[kMaxLockFrames + kSkip];
  int n = backtrace(raw, kMaxLockFrames + kSkip);
  int kept = 0;
  for (int i = kSkip; i < n && kept < kMaxLockFrames; ++i)
    frames[kept++] = reinterpret_cast<uintptr_t>(raw[i]);
  return kept;
}

// The figures come from sysinfo(): Virt is free RAM plus free swap, Phys free
// RAM. Linux has no per-application limit or free-address-space figure, so
// App and Addr print 0 (as every figure does when sysinfo() fails).
void ReportMemoryAvailable() {
  double virt = 0, phys = 0;
  struct sysinfo info;
  if (sysinfo(&info) == 0) {
    phys = double(info.freeram) * info.mem_unit;
    virt = (double(info.freeram) + double(info.freeswap)) * info.mem_unit;
  }
  Report("Memory available: App=%0.0f, Virt=%0.0f, Phys=%0.0f, Addr=%0.0f", 0.0, virt, phys,
         0.0);
}

void* SystemAllocate(size_t size) { return std::malloc(size); }
void* SystemReallocate(void* block, size_t size) { return std::realloc(block, size); }
void SystemRelease(void* block) { std::free(block); }
int32_t SystemTask() { return 0; }

}  // namespace

// ---- Settings and hooks -------------------------------------------------------

tZQHeapSettings tZQHeapSettings::Resolved() const {
  tZQHeapSettings s = *this;
  if (s.HeapChecks != 0) s.HeapTracebacks = 1;
  if (s.TrackLockers != 0) s.HeapLocks = s.HeapTracebacks = 1;
  return s;
}

tZQHeapSettings tZQHeapSettings::FromEnvironment() {
  tZQHeapSettings s;
  s.CheckFree = ZQGetPrivateProfileInt("Debug", "CheckFree", 0);
  s.HeapChecks = ZQGetPrivateProfileInt("Debug", "HeapChecks", 1);
  s.HeapTracebacks = ZQGetPrivateProfileInt("Debug", "HeapTracebacks", s.HeapChecks != 0);
  s.HeapLocks = ZQGetPrivateProfileInt("Debug", "HeapLocks", 0);
  s.TrackLockers = ZQGetPrivateProfileInt("Debug", "TrackLockers", 0);
  return s.Resolved();
}

tZQHeapHooks tZQHeapHooks::System() {
  return tZQHeapHooks{SystemAllocate, SystemReallocate, SystemRelease, SystemTask};
}

// ---- The heap -------------------------------------------------------------------

// Holds the gate and counts its nesting, so that the per-block reports of
// HeapChecks 5 can leave out allocations made from within another operation.
class CZQHeap::Gate {
 public:
  explicit Gate(CZQHeap& heap) : m_heap(heap) {
    m_heap.m_gate.lock();
    ++m_heap.m_gateDepth;
  }
  ~Gate() {
    --m_heap.m_gateDepth;
    m_heap.m_gate.unlock();
  }
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;

 private:
  CZQHeap& m_heap;
};

CZQHeap::CZQHeap(const tZQHeapSettings& settings, const tZQHeapHooks& hooks)
    : m_settings(settings.Resolved()), m_hooks(hooks) {}

CZQHeap::~CZQHeap() {
  for (tZQMemTag& tag : m_tags)
    if (!(tag.Attrs & tFree) && tag.pMemoryBlock != nullptr) m_hooks.Release(tag.pMemoryBlock);
}

int32_t CZQHeap::CurrentTask() const {
  return m_hooks.CurrentTask != nullptr ? m_hooks.CurrentTask() : 0;
}

void CZQHeap::HandleTraceback() {
  if (m_settings.HeapTracebacks) Traceback();
}

bool CZQHeap::GrowTable() {
  size_t old = m_tags.size();
  if (old + kTagsPerGrowth > kMaxTags) return false;
  size_t grown = old + kTagsPerGrowth;
  try {
    // Grow the capacity by half at a time (the last step stops at the most
    // the table can hold), so a million tags are not copied 448 times.
    if (grown > m_tags.capacity())
      m_tags.reserve(std::min<size_t>(std::max(grown, old + old / 2), kMaxTableSize));
    m_tags.resize(grown);  // value-initialised: zeroed
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (size_t i = old; i < grown; ++i) {
    m_tags[i].Attrs = tFree;
    m_tags[i].Num = static_cast<uint32_t>(i + 1);
  }
  m_tags[grown - 1].Num = kEndOfFreeList;
  m_firstFree = static_cast<uint32_t>(old);
  return true;
}

ZQHandle CZQHeap::MakeHandle(size_t size, bool clear) {
  Gate gate(*this);
  return MakeHandleHeld(size, clear);
}

ZQHandle CZQHeap::MakeHandleHeld(size_t size, bool clear) {
  if (m_firstFree == kEndOfFreeList && !GrowTable()) return 0;
  uint32_t index = m_firstFree;
  if (index >= m_tags.size() || !(m_tags[index].Attrs & tFree)) return 0;  // damaged table
  void* block = nullptr;
  if (size > 0) {
    block = m_hooks.Allocate(size);
    if (block == nullptr) return 0;  // the tag stays free
    if (clear) std::memset(block, 0, size);
  }
  tZQMemTag& tag = m_tags[index];
  m_firstFree = tag.Num;
  tag = tZQMemTag{};
  tag.Num = m_sequence;
  tag.AllocSize = tag.UserSize = size;
  tag.pMemoryBlock = block;
  ZQHandle h = kHandleMarker + ((m_sequence << 20) & kSequenceMask) + index;
  m_sequence = (m_sequence + 1) & 0xFF;
  ++m_numHandles;
  return h;
}

ZQHandle CZQHeap::NewHandle(size_t size) { return MakeHandle(size, false); }
ZQHandle CZQHeap::NewHandleClr(size_t size) { return MakeHandle(size, true); }

// REQUIRES: the gate is held.
bool CZQHeap::Find(ZQHandle h, uint32_t* index, bool traceback) {
  if (h == 0) return false;  // no handle: not an error
  const char* error = nullptr;
  uint32_t i = h & kIndexMask;
  if ((h >> 28) != 5)
    error = "Error: Attempt to use invalid handle value (%08lX).";
  else if (i >= m_tags.size())
    error = "Error: Attempt to use invalid handle index (%08lX).";
  else if (m_tags[i].Attrs & tFree)
    error = "Error: Attempt to use freed handle (%08lX).";
  else if (m_tags[i].Num != ((h & kSequenceMask) >> 20))
    error = "Error: Attempt to use an unowned handle (%08lX).";
  if (error != nullptr) {
    Report(error, AsUL(h));
    if (traceback) HandleTraceback();
    return false;
  }
  *index = i;
  return true;
}

void CZQHeap::ReportNestedLock(ZQHandle h, const tZQMemTag& tag, int32_t task) {
  bool ownLock = tag.OwnerRefs > 0 && tag.Owner == task;
  if (ownLock)
    Report("Error: Nested attempt by %s to lock a handle (%08lX) already locked by this task.",
           TaskName(task), AsUL(h));
  else
    Report("Error: Attempt by %s to lock a handle (%08lX) already locked by %s.", TaskName(task),
           AsUL(h), TaskName(tag.Owner));
  Traceback();
  if (tag.nFrames > 0) {
    Report("Handle (%08lX) was locked by %s at: ", AsUL(h), TaskName(tag.Owner));
    ReportFrames(tag.Frame, tag.nFrames);
  } else {
    // Only the caller's own stack can be read; on this platform every lock
    // is the caller's own, so this is the owner's stack.
    Report("       The handle (%08lX) was locked by %s. Traceback follows...", AsUL(h),
           TaskName(tag.Owner));
    Traceback();
  }
}

// REQUIRES: the gate is held and `index` came from Find(h).
void* CZQHeap::LockIndex(ZQHandle h, uint32_t index, tZQLock* state) {
  tZQMemTag& tag = m_tags[index];
  if (state != nullptr) *state = static_cast<tZQLock>(tag.Attrs & 0xFF);
  if (tag.Attrs & tPurged) {
    Report("Error: Attempt to lock purged handle (%08lX).", AsUL(h));
    HandleTraceback();
    return nullptr;
  }
  int32_t task = CurrentTask();
  if (tag.RefCount <= 0) {
    tag.nFrames = m_settings.TrackLockers ? CaptureLockFrames(tag.Frame) : 0;
  } else if (m_settings.HeapLocks) {
    ReportNestedLock(h, tag, task);
  }
  tag.Attrs |= tLocked;
  if (tag.RefCount < INT32_MAX) ++tag.RefCount;
  if (tag.RefCount == 1) {
    tag.Owner = task;
    tag.OwnerRefs = 1;
  } else if (tag.OwnerRefs > 0 && tag.Owner == task && tag.OwnerRefs < INT32_MAX) {
    ++tag.OwnerRefs;
  }
  return tag.pMemoryBlock != nullptr ? tag.pMemoryBlock : gZeroBlock + sizeof gZeroBlock / 2;
}

// REQUIRES: the gate is held and `index` came from Find(h).
void CZQHeap::UnlockIndex(ZQHandle h, uint32_t index) {
  tZQMemTag& tag = m_tags[index];
  if (tag.RefCount <= 0) {
    Report("Error: Attempt to unlock handle (%08lX) with bad refcount (%d).", AsUL(h),
           tag.RefCount);
    HandleTraceback();
    return;
  }
  --tag.RefCount;
  if (tag.OwnerRefs > 0 && tag.Owner == CurrentTask() && --tag.OwnerRefs == 0) {
    tag.Owner = 0;
    tag.nFrames = 0;
  }
  if (tag.RefCount == 0) tag.Attrs &= ~tLocked;
}

void CZQHeap::ReportResizeLocked(ZQHandle h, const tZQMemTag& tag, int32_t task, size_t size) {
  unsigned long from = AsUL(tag.UserSize), to = AsUL(size);
  if (tag.OwnerRefs > 0 && tag.Owner == task)
    Report("Error: Nested attempt by %s to resize a locked (%d) handle (%08lX) from %lu to %lu.",
           TaskName(task), tag.RefCount, AsUL(h), from, to);
  else if (tag.OwnerRefs > 0)
    Report("Error: Attempt by %s to resize a handle (%08lX) locked (%d) by %s from %lu to %lu.",
           TaskName(task), AsUL(h), tag.RefCount, TaskName(tag.Owner), from, to);
  else
    Report("Error: Attempt by %s to resize a handle (%08lX) locked (%d) from %lu to %lu.",
           TaskName(task), AsUL(h), tag.RefCount, from, to);
  HandleTraceback();
}

// REQUIRES: the gate is held and `index` came from Find(h).
tZQMemErr CZQHeap::ResizeIndex(ZQHandle h, uint32_t index, size_t size) {
  tZQMemTag& tag = m_tags[index];
  if (tag.Attrs & tLocked) {
    ReportResizeLocked(h, tag, CurrentTask(), size);
    return memHandleLocked;
  }
  void* block = tag.pMemoryBlock;
  void* moved = nullptr;
  if (block == nullptr && size > 0) {
    moved = m_hooks.Allocate(size);  // no block yet (zero-size or purged)
  } else if (size == tag.AllocSize) {
    return memNoErr;
  } else if (size == 0) {
    if (block != nullptr) m_hooks.Release(block);  // null when purged
  } else {
    moved = m_hooks.Reallocate(block, size);
    // realloc may fail even when shrinking; the old block is still big enough.
    if (moved == nullptr && size < tag.AllocSize) moved = block;
  }
  if (size > 0 && moved == nullptr) {
    Report("Error: Attempt to grow handle (%08lX) from %lu to %lu failed.", AsUL(h),
           AsUL(tag.UserSize), AsUL(size));
    ReportMemoryAvailable();
    HandleTraceback();
    return memFull;
  }
  tag.pMemoryBlock = moved;
  tag.AllocSize = tag.UserSize = size;
  return memNoErr;
}

void* CZQHeap::Lock(ZQHandle h, tZQLock* state) {
  Gate gate(*this);
  uint32_t index;
  if (!Find(h, &index)) return nullptr;
  return LockIndex(h, index, state);
}

void* CZQHeap::LockSized(ZQHandle h, size_t* size) {
  Gate gate(*this);
  uint32_t index;
  *size = 0;
  if (!Find(h, &index)) return nullptr;
  void* p = LockIndex(h, index, nullptr);
  if (p != nullptr) *size = m_tags[index].UserSize;
  return p;
}

void CZQHeap::UnLock(ZQHandle h) {
  Gate gate(*this);
  uint32_t index;
  if (h == 0) return;
  if (!Find(h, &index, /*traceback=*/false)) {
    Report("Error: Attempt to unlock invalid handle (%08lX).", AsUL(h));
    HandleTraceback();
    return;
  }
  UnlockIndex(h, index);
}

void CZQHeap::Dispose(ZQHandle* h) {
  if (h == nullptr) return;
  Gate gate(*this);
  uint32_t index;
  if (!Find(*h, &index)) return;
  tZQMemTag& tag = m_tags[index];
  if (tag.pMemoryBlock != nullptr) m_hooks.Release(tag.pMemoryBlock);
  tag = tZQMemTag{};
  tag.Attrs = tFree;
  tag.Num = m_firstFree;
  m_firstFree = index;
  *h = 0;
  --m_numHandles;
}

size_t CZQHeap::GetHandleSize(ZQHandle h) {
  Gate gate(*this);
  uint32_t index;
  return Find(h, &index) ? m_tags[index].UserSize : 0;
}

tZQMemErr CZQHeap::SetHandleSize(ZQHandle h, size_t size) {
  Gate gate(*this);
  uint32_t index;
  if (!Find(h, &index)) return memInvalidHandle;
  return ResizeIndex(h, index, size);
}

tZQMemErr CZQHeap::ReallocHandle(ZQHandle h, size_t size) {
  Gate gate(*this);
  uint32_t index;
  if (!Find(h, &index)) return memInvalidHandle;
  tZQMemErr err = ResizeIndex(h, index, size);
  if (err == memNoErr) m_tags[index].Attrs &= ~tPurged;
  return err;
}

ZQHandle CZQHeap::CopyHandle(ZQHandle h) {
  Gate gate(*this);
  uint32_t index;
  if (!Find(h, &index)) return 0;
  const void* src = LockIndex(h, index, nullptr);
  if (src == nullptr) return 0;
  size_t size = m_tags[index].UserSize;
  ZQHandle copy = MakeHandleHeld(size, false);  // may grow the table: tag references go stale
  if (copy != 0) {
    // A fresh handle is neither locked nor purged, so its block is at hand.
    void* dst = m_tags[copy & kIndexMask].pMemoryBlock;
    if (size > 0) std::memcpy(dst, src, size);
  }
  UnlockIndex(h, index);
  return copy;
}

tZQMemErr CZQHeap::PtrToHandle(const void* src, ZQHandle* h, size_t len) {
  if (h == nullptr) return memBadArg;
  Gate gate(*this);
  ZQHandle made = MakeHandleHeld(len, false);
  if (made == 0) return memFull;
  // A fresh handle is neither locked nor purged, so its block is at hand
  // without a lock (the lock could not fail, and an unlock would leave the
  // tag as it is now).
  if (src != nullptr && len > 0) std::memcpy(m_tags[made & kIndexMask].pMemoryBlock, src, len);
  *h = made;
  return memNoErr;
}

tZQMemErr CZQHeap::PtrToXHandle(const void* src, ZQHandle h, size_t len) {
  Gate gate(*this);
  uint32_t index;
  if (!Find(h, &index)) return memInvalidHandle;
  if (src == nullptr && len > 0) return memBadArg;
  tZQMemErr err = ResizeIndex(h, index, len);
  if (err != memNoErr || len == 0) return err;
  void* dst = LockIndex(h, index, nullptr);
  if (dst == nullptr) return memInvalidHandle;
  std::memcpy(dst, src, len);
  UnlockIndex(h, index);
  return memNoErr;
}

tZQMemErr CZQHeap::PtrAndHandle(const void* src, ZQHandle h, size_t len) {
  if (len == 0) return memNoErr;
  Gate gate(*this);
  uint32_t index;
  if (!Find(h, &index)) return memInvalidHandle;
  size_t old = m_tags[index].UserSize;
  if (len > SIZE_MAX - old) return memBadArg;
  tZQMemErr err = ResizeIndex(h, index, old + len);
  if (err != memNoErr) return err;
  if (src == nullptr) return memBadArg;
  auto* dst = static_cast<unsigned char*>(LockIndex(h, index, nullptr));
  if (dst == nullptr) return memInvalidHandle;
  std::memcpy(dst + old, src, len);
  UnlockIndex(h, index);
  return memNoErr;
}

tZQMemErr CZQHeap::HandleToPtr(ZQHandle h, void* dst, size_t* len) {
  if (len == nullptr) return memBadArg;
  Gate gate(*this);
  size_t wanted = *len;
  *len = 0;
  uint32_t index;
  if (!Find(h, &index)) return memInvalidHandle;
  const void* src = LockIndex(h, index, nullptr);
  if (src == nullptr) return memInvalidHandle;
  size_t n = std::min(wanted, m_tags[index].UserSize);
  tZQMemErr err = memNoErr;
  if (n > 0 && dst == nullptr) {
    err = memBadArg;
  } else {
    if (n > 0) std::memcpy(dst, src, n);
    *len = n;
  }
  UnlockIndex(h, index);
  return err;
}

tZQMemErr CZQHeap::CopyFromHandle(ZQHandle h, size_t offset, void* dst, size_t* len,
                                  size_t* size) {
  if (len == nullptr || size == nullptr) {
    if (len != nullptr) *len = 0;
    if (size != nullptr) *size = 0;
    return memBadArg;
  }
  Gate gate(*this);
  const size_t wanted = *len;
  *len = 0;
  *size = 0;
  uint32_t index;
  if (!Find(h, &index)) return memInvalidHandle;
  const auto* src = static_cast<const unsigned char*>(LockIndex(h, index, nullptr));
  if (src == nullptr) return memInvalidHandle;
  const size_t have = m_tags[index].UserSize;
  const size_t n = offset < have ? std::min(wanted, have - offset) : 0;
  tZQMemErr err = memNoErr;
  if (n > 0 && dst == nullptr) {
    err = memBadArg;
  } else {
    if (n > 0) std::memcpy(dst, src + offset, n);
    *len = n;
    *size = have;
  }
  UnlockIndex(h, index);
  return err;
}

tZQMemErr CZQHeap::DeleteFromHandle(ZQHandle h, long offset, long count) {
  Gate gate(*this);
  uint32_t index;
  if (!Find(h, &index)) return memInvalidHandle;
  if (count == 0) return memNoErr;
  size_t size = m_tags[index].UserSize;
  if (count < 0 || offset < 0 || size_t(count) > size || size_t(offset) > size - size_t(count))
    return memBadArg;
  // A locked handle cannot shrink: refuse before any byte moves.
  if (m_tags[index].Attrs & tLocked) return ResizeIndex(h, index, size);
  auto* bytes = static_cast<unsigned char*>(LockIndex(h, index, nullptr));
  if (bytes == nullptr) return memInvalidHandle;
  size_t tail = size - size_t(offset) - size_t(count);
  std::memmove(bytes + offset, bytes + offset + count, tail);
  UnlockIndex(h, index);
  return ResizeIndex(h, index, size - size_t(count));  // shrinking keeps the block
}

tZQMemErr CZQHeap::Purge(ZQHandle h) {
  Gate gate(*this);
  uint32_t index;
  if (!Find(h, &index)) return memInvalidHandle;
  m_tags[index].Attrs |= tPurgeable;
  return memNoErr;
}

tZQMemErr CZQHeap::NoPurge(ZQHandle h) {
  Gate gate(*this);
  uint32_t index;
  if (!Find(h, &index)) return memInvalidHandle;
  m_tags[index].Attrs &= ~tPurgeable;
  return memNoErr;
}

bool CZQHeap::PurgeMem(size_t needed) {
  Gate gate(*this);
  size_t freed = 0;
  for (tZQMemTag& tag : m_tags) {
    if (tag.Attrs != tPurgeable) continue;
    if (tag.pMemoryBlock != nullptr) m_hooks.Release(tag.pMemoryBlock);
    tag.pMemoryBlock = nullptr;
    tag.Attrs |= tPurged;
    freed = (tag.AllocSize > SIZE_MAX - freed) ? SIZE_MAX : freed + tag.AllocSize;
  }
  return freed >= needed;
}

bool CZQHeap::IsHandleLocked(ZQHandle h) {
  Gate gate(*this);
  uint32_t index;
  return Find(h, &index) && (m_tags[index].Attrs & tLocked) != 0;
}

bool CZQHeap::IsPurged(ZQHandle h) {
  Gate gate(*this);
  uint32_t index;
  return Find(h, &index) && (m_tags[index].Attrs & tPurged) != 0;
}

uint32_t CZQHeap::NumHandles() {
  Gate gate(*this);
  return m_numHandles;
}

uint32_t CZQHeap::TagCount() {
  Gate gate(*this);
  return static_cast<uint32_t>(m_tags.size());
}

// ---- Pointer blocks -------------------------------------------------------------

// REQUIRES: the gate is held.
void CZQHeap::WidenHeapRange(const void* block, size_t size) {
  uintptr_t start = reinterpret_cast<uintptr_t>(block);
  uintptr_t end = (size > UINTPTR_MAX - start) ? UINTPTR_MAX : start + size;
  uintptr_t low = start > kHeapRangeSlack ? start - kHeapRangeSlack : 0;
  uintptr_t high = end < UINTPTR_MAX - kHeapRangeSlack ? end + kHeapRangeSlack : UINTPTR_MAX;
  m_heapLow = std::min(m_heapLow, low);
  m_heapHigh = std::max(m_heapHigh, high);
}

// REQUIRES: the gate is held. False while no block has been allocated.
bool CZQHeap::InHeapRange(const void* p) const {
  uintptr_t a = reinterpret_cast<uintptr_t>(p);
  return a >= kLowestPointer && a >= m_heapLow && a <= m_heapHigh;
}

void* CZQHeap::NewPtr(size_t size) {
  Gate gate(*this);
  void* user;
  if (m_settings.CheckFree) {
    if (size > kMaxCheckedSize) return nullptr;
    size_t rounded = (size + 3) & ~size_t(3);  // cannot wrap: size <= 0xFFFFFFFC
    size_t total = sizeof(tFreeFillHead) + rounded + sizeof(tFreeFillFoot);
    auto* raw = static_cast<unsigned char*>(m_hooks.Allocate(total));
    if (raw == nullptr) return nullptr;
    tFreeFillHead head = {kHeadSign, static_cast<uint32_t>(rounded), {0, 0}};
    tFreeFillFoot foot = {kFootSign};
    std::memcpy(raw, &head, sizeof head);
    std::memcpy(raw + sizeof head + rounded, &foot, sizeof foot);
    WidenHeapRange(raw, total);
    user = raw + sizeof head;
  } else {
    user = m_hooks.Allocate(size > 0 ? size : 1);  // a zero-size block is still unique
    if (user == nullptr) return nullptr;
    WidenHeapRange(user, size);
  }
  if (m_settings.HeapChecks >= kAllocReportLevel && m_gateDepth == 1)
    Report("ZQAMEM: Allocated %lu bytes at %p.", AsUL(size), user);
  return user;
}

void CZQHeap::DisposPtr(void* p) {
  if (p == nullptr) return;
  Gate gate(*this);
  void* raw = p;
  if (m_settings.CheckFree) {
    if (reinterpret_cast<uintptr_t>(p) < kLowestPointer) {
      Report("CheckFreeMem: Null-like pointer (%08lX) ignored.",
             AsUL(reinterpret_cast<uintptr_t>(p)));
      Traceback();
      return;
    }
    // Before the header is read, the range check (when on) turns away
    // pointers that cannot be ours, which could sit next to unmapped memory.
    if (m_settings.HeapChecks >= 1 && !InHeapRange(p)) {
      Report("Error: Attempt to free invalid pointer (%p).", p);
      return;
    }
    auto* block = static_cast<unsigned char*>(p) - sizeof(tFreeFillHead);
    tFreeFillHead head;
    std::memcpy(&head, block, sizeof head);
    if (head.sign == kReleasedHeadSign) {
      Report("CheckFreeMem: Duplicate free - ignored.");
      Traceback();
      return;
    }
    if (head.sign != kHeadSign) {
      Report("CheckFreeMem: Bad header signature (%08lX) ignored.", AsUL(head.sign));
      Traceback();
      return;
    }
    unsigned char* footAt = static_cast<unsigned char*>(p) + head.size;
    tFreeFillFoot foot;
    std::memcpy(&foot, footAt, sizeof foot);
    if (foot.sign != kFootSign) {
      Report("CheckFreeMem: Bad footer signature (%08lX) ignored.", AsUL(foot.sign));
      Traceback();
      return;
    }
    head.sign = kReleasedHeadSign;
    head.size = 0;
    foot.sign = kReleasedFootSign;
    std::memcpy(block, &head, sizeof head);
    std::memcpy(footAt, &foot, sizeof foot);
    raw = block;
  } else if (m_settings.HeapChecks >= 1 && !InHeapRange(p)) {
    Report("Error: Attempt to free invalid pointer (%p).", p);
    return;
  }
  if (m_settings.HeapChecks >= kAllocReportLevel && m_gateDepth == 1)
    Report("ZQAMEM: Freeing memory at %p.", p);
  m_hooks.Release(raw);
}

// ---- The process heap and the ZQ* functions -----------------------------------------

CZQHeap& ZQProcessHeap() {
  // Made on first use and never destroyed: handles may be disposed from other
  // objects' destructors at exit.
  static CZQHeap* heap = new CZQHeap(tZQHeapSettings::FromEnvironment());
  return *heap;
}

ZQHandle ZQNewHandleEx(size_t size) { return ZQProcessHeap().NewHandle(size); }
ZQHandle ZQNewHandle(long size) { return size < 0 ? 0 : ZQProcessHeap().NewHandle(size_t(size)); }
ZQHandle ZQNewHandleClr(size_t size) { return ZQProcessHeap().NewHandleClr(size); }

void* ZQLock(ZQHandle h, tZQLock* state) { return ZQProcessHeap().Lock(h, state); }
void* ZQLockSized(ZQHandle h, size_t* size) { return ZQProcessHeap().LockSized(h, size); }
void ZQUnLock(ZQHandle h, tZQLock state) { ZQProcessHeap().UnLock(h); }
void ZQDispose(ZQHandle* h) { ZQProcessHeap().Dispose(h); }

size_t ZQGetHandleSizeEx(ZQHandle h) { return ZQProcessHeap().GetHandleSize(h); }
long ZQGetHandleSize(ZQHandle h) {
  size_t size = ZQProcessHeap().GetHandleSize(h);
  return size > size_t(LONG_MAX) ? LONG_MAX : long(size);
}
unsigned long ZQGetHandleUSize(ZQHandle h) { return ZQProcessHeap().GetHandleSize(h); }

tZQMemErr ZQSetHandleSizeEx(ZQHandle h, size_t size) {
  return ZQProcessHeap().SetHandleSize(h, size);
}
tZQMemErr ZQSetHandleSize(ZQHandle h, long size) {
  return size < 0 ? memBadArg : ZQProcessHeap().SetHandleSize(h, size_t(size));
}
tZQMemErr ZQSetHandleUSize(ZQHandle h, unsigned long size) {
  return ZQProcessHeap().SetHandleSize(h, size);
}
tZQMemErr ZQReallocHandle(ZQHandle h, size_t size) {
  return ZQProcessHeap().ReallocHandle(h, size);
}

ZQHandle ZQCopyHandle(ZQHandle h) { return ZQProcessHeap().CopyHandle(h); }
tZQMemErr ZQPtrToHandle(const void* src, ZQHandle* h, size_t len) {
  return ZQProcessHeap().PtrToHandle(src, h, len);
}
tZQMemErr ZQPtrToXHandle(const void* src, ZQHandle h, size_t len) {
  return ZQProcessHeap().PtrToXHandle(src, h, len);
}
tZQMemErr ZQPtrAndHandle(const void* src, ZQHandle h, size_t len) {
  return ZQProcessHeap().PtrAndHandle(src, h, len);
}
tZQMemErr ZQHandleToPtr(ZQHandle h, void* dst, size_t* len) {
  return ZQProcessHeap().HandleToPtr(h, dst, len);
}
tZQMemErr ZQCopyFromHandle(ZQHandle h, size_t offset, void* dst, size_t* len, size_t* size) {
  return ZQProcessHeap().CopyFromHandle(h, offset, dst, len, size);
}
tZQMemErr ZQDeleteFromHandle(ZQHandle h, long offset, long count) {
  return ZQProcessHeap().DeleteFromHandle(h, offset, count);
}

tZQMemErr ZQPurge(ZQHandle h) { return ZQProcessHeap().Purge(h); }
tZQMemErr ZQNoPurge(ZQHandle h) { return ZQProcessHeap().NoPurge(h); }
bool ZQPurgeMem(size_t needed) { return ZQProcessHeap().PurgeMem(needed); }
bool ZQIsHandleLocked(ZQHandle h) { return ZQProcessHeap().IsHandleLocked(h); }
bool ZQIsPurged(ZQHandle h) { return ZQProcessHeap().IsPurged(h); }
uint32_t ZQGetMaxHandles() { return CZQHeap::kMaxHandles; }
uint32_t ZQGetNumHandles() { return ZQProcessHeap().NumHandles(); }

void* ZQNewPtr(size_t size) { return ZQProcessHeap().NewPtr(size); }
void ZQDisposPtr(void* p) { ZQProcessHeap().DisposPtr(p); }

void ZQBlockMove(const void* src, void* dst, size_t len) {
  if (len > 0 && src != nullptr && dst != nullptr) std::memmove(dst, src, len);
}

void ClearMem(void* p, size_t len) {
  if (len > 0 && p != nullptr) std::memset(p, 0, len);
}
