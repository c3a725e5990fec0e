// The disk file's chunk cache against pread(2) straight from disk.
//
//   file_bench --benchmark_filter=Sequential   a 16 MiB file in 4 KiB reads
//   file_bench --benchmark_filter=Random       4 KiB reads at random offsets
//                                              within a 1 MiB working set
//
// "Cached" reads go through CDiskFile::ReadAt64 with the chunks already in
// the cache (the file stays open across iterations); "Cold" reopens the file
// for every pass, so every chunk is filled from disk once per pass; "Pread"
// calls pread(2) on the same descriptor for every read. The file is written
// once into a temporary folder and is in the page cache for all of them, so
// the figures compare the cache's bookkeeping with a system call per read.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/diskfile.h"

namespace {

constexpr int kFileBytes = 16 << 20;
constexpr int kReadBytes = 4096;
constexpr int kWorkingSet = 1 << 20;

// The test file, made on first use and removed at exit.
struct TestFile {
  std::string dir;
  std::string name = "bench.dat";
  TestFile() {
    char tmpl[] = "/tmp/clib-file-bench-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) std::abort();
    dir = tmpl;
    std::vector<unsigned char> data(kFileBytes);
    std::mt19937 rng(7);
    for (auto& b : data) b = (unsigned char)rng();
    FILE* f = std::fopen(Path().c_str(), "wb");
    if (f == nullptr || std::fwrite(data.data(), data.size(), 1, f) != 1) std::abort();
    std::fclose(f);
  }
  ~TestFile() {
    unlink(Path().c_str());
    rmdir(dir.c_str());
  }
  std::string Path() const { return dir + "/" + name; }
};

const TestFile& File() {
  static TestFile file;
  return file;
}

std::unique_ptr<CDiskFile> OpenCached() {
  std::unique_ptr<CDiskFile> f(new CDiskFile);
  if (f->IByPath(File().dir.c_str()) != fsOK || f->ILastComponent(File().name.c_str(), 0) != fsOK ||
      f->Open(fsRead, fsDenyWrite) != fsOK)
    std::abort();
  return f;
}

std::vector<tINT64> RandomOffsets() {
  std::mt19937 rng(11);
  std::vector<tINT64> offsets(4096);
  for (auto& o : offsets) o = tINT64(rng() % (kWorkingSet - kReadBytes));
  return offsets;
}

void BM_SequentialCached(benchmark::State& state) {
  auto f = OpenCached();
  std::vector<char> buf(kReadBytes);
  for (auto _ : state) {
    for (tINT64 at = 0; at < kFileBytes; at += kReadBytes) {
      int len = kReadBytes;
      f->ReadAt64(buf.data(), &len, at, fsSeekNoUpdate);
      benchmark::DoNotOptimize(buf.data());
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kFileBytes);
}
BENCHMARK(BM_SequentialCached)->Unit(benchmark::kMillisecond);

void BM_SequentialCold(benchmark::State& state) {
  auto f = OpenCached();
  std::vector<char> buf(kReadBytes);
  for (auto _ : state) {
    f->Close();
    f->Open(fsRead, fsDenyWrite);  // drops the chunks
    for (tINT64 at = 0; at < kFileBytes; at += kReadBytes) {
      int len = kReadBytes;
      f->ReadAt64(buf.data(), &len, at, fsSeekNoUpdate);
      benchmark::DoNotOptimize(buf.data());
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kFileBytes);
}
BENCHMARK(BM_SequentialCold)->Unit(benchmark::kMillisecond);

void BM_SequentialPread(benchmark::State& state) {
  int fd = open(File().Path().c_str(), O_RDONLY);
  std::vector<char> buf(kReadBytes);
  for (auto _ : state) {
    for (off_t at = 0; at < kFileBytes; at += kReadBytes) {
      benchmark::DoNotOptimize(pread(fd, buf.data(), kReadBytes, at));
    }
  }
  close(fd);
  state.SetBytesProcessed(int64_t(state.iterations()) * kFileBytes);
}
BENCHMARK(BM_SequentialPread)->Unit(benchmark::kMillisecond);

void BM_RandomCached(benchmark::State& state) {
  auto f = OpenCached();
  const std::vector<tINT64> offsets = RandomOffsets();
  std::vector<char> buf(kReadBytes);
  size_t i = 0;
  for (auto _ : state) {
    int len = kReadBytes;
    f->ReadAt64(buf.data(), &len, offsets[i++ % offsets.size()], fsSeekNoUpdate);
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kReadBytes);
}
BENCHMARK(BM_RandomCached);

void BM_RandomPread(benchmark::State& state) {
  int fd = open(File().Path().c_str(), O_RDONLY);
  const std::vector<tINT64> offsets = RandomOffsets();
  std::vector<char> buf(kReadBytes);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(pread(fd, buf.data(), kReadBytes, off_t(offsets[i++ % offsets.size()])));
  }
  close(fd);
  state.SetBytesProcessed(int64_t(state.iterations()) * kReadBytes);
}
BENCHMARK(BM_RandomPread);

}  // namespace

BENCHMARK_MAIN();
