// Resource forks: opening a fork of 5,000 resources and reading every
// string list in it, and a cached GetResource lookup. The fork is the one
// named by CLIB_BENCH_FORK (bench/bench_rez_py3.py passes the fork it times
// its Python peer on), or one made here with the same shape.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "base/memfile.h"
#include "base/zqmemory.h"
#include "rez/rezfmt.h"

namespace {

constexpr tINT32 kStrList = tINT32(ZQFourCC('S', 'T', 'R', '#'));

// n / 2 string lists of 10 strings and n / 2 other resources, added one
// by one in a batch of changes, as the rez tool builds a fork.
ZQHandle MakeFork(int n = 5000) {
  CMemFile mem;
  ZQHandle h = ZQNewHandle(0);
  mem.IByHandle(&h);
  CRezFmt fork;
  fork.CreateSharedFile(&mem, 0, 0);
  fork.BeginChanges();
  for (int i = 0; i < n / 2; ++i) {
    std::string list("\x00\x0a", 2);
    for (int k = 0; k < 10; ++k) {
      std::string s = "String " + std::to_string(k) + " of list " + std::to_string(i);
      list += char(s.size());
      list += s;
    }
    ZQHandle d = 0;
    ZQPtrToHandle(list.data(), &d, list.size());
    fork.AddResource(d, kStrList, 1000 + i, nullptr);
    std::string blob(64, char(i));
    ZQHandle b = 0;
    ZQPtrToHandle(blob.data(), &b, blob.size());
    fork.AddResource(b, tINT32(ZQFourCC('D', 'A', 'T', 'A')), i, nullptr);
  }
  fork.EndChanges();
  fork.Commit();
  return mem.CloseAndRetrieveHandle();
}

ZQHandle LoadFork() {
  const char* path = std::getenv("CLIB_BENCH_FORK");
  if (path == nullptr) return MakeFork();
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ZQHandle h = 0;
  ZQPtrToHandle(bytes.data(), &h, bytes.size());
  return h;
}

struct Walk {
  CRezFmt* fork;
  size_t bytes;
};

int ReadList(tINT32 type, int id, unsigned char*, tZQCharset, void* user) {
  Walk* w = static_cast<Walk*>(user);
  ZQHandle h = w->fork->GetResource(type, id);
  size_t size = 0;
  const unsigned char* p = static_cast<const unsigned char*>(ZQLockSized(h, &size));
  if (p != nullptr && size >= 2) {
    unsigned count = (unsigned(p[0]) << 8) | p[1];
    size_t at = 2;
    for (unsigned k = 0; k < count && at < size && at + 1 + p[at] <= size; ++k) {
      w->bytes += p[at];  // the string is at p + at + 1
      at += 1 + p[at];
    }
  }
  ZQUnLock(h, 0);
  return erContinue;
}

void BM_OpenAndReadAllStringLists(benchmark::State& state) {
  ZQHandle image = LoadFork();
  for (auto _ : state) {
    CMemFile mem;
    mem.IByHandle(image);  // borrowed: every pass opens the same bytes afresh
    CRezFmt fork;
    if (fork.IByOpenFile(&mem) != 0) {
      state.SkipWithError("the fork does not open");
      break;
    }
    Walk walk{&fork, 0};
    fork.EnumResources(kStrList, ReadList, &walk);
    benchmark::DoNotOptimize(walk.bytes);
  }
  ZQDispose(&image);
}
BENCHMARK(BM_OpenAndReadAllStringLists)->Unit(benchmark::kMillisecond);

void BM_CachedGetResource(benchmark::State& state) {
  ZQHandle image = LoadFork();
  CMemFile mem;
  mem.IByHandle(image);
  CRezFmt fork;
  fork.IByOpenFile(&mem);
  std::vector<int> ids;
  fork.EnumResources(
      kStrList,
      [](tINT32, int id, unsigned char*, tZQCharset, void* u) {
        static_cast<std::vector<int>*>(u)->push_back(id);
        return int(erContinue);
      },
      &ids);
  for (int id : ids) fork.GetResource(kStrList, id);  // all cached now
  std::mt19937 rng(1);
  std::vector<int> order(4096);
  for (int& id : order) id = ids.empty() ? 0 : ids[rng() % ids.size()];
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(fork.GetResource(kStrList, order[i++ & 4095]));
  ZQDispose(&image);
}
BENCHMARK(BM_CachedGetResource);

// Building a fork of n resources: linear in n (the map is checked once per
// batch, not once per addition); the reported complexity says so.
void BM_BuildFork(benchmark::State& state) {
  for (auto _ : state) {
    ZQHandle h = MakeFork(int(state.range(0)));
    ZQDispose(&h);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_BuildFork)->RangeMultiplier(2)->Range(625, 5000)->Complexity()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
