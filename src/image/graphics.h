// Graphics formats: recognising an input from its first bytes, and the
// table that sends each format to its reader (and a bitmap to its writer).
//
// Recognition tests run in a fixed order and the first match wins (the
// table in graphics.cc). Each format's row names its recogniser and its
// decoder. Every format recognised from bytes has a reader; colour icons
// and cursors, which are never recognised, answer kStatusInputUnsupported.
//
// All functions are reentrant: they keep no state between calls (the GIF
// decoder included), so decodes may run on several threads at once.
#ifndef CLIB_IMAGE_GRAPHICS_H_
#define CLIB_IMAGE_GRAPHICS_H_

#include <cstddef>
#include <cstdint>

#include "base/zqmemory.h"
#include "image/bitmap.h"

enum tZQGraphicsFormat : int {
  eInvalidGraphicsFormat = 0,
  eRleGIF = 1,  // GIF (as an output request: run-length GIF)
  eLzwGIF = 2,  // GIF (as an output request: LZW GIF)
  ePNG = 3,
  eBMP = 4,  // a Windows bitmap file or a headerless device-independent bitmap
  ePICT = 5,
  ePCX = 6,
  eCICN = 7,  // colour icon resource (never recognised from bytes)
  eCURS = 8,  // cursor resource (never recognised from bytes)
  eJPEG = 9,  // JFIF or Exif
  eDCX = 10,  // multi-page PCX container
};

// Status codes of the conversions.
enum : int {
  kStatusOK = 0,
  kStatusOutputUnsupported = 4200,
  kStatusInputUnsupported = 4201,
  kStatusNoData = 4202,  // no input, no memory for the pixels, or over the pixel limit
  kStatusMalformed = 4203,
  kStatusBitCountUnsupported = 4205,
  kStatusDecoderFailed = -1,
};

struct tZQGraphicsInfo {
  int Width;
  int Height;
  int NumColours;
  uint32_t NumPages;
};

// The recognised format of `pData` (eInvalidGraphicsFormat, or the dropped
// expectation, when nothing matches); -1 when pData is null. `pInfo`, when
// given, is cleared (no format fills it in yet).
int ZQGetGraphicsInfo(const void* pData, size_t nData, tZQGraphicsInfo* pInfo,
                      int ExpectedFormat, int PageNum);
// The same over a handle, locked for the call; 0 for a null handle.
int ZQGetGraphicsInfo(ZQHandle hData, tZQGraphicsInfo* pInfo, int ExpectedFormat, int PageNum);

// Decoding options beyond the format's own.
struct tZQDecodeOptions {
  int PageNum = 0;                  // DCX only
  bool AllowAlphaChannel = false;   // PNG only
  int JPEGScaleDenom = 1;           // JPEG only: 1, 2, 4 or 8 (shrink on load)
};

// Decodes into the caller's bitmap and returns a status code.
int ZQGraphicsConvert(const void* pInputImage, size_t nData, int InputFormat,
                      const tZQDecodeOptions& options, CDIBitmap* pDIBitmap);
int ZQGraphicsConvert(const void* pInputImage, size_t nData, int InputFormat, int PageNum,
                      CDIBitmap* pDIBitmap, bool AllowAlphaChannel);
int ZQGraphicsConvert(const void* pData, size_t nData, int InputFormat, CDIBitmap* pDIBitmap);

// Encodes a bitmap into a new handle (*phOutputImage); 0, or 4200 for an
// output format without a writer. A writer that fails leaves a null handle
// with status 0, so callers test the handle too.
int ZQGraphicsConvert(CDIBitmap* pDIBitmap, ZQHandle* phOutputImage, int OutputFormat, int Quality);

#endif  // CLIB_IMAGE_GRAPHICS_H_
