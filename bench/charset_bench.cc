// The translator against glibc's iconv on the same inputs, in the same
// process: Windows-1252 and UTF-8 both ways on Western European text and on
// mostly-ASCII mail, Shift_JIS and EUC-JP to UTF-8 on Japanese text, and one
// short string for the cost of a call. Each input is about 10 MiB of text
// made from real words picked by a fixed-seed generator, so the byte mix is
// realistic but no short pattern repeats for a branch predictor to learn.
//
// Before any timing each case is converted once by both sides and the outputs
// compared byte for byte; the program stops on a difference. At the end a
// table gives, per case, both times and iconv's time over ours (the median of
// the repetitions when --benchmark_repetitions is given).
//
// Line ends are left alone (lNoTranslate): iconv does no line-end work.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "charset/zqtrans.h"
#include "charset_tables.h"

namespace {

constexpr size_t kTextBytes = size_t(10) << 20;
constexpr size_t kShortBytes = 200;

// ---- Inputs ----------------------------------------------------------------------

// A small linear congruential generator: the same text on every run.
class Picker {
 public:
  size_t Next(size_t n) {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return size_t((state_ >> 33) % n);
  }

 private:
  uint64_t state_ = 0x9E3779B97F4A7C15ull;
};

// Converts a whole text with iconv; false when iconv refuses any of it.
bool IconvAll(const char* to, const char* from, const std::string& in, std::string* out) {
  iconv_t cd = iconv_open(to, from);
  if (cd == iconv_t(-1)) return false;
  out->assign(in.size() * 4 + 16, '\0');
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char* dst = &(*out)[0];
  size_t dstLeft = out->size();
  const size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  iconv_close(cd);
  if (r == size_t(-1) || srcLeft != 0) return false;
  out->resize(out->size() - dstLeft);
  return true;
}

// Words of French and German prose, typographic punctuation among them.
const char* const kWesternWords[] = {
    "été", "déjà", "première", "où", "très", "français", "garçon", "hôtel", "forêt", "Noël",
    "naïve", "cœur", "œuvre", "façade", "élève", "après", "château", "rôle", "crème", "brûlée",
    "la", "le", "les", "de", "des", "et", "une", "pour", "avec", "dans", "sur", "nous", "vous",
    "était", "été", "qu’il", "l’été", "aujourd’hui", "c’est", "n’est", "réunion", "réponse",
    "über", "Straße", "Grüße", "schön", "Mädchen", "Bäcker", "Käse", "fünf", "größer", "Tür",
    "Müller", "Zürich", "München", "Österreich", "Übersicht", "natürlich", "gemäß", "Fußball",
    "der", "die", "das", "und", "ist", "nicht", "mit", "für", "auf", "ein", "eine", "wir", "Sie",
    "Rechnung", "Angebot", "Termin", "bitte", "Danke", "Bestellung", "Lieferung", "Preis",
    "€ 25,00", "12 €", "–", "—", "…", "«", "»", "„Guten", "Tag“", "“Bonjour”", "‘oui’", "Mañana",
    "señor", "año", "Ærø", "Søren", "Åsa", "Škoda", "Œil", "Ÿves", "™", "•", "±", "°C", "½", "§ 3",
};

// Words of English mail and a few borrowed ones with accents.
const char* const kEnglishWords[] = {
    "the", "of", "and", "to", "in", "a", "is", "that", "for", "it", "as", "was", "with", "be",
    "by", "on", "not", "he", "I", "this", "are", "or", "his", "from", "at", "which", "but",
    "have", "an", "had", "they", "you", "were", "their", "one", "all", "we", "can", "her",
    "has", "there", "been", "if", "more", "when", "will", "would", "who", "so", "no",
    "meeting", "Thursday", "attached", "please", "review", "report", "quarterly", "schedule",
    "thanks", "regards", "project", "deadline", "budget", "customer", "invoice", "update",
    "Hi", "John,", "Mary,", "Best", "call", "tomorrow", "10:30", "room", "B-12", "(see", "below)",
    "<mailto:info@example.com>", "https://www.example.org/path?q=1", "2024-05-17", "#4711",
};
const char* const kBorrowedWords[] = {"café", "naïve", "résumé", "Zürich", "façade", "déjà vu",
                                      "“quoted”", "it’s", "—", "Müller", "São Paulo", "jalapeño"};

// Japanese words and phrases: kanji, hiragana, katakana, punctuation, and
// some ASCII as business mail has it.
const char* const kJapaneseWords[] = {
    "日本語", "東京", "大阪", "会議", "資料", "確認", "お願いします", "ありがとうございます", "よろしく",
    "本日", "明日", "来週", "予定", "担当者", "連絡", "メール", "ファイル", "システム", "サーバー",
    "データ", "プロジェクト", "スケジュール", "について", "ですが", "します", "ました", "でしょうか",
    "の", "は", "が", "を", "に", "で", "と", "も", "から", "まで", "より", "へ", "や",
    "株式会社", "営業部", "開発", "報告書", "見積", "請求書", "納品", "変更", "対応", "問題",
    "検討", "結果", "以上", "宜しく", "申し上げます", "春", "夏", "秋", "冬", "山田", "田中", "鈴木",
    "、", "。", "「", "」", "（", "）", "・", "！", "？", "：",
    "ｶﾀｶﾅ", "PDF", "Web", "ID", "OK", "2024年", "5月", "17日", "10時", "version 3.1", " ",
};

template <size_t N>
std::string Prose(const char* const (&words)[N], Picker* pick, size_t bytes,
                  const char* const* extra = nullptr, size_t extraCount = 0, size_t extraPer = 0,
                  const char* space = " ") {
  std::string s;
  s.reserve(bytes + 256);
  size_t inLine = 0;
  while (s.size() < bytes) {
    const char* w = (extra != nullptr && pick->Next(extraPer) == 0)
                        ? extra[pick->Next(extraCount)]
                        : words[pick->Next(N)];
    s += w;
    const size_t len = std::char_traits<char>::length(w);
    inLine += len;
    if (inLine > 72) {
      s += '\n';
      inLine = 0;
    } else {
      s += space;
      inLine += 1;
    }
  }
  return s;
}

struct Case {
  std::string name;
  tZQCharset from, to;
  const char* iconvFrom;
  const char* iconvTo;
  std::string input;
  size_t room;  // output room for one conversion
};

std::vector<Case>& Cases() {
  static std::vector<Case> cases;
  return cases;
}

// Western text in UTF-8 and 1252, the mostly-ASCII mail likewise, and the
// Japanese text in its two legacy forms: all made once, through iconv.
bool MakeCases() {
  Picker pick;
  const std::string western = Prose(kWesternWords, &pick, kTextBytes);
  // About 1% of the characters outside ASCII: a borrowed word every ~20 words.
  const std::string mail = Prose(kEnglishWords, &pick, kTextBytes, kBorrowedWords,
                                 sizeof kBorrowedWords / sizeof kBorrowedWords[0], 20);
  const std::string japanese = Prose(kJapaneseWords, &pick, kTextBytes * 3 / 2, nullptr, 0, 0, "");
  std::string western1252, mail1252, sjis, eucjp;
  if (!IconvAll("CP1252", "UTF-8", western, &western1252) ||
      !IconvAll("CP1252", "UTF-8", mail, &mail1252) || !IconvAll("CP932", "UTF-8", japanese, &sjis) ||
      !IconvAll("EUC-JP", "UTF-8", japanese, &eucjp))
    return false;
  auto add = [](const char* name, tZQCharset from, tZQCharset to, const char* iconvFrom,
                const char* iconvTo, const std::string& text, size_t room) {
    Cases().push_back(Case{name, from, to, iconvFrom, iconvTo, text, room});
  };
  add("Western1252ToUtf8", 1252, 65001, "CP1252", "UTF-8", western1252, western1252.size() * 3);
  add("WesternUtf8To1252", 65001, 1252, "UTF-8", "CP1252", western, western.size());
  add("ShiftJisToUtf8", 932, 65001, "CP932", "UTF-8", sjis, sjis.size() * 3);
  add("EucJpToUtf8", 20001, 65001, "EUC-JP", "UTF-8", eucjp, eucjp.size() * 2);
  add("AsciiMail1252ToUtf8", 1252, 65001, "CP1252", "UTF-8", mail1252, mail1252.size() * 3);
  add("AsciiMailUtf8To1252", 65001, 1252, "UTF-8", "CP1252", mail, mail.size());
  add("Short1252ToUtf8", 1252, 65001, "CP1252", "UTF-8", western1252.substr(0, kShortBytes),
      kShortBytes * 3);
  return true;
}

// ---- The two sides ---------------------------------------------------------------

// Ours: one whole text in one call. Returns the bytes written, or (size_t)-1
// when not all of the input was consumed.
size_t Ours(const Case& c, char* out) {
  tZQCharset from = c.from, to = c.to;
  size_t n = c.room;
  const size_t used = ZQTranslate(c.input.data(), c.input.size(), &from, out, &n, &to,
                                  lNoTranslate, kBufferWholeText, eucmNoOp);
  return used == c.input.size() ? n : size_t(-1);
}

// iconv on an open descriptor: reset, then the whole text in one call.
size_t Theirs(const Case& c, iconv_t cd, char* out) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* src = const_cast<char*>(c.input.data());
  size_t srcLeft = c.input.size();
  char* dst = out;
  size_t dstLeft = c.room;
  if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == size_t(-1) || srcLeft != 0) return size_t(-1);
  return c.room - dstLeft;
}

// Both sides must give the same bytes before either is timed.
void CheckSame(const Case& c) {
  std::string ours(c.room, '\0'), theirs(c.room, '\0');
  iconv_t cd = iconv_open(c.iconvTo, c.iconvFrom);
  if (cd == iconv_t(-1)) {
    std::fprintf(stderr, "%s: iconv has no %s to %s\n", c.name.c_str(), c.iconvFrom, c.iconvTo);
    std::abort();
  }
  const size_t a = Ours(c, &ours[0]);
  const size_t b = Theirs(c, cd, &theirs[0]);
  iconv_close(cd);
  if (a == size_t(-1) || b == size_t(-1)) {
    std::fprintf(stderr, "%s: incomplete conversion (ours %s, iconv %s)\n", c.name.c_str(),
                 a == size_t(-1) ? "short" : "whole", b == size_t(-1) ? "short" : "whole");
    std::abort();
  }
  ours.resize(a);
  theirs.resize(b);
  if (ours != theirs) {
    const auto diff = std::mismatch(ours.begin(), ours.end(), theirs.begin(), theirs.end());
    const size_t at = size_t(diff.first - ours.begin());
    std::fprintf(stderr, "%s: outputs differ at byte %zu (ours %zu bytes, iconv %zu)\n",
                 c.name.c_str(), at, a, b);
    std::abort();
  }
}

void BM_Ours(benchmark::State& state, const Case* c) {
  std::vector<char> out(c->room);
  for (auto _ : state) {
    benchmark::DoNotOptimize(Ours(*c, out.data()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c->input.size()));
}

void BM_Iconv(benchmark::State& state, const Case* c) {
  std::vector<char> out(c->room);
  iconv_t cd = iconv_open(c->iconvTo, c->iconvFrom);
  for (auto _ : state) {
    benchmark::DoNotOptimize(Theirs(*c, cd, out.data()));
    benchmark::ClobberMemory();
  }
  iconv_close(cd);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c->input.size()));
}

// ---- The ratio table -----------------------------------------------------------------

// The console report, then per case both times and iconv's time over ours.
// Each side's time is the CPU time of its thread per call: on a busy machine
// a side that other work preempted is not charged for the wait, so the
// ratio does not depend on which side the machine's load happened to hit.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred || r.iterations == 0) continue;
      times_[r.run_name.str()].push_back(r.cpu_accumulated_time / double(r.iterations));
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-22s %14s %14s %8s\n", "case", "ours", "iconv", "ratio");
    for (const Case& c : Cases()) {
      const double ours = Median("ours/" + c.name), theirs = Median("iconv/" + c.name);
      if (ours <= 0 || theirs <= 0) continue;
      std::printf("%-22s %14s %14s %7.1fx\n", c.name.c_str(), Format(ours, c).c_str(),
                  Format(theirs, c).c_str(), theirs / ours);
    }
  }

 private:
  double Median(const std::string& name) {
    auto it = times_.find(name);
    if (it == times_.end() || it->second.empty()) return 0;
    std::vector<double> v = it->second;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  }

  // Nanoseconds a call for the short string, otherwise throughput.
  static std::string Format(double seconds, const Case& c) {
    char buf[32];
    if (c.input.size() < 4096)
      std::snprintf(buf, sizeof buf, "%.1f ns", seconds * 1e9);
    else
      std::snprintf(buf, sizeof buf, "%.3f GB/s", double(c.input.size()) / seconds / 1e9);
    return buf;
  }

  std::map<std::string, std::vector<double>> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!charset_tables::UseGeneratedCharsetTables()) {
    std::fprintf(stderr, "no charset tables under %s\n", charset_tables::DataDir().c_str());
    return 1;
  }
  if (!MakeCases()) {
    std::fprintf(stderr, "iconv could not make the inputs\n");
    return 1;
  }
  for (const Case& c : Cases()) {
    CheckSame(c);
    benchmark::RegisterBenchmark(("ours/" + c.name).c_str(), BM_Ours, &c);
    benchmark::RegisterBenchmark(("iconv/" + c.name).c_str(), BM_Iconv, &c);
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  ZQDestroyTranslators();
  return 0;
}
