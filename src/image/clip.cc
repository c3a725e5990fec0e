// CDIBitmap::MakeClip: a rectangle of a bitmap copied into this one.
#include <cstring>

#include "image/bitmap.h"

// Copies the pixels of a source rectangle (left and top inclusive, right and bottom exclusive)
// into this bitmap, which is reallocated to the rectangle's size. A null source, this bitmap as
// its own source, a source without pixels, and a rectangle that is empty or reaches outside the
// source all return false. The pixel format follows the source, except that a 1-bit source becomes
// 8-bit with a gray ramp when Convert1BitTo8Bit is set; otherwise the colour table, transparent
// index and alpha bits are copied.
bool CDIBitmap::MakeClip(const CDIBitmap* pDIBSrc, const ZQRect* prSrc, bool Convert1BitTo8Bit) {
  if (pDIBSrc == nullptr || prSrc == nullptr || pDIBSrc == this || pDIBSrc->GetPixels() == nullptr)
    return false;
  const ZQRect r = *prSrc;
  if (r.left < 0 || r.right > pDIBSrc->GetWidth() || r.top < 0 || r.bottom > pDIBSrc->GetHeight())
    return false;
  // An empty or inverted rectangle has no pixels to copy.
  if (r.right <= r.left || r.bottom <= r.top) return false;
  const tZQPixelFormat srcFormat = pDIBSrc->GetPixelFormat();
  const bool widen = srcFormat == e1bitMonochrome && Convert1BitTo8Bit;
  const tZQPixelFormat format = widen ? e8bitPalettized : srcFormat;
  const int w = r.right - r.left, h = r.bottom - r.top;
  if (!AllocatePixels(w, h, format)) return false;
  if (widen) {
    InitColourTableToGrayRamp(8);
  } else {
    int n = 0;
    const COLORENTRY* table = pDIBSrc->GetColourTable(&n);
    for (int i = 0; i < n; ++i) SetColourEntry(i, table[i].Red, table[i].Green, table[i].Blue);
    SetNumColours(n);
    SetTransparentIndex(pDIBSrc->GetTransparentIndex());
    SetAlphaChannelBitsUsed(pDIBSrc->GetAlphaChannelBitsUsed());
  }
  for (int row = 0; row < h; ++row) {
    const uint8_t* s = pDIBSrc->GetRowPtr(r.top + row);
    uint8_t* d = GetRowPtr(row);
    switch (srcFormat) {
      case e32bitARGB: std::memcpy(d, s + 4 * size_t(r.left), 4 * size_t(w)); break;
      case e8bitPalettized: std::memcpy(d, s + r.left, size_t(w)); break;
      case e1bitMonochrome:
        if (widen) {
          for (int c = 0; c < w; ++c) {
            const int x = r.left + c;
            // Pixel x sits in byte x/8, most significant bit first; a set bit becomes index 254
            // and a clear one becomes 0.
            d[c] = (s[x >> 3] >> (7 - (x & 7))) & 1 ? 254 : 0;
          }
        } else {
          // Shift left by left mod 8 so that the first pixel is the top bit
          // of the first byte; the bits past the width are padding.
          const int shift = r.left & 7;
          const uint8_t* from = s + (r.left >> 3);
          const int bytes = (w + 7) / 8;
          // The next byte is read only while it lies inside the source row, and 0 is used past the
          // row's end. For example, with left 3 and w 10: shift is 3, bytes is 2, and d[0] =
          // s[0]<<3 | s[1]>>5.
          const int srcBytes = (pDIBSrc->GetWidth() + 7) / 8 - (r.left >> 3);
          for (int b = 0; b < bytes; ++b) {
            const unsigned hi = from[b];
            const unsigned lo = b + 1 < srcBytes ? from[b + 1] : 0;
            d[b] = uint8_t(shift == 0 ? hi : (hi << shift | lo >> (8 - shift)));
          }
        }
        break;
    }
  }
  // A widened result is always gray; an 8-bit source passes on its own flag.
  if (srcFormat == e8bitPalettized || widen) SetGrayScale(widen ? true : pDIBSrc->IsGrayScale());
  ResetNextPixel();
  return true;
}
