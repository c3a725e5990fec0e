// The web-client registry against std::unordered_map, and the latency of a
// single PyHashTableAdd while the registry grows through several doublings.
//
//   registry_bench --benchmark_filter=Get       lookups at 10,000 and 1,000,000 entries
//   registry_bench --benchmark_filter=Worst     the longest single add up to 1.3 million
//
// Lookups come in two pairs: by ID string (PyHashTableGet, which decodes the
// ID, against an unordered_map keyed by the same strings) and by binary key
// (CHashTable::Lookup against an unordered_map<uint64_t>).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/hashtable.h"
#include "base/webclient_registry.h"
#include "base/zqrandom.h"

namespace {

struct Population {
  void* registry = nullptr;
  std::vector<std::string> ids;    // in a shuffled order
  std::vector<tSessIDEntry> keys;  // the same, as keys
  std::unordered_map<std::string, void*> byId;
  std::unordered_map<uint64_t, void*> byKey;
};

// One registry per size, built once and kept for the process.
Population& Populated(size_t n) {
  static std::map<size_t, std::unique_ptr<Population>> cache;
  std::unique_ptr<Population>& p = cache[n];
  if (p) return *p;
  p.reset(new Population);
  p->registry = PyHashTableCreate(8, 10000);
  char id[64];
  for (size_t i = 0; i < n; ++i) {
    void* obj = reinterpret_cast<void*>(static_cast<uintptr_t>(i + 1) * 16);
    if (!PyHashTableAdd(p->registry, obj, id, sizeof id)) std::abort();
    tSessIDEntry e;
    DecodeSessID(id, &e);
    e.pyObj = obj;
    p->ids.push_back(id);
    p->keys.push_back(e);
    p->byId.emplace(id, obj);
    p->byKey.emplace((uint64_t{e.timestamp} << 32) | e.random, obj);
  }
  std::mt19937_64 rng(1);
  std::vector<size_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), rng);
  std::vector<std::string> ids(n);
  std::vector<tSessIDEntry> keys(n);
  for (size_t i = 0; i < n; ++i) {
    ids[i] = p->ids[order[i]];
    keys[i] = p->keys[order[i]];
  }
  p->ids.swap(ids);
  p->keys.swap(keys);
  return *p;
}

void BM_RegistryGet(benchmark::State& state) {
  Population& p = Populated(static_cast<size_t>(state.range(0)));
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(PyHashTableGet(p.registry, p.ids[i].c_str()));
    if (++i == p.ids.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_UnorderedMapGetById(benchmark::State& state) {
  Population& p = Populated(static_cast<size_t>(state.range(0)));
  size_t i = 0;
  for (auto _ : state) {
    // Built from the C string as the module would receive it.
    benchmark::DoNotOptimize(p.byId.find(std::string(p.ids[i].c_str())));
    if (++i == p.ids.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_TableGetByKey(benchmark::State& state) {
  Population& p = Populated(static_cast<size_t>(state.range(0)));
  const CHashTable* table = static_cast<const CHashTable*>(p.registry);
  size_t i = 0;
  tSessIDEntry out;
  for (auto _ : state) {
    benchmark::DoNotOptimize(table->Lookup(&p.keys[i], sizeof out, &out, sizeof out));
    if (++i == p.keys.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_UnorderedMapGetByKey(benchmark::State& state) {
  Population& p = Populated(static_cast<size_t>(state.range(0)));
  size_t i = 0;
  for (auto _ : state) {
    const tSessIDEntry& k = p.keys[i];
    benchmark::DoNotOptimize(p.byKey.find((uint64_t{k.timestamp} << 32) | k.random));
    if (++i == p.keys.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_RegistryGet)->Arg(10000)->Arg(1000000);
BENCHMARK(BM_UnorderedMapGetById)->Arg(10000)->Arg(1000000);
BENCHMARK(BM_TableGetByKey)->Arg(10000)->Arg(1000000);
BENCHMARK(BM_UnorderedMapGetByKey)->Arg(10000)->Arg(1000000);

// Grows a fresh registry (first array 10001 buckets, as the module makes it)
// to state.range(0) entries, timing every add on its own. The table doubles
// at 10003, 20005, ..., 1280131 entries. Counters: the longest add and its
// position, percentiles, the adds over 10 us, and the longest add that
// started a doubling or ended a migration (freed the previous array).
//
// BM_RegistryGrowthWorstAdd times PyHashTableAdd, which makes two getrandom
// system calls per ID; BM_TableGrowthWorstAdd times CHashTable::Add of the
// same records with keys from a user-space generator, which is the table's
// own work. BM_GetrandomPairWorst times the two system calls alone.
struct GrowthStats {
  std::vector<double> us;
  double worst = 0, worstDoubling = 0, worstFree = 0;
  size_t worstAt = 0, over10 = 0;

  void Record(size_t i, double t, bool doubled, bool freed) {
    us[i] = t;
    if (t > worst) {
      worst = t;
      worstAt = i;
    }
    if (t > 10) ++over10;
    if (doubled) worstDoubling = std::max(worstDoubling, t);
    if (freed) worstFree = std::max(worstFree, t);
  }
  void Report(benchmark::State& state) {
    const size_t n = us.size();
    std::sort(us.begin(), us.end());
    state.counters["worst_us"] = worst;
    state.counters["worst_at"] = static_cast<double>(worstAt);
    state.counters["doubling_worst_us"] = worstDoubling;
    state.counters["free_prev_worst_us"] = worstFree;
    state.counters["p50_us"] = us[n / 2];
    state.counters["p999_us"] = us[n - n / 1000];
    state.counters["p99999_us"] = us[n - n / 100000];
    state.counters["over_10us"] = static_cast<double>(over10);
  }
};

template <class AddOne>
void Grow(benchmark::State& state, AddOne add) {
  using Clock = std::chrono::steady_clock;
  const size_t n = static_cast<size_t>(state.range(0));
  GrowthStats stats;
  stats.us.resize(n);
  for (auto _ : state) {
    void* registry = PyHashTableCreate(8, 10000);
    const CHashTable* table = static_cast<const CHashTable*>(registry);
    for (size_t i = 0; i < n; ++i) {
      const tUINT64 slots = table->CurrentTable().nSlotsAllocated;
      const bool migrating = table->PreviousTable().pData != nullptr;
      const Clock::time_point t0 = Clock::now();
      const bool ok = add(registry, i);
      const Clock::time_point t1 = Clock::now();
      if (!ok) std::abort();
      stats.Record(i, std::chrono::duration<double, std::micro>(t1 - t0).count(),
                   slots != 0 && table->CurrentTable().nSlotsAllocated != slots,
                   migrating && table->PreviousTable().pData == nullptr);
    }
    state.PauseTiming();
    PyHashTableDispose(registry);
    state.ResumeTiming();
  }
  stats.Report(state);
}

void BM_RegistryGrowthWorstAdd(benchmark::State& state) {
  char id[64];
  Grow(state, [&id](void* registry, size_t i) {
    return PyHashTableAdd(registry, reinterpret_cast<void*>(i + 1), id, sizeof id) != 0;
  });
}

void BM_TableGrowthWorstAdd(benchmark::State& state) {
  std::mt19937_64 rng(7);
  Grow(state, [&rng](void* registry, size_t i) {
    const uint64_t k = rng();
    const tSessIDEntry e = {static_cast<tUINT32>(k >> 32), static_cast<tUINT32>(k),
                            reinterpret_cast<void*>(i + 1)};
    return static_cast<CHashTable*>(registry)->Add(&e, sizeof e);
  });
}

void BM_GetrandomPairWorst(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const size_t n = static_cast<size_t>(state.range(0));
  GrowthStats stats;
  stats.us.resize(n);
  for (auto _ : state) {
    for (size_t i = 0; i < n; ++i) {
      tUINT32 a, b;
      const Clock::time_point t0 = Clock::now();
      const bool ok = ZQSecureRandom32(&a) && ZQSecureRandom32(&b);
      const Clock::time_point t1 = Clock::now();
      if (!ok) std::abort();
      stats.Record(i, std::chrono::duration<double, std::micro>(t1 - t0).count(), false, false);
    }
  }
  stats.Report(state);
}

BENCHMARK(BM_RegistryGrowthWorstAdd)
    ->Arg(1300000)
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableGrowthWorstAdd)
    ->Arg(1300000)
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetrandomPairWorst)->Arg(1300000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
