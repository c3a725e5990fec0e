// Arbitrary bytes through the BMP reader: files and headerless
// bitmaps, palettes, bit fields, RLE4 and RLE8 stay inside the input and
// inside each row.
#include "image/bmpreader.h"
#include "image/graphics.h"
#include "legacy_check.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  LegacyFuzzInit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  CDIBitmap b;
  if (BMP2Image(data, size, &b) == 0) LegacyCheck(b);
  // Through the recogniser too (the headerless test is its step 9).
  if (size > 0 && ZQGetGraphicsInfo(data, size, nullptr, 0, 0) == eBMP) {
    CDIBitmap c;
    if (ZQGraphicsConvert(data, size, eBMP, &c) == 0) LegacyCheck(c);
  }
  return 0;
}
