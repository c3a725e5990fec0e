// HTML to plain text: throughput on message HTML heavy with tags and
// references, and the growth of its time with the input (1 MiB against
// 256 KiB, ordinary and pathological inputs: a linear pass stays near 4).
// The peer is memcpy of the same bytes, the floor of any pass that
// writes its output.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/zqmemory.h"
#include "doc/htmltext.h"

namespace {

constexpr size_t kKiB = 1024;
constexpr size_t kMiB = 1024 * kKiB;

// A message as a browser's editor sends it: styled spans, links with
// query strings, paragraphs, line breaks, and named and numeric references.
const char kMessage[] =
    "<div style=\"font-family: Arial, sans-serif; font-size: 12pt; color: #333\">"
    "Caf&eacute; &amp; cr&egrave;me br&ucirc;l&eacute;e &mdash; "
    "<b>bold</b> <i>italic</i> &lt;not a tag&gt; &quot;quoted&quot;&nbsp;&nbsp;"
    "<a href=\"https://example.com/path?a=1&amp;b=2\" target=\"_blank\">a link</a>"
    "&#8212;&#x2019;&#169;</div><br>\r\n"
    "<p>Second paragraph with plain words and a few more to make it a line of "
    "ordinary text, as messages are mostly.</p><br />\r\n";

std::string Repeat(const std::string& unit, size_t size) {
  std::string s;
  s.reserve(size + unit.size());
  while (s.size() < size) s += unit;
  s.resize(size);
  return s;
}

std::string Input(int kind, size_t size) {
  switch (kind) {
    case 0: return Repeat(kMessage, size);
    case 1: return Repeat("<", size);
    case 2: return Repeat("&", size);
    case 3: return Repeat("&#", size);
    case 4: return Repeat("<br>", size);
    case 5: return "<" + Repeat("a", size - 1);  // one long unterminated tag
    case 6: return Repeat("&amp", size);         // references that never end
    default: return Repeat("&nLt;", size);       // the replacements that grow
  }
}

// The input and the output at fixed places in their pages, the same for
// every size: a load that shares its address bits below 4 KiB with a
// recent store waits for it, so without this the timings would follow
// wherever the allocator put the two buffers.
struct Buffers {
  explicit Buffers(const std::string& html)
      : in(html.size() + kPage), out(PlainTextCapacity(html.size()) + 2 * kPage) {
    std::memcpy(Align(in.data()), html.data(), html.size());
    size = html.size();
  }
  static char* Align(char* p) {
    return reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(p) + kPage - 1) & ~(kPage - 1));
  }
  const char* input() { return Align(in.data()); }
  char* output() { return Align(out.data()) + kOutputOffset; }
  size_t Convert() { return HTMLToPlainText(input(), size, output()); }

  static constexpr uintptr_t kPage = 4096;
  static constexpr size_t kOutputOffset = 1024;
  std::vector<char> in, out;
  size_t size;
};

const char* const kKindNames[] = {"message", "lt", "amp", "amp-hash", "br",
                                  "open-tag", "amp-no-semicolon", "growing"};

void BM_HTMLToPlainText(benchmark::State& state) {
  Buffers b(Input(int(state.range(0)), 10 * kMiB));
  for (auto _ : state) {
    benchmark::DoNotOptimize(b.Convert());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(b.size));
  state.SetLabel(kKindNames[state.range(0)]);
}
BENCHMARK(BM_HTMLToPlainText)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);

// What the module method does natively: a new text block and the DocEdit
// block.
void BM_HTMLToTextDocEditData(benchmark::State& state) {
  const std::string html = Input(0, 10 * kMiB);
  for (auto _ : state) {
    char *text, *docEdit;
    size_t textLen, docEditLen;
    HTMLToTextDocEditData(html.data(), html.size(), &text, &textLen, &docEdit, &docEditLen);
    ZQDisposPtr(text);
    ZQDisposPtr(docEdit);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(html.size()));
  state.SetLabel("message");
}
BENCHMARK(BM_HTMLToTextDocEditData)->Unit(benchmark::kMillisecond);

void BM_Memcpy(benchmark::State& state) {
  const std::string html = Input(0, 10 * kMiB);
  std::vector<char> out(html.size());
  for (auto _ : state) {
    std::memcpy(out.data(), html.data(), html.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(html.size()));
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

double ThreadSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// time(1 MiB) / time(256 KiB), each the best of several runs of the
// thread's CPU time (the machine may be busy with other work).
double Seconds(Buffers* b) {
  double best = 1e9;
  for (int i = 0; i < 15; ++i) {
    const double start = ThreadSeconds();
    benchmark::DoNotOptimize(b->Convert());
    benchmark::ClobberMemory();
    const double d = ThreadSeconds() - start;
    if (d < best) best = d;
  }
  return best;
}

void BM_GrowthRatio(benchmark::State& state) {
  Buffers small(Input(int(state.range(0)), 256 * kKiB));
  Buffers large(Input(int(state.range(0)), 1 * kMiB));
  double ratio = 0;
  for (auto _ : state) ratio = Seconds(&large) / Seconds(&small);
  state.counters["ratio_1M_256K"] = ratio;  // linear: about 4; the bound is 6
  state.SetLabel(kKindNames[state.range(0)]);
}
BENCHMARK(BM_GrowthRatio)->DenseRange(0, 7)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
