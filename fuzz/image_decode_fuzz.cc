// Arbitrary bytes recognised and decoded as an image, in every format the
// recogniser might name.
//
// The format is recognised as the module recognises it, and the input is
// also decoded as JPEG and as PNG whatever its signature, so both readers
// see every input. A decoded bitmap must be sound: its rows lie inside its
// block, an 8-bit bitmap's palette is in range, and widening it to ARGB
// works. The pixel limit is small here so that a header may claim a large
// image without the fuzzer spending its time decoding it.
#include <cstdint>
#include <cstdlib>

#include "image/graphics.h"
#include "image/jpegcodec.h"
#include "image/pngreader.h"

namespace {

constexpr size_t kMaxInput = 1 << 20;

void Check(CDIBitmap& b) {
  if (b.GetPixels() == nullptr) return;
  const uint64_t need = uint64_t(b.GetRowBytes()) * uint64_t(b.GetHeight());
  if (need != b.GetTotalBytes()) abort();
  // Touch the first and last byte of every row.
  volatile uint8_t sink = 0;
  for (int r = 0; r < b.GetHeight(); ++r) {
    const uint8_t* row = b.GetRowPtr(r);
    sink ^= row[0];
    sink ^= row[b.GetRowBytes() - 1];
  }
  if (b.GetNumColours() < 0 || b.GetNumColours() > 256) abort();
  if (b.GetPixelFormat() == e8bitPalettized && !b.ConvertToNewPixelFormat(e32bitARGB)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("ImageMaxPixels", "262144", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  static const uint8_t kEmpty[1] = {0};
  const uint8_t* p = size > 0 ? data : kEmpty;
  const int format = ZQGetGraphicsInfo(p, size, nullptr, 0, 0);
  {
    CDIBitmap b;
    if (ZQGraphicsConvert(p, size, format, &b) == 0) Check(b);
  }
  {
    CDIBitmap b;
    if (JPEG2Image(p, size, &b, nullptr) == 0) Check(b);
  }
  {
    CDIBitmap b;
    if (PNG2Image(p, size, &b, (size & 1) != 0) == 0) Check(b);
  }
  return 0;
}
