// The resampler against a straightforward reference written here from the
// filter's definition, on many sizes, through both the plain and the fast
// path.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "image/bitmap.h"
#include "image/resample.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// Normalised sinc; the zero test returns the limit 1 instead of evaluating 0/0.
double RefSinc(double x) {
  const double y = 3.141592653589793 * x;
  return y == 0.0 ? 1.0 : std::sin(y) / y;
}
// Lanczos kernel with three lobes: any offset of magnitude 3 or more weighs nothing.
double RefLanczos(double t) {
  const double a = std::fabs(t);
  return a >= 3.0 ? 0.0 : RefSinc(a) * RefSinc(a / 3.0);
}
// The int cast truncates toward zero rather than rounding, so a sum of 199.9999 stores 199.
uint8_t RefClamp(double v) { return v < 0 ? 0 : v > 255 ? 255 : uint8_t(int(v)); }

// One pass along `n` source samples to `m` outputs: get(j, c) reads source
// sample j's channel c, put(i, c, v) stores output i.
template <typename Get, typename Put>
void RefPass(int n, int m, Get get, Put put) {
  // Output i samples source position i / scale: with n=4 and m=2, scale is 0.5 and output 1 sits
  // at source 2.
  const double scale = double(m) / double(n);
  for (int i = 0; i < m; ++i) {
    double center = i / scale, width = 3.0, fscale = 1.0;
    // When shrinking, the kernel is stretched by 1/scale and its weights are divided by the same
    // factor so they still sum to about 1. At scale 0.5, width is 6 and each weight is halved.
    if (scale < 1.0) {
      width = 3.0 / scale;
      fscale = 1.0 / scale;
    }
    // Taps are every integer source index within width of the centre, including indices off either
    // edge.
    const int left = int(std::ceil(center - width)), right = int(std::floor(center + width));
    double sum[4] = {0, 0, 0, 0};
    for (int j = left; j <= right; ++j) {
      const double w = scale < 1.0 ? RefLanczos((center - j) / fscale) / fscale : RefLanczos(center - j);
      // Off-edge taps mirror back into range: j<0 maps to -j and j>=n maps to 2n-1-j. With n=5,
      // j=6 reads 3. An index still out of range after mirroring is skipped on the next line.
      int k = j < 0 ? -j : (j >= n ? std::max(0, (n - j) + n - 1) : j);
      if (k < 0 || k > n - 1) continue;
      for (int c = 0; c < 4; ++c) sum[c] += get(k, c) * w;
    }
    for (int c = 0; c < 4; ++c) put(i, c, RefClamp(sum[c]));
  }
}

// Separable: the horizontal pass fills a dw by sh buffer of bytes, and the vertical pass reads it.
// Each channel is therefore clamped and truncated between the two passes.
Bytes RefScale(const Bytes& src, int sw, int sh, int dw, int dh) {
  Bytes tmp(size_t(dw) * sh * 4), out(size_t(dw) * dh * 4);
  for (int y = 0; y < sh; ++y)
    RefPass(sw, dw, [&](int j, int c) { return double(src[(size_t(y) * sw + j) * 4 + c]); },
            [&](int i, int c, uint8_t v) { tmp[(size_t(y) * dw + i) * 4 + c] = v; });
  for (int x = 0; x < dw; ++x)
    RefPass(sh, dh, [&](int j, int c) { return double(tmp[(size_t(j) * dw + x) * 4 + c]); },
            [&](int i, int c, uint8_t v) { out[(size_t(i) * dw + x) * 4 + c] = v; });
  return out;
}

// Copies the packed rows one by one through GetRowPtr rather than as a single block.
CDIBitmap Make(const Bytes& px, int w, int h) {
  CDIBitmap b;
  EXPECT_TRUE(b.AllocatePixels(w, h, e32bitARGB));
  for (int y = 0; y < h; ++y) std::copy_n(px.data() + size_t(y) * w * 4, w * 4, b.GetRowPtr(y));
  return b;
}

Bytes Scale(CDIBitmap& src, int dw, int dh, bool plain) {
  CDIBitmap dst;
  EXPECT_TRUE(dst.AllocatePixels(dw, dh, e32bitARGB));
  // The forced-plain flag is reset before the result is checked, so a failed check does not leave
  // it set for later calls.
  ZQResampleForcePlain(plain);
  const bool ok = src.ScaleImageAntiAliased(&dst);
  ZQResampleForcePlain(false);
  EXPECT_TRUE(ok);
  Bytes out;
  for (int y = 0; y < dh; ++y) out.insert(out.end(), dst.GetRowPtr(y), dst.GetRowPtr(y) + dw * 4);
  return out;
}

// Smooth mode gives a gradient with up to 39 of noise per channel; otherwise every byte is fully
// random.
Bytes Noise(int w, int h, unsigned seed, bool smooth) {
  std::mt19937 rng(seed);
  Bytes px(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c)
        px[(size_t(y) * w + x) * 4 + c] =
            smooth ? uint8_t((x * 37 + y * 11 + c * 60) % 256 / 2 + rng() % 40) : uint8_t(rng());
  return px;
}

TEST(Resample, MatchesTheReferenceOnManySizes) {
  const int sides[] = {1, 2, 3, 5, 7, 16, 31};
  const int targets[] = {1, 2, 3, 4, 9, 17, 40};
  // Each size combination gets its own seed, so no two combinations scale the same pixels.
  unsigned seed = 1;
  for (int sw : sides)
    for (int sh : {1, 3, 8})
      for (int dw : targets)
        for (int dh : {1, 2, 5, 12}) {
          SCOPED_TRACE(testing::Message() << sw << "x" << sh << " -> " << dw << "x" << dh);
          const Bytes px = Noise(sw, sh, seed++, false);
          CDIBitmap src = Make(px, sw, sh);
          const Bytes want = RefScale(px, sw, sh, dw, dh);
          // Both the plain and the fast path must equal the reference byte for byte.
          ASSERT_EQ(want, Scale(src, dw, dh, true));
          ASSERT_EQ(want, Scale(src, dw, dh, false));
        }
}

// Larger and lopsided sizes, including single rows and columns, with smooth content.
TEST(Resample, FastPathMatchesTheReferenceOnPhotoSizes) {
  struct Row {
    int sw, sh, dw, dh;
  } rows[] = {{300, 200, 77, 51}, {640, 480, 160, 120}, {64, 48, 200, 150}, {101, 99, 101, 99},
              {333, 17, 45, 301}, {1000, 3, 7, 1}, {1, 500, 3, 9}};
  unsigned seed = 100;
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.sw << "x" << r.sh << " -> " << r.dw << "x" << r.dh);
    const Bytes px = Noise(r.sw, r.sh, seed++, true);
    CDIBitmap src = Make(px, r.sw, r.sh);
    const Bytes want = RefScale(px, r.sw, r.sh, r.dw, r.dh);
    ASSERT_EQ(want, Scale(src, r.dw, r.dh, false));
    ASSERT_EQ(want, Scale(src, r.dw, r.dh, true));
  }
}

TEST(Resample, SumsAreTruncatedNotRounded) {
  // At scale 1 the taps beside the centre carry weights of about 1e-17
  // (sin of a multiple of pi is not exactly 0 in doubles): a flat image's
  // sums land a hair below or above the value and truncation shows it.
  const Bytes px(16 * 4, 200);
  CDIBitmap src = Make(px, 4, 4);
  const Bytes got = Scale(src, 4, 4, false);
  EXPECT_EQ(RefScale(px, 4, 4, 4, 4), got);
  double hair = 0;
  // The weights at integer offsets sum to 1 only up to rounding; the sign of that error decides
  // the truncated value.
  for (int j = -3; j <= 3; ++j) hair += RefLanczos(double(j));
  // Flat 200 comes out as 199 when the weights sum to just under 1.
  EXPECT_EQ(hair < 1.0 ? 199 : 200, got[0]);
}

TEST(Resample, Refusals) {
  CDIBitmap src;
  ASSERT_TRUE(src.AllocatePixels(4, 4, e32bitARGB));
  CDIBitmap big;
  // A 9001-wide destination is refused while 9000 is accepted, pinning the exact limit.
  ASSERT_TRUE(big.AllocatePixels(9001, 1, e32bitARGB));
  EXPECT_FALSE(src.ScaleImageAntiAliased(&big));
  CDIBitmap edge;
  ASSERT_TRUE(edge.AllocatePixels(9000, 1, e32bitARGB));
  EXPECT_TRUE(src.ScaleImageAntiAliased(&edge));
  CDIBitmap pal;
  ASSERT_TRUE(pal.AllocatePixels(4, 4, e8bitPalettized));
  CDIBitmap dst;
  ASSERT_TRUE(dst.AllocatePixels(2, 2, e32bitARGB));
  // A palettised source is refused even for an ARGB destination.
  EXPECT_FALSE(pal.ScaleImageAntiAliased(&dst));
}

TEST(Resample, ProgressCallbackStopsTheWork) {
  CDIBitmap src;
  ASSERT_TRUE(src.AllocatePixels(64, 64, e32bitARGB));
  src.ClearPixels();
  int calls = 0;
  // The callback counts its calls and returns nonzero on the third, so the scale fails and makes
  // no further calls.
  src.SetTaskingCB([](void* n) { return ++*static_cast<int*>(n) >= 3 ? 1 : 0; }, &calls, 1);
  CDIBitmap dst;
  ASSERT_TRUE(dst.AllocatePixels(32, 32, e32bitARGB));
  EXPECT_FALSE(src.ScaleImageAntiAliased(&dst));
  EXPECT_EQ(3, calls);
}

}  // namespace
