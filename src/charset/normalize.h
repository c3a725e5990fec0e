// Unicode normalisation maps (NFD, NFC, NFKD, NFKC) read from 'CHUC' data.
//
// Data of one map (all numbers big-endian):
//   u8  longest source sequence in the map (1-255)
//   blocks, each:
//     u32 block length in bytes, counting this field and the whole block
//     u8  n, the source sequence length of every entry in the block (1..longest)
//     u32 lowest, u32 highest: the least and greatest first code point of the
//         entries' source sequences
//     entries, each: u8 m (result length, 0-255), n source code points,
//         m result code points, every code point 4 bytes big-endian
// Entries of a block are sorted by their source sequence (code point by code
// point, ascending); blocks of one n may follow each other. The data is read
// in three passes (count, size, fill); a block that overruns the data, an n of
// 0 or above the longest, a code point above 0x10FFFF, an entry outside its
// block's lowest..highest or out of order makes the whole map unavailable.
//
// What the maps hold (the generator writes them from Python 3's unicodedata):
//   NFD, NFKD: n = 1 entries, a character to its full decomposition (already
//     in canonical order);
//   NFC, NFKC: entries from a decomposed sequence (n >= 1) to its composition.
// Hangul syllables are not in the data: they are decomposed and composed by
// the Unicode algorithm in code.
//
// Normalising a text: Decompose() replaces each character by its map entry
// (Hangul by the algorithm); Compose() first decomposes with the matching
// decomposition map when one is given, then, at each position, replaces the
// longest source sequence of the map that matches there (Hangul L V [T] by
// the algorithm). Canonical reordering is not done: the data carries no
// combining classes, so marks of the input keep their order.
//
// Thread safety: a map is loaded once (the first IsReady()) under its own
// lock, then only read.
#ifndef CLIB_CHARSET_NORMALIZE_H_
#define CLIB_CHARSET_NORMALIZE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

class CNormalizationMap {
 public:
  CNormalizationMap() = default;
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
  // entry). Needs IsReady().
  void DecomposeChar(uint32_t uc, std::vector<uint32_t>* out) const;
  // Decomposes every character of in[0..n) into *out (cleared first).
  void Decompose(const uint32_t* in, size_t n, std::vector<uint32_t>* out) const;
  // Composes in[0..n) into *out (cleared first); `decomposition`, when not
  // null and ready, is applied first.
  void Compose(const uint32_t* in, size_t n, const CNormalizationMap* decomposition,
               std::vector<uint32_t>* out) const;
  int LongestSequence() const { return mLongest; }

 private:
  bool Load();

  std::mutex mLock;
  int mRezID = 0;
  std::vector<unsigned char> mData;
  int mReadyState = 0;  // 0 not tried, 1 ready, -1 malformed
  int mLongest = 0;
  // Implementation's lookup structures follow (single-character map,
  // sequence records per length, set of first code points).
  struct Tables;
  std::unique_ptr<Tables> mTables;
};

// Hangul syllables by the Unicode algorithm.
bool ZQIsHangulSyllable(uint32_t uc);
size_t ZQDecomposeHangul(uint32_t uc, uint32_t out[3]);  // 0 when not a syllable

#endif  // CLIB_CHARSET_NORMALIZE_H_
