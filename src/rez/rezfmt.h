// Resource forks: CResFile (what every resource file answers), CRezFmt (the
// classic resource-fork layout read and written through a CFile) and
// CUnixResFile (a CRezFmt whose strings are in Windows Latin 1).
//
// A fork holds typed blocks of bytes, the resources, each named by a
// four-character type code and a signed 16-bit ID and optionally by a name.
// The byte layout is drawn in rezfmt.cc above the reader. The map is read
// once at open and checked (CheckIntegrity); data blocks are read on demand
// and cached per resource in memory handles that the file owns. Changes
// (adding, removing, renaming, renumbering, retyping, new data) are made in
// memory and reach the file only through Commit, which closes the gaps left
// by removed or grown resources, appends new data at the end of the data
// area and writes the map and header last (rezcommit.cc).
//
// Conventions of the interface:
//   - type codes are numeric, first character in the top byte ('STR#' is
//     0x53545223);
//   - IDs are ints that compare as signed 16-bit values: an ID outside
//     [-32768, 32767] matches nothing, and adding or renumbering to one is
//     refused with fsProgramError;
//   - names are length-prefixed byte strings (a length byte, then at most
//     255 bytes), compared ignoring ASCII case; a resource without a name
//     is found by no name, one stored with an empty name by the empty name;
//     a name buffer that receives a name must hold 256 bytes;
//   - results are tRezErr codes: 0, a tRezFmtErrors code, or a tFileErrors
//     code passed through from the file.
//
// Ownership: a handle returned by GetResource / GetNamedResource stays owned
// by the file (valid until it is released, the resource removed, the file
// reopened or destroyed); GetDetached* hand the handle to the caller;
// AddResource takes the caller's handle. IByFile and CreateFile take the
// file on success; IByOpenFile and CreateSharedFile borrow it.
//
// Reports go to the report channel (base/report.h) with a level: 2 for
// integrity faults, 4 for the commit's map summary, 5 for the commit's step
// traces. A report is written when its level is at most the setting Debug
// RezTrace (environment variable DebugRezTrace), default 1; so by default
// nothing is reported: a fork that fails to open says so by its result
// alone, and a host that opens many damaged files sees no output. Set
// DebugRezTrace=2 to see why a fork is refused.
//
// Thread safety: an object belongs to one thread at a time. Distinct objects
// share nothing (the commit's sort holds its state in the object), so they
// may be used, and committed, on different threads at once, as long as they
// are not over the same file.
#ifndef CLIB_REZ_REZFMT_H_
#define CLIB_REZ_REZFMT_H_

#include <vector>

#include "base/cfile.h"
#include "base/zqmemory.h"
#include "base/zqtypes.h"
#include "rez/rezcharset.h"

typedef int tRezErr;

enum tRezFmtErrors : int {
  ermNoMemory = 4701,          // a handle or buffer cannot be allocated or locked
  ermRezFileCorrupt = 4702,    // the header or map fails the checks at open; a block
                               // lies outside the data area; a commit read comes up short
  ermRezMemCorrupt = 4703,     // the in-memory map fails CheckIntegrity after a change
  ermRezTooLarge = 4704,       // the data area passed 0xFFFFFF bytes, or the map is full
  ermResourceNotFound = 4705,  // no such resource; a handle the file does not own
};

// Enumeration callbacks answer one of these.
enum tEnumResult : int { erContinue = 0, erStop = 1 };

// Called for each resource of a type: its type, ID, name (length-prefixed,
// empty when it has none) and the file's charset.
typedef int (*tEnumResourcesCallback)(tINT32 RezType, int RezID, unsigned char* pName,
                                      tZQCharset Charset, void* pUserData);
typedef int (*tEnumTypesCallback)(tINT32 RezType, void* pUserData);

// The resource that records the charset of a file's strings (ID 0) and a
// legacy charset (ID 1), as a 2-byte big-endian code.
constexpr tINT32 kRezCharsetType = tINT32(ZQFourCC('Z', 'Q', 'c', 's'));

// What every resource file answers. The base class has no fork: lookups find
// nothing and changes give fsNotImplemented.
class CResFile {
 public:
  CResFile() = default;
  virtual ~CResFile() = default;
  CResFile(const CResFile&) = delete;
  CResFile& operator=(const CResFile&) = delete;

  virtual void Dispose() { delete this; }

  virtual tRezErr IByFile(CFile** ppFile, Boolean ReadOnly);
  virtual tRezErr CreateFile(CFile** ppFile, tINT32 Type, tINT32 Creator);

  virtual ZQHandle GetResource(tINT32 RezType, int ID);
  virtual ZQHandle GetNamedResource(tINT32 RezType, const unsigned char* pName);
  virtual ZQHandle GetDetachedResource(tINT32 RezType, int ID);
  virtual ZQHandle GetDetachedNamedResource(tINT32 RezType, const unsigned char* pName);
  virtual tINT64 GetResourceSize(tINT32 RezType, int ID);  // -1 when absent
  virtual tRezErr EnumResources(tINT32 RezType, tEnumResourcesCallback pCallback, void* pUserData);
  virtual tRezErr EnumTypes(tEnumTypesCallback pCallback, void* pUserData);
  virtual tRezErr GetRezName(tINT32 RezType, int ID, unsigned char* pName);
  virtual tRezErr GetRezID(tINT32 RezType, const unsigned char* pName, int* pID);
  virtual tRezErr SetRezName(tINT32 RezType, int ID, const unsigned char* pNewName);
  virtual tRezErr RemoveResource(tINT32 RezType, int ID);
  virtual tRezErr ChangedResource(tINT32 RezType, int ID);
  virtual tRezErr AddResource(ZQHandle h, tINT32 RezType, int ID, const unsigned char* pNewName);
  virtual tRezErr Commit();
  virtual tRezErr ReleaseAResource(ZQHandle* phRez);
  virtual void PurgeAllResources();
  virtual tRezErr LoadAResource(ZQHandle hRez);
  virtual int IsChanged() { return 0; }
  // The string accessors (resstrings.cc; the layouts and the conversion
  // rule are in resstrings.h). They look the resource up through
  // GetResource, so it stays cached in the file.
  //   GetIndString: string `index` (from 1) of 'STR#' ResID into `s` as a
  // length-prefixed string of at most MaxLen bytes (MaxLen is clamped to
  // [0, 255]; `s` must hold 256 bytes); 1 on success, else 0 with `s` empty.
  virtual Boolean GetIndString(unsigned char* s, int ResID, int index, int MaxLen,
                               tZQCharset DestCharset);
  // The count of 'STR#' ResID as stored (0 to 65535); 0 when absent.
  virtual int NumIndStrings(int ResID);
  // The text of 'STR ' ResID into `s`, at most MaxLen bytes and a NUL (so
  // `s` needs MaxLen + 1 bytes; a negative MaxLen counts as 0); 1 on
  // success, else 0 with `s` empty.
  virtual Boolean GetSingleString(char* s, int ResID, int MaxLen, tZQCharset DestCharset);
  virtual tRezErr SetSrcCharset(tZQCharset Charset);

  tZQCharset GetSrcCharset() const { return SrcCharset; }

 protected:
  tZQCharset SrcCharset = ZQUnknownCharset;  // charset of the file's strings
};

// A resource fork in the classic layout, read and written through a CFile.
//
// In memory the map is three lists. Types and Refs hold the type and
// reference entries in file order, decoded; a type names its group of
// references by the index of the first and a count instead of the byte
// offset the file stores. NameList is the name list as stored.
//   Invariants, while a fork is open and CheckIntegrity passes: every type's
// group lies inside Refs, groups do not overlap, and no group holds a
// reference marked deleted; every named reference's entry lies inside
// NameList, entries do not overlap, and they fill NameList exactly. Every
// lookup bounds its indices all the same, so a map that failed the check
// cannot make the object read outside its lists.
class CRezFmt : public CResFile {
 public:
  CRezFmt() = default;
  ~CRezFmt() override;

  // Opens the fork in *ppFile (read-only: fsRead / fsDenyWrite; otherwise
  // exclusively) and reads its map. On success the object owns the file and
  // *ppFile is set to null; on failure the file is closed and stays the
  // caller's. With ppFile null, closes and reopens the file the object owns
  // (fsProgramError when it owns none); when an exclusive reopen fails the
  // file is reopened read-only and the result is fsCannotOpen, the fork
  // being open and usable. A map that fails CheckIntegrity gives
  // fsCannotOpen; a header or map header out of range ermRezFileCorrupt.
  tRezErr IByFile(CFile** ppFile, Boolean ReadOnly) override;
  // Reads the header and map from `pSharedFile`, open already, which the
  // caller keeps owning. The same checks as IByFile.
  virtual tRezErr IByOpenFile(CFile* pSharedFile);

  // Creates an empty fork (286 bytes) in the file and commits it. The
  // three-argument form uses the file's Create(); the five-argument form
  // CreateBySearch(dir, name) when either length-prefixed string is given.
  // On success the object owns the file and *ppFile is set to null.
  tRezErr CreateFile(CFile** ppFile, tINT32 Type, tINT32 Creator) override;
  virtual tRezErr CreateFile(CFile** ppFile, const unsigned char* pAppRelDir,
                             const unsigned char* pLastComponent, tINT32 Type, tINT32 Creator);
  // The same in a file the caller keeps owning.
  virtual tRezErr CreateSharedFile(CFile* pSharedFile, tINT32 Type, tINT32 Creator);

  // The cached data handle, loaded on first use (a purged one is reread);
  // 0 when absent or unreadable.
  ZQHandle GetResource(tINT32 RezType, int ID) override;
  ZQHandle GetNamedResource(tINT32 RezType, const unsigned char* pName) override;
  // A handle the caller owns. A cached handle is handed over and its slot
  // emptied, so the next GetResource loads a fresh copy; the cached data of
  // a changed resource, still to be written, stays and the caller gets a
  // copy of it.
  ZQHandle GetDetachedResource(tINT32 RezType, int ID) override;
  ZQHandle GetDetachedNamedResource(tINT32 RezType, const unsigned char* pName) override;
  // The cached handle's size when loaded, else the stored length; -1 when
  // absent or unreadable.
  tINT64 GetResourceSize(tINT32 RezType, int ID) override;
  // Where the data lies in the file: *pOffset the fork position of its first
  // byte (after the length word), *pSize the stored length. By name when
  // pName is given, else by ID.
  virtual tRezErr GetRezFileInfo(tINT32 RezType, int ID, const unsigned char* pName,
                                 tINT32* pOffset, tINT32* pSize);

  // Each resource of the type in reference order (ermResourceNotFound when
  // the type is absent); each type in type order (fsNotOpen with no map).
  // Both stop when the callback answers erStop. The callback may change the
  // fork: the lists are copied before the first call.
  tRezErr EnumResources(tINT32 RezType, tEnumResourcesCallback pCallback, void* pUserData) override;
  tRezErr EnumTypes(tEnumTypesCallback pCallback, void* pUserData) override;

  tRezErr GetRezName(tINT32 RezType, int ID, unsigned char* pName) override;
  tRezErr GetRezID(tINT32 RezType, const unsigned char* pName, int* pID) override;

  // Changes, kept in memory until Commit (rezcommit.cc). A null or empty
  // new name removes the name; AddResource stores a given empty name as an
  // empty entry. AddResource does not look for an existing resource of the
  // same type and ID (lookups then find the earlier one). SetRezID and
  // SetRezType do not either.
  tRezErr SetRezName(tINT32 RezType, int ID, const unsigned char* pNewName) override;
  virtual tRezErr SetRezID(tINT32 RezType, int ID, int NewID);
  virtual tRezErr SetRezType(tINT32 RezType, int ID, tINT32 NewType);
  tRezErr RemoveResource(tINT32 RezType, int ID) override;
  // Marks the resource's cached data (loaded now if need be) to be written
  // at the next commit.
  tRezErr ChangedResource(tINT32 RezType, int ID) override;
  // The file takes `h` (0 gives a resource with no bytes) when the result
  // is 0 or ermRezMemCorrupt; on any other failure `h` stays the caller's.
  tRezErr AddResource(ZQHandle h, tINT32 RezType, int ID, const unsigned char* pNewName) override;
  // Writes every pending change. fsNotFound with no file; fsAccessDenied on
  // a fork opened read-only; ermRezFileCorrupt, before anything is written,
  // when the stored blocks overlap, leave the data area or the data area
  // starts inside the header; ermRezTooLarge when a resource could not be
  // placed below data offset 0xFFFFFF or the map is full (such a resource
  // stays pending, everything else is written).
  tRezErr Commit() override;
  int IsChanged() override;

  // A batch of changes. Each change checks the whole map afterwards, which
  // makes adding n resources one by one cost n checks of a growing map;
  // inside a batch the check runs once, when the outermost batch ends
  // (EndChanges answers ermRezMemCorrupt if it fails), and Commit runs any
  // check still owed before it writes anything. Batches nest.
  void BeginChanges() { ++ChangeBatches; }
  tRezErr EndChanges();

  // Stores the charset as the ZQcs resource of ID 0 (SetSrcCharset), 1
  // (SetLegacyCharset) or `ResourceID`, sets SrcCharset, and commits.
  tRezErr SetSrcCharset(tZQCharset Charset) override;
  tRezErr SetLegacyCharset(tZQCharset Charset);
  tRezErr SetRezFileCharset(tZQCharset Charset, int ResourceID);

  // Disposes a cached handle and empties its slot; *phRez becomes 0.
  tRezErr ReleaseAResource(ZQHandle* phRez) override;
  // Lets the memory manager discard every cached, unchanged, unlocked
  // resource; GetResource rereads it.
  void PurgeAllResources() override;
  // Rereads the data of the resource cached in `hRez` into it.
  tRezErr LoadAResource(ZQHandle hRez) override;

  // Where the fork lies in its file: from `Offset`, `theRezLength` bytes
  // long (-1: to the end of the file). REQUIRES: no fork open.
  virtual void SetRezBaseOffset(tINT64 Offset, tINT64 theRezLength);

  CFile* GetFile() const { return pFile; }
  // The number of the last failed test (0: the map is sound); each failed
  // test is reported at level 2.
  int CheckIntegrity();

  // Tests and tools: the in-memory state the file would get.
  int NumTypes() const { return int(Types.size()); }
  int NumRefs() const { return int(Refs.size()); }  // deleted entries included

 private:
  // Header, host order (layout in rezfmt.cc).
  struct tResHeader {
    tINT32 ResDataOffset = 0;
    tINT32 ResMapOffset = 0;
    tINT32 ResDataLen = 0;
    tINT32 ResMapLen = 0;
  };
  // The map header after its copy of the header. NextMap, FileRef and
  // FileAttrs are kept as read and written back unchanged.
  struct tResMapHeader {
    tUINT32 NextMap = 0;
    tUINT16 FileRef = 0;
    tUINT16 FileAttrs = 0;
    tUINT16 TypeListOffset = 0;
    tUINT16 NameListOffset = 0;
    tINT16 TypeCountMinusOne = -1;
  };
  struct TypeEntry {
    tUINT32 Code;  // numeric type code
    int First;     // index in Refs of the group's first reference; -1 unusable
    int Count;     // references in the group (NResMinusOne + 1)
  };
  struct RefEntry {
    tINT16 ID;
    tINT16 NameOffset;  // in NameList; -1 no name
    tUINT8 Attrs;       // attribute byte
    tUINT32 DataOffset; // data-area offset of the block's length word; kNoData none
    ZQHandle h;         // cached data; 0 not loaded
  };

  static constexpr tUINT32 kNoData = 0xFFFFFF;  // data offset of a block not written yet
  // Blocks read whole with their length word, from a file and from memory.
  // A read from a file costs a system call: a block of up to 2 KB comes in
  // with one. A read from memory costs a copy: only 256 bytes are taken on
  // the chance, so a list of a few strings is copied once, and a larger
  // block is read again at its real size.
  static constexpr size_t kSmallBlockRead = 2048;
  static constexpr size_t kSmallMemoryRead = 256;
  // The two attribute bits this code uses as in-memory marks. Their copies
  // in a file are cleared when the map is read and never written: a stored
  // "changed" bit has no cached data behind it (commit would have nothing,
  // or an empty handle, to write over the block), and a stored "deleted" bit
  // on a reference inside its type's group would hide the resource from
  // lookups and make commit drop the entry while the type still counts it.
  // So IsChanged answers 0 after opening whatever the file holds.
  static constexpr tUINT8 kAttrChanged = 0x02;   // cached data to be written at commit
  static constexpr tUINT8 kAttrDeleted = 0x80;   // removed; kept until commit closes its gap

  // Grows v's capacity to n without throwing; false when memory runs out.
  // Insertions within the capacity then cannot fail.
  template <class V>
  static bool Reserve(V& v, size_t n) {
    try {
      v.reserve(n);
      return true;
    } catch (...) {
      return false;
    }
  }
  // Writes a report of the given level (see the top of this file).
  static void Report(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
  static bool FitsID(int ID) { return ID >= INT16_MIN && ID <= INT16_MAX; }

  // ---- rezfmt.cc ----
  void ResetToUnopenedState();
  tRezErr ReadMap();
  tINT64 ForkLength();
  tRezErr ReadFork(tINT64 pos, void* buf, tINT64 len);
  tRezErr ReadFork(tINT64 pos, void* buf, tINT64 len, tINT64 forkLen);  // ForkLength() known
  tRezErr WriteFork(tINT64 pos, const void* buf, tINT64 len);
  tRezErr WriteLengthWord(tINT64 W, tUINT32 len);  // at data offset W
  // Checks the block at `dataOffset` against the data area and reads its
  // length: *pos is the fork position of its first data byte.
  tRezErr ReadBlockInfo(tUINT32 dataOffset, tINT64* pos, tUINT32* len);
  tRezErr ReadBlockInfo(tUINT32 dataOffset, tINT64* pos, tUINT32* len, tINT64 forkLen);
  tRezErr ReadBlockInto(const RefEntry& ref, ZQHandle* ph, bool intoExisting);
  int LookupType(tUINT32 code) const;
  bool GroupOf(int type, int* first, int* count) const;
  int LookupReference(tUINT32 code, int ID, const unsigned char* pName) const;
  ZQHandle GetAResource(tINT32 RezType, int ID, const unsigned char* pName, bool Detached);
  tRezErr GetRezInfo(tINT32 RezType, int ID, const unsigned char* pName, bool FileView,
                     tINT64* pOffset, tINT64* pSize);
  bool NameAt(int nameOffset, const unsigned char** p) const;
  int FindCachedHandle(ZQHandle h) const;
  void ReadCharset();

  // ---- rezcommit.cc ----
  tRezErr AddRez(ZQHandle h, tUINT32 code, tINT16 ID, const unsigned char* pName, tUINT8 Attrs,
                 tUINT32 DataOffset, int* pNewIndex);
  void DeleteName(int nameOffset);
  tRezErr DeleteReferenceAndType(int type, int ref);
  tRezErr CreateSharedFilePriv(CFile* pShared, const unsigned char* pAppRelDir,
                               const unsigned char* pLastComponent, tINT32 Type, tINT32 Creator);
  tRezErr CompactData(const std::vector<int>& order, unsigned char* buffer, tINT64* pW);
  tRezErr AppendChangedData(tINT64* pW, bool* tooLarge);
  void DropDeletedRefs();
  tRezErr AfterChange();
  tRezErr WriteMap(tINT64 W);  // rezfmt.cc, beside the reader

  CFile* pFile = nullptr;
  tResHeader ResHeader;
  tResMapHeader ResMapHeader;
  std::vector<TypeEntry> Types;
  std::vector<RefEntry> Refs;
  std::vector<unsigned char> NameList;
  // Lookups by type and ID go through an index of the first live reference
  // of each (type, ID), built on the first lookup after the map changed; the
  // map is scanned as the format orders it only to build it. The index is
  // an open-addressing table of 64-bit slots, at most half full, so that a
  // lookup reads one slot, not a key and then a position elsewhere:
  //
  //   BITS    FIELD
  //   32-63   the type code
  //   16-31   the ID, as an unsigned 16-bit value
  //   0-15    the reference's position + 1; 0 marks a free slot
  //
  // Positions fit: the reference list of a map is at most 0xFFFF bytes of
  // 12-byte entries (AddResource refuses to grow it further), so below
  // kMaxIndexedRefs; a list that were longer would be searched in order.
  static constexpr size_t kMaxIndexedRefs = 0xFFFF;
  mutable std::vector<tUINT64> IndexSlots;
  mutable int IndexShift = 64;
  mutable bool IdIndexValid = false;
  void InvalidateIndex() { IdIndexValid = false; }
  void BuildIndex() const;
  int FindInIndex(tUINT64 key) const;
  int ListSlack = 0;       // bytes of the type/reference block beyond whole entries, as read
  bool MapLoaded = false;
  bool ResMapChanged = false;
  int ChangeBatches = 0;       // open BeginChanges
  bool CheckOwed = false;      // a change inside a batch has not been checked yet
  bool OwnsFile = false;
  bool ReadOnly = false;
  tINT64 BaseOffset = 0;
  tINT64 RezLength = -1;
};

// A CRezFmt whose strings are Windows Latin 1 until a fork says otherwise.
class CUnixResFile : public CRezFmt {
 public:
  CUnixResFile() { SrcCharset = ZQWinRomanCharset; }
  ~CUnixResFile() override = default;
};

#endif  // CLIB_REZ_REZFMT_H_
