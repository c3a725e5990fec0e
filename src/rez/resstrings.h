// String resources: the two layouts, a reader for string lists, and the
// rules by which the string accessors of CResFile (GetIndString,
// NumIndStrings, GetSingleString, defined in resstrings.cc) convert and cut
// text.
//
// 'STR#', a string list:
//
//   OFFSET  WIDTH  FIELD   MEANING
//   0       2      Count   unsigned, big-endian: the number of strings N
//   2       1      Len1    length of string 1
//   3       Len1   Text1   its bytes
//   ...                    strings 2 to N the same way, back to back
//
// Strings are numbered from 1. A list whose bytes end before its N strings
// do holds only the strings that lie whole inside it: a string that runs
// past the end, and every string after it, is absent.
//
// 'STR ', a single string: a length byte, then the text. The text is every
// byte after the first: the length byte is not consulted.
//
// Conversion. An accessor converts when the destination charset and the
// file's SrcCharset are both known (not ZQUnknownCharset) and differ;
// otherwise it copies the text as stored. Conversions go through the
// universal translator (to UTF-8 through ZQConvertToUTF8, textconv.h); a
// pair it cannot convert falls back to the copy as stored. Text cut to a
// limit is cut at a character boundary of the charset it is in
// (ZQCharsetCutPoint: the stored text in the file's SrcCharset, converted
// text in the destination charset; text of unknown charset is taken as
// UTF-8).
#ifndef CLIB_REZ_RESSTRINGS_H_
#define CLIB_REZ_RESSTRINGS_H_

#include <cstddef>
#include <string>

#include "base/zqtypes.h"
#include "rez/rezcharset.h"

class CResFile;

constexpr tINT32 kStrListType = tINT32(ZQFourCC('S', 'T', 'R', '#'));
constexpr tINT32 kSingleStrType = tINT32(ZQFourCC('S', 'T', 'R', ' '));

// Reads the strings of a 'STR#' resource's bytes in order. The reader only
// looks at [data, data + size); it copies nothing.
class CStrListReader {
 public:
  CStrListReader(const unsigned char* data, size_t size);
  // The stored count N (0 when the resource holds fewer than 2 bytes).
  unsigned Count() const { return count_; }
  // The next string; false after the N-th or at a string that runs past
  // the end of the bytes (the reader then stays at its end).
  bool Next(const unsigned char** text, size_t* len);

 private:
  const unsigned char* data_;
  size_t size_;
  size_t pos_;
  unsigned count_;
  unsigned read_ = 0;
};

// The text of string `index` (from 1) of 'STR#' ResID of `file`, as stored;
// false when the list, or that string, is absent.
bool ReadIndStringRaw(CResFile* file, int ResID, int index, std::string* text);
// The text of 'STR ' ResID of `file`, as stored, at most `maxStored` bytes
// of it, cut at a character boundary of the file's SrcCharset so that the
// text still converts cleanly; false when the resource is absent.
bool ReadSingleStringRaw(CResFile* file, int ResID, size_t maxStored, std::string* text);

// Converts `text` from `from` to `to` by the rule above, then cuts it to
// `maxLen` bytes.
void ConvertResString(std::string* text, tZQCharset from, tZQCharset to, size_t maxLen);

#endif  // CLIB_REZ_RESSTRINGS_H_
