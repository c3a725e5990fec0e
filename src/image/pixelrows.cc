// Row unpackers and pixel expanders (see pixelrows.h).
#include "image/pixelrows.h"

#include <cstring>

// Runs until either end is reached, so a row with too little data leaves the rest of the
// destination untouched. The return value counts only the bytes actually written. A run flag such
// as 0xFD gives (255 - 253) + 2 = 4 copies of the next byte.
size_t ImgUnPackRow(const uint8_t* pSrc, uint8_t* pDst, uint8_t* pDstEnd, const uint8_t* pSrcEnd) {
  uint8_t* const start = pDst;
  while (pSrc < pSrcEnd && pDst < pDstEnd) {
    const unsigned f = *pSrc++;
    if (f <= 127) {
      size_t n = f + 1;
      const size_t srcLeft = size_t(pSrcEnd - pSrc), dstLeft = size_t(pDstEnd - pDst);
      if (n > srcLeft) n = srcLeft;
      if (n > dstLeft) n = dstLeft;
      std::memcpy(pDst, pSrc, n);
      pSrc += n;
      pDst += n;
    } else {
      // A run flag at the very end of the source has no value byte, so decoding stops there.
      if (pSrc >= pSrcEnd) break;
      size_t n = (255 - f) + 2;
      const size_t dstLeft = size_t(pDstEnd - pDst);
      if (n > dstLeft) n = dstLeft;
      std::memset(pDst, *pSrc++, n);
      pDst += n;
    }
  }
  return size_t(pDst - start);
}

size_t ImgUnPackWordRow(const uint8_t* pSrc, uint8_t* pDst, uint8_t* pDstEnd, size_t count,
                        const uint8_t* pSrcEnd) {
  // Capacity in 16-bit units is the smaller of the destination pairs and `count`. For example, 10
  // bytes with count 8 gives 5.
  size_t room = size_t(pDstEnd - pDst) / 2;
  if (room > count) room = count;
  size_t out = 0;
  while (pSrc < pSrcEnd && out < room) {
    const unsigned f = *pSrc++;
    if (f <= 127) {
      const size_t n = f + 1;
      // Unlike ImgUnPackRow, a literal is never cut. If it does not fit, the row ends early and
      // fewer units than `count` may be returned.
      if (size_t(pSrcEnd - pSrc) < 2 * n || room - out < n) break;
      std::memcpy(pDst + 2 * out, pSrc, 2 * n);
      pSrc += 2 * n;
      out += n;
    } else {
      const size_t n = (255 - f) + 2;
      if (size_t(pSrcEnd - pSrc) < 2 || room - out < n) break;
      for (size_t i = 0; i < n; ++i) {
        pDst[2 * (out + i)] = pSrc[0];
        pDst[2 * (out + i) + 1] = pSrc[1];
      }
      pSrc += 2;
      out += n;
    }
  }
  return out;
}

void ImgNormalizeRow(const uint8_t* planes, size_t pixels, int nComponents, uint8_t* rgb) {
  if (nComponents != 3 && nComponents != 4) return;
  // With 4 components the first plane is skipped, so red starts `pixels` bytes in.
  const uint8_t* r = planes + (nComponents == 4 ? pixels : 0);
  const uint8_t* g = r + pixels;
  const uint8_t* b = g + pixels;
  for (size_t i = 0; i < pixels; ++i) {
    rgb[3 * i] = r[i];
    rgb[3 * i + 1] = g[i];
    rgb[3 * i + 2] = b[i];
  }
}

void ImgMap16BppTo32Bpp(const uint8_t* src, size_t pixels, uint8_t* dst) {
  for (size_t i = 0; i < pixels; ++i) {
    // The pixel is read big-endian. For example, 0x7FFF gives r = g = b = 31, and each becomes 31
    // << 3 | 31 >> 2 = 255.
    const unsigned v = unsigned(src[2 * i]) << 8 | src[2 * i + 1];
    const unsigned r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
    dst[4 * i] = uint8_t(b << 3 | b >> 2);
    dst[4 * i + 1] = uint8_t(g << 3 | g >> 2);
    dst[4 * i + 2] = uint8_t(r << 3 | r >> 2);
    dst[4 * i + 3] = 0;
  }
}

void Map1BppTo8pp(uint8_t* row, size_t pixels) {
  // The loop runs from the last pixel so the packed byte i >> 3 is still unread when pixel i is
  // written over it.
  for (size_t i = pixels; i-- > 0;) row[i] = (row[i >> 3] >> (7 - (i & 7))) & 1;
}

void Map2BppTo8pp(uint8_t* row, size_t pixels) {
  for (size_t i = pixels; i-- > 0;) row[i] = (row[i >> 2] >> (6 - 2 * (i & 3))) & 3;
}

void Map4BppTo8pp(uint8_t* row, size_t pixels) {
  for (size_t i = pixels; i-- > 0;) row[i] = (row[i >> 1] >> ((i & 1) ? 0 : 4)) & 15;
}

int GetRightShiftCount(uint32_t mask) {
  // A zero mask returns early, which is what stops the loop below from running forever.
  if (mask == 0) return -1;
  int n = 0;
  while ((mask & 1) == 0) {
    mask >>= 1;
    ++n;
  }
  return n;
}

int GetLeftShiftCount(uint32_t mask) {
  int bits = 0;
  for (; mask != 0; mask &= mask - 1) ++bits;
  // Counts set bits by clearing the lowest one each pass. Mask 0x7C00 has 5 bits, giving 3; a mask
  // wider than 8 bits gives a negative count.
  return 8 - bits;
}

namespace {
// One channel of a masked pixel, cut to 8 bits (a mask wider than 8 bits
// shifts right instead of left).
inline uint8_t Channel(uint32_t pixel, uint32_t mask) {
  const int right = GetRightShiftCount(mask);
  if (right < 0) return 0;
  const uint32_t v = (pixel & mask) >> right;
  const int left = GetLeftShiftCount(mask);
  // For mask 0x7C00 and pixel 0x7FFF: right is 10, v is 31, left is 3, giving 248.
  return uint8_t(left >= 0 ? v << left : v >> -left);
}
}  // namespace

void Map16BppTo32Bpp(const uint8_t* src, size_t pixels, uint8_t* dst, uint32_t redMask,
                     uint32_t greenMask, uint32_t blueMask) {
  for (size_t i = 0; i < pixels; ++i) {
    // These pixels are little-endian, unlike ImgMap16BppTo32Bpp.
    const uint32_t v = uint32_t(src[2 * i]) | uint32_t(src[2 * i + 1]) << 8;
    dst[4 * i] = Channel(v, blueMask);
    dst[4 * i + 1] = Channel(v, greenMask);
    dst[4 * i + 2] = Channel(v, redMask);
    dst[4 * i + 3] = 0;
  }
}

void Map24BppTo32Bpp(const uint8_t* src, size_t pixels, uint8_t* dst) {
  // Working from the end means the writes for pixel i (bytes 4i and up) land only on source bytes
  // already read. This lets src and dst share one buffer.
  for (size_t i = pixels; i-- > 0;) {
    const uint8_t b = src[3 * i], g = src[3 * i + 1], r = src[3 * i + 2];
    dst[4 * i] = b;
    dst[4 * i + 1] = g;
    dst[4 * i + 2] = r;
    dst[4 * i + 3] = 0;
  }
}
