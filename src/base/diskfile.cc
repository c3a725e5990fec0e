// CDiskFile: locating, opening, the shared chunk cache, positioned reads and
// writes, sizes and the type and creator codes. See diskfile.h for the
// cache's rules and its thread-safety argument.
#include "base/diskfile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "base/bigendian.h"
#include "base/report.h"
#include "base/settings.h"
#include "base/zqmemory.h"

namespace {

constexpr char kInfoAttribute[] = "user.clib.finfo";
constexpr int kInfoBytes = 8;  // fdType, fdCreator, each big-endian

// The one translation of native error numbers; `fallback` names what the
// operation was doing (fsReadError, fsWriteError, fsCannotOpen, ...).
int ErrnoToFileError(int e, int fallback) {
  switch (e) {
    case ENOENT:
    case ELOOP:
    case EISDIR:
      return fsNotFound;
    case ENOTDIR:
      return fsNotDirectory;
    case EACCES:
    case EPERM:
    case ETXTBSY:
      return fsAccessDenied;
    case EROFS:
      return fsVolReadOnly;
    case EEXIST:
      return fsAlreadyExists;
    case ENOMEM:
      return fsNoMemory;
    case EMFILE:
    case ENFILE:
      return fsResourceLimit;
    case ENAMETOOLONG:
    case EOVERFLOW:
    case EFBIG:
      return fsOverflow;
    case ENOSPC:
    case EDQUOT:
      return fsWriteError;
    case ENXIO:
    case ENODEV:
      return fsNoSuchVolume;
    case EBADF:
      return fsNotOpen;
    case ESTALE:
    case ETIMEDOUT:
    case ENETDOWN:
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ECONNRESET:
    case ENOLINK:
      return fsNetworkError;
    default:
      return fallback;
  }
}

// Reads up to `len` bytes at `offset` (offset + len must not overflow),
// stopping early only at the end of the file. 0 or an errno.
int PreadFull(int fd, unsigned char* buf, size_t len, tINT64 offset, size_t* got) {
  size_t n = 0;
  while (n < len) {
    ssize_t r = pread(fd, buf + n, len - n, off_t(offset + tINT64(n)));
    if (r < 0) {
      if (errno == EINTR) continue;
      *got = n;
      return errno;
    }
    if (r == 0) break;
    n += size_t(r);
  }
  *got = n;
  return 0;
}

int PwriteFull(int fd, const unsigned char* buf, size_t len, tINT64 offset) {
  size_t n = 0;
  while (n < len) {
    ssize_t r = pwrite(fd, buf + n, len - n, off_t(offset + tINT64(n)));
    if (r < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (r == 0) return EIO;
    n += size_t(r);
  }
  return 0;
}

int OpenRetrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool IsRegularFile(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// mkdir -p: every missing directory of `dir` is made.
bool MakeDirectories(const std::string& dir) {
  for (size_t i = 1; i <= dir.size(); ++i) {
    if (i < dir.size() && dir[i] != '/') continue;
    std::string part = dir.substr(0, i);
    if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
  }
  struct stat st;
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Copies the file `from` to the new file `to`, with its type and creator
// codes; `to` is removed again when the copy fails. An errno or 0; EEXIST
// leaves an existing `to` alone.
int CopyFile(const char* from, const char* to) {
  int in = OpenRetrying(from, O_RDONLY | O_NONBLOCK);
  if (in < 0) return errno;
  int out = OpenRetrying(to, O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (out < 0) {
    int e = errno;
    close(in);
    return e;
  }
  std::unique_ptr<unsigned char[]> buf(new (std::nothrow) unsigned char[CDiskFile::kChunkSize]);
  int e = buf ? 0 : ENOMEM;
  for (tINT64 at = 0; e == 0;) {
    size_t got = 0;
    e = PreadFull(in, buf.get(), CDiskFile::kChunkSize, at, &got);
    if (e != 0 || got == 0) break;
    e = PwriteFull(out, buf.get(), got, at);
    if (e != 0) break;
    at += tINT64(got);
  }
  unsigned char info[kInfoBytes];
  if (e == 0 && fgetxattr(in, kInfoAttribute, info, sizeof info) == kInfoBytes)
    fsetxattr(out, kInfoAttribute, info, sizeof info, 0);  // best effort
  close(in);
  if (close(out) != 0 && e == 0) e = errno;
  if (e != 0) unlink(to);
  return e;
}

}  // namespace

// ---- Shared cache state -------------------------------------------------------

CDiskFile::Chunk* CDiskFile::s_pFreeList = nullptr;
CDiskFile::Chunk* CDiskFile::s_pLRUHead = nullptr;
CDiskFile::Chunk* CDiskFile::s_pLRUTail = nullptr;
int CDiskFile::s_nChunks = 0;
int CDiskFile::s_nChunksMax = 1024;
tUINT64 CDiskFile::s_nMomentum = 0;

// A table record is the address of a chunk's header; a lookup key is the
// address of a header that only has its Offset set. Both hash and compare
// by that offset.
namespace {
const tDiskFileCacheMetaHeader* HeaderIn(const void* record) {
  const tDiskFileCacheMetaHeader* h;
  std::memcpy(&h, record, sizeof h);
  return h;
}
}  // namespace

tUINT64 CDiskFile::ChunkHash(const void* pData, size_t, void*, tHashTableOperation) {
  return HeaderIn(pData)->Offset / kChunkSize;
}

bool CDiskFile::ChunkIdentity(const void* p1, size_t n1, const void* p2, size_t n2, void*,
                              tHashTableOperation) {
  return n1 == n2 && HeaderIn(p1)->Offset == HeaderIn(p2)->Offset;
}

CDiskFile::CDiskFile() : m_FileCache(8, 3, 500, ChunkHash, ChunkIdentity, nullptr) {}

CDiskFile::~CDiskFile() {
  if (hFile >= 0) close(hFile);
  DropAllChunks();
}

// ---- Locating -------------------------------------------------------------------

void CDiskFile::ResetFile() {
  if (hFile >= 0) close(hFile);
  hFile = -1;
  mAccess = fsNoAccess;
  DropAllChunks();
  szPath[0] = '\0';
  szFile[0] = '\0';
  mOffset = 0;
  mHaveInfo = false;
  Fork = fsData;
  Error = 0;
  AccessDefault = fsRead;
  ShareDefault = fsDenyWrite;
  SearchPlace = 0;
  SearchFolder.clear();
}

int CDiskFile::IByPath(const char* path) {
  if (IsOpen()) return SetError(fsAlreadyOpen);
  if (path == nullptr || path[0] == '\0') {
    ResetFile();
    return SetError(fsNotFound);
  }
  size_t n = strnlen(path, kMaxDirectory + 1);
  if (n > size_t(kMaxDirectory)) return SetError(fsOverflow);
  std::memcpy(szPath, path, n);
  szPath[n] = '\0';
  szFile[0] = '\0';
  mHaveInfo = false;
  SearchPlace = 0;
  SearchFolder.clear();
  return SetError(fsOK);
}

int CDiskFile::ILastComponent(const char* szLast, Boolean munge) {
  if (szPath[0] == '\0' || IsOpen()) {
    const int err = szPath[0] == '\0' ? fsNotFound : fsAlreadyOpen;
    ResetFile();
    return SetError(err);
  }
  mHaveInfo = false;
  if (szLast == nullptr) {
    szFile[0] = '\0';
    return SetError(fsOK);
  }
  const bool lower = AlwaysLowercase();
  std::string name;
  if (munge) {
    name.assign(szLast, strnlen(szLast, kMaxDirectory));
    // The native rules: '/' separates components, and "." or ".." name
    // directories; every other byte may appear in a name.
    for (char& ch : name) {
      if (lower) ch = char(std::tolower((unsigned char)ch));
      if (ch == '/') ch = '_';
    }
    if (name.size() > size_t(kMaxComponent)) name.resize(kMaxComponent);
    if (!name.empty() && name.find_first_not_of('.') == std::string::npos)
      name.assign(name.size(), '_');
  } else {
    const size_t n = strnlen(szLast, kMaxComponent + 1);
    if (n > size_t(kMaxComponent)) {
      if (ZQGetPrivateProfileInt("QVSetup", "ReportMissing", 0) != 0)
        std::fprintf(stderr, "Component overflow: [%s]\n", szLast);
      ResetFile();
      return SetError(fsNotFound);
    }
    name.assign(szLast, n);
    if (lower)
      for (char& ch : name) ch = char(std::tolower((unsigned char)ch));
  }
  std::memcpy(szFile, name.data(), name.size());
  szFile[name.size()] = '\0';
  return SetError(fsOK);
}

int CDiskFile::BuildPath(char* buf, size_t bufSize) const {
  if (szPath[0] == '\0') return fsNotFound;
  const size_t dirLen = std::strlen(szPath);
  const char* sep = (szFile[0] == '\0' || szPath[dirLen - 1] == '/') ? "" : "/";
  int n = std::snprintf(buf, bufSize, "%s%s%s", szPath, sep, szFile);
  if (n < 0 || size_t(n) >= bufSize) return fsOverflow;
  return fsOK;
}

int CDiskFile::GetPath(char* buf, int bufSize) {
  if (buf == nullptr || bufSize <= 0) return SetError(fsProgramError);
  buf[0] = '\0';
  char path[kMaxFullPath];
  int err = BuildPath(path, sizeof path);
  if (err != fsOK) return SetError(err);
  if (std::strlen(path) >= size_t(bufSize)) return SetError(fsOverflow);
  std::strcpy(buf, path);
  return SetError(fsOK);
}

const char* CDiskFile::PathForReport(char* buf, size_t bufSize) const {
  return BuildPath(buf, bufSize) == fsOK ? buf : "(unknown)";
}

bool CDiskFile::Exists() {
  char path[kMaxFullPath];
  if (BuildPath(path, sizeof path) != fsOK || path[0] == '\0') return false;
  return IsRegularFile(path);
}

// ---- Opening and closing ----------------------------------------------------------

int CDiskFile::OpenNative(const char* path, tAccessBits access) {
  const int mode = access & fsReadWrite;
  const int flags = mode == fsReadWrite ? O_RDWR : mode == fsWrite ? O_WRONLY : O_RDONLY;
  // O_NONBLOCK: a FIFO at the path must not hang the open; only regular
  // files are accepted below.
  int fd = OpenRetrying(path, flags | O_NONBLOCK);
  if (fd < 0) return ErrnoToFileError(errno, fsCannotOpen);
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return fsNotFound;
  }
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  hFile = fd;
  mAccess = tAccessBits(mode);
  return fsOK;
}

// A file found by search that cannot be opened for writing where it was
// found is copied into the first search place and opened there.
int CDiskFile::ReopenInFirstPlace(tAccessBits access, int failure) {
  if (SearchPlace == sfSearch1) return failure;
  std::string dir;
  if (!ZQSearchPlaceDirectory(sfSearch1, SearchFolder.c_str(), &dir)) return failure;
  if (dir.size() > size_t(kMaxDirectory)) return failure;
  char from[kMaxFullPath];
  if (BuildPath(from, sizeof from) != fsOK) return failure;
  std::string to = dir + (dir.back() == '/' ? "" : "/") + szFile;
  if (to.size() >= size_t(kMaxFullPath) || !MakeDirectories(dir)) return failure;
  int e = CopyFile(from, to.c_str());
  if (e != 0 && e != EEXIST) return failure;
  if (OpenNative(to.c_str(), access) != fsOK) return failure;
  std::memcpy(szPath, dir.c_str(), dir.size() + 1);
  SearchPlace = sfSearch1;
  mHaveInfo = false;
  return fsOK;
}

int CDiskFile::Open(tAccessBits access, tShareBits share) {
  if (Fork == fsResource) return SetError(fsNotFound);
  // mbIsChanging cannot be set here: opens and closes run one at a time
  // (diskfile.h, "Thread safety"), so nothing waits for it.
  if (IsOpen()) return SetError(fsAlreadyOpen);
  char path[kMaxFullPath];
  int err = BuildPath(path, sizeof path);
  if (err != fsOK) return SetError(err);
  DropAllChunks();
  if (access == fsAccessDefault) access = AccessDefault;
  if (share == fsShareDefault) share = ShareDefault;
  (void)share;  // no native equivalent: accepted, not enforced
  const int AccessBits = access;
  if (((AccessBits & fsRead) | (AccessBits & fsWrite)) == 0) {
    ZQReportFileAssertion("((AccessBits&fsRead)|(AccessBits&fsWrite))", __FILE__, __LINE__);
    return SetError(fsProgramError);
  }
  mbIsChanging = true;
  err = OpenNative(path, access);
  if (err != fsOK && (AccessBits & fsWrite) != 0 && SearchPlace != 0)
    err = ReopenInFirstPlace(access, err);
  mbIsChanging = false;
  if (err == fsOK) mOffset = 0;
  return SetError(err);
}

int CDiskFile::Close(int) {
  if (!IsOpen()) return SetError(fsNotOpen);
  mbIsChanging = true;
  int rc = close(hFile);
  int e = errno;
  hFile = -1;
  mAccess = fsNoAccess;
  mbIsChanging = false;
  // The descriptor is gone even when close reports EINTR.
  return SetError(rc != 0 && e != EINTR ? ErrnoToFileError(e, fsWriteError) : fsOK);
}

int CDiskFile::Create() {
  char path[kMaxFullPath];
  int err = BuildPath(path, sizeof path);
  if (err != fsOK) return SetError(err);
  int fd = OpenRetrying(path, O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (fd < 0) return SetError(ErrnoToFileError(errno, fsCannotCreate));
  close(fd);
  return SetError(fsOK);
}

// ---- Sequential I/O, positions, sizes ----------------------------------------------

int CDiskFile::Read(void* buf, int* len) {
  int err = ReadAt64(buf, len, mOffset, fsSeekBOF);
  if (len != nullptr && *len > 0) mOffset += *len;  // ReadAt64 checked the sum
  return err;
}

int CDiskFile::Write(const void* buf, int len) {
  int err = WriteAt64(buf, len, mOffset, fsSeekBOF);
  if (err == fsOK) mOffset += len;  // WriteAt64 checked the sum
  return err;
}

tINT64 CDiskFile::Seek64(tINT64 off, tSeekOptions opts) {
  tINT64 pos;
  switch (opts) {
    case fsSeekBOF:
      pos = off;
      break;
    case fsSeekRelative:
      if (__builtin_add_overflow(mOffset, off, &pos)) pos = -1;
      break;
    case fsSeekEOF: {
      struct stat st;
      if (!IsOpen()) {
        SetError(fsNotOpen);
        return -1;
      }
      if (fstat(hFile, &st) != 0) {
        SetError(ErrnoToFileError(errno, fsReadError));
        return -1;
      }
      if (__builtin_add_overflow(tINT64(st.st_size), off, &pos)) pos = -1;
      break;
    }
    default:
      SetError(fsNotImplemented);
      return -1;
  }
  if (pos < 0) {
    SetError(fsBadSeek);
    return -1;
  }
  mOffset = pos;
  SetError(fsOK);
  return pos;
}

tINT64 CDiskFile::Size64() {
  struct stat st;
  int rc;
  if (IsOpen()) {
    rc = fstat(hFile, &st);
  } else {
    char path[kMaxFullPath];
    int err = BuildPath(path, sizeof path);
    if (err != fsOK) {
      SetError(err);
      return -1;
    }
    rc = stat(path, &st);
  }
  if (rc != 0) {
    SetError(ErrnoToFileError(errno, fsReadError));
    return -1;
  }
  SetError(fsOK);
  return tINT64(st.st_size);
}

int CDiskFile::SetEOF(tINT64 n) {
  if (n < 0) return SetError(fsProgramError);
  if (!IsOpen()) return SetError(fsNotOpen);
  if ((mAccess & fsWrite) == 0) return SetError(fsAccessDenied);
  int rc;
  do {
    rc = ftruncate(hFile, off_t(n));
  } while (rc != 0 && errno == EINTR);
  int err = rc == 0 ? fsOK : ErrnoToFileError(errno, fsWriteError);
  DropAllChunks();
  return SetError(err);
}

int CDiskFile::Flush() { return SetError(IsOpen() ? fsOK : fsNotOpen); }

// ---- Positioned I/O --------------------------------------------------------------

int CDiskFile::ReadAt(void* buf, int* len, int offset, tSeekOptions opts) {
  return ReadAt64(buf, len, offset, opts);
}

int CDiskFile::WriteAt(const void* buf, int len, int offset, tSeekOptions opts) {
  return WriteAt64(buf, len, offset, opts);
}

int CDiskFile::ReadFromDisk(unsigned char* buf, int len, tINT64 offset, int* got) {
  // Nothing lies beyond the largest offset: a range reaching past it is cut.
  size_t want = size_t(len);
  if (offset > INT64_MAX - len) want = size_t(INT64_MAX - offset);
  size_t n = 0;
  int e = PreadFull(hFile, buf, want, offset, &n);
  *got = int(n);
  if (e != 0) return ErrnoToFileError(e, fsReadError);
  return n < size_t(len) ? fsEOFRead : fsOK;
}

int CDiskFile::ReadAt64(void* buf, int* len, tINT64 offset, tSeekOptions opts) {
  if (len == nullptr) return SetError(fsProgramError);
  const int want = *len;
  *len = 0;
  if (want < 0 || (buf == nullptr && want > 0)) return SetError(fsProgramError);
  if (!IsOpen()) return SetError(fsNotOpen);
  if ((mAccess & fsRead) == 0) return SetError(fsAccessDenied);

  tINT64 start = offset;
  char path[kMaxFullPath];
  switch (opts) {
    case fsSeekRelative:
      if (__builtin_add_overflow(mOffset, offset, &start)) return SetError(fsEOFRead);
      break;
    case fsSeekBOF:
    case fsSeekNoUpdate:
      break;
    default:
      ZQTaskReport_("Invalid seek options (%d) reading file: %s", int(opts),
                    PathForReport(path, sizeof path));
      return SetError(fsProgramError);
  }
  if (start < 0) {
    ZQTaskReport_("Invalid offset (%lld) reading file: %s", (long long)start,
                  PathForReport(path, sizeof path));
    return SetError(fsProgramError);
  }
  if (want == 0) return SetError(fsOK);

  unsigned char* out = static_cast<unsigned char*>(buf);
  // Ranges the cache cannot hold: ending beyond the largest offset, or
  // touching more chunks than the whole cache may keep.
  if (start > INT64_MAX - want ||
      (start + want - 1) / kChunkSize - start / kChunkSize >= tINT64(s_nChunksMax)) {
    return SetError(ReadFromDisk(out, want, start, len));
  }

  int err = fsOK;
  int done = 0;
  ++m_nReadsInProgress;  // pins this file's chunks while the range is gathered
  // Unsigned: the step past the last chunk below INT64_MAX must not wrap.
  for (tUINT64 co = tUINT64(start) / kChunkSize * kChunkSize; done < want; co += kChunkSize) {
    Chunk* c = FindChunk(co);
    if (c != nullptr) {
      MoveToHead(c, true);
    } else {
      c = NewChunk(co);
      if (c != nullptr) {
        err = FillChunk(c);
        if (err != fsOK || c->h.ConflictingWriteOccured) {
          FreeChunk(c);  // failed, or its bytes may predate a write
          c = nullptr;
          if (err != fsOK) break;
        }
      }
      if (c == nullptr) {  // no record: the rest straight from disk
        int got = 0;
        err = ReadFromDisk(out + done, want - done, start + done, &got);
        done += got;
        break;
      }
    }
    const int at = int(tUINT64(start + done) - co);  // [0, kChunkSize)
    const int avail = c->h.Length - at;
    const int n = avail < want - done ? avail : want - done;
    if (n > 0) {
      std::memcpy(out + done, c->Buffer + at, size_t(n));
      done += n;
    }
    // A short chunk is where the file ended.
    if (done < want && c->h.Length < kChunkSize) {
      err = fsEOFRead;
      break;
    }
  }
  if (--m_nReadsInProgress == 0) m_ConflictingWriteOccured = false;
  *len = done;
  TrimCache();
  return SetError(err);
}

int CDiskFile::WriteAt64(const void* buf, int len, tINT64 offset, tSeekOptions opts) {
  if (len < 0 || (buf == nullptr && len > 0)) return SetError(fsProgramError);
  if (!IsOpen()) return SetError(fsNotOpen);
  if ((mAccess & fsWrite) == 0) return SetError(fsAccessDenied);

  // Positions relative to something are unusual for a positioned write:
  // the file's chunks are dropped afterwards rather than patched.
  tINT64 start = offset;
  bool unusual = false;
  switch (opts) {
    case fsSeekBOF:
    case fsSeekNoUpdate:
      break;
    case fsSeekRelative:
      unusual = true;
      if (__builtin_add_overflow(mOffset, offset, &start)) start = -1;
      break;
    case fsSeekEOF: {
      unusual = true;
      struct stat st;
      if (fstat(hFile, &st) != 0) {
        DropAllChunks();
        return SetError(ErrnoToFileError(errno, fsWriteError));
      }
      if (__builtin_add_overflow(tINT64(st.st_size), offset, &start)) start = -1;
      break;
    }
    default:
      DropAllChunks();
      return SetError(fsProgramError);
  }
  if (start < 0) {
    DropAllChunks();
    return SetError(fsProgramError);
  }
  if (start > INT64_MAX - len) {
    DropAllChunks();
    return SetError(fsOverflow);
  }
  if (len == 0) return SetError(fsOK);

  const unsigned char* in = static_cast<const unsigned char*>(buf);
  ++m_nWritesInProgress;
  int e = PwriteFull(hFile, in, size_t(len), start);
  --m_nWritesInProgress;
  if (e != 0 || unusual)
    DropAllChunks();  // a failed write may have changed some of the bytes
  else
    UpdateChunksAfterWrite(in, start, len);
  TrimCache();
  return SetError(e != 0 ? ErrnoToFileError(e, fsWriteError) : fsOK);
}

// REQUIRES: 0 <= start, start + len does not overflow, len > 0.
void CDiskFile::UpdateChunksAfterWrite(const unsigned char* buf, tINT64 start, int len) {
  const tUINT64 first = tUINT64(start), end = first + tUINT64(len);
  for (tUINT64 co = first / kChunkSize * kChunkSize; co < end; co += kChunkSize) {
    Chunk* c = FindChunk(co);
    if (c == nullptr) continue;
    if (c->h.ReadInProgress) {
      c->h.ConflictingWriteOccured = true;
      m_ConflictingWriteOccured = true;
      continue;
    }
    if (m_ConflictingWriteOccured) {
      FreeChunk(c);
      continue;
    }
    const tUINT64 from = first > co ? first : co;
    const tUINT64 to = end - co < tUINT64(kChunkSize) ? end : co + kChunkSize;
    const int at = int(from - co);
    if (at > c->h.Length) {  // the write leaves a hole the chunk does not know
      FreeChunk(c);
      continue;
    }
    std::memcpy(c->Buffer + at, buf + (from - first), size_t(to - from));
    if (tINT64(to - co) > c->h.Length) c->h.Length = tINT32(to - co);
  }
}

// ---- Type and creator codes ------------------------------------------------------

int CDiskFile::GetFileInfo(tGenericFileInfo* info) {
  if (info == nullptr) return SetError(fsProgramError);
  info->fdType = info->fdCreator = 0;
  char path[kMaxFullPath];
  if (!IsOpen()) {
    int err = BuildPath(path, sizeof path);
    if (err != fsOK) return SetError(err);
  }
  unsigned char raw[kInfoBytes];
  ssize_t n = IsOpen() ? fgetxattr(hFile, kInfoAttribute, raw, sizeof raw)
                       : getxattr(path, kInfoAttribute, raw, sizeof raw);
  const int e = errno;
  if (n < 0 && e != ENODATA && e != ENOTSUP && e != ERANGE)
    return SetError(ErrnoToFileError(e, fsReadError));
  if (mHaveInfo) {
    *info = mInfo;
  } else if (n == kInfoBytes) {
    info->fdType = be::Load32(raw);
    info->fdCreator = be::Load32(raw + 4);
  }
  // Anything else (no attribute, or one of another size) reads as no codes.
  return SetError(fsOK);
}

int CDiskFile::SetFileInfo(const tGenericFileInfo* info) {
  if (info == nullptr) return SetError(fsProgramError);
  char path[kMaxFullPath];
  if (!IsOpen()) {
    int err = BuildPath(path, sizeof path);
    if (err != fsOK) return SetError(err);
  }
  unsigned char raw[kInfoBytes];
  for (int i = 0; i < 4; ++i) {
    raw[i] = (unsigned char)(info->fdType >> (24 - 8 * i));
    raw[4 + i] = (unsigned char)(info->fdCreator >> (24 - 8 * i));
  }
  int rc = IsOpen() ? fsetxattr(hFile, kInfoAttribute, raw, sizeof raw, 0)
                    : setxattr(path, kInfoAttribute, raw, sizeof raw, 0);
  if (rc == 0) {
    mHaveInfo = false;
    return SetError(fsOK);
  }
  if (errno != ENOTSUP) return SetError(ErrnoToFileError(errno, fsWriteError));
  // The filesystem keeps no user attributes: the codes live in this object.
  mInfo = *info;
  mHaveInfo = true;
  return SetError(fsOK);
}

// ---- The chunk cache -------------------------------------------------------------

CDiskFile::Chunk* CDiskFile::FindChunk(tUINT64 offset) const {
  tDiskFileCacheMetaHeader key{};
  key.Offset = offset;
  const tDiskFileCacheMetaHeader* pKey = &key;
  void* record = m_FileCache.LookupPtr(&pKey, sizeof pKey);
  if (record == nullptr) return nullptr;
  // The header is the first member of the chunk's first member.
  return reinterpret_cast<Chunk*>(const_cast<tDiskFileCacheMetaHeader*>(HeaderIn(record)));
}

CDiskFile::Chunk* CDiskFile::NewChunk(tUINT64 offset) {
  TrimCache();
  Chunk* c = s_pFreeList;
  if (c != nullptr) {
    s_pFreeList = c->h.pNextLRU;
  } else {
    void* block = ZQNewPtr(sizeof(Chunk));
    if (block == nullptr) return nullptr;
    c = new (block) Chunk;
  }
  std::memset(&c->h, 0, sizeof c->pad);
  c->h.pOwner = this;
  c->h.Offset = offset;
  const tDiskFileCacheMetaHeader* record = &c->h;
  if (!m_FileCache.Add(&record, sizeof record)) {
    c->h.pNextLRU = s_pFreeList;
    s_pFreeList = c;
    return nullptr;
  }
  ++s_nChunks;
  MoveToHead(c, true);
  return c;
}

int CDiskFile::FillChunk(Chunk* c) {
  c->h.ReadInProgress = true;
  // The last chunk below the largest offset is one byte short of a full one.
  const tUINT64 room = tUINT64(INT64_MAX) - c->h.Offset;
  const size_t want = room < tUINT64(kChunkSize) ? size_t(room) : size_t(kChunkSize);
  size_t got = 0;
  int e = PreadFull(hFile, c->Buffer, want, tINT64(c->h.Offset), &got);
  c->h.ReadInProgress = false;
  if (e != 0) return ErrnoToFileError(e, fsReadError);
  c->h.Length = tINT32(got);
  return fsOK;
}

bool CDiskFile::IsChunkCached(tINT64 chunkOffset) const {
  return chunkOffset >= 0 && FindChunk(tUINT64(chunkOffset)) != nullptr;
}

tUINT64 CDiskFile::ChunkMomentum(tINT64 chunkOffset) const {
  const Chunk* c = chunkOffset >= 0 ? FindChunk(tUINT64(chunkOffset)) : nullptr;
  return c != nullptr ? c->h.nMomentum : 0;
}

void CDiskFile::Unlink(Chunk* c) {
  if (c->h.pPrevLRU != nullptr)
    c->h.pPrevLRU->h.pNextLRU = c->h.pNextLRU;
  else if (s_pLRUHead == c)
    s_pLRUHead = c->h.pNextLRU;
  if (c->h.pNextLRU != nullptr)
    c->h.pNextLRU->h.pPrevLRU = c->h.pPrevLRU;
  else if (s_pLRUTail == c)
    s_pLRUTail = c->h.pPrevLRU;
  c->h.pPrevLRU = c->h.pNextLRU = nullptr;
}

// `used`: the move is a use of the chunk and adds to its momentum; trimming
// moves chunks without counting a use.
void CDiskFile::MoveToHead(Chunk* c, bool used) {
  if (s_pLRUHead != c) {
    Unlink(c);
    c->h.pNextLRU = s_pLRUHead;
    if (s_pLRUHead != nullptr) s_pLRUHead->h.pPrevLRU = c;
    s_pLRUHead = c;
    if (s_pLRUTail == nullptr) s_pLRUTail = c;
  }
  if (used) {
    ++c->h.nMomentum;
    ++s_nMomentum;
  }
}

void CDiskFile::FreeChunk(Chunk* c) {
  if (c->h.ReadInProgress) {  // its filler frees it when the fill ends
    c->h.ConflictingWriteOccured = true;
    return;
  }
  Unlink(c);
  const tDiskFileCacheMetaHeader* record = &c->h;
  c->h.pOwner->m_FileCache.Remove(&record, sizeof record);
  s_nMomentum -= c->h.nMomentum;
  --s_nChunks;
  c->h.pOwner = nullptr;
  c->h.pNextLRU = s_pFreeList;
  s_pFreeList = c;
}

void CDiskFile::DropAllChunks() {
  // No chunk of this file is being filled here: fills end inside ReadAt64.
  const tDiskFileCacheMetaHeader* record;
  size_t n = sizeof record;
  while (m_FileCache.Pop(&record, &n)) {
    Chunk* c = reinterpret_cast<Chunk*>(const_cast<tDiskFileCacheMetaHeader*>(record));
    Unlink(c);
    s_nMomentum -= c->h.nMomentum;
    --s_nChunks;
    c->h.pOwner = nullptr;
    c->h.pNextLRU = s_pFreeList;
    s_pFreeList = c;
    n = sizeof record;
  }
}

bool CDiskFile::IsDisposable(const Chunk* c) {
  return !c->h.ReadInProgress && c->h.pOwner->m_nReadsInProgress == 0;
}

// While the cache is over its limit, the tail chunk is looked at (in rounds
// of min(10, excess / 10 + 1) chunks until the limit is met; one loop does
// the same): one of low
// momentum (at most twice the average) is freed; one of high momentum loses
// an eighth of it (plus 2) and goes back to the head. A low one that cannot
// be freed yet (its file is being read) goes to the head too; when the next
// tail cannot be freed either, trimming stops until the next check.
void CDiskFile::TrimCache() {
  bool stuck = false;
  while (s_nChunks > s_nChunksMax && s_pLRUTail != nullptr) {
    Chunk* t = s_pLRUTail;
    const tUINT64 average = s_nMomentum / tUINT64(s_nChunks);
    if (t->h.nMomentum <= 2 * average) {
      if (IsDisposable(t)) {
        FreeChunk(t);
        stuck = false;
        continue;
      }
      if (stuck) break;
      stuck = true;
      MoveToHead(t, false);
      if (s_pLRUTail == t) break;  // the only chunk
      continue;
    }
    const tUINT64 loss = t->h.nMomentum / 8 + 2;
    const tUINT64 cut = loss < t->h.nMomentum ? loss : t->h.nMomentum;
    t->h.nMomentum -= cut;
    s_nMomentum -= cut;
    MoveToHead(t, false);
    stuck = false;
  }
}

void CDiskFile::SetCacheLimit(int nChunks) {
  s_nChunksMax = nChunks < 0 ? 0 : nChunks;
  TrimCache();
}

void CDiskFile::ReleaseFreeChunks() {
  while (s_pFreeList != nullptr) {
    Chunk* c = s_pFreeList;
    s_pFreeList = c->h.pNextLRU;
    ZQDisposPtr(c);
  }
}
