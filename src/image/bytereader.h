// A bounded cursor over an input held in memory, for the legacy image
// readers (GIF, PCX, DCX, BMP little-endian; PICT big-endian).
//
// Every read checks the bytes that remain first. A read past the end
// answers 0, moves nothing and sets a sticky failure flag, so a parser may
// read a whole header and test Failed() once. The cursor never forms a
// pointer past its end.
//
// Thread safety: a cursor belongs to one call.
#ifndef CLIB_IMAGE_BYTEREADER_H_
#define CLIB_IMAGE_BYTEREADER_H_

#include <cstddef>
#include <cstdint>

#include "base/bigendian.h"

class CByteReader {
 public:
  CByteReader(const uint8_t* p, size_t n) : base_(p), size_(p != nullptr ? n : 0) {}

  size_t Size() const { return size_; }
  size_t Pos() const { return pos_; }
  size_t Left() const { return size_ - pos_; }
  bool AtEnd() const { return pos_ >= size_; }
  bool Failed() const { return failed_; }
  bool Has(size_t n) const { return n <= size_ - pos_; }
  // The next unread byte (valid for Left() bytes).
  const uint8_t* Here() const { return base_ + pos_; }
  const uint8_t* Base() const { return base_; }

  // Moves to an absolute offset (at most the size).
  bool Seek(size_t at) {
    if (at > size_) return Fail();
    pos_ = at;
    return true;
  }
  bool Skip(size_t n) {
    if (!Has(n)) return Fail();
    pos_ += n;
    return true;
  }
  uint8_t U8() {
    if (!Has(1)) return Fail(), 0;
    return base_[pos_++];
  }
  uint16_t BE16() { return Has(2) ? Take(be::Load16(Here()), 2) : (Fail(), 0); }
  uint32_t BE32() { return Has(4) ? Take(be::Load32(Here()), 4) : (Fail(), 0); }
  uint16_t LE16() { return Has(2) ? Take(be::LoadLE16(Here()), 2) : (Fail(), 0); }
  uint32_t LE32() { return Has(4) ? Take(be::LoadLE32(Here()), 4) : (Fail(), 0); }
  // Copies n bytes out, or fails with nothing copied.
  bool Read(void* out, size_t n);

 private:
  bool Fail() {
    failed_ = true;
    return false;
  }
  template <typename T>
  T Take(T v, size_t n) {
    pos_ += n;
    return v;
  }

  const uint8_t* base_;
  size_t size_;
  size_t pos_ = 0;
  bool failed_ = false;
};

inline bool CByteReader::Read(void* out, size_t n) {
  if (!Has(n)) return Fail();
  for (size_t i = 0; i < n; ++i) static_cast<uint8_t*>(out)[i] = base_[pos_ + i];
  pos_ += n;
  return true;
}

#endif  // CLIB_IMAGE_BYTEREADER_H_
