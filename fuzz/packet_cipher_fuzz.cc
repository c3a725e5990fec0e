// Every packet cipher and checksum path this CPU supports must agree with the
// one-group-at-a-time reference on arbitrary bytes, lengths, alignments and
// keystream states, touch nothing outside the span, and compose across a
// split at a group boundary.
//
// Input layout: bytes 0-3 the start state (big-endian), byte 4 the
// misalignment (low 6 bits), byte 5 a split point in groups; the rest is the
// span.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/bigendian.h"
#include "codec/packet_cipher.h"

namespace {

uint32_t ReferenceCipher(uint8_t* p, size_t len, uint32_t k) {
  for (size_t i = 0; i < len; i += 4) {
    for (size_t j = 0; j < 4 && i + j < len; ++j) p[i + j] ^= uint8_t(k >> (24 - 8 * j));
    k = k * 33 + 0x4B9E27D1;
  }
  return k;
}

uint16_t ReferenceChecksum(const uint8_t* p, size_t len) {
  uint32_t sum = 0;
  for (size_t i = 0; i < len; ++i) sum += uint32_t(p[i]) << (24 - 8 * (i % 4));
  return uint16_t((sum + (sum >> 16)) & 0xFFFF);
}

void Check(bool ok) {
  if (!ok) std::abort();
}

constexpr uint8_t kGuard = 0xA5;

// The span sits at the very end of its allocation, so an overrun is a heap
// overflow; the `misalign` bytes before it are guards checked by hand.
struct Span {
  Span(const uint8_t* bytes, size_t n, size_t misalign)
      : len(n), lead(misalign), block(new uint8_t[misalign + n]) {
    std::memset(block.get(), kGuard, lead);
    if (n > 0) std::memcpy(data(), bytes, n);
  }
  uint8_t* data() { return block.get() + lead; }
  bool LeadIntact() const {
    for (size_t i = 0; i < lead; ++i) {
      if (block[i] != kGuard) return false;
    }
    return true;
  }
  bool Equals(const uint8_t* bytes) { return len == 0 || std::memcmp(data(), bytes, len) == 0; }

  size_t len;
  size_t lead;
  std::unique_ptr<uint8_t[]> block;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size < 6) return 0;
  const uint32_t start = be::Load32(input);
  const size_t misalign = input[4] & 63;
  const uint8_t* plain = input + 6;
  const size_t n = size - 6;
  const size_t split = std::min(n, size_t(input[5]) * 4);

  std::unique_ptr<uint8_t[]> expected(new uint8_t[n + 1]);
  if (n > 0) std::memcpy(expected.get(), plain, n);
  const uint32_t expected_end = ReferenceCipher(expected.get(), n, start);
  const uint16_t expected_sum = ReferenceChecksum(plain, n);

  for (int i = 0; i < kPacketCodecPathCount; ++i) {
    const auto path = static_cast<PacketCodecPath>(i);
    if (!PacketCodecPathAvailable(path)) continue;

    Span buf(plain, n, misalign);
    uint32_t state = start;
    PacketCipherApply(path, buf.data(), n, &state);
    Check(buf.Equals(expected.get()) && state == expected_end && buf.LeadIntact());

    // Split at a group boundary: one continuous keystream.
    Span parts(plain, n, misalign);
    state = start;
    PacketCipherApply(path, parts.data(), split, &state);
    PacketCipherApply(path, parts.data() + split, n - split, &state);
    Check(parts.Equals(expected.get()) && state == expected_end && parts.LeadIntact());

    Span src(plain, n, misalign);
    Span dst(plain, n, (misalign * 5 + 1) & 63);
    std::memset(dst.data(), 0, n);
    state = start;
    PacketCipherCopy(path, dst.data(), src.data(), n, &state);
    Check(src.Equals(expected.get()) && dst.Equals(expected.get()) && state == expected_end);
    Check(src.LeadIntact() && dst.LeadIntact());

    Span sum(plain, n, misalign);
    Check(PacketChecksum(path, sum.data(), n) == expected_sum && sum.Equals(plain));
  }

  // The public entry points, on the path chosen for this CPU.
  if (n <= size_t(INT32_MAX)) {
    Span buf(plain, n, misalign);
    int len = int(n);
    unsigned int seq = start;
    QVP2EncryptInPlace(buf.data(), &len, &seq);
    Check(buf.Equals(expected.get()) && seq == expected_end && len == int(n));
    Span sum(plain, n, misalign);
    Check(CalcCS4(sum.data(), int(n)) == expected_sum);
  }
  return 0;
}
