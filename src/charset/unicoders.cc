#include "charset/unicoders.h"

#include <cstring>

#include "base/bigendian.h"
#include "charset/unidecode.h"

// Choices the published encodings leave open, made here once:
//
// - Two-byte forms with a lead-byte test (shift, Big5, GBK, UHC, Johab and
//   the Macintosh forms): a lead byte takes the next byte only when that byte
//   is a trail byte of the form; otherwise the lead alone is 26 and the next
//   byte is read afresh, so a broken character never swallows a line end or
//   a quote. The encoders write exactly what the decoders read back: a
//   one-byte code that is a lead byte, or a two-byte code without a lead and
//   a trail of the form, is written as 26. Codes 0x80-0xFF that are not lead
//   bytes are one byte (half-width katakana 0xA1-0xDF of the shift form, the
//   euro 0x80 of GBK, the no-break space 0xA0 of the Macintosh forms).
//
// - EUC: the decoder takes any lead 0x81-0xFF with a high-bit trail as
//   lead * 256 + trail - 0x8080, and the encoder is its exact inverse:
//   codes 0x0100-0x7F7F with a 7-bit low byte (the JIS-style codes
//   0x2121-0x7E7E among them) as two high-bit bytes, codes 0x8080-0xFFFF with
//   both high bits (the supplementary set, 0xA1A1-0xFEFE) after 0x8F. A code
//   that would need 0x8E or 0x8F as its lead byte, and 0xFF, are 26.
//
// - The 7-bit escape forms read every designation of ISO-2022-JP, -KR and
//   -CN, whatever the family: mail is often labelled loosely. Bytes 0x80-0xFF
//   are 26. The encoder returns to one-byte text before every code below 0x80
//   (so each line ends in one-byte text, as ISO-2022-JP requires); ESC, SO,
//   SI and the codes the form has no set for are written as 26 in one-byte
//   text.
//
// - UTF-7 writes letters, digits, space, TAB, CR, LF and the RFC's set D
//   ' ( ) , - . / : ? directly and everything else in base64, '+' outside a
//   run as "+-". A run ends without '-' when the next character cannot be
//   taken for base64 (the RFC allows this), as Python's codec writes it.
//   The decoder takes every ASCII character directly; base64 characters that
//   end a run without making a whole code unit are one 26; non-zero padding
//   bits at a run's end are ignored.

namespace {

constexpr unsigned char kESC = 0x1B;
constexpr unsigned char kSO = 0x0E;
constexpr unsigned char kSI = 0x0F;

inline bool IsSurrogate(uint32_t c) { return c - 0xD800u < 0x800u; }
inline bool IsHighSurrogate(uint32_t c) { return c - 0xD800u < 0x400u; }
inline bool IsLowSurrogate(uint32_t c) { return c - 0xDC00u < 0x400u; }
inline bool IsScalar(uint32_t c) { return c < 0x110000u && !IsSurrogate(c); }

// ---- UTF-8 -------------------------------------------------------------------

inline size_t UTF8Length(uint32_t c) {
  return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

// REQUIRES: c is a scalar value; out has UTF8Length(c) bytes.
size_t PutUTF8(uint32_t c, unsigned char* out) {
  if (c < 0x80) {
    out[0] = static_cast<unsigned char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
    out[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
    out[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<unsigned char>(0xF0 | (c >> 18));
  out[1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
  return 4;
}

size_t DecodeUTF8(const unsigned char* p, size_t avail, uint32_t* code, tCodingStateData*) {
  return unidecode::UTF8(p, avail, code);
}

size_t EncodeUTF8(uint32_t code, unsigned char* out, size_t room, tCodingStateData*) {
  if (!IsScalar(code)) code = kSubChar;
  if (room < UTF8Length(code)) return 0;
  return PutUTF8(code, out);
}

// ---- UTF-16 and UTF-32 ---------------------------------------------------------

template <bool kBigEndian>
inline uint32_t Get16(const unsigned char* p) {
  return kBigEndian ? be::Load16(p) : be::LoadLE16(p);
}

template <bool kBigEndian>
inline void Put16(uint32_t u, unsigned char* out) {
  out[kBigEndian ? 0 : 1] = static_cast<unsigned char>(u >> 8);
  out[kBigEndian ? 1 : 0] = static_cast<unsigned char>(u);
}

template <bool kBigEndian>
size_t DecodeUTF16Char(const unsigned char* p, size_t avail, uint32_t* code) {
  if (avail < 2) return 0;
  const uint32_t u = Get16<kBigEndian>(p);
  if (!IsSurrogate(u)) {
    *code = u;
    return 2;
  }
  if (IsHighSurrogate(u)) {
    if (avail < 4) return 0;
    const uint32_t low = Get16<kBigEndian>(p + 2);
    if (IsLowSurrogate(low)) {
      *code = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
      return 4;
    }
  }
  *code = kSubChar;  // a lone surrogate: one code unit
  return 2;
}

// REQUIRES: out has 4 bytes.
template <bool kBigEndian>
size_t PutUTF16(uint32_t c, unsigned char* out) {
  if (!IsScalar(c)) c = kSubChar;
  if (c < 0x10000) {
    Put16<kBigEndian>(c, out);
    return 2;
  }
  c -= 0x10000;
  Put16<kBigEndian>(0xD800 + (c >> 10), out);
  Put16<kBigEndian>(0xDC00 + (c & 0x3FF), out + 2);
  return 4;
}

template <bool kBigEndian>
size_t DecodeUTF16(const unsigned char* p, size_t avail, uint32_t* code, tCodingStateData*) {
  return DecodeUTF16Char<kBigEndian>(p, avail, code);
}

template <bool kBigEndian>
size_t EncodeUTF16(uint32_t code, unsigned char* out, size_t room, tCodingStateData*) {
  if (!IsScalar(code)) code = kSubChar;
  if (room < (code < 0x10000 ? 2u : 4u)) return 0;
  return PutUTF16<kBigEndian>(code, out);
}

template <bool kBigEndian>
size_t DecodeUTF32(const unsigned char* p, size_t avail, uint32_t* code, tCodingStateData*) {
  if (avail < 4) return 0;
  const uint32_t c = kBigEndian ? be::Load32(p) : be::LoadLE32(p);
  *code = IsScalar(c) ? c : kSubChar;
  return 4;
}

template <bool kBigEndian>
size_t EncodeUTF32(uint32_t code, unsigned char* out, size_t room, tCodingStateData*) {
  if (room < 4) return 0;
  if (!IsScalar(code)) code = kSubChar;
  for (int i = 0; i < 4; ++i) out[kBigEndian ? 3 - i : i] = static_cast<unsigned char>(code >> (8 * i));
  return 4;
}

// ---- UTF-7 ---------------------------------------------------------------------

constexpr char kBase64Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

struct tUTF7Tables {
  int8_t base64[256];  // the digit's value, -1 for other bytes
  bool direct[128];    // written as itself by the encoder
};

constexpr tUTF7Tables MakeUTF7Tables() {
  tUTF7Tables t{};
  for (int i = 0; i < 256; ++i) t.base64[i] = -1;
  for (int i = 0; i < 64; ++i) t.base64[static_cast<unsigned char>(kBase64Digits[i])] = static_cast<int8_t>(i);
  for (int c = 'A'; c <= 'Z'; ++c) t.direct[c] = true;
  for (int c = 'a'; c <= 'z'; ++c) t.direct[c] = true;
  for (int c = '0'; c <= '9'; ++c) t.direct[c] = true;
  for (char c : {' ', '\t', '\r', '\n', '\'', '(', ')', ',', '-', '.', '/', ':', '?'})
    t.direct[static_cast<unsigned char>(c)] = true;
  return t;
}
constexpr tUTF7Tables kUTF7 = MakeUTF7Tables();

// Reads base64 digits at p[*i...] into bits/nbits until nbits >= need.
// Returns 1 when filled, 0 when avail ran out, -1 at a byte that is no digit.
inline int FillBits(const unsigned char* p, size_t avail, size_t* i, uint64_t* bits, int* nbits, int need) {
  while (*nbits < need) {
    if (*i == avail) return 0;
    const int v = kUTF7.base64[p[*i]];
    if (v < 0) return -1;
    *bits = (*bits << 6) | static_cast<unsigned>(v);
    *nbits += 6;
    ++*i;
  }
  return 1;
}

inline void CommitBits(tCodingStateData* st, uint64_t bits, int nbits) {
  st->Bits = static_cast<uint32_t>(bits & ((uint64_t{1} << nbits) - 1));
  st->NumBits = nbits;
}

// One step inside a base64 run. The state's pending bits (fewer than 6) carry
// over between characters; a step that cannot finish changes nothing.
size_t DecodeUTF7Run(const unsigned char* p, size_t avail, uint32_t* code, tCodingStateData* st) {
  uint64_t bits = st->Bits;
  int nbits = st->NumBits;
  size_t i = 0;
  int r = FillBits(p, avail, &i, &bits, &nbits, 16);
  if (r == 0) return 0;
  if (r < 0) {
    CommitBits(st, 0, 0);
    if (i > 0) {  // digits that end the run short of a code unit
      *code = kSubChar;
      return i;
    }
    st->CodingMode = e7sASCII;
    if (p[0] == '-') {  // the run's explicit end
      *code = kNoChar;
      return 1;
    }
    *code = p[0] < 0x80 ? p[0] : kSubChar;
    return 1;
  }
  nbits -= 16;
  const uint32_t unit = static_cast<uint32_t>(bits >> nbits) & 0xFFFF;
  if (!IsSurrogate(unit)) {
    CommitBits(st, bits, nbits);
    *code = unit;
    return i;
  }
  const size_t afterUnit = i;
  const uint64_t bitsAfterUnit = bits;
  const int nbitsAfterUnit = nbits;
  if (IsHighSurrogate(unit)) {
    r = FillBits(p, avail, &i, &bits, &nbits, 16);
    if (r == 0) return 0;
    if (r > 0) {
      nbits -= 16;
      const uint32_t low = static_cast<uint32_t>(bits >> nbits) & 0xFFFF;
      if (IsLowSurrogate(low)) {
        CommitBits(st, bits, nbits);
        *code = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        return i;
      }
    }
  }
  // A lone surrogate: one code unit; what follows is read afresh.
  CommitBits(st, bitsAfterUnit, nbitsAfterUnit);
  *code = kSubChar;
  return afterUnit;
}

size_t DecodeUTF7(const unsigned char* p, size_t avail, uint32_t* code, tCodingStateData* st) {
  if (st->CodingMode == e7sBase64) return DecodeUTF7Run(p, avail, code, st);
  const unsigned b = p[0];
  if (b != '+') {
    *code = b < 0x80 ? b : kSubChar;
    return 1;
  }
  if (avail < 2) return 0;
  if (p[1] == '-') {
    *code = '+';
    return 2;
  }
  if (kUTF7.base64[p[1]] < 0) {  // '+' that opens nothing
    *code = kSubChar;
    return 1;
  }
  // Open the run and read its first character in the same step.
  tCodingStateData run = *st;
  run.CodingMode = e7sBase64;
  run.Bits = 0;
  run.NumBits = 0;
  const size_t n = DecodeUTF7Run(p + 1, avail - 1, code, &run);
  if (n == 0) return 0;
  *st = run;
  return n + 1;
}

// Writes the pending bits of `units` 16-bit code units as base64 digits.
// REQUIRES: out has room for (st->NumBits + 16 * count) / 6 digits.
size_t PutBase64Units(const uint32_t* units, int count, unsigned char* out, tCodingStateData* st) {
  uint64_t bits = st->Bits;
  int nbits = st->NumBits;
  for (int k = 0; k < count; ++k) {
    bits = (bits << 16) | units[k];
    nbits += 16;
  }
  size_t n = 0;
  while (nbits >= 6) {
    nbits -= 6;
    out[n++] = static_cast<unsigned char>(kBase64Digits[(bits >> nbits) & 0x3F]);
  }
  CommitBits(st, bits, nbits);
  return n;
}

size_t EncodeUTF7(uint32_t code, unsigned char* out, size_t room, tCodingStateData* st) {
  if (!IsScalar(code)) code = kSubChar;
  const bool inRun = st->CodingMode == e7sBase64;
  if (code < 0x80 && kUTF7.direct[code]) {
    if (!inRun) {
      if (room < 1) return 0;
      out[0] = static_cast<unsigned char>(code);
      return 1;
    }
    // Close the run: its last bits, '-' when the character could be taken
    // for a base64 digit (or is '-' itself), then the character.
    const bool flush = st->NumBits > 0;
    const bool dash = kUTF7.base64[code] >= 0 || code == '-';
    const size_t need = flush + dash + 1;
    if (room < need) return 0;
    size_t n = 0;
    if (flush) out[n++] = static_cast<unsigned char>(kBase64Digits[(st->Bits << (6 - st->NumBits)) & 0x3F]);
    if (dash) out[n++] = '-';
    out[n++] = static_cast<unsigned char>(code);
    st->CodingMode = e7sASCII;
    CommitBits(st, 0, 0);
    return n;
  }
  if (!inRun && code == '+') {
    if (room < 2) return 0;
    out[0] = '+';
    out[1] = '-';
    return 2;
  }
  uint32_t units[2];
  int count = 1;
  if (code < 0x10000) {
    units[0] = code;
  } else {
    units[0] = 0xD800 + ((code - 0x10000) >> 10);
    units[1] = 0xDC00 + (code & 0x3FF);
    count = 2;
  }
  const int pending = inRun ? st->NumBits : 0;
  const size_t need = (inRun ? 0 : 1) + static_cast<size_t>(pending + 16 * count) / 6;
  if (room < need) return 0;
  size_t n = 0;
  if (!inRun) {
    out[n++] = '+';
    st->CodingMode = e7sBase64;
    CommitBits(st, 0, 0);
  }
  return n + PutBase64Units(units, count, out + n, st);
}

size_t FinishUTF7(unsigned char* out, size_t room, tCodingStateData* st) {
  if (st->CodingMode != e7sBase64) return 0;
  const bool flush = st->NumBits > 0;
  if (room < flush + 1u) return static_cast<size_t>(-1);
  size_t n = 0;
  if (flush) out[n++] = static_cast<unsigned char>(kBase64Digits[(st->Bits << (6 - st->NumBits)) & 0x3F]);
  out[n++] = '-';
  st->CodingMode = e7sASCII;
  CommitBits(st, 0, 0);
  return n;
}

// ---- One-byte charsets -----------------------------------------------------------

size_t DecodeOneByte(const unsigned char* p, size_t, uint32_t* code, tCodingStateData*) {
  *code = p[0];
  return 1;
}

size_t EncodeOneByte(uint32_t code, unsigned char* out, size_t room, tCodingStateData*) {
  if (room < 1) return 0;
  out[0] = static_cast<unsigned char>(code < 0x100 ? code : kSubChar);
  return 1;
}

// ---- Two-byte charsets with lead bytes ---------------------------------------------
//
// The byte classes of each form are in the charset map (charset_traits.h).

template <const tByteClasses& K>
size_t DecodeLeadForm(const unsigned char* p, size_t avail, uint32_t* code, tCodingStateData*) {
  return unidecode::LeadForm(K, p, avail, code);
}

template <const tByteClasses& K>
size_t EncodeLeadForm(uint32_t code, unsigned char* out, size_t room, tCodingStateData*) {
  if (code < 0x100) {
    if (room < 1) return 0;
    out[0] = static_cast<unsigned char>((K.of[code] & kLeadByte) ? kSubChar : code);
    return 1;
  }
  if (code > 0xFFFF || !(K.of[code >> 8] & kLeadByte) || !(K.of[code & 0xFF] & kTrailByte)) {
    if (room < 1) return 0;
    out[0] = kSubChar;
    return 1;
  }
  if (room < 2) return 0;
  out[0] = static_cast<unsigned char>(code >> 8);
  out[1] = static_cast<unsigned char>(code);
  return 2;
}

// ---- EUC (20001, 20009, 20013) -------------------------------------------------------

size_t DecodeEUC(const unsigned char* p, size_t avail, uint32_t* code, tCodingStateData*) {
  return unidecode::EUC(p, avail, code);
}

size_t EncodeEUC(uint32_t code, unsigned char* out, size_t room, tCodingStateData*) {
  unsigned char bytes[3];
  size_t n;
  const uint32_t hi = code >> 8, lo = code & 0xFF;
  if (code < 0x80) {
    bytes[0] = static_cast<unsigned char>(code);
    n = 1;
  } else if (code < 0xFF) {
    bytes[0] = 0x8E;
    bytes[1] = static_cast<unsigned char>(code);
    n = 2;
  } else if (code >= 0x100 && code < 0x8000 && lo < 0x80 && hi != 0x0E && hi != 0x0F) {
    bytes[0] = static_cast<unsigned char>(hi | 0x80);
    bytes[1] = static_cast<unsigned char>(lo | 0x80);
    n = 2;
  } else if (code >= 0x8000 && code <= 0xFFFF && lo >= 0x80) {
    bytes[0] = 0x8F;
    bytes[1] = static_cast<unsigned char>(hi);
    bytes[2] = static_cast<unsigned char>(lo);
    n = 3;
  } else {
    bytes[0] = kSubChar;
    n = 1;
  }
  if (room < n) return 0;
  std::memcpy(out, bytes, n);
  return n;
}

// ---- 7-bit escape forms (20002, 20003, 20004) -----------------------------------------
//
// Decoder state: CodingMode is what G0 holds (e7sASCII, e7sKatakana or
// e7sDoubleByte), G0Set the final byte of its two-byte designation ('D' for
// the supplementary set, read with both high bits set), LastASCIISrc the
// final byte of its one-byte designation; G1Set what ESC $ ) F (the final
// byte) or ESC ) F (the final byte + kG1OneByte) put in G1, and EscapeChar
// is SO while G1 is shifted in. Encoder state: CodingMode is the set the
// output is in, LastASCIIDest the final byte of the last return to one-byte
// text.

enum t7BitFamily { k7BitJapanese, k7BitKorean, k7BitChinese };

constexpr int kG1OneByte = 0x100;

struct t7BitEscapes {
  const char* twoByte;  // before a run of two-byte characters
  size_t twoByteLen;
  unsigned char oneByteFinal;  // ESC ( F before one-byte text
  int defaultG1;               // what SO invokes when nothing was designated to G1
};

constexpr t7BitEscapes k7Bit[] = {
    {"\x1B$B", 3, 'J', kG1OneByte | 'I'},  // Japanese: JIS7 katakana after SO
    {"\x1B$(C", 4, 'B', 'C'},
    {"\x1B$(A", 4, 'B', 'A'},
};

inline bool Is94(unsigned b) { return b - 0x21u < 0x5Eu; }  // 0x21-0x7E

// A two-byte set the decoder gives codes for: 7-bit codes for the sets of the
// three families, high-bit codes for the supplementary set.
enum tTwoByteKind { kTwoByte7, kTwoByteHigh, kTwoByteUnknown };
inline tTwoByteKind KindOfTwoByteSet(int final) {
  switch (final) {
    case '@': case 'A': case 'B': case 'C': return kTwoByte7;
    case 'D': return kTwoByteHigh;
    default: return kTwoByteUnknown;
  }
}

size_t UnknownEscape(uint32_t* code) {
  *code = kSubChar;
  return 1;
}

// An escape sequence at p (p[0] is ESC). Designations change the state and
// give no character; one cut by the end of the buffer is incomplete.
size_t DecodeEscape(const unsigned char* p, size_t avail, uint32_t* code, tCodingStateData* st) {
  if (avail < 2) return 0;
  const unsigned i1 = p[1];
  if (i1 == 'N' || i1 == 'O') {  // single shift 2 / 3: one character of a set without codes here
    for (size_t k = 2; k < 4; ++k) {
      if (avail <= k) return 0;
      if (!Is94(p[k])) return UnknownEscape(code);
    }
    *code = kSubChar;
    return 4;
  }
  if (i1 != '(' && i1 != ')' && i1 != '$' && i1 != '&') return UnknownEscape(code);
  if (avail < 3) return 0;
  const unsigned i2 = p[2];
  if (i1 == '(') {  // one-byte set to G0
    if (i2 == 'B' || i2 == 'J' || i2 == 'H') {
      st->CodingMode = e7sASCII;
      st->LastASCIISrc = static_cast<int>(i2);
    } else if (i2 == 'I') {
      st->CodingMode = e7sKatakana;
    } else {
      return UnknownEscape(code);
    }
    *code = kNoChar;
    return 3;
  }
  if (i1 == ')') {  // one-byte set to G1
    if (i2 < 0x40 || i2 > 0x7E) return UnknownEscape(code);
    st->G1Set = kG1OneByte | static_cast<int>(i2);
    *code = kNoChar;
    return 3;
  }
  if (i1 == '&') {  // ESC & @: announces the revised two-byte set that follows
    if (i2 != '@') return UnknownEscape(code);
    *code = kNoChar;
    return 3;
  }
  // ESC $ F, ESC $ ( F: two-byte set to G0; ESC $ ) F to G1; ESC $ * F and
  // ESC $ + F to G2 and G3, which only single shifts reach.
  if (i2 == '@' || i2 == 'A' || i2 == 'B') {
    st->CodingMode = e7sDoubleByte;
    st->G0Set = static_cast<int>(i2);
    *code = kNoChar;
    return 3;
  }
  if (i2 != '(' && i2 != ')' && i2 != '*' && i2 != '+') return UnknownEscape(code);
  if (avail < 4) return 0;
  const unsigned f = p[3];
  if (i2 == '(') {
    if (KindOfTwoByteSet(static_cast<int>(f)) == kTwoByteUnknown) return UnknownEscape(code);
    st->CodingMode = e7sDoubleByte;
    st->G0Set = static_cast<int>(f);
  } else {
    if (f < 0x40 || f > 0x7E) return UnknownEscape(code);
    if (i2 == ')') st->G1Set = static_cast<int>(f);
  }
  *code = kNoChar;
  return 4;
}

// One two-byte character of a set of the given kind at p (p[0] is 0x21-0x7E).
inline size_t DecodeTwoByte(const unsigned char* p, size_t avail, uint32_t* code, tTwoByteKind kind) {
  if (avail < 2) return 0;
  if (!Is94(p[1])) {
    *code = kSubChar;
    return 1;
  }
  const uint32_t c = (uint32_t{p[0]} << 8) | p[1];
  *code = kind == kTwoByte7 ? c : kind == kTwoByteHigh ? c | 0x8080 : kSubChar;
  return 2;
}

inline size_t DecodeKatakana(unsigned b, uint32_t* code) {
  *code = b <= 0x5F ? b | 0x80 : kSubChar;
  return 1;
}

template <t7BitFamily F>
size_t Decode7Bit(const unsigned char* p, size_t avail, uint32_t* code, tCodingStateData* st) {
  const unsigned b = p[0];
  if (b < 0x21 || b == 0x7F) {
    if (b == kESC) return DecodeEscape(p, avail, code, st);
    if (b == kSO || b == kSI) {
      st->EscapeChar = b == kSO ? kSO : 0;
      *code = kNoChar;
      return 1;
    }
    *code = b;  // controls and space are one-byte in every mode
    return 1;
  }
  if (b >= 0x80) {
    *code = kSubChar;
    return 1;
  }
  if (st->EscapeChar) {
    const int g1 = st->G1Set ? st->G1Set : k7Bit[F].defaultG1;
    if (g1 & kG1OneByte) {
      if (g1 == (kG1OneByte | 'I')) return DecodeKatakana(b, code);
      *code = kSubChar;
      return 1;
    }
    return DecodeTwoByte(p, avail, code, KindOfTwoByteSet(g1));
  }
  switch (st->CodingMode) {
    case e7sDoubleByte:
      return DecodeTwoByte(p, avail, code, KindOfTwoByteSet(st->G0Set));
    case e7sKatakana:
      return DecodeKatakana(b, code);
    default:
      *code = b;
      return 1;
  }
}

template <t7BitFamily F>
size_t Encode7Bit(uint32_t code, unsigned char* out, size_t room, tCodingStateData* st) {
  const t7BitEscapes& esc = k7Bit[F];
  int mode;
  unsigned char bytes[2];
  size_t n = 1;
  if (code < 0x80 && code != kESC && code != kSO && code != kSI) {
    mode = e7sASCII;
    bytes[0] = static_cast<unsigned char>(code);
  } else if (code >= 0xA1 && code <= 0xDF) {
    mode = e7sKatakana;
    bytes[0] = static_cast<unsigned char>(code & 0x7F);
  } else if (code <= 0xFFFF && Is94(code >> 8) && Is94(code & 0xFF)) {
    mode = e7sDoubleByte;
    bytes[0] = static_cast<unsigned char>(code >> 8);
    bytes[1] = static_cast<unsigned char>(code);
    n = 2;
  } else {
    mode = e7sASCII;
    bytes[0] = kSubChar;
  }
  const char* escape = "";
  size_t escapeLen = 0;
  if (mode != st->CodingMode) {
    if (mode == e7sDoubleByte) {
      escape = esc.twoByte;
      escapeLen = esc.twoByteLen;
    } else {
      escape = mode == e7sKatakana ? "\x1B(I" : esc.oneByteFinal == 'J' ? "\x1B(J" : "\x1B(B";
      escapeLen = 3;
    }
  }
  if (room < escapeLen + n) return 0;
  std::memcpy(out, escape, escapeLen);
  std::memcpy(out + escapeLen, bytes, n);
  if (escapeLen > 0) {
    st->CodingMode = mode;
    if (mode == e7sASCII) st->LastASCIIDest = esc.oneByteFinal;
  }
  return escapeLen + n;
}

template <t7BitFamily F>
size_t Finish7Bit(unsigned char* out, size_t room, tCodingStateData* st) {
  if (st->CodingMode == e7sASCII) return 0;
  if (room < 3) return static_cast<size_t>(-1);
  out[0] = kESC;
  out[1] = '(';
  out[2] = k7Bit[F].oneByteFinal;
  st->CodingMode = e7sASCII;
  st->LastASCIIDest = k7Bit[F].oneByteFinal;
  return 3;
}

// ---- The coder table ---------------------------------------------------------------

using K = tCoderKind;

constexpr tCharCoder kUTF8Coder{DecodeUTF8, EncodeUTF8, nullptr, true, 4, K::kUTF8, nullptr};
constexpr tCharCoder kUTF7Coder{DecodeUTF7, EncodeUTF7, FinishUTF7, false, 6, K::kOther, nullptr};
constexpr tCharCoder kUTF16LECoder{DecodeUTF16<false>, EncodeUTF16<false>, nullptr, false, 4, K::kOther, nullptr};
constexpr tCharCoder kUTF16BECoder{DecodeUTF16<true>, EncodeUTF16<true>, nullptr, false, 4, K::kOther, nullptr};
constexpr tCharCoder kUTF32LECoder{DecodeUTF32<false>, EncodeUTF32<false>, nullptr, false, 4, K::kOther, nullptr};
constexpr tCharCoder kUTF32BECoder{DecodeUTF32<true>, EncodeUTF32<true>, nullptr, false, 4, K::kOther, nullptr};
constexpr tCharCoder kOneByteCoder{DecodeOneByte, EncodeOneByte, nullptr, true, 1, K::kOneByte, nullptr};
constexpr tCharCoder kEUCCoder{DecodeEUC, EncodeEUC, nullptr, true, 3, K::kEUC, nullptr};
// The longest escape plus a two-byte character.
template <t7BitFamily F>
constexpr tCharCoder SevenBitCoder(uint8_t maxBytes) {
  return tCharCoder{Decode7Bit<F>, Encode7Bit<F>, Finish7Bit<F>, false, maxBytes, K::kOther, nullptr};
}

template <const tByteClasses& B>
constexpr tCharCoder LeadFormCoder() {
  return tCharCoder{DecodeLeadForm<B>, EncodeLeadForm<B>, nullptr, true, 2, K::kLeadForm, &B};
}

// One coder per tCoderForm, in its order.
constexpr tCharCoder kCoders[] = {
    kOneByteCoder,
    kUTF8Coder,
    kUTF7Coder,
    kUTF16LECoder,
    kUTF16BECoder,
    kUTF32LECoder,
    kUTF32BECoder,
    LeadFormCoder<kShiftBytes>(),
    LeadFormCoder<kBig5Bytes>(),
    LeadFormCoder<kMacBig5Bytes>(),
    LeadFormCoder<kGBKBytes>(),
    LeadFormCoder<kUHCBytes>(),
    LeadFormCoder<kJohabBytes>(),
    LeadFormCoder<kMacKoreanBytes>(),
    LeadFormCoder<kMacGBBytes>(),
    kEUCCoder,
    SevenBitCoder<k7BitJapanese>(5),
    SevenBitCoder<k7BitKorean>(6),
    SevenBitCoder<k7BitChinese>(6),
};
static_assert(sizeof(kCoders) / sizeof(kCoders[0]) == size_t(tCoderForm::kCount),
              "one coder per form");

}  // namespace

const tCharCoder& GetCharCoder(tZQCharset cs) { return kCoders[size_t(CharsetTraits(cs).coder)]; }

tCharDecoder GetCharDecoder(tZQCharset cs) { return GetCharCoder(cs).decode; }
tCharEncoder GetCharEncoder(tZQCharset cs) { return GetCharCoder(cs).encode; }

// ---- UTF helpers --------------------------------------------------------------------

size_t ZQUniCharToUTF8(uint32_t uc, unsigned char* out) { return PutUTF8(IsScalar(uc) ? uc : kSubChar, out); }
size_t ZQUniCharToUTF16LE(uint32_t uc, unsigned char* out) { return PutUTF16<false>(uc, out); }
size_t ZQUniCharToUTF16BE(uint32_t uc, unsigned char* out) { return PutUTF16<true>(uc, out); }

size_t ZQUTF8ToUniChar(const unsigned char* p, size_t avail, uint32_t* uc) {
  return avail == 0 ? 0 : unidecode::UTF8(p, avail, uc);
}
size_t ZQUTF16LEToUniChar(const unsigned char* p, size_t avail, uint32_t* uc) {
  return DecodeUTF16Char<false>(p, avail, uc);
}
size_t ZQUTF16BEToUniChar(const unsigned char* p, size_t avail, uint32_t* uc) {
  return DecodeUTF16Char<true>(p, avail, uc);
}

size_t UnicodeToUTF8(const uint32_t* uc, size_t count, unsigned char* out, size_t room) {
  size_t written = 0;
  for (size_t i = 0; i < count; ++i) {
    const uint32_t c = IsScalar(uc[i]) ? uc[i] : kSubChar;
    if (room - written < UTF8Length(c)) break;
    written += PutUTF8(c, out + written);
  }
  return written;
}

size_t UTF8ToUnicode(const unsigned char* p, size_t len, uint32_t* out, size_t room) {
  size_t i = 0, written = 0;
  while (i < len && written < room) {
    uint32_t c;
    size_t n = unidecode::UTF8(p + i, len - i, &c);
    if (n == 0) {  // cut by the end of the text: one byte at a time
      c = kSubChar;
      n = 1;
    }
    out[written++] = c;
    i += n;
  }
  return written;
}

size_t ZQUTF8Strlen(const char* s) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
  size_t left = std::strlen(s), count = 0;
  while (left > 0) {
    uint32_t c;
    size_t n = *p < 0x80 ? 1 : unidecode::UTF8(p, left, &c);
    if (n == 0) n = 1;
    p += n;
    left -= n;
    ++count;
  }
  return count;
}
