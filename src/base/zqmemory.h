// The system's memory allocator: relocatable handles and plain pointer blocks.
//
// All memory the system's own code allocates goes through here. A pointer
// block (ZQNewPtr / ZQDisposPtr) is an ordinary block with optional guard
// words. A handle (ZQHandle) is a 32-bit number that names a block through a
// table of tags: it must be locked (ZQLock) to obtain an address, can be
// resized while unlocked, and can be marked purgeable so that ZQPurgeMem may
// take its block back. The allocator also carries the heap diagnostics:
// handle validation, lock-owner tracking, double-free detection and heap-range
// checks, each reported through the report channel (base/report.h) in fixed
// words.
//
// Handle numbers. 0 means "no handle"; every other number reads
//
//   BITS    FIELD     MEANING
//   28-31   marker    always 5, so a stray integer is seldom taken for a handle
//   20-27   sequence  the tag's sequence byte when the handle was made; the
//                     heap's sequence counts 0..255 and wraps, so an old number
//                     whose tag was reused is refused as "unowned"
//   0-19    index     the tag's index in the tag table
//
// The tag table grows by 2340 tags at a time and never beyond 0xFFFFE tags
// (in practice 448 steps, 1,048,320 tags). Free tags are chained through
// their Num field; 0xFFFFF ends the chain.
//
// Checked pointer blocks. With the CheckFree setting on, a pointer block is
// laid out as below (native byte order; the caller sees offset 0):
//
//   OFFSET     SIZE   FIELD   MEANING
//   -16        4      sign    0xBEEFFEED live, 0xBAADFBEE once released
//   -12        4      size    requested size rounded up to a multiple of 4
//                             (0 once released)
//   -8         8      spare   two zero words
//   0          size   data    the caller's bytes (then 0-3 bytes of slack)
//   rounded    4      footer  0xFEEDBEEF live, 0xBAADFEED once released
//
// The size field is 32 bits wide, so a checked block holds at most
// 0xFFFFFFFC bytes.
//
// Errors. Handle operations return tZQMemErr codes (0 success), null
// addresses or 0 handles; nothing throws and nothing aborts on a bad handle
// or pointer. Errors are reported only on the main thread (report.h), other
// threads get the same results silently. Handle 0 is not an error: every
// operation treats it as an invalid handle without a report, so
// `ZQDispose(&h)` on an empty variable is quiet.
//
// Threads. Each heap has one recursive mutex (ZQRecursiveMutex), the gate, that serialises every
// handle and pointer operation; compound operations (ZQCopyHandle,
// ZQPtrAndHandle, ZQHandleToPtr, ZQDeleteFromHandle) hold it throughout.
// Reports are written while the gate is held: a reporter callback may use the
// allocator on its own thread but must not wait for another thread that does.
// A thread may hold the gate across a run of operations (ZQHeapRun): each
// operation inside the run re-enters it at the cost of a counter, and other
// threads wait for the whole run.
// Locking a handle does not pin it against disposal by another thread; a
// handle belongs to one task at a time.
//
// Ownership. A handle is owned by whoever holds its number and ends with
// ZQDispose; locks outstanding at that point do not prevent disposal. A pointer
// block is released with ZQDisposPtr. An address from ZQLock is valid until the
// matching ZQUnLock (the block may move once the handle is unlocked).
//
// The ZQ* functions use one process-wide heap, ZQProcessHeap(), made on first
// use with its settings read once from the environment (section Debug, see
// tZQHeapSettings). Tests make heaps of their own with CZQHeap.
#ifndef CLIB_BASE_ZQMEMORY_H_
#define CLIB_BASE_ZQMEMORY_H_

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "base/recursivemutex.h"

typedef uint32_t ZQHandle;

// The tag's attribute byte as it was before a lock (see ZQLock).
typedef uint8_t tZQLock;

// Memory error codes.
enum tZQMemErr : int16_t {
  memNoErr = 0,
  memBadArg = 4800,         // bad argument (null source, negative count, overflow)
  memInvalidHandle = 4801,  // invalid handle, or the handle could not be locked
  memFull = 4802,           // out of memory
  memHandleLocked = 4804,   // the handle is locked and cannot be resized
};

// Attribute bits of a tag.
enum tMemTagAttrBits {
  tFree = 1,       // the tag is on the free list
  tLocked = 2,     // at least one lock is outstanding
  tPurgeable = 4,  // ZQPurgeMem may free the block
  tPurged = 8,     // the block was purged; the handle keeps its size
};

// One entry of the tag table.
struct tZQMemTag {
  size_t AllocSize;     // bytes allocated for the block
  size_t UserSize;      // bytes the owner asked for (always equal to AllocSize)
  void* pMemoryBlock;   // null for a zero-size or purged handle
  int32_t RefCount;     // outstanding locks
  int32_t Attrs;        // tMemTagAttrBits
  int32_t Owner;        // task that took the first outstanding lock
  int32_t OwnerRefs;    // locks held by Owner; 0 means no owner is recorded
  uint64_t Frame[4];    // return addresses of the first lock (TrackLockers)
  int32_t nFrames;      // valid entries of Frame
  uint32_t Num;         // free tag: next free index (0xFFFFF ends); used: sequence byte
};

// The heap's diagnostic settings, named as the keys of section Debug.
struct tZQHeapSettings {
  int CheckFree = 0;       // pointer blocks get guard words, verified on release
  int HeapChecks = 1;      // >= 1: ZQDisposPtr refuses pointers outside the heap
                           // range; >= 5: every pointer allocation and release
                           // is reported
  int HeapTracebacks = 1;  // a stack trace follows each handle error
  int HeapLocks = 0;       // nested locks are reported
  int TrackLockers = 0;    // the first locker's stack is kept in the tag

  // The settings with their implications applied: a non-zero HeapChecks
  // turns HeapTracebacks on; TrackLockers turns HeapLocks and HeapTracebacks
  // on.
  tZQHeapSettings Resolved() const;
  // Reads DebugCheckFree, DebugHeapChecks, ... (base/settings.h). Defaults:
  // CheckFree 0, HeapChecks 1, HeapTracebacks 1 when HeapChecks is non-zero
  // and 0 otherwise, HeapLocks 0, TrackLockers 0. The result is Resolved().
  static tZQHeapSettings FromEnvironment();
};

// What a heap asks of its surroundings. The system's hooks use malloc,
// realloc and free and give every caller the task id 0 (this module's task
// layer has a single task). Tests put in failing or recording allocators and
// other task ids. Release is never called with null.
struct tZQHeapHooks {
  void* (*Allocate)(size_t size);
  void* (*Reallocate)(void* block, size_t size);
  void (*Release)(void* block);
  int32_t (*CurrentTask)();

  static tZQHeapHooks System();
};

// One heap: a tag table, its counters, the recorded heap range and the
// settings, behind one gate. The destructor frees every block of the live
// handles; pointer blocks stay with their owners.
//
// Thread safety: every member may be called from any thread.
class CZQHeap {
 public:
  static constexpr uint32_t kMaxHandles = 0xFFFFF;    // ZQGetMaxHandles()
  static constexpr uint32_t kTagsPerGrowth = 2340;
  static constexpr uint32_t kMaxTags = 0xFFFFE;       // the table never holds more

  explicit CZQHeap(const tZQHeapSettings& settings,
                   const tZQHeapHooks& hooks = tZQHeapHooks::System());
  ~CZQHeap();
  CZQHeap(const CZQHeap&) = delete;
  CZQHeap& operator=(const CZQHeap&) = delete;

  const tZQHeapSettings& Settings() const { return m_settings; }

  // Handles. Each behaves as the ZQ* function of the same name below.
  ZQHandle NewHandle(size_t size);
  ZQHandle NewHandleClr(size_t size);
  void* Lock(ZQHandle h, tZQLock* state = nullptr);
  void* LockSized(ZQHandle h, size_t* size);
  void UnLock(ZQHandle h);
  void Dispose(ZQHandle* h);
  size_t GetHandleSize(ZQHandle h);
  tZQMemErr SetHandleSize(ZQHandle h, size_t size);
  tZQMemErr ReallocHandle(ZQHandle h, size_t size);
  ZQHandle CopyHandle(ZQHandle h);
  tZQMemErr PtrToHandle(const void* src, ZQHandle* h, size_t len);
  tZQMemErr PtrToXHandle(const void* src, ZQHandle h, size_t len);
  tZQMemErr PtrAndHandle(const void* src, ZQHandle h, size_t len);
  tZQMemErr HandleToPtr(ZQHandle h, void* dst, size_t* len);
  tZQMemErr CopyFromHandle(ZQHandle h, size_t offset, void* dst, size_t* len, size_t* size);
  tZQMemErr DeleteFromHandle(ZQHandle h, long offset, long count);
  tZQMemErr Purge(ZQHandle h);
  tZQMemErr NoPurge(ZQHandle h);
  bool PurgeMem(size_t needed);
  bool IsHandleLocked(ZQHandle h);
  bool IsPurged(ZQHandle h);
  uint32_t NumHandles();
  uint32_t TagCount();  // entries in the tag table, free ones included

  // Pointer blocks.
  void* NewPtr(size_t size);
  void DisposPtr(void* p);

  // Hold the gate across a run of operations of this thread (ZQHeapRun).
  // The run does not count as an operation: an allocation inside it is
  // reported as one made directly (HeapChecks 5).
  void EnterRun() { m_gate.lock(); }
  void LeaveRun() { m_gate.unlock(); }

 private:
  class Gate;

  ZQHandle MakeHandle(size_t size, bool clear);
  ZQHandle MakeHandleHeld(size_t size, bool clear);  // REQUIRES: the gate is held
  bool GrowTable();
  bool Find(ZQHandle h, uint32_t* index, bool traceback = true);
  void* LockIndex(ZQHandle h, uint32_t index, tZQLock* state);
  void UnlockIndex(ZQHandle h, uint32_t index);
  tZQMemErr ResizeIndex(ZQHandle h, uint32_t index, size_t size);
  void ReportNestedLock(ZQHandle h, const tZQMemTag& tag, int32_t task);
  void ReportResizeLocked(ZQHandle h, const tZQMemTag& tag, int32_t task, size_t size);
  void HandleTraceback();
  void WidenHeapRange(const void* block, size_t size);
  bool InHeapRange(const void* p) const;
  int32_t CurrentTask() const;

  const tZQHeapSettings m_settings;
  const tZQHeapHooks m_hooks;

  // Everything below is guarded by m_gate.
  ZQRecursiveMutex m_gate;
  int m_gateDepth = 0;               // nesting of the gate on its holding thread
  std::vector<tZQMemTag> m_tags;     // the tag table
  uint32_t m_firstFree = 0xFFFFF;    // head of the free list; 0xFFFFF: empty
  uint32_t m_sequence = 0;           // [0, 255]
  uint32_t m_numHandles = 0;         // live handles
  uintptr_t m_heapLow = UINTPTR_MAX; // recorded heap range; low > high: unset
  uintptr_t m_heapHigh = 0;
};

// The process-wide heap behind the ZQ* functions.
CZQHeap& ZQProcessHeap();

// ---- Handles ----------------------------------------------------------------

// A new handle of `size` bytes (no block for 0, contents undefined); 0 when
// memory or tags run out. ZQNewHandle refuses a negative size.
ZQHandle ZQNewHandleEx(size_t size);
ZQHandle ZQNewHandle(long size);
// A new handle whose block is cleared to zero.
ZQHandle ZQNewHandleClr(size_t size);

// Locks `h` and returns its block's address; a zero-size handle gives a
// non-null address that must not be written. `state` (when given) receives
// the attribute byte as it was before the lock. Null when `h` is 0, invalid
// or purged. A handle may be locked several times; each lock needs an unlock.
void* ZQLock(ZQHandle h, tZQLock* state = nullptr);
// ZQLock that also stores the handle's size (0 on failure) in one pass
// through the gate: the common "lock and read it all" costs one gate entry
// instead of two.
void* ZQLockSized(ZQHandle h, size_t* size);
// Releases one lock. `state` is accepted and not consulted.
void ZQUnLock(ZQHandle h, tZQLock state = 0);

// Frees the block and the tag and sets `*h` to 0. An invalid handle is left
// as it is.
void ZQDispose(ZQHandle* h);

// The handle's size; 0 for 0 or an invalid handle. All three give the same
// figure; ZQGetHandleSize and ZQGetHandleUSize serve callers that keep sizes
// in signed or unsigned longs.
size_t ZQGetHandleSizeEx(ZQHandle h);
long ZQGetHandleSize(ZQHandle h);
unsigned long ZQGetHandleUSize(ZQHandle h);

// Resizes an unlocked handle, keeping the leading bytes (new bytes are
// undefined). memHandleLocked for a locked handle, memFull when the block
// cannot grow (the handle is then unchanged). ZQSetHandleSize refuses a
// negative size with memBadArg.
tZQMemErr ZQSetHandleSizeEx(ZQHandle h, size_t size);
tZQMemErr ZQSetHandleSize(ZQHandle h, long size);
tZQMemErr ZQSetHandleUSize(ZQHandle h, unsigned long size);
// Resizes like ZQSetHandleSizeEx and, when that succeeds, clears tPurged:
// this is how a purged handle gets a block again.
tZQMemErr ZQReallocHandle(ZQHandle h, size_t size);

// A new handle holding a copy of `h`'s bytes; 0 on failure.
ZQHandle ZQCopyHandle(ZQHandle h);

// Makes `*h` a new handle holding `len` bytes from `src` (none copied, bytes
// undefined, when `src` is null). memFull when no handle can be made (`*h`
// untouched); memInvalidHandle when the new handle cannot be locked (it is
// disposed and `*h` set to 0); memBadArg when `h` is null.
tZQMemErr ZQPtrToHandle(const void* src, ZQHandle* h, size_t len);
// Resizes `h` to `len` and copies `src` into it; memBadArg (nothing changed)
// for a null `src` with a non-zero `len`.
tZQMemErr ZQPtrToXHandle(const void* src, ZQHandle h, size_t len);
// Appends `len` bytes of `src` to `h`. `len` 0 does nothing. memBadArg when
// the new size would overflow (nothing changed) or when `src` is null (the
// handle stays grown).
tZQMemErr ZQPtrAndHandle(const void* src, ZQHandle h, size_t len);
// Copies min(*len, size) bytes of `h` to `dst` and stores that count in
// `*len`. memInvalidHandle when the handle cannot be locked, memBadArg for a
// null `len` or a null `dst` with bytes to copy; `*len` is 0 after a failure.
tZQMemErr ZQHandleToPtr(ZQHandle h, void* dst, size_t* len);
// Copies min(*len, size - offset) bytes of `h` from `offset` on to `dst` (none
// when `offset` is at or past the end), stores that count in `*len` and the
// handle's size in `*size`: a ZQLockSized, a copy and a ZQUnLock in one pass
// through the gate, with the reports of those two. memInvalidHandle when the
// handle cannot be locked, memBadArg for a null `len` or `size`, or a null
// `dst` with bytes to copy; `*len` and `*size` are 0 after a failure.
tZQMemErr ZQCopyFromHandle(ZQHandle h, size_t offset, void* dst, size_t* len, size_t* size);
// Removes `count` bytes at `offset`, moving the tail down and shrinking.
// `count` 0: success. Negative values, or offset + count beyond the size:
// memBadArg and nothing changed. A locked handle: memHandleLocked.
tZQMemErr ZQDeleteFromHandle(ZQHandle h, long offset, long count);

// Set / clear tPurgeable.
tZQMemErr ZQPurge(ZQHandle h);
tZQMemErr ZQNoPurge(ZQHandle h);
// Frees the block of every handle whose attributes are exactly tPurgeable
// (unlocked, not yet purged) and marks it tPurged; the handle keeps its size
// but refuses to lock until ZQReallocHandle gives it a block. Returns whether
// the bytes freed reach `needed`.
bool ZQPurgeMem(size_t needed);

// The tLocked / tPurged bit; false for an invalid handle.
bool ZQIsHandleLocked(ZQHandle h);
bool ZQIsPurged(ZQHandle h);

uint32_t ZQGetMaxHandles();  // 0xFFFFF
uint32_t ZQGetNumHandles();  // live handles of the process heap

// ---- Pointer blocks -----------------------------------------------------------

// A block of `size` bytes (a checked block when CheckFree is on); null on
// failure. Widens the recorded heap range.
void* ZQNewPtr(size_t size);
// Releases a block from ZQNewPtr; null is ignored. Blocks that fail the
// checks (see tZQHeapSettings) are reported and not freed.
void ZQDisposPtr(void* p);

// Copies `len` bytes; the ranges may overlap. Does nothing when `len` is 0.
void ZQBlockMove(const void* src, void* dst, size_t len);
// Fills `len` bytes with zero.
void ClearMem(void* p, size_t len);

// Holds the process heap's gate for a scope, so that a run of handle
// operations on this thread enters it once instead of once per operation.
// Other threads' operations wait until the run ends, so nothing inside the
// scope may block (file or network I/O) or wait for another thread. A run
// constructed with `hold` false holds nothing.
class ZQHeapRun {
 public:
  explicit ZQHeapRun(bool hold = true) : heap_(hold ? &ZQProcessHeap() : nullptr) {
    if (heap_ != nullptr) heap_->EnterRun();
  }
  ~ZQHeapRun() {
    if (heap_ != nullptr) heap_->LeaveRun();
  }
  ZQHeapRun(const ZQHeapRun&) = delete;
  ZQHeapRun& operator=(const ZQHeapRun&) = delete;

 private:
  CZQHeap* heap_;
};

// Holds one lock on a handle for a scope, so that no early return leaves
// it locked; get() is null when the handle cannot be locked.
class ZQHandleLock {
 public:
  explicit ZQHandleLock(ZQHandle h) : h_(h), p_(static_cast<unsigned char*>(ZQLock(h))) {}
  ~ZQHandleLock() {
    if (p_ != nullptr) ZQUnLock(h_);
  }
  ZQHandleLock(const ZQHandleLock&) = delete;
  ZQHandleLock& operator=(const ZQHandleLock&) = delete;
  unsigned char* get() const { return p_; }

 private:
  ZQHandle h_;
  unsigned char* p_;
};

#endif  // CLIB_BASE_ZQMEMORY_H_
