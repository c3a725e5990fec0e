// CFile: what every kind of file answers when it does not say otherwise.
//
// Positioned reads and writes belong to disk files: the base class refuses
// them with fsProgramError. Every other operation a kind of file does not
// support gives fsNotImplemented. The few operations that can be expressed
// through others (the 32-bit positions, ReadExactly, OpenExclusive) are
// written here once. Searching (IBySearch, CreateBySearch) is in
// filesearch.cc.
#include "base/cfile.h"

#include <climits>
#include <new>

#include "base/diskfile.h"
#include "base/zqmisc.h"

namespace {

// A 64-bit position as an int, or -1 when it does not fit.
int NarrowPosition(tINT64 pos) { return (pos < 0 || pos > INT_MAX) ? -1 : int(pos); }

}  // namespace

CFile::CFile() : mbAllowAsyncIO(Boolean(gbAllowAsyncIO != 0)) {}

CFile::~CFile() = default;

CFile* CFile::NewDiskFile() { return new (std::nothrow) CDiskFile(); }

void CFile::Dispose() { delete this; }

int CFile::IByPath(const char*) { return SetError(fsNotImplemented); }
int CFile::ILastComponent(const char*, Boolean) { return SetError(fsNotImplemented); }

int CFile::GetPath(char* buf, int bufSize) {
  if (buf != nullptr && bufSize > 0) buf[0] = '\0';
  return SetError(fsNotImplemented);
}

bool CFile::Exists() { return false; }

int CFile::Open(tAccessBits, tShareBits) { return SetError(fsNotImplemented); }
int CFile::OpenExclusive() { return Open(fsReadWrite, fsDenyAll); }
int CFile::Close(int) { return SetError(fsNotImplemented); }
bool CFile::IsOpen() { return false; }
int CFile::Create() { return SetError(fsNotImplemented); }

int CFile::SetFork(tForkType fork) {
  if (fork != fsData && fork != fsResource) return SetError(fsProgramError);
  Fork = fork;
  return SetError(fsOK);
}

tForkType CFile::GetFork() { return Fork; }

int CFile::Read(void*, int* len) {
  if (len != nullptr) *len = 0;
  return SetError(fsNotImplemented);
}

int CFile::Write(const void*, int) { return SetError(fsNotImplemented); }

int CFile::ReadExactly(void* buf, int len) {
  int got = len;
  int err = Read(buf, &got);
  if (err == fsOK && got != len) err = fsEOFRead;
  return SetError(err);
}

int CFile::ReadLine(char* buf, int* len) {
  if (buf != nullptr && len != nullptr && *len > 0) buf[0] = '\0';
  if (len != nullptr) *len = 0;
  return SetError(fsNotImplemented);
}

int CFile::Seek(int off, tSeekOptions opts) {
  const tINT64 pos = Seek64(off, opts);
  if (pos > INT_MAX) {  // moved, but the position cannot be answered in an int
    SetError(fsBadSeek);
    return -1;
  }
  return int(pos);
}

tINT64 CFile::Seek64(tINT64, tSeekOptions) {
  SetError(fsNotImplemented);
  return -1;
}

int CFile::Sense() { return NarrowPosition(Sense64()); }

tINT64 CFile::Sense64() {
  SetError(fsNotImplemented);
  return -1;
}

int CFile::Size() { return NarrowPosition(Size64()); }

tINT64 CFile::Size64() {
  SetError(fsNotImplemented);
  return -1;
}

int CFile::SetEOF(tINT64) { return SetError(fsNotImplemented); }
int CFile::Flush() { return SetError(fsNotImplemented); }

int CFile::ReadAt(void*, int* len, int, tSeekOptions) {
  if (len != nullptr) *len = 0;
  return SetError(fsProgramError);
}

int CFile::ReadAt64(void*, int* len, tINT64, tSeekOptions) {
  if (len != nullptr) *len = 0;
  return SetError(fsProgramError);
}

int CFile::WriteAt(const void*, int, int, tSeekOptions) { return SetError(fsProgramError); }
int CFile::WriteAt64(const void*, int, tINT64, tSeekOptions) { return SetError(fsProgramError); }

int CFile::GetFileInfo(tGenericFileInfo*) { return SetError(fsNotImplemented); }
int CFile::SetFileInfo(const tGenericFileInfo*) { return SetError(fsNotImplemented); }
tFileObjType CFile::ObjType() { return fsObjNone; }
int CFile::LastError() { return Error; }
bool CFile::AlwaysLowercase() { return false; }
