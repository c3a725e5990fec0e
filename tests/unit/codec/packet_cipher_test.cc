// Packet cipher and checksum: known values, the keystream's algebra, and every
// implementation path held against a one-group-at-a-time reference written
// from the definition.
#include "codec/packet_cipher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Reference: one group at a time, byte by byte.

uint32_t ReferenceCipher(uint8_t* p, size_t len, uint32_t k) {
  // Each 4-byte group is XORed with the key word taken most significant byte first, then the state
  // steps once as k*33 + 0x4B9E27D1 mod 2^32; a partial last group still takes a full step.
  // Example: k = 0x12345678 and one byte gives XOR with 0x12, then 0x12345678*33 = 0x58BF2578
  // after wrapping, plus 0x4B9E27D1, which is 0xA45D4D49.
  for (size_t i = 0; i < len; i += 4) {
    for (size_t j = 0; j < 4 && i + j < len; ++j) p[i + j] ^= uint8_t(k >> (24 - 8 * j));
    k = k * 33 + 0x4B9E27D1;
  }
  // The returned state is the one a following call needs to continue the same keystream.
  return k;
}

// Sums the data as big-endian 32-bit words, with a short tail padded by zeros, modulo 2^32. The
// high half is then folded onto the low half, and the carry out of that fold is dropped rather
// than added back. Example: {1,2,3} sums to 0x01020300, and 0x0300 + 0x0102 gives 0x0402.
uint16_t ReferenceChecksum(const uint8_t* p, size_t len) {
  uint32_t sum = 0;
  for (size_t i = 0; i < len; ++i) sum += uint32_t(p[i]) << (24 - 8 * (i % 4));
  return uint16_t((sum + (sum >> 16)) & 0xFFFF);
}

// Each int is cut to its low 8 bits, so the lists can be written with plain literals.
std::vector<uint8_t> Bytes(std::initializer_list<int> list) {
  std::vector<uint8_t> v;
  for (int b : list) v.push_back(uint8_t(b));
  return v;
}

// A span inside a larger buffer, with guard bytes on both sides whose
// contents must survive every call.
class Guarded {
 public:
  // Guards wider than a 64-byte vector catch a vector load or store that runs past either end of
  // the span.
  static constexpr size_t kGuard = 80;  // more than one 64-byte vector

  // len_ and start_ are declared before buf_, so they are already set when buf_ is sized from
  // them; reordering the fields would size the buffer from uninitialised values.
  Guarded(const std::vector<uint8_t>& data, size_t misalign, uint8_t guard = 0xA5)
      : len_(data.size()), start_(kGuard + misalign), buf_(start_ + len_ + kGuard, guard) {
    // An empty vector may hand back a null data(), and memcpy needs valid pointers even for zero
    // bytes, so the copy is skipped.
    if (len_ > 0) std::memcpy(&buf_[start_], data.data(), len_);
  }

  uint8_t* data() { return buf_.data() + start_; }
  std::vector<uint8_t> contents() const {
    return std::vector<uint8_t>(buf_.begin() + long(start_), buf_.begin() + long(start_ + len_));
  }
  // True when no byte outside the span changed.
  bool GuardsIntact(uint8_t guard = 0xA5) const {
    // Checks every byte except the span against the fill byte, so the default must match the
    // constructor's guard argument.
    for (size_t i = 0; i < buf_.size(); ++i) {
      if ((i < start_ || i >= start_ + len_) && buf_[i] != guard) return false;
    }
    return true;
  }

 private:
  size_t len_;
  size_t start_;
  std::vector<uint8_t> buf_;
};

std::vector<uint8_t> RandomBytes(std::mt19937& rng, size_t n) {
  std::vector<uint8_t> v(n);
  // Only the low byte of each generator output is kept.
  for (auto& b : v) b = uint8_t(rng());
  return v;
}

// ---------------------------------------------------------------------------
// Public entry points: known values.

struct ChecksumCase {
  const char* name;
  std::vector<uint8_t> bytes;
  unsigned short expected;
};

TEST(CalcCS4, KnownValues) {
  // The comments give the 32-bit sum before folding. For example, 0x0001FFFF folds to 0xFFFF +
  // 0x0001 = 0x10000, and masking leaves 0. All 0xFF over 8 bytes wraps to 0xFFFFFFFE, which folds
  // to 0xFFFD.
  const ChecksumCase cases[] = {
      {"empty", {}, 0x0000},
      {"two words", Bytes({1, 2, 3, 4, 5, 6, 7, 8}), 0x1014},        // sum 0x06080A0C
      {"partial word", Bytes({1, 2, 3}), 0x0402},                    // sum 0x01020300
      {"abc", Bytes({'a', 'b', 'c'}), 0xC462},
      {"fold drops carry", Bytes({0, 0, 0xFF, 0xFF, 0, 1, 0, 0}), 0x0000},  // sum 0x0001FFFF
      {"last byte weight 1", Bytes({0, 0, 0, 1}), 0x0001},
      {"first byte weight 2^24", Bytes({1}), 0x0100},
      {"second byte weight 2^16", Bytes({0, 1}), 0x0001},
      {"sum wraps mod 2^32", Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 2}), 0x0001},
      {"all ones", std::vector<uint8_t>(8, 0xFF), 0xFFFD},  // sum 0xFFFFFFFE
      {"five bytes", Bytes({0, 0, 0, 0, 0x80}), 0x8000},
  };
  // Each row is checked three ways: the library result, the input left unchanged, and the
  // reference agreeing with the expected value.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "cases row " << (&c - &cases[0]));
    std::vector<uint8_t> copy = c.bytes;
    EXPECT_EQ(CalcCS4(copy.data(), int(copy.size())), c.expected) << c.name;
    EXPECT_EQ(copy, c.bytes) << c.name << ": the checksum changed its input";
    EXPECT_EQ(ReferenceChecksum(c.bytes.data(), c.bytes.size()), c.expected)
        << c.name << " (reference)";
  }
}

TEST(CalcCS4, NonPositiveLengthSumsToZero) {
  uint8_t bytes[4] = {1, 2, 3, 4};
  EXPECT_EQ(CalcCS4(bytes, 0), 0);
  EXPECT_EQ(CalcCS4(bytes, -1), 0);
  // INT_MIN is written as an expression because the literal 2147483648 does not fit in an int.
  EXPECT_EQ(CalcCS4(bytes, -2147483647 - 1), 0);
}

// Zero plain text, so the output is the keystream itself.
struct KeystreamCase {
  const char* name;
  // The length is passed to the API as given, while the size of expected sets the buffer size;
  // this lets negative lengths run over an empty buffer.
  int len;
  uint32_t start;
  std::vector<uint8_t> expected;
  uint32_t end;
};

const KeystreamCase kKeystreamCases[] = {
    {"empty leaves the state", 0, 0x12345678, {}, 0x12345678},
    {"negative length leaves the state", -4, 0x12345678, {}, 0x12345678},
    {"one byte: top bits, one step", 1, 0x12345678, Bytes({0x12}), 0xA45D4D49},
    {"state 0 passes the first group", 4, 0, Bytes({0, 0, 0, 0}), 0x4B9E27D1},
    {"five bytes: two steps", 5, 0, Bytes({0, 0, 0, 0, 0x4B}), 0x0B0149C2},
    {"second key word is the increment", 8, 0, Bytes({0, 0, 0, 0, 0x4B, 0x9E, 0x27, 0xD1}),
     0x0B0149C2},
    {"state wraps mod 2^32", 9, 0xFFFFFFFF,
     Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x4B, 0x9E, 0x27, 0xB0, 0x0B}), 0xB6C81D72},
    {"three groups", 12, 0xDEADBEEF,
     Bytes({0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x03, 0xC4, 0xA0, 0x4C, 0x1A, 0x80, 0x71}),
     0x1B08B662},
};

TEST(QVP2EncryptInPlace, Keystream) {
  for (const auto& c : kKeystreamCases) {
    SCOPED_TRACE(::testing::Message() << "kKeystreamCases row " << (&c - &kKeystreamCases[0]));
    size_t n = c.expected.size();
    // Offsets 0 to 3 put the start of the data at every position within a 4-byte word.
    for (size_t misalign = 0; misalign < 4; ++misalign) {
      Guarded buf(std::vector<uint8_t>(n, 0), misalign);
      int len = c.len;
      // The API takes the length and the state through pointers; only the state may come back
      // changed.
      unsigned int seq = c.start;
      QVP2EncryptInPlace(buf.data(), &len, &seq);
      EXPECT_EQ(buf.contents(), c.expected) << c.name;
      EXPECT_EQ(seq, c.end) << c.name;
      EXPECT_EQ(len, c.len) << c.name << ": the length was written";
      EXPECT_TRUE(buf.GuardsIntact()) << c.name;
    }
  }
}

TEST(QVP2DecryptCopyPkt, Keystream) {
  for (const auto& c : kKeystreamCases) {
    SCOPED_TRACE(::testing::Message() << "kKeystreamCases row " << (&c - &kKeystreamCases[0]));
    size_t n = c.expected.size();
    // The source holds zeros, so its deciphered contents are the keystream itself. The destination
    // is filled with 0x5A and guarded by 0x3C, so a stray write to either is told apart from the
    // source.
    Guarded src(std::vector<uint8_t>(n, 0), 1);
    Guarded dst(std::vector<uint8_t>(n, 0x5A), 3, 0x3C);
    unsigned int seq = c.start;
    QVP2DecryptCopyPkt(dst.data(), src.data(), c.len, &seq);
    EXPECT_EQ(src.contents(), c.expected) << c.name;
    // With a length of zero or below, the destination must keep its 0x5A fill while the state is
    // also left alone.
    EXPECT_EQ(dst.contents(), c.len > 0 ? c.expected : std::vector<uint8_t>(n, 0x5A)) << c.name;
    EXPECT_EQ(seq, c.end) << c.name;
    EXPECT_TRUE(src.GuardsIntact()) << c.name;
    EXPECT_TRUE(dst.GuardsIntact(0x3C)) << c.name;
  }
}

TEST(QVP2EncryptInPlace, IsAnInvolution) {
  std::mt19937 rng(7);
  for (int len : {1, 3, 4, 5, 63, 64, 65, 1500, 4099}) {
    const std::vector<uint8_t> plain = RandomBytes(rng, size_t(len));
    std::vector<uint8_t> buf = plain;
    const unsigned int start = rng();
    // The final state depends only on the start state and the length, so both passes must end on
    // the same value.
    unsigned int seq1 = start, seq2 = start;
    QVP2EncryptInPlace(buf.data(), &len, &seq1);
    EXPECT_NE(buf, plain) << len;
    QVP2EncryptInPlace(buf.data(), &len, &seq2);
    EXPECT_EQ(buf, plain) << len;
    EXPECT_EQ(seq1, seq2) << len;
  }
}

// A stream cut at a group boundary continues seamlessly; a cut inside a group
// wastes the rest of that group's key word.
TEST(QVP2EncryptInPlace, SplitCalls) {
  std::mt19937 rng(11);
  const std::vector<uint8_t> plain = RandomBytes(rng, 12);
  const unsigned int start = 0x9E3779B9;

  std::vector<uint8_t> whole = plain;
  int len = 12;
  unsigned int whole_seq = start;
  QVP2EncryptInPlace(whole.data(), &len, &whole_seq);

  struct Split {
    int first;
    bool same;
  };
  // At 8 or 4 the cut falls on a group boundary. At 6 or 5 the first call finishes a partial
  // second group and steps the state past it, so the second call starts on the third key word. The
  // bytes after the cut then differ from the whole-buffer result, while the head always matches.
  for (Split s : {Split{8, true}, Split{4, true}, Split{6, false}, Split{5, false}}) {
    std::vector<uint8_t> parts = plain;
    int a = s.first, b = 12 - s.first;
    unsigned int seq = start;
    QVP2EncryptInPlace(parts.data(), &a, &seq);
    QVP2EncryptInPlace(parts.data() + s.first, &b, &seq);
    std::vector<uint8_t> head(parts.begin(), parts.begin() + s.first);
    EXPECT_EQ(head, std::vector<uint8_t>(whole.begin(), whole.begin() + s.first)) << s.first;
    EXPECT_EQ(parts == whole, s.same) << s.first;
    EXPECT_EQ(seq == whole_seq, s.same) << s.first;
  }
}

TEST(QVP2DecryptCopyPkt, BothBuffersEndPlain) {
  std::mt19937 rng(13);
  // 301 is not a multiple of 4, so a partial last group is included.
  const std::vector<uint8_t> plain = RandomBytes(rng, 301);
  const unsigned int start = rng();
  std::vector<uint8_t> cipher = plain;
  const unsigned int end = ReferenceCipher(cipher.data(), cipher.size(), start);

  Guarded src(cipher, 5);
  Guarded dst(std::vector<uint8_t>(plain.size(), 0), 2);
  unsigned int seq = start;
  QVP2DecryptCopyPkt(dst.data(), src.data(), int(plain.size()), &seq);
  EXPECT_EQ(src.contents(), plain);
  EXPECT_EQ(dst.contents(), plain);
  EXPECT_EQ(seq, end);
  EXPECT_TRUE(src.GuardsIntact());
  EXPECT_TRUE(dst.GuardsIntact());

  // Dest == pSrc: an ordinary in-place decipher.
  std::vector<uint8_t> same = cipher;
  seq = start;
  QVP2DecryptCopyPkt(same.data(), same.data(), int(same.size()), &seq);
  EXPECT_EQ(same, plain);
  EXPECT_EQ(seq, end);
}

// Outside the contract, but Dest must still come out plain and nothing past
// the two spans may change.
TEST(QVP2DecryptCopyPkt, OverlappingBuffersLeaveDestPlain) {
  std::mt19937 rng(17);
  const std::vector<uint8_t> plain = RandomBytes(rng, 200);
  const unsigned int start = rng();
  std::vector<uint8_t> cipher = plain;
  const unsigned int end = ReferenceCipher(cipher.data(), cipher.size(), start);
  // Shifts on both sides overlap the 200-byte span by differing amounts. The 160-byte margin
  // exceeds the largest shift, so the destination stays inside the arena.
  for (long shift : {-67L, -1L, 1L, 3L, 130L}) {
    std::vector<uint8_t> arena(plain.size() + 2 * 160, 0xA5);
    uint8_t* src = arena.data() + 160;
    std::memcpy(src, cipher.data(), cipher.size());
    uint8_t* dst = src + shift;
    unsigned int seq = start;
    QVP2DecryptCopyPkt(dst, src, int(plain.size()), &seq);
    EXPECT_EQ(std::vector<uint8_t>(dst, dst + plain.size()), plain) << shift;
    EXPECT_EQ(seq, end) << shift;
    // The source bytes inside the overlap are not checked; only bytes outside the union of the two
    // spans must keep 0xA5.
    uint8_t* lo = std::min(src, dst);
    uint8_t* hi = std::max(src, dst) + plain.size();
    for (uint8_t* q = arena.data(); q < arena.data() + arena.size(); ++q) {
      if (q < lo || q >= hi) {
        ASSERT_EQ(*q, 0xA5) << shift;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Every implementation path against the reference.

class PathTest : public testing::TestWithParam<PacketCodecPath> {
 protected:
  void SetUp() override {
    // Paths the running CPU cannot execute are skipped rather than failed.
    if (!PacketCodecPathAvailable(GetParam())) {
      GTEST_SKIP() << PacketCodecPathName(GetParam()) << " is not supported on this CPU";
    }
  }
};

// Runs every operation of `path` on `plain` at `misalign` and compares it
// with the reference, guards included.
void ExpectMatchesReference(PacketCodecPath path, const std::vector<uint8_t>& plain,
                            size_t misalign, uint32_t start) {
  const size_t n = plain.size();
  // The expectations come from the reference, so no table of known values is needed for these
  // lengths.
  std::vector<uint8_t> expected = plain;
  const uint32_t expected_end = ReferenceCipher(expected.data(), n, start);
  const uint16_t expected_sum = ReferenceChecksum(plain.data(), n);
  SCOPED_TRACE(testing::Message() << "len " << n << " misalign " << misalign << " state 0x"
                                  << std::hex << start);

  // Each check uses ASSERT, so a mismatch returns at once, and callers can stop through
  // HasFatalFailure.
  Guarded buf(plain, misalign);
  uint32_t state = start;
  PacketCipherApply(path, buf.data(), n, &state);
  ASSERT_EQ(buf.contents(), expected);
  ASSERT_EQ(state, expected_end);
  ASSERT_TRUE(buf.GuardsIntact());

  Guarded src(plain, misalign);
  // The destination's offset differs from the source's, so source and destination alignments vary
  // independently. For example, misalign 1 puts the destination at offset 10.
  Guarded dst(std::vector<uint8_t>(n, 0), (misalign * 7 + 3) % 64, 0x3C);
  state = start;
  PacketCipherCopy(path, dst.data(), src.data(), n, &state);
  ASSERT_EQ(src.contents(), expected);
  ASSERT_EQ(dst.contents(), expected);
  ASSERT_EQ(state, expected_end);
  ASSERT_TRUE(src.GuardsIntact());
  ASSERT_TRUE(dst.GuardsIntact(0x3C));

  // The checksum must leave its input unchanged.
  Guarded sum(plain, misalign);
  ASSERT_EQ(PacketChecksum(path, sum.data(), n), expected_sum);
  ASSERT_EQ(sum.contents(), plain);
}

// Up to two blocks of the widest path (8 vectors of 64 bytes) and past, so
// every combination of whole blocks, leftover vectors and a partial tail runs.
TEST_P(PathTest, EveryLengthAndAlignment) {
  // The seed depends on the path, so each path sees different data.
  std::mt19937 rng(uint32_t(GetParam()) + 100);
  for (size_t misalign : {0, 1, 2, 3, 7, 33, 63}) {
    // 1100 bytes goes past two 512-byte blocks of the widest path, which is 1024 bytes.
    for (size_t n = 0; n <= 1100; ++n) {
      ExpectMatchesReference(GetParam(), RandomBytes(rng, n), misalign, rng());
      // Stops at the first failing case instead of reporting thousands more.
      if (HasFatalFailure()) return;
    }
  }
}

TEST_P(PathTest, SpecialStates) {
  std::mt19937 rng(5);
  // The start states are zero, one, all ones, the top bit alone, and the increment itself.
  for (uint32_t start : {0u, 1u, 0xFFFFFFFFu, 0x80000000u, 0x4B9E27D1u}) {
    // 517 bytes is one 512-byte block plus a 5-byte partial tail.
    ExpectMatchesReference(GetParam(), RandomBytes(rng, 517), 1, start);
    if (HasFatalFailure()) return;
  }
}

// Sums that overflow 32 bits in every lane.
TEST_P(PathTest, ChecksumOfSaturatedBuffer) {
  // 2^20 bytes of 0xFF exceed 2^32 in the running sum, so each path must wrap exactly as the
  // reference does.
  for (size_t n : {size_t(4096 + 3), size_t(1) << 20}) {
    std::vector<uint8_t> ones(n, 0xFF);
    EXPECT_EQ(PacketChecksum(GetParam(), ones.data(), n), ReferenceChecksum(ones.data(), n)) << n;
  }
}

TEST_P(PathTest, LargeBuffer) {
  std::mt19937 rng(19);
  ExpectMatchesReference(GetParam(), RandomBytes(rng, (size_t(1) << 20) + 37), 3, rng());
}

// A packet stream processed in pieces of assorted sizes continues one keystream.
TEST_P(PathTest, StreamInPieces) {
  std::mt19937 rng(23);
  const std::vector<uint8_t> plain = RandomBytes(rng, 5003);
  const uint32_t start = rng();
  std::vector<uint8_t> expected = plain;
  const uint32_t expected_end = ReferenceCipher(expected.data(), plain.size(), start);
  std::vector<uint8_t> buf = plain;
  uint32_t state = start;
  size_t at = 0;
  while (at < buf.size()) {
    // Whole groups, and whatever is left (a partial group) at the end.
    size_t piece = std::min(buf.size() - at, size_t(rng() % 400) * 4);
    PacketCipherApply(GetParam(), buf.data() + at, piece, &state);
    at += piece;
  }
  EXPECT_EQ(buf, expected);
  EXPECT_EQ(state, expected_end);
}

INSTANTIATE_TEST_SUITE_P(AllPaths, PathTest,
                         testing::Values(PacketCodecPath::kPortable, PacketCodecPath::kAVX2,
                                         PacketCodecPath::kAVX512),
                         [](const testing::TestParamInfo<PacketCodecPath>& param) {
                           return std::string(PacketCodecPathName(param.param));
                         });

TEST(PacketCodecPath, SelectionIsAvailable) {
  EXPECT_TRUE(PacketCodecPathAvailable(PacketCodecPath::kPortable));
  EXPECT_TRUE(PacketCodecPathAvailable(PacketCodecSelectedPath()));
  // The value one past the last path and -1 are both outside the enumeration, so both must be
  // reported unavailable.
  EXPECT_FALSE(PacketCodecPathAvailable(static_cast<PacketCodecPath>(kPacketCodecPathCount)));
  EXPECT_FALSE(PacketCodecPathAvailable(static_cast<PacketCodecPath>(-1)));
}

}  // namespace
