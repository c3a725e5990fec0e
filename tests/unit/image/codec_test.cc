// The JPEG reader and writer and the PNG reader on images made here.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <string>

#include "image/graphics.h"
#include "image/jpegcodec.h"
#include "image/pngreader.h"
#include "image_fixtures.h"

namespace {

using fixtures::Bytes;
using fixtures::Pixel;

// Gives each channel its own deterministic value that wraps at 256; for example Wave(1, 0, 1) =
// (13 + 90) % 256 = 103.
uint8_t Wave(int x, int y, int c) { return uint8_t((x * 13 + y * 7 + c * 90) % 256); }

// Grey and RGB streams must decode to the same samples that libjpeg's own decoder gives. A
// four-component CMYK stream and an arithmetic-coded stream are each refused with -1.
TEST(JPEG, GreyRGBAndRefusedLayouts) {
  for (int components : {1, 3}) {
    SCOPED_TRACE(components);
    // 37 x 21 is not a multiple of the 8-pixel JPEG block, so the right and bottom edges come from
    // partial blocks.
    const Bytes jpeg = fixtures::MakeJPEG(37, 21, components, components == 1 ? JCS_GRAYSCALE : JCS_RGB, Wave);
    // The expected pixels come from a libjpeg decode rather than from Wave, because the stream is
    // lossy. Exact equality therefore requires the reader to decode with the library's default
    // settings.
    const fixtures::Decoded want = fixtures::DecodeJPEG(jpeg.data(), jpeg.size());
    ASSERT_TRUE(want.ok);
    CDIBitmap b;
    std::string reason;
    ASSERT_EQ(0, JPEG2Image(jpeg.data(), jpeg.size(), &b, &reason));
    EXPECT_EQ("Successful", reason);
    ASSERT_EQ(37, b.GetWidth());
    ASSERT_EQ(21, b.GetHeight());
    EXPECT_EQ(components == 1 ? e8bitPalettized : e32bitARGB, b.GetPixelFormat());
    // A grey result is palettized with a 256-entry ramp, so each pixel's index equals its grey
    // level.
    if (components == 1) { EXPECT_EQ(256, b.GetNumColours()); }
    for (int y = 0; y < 21; ++y)
      for (int x = 0; x < 37; ++x) {
        // Points into the decoder's interleaved buffer; for RGB, pixel (2, 1) starts at (1 * 37 +
        // 2) * 3 = 117.
        const uint8_t* w = want.pixels.data() + (size_t(y) * 37 + x) * components;
        // RGB is packed as 0x00RRGGBB because the reader leaves the alpha byte at 0, and Pixel
        // returns that byte as the top eight bits.
        const uint32_t expected =
            components == 1 ? w[0] : (uint32_t(w[0]) << 16 | uint32_t(w[1]) << 8 | w[2]);  // alpha 0
        ASSERT_EQ(expected, Pixel(b, x, y)) << x << "," << y;
      }
  }

  const Bytes cmyk = fixtures::MakeJPEG(8, 8, 4, JCS_CMYK, Wave);
  CDIBitmap b;
  std::string reason;
  EXPECT_EQ(-1, JPEG2Image(cmyk.data(), cmyk.size(), &b, &reason));
  // The refusal reason names the component count and the colour space number exactly as libjpeg
  // reports them.
  EXPECT_EQ("Unknown format output_components = 4, out_color_space = 4", reason);

  // The arguments are quality 90, not progressive, and arithmetic coding on; only the status is
  // checked, not the reason.
  const Bytes arith = fixtures::MakeJPEG(8, 8, 3, JCS_RGB, Wave, 90, false, true);
  EXPECT_EQ(-1, JPEG2Image(arith.data(), arith.size(), &b, &reason));
}

TEST(JPEG, DamagedStreams) {
  // The stream is progressive, so a cut after the header still leaves some complete scans.
  const Bytes good = fixtures::MakeJPEG(64, 48, 3, JCS_RGB, Wave, 90, true);
  struct Row {
    const char* name;
    Bytes data;
    int status;
  } rows[] = {
      {"cut after the header", Bytes(good.begin(), good.begin() + good.size() / 3), 0},
      {"cut inside the header", Bytes(good.begin(), good.begin() + 40), -1},
      {"only SOI", Bytes{0xFF, 0xD8}, -1},
  };
  // A stream cut after its header must still return 0, so the reader accepts a partial image. A
  // cut inside the header, or a lone SOI marker, gives -1. Passing nullptr for the reason is
  // allowed.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CDIBitmap b;
    EXPECT_EQ(row.status, JPEG2Image(row.data.data(), row.data.size(), &b, nullptr));
  }
}

// Finds the SOF0 (or SOF2) segment and writes a new size into it.
Bytes WithJPEGSize(Bytes jpeg, int w, int h) {
  // Starts at 2 to skip SOI. The bound i + 9 < size keeps every write, up to i + 8, inside the
  // data.
  for (size_t i = 2; i + 9 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
      // In a SOF segment the marker is followed by a two-byte length, one precision byte, then the
      // height and width, each big-endian.
      jpeg[i + 5] = uint8_t(h >> 8);
      jpeg[i + 6] = uint8_t(h);
      jpeg[i + 7] = uint8_t(w >> 8);
      jpeg[i + 8] = uint8_t(w);
      // Only the first SOF0 or SOF2 found is rewritten.
      break;
    }
  return jpeg;
}

// The signature (8 bytes), the chunk length (4) and "IHDR" (4) put the data at 16. Width and
// height are its first 8 bytes. The CRC covers the type plus 13 data bytes, which is 17 bytes from
// offset 12, and it is stored at 16 + 13 = 29.
Bytes WithPNGSize(Bytes png, uint32_t w, uint32_t h) {
  // IHDR data at 16, its CRC (over type and data) at 29.
  const uint8_t size[8] = {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w),
                           uint8_t(h >> 24), uint8_t(h >> 16), uint8_t(h >> 8), uint8_t(h)};
  std::copy(size, size + 8, png.begin() + 16);
  // zlib's crc32 seeded with 0 is the same CRC that PNG uses, so the rewritten header still passes
  // its check.
  const uLong crc = crc32(0, png.data() + 12, 17);
  for (int i = 0; i < 4; ++i) png[29 + i] = uint8_t(crc >> (24 - 8 * i));
  return png;
}

TEST(Limits, HugeHeadersAreRefusedBeforeAnyPixelMemory) {
  const Bytes rgb = fixtures::MakeJPEG(16, 16, 3, JCS_RGB, Wave);
  // 60000 x 60000 is 3.6 billion pixels, which the reader must refuse from the header alone with
  // kStatusNoData.
  const Bytes jpeg = WithJPEGSize(rgb, 60000, 60000);
  const Bytes widest = WithJPEGSize(rgb, 65535, 65535);  // past the format's own limit
  fixtures::PNGSpec spec;
  spec.ct = 2;
  // The colour type 2 image is filled with the value 7 and then given a 65535 x 65535 header with
  // a valid CRC.
  const Bytes png = WithPNGSize(fixtures::MakePNG(spec, [](int, int, int) { return 7u; }), 65535, 65535);
  CDIBitmap b;
  EXPECT_EQ(kStatusNoData, JPEG2Image(jpeg.data(), jpeg.size(), &b, nullptr));
  // Only a nonzero status is required here, not a particular one.
  EXPECT_NE(0, JPEG2Image(widest.data(), widest.size(), &b, nullptr));
  EXPECT_EQ(kStatusNoData, PNG2Image(png.data(), png.size(), &b, false));
  // The same bitmap has gone through all three refusals and still has no pixel buffer.
  EXPECT_EQ(nullptr, b.GetPixels());  // refused from the header: no pixel memory was made

  // The limit is a setting.
  setenv("ImageMaxPixels", "100", 1);
  // 10 x 11 = 110 pixels: a limit of 100 refuses it, while a limit of 110 accepts it, so the limit
  // is inclusive.
  const Bytes small = fixtures::MakeJPEG(10, 11, 3, JCS_RGB, Wave);
  EXPECT_EQ(kStatusNoData, JPEG2Image(small.data(), small.size(), &b, nullptr));
  setenv("ImageMaxPixels", "110", 1);
  EXPECT_EQ(0, JPEG2Image(small.data(), small.size(), &b, nullptr));
  // Cleared so later tests run with the default limit.
  unsetenv("ImageMaxPixels");
}

TEST(JPEG, WriterOutputDecodesToTheBitmap) {
  CDIBitmap b;
  ASSERT_TRUE(b.AllocatePixels(40, 30, e32bitARGB));
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) b.SetPixel(x, y, uint8_t(x * 6), uint8_t(y * 8), uint8_t(128), uint8_t(x));
  std::string reason;
  ZQHandle h = Image2JPEG(&b, 100, &reason, true);
  ASSERT_NE(ZQHandle(0), h);
  EXPECT_EQ("Successful", reason);
  // The handle is sized first, then copied out with ZQHandleToPtr, then disposed.
  Bytes jpeg(ZQGetHandleSizeEx(h));
  size_t len = jpeg.size();
  ZQHandleToPtr(h, jpeg.data(), &len);
  ZQDispose(&h);
  EXPECT_EQ(eJPEG, ZQGetGraphicsInfo(jpeg.data(), jpeg.size(), nullptr, 0, 0));  // JFIF
  const fixtures::Decoded d = fixtures::DecodeJPEG(jpeg.data(), jpeg.size());
  ASSERT_TRUE(d.ok);
  ASSERT_EQ(40, d.width);
  ASSERT_EQ(3, d.components);
  double err = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      const uint8_t* p = d.pixels.data() + (size_t(y) * 40 + x) * 3;
      err += std::abs(p[0] - x * 6) + std::abs(p[1] - y * 8) + std::abs(p[2] - 128);
    }
  // This is the mean absolute error over 40 * 30 * 3 = 3600 samples, and it must stay under 3
  // levels.
  EXPECT_LT(err / (40 * 30 * 3), 3.0);

  CDIBitmap pal;
  ASSERT_TRUE(pal.AllocatePixels(4, 4, e8bitPalettized));
  // A palettized bitmap yields a zero handle and a reason rather than a stream.
  EXPECT_EQ(ZQHandle(0), Image2JPEG(&pal, 50, &reason, true));
  EXPECT_EQ("Only save the RGB color mode Image to JPEG", reason);
}

// ---- PNG ------------------------------------------------------------------------

unsigned Sample(int x, int y, int c, int depth) {
  // A mask of depth bits; depth 4 gives 15.
  const unsigned max = (1u << depth) - 1;
  // The coordinates and channel are mixed and then masked, so every result is a valid sample at
  // that depth.
  return unsigned((x * 5 + y * 3 + c * 7) * 2654435761u >> 7) & max;
}

// Rounds to the nearest integer, with halves going away from zero, so compose rounds instead of
// truncating.
long Div(double num, double den) { return std::lround(num / den); }

// What the reader must make of pixel (x, y), worked out from the samples.
uint32_t ExpectedPNGPixel(const fixtures::PNGSpec& s, int x, int y) {
  const int d = s.depth;
  const unsigned max = (1u << d) - 1;
  auto to8 = [&](unsigned v) -> unsigned {
    // 16-bit samples keep their high byte, and depths under 8 are scaled with truncation; depth 2,
    // value 2 gives 2 * 255 / 3 = 170.
    return d == 16 ? v >> 8 : d == 8 ? v : unsigned(v * 255 / max);
  };
  auto compose = [&](unsigned fg, unsigned a, unsigned bg) -> unsigned {
    // Blends fg over bg at the source depth with rounding; at depth 8, fg 200 with alpha 128 over
    // 0 gives round(200 * 128 / 255) = 100. A 16-bit result then keeps only its high byte.
    const long v = Div(double(fg) * a + double(bg) * (max - a), double(max));
    return d == 16 ? unsigned(v) >> 8 : unsigned(v);
  };
  auto argb = [](unsigned a, unsigned r, unsigned g, unsigned b) {
    return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
  };
  const unsigned v0 = Sample(x, y, 0, d), v1 = Sample(x, y, 1, d), v2 = Sample(x, y, 2, d),
                 v3 = Sample(x, y, 3, d);
  switch (s.ct) {
    case 0:
      // Grey without a key stays palettized, and the index is the raw sample (its high byte at
      // depth 16), matching the ramp checked at 239.
      if (!s.trnsKey) return d == 16 ? v0 >> 8 : v0;
      // With a key the image becomes ARGB, and only pixels whose grey equals the key are fully
      // transparent.
      return argb(v0 == s.key.gray ? 0 : 255, to8(v0), to8(v0), to8(v0));
    case 2:
      // Alpha is 0 only when all three channels equal the key.
      return argb(!s.trnsKey || v0 != s.key.red || v1 != s.key.green || v2 != s.key.blue ? 255 : 0,
                  to8(v0), to8(v1), to8(v2));
    case 3: {
      // The same modulo the generator applies, so indexes stay inside the palette.
      const unsigned i = v0 % s.palette.size();
      // Without tRNS the result is the palette index. With tRNS it is the colour of that entry,
      // and entries beyond the alpha list are opaque.
      if (s.trnsAlpha.empty()) return i;
      const png_color& c = s.palette[i];
      return argb(i < s.trnsAlpha.size() ? s.trnsAlpha[i] : 255, c.red, c.green, c.blue);
    }
    // Grey plus alpha is composited over bKGD, or over black when there is none, and stays
    // palettized.
    case 4: return compose(v0, v1, s.bkgd ? s.background.gray : 0);
    case 6:
      // RGBA is composited the same way per channel, and the result is always opaque.
      return argb(255, compose(v0, v3, s.bkgd ? s.background.red : 0),
                  compose(v1, v3, s.bkgd ? s.background.green : 0),
                  compose(v2, v3, s.bkgd ? s.background.blue : 0));
  }
  // Not reached for the colour types listed in the test.
  return 0;
}

TEST(PNG, EveryColourTypeAndDepth) {
  struct Row {
    int ct, depth;
  } kinds[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1}, {3, 2},
               {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};
  for (const Row& k : kinds)
    for (int variant = 0; variant < 4; ++variant) {  // bit 0: transparency or background, bit 1: interlaced
      fixtures::PNGSpec s;
      s.width = 13;
      s.height = 7;
      s.ct = k.ct;
      s.depth = k.depth;
      s.interlace = variant & 2;
      const bool extra = variant & 1;
      if (k.ct == 3) {
        // The palette is capped at 200 entries, so depth 8 gets 200 rather than 256, and samples
        // are reduced modulo its size.
        for (int i = 0; i < (1 << k.depth) && i < 200; ++i)
          s.palette.push_back({uint8_t(i * 3), uint8_t(255 - i), uint8_t(i * 7)});
        // With these alphas index 0 is transparent, index 1 is half transparent, and all higher
        // indexes are opaque.
        if (extra) s.trnsAlpha = {0, 128};
      } else if (extra && (k.ct == 0 || k.ct == 2)) {
        s.trnsKey = true;
        // The key is taken from the samples at (1, 1), so at least that pixel matches it and turns
        // transparent.
        s.key.gray = uint16_t(Sample(1, 1, 0, k.depth));
        s.key.red = uint16_t(Sample(1, 1, 0, k.depth));
        s.key.green = uint16_t(Sample(1, 1, 1, k.depth));
        s.key.blue = uint16_t(Sample(1, 1, 2, k.depth));
      } else if (extra) {
        s.bkgd = true;
        const unsigned max = (1u << k.depth) - 1;
        // At depth 8 these background values are grey 170, red 85, green 255 and blue 51.
        s.background.gray = uint16_t(max * 2 / 3);
        s.background.red = uint16_t(max / 3);
        s.background.green = uint16_t(max);
        s.background.blue = uint16_t(max / 5);
      }
      SCOPED_TRACE(testing::Message() << "type " << k.ct << " depth " << k.depth << " variant " << variant);
      const Bytes png = fixtures::MakePNG(s, [&](int x, int y, int c) {
        return k.ct == 3 ? Sample(x, y, c, k.depth) % unsigned(s.palette.size()) : Sample(x, y, c, k.depth);
      });
      ASSERT_EQ(ePNG, ZQGetGraphicsInfo(png.data(), png.size(), nullptr, 0, 0));
      CDIBitmap b;
      ASSERT_EQ(0, ZQGraphicsConvert(png.data(), png.size(), ePNG, &b));
      // ARGB output comes from the RGB and RGBA types, or from any tRNS data; every other case
      // gives 8-bit palettized.
      const bool argb = k.ct == 2 || k.ct == 6 || s.trnsKey || !s.trnsAlpha.empty();
      ASSERT_EQ(argb ? e32bitARGB : e8bitPalettized, b.GetPixelFormat());
      EXPECT_EQ(argb ? 8 : 0, b.GetAlphaChannelBitsUsed());
      if (!argb && k.ct != 3) {
        // The grey ramp has 2^depth entries with the depth capped at 8; depth 2 gives 4 entries
        // and depth 16 gives 256.
        const int ramp = 1 << (k.depth > 8 ? 8 : k.depth);
        EXPECT_EQ(ramp, b.GetNumColours());
      }
      // The PNG palette is copied into the bitmap's colour entries.
      if (k.ct == 3 && !argb) { EXPECT_EQ(s.palette[1].green, b.GetColourEntry(1).Green); }
      for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
          ASSERT_EQ(ExpectedPNGPixel(s, x, y), Pixel(b, x, y)) << x << "," << y;
    }
}

TEST(PNG, DamagedFiles) {
  fixtures::PNGSpec s;
  s.ct = 2;
  // A default 4 x 3 RGB image, 8 bits deep, whose red channel follows x.
  const Bytes good = fixtures::MakePNG(s, [](int x, int, int) { return unsigned(x); });
  Bytes badCrc = good;
  // Byte 30 lies inside the IHDR CRC, which occupies bytes 29 to 32.
  badCrc[30] ^= 1;
  struct Row {
    const char* name;
    Bytes data;
    int status;
  } rows[] = {
      {"cut in the image data", Bytes(good.begin(), good.end() - 20), -1},
      {"cut in the header", Bytes(good.begin(), good.begin() + 20), -1},
      {"header CRC", badCrc, -1},
      {"zero width", WithPNGSize(good, 0, 3), -1},
  };
  // Every damaged file, including a zero width with a correct CRC, must give -1.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CDIBitmap b;
    EXPECT_EQ(row.status, PNG2Image(row.data.data(), row.data.size(), &b, false));
  }
}

}  // namespace
