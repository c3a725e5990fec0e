// Packet cipher and checksum against their peers: the plain one-group-at-a-time
// loop (the cipher's and the checksum's reference) and memcpy of the same
// size. Each implementation path this CPU supports is measured as well.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "codec/packet_cipher.h"

namespace {

constexpr int64_t kPacket = 1536;
constexpr int64_t kMiB = int64_t(1) << 20;

// One group at a time: each key word waits for the one before it.
uint32_t ReferenceCipher(uint8_t* p, size_t len, uint32_t k) {
  // Each full 4-byte group is XORed with the byte-swapped key, then the key steps once; the loop
  // is serial because every group needs the key the previous step produced.
  size_t i = 0;
  for (; i + 4 <= len; i += 4) {
    uint32_t w;
    std::memcpy(&w, p + i, 4);
    w ^= __builtin_bswap32(k);
    std::memcpy(p + i, &w, 4);
    k = k * kPacketKeyMultiplier + kPacketKeyIncrement;
  }
  // A tail of 1 to 3 bytes XORs byte j with key bits from the top down (k >> 24, then k >> 16,
  // ...) and steps the key once more; for len 6 that is one full group, two tail bytes and two key
  // steps in all.
  if (i < len) {
    for (size_t j = 0; i + j < len; ++j) p[i + j] ^= uint8_t(k >> (24 - 8 * j));
    k = k * kPacketKeyMultiplier + kPacketKeyIncrement;
  }
  // The returned key continues the stream, so a caller that feeds it back ciphers the next buffer
  // as if it followed this one.
  return k;
}

// Adds the buffer as byte-swapped 32-bit words into a sum that wraps modulo 2^32.
uint16_t ReferenceChecksum(const uint8_t* p, size_t len) {
  uint32_t sum = 0;
  size_t i = 0;
  for (; i + 4 <= len; i += 4) {
    uint32_t w;
    std::memcpy(&w, p + i, 4);
    sum += __builtin_bswap32(w);
  }
  // Tail bytes become the high bytes of a zero-padded word: for len 5, the one tail byte adds p[4]
  // << 24.
  for (size_t j = 0; i + j < len; ++j) sum += uint32_t(p[i + j]) << (24 - 8 * j);
  // Adds the upper 16 bits of the sum into the lower and keeps only 16 bits, so a carry out of
  // that addition is dropped.
  return uint16_t(sum + (sum >> 16));
}

// Unaligned by one byte, as packets inside a receive buffer usually are.
struct Buffer {
  // One byte more than asked so that data() can start at offset 1; the fill is a fixed byte
  // pattern, the same on every run.
  explicit Buffer(int64_t n) : store(size_t(n) + 1) {
    for (size_t i = 0; i < store.size(); ++i) store[i] = uint8_t(i * 131 + 7);
  }
  uint8_t* data() { return store.data() + 1; }
  std::vector<uint8_t> store;
};

void Finish(benchmark::State& state, int64_t n) {
  state.SetBytesProcessed(int64_t(state.iterations()) * n);
}

void BM_CipherReference(benchmark::State& state) {
  const int64_t n = state.range(0);
  Buffer buf(n);
  uint32_t k = 0x12345678;
  for (auto _ : state) {
    // The key carried over from the previous pass, so each iteration ciphers the buffer again with
    // a new stretch of the key stream.
    k = ReferenceCipher(buf.data(), size_t(n), k);
    benchmark::DoNotOptimize(k);
    // Makes the in-place stores count as observed, so the cipher work cannot be dropped from the
    // loop.
    benchmark::ClobberMemory();
  }
  Finish(state, n);
}
BENCHMARK(BM_CipherReference)->Arg(kPacket)->Arg(kMiB);

void BM_CipherFast(benchmark::State& state) {
  int len = int(state.range(0));
  Buffer buf(len);
  unsigned int k = 0x12345678;
  for (auto _ : state) {
    QVP2EncryptInPlace(buf.data(), &len, &k);
    benchmark::DoNotOptimize(k);
    benchmark::ClobberMemory();
  }
  Finish(state, len);
}
BENCHMARK(BM_CipherFast)->Arg(kPacket)->Arg(kMiB);

void BM_DecryptCopyFast(benchmark::State& state) {
  const int len = int(state.range(0));
  Buffer src(len), dst(len);
  unsigned int k = 0x12345678;
  for (auto _ : state) {
    QVP2DecryptCopyPkt(dst.data(), src.data(), len, &k);
    benchmark::DoNotOptimize(k);
    benchmark::ClobberMemory();
  }
  Finish(state, len);
}
BENCHMARK(BM_DecryptCopyFast)->Arg(kPacket)->Arg(kMiB);

void BM_Memcpy(benchmark::State& state) {
  const int64_t n = state.range(0);
  Buffer src(n), dst(n);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), size_t(n));
    benchmark::ClobberMemory();
  }
  Finish(state, n);
}
BENCHMARK(BM_Memcpy)->Arg(kPacket)->Arg(kMiB);

void BM_ChecksumReference(benchmark::State& state) {
  const int64_t n = state.range(0);
  Buffer buf(n);
  for (auto _ : state) {
    // Marks the buffer as possibly changed on each pass, so the checksum cannot be computed once
    // and moved out of the loop.
    benchmark::DoNotOptimize(buf.data());
    benchmark::DoNotOptimize(ReferenceChecksum(buf.data(), size_t(n)));
  }
  Finish(state, n);
}
BENCHMARK(BM_ChecksumReference)->Arg(64)->Arg(kPacket)->Arg(kMiB);

void BM_ChecksumFast(benchmark::State& state) {
  const int len = int(state.range(0));
  Buffer buf(len);
  for (auto _ : state) {
    benchmark::DoNotOptimize(buf.data());
    benchmark::DoNotOptimize(CalcCS4(buf.data(), len));
  }
  Finish(state, len);
}
BENCHMARK(BM_ChecksumFast)->Arg(64)->Arg(kPacket)->Arg(kMiB);

void BM_CipherPath(benchmark::State& state, PacketCodecPath path) {
  const int64_t n = state.range(0);
  Buffer buf(n);
  uint32_t k = 0x12345678;
  for (auto _ : state) {
    PacketCipherApply(path, buf.data(), size_t(n), &k);
    benchmark::DoNotOptimize(k);
    benchmark::ClobberMemory();
  }
  Finish(state, n);
}

void BM_ChecksumPath(benchmark::State& state, PacketCodecPath path) {
  const int64_t n = state.range(0);
  Buffer buf(n);
  for (auto _ : state) {
    benchmark::DoNotOptimize(buf.data());
    benchmark::DoNotOptimize(PacketChecksum(path, buf.data(), size_t(n)));
  }
  Finish(state, n);
}

}  // namespace

int main(int argc, char** argv) {
  // Each path this CPU can run gets a cipher and a checksum benchmark named after the path, with
  // the same sizes as the fixed benchmarks; unavailable paths are skipped.
  for (int i = 0; i < kPacketCodecPathCount; ++i) {
    auto path = static_cast<PacketCodecPath>(i);
    if (!PacketCodecPathAvailable(path)) continue;
    std::string name = PacketCodecPathName(path);
    benchmark::RegisterBenchmark(("BM_CipherPath/" + name).c_str(), BM_CipherPath, path)
        ->Arg(kPacket)
        ->Arg(kMiB);
    benchmark::RegisterBenchmark(("BM_ChecksumPath/" + name).c_str(), BM_ChecksumPath, path)
        ->Arg(64)
        ->Arg(kPacket)
        ->Arg(kMiB);
  }
  // Flags are parsed after registration, so options such as --benchmark_filter select among the
  // path benchmarks as well.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
