// The scale / crop / budget pipeline and the thumbnail forks.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "base/memfile.h"
#include "image/graphics.h"
#include "image/scaled.h"
#include "image/thumbfork.h"
#include "image_fixtures.h"
#include "rez/rezfmt.h"

namespace {

using fixtures::Bytes;

// A photograph-like PNG: smooth colour with noise (so that JPEG sizes
// follow the pixel count).
Bytes Photo(int w, int h, unsigned seed = 5) {
  // Each pixel gets three channel values, so the noise buffer holds three entries per pixel,
  // indexed (y * w + x) * 3 + c.
  std::mt19937 rng(seed);
  fixtures::PNGSpec s;
  s.width = w;
  s.height = h;
  s.ct = 2;
  std::vector<unsigned> noise(size_t(w) * h * 3);
  for (unsigned& n : noise) n = rng() % 48;
  return fixtures::MakePNG(s, [&](int x, int y, int c) {
    // The smooth part is reduced modulo 200 and the noise adds 0 to 47, so every sample stays
    // within 0..246 and fits a byte; at x = 0, y = 0 the sample is just the noise.
    return unsigned((x * (c + 1) * 255 / w + y * 200 / h) / 2 % 200) + noise[(size_t(y) * w + x) * 3 + c];
  });
}

// The format detected by ZQGetGraphicsInfo picks the decoder, and the result is widened to 32-bit
// ARGB so that SameBitmaps can compare four bytes per pixel.
CDIBitmap Decode(const Bytes& data) {
  CDIBitmap b;
  EXPECT_EQ(0, ZQGraphicsConvert(data.data(), data.size(),
                                 ZQGetGraphicsInfo(data.data(), data.size(), nullptr, 0, 0), &b));
  b.ConvertToNewPixelFormat(e32bitARGB);
  return b;
}

// Only width * 4 bytes of each row are compared, so both bitmaps must already be 32-bit; rows are
// fetched one at a time through GetRowPtr instead of comparing one block.
bool SameBitmaps(const CDIBitmap& a, const CDIBitmap& b) {
  if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) return false;
  for (int y = 0; y < a.GetHeight(); ++y)
    if (std::memcmp(a.GetRowPtr(y), b.GetRowPtr(y), size_t(a.GetWidth()) * 4) != 0) return false;
  return true;
}

TEST(Pipeline, CropsTheCentreOfTheTargetsProportions) {
  struct Row {
    const char* name;
    int sw, sh, dw, dh;
    // Given as top, left, bottom, right; e.g. 64 x 64 of 200 x 100 keeps a 100-pixel square whose
    // left margin is (200 - 100) / 2 = 50, giving {0, 50, 100, 150}, and 10 x 40 of 90 x 120 keeps
    // 120 * 10 / 40 = 30 columns from (90 - 30) / 2 = 30.
    ZQRect crop;  // the part of the source that is scaled
  } rows[] = {
      {"300 x 100 of 1000 x 1000: the centre band", 1000, 1000, 300, 100, {333, 0, 666, 1000}},
      {"same proportions: the whole", 400, 300, 200, 150, {0, 0, 300, 400}},
      {"margins that round to 0: the whole", 101, 100, 100, 100, {0, 0, 100, 101}},
      {"a square of a wide image", 200, 100, 64, 64, {0, 50, 100, 150}},
      {"a tall target", 90, 120, 10, 40, {0, 30, 120, 60}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    CDIBitmap src = Decode(Photo(r.sw, r.sh));
    CDIBitmap clip, want;
    ASSERT_TRUE(clip.MakeClip(&src, &r.crop, false));
    ASSERT_TRUE(want.AllocatePixels(r.dw, r.dh, e32bitARGB));
    ASSERT_TRUE(clip.ScaleImageAntiAliased(&want));
    CDIBitmap* scaled = nullptr;
    // The expected bitmap is the crop scaled by hand; MakeScaledImage must choose the same
    // rectangle under eCrop, here with no handle, no byte budget and quality 50.
    ASSERT_EQ(0, MakeScaledImage(&src, r.dw, r.dh, eCrop, &scaled, nullptr, 0, 50));
    // The bitmap returned through the out pointer belongs to the caller.
    std::unique_ptr<CDIBitmap> owned(scaled);
    ASSERT_NE(nullptr, scaled);
    EXPECT_TRUE(SameBitmaps(want, *scaled));
  }
}

// len is a reference, so the size that the callee writes through &len is read here, after the call
// it was passed to has run; a null block gives empty bytes.
Bytes Call(unsigned char* block, const size_t& len) {  // len read after the call
  Bytes out;
  if (block != nullptr) out.assign(block, block + len);
  ZQDisposPtr(block);
  return out;
}

// len goes in as the input size and comes back as the output size.
Bytes Scaled(const Bytes& image, long w, long h, long maxBytes) {
  size_t len = image.size();
  return Call(CreateScaledImage(w, h, image.data(), &len, maxBytes), len);
}

TEST(Pipeline, CroppedImageAndItsRectangle) {
  const Bytes image = Photo(120, 80);
  struct Row {
    const char* name;
    long l, t, r, b;
    // Rows with 0 expect a null block and len left at the input size.
    int w, h;  // 0: no image
  } rows[] = {
      {"inside", 10, 20, 70, 50, 60, 30},
      {"the whole", 0, 0, 120, 80, 120, 80},
      {"right 0: a scale request to left x top", 40, 30, 0, 9, 40, 30},
      {"bottom 0: a scale request", 24, 16, 50, 0, 24, 16},
      {"right past the edge", 10, 10, 121, 50, 0, 0},
      {"bottom past the edge", 10, 10, 50, 81, 0, 0},
      {"negative left", -1, 10, 50, 50, 0, 0},
      {"inverted", 50, 10, 20, 50, 0, 0},
      {"wider than the resampler takes", 9001, 1, 0, 0, 0, 0},
      {"zero size request", 0, 0, 0, 0, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    size_t len = image.size();
    // A right or bottom below 1 turns the request into a scale to left x top, so those rows expect
    // left x top pixels.
    const Bytes jpeg = Call(CreateCroppedImage(r.l, r.t, r.r, r.b, image.data(), &len, 0), len);
    if (r.w == 0) {
      EXPECT_TRUE(jpeg.empty());
      EXPECT_EQ(image.size(), len);  // unchanged
      continue;
    }
    ASSERT_FALSE(jpeg.empty());
    // On success len is set to the size of the returned JPEG.
    EXPECT_EQ(jpeg.size(), len);
    const fixtures::Decoded d = fixtures::DecodeJPEG(jpeg.data(), jpeg.size());
    EXPECT_EQ(r.w, d.width);
    EXPECT_EQ(r.h, d.height);
  }
  // A crop is the rectangle at its own size: the same bytes as scaling a
  // copy of just that rectangle.
  size_t len = image.size();
  const Bytes crop = Call(CreateCroppedImage(10, 20, 70, 50, image.data(), &len, 0), len);
  CDIBitmap src = Decode(image), clip;
  // The same rectangle as left 10, top 20, right 70, bottom 50, written in ZQRect order.
  const ZQRect rect{20, 10, 50, 70};
  ASSERT_TRUE(clip.MakeClip(&src, &rect, false));
  ZQHandle h = 0;
  // 60 x 30 has the clip's own proportions, so eCrop keeps all of it and the bytes must match the
  // crop exactly.
  ASSERT_EQ(0, MakeScaledImage(&clip, 60, 30, eCrop, nullptr, &h, 0, 50));
  size_t n = 0;
  EXPECT_EQ(crop, Call(ZQHandleToNewPtr(h, &n), n));
  ZQDispose(&h);
}

// The whole of `image` resampled to w x h and encoded at quality 50, as
// each attempt of the budget loop does it (the crop is chosen once, for
// the first target).
Bytes Encoded(const Bytes& image, int w, int h) {
  // Any failure here is reported by EXPECT but still returns bytes, so a bad attempt shows as a
  // size mismatch later.
  CDIBitmap src = Decode(image), dst;
  EXPECT_TRUE(dst.AllocatePixels(w, h, e32bitARGB));
  EXPECT_TRUE(src.ScaleImageAntiAliased(&dst));
  ZQHandle out = 0;
  EXPECT_EQ(0, ZQGraphicsConvert(&dst, &out, eJPEG, 50));
  size_t n = 0;
  Bytes bytes = Call(ZQHandleToNewPtr(out, &n), n);
  ZQDispose(&out);
  return bytes;
}

// The budget's sizes as the pipeline works them out, attempt by attempt,
// from the encoded sizes of each attempt.
TEST(Pipeline, ByteBudgetAttempts) {
  const Bytes image = Photo(400, 300);
  const Bytes first = Scaled(image, 200, 150, 0);
  ASSERT_FALSE(first.empty());
  const long s1 = long(first.size());
  struct Row {
    const char* name;
    long budget;
    int encodings;  // 0: no image
  } rows[] = {
      {"no budget", 0, 1},
      {"larger than the first encoding", s1 + 1000, 1},
      {"exactly the first encoding", s1, 1},
      {"one byte short", s1 - 1, 2},
      {"a quarter", s1 / 4, -1},  // whatever the sizes give
      {"too small for three attempts", 60, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Simulate the attempts.
    int w = 200, h = 150, attempt = 0;
    // The height-to-width ratio is kept for every attempt; only the width is computed and the
    // height follows from it.
    const double ratio = 150.0 / 200.0;
    Bytes want = first;
    for (; attempt < 3; ++attempt) {
      want = Encoded(image, w, h);
      if (r.budget == 0 || long(want.size()) <= r.budget) break;
      // First attempt scales the width by the square root of the factor, since bytes follow pixel
      // area; e.g. with a budget one byte short, the factor is about 0.6666, the root about
      // 0.8165, giving 163 x 122 from 200 x 150. Later attempts take two thirds of the width.
      const double factor = (double(r.budget) / double(want.size())) * 0.6666;
      w = attempt == 0 ? int(std::sqrt(factor) * w) : int(w * 0.6666);
      h = int(w * ratio);
      // A size below one pixel ends the loop as a failure, marked the same way as running out of
      // attempts.
      if (w < 1 || h < 1) {
        attempt = 3;
        break;
      }
    }
    // Three encodings that all exceed the budget give no image.
    if (attempt == 3) want.clear();
    // A row with -1 checks only that the bytes match, since its attempt count depends on the
    // encoded sizes.
    if (r.encodings > 0) {
      EXPECT_EQ(r.encodings, attempt + 1);
    }
    if (r.encodings == 0) { EXPECT_TRUE(want.empty()); }
    EXPECT_EQ(want, Scaled(image, 200, 150, r.budget));
  }
  // A negative budget gives no image.
  EXPECT_TRUE(Scaled(image, 200, 150, -5).empty());
  // A portrait target shrinks its height first.
  const Bytes tall = Scaled(image, 90, 120, 0);
  // With a budget one byte short the factor is about 0.6666, so 120 becomes int(0.8165 * 120) = 97
  // and the width int(97 / 1.3333) = 72.
  const double factor = (double(tall.size() - 1) / double(tall.size())) * 0.6666;
  const int h2 = int(std::sqrt(factor) * 120), w2 = int(h2 / (120.0 / 90.0));
  const Bytes shrunk = Scaled(image, 90, 120, long(tall.size()) - 1);
  const fixtures::Decoded d = fixtures::DecodeJPEG(shrunk.data(), shrunk.size());
  EXPECT_EQ(w2, d.width);
  EXPECT_EQ(h2, d.height);
}

TEST(Pipeline, RefusesWhatCannotBeScaled) {
  // A monochrome source is widened through its two palette entries (it was
  // refused before the legacy readers came; see legacy_test.cc).
  CDIBitmap mono;
  ASSERT_TRUE(mono.AllocatePixels(16, 16, e1bitMonochrome));
  mono.ClearPixels();
  mono.InitColourTableToMono();
  ZQHandle h = 0;
  // A 1-bit bitmap is accepted and yields a handle.
  EXPECT_EQ(0, MakeScaledImage(&mono, 8, 8, eCrop, nullptr, &h, 0, 50));
  EXPECT_NE(ZQHandle(0), h);
  ZQDispose(&h);
  // Proportions that leave less than a pixel of the source.
  CDIBitmap src = Decode(Photo(100, 100));
  // A 1 x 8000 target of a 100 x 100 source keeps 100 * 1 / 8000 columns, under one pixel, so the
  // call returns -1.
  EXPECT_EQ(-1, MakeScaledImage(&src, 1, 8000, eCrop, nullptr, &h, 0, 50));
  const std::string text = "not an image at all";
  size_t len = text.size();
  EXPECT_EQ(nullptr, CreateScaledImage(10, 10, text.data(), &len, 0));
  // Unreadable input leaves len untouched.
  EXPECT_EQ(text.size(), len);
}

// Counts one per type and returns erContinue so enumeration goes on.
int CountTypes(tINT32, void* n) {
  ++*static_cast<int*>(n);
  return erContinue;
}
struct Seen {
  int count = 0;
  int id = 0;
  int nameLength = -1;
};
int CountResources(tINT32, int id, unsigned char* name, tZQCharset, void* p) {
  Seen* s = static_cast<Seen*>(p);
  ++s->count;
  s->id = id;
  // The first byte of name is taken as its length, so an empty name gives 0 and a missing one -1.
  s->nameLength = name != nullptr ? name[0] : -1;
  return erContinue;
}

TEST(Thumbnail, ForkHoldsOneJPEGResource) {
  const Bytes image = Photo(200, 100);
  size_t len = image.size();
  const Bytes fork = Call(CreateThumbnailInRezFork(64, 64, image.data(), &len, 0), len);
  ASSERT_FALSE(fork.empty());
  EXPECT_EQ(fork.size(), len);

  ZQHandle h = 0;
  ASSERT_EQ(0, ZQPtrToHandle(fork.data(), &h, fork.size()));
  CMemFile* mem = new CMemFile;
  ASSERT_EQ(0, mem->IByHandle(&h));
  CFile* file = mem;
  CRezFmt rez;
  ASSERT_EQ(0, rez.IByFile(&file, true));
  int types = 0;
  rez.EnumTypes(CountTypes, &types);
  EXPECT_EQ(1, types);
  Seen seen;
  rez.EnumResources(tINT32(kThumbnailRezType), CountResources, &seen);
  EXPECT_EQ(1, seen.count);
  EXPECT_EQ(32765, seen.id);
  EXPECT_EQ(0, seen.nameLength);  // an empty name, not none
  // Filled with a non-zero first byte so the check below fails unless GetRezName writes an empty
  // name.
  unsigned char name[256] = {9};
  EXPECT_EQ(0, rez.GetRezName(tINT32(kThumbnailRezType), 32765, name));
  EXPECT_EQ(0, name[0]);
  ZQHandle data = rez.GetResource(tINT32(kThumbnailRezType), 32765);
  ASSERT_NE(ZQHandle(0), data);
  // Sized from the handle so ZQHandleToPtr copies the whole resource.
  Bytes jpeg(ZQGetHandleSizeEx(data));
  size_t n = jpeg.size();
  ZQHandleToPtr(data, jpeg.data(), &n);
  // The thumbnail is the 64 x 64 scaled image of the centre square.
  EXPECT_EQ(Scaled(image, 64, 64, 0), jpeg);

  len = image.size();
  // Unlike CreateScaledImage, a failure here sets len to 0 instead of leaving it unchanged.
  EXPECT_EQ(nullptr, CreateThumbnailInRezFork(64, 64, image.data(), &len, 40));  // budget
  EXPECT_EQ(0u, len);
  const std::string text = "plain text";
  len = text.size();
  EXPECT_EQ(nullptr, CreateThumbnailInRezFork(64, 64, text.data(), &len, 0));
}

TEST(Thumbnail, ShrinkOnLoadScale) {
  struct Row {
    int w, h, dw, dh, denom;
  } rows[] = {{4000, 3000, 320, 320, 4},  // crop 3000 square: 750 >= 640
              {4000, 3000, 800, 600, 2},  {640, 480, 320, 320, 1},
              {6000, 4000, 320, 320, 4},  {20000, 20000, 100, 100, 8}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.w << "x" << r.h << " -> " << r.dw << "x" << r.dh);
    EXPECT_EQ(r.denom, ThumbnailDCTScaleDenom(r.w, r.h, r.dw, r.dh));
  }
  // Off by default; on, the thumbnail is still a 64 x 64 JPEG.
  const Bytes jpeg = fixtures::MakeJPEG(800, 600, 3, JCS_RGB,
                                        [](int x, int y, int c) { return uint8_t((x + y * c) % 251); });
  size_t len = jpeg.size();
  const Bytes exact = Call(CreateThumbnailInRezFork(64, 64, jpeg.data(), &len, 0), len);
  // The variable switches the reduced-scale decode on; it is removed again so later tests run with
  // it off.
  setenv("ImageThumbnailDCTScale", "1", 1);
  len = jpeg.size();
  const Bytes shrunk = Call(CreateThumbnailInRezFork(64, 64, jpeg.data(), &len, 0), len);
  unsetenv("ImageThumbnailDCTScale");
  ASSERT_FALSE(shrunk.empty());
  // The reduced-scale decode changes the pixels and so the bytes, but not the target size.
  EXPECT_NE(exact, shrunk);
}

}  // namespace

namespace {

// The general path by hand: the whole JPEG decoded, then the pipeline.
Bytes GeneralPath(const Bytes& jpeg, const ZQRect& rect, long maxBytes) {
  CDIBitmap b;
  // A JPEG that does not decode gives empty bytes, as the null block of the direct call does
  // through Call.
  if (ZQGraphicsConvert(jpeg.data(), jpeg.size(), eJPEG, &b) != 0) return Bytes();
  b.ConvertToNewPixelFormat(e32bitARGB);
  // Mirrors the request rule: right or bottom below 1 means scale the whole image, area {0, 0,
  // height, width}, to left x top; otherwise the rectangle is kept at its own size.
  const bool scale = rect.right < 1 || rect.bottom < 1;
  const ZQRect area = scale ? ZQRect{0, 0, b.GetHeight(), b.GetWidth()} : rect;
  ZQHandle h = 0;
  const int status = MakeScaledImageOfArea(&b, area, scale ? rect.left : rect.right - rect.left,
                                           scale ? rect.top : rect.bottom - rect.top, eCrop, nullptr,
                                           &h, maxBytes, 50);
  size_t n = 0;
  Bytes out = status == 0 ? Call(ZQHandleToNewPtr(h, &n), n) : Bytes();
  ZQDispose(&h);
  return out;
}

TEST(Pipeline, JPEGsDecodedRowByRowGiveTheGeneralPathsBytes) {
  const Bytes rgb = fixtures::MakeJPEG(203, 151, 3, JCS_RGB, [](int x, int y, int c) {
    return uint8_t((x * (c + 2) + y * 3 + (x * y) % 17) % 256);
  });
  const Bytes grey = fixtures::MakeJPEG(97, 130, 1, JCS_GRAYSCALE,
                                        [](int x, int y, int) { return uint8_t((x * 5 + y * 2) % 256); });
  // Cut at two thirds of the bytes, so the later rows of pixel data are missing.
  const Bytes cut(rgb.begin(), rgb.begin() + long(rgb.size() * 2 / 3));  // rows missing at the end
  struct Row {
    const char* name;
    const Bytes* jpeg;
    ZQRect rect;
    long budget;
  } rows[] = {
      {"rgb scaled, centre crop", &rgb, {40, 90, 0, 0}, 0},
      {"rgb enlarged", &rgb, {300, 250, 0, 0}, 0},
      {"rgb cropped", &rgb, {10, 21, 140, 200}, 0},
      {"rgb over budget: later attempts", &rgb, {100, 120, 0, 0}, 900},
      {"grey scaled", &grey, {64, 64, 0, 0}, 0},
      {"grey cropped", &grey, {0, 0, 130, 97}, 0},
      {"cut short", &cut, {75, 100, 0, 0}, 0},
      {"crop outside", &rgb, {0, 0, 152, 10}, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    size_t len = r.jpeg->size();
    const Bytes got = Call(CreateScaledOrCroppedImage(&r.rect, r.jpeg->data(), &len, r.budget), len);
    // Failures compare equal too, since both sides are then empty.
    EXPECT_EQ(GeneralPath(*r.jpeg, r.rect, r.budget), got);
  }
}

}  // namespace
