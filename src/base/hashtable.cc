#include "base/hashtable.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#ifdef CLIB_LEAK_CHECKER
#include <sanitizer/lsan_interface.h>
#endif

namespace {

constexpr size_t kDataOffset = offsetof(tHashTableSlot, Data);

// The bytes of one slot: the header and the nominal data, rounded up to 8 in
// leak-checker builds so that every slot of an array starts aligned.
size_t SlotSizeFor(size_t nominal) {
  size_t size = sizeof(tHashTableSlot);
  if (nominal > SIZE_MAX - size - 8) return 0;
  size += nominal;
#ifdef CLIB_LEAK_CHECKER
  size = (size + 7) & ~size_t(7);
#endif
  return size;
}

// Arrays of at least this many bytes are mapped from the system directly: a
// fresh mapping is zero without being cleared, so a doubling costs one system
// call, and the part of a draining array already swept is handed back piece
// by piece (ReleaseSwept) instead of all at once when the array is freed,
// which for a large array that has been written to takes milliseconds.
constexpr size_t kMappedArrayBytes = 256 * 1024;
constexpr size_t kReleasePieceBytes = 16 * 1024;
// Arrays of at least this many bytes ask for huge pages: lookups land
// anywhere in the array, and with 4 KB pages each one in a large array
// misses the TLB as well as the cache.
constexpr size_t kHugeArrayBytes = 8 * 1024 * 1024;

size_t PageSize() {
  static const size_t size = [] {
    const long n = sysconf(_SC_PAGESIZE);
    return n > 0 ? static_cast<size_t>(n) : size_t{4096};
  }();
  return size;
}

// A multiple of the page size.
size_t ReleasePiece() {
  static const size_t piece = (kReleasePieceBytes + PageSize() - 1) / PageSize() * PageSize();
  return piece;
}

size_t MappedLength(size_t bytes) { return (bytes + PageSize() - 1) / PageSize() * PageSize(); }

// n * 100 > factor * slots, without overflow.
bool OverLoaded(tUINT64 nItems, tUINT16 LoadFactor, tUINT64 nSlots) {
  return static_cast<unsigned __int128>(nItems) * 100 >
         static_cast<unsigned __int128>(LoadFactor) * nSlots;
}

}  // namespace

CHashTable::CHashTable(size_t NominalDataSize, tUINT64 nEntryEstimate, tUINT16 LoadFactor,
                       tHashTableHashCallback HashCallback,
                       tHashTableIdentityCallback IdentityCallback, void* pUserContext)
    : m_HashCallback(HashCallback),
      m_IdentityCallback(IdentityCallback),
      m_pUserContext(pUserContext),
      m_NominalDataSize(NominalDataSize),
      m_LoadFactor(LoadFactor == 0 ? 100 : LoadFactor),
      m_nEntryEstimate(nEntryEstimate),
      m_CurrentTable(),
      m_PreviousTable(),
      m_pIterator(nullptr),
      // A nominal size so large that a slot's size overflows leaves the table
      // unusable: every Add fails.
      m_SlotSize(SlotSizeFor(NominalDataSize)) {}

CHashTable::~CHashTable() {
  if (m_pIterator != nullptr) m_pIterator->AbortIteration();
  FreeAll();
}

void CHashTable::Clear() {
  if (m_pIterator != nullptr) m_pIterator->AbortIteration();
  FreeAll();
}

tUINT64 CHashTable::BasicHashFunction(const void* pData, size_t nData, tUINT64 hash) {
  const unsigned char* p = static_cast<const unsigned char*>(pData);
  for (size_t i = 0; i < nData; ++i) {
    // Bytes count as signed: 0x80..0xFF subtract.
    hash += static_cast<tUINT64>(static_cast<tINT64>(static_cast<tINT8>(p[i])));
    hash += hash << 10;
    hash ^= hash >> 6;
  }
  hash += hash << 3;
  hash ^= hash >> 11;
  hash += hash << 15;
  return hash;
}

tUINT64 CHashTable::CalculateHash(const void* pData, size_t nData, tHashTableOperation op) const {
  if (m_HashCallback != nullptr) return m_HashCallback(pData, nData, m_pUserContext, op);
  return BasicHashFunction(pData, nData, 0);
}

bool CHashTable::IsIdentical(const void* pData1, size_t nData1, const void* pData2, size_t nData2,
                             tHashTableOperation op) const {
  if (m_IdentityCallback != nullptr)
    return m_IdentityCallback(pData1, nData1, pData2, nData2, m_pUserContext, op);
  return nData1 == nData2 && (nData1 == 0 || std::memcmp(pData1, pData2, nData1) == 0);
}

const void* CHashTable::RecordOf(const tHashTableSlot* slot) const {
  if (slot->nData <= m_NominalDataSize) return slot->Data;
  void* block;
  std::memcpy(&block, slot->Data, sizeof block);
  return block;
}

// ---------------------------------------------------------------------------
// Arrays

namespace {

// A mapped array holds the only pointers to its chained slots and to the
// records kept outside their slots. The leak checker of a sanitizer build
// scans the heap, the stacks and the globals but not anonymous mappings, so
// the array is shown to it as a root region for as long as it is mapped;
// otherwise every chained slot would be reported lost.
void ShowToLeakChecker(void* p, size_t length) {
#ifdef CLIB_LEAK_CHECKER
  __lsan_register_root_region(p, length);
#else
  (void)p;
  (void)length;
#endif
}

void HideFromLeakChecker(void* p, size_t length) {
#ifdef CLIB_LEAK_CHECKER
  __lsan_unregister_root_region(p, length);
#else
  (void)p;
  (void)length;
#endif
}

}  // namespace

size_t CHashTable::ArrayBytes(const tHashTableData& t) const {
  return static_cast<size_t>(t.nSlotsAllocated) * m_SlotSize;  // checked when allocated
}

size_t CHashTable::ReleasedBytes(const tHashTableData& t) const {
  if (ArrayBytes(t) < kMappedArrayBytes) return 0;
  const size_t swept = static_cast<size_t>(t.LastSlotTransitioned) * m_SlotSize;
  return swept / ReleasePiece() * ReleasePiece();
}

bool CHashTable::AllocateArray(tHashTableData& t, tUINT64 nSlots) {
  if (m_SlotSize == 0 || nSlots == 0 || nSlots > (SIZE_MAX - PageSize()) / m_SlotSize) return false;
  const size_t bytes = static_cast<size_t>(nSlots) * m_SlotSize;
  void* p;
  if (bytes >= kMappedArrayBytes) {
    p = mmap(nullptr, MappedLength(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1,
             0);
    if (p == MAP_FAILED) return false;
    if (bytes >= kHugeArrayBytes) madvise(p, MappedLength(bytes), MADV_HUGEPAGE);
    ShowToLeakChecker(p, MappedLength(bytes));
  } else {
    p = std::calloc(bytes, 1);
    if (p == nullptr) return false;
  }
  t.pData = static_cast<unsigned char*>(p);
  t.nItems = 0;
  SetHashBuckets(t, nSlots);
  t.LastSlotTransitioned = 0;
  t.FirstSlotInUse = nSlots;  // none
  return true;
}

void CHashTable::FreeArray(tHashTableData& t) {
  if (t.pData != nullptr) {
    const size_t bytes = ArrayBytes(t);
    if (bytes >= kMappedArrayBytes) {
      const size_t released = ReleasedBytes(t);
      const size_t length = MappedLength(bytes);
      HideFromLeakChecker(t.pData, length);
      if (released < length) munmap(t.pData + released, length - released);
    } else {
      std::free(t.pData);
    }
  }
  t = tHashTableData();
}

void CHashTable::ReleaseSwept(tHashTableData& t, tUINT64 sweptBefore) {
  if (t.pData == nullptr || ArrayBytes(t) < kMappedArrayBytes) return;
  tHashTableData before = t;
  before.LastSlotTransitioned = sweptBefore;
  const size_t from = ReleasedBytes(before), to = ReleasedBytes(t);
  // Whole pieces below the sweep hold empty buckets that nothing reads again.
  if (to > from) munmap(t.pData + from, to - from);
}

void CHashTable::ReleaseRecord(tHashTableSlot* slot) {
  if (slot->nData > m_NominalDataSize && (slot->Flags & kHashSlotMoved) == 0) {
    std::free(RecordOf(slot));
  }
  slot->nData = 0;
}

void CHashTable::FreeAll() {
  for (tHashTableData* t : {&m_PreviousTable, &m_CurrentTable}) {
    for (tUINT64 b = t->LastSlotTransitioned; t->pData != nullptr && b < t->nSlotsAllocated; ++b) {
      tHashTableSlot* head = SlotAt(*t, b);
      if ((head->Flags & kHashSlotInUse) == 0) continue;
      ReleaseRecord(head);
      for (tHashTableSlot* s = head->pChain; s != nullptr;) {
        tHashTableSlot* next = s->pChain;
        ReleaseRecord(s);
        std::free(s);
        s = next;
      }
    }
    FreeArray(*t);
  }
}

// ---------------------------------------------------------------------------
// Slot search

tHashTableSlot* CHashTable::FindSlot(const tHashTableData& t, tUINT64 hash, const void* pKey,
                                     size_t KeyLen, tHashTableOperation op) const {
  if (t.nSlotsAllocated == 0 || t.nItems == 0) return nullptr;
  const tUINT64 bucket = HashBucketOf(t, hash);
  if (bucket < t.LastSlotTransitioned) return nullptr;  // swept: empty
  tHashTableSlot* s = SlotAt(t, bucket);
  if ((s->Flags & kHashSlotInUse) == 0) return nullptr;
  // A head whose hash differs cannot match: the walk starts at the next slot
  // then, chosen without a branch. In a full table the head and the slot
  // after it hold nine records in ten, so the one branch that waits for the
  // head to come from memory is mostly guessed right.
  tHashTableSlot* const next = s->pChain;
  const uintptr_t skip = uintptr_t(0) - uintptr_t(s->HashCode != hash && next != nullptr);
  s = reinterpret_cast<tHashTableSlot*>((reinterpret_cast<uintptr_t>(s) & ~skip) |
                                        (reinterpret_cast<uintptr_t>(next) & skip));
  for (; s != nullptr && (s->Flags & kHashSlotInUse) != 0; s = s->pChain) {
    // The stored hash settles most mismatches without the identity callback.
    if (s->HashCode == hash && IsIdentical(pKey, KeyLen, RecordOf(s), s->nData, op)) return s;
  }
  return nullptr;
}

tHashTableSlot* CHashTable::FindSlot(const void* pKey, size_t KeyLen) const {
  if (pKey == nullptr && KeyLen != 0) return nullptr;
  if (m_CurrentTable.nItems == 0 && m_PreviousTable.nItems == 0) return nullptr;
  const tUINT64 hash = CalculateHash(pKey, KeyLen, eHTOLookup);
  tHashTableSlot* s = FindSlot(m_PreviousTable, hash, pKey, KeyLen, eHTOLookup);
  return s != nullptr ? s : FindSlot(m_CurrentTable, hash, pKey, KeyLen, eHTOLookup);
}

tHashTableSlot* CHashTable::GetSlot(tHashTableData& t, tUINT64 hash, const void* pKey,
                                    size_t KeyLen, tHashTableOperation op, bool* pDeleted) {
  if (t.nSlotsAllocated == 0) return nullptr;
  if (op != eHTOCreate && op != eHTOMigrate && t.nItems == 0) return nullptr;
  const tUINT64 bucket = HashBucketOf(t, hash);
  // Swept buckets of a draining array are empty (and maybe unmapped). Only
  // lookups and deletions reach a draining array.
  if (bucket < t.LastSlotTransitioned) return nullptr;
  tHashTableSlot* head = SlotAt(t, bucket);

  if (op != eHTOMigrate) {
    tHashTableSlot* prev = nullptr;
    for (tHashTableSlot* s = head; s != nullptr && (s->Flags & kHashSlotInUse) != 0;
         prev = s, s = s->pChain) {
      if (!IsIdentical(pKey, KeyLen, RecordOf(s), s->nData, op)) continue;
      if (op != eHTODelete) return s;
      FreeSlot(t, s, prev);
      if (pDeleted != nullptr) *pDeleted = true;
      return nullptr;
    }
  }
  if (op == eHTOLookup || op == eHTODelete) return nullptr;

  if (bucket < t.FirstSlotInUse) t.FirstSlotInUse = bucket;
  if ((head->Flags & kHashSlotInUse) != 0) {
    // The bucket's head moves into a new chained slot so that the new record
    // can take the array slot.
    auto* moved = static_cast<tHashTableSlot*>(std::malloc(m_SlotSize));
    if (moved == nullptr) return nullptr;
    std::memcpy(moved, head, m_SlotSize);
    std::memset(head, 0, m_SlotSize);
    head->pChain = moved;
    if (m_pIterator != nullptr) m_pIterator->SlotMoved(head, moved);
  } else {
    std::memset(head, 0, m_SlotSize);
  }
  head->Flags = kHashSlotInUse;
  head->HashCode = hash;
  ++t.nItems;
  return head;
}

tHashTableSlot* CHashTable::GetSlot(const void* pKey, size_t KeyLen, tHashTableOperation op,
                                    bool* pDeleted) {
  const tUINT64 hash = CalculateHash(pKey, KeyLen, op);
  // A key lives in one array only; an existing record in the previous array
  // is replaced where it is.
  tHashTableSlot* s =
      GetSlot(m_PreviousTable, hash, pKey, KeyLen, op == eHTOCreate ? eHTOLookup : op, pDeleted);
  if (s != nullptr || (pDeleted != nullptr && *pDeleted)) return s;
  return GetSlot(m_CurrentTable, hash, pKey, KeyLen, op, pDeleted);
}

void CHashTable::FreeSlot(tHashTableData& t, tHashTableSlot* slot, tHashTableSlot* prev) {
  ReleaseRecord(slot);
  if (prev != nullptr) {
    // A chained slot: unlink it.
    prev->pChain = slot->pChain;
    if (m_pIterator != nullptr) m_pIterator->SlotFreed(slot, slot->pChain);
    std::free(slot);
  } else if (slot->pChain != nullptr) {
    // The array slot takes over the next record of its bucket.
    tHashTableSlot* next = slot->pChain;
    std::memcpy(slot, next, m_SlotSize);
    if (m_pIterator != nullptr) m_pIterator->SlotMoved(next, slot);
    std::free(next);
  } else {
    std::memset(slot, 0, m_SlotSize);
    if (m_pIterator != nullptr) m_pIterator->SlotFreed(slot, nullptr);
  }
  --t.nItems;
  if (t.nItems == 0) t.FirstSlotInUse = t.nSlotsAllocated;
}

// ---------------------------------------------------------------------------
// Growth

bool CHashTable::TransitionSome(tHashTableData& from, tHashTableData& to) {
  if (m_pIterator != nullptr) return false;
  if (from.pData == nullptr) return true;
  int budget = kTransitionBatch;
  const tUINT64 sweptBefore = from.LastSlotTransitioned;
  bool ok = true;
  // The sweep only moves forward: no record is ever added to a draining
  // array, so every bucket below LastSlotTransitioned stays empty.
  for (tUINT64 scanned = 0; from.nItems > 0 && budget > 0 && scanned < kTransitionScanLimit &&
                            from.LastSlotTransitioned < from.nSlotsAllocated;
       ++scanned) {
    const tUINT64 bucket = from.LastSlotTransitioned;
    tHashTableSlot* head = SlotAt(from, bucket);
    while ((head->Flags & kHashSlotInUse) != 0 && budget > 0) {
      tHashTableSlot* dst = GetSlot(to, head->HashCode, nullptr, 0, eHTOMigrate);
      if (dst == nullptr) {
        ok = false;
        break;
      }
      dst->nData = head->nData;
      std::memcpy(dst->Data, head->Data, m_SlotSize - kDataOffset);
      // The record (or its block) now belongs to dst.
      head->Flags |= kHashSlotMoved;
      FreeSlot(from, head, nullptr);
      --budget;
    }
    if ((head->Flags & kHashSlotInUse) != 0) break;  // the batch ended inside this bucket
    from.LastSlotTransitioned = bucket + 1;
  }
  ReleaseSwept(from, sweptBefore);
  if (from.nItems == 0) {
    FreeArray(from);
  } else if (from.LastSlotTransitioned >= from.nSlotsAllocated) {
    ok = false;  // cannot happen (the sweep passed every record); never loop on it
  }
  return ok;
}

bool CHashTable::TestLoadFactor() {
  if (m_PreviousTable.pData != nullptr) TransitionSome(m_PreviousTable, m_CurrentTable);
  if (m_CurrentTable.pData == nullptr) {
    if (m_nEntryEstimate == UINT64_MAX) return false;
    if (!AllocateArray(m_CurrentTable, m_nEntryEstimate + 1)) return false;
  }
  const tUINT64 nSlots = m_CurrentTable.nSlotsAllocated;
  if (!OverLoaded(m_CurrentTable.nItems, m_LoadFactor, nSlots)) return true;
  if (nSlots > UINT64_MAX / 2) return true;

  // The previous array must be empty before the current one can take its
  // place. After a doubling it normally is: the records it held were moved
  // by the Adds that filled the new array.
  while (m_PreviousTable.pData != nullptr) {
    if (m_PreviousTable.nItems == 0) {
      // Emptied by removals while an iterator held back the transitions.
      FreeArray(m_PreviousTable);
      if (m_pIterator != nullptr) m_pIterator->PreviousArrayFreed();
      break;
    }
    if (!TransitionSome(m_PreviousTable, m_CurrentTable)) return true;
  }
  tHashTableData bigger = tHashTableData();
  // Out of memory: keep filling the current array beyond its load factor.
  if (!AllocateArray(bigger, nSlots * 2)) return true;
  m_PreviousTable = m_CurrentTable;
  m_PreviousTable.LastSlotTransitioned = 0;
  m_CurrentTable = bigger;
  if (m_pIterator != nullptr) m_pIterator->TablesRotated();
  return true;
}

// ---------------------------------------------------------------------------
// Records

bool CHashTable::Add(const void* pData, size_t nData) {
  if (pData == nullptr && nData != 0) return false;
  if (!TestLoadFactor()) return false;
  void* block = nullptr;
  if (nData > m_NominalDataSize) {
    block = std::malloc(nData);
    if (block == nullptr) return false;
    std::memcpy(block, pData, nData);
  }
  tHashTableSlot* slot = GetSlot(pData, nData, eHTOCreate);
  if (slot == nullptr) {
    std::free(block);
    return false;
  }
  ReleaseRecord(slot);  // the record replaced, if any
  slot->Flags = kHashSlotInUse;
  slot->nData = nData;
  if (block != nullptr) {
    std::memcpy(slot->Data, &block, sizeof block);
  } else if (nData != 0) {
    std::memcpy(slot->Data, pData, nData);
  }
  return true;
}

bool CHashTable::Remove(const void* pData, size_t nData) {
  if (pData == nullptr && nData != 0) return false;
  if (m_PreviousTable.pData != nullptr) TransitionSome(m_PreviousTable, m_CurrentTable);
  bool deleted = false;
  GetSlot(pData, nData, eHTODelete, &deleted);
  return deleted;
}

bool CHashTable::Lookup(const void* pKey, size_t KeyLen, void* pValue, size_t nData) const {
  const tHashTableSlot* s = FindSlot(pKey, KeyLen);
  if (s == nullptr) return false;
  if (pValue == nullptr) return true;
  if (s->nData != nData) return false;
  if (nData != 0) std::memcpy(pValue, RecordOf(s), nData);
  return true;
}

bool CHashTable::Lookup(const void* pKey, size_t KeyLen, void* pValue, size_t* pnData) const {
  const size_t capacity = pnData != nullptr ? *pnData : 0;
  const tHashTableSlot* s = FindSlot(pKey, KeyLen);
  if (pnData != nullptr) *pnData = s != nullptr ? s->nData : 0;
  if (s == nullptr) return false;
  if (pValue == nullptr) return true;
  if (s->nData > capacity) return false;
  if (s->nData != 0) std::memcpy(pValue, RecordOf(s), s->nData);
  return true;
}

void* CHashTable::LookupPtr(const void* pKey, size_t KeyLen, size_t* pnData) const {
  tHashTableSlot* s = FindSlot(pKey, KeyLen);
  if (pnData != nullptr) *pnData = s != nullptr ? s->nData : 0;
  return s != nullptr ? RecordOf(s) : nullptr;
}

bool CHashTable::KeyExists(const void* pKey, size_t KeyLen) const {
  return FindSlot(pKey, KeyLen) != nullptr;
}

tUINT64 CHashTable::Count() const { return m_PreviousTable.nItems + m_CurrentTable.nItems; }

bool CHashTable::Pop(void* pValue, size_t* pnData) {
  const size_t capacity = pnData != nullptr ? *pnData : 0;
  for (tHashTableData* t : {&m_PreviousTable, &m_CurrentTable}) {
    if (t->nItems == 0) continue;
    const tUINT64 first =
        t->FirstSlotInUse > t->LastSlotTransitioned ? t->FirstSlotInUse : t->LastSlotTransitioned;
    for (tUINT64 b = first; b < t->nSlotsAllocated; ++b) {
      tHashTableSlot* head = SlotAt(*t, b);
      if ((head->Flags & kHashSlotInUse) == 0) continue;
      t->FirstSlotInUse = b;
      if (pnData != nullptr) *pnData = head->nData;
      if (pValue != nullptr) {
        if (head->nData > capacity) return false;
        if (head->nData != 0) std::memcpy(pValue, RecordOf(head), head->nData);
      }
      FreeSlot(*t, head, nullptr);
      return true;
    }
  }
  if (pnData != nullptr) *pnData = 0;
  return false;
}

size_t CHashTable::GetMemoryUsage() const {
  size_t total = sizeof(*this);
  for (const tHashTableData* t : {&m_PreviousTable, &m_CurrentTable}) {
    if (t->pData == nullptr) continue;
    total += ArrayBytes(*t) - ReleasedBytes(*t);
    for (tUINT64 b = t->LastSlotTransitioned; b < t->nSlotsAllocated; ++b) {
      const tHashTableSlot* head = SlotAt(*t, b);
      if ((head->Flags & kHashSlotInUse) == 0) continue;
      for (const tHashTableSlot* s = head; s != nullptr; s = s->pChain) {
        if (s != head) total += m_SlotSize;
        if (s->nData > m_NominalDataSize) total += s->nData;
      }
    }
  }
  return total;
}

// ---------------------------------------------------------------------------
// CHashTableIterator

bool CHashTableIterator::Connect(CHashTable* table) {
  AbortIteration();
  if (table == nullptr || table->m_pIterator != nullptr) return false;
  table->m_pIterator = this;
  m_pTable = table;
  m_Table = 0;
  m_Bucket = 0;
  m_pNext = nullptr;
  return true;
}

void CHashTableIterator::AbortIteration() {
  if (m_pTable != nullptr && m_pTable->m_pIterator == this) m_pTable->m_pIterator = nullptr;
  m_pTable = nullptr;
  m_pNext = nullptr;
}

void CHashTableIterator::PreviousArrayFreed() {
  if (m_Table == 0) {
    // It was empty: the current array, all unvisited, is next.
    m_Table = 1;
    m_Bucket = 0;
    m_pNext = nullptr;
  }
}

void CHashTableIterator::TablesRotated() {
  // The previous array was freed first (PreviousArrayFreed), so the iterator
  // is in the array that is now the previous one; it stays where it is.
  m_Table = 0;
}

bool CHashTableIterator::Settle() {
  while (m_pTable != nullptr) {
    if (m_pNext != nullptr && (m_pNext->Flags & kHashSlotInUse) != 0) return true;
    m_pNext = nullptr;
    const tHashTableData& t = m_Table == 0 ? m_pTable->m_PreviousTable : m_pTable->m_CurrentTable;
    if (m_Bucket < t.LastSlotTransitioned) m_Bucket = t.LastSlotTransitioned;  // swept: empty
    if (m_Bucket < t.nSlotsAllocated) {
      m_pNext = m_pTable->SlotAt(t, m_Bucket++);
    } else if (m_Table == 0) {
      m_Table = 1;
      m_Bucket = 0;
    } else {
      AbortIteration();
    }
  }
  return false;
}

void* CHashTableIterator::GetNextPtr(size_t* pnData) {
  if (!Settle()) {
    if (pnData != nullptr) *pnData = 0;
    return nullptr;
  }
  tHashTableSlot* s = m_pNext;
  m_pNext = s->pChain;
  if (pnData != nullptr) *pnData = s->nData;
  return m_pTable->RecordOf(s);
}

bool CHashTableIterator::GetNext(void* pValue, size_t* pnData) {
  const size_t capacity = pnData != nullptr ? *pnData : 0;
  if (!Settle()) {
    if (pnData != nullptr) *pnData = 0;
    return false;
  }
  const tHashTableSlot* s = m_pNext;
  if (pnData != nullptr) *pnData = s->nData;
  if (pValue != nullptr) {
    if (s->nData > capacity) return false;
    if (s->nData != 0) std::memcpy(pValue, m_pTable->RecordOf(s), s->nData);
  }
  m_pNext = s->pChain;
  return true;
}

bool CHashTableIterator::Skip() {
  if (!Settle()) return false;
  m_pNext = m_pNext->pChain;
  return true;
}
