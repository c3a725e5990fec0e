// Format recognition and the reader/writer dispatch.
#include "image/graphics.h"

#include <cstring>
#include <string>

#include "image/bmpreader.h"
#include "image/gifreader.h"
#include "image/jpegcodec.h"
#include "image/pcxreader.h"
#include "image/pictreader.h"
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

bool IsPICT(const uint8_t* p, size_t n) { return GetPICTInfo(p, n, nullptr); }
bool IsPCX(const uint8_t* p, size_t n) { return n > 0 && p[0] == 0x0A; }
// The headerless-bitmap test is the BMP reader's own.
bool IsHeaderlessBMP(const uint8_t* p, size_t n) { return ExtractBMPInfo(nullptr, p, n) == 0; }

// ---- Readers --------------------------------------------------------------------

typedef int (*tDecoder)(const uint8_t* p, size_t n, const tZQDecodeOptions& o, CDIBitmap* b);

int DecodeJPEG(const uint8_t* p, size_t n, const tZQDecodeOptions& o, CDIBitmap* b) {
  return JPEG2Image(p, n, b, nullptr, o.JPEGScaleDenom);
}
int DecodePNG(const uint8_t* p, size_t n, const tZQDecodeOptions& o, CDIBitmap* b) {
  return PNG2Image(p, n, b, o.AllowAlphaChannel);
}
int DecodeGIF(const uint8_t* p, size_t n, const tZQDecodeOptions&, CDIBitmap* b) {
  return GIF2Image(p, n, b);
}
int DecodeBMP(const uint8_t* p, size_t n, const tZQDecodeOptions&, CDIBitmap* b) {
  return BMP2Image(p, n, b);
}
int DecodePICT(const uint8_t* p, size_t n, const tZQDecodeOptions&, CDIBitmap* b) {
  return Pict2Image(p, n, b);
}
int DecodePCX(const uint8_t* p, size_t n, const tZQDecodeOptions&, CDIBitmap* b) {
  return PCX2Image(p, n, b);
}
int DecodeDCX(const uint8_t* p, size_t n, const tZQDecodeOptions& o, CDIBitmap* b) {
  return DCX2Image(p, n, o.PageNum, b);
}
// Colour icons and cursors have no reader: they are never recognised, and
// no operation of the module names them.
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
    {eBMP, IsBMPFile, DecodeBMP},
    {eJPEG, IsJFIF, DecodeJPEG},
    {eJPEG, IsExif, DecodeJPEG},
    {eDCX, IsDCX, DecodeDCX},
    {ePICT, IsPICT, DecodePICT},
    {ePCX, IsPCX, DecodePCX},
    {eBMP, IsHeaderlessBMP, DecodeBMP},
    {eRleGIF, nullptr, DecodeGIF},
    {eLzwGIF, nullptr, DecodeGIF},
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
