// Character-set codes as the resource layer needs them: the charset library's
// codes, and the charset a resource file without a charset resource holds.
#ifndef CLIB_REZ_REZCHARSET_H_
#define CLIB_REZ_REZCHARSET_H_

#include "charset/charset.h"

// The system charset: what a resource file without a charset resource is
// taken to hold. GetSystemCharset() answers the same.
constexpr tZQCharset kRezSystemCharset = ZQUTF8Charset;

#endif  // CLIB_REZ_REZCHARSET_H_
