// Scaled and cropped JPEG images: the pipeline behind CreateScaledImage,
// CreateCroppedImage and the thumbnails (recognise, decode, crop to the
// target's proportions, resample, encode, and shrink until a byte budget
// is met).
//
// Results cross to the caller as a block from ZQNewPtr, released with
// ZQDisposPtr, and its length. Every call is self-contained and may run on
// any thread.
#ifndef CLIB_IMAGE_SCALED_H_
#define CLIB_IMAGE_SCALED_H_

#include <cstddef>

#include "base/zqmemory.h"
#include "image/bitmap.h"

enum tCropType : int { eNoCrop = 0, eCrop = 1, eClip = 2 };

// The JPEG quality of every scaled, cropped and thumbnail image.
constexpr int kScaledImageQuality = 50;

// Scales `pSrcDIBM` to dstWidth x dstHeight after cropping it as
// `CropType` says (eCrop: the centred rectangle of the target's
// proportions; eClip: the top-left corner at the target size; eNoCrop: the
// whole source, its proportions kept, covering the target). The source is
// converted to ARGB in place. With `phThumbData` the result is also
// encoded as JPEG at `Quality` and, when `MaxBytes` > 0, made smaller (at
// most three encodings) until it fits; over budget after the third, the
// status is 0 and the handle null. With `ppScaledDIBM` the last scaled
// bitmap is handed out (the caller deletes it). Returns 0 or -1 (or the
// encoder's status). Sizes below 1, a negative budget, and a crop that
// leaves less than a pixel give -1.
int MakeScaledImage(CDIBitmap* pSrcDIBM, int dstWidth, int dstHeight, tCropType CropType,
                    CDIBitmap** ppScaledDIBM, ZQHandle* phThumbData, long MaxBytes, int Quality);

// The same over a rectangle of an ARGB bitmap, without copying it.
int MakeScaledImageOfArea(CDIBitmap* pARGB, const ZQRect& area, int dstWidth, int dstHeight,
                          tCropType CropType, CDIBitmap** ppScaledDIBM, ZQHandle* phThumbData,
                          long MaxBytes, int Quality);

// The common body: `prRect` with right or bottom below 1 is a scale
// request to width = left and height = top; otherwise the rectangle of the
// source (right and bottom exclusive) at its own size. Returns the JPEG
// (its length in *pIOLen) or null, *pIOLen then unchanged.
unsigned char* CreateScaledOrCroppedImage(const ZQRect* prRect, const void* pImage,
                                          size_t* pIOLen, long MaxBytes);

unsigned char* CreateScaledImage(long dstWidth, long dstHeight, const void* pImage,
                                 size_t* pIOLen, long MaxBytes);
unsigned char* CreateCroppedImage(long dstLeft, long dstTop, long dstRight, long dstBottom,
                                  const void* pImage, size_t* pIOLen, long MaxBytes);

// The fast road for a JPEG source: the first attempt of the pipeline
// (`rect` as for CreateScaledOrCroppedImage, crop eCrop) made while the
// JPEG is decoded, row by row, at 1/scaleDenom of its size, without ever
// holding the decoded image. True, with the JPEG in *phJPEG, when that
// attempt is the answer (it fits `MaxBytes`); false (and no handle) when
// the general path must decide: a refusal, a decoding failure, or a
// budget that needs further attempts.
bool ZQStreamedJPEGFirstAttempt(const void* pJPEG, size_t nJPEG, const ZQRect& rect,
                                int scaleDenom, long MaxBytes, int Quality, ZQHandle* phJPEG);

// A handle's bytes in a new ZQNewPtr block (null, and *pLen 0, when the
// handle is empty or the block cannot be had).
unsigned char* ZQHandleToNewPtr(ZQHandle h, size_t* pLen);

#endif  // CLIB_IMAGE_SCALED_H_
