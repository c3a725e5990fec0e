// The GIF reader: the first image of a GIF87a or GIF89a
// file into a CDIBitmap. Animation, transparency and extensions are
// ignored.
//
// Reentrant: the LZW decoder's state lives in a record of each call (the
// original kept it in static storage and relied on the interpreter lock),
// so decodes may run on several threads at once.
#ifndef CLIB_IMAGE_GIFREADER_H_
#define CLIB_IMAGE_GIFREADER_H_

#include <cstddef>
#include <cstdint>

#include "image/bitmap.h"
#include "image/graphics.h"

// Status: 0; 4202 (no memory for the bitmap, or a size the pixel limit
// refuses); -1 data ended (also a block walk that runs off the data, and
// files of 63 bytes or less); -2 no memory for the code table; -3 minimum
// code size outside 2..9 or output stack overflow; -4 a pixel could not be
// stored (outside the image, no colour table) or the progress check asked
// to stop.
int GIF2Image(const void* pSrc, size_t nSrc, CDIBitmap* pDIBitmap);

// Width, height, colours of the last table seen and 1 page; needs at least
// 128 bytes.
bool GetGIFInfo(const void* pData, size_t nData, tZQGraphicsInfo* pInfo);

// The LZW decoder alone: pulls bytes through get_byte (0..255 or a
// negative error), pushes pixel indexes through put_byte (0 or a negative
// error). Returns 0 or a negative code, as GIF2Image.
int GIFExpandData(int (*get_byte)(void*), void* getData, int (*put_byte)(void*, int),
                  void* putData);

#endif  // CLIB_IMAGE_GIFREADER_H_
