// The PICT reader: version 1 and 2 pictures, with or
// without the 512-byte file header. The bitmap and pixel-map opcodes
// (0x90, 0x91, 0x98, 0x99, 0x9A, 0x9B) are drawn; every other opcode is
// stepped over by its data size. Reentrant.
#ifndef CLIB_IMAGE_PICTREADER_H_
#define CLIB_IMAGE_PICTREADER_H_

#include <cstddef>
#include <cstdint>

#include "image/bitmap.h"
#include "image/graphics.h"

// 0, or 4203 (malformed, nothing drawn, over the pixel limit, no memory).
int Pict2Image(const void* pSrcBytes, size_t nSrcBytes, CDIBitmap* pDIBitmap);

// The PICT test of the format recognition; with pInfo also the frame's
// width and height and 1 page.
bool GetPICTInfo(const void* pData, size_t nData, tZQGraphicsInfo* pInfo);

// The data bytes that follow an opcode, read within [Ptr, pEnd).
uint32_t PICTDataSize(uint16_t OpCode, const uint8_t* Ptr, const uint8_t* pEnd);

#endif  // CLIB_IMAGE_PICTREADER_H_
