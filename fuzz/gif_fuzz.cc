// Arbitrary bytes through the GIF reader: the block walk, the
// palettes and the LZW decoder stay inside the input and the bitmap.
#include "image/gifreader.h"
#include "legacy_check.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  LegacyFuzzInit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  CDIBitmap b;
  if (GIF2Image(data, size, &b) == 0) LegacyCheck(b);
  tZQGraphicsInfo info;
  GetGIFInfo(data, size, &info);
  return 0;
}
