// Thumbnails in resource forks.
#include "image/thumbfork.h"

#include <climits>

#include "base/memfile.h"
#include "image/graphics.h"
#include "image/imagelimits.h"
#include "image/jpegcodec.h"
#include "image/scaled.h"
#include "rez/rezfmt.h"

// Works on the centred crop rather than the whole source. For example, 4000x3000 to 100x100 gives
// ratios 0.75 and 1, so cropW = 3000 and cropH = 3000; at 8 each side rounds up to 375, which is
// at least 200, so 8 is chosen.
int ThumbnailDCTScaleDenom(int width, int height, int dstWidth, int dstHeight) {
  // Any size below 1 asks for no DCT scaling.
  if (width < 1 || height < 1 || dstWidth < 1 || dstHeight < 1) return 1;
  // The centred crop of the target's proportions, as the pipeline makes it.
  const double srcRatio = double(height) / width, dstRatio = double(dstHeight) / dstWidth;
  long cropW = width, cropH = height;
  if (dstRatio > srcRatio)
    cropW = long(height / dstRatio);
  else if (dstRatio < srcRatio)
    cropH = long(width * dstRatio);
  // Tries 8, 4 and 2 in turn and takes the first that still leaves twice the target; when none
  // does, 1 is returned.
  for (int denom = 8; denom > 1; denom /= 2) {
    // The decoder rounds scaled sizes up.
    const long w = (cropW + denom - 1) / denom, h = (cropH + denom - 1) / denom;
    if (w >= 2L * dstWidth && h >= 2L * dstHeight) return denom;
  }
  return 1;
}

namespace {

// Out-of-range sizes become INT_MIN, which MakeScaledImage refuses as a size below 1.
int ToInt(long v) { return v < INT_MIN || v > INT_MAX ? INT_MIN : int(v); }

}  // namespace

ZQHandle MakeThumbnailInRezForkPriv(long dstWidth, long dstHeight, const void* pImage,
                                    uint32_t len, ZQHandle* phMemFileHandle, long MaxBytes,
                                    CRezFmt* pMemRezFmt, bool bExistingResFork) {
  if (pImage == nullptr || phMemFileHandle == nullptr) return 0;
  const int format = ZQGetGraphicsInfo(pImage, len, nullptr, 0, 0);
  if (format <= eInvalidGraphicsFormat) return 0;
  const int w = ToInt(dstWidth), h = ToInt(dstHeight);
  tZQDecodeOptions options;
  // Only a JPEG, and only with the opt-in mode on, gets a denominator computed from its own size;
  // otherwise the options keep their default.
  if (format == eJPEG && ZQThumbnailDCTScaleEnabled()) {
    int srcW = 0, srcH = 0;
    if (JPEGImageSize(pImage, len, &srcW, &srcH))
      options.JPEGScaleDenom = ThumbnailDCTScaleDenom(srcW, srcH, w, h);
  }
  ZQHandle thumb = 0;
  // Right and bottom 0 make this a scale request to width w (left) and height h (top).
  const ZQRect scale{h, w, 0, 0};
  // The streamed attempt answers only when its first encoding fits the budget; otherwise the
  // source is decoded whole and MakeScaledImage runs the full shrinking loop.
  if (format != eJPEG || !ZQStreamedJPEGFirstAttempt(pImage, len, scale, options.JPEGScaleDenom,
                                                     MaxBytes, kScaledImageQuality, &thumb)) {
    CDIBitmap bitmap;
    if (ZQGraphicsConvert(pImage, len, format, options, &bitmap) != 0) return 0;
    // Over budget after three encodings still gives status 0 but a null handle, so a null or empty
    // handle also counts as failure.
    if (MakeScaledImage(&bitmap, w, h, eCrop, nullptr, &thumb, MaxBytes, kScaledImageQuality) != 0 ||
        thumb == 0 || ZQGetHandleSizeEx(thumb) == 0) {
      ZQDispose(&thumb);
      return 0;
    }
  }

  CMemFile* mem = new (std::nothrow) CMemFile;
  if (mem == nullptr || mem->IByHandle(phMemFileHandle) != 0) {
    delete mem;
    ZQDispose(&thumb);
    return 0;
  }
  CRezFmt local;
  CRezFmt* rez = pMemRezFmt != nullptr ? pMemRezFmt : &local;
  CFile* file = mem;
  // Either reads the fork the handle already holds or creates a new one in the memory file.
  const tRezErr opened = bExistingResFork ? rez->IByFile(&file, false) : rez->CreateFile(&file, 0, 0);
  if (opened != 0) {
    delete file;  // not taken
    ZQDispose(&thumb);
    return 0;
  }
  static const unsigned char kEmptyName[1] = {0};
  const tRezErr added = rez->AddResource(thumb, tINT32(kThumbnailRezType), kThumbnailRezID, kEmptyName);
  if (added != 0) {
    // A map that fails its check after the change holds the handle already.
    if (added != ermRezMemCorrupt) ZQDispose(&thumb);
    return 0;
  }
  // The resource file owns the thumbnail's handle from here on.
  if (rez->Commit() != 0) return 0;
  CMemFile* written = static_cast<CMemFile*>(rez->GetFile());
  return written != nullptr ? written->CloseAndRetrieveHandle() : 0;
}

unsigned char* CreateThumbnailInRezFork(long dstWidth, long dstHeight, const void* pImage,
                                        size_t* pIOLen, long MaxBytes) {
  if (pIOLen == nullptr) return nullptr;
  ZQHandle empty = ZQNewHandle(0);
  ZQHandle fork = 0;
  if (empty != 0)
    fork = MakeThumbnailInRezForkPriv(dstWidth, dstHeight, pImage, uint32_t(*pIOLen), &empty,
                                      MaxBytes, nullptr, false);
  size_t len = 0;
  // A null fork gives a null block and length 0, so *pIOLen is 0 on any failure.
  unsigned char* block = ZQHandleToNewPtr(fork, &len);
  ZQDispose(&fork);
  ZQDispose(&empty);
  *pIOLen = len;
  return block;
}
