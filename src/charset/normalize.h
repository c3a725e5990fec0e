// Unicode normalisation maps (NFD, NFC, NFKD, NFKC) read from 'CHUC' data.
//
// Data of one map (all numbers big-endian):
//   u8  longest source sequence in the map (1-255); some entry has it
//   blocks, each:
//     u32 block length in bytes, counting this field and the whole block
//     u8  n, the source sequence length of every entry in the block (1..longest)
//     u32 lowest, u32 highest: the least and greatest first code point of the
//         entries' source sequences
//     entries, each: u8 m (result length, 0-255), n source code points,
//         m result code points, every code point 4 bytes big-endian
// Entries of a block are sorted by their source sequence (code point by code
// point, ascending); blocks of one n may follow each other, in any order. The
// data is read in three passes (count, size, fill); a block that overruns the
// data or is not filled exactly by its entries, an n of 0 or above the
// longest, a longest that no entry has, a code point above 0x10FFFF, lowest
// above highest, an entry outside its block's lowest..highest or out of
// order, or a source sequence that appears twice makes the whole map
// unavailable.
//
// What the maps hold (the generator writes them from Python 3's unicodedata):
//   NFD, NFKD: n = 1 entries, a character to its full decomposition (already
//     in canonical order);
//   NFC, NFKC: n = 1 entries, a character to its composed form where that
//     differs (U+212B to U+00C5), and entries from the full decomposition of
//     each primary composite (n >= 2) to the composite.
// Neither Hangul syllables nor combining classes are in the data: syllables
// are decomposed and composed by the Unicode algorithm in code, and the
// classes come from a table in code (ccc_table.inc, ZQCombiningClass).
//
// Normalising a text, as the Unicode standard defines it:
//   Decompose() replaces each character by its map entry (Hangul by the
//   algorithm), then puts every run of characters with a non-zero combining
//   class into canonical order (a stable sort by class): e, circumflex, dot
//   below becomes e, dot below, circumflex.
//   Compose() decomposes the same way with the matching decomposition map
//   when one is given and ready (Hangul syllables may stay whole), or else
//   applies the composition map's single-character entries to the text (a
//   character each, once: U+212B to U+00C5), puts the marks in canonical
//   order, and then composes canonically: from left to right each character
//   combines with the last starter unless a character between them has
//   class 0 or a class at least its own. It uses pairwise composites, which
//   the load derives from the sequence entries: A, ring above, acute ->
//   U+01FA gives U+00C5 (the result of A, ring above), acute -> U+01FA; an
//   entry whose prefix has no one-character entry, or whose result is not
//   one character, gives no pair. So a, cedilla, acute composes to U+00E1,
//   cedilla, and e, dot below, circumflex to U+1EC7.
// With the real maps the four forms are exact for any text. A map that is
// not ready acts as an empty one (Hangul and canonical ordering still by the
// code).
//
// Thread safety: a map is loaded once (the first IsReady()) under its own
// lock, then only read; lookups take no lock. Register() and Unregister()
// belong to start-up and shut-down: no other thread may use the map then.
#ifndef CLIB_CHARSET_NORMALIZE_H_
#define CLIB_CHARSET_NORMALIZE_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class CNormalizationMap {
 public:
  CNormalizationMap();
  ~CNormalizationMap();
  CNormalizationMap(const CNormalizationMap&) = delete;
  CNormalizationMap& operator=(const CNormalizationMap&) = delete;

  // Registers the map's data (a copy is kept); it is parsed on first use.
  // Registering again replaces the data and forgets an earlier load.
  void Register(int rezID, const unsigned char* data, size_t size);
  void Unregister();
  // Parses the registered data on first call; true when the map is usable.
  bool IsReady();
  int RezID() const { return mRezID; }

  // Appends the decomposition of `uc` to *out (uc itself when the map has no
  // entry), not reordered with what *out holds already. Needs IsReady().
  void DecomposeChar(uint32_t uc, std::vector<uint32_t>* out) const;
  // Decomposes every character of in[0..n) into *out (cleared first; `in`
  // may point into it) and puts the result in canonical order.
  void Decompose(const uint32_t* in, size_t n, std::vector<uint32_t>* out) const;
  // Composes in[0..n) into *out (cleared first; `in` may point into it);
  // `decomposition`, when not null and ready, is applied first.
  void Compose(const uint32_t* in, size_t n, const CNormalizationMap* decomposition,
               std::vector<uint32_t>* out) const;
  int LongestSequence() const { return mLongest; }
  // Whether normalising may join `uc` with what comes before it: a mark
  // (non-zero class), the second character of a composition pair of this
  // map, or a Hangul vowel or trailing consonant. A text may be normalised
  // in pieces cut before any character for which this is false.
  bool MayJoinPrevious(uint32_t uc) const;

 private:
  bool Load();

  std::mutex mLock;
  int mRezID = 0;
  std::vector<unsigned char> mData;
  // 0 not tried, 1 ready, -1 malformed or nothing registered. Set once per
  // registration under mLock (release); lookups read it without the lock
  // (acquire), which also publishes mLongest and mTables.
  std::atomic<int> mReadyState{0};
  int mLongest = 0;
  // The lookup structures (normalize.cc): the single-character map, the
  // pairwise composites, and the results.
  struct Tables;
  std::unique_ptr<Tables> mTables;
  const Tables* ReadyTables() const;
};

// The canonical combining class of a code point (0 for a starter, for an
// unassigned code point and for anything above U+10FFFF).
uint8_t ZQCombiningClass(uint32_t cp);

// Hangul syllables by the Unicode algorithm.
bool ZQIsHangulSyllable(uint32_t uc);
size_t ZQDecomposeHangul(uint32_t uc, uint32_t out[3]);  // 0 when not a syllable

#endif  // CLIB_CHARSET_NORMALIZE_H_
