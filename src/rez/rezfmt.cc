// Resource forks: the layout, opening, the integrity check, lookups, loading
// and the map writer. Changes and the commit's data passes are in
// rezcommit.cc.
#include "rez/rezfmt.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstring>

#include "base/bigendian.h"
#include "base/report.h"
#include "base/settings.h"

// ---- The fork layout ----------------------------------------------------------
//
// All integers big-endian; all offsets relative to the start of the fork
// (BaseOffset in the file). A fork is a header, a data area and a map.
//
// Header, 16 bytes at offset 0 (bytes 16 to 255 are zero in forks this code
// creates and are never read):
//
//   OFFSET  WIDTH  FIELD           MEANING
//   0       4      ResDataOffset   start of the data area (256 in new forks)
//   4       4      ResMapOffset    start of the map
//   8       4      ResDataLen      length of the data area
//   12      4      ResMapLen       length of the map
//
// Each field is signed and must lie in [0, fork length].
//
// Data area: blocks, each a 4-byte length and that many bytes of data. A
// reference's data offset is relative to ResDataOffset and points at the
// length word. Blocks this code writes follow each other without gaps from
// data offset 0; a block must lie inside the data area.
//
// Map, at ResMapOffset:
//
//   OFFSET  WIDTH  FIELD              MEANING
//   0       16     ResHdrCopy         the header as written at offset 0; ignored
//   16      4      NextMap            kept as read; 0 in new forks
//   20      2      FileRef            kept as read; 0 in new forks
//   22      2      FileAttrs          kept as read; 0 in new forks
//   24      2      TypeListOffset     unsigned; map offset of the type count (28)
//   26      2      NameListOffset     unsigned; map offset of the name list
//   28      2      TypeCountMinusOne  signed; -1 when the fork is empty
//   T + 2   8 * t  type list          t = TypeCountMinusOne + 1, T = TypeListOffset
//   then    12 * r reference list     r = (NameListOffset - T - 2 - 8t) / 12
//   NameListOffset    name list       to the end of the fork
//
// Type entry, 8 bytes:
//
//   OFFSET  WIDTH  FIELD         MEANING
//   0       4      RType         the type code's characters in reading order
//   4       2      NResMinusOne  signed; references of this type minus one
//   6       2      Offset        unsigned; the type's first reference entry,
//                                from the type count: 2 + 8t + 12 * index
//
// The references of a type are contiguous; the groups need not follow the
// type order.
//
// Reference entry, 12 bytes:
//
//   OFFSET  WIDTH  FIELD       MEANING
//   0       2      ResID       signed resource ID
//   2       2      NameOffset  signed; the name's offset in the name list, -1 none
//   4       1      Attrs       attribute byte (0x02 and 0x80 are this code's
//                              in-memory marks: cleared when read, never written)
//   5       3      DataOffset  the block's data offset; 0xFFFFFF no data yet
//   8       4      hResource   ignored when read; written as 0
//
// Name list: each name a length byte and that many bytes, in the file's
// charset. Every named reference owns one entry and the list holds nothing
// else, so its size is the sum of (length + 1) over the named references.
//
// The charset of the file's strings is the 'ZQcs' resource of ID 0 (2 bytes,
// big-endian); ID 1 holds a legacy charset.

namespace {

constexpr tINT64 kHeaderSize = 16;
constexpr tINT64 kMapHeaderSize = 30;
constexpr tINT64 kTypeEntrySize = 8;
constexpr tINT64 kRefEntrySize = 12;
constexpr tINT64 kMaxNameEntry = 256;           // a length byte and 255 bytes
constexpr tUINT16 kTypeListOffset = 28;         // where this code puts the type count
constexpr tINT64 kMaxNameListOffset = 0xFFFF;   // NameListOffset is 16 bits
constexpr int kDefaultReportLevel = 1;          // below every report: silent

unsigned char UpperASCII(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c; }

// Names are equal when they have the same length and the same bytes after
// mapping ASCII letters to upper case.
bool SameName(const unsigned char* a, const unsigned char* b) {
  if (a[0] != b[0]) return false;
  for (int i = 1; i <= a[0]; ++i)
    if (UpperASCII(a[i]) != UpperASCII(b[i])) return false;
  return true;
}

}  // namespace

// ---- CResFile: no fork ----------------------------------------------------------

tRezErr CResFile::IByFile(CFile**, Boolean) { return fsNotImplemented; }
tRezErr CResFile::CreateFile(CFile**, tINT32, tINT32) { return fsNotImplemented; }
ZQHandle CResFile::GetResource(tINT32, int) { return 0; }
ZQHandle CResFile::GetNamedResource(tINT32, const unsigned char*) { return 0; }
ZQHandle CResFile::GetDetachedResource(tINT32, int) { return 0; }
ZQHandle CResFile::GetDetachedNamedResource(tINT32, const unsigned char*) { return 0; }
tINT64 CResFile::GetResourceSize(tINT32, int) { return -1; }
tRezErr CResFile::EnumResources(tINT32, tEnumResourcesCallback, void*) { return ermResourceNotFound; }
tRezErr CResFile::EnumTypes(tEnumTypesCallback, void*) { return fsNotOpen; }
tRezErr CResFile::GetRezName(tINT32, int, unsigned char* pName) {
  if (pName != nullptr) pName[0] = 0;
  return ermResourceNotFound;
}
tRezErr CResFile::GetRezID(tINT32, const unsigned char*, int*) { return ermResourceNotFound; }
tRezErr CResFile::SetRezName(tINT32, int, const unsigned char*) { return fsNotImplemented; }
tRezErr CResFile::RemoveResource(tINT32, int) { return fsNotImplemented; }
tRezErr CResFile::ChangedResource(tINT32, int) { return fsNotImplemented; }
tRezErr CResFile::AddResource(ZQHandle, tINT32, int, const unsigned char*) { return fsNotImplemented; }
tRezErr CResFile::Commit() { return fsNotImplemented; }
tRezErr CResFile::ReleaseAResource(ZQHandle*) { return ermResourceNotFound; }
void CResFile::PurgeAllResources() {}
tRezErr CResFile::LoadAResource(ZQHandle) { return ermResourceNotFound; }
tRezErr CResFile::SetSrcCharset(tZQCharset Charset) {
  SrcCharset = Charset;
  return 0;
}

// ---- Reports ----------------------------------------------------------------------

void CRezFmt::Report(int level, const char* format, ...) {
  if (level > ZQGetPrivateProfileInt("Debug", "RezTrace", kDefaultReportLevel)) return;
  // Texts that end their own line keep it; every other report is one line.
  size_t n = std::strlen(format);
  bool addLineBreak = n == 0 || format[n - 1] != '\n';
  va_list args;
  va_start(args, format);
  ZQTaskReportV(format, args, addLineBreak);
  va_end(args);
}

// ---- Lifecycle ----------------------------------------------------------------------

CRezFmt::~CRezFmt() { ResetToUnopenedState(); }

void CRezFmt::ResetToUnopenedState() {
  {
    ZQHeapRun run;  // one entry of the allocator's gate for every cached handle
    for (RefEntry& ref : Refs)
      if (ref.h != 0) ZQDispose(&ref.h);
  }
  Types.clear();
  Refs.clear();
  InvalidateIndex();
  NameList.clear();
  ListSlack = 0;
  MapLoaded = false;
  ResMapChanged = false;
  ReadOnly = false;
  ResHeader = tResHeader();
  ResMapHeader = tResMapHeader();
  if (OwnsFile && pFile != nullptr) {
    pFile->Close();
    pFile->Dispose();
  }
  pFile = nullptr;
  OwnsFile = false;
}

void CRezFmt::SetRezBaseOffset(tINT64 Offset, tINT64 theRezLength) {
  BaseOffset = Offset < 0 ? 0 : Offset;
  RezLength = theRezLength < 0 ? -1 : theRezLength;
}

tRezErr CRezFmt::IByFile(CFile** ppFile, Boolean bReadOnly) {
  const bool reopen = ppFile == nullptr;
  CFile* file;
  if (reopen) {
    if (pFile == nullptr || !OwnsFile) return fsProgramError;
    file = pFile;
    OwnsFile = false;  // held here while the state is reset
    pFile = nullptr;
  } else {
    file = *ppFile;
    if (file == nullptr) return fsNotFound;
    if (file == pFile) return fsProgramError;  // reopen with ppFile null instead
  }
  ResetToUnopenedState();
  // The file is opened here with the access this fork needs.
  if (file->IsOpen()) file->Close();

  tRezErr err = bReadOnly ? file->Open(fsRead, fsDenyWrite) : file->OpenExclusive();
  bool fellBack = false;
  if (err != fsOK && !bReadOnly && reopen) {
    err = file->Open(fsRead, fsDenyWrite);
    fellBack = err == fsOK;
  }
  if (err == fsOK) err = IByOpenFile(file);
  if (err != fsOK) {
    file->Close();
    if (reopen) file->Dispose();  // nobody else holds it
    return err;
  }
  OwnsFile = true;
  ReadOnly = bReadOnly || fellBack;
  if (!reopen) *ppFile = nullptr;
  return fellBack ? fsCannotOpen : tRezErr(0);
}

tRezErr CRezFmt::IByOpenFile(CFile* pSharedFile) {
  if (pSharedFile == nullptr) return fsNotFound;
  bool wasOwned = false;
  if (pSharedFile == pFile) {  // reading its own file again: keep it
    wasOwned = OwnsFile;
    OwnsFile = false;
  }
  ResetToUnopenedState();
  pFile = pSharedFile;
  tRezErr err = ReadMap();
  if (err == 0 && CheckIntegrity() != 0) err = fsCannotOpen;
  if (err != 0) {
    ResetToUnopenedState();  // pFile is not owned here: forgotten, not closed
    if (wasOwned) {
      pSharedFile->Close();
      pSharedFile->Dispose();
    }
    return err;
  }
  OwnsFile = wasOwned;
  ReadCharset();
  return 0;
}

// ---- Reading the map ----------------------------------------------------------------

tRezErr CRezFmt::ReadMap() {
  const tINT64 forkLen = ForkLength();
  if (forkLen < kHeaderSize) return fsEOFRead;
  unsigned char head[kHeaderSize];
  tRezErr err = ReadFork(0, head, kHeaderSize);
  if (err != 0) return err;
  ResHeader.ResDataOffset = tINT32(be::Load32(head));
  ResHeader.ResMapOffset = tINT32(be::Load32(head + 4));
  ResHeader.ResDataLen = tINT32(be::Load32(head + 8));
  ResHeader.ResMapLen = tINT32(be::Load32(head + 12));
  for (tINT32 field : {ResHeader.ResDataOffset, ResHeader.ResMapOffset, ResHeader.ResDataLen,
                       ResHeader.ResMapLen}) {
    if (field < 0 || field > forkLen) {
      Report(2, "CRezFmt: Resource header bad");
      return ermRezFileCorrupt;
    }
  }

  const tINT64 mapOffset = ResHeader.ResMapOffset;
  if (mapOffset > forkLen - kMapHeaderSize) {
    Report(2, "CRezFmt: Resource header map bad");
    return ermRezFileCorrupt;
  }
  unsigned char mapHead[kMapHeaderSize];
  err = ReadFork(mapOffset, mapHead, kMapHeaderSize);
  if (err != 0) return err;
  ResMapHeader.NextMap = be::Load32(mapHead + 16);
  ResMapHeader.FileRef = be::Load16(mapHead + 20);
  ResMapHeader.FileAttrs = be::Load16(mapHead + 22);
  ResMapHeader.TypeListOffset = be::Load16(mapHead + 24);
  ResMapHeader.NameListOffset = be::Load16(mapHead + 26);
  ResMapHeader.TypeCountMinusOne = tINT16(be::Load16(mapHead + 28));

  // The type and reference lists lie between the type count and the name
  // list; the type entries must fit there, and the name list must start
  // inside the fork. The subtraction is done before any division so that a
  // negative remainder cannot round up to zero references.
  const tINT64 numTypes = tINT64(ResMapHeader.TypeCountMinusOne) + 1;
  const tINT64 listBytes =
      tINT64(ResMapHeader.NameListOffset) - ResMapHeader.TypeListOffset - 2;
  const tINT64 refBytes = listBytes - kTypeEntrySize * numTypes;
  if (numTypes < 0 || ResMapHeader.TypeListOffset > ResMapHeader.NameListOffset ||
      refBytes < 0 || mapOffset + ResMapHeader.NameListOffset > forkLen) {
    Report(2, "CRezFmt: Resource header map bad");
    return ermRezFileCorrupt;
  }
  const tINT64 numRefs = refBytes / kRefEntrySize;
  ListSlack = int(refBytes % kRefEntrySize);

  // Each named reference owns at most 256 bytes of the name list, so a
  // longer list fails the name check whatever it holds: refuse it before
  // allocating anything for it.
  const tINT64 nameBytes = forkLen - (mapOffset + ResMapHeader.NameListOffset);
  if (nameBytes > kMaxNameEntry * numRefs) {
    Report(2, "CRezFmt: Name/Ref size mismatch");
    return fsCannotOpen;
  }

  std::vector<unsigned char> lists;
  if (!Reserve(lists, size_t(listBytes)) || !Reserve(Types, size_t(numTypes)) ||
      !Reserve(Refs, size_t(numRefs)) || !Reserve(NameList, size_t(nameBytes)))
    return ermNoMemory;
  lists.resize(size_t(listBytes));
  NameList.resize(size_t(nameBytes));
  err = ReadFork(mapOffset + ResMapHeader.TypeListOffset + 2, lists.data(), listBytes);
  if (err == 0) err = ReadFork(mapOffset + ResMapHeader.NameListOffset, NameList.data(), nameBytes);
  if (err != 0) return err;

  const tINT64 firstRefOffset = 2 + kTypeEntrySize * numTypes;
  const unsigned char* p = lists.data();
  for (tINT64 t = 0; t < numTypes; ++t, p += kTypeEntrySize) {
    TypeEntry type;
    type.Code = be::Load32(p);
    type.Count = int(tINT16(be::Load16(p + 4))) + 1;
    // A group must start on a reference entry; anything else is unusable
    // and CheckIntegrity says so.
    const tINT64 rel = tINT64(be::Load16(p + 6)) - firstRefOffset;
    type.First = (rel >= 0 && rel % kRefEntrySize == 0) ? int(rel / kRefEntrySize) : -1;
    Types.push_back(type);
  }
  // Decoded in place: an entry built aside and pushed would be stored field
  // by field and then reloaded whole, which the processor cannot forward.
  Refs.resize(size_t(numRefs));  // within the capacity reserved above
  for (RefEntry& ref : Refs) {
    ref.ID = tINT16(be::Load16(p));
    ref.NameOffset = tINT16(be::Load16(p + 2));
    const tUINT32 offsetAttrs = be::Load32(p + 4);
    ref.Attrs = tUINT8(offsetAttrs >> 24) & tUINT8(~(kAttrChanged | kAttrDeleted));
    ref.DataOffset = offsetAttrs & 0xFFFFFF;
    ref.h = 0;
    p += kRefEntrySize;
  }
  InvalidateIndex();
  ResMapChanged = false;
  MapLoaded = true;
  return 0;
}

void CRezFmt::ReadCharset() {
  SrcCharset = kRezSystemCharset;
  const int r = LookupReference(tUINT32(kRezCharsetType), 0, nullptr);
  if (r < 0) return;
  ZQHandle h = 0;
  if (ReadBlockInto(Refs[r], &h, false) != 0) return;
  if (ZQGetHandleSizeEx(h) >= 2) {
    ZQHandleLock lock(h);
    if (lock.get() != nullptr) SrcCharset = be::Load16(lock.get());
  }
  ZQDispose(&h);
}

// ---- The integrity check ------------------------------------------------------------

int CRezFmt::CheckIntegrity() {
  int last = 0;
  if (ResHeader.ResDataOffset < 0 || ResHeader.ResMapOffset < 0 || ResHeader.ResDataLen < 0 ||
      ResHeader.ResMapLen < 0) {
    Report(2, "CRezFmt: Resource header bad");
    last = 1;
  }
  if (Types.size() > size_t(INT16_MAX) + 1 ||
      ResMapHeader.TypeListOffset > ResMapHeader.NameListOffset) {
    Report(2, "CRezFmt: Resource header map bad");
    last = 2;
  }
  if (ListSlack != 0) {
    Report(2, "CRezFmt: Type/Ref list wrong size");
    last = 3;
  }

  // Types: each group inside the reference list, free of deleted entries,
  // and overlapping no other group.
  const int numRefs = int(Refs.size());
  std::vector<int> groups;  // types whose own range is sound, to test for overlap
  std::vector<bool> bad;
  if (!Reserve(groups, Types.size()) || !Reserve(bad, Types.size())) {
    Report(2, "CRezFmt: Typelist corrupt");
    return 4;
  }
  bad.assign(Types.size(), false);
  for (size_t t = 0; t < Types.size(); ++t) {
    const TypeEntry& type = Types[t];
    if (type.Count < 1 || type.First < 0 || type.First > numRefs - type.Count) {
      bad[t] = true;
      continue;
    }
    for (int i = type.First; i < type.First + type.Count; ++i)
      if (Refs[i].Attrs & kAttrDeleted) bad[t] = true;
    if (!bad[t]) groups.push_back(int(t));
  }
  std::sort(groups.begin(), groups.end(),
            [this](int a, int b) { return Types[a].First < Types[b].First; });
  for (size_t g = 1; g < groups.size(); ++g) {
    const TypeEntry& prev = Types[groups[g - 1]];
    if (Types[groups[g]].First < prev.First + prev.Count) bad[groups[g]] = true;
  }
  for (size_t t = 0; t < Types.size(); ++t) {
    if (bad[t]) {
      Report(2, "CRezFmt: Typelist corrupt");
      last = 4;
    }
  }

  // Names: each entry inside the list, no two overlapping, and together
  // exactly the list.
  std::vector<int> entries;  // reference indices of sound entries
  if (!Reserve(entries, Refs.size())) {
    Report(2, "CRezFmt: Bad name offset");
    return 5;
  }
  tINT64 nameBytes = 0;
  bool badName = false;
  for (int r = 0; r < numRefs; ++r) {
    if (Refs[r].NameOffset == -1) continue;
    const unsigned char* name;
    if (!NameAt(Refs[r].NameOffset, &name)) {
      Report(2, "CRezFmt: Bad name offset");
      badName = true;
      continue;
    }
    nameBytes += name[0] + 1;
    entries.push_back(r);
  }
  std::sort(entries.begin(), entries.end(),
            [this](int a, int b) { return Refs[a].NameOffset < Refs[b].NameOffset; });
  for (size_t e = 1; e < entries.size(); ++e) {
    const int prev = Refs[entries[e - 1]].NameOffset;
    if (Refs[entries[e]].NameOffset < prev + 1 + NameList[prev]) {
      Report(2, "CRezFmt: Bad name offset");
      badName = true;
    }
  }
  if (badName) last = 5;
  // The sizes are compared only when every entry is sound: a bad one would
  // be counted twice.
  if (!badName && nameBytes != tINT64(NameList.size())) {
    Report(2, "CRezFmt: Name/Ref size mismatch");
    last = 6;
  }
  return last;
}

// ---- Fork access -------------------------------------------------------------------------

// RezLength, or the rest of the file; never beyond the file's end, where a
// seek would make a memory file grow.
tINT64 CRezFmt::ForkLength() {
  if (pFile == nullptr) return 0;
  const tINT64 size = pFile->Size64();
  const tINT64 rest = size > BaseOffset ? size - BaseOffset : 0;
  return (RezLength >= 0 && RezLength < rest) ? RezLength : rest;
}

// Reads exactly `len` bytes at fork position `pos`; never seeks outside the
// fork (a memory file would grow to meet such a seek).
tRezErr CRezFmt::ReadFork(tINT64 pos, void* buf, tINT64 len) {
  return ReadFork(pos, buf, len, ForkLength());
}

tRezErr CRezFmt::ReadFork(tINT64 pos, void* buf, tINT64 len, tINT64 forkLen) {
  if (pFile == nullptr) return fsNotFound;
  if (pos < 0 || len < 0 || len > INT_MAX || pos > forkLen - len) return fsEOFRead;
  if (len == 0) return 0;
  const tINT64 at = BaseOffset + pos;  // both below 2^62: cannot wrap
  if (pFile->Seek64(at, fsSeekBOF) != at) return fsBadSeek;
  int got = int(len);
  tRezErr err = pFile->Read(buf, &got);
  if (err == fsOK && got != len) err = fsEOFRead;
  return err;
}

tRezErr CRezFmt::WriteFork(tINT64 pos, const void* buf, tINT64 len) {
  if (pFile == nullptr) return fsNotFound;
  if (pos < 0 || len < 0 || len > INT_MAX || pos > INT64_MAX / 4) return fsProgramError;
  if (len == 0) return 0;
  const tINT64 at = BaseOffset + pos;
  if (pFile->Seek64(at, fsSeekBOF) != at) return fsBadSeek;
  return pFile->Write(buf, int(len));
}

tRezErr CRezFmt::WriteLengthWord(tINT64 W, tUINT32 len) {
  unsigned char word[4];
  be::Store32(word, len);
  return WriteFork(ResHeader.ResDataOffset + W, word, 4);
}

tRezErr CRezFmt::ReadBlockInfo(tUINT32 dataOffset, tINT64* pos, tUINT32* len) {
  return ReadBlockInfo(dataOffset, pos, len, ForkLength());
}

tRezErr CRezFmt::ReadBlockInfo(tUINT32 dataOffset, tINT64* pos, tUINT32* len, tINT64 forkLen) {
  const tINT64 area = ResHeader.ResDataLen;
  const tINT64 wordPos = tINT64(ResHeader.ResDataOffset) + dataOffset;
  if (dataOffset == kNoData || tINT64(dataOffset) > area - 4 || wordPos > forkLen - 4)
    return ermRezFileCorrupt;
  unsigned char word[4];
  tRezErr err = ReadFork(wordPos, word, 4, forkLen);
  if (err != 0) return err;
  const tUINT32 length = be::Load32(word);
  // The block, length word and data, must end inside the data area and the
  // fork: only then is a handle of that size made.
  if (tINT64(length) > area - 4 - dataOffset || tINT64(length) > forkLen - 4 - wordPos)
    return ermRezFileCorrupt;
  *pos = wordPos + 4;
  *len = length;
  return 0;
}

tRezErr CRezFmt::ReadBlockInto(const RefEntry& ref, ZQHandle* ph, bool intoExisting) {
  // Reading a memory file is copying from its handle: the whole load then
  // enters the allocator's gate once. Any other file is read outside the
  // gate, so that no thread waits on the allocator while this one waits
  // for a disk.
  const bool inMemory = pFile != nullptr && pFile->ObjType() == fsObjMemFile;
  ZQHeapRun run(inMemory);
  tINT64 pos;
  tUINT32 len;
  const tINT64 forkLen = ForkLength();  // the file does not change during a read
  if (!intoExisting) {
    // A small block comes in with its length word in one read, and goes
    // into its handle in one pass through the allocator. Anything unusual
    // takes the general path below, which says what is wrong.
    const tINT64 area = ResHeader.ResDataLen;
    const tINT64 wordPos = tINT64(ResHeader.ResDataOffset) + ref.DataOffset;
    if (ref.DataOffset != kNoData && tINT64(ref.DataOffset) <= area - 4 && wordPos >= 0 &&
        wordPos <= forkLen - 4) {
      unsigned char small[kSmallBlockRead];
      const tINT64 room = inMemory ? tINT64(kSmallMemoryRead) : tINT64(kSmallBlockRead);
      const tINT64 n = forkLen - wordPos < room ? forkLen - wordPos : room;
      if (ReadFork(wordPos, small, n, forkLen) == 0) {
        const tUINT32 length = be::Load32(small);
        if (tINT64(length) <= n - 4 && tINT64(length) <= area - 4 - ref.DataOffset) {
          ZQHandle h = 0;
          if (ZQPtrToHandle(small + 4, &h, length) != memNoErr || h == 0) return ermNoMemory;
          *ph = h;
          return 0;
        }
      }
    }
  }
  tRezErr err = ReadBlockInfo(ref.DataOffset, &pos, &len, forkLen);
  if (err != 0) return err;
  ZQHandle h;
  if (intoExisting) {
    h = *ph;
    if (ZQReallocHandle(h, len) != memNoErr) return ermNoMemory;
  } else {
    h = ZQNewHandleEx(len);
    if (h == 0) return ermNoMemory;
  }
  {
    ZQHandleLock lock(h);
    err = lock.get() == nullptr ? tRezErr(ermNoMemory) : ReadFork(pos, lock.get(), len, forkLen);
  }
  if (err != 0) {
    if (!intoExisting) ZQDispose(&h);
    return err;
  }
  *ph = h;
  return 0;
}

// ---- Lookups ------------------------------------------------------------------------------

int CRezFmt::LookupType(tUINT32 code) const {
  for (size_t t = 0; t < Types.size(); ++t)
    if (Types[t].Code == code) return int(t);
  return -1;
}

bool CRezFmt::GroupOf(int type, int* first, int* count) const {
  if (type < 0 || size_t(type) >= Types.size()) return false;
  const TypeEntry& t = Types[type];
  if (t.First < 0 || t.Count < 1 || t.First > int(Refs.size()) - t.Count) return false;
  *first = t.First;
  *count = t.Count;
  return true;
}

bool CRezFmt::NameAt(int nameOffset, const unsigned char** p) const {
  if (nameOffset < 0 || size_t(nameOffset) >= NameList.size()) return false;
  if (size_t(nameOffset) + 1 + NameList[nameOffset] > NameList.size()) return false;
  *p = NameList.data() + nameOffset;
  return true;
}

namespace {
constexpr tUINT64 kIndexMultiplier = 0x9E3779B97F4A7C15ull;  // Fibonacci hashing
}  // namespace

void CRezFmt::BuildIndex() const {
  size_t slots = 16;
  while (slots < 2 * Refs.size()) slots *= 2;  // at most half full
  int bits = 0;
  while ((size_t(1) << bits) < slots) ++bits;
  IndexShift = 64 - bits;
  IndexSlots.assign(slots, 0);
  std::vector<tUINT32> seen;  // only the first type of a code is ever looked up
  for (size_t t = 0; t < Types.size(); ++t) {
    if (std::find(seen.begin(), seen.end(), Types[t].Code) != seen.end()) continue;
    seen.push_back(Types[t].Code);
    int first, count;
    if (!GroupOf(int(t), &first, &count)) continue;
    for (int i = first; i < first + count; ++i) {
      if (Refs[i].Attrs & kAttrDeleted) continue;
      const tUINT64 key = (tUINT64(Types[t].Code) << 16) | tUINT16(Refs[i].ID);
      size_t slot = size_t((key * kIndexMultiplier) >> IndexShift);
      while (IndexSlots[slot] != 0 && (IndexSlots[slot] >> 16) != key)
        slot = (slot + 1) & (slots - 1);
      // The first of equal IDs wins.
      if (IndexSlots[slot] == 0) IndexSlots[slot] = (key << 16) | tUINT64(i + 1);
    }
  }
  IdIndexValid = true;
}

int CRezFmt::FindInIndex(tUINT64 key) const {
  const size_t mask = IndexSlots.size() - 1;
  for (size_t slot = size_t((key * kIndexMultiplier) >> IndexShift);; slot = (slot + 1) & mask) {
    const tUINT64 s = IndexSlots[slot];
    if (s == 0) return -1;
    if ((s >> 16) == key) return int(s & 0xFFFF) - 1;
  }
}

int CRezFmt::LookupReference(tUINT32 code, int ID, const unsigned char* pName) const {
  if (pName == nullptr && !FitsID(ID)) return -1;
  if (pName == nullptr && Refs.size() < kMaxIndexedRefs) {
    if (!IdIndexValid) BuildIndex();
    return FindInIndex((tUINT64(code) << 16) | tUINT16(ID));
  }
  int first, count;
  if (!GroupOf(LookupType(code), &first, &count)) return -1;
  for (int i = first; i < first + count; ++i) {
    const RefEntry& ref = Refs[i];
    if (ref.Attrs & kAttrDeleted) continue;
    if (pName == nullptr) {
      if (ref.ID == ID) return i;
    } else {
      const unsigned char* name;
      if (NameAt(ref.NameOffset, &name) && SameName(name, pName)) return i;
    }
  }
  return -1;
}

int CRezFmt::FindCachedHandle(ZQHandle h) const {
  if (h == 0) return -1;
  for (size_t r = 0; r < Refs.size(); ++r)
    if (Refs[r].h == h) return int(r);
  return -1;
}

// ---- Loading ---------------------------------------------------------------------------------

ZQHandle CRezFmt::GetAResource(tINT32 RezType, int ID, const unsigned char* pName, bool Detached) {
  const int r = LookupReference(tUINT32(RezType), ID, pName);
  if (r < 0) return 0;
  RefEntry& ref = Refs[r];
  if (ref.h != 0) {
    if (ZQIsPurged(ref.h) && ReadBlockInto(ref, &ref.h, true) != 0) return 0;
    // Data waiting for the commit stays: the caller gets a copy of it.
    if (Detached && (ref.Attrs & kAttrChanged)) return ZQCopyHandle(ref.h);
    ZQHandle h = ref.h;
    if (Detached) ref.h = 0;
    return h;
  }
  ZQHandle h = 0;
  if (ReadBlockInto(ref, &h, false) != 0) return 0;
  if (!Detached) ref.h = h;
  return h;
}

ZQHandle CRezFmt::GetResource(tINT32 RezType, int ID) {
  return GetAResource(RezType, ID, nullptr, false);
}

ZQHandle CRezFmt::GetNamedResource(tINT32 RezType, const unsigned char* pName) {
  if (pName == nullptr) return 0;
  return GetAResource(RezType, 0, pName, false);
}

ZQHandle CRezFmt::GetDetachedResource(tINT32 RezType, int ID) {
  return GetAResource(RezType, ID, nullptr, true);
}

ZQHandle CRezFmt::GetDetachedNamedResource(tINT32 RezType, const unsigned char* pName) {
  if (pName == nullptr) return 0;
  return GetAResource(RezType, 0, pName, true);
}

tRezErr CRezFmt::GetRezInfo(tINT32 RezType, int ID, const unsigned char* pName, bool FileView,
                            tINT64* pOffset, tINT64* pSize) {
  const int r = LookupReference(tUINT32(RezType), ID, pName);
  if (r < 0) return ermResourceNotFound;
  const RefEntry& ref = Refs[r];
  if (!FileView && ref.h != 0) {
    *pOffset = -1;
    *pSize = tINT64(ZQGetHandleSizeEx(ref.h));
    return 0;
  }
  if (pFile == nullptr) return ermResourceNotFound;
  tINT64 pos;
  tUINT32 len;
  tRezErr err = ReadBlockInfo(ref.DataOffset, &pos, &len);
  if (err != 0) return err;
  *pOffset = pos;
  *pSize = len;
  return 0;
}

tINT64 CRezFmt::GetResourceSize(tINT32 RezType, int ID) {
  tINT64 offset, size;
  return GetRezInfo(RezType, ID, nullptr, false, &offset, &size) == 0 ? size : -1;
}

tRezErr CRezFmt::GetRezFileInfo(tINT32 RezType, int ID, const unsigned char* pName,
                                tINT32* pOffset, tINT32* pSize) {
  if (pOffset == nullptr || pSize == nullptr) return fsProgramError;
  tINT64 offset, size;
  tRezErr err = GetRezInfo(RezType, ID, pName, true, &offset, &size);
  if (err != 0) return err;
  if (offset > INT32_MAX || size > INT32_MAX) return ermRezFileCorrupt;
  *pOffset = tINT32(offset);
  *pSize = tINT32(size);
  return 0;
}

// ---- Enumeration and names ---------------------------------------------------------------------

tRezErr CRezFmt::EnumResources(tINT32 RezType, tEnumResourcesCallback pCallback, void* pUserData) {
  if (pCallback == nullptr) return fsProgramError;
  int first, count;
  if (!GroupOf(LookupType(tUINT32(RezType)), &first, &count)) return ermResourceNotFound;
  // The callback may change the fork: take the IDs and names first.
  std::vector<int> ids;
  std::vector<unsigned char> names;  // one length-prefixed name per ID, empty for none
  size_t nameBytes = 0;
  for (int i = first; i < first + count; ++i) {
    const unsigned char* name;
    nameBytes += NameAt(Refs[i].NameOffset, &name) ? size_t(name[0]) + 1 : 1;
  }
  if (!Reserve(ids, size_t(count)) || !Reserve(names, nameBytes)) return ermNoMemory;
  for (int i = first; i < first + count; ++i) {
    if (Refs[i].Attrs & kAttrDeleted) continue;
    ids.push_back(Refs[i].ID);
    const unsigned char* name;
    if (NameAt(Refs[i].NameOffset, &name))
      names.insert(names.end(), name, name + 1 + name[0]);
    else
      names.push_back(0);
  }
  const tZQCharset charset = SrcCharset;
  size_t at = 0;
  for (int id : ids) {
    Str255 name;
    std::memcpy(name, &names[at], size_t(names[at]) + 1);
    at += size_t(names[at]) + 1;
    if (pCallback(RezType, id, name, charset, pUserData) == erStop) break;
  }
  return 0;
}

tRezErr CRezFmt::EnumTypes(tEnumTypesCallback pCallback, void* pUserData) {
  if (pCallback == nullptr) return fsProgramError;
  if (!MapLoaded) return fsNotOpen;
  std::vector<tUINT32> codes;
  if (!Reserve(codes, Types.size())) return ermNoMemory;
  for (const TypeEntry& type : Types) codes.push_back(type.Code);
  for (tUINT32 code : codes)
    if (pCallback(tINT32(code), pUserData) == erStop) break;
  return 0;
}

tRezErr CRezFmt::GetRezName(tINT32 RezType, int ID, unsigned char* pName) {
  if (pName == nullptr) return fsProgramError;
  pName[0] = 0;
  const int r = LookupReference(tUINT32(RezType), ID, nullptr);
  if (r < 0) return ermResourceNotFound;
  const unsigned char* name;
  if (NameAt(Refs[r].NameOffset, &name)) std::memcpy(pName, name, size_t(name[0]) + 1);
  return 0;
}

tRezErr CRezFmt::GetRezID(tINT32 RezType, const unsigned char* pName, int* pID) {
  if (pName == nullptr || pID == nullptr) return fsProgramError;
  const int r = LookupReference(tUINT32(RezType), 0, pName);
  if (r < 0) return ermResourceNotFound;
  *pID = Refs[r].ID;
  return 0;
}

// ---- The cache ------------------------------------------------------------------------------------

tRezErr CRezFmt::ReleaseAResource(ZQHandle* phRez) {
  if (phRez == nullptr) return fsProgramError;
  const int r = MapLoaded ? FindCachedHandle(*phRez) : -1;
  if (r < 0) return ermResourceNotFound;
  ZQDispose(&Refs[r].h);
  *phRez = 0;
  return 0;
}

void CRezFmt::PurgeAllResources() {
  for (const RefEntry& ref : Refs)
    if (ref.h != 0 && !(ref.Attrs & kAttrChanged) && !ZQIsHandleLocked(ref.h)) ZQPurge(ref.h);
  ZQPurgeMem(SIZE_MAX);
}

tRezErr CRezFmt::LoadAResource(ZQHandle hRez) {
  const int r = FindCachedHandle(hRez);
  if (r < 0) return ermResourceNotFound;
  return ReadBlockInto(Refs[r], &Refs[r].h, true);
}

// ---- Writing the map ---------------------------------------------------------------------------------

tRezErr CRezFmt::WriteMap(tINT64 W) {
  const tINT64 numTypes = tINT64(Types.size());
  const tINT64 listBytes = kTypeEntrySize * numTypes + kRefEntrySize * tINT64(Refs.size());
  const tINT64 nameListOffset = kMapHeaderSize + listBytes;
  const tINT64 mapLen = nameListOffset + tINT64(NameList.size());
  const tINT64 mapOffset = tINT64(ResHeader.ResDataOffset) + W;
  if (nameListOffset > kMaxNameListOffset || mapOffset > INT32_MAX - mapLen) return ermRezTooLarge;

  std::vector<unsigned char> map;
  if (!Reserve(map, size_t(mapLen))) return ermNoMemory;
  map.resize(size_t(mapLen));
  unsigned char* p = map.data();
  tResHeader header = ResHeader;
  header.ResDataLen = tINT32(W);
  header.ResMapOffset = tINT32(mapOffset);
  header.ResMapLen = tINT32(mapLen);
  be::Store32(p, tUINT32(header.ResDataOffset));
  be::Store32(p + 4, tUINT32(header.ResMapOffset));
  be::Store32(p + 8, tUINT32(header.ResDataLen));
  be::Store32(p + 12, tUINT32(header.ResMapLen));
  be::Store32(p + 16, ResMapHeader.NextMap);
  be::Store16(p + 20, ResMapHeader.FileRef);
  be::Store16(p + 22, ResMapHeader.FileAttrs);
  be::Store16(p + 24, kTypeListOffset);
  be::Store16(p + 26, tUINT16(nameListOffset));
  be::Store16(p + 28, tUINT16(numTypes - 1));
  p += kMapHeaderSize;
  for (const TypeEntry& type : Types) {
    be::Store32(p, type.Code);
    be::Store16(p + 4, tUINT16(type.Count - 1));
    be::Store16(p + 6, tUINT16(2 + kTypeEntrySize * numTypes + kRefEntrySize * type.First));
    p += kTypeEntrySize;
  }
  for (const RefEntry& ref : Refs) {
    be::Store16(p, tUINT16(ref.ID));
    be::Store16(p + 2, tUINT16(ref.NameOffset));
    const tUINT8 attrs = ref.Attrs & tUINT8(~(kAttrChanged | kAttrDeleted));
    be::Store32(p + 4, (tUINT32(attrs) << 24) | (ref.DataOffset & 0xFFFFFF));
    be::Store32(p + 8, 0);  // a handle number means nothing in a file
    p += kRefEntrySize;
  }
  if (!NameList.empty()) std::memcpy(p, NameList.data(), NameList.size());

  // Lists first, then the map header, then the header: a write that fails
  // leaves the old header pointing at the old map.
  tRezErr err = WriteFork(mapOffset + kMapHeaderSize, map.data() + kMapHeaderSize,
                          mapLen - kMapHeaderSize);
  if (err == 0) err = WriteFork(mapOffset, map.data(), kMapHeaderSize);
  if (err == 0) err = WriteFork(0, map.data(), kHeaderSize);
  if (err == 0) err = pFile->SetEOF(BaseOffset + mapOffset + mapLen);
  if (err != 0) return err;

  ResHeader = header;
  ResMapHeader.TypeListOffset = kTypeListOffset;
  ResMapHeader.NameListOffset = tUINT16(nameListOffset);
  ResMapHeader.TypeCountMinusOne = tINT16(numTypes - 1);
  if (RezLength >= 0) RezLength = mapOffset + mapLen;
  Report(4, "CRezFmt: Update ResMap: Map=%ld@%ld Data=%ld@%ld", long(header.ResMapLen),
         long(header.ResMapOffset), long(header.ResDataLen), long(header.ResDataOffset));
  ResMapChanged = false;
  return 0;
}
