// The per-charset tables of the Unicode layer, read from 'CHUC' resources:
// charset codes to Unicode scalar values ("from" tables, type bit 15 clear)
// and Unicode to charset codes ("to" tables, bit 15 set). The table types
// and their data are listed with tUCXTableType in zqunicod.h; every
// multi-byte field is big-endian. Lookups are two-level: a block index, then
// the entry; an entry of 0, or a code outside the table, means "no mapping"
// and answers 26 (SUB). NUL maps to NUL both ways.
//
// Thread safety: built by start-up, then only read.
#ifndef CLIB_CHARSET_UNITABLES_H_
#define CLIB_CHARSET_UNITABLES_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "charset/charset.h"
#include "charset/zqunicod.h"

class tUnicodeTranslator {
 public:
  tUnicodeTranslator(tUCXTableType type, tZQCharset cs) : CharSet(cs), Type(type) {}
  virtual ~tUnicodeTranslator() = default;

  // Reads the table data (a copy is kept); false for a malformed table.
  virtual bool Init(const unsigned char* data, size_t size) = 0;
  // True once Init succeeded.
  virtual bool Check() const { return mReady; }
  // The mapping of one code, 26 when there is none.
  virtual uint32_t GetMapping(uint32_t code) const = 0;

  // Called once the fallback is linked: works out AsciiIdentity and the
  // quick tables below.
  void Finalize();

  bool IsFromTable() const { return (Type & 0x8000) == 0; }
  // Codes 0x20-0x7E map to themselves (and CR, LF, TAB too): runs of ASCII
  // may be copied without looking them up.
  bool AsciiIdentity() const { return mAsciiIdentity; }
  tZQCharset FallbackCharset() const { return mFallbackCharset; }
  void SetFallback(const tUnicodeTranslator* t) { mFallback = t; }
  // From-tables: for each code 0-255, the UTF-8 bytes of its mapping packed
  // little-endian in the low 3 bytes and the length in the top byte; the
  // length is 0 for CR and LF (line ends are the caller's) and for mappings
  // that take 4 bytes. To-tables: the mapping of each code point below 0x800
  // (only when every one fits 16 bits; nullptr otherwise).
  const uint32_t* Utf8Bytes() const { return mUtf8.empty() ? nullptr : mUtf8.data(); }
  const uint16_t* LowMap() const { return mLow.empty() ? nullptr : mLow.data(); }

  tZQCharset CharSet;
  tUCXTableType Type;
  uint32_t LowestCodePoint = 0;
  uint32_t HighestCodePoint = 0;

 protected:
  // The fallback table's mapping, or 26 without one.
  uint32_t Fallback(uint32_t code) const { return mFallback ? mFallback->GetMapping(code) : 26; }

  std::vector<unsigned char> mData;
  bool mReady = false;
  bool mAsciiIdentity = false;
  tZQCharset mFallbackCharset = 0;
  std::vector<uint32_t> mUtf8;  // from-tables: see Utf8Bytes()
  std::vector<uint16_t> mLow;   // to-tables: see LowMap()
  const tUnicodeTranslator* mFallback = nullptr;
};

// The table class for a type; nullptr for a type that makes none.
std::unique_ptr<tUnicodeTranslator> CreateTranslator(tUCXTableType type, tZQCharset cs);


#endif  // CLIB_CHARSET_UNITABLES_H_
