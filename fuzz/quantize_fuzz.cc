// Arbitrary ARGB pixels through the octree quantizer: at most
// 256 colours, every index inside the palette, the transparent index 0
// only when the alpha bits are in use.
//
// Input: byte 0 the width - 1 (so 1 to 256), byte 1 bit 0 whether the alpha
// bits are in use, then four bytes a pixel (blue, green, red, alpha).
#include <cstring>

#include "legacy_check.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  LegacyFuzzInit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6 || size > (1 << 18)) return 0;
  const int width = data[0] + 1;
  const bool alpha = data[1] & 1;
  const size_t pixels = (size - 2) / 4;
  const int height = int((pixels + size_t(width) - 1) / size_t(width));
  CDIBitmap b;
  if (!b.AllocatePixels(width, height, e32bitARGB)) return 0;
  b.ClearPixels();
  std::memcpy(b.GetPixels(), data + 2, pixels * 4);
  b.SetAlphaChannelBitsUsed(alpha ? 8 : 0);
  if (!b.QuantizeTo8BitPalettized()) abort();
  const int n = b.GetNumColours();
  if (b.GetPixelFormat() != e8bitPalettized || n < 1 || n > 256) abort();
  if (!alpha && b.GetTransparentIndex() != -1) abort();
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (b.GetRowPtr(y)[x] >= n) abort();
  LegacyCheck(b);
  return 0;
}
