// The URL detector alone over arbitrary text, in every charset that has
// lead bytes (and one without), in both modes and both client settings.
// Stream mode must give back every input byte in order (ordinary bytes and
// the addresses with their dropped trailing characters); detection mode
// must report addresses that lie inside the input at the offsets given.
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
  explicit Stream(int inClient) : CURLDetector(eudStream, inClient) {}
  std::string out;
  void HandleChar(unsigned char c) override { out += char(c); }
  void DetectedURL(char* url) override { out += url; }
  void DetectedMailto(char* addr) override { out += addr; }
};

class Detect : public CURLDetector {
 public:
  Detect(int inClient, const uint8_t* text, size_t n)
      : CURLDetector(eudDetection, inClient), text_(text), n_(n) {}
  void DetectedURLAt(size_t at, size_t len) override { Check(at, len); }
  void DetectedURL(char* url) override { Text(url); }
  void DetectedMailtoAt(size_t at, size_t len) override { Check(at, len); }
  void DetectedMailto(char* addr) override { Text(addr); }
  void HandleChar(unsigned char) override { std::abort(); }

 private:
  void Check(size_t at, size_t len) {
    if (len == 0 || at > n_ || len > n_ - at) std::abort();
    at_ = at;
    len_ = len;
  }
  void Text(const char* s) {
    if (std::strlen(s) != len_ || std::memcmp(s, text_ + at_, len_) != 0) std::abort();
  }
  const uint8_t* text_;
  size_t n_;
  size_t at_ = 0, len_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > kMaxInput) return 0;
  const tZQCharset cs = kCharsets[data[0] % (sizeof kCharsets / sizeof kCharsets[0])];
  const int inClient = (data[0] & 0x80) ? 0 : 1;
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
  return 0;
}
