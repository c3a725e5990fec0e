// CDIBitmap: layout, pixels, palette and format conversions. MakeClip is in
// clip.cc, the resampler in resample.cc.
#include "image/bitmap.h"

#include <climits>
#include <cstring>

#include "base/zqmemory.h"

CDIBitmap::CDIBitmap() = default;

// Allocates an uncleared 8-bit palettized block; when allocation fails the bitmap is left with no
// pixels and zero size, so callers test GetPixels().
CDIBitmap::CDIBitmap(int Width, int Height) { AllocatePixels(Width, Height, e8bitPalettized); }

CDIBitmap::CDIBitmap(const CDIBitmap& other) { CopyFields(other); }

CDIBitmap& CDIBitmap::operator=(const CDIBitmap& other) {
  // Without this guard CopyFields would free this block and then copy from the freed memory.
  if (this != &other) CopyFields(other);
  return *this;
}

CDIBitmap::~CDIBitmap() { FreePixelMem(); }

// Every field but the NextPixel cursor; the pixel block is duplicated (none
// when it cannot be had).
void CDIBitmap::CopyFields(const CDIBitmap& other) {
  FreePixelMem();
  if (other.pPixels != nullptr && other.lTotalBytes > 0) {
    pPixels = static_cast<uint8_t*>(ZQNewPtr(other.lTotalBytes));
    if (pPixels != nullptr) std::memcpy(pPixels, other.pPixels, other.lTotalBytes);
  }
  // `have` is false only when the source had a block but the copy could not get one; the size
  // fields are then zeroed so the layout never describes a missing block, while the palette and
  // other settings are still copied.
  const bool have = pPixels != nullptr || other.pPixels == nullptr;
  PixelWidth = have ? other.PixelWidth : 0;
  PixelHeight = have ? other.PixelHeight : 0;
  RowBytes = have ? other.RowBytes : 0;
  lTotalBytes = have ? other.lTotalBytes : 0;
  PixelFormat = other.PixelFormat;
  BitsPerPixel = other.BitsPerPixel;
  rgbEntries = other.rgbEntries;
  std::memcpy(rgbColors, other.rgbColors, sizeof rgbColors);
  TransparentIndex = other.TransparentIndex;
  TransparentColour = other.TransparentColour;
  GrayScaleColor = other.GrayScaleColor;
  AlphaChannelBitsUsed = other.AlphaChannelBitsUsed;
  TaskingCB = other.TaskingCB;
  pUserData = other.pUserData;
  TaskingFreq = other.TaskingFreq;
}

// Worked values: monochrome width 33 gives (33 + 7) / 8 = 5 bytes, padded to 8; palettized width 5
// pads to 8; ARGB width 5 gives 20. The 64-bit arithmetic keeps widths near INT_MAX from
// overflowing before the limit test.
int CDIBitmap::RowBytesFor(int Width, tZQPixelFormat f) {
  if (Width < 0) return -1;
  int64_t bytes;
  switch (f) {
    case e1bitMonochrome: bytes = ((int64_t(Width) + 7) / 8 + 3) / 4 * 4; break;
    case e8bitPalettized: bytes = (int64_t(Width) + 3) / 4 * 4; break;
    case e32bitARGB: bytes = int64_t(Width) * 4; break;
    default: return -1;
  }
  return bytes > INT_MAX ? -1 : int(bytes);
}

bool CDIBitmap::AllocatePixels(int Width, int Height, tZQPixelFormat aPixelFormat) {
  const int rowBytes = RowBytesFor(Width, aPixelFormat);
  if (rowBytes < 0 || Height < 0) return false;
  // Both refusals happen before FreePixelMem, so a refused size keeps the old block; only a failed
  // ZQNewPtr below loses it.
  const uint64_t total = uint64_t(rowBytes) * uint64_t(Height);
  if (total > UINT32_MAX) return false;
  FreePixelMem();
  // A zero-size bitmap still gets a block, so "has pixels" means allocated.
  pPixels = static_cast<uint8_t*>(ZQNewPtr(total > 0 ? size_t(total) : 1));
  if (pPixels == nullptr) {
    PixelWidth = PixelHeight = RowBytes = 0;
    lTotalBytes = 0;
    return false;
  }
  RowBytes = rowBytes;
  PixelFormat = aPixelFormat;
  BitsPerPixel = aPixelFormat == e1bitMonochrome ? 1 : aPixelFormat == e8bitPalettized ? 8 : 32;
  PixelWidth = Width;
  PixelHeight = Height;
  lTotalBytes = uint32_t(total);
  // Only ARGB drops the palette count; the 1- and 8-bit formats keep whatever palette was already
  // set.
  if (aPixelFormat == e32bitARGB) rgbEntries = 0;
  return true;
}

void CDIBitmap::ClearPixels() {
  // Clears the row padding as well, since lTotalBytes covers whole padded rows.
  if (pPixels != nullptr) std::memset(pPixels, 0, lTotalBytes);
}

void CDIBitmap::FreePixelMem() {
  ZQDisposPtr(pPixels);
  // Nulling the pointer lets FreePixelMem run again, from AllocatePixels, CopyFields or the
  // destructor, without disposing the same block twice.
  pPixels = nullptr;
}

uint8_t* CDIBitmap::GetRowPtr(int Row) const {
  if (pPixels == nullptr || Row < 0 || Row >= PixelHeight) return nullptr;
  // The row test keeps the offset below lTotalBytes; size_t stops Row * RowBytes from overflowing
  // int.
  return pPixels + size_t(Row) * size_t(RowBytes);
}

const COLORENTRY* CDIBitmap::GetColourTable(int* pNumColours) const {
  if (pNumColours != nullptr) *pNumColours = rgbEntries;
  return rgbColors;
}

// ---- Pixels -------------------------------------------------------------------

namespace {
// Every pixel accessor calls this before GetRowPtr, so a wrong format or out-of-range coordinate
// returns false without touching memory.
bool Inside(const CDIBitmap& b, int Col, int Row, tZQPixelFormat f) {
  return b.GetPixels() != nullptr && b.GetPixelFormat() == f && Col >= 0 && Row >= 0 &&
         Col < b.GetWidth() && Row < b.GetHeight();
}
}  // namespace

bool CDIBitmap::GetPixel(int Col, int Row, int* pBit) const {
  if (!Inside(*this, Col, Row, e1bitMonochrome)) return false;
  *pBit = (GetRowPtr(Row)[Col >> 3] >> (7 - (Col & 7))) & 1;
  return true;
}

bool CDIBitmap::SetPixel(int Col, int Row, int Bit) {
  if (!Inside(*this, Col, Row, e1bitMonochrome)) return false;
  uint8_t& byte = GetRowPtr(Row)[Col >> 3];
  const uint8_t mask = uint8_t(0x80 >> (Col & 7));
  byte = Bit ? uint8_t(byte | mask) : uint8_t(byte & ~mask);
  return true;
}

bool CDIBitmap::GetPixel(int Col, int Row, uint8_t* pIndex) const {
  if (!Inside(*this, Col, Row, e8bitPalettized)) return false;
  *pIndex = GetRowPtr(Row)[Col];
  return true;
}

bool CDIBitmap::SetPixel(int Col, int Row, uint8_t Index) {
  if (!Inside(*this, Col, Row, e8bitPalettized)) return false;
  GetRowPtr(Row)[Col] = Index;
  return true;
}

bool CDIBitmap::GetPixel(int Col, int Row, uint8_t* pRed, uint8_t* pGreen, uint8_t* pBlue,
                         uint8_t* pAlpha) const {
  if (!Inside(*this, Col, Row, e32bitARGB)) return false;
  const uint8_t* p = GetRowPtr(Row) + 4 * size_t(Col);
  *pBlue = p[0];
  *pGreen = p[1];
  *pRed = p[2];
  *pAlpha = p[3];
  return true;
}

bool CDIBitmap::SetPixel(int Col, int Row, uint8_t Red, uint8_t Green, uint8_t Blue,
                         uint8_t Alpha) {
  if (!Inside(*this, Col, Row, e32bitARGB)) return false;
  uint8_t* p = GetRowPtr(Row) + 4 * size_t(Col);
  p[0] = Blue;
  p[1] = Green;
  p[2] = Red;
  p[3] = Alpha;
  return true;
}

bool CDIBitmap::GetPixel(int Col, int Row, uint32_t* pARGB) const {
  uint8_t r, g, b, a;
  if (!GetPixel(Col, Row, &r, &g, &b, &a)) return false;
  *pARGB = uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
  return true;
}

bool CDIBitmap::SetPixel(int Col, int Row, uint32_t ARGB) {
  return SetPixel(Col, Row, uint8_t(ARGB >> 16), uint8_t(ARGB >> 8), uint8_t(ARGB),
                  uint8_t(ARGB >> 24));
}

bool CDIBitmap::NextPixel(uint8_t* pPixel) {
  if (PixelFormat != e8bitPalettized || pPixels == nullptr) return false;
  // The cursor wraps before reading: with width 3, the call after column 2 resets the column to 0
  // and moves to the next row.
  if (CurrentColumn >= PixelWidth) {
    CurrentColumn = 0;
    ++CurrentRow;
  }
  // Zero width returns false at once, so the wrap never loops over empty rows.
  if (CurrentRow >= PixelHeight || PixelWidth == 0) return false;
  *pPixel = GetRowPtr(CurrentRow)[CurrentColumn++];
  return true;
}

int CDIBitmap::TaskCheck(int row) const {
  // TaskingFreq is never 0 (SetTaskingCB raises 0 to 1), so the modulo is defined; at 250 the
  // callback runs on rows 249, 499 and so on.
  if (TaskingCB == nullptr || (size_t(row) + 1) % TaskingFreq != 0) return 0;
  return TaskingCB(pUserData);
}

// ---- Palette ------------------------------------------------------------------

void CDIBitmap::SetColourEntry(int Index, uint8_t Red, uint8_t Green, uint8_t Blue) {
  if (Index < 0 || Index > 255) return;
  rgbColors[Index] = {Red, Green, Blue};
  // Setting one high entry makes the count cover every lower entry, whether or not those were set.
  if (rgbEntries < Index + 1) rgbEntries = Index + 1;
}

void CDIBitmap::InitColourTableToGrayRamp(int BitDepth) {
  const int depth = BitDepth < 1 ? 1 : (BitDepth > 8 ? 8 : BitDepth);
  rgbEntries = 1 << depth;
  // Depth 3 gives 8 entries with step 255 / 7 = 36, so index 6 is 216; the last entry is forced to
  // 255 instead of 252. Depth 8 gives step 1.
  const int step = 255 / (rgbEntries - 1);
  for (int i = 0; i < rgbEntries; ++i) {
    const uint8_t g = i == rgbEntries - 1 ? 255 : uint8_t(i * step);
    rgbColors[i] = {g, g, g};
  }
}

void CDIBitmap::InitColourTableToRainbow() {
  // A 6 x 6 x 6 cube with red from i / 36, green from (i / 6) % 6 and blue from i % 6, each level
  // times 51, so 0 to 255.
  for (int i = 0; i < 216; ++i)
    rgbColors[i] = {uint8_t(i / 36 * 51), uint8_t((i / 6) % 6 * 51), uint8_t(i % 6 * 51)};
  // Entry 216 is a light grey after the cube, which makes 217 entries.
  rgbColors[216] = {192, 192, 192};
  rgbEntries = 217;
}

// ---- Conversions --------------------------------------------------------------

void CDIBitmap::ExchangeDataMemory(CDIBitmap* pExchange) {
  uint8_t* p = pPixels;
  // Only the pointers are swapped; the layout fields are copied from pExchange to this bitmap and
  // not back. The conversions below rely on the temporary's destructor to free the old block.
  pPixels = pExchange->pPixels;
  pExchange->pPixels = p;
  PixelWidth = pExchange->PixelWidth;
  PixelHeight = pExchange->PixelHeight;
  RowBytes = pExchange->RowBytes;
  lTotalBytes = pExchange->lTotalBytes;
  BitsPerPixel = pExchange->BitsPerPixel;
  PixelFormat = pExchange->PixelFormat;
}

bool CDIBitmap::ConvertToNewPixelFormat(tZQPixelFormat NewPixelFormat) {
  if (pPixels == nullptr) return false;
  // Set bits become index 254 in the 256-entry grey ramp installed below, which with step 1 is
  // grey 254; clear bits become index 0, black.
  if (PixelFormat == e1bitMonochrome && NewPixelFormat == e8bitPalettized) {
    CDIBitmap wide;
    if (!wide.AllocatePixels(PixelWidth, PixelHeight, e8bitPalettized)) return false;
    for (int r = 0; r < PixelHeight; ++r) {
      const uint8_t* s = GetRowPtr(r);
      uint8_t* d = wide.GetRowPtr(r);
      for (int c = 0; c < PixelWidth; ++c) d[c] = (s[c >> 3] >> (7 - (c & 7))) & 1 ? 254 : 0;
    }
    ExchangeDataMemory(&wide);
    InitColourTableToGrayRamp(8);
    GrayScaleColor = 1;
    return true;
  }
  // This same-format test comes after the monochrome case, which it cannot reach, so converting a
  // format to itself returns true with no work.
  if (NewPixelFormat == PixelFormat) return true;
  // ARGB to any other format: the colour quantizer (quantize.cc).
  if (PixelFormat == e32bitARGB) return QuantizeTo8BitPalettized();
  // Only palettized to ARGB remains; monochrome to ARGB is refused here and handled by
  // WidenToARGB.
  if (PixelFormat != e8bitPalettized || NewPixelFormat != e32bitARGB) return false;
  CDIBitmap argb;
  if (!argb.AllocatePixels(PixelWidth, PixelHeight, e32bitARGB)) return false;
  // The palette as BGRA words, alpha 0.
  uint32_t lut[256];
  // All 256 entries are looked up, so indexes at or past rgbEntries take whatever the table still
  // holds.
  for (int i = 0; i < 256; ++i)
    lut[i] = uint32_t(rgbColors[i].Red) << 16 | uint32_t(rgbColors[i].Green) << 8 |
             rgbColors[i].Blue;
  for (int r = 0; r < PixelHeight; ++r) {
    const uint8_t* s = GetRowPtr(r);
    uint8_t* d = argb.GetRowPtr(r);
    for (int c = 0; c < PixelWidth; ++c) {
      const uint32_t v = lut[s[c]];
      d[4 * c + 0] = uint8_t(v);
      d[4 * c + 1] = uint8_t(v >> 8);
      d[4 * c + 2] = uint8_t(v >> 16);
      d[4 * c + 3] = 0;
    }
  }
  // The transparent colour is taken while the pixels are still indexes; rgbEntries is left
  // unchanged.
  if (TransparentIndex >= 0 && TransparentIndex < 256)
    TransparentColour = rgbColors[TransparentIndex];
  ExchangeDataMemory(&argb);
  return true;
}

bool CDIBitmap::WidenToARGB() {
  if (pPixels == nullptr) return false;
  if (PixelFormat != e1bitMonochrome) return ConvertToNewPixelFormat(e32bitARGB);
  // Black and white are used when the palette has fewer than two entries.
  COLORENTRY ends[2] = {{0, 0, 0}, {255, 255, 255}};
  if (rgbEntries >= 2) {
    ends[0] = rgbColors[0];
    ends[1] = rgbColors[1];
  }
  CDIBitmap argb;
  if (!argb.AllocatePixels(PixelWidth, PixelHeight, e32bitARGB)) return false;
  for (int r = 0; r < PixelHeight; ++r) {
    const uint8_t* s = GetRowPtr(r);
    uint8_t* d = argb.GetRowPtr(r);
    for (int c = 0; c < PixelWidth; ++c) {
      const COLORENTRY& e = ends[(s[c >> 3] >> (7 - (c & 7))) & 1];
      d[4 * c + 0] = e.Blue;
      d[4 * c + 1] = e.Green;
      d[4 * c + 2] = e.Red;
      d[4 * c + 3] = 0;
    }
  }
  if (TransparentIndex >= 0 && TransparentIndex < 2) TransparentColour = ends[TransparentIndex];
  ExchangeDataMemory(&argb);
  // The ARGB pixels no longer index the palette, so its count is cleared.
  rgbEntries = 0;
  return true;
}
