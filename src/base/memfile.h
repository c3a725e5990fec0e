// CMemFile: a file held in a memory handle.
//
// The bytes live in a ZQHandle (see zqmemory.h). A memory file either uses a
// handle it was given without owning it, or owns one (taken over from the
// caller, or made by copying another open file) and disposes it when it is
// destroyed. Reads past the end stop at the end with fsEOFRead; writes past
// the end extend the file.
#ifndef CLIB_BASE_MEMFILE_H_
#define CLIB_BASE_MEMFILE_H_

#include "base/cfile.h"
#include "base/zqmemory.h"

class CMemFile : public CFile {
 public:
  // The largest size a memory file grows to (Size() answers in an int);
  // growing beyond it gives fsNoMemory without trying to allocate.
  static constexpr tINT64 kMaxSize = 0x7FFFFFFF;

  CMemFile();
  ~CMemFile() override;

  // Uses `h` without owning it (a previous handle is disposed when owned,
  // else forgotten). h == 0 gives fsCannotOpen.
  int IByHandle(ZQHandle h);
  // Takes over *ph (the file owns it from now on) and sets *ph to 0.
  int IByHandle(ZQHandle* ph);
  // Copies the whole of an open file into a new handle that this file owns.
  int IByOpenFile(CFile* src);
  // Returns the handle and forgets it; the caller owns it now.
  ZQHandle CloseAndRetrieveHandle();
  ZQHandle GetHandle() const { return hFile; }

  int Open(tAccessBits access = fsAccessDefault, tShareBits share = fsShareDefault) override;
  int Close(int flags = 0) override;
  bool IsOpen() override;
  int Read(void* buf, int* len) override;
  int Write(const void* buf, int len) override;
  int ReadLine(char* buf, int* len) override;
  int Seek(int off, tSeekOptions opts) override;
  tINT64 Seek64(tINT64 off, tSeekOptions opts) override;
  int Sense() override;
  tINT64 Sense64() override;
  int Size() override;
  tINT64 Size64() override;
  int SetEOF(tINT64 size) override;
  bool Exists() override;
  tFileObjType ObjType() override { return fsObjMemFile; }

 private:
  ZQHandle hFile = 0;
  Boolean bIOwnTheHandle = 0;
  tINT64 curPos = 0;
  tINT64 size = 0;
  char szName[64] = {0};
  char szPath[1025] = {0};
  tFileObjType srcFileType = fsObjNone;
};

#endif  // CLIB_BASE_MEMFILE_H_
