// The Lanczos3 resampler.
//
// Contributor lists: one for each output column (then row) i. With scale
// s = dst / src (a double):
//
//   reducing (s < 1)   width = 3 / s, fscale = 1 / s, center = i / s,
//                      left = ceil(center - width), right = floor(center + width),
//                      weight(j) = Lanczos3((center - j) / fscale) / fscale
//   enlarging (s >= 1) center = i / s, left = ceil(center - 3),
//                      right = floor(center + 3), weight(j) = Lanczos3(center - j)
//
// for j from left to right in increasing order. Output pixel i sits at
// source coordinate i / s exactly (no half-pixel offset) and the weights
// are not normalised. A tap reads source index -j when j < 0, 2 * src - 1
// - j when j >= src (0 when that is negative), j otherwise; a tap whose
// index still lies outside 0 .. src - 1 is skipped.
//
// Each channel of an output pixel is sum = sum + channel * weight over the
// taps in list order, starting from 0.0, in doubles; the sum becomes 0 when
// below 0, 255 when above 255, and is truncated toward zero otherwise.
//
// Taps of weight 0 are dropped when the lists are built: adding a zero
// product leaves every sum exactly as it was, so the bytes do not change.
#include "image/resample.h"

#include <immintrin.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "image/bitmap.h"
#include "image/imagelimits.h"

double sinc(double x) {
  const double y = 3.141592653589793 * x;
  return y == 0.0 ? 1.0 : std::sin(y) / y;
}

double Lanczos3_filter(double t) {
  const double a = std::fabs(t);
  return a >= 3.0 ? 0.0 : sinc(a) * sinc(a / 3.0);
}

namespace {

bool gForcePlain = false;

// The lists of one pass, flattened: the taps of output i are
// [start[i], start[i + 1]).
struct Taps {
  std::vector<long> start;
  std::vector<int> index;
  std::vector<double> weight;
};

bool BuildTaps(int dst, int src, Taps* taps) {
  const double scale = double(dst) / double(src);
  taps->start.assign(size_t(dst) + 1, 0);
  taps->index.clear();
  taps->weight.clear();
  for (int i = 0; i < dst; ++i) {
    double center, width, fscale;
    if (scale < 1.0) {
      width = 3.0 / scale;
      fscale = 1.0 / scale;
      center = i / scale;
    } else {
      width = 3.0;
      fscale = 1.0;
      center = i / scale;
    }
    const double left = std::ceil(center - width), right = std::floor(center + width);
    if (double(taps->index.size()) + (right - left + 1) > double(kMaxResampleTaps)) return false;
    for (long j = long(left); j <= long(right); ++j) {
      const double weight = scale < 1.0 ? Lanczos3_filter((center - double(j)) / fscale) / fscale
                                        : Lanczos3_filter(center - double(j));
      long n;
      if (j < 0) {
        n = -j;
      } else if (j >= src) {
        n = (long(src) - j) + src - 1;
        if (n < 0) n = 0;
      } else {
        n = j;
      }
      if (n < 0 || n > src - 1 || weight == 0.0) continue;
      taps->index.push_back(int(n));
      taps->weight.push_back(weight);
    }
    taps->start[size_t(i) + 1] = long(taps->index.size());
  }
  return true;
}

inline uint8_t Clamp(double v) {
  if (v < 0) return 0;
  if (v > 255) return 255;
  return uint8_t(int(v));
}

// Counts taps for the progress callback: it is called each time
// 100 * period taps have been processed since the last call.
struct Progress {
  const CDIBitmap* bitmap;
  long every, count;
  bool Step(long taps) {
    if (bitmap == nullptr || !bitmap->HasTaskingCB()) return true;
    count += taps;
    if (count < every) return true;
    count = 0;
    return bitmap->CallTaskingCB() == 0;
  }
};

// ---- The plain path ---------------------------------------------------------

// One source row into one row of the temporary bitmap.
bool HorizontalRowPlain(const uint8_t* row, const Taps& taps, uint8_t* out, int dstW, Progress* pr) {
  {
    for (int i = 0; i < dstW; ++i) {
      double b = 0, g = 0, r = 0, a = 0;
      for (long t = taps.start[i]; t < taps.start[i + 1]; ++t) {
        const uint8_t* p = row + 4 * taps.index[t];
        const double w = taps.weight[t];
        b += p[0] * w;
        g += p[1] * w;
        r += p[2] * w;
        a += p[3] * w;
      }
      out[4 * i + 0] = Clamp(b);
      out[4 * i + 1] = Clamp(g);
      out[4 * i + 2] = Clamp(r);
      out[4 * i + 3] = Clamp(a);
      if (pr != nullptr && !pr->Step(taps.start[i + 1] - taps.start[i])) return false;
    }
  }
  return true;
}

bool HorizontalPlain(const tARGBView& src, const Taps& taps, CDIBitmap* tmp, Progress* pr) {
  for (int k = 0; k < src.height; ++k)
    if (!HorizontalRowPlain(src.pixels + k * src.rowBytes, taps, tmp->GetRowPtr(k), tmp->GetWidth(), pr))
      return false;
  return true;
}

bool VerticalPlain(const CDIBitmap& tmp, const Taps& taps, CDIBitmap* dest, Progress* pr) {
  const int dstW = dest->GetWidth(), dstH = dest->GetHeight();
  for (int k = 0; k < dstW; ++k) {
    for (int i = 0; i < dstH; ++i) {
      double b = 0, g = 0, r = 0, a = 0;
      for (long t = taps.start[i]; t < taps.start[i + 1]; ++t) {
        const uint8_t* p = tmp.GetRowPtr(taps.index[t]) + 4 * k;
        const double w = taps.weight[t];
        b += p[0] * w;
        g += p[1] * w;
        r += p[2] * w;
        a += p[3] * w;
      }
      uint8_t* out = dest->GetRowPtr(i) + 4 * k;
      out[0] = Clamp(b);
      out[1] = Clamp(g);
      out[2] = Clamp(r);
      out[3] = Clamp(a);
      if (pr != nullptr && !pr->Step(taps.start[i + 1] - taps.start[i])) return false;
    }
  }
  return true;
}

// ---- The AVX2 path ----------------------------------------------------------
//
// One __m256d holds the four channel sums of a pixel (in memory order B, G,
// R, A), so each channel sees exactly the scalar operations: a product of
// the channel (converted exactly to double) and the weight, then one
// addition to the sum, tap after tap. Several pixels are summed side by
// side only to hide the adder's latency; each keeps its own sum.

#define CLIB_AVX2 __attribute__((target("avx2")))

CLIB_AVX2 inline __m256d Widen(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(v)));
}

CLIB_AVX2 inline void Store(uint8_t* out, __m256d sum) {
  const __m256d clamped =
      _mm256_min_pd(_mm256_max_pd(sum, _mm256_setzero_pd()), _mm256_set1_pd(255.0));
  const __m128i i32 = _mm256_cvttpd_epi32(clamped);
  const __m128i i16 = _mm_packus_epi32(i32, i32);
  const __m128i i8 = _mm_packus_epi16(i16, i16);
  const int32_t v = _mm_cvtsi128_si32(i8);
  std::memcpy(out, &v, 4);
}

// One source row (converted into `row`, 4 doubles a pixel, 32-byte
// aligned) into one row of the temporary bitmap.
CLIB_AVX2 void HorizontalRowAVX2(const uint8_t* in, int srcW, const Taps& taps, double* row,
                                 uint8_t* out, int dstW) {
  const long* start = taps.start.data();
  const int* index = taps.index.data();
  const double* weight = taps.weight.data();
  for (int x = 0; x < srcW; ++x) _mm256_store_pd(row + 4 * x, Widen(in + 4 * x));
  int i = 0;
  for (; i + 4 <= dstW; i += 4) {
    const long s0 = start[i], s1 = start[i + 1], s2 = start[i + 2], s3 = start[i + 3];
    const long n0 = s1 - s0, n1 = s2 - s1, n2 = s3 - s2, n3 = start[i + 4] - s3;
    long m = n0 < n1 ? n0 : n1;
    m = m < n2 ? m : n2;
    m = m < n3 ? m : n3;
    __m256d a0 = _mm256_setzero_pd(), a1 = a0, a2 = a0, a3 = a0;
    for (long t = 0; t < m; ++t) {
      a0 = _mm256_add_pd(a0, _mm256_mul_pd(_mm256_load_pd(row + 4 * index[s0 + t]),
                                           _mm256_broadcast_sd(weight + s0 + t)));
      a1 = _mm256_add_pd(a1, _mm256_mul_pd(_mm256_load_pd(row + 4 * index[s1 + t]),
                                           _mm256_broadcast_sd(weight + s1 + t)));
      a2 = _mm256_add_pd(a2, _mm256_mul_pd(_mm256_load_pd(row + 4 * index[s2 + t]),
                                           _mm256_broadcast_sd(weight + s2 + t)));
      a3 = _mm256_add_pd(a3, _mm256_mul_pd(_mm256_load_pd(row + 4 * index[s3 + t]),
                                           _mm256_broadcast_sd(weight + s3 + t)));
    }
    for (long t = m; t < n0; ++t)
      a0 = _mm256_add_pd(a0, _mm256_mul_pd(_mm256_load_pd(row + 4 * index[s0 + t]),
                                           _mm256_broadcast_sd(weight + s0 + t)));
    for (long t = m; t < n1; ++t)
      a1 = _mm256_add_pd(a1, _mm256_mul_pd(_mm256_load_pd(row + 4 * index[s1 + t]),
                                           _mm256_broadcast_sd(weight + s1 + t)));
    for (long t = m; t < n2; ++t)
      a2 = _mm256_add_pd(a2, _mm256_mul_pd(_mm256_load_pd(row + 4 * index[s2 + t]),
                                           _mm256_broadcast_sd(weight + s2 + t)));
    for (long t = m; t < n3; ++t)
      a3 = _mm256_add_pd(a3, _mm256_mul_pd(_mm256_load_pd(row + 4 * index[s3 + t]),
                                           _mm256_broadcast_sd(weight + s3 + t)));
    Store(out + 4 * i, a0);
    Store(out + 4 * i + 4, a1);
    Store(out + 4 * i + 8, a2);
    Store(out + 4 * i + 12, a3);
  }
  for (; i < dstW; ++i) {
    __m256d a = _mm256_setzero_pd();
    for (long t = start[i]; t < start[i + 1]; ++t)
      a = _mm256_add_pd(a, _mm256_mul_pd(_mm256_load_pd(row + 4 * index[t]),
                                         _mm256_broadcast_sd(weight + t)));
    Store(out + 4 * i, a);
  }
}

// Output row by output row: every column's sums advance through the row's
// taps together, each column still in tap order.
CLIB_AVX2 bool VerticalAVX2(const CDIBitmap& tmp, const Taps& taps, CDIBitmap* dest) {
  const int dstW = dest->GetWidth(), dstH = dest->GetHeight();
  double* acc = static_cast<double*>(
      ::operator new(sizeof(double) * 4 * size_t(dstW), std::align_val_t(32), std::nothrow));
  if (acc == nullptr) return false;
  for (int i = 0; i < dstH; ++i) {
    for (int k = 0; k < dstW; ++k) _mm256_store_pd(acc + 4 * k, _mm256_setzero_pd());
    for (long t = taps.start[i]; t < taps.start[i + 1]; ++t) {
      const uint8_t* in = tmp.GetRowPtr(taps.index[t]);
      const __m256d w = _mm256_set1_pd(taps.weight[t]);
      int k = 0;
      for (; k + 2 <= dstW; k += 2) {
        const __m256i px = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + 4 * k)));
        const __m256d p0 = _mm256_cvtepi32_pd(_mm256_castsi256_si128(px));
        const __m256d p1 = _mm256_cvtepi32_pd(_mm256_extracti128_si256(px, 1));
        _mm256_store_pd(acc + 4 * k, _mm256_add_pd(_mm256_load_pd(acc + 4 * k), _mm256_mul_pd(p0, w)));
        _mm256_store_pd(acc + 4 * k + 4,
                        _mm256_add_pd(_mm256_load_pd(acc + 4 * k + 4), _mm256_mul_pd(p1, w)));
      }
      for (; k < dstW; ++k)
        _mm256_store_pd(acc + 4 * k,
                        _mm256_add_pd(_mm256_load_pd(acc + 4 * k), _mm256_mul_pd(Widen(in + 4 * k), w)));
    }
    uint8_t* out = dest->GetRowPtr(i);
    for (int k = 0; k < dstW; ++k) Store(out + 4 * k, _mm256_load_pd(acc + 4 * k));
  }
  ::operator delete(acc, std::align_val_t(32));
  return true;
}

bool HaveAVX2() {
  static const bool have = __builtin_cpu_supports("avx2");
  return have;
}

}  // namespace

void ZQResampleForcePlain(bool plain) { gForcePlain = plain; }

// ---- Row by row ---------------------------------------------------------------

struct CLanczosRows::State {
  Taps taps;
  CDIBitmap tmp;
  double* row = nullptr;  // the fast path's source row as doubles
  int srcW = 0, srcH = 0;
  bool fast = false;
  ~State() {
    if (row != nullptr) ::operator delete(row, std::align_val_t(32));
  }
};

CLanczosRows::CLanczosRows() = default;
CLanczosRows::~CLanczosRows() = default;

bool CLanczosRows::Init(int srcWidth, int srcHeight, CDIBitmap* dest) {
  state_.reset();
  dest_ = nullptr;
  if (dest == nullptr || dest->GetPixelFormat() != e32bitARGB || dest->GetPixels() == nullptr)
    return false;
  const int dstW = dest->GetWidth(), dstH = dest->GetHeight();
  if (dstW > kMaxScaledSide || dstH > kMaxScaledSide || dstW < 1 || dstH < 1) return false;
  if (srcWidth < 1 || srcHeight < 1) return false;
  try {
    std::unique_ptr<State> s(new State);
    s->srcW = srcWidth;
    s->srcH = srcHeight;
    s->fast = !gForcePlain && HaveAVX2();
    if (!BuildTaps(dstW, srcWidth, &s->taps)) return false;
    if (!s->tmp.AllocatePixels(dstW, srcHeight, e32bitARGB)) return false;
    if (s->fast) {
      s->row = static_cast<double*>(::operator new(sizeof(double) * 4 * size_t(srcWidth),
                                                   std::align_val_t(32), std::nothrow));
      if (s->row == nullptr) return false;
    }
    state_ = std::move(s);
  } catch (const std::bad_alloc&) {
    return false;
  }
  dest_ = dest;
  return true;
}

void CLanczosRows::PutRow(int k, const uint8_t* argb) {
  if (state_ == nullptr || k < 0 || k >= state_->srcH) return;
  State& s = *state_;
  uint8_t* out = s.tmp.GetRowPtr(k);
  if (s.fast)
    HorizontalRowAVX2(argb, s.srcW, s.taps, s.row, out, s.tmp.GetWidth());
  else
    HorizontalRowPlain(argb, s.taps, out, s.tmp.GetWidth(), nullptr);
}

bool CLanczosRows::Finish() {
  if (state_ == nullptr) return false;
  std::unique_ptr<State> s = std::move(state_);
  try {
    if (!BuildTaps(dest_->GetHeight(), s->srcH, &s->taps)) return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (s->fast) return VerticalAVX2(s->tmp, s->taps, dest_);
  return VerticalPlain(s->tmp, s->taps, dest_, nullptr);
}

bool ZQResampleLanczos3(const tARGBView& src, CDIBitmap* dest, const CDIBitmap* progress) {
  if (src.pixels == nullptr) return false;
  if (progress == nullptr || !progress->HasTaskingCB()) {
    CLanczosRows rows;
    if (!rows.Init(src.width, src.height, dest)) return false;
    for (int k = 0; k < src.height; ++k) rows.PutRow(k, src.pixels + k * src.rowBytes);
    return rows.Finish();
  }
  // With a progress callback: the plain path, which counts its taps.
  if (dest == nullptr || dest->GetPixelFormat() != e32bitARGB || dest->GetPixels() == nullptr)
    return false;
  const int dstW = dest->GetWidth(), dstH = dest->GetHeight();
  if (dstW > kMaxScaledSide || dstH > kMaxScaledSide || dstW < 1 || dstH < 1) return false;
  if (src.width < 1 || src.height < 1) return false;
  try {
    Taps taps;
    if (!BuildTaps(dstW, src.width, &taps)) return false;
    CDIBitmap tmp;
    if (!tmp.AllocatePixels(dstW, src.height, e32bitARGB)) return false;
    Progress pr{progress, long(100 * progress->GetTaskingFreq()), 0};
    if (!HorizontalPlain(src, taps, &tmp, &pr)) return false;
    if (!BuildTaps(dstH, src.height, &taps)) return false;
    return VerticalPlain(tmp, taps, dest, &pr);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool CDIBitmap::ScaleImageAntiAliased(CDIBitmap* pDest) {
  if (GetPixelFormat() != e32bitARGB || GetPixels() == nullptr) return false;
  const tARGBView view{GetPixels(), GetRowBytes(), GetWidth(), GetHeight()};
  return ZQResampleLanczos3(view, pDest, this);
}
