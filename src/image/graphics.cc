// Format recognition and the reader/writer dispatch.
#include "image/graphics.h"

#include <cstring>
#include <string>

#include "image/jpegcodec.h"
#include "image/pngreader.h"

namespace {

// ---- Signatures -----------------------------------------------------------------
//
// Each test needs at least as many bytes as it compares:
//
//   FORMAT  OFFSET  BYTES
//   GIF     0       "GIF"
//   PNG     0       89 50 4E 47 0D 0A 1A 0A
//   BMP     0       "BM"
//   JPEG    0       FF D8 FF E0 00 10 "JFIF"            (JFIF)
//   JPEG    0 / 6   FF D8 FF E1 / "Exif"                (Exif, 10 bytes in all)
//   DCX     0       B1 68 DE 3A (987654321 little-endian)
//   PICT    10      11, or 00 11; else the same at 522 (after a 512-byte
//                   file header); and the last byte FF
//   PCX     0       0A
//
// A JPEG stream with no application marker first (FF D8 FF DB ...) is not
// recognised; the headerless device-independent bitmap is recognised last,
// by the BMP reader's own test.

bool Starts(const uint8_t* p, size_t n, const char* sig, size_t len, size_t at = 0) {
  return n >= at + len && std::memcmp(p + at, sig, len) == 0;
}

bool IsPNG(const uint8_t* p, size_t n) { return Starts(p, n, "\x89PNG\r\n\x1A\n", 8); }
bool IsBMPFile(const uint8_t* p, size_t n) { return Starts(p, n, "BM", 2); }
bool IsJFIF(const uint8_t* p, size_t n) {
  return Starts(p, n, "\xFF\xD8\xFF\xE0\x00\x10JFIF", 10);
}
bool IsExif(const uint8_t* p, size_t n) {
  return n >= 10 && Starts(p, n, "\xFF\xD8\xFF\xE1", 4) && Starts(p, n, "Exif", 4, 6);
}
bool IsDCX(const uint8_t* p, size_t n) { return Starts(p, n, "\xB1\x68\xDE\x3A", 4); }

bool PICTVersionAt(const uint8_t* p, size_t n, size_t at) {
  return (n > at && p[at] == 0x11) || (n > at + 1 && p[at] == 0x00 && p[at + 1] == 0x11);
}
bool IsPICT(const uint8_t* p, size_t n) {
  if (n == 0 || p[n - 1] != 0xFF) return false;
  return PICTVersionAt(p, n, 10) || (n >= 522 && PICTVersionAt(p, n, 522));
}
bool IsPCX(const uint8_t* p, size_t n) { return n > 0 && p[0] == 0x0A; }
// The headerless-bitmap test belongs to the BMP reader, which is not built
// yet; until then nothing is recognised as one.
bool IsHeaderlessBMP(const uint8_t*, size_t) { return false; }

// ---- Readers --------------------------------------------------------------------

typedef int (*tDecoder)(const uint8_t* p, size_t n, const tZQDecodeOptions& o, CDIBitmap* b);

int DecodeJPEG(const uint8_t* p, size_t n, const tZQDecodeOptions& o, CDIBitmap* b) {
  return JPEG2Image(p, n, b, nullptr, o.JPEGScaleDenom);
}
int DecodePNG(const uint8_t* p, size_t n, const tZQDecodeOptions& o, CDIBitmap* b) {
  return PNG2Image(p, n, b, o.AllowAlphaChannel);
}
// GIF, BMP, PICT, PCX, DCX, colour icons and cursors: readers to come.
int NotBuilt(const uint8_t*, size_t, const tZQDecodeOptions&, CDIBitmap*) {
  return kStatusInputUnsupported;
}

// One row a format: how it is recognised (in table order) and read. Rows
// without a recogniser are reached only when a caller names the format.
struct tFormatRow {
  tZQGraphicsFormat format;
  bool (*recognise)(const uint8_t* p, size_t n);
  tDecoder decode;
};

// GIF is tested before this table (its answer depends on the expectation).
const tFormatRow kFormats[] = {
    {ePNG, IsPNG, DecodePNG},
    {eBMP, IsBMPFile, NotBuilt},
    {eJPEG, IsJFIF, DecodeJPEG},
    {eJPEG, IsExif, DecodeJPEG},
    {eDCX, IsDCX, NotBuilt},
    {ePICT, IsPICT, NotBuilt},
    {ePCX, IsPCX, NotBuilt},
    {eBMP, IsHeaderlessBMP, NotBuilt},
    {eRleGIF, nullptr, NotBuilt},
    {eLzwGIF, nullptr, NotBuilt},
    {eCICN, nullptr, NotBuilt},
    {eCURS, nullptr, NotBuilt},
};

}  // namespace

int ZQGetGraphicsInfo(const void* pData, size_t nData, tZQGraphicsInfo* pInfo,
                      int ExpectedFormat, int /*PageNum*/) {
  if (pData == nullptr) return -1;
  if (pInfo != nullptr) std::memset(pInfo, 0, sizeof *pInfo);
  const uint8_t* p = static_cast<const uint8_t*>(pData);
  if (Starts(p, nData, "GIF", 3)) return ExpectedFormat == eRleGIF ? eRleGIF : eLzwGIF;
  if (ExpectedFormat == eRleGIF) ExpectedFormat = eInvalidGraphicsFormat;
  for (const tFormatRow& row : kFormats)
    if (row.recognise != nullptr && row.recognise(p, nData)) return row.format;
  return ExpectedFormat;
}

int ZQGetGraphicsInfo(ZQHandle hData, tZQGraphicsInfo* pInfo, int ExpectedFormat, int PageNum) {
  if (hData == 0) return 0;
  ZQHandleLock lock(hData);
  if (lock.get() == nullptr) return 0;
  return ZQGetGraphicsInfo(lock.get(), ZQGetHandleSizeEx(hData), pInfo, ExpectedFormat, PageNum);
}

int ZQGraphicsConvert(const void* pInputImage, size_t nData, int InputFormat,
                      const tZQDecodeOptions& options, CDIBitmap* pDIBitmap) {
  if (pInputImage == nullptr || pDIBitmap == nullptr) return kStatusNoData;
  for (const tFormatRow& row : kFormats)
    if (row.format == InputFormat)
      return row.decode(static_cast<const uint8_t*>(pInputImage), nData, options, pDIBitmap);
  return kStatusInputUnsupported;
}

int ZQGraphicsConvert(const void* pInputImage, size_t nData, int InputFormat, int PageNum,
                      CDIBitmap* pDIBitmap, bool AllowAlphaChannel) {
  tZQDecodeOptions options;
  options.PageNum = PageNum;
  options.AllowAlphaChannel = AllowAlphaChannel;
  return ZQGraphicsConvert(pInputImage, nData, InputFormat, options, pDIBitmap);
}

int ZQGraphicsConvert(const void* pData, size_t nData, int InputFormat, CDIBitmap* pDIBitmap) {
  return ZQGraphicsConvert(pData, nData, InputFormat, 0, pDIBitmap, false);
}

int ZQGraphicsConvert(CDIBitmap* pDIBitmap, ZQHandle* phOutputImage, int OutputFormat,
                      int Quality) {
  if (phOutputImage == nullptr) return kStatusOutputUnsupported;
  *phOutputImage = 0;
  // Only the JPEG writer exists; GIF, PNG, BMP and PCX output are not
  // needed by any operation.
  if (OutputFormat != eJPEG) return kStatusOutputUnsupported;
  std::string reason;
  *phOutputImage = Image2JPEG(pDIBitmap, Quality == 0 ? 80 : Quality, &reason, true);
  return kStatusOK;
}
