// Big-endian loads and stores: every on-disk and on-wire structure of the
// system (resource forks, character-set tables, time-zone data, DocEdit
// blocks, property streams, packets, pictures) stores its numbers this way.
//
// REQUIRES: the pointer addresses at least 2 (16-bit) or 4 (32-bit) bytes;
// callers check the length against their buffer first. No alignment is
// assumed.
#ifndef CLIB_BASE_BIGENDIAN_H_
#define CLIB_BASE_BIGENDIAN_H_

#include <cstdint>

namespace be {

inline uint16_t Load16(const unsigned char* p) { return uint16_t((unsigned(p[0]) << 8) | p[1]); }

inline uint32_t Load24(const unsigned char* p) {
  return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | uint32_t(p[2]);
}

inline uint32_t Load32(const unsigned char* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

inline void Store16(unsigned char* p, uint16_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}

inline void Store32(unsigned char* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

// Little-endian twins, for the few formats that store numbers this way
// (UTF-16LE and UTF-32LE text).
inline uint16_t LoadLE16(const unsigned char* p) { return uint16_t((unsigned(p[1]) << 8) | p[0]); }
inline uint32_t LoadLE32(const unsigned char* p) {
  return (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | uint32_t(p[0]);
}

}  // namespace be

#endif  // CLIB_BASE_BIGENDIAN_H_
