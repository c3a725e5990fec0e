// Row unpackers and pixel expanders shared by the PICT reader and the BMP
// reader.
//
// Every function is bounded by the ends it is given: it never reads past
// the source end nor writes past the destination end, whatever the counts
// in the data claim. Reentrant.
#ifndef CLIB_IMAGE_PIXELROWS_H_
#define CLIB_IMAGE_PIXELROWS_H_

#include <cstddef>
#include <cstdint>

// PackBits over bytes. Flag f <= 127: f + 1 literal bytes; f >= 128:
// the next byte (255 - f) + 2 times (0xFF: 2, 0x81: 128, 0x80: 129).
// Literals are cut at either end, runs at the destination's end; stops at
// either end. Returns the bytes written.
size_t ImgUnPackRow(const uint8_t* pSrc, uint8_t* pDst, uint8_t* pDstEnd, const uint8_t* pSrcEnd);

// The same over 16-bit big-endian units, writing at most `count` units
// (each stored big-endian, two bytes) before pDstEnd; a literal or run that
// would pass either end stops the row. Returns the units written.
size_t ImgUnPackWordRow(const uint8_t* pSrc, uint8_t* pDst, uint8_t* pDstEnd, size_t count,
                        const uint8_t* pSrcEnd);

// Component planes (nComponents planes of `pixels` bytes each, in
// `planes`) to red, green, blue triples in `rgb` (3 * pixels bytes); with 4
// components the first plane (alpha) is dropped. Other counts: nothing.
void ImgNormalizeRow(const uint8_t* planes, size_t pixels, int nComponents, uint8_t* rgb);

// `pixels` big-endian 16-bit 5-5-5 pixels (red bits 10-14, green 5-9, blue
// 0-4) at `src` to blue, green, red, alpha 0 at `dst` (4 * pixels bytes);
// each 5-bit value v becomes (v << 3) | (v >> 2).
void ImgMap16BppTo32Bpp(const uint8_t* src, size_t pixels, uint8_t* dst);

// In place, from the end: `pixels` pixels of 1, 2 or 4 bits (most
// significant first) to one byte each. The row must hold `pixels` bytes.
void Map1BppTo8pp(uint8_t* row, size_t pixels);
void Map2BppTo8pp(uint8_t* row, size_t pixels);
void Map4BppTo8pp(uint8_t* row, size_t pixels);

// `pixels` little-endian 16-bit pixels to blue, green, red, alpha 0, each
// channel (pixel & mask) >> GetRightShiftCount(mask) << GetLeftShiftCount(mask).
void Map16BppTo32Bpp(const uint8_t* src, size_t pixels, uint8_t* dst, uint32_t redMask,
                     uint32_t greenMask, uint32_t blueMask);
// Blue, green, red triples to blue, green, red, alpha 0.
void Map24BppTo32Bpp(const uint8_t* src, size_t pixels, uint8_t* dst);

// Index of a mask's lowest set bit, -1 for none.
int GetRightShiftCount(uint32_t mask);
// 8 minus the number of set bits of a mask.
int GetLeftShiftCount(uint32_t mask);

#endif  // CLIB_IMAGE_PIXELROWS_H_
