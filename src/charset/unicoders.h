// Decoders and encoders of the Unicode layer: bytes of a charset to the
// charset's character codes and back, one character a call.
//
// A decoded code is what the charset's table is indexed by:
//   - a Unicode form (65001 UTF-8, 65000 UTF-7, 1200/1201 UTF-16 LE/BE,
//     12000/12001 UTF-32 LE/BE): the Unicode scalar value (surrogate pairs
//     of UTF-16 are joined);
//   - a one-byte character: the byte; a two-byte character: lead * 256 + trail;
//   - EUC (20001, 20009, 20013): bytes below 0x81 themselves; 0x8E b gives b
//     (half-width katakana); two bytes with the high bit give their 16-bit
//     value minus 0x8080 (the 7-bit JIS-style code); 0x8F b1 b2 (the
//     supplementary set) gives b1 * 256 + b2 with both high bits kept;
//   - the 7-bit escape forms (20002, 20003, 20004): the same codes as EUC of
//     their family: ASCII bytes themselves, two-byte characters their 7-bit
//     code (0x2121-0x7E7E), half-width katakana (after ESC ( I, or SO in the
//     katakana set) the byte with the high bit set (0xA1-0xDF).
//
// Malformed input (a lead byte without a valid trail, a broken UTF-8 or UTF-7
// sequence, a lone surrogate, a code above 0x10FFFF) is consumed one byte (one
// code unit for UTF-16/32) at a time and decodes to 26 (SUB): the only
// replacement character of this system. A character cut short by the end of
// the buffer is reported as incomplete, never read past.
//
// Thread safety: pure functions; each conversion owns its tCodingStateData.
#ifndef CLIB_CHARSET_UNICODERS_H_
#define CLIB_CHARSET_UNICODERS_H_

#include <cstddef>
#include <cstdint>

#include "charset/charset.h"
#include "charset/charset_traits.h"

// The coding state of one conversion, for the stateful forms (the 7-bit
// escape forms and UTF-7). Zero-initialise it (tCodingStateData st{}) at the
// start of a conversion.
enum tCodingMode { e7sASCII = 0, e7sKatakana, e7sDoubleByte, e7sBase64, e7sUnknown };
struct tCodingStateData {
  int CodingMode;      // tCodingMode of the decoder or encoder
  int LastASCIIDest;   // encoder: the one-byte set last designated (0 none yet)
  int LastASCIISrc;    // decoder: the one-byte set in force
  int EscapeChar;      // decoder: SO (G1 invoked) when non-zero
  uint32_t Bits;       // UTF-7: pending bits
  int NumBits;         // UTF-7: number of pending bits
  int G1Set;           // decoder: what ESC $ ) designated to G1 (0 none)
  int G0Set;           // decoder: the two-byte set ESC $ designated to G0 (its final byte)
};

constexpr uint32_t kNoChar = 0xFFFFFFFFu;  // a decode step that only changed state
constexpr uint32_t kSubChar = 26;          // SUB: the replacement for what cannot be read or mapped

// Decodes the character at p (avail > 0 bytes). Returns the bytes consumed
// (> 0) and the code in *code (kNoChar when the bytes were an escape or a
// shift that produced no character), or 0 when the bytes available end inside
// a character (nothing consumed; the caller holds them back or, at the end of
// the text, consumes them as 26 one byte at a time).
typedef size_t (*tCharDecoder)(const unsigned char* p, size_t avail, uint32_t* code,
                               tCodingStateData* st);
// Encodes `code` at out (room bytes). Returns the bytes written, or 0 when the
// whole character (with any escape it needs) does not fit; nothing is written
// then. A code the form cannot represent is written as 26.
typedef size_t (*tCharEncoder)(uint32_t code, unsigned char* out, size_t room,
                               tCodingStateData* st);
// Ends the text: the escape back to one-byte text, UTF-7's closing bits and
// '-'. Returns the bytes written (0 when nothing was needed), or (size_t)-1
// when they do not fit.
typedef size_t (*tCharEncoderFinish)(unsigned char* out, size_t room, tCodingStateData* st);

// What a conversion loop may read inline instead of calling the decoder
// (unidecode.h has the shared readers).
enum class tCoderKind : uint8_t {
  kOneByte,   // every byte is its own code, and codes below 0x100 one byte
  kUTF8,      // unidecode::UTF8
  kLeadForm,  // unidecode::LeadForm over the coder's `bytes`
  kEUC,       // unidecode::EUC
  kOther,     // UTF-7, UTF-16, UTF-32, the 7-bit escape forms: call the coder
};

struct tCharCoder {
  tCharDecoder decode;
  tCharEncoder encode;
  tCharEncoderFinish finish;  // nullptr when the form has no state to close
  // Bytes 0x00-0x7F always decode to themselves, one byte each, and codes
  // below 0x80 encode as that one byte, in every state: runs of ASCII may be
  // copied without calling the coder.
  bool asciiTransparent;
  uint8_t maxBytes;  // the most bytes one character can take when encoded
  tCoderKind kind;
  const tByteClasses* bytes;  // kLeadForm: its lead and trail bytes; else nullptr
};

// The coder of a charset (its tCoderForm in the charset map): every charset
// has one, the one-byte coder for all those not listed in the header
// comment's forms.
const tCharCoder& GetCharCoder(tZQCharset cs);
tCharDecoder GetCharDecoder(tZQCharset cs);
tCharEncoder GetCharEncoder(tZQCharset cs);

// ---- UTF helpers ------------------------------------------------------------
// Each writes at most 4 (UTF-8), 4 (UTF-16, a surrogate pair) bytes to `out`
// and returns the count; a value above 0x10FFFF or a surrogate writes 26.
size_t ZQUniCharToUTF8(uint32_t uc, unsigned char* out);
size_t ZQUniCharToUTF16LE(uint32_t uc, unsigned char* out);
size_t ZQUniCharToUTF16BE(uint32_t uc, unsigned char* out);
// Each reads one character from p (avail bytes) into *uc and returns the bytes
// read: 0 when avail ends inside the character; a malformed sequence reads 1
// byte (2 for UTF-16) and gives 26.
size_t ZQUTF8ToUniChar(const unsigned char* p, size_t avail, uint32_t* uc);
size_t ZQUTF16LEToUniChar(const unsigned char* p, size_t avail, uint32_t* uc);
size_t ZQUTF16BEToUniChar(const unsigned char* p, size_t avail, uint32_t* uc);
// Whole strings: code points to UTF-8 and back. Return the count written
// (bytes, or code points), never more than `room`; characters that do not
// fit whole are left out.
size_t UnicodeToUTF8(const uint32_t* uc, size_t count, unsigned char* out, size_t room);
size_t UTF8ToUnicode(const unsigned char* p, size_t len, uint32_t* out, size_t room);
// Characters in NUL-terminated UTF-8 (a malformed byte counts as one).
size_t ZQUTF8Strlen(const char* s);

// Case mapping of NUL-terminated UTF-8 and of UTF-16 (native order) in place.
// Only mappings that keep the length of the encoding are applied, so the text
// never grows: ASCII, Latin-1, Latin Extended-A, Greek, Cyrillic and the
// other simple one-to-one mappings of the Basic Multilingual Plane.
void ZQUTF8ToUpper(char* s);
void ZQUTF8ToLower(char* s);
void ZQUTF16ToUpper(uint16_t* s, size_t count);
// The same over a case-folding table: pairs (from, to) sorted by `from`, each
// folding a character to its lower case. ToLower replaces each `from` by its
// `to`; ToUpper folds a unit first and then replaces it by the `from` of its
// fold (Unicode's upper case of the fold when several fold to it, else the
// first such pair). Units of surrogate pairs are taken one by one.
struct tCaseFoldPair {
  uint16_t from;
  uint16_t to;
};
void ZQTableUTF16ToUpper(uint16_t* s, size_t count, const tCaseFoldPair* table, size_t n);
void ZQTableUTF16ToLower(uint16_t* s, size_t count, const tCaseFoldPair* table, size_t n);
uint32_t ZQUniToUpper(uint32_t uc);
uint32_t ZQUniToLower(uint32_t uc);

#endif  // CLIB_CHARSET_UNICODERS_H_
