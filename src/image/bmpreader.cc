// The BMP reader. All numbers are little-endian.
//
// File header (only when the data starts with "BM"):
//
//   OFFSET  WIDTH  FIELD
//   0       2      "BM"
//   2       4      file size (ignored)
//   6       2+2    reserved
//   10      4      offset of the pixel data from the start of the file
//
// Information header (at 14 in a file, at 0 in a headerless bitmap):
//
//   OFFSET  WIDTH  FIELD (header size 40)      | (header size 12, core)
//   0       4      header size 40              | header size 12
//   4       4      width (signed)              | +4 2 width, +6 2 height
//   8       4      height (signed; < 0 top-down) | +8 2 planes, +10 2 bit count
//   12      2      planes (ignored)            |
//   14      2      bit count                   |
//   16      4      compression: 0 rows, 1 RLE8, 2 RLE4, 3 bit fields
//   20      4      image size (ignored)
//   24      4+4    resolutions (ignored)
//   32      4      colours used
//   36      4      colours important (ignored)
//   40      12     red, green, blue masks (compression 3 only)
//
// Palette after the header (and masks): entries of blue, green, red and,
// after a 40-byte header, one reserved byte. Other header sizes (the
// 108- and 124-byte versions) are refused.
//
// Pixel rows: stride ((bit count * width + 31) / 32) * 4 bytes, bottom row
// first unless the height is negative. RLE8 / RLE4 (the published format):
//
//   BYTES         MEANING
//   n c   (n>0)   n pixels of index c (RLE4: the nibbles of c alternate, high first)
//   0 0           end of line
//   0 1           end of bitmap
//   0 2 dx dy     move right dx and up dy rows
//   0 n   (n>2)   n literal pixels (RLE8: n bytes; RLE4: ceil(n / 2) bytes,
//                 high nibble first), padded to an even number of bytes
//
// Pixels an RLE stream leaves out stay index 0. Pixels past a row's end
// are dropped, rows past the top end the image: the decoder never writes
// outside the bitmap nor reads outside the data.
#include "image/bmpreader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "image/bytereader.h"
#include "image/graphics.h"
#include "image/imagelimits.h"
#include "image/pixelrows.h"

namespace {

int64_t Stride(int bitCount, int64_t width) { return (bitCount * width + 31) / 32 * 4; }

bool SupportedBitCount(int bc) {
  return bc == 1 || bc == 4 || bc == 8 || bc == 16 || bc == 24 || bc == 32;
}

// RLE8 / RLE4 into an 8-bit bitmap cleared to 0.
void ExpandRLE(const tDIBInfo& info, CDIBitmap* b) {
  CByteReader in(info.pBitmapBits, info.nBitmapBits);
  const bool rle4 = info.Compression == 2;
  const int width = b->GetWidth(), height = b->GetHeight();
  int x = 0, y = 0;  // y counts from the bottom row
  auto put = [&](uint8_t index) {
    if (x < width && y < height) b->GetRowPtr(height - 1 - y)[x] = index;
    ++x;
  };
  while (y < height) {
    const uint8_t n = in.U8(), c = in.U8();
    if (in.Failed()) return;
    if (n > 0) {
      for (int i = 0; i < n && x < width; ++i)
        put(rle4 ? uint8_t((i & 1) ? c & 15 : c >> 4) : c);
      continue;
    }
    if (c == 0) {
      x = 0;
      ++y;
    } else if (c == 1) {
      return;
    } else if (c == 2) {
      const uint8_t dx = in.U8(), dy = in.U8();
      if (in.Failed()) return;
      x += dx;
      y += dy;
    } else {
      const size_t bytes = rle4 ? (size_t(c) + 1) / 2 : c;
      if (!in.Has(bytes)) return;
      const uint8_t* lit = in.Here();
      for (int i = 0; i < c && x < width; ++i)
        put(rle4 ? uint8_t((i & 1) ? lit[i / 2] & 15 : lit[i / 2] >> 4) : lit[i]);
      in.Skip(bytes + (bytes & 1));
      if (in.Failed()) return;
    }
  }
}

}  // namespace

int ExtractBMPInfo(tDIBInfo* pDIBInfo, const void* pDIB, size_t nDIB) {
  const uint8_t* data = static_cast<const uint8_t*>(pDIB);
  if (data == nullptr || nDIB < 54) return -1;
  CByteReader in(data, nDIB);
  size_t infoAt = 0;
  uint32_t pixelOffset = 0;
  const bool file = data[0] == 'B' && data[1] == 'M';
  if (file) {
    in.Seek(10);
    pixelOffset = in.LE32();
    infoAt = 14;
  }
  in.Seek(infoAt);
  const uint32_t headerSize = in.LE32();
  int64_t width, height;
  int bitCount;
  uint32_t compression = 0;
  uint64_t clrUsed = 0;
  int entrySize;
  if (headerSize == 40) {
    width = int32_t(in.LE32());
    height = int32_t(in.LE32());
    in.Skip(2);
    bitCount = in.LE16();
    compression = in.LE32();
    in.Skip(12);
    clrUsed = in.LE32();
    entrySize = 4;
  } else if (headerSize == 12) {
    width = in.LE16();
    height = in.LE16();
    in.Skip(2);
    bitCount = in.LE16();
    entrySize = 3;
  } else {
    return -1;
  }
  if (in.Failed()) return -1;
  bool topDown = false;
  if (height < 0) {
    height = -height;
    topDown = true;
  }
  // Neither an empty image nor an unknown compression is a readable bitmap;
  // run-length data must match its bit count and is stored bottom up.
  if (width < 1 || height < 1) return -1;
  switch (compression) {
    case 0: break;
    case 1: if (bitCount != 8 || topDown) return -1; break;
    case 2: if (bitCount != 4 || topDown) return -1; break;
    case 3: if (bitCount != 16 && bitCount != 32) return -1; break;
    default: return -1;
  }
  if (clrUsed == 0 && bitCount <= 8) clrUsed = uint64_t(1) << bitCount;
  if (bitCount > 8) clrUsed = 0;
  const uint64_t masks = compression == 3 ? 12 : 0;
  const uint64_t paletteAt = infoAt + uint64_t(headerSize) + masks;
  // With a pixel offset the palette ends where the pixels begin: a palette
  // shorter than the count claims (common with core headers, whose count
  // is always 2^bits) keeps the entries that are there.
  if (pixelOffset != 0 && pixelOffset >= paletteAt &&
      paletteAt + clrUsed * uint64_t(entrySize) > pixelOffset)
    clrUsed = (pixelOffset - paletteAt) / uint64_t(entrySize);
  const uint64_t paletteEnd = paletteAt + clrUsed * uint64_t(entrySize);
  if (paletteEnd > nDIB) return -1;
  uint64_t bitsAt = pixelOffset != 0 ? pixelOffset : paletteEnd;
  if (bitsAt >= nDIB) return -1;
  const uint64_t rows = uint64_t(height) * uint64_t(Stride(bitCount, width));
  if ((compression == 0 || compression == 3) && rows > nDIB - bitsAt) return -1;
  if (pDIBInfo != nullptr) {
    pDIBInfo->pBitmapInfo = data + infoAt;
    pDIBInfo->pBitmapBits = data + bitsAt;
    pDIBInfo->nBitmapBits = size_t(nDIB - bitsAt);
    pDIBInfo->pPaletteBits =
        bitCount <= 8 || compression == 3 ? data + infoAt + headerSize : nullptr;
    pDIBInfo->DIBWidth = long(width);
    pDIBInfo->DIBHeight = long(height);
    pDIBInfo->ClrUsed = (unsigned long)clrUsed;
    pDIBInfo->ColourElementSize = uint16_t(entrySize);
    pDIBInfo->BitCount = uint16_t(bitCount);
    pDIBInfo->Compression = compression;
    pDIBInfo->bTopDown = topDown;
  }
  return 0;
}

int BMP2Image(const void* pDIB, size_t nDIB, CDIBitmap* pDIBitmap) {
  tDIBInfo info;
  if (pDIB == nullptr || pDIBitmap == nullptr || nDIB < 26 || ExtractBMPInfo(&info, pDIB, nDIB) != 0)
    return kStatusMalformed;
  const int bc = info.BitCount;
  if (!SupportedBitCount(bc)) return kStatusBitCountUnsupported;
  if (!ZQImageSizeAllowed(info.DIBWidth, info.DIBHeight)) return kStatusNoData;
  const int width = int(info.DIBWidth), height = int(info.DIBHeight);
  const tZQPixelFormat format = bc == 1 ? e1bitMonochrome : bc <= 8 ? e8bitPalettized : e32bitARGB;
  if (!pDIBitmap->AllocatePixels(width, height, format)) return kStatusNoData;
  pDIBitmap->ClearPixels();
  if (format != e32bitARGB) {
    if (info.pPaletteBits == nullptr) return kStatusMalformed;
    // ExtractBMPInfo checked that ClrUsed entries lie within the data.
    pDIBitmap->SetNumColours(0);
    const unsigned long n = std::min<unsigned long>(info.ClrUsed, 256);
    for (unsigned long i = 0; i < n; ++i) {
      const uint8_t* e = info.pPaletteBits + i * info.ColourElementSize;
      pDIBitmap->SetColourEntry(int(i), e[2], e[1], e[0]);
    }
  }
  if (info.Compression == 1 || info.Compression == 2) {
    ExpandRLE(info, pDIBitmap);
    return kStatusOK;
  }
  uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
  if (info.Compression == 3 && bc == 16) {
    const uint8_t* m = info.pPaletteBits;  // checked within the data
    for (int i = 0; i < 3; ++i) {
      const uint32_t v = be::LoadLE32(m + 4 * i);
      if (v != 0) masks[i] = v;
    }
  }
  const size_t stride = size_t(Stride(bc, width));
  const size_t used = (size_t(bc) * size_t(width) + 7) / 8;
  std::vector<uint8_t> row;
  if (bc == 16 || bc == 24) row.resize(used);
  for (int r = 0; r < height; ++r) {
    const uint8_t* src = info.pBitmapBits + size_t(r) * stride;
    uint8_t* dst = pDIBitmap->GetRowPtr(info.bTopDown ? r : height - 1 - r);
    switch (bc) {
      case 1:
      case 8:
        std::memcpy(dst, src, std::min<size_t>(used, size_t(pDIBitmap->GetRowBytes())));
        break;
      case 4:
        std::memcpy(dst, src, used);  // used <= width <= row bytes
        Map4BppTo8pp(dst, size_t(width));
        break;
      case 16:
        Map16BppTo32Bpp(src, size_t(width), dst, masks[0], masks[1], masks[2]);
        break;
      case 24:
        Map24BppTo32Bpp(src, size_t(width), dst);
        break;
      case 32:
        std::memcpy(dst, src, 4 * size_t(width));
        break;
    }
    if (pDIBitmap->TaskCheck(r) != 0) return kStatusMalformed;
  }
  return kStatusOK;
}
