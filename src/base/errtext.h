// Error texts: composing messages from the system's numeric error codes.
//
// A code names entry (code % 100) of the string list whose ID is
// (code / 100) * 10 in the application's resources, so 4801 is entry 1 of
// list 480. The resource layer sits above this one, so it installs the lookup
// with ZQSetErrorTextSource(); until then every code has no text and messages
// carry the bracketed codes alone.
#ifndef CLIB_BASE_ERRTEXT_H_
#define CLIB_BASE_ERRTEXT_H_

#include "base/zqtypes.h"

// Writes entry `index` of string list `listID` into `out` as a length-prefixed
// string and returns true, or returns false when there is no such text.
typedef bool (*tZQErrorTextSource)(int listID, int index, Str255 out);
void ZQSetErrorTextSource(tZQErrorTextSource source);

// The code's text as a length-prefixed string; empty when there is none.
void ZQErrorToString(int ErrorCode, Str255 pErrStr);

// Composes "<app text><sep><sub text><sep><text><sep>[codes]" into pOutBuf,
// cut at 255 characters. The separator is one space when `Report` is
// non-zero, two line breaks otherwise. The codes read "[app]", "[app:sub]"
// or "[sub]"; with both codes 0 the message is the text alone.
void ZQFormatErrStr(Boolean Report, int AppError, int SubError, const char* CString,
                    Str255 pOutBuf);
void ZQFormatErrStr(Boolean Report, int AppError, int SubError, const unsigned char* PString,
                    Str255 pOutBuf);

// Formats a message, composes it with the codes' texts and writes it to the
// report channel. This platform has no dialogs: ZQErrorDialog reports too,
// with the dialog's line-break separator.
void ZQReport(int AppCode, int SubError, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void ZQErrorDialog(int AppCode, int SubError, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

#endif  // CLIB_BASE_ERRTEXT_H_
