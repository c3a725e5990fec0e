// CDIBitmap: the image model every reader fills and every transformation
// works on, with its pixel formats and palette.
//
// A bitmap owns one block of pixels (from ZQNewPtr), rows stored top row
// first, row r at GetRowPtr(r) = pixels + r * RowBytes:
//
//   FORMAT             BITS  ROW LAYOUT                             ROW BYTES
//   e1bitMonochrome    1     a bit a pixel, leftmost in bit 0x80    ceil(w / 8) rounded up to 4
//   e8bitPalettized    8     a palette index a byte                 w rounded up to 4
//   e32bitARGB         32    bytes Blue, Green, Red, Alpha          4 * w
//
// Padding at the end of a row carries no meaning. The palette (up to 256
// COLORENTRY) describes the 1- and 8-bit formats.
//
// Sizes: a bitmap never holds more than UINT32_MAX bytes nor a row longer
// than INT_MAX; AllocatePixels refuses anything larger.
//
// Thread safety: a bitmap belongs to one thread at a time.
#ifndef CLIB_IMAGE_BITMAP_H_
#define CLIB_IMAGE_BITMAP_H_

#include <cstddef>
#include <cstdint>

#include "base/zqtypes.h"

struct COLORENTRY {
  uint8_t Red, Green, Blue;
};
typedef COLORENTRY _RGBColorTable;

enum tZQPixelFormat : int { e1bitMonochrome = 0, e8bitPalettized = 1, e32bitARGB = 2 };

// A rectangle; right and bottom lie one past the last column and row.
struct ZQRect {
  int top, left, bottom, right;
};

typedef int (*tTaskingCB)(void* pUserData);

class CDIBitmap {
 public:
  CDIBitmap();
  // An 8-bit palettized bitmap of the given size (no pixels when it cannot
  // be had).
  CDIBitmap(int Width, int Height);
  CDIBitmap(const CDIBitmap& other);
  CDIBitmap& operator=(const CDIBitmap& other);
  ~CDIBitmap();

  // Sets the layout for `aPixelFormat` and allocates a new, uncleared block
  // (the old one is freed first). False for another format, a size below 0
  // or above the limits in the header comment, or no memory.
  bool AllocatePixels(int Width, int Height, tZQPixelFormat aPixelFormat);
  void ClearPixels();
  void FreePixelMem();

  uint8_t* GetRowPtr(int Row) const;
  uint8_t* GetPixels() const { return pPixels; }
  int GetWidth() const { return PixelWidth; }
  int GetHeight() const { return PixelHeight; }
  int GetRowBytes() const { return RowBytes; }
  uint32_t GetTotalBytes() const { return lTotalBytes; }
  int GetBitsPerPixel() const { return BitsPerPixel; }
  tZQPixelFormat GetPixelFormat() const { return PixelFormat; }
  int GetNumColours() const { return rgbEntries; }
  void SetNumColours(int n) { rgbEntries = n < 0 ? 0 : (n > 256 ? 256 : n); }
  const COLORENTRY* GetColourTable(int* pNumColours) const;
  int GetTransparentIndex() const { return TransparentIndex; }
  void SetTransparentIndex(int i) { TransparentIndex = i; }
  COLORENTRY GetTransparentColour() const { return TransparentColour; }
  bool IsGrayScale() const { return GrayScaleColor != 0; }
  void SetGrayScale(bool g) { GrayScaleColor = g; }
  int GetAlphaChannelBitsUsed() const { return AlphaChannelBitsUsed; }
  void SetAlphaChannelBitsUsed(int n) { AlphaChannelBitsUsed = n; }

  // One pair a format; false (nothing read or written) outside the bitmap
  // or in another format.
  bool GetPixel(int Col, int Row, int* pBit) const;  // monochrome, 0 or 1
  bool SetPixel(int Col, int Row, int Bit);
  bool GetPixel(int Col, int Row, uint8_t* pIndex) const;  // palettized
  bool SetPixel(int Col, int Row, uint8_t Index);
  bool GetPixel(int Col, int Row, uint8_t* pRed, uint8_t* pGreen, uint8_t* pBlue,
                uint8_t* pAlpha) const;  // ARGB
  bool SetPixel(int Col, int Row, uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t Alpha);
  bool GetPixel(int Col, int Row, uint32_t* pARGB) const;  // ARGB as 0xAARRGGBB
  bool SetPixel(int Col, int Row, uint32_t ARGB);

  // Index 0 to 255; others are ignored. Raises the entry count to Index + 1.
  void SetColourEntry(int Index, uint8_t Red, uint8_t Green, uint8_t Blue);
  const COLORENTRY& GetColourEntry(int Index) const { return rgbColors[Index & 0xFF]; }
  void InitColourTableToGrayRamp(int BitDepth);
  void InitColourTableToMono() { InitColourTableToGrayRamp(1); }
  void InitColourTableToRainbow();

  // Monochrome to palettized (set bits index 254 of a 256-entry grey ramp),
  // palettized to ARGB (each pixel its palette colour, alpha 0), ARGB to any
  // other format: quantized to palettized (QuantizeTo8BitPalettized). False
  // for monochrome to ARGB and when no memory is had.
  bool ConvertToNewPixelFormat(tZQPixelFormat NewPixelFormat);
  // Widens any bitmap to ARGB, alpha 0, for the resampler: palettized as
  // ConvertToNewPixelFormat does, monochrome through its two palette
  // entries (clear bits entry 0, set bits entry 1; black and white when the
  // palette has fewer than two entries). False when no memory is had.
  bool WidenToARGB();
  // Octree quantization of an ARGB bitmap to at most 256 colours
  // (quantize.cc); entry 0 is white and transparent when the alpha bits are
  // in use and some pixel is below half alpha. False unless ARGB, or when
  // no memory is had.
  bool QuantizeTo8BitPalettized();
  // Swaps the pixel blocks and takes the other's size and layout.
  void ExchangeDataMemory(CDIBitmap* pExchange);

  // Makes this bitmap a copy of the rectangle `prSrc` of `pDIBSrc`; a
  // monochrome source becomes palettized when `Convert1BitTo8Bit`. False for
  // a rectangle that is empty or not inside the source, or no memory.
  bool MakeClip(const CDIBitmap* pDIBSrc, const ZQRect* prSrc, bool Convert1BitTo8Bit);

  // Resamples this ARGB bitmap into `pDest`, allocated by the caller as ARGB
  // at the target size (resample.cc).
  bool ScaleImageAntiAliased(CDIBitmap* pDest);

  void ResetNextPixel() { CurrentColumn = CurrentRow = 0; }
  bool NextPixel(uint8_t* pPixel);

  void SetTaskingCB(tTaskingCB cb, void* user, size_t freq = 250) {
    TaskingCB = cb;
    pUserData = user;
    TaskingFreq = freq == 0 ? 1 : freq;
  }
  bool HasTaskingCB() const { return TaskingCB != nullptr; }
  size_t GetTaskingFreq() const { return TaskingFreq; }
  int CallTaskingCB() const { return TaskingCB != nullptr ? TaskingCB(pUserData) : 0; }
  // Calls the callback when (row + 1) is a multiple of the period.
  int TaskCheck(int row) const;

  static int RowBytesFor(int Width, tZQPixelFormat f);

 private:
  void CopyFields(const CDIBitmap& other);

  int PixelWidth = 0;
  int PixelHeight = 0;
  tZQPixelFormat PixelFormat = e8bitPalettized;
  int RowBytes = 0;
  uint8_t* pPixels = nullptr;
  uint32_t lTotalBytes = 0;
  int BitsPerPixel = 8;
  int rgbEntries = 0;
  COLORENTRY rgbColors[256] = {};
  int TransparentIndex = -1;
  COLORENTRY TransparentColour = {};
  Boolean GrayScaleColor = 0;
  int AlphaChannelBitsUsed = 0;
  tTaskingCB TaskingCB = nullptr;
  void* pUserData = nullptr;
  size_t TaskingFreq = 250;
  int CurrentColumn = 0, CurrentRow = 0;
};

#endif  // CLIB_IMAGE_BITMAP_H_
