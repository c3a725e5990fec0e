// The fast paths of the Unicode layer (the loops made for one-byte charsets
// to UTF-8 and back and for the multi-byte charsets to UTF-8, and the copying
// of ASCII runs) against the general step, one character at a time, with the
// generated tables of the build: for valid text, malformed bytes, cut
// characters and mixes of CR and LF, both must consume and write the same at
// every call, whether the text comes whole with ample room, in pieces of 1 to
// 7 bytes, or into 1 to 7 bytes of room at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "charset/charset.h"
#include "charset/zqtrans.h"
#include "charset/zqunicod.h"
#include "charset_tables.h"

namespace {

struct Pair {
  tZQCharset from, to;
};

// Every pair a fast loop serves, with a one-byte charset whose table has
// holes (437 reads every byte; 1252 leaves five undefined).
const Pair kPairs[] = {
    {1252, 65001}, {437, 65001},  {65001, 1252}, {65001, 437},  {932, 65001},
    {936, 65001},  {949, 65001},  {950, 65001},  {20001, 65001},
};

const tEOLType kLineEnds[] = {lNoTranslate, lCRLF, lLineFeed, lCarriageReturn};

// One call: what it consumed and wrote, and the bytes.
std::string Call(const Pair& p, const std::string& in, size_t room, tUINT8 pos, tEOLType eol, size_t* used) {
  std::string out(room, '\0');
  size_t len = in.size();
  size_t written;
  const unsigned char* src = reinterpret_cast<const unsigned char*>(in.data());
  unsigned char* dst = reinterpret_cast<unsigned char*>(&out[0]);
  if (IsUnicode(p.from)) {
    tZQCharset from = p.from, to = p.to;
    written = ZQUnicodeToCharset(src, &len, &from, dst, room, &to, eucmNoOp, pos, eol);
  } else {
    written = ZQCharsetToUnicode(src, &len, p.from, dst, room, p.to, eucmNoOp, pos, eol);
  }
  *used = len;
  out.resize(written);
  return out;
}

std::string Step(size_t used, const std::string& out) {
  return "[" + std::to_string(used) + "/" + std::to_string(out.size()) + "]" + out;
}

// The whole text with ample room.
std::string Whole(const Pair& p, const std::string& in, tEOLType eol) {
  size_t used;
  const std::string out = Call(p, in, in.size() * 4 + 64, kBufferWholeText, eol, &used);
  return Step(used, out);
}

// The text fed in pieces of `piece` bytes, as a reader of a stream feeds it:
// what a call leaves unconsumed goes again, with the next piece, to the next.
std::string InPieces(const Pair& p, const std::string& in, size_t piece, tEOLType eol) {
  std::string trace, pending;
  size_t next = 0;
  bool first = true;
  for (int guard = 0; guard < 10000; ++guard) {
    const size_t take = std::min(piece, in.size() - next);
    pending.append(in, next, take);
    next += take;
    const bool ends = next == in.size();
    if (pending.empty()) break;
    size_t used;
    const tUINT8 pos = tUINT8((first ? kBufferStartsText : 0) | (ends ? kBufferEndsText : 0));
    const std::string out = Call(p, pending, pending.size() * 4 + 64, pos, eol, &used);
    trace += Step(used, out);
    pending.erase(0, used);
    if (used > 0) first = false;
    if (ends && used == 0) break;
  }
  return trace;
}

// The whole text into `room` bytes at a time.
std::string InSmallRoom(const Pair& p, const std::string& in, size_t room, tEOLType eol) {
  std::string trace;
  size_t at = 0;
  while (at < in.size()) {
    size_t used;
    const std::string out = Call(p, in.substr(at), room, kBufferWholeText, eol, &used);
    trace += Step(used, out);
    if (used == 0) break;
    at += used;
  }
  return trace;
}

// Bytes that mix the pair's characters with every kind of trouble, from a
// fixed seed: characters of the charset, ASCII runs long enough for the
// sixteen-byte steps, CR, LF and CR LF, and arbitrary high bytes.
std::string Scramble(const std::vector<std::string>& pieces, uint32_t seed, size_t count) {
  std::string s;
  uint32_t x = seed;
  for (size_t k = 0; k < count; ++k) {
    x = x * 1103515245u + 12345u;
    const uint32_t r = x >> 16;
    switch (r % 8) {
      case 0: s += "\r"; break;
      case 1: s += "\n"; break;
      case 2: s += "\r\n"; break;
      case 3: s += std::string(1, char(0x80 + (r >> 3) % 128)); break;
      case 4: s += "plain ASCII text that runs on for a while "; break;
      default: s += pieces[(r >> 3) % pieces.size()]; break;
    }
  }
  return s;
}

struct Input {
  const char* name;
  std::string bytes;
};

std::vector<Input> InputsFor(tZQCharset cs) {
  std::vector<std::string> chars;
  switch (cs) {
    case 65001:
      chars = {"\xC3\xA9", "\xE2\x82\xAC", "\xE2\x80\x9C", "\xF0\x9F\x98\x80", "\xEF\xBD\xB1",
               "\xC0\x80", "\xED\xA0\x80", "\xF5", "\xBF", "\xE2\x82", "\xF0\x9F"};
      break;
    case 932:
      chars = {"\x93\xFA", "\x96\x7B", "\xB1", "\x81\x20", "\xF0\x40", "\xFD", "\x80", "\x81", "\x82\xA0"};
      break;
    case 20001:
      chars = {"\xA4\xA2", "\x8E\xB1", "\x8F\xA1\xA1", "\xA4\x41", "\x8F\xA1", "\xA4", "\xFF", "\xB0\xA1"};
      break;
    case 936: case 949: case 950:
      chars = {"\xD6\xD0", "\xB0\xA1", "\x81\x40", "\x81\x80", "\xA4\x40", "\x81", "\x80", "\xFF\x41"};
      break;
    default:
      chars = {"\xE9", "\x80", "\x81", "\x9D", "\xFF", "\xA0"};
      break;
  }
  std::string valid;
  for (int k = 0; k < 8; ++k) valid += "Line " + std::to_string(k) + " of the text: " + chars[0] + chars.back() + "\r\n";
  std::string every;
  for (int b = 1; b < 256; ++b) every += char(b);
  return {
      {"text", valid},
      {"every byte", every},
      {"cut at the end", valid + chars[0].substr(0, 1)},
      {"CR at the end", valid + "\r"},
      {"scramble 1", Scramble(chars, 1, 200)},
      {"scramble 2", Scramble(chars, 2, 200)},
      {"scramble 3", Scramble(chars, 3, 60)},
  };
}

class FastPaths : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(charset_tables::UseGeneratedCharsetTables()); }
  void TearDown() override {
    ZQSetUnicodeFastPaths(true);
    ZQDestroyTranslators();
  }
};

// Runs `run` with the fast paths and without, and compares.
template <class Run>
void ExpectSameBothWays(const Run& run) {
  ZQSetUnicodeFastPaths(true);
  const std::string fast = run();
  ZQSetUnicodeFastPaths(false);
  const std::string general = run();
  ZQSetUnicodeFastPaths(true);
  EXPECT_EQ(general, fast);
}

TEST_F(FastPaths, WriteWhatTheGeneralStepWrites) {
  for (const Pair& p : kPairs) {
    SCOPED_TRACE(::testing::Message() << "kPairs row " << (&p - &kPairs[0]));
    ASSERT_TRUE(HaveCharsetToUnicodeTranslator(p.from) && HaveUnicodeToCharsetTranslator(p.to))
        << p.from << " -> " << p.to;
    for (const Input& input : InputsFor(p.from)) {
      for (tEOLType eol : kLineEnds) {
        SCOPED_TRACE(std::to_string(p.from) + " -> " + std::to_string(p.to) + ", " + input.name +
                     ", line ends " + std::to_string(eol));
        const std::string& in = input.bytes;
        ExpectSameBothWays([&] { return Whole(p, in, eol); });
        for (size_t k = 1; k <= 7; ++k) {
          SCOPED_TRACE("pieces / room of " + std::to_string(k));
          ExpectSameBothWays([&] { return InPieces(p, in, k, eol); });
          ExpectSameBothWays([&] { return InSmallRoom(p, in, k, eol); });
        }
      }
    }
  }
}

}  // namespace
