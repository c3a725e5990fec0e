// Arbitrary bytes through the charset-aware string functions.
//
// The input's first byte picks a charset, the second a byte limit n, the
// third where the rest splits into two strings A and B. Each string is held
// in a heap block of exactly its bytes plus the charset's terminator, and
// every destination is a block of exactly the room the call is given, so the
// sanitizers catch any read or write past them. Results are checked for the
// promises callers rely on: measured and copied lengths within their limits
// and made of whole characters, results of searches at character boundaries
// of the text, tokens free of delimiters, comparisons antisymmetric, and
// terminated results where the function promises a terminator. The build's
// generated charset tables are loaded, so conversions really convert.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "charset/mbstr.h"
#include "charset_tables.h"

namespace {

constexpr size_t kMaxInput = 2048;

const tZQCharset kCharsets[] = {65001, 932, 10001, 936, 950, 10002, 20014, 20001, 1200,
                                1201,  12000, 12001, 1252, 1361, 20002, 20000, 65000};

void Check(bool ok) {
  if (!ok) std::abort();
}

// `text` and the charset's terminator in a block of exactly that size.
std::vector<char> Terminated(const uint8_t* p, size_t n, size_t unit) {
  std::vector<char> v(p, p + n);
  v.insert(v.end(), unit, '\0');
  v.shrink_to_fit();
  return v;
}

// The character boundaries of the string s (len bytes as mb_strlen measured).
std::set<size_t> Boundaries(const char* s, size_t len, tZQCharset cs) {
  std::set<size_t> at;
  size_t i = 0;
  while (i < len) {
    at.insert(i);
    const size_t n = mb_testchar(s + i, cs, len - i);
    Check(n != 0);  // every character before the end is whole
    i += n;
  }
  Check(i == len);
  at.insert(len);
  return at;
}

void CheckAt(const char* base, const char* found, const std::set<size_t>& bounds) {
  if (found == nullptr) return;
  Check(found >= base && bounds.count(size_t(found - base)) == 1);
}

int Flip(int chrcmp) { return chrcmp == 1 ? 2 : chrcmp == 2 ? 1 : chrcmp; }

void Strings(const char* a, const char* b, size_t n, tZQCharset cs) {
  const size_t unit = mb_null_len(cs);
  const size_t la = mb_strlen(a, cs), lb = mb_strlen(b, cs);
  const std::set<size_t> bounds = Boundaries(a, la, cs);
  Boundaries(b, lb, cs);

  // Searches land on A's characters (or its terminator).
  const char* first = mb_strchr(a, n, cs);
  const char* last = mb_strrchr(a, n, cs);
  CheckAt(a, first, bounds);
  CheckAt(a, last, bounds);
  Check((first == nullptr) == (last == nullptr) && first <= last);
  CheckAt(a, mb_find_char(a, b, cs, true), bounds);
  CheckAt(a, mb_find_char(a, b, cs, false), bounds);
  CheckAt(a, mb_strpbrk(a, b, cs), bounds);
  const char* hit = mb_strstr(a, b, cs);
  const char* ihit = mb_stristr(a, b, cs);
  CheckAt(a, hit, bounds);
  CheckAt(a, ihit, bounds);
  if (hit != nullptr) {
    Check(ihit != nullptr && ihit <= hit);
    Check(mb_strncmp(hit, b, lb, cs) == 0);
  }
  Check(mb_strstr(a, a, cs) == a);

  // Comparisons.
  const int cmp = mb_strcmp(a, b, cs), icmp = mb_stricmp(a, b, cs);
  Check(cmp >= -1 && cmp <= 1 && icmp >= -1 && icmp <= 1);
  Check(mb_strcmp(b, a, cs) == -cmp && mb_stricmp(b, a, cs) == -icmp);
  if (cmp == 0) Check(icmp == 0);
  Check(mb_strncmp(a, b, n, cs) == -mb_strncmp(b, a, n, cs));
  Check(mb_strnicmp(a, a, n, cs) == 0);
  if (mb_strncmp(a, b, n, cs) == 0) Check(mb_strnicmp(a, b, n, cs) == 0);
  const int cc = mb_chrcmp(a, b, cs);
  Check(cc >= -1 && cc <= 2 && mb_chrcmp(b, a, cs) == Flip(cc));

  // mb_cpy up to the terminator into exactly n bytes: whole characters of A.
  {
    std::vector<char> dest(n + unit);
    size_t room = n, src = kMbUpToTerminator;
    const size_t copied = mb_cpy(dest.data(), room, a, src, cs);
    Check(copied <= n && copied <= la && room == copied && src == copied);
    Check(bounds.count(copied) == 1);
    mb_null_terminate(dest.data() + copied, cs);
    Check(mb_strlen(dest.data(), cs) == copied);
  }

  // strcpy / strcat / strncpy / strncat into exactly the room they need.
  {
    std::vector<char> dest(la + lb + unit);
    mb_strcpy(dest.data(), a, cs);
    Check(mb_strlen(dest.data(), cs) == la);
    mb_strcat(dest.data(), b, cs);
    Check(mb_strlen(dest.data(), cs) == la + lb);  // whole characters stay whole side by side
    std::vector<char> exact(n);
    mb_strncpy(exact.data(), a, n, cs);
    std::vector<char> cat(la + n + unit);
    mb_strcpy(cat.data(), a, cs);
    mb_strncat(cat.data(), b, n, cs);
    Check(mb_strlen(cat.data(), cs) <= la + n);
  }

  // mb_append_str into destSize = n bytes holding the start of A, maybe
  // unterminated.
  {
    std::vector<char> dest(n);
    if (n != 0) std::memcpy(dest.data(), a, std::min(n, la + unit));
    mb_append_str(dest.data(), n, b, cs);
    if (n >= unit) {
      // Measured within the n bytes: the text ends at a terminator there.
      size_t room = n, src = kMbUpToTerminator;
      std::vector<char> copy(n);
      mb_cpy(copy.data(), room, dest.data(), src, cs);
      Check(room + unit <= n && mb_is_null(dest.data() + room, cs));
    }
  }

  // Tokens of A split at B's characters contain none of them.
  {
    std::vector<char> text(a, a + la);
    text.insert(text.end(), unit, '\0');
    char* save = nullptr;
    size_t tokens = 0;
    for (char* t = mb_strtok(text.data(), b, &save, cs); t != nullptr;
         t = mb_strtok(nullptr, b, &save, cs)) {
      Check(t >= text.data() && t < text.data() + la && ++tokens <= la);
      Check(mb_strlen(t, cs) != 0 && mb_strpbrk(t, b, cs) == nullptr);
    }
  }
}

void PStrings(const uint8_t* p, size_t size, size_t n, tZQCharset cs) {
  const size_t len = std::min<size_t>(size, 255);
  std::vector<unsigned char> src(1 + len);
  src[0] = static_cast<unsigned char>(len);
  std::memcpy(src.data() + 1, p, len);
  std::vector<unsigned char> dest(1 + std::min<size_t>(n, 255));
  const unsigned char copied = mb_pstrncpy(dest.data(), src.data(), n, cs);
  Check(copied == dest[0] && copied <= len && copied <= n);
  Check(std::memcmp(dest.data() + 1, src.data() + 1, copied) == 0);
  Check(mb_ptrunc(src.data(), n, cs) == copied);

  // mb_cpy of a block: never more than either length.
  std::vector<char> block(n);
  size_t room = n, avail = len;
  Check(mb_cpy(block.data(), room, reinterpret_cast<const char*>(p), avail, cs) <= std::min(n, len));
}

// A text checked in two pieces, the second continuing from the first's
// answer, answers as the whole. (A length of 0 would mean "up to the NUL".)
void UTF8Pieces(const uint8_t* p, size_t size, size_t cut) {
  if (size == 0) return;
  const char* s = reinterpret_cast<const char*>(p);
  const int whole = mb_is_utf8_text(s, size, 0);
  Check(whole >= -1 && whole <= 3);
  if (cut == 0 || cut >= size) return;
  Check(mb_is_utf8_text(s + cut, size - cut, mb_is_utf8_text(s, cut, 0)) == whole);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > kMaxInput) return 0;
  // The tables let mb_chrcmp and mb_convert reach the Unicode layer.
  static const bool tables = charset_tables::UseGeneratedCharsetTables();
  Check(tables);
  const tZQCharset cs = kCharsets[data[0] % (sizeof kCharsets / sizeof kCharsets[0])];
  const size_t n = data[1];
  const uint8_t* rest = data + 3;
  const size_t restLen = size - 3;
  const size_t split = restLen * data[2] / 255;
  const size_t unit = mb_null_len(cs);

  // A UTF-16 or UTF-32 string is whole code units: its terminator is found
  // only at a unit boundary.
  const size_t lenA = split - split % unit, lenB = (restLen - split) - (restLen - split) % unit;
  const std::vector<char> a = Terminated(rest, lenA, unit);
  const std::vector<char> b = Terminated(rest + split, lenB, unit);
  Strings(a.data(), b.data(), n, cs);
  PStrings(rest, restLen, n, cs);
  UTF8Pieces(rest, restLen, split);

  // In-place conversion within exactly the block's bytes.
  std::vector<char> conv = a;
  const size_t written = mb_convert(conv.data(), cs, n % 2 ? ZQUTF8Charset : ZQUTF16LECharset,
                                    conv.size());
  Check(written <= conv.size());
  return 0;
}
