// The seconds clock natively, against the C library's gmtime_r and timegm on
// the same inputs.
#include <benchmark/benchmark.h>

#include <ctime>
#include <random>
#include <vector>

#include "time/zqdatetime.h"

namespace {

// Times the library's conversions between a seconds count and a broken-down date against the C
// library's gmtime_r and timegm. Each benchmark cycles through the same 4096 counts, drawn with
// seed 1 between kZQEpochDelta and kZQTimeMax, so both sides see identical inputs. Subtracting
// kZQEpochDelta turns a count into the time_t the C library expects. The reverse benchmarks build
// their records from those counts outside the timed loop.
std::vector<tZQTime> Counts() {
  std::mt19937 rng(1);
  std::uniform_int_distribution<uint32_t> any(kZQEpochDelta, kZQTimeMax);
  std::vector<tZQTime> v(4096);
  for (tZQTime& t : v) t = any(rng);
  return v;
}

void BM_ZQSecondsToDate(benchmark::State& state) {
  auto counts = Counts();
  size_t i = 0;
  for (auto _ : state) {
    ZQDateTimeRec rec;
    // i & 4095 wraps the index over the 4096 counts without a modulo or branch.
    ZQSecondsToDate(counts[i++ & 4095], &rec);
    benchmark::DoNotOptimize(rec);
  }
}
BENCHMARK(BM_ZQSecondsToDate);

void BM_gmtime_r(benchmark::State& state) {
  auto counts = Counts();
  size_t i = 0;
  for (auto _ : state) {
    time_t t = time_t(counts[i++ & 4095] - kZQEpochDelta);
    struct tm tm;
    benchmark::DoNotOptimize(gmtime_r(&t, &tm));
  }
}
BENCHMARK(BM_gmtime_r);

void BM_ZQDateToSeconds(benchmark::State& state) {
  auto counts = Counts();
  std::vector<ZQDateTimeRec> recs(counts.size());
  for (size_t k = 0; k < counts.size(); ++k) ZQSecondsToDate(counts[k], &recs[k]);
  size_t i = 0;
  for (auto _ : state) {
    tZQTime t;
    ZQDateToSeconds(&recs[i++ & 4095], &t);
    benchmark::DoNotOptimize(t);
  }
}
BENCHMARK(BM_ZQDateToSeconds);

void BM_timegm(benchmark::State& state) {
  auto counts = Counts();
  std::vector<struct tm> tms(counts.size());
  for (size_t k = 0; k < counts.size(); ++k) {
    time_t t = time_t(counts[k] - kZQEpochDelta);
    gmtime_r(&t, &tms[k]);
  }
  size_t i = 0;
  for (auto _ : state) {
    // Copied each pass, since timegm may normalise the struct it is handed, which would change
    // later inputs.
    struct tm tm = tms[i++ & 4095];
    benchmark::DoNotOptimize(timegm(&tm));
  }
}
BENCHMARK(BM_timegm);

}  // namespace

BENCHMARK_MAIN();
