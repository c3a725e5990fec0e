// The error manager of the JPEG reader and writer: library errors jump back
// into the calling function (which set `jump` with setjmp) with the
// library's message kept in `error_string`; warnings stay quiet, since a
// server that shows mail from anyone would otherwise write them to its
// output. Internal to the image library.
//
// REQUIRES: <cstdio> and <jpeglib.h> included before this header.
#ifndef CLIB_IMAGE_JPEGERROR_H_
#define CLIB_IMAGE_JPEGERROR_H_

#include <csetjmp>

namespace jpeg_error {

struct ErrorMgr {
  jpeg_error_mgr pub;
  jmp_buf jump;
  char error_string[JMSG_LENGTH_MAX];
};

inline void ErrorExit(j_common_ptr cinfo) {
  ErrorMgr* err = reinterpret_cast<ErrorMgr*>(cinfo->err);
  err->pub.format_message(cinfo, err->error_string);
  longjmp(err->jump, 1);
}

inline void OutputMessage(j_common_ptr) {}

// Installs the manager in a compress or decompress object's `err`.
inline jpeg_error_mgr* Install(ErrorMgr* err) {
  jpeg_error_mgr* pub = jpeg_std_error(&err->pub);
  err->pub.error_exit = ErrorExit;
  err->pub.output_message = OutputMessage;
  err->error_string[0] = '\0';
  return pub;
}

}  // namespace jpeg_error

#endif  // CLIB_IMAGE_JPEGERROR_H_
