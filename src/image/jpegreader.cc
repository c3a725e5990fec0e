// The JPEG reader: a memory source, a quiet error manager that jumps back,
// and the copy of the decoded rows into a bitmap.
//
// Decoded results are those of libjpeg 6b; where libjpeg-turbo would differ
// on sound input the reader steers it back:
//   - 4:4:0 chroma (a component sampled at full width and half height):
//     6b replicates the rows, turbo interpolates them ("fancy" h1v2
//     upsampling); fancy upsampling is turned off for such images when no
//     other component needs it, which gives 6b's replication;
//   - arithmetic-coded streams, which 6b refuses, are refused.
// jpeglib.h needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

#include <csetjmp>
#include <cstring>

#include "image/graphics.h"
#include "image/imagelimits.h"
#include "image/jpegcodec.h"
#include "image/jpegerror.h"

namespace {

// A progressive stream may hold any number of scans; each costs a pass
// over the coefficients, so a small file could keep the decoder busy for
// minutes. Real encoders write at most a few dozen.
constexpr int kMaxScans = 1000;

using jpeg_error::ErrorMgr;

// ---- Memory source ----------------------------------------------------------
//
// The whole input is the buffer. When the decoder asks for more after the
// end (a truncated stream), it gets an end-of-image marker and a warning,
// as the library's own sources do, so it finishes the image with what it
// has; a skip past the end lands at the end.
struct MemSource {
  jpeg_source_mgr pub;
  const JOCTET* data;
  size_t size;
};

const JOCTET kFakeEOI[2] = {0xFF, JPEG_EOI};

void InitSource(j_decompress_ptr) {}

boolean FillInputBuffer(j_decompress_ptr cinfo) {
  WARNMS(cinfo, JWRN_JPEG_EOF);
  cinfo->src->next_input_byte = kFakeEOI;
  cinfo->src->bytes_in_buffer = 2;
  return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long num_bytes) {
  if (num_bytes <= 0) return;
  jpeg_source_mgr* src = cinfo->src;
  if (size_t(num_bytes) > src->bytes_in_buffer) {
    src->next_input_byte += src->bytes_in_buffer;
    src->bytes_in_buffer = 0;
  } else {
    src->next_input_byte += num_bytes;
    src->bytes_in_buffer -= size_t(num_bytes);
  }
}

void TermSource(j_decompress_ptr) {}

void ScanLimit(j_common_ptr cinfo) {
  j_decompress_ptr d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number <= kMaxScans) return;
  ErrorMgr* err = reinterpret_cast<ErrorMgr*>(cinfo->err);
  std::snprintf(err->error_string, sizeof err->error_string, "More than %d scans", kMaxScans);
  longjmp(err->jump, 1);
}

void SetUp(jpeg_decompress_struct* cinfo, ErrorMgr* err, MemSource* src,
           jpeg_progress_mgr* progress, const void* p, size_t n) {
  cinfo->err = jpeg_error::Install(err);
  std::memset(src, 0, sizeof *src);
  src->pub.init_source = InitSource;
  src->pub.fill_input_buffer = FillInputBuffer;
  src->pub.skip_input_data = SkipInputData;
  src->pub.resync_to_restart = jpeg_resync_to_restart;
  src->pub.term_source = TermSource;
  src->pub.next_input_byte = static_cast<const JOCTET*>(p);
  src->pub.bytes_in_buffer = n;
  progress->progress_monitor = ScanLimit;
}

// Whether libjpeg 6b would replicate rather than interpolate: some
// component is h1v2 against the largest factors and none is h2v1 or h2v2.
bool Wants6bUpsampling(const jpeg_decompress_struct& c) {
  bool h1v2 = false, h2 = false;
  for (int i = 0; i < c.num_components; ++i) {
    const int h = c.comp_info[i].h_samp_factor, v = c.comp_info[i].v_samp_factor;
    if (h == c.max_h_samp_factor && v * 2 == c.max_v_samp_factor) h1v2 = true;
    if (h * 2 == c.max_h_samp_factor) h2 = true;
  }
  return h1v2 && !h2;
}

// The library part; only plain locals, since a library error jumps back
// into it. Rows go where the sink says, one at a time.
int Decode(const void* p, size_t n, tJPEGRowSink* sink, char* reason, size_t reasonSize,
           int scaleDenom) {
  jpeg_decompress_struct cinfo;
  ErrorMgr err;
  MemSource src;
  jpeg_progress_mgr progress;
  std::memset(&cinfo, 0, sizeof cinfo);
  SetUp(&cinfo, &err, &src, &progress, p, n);
  if (setjmp(err.jump)) {
    std::snprintf(reason, reasonSize, "%s", err.error_string);
    jpeg_destroy_decompress(&cinfo);
    return kStatusDecoderFailed;
  }
  jpeg_create_decompress(&cinfo);
  cinfo.src = &src.pub;
  cinfo.progress = &progress;
  jpeg_read_header(&cinfo, TRUE);
  if (cinfo.arith_code) {
    std::snprintf(reason, reasonSize, "Arithmetic-coded JPEG is not supported");
    jpeg_destroy_decompress(&cinfo);
    return kStatusDecoderFailed;
  }
  if (!ZQImageSizeAllowed(cinfo.image_width, cinfo.image_height)) {
    std::snprintf(reason, reasonSize, "Image of %u x %u pixels is over the limit",
                  cinfo.image_width, cinfo.image_height);
    jpeg_destroy_decompress(&cinfo);
    return kStatusNoData;
  }
  if (Wants6bUpsampling(cinfo)) cinfo.do_fancy_upsampling = FALSE;
  if (scaleDenom == 2 || scaleDenom == 4 || scaleDenom == 8) {
    cinfo.scale_num = 1;
    cinfo.scale_denom = unsigned(scaleDenom);
  }
  // Three RGB components are decoded straight into B, G, R, X order: the
  // same colour conversion, written in another order.
  const bool rgb = cinfo.num_components == 3 && cinfo.out_color_space == JCS_RGB;
  if (rgb) cinfo.out_color_space = JCS_EXT_BGRX;
  jpeg_start_decompress(&cinfo);
  const bool grey = cinfo.output_components == 1 && cinfo.out_color_space == JCS_GRAYSCALE;
  if (!grey && !(rgb && cinfo.output_components == 4)) {
    std::snprintf(reason, reasonSize, "Unknown format output_components = %d, out_color_space = %d",
                  cinfo.output_components, int(cinfo.out_color_space));
    jpeg_destroy_decompress(&cinfo);
    return kStatusDecoderFailed;
  }
  const int w = int(cinfo.output_width), h = int(cinfo.output_height);
  if (!sink->Start(w, h, grey)) {
    jpeg_destroy_decompress(&cinfo);
    return kStatusDecoderFailed;
  }
  int y = 0;
  for (; y < h; ++y) {
    JSAMPROW row = sink->RowBuffer(y);
    if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) break;
    sink->RowDone(y, false);
  }
  // A scanline request that returns no line ends the image: the rest is 0.
  for (; y < h; ++y) sink->RowDone(y, true);
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  std::snprintf(reason, reasonSize, "Successful");
  return kStatusOK;
}

// Rows straight into a bitmap: 8-bit grey with a grey ramp, or ARGB.
class BitmapSink : public tJPEGRowSink {
 public:
  explicit BitmapSink(CDIBitmap* b) : b_(b) {}
  bool Start(int w, int h, bool grey) override {
    if (!b_->AllocatePixels(w, h, grey ? e8bitPalettized : e32bitARGB)) return false;
    grey_ = grey;
    if (grey) {
      b_->InitColourTableToGrayRamp(8);
      b_->SetGrayScale(true);
    }
    return true;
  }
  uint8_t* RowBuffer(int y) override { return b_->GetRowPtr(y); }
  void RowDone(int y, bool missing) override {
    uint8_t* row = b_->GetRowPtr(y);
    if (missing) {
      std::memset(row, 0, size_t(b_->GetRowBytes()));
    } else if (!grey_) {
      for (int x = 0; x < b_->GetWidth(); ++x) row[4 * x + 3] = 0;  // alpha 0, as from RGB
    }
  }

 private:
  CDIBitmap* b_;
  bool grey_ = false;
};

}  // namespace

int JPEG2Image(const void* pSrcBytes, size_t nSrcBytes, CDIBitmap* pDIBitmap,
               std::string* error_reason, int scaleDenom) {
  if (pSrcBytes == nullptr || pDIBitmap == nullptr) return kStatusNoData;
  char reason[JMSG_LENGTH_MAX + 64] = "";
  BitmapSink sink(pDIBitmap);
  const int status = Decode(pSrcBytes, nSrcBytes, &sink, reason, sizeof reason, scaleDenom);
  if (error_reason != nullptr) *error_reason = reason;
  return status;
}

int JPEGDecodeRows(const void* pSrcBytes, size_t nSrcBytes, tJPEGRowSink* sink, int scaleDenom) {
  if (pSrcBytes == nullptr || sink == nullptr) return kStatusNoData;
  char reason[JMSG_LENGTH_MAX + 64] = "";
  return Decode(pSrcBytes, nSrcBytes, sink, reason, sizeof reason, scaleDenom);
}

namespace {
bool ReadSize(const void* p, size_t n, int* w, int* h) {
  jpeg_decompress_struct cinfo;
  ErrorMgr err;
  MemSource src;
  jpeg_progress_mgr progress;
  std::memset(&cinfo, 0, sizeof cinfo);
  SetUp(&cinfo, &err, &src, &progress, p, n);
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  cinfo.src = &src.pub;
  jpeg_read_header(&cinfo, TRUE);
  *w = int(cinfo.image_width);
  *h = int(cinfo.image_height);
  jpeg_destroy_decompress(&cinfo);
  return true;
}
}  // namespace

bool JPEGImageSize(const void* pSrcBytes, size_t nSrcBytes, int* pWidth, int* pHeight) {
  return pSrcBytes != nullptr && ReadSize(pSrcBytes, nSrcBytes, pWidth, pHeight);
}
