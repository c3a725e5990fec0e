// The URL detector alone over arbitrary text, in every charset that has
// lead bytes (and one without), in both modes and both client settings.
// Stream mode must give back every input byte in order (ordinary bytes and
// the addresses with their dropped trailing characters); detection mode
// must report addresses that lie inside the input at the offsets given.
// And the text taken in runs (Input) gives the same notifications as the
// text fed byte by byte (InputEachByte), cut into Input calls anywhere.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "doc/urldetect.h"

namespace {

constexpr size_t kMaxInput = 1 << 16;
const tZQCharset kCharsets[] = {10000, 932, 10001, 936, 949, 10003, 10025, 20001, 950, 10002, 20014};

class Stream : public CURLDetector {
 public:
  explicit Stream(int client) : CURLDetector(eudStream, client) {}
  std::string out;
  void HandleChar(unsigned char c) override { out += char(c); }
  void DetectedURL(char* url) override { out += url; }
  void DetectedMailto(char* addr) override { out += addr; }
};

class Detect : public CURLDetector {
 public:
  Detect(int client, const uint8_t* text, size_t n)
      : CURLDetector(eudDetection, client), text_(text), n_(n) {}
  void DetectedURLAt(size_t at, size_t count) override { Check(at, count); }
  void DetectedURL(char* url) override { Text(url); }
  void DetectedMailtoAt(size_t at, size_t count) override { Check(at, count); }
  void DetectedMailto(char* addr) override { Text(addr); }
  void HandleChar(unsigned char) override { std::abort(); }

 private:
  void Check(size_t at, size_t count) {
    if (count == 0 || at > n_ || count > n_ - at) std::abort();
    at_ = at;
    len_ = count;
  }
  void Text(const char* s) {
    if (std::strlen(s) != len_ || std::memcmp(s, text_ + at_, len_) != 0) std::abort();
  }
  const uint8_t* text_;
  size_t n_;
  size_t at_ = 0, len_ = 0;
};

// Every notification in order, ordinary bytes as runs.
class Log : public CURLDetector {
 public:
  Log(tURLDetectorMode how, int client, bool states) : CURLDetector(how, client) {
    bReportStates = states;
  }
  std::string log;
  void HandleChar(unsigned char c) override { Text(reinterpret_cast<const char*>(&c), 1); }
  void HandleChars(const char* p, size_t n) override { Text(p, n); }
  void DetectedURL(char* url) override { Event('U', url); }
  void DetectedURLAt(size_t at, size_t n) override { At('u', at, n); }
  void DetectedMailto(char* addr) override { Event('M', addr); }
  void DetectedMailtoAt(size_t at, size_t n) override { At('m', at, n); }
  void CurrentState(tURLState s) override { Event('s', std::to_string(int(s))); }

 private:
  void Text(const char* p, size_t n) {
    if (n == 0) return;
    if (!inText_) log += "\n[";
    inText_ = true;
    log.append(p, n);
  }
  void At(char kind, size_t at, size_t n) { Event(kind, std::to_string(at) + "+" + std::to_string(n)); }
  void Event(char kind, const std::string& e) {
    inText_ = false;
    log += '\n';
    log += kind;
    log += e;
  }
  bool inText_ = false;
};

void CompareForms(const uint8_t* data, size_t size, tZQCharset cs, int inClient,
                  tURLDetectorMode mode, bool states, unsigned cutSeed) {
  Log plain(mode, inClient, states);
  plain.SetCharset(cs);
  plain.InputEachByte(data, size);
  plain.Input(nullptr, 0);
  Log cut(mode, inClient, states);
  cut.SetCharset(cs);
  size_t at = 0;
  unsigned seed = cutSeed;
  while (at < size) {
    seed = seed * 1103515245u + 12345u;
    size_t n = cutSeed == 0 ? size : 1 + (seed >> 16) % 64;
    if (n > size - at) n = size - at;
    cut.Input(data + at, n);
    at += n;
  }
  cut.Input(nullptr, 0);
  if (plain.log != cut.log) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > kMaxInput) return 0;
  const uint8_t control = data[0];  // the charset, the client flag and the cut seed
  const tZQCharset cs = kCharsets[control % (sizeof kCharsets / sizeof kCharsets[0])];
  const int inClient = (control & 0x80) ? 0 : 1;
  ++data;
  --size;
  // The detector reads NUL-terminated texts of addresses: a NUL in the
  // input is never part of one, so the comparisons above hold.
  Stream s(inClient);
  s.SetCharset(cs);
  s.Input(data, size);
  s.Input(nullptr, 0);
  if (s.out.size() != size || std::memcmp(s.out.data(), data, size) != 0) std::abort();

  Detect d(inClient, data, size);
  d.SetCharset(cs);
  d.Input(data, size);
  d.Input(nullptr, 0);

  CompareForms(data, size, cs, inClient, eudStream, false, 0);
  CompareForms(data, size, cs, inClient, eudStream, false, control | 1u);
  CompareForms(data, size, cs, inClient, eudStream, true, 0);
  CompareForms(data, size, cs, inClient, eudDetection, true, 0);
  return 0;
}
