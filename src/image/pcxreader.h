// The PCX reader and the DCX container of PCX pages.
// Reentrant.
#ifndef CLIB_IMAGE_PCXREADER_H_
#define CLIB_IMAGE_PCXREADER_H_

#include <cstddef>
#include <cstdint>

#include "image/bitmap.h"

// 0, -1 (not decodable), 4202 (no memory, or over the pixel limit).
int PCX2Image(const void* pSrcBytes, size_t nSrcBytes, CDIBitmap* pDIBitmap);

// Decodes one line of destWidth bytes from *ppSrc (within the data
// pSrcBytes .. pSrcBytes + nSrcBytes) and advances *ppSrc; false when fewer
// than two bytes remain at a packet's start.
bool DecodePCX(const uint8_t** ppSrc, uint8_t* pDest, size_t destWidth, const uint8_t* pSrcBytes,
               size_t nSrcBytes);

// The PCX status of page PageNum (0 is the first), or -1 when the page
// cannot be found or PageNum is negative.
int DCX2Image(const void* pSrcBytes, size_t nSrcBytes, int PageNum, CDIBitmap* pDIBitmap);
bool GetDCXPage(const void* pData, size_t nData, int PageNum, size_t* pageOffset,
                size_t* pageSize);
// 0 unless the data holds at least 16 bytes and starts with the magic number.
int GetDCXPageCount(const void* Data, size_t DataLen);

#endif  // CLIB_IMAGE_PCXREADER_H_
