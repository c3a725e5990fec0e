// Arbitrary bytes through the PICT interpreter: opcode lengths,
// colour tables, PackBits rows and destinations stay inside the input and
// inside the bitmap.
#include "image/pictreader.h"
#include "legacy_check.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  LegacyFuzzInit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  CDIBitmap b;
  if (Pict2Image(data, size, &b) == 0) LegacyCheck(b);
  tZQGraphicsInfo info;
  GetPICTInfo(data, size, &info);
  return 0;
}
