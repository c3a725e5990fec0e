// The JPEG reader and writer over the libjpeg 6b interface (libjpeg-turbo
// on these machines).
//
// Library errors never leave these functions: the error manager jumps back
// into the calling function, which destroys the library object and answers
// the failure; warnings (corrupt but readable data) are kept quiet. Both
// are reentrant.
#ifndef CLIB_IMAGE_JPEGCODEC_H_
#define CLIB_IMAGE_JPEGCODEC_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/zqmemory.h"
#include "image/bitmap.h"

// Decodes into `pDIBitmap`: one grey component as an 8-bit bitmap with a
// 256-entry grey ramp, three RGB components as ARGB (alpha 0). Any other
// layout (CMYK among them), an arithmetic-coded stream, a size over the
// pixel limit or a library error gives -1 (4202 for the pixel limit);
// `error_reason` (when given) says why, "Successful" on success.
// `scaleDenom` (1, 2, 4 or 8) decodes at that fraction of the size with
// the library's DCT scaling.
int JPEG2Image(const void* pSrcBytes, size_t nSrcBytes, CDIBitmap* pDIBitmap,
               std::string* error_reason, int scaleDenom = 1);

// Where the decoder puts its rows, one at a time: Start learns the size
// and the layout (grey: a byte a pixel; else B, G, R, X: four bytes, the
// X byte to be ignored), RowBuffer gives room for row y and RowDone says
// it is there (`missing`: the stream ended before it; its content is
// undefined and stands for zeros).
class tJPEGRowSink {
 public:
  virtual ~tJPEGRowSink() = default;
  virtual bool Start(int width, int height, bool grey) = 0;
  virtual uint8_t* RowBuffer(int y) = 0;
  virtual void RowDone(int y, bool missing) = 0;
};

// JPEG2Image's decoding with the rows handed to `sink` instead of a bitmap:
// the same checks, the same pixels, the same status codes.
int JPEGDecodeRows(const void* pSrcBytes, size_t nSrcBytes, tJPEGRowSink* sink, int scaleDenom = 1);

// The size a header declares, without decoding (false when it is not a
// readable JPEG header).
bool JPEGImageSize(const void* pSrcBytes, size_t nSrcBytes, int* pWidth, int* pHeight);

// Encodes an ARGB bitmap (alpha ignored) at `quality` (clamped to 25..100),
// floating-point DCT, optimised entropy coding when `optimize`. A new
// handle, or 0 with `error_reason` saying why.
ZQHandle Image2JPEG(const CDIBitmap* pImage, int quality, std::string* error_reason,
                    bool optimize);

#endif  // CLIB_IMAGE_JPEGCODEC_H_
