// The universal translator: one entry point, ZQTranslate, for every
// conversion between two charsets.
//
// Start-up (ZQInitTranslators) builds the translator list: a base translator
// for 1252, one 8-bit table translator per 'CHST' resource of the installed
// resource source (zqtrans.cc draws the layout), and the multi-byte family
// translators; then the Unicode layer. The base and family translators need
// no tables, so they exist even when no source is installed or it holds no
// tables: 1252 text then copies with its line ends translated and Shift_JIS,
// EUC and the 7-bit forms convert within their families. A conversion
// with a Unicode form on either side goes to the Unicode layer; otherwise the
// first translator of the list for the pair is used, or, with none, the text
// is copied (same charset) or converted through Unicode (two known charsets
// of the same class: both single-byte or both multi-byte).
//
// The list's order decides which translator serves a pair. Lookups go
// through an index of the first translator per pair built with the list, so
// the list itself is never reordered and translations may run on any number
// of threads at once. Re-initialising publishes a new translator; the one it
// replaces stays alive until ZQDestroyTranslators, since a translation on
// another thread may still be using it.
//
// Line ends (every mode but lNoTranslate/lNoTranslateValidate): CR, LF and
// CR LF are each one line end, written as the mode says. A CR that is the
// last byte of a buffer that does not end the text (BufferPos without 2) is
// held back, unconsumed, so that the next buffer can pair it with its LF.
#ifndef CLIB_CHARSET_ZQTRANS_H_
#define CLIB_CHARSET_ZQTRANS_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "charset/charset.h"

void ZQInitTranslators();
void ZQDestroyTranslators();
bool ZQHaveTranslators();

// The core. *pDestLen: room on entry, bytes written on return. Returns the
// source bytes consumed (0 when nothing could be translated). The charsets
// are pointers because a Unicode source may name its form by its byte-order
// mark and a Unicode-to-charset conversion may choose the destination.
size_t ZQTranslate(const char* pSrc, size_t SrcLen, tZQCharset* pSrcCharset, char* pDest,
                   size_t* pDestLen, tZQCharset* pDestCharset, tEOLType EOL, tUINT8 BufferPos,
                   tUnicodeCompositionMode CompositionMode);
// 16-bit lengths, a whole text, no normalisation.
size_t ZQTranslate(const unsigned char* pSrc, size_t SrcLen, tZQCharset SrcCharset,
                   unsigned char* pDest, unsigned short* pDestLen, tZQCharset DestCharset,
                   tEOLType EOL);
// 32-bit lengths.
tINT32 ZQTranslate(const char* pSrc, tINT32 SrcLen, tZQCharset SrcCharset, char* pDest,
                   tINT32* pDestLen, tZQCharset DestCharset, tEOLType EOL, tUINT8 BufferPos,
                   tUnicodeCompositionMode CompositionMode);
// A NUL-terminated string into a buffer of DestSize bytes, the result
// NUL-terminated in the destination charset (the terminator always fits:
// characters that would not leave room for it are left out). Returns the
// bytes written before the terminator.
size_t ZQTranslateString(const char* pSrc, tZQCharset SrcCharset, char* pDest, size_t DestSize,
                         tZQCharset DestCharset, tEOLType EOL);
// A C string in place: at most MaxLen bytes including the terminator, never
// cut inside a character. Returns the length of the result.
size_t ZQTranslate(char* s, int MaxLen, tZQCharset Src, tZQCharset Dest);

// The whole of a text, converted: *out is sized for all of it (no result is
// ever cut short or inside a character). False, with *out empty, when the
// pair has no translation (the caller falls back to the stored bytes).
bool ZQTranslateAll(const void* src, size_t len, tZQCharset from, tZQCharset to, tEOLType EOL,
                    std::string* out,
                    tUnicodeCompositionMode CompositionMode = eucmNoOp);

// The charset the universal translator would best translate `cs` to; `cs`
// itself when there is no translator.
tZQCharset BestCharsetTranslation(tZQCharset cs);

#endif  // CLIB_CHARSET_ZQTRANS_H_
