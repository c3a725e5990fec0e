// Small images made in the tests: JPEGs written with libjpeg, PNGs with
// libpng, and a decoder that reads our JPEGs back with libjpeg.
#ifndef CLIB_TESTS_UNIT_IMAGE_IMAGE_FIXTURES_H_
#define CLIB_TESTS_UNIT_IMAGE_IMAGE_FIXTURES_H_

#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <png.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "image/bitmap.h"

namespace fixtures {

typedef std::vector<uint8_t> Bytes;

// A JPEG of `components` samples a pixel in `space`, sample(x, y, c).
inline Bytes MakeJPEG(int w, int h, int components, J_COLOR_SPACE space,
                      const std::function<uint8_t(int, int, int)>& sample, int quality = 90,
                      bool progressive = false, bool arith = false) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  // libjpeg's standard error manager ends the process on a fatal error rather than returning a
  // status.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  // libjpeg allocates and grows the output buffer; it is copied into a Bytes value and freed with
  // free at 426.
  jpeg_mem_dest(&c, &out, &outSize);
  c.image_width = JDIMENSION(w);
  c.image_height = JDIMENSION(h);
  c.input_components = components;
  c.in_color_space = space;
  // The defaults depend on in_color_space, so the colour space must be set before this call.
  jpeg_set_defaults(&c);
  // TRUE restricts the quantization tables to baseline values.
  jpeg_set_quality(&c, quality, TRUE);
  if (progressive) jpeg_simple_progression(&c);
  if (arith) c.arith_code = TRUE;
  jpeg_start_compress(&c, TRUE);
  // A single row buffer is reused for every scanline; it holds w * components samples.
  std::vector<uint8_t> row(size_t(w) * components);
  while (c.next_scanline < c.image_height) {
    const int y = int(c.next_scanline);
    for (int x = 0; x < w; ++x)
      for (int k = 0; k < components; ++k) row[size_t(x) * components + k] = sample(x, y, k);
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&c, &p, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  Bytes result(out, out + outSize);
  free(out);
  return result;
}

// Decodes a JPEG to RGB (or grey) with the library's defaults.
struct Decoded {
  int width = 0, height = 0, components = 0;
  Bytes pixels;
  bool ok = false;
};
inline Decoded DecodeJPEG(const uint8_t* p, size_t n) {
  Decoded d;
  jpeg_decompress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_decompress(&c);
  jpeg_mem_src(&c, p, (unsigned long)n);
  // A header that fails to parse returns with ok still false and all sizes at 0.
  if (jpeg_read_header(&c, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&c);
    return d;
  }
  // With default output settings grey stays one component and YCbCr is converted to three RGB
  // components.
  jpeg_start_decompress(&c);
  d.width = int(c.output_width);
  d.height = int(c.output_height);
  d.components = c.output_components;
  d.pixels.resize(size_t(d.width) * d.height * d.components);
  while (c.output_scanline < c.output_height) {
    // Each scanline is written straight into its place in the pixel buffer.
    JSAMPROW row = d.pixels.data() + size_t(c.output_scanline) * d.width * d.components;
    jpeg_read_scanlines(&c, &row, 1);
  }
  jpeg_finish_decompress(&c);
  jpeg_destroy_decompress(&c);
  d.ok = true;
  return d;
}

// A PNG of colour type `ct` and bit depth `depth`; sample(x, y, c) gives
// each sample at that depth (channels of the type, palette indexes for
// type 3).
struct PNGSpec {
  int width = 4, height = 3, ct = 0, depth = 8;
  bool interlace = false;
  std::vector<png_color> palette;
  std::vector<uint8_t> trnsAlpha;  // palette alphas
  bool trnsKey = false;
  png_color_16 key{};  // grey or RGB key
  bool bkgd = false;
  png_color_16 background{};
};

// Appends each chunk libpng writes to the Bytes value passed as the I/O pointer.
inline void PNGWrite(png_structp png, png_bytep data, png_size_t n) {
  Bytes* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}
// Output goes to memory, so there is nothing to flush.
inline void PNGFlush(png_structp) {}

// Samples per pixel for each PNG colour type; any other type gives 0, which produces empty rows.
inline int Channels(int ct) {
  switch (ct) {
    case 0: return 1;
    case 2: return 3;
    case 3: return 1;
    case 4: return 2;
    case 6: return 4;
  }
  return 0;
}

inline Bytes MakePNG(const PNGSpec& s, const std::function<unsigned(int, int, int)>& sample) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, PNGWrite, PNGFlush);
  png_set_IHDR(png, info, png_uint_32(s.width), png_uint_32(s.height), s.depth, s.ct,
               s.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!s.palette.empty()) png_set_PLTE(png, info, s.palette.data(), int(s.palette.size()));
  if (!s.trnsAlpha.empty())
    png_set_tRNS(png, info, s.trnsAlpha.data(), int(s.trnsAlpha.size()), nullptr);
  if (s.trnsKey) {
    png_color_16 key = s.key;
    // The key is copied because png_set_tRNS takes a non-const pointer.
    png_set_tRNS(png, info, nullptr, 0, &key);
  }
  if (s.bkgd) {
    png_color_16 bg = s.background;
    png_set_bKGD(png, info, &bg);
  }
  png_write_info(png, info);
  const int channels = Channels(s.ct);
  // Row size in bits, rounded up to whole bytes; width 13 with one channel at depth 2 is 26 bits,
  // which makes 4 bytes.
  const size_t rowBytes = (size_t(s.width) * channels * s.depth + 7) / 8;
  std::vector<Bytes> rows(size_t(s.height), Bytes(rowBytes));
  for (int y = 0; y < s.height; ++y) {
    Bytes& row = rows[size_t(y)];
    for (int x = 0; x < s.width; ++x)
      for (int c = 0; c < channels; ++c) {
        const unsigned v = sample(x, y, c);
        // The bit offset of this sample within the row.
        const size_t bit = (size_t(x) * channels + c) * s.depth;
        if (s.depth == 16) {
          row[bit / 8] = uint8_t(v >> 8);
          row[bit / 8 + 1] = uint8_t(v);
        } else if (s.depth == 8) {
          row[bit / 8] = uint8_t(v);
        } else {
          // Packs samples from the most significant bit down. For depth 2 at bit 2 the shift is 8
          // - 2 - 2 = 4. This relies on the row starting zeroed and on v fitting in depth bits.
          row[bit / 8] |= uint8_t(v << (8 - s.depth - bit % 8));
        }
      }
  }
  std::vector<png_bytep> ptrs;
  for (Bytes& r : rows) ptrs.push_back(r.data());
  // png_write_image turns on interlace handling itself and writes the Adam7 passes from these full
  // rows.
  png_write_image(png, ptrs.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// A bitmap's pixel as 0xAARRGGBB (ARGB) or its index (palettized).
inline uint32_t Pixel(const CDIBitmap& b, int x, int y) {
  // In memory an ARGB pixel is stored as blue, green, red, alpha, and it is assembled here as
  // 0xAARRGGBB.
  const uint8_t* row = b.GetRowPtr(y);
  if (b.GetPixelFormat() == e32bitARGB)
    return uint32_t(row[4 * x + 3]) << 24 | uint32_t(row[4 * x + 2]) << 16 |
           uint32_t(row[4 * x + 1]) << 8 | row[4 * x];
  // Any other format is read as one byte per pixel, which gives the palette index.
  return row[x];
}

}  // namespace fixtures

#endif  // CLIB_TESTS_UNIT_IMAGE_IMAGE_FIXTURES_H_
