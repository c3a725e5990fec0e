// The JPEG writer: an ARGB bitmap as a baseline JFIF stream in a handle.
// jpeglib.h needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

#include <csetjmp>
#include <cstring>

#include "image/imagewriter.h"
#include "image/jpegcodec.h"
#include "image/jpegerror.h"

namespace {

constexpr size_t kOutputBufferSize = 4096;

using jpeg_error::ErrorMgr;

// The destination: a 4096-byte buffer from the library's image pool,
// flushed to the writer whenever it fills and at the end.
struct Destination {
  jpeg_destination_mgr pub;
  CImageWriter* writer;
  JOCTET* buffer;
};

void InitDestination(j_compress_ptr cinfo) {
  Destination* d = reinterpret_cast<Destination*>(cinfo->dest);
  d->buffer = static_cast<JOCTET*>(
      (*cinfo->mem->alloc_small)(j_common_ptr(cinfo), JPOOL_IMAGE, kOutputBufferSize));
  d->pub.next_output_byte = d->buffer;
  d->pub.free_in_buffer = kOutputBufferSize;
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
  Destination* d = reinterpret_cast<Destination*>(cinfo->dest);
  if (!d->writer->PutBytes(d->buffer, kOutputBufferSize)) ERREXIT(cinfo, JERR_FILE_WRITE);
  d->pub.next_output_byte = d->buffer;
  d->pub.free_in_buffer = kOutputBufferSize;
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  Destination* d = reinterpret_cast<Destination*>(cinfo->dest);
  const size_t used = kOutputBufferSize - d->pub.free_in_buffer;
  if (used > 0 && !d->writer->PutBytes(d->buffer, used)) ERREXIT(cinfo, JERR_FILE_WRITE);
}

// 0 success, 1 library error (message in `reason`), 2 aborted by the
// progress callback. Only plain locals: a library error jumps back here.
int Encode(const CDIBitmap* image, int quality, bool optimize, CImageWriter* writer,
           char* reason, size_t reasonSize) {
  jpeg_compress_struct cinfo;
  ErrorMgr err;
  Destination dest;
  std::memset(&cinfo, 0, sizeof cinfo);
  cinfo.err = jpeg_error::Install(&err);
  if (setjmp(err.jump)) {
    std::snprintf(reason, reasonSize, "%s", err.error_string);
    jpeg_destroy_compress(&cinfo);
    return 1;
  }
  jpeg_create_compress(&cinfo);
  std::memset(&dest, 0, sizeof dest);
  dest.pub.init_destination = InitDestination;
  dest.pub.empty_output_buffer = EmptyOutputBuffer;
  dest.pub.term_destination = TermDestination;
  dest.writer = writer;
  cinfo.dest = &dest.pub;
  cinfo.image_width = JDIMENSION(image->GetWidth());
  cinfo.image_height = JDIMENSION(image->GetHeight());
  // The bitmap's rows go in as they are: B, G, R and an ignored byte, with
  // the same colour conversion as R, G, B triples.
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_EXT_BGRX;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  cinfo.dct_method = JDCT_FLOAT;
  cinfo.optimize_coding = optimize ? TRUE : FALSE;
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    const int r = int(cinfo.next_scanline);
    JSAMPROW row = image->GetRowPtr(r);
    jpeg_write_scanlines(&cinfo, &row, 1);
    if (image->TaskCheck(r) != 0) {
      jpeg_destroy_compress(&cinfo);
      return 2;
    }
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return 0;
}

}  // namespace

ZQHandle Image2JPEG(const CDIBitmap* pImage, int quality, std::string* error_reason,
                    bool optimize) {
  std::string ignored;
  std::string& reason = error_reason != nullptr ? *error_reason : ignored;
  if (pImage == nullptr || pImage->GetPixelFormat() != e32bitARGB ||
      pImage->GetPixels() == nullptr) {
    reason = "Only save the RGB color mode Image to JPEG";
    return 0;
  }
  // The format cannot hold an image without rows or columns, nor one wider
  // or taller than 65500.
  if (pImage->GetWidth() < 1 || pImage->GetHeight() < 1 || pImage->GetWidth() > JPEG_MAX_DIMENSION ||
      pImage->GetHeight() > JPEG_MAX_DIMENSION) {
    reason = "Image size not supported by JPEG";
    return 0;
  }
  quality = quality < 25 ? 25 : (quality > 100 ? 100 : quality);
  int werr = 0;
  CImageWriter writer(&werr);
  if (werr != 0) {
    reason = "Internal Error: Can't create the CImageWrite";
    return 0;
  }
  char text[JMSG_LENGTH_MAX + 16] = "";
  const int rc = Encode(pImage, quality, optimize, &writer, text, sizeof text);
  if (rc == 1) {
    reason = text;
    return 0;
  }
  if (rc == 2) {
    reason = "Translation aborted";
    return 0;
  }
  reason = "Successful";
  return writer.GetAndDetachHandle();
}
