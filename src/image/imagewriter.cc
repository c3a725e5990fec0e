/*
 * Gathers encoder output in a handle that stays locked while written: the constructor takes 1024
 * bytes, PutBytes appends and grows it, and GetAndDetachHandle unlocks, trims and hands it over.
 */
#include "image/imagewriter.h"

#include <cstring>

CImageWriter::CImageWriter(int* pErr) {
  hDest = ZQNewHandleEx(1024);
  if (hDest != 0) pDstByte = static_cast<unsigned char*>(ZQLock(hDest));
  if (pDstByte != nullptr) lDestHSize = 1024;
  if (pErr != nullptr) *pErr = pDstByte != nullptr ? 0 : -1;
}

CImageWriter::~CImageWriter() {
  if (hDest != 0) {
    if (pDstByte != nullptr) ZQUnLock(hDest);
    ZQDispose(&hDest);
  }
}

bool CImageWriter::PutBytes(const void* pBytes, size_t nBytes) {
  if (pDstByte == nullptr) return false;
  // With 1024 bytes held, 1000 written and 100 more asked, only 24 are free, so the handle grows
  // to 1024 + 100 + 1024 = 2148.
  if (nBytes > lDestHSize - BytesWritten) {
    const size_t size = lDestHSize + nBytes + 1024;
    if (size < lDestHSize) return false;  // wrapped
    // The resize runs unlocked; pDstByte stays null if relocking fails, so later calls return
    // false.
    ZQUnLock(hDest);
    pDstByte = nullptr;
    const bool grown = ZQSetHandleSizeEx(hDest, size) == 0;
    pDstByte = static_cast<unsigned char*>(ZQLock(hDest));
    if (!grown || pDstByte == nullptr) return false;
    lDestHSize = size;
  }
  if (nBytes > 0) std::memcpy(pDstByte + BytesWritten, pBytes, nBytes);
  BytesWritten += nBytes;
  return true;
}

ZQHandle CImageWriter::GetAndDetachHandle() {
  if (hDest == 0) return 0;
  if (pDstByte != nullptr) ZQUnLock(hDest);
  pDstByte = nullptr;
  ZQSetHandleSizeEx(hDest, BytesWritten);
  ZQHandle h = hDest;
  hDest = 0;
  return h;
}
