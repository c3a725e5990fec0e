// Basic types shared by every subsystem.
//
// The system's records use fixed-width fields; these names are the ones the
// rest of the code (and the on-disk formats) speak of. Four-character codes are
// 32-bit values whose bytes, read big-endian, spell the four characters.
#ifndef CLIB_BASE_ZQTYPES_H_
#define CLIB_BASE_ZQTYPES_H_

#include <cstddef>
#include <cstdint>

typedef int8_t tINT8;
typedef uint8_t tUINT8;
typedef int16_t tINT16;
typedef uint16_t tUINT16;
typedef int32_t tINT32;
typedef uint32_t tUINT32;
typedef int64_t tINT64;
typedef uint64_t tUINT64;
typedef unsigned char Boolean;  // 0 false, anything else true

// Seconds since 1904-01-01 00:00:00 on some zone's wall clock; 0 also means
// "no time".
typedef uint32_t tZQTime;

// 0 none; upper half 0x0ACE a fixed offset in quarter hours; other values are
// zone IDs from the zone list.
typedef int32_t tZQTimeZone;

// Length-prefixed string: a length byte followed by up to 255 bytes.
typedef unsigned char Str255[256];

constexpr uint32_t ZQFourCC(char a, char b, char c, char d) {
  return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) |
         (uint32_t(uint8_t(c)) << 8) | uint32_t(uint8_t(d));
}

#endif  // CLIB_BASE_ZQTYPES_H_
