// CHashTable: the general hash table of the platform base, with incremental
// rehashing, and CHashTableIterator, the one iterator a table may have.
//
// A table stores records (byte strings). A record is found again by a key:
// the key's hash picks a bucket and the identity test compares the key with
// each record of the bucket. Both tests are callbacks with a user context;
// without callbacks the hash is BasicHashFunction of the bytes and two records
// are identical when they have the same length and the same bytes, so the key
// is the whole record. Callers that store a key and a value in one record
// supply callbacks that look at the key part only (the web-client registry,
// webclient_registry.h, does this), and must make the hash of a key equal the
// hash of the record stored under it.
//
// Growth. The table keeps two arrays of buckets: the current one, which new
// records go into, and the previous one, which is drained after a resize. When
// the current array holds more than m_LoadFactor percent items per bucket, a
// new array of twice the size becomes current and the old one previous. A
// resize never rehashes the whole table at once: every later Add or Remove
// first moves at most kTransitionBatch records from the previous array into
// the current one, and lookups search both arrays (the previous one first)
// until the previous one is empty. A lookup never changes the table.
// Large arrays are mapped from the system, so a new array is zero without
// being cleared, and the drained start of the previous array is handed back
// in small pieces as the sweep passes it: neither a doubling nor the end of
// a migration touches a whole array at once.
//
// Slots. An array is a run of fixed-size slots, one per bucket; further
// records of a bucket live in separately allocated slots chained behind the
// array slot, and a new record always becomes the head of its bucket. Each
// slot, packed, with N = m_NominalDataSize:
//
//   OFFSET  SIZE   FIELD     MEANING
//   0       8      pChain    next slot of the same bucket (separately allocated)
//   8       1      Flags     bit 0 in use; bit 1 record moved to another slot
//   9       8      nData     size of the record in bytes
//   17      8      HashCode  hash of the record, kept so migration need not rehash
//   25      8 + N  Data      the record itself when nData <= N, otherwise a
//                            pointer (first 8 bytes) to a malloc'd block holding it
//
// so a slot takes 33 + N bytes. Inline records have no alignment: read them
// with memcpy. The pointers in slots are unaligned too. LeakSanitizer only
// follows aligned pointers, so sanitizer builds (CLIB_LEAK_CHECKER) pad the
// header to 32 bytes and round the slot size up to 8: there pChain and the
// pointer of an out-of-line record are aligned, and a table still alive at
// the leak check does not show its chained slots and record blocks as lost.
// Nothing outside the table depends on the layout (arrays live in memory
// only), so the two layouts behave alike.
//
// Errors. Nothing here throws: a failed allocation makes the operation return
// false (or null) and leaves the table as it was.
//
// Thread safety: none inside. Any number of threads may call the const
// operations (Lookup, LookupPtr, KeyExists, Count, GetMemoryUsage) at once;
// every other operation, and iteration, needs exclusive access. Callers
// provide the lock (the registry's is an RWLock, rwlock.h).
#ifndef CLIB_BASE_HASHTABLE_H_
#define CLIB_BASE_HASHTABLE_H_

#include <cstddef>

#include "base/zqtypes.h"

// Sanitizer builds (GCC's and clang's address sanitizer) carry the leak
// checker.
#if defined(__SANITIZE_ADDRESS__)
#define CLIB_LEAK_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define CLIB_LEAK_CHECKER 1
#endif
#endif

class CHashTableIterator;

// Tells a callback why it is called.
enum tHashTableOperation {
  eHTOCreate = 0,   // adding a record
  eHTODelete = 1,   // removing a record
  eHTOLookup = 2,   // finding a record
  eHTOMigrate = 3,  // moving a record between the arrays (hash callback only)
};

// Hash of a record or key.
typedef tUINT64 (*tHashTableHashCallback)(const void* pData, size_t nData, void* pUserContext,
                                          tHashTableOperation op);
// Whether a key (pData1) and a stored record (pData2) are the same entry.
typedef bool (*tHashTableIdentityCallback)(const void* pData1, size_t nData1, const void* pData2,
                                           size_t nData2, void* pUserContext,
                                           tHashTableOperation op);

#pragma pack(push, 1)
struct tHashTableSlot {
  tHashTableSlot* pChain;
  tUINT8 Flags;
  size_t nData;
  tUINT64 HashCode;
#ifdef CLIB_LEAK_CHECKER
  unsigned char AlignmentPad[7];  // puts Data on an 8-byte boundary
#endif
  unsigned char Data[sizeof(void*)];  // followed by m_NominalDataSize more bytes
};
#pragma pack(pop)
#ifdef CLIB_LEAK_CHECKER
static_assert(sizeof(tHashTableSlot) == 40, "slot header padded for the leak checker");
#else
static_assert(sizeof(tHashTableSlot) == 33, "slot header and pointer area are packed");
#endif

constexpr tUINT8 kHashSlotInUse = 0x01;
constexpr tUINT8 kHashSlotMoved = 0x02;

// One array of buckets.
//   Invariants: an array slot that is not in use has no chain; every chained
//   slot is in use; no bucket below FirstSlotInUse is in use. The previous
//   array is drained from bucket 0 upward and never receives a record, so
//   its buckets below LastSlotTransitioned are empty; the memory they take
//   may already be returned to the system, so nothing may read them. (The
//   current array's LastSlotTransitioned is 0.)
struct tHashTableData {
  unsigned char* pData;          // nSlotsAllocated slots of the table's slot size
  tUINT64 nItems;                // records in this array, chains included
  tUINT64 nSlotsAllocated;       // buckets
  tUINT64 LastSlotTransitioned;  // where draining this array goes on
  tUINT64 FirstSlotInUse;        // lower bound of the buckets in use
  // 2^128 / nSlotsAllocated, rounded up (low and high halves; see
  // SetHashBuckets): finds a hash's bucket by multiplication.
  tUINT64 BucketMagicLow;
  tUINT64 BucketMagicHigh;
};

// Sets an array's bucket count and the magic number HashBucketOf uses.
// REQUIRES: nSlots > 0.
inline void SetHashBuckets(tHashTableData& t, tUINT64 nSlots) {
  t.nSlotsAllocated = nSlots;
  const unsigned __int128 magic = ~static_cast<unsigned __int128>(0) / nSlots + 1;
  t.BucketMagicLow = static_cast<tUINT64>(magic);
  t.BucketMagicHigh = static_cast<tUINT64>(magic >> 64);
}

// hash % t.nSlotsAllocated, by the array's magic number instead of a 64-bit
// division (Lemire, Kaser and Kurz, "Faster remainder by direct computation").
inline tUINT64 HashBucketOf(const tHashTableData& t, tUINT64 hash) {
  const unsigned __int128 magic =
      (static_cast<unsigned __int128>(t.BucketMagicHigh) << 64) | t.BucketMagicLow;
  const unsigned __int128 fraction = magic * hash;  // modulo 2^128
  const unsigned __int128 low = static_cast<tUINT64>(fraction);
  const unsigned __int128 high = fraction >> 64;
  return static_cast<tUINT64>(((low * t.nSlotsAllocated >> 64) + high * t.nSlotsAllocated) >> 64);
}

class CHashTable {
 public:
  // Records moved from the previous array by each Add or Remove.
  static constexpr int kTransitionBatch = 10;
  // Buckets one TransitionSome looks at, at most, so that a previous array
  // thinned out by removals cannot make a single Add or Remove slow.
  static constexpr tUINT64 kTransitionScanLimit = 256;

  // `nEntryEstimate` + 1 is the number of buckets of the first array, made by
  // the first Add. A load factor of 0 is taken as 100.
  CHashTable(size_t NominalDataSize, tUINT64 nEntryEstimate, tUINT16 LoadFactor = 100,
             tHashTableHashCallback HashCallback = nullptr,
             tHashTableIdentityCallback IdentityCallback = nullptr, void* pUserContext = nullptr);
  CHashTable(const CHashTable&) = delete;
  CHashTable& operator=(const CHashTable&) = delete;

  // Removes every record and frees both arrays; a registered iterator ends.
  virtual void Clear();
  virtual tUINT64 CalculateHash(const void* pData, size_t nData, tHashTableOperation op) const;
  virtual bool IsIdentical(const void* pData1, size_t nData1, const void* pData2, size_t nData2,
                           tHashTableOperation op) const;
  // Moves at most kTransitionBatch records from `from` to `to`. Returns false,
  // moving nothing, while an iterator is registered or when a slot cannot be
  // allocated. Frees `from`'s array once it is empty.
  virtual bool TransitionSome(tHashTableData& from, tHashTableData& to);
  // Virtual (declared after the four operations above, so they keep their
  // places) because subclasses override them and may be deleted through a
  // base pointer.
  virtual ~CHashTable();

  // Stores a copy of the record, replacing the record identical to it if
  // there is one. False when memory runs out.
  bool Add(const void* pData, size_t nData);
  // Removes the record identical to the key. True when one was removed.
  bool Remove(const void* pData, size_t nData);

  // (The two Lookup forms differ in their last argument: pass a size_t, not a
  // literal 0, to the first.)
  // Finds the record identical to the key. With pValue null: true when found.
  // Otherwise copies the record into pValue and returns true only when its
  // size equals nData; a record of another size is not copied.
  bool Lookup(const void* pKey, size_t KeyLen, void* pValue, size_t nData) const;
  // As above, with the buffer's capacity in *pnData. On return *pnData holds
  // the record's size (0 when not found); the record is copied only when it
  // fits, and the result is true when it was found and (pValue null or) fits.
  bool Lookup(const void* pKey, size_t KeyLen, void* pValue, size_t* pnData) const;
  // The stored record itself, or null. Valid until the next change to the
  // table. Its bytes may be changed in place except for the key part.
  void* LookupPtr(const void* pKey, size_t KeyLen, size_t* pnData = nullptr) const;
  bool KeyExists(const void* pKey, size_t KeyLen) const;

  // Records in both arrays.
  tUINT64 Count() const;
  // Removes one record, the lowest bucket of the previous array first, and
  // copies it out; *pnData as for Lookup. When pValue is non-null and the
  // record does not fit, nothing is removed and false is returned.
  bool Pop(void* pValue, size_t* pnData);
  // Bytes held: the object, both arrays, chained slots and separate blocks.
  // Walks the whole table.
  size_t GetMemoryUsage() const;

  // Hash of `nData` bytes, each taken as a signed 8-bit value, continuing
  // from `hash` (CalculateHash starts from 0).
  static tUINT64 BasicHashFunction(const void* pData, size_t nData, tUINT64 hash);

  // For diagnostics and tests.
  const tHashTableData& CurrentTable() const { return m_CurrentTable; }
  const tHashTableData& PreviousTable() const { return m_PreviousTable; }
  size_t SlotSize() const { return m_SlotSize; }

 protected:
  // Grows the table when it is too full and keeps draining the previous
  // array. False only when the first array cannot be allocated.
  bool TestLoadFactor();

  tHashTableHashCallback m_HashCallback;
  tHashTableIdentityCallback m_IdentityCallback;
  void* m_pUserContext;
  size_t m_NominalDataSize;
  tUINT16 m_LoadFactor;
  tUINT64 m_nEntryEstimate;
  tHashTableData m_CurrentTable;
  tHashTableData m_PreviousTable;
  CHashTableIterator* m_pIterator;

 private:
  friend class CHashTableIterator;

  tHashTableSlot* SlotAt(const tHashTableData& t, tUINT64 bucket) const {
    return reinterpret_cast<tHashTableSlot*>(t.pData + bucket * m_SlotSize);
  }
  const void* RecordOf(const tHashTableSlot* slot) const;
  void* RecordOf(tHashTableSlot* slot) const {
    return const_cast<void*>(RecordOf(static_cast<const tHashTableSlot*>(slot)));
  }
  // Slot search. FindSlot: the in-use slot identical to the key in one
  // array, or null; it changes nothing, so lookups may run side by side.
  tHashTableSlot* FindSlot(const tHashTableData& t, tUINT64 hash, const void* pKey, size_t KeyLen,
                           tHashTableOperation op) const;
  tHashTableSlot* FindSlot(const void* pKey, size_t KeyLen) const;
  // GetSlot in one array: for eHTOCreate the slot identical to the key or a
  // new one; for eHTOMigrate always a new one (no identity walk); a new slot
  // is the head of its bucket, the former head moving behind it. For
  // eHTODelete frees the identical slot and sets *pDeleted. Null when nothing
  // is returned or memory runs out.
  tHashTableSlot* GetSlot(tHashTableData& t, tUINT64 hash, const void* pKey, size_t KeyLen,
                          tHashTableOperation op, bool* pDeleted = nullptr);
  // GetSlot over both arrays, the previous one first.
  tHashTableSlot* GetSlot(const void* pKey, size_t KeyLen, tHashTableOperation op,
                          bool* pDeleted = nullptr);
  // Frees `slot`; `prev` is the slot chaining to it, null for the array slot.
  // An array slot with a chain takes over the next record of its bucket.
  void FreeSlot(tHashTableData& t, tHashTableSlot* slot, tHashTableSlot* prev);
  void ReleaseRecord(tHashTableSlot* slot);
  // Large arrays are mapped from the system, small ones calloc'd; either way
  // they start zeroed.
  bool AllocateArray(tHashTableData& t, tUINT64 nSlots);
  void FreeArray(tHashTableData& t);
  size_t ArrayBytes(const tHashTableData& t) const;
  // Bytes at the start of a mapped array already returned to the system.
  size_t ReleasedBytes(const tHashTableData& t) const;
  // Returns the memory of buckets swept since `sweptBefore`, in whole pieces.
  void ReleaseSwept(tHashTableData& t, tUINT64 sweptBefore);
  void FreeAll();

  size_t m_SlotSize;  // 33 + m_NominalDataSize (see the layout); 0 when that overflows
};

// Visits every record of a table once: the previous array, then the current
// one. A table has at most one registered iterator; while it has one, the
// table does not move records between its arrays, and it tells the iterator
// of every slot it frees or moves, so records may be removed (Remove, Pop) or
// added during the iteration. Every record present from Connect to the end is
// visited exactly once; a record added meanwhile may or may not be.
// The iterator unregisters itself when it reaches the end, on AbortIteration,
// on another Connect and when destroyed.
class CHashTableIterator {
 public:
  CHashTableIterator() = default;
  explicit CHashTableIterator(CHashTable* table) { Connect(table); }
  CHashTableIterator(const CHashTableIterator&) = delete;
  CHashTableIterator& operator=(const CHashTableIterator&) = delete;
  ~CHashTableIterator() { AbortIteration(); }

  // Registers with `table` and starts at its first record. False when the
  // table already has another iterator (this one is then not connected).
  bool Connect(CHashTable* table);
  // Copies the next record and advances; *pnData as for CHashTable::Lookup.
  // False at the end (*pnData 0) or when the record does not fit (*pnData its
  // size; the iterator does not advance).
  bool GetNext(void* pValue, size_t* pnData);
  // The next record itself (see CHashTable::LookupPtr), and advances; null at
  // the end.
  void* GetNextPtr(size_t* pnData = nullptr);
  // Advances past one record; false at the end.
  bool Skip();
  // Unregisters; later calls find the end.
  void AbortIteration();
  bool IsConnected() const { return m_pTable != nullptr; }

 private:
  friend class CHashTable;

  // Makes m_pNext an in-use slot, or ends the iteration.
  bool Settle();
  // Called by the table.
  void SlotMoved(const tHashTableSlot* from, tHashTableSlot* to) {
    if (m_pNext == from) m_pNext = to;
  }
  void SlotFreed(const tHashTableSlot* slot, tHashTableSlot* successor) {
    if (m_pNext == slot) m_pNext = successor;
  }
  // The previous array, empty, was freed.
  void PreviousArrayFreed();
  // Then the current array became the previous one.
  void TablesRotated();

  CHashTable* m_pTable = nullptr;
  int m_Table = 0;                    // 0 previous array, 1 current array
  tUINT64 m_Bucket = 0;               // next bucket to enter
  tHashTableSlot* m_pNext = nullptr;  // next slot of the entered bucket
};

#endif  // CLIB_BASE_HASHTABLE_H_
