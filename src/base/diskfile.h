// CDiskFile: a file on disk, read through a cache of 64 KiB chunks that all
// disk files share; and the places a file is searched for (IBySearch).
//
// Locating. A disk file is located by a directory (IByPath) and a last
// component of at most 63 bytes (ILastComponent), or by search (IBySearch,
// filesearch.cc). Paths are native paths, taken as given: relative ones are
// relative to the current directory. A file has only its data fork; opening
// the resource fork gives fsNotFound.
//
// Opening. Access maps to open(2): fsRead O_RDONLY, fsWrite O_WRONLY,
// fsReadWrite O_RDWR; Open never creates a file (Create does, and leaves an
// existing one alone). Only regular files count: a directory, FIFO or device
// at the path does not Exist and gives fsNotFound at Open. Sharing has no
// native equivalent here: the share bits are accepted and not enforced.
// Native error numbers become tFileErrors through one table
// (ErrnoToFileError in diskfile.cc). A file found by search that cannot be
// opened for writing where it was found is copied into the first search
// place (sfSearch1, folders made as needed) and opened there.
//
// The chunk cache. Reads (Read, ReadAt, ReadAt64) are served from 64 KiB
// chunks aligned on multiples of 65536; a chunk missing from the cache is
// filled from disk with one pread(2). Each file keeps its chunks in a hash
// table keyed by chunk offset; all chunks of all files sit on one LRU list,
// and the cache holds at most s_nChunksMax (1024, so 64 MiB) chunks once an
// operation ends. Every use of a chunk adds 1 to its momentum; when the
// cache is over its limit, tail chunks of low momentum (at most twice the
// average) are freed and tail chunks of high momentum lose some of it and go
// back to the head. So chunks used again and again stay, while a single
// pass through a large file flows out of the cache.
//   Writes go straight to disk (pwrite(2)) and then bring the file's cached
// chunks up to date. A chunk outlives Close and is dropped by the next Open
// (or SetEOF, or destruction), so a reopened file never serves bytes cached
// before; each object has its own chunks, so two objects open on the same
// path do not see each other's writes through their caches.
//   Ranges the cache cannot take (wider than the whole cache, ending beyond
// the largest offset, or when a chunk cannot be allocated) are read straight
// from disk.
//
// Type and creator codes (GetFileInfo / SetFileInfo) are stored in the
// extended attribute "user.clib.finfo" (eight bytes, both codes big-endian).
// Where the filesystem refuses user attributes the codes are kept in the
// object only, and are lost with it.
//
// Thread safety: a disk file belongs to one thread at a time. The shared
// cache bookkeeping (the LRU list, the free list, the counts and momentum)
// has no lock of its own: every caller runs under the host interpreter's
// global lock, which serialises all disk-file operations. For the same
// reason no task ever finds a chunk that another task is still filling, so
// nothing waits for a fill: a fill runs to its end inside the read that
// started it.
#ifndef CLIB_BASE_DISKFILE_H_
#define CLIB_BASE_DISKFILE_H_

#include <string>

#include "base/cfile.h"
#include "base/hashtable.h"

class CDiskFile;
struct tDiskFileCacheMeta;

// A chunk record's header (64 bytes), followed by the chunk's bytes.
//   Invariants: a chunk is on the LRU list and in its owner's table, or on
//   the free list (chained through pNextLRU) and in no table. Offset is a
//   multiple of 65536; Length is in [0, 65536], and a Length below 65536
//   means the file ended inside the chunk when it was filled.
struct tDiskFileCacheMetaHeader {
  CDiskFile* pOwner;
  tDiskFileCacheMeta* pNextLRU;  // toward the tail; the free list's link
  tDiskFileCacheMeta* pPrevLRU;  // toward the head
  tUINT64 nMomentum;             // uses, decayed by trimming
  tUINT64 Offset;                // file offset of the chunk's first byte
  tINT32 Length;                 // valid bytes
  bool ReadInProgress;           // being filled from disk
  tINT32 WaitingTask;            // unused: no task ever waits for a fill here
  bool ConflictingWriteOccured;  // a write touched the chunk while it was filled
};

struct tDiskFileCacheMeta {
  static constexpr int kChunkSize = 65536;
  union {
    tDiskFileCacheMetaHeader h;
    unsigned char pad[64];
  };
  unsigned char Buffer[kChunkSize];
};
static_assert(sizeof(tDiskFileCacheMetaHeader) <= 64, "the chunk header takes 64 bytes");

class CDiskFile : public CFile {
 public:
  static constexpr int kChunkSize = tDiskFileCacheMeta::kChunkSize;
  static constexpr int kMaxDirectory = 1024;  // IByPath's limit, in bytes
  static constexpr int kMaxComponent = 63;    // ILastComponent's limit, in bytes
  static constexpr int kMaxFullPath = 1040;   // the full path's buffer, NUL included

  CDiskFile();
  ~CDiskFile() override;

  int IByPath(const char* path) override;
  // REQUIRES: a located directory (else fsNotFound) and a closed file (else
  // fsAlreadyOpen); either error resets the file (closing and unlocating
  // it). With `munge` a name is made to fit: '/' becomes '_', a name of only
  // dots has its dots replaced by '_', and it is cut to 63 bytes.
  int ILastComponent(const char* szLast, Boolean munge) override;
  int GetPath(char* buf, int bufSize) override;
  bool Exists() override;  // an existing entry that is not a directory

  int Open(tAccessBits access = fsAccessDefault, tShareBits share = fsShareDefault) override;
  int Close(int flags = 0) override;
  bool IsOpen() override { return hFile >= 0; }
  // O_CREAT|O_EXCL: makes the located file empty; an existing file is left
  // alone and gives fsAlreadyExists.
  int Create() override;

  int Read(void* buf, int* len) override;
  int Write(const void* buf, int len) override;
  tINT64 Seek64(tINT64 off, tSeekOptions opts) override;
  tINT64 Sense64() override { return mOffset; }
  tINT64 Size64() override;
  int SetEOF(tINT64 size) override;  // ftruncate(2); drops the file's chunks
  int Flush() override;              // nothing is buffered: writes are already the system's

  int ReadAt(void* buf, int* len, int offset, tSeekOptions opts) override;
  int ReadAt64(void* buf, int* len, tINT64 offset, tSeekOptions opts) override;
  int WriteAt(const void* buf, int len, int offset, tSeekOptions opts) override;
  int WriteAt64(const void* buf, int len, tINT64 offset, tSeekOptions opts) override;

  int GetFileInfo(tGenericFileInfo* info) override;
  int SetFileInfo(const tGenericFileInfo* info) override;
  tFileObjType ObjType() override { return fsObjDiskFile; }

  // Forgets the location, closes the file and drops its chunks; the fields
  // take their reset values.
  void ResetFile();
  // The native descriptor, -1 when closed.
  int NativeHandle() const { return hFile; }

  // ---- The shared cache, for tests and benchmarks ----
  static int CacheLimit() { return s_nChunksMax; }
  static void SetCacheLimit(int nChunks);   // trims at once when lowered
  static int CacheChunkCount() { return s_nChunks; }
  static tUINT64 CacheTotalMomentum() { return s_nMomentum; }
  int CachedChunkCount() const { return int(m_FileCache.Count()); }
  bool IsChunkCached(tINT64 chunkOffset) const;
  tUINT64 ChunkMomentum(tINT64 chunkOffset) const;  // 0 when not cached
  // Frees the records kept on the free list.
  static void ReleaseFreeChunks();

 private:
  typedef tDiskFileCacheMeta Chunk;

  int BuildPath(char* buf, size_t bufSize) const;
  int OpenNative(const char* path, tAccessBits access);
  int ReopenInFirstPlace(tAccessBits access, int failure);
  const char* PathForReport(char* buf, size_t bufSize) const;

  // Cache operations.
  Chunk* FindChunk(tUINT64 offset) const;
  Chunk* NewChunk(tUINT64 offset);  // linked, in the table, count updated; null on failure
  int FillChunk(Chunk* c);
  int ReadFromDisk(unsigned char* buf, int len, tINT64 offset, int* got);
  void UpdateChunksAfterWrite(const unsigned char* buf, tINT64 offset, int len);
  void DropAllChunks();
  static void MoveToHead(Chunk* c, bool used);
  static void Unlink(Chunk* c);
  static void FreeChunk(Chunk* c);  // unlinks, removes from its table, to the free list
  static bool IsDisposable(const Chunk* c);
  static void TrimCache();

  static tUINT64 ChunkHash(const void* pData, size_t nData, void* ctx, tHashTableOperation op);
  static bool ChunkIdentity(const void* p1, size_t n1, const void* p2, size_t n2, void* ctx,
                            tHashTableOperation op);

  tINT64 mOffset = 0;                 // current position
  CHashTable m_FileCache;             // chunk offset -> Chunk*, records of 8 bytes
  tINT32 m_nReadsInProgress = 0;      // pins the file's chunks against trimming
  tINT32 m_nWritesInProgress = 0;
  bool m_ConflictingWriteOccured = false;
  char szPath[kMaxDirectory + 1] = {0};  // the directory
  char szFile[kMaxComponent + 1] = {0};  // the last component
  int hFile = -1;                     // native descriptor
  tAccessBits mAccess = fsNoAccess;   // the access of the open descriptor
  bool mbIsChanging = false;          // an open or close is running
  bool mHaveInfo = false;             // mInfo holds codes the filesystem would not keep
  tGenericFileInfo mInfo = {0, 0};

  // Shared by all disk files; see "Thread safety" above.
  static Chunk* s_pFreeList;
  static Chunk* s_pLRUHead;
  static Chunk* s_pLRUTail;
  static int s_nChunks;       // chunks on the LRU list
  static int s_nChunksMax;    // 1024
  static tUINT64 s_nMomentum; // sum of the listed chunks' momentum
};

// ---- Search places ----------------------------------------------------------
//
// IBySearch looks for a file at the places sfSearch1 .. sfAppRelativeRoot in
// order:
//   1  home folder / product folder        6  (not on this platform)
//   2  /var/opt / product folder           7  home folder
//   3  /opt / product folder               8  application folder
//   4  /usr/local / product folder         9  application folder, `folder` ignored
//   5  (not on this platform)
// then below `folder` (except at 9). The home folder is $HOME, or the
// application folder when HOME is unset or empty; the roots of places 2 to 4
// must exist as directories. The product folder is "quorvalent".

// The product folder's name ("" for none); null restores "quorvalent".
void ZQSetSearchName(const char* name);
const std::string& ZQGetSearchName();
// The roots of places 2 to 4; null restores "/var/opt", "/opt",
// "/usr/local". Tests point them at temporary folders.
void ZQSetSearchRoots(const char* const* roots3);
// The directory searched at `place` for `folder` (null or empty: none);
// false when the place does not exist on this platform or its root is
// missing.
bool ZQSearchPlaceDirectory(int place, const char* folder, std::string* dir);

#endif  // CLIB_BASE_DISKFILE_H_
