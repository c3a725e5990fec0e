// The PNG reader: a memory read callback, a quiet error handler that jumps
// back, and the choice of bitmap by colour type.
//
// What each colour type becomes (alpha not allowed, as the module always
// asks; tRNS is the transparency chunk, bKGD the background chunk):
//
//   COLOUR TYPE          WITHOUT tRNS                          WITH tRNS
//   0 grey (1-16 bits)   8-bit, grey ramp of the bit depth     ARGB, grey widened, alpha from tRNS
//   2 RGB                ARGB, alpha 255                       ARGB, alpha from tRNS
//   3 palette (1-8)      8-bit, the file's palette             ARGB, alpha from tRNS
//   4 grey + alpha       8-bit grey, composed over the background
//   6 RGB + alpha        ARGB, composed over the background, alpha 255
//
// 16-bit samples keep their high byte; samples under 8 bits are unpacked
// to one a byte (values 0 to 2^depth - 1 against a ramp of that depth).
// The background is the file's bKGD colour when it has one, else black,
// and a pixel of alpha a over it is (fg * a + bg * (max - a) + half) / max
// with libpng's rounding division, at the sample depth before the 16-bit
// samples are cut. That is the composition libpng 1.2 made with gamma 1.0;
// this reader does it itself, since libpng 1.6 composes through its newer
// gamma code. Every ARGB result has AlphaChannelBitsUsed 8.
//
// Ancillary chunks the image does not need (text, profiles, gamma) are
// skipped unread, so they cannot cost memory or time.
#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "image/graphics.h"
#include "image/imagelimits.h"
#include "image/pngreader.h"

namespace {

struct Input {
  const png_byte* data;
  size_t size;
  size_t pos;
};

void ReadData(png_structp png, png_bytep out, png_size_t length) {
  Input* in = static_cast<Input*>(png_get_io_ptr(png));
  if (length > in->size - in->pos) png_error(png, "Read Error");
  std::memcpy(out, in->data + in->pos, length);
  in->pos += length;
}

void ErrorFn(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void WarningFn(png_structp, png_const_charp) {}

// What the reader holds while the library runs: freed by the caller on
// every path, also after a jump back.
struct Held {
  png_structp png = nullptr;
  png_infop info = nullptr;
  png_bytep* rows = nullptr;
  png_bytep raw = nullptr;  // whole image before composition
};

void Release(Held* h) {
  std::free(h->rows);
  std::free(h->raw);
  png_destroy_read_struct(&h->png, h->info != nullptr ? &h->info : nullptr, nullptr);
  h->rows = nullptr;
  h->raw = nullptr;
}

const png_byte kSkippedChunks[] =
    "iCCP\0zTXt\0iTXt\0tEXt\0sPLT\0eXIf\0gAMA\0cHRM\0sRGB\0sBIT\0hIST\0pHYs\0oFFs\0pCAL\0sCAL\0tIME";
constexpr int kSkippedChunkCount = 16;

inline uint8_t Compose8(unsigned fg, unsigned a, unsigned bg) {
  if (a == 255) return uint8_t(fg);
  if (a == 0) return uint8_t(bg);
  const unsigned t = fg * a + bg * (255 - a) + 128;
  return uint8_t((t + (t >> 8)) >> 8);
}

inline uint8_t Compose16(unsigned fg, unsigned a, unsigned bg) {
  unsigned v;
  if (a == 65535) {
    v = fg;
  } else if (a == 0) {
    v = bg;
  } else {
    const uint32_t t = uint32_t(fg) * a + uint32_t(bg) * (65535 - a) + 32768;
    v = (t + (t >> 16)) >> 16;
  }
  return uint8_t(v >> 8);
}

// Grey + alpha or RGB + alpha rows (8 or 16 bits) composed into the bitmap.
void ComposeRows(const png_bytep raw, size_t rawRowBytes, int w, int h, bool colour, int depth,
                 const unsigned bg[3], CDIBitmap* bitmap) {
  const int channels = colour ? 4 : 2;
  const int bytes = depth == 16 ? 2 : 1;
  for (int r = 0; r < h; ++r) {
    const png_byte* s = raw + size_t(r) * rawRowBytes;
    uint8_t* d = bitmap->GetRowPtr(r);
    for (int x = 0; x < w; ++x, s += channels * bytes) {
      unsigned v[4];
      for (int c = 0; c < channels; ++c) v[c] = bytes == 2 ? unsigned(s[2 * c]) << 8 | s[2 * c + 1] : s[c];
      const unsigned a = v[channels - 1];
      if (!colour) {
        d[x] = bytes == 2 ? Compose16(v[0], a, bg[0]) : Compose8(v[0], a, bg[0] & 0xFF);
      } else {
        for (int c = 0; c < 3; ++c)
          d[4 * x + 2 - c] = bytes == 2 ? Compose16(v[c], a, bg[c]) : Compose8(v[c], a, bg[c] & 0xFF);
        d[4 * x + 3] = 255;
      }
    }
  }
}

// Only plain locals and `held`: a library error jumps back here.
int Decode(Held* held, Input* in, CDIBitmap* bitmap, bool allowAlpha) {
  held->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, ErrorFn, WarningFn);
  if (held->png == nullptr) return kStatusDecoderFailed;
  held->info = png_create_info_struct(held->png);
  if (held->info == nullptr) return kStatusDecoderFailed;
  png_structp png = held->png;
  png_infop info = held->info;
  if (setjmp(png_jmpbuf(png))) return kStatusDecoderFailed;
  png_set_read_fn(png, in, ReadData);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kSkippedChunks, kSkippedChunkCount);
  png_read_info(png, info);

  png_uint_32 w32 = 0, h32 = 0;
  int depth = 0, ct = 0, interlace = 0;
  png_get_IHDR(png, info, &w32, &h32, &depth, &ct, &interlace, nullptr, nullptr);
  if (!ZQImageSizeAllowed(w32, h32)) return kStatusNoData;
  const int w = int(w32), h = int(h32);
  const bool trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  const bool alpha = (ct & PNG_COLOR_MASK_ALPHA) != 0;
  const bool compose = alpha && !allowAlpha;

  bitmap->InitColourTableToRainbow();
  png_colorp palette = nullptr;
  int nPalette = 0;
  const bool hasPalette = png_get_PLTE(png, info, &palette, &nPalette) != 0;
  bool argb;
  if (hasPalette) {
    for (int i = 0; i < nPalette && i < 256; ++i)
      bitmap->SetColourEntry(i, palette[i].red, palette[i].green, palette[i].blue);
    argb = (ct & PNG_COLOR_MASK_PALETTE) == 0 || trns;
  } else {
    if (ct & PNG_COLOR_MASK_COLOR)
      bitmap->InitColourTableToRainbow();
    else
      bitmap->InitColourTableToGrayRamp(depth);
    argb = (ct & PNG_COLOR_MASK_COLOR) != 0 && (ct & PNG_COLOR_MASK_PALETTE) == 0;
  }
  // Grey with transparency (from tRNS, or an alpha channel that is kept)
  // has two samples a pixel: it is widened to ARGB rather than squeezed
  // into an 8-bit row.
  const bool greyWithAlpha = (ct & PNG_COLOR_MASK_COLOR) == 0 && (trns || (alpha && !compose));
  if (greyWithAlpha) argb = true;

  if (!compose) {
    if (depth == 16) png_set_strip_16(png);
    if (depth < 8) png_set_packing(png);
    if (trns) png_set_expand(png);
    if (greyWithAlpha) png_set_gray_to_rgb(png);
    if (argb) {
      png_set_bgr(png);
      if (!trns && !alpha) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    }
  }
  png_set_interlace_handling(png);
  png_read_update_info(png, info);

  if (!bitmap->AllocatePixels(w, h, argb ? e32bitARGB : e8bitPalettized)) return kStatusNoData;
  if (argb) bitmap->SetAlphaChannelBitsUsed(8);
  if (alpha) bitmap->ClearPixels();
  if (!argb && !hasPalette) bitmap->SetGrayScale(true);

  const size_t rowBytes = png_get_rowbytes(png, info);
  held->rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * size_t(h)));
  if (held->rows == nullptr) return kStatusNoData;
  if (compose) {
    // The whole image first (interlaced files fill it in passes), then the
    // composition into the bitmap.
    if (rowBytes != 0 && size_t(h) > SIZE_MAX / rowBytes) return kStatusNoData;
    held->raw = static_cast<png_bytep>(std::malloc(rowBytes * size_t(h) + 1));
    if (held->raw == nullptr) return kStatusNoData;
    for (int r = 0; r < h; ++r) held->rows[r] = held->raw + size_t(r) * rowBytes;
  } else {
    if (rowBytes > size_t(bitmap->GetRowBytes())) return kStatusMalformed;
    for (int r = 0; r < h; ++r) held->rows[r] = bitmap->GetRowPtr(r);
  }
  png_read_image(png, held->rows);
  png_read_end(png, nullptr);
  if (compose) {
    unsigned bg[3] = {0, 0, 0};
    png_color_16p bkgd = nullptr;
    if (png_get_bKGD(png, info, &bkgd) != 0 && bkgd != nullptr) {
      if (ct & PNG_COLOR_MASK_COLOR) {
        bg[0] = bkgd->red;
        bg[1] = bkgd->green;
        bg[2] = bkgd->blue;
      } else {
        bg[0] = bkgd->gray;
      }
    }
    ComposeRows(held->raw, rowBytes, w, h, (ct & PNG_COLOR_MASK_COLOR) != 0, depth, bg, bitmap);
  }
  return kStatusOK;
}

}  // namespace

int PNG2Image(const void* pSrc, size_t nSrc, CDIBitmap* pDIBitmap, bool AllowAlphaChannel) {
  if (pSrc == nullptr || pDIBitmap == nullptr) return kStatusNoData;
  Input in{static_cast<const png_byte*>(pSrc), nSrc, 0};
  Held held;
  const int status = Decode(&held, &in, pDIBitmap, AllowAlphaChannel);
  Release(&held);
  return status;
}
