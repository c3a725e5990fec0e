// The Unicode conversion layer: every conversion with a Unicode form on
// either side, and charset-to-charset conversion through Unicode.
//
// A conversion is decode, map, encode: the source charset's coder
// (unicoders.h) reads character codes, the charset's 'CHUC' table maps them
// to or from Unicode, optional normalisation (normalize.h) sits between, and
// the destination's coder writes bytes. Unmapped characters become 26 (SUB).
//
// 'CHUC' resource: u16 table type, then for translation tables u16 charset
// and the table data; the four normalisation types (61440-61443) carry a
// normalisation map's data instead (normalize.h).
//
// Lengths: each conversion returns the bytes written and sets *pSrcLen to
// the source bytes consumed. A source length of (size_t)-1 means a
// NUL-terminated source (the terminator of the source charset); room for the
// destination's terminator is then kept, the terminator written and counted,
// and the text is taken as whole (BufferPos gains 2). A null buffer, no room
// or charsets of the wrong class give 0 with *pSrcLen = 0.
//
// Thread safety: the translator set and the maps are built by start-up and
// then only read; any number of conversions may run at once.
#ifndef CLIB_CHARSET_ZQUNICOD_H_
#define CLIB_CHARSET_ZQUNICOD_H_

#include <cstddef>
#include <cstdint>

#include "charset/charset.h"

enum tUCXTableType : uint16_t {
  ttFr8BitASCIIBase = 0,
  ttFr7Bit = 1,
  ttFr8Bit = 2,
  ttFr16BitASCIIBase = 3,
  ttFr16Bit = 4,
  ttFr32Bit = 6,
  ttFr16BitExtendedFallback = 8,
  ttFr32BitExtendedFallback = 9,
  ttFrSHIFT_JISExtendedFallback = 10,
  ttFrASCII = 11,
  ttTo8BitASCIIBase = 32768,
  ttTo7Bit = 32769,
  ttTo8Bit = 32770,
  ttTo16BitASCIIBase = 32771,
  ttTo16Bit = 32772,
  ttTo32Bit = 32774,
  ttTo16BitExtendedFallback = 32776,
  ttTo32BitExtendedFallback = 32777,
  ttToSHIFT_JISExtendedFallback = 32778,
  ttToASCII = 32779,
  ttNFDSequences = 61440,
  ttNFCSequences = 61441,
  ttNFKDSequences = 61442,
  ttNFKCSequences = 61443,
  ttUnknown = 65535,
};

size_t ZQCharsetToUnicode(const unsigned char* pSrc, size_t* pSrcLen, tZQCharset SrcCharset,
                          unsigned char* pDest, size_t DestLen, tZQCharset DestCharset,
                          tUnicodeCompositionMode CompositionMode, tUINT8 BufferPos, tEOLType EOL);
size_t ZQUnicodeToCharset(const unsigned char* pSrc, size_t* pSrcLen, tZQCharset* pSrcCharset,
                          unsigned char* pDest, size_t DestLen, tZQCharset* pDestCharset,
                          tUnicodeCompositionMode CompositionMode, tUINT8 BufferPos, tEOLType EOL);
size_t ZQUnicodeToUnicode(const unsigned char* pSrc, size_t* pSrcLen, tZQCharset* pSrcCharset,
                          unsigned char* pDest, size_t DestLen, tZQCharset DestCharset,
                          tUnicodeCompositionMode CompositionMode, tUINT8 BufferPos, tEOLType EOL);
size_t ZQCharsetToCharset(const unsigned char* pSrc, size_t* pSrcLen, tZQCharset SrcCharset,
                          unsigned char* pDest, size_t DestLen, tZQCharset* pDestCharset,
                          tEOLType EOL);

// One character: a charset code to Unicode (26 when the charset has no table;
// the code itself for a Unicode charset) and back (26 when unmapped).
uint32_t ZQCharToUnicode(uint32_t code, tZQCharset cs);
uint32_t ZQUnicodeToChar(uint32_t uc, tZQCharset cs);
bool HaveCharsetToUnicodeTranslator(tZQCharset cs);
bool HaveUnicodeToCharsetTranslator(tZQCharset cs);

// Start-up: reads every 'CHUC' resource of the installed resource source.
// Returns false when there is no source.
bool InitializeUnicodeTranslators();
void InitializeUnicodeNormalizers();  // makes all four maps ready
void ShutdownUnicodeTranslators();

// The fast paths of the conversions without normalisation (the loops made
// for common pairs, and runs of ASCII copied whole) are on by default; tests
// turn them off to check that the general step, one character at a time,
// writes the same bytes. Process-wide.
void ZQSetUnicodeFastPaths(bool enabled);

// A process-wide scratch buffer of at least `size` bytes that grows on
// demand. Each thread has its own, so no caller needs to serialise.
unsigned char* GetScratchUniStr(size_t size);

#endif  // CLIB_CHARSET_ZQUNICOD_H_
