// The PNG reader over libpng (1.6 on these machines).
//
// Library errors jump back into the reader, which destroys the library
// structures and answers -1; warnings are kept quiet. Reentrant.
#ifndef CLIB_IMAGE_PNGREADER_H_
#define CLIB_IMAGE_PNGREADER_H_

#include <cstddef>

#include "image/bitmap.h"

// Decodes into `pDIBitmap` (palettized or ARGB, see pngreader.cc) and
// returns 0, -1 (library error), 4202 (no memory, or over the pixel limit)
// or 4203.
int PNG2Image(const void* pSrc, size_t nSrc, CDIBitmap* pDIBitmap, bool AllowAlphaChannel);

#endif  // CLIB_IMAGE_PNGREADER_H_
