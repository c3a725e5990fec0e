// Character-set codes as the resource layer needs them.
//
// A tZQCharset is an unsigned 16-bit code, mostly a code-page number; 20000
// to 20014 are this system's own. The translators own the full list; the
// resource layer only stores and hands on codes, and names the few it sets
// itself.
#ifndef CLIB_REZ_REZCHARSET_H_
#define CLIB_REZ_REZCHARSET_H_

#include <cstdint>

typedef uint16_t tZQCharset;

constexpr tZQCharset ZQWinRomanCharset = 1252;  // what CUnixResFile's strings are in
constexpr tZQCharset ZQUnknownCharset = 20000;  // no conversion: text taken as stored
constexpr tZQCharset ZQUTF8Charset = 65001;

// The system charset: what a resource file without a charset resource is
// taken to hold. The translators' GetSystemCharset() answers the same.
constexpr tZQCharset kRezSystemCharset = ZQUTF8Charset;

#endif  // CLIB_REZ_REZCHARSET_H_
