// Conversion between the members of one multi-byte family, byte by byte and
// without tables.
//
// Each family has up to three forms of one repertoire of two-byte codes:
//   shift form   932, 10001 (Japanese only)
//   8-bit form   20001 (EUC-JP); 936, 10025, 20014 (Chinese); 949, 10003
//                (Korean)
//   7-bit form   20002 (Japanese), 20004 (Chinese), 20003 (Korean): escape
//                sequences switch between one-byte text, two-byte runs and
//                (Japanese) half-width katakana.
// Conversions go through the 7-bit row/cell code (two bytes 0x21-0x7E):
// shift <-> row/cell by the Shift_JIS arithmetic, 8-bit <-> row/cell by the
// high bits. Two members of one form copy the text (only line ends change),
// keeping each character whole.
//
// What cannot be written in the destination becomes SUB (0x1A), one per
// character:
//   - shift lead bytes 0xF0-0xFC (user-defined area and vendor extensions,
//     rows 95-120) and the shift single bytes 0x80, 0xA0, 0xFD-0xFF;
//   - EUC-JP 0x8F (JIS X 0212) in shift or 7-bit output;
//   - Chinese and Korean two-byte codes whose bytes are not both 0xA1-0xFE
//     (the GBK and UHC extensions) in 7-bit output;
//   - katakana in Chinese or Korean output;
//   - ESC, SO and SI of 8-bit text in 7-bit output (they would be read back
//     as escapes).
// Shift leads 0x81-0x9F and 0xE0-0xEF convert by arithmetic whatever row they
// land in (rows 9-15 and 85-94 included), so vendor characters there survive
// a round trip through EUC.
//
// Malformed input: a lead byte whose trail byte is invalid becomes one SUB
// and only the lead is consumed; the next byte is read afresh. A character,
// escape sequence or CR cut by the end of the input is held back (not
// consumed) unless the buffer ends the text, when its first byte becomes SUB
// (a CR is then a line end). Bytes 0x80-0xFF in 7-bit input and unknown
// escapes are SUB for one byte. A copy between members of one form never
// substitutes: stray bytes pass unchanged.
//
// 7-bit input takes ESC ( B, ESC ( J (one-byte text), ESC ( I (katakana),
// ESC $ @, ESC $ B, ESC $ A, ESC $ ( A, ESC $ ( C (the family's two-byte set;
// the escape is not checked against the family, since mail is often labelled
// loosely), ESC $ ( D (JIS X 0212; EUC-JP output only), and SO / SI with
// ESC $ ) A or ESC $ ) C, as ISO-2022-CN and -KR text arrives. Control bytes
// and space are one-byte in every mode. 7-bit output uses ESC $ B (Japanese),
// ESC $ ( A (Chinese) or ESC $ ( C (Korean) before two-byte runs, ESC ( I
// before katakana, and ESC ( J (Japanese) or ESC ( B back to one-byte text;
// every call's output ends in one-byte text.
//
// The coding state lives for one call. A call that stops early (no room, or
// a buffer that does not end the text) while its 7-bit input is inside an
// escape-introduced run gives back everything after the last point where the
// text was in one-byte mode, so that the next call reads the run again from
// its escape; only when there is no such point does the stop stand inside the
// run. Output never holds half a character or half an escape, and room for
// the closing escape is always kept.
//
// Thread safety: pure functions.
#ifndef CLIB_CHARSET_MBFAMILY_H_
#define CLIB_CHARSET_MBFAMILY_H_

#include <cstddef>

#include "charset/charset.h"

// True when src and dest are members of one family (the same charset
// included): Japanese {932, 10001, 20001, 20002}; Chinese {936, 10025, 20014,
// 20004}; Korean {949, 10003, 20003}.
bool ZQMultiByteFamilyPair(tZQCharset src, tZQCharset dest);

// Converts in[0..inLen) from src to dest. *outLen: room on entry, bytes
// written on return. Returns the source bytes consumed. `eol` is lCarriageReturn,
// lLineFeed, lCRLF or lNoTranslate (lMatchSource and lMatchDestination are
// resolved from the charsets; lNoTranslateValidate acts as lNoTranslate).
// `bufferPos` bit 2 (kBufferEndsText) set: this buffer ends the text.
// A pair outside one family converts nothing (0, *outLen 0).
size_t ZQMultiByteFamilyTranslate(tZQCharset src, tZQCharset dest, const unsigned char* in,
                                  size_t inLen, unsigned char* out, size_t* outLen, tEOLType eol,
                                  tUINT8 bufferPos);

// True when p[0..len) is well-formed shift-form text: every lead byte
// (0x81-0x9F, 0xE0-0xFC) is followed by a trail byte (0x40-0x7E, 0x80-0xFC).
// Other bytes stand alone (0x80, 0xA0 and 0xFD-0xFF are single characters of
// the Macintosh form).
bool ValidateShiftJIS(const unsigned char* p, size_t len);

#endif  // CLIB_CHARSET_MBFAMILY_H_
