// The BMP reader: Windows bitmap files ("BM") and
// headerless device-independent bitmaps (an information header, palette
// and pixels), uncompressed, bit fields, RLE8 and RLE4. Reentrant.
#ifndef CLIB_IMAGE_BMPREADER_H_
#define CLIB_IMAGE_BMPREADER_H_

#include <cstddef>
#include <cstdint>

#include "image/bitmap.h"

struct tDIBInfo {
  const uint8_t* pBitmapInfo = nullptr;  // the information header
  const uint8_t* pBitmapBits = nullptr;  // first byte of the pixel data
  const uint8_t* pPaletteBits = nullptr; // palette or the three masks; null for neither
  size_t nBitmapBits = 0;                // pixel data bytes up to the end of the input
  long DIBWidth = 0, DIBHeight = 0;
  unsigned long ClrUsed = 0;
  uint16_t ColourElementSize = 0;        // bytes a palette entry: 4 or 3
  uint16_t BitCount = 0;
  uint32_t Compression = 0;              // 0 rows, 1 RLE8, 2 RLE4, 3 bit fields
  bool bTopDown = false;
};

// 0 when the data is a readable bitmap (filling pDIBInfo when given), -1
// otherwise. Without pDIBInfo it is the headerless-bitmap test of the
// format recognition.
int ExtractBMPInfo(tDIBInfo* pDIBInfo, const void* pDIB, size_t nDIB);

// 0, 4202 (no memory, or over the pixel limit), 4203 (not a readable
// bitmap, or a compression other than none, RLE8, RLE4 and bit fields),
// 4205 (a bit count other than 1, 4, 8, 16, 24, 32).
int BMP2Image(const void* pDIB, size_t nDIB, CDIBitmap* pDIBitmap);

#endif  // CLIB_IMAGE_BMPREADER_H_
