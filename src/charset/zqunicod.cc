#include "charset/zqunicod.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#endif

#include "charset/charset_traits.h"
#include "charset/normalize.h"
#include "charset/unicoders.h"
#include "charset/unidecode.h"
#include "charset/unitables.h"

// The translator set is built whole by start-up and published through one
// atomic pointer; conversions read the set they found at their start. A set
// that start-up replaces is kept until shutdown, since a conversion on another
// thread may still be reading it.

namespace {

constexpr uint32_t kSub = 26;
constexpr size_t kWhole = size_t(-1);

enum NormIndex { kNFD = 0, kNFC = 1, kNFKD = 2, kNFKC = 3 };

struct UnicodeSet {
  // From-tables first, then to-tables, each group by charset; the order of
  // the resources decides between two tables of one charset.
  std::vector<std::unique_ptr<tUnicodeTranslator>> tables;
  size_t firstTo = 0;
  CNormalizationMap maps[4];
};

std::atomic<UnicodeSet*> gSet{nullptr};
std::mutex gRetiredLock;
std::vector<std::unique_ptr<UnicodeSet>> gRetired;

bool SortsBefore(const tUnicodeTranslator* a, const tUnicodeTranslator* b) {
  const bool fa = a->IsFromTable(), fb = b->IsFromTable();
  if (fa != fb) return fa;
  return a->CharSet < b->CharSet;
}

const tUnicodeTranslator* FindIn(const UnicodeSet* set, tZQCharset cs, bool from) {
  if (set == nullptr) return nullptr;
  // EUC-JP reads the tables of its 7-bit form, GBK those of 936.
  if (const tZQCharset table = CharsetTraits(cs).unicodeTable) cs = table;
  const auto begin = from ? set->tables.begin() : set->tables.begin() + long(set->firstTo);
  const auto end = from ? set->tables.begin() + long(set->firstTo) : set->tables.end();
  auto it = std::lower_bound(begin, end, cs, [](const std::unique_ptr<tUnicodeTranslator>& t,
                                                tZQCharset c) { return t->CharSet < c; });
  return (it != end && (*it)->CharSet == cs) ? it->get() : nullptr;
}

UnicodeSet* CurrentSet() { return gSet.load(std::memory_order_acquire); }

// ---- One conversion -----------------------------------------------------------

struct Conversion {
  const tCharCoder* src;
  const tCharCoder* dst;
  const tUnicodeTranslator* srcTable;  // charset code to Unicode; null for a Unicode source
  const tUnicodeTranslator* dstTable;  // Unicode to charset code; null for a Unicode destination
  tEOLType eol;                        // resolved: CR, LF, CR LF or lNoTranslate
  tUINT8 bufferPos;
  const CNormalizationMap* decompose;  // applied alone, or before compose
  const CNormalizationMap* compose;
};

// The bytes of the 16 at p at or above 0x80 or, when `lineEnds`, CR or LF,
// as a mask: bit k for p[k].
inline unsigned StopMask16(const unsigned char* p, bool lineEnds) {
#if defined(__SSE2__)
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  unsigned stop = unsigned(_mm_movemask_epi8(v));
  if (lineEnds)
    stop |= unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')),
                                                    _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')))));
  return stop;
#else
  // Eight bytes at a time: the high bit of each byte that stops, then those
  // bits gathered into the top byte by one multiplication.
  constexpr uint64_t kOnes = 0x0101010101010101ull, kLow7 = 0x7F7F7F7F7F7F7F7Full;
  const auto zeroBytes = [](uint64_t x) { return ~(((x & kLow7) + kLow7) | x) & (kOnes << 7); };
  unsigned stop = 0;
  for (int half = 0; half < 2; ++half) {
    uint64_t v;
    std::memcpy(&v, p + 8 * half, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);  // memory order from the low byte up
#endif
    uint64_t high = v & (kOnes << 7);
    if (lineEnds) high |= zeroBytes(v ^ (kOnes * '\r')) | zeroBytes(v ^ (kOnes * '\n'));
    stop |= unsigned(((high >> 7) * 0x0102040810204080ull) >> 56) << (8 * half);
  }
  return stop;
#endif
}

// The number of bytes at p, at most 16, before the first that StopMask16
// marks.
inline size_t AsciiPrefix16(const unsigned char* p, bool lineEnds) {
  const unsigned stop = StopMask16(p, lineEnds);
  return stop == 0 ? 16 : size_t(__builtin_ctz(stop));
}

inline void Copy16(unsigned char* out, const unsigned char* in) { std::memcpy(out, in, 16); }

// The length of the run of bytes below 0x80 at p (and, when `lineEnds`, not
// CR or LF), at most n.
size_t AsciiRun(const unsigned char* p, size_t n, bool lineEnds) {
  size_t i = 0;
  while (i + 16 <= n) {
    const size_t k = AsciiPrefix16(p + i, lineEnds);
    i += k;
    if (k < 16) return i;
  }
  while (i < n && p[i] < 0x80 && !(lineEnds && (p[i] == '\r' || p[i] == '\n'))) ++i;
  return i;
}

// Writes the UTF-8 bytes of a packed table entry (see Utf8Bytes): four bytes
// where there is room for them, the ones beyond the length to be overwritten
// by what follows.
// REQUIRES: 4 bytes of room at out.
inline void StorePacked(unsigned char* out, uint32_t e) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  e = __builtin_bswap32(e);
#endif
  std::memcpy(out, &e, 4);
}

inline uint32_t MapChar(const Conversion& c, uint32_t code) {
  const uint32_t uc = c.srcTable ? c.srcTable->GetMapping(code) : code;
  return c.dstTable ? c.dstTable->GetMapping(uc) : uc;
}

// Writes one line end as the mode says; 0 when it does not fit.
size_t PutLineEnd(const Conversion& c, unsigned char* out, size_t room, tCodingStateData* es) {
  unsigned char tmp[32];
  tCodingStateData st = *es;
  size_t n = 0;
  if (c.eol == lCarriageReturn || c.eol == lCRLF) {
    const size_t w = c.dst->encode(MapChar(Conversion{nullptr, c.dst, nullptr, c.dstTable, c.eol, 0, nullptr, nullptr}, '\r'),
                                   tmp + n, sizeof tmp - n, &st);
    if (w == 0) return 0;
    n += w;
  }
  if (c.eol == lLineFeed || c.eol == lCRLF) {
    const size_t w = c.dst->encode(MapChar(Conversion{nullptr, c.dst, nullptr, c.dstTable, c.eol, 0, nullptr, nullptr}, '\n'),
                                   tmp + n, sizeof tmp - n, &st);
    if (w == 0) return 0;
    n += w;
  }
  if (n > room) return 0;
  std::memcpy(out, tmp, n);
  *es = st;
  return n;
}

// Decodes the character at in[i]; at the end of a whole text an incomplete
// character is read as 26, one byte at a time. 0 when the character must wait
// for the next buffer.
inline size_t DecodeAt(const Conversion& c, const unsigned char* in, size_t i, size_t inLen,
                       uint32_t* code, tCodingStateData* ds) {
  size_t n = c.src->decode(in + i, inLen - i, code, ds);
  if (n == 0 && (c.bufferPos & kBufferEndsText)) {
    *code = kSub;
    n = 1;
  }
  return n;
}

// A line end at in[i] (whose first character, CR or LF, is `n` bytes): the
// bytes it takes with a following LF, or 0 when it must wait for the next
// buffer (a CR at the end of a buffer that does not end the text).
size_t LineEndLength(const Conversion& c, const unsigned char* in, size_t i, size_t inLen,
                     uint32_t code, size_t n, tCodingStateData* ds) {
  if (code != '\r') return n;
  if (i + n >= inLen) return (c.bufferPos & kBufferEndsText) ? n : 0;
  tCodingStateData peek = *ds;
  uint32_t next;
  const size_t n2 = c.src->decode(in + i + n, inLen - i - n, &next, &peek);
  if (n2 == 0) return (c.bufferPos & kBufferEndsText) ? n : 0;
  if (next == '\n') {
    *ds = peek;
    return n + n2;
  }
  return n;
}

// The line end whose first character (`code`, `n` bytes) was decoded at
// in[i], written as the mode says: the source bytes it takes, with *written
// set; or 0 when it must wait for the next buffer or does not fit, the
// decoder state then put back to `before`.
size_t TakeLineEnd(const Conversion& c, const unsigned char* in, size_t i, size_t inLen, uint32_t code,
                   size_t n, const tCodingStateData& before, tCodingStateData* ds, unsigned char* out,
                   size_t room, size_t* written, tCodingStateData* es) {
  const size_t len = LineEndLength(c, in, i, inLen, code, n, ds);
  const size_t w = len ? PutLineEnd(c, out, room, es) : 0;
  if (w == 0) {
    *ds = before;
    return 0;
  }
  *written = w;
  return len;
}

// Room kept for the end of a stateful form: an escape back to one-byte text
// (3 bytes) or UTF-7's last base64 digit and '-' (2).
size_t FinishReserve(const Conversion& c) { return c.dst->finish ? 4 : 0; }

size_t EncodeFinish(const Conversion& c, unsigned char* out, size_t room, tCodingStateData* es) {
  if (c.dst->finish == nullptr) return 0;
  const size_t w = c.dst->finish(out, room, es);
  return w == size_t(-1) ? 0 : w;
}

// ---- Fast loops ------------------------------------------------------------
//
// RunPlain gives the text to a loop made for its pair when there is one: a
// one-byte charset to UTF-8, UTF-8 to a one-byte charset, or a multi-byte
// charset to UTF-8, chosen by the kinds of the two coders. Each works from
// the paged quick tables of unitables.h and reads its form with the inline
// decoder the coder itself is made of (unidecode.h), with no call per
// character. A fast loop converts what it can and stops, *i and *o at a
// character boundary with every character before them written, at whatever
// it leaves to the general step: a line end to translate, a character cut by
// the end of the buffer, a mapping whose UTF-8 takes 4 bytes, too little
// room. The general step converts that one character (or ends the
// conversion) and hands back. ZQSetUnicodeFastPaths(false) leaves everything
// to the general step, so that tests can compare the two.

// Readers of one character for the multi-byte loop: Read gives the bytes
// taken (0 when the character is cut short) and the code, with the decoder
// the coder itself is made of.
struct LeadFormReader {
  const tByteClasses* bytes;
  size_t Read(const unsigned char* p, size_t avail, uint32_t* code) const {
    return unidecode::LeadForm(*bytes, p, avail, code);
  }
};

struct EucReader {
  size_t Read(const unsigned char* p, size_t avail, uint32_t* code) const {
    return unidecode::EUC(p, avail, code);
  }
};

struct FastLoop {
  enum Kind { kNone, kOneByteToUtf8, kUtf8ToOneByte, kLeadFormToUtf8, kEucToUtf8 };
  Kind kind = kNone;
  bool asciiCopy = false;  // bytes below 0x80 are themselves on both sides
  bool lineEnds = false;   // CR and LF are left to the general step
  const uint32_t* utf8 = nullptr;              // kOneByteToUtf8: packed UTF-8 per byte
  bool utf8Stops = true;                       // kOneByteToUtf8: utf8 has lengths of 0
  const uint32_t* const* utf8Pages = nullptr;  // multi-byte to UTF-8: packed UTF-8 per code
  const uint8_t* const* bytePages = nullptr;   // kUtf8ToOneByte: byte per code point
  const tByteClasses* leadBytes = nullptr;     // kLeadFormToUtf8
};

std::atomic<bool> gFastLoops{true};

// The loop for the pair, chosen by the kinds of its two coders.
FastLoop ChooseFastLoop(const Conversion& c, bool asciiCopy) {
  FastLoop f;
  f.asciiCopy = asciiCopy;
  f.lineEnds = c.eol != lNoTranslate;
  if (!gFastLoops.load(std::memory_order_relaxed)) return f;
  const tCoderKind src = c.src->kind, dst = c.dst->kind;
  if (c.srcTable != nullptr && c.dstTable == nullptr && dst == tCoderKind::kUTF8) {
    switch (src) {
      case tCoderKind::kOneByte:
        // With line ends to translate, the table whose CR and LF stop the loop.
        f.utf8 = f.lineEnds ? c.srcTable->Utf8Bytes() : c.srcTable->Utf8Pages()[0];
        f.utf8Stops = f.lineEnds || !c.srcTable->Utf8LowFits();
        if (f.utf8 != nullptr) f.kind = FastLoop::kOneByteToUtf8;
        break;
      case tCoderKind::kLeadForm:
        f.utf8Pages = c.srcTable->Utf8Pages();
        f.leadBytes = c.src->bytes;
        f.kind = FastLoop::kLeadFormToUtf8;
        break;
      case tCoderKind::kEUC:
        f.utf8Pages = c.srcTable->Utf8Pages();
        f.kind = FastLoop::kEucToUtf8;
        break;
      default:
        break;
    }
  } else if (c.srcTable == nullptr && c.dstTable != nullptr && src == tCoderKind::kUTF8 &&
             dst == tCoderKind::kOneByte) {
    f.bytePages = c.dstTable->BytePages();
    f.kind = FastLoop::kUtf8ToOneByte;
  }
  return f;
}

// Sixteen bytes at a time, with no branch on the text for a block of ASCII
// with at most one other byte (or CR or LF with line ends to translate): the
// block is copied as it is, that byte's UTF-8 written in its place and the
// rest of the block copied again behind it. A block of ASCII alone takes the
// same steps with its last byte, whose UTF-8 is itself. Any other block is
// looked up byte by byte, again with no branch on the bytes' values. The input
// advances by whole blocks whatever the text, so the loads of the next block
// need not wait for this one. A zero length in the table (CR or LF to
// translate, a 4-byte mapping; only when kStops) ends the loop.
template <bool kStops>
void OneByteToUtf8(const FastLoop& f, const unsigned char* in, size_t inLen, size_t* pi,
                   unsigned char* out, size_t limit, size_t* po) {
  const uint32_t* const table = f.utf8;
  const bool asciiCopy = f.asciiCopy, lineEnds = f.lineEnds;
  size_t i = *pi;
  unsigned char* w = out + *po;
  unsigned char* const end = out + limit;
  // Reads reach 16 bytes past the block; writes reach 15 bytes of ASCII, 3 of
  // UTF-8 and a copy of 16 past the block's start, or 16 * 3 + 1 for a block
  // looked up byte by byte.
  constexpr size_t kInputAhead = 32;
  constexpr size_t kBlockRoom = 16 * 3 + 1;
  while (inLen - i >= kInputAhead && size_t(end - w) >= kBlockRoom) {
    const unsigned char* p = in + i;
    const unsigned stop = asciiCopy ? StopMask16(p, lineEnds) : 0xFFFF;
    if ((stop & (stop - 1)) == 0) {
      const size_t k = size_t(__builtin_ctz(stop | 0x8000));
      const uint32_t e = table[p[k]];
      const size_t len = e >> 24;
      Copy16(w, p);
      if (kStops && len == 0) {
        i += k;
        w += k;
        break;
      }
      StorePacked(w + k, e);
      Copy16(w + k + len, p + k + 1);
      w += 15 + len;
      i += 16;
      continue;
    }
    size_t k = 0;
    for (; k < 16; ++k) {
      const uint32_t e = table[p[k]];
      if (kStops && (e >> 24) == 0) break;
      StorePacked(w, e);
      w += e >> 24;
    }
    i += k;
    if (k < 16) break;
  }
  while (i < inLen) {
    const uint32_t e = table[in[i]];
    const size_t len = e >> 24;
    if (len == 0 || size_t(end - w) < len) break;
    if (end - w >= 4) {
      StorePacked(w, e);
    } else {
      for (size_t b = 0; b < len; ++b) w[b] = uint8_t(e >> (8 * b));
    }
    w += len;
    ++i;
  }
  *pi = i;
  *po = size_t(w - out);
}

#if defined(__x86_64__)
// UTF-8 to a one-byte set where the processor has AVX2: runs of bytes below
// 0x80 copied 32 at a time, and the characters between them (the accented
// letters and the punctuation of Western mail) decoded in the same loop, so
// a text that is mostly ASCII never leaves it. Returns at a character beyond
// the 16-bit range or cut by the end of the input, or when fewer than 32
// bytes of input or room are left; the caller goes on from there. Bytes
// after a run may be written too; they are overwritten by what follows.
__attribute__((target("avx2"))) void Utf8ToOneByteWide(const uint8_t* const* pages,
                                                       const unsigned char* in, size_t inLen,
                                                       size_t* pi, unsigned char* out,
                                                       size_t limit, size_t* po) {
  size_t i = *pi, o = *po;
  while (inLen - i >= 32 && limit - o >= 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + o), v);
    const unsigned stop = unsigned(_mm256_movemask_epi8(v));
    if (stop == 0) {
      i += 32;
      o += 32;
      continue;
    }
    const size_t k = size_t(__builtin_ctz(stop));
    i += k;
    o += k;
    // The two-byte forms (Latin letters with accents) in line; the rest,
    // and a lead byte whose next byte is past the end, through the decoder.
    const uint32_t b = in[i];
    if (b - 0xC2 <= 0xDF - 0xC2 && inLen - i >= 2 && (in[i + 1] & 0xC0) == 0x80) {
      const uint32_t uc = ((b & 0x1F) << 6) | (in[i + 1] & 0x3F);
      out[o++] = pages[uc >> 8][uc & 0xFF];
      i += 2;
      continue;
    }
    uint32_t uc;
    const size_t n = unidecode::UTF8(in + i, inLen - i, &uc);
    if (n == 0 || uc > 0xFFFF) break;
    out[o++] = pages[uc >> 8][uc & 0xFF];
    i += n;
  }
  *pi = i;
  *po = o;
}

// Whether the processor runs Utf8ToOneByteWide (asked once).
bool HaveAvx2() {
  static const bool have = __builtin_cpu_supports("avx2");
  return have;
}
#else
void Utf8ToOneByteWide(const uint8_t* const*, const unsigned char*, size_t, size_t*,
                       unsigned char*, size_t, size_t*) {}
bool HaveAvx2() { return false; }
#endif

// UTF-8 through the UTF-8 decoder: runs of ASCII and the two-byte forms
// between them in the AVX2 loop where the processor has it (mostly-ASCII
// mail is mostly such runs), otherwise runs sixteen bytes at a time and
// two-byte forms decoded in line. Four-byte
// forms and characters cut by the end of the buffer are left to the general
// step.
void Utf8ToOneByte(const FastLoop& f, const unsigned char* in, size_t inLen, size_t* pi,
                   unsigned char* out, size_t limit, size_t* po) {
  const uint8_t* const* const pages = f.bytePages;
  const uint8_t* const low = pages[0];
  const bool asciiCopy = f.asciiCopy, lineEnds = f.lineEnds;
  const bool wide = asciiCopy && !lineEnds && HaveAvx2();
  size_t i = *pi, o = *po;
  while (i < inLen) {
    if (wide) {
      Utf8ToOneByteWide(pages, in, inLen, &i, out, limit, &o);
      if (i == inLen) break;
    }
    if (asciiCopy && inLen - i >= 16 && limit - o >= 16) {
      const unsigned stop = StopMask16(in + i, lineEnds);
      Copy16(out + o, in + i);  // only the bytes before the first stop count
      if (stop == 0) {
        i += 16;
        o += 16;
        continue;
      }
      const size_t k = size_t(__builtin_ctz(stop));
      i += k;
      o += k;
    }
    if (o == limit) break;
    const uint32_t b = in[i];
    if (b < 0x80) {
      if (lineEnds && (b == '\r' || b == '\n')) break;
      out[o++] = low[b];
      ++i;
      continue;
    }
    if (b >= 0xC2 && b <= 0xDF && inLen - i >= 2 && (in[i + 1] & 0xC0) == 0x80) {
      const uint32_t uc = ((b & 0x1F) << 6) | (in[i + 1] & 0x3F);  // [0x80, 0x7FF]
      out[o++] = pages[uc >> 8][uc & 0xFF];
      i += 2;
      continue;
    }
    uint32_t uc;
    const size_t n = unidecode::UTF8(in + i, inLen - i, &uc);
    if (n == 0 || uc > 0xFFFF) break;
    out[o++] = pages[uc >> 8][uc & 0xFF];
    i += n;
  }
  *pi = i;
  *po = o;
}

// Runs of ASCII sixteen bytes at a time; other characters through the
// reader and the packed UTF-8 of their code.
template <class Reader>
void MultiByteToUtf8(const FastLoop& f, const Reader& reader, const unsigned char* in, size_t inLen,
                     size_t* pi, unsigned char* out, size_t limit, size_t* po) {
  const uint32_t* const* pages = f.utf8Pages;
  size_t i = *pi, o = *po;
  while (i < inLen) {
    if (f.asciiCopy && in[i] < 0x80 && inLen - i >= 16 && limit - o >= 16) {
      const size_t k = AsciiPrefix16(in + i, f.lineEnds);
      Copy16(out + o, in + i);  // only the first k count
      i += k;
      o += k;
      if (k == 16) continue;
      if (k == 0) break;  // a line end
    }
    if (limit - o < 4) break;
    uint32_t code;
    const size_t n = reader.Read(in + i, inLen - i, &code);
    if (n == 0) break;
    if (code > 0xFFFF || (f.lineEnds && (code == '\r' || code == '\n'))) break;
    const uint32_t e = pages[code >> 8][code & 0xFF];
    if ((e >> 24) == 0) break;
    StorePacked(out + o, e);
    o += e >> 24;
    i += n;
  }
  *pi = i;
  *po = o;
}

void RunFast(const FastLoop& f, const unsigned char* in, size_t inLen, size_t* i, unsigned char* out,
             size_t limit, size_t* o) {
  switch (f.kind) {
    case FastLoop::kOneByteToUtf8:
      if (f.utf8Stops) OneByteToUtf8<true>(f, in, inLen, i, out, limit, o);
      else OneByteToUtf8<false>(f, in, inLen, i, out, limit, o);
      break;
    case FastLoop::kUtf8ToOneByte: Utf8ToOneByte(f, in, inLen, i, out, limit, o); break;
    case FastLoop::kLeadFormToUtf8:
      MultiByteToUtf8(f, LeadFormReader{f.leadBytes}, in, inLen, i, out, limit, o);
      break;
    case FastLoop::kEucToUtf8:
      MultiByteToUtf8(f, EucReader{}, in, inLen, i, out, limit, o);
      break;
    case FastLoop::kNone: break;
  }
}

// The conversion loop without normalisation.
size_t RunPlain(const Conversion& c, const unsigned char* in, size_t inLen, size_t* consumed,
                unsigned char* out, size_t room) {
  const size_t reserve = FinishReserve(c);
  const size_t limit = room > reserve ? room - reserve : 0;
  const bool lineEnds = c.eol != lNoTranslate;
  const bool asciiCopy = gFastLoops.load(std::memory_order_relaxed) && c.src->asciiTransparent &&
                         c.dst->asciiTransparent &&
                         (c.srcTable == nullptr || c.srcTable->AsciiIdentity()) &&
                         (c.dstTable == nullptr || c.dstTable->AsciiIdentity());
  const FastLoop fast = ChooseFastLoop(c, asciiCopy);
  tCodingStateData ds{}, es{};
  size_t i = 0, o = 0;
  while (i < inLen) {
    if (fast.kind != FastLoop::kNone) {
      RunFast(fast, in, inLen, &i, out, limit, &o);
      if (i == inLen) break;
    }
    if (asciiCopy && in[i] < 0x80) {
      size_t run = AsciiRun(in + i, inLen - i, lineEnds);
      if (run > 0) {
        if (run > limit - o) run = limit - o;
        if (run == 0) break;
        std::memcpy(out + o, in + i, run);
        i += run;
        o += run;
        continue;
      }
    }
    uint32_t code;
    tCodingStateData before = ds;
    size_t n = DecodeAt(c, in, i, inLen, &code, &ds);
    if (n == 0) break;
    if (code == kNoChar) {
      i += n;
      continue;
    }
    if (lineEnds && (code == '\r' || code == '\n')) {
      size_t w;
      const size_t len = TakeLineEnd(c, in, i, inLen, code, n, before, &ds, out + o, limit - o, &w, &es);
      if (len == 0) break;
      o += w;
      i += len;
      continue;
    }
    const size_t w = c.dst->encode(MapChar(c, code), out + o, limit - o, &es);
    if (w == 0) {
      ds = before;
      break;
    }
    o += w;
    i += n;
  }
  o += EncodeFinish(c, out + o, room - o, &es);
  *consumed = i;
  return o;
}

// The conversion loop with normalisation: characters are gathered into short
// segments, normalised, and written only when the whole segment fits.
size_t RunNormalised(const Conversion& c, const unsigned char* in, size_t inLen, size_t* consumed,
                     unsigned char* out, size_t room) {
  constexpr size_t kSegment = 20;
  const size_t reserve = FinishReserve(c);
  const size_t limit = room > reserve ? room - reserve : 0;
  const bool lineEnds = c.eol != lNoTranslate;
  tCodingStateData ds{}, es{};
  size_t i = 0, o = 0;
  std::vector<uint32_t> seg, norm, head;
  std::vector<size_t> ends;                 // source offset after each character of seg
  std::vector<tCodingStateData> states;     // decoder state after each character
  unsigned char buf[64];
  bool stop = false;
  while (i < inLen && !stop) {
    // Gather a segment: up to kSegment characters, ended early by a line end.
    seg.clear();
    ends.clear();
    states.clear();
    size_t j = i;
    tCodingStateData st = ds;
    bool lineEndNext = false;
    while (j < inLen && seg.size() < kSegment) {
      uint32_t code;
      tCodingStateData before = st;
      const size_t n = DecodeAt(c, in, j, inLen, &code, &st);
      if (n == 0) break;
      if (code == kNoChar) {
        j += n;
        if (seg.empty()) {
          i = j;
          ds = st;
        } else {
          ends.back() = j;
          states.back() = st;
        }
        continue;
      }
      if (lineEnds && (code == '\r' || code == '\n')) {
        st = before;
        lineEndNext = true;
        break;
      }
      seg.push_back(c.srcTable ? c.srcTable->GetMapping(code) : code);
      j += n;
      ends.push_back(j);
      states.push_back(st);
    }
    // A full segment is cut before its last character that normalisation
    // cannot join with what precedes it (a starter that is no second half of
    // a composition, and whose decomposition starts with such a starter), so
    // that a base and the marks after it are normalised together.
    size_t keep = seg.size();
    if (keep == kSegment && j < inLen && !lineEndNext) {
      const CNormalizationMap* m = c.compose != nullptr ? c.compose : c.decompose;
      for (size_t k = keep; k-- > 1;) {
        if (m->MayJoinPrevious(seg[k])) continue;
        if (seg[k] >= 0x300 && c.decompose != nullptr) {
          head.clear();
          c.decompose->DecomposeChar(seg[k], &head);
          if (!head.empty() && m->MayJoinPrevious(head[0])) continue;
        }
        keep = k;
        break;
      }
    }
    if (keep > 0) {
      if (c.compose != nullptr)
        c.compose->Compose(seg.data(), keep, c.decompose, &norm);
      else
        c.decompose->Decompose(seg.data(), keep, &norm);
      tCodingStateData est = es;
      size_t w = 0;
      bool fits = true;
      for (uint32_t uc : norm) {
        const uint32_t dc = c.dstTable ? c.dstTable->GetMapping(uc) : uc;
        const size_t n = c.dst->encode(dc, buf, sizeof buf, &est);
        if (n == 0 || n > limit - o - w) {
          fits = false;
          break;
        }
        std::memcpy(out + o + w, buf, n);
        w += n;
      }
      if (!fits) break;
      o += w;
      es = est;
      i = ends[keep - 1];
      ds = states[keep - 1];
      if (keep < seg.size()) continue;
    }
    if (lineEndNext) {
      uint32_t code;
      const tCodingStateData before = ds;
      const size_t n = DecodeAt(c, in, i, inLen, &code, &ds);
      size_t w;
      const size_t len = n ? TakeLineEnd(c, in, i, inLen, code, n, before, &ds, out + o, limit - o, &w, &es) : 0;
      if (len == 0) {
        ds = before;
        break;
      }
      o += w;
      i += len;
      continue;
    }
    if (keep == 0 && seg.empty()) stop = true;  // nothing decodable yet: wait for more
  }
  o += EncodeFinish(c, out + o, room - o, &es);
  *consumed = i;
  return o;
}

// Reads a byte-order mark; sets *cs and returns its length (0 when none).
size_t GetByteOrderMark(const unsigned char* p, size_t n, tZQCharset* cs) {
  struct Mark {
    unsigned char bytes[4];
    size_t len;
    tZQCharset cs;
  };
  static const Mark kMarks[] = {
      {{0x00, 0x00, 0xFE, 0xFF}, 4, ZQUCS4BECharset}, {{0xFF, 0xFE, 0x00, 0x00}, 4, ZQUCS4LECharset},
      {{0xFE, 0xFF}, 2, ZQUTF16BECharset},             {{0xFF, 0xFE}, 2, ZQUTF16LECharset},
      {{0xEF, 0xBB, 0xBF}, 3, ZQUTF8Charset},          {{0xEF, 0xBF, 0xBE}, 3, ZQUTF8Charset},
  };
  for (const Mark& m : kMarks)
    if (n >= m.len && std::memcmp(p, m.bytes, m.len) == 0) {
      *cs = m.cs;
      return m.len;
    }
  return 0;
}

// Writes the byte-order mark of `cs`; its length, or 0 (none, or no room).
size_t PutByteOrderMark(tZQCharset cs, unsigned char* out, size_t room) {
  static const unsigned char k12000[] = {0xFF, 0xFE, 0x00, 0x00}, k1200[] = {0xFF, 0xFE},
                             k1201[] = {0xFE, 0xFF}, k65001[] = {0xEF, 0xBB, 0xBF},
                             k12001[] = {0x00, 0x00, 0xFE, 0xFF};
  const unsigned char* m = nullptr;
  size_t n = 0;
  switch (cs) {
    case ZQUCS4LECharset: m = k12000; n = 4; break;
    case ZQUTF16LECharset: m = k1200; n = 2; break;
    case ZQUTF16BECharset: m = k1201; n = 2; break;
    case ZQUTF8Charset: m = k65001; n = 3; break;
    case ZQUCS4BECharset: m = k12001; n = 4; break;
    default: return 0;
  }
  if (n > room) return 0;
  std::memcpy(out, m, n);
  return n;
}

tEOLType Resolve(tEOLType eol, tEOLType source, tEOLType destination) {
  switch (eol) {
    case lMatchSource: return source;
    case lMatchDestination: return destination;
    case lNoTranslateValidate: return lNoTranslate;
    case lCarriageReturn: case lLineFeed: case lCRLF: case lNoTranslate: return eol;
  }
  return lNoTranslate;
}

// The maps a composition mode asks for (`toCharset`: the Unicode-to-charset
// direction, where every mode but eucmNoOp composes).
void ChooseMaps(UnicodeSet* set, tUnicodeCompositionMode mode, bool toCharset,
                const CNormalizationMap** decompose, const CNormalizationMap** compose) {
  *decompose = *compose = nullptr;
  if (set == nullptr || mode == eucmNoOp) return;
  int d = -1, k = -1;
  if (toCharset) {
    const bool compat = mode == eucmCompatibilityCompose || mode == eucmCompatibilityDeCompose;
    d = compat ? kNFKD : kNFD;
    k = compat ? kNFKC : kNFC;
  } else {
    switch (mode) {
      case eucmCompose: d = kNFD; k = kNFC; break;
      case eucmDeCompose: d = kNFD; break;
      case eucmCompatibilityCompose: d = kNFKD; k = kNFKC; break;
      case eucmCompatibilityDeCompose: d = kNFKD; break;
      default: return;
    }
  }
  if (k >= 0) {
    if (!set->maps[k].IsReady()) return;
    *compose = &set->maps[k];
    if (set->maps[d].IsReady()) *decompose = &set->maps[d];
    return;
  }
  if (set->maps[d].IsReady()) *decompose = &set->maps[d];
}

// Common frame of the four conversions: arguments, NUL-terminated sources,
// byte-order marks, the destination's terminator.
size_t Convert(Conversion c, const unsigned char* pSrc, size_t* pSrcLen, tZQCharset srcCs,
               unsigned char* pDest, size_t DestLen, tZQCharset dstCs) {
  size_t srcLen = *pSrcLen;
  *pSrcLen = 0;
  size_t srcTerm = 0, dstTerm = 0;
  if (srcLen == kWhole) {
    srcLen = ZQTerminatedLength(pSrc, srcCs);
    srcTerm = ZQTerminatorLength(srcCs);
    dstTerm = ZQTerminatorLength(dstCs);
    c.bufferPos |= kBufferEndsText;
    if (DestLen < dstTerm) return 0;
    DestLen -= dstTerm;
  }
  size_t o = 0, skipped = 0;
  if ((c.bufferPos & kBufferWriteBOM) && IsUnicode(dstCs)) o = PutByteOrderMark(dstCs, pDest, DestLen);
  size_t used = 0;
  const bool normalise = c.decompose != nullptr || c.compose != nullptr;
  o += normalise ? RunNormalised(c, pSrc + skipped, srcLen - skipped, &used, pDest + o, DestLen - o)
                 : RunPlain(c, pSrc + skipped, srcLen - skipped, &used, pDest + o, DestLen - o);
  used += skipped;
  if (dstTerm != 0) {
    std::memset(pDest + o, 0, dstTerm);
    o += dstTerm;
    if (used == srcLen) used += srcTerm;
  }
  *pSrcLen = used;
  return o;
}

bool BadArgs(const unsigned char* pSrc, size_t* pSrcLen, const unsigned char* pDest, size_t DestLen) {
  if (pSrcLen == nullptr) return true;
  if (pSrc == nullptr || pDest == nullptr || DestLen == 0) {
    *pSrcLen = 0;
    return true;
  }
  return false;
}

// Reads a byte-order mark at the start of a Unicode source when the buffer
// starts the text. Returns the mark's length and may change *cs.
size_t SkipMark(const unsigned char* pSrc, size_t srcLen, tUINT8 bufferPos, tZQCharset* cs) {
  if (!(bufferPos & kBufferStartsText)) return 0;
  // A terminated source: the mark is looked for before the terminator only.
  const size_t avail = srcLen == kWhole ? ZQTerminatedLength(pSrc, *cs) : srcLen;
  return GetByteOrderMark(pSrc, avail, cs);
}

}  // namespace

// ---- Public conversions -----------------------------------------------------

size_t ZQCharsetToUnicode(const unsigned char* pSrc, size_t* pSrcLen, tZQCharset SrcCharset,
                          unsigned char* pDest, size_t DestLen, tZQCharset DestCharset,
                          tUnicodeCompositionMode CompositionMode, tUINT8 BufferPos, tEOLType EOL) {
  if (BadArgs(pSrc, pSrcLen, pDest, DestLen)) return 0;
  UnicodeSet* set = CurrentSet();
  if (IsUnicode(SrcCharset) || !IsUnicode(DestCharset)) {
    *pSrcLen = 0;
    return 0;
  }
  const tUnicodeTranslator* table = FindIn(set, SrcCharset, true);
  if (table == nullptr) {
    *pSrcLen = 0;
    return 0;
  }
  Conversion c{&GetCharCoder(SrcCharset), &GetCharCoder(DestCharset), table, nullptr,
               Resolve(EOL, ZQCharsetEOLType(SrcCharset), lCRLF), BufferPos, nullptr, nullptr};
  ChooseMaps(set, CompositionMode == eucmDefault ? eucmNoOp : CompositionMode, false, &c.decompose,
             &c.compose);
  return Convert(c, pSrc, pSrcLen, SrcCharset, pDest, DestLen, DestCharset);
}

namespace {

// The best charset for a Unicode text; false when it cannot be told.
bool DetectBestCharset(UnicodeSet* set, const unsigned char* pSrc, size_t SrcLen, tZQCharset SrcCharset,
                       tZQCharset* pBest, tUnicodeCompositionMode mode) {
  if (set == nullptr || set->firstTo == set->tables.size()) return false;
  const tCharCoder& coder = GetCharCoder(SrcCharset);
  std::vector<uint32_t> text, composed;
  tCodingStateData st{};
  for (size_t i = 0; i < SrcLen;) {
    uint32_t code;
    size_t n = coder.decode(pSrc + i, SrcLen - i, &code, &st);
    if (n == 0) {
      n = 1;
      code = kSub;
    }
    i += n;
    if (code != kNoChar) text.push_back(code);
  }
  if (mode == eucmCompose && set->maps[kNFC].IsReady()) {
    set->maps[kNFC].Compose(text.data(), text.size(),
                            set->maps[kNFD].IsReady() ? &set->maps[kNFD] : nullptr, &composed);
    text.swap(composed);
  }
  const size_t first = set->firstTo, count = set->tables.size() - first;
  std::vector<size_t> missed(count, 0);
  for (uint32_t uc : text) {
    if (uc <= 0x7F) continue;
    for (size_t k = 0; k < count; ++k)
      if (set->tables[first + k]->GetMapping(uc) == kSub) ++missed[k];
  }
  const tZQCharset preferredSingle = ZQWinRomanCharset;
  const bool multiPreferred = IsMultiByte(GetSystemCharset());
  const tZQCharset preferredMulti = multiPreferred ? GetSystemCharset() : ZQWinJapaneseCharset;
  size_t best = 0;
  for (size_t k = 1; k < count; ++k) {
    const tZQCharset cand = set->tables[first + k]->CharSet, cur = set->tables[first + best]->CharSet;
    if (missed[k] < missed[best]) {
      best = k;
      continue;
    }
    if (missed[k] > missed[best]) continue;
    if (cand == preferredSingle) {
      if (!(cur == preferredMulti && multiPreferred)) best = k;
      continue;
    }
    if (cand == preferredMulti) {
      if (!(cur == preferredSingle && !multiPreferred)) best = k;
      continue;
    }
    if (cur == preferredSingle || cur == preferredMulti) continue;
    if (multiPreferred && IsMultiByte(cand) && !IsMultiByte(cur)) {
      best = k;
      continue;
    }
    if (!multiPreferred && !IsMultiByte(cand) && IsMultiByte(cur)) {
      best = k;
      continue;
    }
    if (CharsetPlatform(cand) < CharsetPlatform(cur) || cand == ZQMacRomanCharset ||
        cand == ZQWinRomanCharset)
      best = k;
  }
  *pBest = set->tables[first + best]->CharSet;
  return true;
}

}  // namespace

size_t ZQUnicodeToCharset(const unsigned char* pSrc, size_t* pSrcLen, tZQCharset* pSrcCharset,
                          unsigned char* pDest, size_t DestLen, tZQCharset* pDestCharset,
                          tUnicodeCompositionMode CompositionMode, tUINT8 BufferPos, tEOLType EOL) {
  if (BadArgs(pSrc, pSrcLen, pDest, DestLen) || pSrcCharset == nullptr || pDestCharset == nullptr)
    return 0;
  if (!IsUnicode(*pSrcCharset) || (IsUnicode(*pDestCharset))) {
    *pSrcLen = 0;
    return 0;
  }
  UnicodeSet* set = CurrentSet();
  const size_t mark = SkipMark(pSrc, *pSrcLen, BufferPos, pSrcCharset);
  tZQCharset src = *pSrcCharset;
  if (*pDestCharset == 0 || *pDestCharset == ZQUnknownCharset) {
    const size_t len = *pSrcLen == kWhole ? ZQTerminatedLength(pSrc + mark, src) : *pSrcLen - mark;
    tZQCharset best;
    if (!DetectBestCharset(set, pSrc + mark, len, src, &best, CompositionMode)) best = GetSystemCharset();
    *pDestCharset = best;
    if (IsUnicode(best)) {
      // No legacy charset fits: the text stays Unicode, in the preferred form.
      return ZQUnicodeToUnicode(pSrc, pSrcLen, pSrcCharset, pDest, DestLen, best, CompositionMode,
                                BufferPos, EOL);
    }
  }
  const tUnicodeTranslator* table = FindIn(set, *pDestCharset, false);
  if (table == nullptr) {
    *pSrcLen = 0;
    return 0;
  }
  Conversion c{&GetCharCoder(src), &GetCharCoder(*pDestCharset), nullptr, table,
               Resolve(EOL, lCRLF, ZQCharsetEOLType(*pDestCharset)), BufferPos, nullptr, nullptr};
  ChooseMaps(set, CompositionMode, true, &c.decompose, &c.compose);
  size_t len = *pSrcLen == kWhole ? kWhole : *pSrcLen - mark;
  const size_t out = Convert(c, pSrc + mark, &len, src, pDest, DestLen, *pDestCharset);
  *pSrcLen = len + ((len != 0 || out != 0) ? mark : 0);
  return out;
}

size_t ZQUnicodeToUnicode(const unsigned char* pSrc, size_t* pSrcLen, tZQCharset* pSrcCharset,
                          unsigned char* pDest, size_t DestLen, tZQCharset DestCharset,
                          tUnicodeCompositionMode CompositionMode, tUINT8 BufferPos, tEOLType EOL) {
  if (BadArgs(pSrc, pSrcLen, pDest, DestLen) || pSrcCharset == nullptr) return 0;
  if (!IsUnicode(*pSrcCharset) || !IsUnicode(DestCharset)) {
    *pSrcLen = 0;
    return 0;
  }
  UnicodeSet* set = CurrentSet();
  const size_t mark = SkipMark(pSrc, *pSrcLen, BufferPos, pSrcCharset);
  Conversion c{&GetCharCoder(*pSrcCharset), &GetCharCoder(DestCharset), nullptr, nullptr,
               Resolve(EOL, lCRLF, lCRLF), BufferPos, nullptr, nullptr};
  ChooseMaps(set, CompositionMode == eucmDefault ? eucmNoOp : CompositionMode, false, &c.decompose,
             &c.compose);
  size_t len = *pSrcLen == kWhole ? kWhole : *pSrcLen - mark;
  const size_t out = Convert(c, pSrc + mark, &len, *pSrcCharset, pDest, DestLen, DestCharset);
  *pSrcLen = len + ((len != 0 || out != 0) ? mark : 0);
  return out;
}

size_t ZQCharsetToCharset(const unsigned char* pSrc, size_t* pSrcLen, tZQCharset SrcCharset,
                          unsigned char* pDest, size_t DestLen, tZQCharset* pDestCharset,
                          tEOLType EOL) {
  if (BadArgs(pSrc, pSrcLen, pDest, DestLen) || pDestCharset == nullptr) return 0;
  if (IsUnicode(SrcCharset) || IsUnicode(*pDestCharset)) {
    *pSrcLen = 0;
    return 0;
  }
  UnicodeSet* set = CurrentSet();
  const tUnicodeTranslator* from = FindIn(set, SrcCharset, true);
  const tUnicodeTranslator* to = FindIn(set, *pDestCharset, false);
  if (from == nullptr || to == nullptr) {
    *pSrcLen = 0;
    return 0;
  }
  Conversion c{&GetCharCoder(SrcCharset), &GetCharCoder(*pDestCharset), from, to,
               Resolve(EOL, ZQCharsetEOLType(SrcCharset), ZQCharsetEOLType(*pDestCharset)),
               kBufferWholeText, nullptr, nullptr};
  return Convert(c, pSrc, pSrcLen, SrcCharset, pDest, DestLen, *pDestCharset);
}

// ---- Single characters ------------------------------------------------------

uint32_t ZQCharToUnicode(uint32_t code, tZQCharset cs) {
  if (IsUnicode(cs)) return code;
  const tUnicodeTranslator* t = FindIn(CurrentSet(), cs, true);
  return t ? t->GetMapping(code) : kSub;
}

uint32_t ZQUnicodeToChar(uint32_t uc, tZQCharset cs) {
  if (IsUnicode(cs)) return uc;
  const tUnicodeTranslator* t = FindIn(CurrentSet(), cs, false);
  return t ? t->GetMapping(uc) : kSub;
}

bool HaveCharsetToUnicodeTranslator(tZQCharset cs) {
  return IsUnicode(cs) || FindIn(CurrentSet(), cs, true) != nullptr;
}

bool HaveUnicodeToCharsetTranslator(tZQCharset cs) {
  return IsUnicode(cs) || FindIn(CurrentSet(), cs, false) != nullptr;
}

// ---- Start-up -----------------------------------------------------------------

bool InitializeUnicodeTranslators() {
  const tCharsetResourceSource* source = ZQGetCharsetResourceSource();
  std::unique_ptr<UnicodeSet> set(new UnicodeSet);
  std::vector<int> ids;
  if (source != nullptr) ids = source->ids(kUnicodeTableType);
  set->tables.reserve(ids.size() + 2);
  for (tUCXTableType type : {ttFrASCII, ttToASCII}) {
    std::unique_ptr<tUnicodeTranslator> t = CreateTranslator(type, ZQASCIICharset);
    if (t->Init(nullptr, 0)) set->tables.push_back(std::move(t));
  }
  std::vector<unsigned char> data;
  for (int id : ids) {
    tUnicodeTableHeader h;
    if (!source->get(kUnicodeTableType, id, &data) || !ReadUnicodeTableHeader(data.data(), data.size(), &h))
      continue;
    if (h.type >= ttNFDSequences && h.type <= ttNFKCSequences) {
      set->maps[h.type - ttNFDSequences].Register(id, h.data, h.size);
      continue;
    }
    std::unique_ptr<tUnicodeTranslator> t = CreateTranslator(static_cast<tUCXTableType>(h.type), h.charset);
    if (t && t->Init(h.data, h.size)) set->tables.push_back(std::move(t));
  }
  std::stable_sort(set->tables.begin(), set->tables.end(),
                   [](const std::unique_ptr<tUnicodeTranslator>& a,
                      const std::unique_ptr<tUnicodeTranslator>& b) { return SortsBefore(a.get(), b.get()); });
  set->firstTo = size_t(std::find_if(set->tables.begin(), set->tables.end(),
                                     [](const std::unique_ptr<tUnicodeTranslator>& t) {
                                       return !t->IsFromTable();
                                     }) - set->tables.begin());
  // Fallbacks are one step deep: a table whose fallback has a fallback of its
  // own (or is itself) keeps none, so lookups can never loop.
  for (auto& t : set->tables) {
    if (t->FallbackCharset() == 0) continue;
    const tUnicodeTranslator* f = FindIn(set.get(), t->FallbackCharset(), t->IsFromTable());
    if (f != nullptr && f != t.get() && f->FallbackCharset() == 0) t->SetFallback(f);
  }
  for (auto& t : set->tables) t->Finalize();
  UnicodeSet* old = gSet.exchange(set.release(), std::memory_order_acq_rel);
  if (old != nullptr) {
    std::lock_guard<std::mutex> lock(gRetiredLock);
    gRetired.emplace_back(old);
  }
  return source != nullptr;
}

void InitializeUnicodeNormalizers() {
  UnicodeSet* set = CurrentSet();
  if (set == nullptr) return;
  for (CNormalizationMap& m : set->maps) m.IsReady();
}

void ShutdownUnicodeTranslators() {
  UnicodeSet* old = gSet.exchange(nullptr, std::memory_order_acq_rel);
  std::lock_guard<std::mutex> lock(gRetiredLock);
  gRetired.clear();
  delete old;
}

void ZQSetUnicodeFastPaths(bool enabled) { gFastLoops.store(enabled, std::memory_order_relaxed); }

unsigned char* GetScratchUniStr(size_t size) {
  thread_local std::string buf;
  if (buf.size() < size) buf.resize(size);
  return reinterpret_cast<unsigned char*>(&buf[0]);
}
