// The scale, crop and thumbnail pipeline on arbitrary input with small
// targets.
//
// The first 6 bytes choose the operation (scale, crop, thumbnail), the
// target or rectangle (small numbers, some negative or zero) and the byte
// budget; the rest is the image. A result must be a JPEG (or a fork) of
// the reported length, and the length must be unchanged when there is no
// result.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/zqmemory.h"
#include "image/scaled.h"
#include "image/thumbfork.h"

namespace {
constexpr size_t kMaxInput = 1 << 20;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("ImageMaxPixels", "262144", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6 || size > kMaxInput) return 0;
  const int op = data[0] % 3;
  const long a = long(data[1] % 80) - 8, b = long(data[2] % 80) - 8;
  const long c = long(data[3] % 80) - 8, d = long(data[4] % 80) - 8;
  const long budget = data[5] < 16 ? 0 : long(data[5]) * 16;
  const uint8_t* image = data + 6;
  const size_t n = size - 6;
  if (op == 2 && (data[5] & 1)) setenv("ImageThumbnailDCTScale", "1", 1);
  size_t len = n;
  unsigned char* out = op == 0   ? CreateScaledImage(a, b, image, &len, budget)
                       : op == 1 ? CreateCroppedImage(a, b, c, d, image, &len, budget)
                                 : CreateThumbnailInRezFork(a, b, image, &len, budget);
  unsetenv("ImageThumbnailDCTScale");
  if (out == nullptr) {
    if (op != 2 && len != n && len != 0) abort();
    return 0;
  }
  if (len == 0) abort();
  if (op != 2 && (len < 4 || out[0] != 0xFF || out[1] != 0xD8)) abort();
  volatile uint8_t sink = out[len - 1];
  (void)sink;
  ZQDisposPtr(out);
  return 0;
}
