// Arbitrary bytes through the character-set code: every decoder and encoder,
// the initialisation of every table type and of a normalisation map, and
// whole translations between any two charsets with any line-end mode,
// composition mode, buffer position and room.
//
// The first byte picks what to do:
//   0-63    decode the rest with a coder (chosen by the second byte), then
//           encode what came out with the same coder and finish it;
//   64-127  a 'CHUC' table: the next two bytes are its type (a known type
//           picked by the second byte), the rest its data; a table that
//           loads is asked for mappings of codes taken from the data;
//   128-159 a normalisation map from the rest, then decomposed and composed
//           over code points taken from the data;
//   160-255 ZQTranslate of the rest between two charsets (bytes 1 and 2),
//           line-end mode (3), composition mode and buffer position (4) and
//           room (5), with the build's generated tables, once with the fast
//           paths of the Unicode layer and once without.
// Every buffer is exactly the size given, so the sanitizers see any access
// past it; results are checked for the promises callers rely on.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "charset/normalize.h"
#include "charset/unicoders.h"
#include "charset/unitables.h"
#include "charset/zqtrans.h"
#include "charset/zqunicod.h"
#include "charset_tables.h"

namespace {

constexpr size_t kMaxInput = 1 << 16;

const tZQCharset kCharsets[] = {65001, 65000, 1200,  1201,  12000, 12001, 932,   10001, 950,
                                10002, 10003, 10025, 936,   949,   1361,  20014, 20001, 20009,
                                20013, 20002, 20003, 20004, 1252,  10000, 437,   28591, 20005,
                                20000, 0,     1250,  864,   878};
constexpr size_t kNumCharsets = sizeof(kCharsets) / sizeof(kCharsets[0]);

const tUCXTableType kTypes[] = {ttFr8BitASCIIBase, ttFr7Bit, ttFr8Bit, ttFr16BitASCIIBase, ttFr16Bit,
                                ttFr32Bit, ttFr16BitExtendedFallback, ttFr32BitExtendedFallback,
                                ttFrSHIFT_JISExtendedFallback, ttFrASCII, ttTo8BitASCIIBase, ttTo7Bit,
                                ttTo8Bit, ttTo16BitASCIIBase, ttTo16Bit, ttTo32Bit,
                                ttTo16BitExtendedFallback, ttTo32BitExtendedFallback,
                                ttToSHIFT_JISExtendedFallback, ttToASCII};

void Check(bool ok) {
  if (!ok) std::abort();
}

uint32_t Code(const uint8_t* p, size_t n, size_t i) {
  uint32_t v = 0;
  for (size_t k = 0; k < 3; ++k) v = (v << 8) | p[(i + k) % n];
  return v & 0x1FFFFF;
}

void Coders(const uint8_t* data, size_t size) {
  if (size < 2) return;
  const tCharCoder& coder = GetCharCoder(kCharsets[data[1] % kNumCharsets]);
  std::vector<uint8_t> in(data + 2, data + size);
  tCodingStateData ds{}, es{};
  std::vector<uint32_t> codes;
  for (size_t i = 0; i < in.size();) {
    uint32_t code = 0;
    size_t n = coder.decode(in.data() + i, in.size() - i, &code, &ds);
    Check(n <= in.size() - i);
    if (n == 0) {
      n = 1;
      code = kSubChar;
    }
    i += n;
    if (code != kNoChar) codes.push_back(code);
  }
  for (uint32_t code : codes) {
    unsigned char out[16];
    const size_t room = 1 + code % 8;
    std::unique_ptr<unsigned char[]> exact(new unsigned char[room]);
    tCodingStateData st = es;
    const size_t w = coder.encode(code, exact.get(), room, &st);
    Check(w <= room && w <= coder.maxBytes);
    if (w == 0) {
      const size_t w2 = coder.encode(code, out, sizeof out, &es);
      Check(w2 != 0 && w2 <= coder.maxBytes);
    } else {
      es = st;
    }
  }
  if (coder.finish) {
    unsigned char out[16];
    const size_t w = coder.finish(out, sizeof out, &es);
    Check(w != size_t(-1) && w <= sizeof out);
  }
}

void Table(const uint8_t* data, size_t size) {
  if (size < 2) return;
  const tUCXTableType type = kTypes[data[1] % (sizeof kTypes / sizeof kTypes[0])];
  std::unique_ptr<tUnicodeTranslator> t = CreateTranslator(type, 1252);
  Check(t != nullptr);
  std::vector<uint8_t> bytes(data + 2, data + size);
  if (!t->Init(bytes.empty() ? nullptr : bytes.data(), bytes.size())) return;
  t->Finalize();
  const size_t n = size;
  for (size_t i = 0; i < 64; ++i) {
    const uint32_t m = t->GetMapping(Code(data, n, i));
    Check(m <= 0xFFFFFFFFu);
  }
  Check(t->GetMapping(0) == 0);
}

void Normalisation(const uint8_t* data, size_t size) {
  CNormalizationMap map;
  map.Register(2000, data + 1, size - 1);
  if (!map.IsReady()) return;
  std::vector<uint32_t> text, out;
  for (size_t i = 0; i < 40 && size > 1; ++i) text.push_back(Code(data, size, i) % 0x110000);
  map.Decompose(text.data(), text.size(), &out);
  for (uint32_t c : out) Check(c <= 0x10FFFF);
  map.Compose(text.data(), text.size(), &map, &out);
  for (uint32_t c : out) Check(c <= 0x10FFFF);
}

void Translate(const uint8_t* data, size_t size) {
  if (size < 6) return;
  tZQCharset from = kCharsets[data[1] % kNumCharsets], to = kCharsets[data[2] % kNumCharsets];
  const tEOLType eol = static_cast<tEOLType>(data[3] % 7);
  const tUnicodeCompositionMode mode = static_cast<tUnicodeCompositionMode>(int(data[4] % 6) - 1);
  const tUINT8 pos = tUINT8((data[4] >> 3) & 7);
  const size_t room = data[5] == 0 ? (size - 6) * 8 + 16 : data[5];
  std::vector<char> in(data + 6, data + size);
  std::unique_ptr<char[]> out(new char[room]), general(new char[room]);
  const tZQCharset givenFrom = from, givenTo = to;
  size_t n = room;
  const size_t used = ZQTranslate(in.empty() ? "" : in.data(), in.size(), &from, out.get(), &n, &to, eol,
                                  pos, mode);
  Check(used <= in.size() && n <= room);
  // The general step, one character at a time, writes what the fast paths
  // wrote.
  tZQCharset generalFrom = givenFrom, generalTo = givenTo;
  size_t generalN = room;
  ZQSetUnicodeFastPaths(false);
  const size_t generalUsed = ZQTranslate(in.empty() ? "" : in.data(), in.size(), &generalFrom, general.get(),
                                         &generalN, &generalTo, eol, pos, mode);
  ZQSetUnicodeFastPaths(true);
  Check(generalUsed == used && generalN == n && std::memcmp(general.get(), out.get(), n) == 0);
  // The whole text, converted whole: never cut inside a UTF-8 character.
  if (to == ZQUTF8Charset && eol == lNoTranslate && !in.empty()) {
    std::string whole;
    if (ZQTranslateAll(in.data(), in.size(), from, to, lNoTranslate, &whole, mode)) {
      for (size_t i = 0; i < whole.size();) {
        uint32_t uc;
        const size_t k = ZQUTF8ToUniChar(reinterpret_cast<const unsigned char*>(whole.data()) + i,
                                         whole.size() - i, &uc);
        Check(k != 0);
        i += k;
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > kMaxInput) return 0;
  static const bool tables = charset_tables::UseGeneratedCharsetTables();
  Check(tables);
  if (data[0] < 64) Coders(data, size);
  else if (data[0] < 128) Table(data, size);
  else if (data[0] < 160) Normalisation(data, size);
  else Translate(data, size);
  return 0;
}
