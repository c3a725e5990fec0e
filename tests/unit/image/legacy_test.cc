// The legacy readers (GIF, PCX, DCX, BMP, PICT) and the colour quantizer:
// fixtures checked against Pillow and ImageMagick (legacy_fixtures.h, made
// by tools/gen_legacy_image_fixtures.py), the readers' edge cases, their
// bounds, and the faults mended.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "image/bmpreader.h"
#include "image/gifreader.h"
#include "image/graphics.h"
#include "image/pcxreader.h"
#include "image/pictreader.h"
#include "image/pixelrows.h"
#include "image/scaled.h"
#include "legacy_fixtures.h"

namespace {

typedef std::vector<uint8_t> Bytes;

void Put16LE(Bytes& b, unsigned v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void Put32LE(Bytes& b, uint32_t v) {
  Put16LE(b, v & 0xFFFF);
  Put16LE(b, v >> 16);
}
void Put16BE(Bytes& b, unsigned v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}
void PutRect(Bytes& b, int t, int l, int bo, int r) {
  Put16BE(b, unsigned(t));
  Put16BE(b, unsigned(l));
  Put16BE(b, unsigned(bo));
  Put16BE(b, unsigned(r));
}

// RGB of a pixel of any format (monochrome through entries 0 and 1).
void RGBAt(const CDIBitmap& b, int x, int y, uint8_t rgb[3]) {
  const uint8_t* row = b.GetRowPtr(y);
  switch (b.GetPixelFormat()) {
    case e32bitARGB:
      rgb[0] = row[4 * x + 2];
      rgb[1] = row[4 * x + 1];
      rgb[2] = row[4 * x];
      return;
    case e8bitPalettized: {
      const COLORENTRY& e = b.GetColourEntry(row[x]);
      rgb[0] = e.Red, rgb[1] = e.Green, rgb[2] = e.Blue;
      return;
    }
    case e1bitMonochrome: {
      const COLORENTRY& e = b.GetColourEntry((row[x >> 3] >> (7 - (x & 7))) & 1);
      rgb[0] = e.Red, rgb[1] = e.Green, rgb[2] = e.Blue;
      return;
    }
  }
}

// ---- Fixtures against the independent decoders ---------------------------------

TEST(Legacy, FixturesMatchTheOracles) {
  for (const legacy::Fixture& f : legacy::kFixtures) {
    SCOPED_TRACE(f.name);
    const int format = ZQGetGraphicsInfo(f.data, f.size, nullptr, 0, 0);
    EXPECT_EQ(f.format, format);
    CDIBitmap b;
    ASSERT_EQ(0, ZQGraphicsConvert(f.data, f.size, format, &b));
    ASSERT_EQ(f.width, b.GetWidth());
    ASSERT_EQ(f.height, b.GetHeight());
    EXPECT_EQ(f.pixelFormat, b.GetPixelFormat());
    int bad = 0;
    for (int y = 0; y < f.height; ++y)
      for (int x = 0; x < f.width; ++x) {
        uint8_t rgb[3];
        RGBAt(b, x, y, rgb);
        const uint8_t* want = f.rgb + 3 * (size_t(y) * f.width + x);
        if (std::memcmp(rgb, want, 3) != 0 && bad++ < 3)
          ADD_FAILURE() << f.oracle << " differs at (" << x << ", " << y << "): ours " << int(rgb[0])
                        << "," << int(rgb[1]) << "," << int(rgb[2]) << " theirs " << int(want[0])
                        << "," << int(want[1]) << "," << int(want[2]);
      }
    EXPECT_EQ(0, bad);
    // Widening (monochrome through its palette) keeps every colour.
    CDIBitmap wide(b);
    ASSERT_TRUE(wide.WidenToARGB());
    for (int y = 0; y < f.height; ++y)
      for (int x = 0; x < f.width; ++x) {
        uint8_t a[3], c[3];
        RGBAt(b, x, y, a);
        RGBAt(wide, x, y, c);
        ASSERT_EQ(0, std::memcmp(a, c, 3));
      }
  }
}

// The scale, crop and thumbnail road accepts every legacy format, the
// monochrome ones included (a fault mended: they were refused).
TEST(Legacy, ScaledAndCroppedFromEveryFormat) {
  for (const legacy::Fixture& f : legacy::kFixtures) {
    SCOPED_TRACE(f.name);
    size_t len = f.size;
    unsigned char* scaled = CreateScaledImage(8, 6, f.data, &len, 0);
    ASSERT_NE(nullptr, scaled);
    EXPECT_EQ(eJPEG, ZQGetGraphicsInfo(scaled, len, nullptr, 0, 0));
    ZQDisposPtr(scaled);
    len = f.size;
    unsigned char* cropped = CreateCroppedImage(1, 1, f.width - 1, f.height - 1, f.data, &len, 0);
    ASSERT_NE(nullptr, cropped);
    ZQDisposPtr(cropped);
  }
}

TEST(Legacy, MonochromeWidensThroughItsTwoEntries) {
  CDIBitmap m;
  ASSERT_TRUE(m.AllocatePixels(10, 2, e1bitMonochrome));
  m.ClearPixels();
  m.SetColourEntry(0, 10, 20, 30);
  m.SetColourEntry(1, 200, 100, 50);
  ASSERT_TRUE(m.SetPixel(9, 1, 1));
  EXPECT_FALSE(CDIBitmap(m).ConvertToNewPixelFormat(e32bitARGB));  // still refused here
  ASSERT_TRUE(m.WidenToARGB());
  uint32_t v = 0;
  ASSERT_TRUE(m.GetPixel(9, 1, &v));
  EXPECT_EQ(0x00C86432u, v);
  ASSERT_TRUE(m.GetPixel(0, 0, &v));
  EXPECT_EQ(0x000A141Eu, v);
}

// ---- GIF -----------------------------------------------------------------------

// A GIF of literal codes: min code size s, the pixels, clear before the
// table would grow past 12 bits.
Bytes LZW(const std::vector<int>& pixels, int s, bool eof = true) {
  Bytes out;
  uint32_t bits = 0;
  int nbits = 0;
  auto emit = [&](int code, int size) {
    bits |= uint32_t(code) << nbits;
    nbits += size;
    while (nbits >= 8) {
      out.push_back(uint8_t(bits));
      bits >>= 8;
      nbits -= 8;
    }
  };
  const int clear = 1 << s;
  int size = s + 1, free = clear + 2;
  bool first = true;
  emit(clear, size);
  for (int p : pixels) {
    emit(p, size);
    if (first) {
      first = false;
      continue;
    }
    if (free < 4096) ++free;
    if (free >= (1 << size) && size < 12) ++size;
  }
  if (eof) emit(clear + 1, size);
  if (nbits > 0) out.push_back(uint8_t(bits));
  Bytes blocks{uint8_t(s)};
  for (size_t i = 0; i < out.size(); i += 255) {
    const size_t n = std::min<size_t>(255, out.size() - i);
    blocks.push_back(uint8_t(n));
    blocks.insert(blocks.end(), out.begin() + long(i), out.begin() + long(i + n));
  }
  blocks.push_back(0);
  return blocks;
}

struct GIFSpec {
  int w = 4, h = 3;
  int globalEntries = 4;  // 0: no global table
  int localEntries = 0;
  bool interlaced = false;
  int minCodeSize = 2;
  std::vector<int> pixels;
  std::vector<uint8_t> localTable;  // overrides the generated local table
};

Bytes MakeGIF(const GIFSpec& s) {
  Bytes g{'G', 'I', 'F', '8', '9', 'a'};
  Put16LE(g, unsigned(s.w));
  Put16LE(g, unsigned(s.h));
  auto code = [](int n) {
    int c = 0;
    while ((2 << c) < n) ++c;
    return c;
  };
  g.push_back(uint8_t(s.globalEntries ? 0x80 | code(s.globalEntries) : 0));
  g.push_back(0);
  g.push_back(0);
  if (s.globalEntries)
    for (int i = 0; i < (2 << code(s.globalEntries)); ++i) {
      g.push_back(uint8_t(i * 40));
      g.push_back(uint8_t(255 - i * 40));
      g.push_back(uint8_t(i * 7));
    }
  // An application extension, walked over.
  const char ext[] = "\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00";
  g.insert(g.end(), ext, ext + sizeof ext - 1);
  g.push_back(0x2C);
  Put16LE(g, 0);
  Put16LE(g, 0);
  Put16LE(g, unsigned(s.w));
  Put16LE(g, unsigned(s.h));
  uint8_t packed = s.interlaced ? 0x40 : 0;
  if (s.localEntries) packed = uint8_t(packed | 0x80 | code(s.localEntries));
  g.push_back(packed);
  if (!s.localTable.empty()) {
    g.insert(g.end(), s.localTable.begin(), s.localTable.end());
  } else if (s.localEntries) {
    for (int i = 0; i < (2 << code(s.localEntries)); ++i) {
      g.push_back(uint8_t(250 - i));
      g.push_back(uint8_t(i));
      g.push_back(uint8_t(100));
    }
  }
  std::vector<int> pixels = s.pixels;
  if (pixels.empty())
    for (int i = 0; i < s.w * s.h; ++i) pixels.push_back(i % 4);
  const Bytes data = LZW(pixels, s.minCodeSize);
  g.insert(g.end(), data.begin(), data.end());
  g.push_back(0x3B);
  while (g.size() < 64) g.push_back(0);  // 63 bytes or less are not decoded
  return g;
}

TEST(LegacyGIF, ShortFilesAreNotDecoded) {
  GIFSpec s;
  Bytes g = MakeGIF(s);
  CDIBitmap b;
  EXPECT_EQ(0, GIF2Image(g.data(), g.size(), &b));
  EXPECT_EQ(-1, GIF2Image(g.data(), 63, &b));
  EXPECT_EQ(-1, ZQGraphicsConvert("GIF89a", 6, eLzwGIF, &b));
}

TEST(LegacyGIF, MinimumCodeSize) {
  for (int s : {2, 8, 9}) {
    SCOPED_TRACE(s);
    GIFSpec spec;
    spec.minCodeSize = s;
    Bytes g = MakeGIF(spec);
    CDIBitmap b;
    EXPECT_EQ(0, GIF2Image(g.data(), g.size(), &b));
    uint8_t v = 9;
    EXPECT_TRUE(b.GetPixel(3, 2, &v));
    EXPECT_EQ(3, v);
  }
  for (int s : {1, 10}) {
    GIFSpec spec;
    Bytes g = MakeGIF(spec);
    // The minimum code size byte follows the descriptor and the table.
    const size_t at = 13 + 12 + 19 + 10;
    ASSERT_EQ(2, g[at]);
    g[at] = uint8_t(s);
    CDIBitmap b;
    EXPECT_EQ(-3, GIF2Image(g.data(), g.size(), &b));
  }
}

TEST(LegacyGIF, TablesAndTransparentIndex) {
  {  // A two-entry global table: palettized.
    GIFSpec s;
    s.globalEntries = 2;
    s.pixels = std::vector<int>(12, 1);
    Bytes g = MakeGIF(s);
    CDIBitmap b;
    ASSERT_EQ(0, GIF2Image(g.data(), g.size(), &b));
    EXPECT_EQ(e8bitPalettized, b.GetPixelFormat());
    EXPECT_EQ(0, b.GetTransparentIndex());
  }
  {  // A two-entry local table of equal entries: entry 0 is inverted.
    GIFSpec s;
    s.localEntries = 2;
    s.localTable = {200, 30, 128, 200, 30, 128};
    s.pixels = std::vector<int>(12, 1);
    Bytes g = MakeGIF(s);
    CDIBitmap b;
    ASSERT_EQ(0, GIF2Image(g.data(), g.size(), &b));
    EXPECT_EQ(e1bitMonochrome, b.GetPixelFormat());
    const COLORENTRY e0 = b.GetColourEntry(0), e1 = b.GetColourEntry(1);
    EXPECT_EQ(0, e0.Red);
    EXPECT_EQ(255, e0.Green);
    EXPECT_EQ(0, e0.Blue);
    EXPECT_EQ(200, e1.Red);
  }
  {  // No colour table at all: -4 at the first pixel.
    GIFSpec s;
    s.globalEntries = 0;
    Bytes g = MakeGIF(s);
    CDIBitmap b;
    EXPECT_EQ(-4, GIF2Image(g.data(), g.size(), &b));
  }
}

TEST(LegacyGIF, InterlacedRowOrder) {
  for (int h : {1, 2, 3, 5, 9, 17}) {
    SCOPED_TRACE(h);
    GIFSpec s;
    s.w = 2;
    s.h = h;
    s.globalEntries = 256;
    s.minCodeSize = 8;
    s.interlaced = true;
    std::vector<int> order;
    for (int pass = 0, base[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2}; pass < 4; ++pass)
      for (int y = base[pass]; y < h; y += step[pass]) order.push_back(y);
    for (int y : order) s.pixels.insert(s.pixels.end(), {y, y});
    Bytes g = MakeGIF(s);
    CDIBitmap b;
    ASSERT_EQ(0, GIF2Image(g.data(), g.size(), &b));
    for (int y = 0; y < h; ++y) {
      uint8_t v = 0;
      ASSERT_TRUE(b.GetPixel(1, y, &v));
      EXPECT_EQ(y, v);
    }
  }
}

TEST(LegacyGIF, WalkAndPalettesStayInsideTheData) {
  GIFSpec s;
  s.globalEntries = 256;
  s.minCodeSize = 8;
  Bytes g = MakeGIF(s);
  for (size_t n = 64; n < g.size(); ++n) {
    CDIBitmap b;
    const int status = GIF2Image(g.data(), n, &b);
    // (Cutting only the block terminator and the trailer loses nothing.)
    if (n + 2 < g.size()) {
      EXPECT_NE(0, status) << n;
    }
  }
  // An extension whose sub-blocks run past the end.
  Bytes walk(g.begin(), g.begin() + 13 + 768);
  walk.insert(walk.end(), {0x21, 0xFE, 0xFF, 1, 2, 3});
  walk.resize(900, 0x41);
  CDIBitmap b;
  EXPECT_EQ(-1, GIF2Image(walk.data(), walk.size(), &b));
}

// The decoder keeps its state per call: decodes on several threads at once
// give the same bitmap (a fault mended: the state was static).
TEST(LegacyGIF, DecodesRunOnSeveralThreads) {
  std::vector<Bytes> gifs;
  std::vector<CDIBitmap> want(4);
  for (int k = 0; k < 4; ++k) {
    GIFSpec s;
    s.w = 97 + k;
    s.h = 61;
    s.globalEntries = 256;
    s.minCodeSize = 8;
    s.interlaced = k & 1;
    for (int i = 0; i < s.w * s.h; ++i) s.pixels.push_back((i * (k + 3) / 7) % 256);
    gifs.push_back(MakeGIF(s));
    ASSERT_EQ(0, GIF2Image(gifs[k].data(), gifs[k].size(), &want[k]));
  }
  for (const legacy::Fixture& f : legacy::kFixtures)
    if (std::string(f.name) == "gif_pillow_lzw") gifs.push_back(Bytes(f.data, f.data + f.size));
  want.resize(gifs.size());
  ASSERT_EQ(0, GIF2Image(gifs.back().data(), gifs.back().size(), &want.back()));
  std::vector<std::thread> threads;
  std::vector<int> failures(gifs.size(), 0);
  for (size_t k = 0; k < gifs.size(); ++k)
    threads.emplace_back([&, k] {
      for (int round = 0; round < 50; ++round) {
        CDIBitmap b;
        if (GIF2Image(gifs[k].data(), gifs[k].size(), &b) != 0 ||
            b.GetTotalBytes() != want[k].GetTotalBytes() ||
            std::memcmp(b.GetPixels(), want[k].GetPixels(), b.GetTotalBytes()) != 0)
          ++failures[k];
      }
    });
  for (std::thread& t : threads) t.join();
  for (int f : failures) EXPECT_EQ(0, f);
}

// ---- BMP -----------------------------------------------------------------------

Bytes MakeBMP(int w, int h, int bits, uint32_t compression, const Bytes& pixels,
              const std::vector<uint32_t>& extra = {}, uint32_t headerSize = 40) {
  Bytes info;
  Put32LE(info, headerSize);
  Put32LE(info, uint32_t(w));
  Put32LE(info, uint32_t(h));
  Put16LE(info, 1);
  Put16LE(info, unsigned(bits));
  Put32LE(info, compression);
  Put32LE(info, uint32_t(pixels.size()));
  Put32LE(info, 0);
  Put32LE(info, 0);
  Put32LE(info, 0);
  Put32LE(info, 0);
  info.resize(headerSize, 0);
  for (uint32_t v : extra) Put32LE(info, v);
  Bytes f{'B', 'M'};
  Put32LE(f, uint32_t(14 + info.size() + pixels.size()));
  Put32LE(f, 0);
  Put32LE(f, uint32_t(14 + info.size()));
  f.insert(f.end(), info.begin(), info.end());
  f.insert(f.end(), pixels.begin(), pixels.end());
  return f;
}

TEST(LegacyBMP, SixteenBitMasks) {
  Bytes px;
  Put16LE(px, 0x7FFF);
  Put16LE(px, 0x001F);
  CDIBitmap b;
  Bytes f = MakeBMP(2, 1, 16, 0, px);
  ASSERT_EQ(0, BMP2Image(f.data(), f.size(), &b));
  uint32_t v = 0;
  ASSERT_TRUE(b.GetPixel(0, 0, &v));
  EXPECT_EQ(0x00F8F8F8u, v);  // 5-5-5: 31 becomes 248
  ASSERT_TRUE(b.GetPixel(1, 0, &v));
  EXPECT_EQ(0x000000F8u, v);
  // Bit fields 5-6-5.
  px.clear();
  Put16LE(px, 0xFFFF);
  Put16LE(px, 0x07E0);
  f = MakeBMP(2, 1, 16, 3, px, {0xF800, 0x07E0, 0x001F});
  ASSERT_EQ(0, BMP2Image(f.data(), f.size(), &b));
  ASSERT_TRUE(b.GetPixel(0, 0, &v));
  EXPECT_EQ(0x00F8FCF8u, v);
  ASSERT_TRUE(b.GetPixel(1, 0, &v));
  EXPECT_EQ(0x0000FC00u, v);
}

TEST(LegacyBMP, Refusals) {
  const Bytes px(64, 0);
  CDIBitmap b;
  Bytes f = MakeBMP(4, 4, 8, 0, px, {}, 108);
  EXPECT_EQ(kStatusMalformed, BMP2Image(f.data(), f.size(), &b));
  f = MakeBMP(4, 4, 8, 0, px, {}, 124);
  EXPECT_EQ(kStatusMalformed, BMP2Image(f.data(), f.size(), &b));
  f = MakeBMP(4, 4, 2, 0, px);
  EXPECT_EQ(kStatusBitCountUnsupported, BMP2Image(f.data(), f.size(), &b));
  // Unknown compressions (JPEG 4, PNG 5) and RLE of the wrong bit count.
  for (uint32_t c : {4u, 5u, 7u}) {
    f = MakeBMP(4, 4, 24, c, px);
    EXPECT_EQ(kStatusMalformed, BMP2Image(f.data(), f.size(), &b)) << c;
  }
  f = MakeBMP(4, 4, 24, 1, px);
  EXPECT_EQ(kStatusMalformed, BMP2Image(f.data(), f.size(), &b));
  // Rows that would pass the end of the data.
  f = MakeBMP(40, 40, 24, 0, px);
  EXPECT_EQ(kStatusMalformed, BMP2Image(f.data(), f.size(), &b));
  EXPECT_EQ(kStatusMalformed, BMP2Image(f.data(), 25, &b));
  // A palette of 2^32 - 1 entries claimed: a file keeps the entries before
  // its pixel offset, a headerless bitmap (no offset) is refused.
  f = MakeBMP(4, 4, 8, 0, px);
  f[14 + 32] = f[14 + 33] = f[14 + 34] = f[14 + 35] = 0xFF;
  EXPECT_EQ(0, BMP2Image(f.data(), f.size(), &b));
  const Bytes dib(f.begin() + 14, f.end());
  EXPECT_EQ(kStatusMalformed, BMP2Image(dib.data(), dib.size(), &b));
}

TEST(LegacyBMP, RunLengthStaysInsideRowsAndData) {
  // RLE8, 5 x 3: a run longer than the row, a delta past the right edge,
  // a literal past the row, a delta past the top, then nothing more.
  const Bytes rle = {200, 7, 0, 0, 0, 2, 250, 0, 3, 9, 0, 0, 0, 5, 1, 2, 3, 4, 5, 0, 0, 0, 2, 0, 250, 1, 1};
  Bytes f = MakeBMP(5, 3, 8, 1, rle);
  CDIBitmap b;
  ASSERT_EQ(0, BMP2Image(f.data(), f.size(), &b));
  uint8_t v = 0;
  ASSERT_TRUE(b.GetPixel(4, 2, &v));  // bottom row (stored first): the run, cut
  EXPECT_EQ(7, v);
  ASSERT_TRUE(b.GetPixel(0, 1, &v));  // the run after the delta fell off the row
  EXPECT_EQ(0, v);
  ASSERT_TRUE(b.GetPixel(4, 0, &v));  // top row: the literal, cut at the row end
  EXPECT_EQ(5, v);
  // RLE4 literal of odd length with padding; the stream ends early.
  const Bytes rle4 = {0, 3, 0x12, 0x30, 4, 0xAB};
  f = MakeBMP(8, 2, 4, 2, rle4);
  ASSERT_EQ(0, BMP2Image(f.data(), f.size(), &b));
  const uint8_t want[] = {1, 2, 3, 10, 11, 10, 11, 0};
  for (int x = 0; x < 8; ++x) {
    ASSERT_TRUE(b.GetPixel(x, 1, &v));
    EXPECT_EQ(want[x], v) << x;
  }
  // Every truncation of a run-length stream decodes or refuses cleanly.
  f = MakeBMP(5, 3, 8, 1, rle);
  for (size_t n = 26; n <= f.size(); ++n) {
    CDIBitmap t;
    BMP2Image(f.data(), n, &t);
  }
}

TEST(LegacyBMP, HeaderlessRecognition) {
  const Bytes px(16, 0);
  Bytes f = MakeBMP(2, 2, 24, 0, px);
  Bytes dib(f.begin() + 14, f.end());
  dib.resize(60, 0);
  EXPECT_EQ(eBMP, ZQGetGraphicsInfo(dib.data(), dib.size(), nullptr, 0, 0));
  EXPECT_EQ(0, ExtractBMPInfo(nullptr, dib.data(), dib.size()));
  dib[0] = 41;
  EXPECT_EQ(eInvalidGraphicsFormat, ZQGetGraphicsInfo(dib.data(), dib.size(), nullptr, 0, 0));
}

// ---- PCX / DCX -----------------------------------------------------------------

Bytes PCXHeader(int version, int bpp, int planes, int w, int h, int bytesPerLine) {
  Bytes p(128, 0);
  p[0] = 10;
  p[1] = uint8_t(version);
  p[2] = 1;
  p[3] = uint8_t(bpp);
  p[8] = uint8_t(w - 1);
  p[9] = uint8_t((w - 1) >> 8);
  p[10] = uint8_t(h - 1);
  p[11] = uint8_t((h - 1) >> 8);
  for (int i = 0; i < 48; ++i) p[16 + i] = uint8_t(i * 5);
  p[65] = uint8_t(planes);
  p[66] = uint8_t(bytesPerLine);
  p[67] = uint8_t(bytesPerLine >> 8);
  return p;
}

TEST(LegacyPCX, PalettesAndRuns) {
  // 8-bit, version 5, 4 x 1: a run of 4 of index 20.
  Bytes p = PCXHeader(5, 8, 1, 4, 1, 4);
  p.insert(p.end(), {0xC4, 20});
  CDIBitmap b;
  Bytes noTrailer = p;
  noTrailer.resize(p.size() + 769, 0);
  ASSERT_EQ(0, PCX2Image(noTrailer.data(), noTrailer.size(), &b));
  EXPECT_EQ(16, b.GetNumColours());  // the header's 16
  Bytes trailer = p;
  trailer.push_back(12);
  for (int i = 0; i < 768; ++i) trailer.push_back(uint8_t(255 - i % 256));
  ASSERT_EQ(0, PCX2Image(trailer.data(), trailer.size(), &b));
  EXPECT_EQ(256, b.GetNumColours());
  EXPECT_EQ(255 - 60 % 256, b.GetColourEntry(20).Red);
  // Version 3: the header's palette is ignored.
  Bytes v3 = PCXHeader(3, 4, 1, 4, 1, 2);
  v3.insert(v3.end(), {0x12, 0x34, 0});
  ASSERT_EQ(0, PCX2Image(v3.data(), v3.size(), &b));
  EXPECT_EQ(217, b.GetNumColours());  // rainbow
  uint8_t v = 0;
  ASSERT_TRUE(b.GetPixel(3, 0, &v));
  EXPECT_EQ(4, v);
  // A last packet that would begin at the data's final byte fails.
  Bytes last = PCXHeader(5, 8, 1, 4, 1, 4);
  last.insert(last.end(), {1, 2, 3, 4});
  EXPECT_EQ(-1, PCX2Image(last.data(), last.size(), &b));
  // A run longer than the line is cut; the line buffer and rows hold.
  Bytes longRun = PCXHeader(5, 1, 1, 9, 2, 2);
  longRun.insert(longRun.end(), {0xFF, 0xAA, 0xC2, 0x55, 0});
  ASSERT_EQ(0, PCX2Image(longRun.data(), longRun.size(), &b));
  EXPECT_EQ(e1bitMonochrome, b.GetPixelFormat());
  EXPECT_EQ(0xAA, b.GetRowPtr(0)[0]);
  EXPECT_EQ(0xAA, b.GetRowPtr(0)[1]);
  EXPECT_EQ(0x55, b.GetRowPtr(1)[0]);
}

TEST(LegacyPCX, DCXPages) {
  Bytes page = PCXHeader(5, 8, 1, 2, 1, 2);
  page.insert(page.end(), {7, 8, 0});
  Bytes d;
  Put32LE(d, 987654321);
  Put32LE(d, 16);
  Put32LE(d, uint32_t(16 + page.size()));
  Put32LE(d, 0);
  d.insert(d.end(), page.begin(), page.end());
  d.insert(d.end(), page.begin(), page.end());
  EXPECT_EQ(2, GetDCXPageCount(d.data(), d.size()));
  size_t off = 0, size = 0;
  ASSERT_TRUE(GetDCXPage(d.data(), d.size(), 1, &off, &size));
  EXPECT_EQ(16 + page.size(), off);
  EXPECT_EQ(page.size(), size);
  EXPECT_FALSE(GetDCXPage(d.data(), d.size(), 2, &off, &size));
  CDIBitmap b;
  EXPECT_EQ(0, DCX2Image(d.data(), d.size(), 0, &b));
  EXPECT_EQ(-1, DCX2Image(d.data(), d.size(), -1, &b));
  // An offset past the data.
  d[4] = 0xFF;
  d[5] = 0xFF;
  EXPECT_EQ(-1, DCX2Image(d.data(), d.size(), 0, &b));
  EXPECT_EQ(0, GetDCXPageCount(d.data(), 12));
}

// ---- PICT ----------------------------------------------------------------------

// A version 1 picture without the file header: frame, 11 01, opcodes, FF.
Bytes PICT1(int w, int h, const Bytes& ops) {
  Bytes p;
  Put16BE(p, 0x0100);  // (a size of 0 would read as a 512-byte file header)
  PutRect(p, 10, 20, 10 + h, 20 + w);
  p.insert(p.end(), {0x11, 0x01});
  p.insert(p.end(), ops.begin(), ops.end());
  p.push_back(0xFF);
  return p;
}

TEST(LegacyPICT, BitsRectVersion1AndClipping) {
  // 10 x 2 one-bit image drawn 3 columns left of and 1 row above the frame
  // (frame at top 10, left 20): clipped, not shifted. As a PackBitsRect
  // (0x98) the rows are the same bytes: rows of under 8 bytes are never
  // packed.
  for (uint8_t opcode : {0x90, 0x98}) {
  SCOPED_TRACE(opcode);
  Bytes op{opcode};
  Put16BE(op, 2);                 // row bytes
  PutRect(op, 0, 0, 2, 10);       // bounds
  PutRect(op, 0, 0, 2, 10);       // source
  PutRect(op, 9, 17, 11, 27);     // destination
  Put16BE(op, 0);                 // mode
  op.insert(op.end(), {0xAA, 0x80, 0xF0, 0x00});
  Bytes p = PICT1(8, 4, op);
  EXPECT_EQ(ePICT, ZQGetGraphicsInfo(p.data(), p.size(), nullptr, 0, 0));
  CDIBitmap b;
  ASSERT_EQ(0, Pict2Image(p.data(), p.size(), &b));
  ASSERT_EQ(8, b.GetWidth());
  ASSERT_EQ(4, b.GetHeight());
  // Source row 1 lands on bitmap row 0, source column 3 on column 0.
  uint8_t v = 9;
  ASSERT_TRUE(b.GetPixel(0, 0, &v));
  EXPECT_EQ(1, v);  // bit 3 of 0xF0: set, black
  EXPECT_EQ(0, b.GetColourEntry(1).Red);
  EXPECT_EQ(255, b.GetColourEntry(0).Red);
  ASSERT_TRUE(b.GetPixel(1, 0, &v));
  EXPECT_EQ(0, v);
  ASSERT_TRUE(b.GetPixel(0, 1, &v));
  EXPECT_EQ(0, v);  // untouched
  }
}

TEST(LegacyPICT, VectorOnlyAndBadLengths) {
  Bytes ops{0x22, 0, 0, 0, 0, 1, 1, 0x31};  // ShortLine, then PaintRect
  PutRect(ops, 0, 0, 2, 2);
  CDIBitmap b;
  Bytes p = PICT1(4, 4, ops);
  EXPECT_EQ(kStatusMalformed, Pict2Image(p.data(), p.size(), &b));
  // A long comment whose length passes the end.
  Bytes bad{0xA1, 0, 1, 0xFF, 0xF0};
  p = PICT1(4, 4, bad);
  EXPECT_EQ(kStatusMalformed, Pict2Image(p.data(), p.size(), &b));
  // The data sizes of the table.
  const uint8_t two[] = {0, 2}, zero[] = {0, 0};
  EXPECT_EQ(16u, PICTDataSize(0x12, two, two + 2));
  EXPECT_EQ(65535u, PICTDataSize(0x13, zero, zero + 2));
  EXPECT_EQ(2u, PICTDataSize(0x24, zero, zero + 1));
  EXPECT_EQ(0u, PICTDataSize(0xA1, zero, zero + 1));
  EXPECT_EQ(4u, PICTDataSize(0x0200, zero, zero));
  EXPECT_EQ(0u, PICTDataSize(0x8000, zero, zero));
}

TEST(LegacyPICT, DirectSixteenBits) {
  // Version 2 without file header would start 00 00 only by accident; the
  // fixture covers the 512-byte header, this a picture of one opcode.
  for (const legacy::Fixture& f : legacy::kFixtures) {
    if (std::string(f.name) != "pict_direct_16bit") continue;
    CDIBitmap b;
    ASSERT_EQ(0, Pict2Image(f.data, f.size, &b));
    EXPECT_EQ(e32bitARGB, b.GetPixelFormat());
    EXPECT_EQ(0, b.GetPixels()[3]);  // alpha 0
  }
  const uint8_t white[] = {0x7F, 0xFF};
  uint8_t out[4];
  ImgMap16BppTo32Bpp(white, 1, out);
  EXPECT_EQ(255, out[0]);
  EXPECT_EQ(255, out[1]);
  EXPECT_EQ(255, out[2]);
  EXPECT_EQ(0, out[3]);
}

TEST(LegacyPICT, PackBitsStaysInside) {
  uint8_t dst[600];
  const uint8_t run129[] = {0x80, 7};
  EXPECT_EQ(129u, ImgUnPackRow(run129, dst, dst + 200, run129 + 2));
  const uint8_t run2[] = {0xFF, 7};
  EXPECT_EQ(2u, ImgUnPackRow(run2, dst, dst + 200, run2 + 2));
  EXPECT_EQ(5u, ImgUnPackRow(run129, dst, dst + 5, run129 + 2));  // cut at the destination
  const uint8_t lit[] = {9, 1, 2, 3};                              // 10 claimed, 3 there
  EXPECT_EQ(3u, ImgUnPackRow(lit, dst, dst + 200, lit + 4));
  const uint8_t words[] = {0x81, 0x12, 0x34, 1, 0xAB};  // a run of 128, a cut literal
  EXPECT_EQ(128u, ImgUnPackWordRow(words, dst, dst + 600, 128, words + 5));
  EXPECT_EQ(0u, ImgUnPackWordRow(words, dst, dst + 600, 10, words + 5));  // run past count
  EXPECT_EQ(0u, ImgUnPackWordRow(words, dst, dst + 200, 128, words + 5));  // past the end
}

// ---- The pixel limit -----------------------------------------------------------

// Headers of under 100 bytes that claim 65535 x 65535 are refused from the
// header by the pixel limit (or the data's size), before any pixel memory.
TEST(Legacy, HostileHeadersAreRefused) {
  std::vector<Bytes> inputs;
  {
    GIFSpec s;
    Bytes g = MakeGIF(s);
    g[6] = g[7] = g[8] = g[9] = 0xFF;  // screen
    const size_t d = 13 + 12 + 19 + 1;  // image descriptor's width and height
    g[d + 4] = g[d + 5] = g[d + 6] = g[d + 7] = 0xFF;
    g.resize(99);
    inputs.push_back(g);
  }
  {
    Bytes f = MakeBMP(65535, 65535, 24, 0, Bytes(16, 0));
    inputs.push_back(f);  // rows would pass the data: refused by ExtractBMPInfo
    Bytes rle = MakeBMP(65535, 65535, 8, 1, Bytes(16, 0));
    inputs.push_back(rle);  // run-length: refused by the pixel limit
  }
  {
    Bytes p = PCXHeader(5, 8, 1, 32767, 32767, 65535);
    p.resize(128, 0);  // (a PCX header alone is 128 bytes)
    inputs.push_back(p);
    Bytes d;
    Put32LE(d, 987654321);
    Put32LE(d, 12);
    Put32LE(d, 0);
    d.insert(d.end(), p.begin(), p.end());
    inputs.push_back(d);
  }
  {
    Bytes p;
    Put16BE(p, 0);
    PutRect(p, 0, 0, 65535, 65535);
    p.insert(p.end(), {0x11, 0x01, 0xFF});
    inputs.push_back(p);
  }
  for (const Bytes& in : inputs) {
    CDIBitmap b;
    const int format = ZQGetGraphicsInfo(in.data(), in.size(), nullptr, 0, 0);
    EXPECT_NE(0, ZQGraphicsConvert(in.data(), in.size(), format, &b)) << format;
    EXPECT_LT(uint64_t(b.GetTotalBytes()), 1u << 20) << format;
    size_t len = in.size();
    EXPECT_LE(in.size(), 140u);
    EXPECT_EQ(nullptr, CreateScaledImage(10, 10, in.data(), &len, 0));
  }
}

// ---- Quantizer -----------------------------------------------------------------

TEST(LegacyQuantize, FewColoursKeptExactly) {
  CDIBitmap b;
  ASSERT_TRUE(b.AllocatePixels(40, 30, e32bitARGB));
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x)
      b.SetPixel(x, y, uint32_t(((x * 7 + y * 3) % 256) * 0x010203u) & 0xFFFFFFu);
  CDIBitmap q(b);
  ASSERT_TRUE(q.QuantizeTo8BitPalettized());
  EXPECT_EQ(e8bitPalettized, q.GetPixelFormat());
  EXPECT_EQ(-1, q.GetTransparentIndex());
  EXPECT_LE(q.GetNumColours(), 256);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      uint8_t r, g, bl, a, i;
      ASSERT_TRUE(b.GetPixel(x, y, &r, &g, &bl, &a));
      ASSERT_TRUE(q.GetPixel(x, y, &i));
      const COLORENTRY& e = q.GetColourEntry(i);
      ASSERT_EQ(r, e.Red);
      ASSERT_EQ(g, e.Green);
      ASSERT_EQ(bl, e.Blue);
    }
  // Through ConvertToNewPixelFormat as well.
  CDIBitmap c(b);
  ASSERT_TRUE(c.ConvertToNewPixelFormat(e8bitPalettized));
  EXPECT_EQ(0, std::memcmp(c.GetPixels(), q.GetPixels(), q.GetTotalBytes()));
}

TEST(LegacyQuantize, TransparencyAndManyColours) {
  CDIBitmap b;
  ASSERT_TRUE(b.AllocatePixels(64, 64, e32bitARGB));
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      b.SetPixel(x, y, uint8_t(x * 4), uint8_t(y * 4), uint8_t((x ^ y) * 4), x < 4 ? 127 : 255);
  b.SetAlphaChannelBitsUsed(8);
  CDIBitmap q(b);
  ASSERT_TRUE(q.QuantizeTo8BitPalettized());
  EXPECT_EQ(0, q.GetTransparentIndex());
  EXPECT_LE(q.GetNumColours(), 256);
  const COLORENTRY e0 = q.GetColourEntry(0);
  EXPECT_EQ(255, e0.Red + 0 * e0.Green);
  EXPECT_EQ(255, e0.Blue);
  uint8_t i = 9;
  ASSERT_TRUE(q.GetPixel(2, 10, &i));
  EXPECT_EQ(0, i);
  // Opaque pixels never take index 0 and stay near their colour.
  for (int y = 0; y < 64; ++y)
    for (int x = 4; x < 64; ++x) {
      ASSERT_TRUE(q.GetPixel(x, y, &i));
      ASSERT_NE(0, i);
      const COLORENTRY& e = q.GetColourEntry(i);
      EXPECT_NEAR(x * 4, e.Red, 64);
      EXPECT_NEAR(y * 4, e.Green, 64);
    }
  // With the alpha bits not in use every pixel is opaque.
  CDIBitmap o(b);
  o.SetAlphaChannelBitsUsed(0);
  ASSERT_TRUE(o.QuantizeTo8BitPalettized());
  EXPECT_EQ(-1, o.GetTransparentIndex());
  // Palettized and monochrome bitmaps are refused.
  CDIBitmap p(4, 4);
  EXPECT_FALSE(p.QuantizeTo8BitPalettized());
  CDIBitmap m;
  ASSERT_TRUE(m.AllocatePixels(4, 4, e1bitMonochrome));
  EXPECT_FALSE(m.QuantizeTo8BitPalettized());
}

// Transparent pixels met only after the tree holds 256 leaves still get
// entry 0 to themselves: the tree is cut to 255 colours before the palette
// is made (otherwise a 257th entry would wrap to index 0).
TEST(LegacyQuantize, TransparencyAfterAFullTree) {
  CDIBitmap b;
  ASSERT_TRUE(b.AllocatePixels(300, 2, e32bitARGB));
  for (int x = 0; x < 300; ++x) {
    b.SetPixel(x, 0, uint8_t(x), uint8_t(x * 7), uint8_t(x / 2), 255);
    b.SetPixel(x, 1, 9, 9, 9, 0);  // transparent, after every opaque pixel
  }
  b.SetAlphaChannelBitsUsed(8);
  ASSERT_TRUE(b.QuantizeTo8BitPalettized());
  EXPECT_EQ(0, b.GetTransparentIndex());
  EXPECT_LE(b.GetNumColours(), 256);
  for (int x = 0; x < 300; ++x) {
    uint8_t i = 0;
    ASSERT_TRUE(b.GetPixel(x, 0, &i));
    EXPECT_NE(0, i) << x;
    ASSERT_TRUE(b.GetPixel(x, 1, &i));
    EXPECT_EQ(0, i) << x;
  }
}

// The reducible lists: with 257 colours the most recent node of level 7
// (the one of reds 254 and 255, which (255, 0, 1) shares) absorbs its
// three leaves: 255 colours, the merged one their truncated mean.
TEST(LegacyQuantize, ReductionMergesTheNewestDeepestNode) {
  CDIBitmap b;
  ASSERT_TRUE(b.AllocatePixels(257, 1, e32bitARGB));
  for (int x = 0; x < 256; ++x) b.SetPixel(x, 0, uint8_t(x), 0, 0, 0);
  b.SetPixel(256, 0, 255, 0, 1, 0);
  ASSERT_TRUE(b.QuantizeTo8BitPalettized());
  EXPECT_EQ(255, b.GetNumColours());
  uint8_t a = 0, c = 0, d = 0;
  ASSERT_TRUE(b.GetPixel(254, 0, &d));
  ASSERT_TRUE(b.GetPixel(255, 0, &a));
  ASSERT_TRUE(b.GetPixel(256, 0, &c));
  EXPECT_EQ(a, c);
  EXPECT_EQ(a, d);
  EXPECT_EQ(254, b.GetColourEntry(a).Red);  // (254 + 255 + 255) / 3
  EXPECT_EQ(0, b.GetColourEntry(a).Blue);   // 1 / 3, truncated
  ASSERT_TRUE(b.GetPixel(253, 0, &d));
  EXPECT_EQ(253, b.GetColourEntry(d).Red);
}

}  // namespace
