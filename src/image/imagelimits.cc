/*
 * Reads the image limits from the settings at each call, so a change takes effect on the next
 * check.
 */
#include "image/imagelimits.h"

#include "base/settings.h"

int64_t ZQImageMaxPixels() {
  const int v = ZQGetPrivateProfileInt("Image", "MaxPixels", int(kDefaultMaxImagePixels));
  return v > 0 ? int64_t(v) : kDefaultMaxImagePixels;
}

bool ZQImageSizeAllowed(int64_t width, int64_t height) {
  // Both sides are 64-bit, so their product cannot overflow before the compare.
  return width >= 1 && height >= 1 && width * height <= ZQImageMaxPixels();
}

bool ZQThumbnailDCTScaleEnabled() {
  return ZQGetPrivateProfileInt("Image", "ThumbnailDCTScale", 0) != 0;
}
