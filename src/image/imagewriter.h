// CImageWriter: an encoder's output collected in a growing memory handle.
//
// The handle starts at 1024 bytes and stays locked while the writer owns
// it; GetAndDetachHandle trims it to the bytes written and hands it over.
// The destructor disposes of a handle that was not detached.
#ifndef CLIB_IMAGE_IMAGEWRITER_H_
#define CLIB_IMAGE_IMAGEWRITER_H_

#include <cstddef>

#include "base/zqmemory.h"

class CImageWriter {
 public:
  // *pErr: 0, or -1 when the handle cannot be had or locked.
  explicit CImageWriter(int* pErr);
  ~CImageWriter();
  CImageWriter(const CImageWriter&) = delete;
  CImageWriter& operator=(const CImageWriter&) = delete;

  // Appends; grows the handle by nBytes + 1024 when it is full. False when
  // it cannot grow.
  bool PutBytes(const void* pBytes, size_t nBytes);
  // The handle, trimmed, for the caller to own; 0 when there is none.
  ZQHandle GetAndDetachHandle();
  size_t GetBytesWritten() const { return BytesWritten; }

 private:
  ZQHandle hDest = 0;
  size_t lDestHSize = 0;
  size_t BytesWritten = 0;
  unsigned char* pDstByte = nullptr;
};

#endif  // CLIB_IMAGE_IMAGEWRITER_H_
