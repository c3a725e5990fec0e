// CMemFile: a file whose bytes are a memory handle.
//
// `size` is the file's length and normally equals the handle's size; a
// handle the file does not own may still be resized by its owner, so every
// access is bounded by the handle's real size as well and never reaches
// past its block. Positions are signed 64-bit values; every sum of a
// position and a length is checked before it is formed, and the file never
// grows beyond kMaxSize.
#include "base/memfile.h"

#include <climits>
#include <cstring>

namespace {

tINT64 HandleBytes(ZQHandle h) {
  size_t n = ZQGetHandleSizeEx(h);
  return n > size_t(INT64_MAX) ? INT64_MAX : tINT64(n);
}

}  // namespace

CMemFile::CMemFile() = default;

CMemFile::~CMemFile() {
  if (bIOwnTheHandle) ZQDispose(&hFile);
}

// ---- Attaching -------------------------------------------------------------

int CMemFile::IByHandle(ZQHandle h) {
  // Attaching the handle the file already holds must not dispose it first.
  if (h == 0 || h != hFile) {
    if (bIOwnTheHandle) ZQDispose(&hFile);
    hFile = 0;
    bIOwnTheHandle = 0;
  }
  curPos = 0;
  size = 0;
  if (h == 0) return SetError(fsCannotOpen);
  hFile = h;
  size = HandleBytes(h);
  return SetError(fsOK);
}

int CMemFile::IByHandle(ZQHandle* ph) {
  if (ph == nullptr) return SetError(fsProgramError);
  int err = IByHandle(*ph);
  if (err != fsOK) return err;
  bIOwnTheHandle = 1;
  *ph = 0;
  return fsOK;
}

int CMemFile::IByOpenFile(CFile* src) {
  if (src == nullptr || src == this) return SetError(fsProgramError);
  if (!src->IsOpen()) return SetError(fsNotOpen);
  const tINT64 n = src->Size64();
  if (n < 0) return SetError(fsReadError);
  if (n > kMaxSize) return SetError(fsNoMemory);

  const tINT64 saved = src->Sense64();
  if (src->Seek64(0, fsSeekBOF) != 0) return SetError(fsReadError);
  ZQHandle h = ZQNewHandleEx(size_t(n));
  if (h == 0) return SetError(fsNoMemory);

  tINT64 got = 0;
  int err = fsOK;
  {
    ZQHandleLock lock(h);
    if (lock.get() == nullptr) err = fsNoMemory;
    while (err == fsOK && got < n) {
      int want = int(n - got);  // n <= kMaxSize, so it fits
      int rc = src->Read(lock.get() + got, &want);
      if (want > 0 && want <= n - got) got += want;
      if (rc == fsEOFRead || (rc == fsOK && want <= 0)) break;  // the source shrank
      if (rc != fsOK) err = rc;
    }
  }
  if (saved >= 0) src->Seek64(saved, fsSeekBOF);
  if (err == fsOK && got < n && ZQSetHandleSizeEx(h, size_t(got)) != memNoErr) err = fsNoMemory;
  if (err != fsOK) {
    ZQDispose(&h);
    return SetError(err);
  }

  if (bIOwnTheHandle) ZQDispose(&hFile);
  hFile = h;
  bIOwnTheHandle = 1;
  curPos = 0;
  size = got;
  srcFileType = src->ObjType();
  szPath[0] = '\0';
  szName[0] = '\0';
  if (src->GetPath(szPath, sizeof szPath) != fsOK) szPath[0] = '\0';
  const char* slash = std::strrchr(szPath, '/');
  const char* last = slash != nullptr ? slash + 1 : szPath;
  const size_t nameLen = strnlen(last, sizeof szName - 1);
  std::memcpy(szName, last, nameLen);
  szName[nameLen] = '\0';
  return SetError(fsOK);
}

ZQHandle CMemFile::CloseAndRetrieveHandle() {
  ZQHandle h = hFile;
  hFile = 0;
  bIOwnTheHandle = 0;
  curPos = 0;
  size = 0;
  return h;
}

// ---- Opening ---------------------------------------------------------------

int CMemFile::Open(tAccessBits, tShareBits) { return SetError(hFile != 0 ? fsOK : fsNotFound); }

int CMemFile::Close(int) {
  curPos = 0;
  return SetError(hFile != 0 ? fsOK : fsNotOpen);
}

bool CMemFile::IsOpen() { return hFile != 0; }
bool CMemFile::Exists() { return hFile != 0; }

// ---- Reading and writing ---------------------------------------------------

int CMemFile::Read(void* buf, int* len) {
  if (buf == nullptr || len == nullptr) {
    if (len != nullptr) *len = 0;
    return SetError(fsProgramError);
  }
  if (*len < 0) {
    *len = 0;
    return SetError(fsProgramError);
  }
  if (hFile == 0) {
    *len = 0;
    return SetError(fsReadError);
  }
  // One pass through the allocator: the copy, bounded by the file's size
  // here and by the handle's real size there (a handle we do not own may
  // have been resized behind our back), which it reports.
  const tINT64 inFile = size - curPos;  // both in [0, INT64_MAX]: cannot wrap
  size_t count = inFile <= 0 ? 0 : size_t(inFile < *len ? inFile : *len);
  size_t handleBytes = 0;
  if (ZQCopyFromHandle(hFile, size_t(curPos), buf, &count, &handleBytes) != memNoErr) {
    *len = 0;
    return SetError(fsNoMemory);
  }
  const tINT64 end = size < tINT64(handleBytes) ? size : tINT64(handleBytes);
  const int err = end - curPos < *len ? fsEOFRead : fsOK;
  curPos += tINT64(count);
  *len = int(count);
  return SetError(err);
}

int CMemFile::Write(const void* buf, int len) {
  if (len < 0) return SetError(fsProgramError);
  if (hFile == 0) return SetError(fsNotOpen);
  if (len == 0) return SetError(fsOK);
  if (buf == nullptr) return SetError(fsProgramError);
  if (curPos > kMaxSize - len) return SetError(fsNoMemory);
  const tINT64 end = curPos + len;  // <= kMaxSize

  if (curPos == size && HandleBytes(hFile) == size) {
    if (ZQPtrAndHandle(buf, hFile, size_t(len)) != memNoErr) {
      // A failed append may leave the handle grown; keep it at the file's size.
      ZQSetHandleSizeEx(hFile, size_t(size));
      return SetError(fsNoMemory);
    }
  } else {
    if (end > size || end > HandleBytes(hFile)) {
      int err = SetEOF(end > size ? end : size);
      if (err != fsOK) return SetError(fsNoMemory);
    }
    ZQHandleLock lock(hFile);
    if (lock.get() == nullptr || HandleBytes(hFile) < end) return SetError(fsNoMemory);
    std::memcpy(lock.get() + curPos, buf, size_t(len));
  }
  curPos = end;
  if (end > size) size = end;
  return SetError(fsOK);
}

int CMemFile::ReadLine(char* buf, int* len) {
  if (buf == nullptr || len == nullptr) {
    if (len != nullptr) *len = 0;
    return SetError(fsProgramError);
  }
  if (*len <= 0) {
    *len = 0;
    return SetError(fsProgramError);
  }
  buf[0] = '\0';
  const int room = *len - 1;  // characters that fit before the NUL
  *len = 0;
  if (hFile == 0) return SetError(fsReadError);
  const tINT64 end = size < HandleBytes(hFile) ? size : HandleBytes(hFile);
  if (curPos >= end) return SetError(fsEOFRead);

  ZQHandleLock lock(hFile);
  if (lock.get() == nullptr) return SetError(fsNoMemory);
  const unsigned char* p = lock.get();
  tINT64 pos = curPos;
  int n = 0;
  while (n < room && pos < end && p[pos] != '\r' && p[pos] != '\n') buf[n++] = char(p[pos++]);
  buf[n] = '\0';
  *len = n;
  if (pos < end && p[pos] != '\r' && p[pos] != '\n') return SetError(fsOverflow);  // nothing consumed
  if (pos < end && p[pos] == '\r') ++pos;
  if (pos < end && p[pos] == '\n') ++pos;
  curPos = pos;
  return SetError(fsOK);
}

// ---- Positions and size ----------------------------------------------------

tINT64 CMemFile::Seek64(tINT64 off, tSeekOptions opts) {
  tINT64 pos;
  switch (opts) {
    case fsSeekBOF:
      pos = off;
      break;
    case fsSeekRelative:
      if (__builtin_add_overflow(curPos, off, &pos)) pos = -1;
      break;
    case fsSeekEOF:
      if (__builtin_add_overflow(size, off, &pos)) pos = -1;
      break;
    default:
      SetError(fsNotImplemented);
      return -1;
  }
  if (pos < 0) {
    SetError(fsBadSeek);
    return -1;
  }
  // A borrowed handle is grown at once, so that its owner sees the new size;
  // an owned one grows at the next write.
  if (pos > size && !bIOwnTheHandle && hFile != 0) {
    int err = SetEOF(pos);
    if (err != fsOK) {
      SetError(err == fsNotOpen ? err : fsNoMemory);
      return -1;
    }
  }
  curPos = pos;
  SetError(fsOK);
  return pos;
}

int CMemFile::Seek(int off, tSeekOptions opts) {
  tINT64 pos = Seek64(off, opts);
  if (pos > INT_MAX) {
    SetError(fsBadSeek);
    return -1;
  }
  return int(pos);
}

tINT64 CMemFile::Sense64() { return curPos; }
int CMemFile::Sense() { return curPos > INT_MAX ? -1 : int(curPos); }
tINT64 CMemFile::Size64() { return size; }
int CMemFile::Size() { return size > INT_MAX ? -1 : int(size); }

int CMemFile::SetEOF(tINT64 n) {
  if (n < 0) return SetError(fsProgramError);
  if (hFile == 0) return SetError(fsNotOpen);
  const tINT64 had = HandleBytes(hFile);
  if (n == size && n == had) return SetError(fsOK);
  if (n > kMaxSize) return SetError(fsNoMemory);
  if (ZQSetHandleSizeEx(hFile, size_t(n)) != memNoErr) return SetError(fsNoMemory);
  if (n > had) {
    // New bytes read as zeros, never as whatever the block held before.
    ZQHandleLock lock(hFile);
    if (lock.get() == nullptr) return SetError(fsNoMemory);
    std::memset(lock.get() + had, 0, size_t(n - had));
  }
  size = n;
  if (curPos > n) curPos = n;
  return SetError(fsOK);
}
