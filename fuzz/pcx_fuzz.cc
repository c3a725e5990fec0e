// Arbitrary bytes through the PCX reader and the DCX container:
// the run-length lines, planes and palettes stay inside the input and
// inside each row. The input is read as a PCX file and as a DCX container.
#include "image/pcxreader.h"
#include "legacy_check.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  LegacyFuzzInit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  {
    CDIBitmap b;
    if (PCX2Image(data, size, &b) == 0) LegacyCheck(b);
  }
  {
    CDIBitmap b;
    if (DCX2Image(data, size, 0, &b) == 0) LegacyCheck(b);
    GetDCXPageCount(data, size);
  }
  return 0;
}
