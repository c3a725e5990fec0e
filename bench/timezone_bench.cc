// Time zones: loading and parsing the whole rule text of the sample
// localize.rez, expanding every zone, and a conversion once expanded. The
// fork is the one named by CLIB_BENCH_LOCALIZE (bench/bench_timezone_py3.py
// passes build/localize.rez).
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
#include "time/timezone.h"

namespace {

// Times three things: loading and parsing time-zone rule text, loading and then converting into
// every listed zone, and conversion once zones are expanded. All three share one TZText, read
// lazily by Text() from a resource fork. Text() takes the zone list from the ZQtz resource 99 and
// the rules from resource 100, then collects the number after each '=' in the list as a zone code.
// If the file is missing or the fork does not open, the strings and codes stay empty, and only the
// parse benchmark reports that.
constexpr tINT32 kZQtz = tINT32(ZQFourCC('Z', 'Q', 't', 'z'));
constexpr tZQTimeZone kUTC = 0x0ACE0000;

struct TZText {
  std::string list, rules;
  std::vector<tZQTimeZone> codes;
};

std::string Resource(CRezFmt& fork, int id) {
  ZQHandle h = fork.GetResource(kZQtz, id);
  size_t size = 0;
  const char* p = static_cast<const char*>(ZQLockSized(h, &size));
  std::string s = p != nullptr ? std::string(p, size) : std::string();
  if (h != 0) ZQUnLock(h, 0);
  return s;
}

const TZText& Text() {
  static TZText* text = [] {
    TZText* t = new TZText;
    const char* path = std::getenv("CLIB_BENCH_LOCALIZE");
    std::ifstream in(path != nullptr ? path : "localize.rez", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ZQHandle h = 0;
    ZQPtrToHandle(bytes.data(), &h, bytes.size());
    CMemFile mem;
    mem.IByHandle(&h);
    CRezFmt fork;
    // A failed open is not reported here; list and rules stay empty, so the loop below finds no
    // codes either.
    if (fork.IByOpenFile(&mem) == 0) {
      t->list = Resource(fork, 99);
      t->rules = Resource(fork, 100);
    }
    // The codes of the zone list: "Name=code;..."
    for (size_t at = t->list.find('='); at != std::string::npos; at = t->list.find('=', at + 1))
      t->codes.push_back(tZQTimeZone(std::atoi(t->list.c_str() + at + 1)));
    return t;
  }();
  return *text;
}

void BM_LoadAndParseAllZones(benchmark::State& state) {
  const TZText& t = Text();
  if (t.rules.empty()) state.SkipWithError("no time-zone data: set CLIB_BENCH_LOCALIZE");
  for (auto _ : state) benchmark::DoNotOptimize(ZQLoadTimeZonesFromText(t.list.c_str(), t.rules.c_str()));
}
BENCHMARK(BM_LoadAndParseAllZones)->Unit(benchmark::kMillisecond);

void BM_LoadAndExpandEveryZone(benchmark::State& state) {
  const TZText& t = Text();
  for (auto _ : state) {
    ZQLoadTimeZonesFromText(t.list.c_str(), t.rules.c_str());
    // Converting one fixed count from UTC into each listed zone touches every zone once per pass,
    // right after the reload.
    for (tZQTimeZone z : t.codes) benchmark::DoNotOptimize(ZQConvertTime(3300000000u, kUTC, z));
  }
}
BENCHMARK(BM_LoadAndExpandEveryZone)->Unit(benchmark::kMillisecond);

void BM_ConvertTimeExpanded(benchmark::State& state) {
  const TZText& t = Text();
  ZQLoadTimeZonesFromText(t.list.c_str(), t.rules.c_str());
  std::mt19937 rng(7);
  std::vector<std::pair<tZQTime, tZQTimeZone>> work(4096);
  for (auto& w : work) {
    // Counts are drawn from a fixed span with seed 7, so every run repeats the same work; with no
    // codes, every target falls back to UTC.
    w.first = 2871763200u + rng() % (4259059200u - 2871763200u);
    w.second = t.codes.empty() ? kUTC : t.codes[rng() % t.codes.size()];
  }
  for (const auto& w : work) ZQConvertTime(w.first, kUTC, w.second);  // expand them all first
  size_t i = 0;
  for (auto _ : state) {
    // i & 4095 cycles through the 4096 prepared pairs.
    const auto& w = work[i++ & 4095];
    benchmark::DoNotOptimize(ZQConvertTime(w.first, kUTC, w.second));
  }
}
BENCHMARK(BM_ConvertTimeExpanded);

}  // namespace

BENCHMARK_MAIN();
