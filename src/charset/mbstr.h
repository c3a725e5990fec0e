// Charset-aware string functions: measuring, copying, comparing, searching
// and splitting strings of any tZQCharset without ever splitting a character.
//
// Characters. A character is 1 to 6 bytes (UTF-8), 1 or 2 bytes (the
// double-byte charsets with lead bytes: 932, 936, 949, 950, 10001-10003,
// 10025, 20001, 20014), 2 bytes (UTF-16, 1200/1201), 4 bytes (UTF-32,
// 12000/12001) or 1 byte (every other charset). mb_testchar gives the length
// of the character at a position, 0 when it is malformed or cut short by the
// bytes available.
//
// Strings. A string ends at its terminator: mb_null_len(cs) zero bytes at a
// character boundary (2 for UTF-16, 4 for UTF-32, else 1). Every function
// that works on a terminated string works on the bytes mb_strlen counts:
// whole, well-formed characters up to the terminator, stopping early at a
// malformed character (a broken UTF-8 sequence, a lead byte followed by a
// control byte or the terminator). So a copy never needs more room than
// mb_strlen(src) + mb_null_len(cs), and no result points into a character.
// Where a length is given instead (mb_cpy, the length-prefixed strings), the
// bytes are a block: zero bytes are copied like any character, a malformed
// character counts as one byte, and only a character cut by the end of the
// block is left out.
//
// Byte counts. Lengths and the n of the n-functions are bytes, like C, but a
// character that would not fit whole in them is left out: the functions use
// the longest run of whole characters within n bytes. They never read a
// string past n bytes or its terminator, and never write past the room they
// are given.
//
// Charsets. A charset of 20000 (ZQUnknownCharset) means the default charset
// (1252 at start, see mb_default_charset) in every function here. Charsets
// that are not multi-byte-aware (mb_charset false) go straight to the C
// library's byte functions; the results are the same as stepping by
// characters.
//
// Case. The case-insensitive functions fold the ASCII letters A-Z alone
// (whatever the process's locale): one-byte characters in byte charsets,
// code units / code points of value 'A'-'Z' in UTF-16 and UTF-32. The trail
// byte of a double-byte character is never folded.
//
// Order. Comparisons answer -1, 0 or 1. Byte charsets compare bytes as
// unsigned values; UTF-16 and UTF-32 compare code-unit values (not bytes), so
// both byte orders sort alike. A string that ends first is the smaller.
//
// Null strings read as the empty string; a null destination is left alone.
//
// Thread safety: every function is reentrant (mb_strtok keeps its state in
// the caller's save pointer). The default charset is a process-wide atomic;
// set it at start-up.
#ifndef CLIB_CHARSET_MBSTR_H_
#define CLIB_CHARSET_MBSTR_H_

#include <cstddef>

#include "charset/charset.h"

// mb_cpy's source length for "up to the terminator".
constexpr size_t kMbUpToTerminator = static_cast<size_t>(-1);

// --- Charsets and characters ------------------------------------------------

// Returns the previous default charset and sets `charset` as the new one,
// unless it is 20000 (then the default is only read).
tZQCharset mb_default_charset(tZQCharset charset);

// Replaces 20000 by the default charset in place; true when the charset is
// multi-byte-aware (the functions must step by characters): 932, 936, 949,
// 950, 1200, 1201, 1361, 10001-10003, 10025, 12000, 12001, 20001-20004,
// 20014, 65001.
bool mb_charset(tZQCharset& charset);

// Whether `byte` starts a two-byte character of `charset` (932 and 10001:
// 81-9F, E0-EF; 936, 949, 10003, 10025, 20001: 8E, A1-FE; 950 and 10002:
// A1-FE; 20014: 81-FE; no other charset has lead bytes).
bool IsLeadChar(unsigned char byte, tZQCharset charset);

// The length of the character at chIn with nAvail bytes readable there, or 0
// when it is malformed or cut short (see the file comment). Reads the bytes
// one after the other and stops at the first that decides, so it never reads
// past a terminator.
size_t mb_testchar(const char* chIn, tZQCharset charset, size_t nAvail);

// mb_testchar with 7 bytes readable, with 0 turned into 1, so that a scan
// always advances. For a terminated string.
size_t mb_charlen(const char* chIn, tZQCharset charset);

// Returns blockStart + charLen (charLen: the length of the previous
// character, 0 to start) and stores the length of the character found there
// (mb_charlen) in charLen.
const char* mb_nextchar(const char* blockStart, size_t& charLen, tZQCharset charset);
inline char* mb_nextchar(char* blockStart, size_t& charLen, tZQCharset charset) {
  return const_cast<char*>(mb_nextchar(static_cast<const char*>(blockStart), charLen, charset));
}

// The terminator: its length in bytes; writing one at str (returns the
// bytes written); whether the character at str is one (all zero bytes).
size_t mb_null_len(tZQCharset charset);
size_t mb_null_terminate(char* str, tZQCharset charset);
bool mb_is_null(const char* str, tZQCharset charset);

// --- UTF-8 checks ------------------------------------------------------------

// The length of the UTF-8 sequence at chIn when it is well formed (a lead
// byte 0xxxxxxx, 110xxxxx ... 1111110x announcing 1 to 6 bytes, each
// following byte 10xxxxxx, all within nAvail), else 0. mb_is_utf8 allows 7
// bytes and is for terminated text.
size_t mb_test_utf8(const char* chIn, size_t nAvail);
size_t mb_is_utf8(const char* chIn);

// Checks nText bytes at pText (0: up to the NUL) for UTF-8, continuing a
// sequence that still expects TrailChars continuation bytes (0 at the start
// of a text). Returns how many continuation bytes are still expected at the
// end (so a text can be checked in pieces, each passing the previous
// answer), or -1 when a byte breaks the form: a byte that is not 10xxxxxx
// where one is expected, or a byte above 0x7F that is neither such a byte
// nor a lead 110xxxxx, 1110xxxx or 11110xxx. A negative TrailChars gives -1.
int mb_is_utf8_text(const char* pText, size_t nText, int TrailChars);

// --- Measuring and copying ---------------------------------------------------

// The number of bytes before the terminator: characters summed until one is
// the terminator or malformed. 0 for a null string.
size_t mb_strlen(const char* str, tZQCharset charset);

// Copies whole characters from sorc to dest while each fits both the room
// left (maxDest) and the source left (maxSorc; kMbUpToTerminator: the string
// up to its terminator, as mb_strlen measures it). Writes no terminator.
// On return maxDest and maxSorc both hold the bytes copied; returns that
// count. The areas may overlap.
size_t mb_cpy(char* dest, size_t& maxDest, const char* sorc, size_t& maxSorc, tZQCharset charset);

// Copies the length-prefixed string sorc to dest, whole characters only and
// at most min(maxLen, 255) bytes; sets and returns dest's length byte. A
// character cut by the end of sorc's own text (a lead byte as its last byte)
// is left out too. dest needs 1 + min(maxLen, 255) bytes; it may be sorc.
unsigned char mb_pstrncpy(unsigned char* dest, const unsigned char* sorc, size_t maxLen,
                          tZQCharset charset);

// Truncates the length-prefixed string str in place to the whole characters
// that fit in min(maxLen, 255) bytes (a character cut by the end of the text
// is dropped as well); returns the new length byte.
unsigned char mb_ptrunc(unsigned char* str, size_t maxLen, tZQCharset charset);

// Appends src to the string in dest (destSize bytes in all), whole
// characters only, and always terminates dest when destSize holds a
// terminator. True when all of src was appended; false when some of src was
// left out, or when dest's own text had to be cut (no terminator within
// destSize, or a malformed character) and was terminated after its last
// whole character.
bool mb_append_str(char* dest, size_t destSize, const char* src, tZQCharset charset);

// strcpy, strcat: dest needs room for the result and its terminator.
char* mb_strcpy(char* dest, const char* src, tZQCharset charset);
char* mb_strcat(char* dest, const char* src, tZQCharset charset);

// strncpy: copies the whole characters of src that fit in n bytes and fills
// the rest of the n bytes with zero bytes. As in C, the result is terminated
// only when what was copied leaves room for the terminator.
char* mb_strncpy(char* dest, const char* src, size_t n, tZQCharset charset);

// strncat: appends the whole characters of src that fit in n bytes, then a
// terminator. dest needs room for mb_strlen(dest) + n + mb_null_len.
char* mb_strncat(char* dest, const char* src, size_t n, tZQCharset charset);

// --- Comparing ---------------------------------------------------------------

// strcmp, strncmp and their ASCII-case-insensitive forms; -1, 0 or 1. The
// n-forms compare the longest runs of whole characters within n bytes.
int mb_strcmp(const char* s1, const char* s2, tZQCharset charset);
int mb_strncmp(const char* s1, const char* s2, size_t n, tZQCharset charset);
int mb_stricmp(const char* s1, const char* s2, tZQCharset charset);
int mb_strnicmp(const char* s1, const char* s2, size_t n, tZQCharset charset);

// mb_strcmp or mb_stricmp.
int mb_compare_str(const char* s1, const char* s2, bool caseInsensitive, tZQCharset charset);

// Compares the first characters of chr1 and chr2 by their Unicode code
// points: 0 equal, 1 when chr1's is greater, 2 when it is smaller, -1 when
// either cannot be converted. UTF-8, UTF-16 (surrogate pairs joined) and
// UTF-32 are decoded here, strictly (no overlong forms, surrogates or values
// above 10FFFF); any other charset's character (mb_charlen bytes) goes
// through the Unicode layer, and a character it converts to nothing, or to
// SUB (26) from anything but the byte 1A, cannot be converted. A terminator
// is U+0000.
int mb_chrcmp(const char* chr1, const char* chr2, tZQCharset charset);

// --- Searching ---------------------------------------------------------------
// Results point to the start of a character of the string (or its
// terminator), never into one. Each has a non-const overload, like C++'s
// <cstring>.

// The first (getFirstOccurrence) or last occurrence of the character at ch
// (mb_charlen bytes) in str; null when absent. A terminator at ch finds str's
// terminator.
const char* mb_find_char(const char* str, const char* ch, tZQCharset charset,
                         bool getFirstOccurrence);

// strchr, strrchr. c is a character code of the charset: a code unit for
// UTF-16, a code point for UTF-32 and UTF-8 (encoded to its UTF-8 bytes),
// in the double-byte charsets a one-byte character or, above 0xFF, the
// two-byte character lead * 256 + trail; in every other charset c is
// converted to unsigned char, as in C. c = 0 finds the terminator.
const char* mb_strchr(const char* s, int c, tZQCharset charset);
const char* mb_strrchr(const char* s, int c, tZQCharset charset);

// strstr and its ASCII-case-insensitive forms (mb_strcasestr is another name
// of mb_stristr). An empty needle finds the haystack.
const char* mb_strstr(const char* haystack, const char* needle, tZQCharset charset);
const char* mb_stristr(const char* haystack, const char* needle, tZQCharset charset);
const char* mb_strcasestr(const char* haystack, const char* needle, tZQCharset charset);

// mb_strstr or mb_stristr.
const char* mb_search_str(const char* haystack, const char* needle, bool caseInsensitive,
                          tZQCharset charset);

// strpbrk: the first character of s that is one of the characters of accept.
const char* mb_strpbrk(const char* s, const char* accept, tZQCharset charset);

// strtok_r: splits str at the characters of delim. Pass str on the first
// call and null afterwards; *savePtr holds the position between calls. A
// token ends with a terminator written over the first byte(s) of the
// delimiter character that follows it (mb_null_len bytes; a delimiter is
// never shorter). Returns null when no token is left.
char* mb_strtok(char* str, const char* delim, char** savePtr, tZQCharset charset);

inline char* mb_find_char(char* str, const char* ch, tZQCharset charset, bool getFirstOccurrence) {
  return const_cast<char*>(mb_find_char(static_cast<const char*>(str), ch, charset, getFirstOccurrence));
}
inline char* mb_strchr(char* s, int c, tZQCharset charset) {
  return const_cast<char*>(mb_strchr(static_cast<const char*>(s), c, charset));
}
inline char* mb_strrchr(char* s, int c, tZQCharset charset) {
  return const_cast<char*>(mb_strrchr(static_cast<const char*>(s), c, charset));
}
inline char* mb_strstr(char* haystack, const char* needle, tZQCharset charset) {
  return const_cast<char*>(mb_strstr(static_cast<const char*>(haystack), needle, charset));
}
inline char* mb_stristr(char* haystack, const char* needle, tZQCharset charset) {
  return const_cast<char*>(mb_stristr(static_cast<const char*>(haystack), needle, charset));
}
inline char* mb_strcasestr(char* haystack, const char* needle, tZQCharset charset) {
  return const_cast<char*>(mb_strcasestr(static_cast<const char*>(haystack), needle, charset));
}
inline char* mb_search_str(char* haystack, const char* needle, bool caseInsensitive,
                           tZQCharset charset) {
  return const_cast<char*>(
      mb_search_str(static_cast<const char*>(haystack), needle, caseInsensitive, charset));
}
inline char* mb_strpbrk(char* s, const char* accept, tZQCharset charset) {
  return const_cast<char*>(mb_strpbrk(static_cast<const char*>(s), accept, charset));
}

// --- Conversion --------------------------------------------------------------

// Converts the terminated string `in` in place from inCharset to outCharset,
// at least one of them a Unicode form, through the Unicode layer with CR LF
// line ends. `in` holds maxlen bytes: its text is read up to its terminator
// within them, and the result, cut after whole characters, is written back
// with its terminator within them. Returns the converted length (terminator
// not counted). A conversion that produces nothing leaves `in` the empty
// string of outCharset and answers 0. A null `in`, a maxlen without room for
// outCharset's terminator, or two charsets neither of which is Unicode
// answer 0 and leave `in` alone.
size_t mb_convert(char* in, tZQCharset inCharset, tZQCharset outCharset, size_t maxlen);

#endif  // CLIB_CHARSET_MBSTR_H_
