// Limits on the images this library accepts from outside.
//
// Every reader checks the size that a header claims against the pixel limit
// before any pixel memory is allocated, so a header of a few bytes cannot
// make the process allocate gigabytes or spend seconds decoding nothing.
// The limit is a setting (section "Image", key "MaxPixels", so the
// environment variable ImageMaxPixels), read at every call.
#ifndef CLIB_IMAGE_IMAGELIMITS_H_
#define CLIB_IMAGE_IMAGELIMITS_H_

#include <cstdint>

// width * height allowed by default: 2^31 / 12, so that an ARGB bitmap of
// the largest image stays far below 4 GB and its byte count fits 32 bits.
constexpr int64_t kDefaultMaxImagePixels = 178956970;

// The largest target of the resampler in either direction.
constexpr int kMaxScaledSide = 9000;

// The current pixel limit (a setting of at most 0 gives the default).
int64_t ZQImageMaxPixels();

// Whether a width and height taken from a header may be decoded: both at
// least 1 and their product within the limit.
bool ZQImageSizeAllowed(int64_t width, int64_t height);

// The opt-in shrink-on-load mode of thumbnails (section "Image", key
// "ThumbnailDCTScale", default 0 = off): a JPEG source is decoded at the
// largest DCT scale (1/2, 1/4, 1/8) that keeps the cropped source at least
// twice the target size, before the Lanczos pass.
bool ZQThumbnailDCTScaleEnabled();

#endif  // CLIB_IMAGE_IMAGELIMITS_H_
