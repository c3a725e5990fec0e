// The per-charset tables of the Unicode layer, read from 'CHUC' resources:
// charset codes to Unicode scalar values ("from" tables, type bit 15 clear)
// and Unicode to charset codes ("to" tables, bit 15 set). The table types
// are listed with tUCXTableType in zqunicod.h, the resource's layout is
// drawn in unitables.cc; every multi-byte field is big-endian. Lookups are two-level: a block index, then
// the entry; an entry of 0, or a code outside the table, means "no mapping"
// and answers 26 (SUB). NUL maps to NUL both ways.
//
// Thread safety: built by start-up, then only read; the paged quick tables
// below are built on first use, once, whichever thread asks first.
#ifndef CLIB_CHARSET_UNITABLES_H_
#define CLIB_CHARSET_UNITABLES_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "charset/charset.h"
#include "charset/zqunicod.h"

class tUnicodeTranslator {
 public:
  tUnicodeTranslator(tUCXTableType type, tZQCharset cs) : CharSet(cs), Type(type) {}
  virtual ~tUnicodeTranslator() = default;

  // Reads the table data into the lookups (the data is not kept); false for
  // a malformed table.
  virtual bool Init(const unsigned char* data, size_t size) = 0;
  // True once Init succeeded.
  virtual bool Check() const { return mReady; }
  // The mapping of one code, 26 when there is none.
  virtual uint32_t GetMapping(uint32_t code) const = 0;

  // Called once the fallback is linked: works out AsciiIdentity and
  // Utf8Bytes.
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
  // that take 4 bytes. nullptr for a to-table.
  const uint32_t* Utf8Bytes() const { return mUtf8.empty() ? nullptr : mUtf8.data(); }
  // From-tables: every code 0-255 maps to at most 3 UTF-8 bytes, so no entry
  // of page 0 of Utf8Pages (below) has length 0.
  bool Utf8LowFits() const { return mUtf8LowFits; }

  // Every code below 0x10000 in 256 pages of 256, page[code >> 8][code & 0xFF];
  // pages without a mapping share one page of 26s. Built on first use (a
  // fraction of a millisecond), so start-up pays only for the tables that
  // conversions use.
  //   Utf8Pages, from-tables: the mapping's UTF-8 bytes packed as in
  //     Utf8Bytes, CR and LF as themselves (length 1); nullptr for a to-table.
  //   BytePages, to-tables: the byte a one-byte charset writes for the code
  //     point (its mapping, or 26 when that is above 0xFF); nullptr for a
  //     from-table.
  const uint32_t* const* Utf8Pages() const;
  const uint8_t* const* BytePages() const;

  tZQCharset CharSet;
  tUCXTableType Type;
  uint32_t LowestCodePoint = 0;
  uint32_t HighestCodePoint = 0;

 protected:
  // The fallback table's mapping, or 26 without one.
  uint32_t Fallback(uint32_t code) const { return mFallback ? mFallback->GetMapping(code) : 26; }

  bool mReady = false;
  bool mAsciiIdentity = false;
  tZQCharset mFallbackCharset = 0;
  std::vector<uint32_t> mUtf8;  // from-tables: see Utf8Bytes()
  bool mUtf8LowFits = false;
  const tUnicodeTranslator* mFallback = nullptr;

 private:
  void BuildPages() const;

  // The paged tables, written once under mPagesOnce.
  mutable std::once_flag mPagesOnce;
  mutable std::vector<uint32_t> mUtf8PageData;  // the shared page of 26s first
  mutable std::vector<uint8_t> mBytePageData;
  mutable const uint32_t* mUtf8Pages[256] = {};
  mutable const uint8_t* mBytePages[256] = {};
};

// The header of a 'CHUC' resource (its layout is drawn in unitables.cc).
constexpr size_t kUnicodeTableTypeBytes = 2;    // u16 type
constexpr size_t kUnicodeTableHeaderBytes = 4;  // u16 type, u16 charset
struct tUnicodeTableHeader {
  uint16_t type;               // tUCXTableType
  tZQCharset charset;          // 0 for the normalisation types
  const unsigned char* data;   // the table data, into the resource's bytes
  size_t size;
};
// False when the resource is too short for its header.
bool ReadUnicodeTableHeader(const unsigned char* p, size_t n, tUnicodeTableHeader* h);

// The table class for a type; nullptr for a type that makes none.
std::unique_ptr<tUnicodeTranslator> CreateTranslator(tUCXTableType type, tZQCharset cs);


#endif  // CLIB_CHARSET_UNITABLES_H_
