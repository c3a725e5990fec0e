// Resource descriptions: the small text format from which `rez build` makes
// a fork. One statement a line; '#' starts a comment outside quotes.
//
//   charset 65001              the file's charset (resource 'ZQcs' 0)
//   resource TYPE ID [NAME]    starts a resource; TYPE is four characters,
//                              bare (STR#) or quoted ('STR '); ID a signed
//                              16-bit number; NAME a quoted string
//   text "..."                 appends the bytes of the string
//   pstring "..."              appends a length byte and the string (<= 255)
//   hex 00 1f AB01             appends bytes written in hexadecimal
//   u8 N / u16 N / u32 N       appends N big-endian (negative N allowed)
//   file "PATH"                appends a file's bytes (relative paths from
//                              the description's folder)
//   list                       starts a string list ('STR#' body): a 2-byte
//   item "..."                 count, then each item as a length byte and
//                              its text; the count is filled in at the end
//   stream [old]               makes the resource a property stream (the
//                              forms' format): the version record first
//                              (none in the old layout, which has no kind
//                              bytes), the end record added at the end
//   object CLASS               an object start (property 250, 16 bits)
//   prop ID KIND VALUE         one record: KIND short|long|date NUMBER,
//                              rect T L B R, pstring|cstring|text|char
//                              "...", none [HEX...], raw N HEX... (kind N)
//
// Strings are in double quotes with the escapes \n \r \t \0 \\ \" \' and
// \xHH (exactly two hexadecimal digits).
#ifndef CLIB_REZ_REZDESC_H_
#define CLIB_REZ_REZDESC_H_

#include <cstdint>
#include <string>
#include <vector>

struct tRezDescResource {
  uint32_t type = 0;
  int16_t id = 0;
  bool hasName = false;
  std::string name;  // at most 255 bytes
  std::string data;
  int line = 0;      // where the resource starts in the description
};

struct tRezDescription {
  bool hasCharset = false;
  uint16_t charset = 0;
  std::vector<tRezDescResource> resources;
};

// Reads a file's bytes into `out`; false when it cannot. Relative paths are
// resolved by the caller's reader.
typedef bool (*tRezDescFileReader)(const std::string& path, std::string* out, void* context);

// Parses `text`. On failure returns false and sets `error` to
// "line N: what is wrong". `reader` serves `file` statements (null: refused).
bool ParseRezDescription(const std::string& text, tRezDescription* out, std::string* error,
                         tRezDescFileReader reader = nullptr, void* readerContext = nullptr);

// The four characters of a type code, and back ("STR#" <-> 0x53545223).
std::string RezTypeToString(uint32_t type);
bool RezTypeFromString(const std::string& text, uint32_t* type);

#endif  // CLIB_REZ_REZDESC_H_
