// Charset conversion to UTF-8 for the resource layer's strings, and the
// cut-point helpers its callers (and the time-zone names) use to shorten
// text without splitting a character.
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
// charset this code converts (or memory runs out). Line ends: with
// lNoTranslate (the default) CR and LF come out as they went in; with lCRLF
// every CR LF, lone CR and lone LF comes out as CR LF, for the pass-through
// charsets too. `in` may be null when inLen is 0.
bool ZQConvertToUTF8(tZQCharset from, const unsigned char* in, size_t inLen, std::string* out,
                     tEOLType eol = lNoTranslate);

// The longest prefix of the UTF-8 text `p` (len bytes) that is at most `max`
// bytes and does not end inside a character.
//
// A character is a well-formed UTF-8 sequence as Unicode defines it (1 to 4
// bytes; no overlong forms, no surrogates, nothing above U+10FFFF). Every
// byte that does not belong to one (a stray continuation byte, a lead byte
// whose sequence is broken or cut short by the end of the text, C0, C1,
// F5-FF) is a character of one byte of its own, so a cut may fall next to
// it. Hence the cut only ever moves back, by at most 3 bytes, to the start
// of a well-formed sequence that would otherwise be split.
size_t ZQUTF8CutPoint(const unsigned char* p, size_t len, size_t max);

// The same for text in `charset`: the longest prefix of at most `max` bytes
// that ends on a character boundary of that charset. UTF-8 and "unknown"
// (which the resource layer takes as UTF-8) follow ZQUTF8CutPoint; the
// multi-byte charsets step by the characters of the charset string
// functions (a malformed character counts as one byte); every other
// charset has one-byte characters and is cut at `max`.
size_t ZQCharsetCutPoint(tZQCharset charset, const unsigned char* p, size_t len, size_t max);

#endif  // CLIB_REZ_TEXTCONV_H_
