// The PCX and DCX readers. All numbers are little-endian.
//
// PCX header (128 bytes):
//
//   OFFSET  WIDTH  FIELD          USE
//   0       1      Identifier     must be 10
//   1       1      Version        3: no palette; 5: a 256-colour palette may follow the image
//   2       1      Encoding       must be 1 (run-length)
//   3       1      BPP            bits a pixel in each plane
//   4       2      XStart
//   6       2      YStart
//   8       2      XEnd           width = XEnd - XStart + 1 (below 32768)
//   10      2      YEnd           height = YEnd - YStart + 1 (below 32768)
//   12      2+2    resolutions    not used
//   16      48     Palette        16 entries of red, green, blue
//   64      1      Reserved1
//   65      1      NumPlanes
//   66      2      BytesPerLine   bytes of one plane of one row
//   68      2      PaletteType    not used
//   70      2+2    screen size    not used
//   74      54     Reserved2
//
// Then the run-length lines: a byte with both top bits set is a run of
// (byte & 0x3F) copies of the next byte, any other byte stands for itself.
// The optional 256-colour palette is the last 769 bytes: 12, then 256
// red, green, blue triples.
//
// DCX container:
//
//   OFFSET  WIDTH  FIELD
//   0       4      magic 987654321 (B1 68 DE 3A)
//   4       4*k    offsets of the pages (each a complete PCX file), ended
//                  by a zero entry or the end of the data
#include "image/pcxreader.h"

#include <cstring>
#include <vector>

#include "image/bytereader.h"
#include "image/graphics.h"
#include "image/imagelimits.h"

namespace {
constexpr size_t kHeaderBytes = 128;
constexpr size_t kTrailerBytes = 769;
constexpr uint32_t kDCXMagic = 987654321;
}  // namespace

bool DecodePCX(const uint8_t** ppSrc, uint8_t* pDest, size_t destWidth, const uint8_t* pSrcBytes,
               size_t nSrcBytes) {
  const uint8_t* p = *ppSrc;
  const uint8_t* const end = pSrcBytes + nSrcBytes;
  size_t out = 0;
  while (out < destWidth) {
    if (p >= end || end - p < 2) {
      *ppSrc = p;
      return false;
    }
    const uint8_t b = *p++;
    if ((b & 0xC0) == 0xC0) {
      size_t n = b & 0x3F;
      const uint8_t v = *p++;
      if (n > destWidth - out) n = destWidth - out;  // the rest of the run is dropped
      std::memset(pDest + out, v, n);
      out += n;
    } else {
      pDest[out++] = b;
    }
  }
  *ppSrc = p;
  return true;
}

int PCX2Image(const void* pSrcBytes, size_t nSrcBytes, CDIBitmap* pDIBitmap) {
  const uint8_t* data = static_cast<const uint8_t*>(pSrcBytes);
  if (data == nullptr || pDIBitmap == nullptr || nSrcBytes < kHeaderBytes) return kStatusDecoderFailed;
  CByteReader in(data, nSrcBytes);
  const uint8_t identifier = in.U8(), version = in.U8(), encoding = in.U8(), bpp = in.U8();
  const int xStart = in.LE16(), yStart = in.LE16(), xEnd = in.LE16(), yEnd = in.LE16();
  in.Seek(65);
  const int planes = in.U8();
  const int bytesPerLine = in.LE16();
  if (in.Failed() || identifier != 10 || encoding != 1) return kStatusDecoderFailed;
  const int bits = planes * bpp;
  const size_t line = size_t(planes) * size_t(bytesPerLine);
  const int width = xEnd - xStart + 1, height = yEnd - yStart + 1;
  if (line == 0 || width < 1 || height < 1 || width >= 32768 || height >= 32768)
    return kStatusDecoderFailed;
  tZQPixelFormat format = e8bitPalettized;
  if (bits < 3 && !(planes == 1 && bpp == 2)) format = e1bitMonochrome;
  if (bits > 8) format = e32bitARGB;
  if (!ZQImageSizeAllowed(width, height)) return kStatusNoData;
  // A two-byte packet gives at most 63 bytes of a line: data that cannot
  // hold every line fails here, before the bitmap and the line buffer are
  // allocated (a header of a few bytes may claim lines of 16 MB).
  if (uint64_t(nSrcBytes - kHeaderBytes) * 63 < uint64_t(line) * uint64_t(height) * 2)
    return kStatusDecoderFailed;
  if (!pDIBitmap->AllocatePixels(width, height, format)) return kStatusNoData;
  pDIBitmap->ClearPixels();
  std::vector<uint8_t> buffer;
  buffer.resize(line);
  const size_t rowBytes = size_t(pDIBitmap->GetRowBytes());
  const uint8_t* src = data + kHeaderBytes;
  for (int y = 0; y < height; ++y) {
    if (!DecodePCX(&src, buffer.data(), line, data, nSrcBytes)) return kStatusDecoderFailed;
    uint8_t* row = pDIBitmap->GetRowPtr(y);
    const uint8_t* l = buffer.data();
    if (planes == 3 || planes == 4) {
      const bool colour = planes == 3 && version == 5;
      for (size_t i = 0; i < line; ++i) {
        const int p = int(i / size_t(bytesPerLine));
        const size_t c = i % size_t(bytesPerLine);
        if (colour) {
          if (format == e32bitARGB && c < size_t(width)) row[4 * c + 2 - p] = l[i];
        } else if (format == e8bitPalettized) {
          for (int k = 0; k < 8; ++k) {
            const size_t x = 8 * c + size_t(k);
            if (x >= size_t(width)) break;
            if (l[i] & (0x80 >> k)) row[x] = uint8_t(row[x] | (1 << p));
          }
        }
      }
    } else if (planes == 1) {
      const size_t n = size_t(bytesPerLine);
      if (bpp == 8 && format == e8bitPalettized) {
        std::memcpy(row, l, n < size_t(width) ? n : size_t(width));
      } else if (bpp == 4) {
        for (size_t x = 0; x < size_t(width) && x / 2 < n; ++x)
          row[x] = uint8_t((x & 1) ? l[x / 2] & 15 : l[x / 2] >> 4);
      } else if (bpp == 2) {
        for (size_t x = 0; x < size_t(width) && x / 4 < n; ++x)
          row[x] = uint8_t((l[x / 4] >> (6 - 2 * (x & 3))) & 3);
      } else if (bpp == 1) {
        std::memcpy(row, l, n < rowBytes ? n : rowBytes);
      }
    }
    if (pDIBitmap->TaskCheck(y) != 0) return kStatusDecoderFailed;
  }
  if (bits < 16) {
    const int count = bits == 1 ? 2 : 16;
    pDIBitmap->SetNumColours(0);
    if (version == 5 && nSrcBytes >= kHeaderBytes + kTrailerBytes &&
        data[nSrcBytes - kTrailerBytes] == 12) {
      const uint8_t* pal = data + nSrcBytes - kTrailerBytes + 1;
      for (int i = 0; i < 256; ++i)
        pDIBitmap->SetColourEntry(i, pal[3 * i], pal[3 * i + 1], pal[3 * i + 2]);
    } else if (version == 3) {
      if (count == 2) pDIBitmap->InitColourTableToMono();
      else pDIBitmap->InitColourTableToRainbow();
    } else if (count == 2 && std::memcmp(data + 16, data + 19, 3) == 0) {
      // Two equal entries (writers commonly leave the header palette zero
      // for a 1-bit image) would draw nothing: black and white instead, as
      // the GIF reader mends an equal two-entry table.
      pDIBitmap->InitColourTableToMono();
    } else {
      const uint8_t* pal = data + 16;
      for (int i = 0; i < count; ++i)
        pDIBitmap->SetColourEntry(i, pal[3 * i], pal[3 * i + 1], pal[3 * i + 2]);
    }
  }
  return kStatusOK;
}

bool GetDCXPage(const void* pData, size_t nData, int PageNum, size_t* pageOffset,
                size_t* pageSize) {
  const uint8_t* data = static_cast<const uint8_t*>(pData);
  if (data == nullptr || nData < 8 || PageNum < 0 || be::LoadLE32(data) != kDCXMagic) return false;
  const size_t at = 4 + 4 * size_t(PageNum);
  if (at + 4 > nData) return false;
  // The entries before the page must not end the table.
  for (size_t k = 4; k < at; k += 4)
    if (be::LoadLE32(data + k) == 0) return false;
  const uint32_t offset = be::LoadLE32(data + at);
  if (offset == 0) return false;
  uint64_t end = nData;
  if (at + 8 <= nData) {
    const uint32_t next = be::LoadLE32(data + at + 4);
    if (next != 0) end = next;
  }
  if (offset >= nData || end > nData || end <= offset) return false;
  if (pageOffset != nullptr) *pageOffset = offset;
  if (pageSize != nullptr) *pageSize = size_t(end - offset);
  return true;
}

int GetDCXPageCount(const void* Data, size_t DataLen) {
  const uint8_t* data = static_cast<const uint8_t*>(Data);
  if (data == nullptr || DataLen < 16 || be::LoadLE32(data) != kDCXMagic) return 0;
  int count = 0;
  for (size_t k = 4; k + 4 <= DataLen && be::LoadLE32(data + k) != 0; k += 4) ++count;
  return count;
}

int DCX2Image(const void* pSrcBytes, size_t nSrcBytes, int PageNum, CDIBitmap* pDIBitmap) {
  size_t offset = 0, size = 0;
  if (PageNum < 0 || !GetDCXPage(pSrcBytes, nSrcBytes, PageNum, &offset, &size))
    return kStatusDecoderFailed;
  return PCX2Image(static_cast<const uint8_t*>(pSrcBytes) + offset, size, pDIBitmap);
}
