// Resource forks: changes in memory, the commit that writes them, and new
// empty forks.
//
// Every change works on the in-memory lists (rezfmt.h) and sets
// ResMapChanged; new or changed data waits in the resources' cached handles,
// marked changed; a removed resource leaves a reference marked deleted at
// the end of the reference list, so that the commit knows where its block
// was. A change checks the map afterwards (CheckIntegrity) and answers
// ermRezMemCorrupt when it fails; inside a batch (BeginChanges) the check
// waits for the batch's end or the next commit. Capacity is checked before anything is
// changed, so a change refused for lack of memory or room leaves the map as
// it was.
//
// The commit (Commit) writes in this order:
//   1. survey: every block that has data in the file, taken in offset order,
//      is read for its length and checked: inside the data area, not
//      overlapping the block before. Nothing is written unless all pass.
//   2. compaction, in offset order, with a write position W from data offset
//      0: removed blocks are dropped, kept blocks slide down to W, changed
//      data that fits its old block is written in place (at W), grown data
//      is left for step 3. Once anything has moved every later block moves.
//   3. append, in reference order: each still-changed resource (new or
//      grown) is written at W, while W is below 0xFFFFFF; one that is not
//      stays pending with data offset 0xFFFFFF and the commit answers
//      ermRezTooLarge.
//   4. deleted references leave the list; then, when anything moved or the
//      map changed, the map, the map header and the header are written, in
//      that order, and the file is cut after the map.
// A fork whose blocks already follow each other from data offset 0 and that
// has no pending change is left untouched.
#include "rez/rezfmt.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>

#include "base/bigendian.h"

namespace {

constexpr int kCopyBufferSize = 10240;       // bytes moved per read and write
constexpr tINT32 kHeaderSize = 16;
constexpr tINT64 kMaxDataOffset = 0xFFFFFF;  // data offsets are 24 bits; this one means none
constexpr tINT64 kMapOverhead = 30 + 0xFFFF + 0x8000 + 256;  // the largest map the header allows
constexpr tINT64 kMaxMapListBytes = 0xFFFF - 30;  // types and references: NameListOffset is 16 bits
constexpr size_t kMaxNameListStart = INT16_MAX;   // NameOffset is signed 16 bits



}  // namespace

// ---- Changes ------------------------------------------------------------------------

tRezErr CRezFmt::AfterChange() {
  ResMapChanged = true;
  InvalidateIndex();
  if (ChangeBatches > 0) {
    CheckOwed = true;
    return 0;
  }
  return CheckIntegrity() != 0 ? tRezErr(ermRezMemCorrupt) : tRezErr(0);
}

tRezErr CRezFmt::EndChanges() {
  if (ChangeBatches > 0) --ChangeBatches;
  if (ChangeBatches > 0 || !CheckOwed) return 0;
  CheckOwed = false;
  return CheckIntegrity() != 0 ? tRezErr(ermRezMemCorrupt) : tRezErr(0);
}

// Adds a reference: at the end of its type's group, or at the end of the
// reference list under a new type. Checks nothing about the map afterwards;
// the callers do.
tRezErr CRezFmt::AddRez(ZQHandle h, tUINT32 code, tINT16 ID, const unsigned char* pName,
                        tUINT8 Attrs, tUINT32 DataOffset, int* pNewIndex) {
  const int t = LookupType(code);
  const bool newType = t < 0;
  const tINT64 listBytes = 8 * (tINT64(Types.size()) + (newType ? 1 : 0)) +
                           12 * (tINT64(Refs.size()) + 1);
  if (listBytes > kMaxMapListBytes) return ermRezTooLarge;
  if (pName != nullptr && NameList.size() > kMaxNameListStart) return ermRezTooLarge;
  int first = 0, count = 0;
  if (!newType && !GroupOf(t, &first, &count)) return ermRezMemCorrupt;
  if (!Reserve(Refs, Refs.size() + 1) || !Reserve(Types, Types.size() + 1) ||
      (pName != nullptr && !Reserve(NameList, NameList.size() + pName[0] + 1)))
    return ermNoMemory;

  const int at = newType ? int(Refs.size()) : first + count;
  Refs.insert(Refs.begin() + at, RefEntry{ID, -1, Attrs, DataOffset, h});
  for (size_t k = 0; k < Types.size(); ++k)
    if (int(k) != t && Types[k].First >= at) ++Types[k].First;
  if (newType)
    Types.push_back(TypeEntry{code, at, 1});
  else
    ++Types[t].Count;
  if (pName != nullptr) {
    Refs[at].NameOffset = tINT16(NameList.size());
    NameList.insert(NameList.end(), pName, pName + 1 + pName[0]);
  }
  if (pNewIndex != nullptr) *pNewIndex = at;
  ResMapChanged = true;
  InvalidateIndex();
  return 0;
}

// Removes the name entry at `nameOffset` and closes its gap.
void CRezFmt::DeleteName(int nameOffset) {
  const unsigned char* name;
  if (!NameAt(nameOffset, &name)) return;
  const int n = name[0] + 1;
  NameList.erase(NameList.begin() + nameOffset, NameList.begin() + nameOffset + n);
  for (RefEntry& ref : Refs)
    if (ref.NameOffset != -1 && ref.NameOffset >= nameOffset) ref.NameOffset = tINT16(ref.NameOffset - n);
  ResMapChanged = true;
  InvalidateIndex();
}

// Removes reference `ref` from the list and from type `type`'s group, and the
// type when it was its last reference.
tRezErr CRezFmt::DeleteReferenceAndType(int type, int ref) {
  int first, count;
  if (!GroupOf(type, &first, &count) || ref < first || ref >= first + count)
    return ermRezMemCorrupt;
  Refs.erase(Refs.begin() + ref);
  if (--Types[type].Count == 0) Types.erase(Types.begin() + type);
  for (TypeEntry& t : Types)
    if (t.First > ref) --t.First;
  ResMapChanged = true;
  InvalidateIndex();
  return 0;
}

tRezErr CRezFmt::AddResource(ZQHandle h, tINT32 RezType, int ID, const unsigned char* pNewName) {
  if (!MapLoaded) return fsNotOpen;
  if (!FitsID(ID)) return fsProgramError;
  tRezErr err = AddRez(h, tUINT32(RezType), tINT16(ID), pNewName, kAttrChanged, kNoData, nullptr);
  if (err != 0) return err;  // the handle stays the caller's
  // Pending data must survive a purge of the whole heap.
  if (h != 0) ZQNoPurge(h);
  return AfterChange();
}

tRezErr CRezFmt::RemoveResource(tINT32 RezType, int ID) {
  const int r = LookupReference(tUINT32(RezType), ID, nullptr);
  if (r < 0) return ermResourceNotFound;
  if (!Reserve(Refs, Refs.size() + 1)) return ermNoMemory;
  ZQDispose(&Refs[r].h);
  DeleteName(Refs[r].NameOffset);
  Refs[r].NameOffset = -1;
  RefEntry gone = Refs[r];
  tRezErr err = DeleteReferenceAndType(LookupType(tUINT32(RezType)), r);
  if (err != 0) return err;
  // A block in the file leaves a deleted reference behind so that the commit
  // can close its gap; data never written leaves nothing.
  if (gone.DataOffset != kNoData) {
    gone.Attrs = tUINT8((gone.Attrs | kAttrDeleted) & ~kAttrChanged);
    Refs.push_back(gone);
  }
  return AfterChange();
}

tRezErr CRezFmt::SetRezName(tINT32 RezType, int ID, const unsigned char* pNewName) {
  const int r = LookupReference(tUINT32(RezType), ID, nullptr);
  if (r < 0) return ermResourceNotFound;
  const bool named = pNewName != nullptr && pNewName[0] != 0;
  if (named) {
    const unsigned char* old;
    const size_t kept = NameList.size() - (NameAt(Refs[r].NameOffset, &old) ? old[0] + 1 : 0);
    if (kept > kMaxNameListStart) return ermRezTooLarge;
    if (!Reserve(NameList, kept + pNewName[0] + 1)) return ermNoMemory;
  }
  DeleteName(Refs[r].NameOffset);
  Refs[r].NameOffset = -1;
  if (named) {
    Refs[r].NameOffset = tINT16(NameList.size());
    NameList.insert(NameList.end(), pNewName, pNewName + 1 + pNewName[0]);
  }
  return AfterChange();
}

tRezErr CRezFmt::SetRezID(tINT32 RezType, int ID, int NewID) {
  if (!FitsID(NewID)) return fsProgramError;
  const int r = LookupReference(tUINT32(RezType), ID, nullptr);
  if (r < 0) return ermResourceNotFound;
  Refs[r].ID = tINT16(NewID);
  InvalidateIndex();
  return AfterChange();
}

// The new reference is added before the old one goes, so that a refusal
// (no room, no memory) leaves everything as it was; the result is the same
// as taking the old name out first.
tRezErr CRezFmt::SetRezType(tINT32 RezType, int ID, tINT32 NewType) {
  const int r = LookupReference(tUINT32(RezType), ID, nullptr);
  if (r < 0) return ermResourceNotFound;
  const RefEntry old = Refs[r];
  Str255 name;
  const unsigned char* stored;
  const bool named = NameAt(old.NameOffset, &stored);
  if (named) std::memcpy(name, stored, size_t(stored[0]) + 1);

  int at;
  tRezErr err = AddRez(old.h, tUINT32(NewType), old.ID, named ? name : nullptr, old.Attrs,
                       old.DataOffset, &at);
  if (err != 0) return err;
  const int was = at <= r ? r + 1 : r;
  Refs[was].h = 0;  // the data handle moved to the new reference
  DeleteName(Refs[was].NameOffset);
  Refs[was].NameOffset = -1;
  err = DeleteReferenceAndType(LookupType(tUINT32(RezType)), was);
  if (err != 0) return err;
  return AfterChange();
}

tRezErr CRezFmt::ChangedResource(tINT32 RezType, int ID) {
  const int r = LookupReference(tUINT32(RezType), ID, nullptr);
  if (r < 0) return ermResourceNotFound;
  RefEntry& ref = Refs[r];
  if (ref.h == 0 && (ref.Attrs & kAttrChanged)) return 0;  // pending already, nothing to load
  if (ref.h == 0 || ZQIsPurged(ref.h)) {
    tRezErr err = ReadBlockInto(ref, &ref.h, ref.h != 0);
    if (err != 0) return err;
  }
  ZQNoPurge(ref.h);
  ref.Attrs |= kAttrChanged;
  return 0;
}

int CRezFmt::IsChanged() {
  if (ResMapChanged) return 1;
  for (const RefEntry& ref : Refs)
    if (ref.Attrs & (kAttrChanged | kAttrDeleted)) return 1;
  return 0;
}

// ---- The charset resource ------------------------------------------------------------

tRezErr CRezFmt::SetSrcCharset(tZQCharset Charset) { return SetRezFileCharset(Charset, 0); }

tRezErr CRezFmt::SetLegacyCharset(tZQCharset Charset) { return SetRezFileCharset(Charset, 1); }

tRezErr CRezFmt::SetRezFileCharset(tZQCharset Charset, int ResourceID) {
  SrcCharset = Charset;
  if (!MapLoaded) return fsNotOpen;
  unsigned char code[2];
  be::Store16(code, tUINT16(Charset));
  const int r = LookupReference(tUINT32(kRezCharsetType), ResourceID, nullptr);
  if (r >= 0) {
    // The old value is overwritten whole: no need to read it first.
    RefEntry& ref = Refs[r];
    if (ref.h == 0) {
      ref.h = ZQNewHandleEx(2);
      if (ref.h == 0) return ermNoMemory;
    } else if (ZQReallocHandle(ref.h, 2) != memNoErr) {
      return ermNoMemory;
    }
    if (ZQPtrToXHandle(code, ref.h, 2) != memNoErr) return ermNoMemory;
    ZQNoPurge(ref.h);
    ref.Attrs |= kAttrChanged;
  } else {
    ZQHandle h = 0;
    if (ZQPtrToHandle(code, &h, 2) != memNoErr) return ermNoMemory;
    tRezErr err = AddResource(h, kRezCharsetType, ResourceID, nullptr);
    if (err != 0 && err != ermRezMemCorrupt) {
      ZQDispose(&h);
      return err;
    }
    if (err != 0) return err;
  }
  return Commit();
}

// ---- Commit ------------------------------------------------------------------------------

tRezErr CRezFmt::Commit() {
  if (pFile == nullptr) return fsNotFound;
  if (!MapLoaded) return fsNotOpen;
  if (ReadOnly) return fsAccessDenied;
  // A map changed inside a batch that is still open is checked now, before
  // anything is written.
  if (CheckOwed) {
    CheckOwed = false;
    if (CheckIntegrity() != 0) return ermRezMemCorrupt;
  }

  std::vector<int> order;
  std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[kCopyBufferSize]);
  if (!Reserve(order, Refs.size()) || buffer == nullptr) return ermNoMemory;
  for (size_t r = 0; r < Refs.size(); ++r) order.push_back(int(r));
  // The comparator holds this object, not a process-wide pointer to the list
  // being sorted, so commits of different objects may run at the same time.
  // Equal offsets (blocks not written yet) keep their list order.
  std::sort(order.begin(), order.end(), [this](int a, int b) {
    if (Refs[a].DataOffset != Refs[b].DataOffset) return Refs[a].DataOffset < Refs[b].DataOffset;
    return a < b;
  });

  tINT64 W = 0;
  bool tooLarge = false;
  tRezErr err = CompactData(order, buffer.get(), &W);
  if (err == 0) err = AppendChangedData(&W, &tooLarge);
  if (err == 0) {
    DropDeletedRefs();
    if (ResMapChanged) err = WriteMap(W);
  }
  buffer.reset();
  order.clear();

  if (CheckIntegrity() != 0 && err == 0) return ermRezMemCorrupt;
  if (err != 0) return err;
  return tooLarge ? tRezErr(ermRezTooLarge) : tRezErr(0);
}

tRezErr CRezFmt::CompactData(const std::vector<int>& order, unsigned char* buffer, tINT64* pW) {
  // Survey: the stored length of every block, each checked before anything
  // is written. A block must lie in the data area and must not overlap the
  // block before it; moving a block down can then never overwrite a block
  // not yet moved.
  // Data written inside the header would be overwritten by it at the end.
  if (ResHeader.ResDataOffset < kHeaderSize) return ermRezFileCorrupt;
  std::vector<tUINT32> lengths;
  if (!Reserve(lengths, Refs.size())) return ermNoMemory;
  lengths.assign(Refs.size(), 0);
  tINT64 end = 0;
  for (int r : order) {
    const RefEntry& ref = Refs[r];
    if (ref.DataOffset == kNoData) continue;
    tINT64 pos;
    tUINT32 len;
    tRezErr err = ReadBlockInfo(ref.DataOffset, &pos, &len);
    if (err != 0) return err;
    Report(5, "CRezFmt: %5d: O=%6ld l=%6ld", int(ref.ID), long(pos - 4), long(len));
    if (ref.DataOffset < end) return ermRezFileCorrupt;
    end = tINT64(ref.DataOffset) + 4 + len;
    lengths[r] = len;
  }

  tINT64 W = 0;
  bool moving = false;
  for (int r : order) {
    RefEntry& ref = Refs[r];
    if (ref.DataOffset == kNoData) continue;
    const tINT64 old = ref.DataOffset;  // >= W: blocks only move down
    const tUINT32 L = lengths[r];
    tINT64 space = 0;
    tRezErr err = 0;
    if (ref.Attrs & kAttrDeleted) {
      moving = true;
    } else if (!(ref.Attrs & kAttrChanged) || ref.h == 0) {
      // Unchanged (or changed data given away: the stored data stays). A gap
      // before the block starts the moving as a removed block does.
      ref.Attrs &= tUINT8(~kAttrChanged);
      if (old != W) moving = true;
      if (moving) {
        err = WriteLengthWord(W, L);
        Report(5, "CRezFmt: L=%ld", long(L));
        Report(5, "CRezFmt: Move %ld from %ld to %ld", long(L), long(old), long(W));
        const tINT64 from = tINT64(ResHeader.ResDataOffset) + old + 4;
        const tINT64 to = tINT64(ResHeader.ResDataOffset) + W + 4;
        for (tINT64 done = 0; err == 0 && done < L;) {
          const tINT64 n = std::min<tINT64>(L - done, kCopyBufferSize);
          err = ReadFork(from + done, buffer, n);
          if (err == fsEOFRead) err = ermRezFileCorrupt;
          Report(5, "CRezFmt: R:%ld@%ld ", long(n), long(from + done));
          if (err == 0) err = WriteFork(to + done, buffer, n);
          Report(5, "CRezFmt: W:%ld@%ld ", long(n), long(to + done));
          done += n;
        }
      }
      space = tINT64(L) + 4;
    } else {
      const size_t S = ZQGetHandleSizeEx(ref.h);
      if (S <= L) {
        if (S != L || moving || old != W) {
          err = WriteLengthWord(W, tUINT32(S));
          moving = true;
        }
        if (err == 0 && S > 0) {
          ZQHandleLock lock(ref.h);
          err = lock.get() == nullptr ? tRezErr(ermNoMemory)
                                      : WriteFork(ResHeader.ResDataOffset + W + 4, lock.get(), tINT64(S));
        }
        Report(5, "CRezFmt: Replace %ld bytes at %ld", long(S), long(W));
        ref.Attrs &= tUINT8(~kAttrChanged);
        space = tINT64(S) + 4;
      } else {
        moving = true;  // grown: written at the end by the append pass
      }
    }
    if (err != 0) return err;
    ref.DataOffset = tUINT32(W);
    W += space;
    if (moving) ResMapChanged = true;
  }
  *pW = W;
  return 0;
}

tRezErr CRezFmt::AppendChangedData(tINT64* pW, bool* tooLarge) {
  tINT64 W = *pW;
  // Room the header's signed 32-bit fields leave for data after W.
  const tINT64 limit = INT32_MAX - kMapOverhead - tINT64(ResHeader.ResDataOffset);
  for (RefEntry& ref : Refs) {
    if (!(ref.Attrs & kAttrChanged) || (ref.Attrs & kAttrDeleted)) continue;
    ResMapChanged = true;
    InvalidateIndex();
    Report(5, "CRezFmt: %5d: ", int(ref.ID));
    const tINT64 S = tINT64(ZQGetHandleSizeEx(ref.h));
    if (W >= kMaxDataOffset || S > INT_MAX || W + 4 + S > limit) {
      *tooLarge = true;
      ref.DataOffset = kNoData;
      Report(5, "CRezFmt: Expanded resource too large");
      continue;
    }
    tRezErr err = WriteLengthWord(W, tUINT32(S));
    if (err == 0 && S > 0) {
      ZQHandleLock lock(ref.h);
      err = lock.get() == nullptr ? tRezErr(ermNoMemory)
                                  : WriteFork(ResHeader.ResDataOffset + W + 4, lock.get(), S);
    }
    if (err != 0) return err;
    Report(5, "CRezFmt: Write %ld bytes @%ld", long(S), long(W));
    ref.Attrs &= tUINT8(~kAttrChanged);
    ref.DataOffset = tUINT32(W);
    W += S + 4;
  }
  *pW = W;
  return 0;
}

// Deleted references belong to no type's group; removing one moves every
// group after it down by one entry.
void CRezFmt::DropDeletedRefs() {
  for (int r = int(Refs.size()) - 1; r >= 0; --r) {
    if (!(Refs[r].Attrs & kAttrDeleted)) continue;
    Report(5, "CRezFmt: %5d: Delref\n", int(Refs[r].ID));
    Refs.erase(Refs.begin() + r);
    for (TypeEntry& t : Types)
      if (t.First > r) --t.First;
    ResMapChanged = true;
    InvalidateIndex();
  }
}

// ---- New forks ----------------------------------------------------------------------------

tRezErr CRezFmt::CreateFile(CFile** ppFile, tINT32 Type, tINT32 Creator) {
  return CreateFile(ppFile, nullptr, nullptr, Type, Creator);
}

tRezErr CRezFmt::CreateFile(CFile** ppFile, const unsigned char* pAppRelDir,
                            const unsigned char* pLastComponent, tINT32 Type, tINT32 Creator) {
  if (ppFile == nullptr) return fsProgramError;
  if (*ppFile == nullptr) return fsNotFound;
  if (*ppFile == pFile) return fsProgramError;
  tRezErr err = CreateSharedFilePriv(*ppFile, pAppRelDir, pLastComponent, Type, Creator);
  if (err != 0) return err;
  OwnsFile = true;
  *ppFile = nullptr;
  return 0;
}

tRezErr CRezFmt::CreateSharedFile(CFile* pSharedFile, tINT32 Type, tINT32 Creator) {
  if (pSharedFile != nullptr && pSharedFile == pFile) return fsProgramError;
  return CreateSharedFilePriv(pSharedFile, nullptr, nullptr, Type, Creator);
}

tRezErr CRezFmt::CreateSharedFilePriv(CFile* pShared, const unsigned char* pAppRelDir,
                                      const unsigned char* pLastComponent, tINT32 Type,
                                      tINT32 Creator) {
  if (pShared == nullptr) return fsNotFound;
  ResetToUnopenedState();
  pFile = pShared;
  ResHeader.ResDataOffset = 256;
  ResHeader.ResMapOffset = 256;
  ResHeader.ResDataLen = 0;
  ResHeader.ResMapLen = 0;
  ResMapHeader = tResMapHeader();

  // A failure to create shows up when the file is opened.
  if (pAppRelDir != nullptr || pLastComponent != nullptr) {
    char dir[256] = {0}, name[256] = {0};
    if (pAppRelDir != nullptr) std::memcpy(dir, pAppRelDir + 1, pAppRelDir[0]);
    if (pLastComponent != nullptr) std::memcpy(name, pLastComponent + 1, pLastComponent[0]);
    pShared->CreateBySearch(pAppRelDir != nullptr ? dir : nullptr, name);
  } else {
    pShared->Create();
  }
  if (Type != 0 || Creator != 0) {
    tGenericFileInfo info{tUINT32(Type), tUINT32(Creator)};
    pShared->SetFileInfo(&info);
  }

  tRezErr err = pShared->Open(fsReadWrite, fsDenyWrite);
  if (err == 0) {
    static const unsigned char kZeros[256] = {0};
    err = WriteFork(0, kZeros, sizeof kZeros);
  }
  if (err == 0) {
    MapLoaded = true;
    ResMapChanged = true;
    InvalidateIndex();
    SrcCharset = kRezSystemCharset;  // a new fork has no charset resource
    err = Commit();
  }
  if (err != 0) {
    pShared->Close();
    pFile = nullptr;  // not owned yet: detached, not disposed
    ResetToUnopenedState();
    return err;
  }
  return 0;
}
