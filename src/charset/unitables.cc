#include "charset/unitables.h"

#include <algorithm>
#include <cstring>

#include "base/bigendian.h"
#include "charset/shiftjis.h"
#include "charset/unicoders.h"

// ---- The 'CHUC' resource ------------------------------------------------------
//
// All numbers big-endian. A resource is a header and the table data:
//
//   OFFSET  WIDTH  FIELD    MEANING
//   0       2      Type     tUCXTableType (zqunicod.h)
//   2       2      CharSet  the charset the table is for; absent for the four
//                           normalisation types, whose data starts here
//                           (normalize.h draws it)
//   4       n      data     the table data of the type, below
//
// Charset-to-Unicode tables (type bit 15 clear). A value is the Unicode
// scalar value of a code, 0 for none:
//
//   TYPE                 DATA
//   Fr7Bit               128 u16 values for codes 0x00-0x7F (256 bytes)
//   Fr8BitASCIIBase      128 u16 values for codes 0x80-0xFF (256 bytes);
//                        codes below 0x80 are themselves
//   Fr8Bit               256 u16 values for codes 0x00-0xFF (512 bytes)
//   Fr16BitASCIIBase     as Fr8BitASCIIBase, then 16-bit block records
//   Fr16Bit              as Fr8Bit, then 16-bit block records
//   Fr32Bit              32-bit block records, at least one; codes below
//                        0x80 that no record maps are themselves
//   Fr16BitExtendedFallback, FrSHIFT_JISExtendedFallback
//                        u16 fallback charset, then Fr16Bit data
//   Fr32BitExtendedFallback
//                        u16 fallback charset, then Fr32Bit data
//   FrASCII              none: codes below 0x80 are themselves
//
// Block records, ascending by Block, each for the 128 codes Block * 128 to
// Block * 128 + 127:
//
//   16-bit record, 258 bytes          32-bit record, 516 bytes
//   OFFSET  WIDTH  FIELD              OFFSET  WIDTH  FIELD
//   0       2      Block (< 512)      0       4      Block
//   2       256    128 u16 values     4       512    128 u32 values (<= 0x10FFFF)
//
// Unicode-to-charset tables (type bit 15 set): records only, ascending by
// Block, each for the 16 code points Block * 16 to Block * 16 + 15 (Block at
// most 0x10FFFF / 16); a value is the charset code, 0 for none:
//
//   TYPE                              RECORD
//   To7Bit, To8Bit, To8BitASCIIBase   18 bytes: u16 Block, 16 u8 values
//   To16Bit, To16BitASCIIBase         34 bytes: u16 Block, 16 u16 values
//   To32Bit                           68 bytes: u32 Block, 16 u32 values
//   To16BitExtendedFallback, ToSHIFT_JISExtendedFallback
//                                     u16 fallback charset, then To16Bit data
//   To32BitExtendedFallback           u16 fallback charset, then To32Bit data
//   ToASCII                           none: code points below 0x80 are themselves
//
// To7Bit and To8Bit want at least one record; the ASCII-base types map code
// points below 0x80 that no record maps to themselves.

bool ReadUnicodeTableHeader(const unsigned char* p, size_t n, tUnicodeTableHeader* h) {
  if (n < kUnicodeTableTypeBytes) return false;
  h->type = be::Load16(p);
  h->charset = 0;
  if (h->type >= ttNFDSequences && h->type <= ttNFKCSequences) {
    h->data = p + kUnicodeTableTypeBytes;
    h->size = n - kUnicodeTableTypeBytes;
    return true;
  }
  if (n < kUnicodeTableHeaderBytes) return false;
  h->charset = be::Load16(p + kUnicodeTableTypeBytes);
  h->data = p + kUnicodeTableHeaderBytes;
  h->size = n - kUnicodeTableHeaderBytes;
  return true;
}

namespace {

constexpr uint32_t kSub = 26;

constexpr size_t kFallbackBytes = 2;    // the u16 fallback charset of the extended types
constexpr uint32_t kFromBlockCodes = 128;
constexpr size_t kHalfByteTableBytes = 128 * 2;  // 128 u16 values
constexpr size_t kByteTableBytes = 256 * 2;      // 256 u16 values
constexpr size_t kFromRecord16Bytes = 2 + kFromBlockCodes * 2;  // 258
constexpr size_t kFromRecord32Bytes = 4 + kFromBlockCodes * 4;  // 516
constexpr uint32_t kFromBlocks16 = 0x10000 / kFromBlockCodes;  // 16-bit blocks: below 512
constexpr uint32_t kToBlockCodes = 16;

// The fallback charset that opens an extended-fallback table's data: read
// and stepped over; false when the data is too short for it.
bool TakeFallbackCharset(const unsigned char** p, size_t* n, tZQCharset* cs) {
  if (*n < kFallbackBytes) return false;
  *cs = be::Load16(*p);
  *p += kFallbackBytes;
  *n -= kFallbackBytes;
  return true;
}

// ---- Charset to Unicode -----------------------------------------------------

class FromTable : public tUnicodeTranslator {
 public:
  using tUnicodeTranslator::tUnicodeTranslator;

  bool Init(const unsigned char* data, size_t size) override {
    // The data is read into the lookup structures; nothing points into it.
    const unsigned char* p = data;
    size_t n = data != nullptr ? size : 0;
    for (uint32_t c = 0; c < 256; ++c) mByte[c] = kSub;
    switch (Type) {
      case ttFrASCII:
        if (n != 0) return false;
        for (uint32_t c = 0; c < 0x80; ++c) mByte[c] = c;
        break;
      case ttFr7Bit:
        if (n != kHalfByteTableBytes) return false;
        ReadBytes(p, 0, 128);
        break;
      case ttFr8Bit:
        if (n != kByteTableBytes) return false;
        ReadBytes(p, 0, 256);
        break;
      case ttFr8BitASCIIBase:
        if (n != kHalfByteTableBytes) return false;
        for (uint32_t c = 0; c < 0x80; ++c) mByte[c] = c;
        ReadBytes(p, 0x80, 128);
        break;
      case ttFr16BitASCIIBase:
        if (n < kHalfByteTableBytes || (n - kHalfByteTableBytes) % kFromRecord16Bytes != 0) return false;
        for (uint32_t c = 0; c < 0x80; ++c) mByte[c] = c;
        ReadBytes(p, 0x80, 128);
        if (!ReadRanges16(p + kHalfByteTableBytes, n - kHalfByteTableBytes)) return false;
        break;
      case ttFr16BitExtendedFallback:
      case ttFrSHIFT_JISExtendedFallback:
        if (!TakeFallbackCharset(&p, &n, &mFallbackCharset)) return false;
        [[fallthrough]];
      case ttFr16Bit:
        if (n < kByteTableBytes || (n - kByteTableBytes) % kFromRecord16Bytes != 0) return false;
        ReadBytes(p, 0, 256);
        if (!ReadRanges16(p + kByteTableBytes, n - kByteTableBytes)) return false;
        break;
      case ttFr32BitExtendedFallback:
        if (!TakeFallbackCharset(&p, &n, &mFallbackCharset)) return false;
        [[fallthrough]];
      case ttFr32Bit:
        if (n == 0 || n % kFromRecord32Bytes != 0) return false;
        m32 = true;
        for (uint32_t c = 0; c < 0x80; ++c) mByte[c] = c;  // unless a record says otherwise
        if (!ReadRanges32(p, n)) return false;
        break;
      default:
        return false;
    }
    mByte[0] = 0;
    LowestCodePoint = 0;
    if (HighestCodePoint < 0xFF) HighestCodePoint = 0xFF;
    mReady = true;
    return true;
  }

  uint32_t GetMapping(uint32_t code) const override {
    uint32_t u = Own(code);
    if (u != kSub || code == kSub || mFallback == nullptr) return u;
    if (Type == ttFrSHIFT_JISExtendedFallback && code > 0xFF) {
      const uint32_t jis = ShiftToJIS(code);
      return jis ? Fallback(jis) : kSub;
    }
    return Fallback(code);
  }

 private:
  uint32_t Own(uint32_t code) const {
    if (m32) {
      if (code < 0x80 && !mRangeHasAscii) return code;
      const uint32_t range = code >> 7;
      auto it = std::lower_bound(mRanges.begin(), mRanges.end(), range);
      if (it == mRanges.end() || *it != range) return code < 0x80 ? code : kSub;
      const uint32_t v = mBlocks[size_t(it - mRanges.begin()) * 128 + (code & 127)];
      if (v == 0) return code < 0x80 ? code : (code == 0 ? 0 : kSub);
      return v;
    }
    if (code < 256) return mByte[code];
    const uint32_t block = code >> 7;
    if (block >= mBlockIndex.size()) return kSub;
    const int32_t off = mBlockIndex[block];
    if (off < 0) return kSub;
    const uint32_t v = mBlocks[size_t(off) + (code & 127)];
    return v ? v : kSub;
  }

  void ReadBytes(const unsigned char* p, uint32_t first, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
      const uint16_t v = be::Load16(p + 2 * i);
      mByte[first + i] = v ? v : kSub;
    }
  }

  bool ReadRanges16(const unsigned char* p, size_t n) {
    mBlockIndex.assign(kFromBlocks16, -1);
    uint32_t prev = 0;
    bool first = true;
    for (size_t off = 0; off < n; off += kFromRecord16Bytes) {
      const uint32_t range = be::Load16(p + off);
      if (range >= kFromBlocks16 || (!first && range <= prev)) return false;
      first = false;
      prev = range;
      mBlockIndex[range] = int32_t(mBlocks.size());
      for (uint32_t i = 0; i < kFromBlockCodes; ++i) mBlocks.push_back(be::Load16(p + off + 2 + 2 * i));
      HighestCodePoint = range * kFromBlockCodes + kFromBlockCodes - 1;
    }
    return true;
  }

  bool ReadRanges32(const unsigned char* p, size_t n) {
    uint32_t prev = 0;
    for (size_t off = 0; off < n; off += kFromRecord32Bytes) {
      const uint32_t range = be::Load32(p + off);
      if (range > (0xFFFFFFFFu >> 7) || (off != 0 && range <= prev)) return false;
      prev = range;
      if (range == 0) mRangeHasAscii = true;
      mRanges.push_back(range);
      for (uint32_t i = 0; i < kFromBlockCodes; ++i) {
        const uint32_t v = be::Load32(p + off + 4 + 4 * i);
        if (v > 0x10FFFF) return false;
        mBlocks.push_back(v);
      }
      HighestCodePoint = range * kFromBlockCodes + kFromBlockCodes - 1;
    }
    return true;
  }

  uint32_t mByte[256];
  bool m32 = false;
  bool mRangeHasAscii = false;
  std::vector<int32_t> mBlockIndex;  // 16-bit: block (code >> 7) to its first entry
  std::vector<uint32_t> mRanges;     // 32-bit: the blocks, ascending
  std::vector<uint32_t> mBlocks;     // 128 entries per block
};

// ---- Unicode to charset -----------------------------------------------------

class ToTable : public tUnicodeTranslator {
 public:
  using tUnicodeTranslator::tUnicodeTranslator;

  bool Init(const unsigned char* data, size_t size) override {
    // The data is read into the lookup structures; nothing points into it.
    const unsigned char* p = data;
    size_t n = data != nullptr ? size : 0;
    int rangeBytes = 2, valueBytes = 1;
    switch (Type) {
      case ttToASCII:
        if (n != 0) return false;
        mAsciiBase = true;
        mReady = true;
        HighestCodePoint = 0x7F;
        return true;
      case ttTo8BitASCIIBase:
        mAsciiBase = true;
        break;
      case ttTo7Bit:
      case ttTo8Bit:
        if (n == 0) return false;
        break;
      case ttTo16BitASCIIBase:
        mAsciiBase = true;
        valueBytes = 2;
        break;
      case ttTo16BitExtendedFallback:
      case ttToSHIFT_JISExtendedFallback:
        if (!TakeFallbackCharset(&p, &n, &mFallbackCharset)) return false;
        [[fallthrough]];
      case ttTo16Bit:
        valueBytes = 2;
        break;
      case ttTo32BitExtendedFallback:
        if (!TakeFallbackCharset(&p, &n, &mFallbackCharset)) return false;
        [[fallthrough]];
      case ttTo32Bit:
        rangeBytes = 4;
        valueBytes = 4;
        break;
      default:
        return false;
    }
    const size_t rec = size_t(rangeBytes) + kToBlockCodes * size_t(valueBytes);
    if (n % rec != 0) return false;
    uint32_t prev = 0;
    for (size_t off = 0; off < n; off += rec) {
      const uint32_t range = rangeBytes == 2 ? be::Load16(p + off) : be::Load32(p + off);
      if (range > 0x10FFFF / kToBlockCodes || (off != 0 && range <= prev)) return false;
      prev = range;
      mRanges.push_back(range);
      for (uint32_t i = 0; i < kToBlockCodes; ++i) {
        const unsigned char* v = p + off + rangeBytes + i * valueBytes;
        mValues.push_back(valueBytes == 1 ? v[0] : valueBytes == 2 ? be::Load16(v) : be::Load32(v));
      }
    }
    if (!mRanges.empty()) {
      LowestCodePoint = mRanges.front() * 16;
      HighestCodePoint = mRanges.back() * 16 + 15;
      mFirstRange = mRanges.front();
      const uint32_t span = mRanges.back() - mFirstRange + 1;
      if (span <= (1u << 17)) {
        mDirect.assign(span, 0);
        for (size_t i = 0; i < mRanges.size(); ++i) mDirect[mRanges[i] - mFirstRange] = uint32_t(i + 1);
      }
    }
    if (mAsciiBase) LowestCodePoint = 0;
    if (mAsciiBase && HighestCodePoint < 0x7F) HighestCodePoint = 0x7F;
    mReady = true;
    return true;
  }

  uint32_t GetMapping(uint32_t uc) const override {
    if (uc == 0) return 0;
    uint32_t v = Own(uc);
    if (v != kSub || uc == kSub || mFallback == nullptr) return v;
    v = Fallback(uc);
    if (Type == ttToSHIFT_JISExtendedFallback && v > 0xFF && v != kSub) {
      const uint32_t s = JISToShift(v);
      return s ? s : kSub;
    }
    return v;
  }

 private:
  uint32_t Own(uint32_t uc) const {
    const uint32_t range = uc >> 4;
    size_t rec;
    if (!mDirect.empty()) {
      if (range < mFirstRange || range - mFirstRange >= mDirect.size() ||
          mDirect[range - mFirstRange] == 0)
        return (mAsciiBase && uc < 0x80) ? uc : kSub;
      rec = mDirect[range - mFirstRange] - 1;
    } else {
      auto it = std::lower_bound(mRanges.begin(), mRanges.end(), range);
      if (it == mRanges.end() || *it != range) return (mAsciiBase && uc < 0x80) ? uc : kSub;
      rec = size_t(it - mRanges.begin());
    }
    const uint32_t v = mValues[rec * 16 + (uc & 15)];
    if (v != 0) return v;
    return (mAsciiBase && uc < 0x80) ? uc : kSub;
  }

  bool mAsciiBase = false;
  uint32_t mFirstRange = 0;
  std::vector<uint32_t> mRanges;
  std::vector<uint32_t> mValues;  // 16 per record
  std::vector<uint32_t> mDirect;  // range - mFirstRange to record + 1 (0 none)
};

// The UTF-8 of a mapping packed as Utf8Bytes packs it; 0 when it takes 4 bytes.
uint32_t PackUtf8(uint32_t uc) {
  unsigned char b[4];
  const size_t n = ZQUniCharToUTF8(uc, b);
  if (n == 0 || n > 3) return 0;
  uint32_t packed = 0;
  for (size_t i = 0; i < n; ++i) packed |= uint32_t(b[i]) << (8 * i);
  return packed | (uint32_t(n) << 24);
}

}  // namespace

void tUnicodeTranslator::Finalize() {
  mAsciiIdentity = true;
  for (uint32_t c = 1; c < 0x80; ++c)
    if (GetMapping(c) != c) {
      mAsciiIdentity = false;
      break;
    }
  if (IsFromTable()) {
    mUtf8.assign(256, 0);
    mUtf8LowFits = true;
    for (uint32_t c = 0; c < 256; ++c) {
      const uint32_t packed = PackUtf8(GetMapping(c));
      mUtf8LowFits &= packed != 0;
      if (c != '\r' && c != '\n') mUtf8[c] = packed;
    }
  }
}

const uint32_t* const* tUnicodeTranslator::Utf8Pages() const {
  if (!IsFromTable()) return nullptr;
  std::call_once(mPagesOnce, [this] { BuildPages(); });
  return mUtf8Pages;
}

const uint8_t* const* tUnicodeTranslator::BytePages() const {
  if (IsFromTable()) return nullptr;
  std::call_once(mPagesOnce, [this] { BuildPages(); });
  return mBytePages;
}

// Looks up every code below 0x10000 once and keeps the pages that hold
// anything but 26. The data vectors are complete before any page pointer is
// taken, so the pointers stay valid.
void tUnicodeTranslator::BuildPages() const {
  const bool from = IsFromTable();
  const uint32_t sub32 = PackUtf8(kSub);
  std::vector<size_t> offset(256, 0);  // 0: the shared page of 26s
  if (from) {
    mUtf8PageData.assign(256, sub32);
    uint32_t page[256];
    for (uint32_t p = 0; p < 256; ++p) {
      bool any = false;
      for (uint32_t c = 0; c < 256; ++c) {
        page[c] = PackUtf8(GetMapping((p << 8) | c));
        any |= page[c] != sub32;
      }
      if (!any) continue;
      offset[p] = mUtf8PageData.size();
      mUtf8PageData.insert(mUtf8PageData.end(), page, page + 256);
    }
    for (uint32_t p = 0; p < 256; ++p) mUtf8Pages[p] = mUtf8PageData.data() + offset[p];
  } else {
    mBytePageData.assign(256, uint8_t(kSub));
    uint8_t page[256];
    for (uint32_t p = 0; p < 256; ++p) {
      bool any = false;
      for (uint32_t c = 0; c < 256; ++c) {
        const uint32_t v = GetMapping((p << 8) | c);
        page[c] = uint8_t(v < 0x100 ? v : kSub);
        any |= page[c] != kSub;
      }
      if (!any) continue;
      offset[p] = mBytePageData.size();
      mBytePageData.insert(mBytePageData.end(), page, page + 256);
    }
    for (uint32_t p = 0; p < 256; ++p) mBytePages[p] = mBytePageData.data() + offset[p];
  }
}

std::unique_ptr<tUnicodeTranslator> CreateTranslator(tUCXTableType type, tZQCharset cs) {
  switch (type) {
    case ttFr8BitASCIIBase: case ttFr7Bit: case ttFr8Bit: case ttFr16BitASCIIBase:
    case ttFr16Bit: case ttFr32Bit: case ttFr16BitExtendedFallback:
    case ttFr32BitExtendedFallback: case ttFrSHIFT_JISExtendedFallback: case ttFrASCII:
      return std::unique_ptr<tUnicodeTranslator>(new FromTable(type, cs));
    case ttTo8BitASCIIBase: case ttTo7Bit: case ttTo8Bit: case ttTo16BitASCIIBase:
    case ttTo16Bit: case ttTo32Bit: case ttTo16BitExtendedFallback:
    case ttTo32BitExtendedFallback: case ttToSHIFT_JISExtendedFallback: case ttToASCII:
      return std::unique_ptr<tUnicodeTranslator>(new ToTable(type, cs));
    default:
      return nullptr;
  }
}
