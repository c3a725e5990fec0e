// Charset conversion to UTF-8 for the resource layer's strings, and the
// UTF-8 helper its callers need to cut text without splitting a character.
//
// UTF-8 (65001) and "unknown" (20000, the text taken as stored) pass through
// unchanged (the bytes are not checked); every other charset converts through
// the universal translator, whole: the result is sized for the entire
// converted text. A charset the translators cannot convert answers false,
// and each caller applies its own fallback, documented where it calls.
//
// Thread safety: any thread (the translators are read-only once built).
#ifndef CLIB_REZ_TEXTCONV_H_
#define CLIB_REZ_TEXTCONV_H_

#include <cstddef>
#include <string>

#include "rez/rezcharset.h"

// Converts `inLen` bytes at `in` from charset `from` to UTF-8 and replaces
// *out with the result. False, with *out left empty, when `from` is not a
// charset this code converts (or memory runs out). No line-end translation:
// CR and LF come out as they went in. `in` may be null when inLen is 0.
bool ZQConvertToUTF8(tZQCharset from, const unsigned char* in, size_t inLen, std::string* out);

// The longest prefix of the UTF-8 text `p` (len bytes) that is at most `max`
// bytes and does not end inside a character: a cut never falls before a
// continuation byte (10xxxxxx) that belongs to a lead byte within the
// prefix. Bytes that are not valid UTF-8 count as characters of one byte.
size_t ZQUTF8CutPoint(const unsigned char* p, size_t len, size_t max);

#endif  // CLIB_REZ_TEXTCONV_H_
