// Shared by the legacy image fuzz targets: a decoded bitmap must be sound
// (rows inside the block, palette counts in range) and must widen to ARGB
// the way the scaler widens it, monochrome included.
#ifndef CLIB_FUZZ_LEGACY_CHECK_H_
#define CLIB_FUZZ_LEGACY_CHECK_H_

#include <cstdint>
#include <cstdlib>

#include "image/bitmap.h"

// Where the row touches go, so that they are not optimised away.
inline volatile uint8_t g_legacy_sink = 0;

inline void LegacyCheck(CDIBitmap& b) {
  if (b.GetPixels() == nullptr) return;
  const uint64_t need = uint64_t(b.GetRowBytes()) * uint64_t(b.GetHeight());
  if (need != b.GetTotalBytes()) abort();
  // Touch the first and last byte of every row.
  for (int r = 0; r < b.GetHeight(); ++r) {
    const uint8_t* row = b.GetRowPtr(r);
    g_legacy_sink = uint8_t(g_legacy_sink ^ row[0] ^ row[b.GetRowBytes() - 1]);
  }
  if (b.GetNumColours() < 0 || b.GetNumColours() > 256) abort();
  if (b.GetWidth() > 0 && b.GetHeight() > 0 && !b.WidenToARGB()) abort();
  if (b.GetPixelFormat() != e32bitARGB && b.GetWidth() > 0) abort();
}

// A small pixel limit, so that a header may claim a large image without
// the fuzzer spending its time on it.
inline void LegacyFuzzInit() { setenv("ImageMaxPixels", "1000000", 1); }

#endif  // CLIB_FUZZ_LEGACY_CHECK_H_
