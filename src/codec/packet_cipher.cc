// Packet cipher and checksum: the portable path, the x86 vector paths and the
// run-time choice between them.
//
// The keystream is a chain of affine steps k -> 33k + c (mod 2^32), so n steps
// are again one affine map, k -> A_n k + C_n with A_n = 33^n and
// C_n = c (33^(n-1) + ... + 33 + 1). With A_j, C_j for j = 0 .. L-1 a vector
// of L lanes gets the key words of L consecutive groups from a single state,
// and one multiply-add by (A_vL, C_vL) gives the keys of the vector v places
// on. The vector paths work in blocks of eight vectors whose keys all come
// from the block's first vector, so only one multiply-add per block waits on
// another. Each key word is byte-swapped once, so the data is loaded,
// exclusive-ored and stored in the host's little-endian order.
//
// The checksum is a plain sum of byte-swapped words; lanes wrap mod 2^32,
// which is all the final sum keeps.
//
// Tails shorter than one vector use masked loads and stores (AVX-512) or a
// padded local copy (AVX2), so nothing outside the span is read or written.
#include "codec/packet_cipher.h"

#include <atomic>
#include <cassert>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#define CLIB_CODEC_X86 1
#else
#define CLIB_CODEC_X86 0
#endif

namespace {

// ---------------------------------------------------------------------------
// Keystream arithmetic

struct Affine {
  uint32_t mul;
  uint32_t add;
};

// The map that advances the state by n groups, built by iteration.
constexpr Affine Jump(uint32_t n) {
  Affine a{1, 0};
  for (uint32_t i = 0; i < n; ++i) {
    a.mul *= kPacketKeyMultiplier;
    a.add = a.add * kPacketKeyMultiplier + kPacketKeyIncrement;
  }
  return a;
}

constexpr uint32_t Apply(Affine a, uint32_t k) { return a.mul * k + a.add; }
constexpr uint32_t Step(uint32_t k) { return k * kPacketKeyMultiplier + kPacketKeyIncrement; }

static_assert(Apply(Jump(1), 0) == kPacketKeyIncrement, "one step from 0 is the increment");
static_assert(Apply(Jump(2), 5) == Step(Step(5)), "jumps compose steps");

// Lane j of a vector holds the key word of group j: lane offsets 0 .. 15.
struct LaneJumps {
  uint32_t mul[16];
  uint32_t add[16];
};

constexpr LaneJumps MakeLaneJumps() {
  LaneJumps t{};
  for (uint32_t j = 0; j < 16; ++j) {
    t.mul[j] = Jump(j).mul;
    t.add[j] = Jump(j).add;
  }
  return t;
}

constexpr LaneJumps kLane = MakeLaneJumps();

constexpr Affine kJump1 = Jump(1), kJump2 = Jump(2), kJump3 = Jump(3), kJump4 = Jump(4);

// Jumps within and between blocks of eight vectors of `lanes` groups each.
struct BlockJumps {
  Affine vector[8];  // vector v starts lanes * v groups into the block
  Affine block;      // the next block starts lanes * 8 groups on
};

constexpr BlockJumps MakeBlockJumps(uint32_t lanes) {
  BlockJumps b{};
  for (uint32_t v = 0; v < 8; ++v) b.vector[v] = Jump(lanes * v);
  b.block = Jump(lanes * 8);
  return b;
}

// ---------------------------------------------------------------------------
// Portable path

inline uint32_t Load32(const uint8_t* p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

// The word whose in-memory bytes are k's bytes, most significant first.
inline uint32_t BigEndianWord(uint32_t k) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return __builtin_bswap32(k);
#else
  return k;
#endif
}

inline uint32_t LoadBigEndian32(const uint8_t* p) { return BigEndianWord(Load32(p)); }

// Groups one at a time, touching only bytes within len; returns the state
// after the last group. In the kernels below, dst is p itself when kCopy is
// false: it moves along but is never written.
template <bool kCopy>
uint32_t ApplyTail(uint8_t* p, uint8_t* dst, size_t len, uint32_t k) {
  while (len > 0) {
    size_t n = len < 4 ? len : 4;
    for (size_t j = 0; j < n; ++j) {
      p[j] ^= uint8_t(k >> (24 - 8 * j));
      if (kCopy) dst[j] = p[j];
    }
    k = Step(k);
    p += n;
    dst += n;
    len -= n;
  }
  return k;
}

// Two consecutive groups' key words as the 64-bit word whose in-memory bytes
// are first's bytes, then second's, each most significant first.
inline uint64_t PairKey(uint32_t first, uint32_t second) {
  uint64_t pair = (uint64_t(first) << 32) | second;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return __builtin_bswap64(pair);
#else
  return pair;
#endif
}

inline uint64_t Load64(const uint8_t* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

inline void Store64(uint8_t* p, uint64_t w) { std::memcpy(p, &w, 8); }

// Kept out of line, like the vector kernels, so the dispatchers stay thin.
template <bool kCopy>
__attribute__((noinline)) void PortableApply(uint8_t* p, uint8_t* dst, size_t len, uint32_t* state) {
  uint32_t k = *state;
  if (len >= 16) {
    // Four interleaved lanes, each four groups on from the one before, so the
    // multiplies of one 16-byte step do not wait for each other.
    uint32_t k0 = k, k1 = Apply(kJump1, k), k2 = Apply(kJump2, k), k3 = Apply(kJump3, k);
    do {
      uint64_t w0 = Load64(p) ^ PairKey(k0, k1);
      uint64_t w1 = Load64(p + 8) ^ PairKey(k2, k3);
      Store64(p, w0);
      Store64(p + 8, w1);
      if (kCopy) {
        Store64(dst, w0);
        Store64(dst + 8, w1);
      }
      k0 = Apply(kJump4, k0);
      k1 = Apply(kJump4, k1);
      k2 = Apply(kJump4, k2);
      k3 = Apply(kJump4, k3);
      p += 16;
      dst += 16;
      len -= 16;
    } while (len >= 16);
    k = k0;
  }
  *state = ApplyTail<kCopy>(p, dst, len, k);
}

// Sum of the big-endian words, the final partial word padded with zero
// low-order bytes.
uint32_t SumTail(const uint8_t* p, size_t len) {
  uint32_t sum = 0;
  for (; len >= 4; p += 4, len -= 4) sum += LoadBigEndian32(p);
  for (size_t j = 0; j < len; ++j) sum += uint32_t(p[j]) << (24 - 8 * j);
  return sum;
}

__attribute__((noinline)) uint32_t PortableSum(const uint8_t* p, size_t len) {
  uint32_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
  for (; len >= 16; p += 16, len -= 16) {
    s0 += LoadBigEndian32(p);
    s1 += LoadBigEndian32(p + 4);
    s2 += LoadBigEndian32(p + 8);
    s3 += LoadBigEndian32(p + 12);
  }
  return s0 + s1 + s2 + s3 + SumTail(p, len);
}

// ---------------------------------------------------------------------------
// AVX2 path: 8 groups per 32-byte vector

#if CLIB_CODEC_X86
#define CLIB_TARGET_AVX2 __attribute__((target("avx2")))
#define CLIB_TARGET_AVX512 __attribute__((target("avx2,avx512f,avx512bw")))

CLIB_TARGET_AVX2 inline __m256i Swap256Pattern() {
  return _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12,  //
                          3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
}

CLIB_TARGET_AVX2 inline __m256i Jump256(__m256i k, Affine a) {
  return _mm256_add_epi32(_mm256_mullo_epi32(k, _mm256_set1_epi32(int(a.mul))),
                          _mm256_set1_epi32(int(a.add)));
}

CLIB_TARGET_AVX2 inline uint32_t Lane256(__m256i v, uint32_t lane) {
  __m256i x = _mm256_permutevar8x32_epi32(v, _mm256_set1_epi32(int(lane)));
  return uint32_t(_mm_cvtsi128_si32(_mm256_castsi256_si128(x)));
}

template <bool kCopy>
CLIB_TARGET_AVX2 inline void Xor256(uint8_t* p, uint8_t* dst, __m256i key, __m256i swap) {
  __m256i d = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)),
                               _mm256_shuffle_epi8(key, swap));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), d);
  if (kCopy) _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), d);
}

constexpr BlockJumps kBlock8 = MakeBlockJumps(8);

template <bool kCopy>
CLIB_TARGET_AVX2 void Avx2Apply(uint8_t* p, uint8_t* dst, size_t len, uint32_t* state) {
  const __m256i swap = Swap256Pattern();
  const __m256i lane_mul = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kLane.mul));
  const __m256i lane_add = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kLane.add));
  // k and base: the state and the key words of the first vector of the block.
  uint32_t k = *state;
  __m256i base = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_set1_epi32(int(k)), lane_mul),
                                  lane_add);
  for (; len >= 256; len -= 256) {
    Xor256<kCopy>(p, dst, base, swap);
    for (int v = 1; v < 8; ++v) {
      Xor256<kCopy>(p + 32 * v, dst + 32 * v, Jump256(base, kBlock8.vector[v]), swap);
    }
    base = Jump256(base, kBlock8.block);
    k = Apply(kBlock8.block, k);
    p += 256;
    dst += 256;
  }
  // At most seven whole vectors and a partial one are left.
  int v = 0;
  __m256i key = base;
  for (; len >= 32; len -= 32) {
    Xor256<kCopy>(p, dst, key, swap);
    key = Jump256(base, kBlock8.vector[++v]);
    p += 32;
    dst += 32;
  }
  if (len == 0) {
    *state = Apply(kBlock8.vector[v], k);
    return;
  }
  alignas(32) uint8_t pad[32];
  std::memcpy(pad, p, len);
  Xor256<false>(pad, pad, key, swap);
  std::memcpy(p, pad, len);
  if (kCopy) std::memcpy(dst, pad, len);
  *state = Step(Lane256(key, uint32_t((len + 3) / 4 - 1)));
}

CLIB_TARGET_AVX2 inline __m256i SwapLoad256(const uint8_t* p, __m256i swap) {
  return _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), swap);
}

CLIB_TARGET_AVX2 uint32_t Avx2Sum(const uint8_t* p, size_t len) {
  const __m256i swap = Swap256Pattern();
  __m256i acc0 = _mm256_setzero_si256(), acc1 = acc0, acc2 = acc0, acc3 = acc0;
  for (; len >= 128; p += 128, len -= 128) {
    acc0 = _mm256_add_epi32(acc0, SwapLoad256(p, swap));
    acc1 = _mm256_add_epi32(acc1, SwapLoad256(p + 32, swap));
    acc2 = _mm256_add_epi32(acc2, SwapLoad256(p + 64, swap));
    acc3 = _mm256_add_epi32(acc3, SwapLoad256(p + 96, swap));
  }
  acc0 = _mm256_add_epi32(_mm256_add_epi32(acc0, acc1), _mm256_add_epi32(acc2, acc3));
  for (; len >= 32; p += 32, len -= 32) acc0 = _mm256_add_epi32(acc0, SwapLoad256(p, swap));
  __m128i s = _mm_add_epi32(_mm256_castsi256_si128(acc0), _mm256_extracti128_si256(acc0, 1));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(1, 0, 3, 2)));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(2, 3, 0, 1)));
  return uint32_t(_mm_cvtsi128_si32(s)) + SumTail(p, len);
}

// ---------------------------------------------------------------------------
// AVX-512 path: 16 groups per 64-byte vector

CLIB_TARGET_AVX512 inline __m512i Swap512Pattern() {
  return _mm512_set_epi32(0x0C0D0E0F, 0x08090A0B, 0x04050607, 0x00010203,  //
                          0x0C0D0E0F, 0x08090A0B, 0x04050607, 0x00010203,  //
                          0x0C0D0E0F, 0x08090A0B, 0x04050607, 0x00010203,  //
                          0x0C0D0E0F, 0x08090A0B, 0x04050607, 0x00010203);
}

CLIB_TARGET_AVX512 inline __m512i Jump512(__m512i k, Affine a) {
  return _mm512_add_epi32(_mm512_mullo_epi32(k, _mm512_set1_epi32(int(a.mul))),
                          _mm512_set1_epi32(int(a.add)));
}

// Zero-masking forms here: GCC 12's unmasked permutes and extracts warn about
// their uninitialized pass-through operand.
CLIB_TARGET_AVX512 inline uint32_t Lane512(__m512i v, uint32_t lane) {
  return uint32_t(
      _mm512_cvtsi512_si32(_mm512_maskz_permutexvar_epi32(0xFFFF, _mm512_set1_epi32(int(lane)), v)));
}

CLIB_TARGET_AVX512 inline uint32_t Sum512(__m512i v) {
  v = _mm512_add_epi32(v, _mm512_maskz_shuffle_i64x2(0xFF, v, v, _MM_SHUFFLE(1, 0, 3, 2)));
  v = _mm512_add_epi32(v, _mm512_maskz_shuffle_i64x2(0xFF, v, v, _MM_SHUFFLE(2, 3, 0, 1)));
  v = _mm512_add_epi32(v, _mm512_maskz_shuffle_epi32(0xFFFF, v, _MM_PERM_BADC));
  v = _mm512_add_epi32(v, _mm512_maskz_shuffle_epi32(0xFFFF, v, _MM_PERM_CDAB));
  return uint32_t(_mm512_cvtsi512_si32(v));
}

template <bool kCopy>
CLIB_TARGET_AVX512 inline void Xor512(uint8_t* p, uint8_t* dst, __m512i key, __m512i swap) {
  __m512i d = _mm512_xor_si512(_mm512_loadu_si512(p), _mm512_shuffle_epi8(key, swap));
  _mm512_storeu_si512(p, d);
  if (kCopy) _mm512_storeu_si512(dst, d);
}

constexpr BlockJumps kBlock16 = MakeBlockJumps(16);

template <bool kCopy>
CLIB_TARGET_AVX512 void Avx512Apply(uint8_t* p, uint8_t* dst, size_t len, uint32_t* state) {
  const __m512i swap = Swap512Pattern();
  // k and base: the state and the key words of the first vector of the block.
  uint32_t k = *state;
  __m512i base = _mm512_add_epi32(
      _mm512_mullo_epi32(_mm512_set1_epi32(int(k)), _mm512_loadu_si512(kLane.mul)),
      _mm512_loadu_si512(kLane.add));
  for (; len >= 512; len -= 512) {
    Xor512<kCopy>(p, dst, base, swap);
    for (int v = 1; v < 8; ++v) {
      Xor512<kCopy>(p + 64 * v, dst + 64 * v, Jump512(base, kBlock16.vector[v]), swap);
    }
    base = Jump512(base, kBlock16.block);
    k = Apply(kBlock16.block, k);
    p += 512;
    dst += 512;
  }
  // At most seven whole vectors and a partial one are left.
  int v = 0;
  __m512i key = base;
  for (; len >= 64; len -= 64) {
    Xor512<kCopy>(p, dst, key, swap);
    key = Jump512(base, kBlock16.vector[++v]);
    p += 64;
    dst += 64;
  }
  if (len == 0) {
    *state = Apply(kBlock16.vector[v], k);
    return;
  }
  // Masked loads and stores leave the bytes past len alone (and do not fault
  // on them).
  const __mmask64 mask = (uint64_t(1) << len) - 1;
  __m512i d = _mm512_xor_si512(_mm512_maskz_loadu_epi8(mask, p), _mm512_shuffle_epi8(key, swap));
  _mm512_mask_storeu_epi8(p, mask, d);
  if (kCopy) _mm512_mask_storeu_epi8(dst, mask, d);
  *state = Step(Lane512(key, uint32_t((len + 3) / 4 - 1)));
}

CLIB_TARGET_AVX512 inline __m512i SwapLoad512(const uint8_t* p, __m512i swap) {
  return _mm512_shuffle_epi8(_mm512_loadu_si512(p), swap);
}

CLIB_TARGET_AVX512 uint32_t Avx512Sum(const uint8_t* p, size_t len) {
  const __m512i swap = Swap512Pattern();
  __m512i acc0 = _mm512_setzero_si512(), acc1 = acc0, acc2 = acc0, acc3 = acc0;
  for (; len >= 256; p += 256, len -= 256) {
    acc0 = _mm512_add_epi32(acc0, SwapLoad512(p, swap));
    acc1 = _mm512_add_epi32(acc1, SwapLoad512(p + 64, swap));
    acc2 = _mm512_add_epi32(acc2, SwapLoad512(p + 128, swap));
    acc3 = _mm512_add_epi32(acc3, SwapLoad512(p + 192, swap));
  }
  acc0 = _mm512_add_epi32(_mm512_add_epi32(acc0, acc1), _mm512_add_epi32(acc2, acc3));
  for (; len >= 64; p += 64, len -= 64) acc0 = _mm512_add_epi32(acc0, SwapLoad512(p, swap));
  if (len > 0) {
    // Bytes past len load as zero: exactly the padding of a partial word.
    const __mmask64 mask = (uint64_t(1) << len) - 1;
    acc0 = _mm512_add_epi32(acc0, _mm512_shuffle_epi8(_mm512_maskz_loadu_epi8(mask, p), swap));
  }
  return Sum512(acc0);
}
#endif  // CLIB_CODEC_X86

// ---------------------------------------------------------------------------
// Choosing a path

struct CpuPaths {
  bool available[kPacketCodecPathCount];
  PacketCodecPath best;
};

CpuPaths DetectPaths() {
  CpuPaths c{};
  c.available[int(PacketCodecPath::kPortable)] = true;
  c.best = PacketCodecPath::kPortable;
#if CLIB_CODEC_X86
  // __builtin_cpu_supports also checks that the OS saves the vector state.
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) {
    c.available[int(PacketCodecPath::kAVX2)] = true;
    c.best = PacketCodecPath::kAVX2;
  }
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
      __builtin_cpu_supports("avx512bw")) {
    c.available[int(PacketCodecPath::kAVX512)] = true;
    c.best = PacketCodecPath::kAVX512;
  }
#endif
  return c;
}

const CpuPaths& Paths() {
  static const CpuPaths paths = DetectPaths();
  return paths;
}

// The chosen path, cached where the per-call entry points can read it with a
// plain load; -1 until first use. Racing first calls store the same value.
std::atomic<int> g_best_path{-1};

__attribute__((noinline, cold)) PacketCodecPath FirstBestPath() {
  PacketCodecPath best = Paths().best;
  g_best_path.store(int(best), std::memory_order_relaxed);
  return best;
}

inline PacketCodecPath BestPath() {
  int best = g_best_path.load(std::memory_order_relaxed);
  return best < 0 ? FirstBestPath() : static_cast<PacketCodecPath>(best);
}

void ApplyOn(PacketCodecPath path, uint8_t* p, size_t len, uint32_t* state) {
  switch (path) {
#if CLIB_CODEC_X86
    case PacketCodecPath::kAVX512:
      return Avx512Apply<false>(p, p, len, state);
    case PacketCodecPath::kAVX2:
      return Avx2Apply<false>(p, p, len, state);
#endif
    default:
      return PortableApply<false>(p, p, len, state);
  }
}

void CopyOn(PacketCodecPath path, uint8_t* dst, uint8_t* src, size_t len, uint32_t* state) {
  if (dst == src) return ApplyOn(path, src, len, state);
  switch (path) {
#if CLIB_CODEC_X86
    case PacketCodecPath::kAVX512:
      return Avx512Apply<true>(src, dst, len, state);
    case PacketCodecPath::kAVX2:
      return Avx2Apply<true>(src, dst, len, state);
#endif
    default:
      return PortableApply<true>(src, dst, len, state);
  }
}

uint32_t SumOn(PacketCodecPath path, const uint8_t* p, size_t len) {
  switch (path) {
#if CLIB_CODEC_X86
    case PacketCodecPath::kAVX512:
      return Avx512Sum(p, len);
    case PacketCodecPath::kAVX2:
      return Avx2Sum(p, len);
#endif
    default:
      return PortableSum(p, len);
  }
}

// One fold, no end-around carry: the carry out of bit 15 is dropped.
uint16_t Fold(uint32_t sum) { return uint16_t(sum + (sum >> 16)); }

bool Overlap(const uint8_t* a, const uint8_t* b, size_t len) {
  uintptr_t x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
  return x < y ? y - x < len : x - y < len;
}

}  // namespace

const char* PacketCodecPathName(PacketCodecPath path) {
  switch (path) {
    case PacketCodecPath::kPortable:
      return "portable";
    case PacketCodecPath::kAVX2:
      return "avx2";
    case PacketCodecPath::kAVX512:
      return "avx512";
  }
  return "unknown";
}

bool PacketCodecPathAvailable(PacketCodecPath path) {
  int i = int(path);
  return i >= 0 && i < kPacketCodecPathCount && Paths().available[i];
}

PacketCodecPath PacketCodecSelectedPath() { return Paths().best; }

void PacketCipherApply(PacketCodecPath path, void* buf, size_t len, uint32_t* state) {
  assert(PacketCodecPathAvailable(path));
  ApplyOn(path, static_cast<uint8_t*>(buf), len, state);
}

void PacketCipherCopy(PacketCodecPath path, void* dst, void* src, size_t len, uint32_t* state) {
  assert(PacketCodecPathAvailable(path));
  assert(dst == src || !Overlap(static_cast<uint8_t*>(dst), static_cast<uint8_t*>(src), len));
  CopyOn(path, static_cast<uint8_t*>(dst), static_cast<uint8_t*>(src), len, state);
}

uint16_t PacketChecksum(PacketCodecPath path, const void* p, size_t len) {
  assert(PacketCodecPathAvailable(path));
  return Fold(SumOn(path, static_cast<const uint8_t*>(p), len));
}

void QVP2EncryptInPlace(void* pBuf, int* pLen, unsigned int* pEncSeq) {
  int len = *pLen;
  if (len <= 0) return;
  uint32_t state = *pEncSeq;
  ApplyOn(BestPath(), static_cast<uint8_t*>(pBuf), size_t(len), &state);
  *pEncSeq = state;
}

void QVP2DecryptCopyPkt(void* Dest, void* pSrc, int Len, unsigned int* pEncSeq) {
  if (Len <= 0) return;
  uint8_t* dst = static_cast<uint8_t*>(Dest);
  uint8_t* src = static_cast<uint8_t*>(pSrc);
  size_t len = size_t(Len);
  uint32_t state = *pEncSeq;
  if (dst != src && Overlap(dst, src, len)) {
    // Outside the contract; at least Dest ends up holding the plain text.
    ApplyOn(BestPath(), src, len, &state);
    std::memmove(dst, src, len);
  } else {
    CopyOn(BestPath(), dst, src, len, &state);
  }
  *pEncSeq = state;
}

unsigned short CalcCS4(void* p, int Len) {
  if (Len <= 0) return 0;
  return Fold(SumOn(BestPath(), static_cast<const uint8_t*>(p), size_t(Len)));
}
