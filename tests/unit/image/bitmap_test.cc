// The bitmap model: palettes, conversions and MakeClip.
#include <gtest/gtest.h>

#include "image/bitmap.h"
#include "image_fixtures.h"

namespace {

using fixtures::Pixel;

TEST(Bitmap, LayoutAndPalettes) {
  CDIBitmap b;
  EXPECT_EQ(nullptr, b.GetRowPtr(0));
  EXPECT_EQ(-1, b.GetTransparentIndex());
  struct Row {
    int w;
    tZQPixelFormat f;
    int rowBytes;
  } rows[] = {{1, e1bitMonochrome, 4}, {33, e1bitMonochrome, 8}, {5, e8bitPalettized, 8},
              {3, e32bitARGB, 12}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.w);
    ASSERT_TRUE(b.AllocatePixels(r.w, 2, r.f));
    EXPECT_EQ(r.rowBytes, b.GetRowBytes());
    EXPECT_EQ(uint32_t(r.rowBytes * 2), b.GetTotalBytes());
  }
  // 70000 × 70000 × 4 bytes is about 19.6 GB.
  EXPECT_FALSE(b.AllocatePixels(70000, 70000, e32bitARGB));  // over 4 GB
  EXPECT_FALSE(b.AllocatePixels(-1, 2, e32bitARGB));
  EXPECT_FALSE(b.AllocatePixels(1, 1, tZQPixelFormat(3)));

  // Indexes outside 0..255 are ignored, so the count stays 0; setting entry 9 raises the count to
  // 10.
  b.SetNumColours(0);
  b.SetColourEntry(256, 1, 2, 3);
  b.SetColourEntry(-1, 1, 2, 3);
  EXPECT_EQ(0, b.GetNumColours());
  b.SetColourEntry(9, 1, 2, 3);
  EXPECT_EQ(10, b.GetNumColours());

  // 2 bits give 4 grays evenly spaced over 0..255 in steps of 255/3 = 85; 8 bits give entry n = n.
  b.InitColourTableToGrayRamp(2);
  EXPECT_EQ(4, b.GetNumColours());
  EXPECT_EQ(85, b.GetColourEntry(1).Red);
  EXPECT_EQ(255, b.GetColourEntry(3).Blue);
  b.InitColourTableToGrayRamp(8);
  EXPECT_EQ(256, b.GetNumColours());
  EXPECT_EQ(254, b.GetColourEntry(254).Green);
  b.InitColourTableToRainbow();
  // 216 entries form a 6×6×6 cube with index r·36 + g·6 + b and steps of 51, so index 157 is (204,
  // 102, 51); entry 216 lies outside the cube.
  EXPECT_EQ(217, b.GetNumColours());
  EXPECT_EQ(51 * 4, b.GetColourEntry(4 * 36 + 2 * 6 + 1).Red);
  EXPECT_EQ(51 * 2, b.GetColourEntry(4 * 36 + 2 * 6 + 1).Green);
  EXPECT_EQ(51, b.GetColourEntry(4 * 36 + 2 * 6 + 1).Blue);
  EXPECT_EQ(192, b.GetColourEntry(216).Red);
}

TEST(Bitmap, PixelAccessorsRefuseOutsideAndOtherFormats) {
  CDIBitmap b;
  ASSERT_TRUE(b.AllocatePixels(3, 2, e32bitARGB));
  // The 32-bit value reads as 0xAARRGGBB: alpha 0x11, red 0x22, green 0x33, blue 0x44; pixel 2 of
  // the row starts at byte 8.
  EXPECT_TRUE(b.SetPixel(2, 1, uint32_t(0x11223344)));
  uint8_t r, g, bl, a;
  ASSERT_TRUE(b.GetPixel(2, 1, &r, &g, &bl, &a));
  EXPECT_EQ(0x22, r);
  EXPECT_EQ(0x44, bl);
  EXPECT_EQ(0x44, b.GetRowPtr(1)[8]);  // memory order B, G, R, A
  // x = 3 and y = 2 lie just outside the 3×2 bitmap.
  EXPECT_FALSE(b.SetPixel(3, 0, uint32_t(0)));
  EXPECT_FALSE(b.SetPixel(0, 2, uint32_t(0)));
  EXPECT_FALSE(b.SetPixel(0, 0, uint8_t(1)));  // palettized accessor on ARGB
}

TEST(Bitmap, Conversions) {
  CDIBitmap p;
  ASSERT_TRUE(p.AllocatePixels(2, 1, e8bitPalettized));
  p.SetColourEntry(0, 10, 20, 30);
  p.SetColourEntry(1, 40, 50, 60);
  p.GetRowPtr(0)[0] = 1;
  p.GetRowPtr(0)[1] = 0;
  p.SetTransparentIndex(1);
  ASSERT_TRUE(p.ConvertToNewPixelFormat(e32bitARGB));
  EXPECT_EQ(e32bitARGB, p.GetPixelFormat());
  // Pixel 0 has index 1, the transparent one, so its colour is (40, 50, 60) = 0x28323C; the
  // transparent colour keeps that entry.
  EXPECT_EQ(0x0028323Cu, Pixel(p, 0, 0));  // alpha 0
  EXPECT_EQ(0x000A141Eu, Pixel(p, 1, 0));
  EXPECT_EQ(40, p.GetTransparentColour().Red);
  // Back to a palette through the quantizer: two colours kept.
  ASSERT_TRUE(p.ConvertToNewPixelFormat(e8bitPalettized));
  EXPECT_EQ(e8bitPalettized, p.GetPixelFormat());
  EXPECT_EQ(2, p.GetNumColours());

  CDIBitmap m;
  ASSERT_TRUE(m.AllocatePixels(9, 1, e1bitMonochrome));
  m.ClearPixels();
  m.SetPixel(0, 0, 1);
  m.SetPixel(8, 0, 1);
  // The copy keeps m unchanged for the 8-bit conversion that follows.
  EXPECT_FALSE(CDIBitmap(m).ConvertToNewPixelFormat(e32bitARGB));  // monochrome cannot widen
  ASSERT_TRUE(m.ConvertToNewPixelFormat(e8bitPalettized));
  // In the 8-bit result set bits become 254 and clear bits 0, on a 256-entry gray palette.
  EXPECT_EQ(254u, Pixel(m, 0, 0));
  EXPECT_EQ(0u, Pixel(m, 1, 0));
  EXPECT_EQ(254u, Pixel(m, 8, 0));
  EXPECT_TRUE(m.IsGrayScale());
  EXPECT_EQ(256, m.GetNumColours());
}

TEST(Bitmap, MakeClip) {
  CDIBitmap argb;
  ASSERT_TRUE(argb.AllocatePixels(5, 4, e32bitARGB));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) argb.SetPixel(x, y, uint32_t(y * 16 + x));
  argb.SetAlphaChannelBitsUsed(8);
  struct Row {
    const char* name;
    ZQRect r;
    bool ok;
  } rows[] = {
      {"inside", {1, 2, 3, 5}, true},       {"whole", {0, 0, 4, 5}, true},
      {"left < 0", {0, -1, 2, 2}, false},   {"top < 0", {-1, 0, 2, 2}, false},
      {"right > width", {0, 0, 2, 6}, false}, {"bottom > height", {0, 0, 5, 2}, false},
      {"empty", {1, 1, 1, 3}, false},        {"inverted", {2, 3, 3, 1}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CDIBitmap clip;
    ASSERT_EQ(row.ok, clip.MakeClip(&argb, &row.r, false));
    if (!row.ok) continue;
    ASSERT_EQ(row.r.right - row.r.left, clip.GetWidth());
    ASSERT_EQ(row.r.bottom - row.r.top, clip.GetHeight());
    EXPECT_EQ(8, clip.GetAlphaChannelBitsUsed());
    for (int y = 0; y < clip.GetHeight(); ++y)
      for (int x = 0; x < clip.GetWidth(); ++x)
        EXPECT_EQ(Pixel(argb, row.r.left + x, row.r.top + y), Pixel(clip, x, y));
  }

  // Monochrome: the clip's first pixel is the top bit of its first byte,
  // or widened to indexes 254 and 0.
  CDIBitmap mono;
  ASSERT_TRUE(mono.AllocatePixels(20, 2, e1bitMonochrome));
  mono.ClearPixels();
  // The pattern on row 1 starts 0,1,0,0,1,0, with no fixed period; lefts 0..11 start the clip at
  // every bit position within a byte and in the next byte.
  for (int x = 0; x < 20; ++x) mono.SetPixel(x, 1, (x * 7 + x / 3) % 2);
  for (int left = 0; left < 12; ++left) {
    SCOPED_TRACE(left);
    const ZQRect r{1, left, 2, 20};
    CDIBitmap bits, wide;
    ASSERT_TRUE(bits.MakeClip(&mono, &r, false));
    ASSERT_TRUE(wide.MakeClip(&mono, &r, true));
    EXPECT_EQ(e1bitMonochrome, bits.GetPixelFormat());
    EXPECT_EQ(e8bitPalettized, wide.GetPixelFormat());
    EXPECT_TRUE(wide.IsGrayScale());
    for (int x = 0; x < 20 - left; ++x) {
      // got starts at -1, so a GetPixel that writes nothing fails the check.
      int want = 0, got = -1;
      mono.GetPixel(left + x, 1, &want);
      bits.GetPixel(x, 0, &got);
      EXPECT_EQ(want, got) << x;
      EXPECT_EQ(want ? 254u : 0u, Pixel(wide, x, 0)) << x;
    }
  }
}

}  // namespace
