/*
 * Translates byte text from one charset to another. A single CUniversalTranslator, published
 * through an atomic pointer, holds an identity translator for WinRoman, 8-bit table translators
 * read from 'CHST' resources, and the fixed multi-byte family pairs. The main ZQTranslate picks a
 * route in this order: Unicode charsets go to the Unicode conversion functions; otherwise the
 * first listed translator for the pair is used, then a plain copy when source and destination are
 * the same, then ZQCharsetToCharset for two known charsets that are both multi-byte or both not.
 * Until ZQInitTranslators has published tables, only lNoTranslate text is copied. The other
 * ZQTranslate overloads, ZQTranslateString and ZQTranslateAll adapt that call to other length
 * types, to terminated strings, and to a whole text that may need more output room.
 */
#include "charset/zqtrans.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "base/bigendian.h"
#include "charset/mbfamily.h"
#include "charset/zqunicod.h"

namespace {

// Passed as a source length, this means the source is NUL-terminated; the byte routes then measure
// it with strlen before translating.
constexpr size_t kWhole = size_t(-1);

// A 'CHST' resource, one 8-bit table translator (big-endian numbers; bytes
// past the table are ignored, a shorter resource is no translator):
//
//   OFFSET  WIDTH  FIELD     MEANING
//   0       2      Source    the charset translated from
//   2       2      Dest      the charset translated to
//   4       256    Table     the destination byte of each source byte
constexpr size_t kChstSourceOffset = 0;
constexpr size_t kChstDestOffset = 2;
constexpr size_t kChstTableOffset = 4;
// 260 bytes; IUniversalTranslator skips any 'CHST' resource shorter than this.
constexpr size_t kChstBytes = kChstTableOffset + 256;

// A 'ZQcs' resource: a u16 charset code at offset 0 (2 bytes at least).
constexpr size_t kZQcsBytes = 2;

// Copies bytes (through `table` when given) with the line-end handling of
// the 8-bit translators. `eol` is resolved (CR, LF, CR LF or lNoTranslate).
size_t TranslateBytes(const unsigned char* table, const unsigned char* in, size_t inLen,
                      unsigned char* out, size_t* outLen, tEOLType eol, tUINT8 bufferPos) {
  // The return value is the number of source bytes consumed, and *outLen is set to the bytes
  // written. Both can fall short of the input when the output fills up; the rest is left for the
  // next call.
  const size_t room = *outLen;
  // Without line-end translation, CR and LF are passed through the table like any other byte.
  if (eol == lNoTranslate) {
    const size_t n = std::min(inLen, room);
    if (table == nullptr) {
      std::memcpy(out, in, n);
    } else {
      for (size_t k = 0; k < n; ++k) out[k] = table[in[k]];
    }
    *outLen = n;
    return n;
  }
  size_t i = 0, o = 0;
  while (i < inLen) {
    const unsigned char b = in[i];
    if (b != '\r' && b != '\n') {
      // Output is full, so stop before this byte; the returned count then covers only the bytes
      // that were actually written.
      if (o == room) break;
      out[o++] = table ? table[b] : b;
      ++i;
      continue;
    }
    // CR LF counts as one line end of two source bytes, while a lone CR or a lone LF counts as
    // one. Example with lCRLF, input "a\r\nb" and room 4: 'a' gives o=1; CR LF needs 2 and writes
    // CR LF, so o=3 and i=3; 'b' gives o=4. The call returns 4 with *outLen 4.
    size_t len = 1;
    if (b == '\r') {
      // A CR at the end of a buffer that does not end the text stays unconsumed, so that a CR LF
      // split across buffers still becomes a single line end.
      if (i + 1 == inLen && !(bufferPos & kBufferEndsText)) break;  // may pair with the next buffer's LF
      if (i + 1 < inLen && in[i + 1] == '\n') len = 2;
    }
    const size_t need = eol == lCRLF ? 2 : 1;
    // When the converted line end does not fit, stop without consuming it, so it is never written
    // in part.
    if (room - o < need) break;
    if (eol == lCarriageReturn || eol == lCRLF) out[o++] = '\r';
    if (eol == lLineFeed || eol == lCRLF) out[o++] = '\n';
    i += len;
  }
  *outLen = o;
  return i;
}

// Turns the match-source and match-destination choices into that charset's own line-end type. In
// the byte routes, lNoTranslateValidate acts as lNoTranslate.
tEOLType ResolveEOL(tEOLType eol, tZQCharset src, tZQCharset dest) {
  switch (eol) {
    case lMatchSource: return ZQCharsetEOLType(src);
    case lMatchDestination: return ZQCharsetEOLType(dest);
    case lNoTranslateValidate: return lNoTranslate;
    default: return eol;
  }
}

}  // namespace

// ---- Translators ----------------------------------------------------------------

class CCharsetTranslator {
 public:
  // As a base class it also works as the identity translator: it copies bytes unchanged and
  // applies only the line-end handling.
  CCharsetTranslator(tZQCharset src, tZQCharset dest) : SrcCharset(src), DestCharset(dest) {}
  virtual ~CCharsetTranslator() = default;
  // Returns the source bytes consumed; *outLen: room on entry, written on return.
  virtual size_t Translate(const unsigned char* in, size_t inLen, unsigned char* out, size_t* outLen,
                           tEOLType eol, tUINT8 bufferPos) const {
    return TranslateBytes(nullptr, in, inLen, out, outLen, eol, bufferPos);
  }
  tZQCharset SrcCharset, DestCharset;
};

namespace {

// The table is copied in because IUniversalTranslator reuses its resource buffer for the next id.
class CTableTranslator : public CCharsetTranslator {
 public:
  CTableTranslator(tZQCharset src, tZQCharset dest, const unsigned char* table)
      : CCharsetTranslator(src, dest) {
    std::memcpy(TranslationTable, table, 256);
  }
  size_t Translate(const unsigned char* in, size_t inLen, unsigned char* out, size_t* outLen,
                   tEOLType eol, tUINT8 bufferPos) const override {
    return TranslateBytes(TranslationTable, in, inLen, out, outLen, eol, bufferPos);
  }

 private:
  unsigned char TranslationTable[256];
};

// Hands the whole conversion to the family code, passing the line-end type and the buffer position
// as given.
class CMultiByteTranslator : public CCharsetTranslator {
 public:
  using CCharsetTranslator::CCharsetTranslator;
  size_t Translate(const unsigned char* in, size_t inLen, unsigned char* out, size_t* outLen,
                   tEOLType eol, tUINT8 bufferPos) const override {
    return ZQMultiByteFamilyTranslate(SrcCharset, DestCharset, in, inLen, out, outLen, eol, bufferPos);
  }
};

// The pairs of the multi-byte families, in list order.
const tZQCharset kMultiBytePairs[][2] = {
    {932, 10001},   {932, 20002},   {932, 20001},   {10001, 932},   {10001, 20002}, {10001, 20001},
    {20001, 932},   {20001, 10001}, {20001, 20002}, {20002, 932},   {20002, 10001}, {20002, 20001},
    {936, 10025},   {936, 20004},   {936, 20014},   {10025, 936},   {10025, 20004}, {10025, 20014},
    {20004, 936},   {20004, 10025}, {20004, 20014}, {949, 10003},   {949, 20003},   {10003, 949},
    {10003, 20003}, {20003, 10003}, {20003, 949},
};

// Returns 0 when there is no source or it has no generation callback; ZQInitTranslators compares
// this number to decide whether to rebuild.
uint64_t Generation(const tCharsetResourceSource* source) {
  return source != nullptr && source->generation != nullptr ? source->generation() : 0;
}

struct CUniversalTranslator {
  const tCharsetResourceSource* builtFrom = nullptr;  // the source and its generation at build
  uint64_t builtGeneration = 0;
  // Owns every translator; the other two members only point into this list.
  std::vector<std::unique_ptr<CCharsetTranslator>> pTranslatorList;  // in list order
  std::vector<const CCharsetTranslator*> ppBestTranslators;         // sorted, for BestCharsetTranslation
  // Keyed by Key(src, dest). emplace keeps the first entry, so the earlier translator in the list
  // wins a duplicate pair.
  std::unordered_map<uint32_t, const CCharsetTranslator*> firstForPair;

  // Source in the high 16 bits, destination in the low 16. Example: Key(932, 10001) = 0x03A40000 |
  // 0x2711 = 0x03A42711.
  static uint32_t Key(tZQCharset src, tZQCharset dest) { return (uint32_t(src) << 16) | dest; }

  // The base translator and the family translators need no tables, so they
  // are built whether or not a resource source is installed; the table
  // translators come from the source's 'CHST' resources.
  void IUniversalTranslator() {
    const tCharsetResourceSource* source = ZQGetCharsetResourceSource();
    builtFrom = source;
    builtGeneration = Generation(source);
    // The list order is: the identity translator, then the table translators, then the family
    // pairs. Because of that order, a 'CHST' table for a family pair takes precedence over the
    // family translator in Find.
    std::vector<std::unique_ptr<CCharsetTranslator>>& list = pTranslatorList;
    list.clear();
    list.emplace_back(new CCharsetTranslator(ZQWinRomanCharset, ZQWinRomanCharset));
    std::vector<unsigned char> data;
    const std::vector<int> ids = source != nullptr ? source->ids(kCharsetTableType) : std::vector<int>();
    for (int id : ids) {
      if (!source->get(kCharsetTableType, id, &data) || data.size() < kChstBytes) continue;
      const tZQCharset src = be::Load16(data.data() + kChstSourceOffset);
      const tZQCharset dest = be::Load16(data.data() + kChstDestOffset);
      std::unique_ptr<CCharsetTranslator> t(new CTableTranslator(src, dest, data.data() + kChstTableOffset));
      auto at = std::find_if(list.begin(), list.end(),
                             [&](const std::unique_ptr<CCharsetTranslator>& e) { return e->SrcCharset == dest; });
      // A table translator goes right after the first entry whose source is its destination, or at
      // the end when there is none. Example: a table to WinRoman lands just after the WinRoman
      // identity at index 0.
      list.insert(at == list.end() ? list.end() : at + 1, std::move(t));
    }
    for (const auto& pair : kMultiBytePairs) list.emplace_back(new CMultiByteTranslator(pair[0], pair[1]));
    for (const auto& t : list) firstForPair.emplace(Key(t->SrcCharset, t->DestCharset), t.get());
    for (const auto& t : list) ppBestTranslators.push_back(t.get());
    // Orders by the destination's platform, then puts identity pairs first, then sorts by
    // destination code and then source code. Best returns the destination of the first entry from
    // a charset, so this order decides it; being a stable sort, it keeps list order for duplicate
    // pairs.
    std::stable_sort(ppBestTranslators.begin(), ppBestTranslators.end(),
                     [](const CCharsetTranslator* a, const CCharsetTranslator* b) {
                       const int pa = CharsetPlatform(a->DestCharset), pb = CharsetPlatform(b->DestCharset);
                       if (pa != pb) return pa < pb;
                       const bool ia = a->SrcCharset == a->DestCharset, ib = b->SrcCharset == b->DestCharset;
                       if (ia != ib) return ia;
                       if (a->DestCharset != b->DestCharset) return a->DestCharset < b->DestCharset;
                       return a->SrcCharset < b->SrcCharset;
                     });
    InitializeUnicodeTranslators();
  }

  const CCharsetTranslator* Find(tZQCharset src, tZQCharset dest) const {
    auto it = firstForPair.find(Key(src, dest));
    return it == firstForPair.end() ? nullptr : it->second;
  }

  // Returns cs itself when no translator starts from it.
  tZQCharset Best(tZQCharset cs) const {
    for (const CCharsetTranslator* t : ppBestTranslators)
      if (t->SrcCharset == cs) return t->DestCharset;
    return cs;
  }
};

std::atomic<CUniversalTranslator*> gpUniversalTranslator{nullptr};
std::mutex gRetiredLock;
std::vector<std::unique_ptr<CUniversalTranslator>> gRetired;

void Publish(CUniversalTranslator* t) {
  // The replaced translator is retired, not deleted, because a conversion running on another
  // thread may still use the pointer it loaded. Retired translators are freed only in
  // ZQDestroyTranslators.
  CUniversalTranslator* old = gpUniversalTranslator.exchange(t, std::memory_order_acq_rel);
  if (old != nullptr) {
    std::lock_guard<std::mutex> lock(gRetiredLock);
    gRetired.emplace_back(old);
  }
}

}  // namespace

// ---- Start-up -----------------------------------------------------------------

void ZQInitTranslators() {
  const tCharsetResourceSource* source = ZQGetCharsetResourceSource();
  CUniversalTranslator* u = gpUniversalTranslator.load(std::memory_order_acquire);
  // Tables built from the same files of the chain (or from no source, again)
  // are kept: start-up runs this more than once, and a conversion may be
  // using them.
  const bool current = u != nullptr && u->builtFrom == source && u->builtGeneration == Generation(source);
  // A fresh build is made and published only when the source or its generation has changed since
  // the last build.
  if (!current) {
    u = new CUniversalTranslator;
    u->IUniversalTranslator();
    Publish(u);
  }
  if (source == nullptr) return;
  // The legacy charset: 'ZQcs' 1 of the chain, else 'ZQcs' 0.
  std::vector<unsigned char> data;
  // Tries 'ZQcs' 1 first, then 0. The break stops at the first resource that is present and long
  // enough, even when its charset is unknown; in that case nothing is set.
  for (int id : {1, 0}) {
    if (!source->get(kCharsetResType, id, &data) || data.size() < kZQcsBytes) continue;
    const tZQCharset cs = be::Load16(data.data());
    // The legacy charset is not cs itself but its best translation, which is cs when no translator
    // starts from it.
    if (cs != ZQUnknownCharset) ZQSetLegacySystemCharset(u->Best(cs));
    break;
  }
}

void ZQDestroyTranslators() {
  // Unpublishing comes first, so new translations see no tables before the retired ones are freed.
  Publish(nullptr);
  ShutdownUnicodeTranslators();
  std::lock_guard<std::mutex> lock(gRetiredLock);
  gRetired.clear();
}

bool ZQHaveTranslators() { return gpUniversalTranslator.load(std::memory_order_acquire) != nullptr; }

tZQCharset BestCharsetTranslation(tZQCharset cs) {
  const CUniversalTranslator* u = gpUniversalTranslator.load(std::memory_order_acquire);
  return u ? u->Best(cs) : cs;
}

// ---- Translation ----------------------------------------------------------------

size_t ZQTranslate(const char* pSrc, size_t SrcLen, tZQCharset* pSrcCharset, char* pDest,
                   size_t* pDestLen, tZQCharset* pDestCharset, tEOLType EOL, tUINT8 BufferPos,
                   tUnicodeCompositionMode CompositionMode) {
  // On every return after this check, *pDestLen holds the bytes written, and the return value is
  // the source bytes consumed.
  if (pDestLen == nullptr) return 0;
  const size_t room = *pDestLen;
  *pDestLen = 0;
  if (pSrc == nullptr || pDest == nullptr || room == 0 || SrcLen == 0 || pSrcCharset == nullptr ||
      pDestCharset == nullptr)
    return 0;
  const unsigned char* in = reinterpret_cast<const unsigned char*>(pSrc);
  unsigned char* out = reinterpret_cast<unsigned char*>(pDest);
  const CUniversalTranslator* u = gpUniversalTranslator.load(std::memory_order_acquire);
  // Without translators, only lNoTranslate text is copied, cut to the room; every other line-end
  // type returns 0.
  if (u == nullptr) {
    if (EOL != lNoTranslate) return 0;
    if (SrcLen == kWhole) SrcLen = std::strlen(pSrc);
    const size_t n = std::min(SrcLen, room);
    std::memcpy(out, in, n);
    *pDestLen = n;
    return n;
  }
  const tZQCharset src = *pSrcCharset, dest = *pDestCharset;
  // Here the length goes in and out through len, which gives the consumed count. The charset
  // pointers are handed on, and EOL is passed unresolved.
  if (IsUnicode(src) || IsUnicode(dest)) {
    size_t len = SrcLen;
    size_t written;
    if (IsUnicode(src) && IsUnicode(dest))
      written = ZQUnicodeToUnicode(in, &len, pSrcCharset, out, room, dest, CompositionMode, BufferPos, EOL);
    else if (IsUnicode(dest))
      written = ZQCharsetToUnicode(in, &len, src, out, room, dest, CompositionMode, BufferPos, EOL);
    else
      written = ZQUnicodeToCharset(in, &len, pSrcCharset, out, room, pDestCharset, CompositionMode,
                                   BufferPos, EOL);
    *pDestLen = written;
    return len;
  }
  if (SrcLen == kWhole) SrcLen = std::strlen(pSrc);
  const tEOLType eol = ResolveEOL(EOL, src, dest);
  // Listed translators come before the same-charset copy, so the WinRoman identity, or a 'CHST'
  // table mapping a charset to itself, handles that pair.
  if (const CCharsetTranslator* t = u->Find(src, dest)) {
    size_t n = room;
    const size_t used = t->Translate(in, SrcLen, out, &n, eol, BufferPos);
    *pDestLen = n;
    return used;
  }
  if (src == dest) {
    size_t n = room;
    const size_t used = TranslateBytes(nullptr, in, SrcLen, out, &n, eol, BufferPos);
    *pDestLen = n;
    return used;
  }
  // The last route is for two known charsets, either both multi-byte or both single-byte. Any
  // other pair returns 0 with nothing written.
  if (src != 0 && dest != 0 && src != ZQUnknownCharset && dest != ZQUnknownCharset &&
      IsMultiByte(src) == IsMultiByte(dest)) {
    size_t len = SrcLen;
    tZQCharset d = dest;
    *pDestLen = ZQCharsetToCharset(in, &len, src, out, room, &d, EOL);
    return len;
  }
  return 0;
}

size_t ZQTranslate(const unsigned char* pSrc, size_t SrcLen, tZQCharset SrcCharset,
                   unsigned char* pDest, unsigned short* pDestLen, tZQCharset DestCharset,
                   tEOLType EOL) {
  // The result still fits in unsigned short, because the bytes written never exceed the room that
  // came in.
  if (pDestLen == nullptr) return 0;
  size_t n = *pDestLen;
  const size_t used = ZQTranslate(reinterpret_cast<const char*>(pSrc), SrcLen, &SrcCharset,
                                  reinterpret_cast<char*>(pDest), &n, &DestCharset, EOL,
                                  kBufferWholeText, eucmNoOp);
  *pDestLen = static_cast<unsigned short>(n);
  return used;
}

tINT32 ZQTranslate(const char* pSrc, tINT32 SrcLen, tZQCharset SrcCharset, char* pDest,
                   tINT32* pDestLen, tZQCharset DestCharset, tEOLType EOL, tUINT8 BufferPos,
                   tUnicodeCompositionMode CompositionMode) {
  if (pDestLen == nullptr) return 0;
  // A negative length on either side gives 0 consumed and 0 written.
  if (SrcLen < 0 || *pDestLen < 0) {
    *pDestLen = 0;
    return 0;
  }
  size_t n = size_t(*pDestLen);
  const size_t used = ZQTranslate(pSrc, size_t(SrcLen), &SrcCharset, pDest, &n, &DestCharset, EOL,
                                  BufferPos, CompositionMode);
  *pDestLen = tINT32(n);
  return tINT32(used);
}

size_t ZQTranslateString(const char* pSrc, tZQCharset SrcCharset, char* pDest, size_t DestSize,
                         tZQCharset DestCharset, tEOLType EOL) {
  // Room for the destination's terminator is kept back. Example: DestSize 10 with a 2-byte
  // terminator leaves n = 8 for text.
  const size_t term = ZQTerminatorLength(DestCharset);
  if (pDest == nullptr || DestSize < term) return 0;
  size_t n = 0;
  if (pSrc != nullptr) {
    n = DestSize - term;
    const size_t len = ZQTerminatedLength(pSrc, SrcCharset);
    // An empty source, no room for text, or nothing consumed writes only the terminator and
    // returns 0. Otherwise the result is the bytes written, which can be a truncated translation.
    if (len == 0 || n == 0 ||
        ZQTranslate(pSrc, len, &SrcCharset, pDest, &n, &DestCharset, EOL, kBufferWholeText, eucmNoOp) == 0)
      n = 0;
  }
  std::memset(pDest + n, 0, term);
  return n;
}

size_t ZQTranslate(char* s, int MaxLen, tZQCharset Src, tZQCharset Dest) {
  if (s == nullptr || MaxLen <= 0) return 0;
  const size_t len = ZQTerminatedLength(s, Src);
  const size_t term = ZQTerminatorLength(Dest);
  // When not even the terminator fits, the string is left untouched and its source length is
  // returned.
  if (size_t(MaxLen) < term) return len;
  // The work buffer is the calling thread's own.
  thread_local std::vector<char> work;
  if (work.size() < size_t(MaxLen)) work.resize(size_t(MaxLen));
  size_t n = size_t(MaxLen) - term;
  if (len == 0) return 0;
  if (n == 0 || ZQTranslate(s, len, &Src, work.data(), &n, &Dest, lNoTranslate, kBufferWholeText,
                            eucmNoOp) == 0)
    return len;  // nothing translated: the string stays as it was
  std::memcpy(s, work.data(), n);
  std::memset(s + n, 0, term);
  return n;
}

bool ZQTranslateAll(const void* src, size_t len, tZQCharset from, tZQCharset to, tEOLType EOL,
                    std::string* out, tUnicodeCompositionMode CompositionMode) {
  out->clear();
  // Empty input counts as success, with an empty output.
  if (len == 0) return true;
  // Without translators ZQTranslate copies lNoTranslate text unchanged; that
  // is no conversion.
  if (!ZQHaveTranslators() && from != to) return false;
  // One call with room for the whole text: a stateful source (the 7-bit
  // escape forms, UTF-7) must be read in one piece. The room grows when a
  // text expands more than usual (normalisation, escapes, UTF-7).
  for (size_t room = len * 4 + 16; room <= len * 64 + 4096; room *= 4) {
    out->resize(room);
    size_t n = room;
    tZQCharset f = from, t = to;
    const size_t used = ZQTranslate(static_cast<const char*>(src), len, &f, &(*out)[0], &n, &t, EOL,
                                    kBufferWholeText, CompositionMode);
    // Success only when the whole input was consumed in one call; a partial result is discarded
    // and the call is retried with more room.
    if (used == len) {
      out->resize(n);
      return true;
    }
    // Nothing consumed and nothing written, with no composition, means there is no route for the
    // pair, so more room would not help.
    if (used == 0 && n == 0 && CompositionMode == eucmNoOp) break;  // no route for the pair
  }
  out->clear();
  return false;
}
