// The URL detector takes text in runs (Input(p, n)) and byte by byte
// (InputEachByte); both must make the same decisions: the same ordinary
// bytes, addresses, offsets and state notifications, in the same order,
// however the text is cut into Input calls. And the HTML fragment of a body
// is the same whichever form the writer feeds. Checked on the detector's
// table texts and on random texts of the bytes that matter to it.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base/zqmemory.h"
#include "doc/tohtml.h"
#include "doc/urldetect.h"

namespace {

const tZQCharset kCharsets[] = {10000, 65001, 932,   10001, 936,   949,
                                10003, 10025, 20001, 950,   10002, 20014};

// Every notification in order; ordinary bytes are one event per run of
// them, whether they came in one HandleChars call or many HandleChar.
class Log : public CURLDetector {
 public:
  Log(tURLDetectorMode how, int client, bool states) : CURLDetector(how, client) {
    bReportStates = states;
  }
  std::string log;
  void HandleChar(unsigned char c) override { Text(reinterpret_cast<const char*>(&c), 1); }
  void HandleChars(const char* p, size_t n) override { Text(p, n); }
  void DetectedURL(char* url) override { Event("U(" + std::string(url) + ")"); }
  void DetectedURLAt(size_t at, size_t n) override {
    Event("u" + std::to_string(at) + "+" + std::to_string(n));
  }
  void DetectedMailto(char* addr) override { Event("M(" + std::string(addr) + ")"); }
  void DetectedMailtoAt(size_t at, size_t n) override {
    Event("m" + std::to_string(at) + "+" + std::to_string(n));
  }
  void CurrentState(tURLState s) override { Event("s" + std::to_string(int(s))); }

 private:
  void Text(const char* p, size_t n) {
    if (n == 0) return;
    if (!inText_) log += "\n[";
    inText_ = true;
    log.append(p, n);
  }
  void Event(const std::string& e) {
    inText_ = false;
    log += "\n" + e;
  }
  bool inText_ = false;
};

const unsigned char* Bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// A text from pieces that start, continue or end addresses.
std::string RandomText(std::mt19937* rng) {
  static const char* const kPieces[] = {
      "a", "Z", "q", "9", "x1", "abc", "com", "org", ".", ".", "..", "@", "@", ":", "/", "//",
      "-", "_", "+", "&", "<", ">", "\"", "'", "\\", "\r", "\n", "\r\n", " ", " ", "  ", "\t",
      ",", ";", "?", "!", "#", "%", "=", "(", ")", "[", "]", "{", "}", "|", "~", "`",
      "www", "www.", "WWW2.", "ftp.", "qv.", "news", "nntp.", "http://", "https://", "mailto:",
      "mailto:\"", "news:", "javascript:", "a@b.com", "x.y@z.org", "[1.2.3.4]", "me@[10.0.0.1]",
      "\x81\x40", "\x82\xa0", "\x81", "\x8e", "\xa1\xa2", "\xe9", "\xc3\xa9", "\xff", "\x7f",
      std::string("\0", 1).c_str(), "\x01"};
  const size_t nPieces = sizeof kPieces / sizeof kPieces[0];
  std::string text;
  const size_t count = (*rng)() % 60;
  // One text in ten has long runs.
  const size_t choices = (*rng)() % 10 == 0 ? nPieces + 3 : nPieces + 1;
  for (size_t i = 0; i < count; ++i) {
    const size_t which = (*rng)() % choices;
    if (which == nPieces) {
      text += '\0';
    } else if (which == nPieces + 1) {
      // Long words and hosts: a candidate reaches its limit.
      text.append(1000 + (*rng)() % 60, "aZ9.@"[(*rng)() % 5]);
    } else if (which == nPieces + 2) {
      text.append(1020 + (*rng)() % 10, 'w');
    } else {
      text += kPieces[which];
    }
  }
  return text;
}

std::vector<std::string> TableTexts() {
  return {"see www.example.com. Then", "(http://a.com/x) and", "http://a.com/a(b)c",
          "[http://a.com/a(b)c]", "mail me@example.com, ok", "me@localhost",
          "to: me@[10.0.0.1] now", "me@[10.0.1]", "foo.bar", "http://intranet/x",
          "www..example.com", "go to http://a..b.com", "a @ b.com",
          "\"john smith\"@example.com", "mailto:a@b.com", "news:comp.lang.c", "ftp.example.com?",
          "WWW.Example.COM", "javascript://x/%0aalert(1)", "caf\xc3\xa9 www.a.com",
          "ab\x81\x40x.com", "ab\x81\x40x.com c@d.com", std::string(2000, 'a') + ".com",
          std::string(300, 'a') + "@b.com", std::string(1024, 'a') + " b",
          std::string(1023, 'a') + "@b.com", "x <b> & \"q\"", "a\r\nb",
          "http://a.com/?a=1&b=2", "\"a b\"@x.com", "javascript://a.com/%0aalert(1)"};
}

// The log of the text fed byte by byte, and fed in runs: whole, and cut
// into pieces at random places.
void CompareForms(const std::string& text, tZQCharset cs, int inClient, tURLDetectorMode mode,
                  bool states, std::mt19937* rng) {
  Log plain(mode, inClient, states);
  plain.SetCharset(cs);
  plain.InputEachByte(Bytes(text), text.size());
  plain.Input(nullptr, 0);

  Log whole(mode, inClient, states);
  whole.SetCharset(cs);
  whole.Input(Bytes(text), text.size());
  whole.Input(nullptr, 0);
  EXPECT_EQ(plain.log, whole.log);

  Log cut(mode, inClient, states);
  cut.SetCharset(cs);
  size_t at = 0;
  while (at < text.size()) {
    const size_t n = std::min(text.size() - at, size_t(1 + (*rng)() % 40));
    cut.Input(Bytes(text) + at, n);
    at += n;
  }
  cut.Input(nullptr, 0);
  EXPECT_EQ(plain.log, cut.log);
}

void CompareAllSettings(const std::string& text, std::mt19937* rng) {
  for (tZQCharset cs : kCharsets)
    for (int inClient = 0; inClient <= 1; ++inClient)
      for (int form = 0; form < 3; ++form) {
        SCOPED_TRACE("charset " + std::to_string(cs) + " inClient " + std::to_string(inClient) +
                     " form " + std::to_string(form));
        const tURLDetectorMode mode = form == 0 ? eudDetection : eudStream;
        CompareForms(text, cs, inClient, mode, form == 2, rng);
      }
}

std::string Fragment(const std::string& body, tZQCharset cs, bool eachByte) {
  char* html = (eachByte ? CreateHTMLDivFromDocEditDataEachByte : CreateHTMLDivFromDocEditData)(
      body.data(), body.size(), cs, nullptr, 0, nullptr, "m1");
  EXPECT_NE(nullptr, html);
  std::string out = html != nullptr ? html : "";
  ZQDisposPtr(html);
  return out;
}

TEST(URLDetectorRuns, TableTextsSameAsByteByByte) {
  std::mt19937 rng(1);
  const std::vector<std::string> texts = TableTexts();
  for (size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE("table text " + std::to_string(i) + ": " + texts[i].substr(0, 40));
    CompareAllSettings(texts[i], &rng);
  }
}

TEST(URLDetectorRuns, RandomTextsSameAsByteByByte) {
  std::mt19937 rng(20261213);
  for (int i = 0; i < 3000; ++i) {
    const std::string text = RandomText(&rng);
    SCOPED_TRACE("random text " + std::to_string(i));
    CompareAllSettings(text, &rng);
    if (HasFailure()) break;
  }
}

TEST(ToHTMLRuns, FragmentSameAsByteByByte) {
  const tZQCharset kBodyCharsets[] = {ZQUTF8Charset, 1252, 932};
  std::mt19937 rng(7);
  std::vector<std::string> texts = TableTexts();
  for (int i = 0; i < 2000; ++i) texts.push_back(RandomText(&rng));
  for (size_t i = 0; i < texts.size(); ++i)
    for (tZQCharset cs : kBodyCharsets) {
      SCOPED_TRACE("text " + std::to_string(i) + " charset " + std::to_string(cs));
      EXPECT_EQ(Fragment(texts[i], cs, true), Fragment(texts[i], cs, false));
      if (HasFailure()) return;
    }
}

}  // namespace
