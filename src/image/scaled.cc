// The scale / crop / budget pipeline.
#include "image/scaled.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "image/graphics.h"
#include "image/imagelimits.h"
#include "image/jpegcodec.h"
#include "image/resample.h"

namespace {

// A long from the host as an int; values outside the int range become
// INT_MIN, which every size check refuses.
int ToInt(long v) { return v < INT_MIN || v > INT_MAX ? INT_MIN : int(v); }

// The centred rectangle of the target's proportions inside `area` (the
// whole area when the margins round to 0); false when it would be less
// than a pixel wide or high.
bool CentredCrop(const ZQRect& area, int dstWidth, int dstHeight, ZQRect* work) {
  const int srcW = area.right - area.left, srcH = area.bottom - area.top;
  const double srcRatio = double(srcH) / double(srcW);
  const double dstRatio = double(dstHeight) / double(dstWidth);
  long cropW = srcW, cropH = srcH;
  if (dstRatio > srcRatio)
    cropW = long(double(srcH) / dstRatio);
  else if (dstRatio < srcRatio)
    cropH = long(double(srcW) * dstRatio);
  if (cropW < 1 || cropH < 1) return false;
  const int top = int((srcH - cropH) / 2), left = int((srcW - cropW) / 2);
  *work = area;
  if (top != 0 || left != 0)
    *work = {area.top + top, area.left + left, area.top + top + int(cropH),
             area.left + left + int(cropW)};
  return true;
}

tARGBView ViewOf(const CDIBitmap& b, const ZQRect& r) {
  return {b.GetRowPtr(r.top) + 4 * size_t(r.left), b.GetRowBytes(), r.right - r.left,
          r.bottom - r.top};
}

}  // namespace

int MakeScaledImageOfArea(CDIBitmap* pARGB, const ZQRect& area, int dstWidth, int dstHeight,
                          tCropType CropType, CDIBitmap** ppScaledDIBM, ZQHandle* phThumbData,
                          long MaxBytes, int Quality) {
  if (ppScaledDIBM != nullptr) *ppScaledDIBM = nullptr;
  if (phThumbData != nullptr) *phThumbData = 0;
  if (pARGB == nullptr || pARGB->GetPixelFormat() != e32bitARGB || pARGB->GetPixels() == nullptr)
    return -1;
  if (area.left < 0 || area.top < 0 || area.right > pARGB->GetWidth() ||
      area.bottom > pARGB->GetHeight() || area.right <= area.left || area.bottom <= area.top)
    return -1;
  // No image has fewer than one row or column, and no budget is negative.
  if (dstWidth < 1 || dstHeight < 1 || MaxBytes < 0) return -1;

  const int srcW = area.right - area.left, srcH = area.bottom - area.top;
  const double srcRatio = double(srcH) / double(srcW);
  const double dstRatio = double(dstHeight) / double(dstWidth);
  ZQRect work = area;
  if (CropType == eCrop) {
    // Proportions so far from the source's that the centred band would be
    // less than a pixel wide (or high) leave nothing to scale.
    if (!CentredCrop(area, dstWidth, dstHeight, &work)) return -1;
  } else if (CropType == eClip) {
    if (dstHeight <= srcH && dstWidth <= srcW)
      work = {area.top, area.left, area.top + dstHeight, area.left + dstWidth};
  }
  const tARGBView view = ViewOf(*pARGB, work);

  int status = -1;
  std::unique_ptr<CDIBitmap> scaled;
  for (int attempt = 0; attempt < 3; ++attempt) {
    long w = dstWidth, h = dstHeight;
    if (CropType == eNoCrop) {
      if (dstRatio > srcRatio)
        w = long((dstRatio / srcRatio) * dstWidth);
      else if (dstRatio < srcRatio)
        h = long(dstHeight / (dstRatio / srcRatio));
    }
    if (w > kMaxScaledSide || h > kMaxScaledSide || w < 1 || h < 1) break;
    scaled.reset(new (std::nothrow) CDIBitmap);
    if (scaled == nullptr || !scaled->AllocatePixels(int(w), int(h), e32bitARGB)) break;
    scaled->SetAlphaChannelBitsUsed(pARGB->GetAlphaChannelBitsUsed());
    scaled->SetTransparentIndex(pARGB->GetTransparentIndex());
    if (!ZQResampleLanczos3(view, scaled.get(), pARGB)) break;
    status = 0;
    if (phThumbData == nullptr) break;
    const int encoded = ZQGraphicsConvert(scaled.get(), phThumbData, eJPEG, Quality);
    if (encoded != 0) {
      status = encoded;
      break;
    }
    const size_t size = ZQGetHandleSizeEx(*phThumbData);
    if (MaxBytes == 0 || size <= size_t(MaxBytes)) break;
    // Over budget: the first correction scales the area by the byte ratio
    // times 0.6666, later ones each side by about two thirds. The ratio
    // keeps its first value.
    const double factor = (double(MaxBytes) / double(size)) * 0.6666;
    if (dstRatio >= 1.0) {
      dstHeight = attempt == 0 ? int(std::sqrt(factor) * dstHeight) : int(dstHeight * 0.66666);
      dstWidth = int(dstHeight / dstRatio);
    } else {
      dstWidth = attempt == 0 ? int(std::sqrt(factor) * dstWidth) : int(dstWidth * 0.6666);
      dstHeight = int(dstWidth * dstRatio);
    }
    scaled.reset();
    ZQDispose(phThumbData);
  }
  if (ppScaledDIBM != nullptr) *ppScaledDIBM = scaled.release();
  return status;
}

namespace {

// The first attempt made straight from a JPEG decoder's rows: each row of
// the crop goes through the horizontal pass as it is decoded, so the
// decoded image is never held whole. Pixels, crop, sizes and encoding are
// those of the general path. The rows' fourth byte is left as the decoder
// wrote it: the alpha sums it feeds reach nothing, since the JPEG writer
// ignores alpha.
class StreamingScaler : public tJPEGRowSink {
 public:
  // `rect`: a scale request (right or bottom below 1) or a crop rectangle.
  explicit StreamingScaler(const ZQRect& rect) : rect_(rect) {}

  bool Start(int w, int h, bool grey) override {
    const ZQRect whole{0, 0, h, w};
    int dstW, dstH;
    if (rect_.right < 1 || rect_.bottom < 1) {
      dstW = rect_.left;
      dstH = rect_.top;
      if (dstW < 1 || dstH < 1 || !CentredCrop(whole, dstW, dstH, &area_)) return false;
    } else {
      area_ = rect_;
      if (area_.left < 0 || area_.top < 0 || area_.right > w || area_.bottom > h ||
          area_.right <= area_.left || area_.bottom <= area_.top)
        return false;
      dstW = area_.right - area_.left;
      dstH = area_.bottom - area_.top;
    }
    if (!scaled_.AllocatePixels(dstW, dstH, e32bitARGB)) return false;
    if (!rows_.Init(area_.right - area_.left, area_.bottom - area_.top, &scaled_)) return false;
    grey_ = grey;
    try {
      buffer_.assign(size_t(w) * (grey ? 1 : 4), 0);
      if (grey) argb_.assign(size_t(w) * 4, 0);
      zeros_.assign(size_t(w) * 4, 0);
    } catch (const std::bad_alloc&) {
      return false;
    }
    started_ = true;
    return true;
  }

  uint8_t* RowBuffer(int) override { return buffer_.data(); }

  void RowDone(int y, bool missing) override {
    if (y < area_.top || y >= area_.bottom) return;
    const uint8_t* row;
    if (missing) {
      row = zeros_.data();
    } else if (grey_) {
      // A grey pixel is its ramp entry: the same value in B, G and R.
      for (size_t x = 0; x < buffer_.size(); ++x) {
        const uint8_t g = buffer_[x];
        argb_[4 * x] = argb_[4 * x + 1] = argb_[4 * x + 2] = g;
      }
      row = argb_.data();
    } else {
      row = buffer_.data();
    }
    rows_.PutRow(y - area_.top, row + 4 * size_t(area_.left));
  }

  // The scaled image, once the decoder is done.
  CDIBitmap* Finish() { return started_ && rows_.Finish() ? &scaled_ : nullptr; }

 private:
  ZQRect rect_, area_{};
  bool grey_ = false, started_ = false;
  std::vector<uint8_t> buffer_, argb_, zeros_;
  CDIBitmap scaled_;
  CLanczosRows rows_;
};

}  // namespace

bool ZQStreamedJPEGFirstAttempt(const void* pJPEG, size_t nJPEG, const ZQRect& rect,
                                int scaleDenom, long MaxBytes, int Quality, ZQHandle* phJPEG) {
  *phJPEG = 0;
  if (MaxBytes < 0) return false;
  StreamingScaler scaler(rect);
  if (JPEGDecodeRows(pJPEG, nJPEG, &scaler, scaleDenom) != 0) return false;
  CDIBitmap* scaled = scaler.Finish();
  if (scaled == nullptr) return false;
  if (ZQGraphicsConvert(scaled, phJPEG, eJPEG, Quality) != 0 || *phJPEG == 0) {
    ZQDispose(phJPEG);
    return false;
  }
  if (MaxBytes == 0 || ZQGetHandleSizeEx(*phJPEG) <= size_t(MaxBytes)) return true;
  ZQDispose(phJPEG);
  return false;
}

int MakeScaledImage(CDIBitmap* pSrcDIBM, int dstWidth, int dstHeight, tCropType CropType,
                    CDIBitmap** ppScaledDIBM, ZQHandle* phThumbData, long MaxBytes, int Quality) {
  if (ppScaledDIBM != nullptr) *ppScaledDIBM = nullptr;
  if (phThumbData != nullptr) *phThumbData = 0;
  if (pSrcDIBM == nullptr) return -1;
  // The resampler takes ARGB only; a monochrome source is widened through
  // its two palette entries (ConvertToNewPixelFormat would refuse it).
  pSrcDIBM->WidenToARGB();
  const ZQRect whole{0, 0, pSrcDIBM->GetHeight(), pSrcDIBM->GetWidth()};
  return MakeScaledImageOfArea(pSrcDIBM, whole, dstWidth, dstHeight, CropType, ppScaledDIBM,
                               phThumbData, MaxBytes, Quality);
}

unsigned char* ZQHandleToNewPtr(ZQHandle h, size_t* pLen) {
  *pLen = 0;
  const size_t size = h != 0 ? ZQGetHandleSizeEx(h) : 0;
  if (size == 0) return nullptr;
  unsigned char* block = static_cast<unsigned char*>(ZQNewPtr(size));
  if (block == nullptr) return nullptr;
  size_t len = size;
  if (ZQHandleToPtr(h, block, &len) != 0 || len != size) {
    ZQDisposPtr(block);
    return nullptr;
  }
  *pLen = len;
  return block;
}

unsigned char* CreateScaledOrCroppedImage(const ZQRect* prRect, const void* pImage,
                                          size_t* pIOLen, long MaxBytes) {
  if (prRect == nullptr || pImage == nullptr || pIOLen == nullptr) return nullptr;
  const uint32_t length = uint32_t(*pIOLen);
  const int format = ZQGetGraphicsInfo(pImage, length, nullptr, 0, 0);
  if (format <= eInvalidGraphicsFormat) return nullptr;
  if (format == eJPEG) {
    ZQHandle streamed = 0;
    if (ZQStreamedJPEGFirstAttempt(pImage, length, *prRect, 1, MaxBytes, kScaledImageQuality,
                                   &streamed)) {
      size_t len = 0;
      unsigned char* block = ZQHandleToNewPtr(streamed, &len);
      ZQDispose(&streamed);
      *pIOLen = len;
      return block;
    }
  }
  CDIBitmap bitmap;
  if (ZQGraphicsConvert(pImage, length, format, &bitmap) != 0) return nullptr;
  bitmap.WidenToARGB();
  ZQHandle handle = 0;
  int status;
  const ZQRect r = *prRect;
  if (r.right < 1 || r.bottom < 1) {
    const ZQRect whole{0, 0, bitmap.GetHeight(), bitmap.GetWidth()};
    status = MakeScaledImageOfArea(&bitmap, whole, r.left, r.top, eCrop, nullptr, &handle,
                                   MaxBytes, kScaledImageQuality);
  } else {
    // The rectangle at its own size (its proportions are the target's, so
    // nothing more is cropped).
    status = MakeScaledImageOfArea(&bitmap, r, r.right - r.left, r.bottom - r.top, eCrop, nullptr,
                                   &handle, MaxBytes, kScaledImageQuality);
  }
  unsigned char* block = nullptr;
  size_t len = 0;
  if (status == 0) block = ZQHandleToNewPtr(handle, &len);
  ZQDispose(&handle);
  if (status == 0) *pIOLen = len;
  return block;
}

unsigned char* CreateScaledImage(long dstWidth, long dstHeight, const void* pImage,
                                 size_t* pIOLen, long MaxBytes) {
  const ZQRect r{ToInt(dstHeight), ToInt(dstWidth), 0, 0};
  return CreateScaledOrCroppedImage(&r, pImage, pIOLen, MaxBytes);
}

unsigned char* CreateCroppedImage(long dstLeft, long dstTop, long dstRight, long dstBottom,
                                  const void* pImage, size_t* pIOLen, long MaxBytes) {
  const ZQRect r{ToInt(dstTop), ToInt(dstLeft), ToInt(dstBottom), ToInt(dstRight)};
  return CreateScaledOrCroppedImage(&r, pImage, pIOLen, MaxBytes);
}
