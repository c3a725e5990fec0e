// The property-stream reader (see propstream.h).
//
// A record, new layout:
//
//   OFFSET  WIDTH  FIELD    MEANING
//   0       1      L        bytes after the length field; 0: the long form below
//   1       1      ID       property ID; 0: a 4-byte ID follows
//   (2      4      ID32     the long ID, when ID is 0)
//   +0      1      Kind     tPropDataKind
//   +1      rest   Data     L - (1 or 5) - 1 bytes
//
// with the long length form
//
//   0       1      0
//   1       4      L32      bytes after the length field
//   5      ...     as above from ID
//
// The old layout is the same without the Kind byte. The stream ends at a
// record of ID 255 or at its last byte; a record that runs past the last
// byte fails the check.
//
// Data by kind (what EnumProperties delivers):
//
//   KIND                      STORED                      DELIVERED
//   0, 1, 9, 10, above 13     bytes                       the bytes
//   2, 4, 5                   at least 2 bytes            int16_t, host order, length 2
//   3, 6, 11                  at least 4 bytes            int32_t, host order, length 4
//   7  (length-prefixed)      n, then n bytes             n', then the n' converted bytes
//                                                         (n' = 255 when longer; the
//                                                         delivered length says the truth)
//   8  (C string)             bytes, normally a NUL last  converted: the text before its
//                                                         NUL, converted, and a NUL;
//                                                         copied: the stored bytes
//   12 (rectangle)            four int16 (t, l, b, r)     four int32_t, host order, length 16
//   13 (text)                 bytes                       converted bytes, no NUL
#include "forms/propstream.h"

#include <cstring>
#include <new>

#include "base/bigendian.h"
#include "charset/zqtrans.h"

namespace {

constexpr unsigned char kOldLayoutMark[2] = {0x03, 0xFA};
constexpr size_t kLongFieldSize = 4;
constexpr size_t kWorkBufferStart = 1024;  // grows only for a longer string

bool IsConvertedCharset(tZQCharset cs) { return cs != 0 && cs != ZQUnknownCharset; }

// The smallest data a kind needs; the check refuses a record with less.
size_t MinDataSize(const tPropRecord& r) {
  if (!r.hasKind) return 0;
  switch (r.kind) {
    case dkShort:
    case dkReserved1:
    case dkFloat:
      return 2;
    case dkLong:
    case dkDouble:
    case dkMacDateTime:
      return 4;
    case dkPString:
      return 1;
    case dkRect:
      return 8;
    default:
      return 0;
  }
}

// A 16- or 32-bit value of a record whose kind is numeric.
int32_t RecordNumber(const tPropRecord& r) {
  if (r.len >= 4 && r.kind != dkShort) return int32_t(be::Load32(r.data));
  if (r.len >= 2) return int16_t(be::Load16(r.data));
  return 0;
}

}  // namespace

bool ZQIsOldPropLayout(const unsigned char* p, size_t n) {
  return n >= 2 && p[0] == kOldLayoutMark[0] && p[1] == kOldLayoutMark[1];
}

bool ZQReadPropRecord(const unsigned char* p, size_t n, bool oldLayout, size_t* pos,
                      tPropRecord* record) {
  size_t at = *pos;
  if (at >= n) return false;
  // The length field.
  size_t length = p[at++];
  if (length == 0) {
    if (n - at < kLongFieldSize) return false;
    length = be::Load32(p + at);
    at += kLongFieldSize;
  }
  if (length > n - at) return false;
  const size_t end = at + length;
  // The ID field, inside the record.
  if (at >= end) return false;
  tPropID id = p[at++];
  if (id == 0) {
    if (end - at < kLongFieldSize) return false;
    id = tPropID(be::Load32(p + at));
    at += kLongFieldSize;
  }
  record->id = id;
  record->hasKind = !oldLayout;
  record->kind = dkNone;
  if (!oldLayout) {
    if (at >= end) return false;
    record->kind = p[at++];
  }
  record->data = p + at;
  record->len = end - at;
  *pos = end;
  return true;
}

bool CPropertyStream::LoadFromHandle(ZQHandle h) {
  loaded_ = false;
  if (h == 0) return false;
  size_t size = 0;
  const void* p = ZQLockSized(h, &size);
  if (p == nullptr) return false;
  const bool ok = LoadFromBytes(p, size);
  ZQUnLock(h);
  return ok;
}

bool CPropertyStream::LoadFromBytes(const void* p, size_t n) {
  loaded_ = false;
  if (p == nullptr || n == 0) return false;
  try {
    bytes_.assign(static_cast<const unsigned char*>(p), static_cast<const unsigned char*>(p) + n);
  } catch (const std::bad_alloc&) {
    return false;
  }
  old_ = ZQIsOldPropLayout(bytes_.data(), bytes_.size());
  if (!Check()) {
    bytes_.clear();
    return false;
  }
  loaded_ = true;
  return true;
}

// One pass over the framing: every record whole, every kind's data long
// enough, the lists nested properly. It also finds the first charset
// record, so the charset is known before the strings ahead of it.
bool CPropertyStream::Check() {
  tZQCharset legacy = GetLegacySystemCharset();
  if (legacy == ZQWinRomanCharset) legacy = ZQMacRomanCharset;
  initialCharset_ = legacy;
  bool charsetSeen = false;
  int depth = 0;
  size_t pos = 0;
  const unsigned char* p = bytes_.data();
  const size_t n = bytes_.size();
  while (pos < n) {
    tPropRecord r;
    if (!ZQReadPropRecord(p, n, old_, &pos, &r)) return false;
    if (r.id == kPropStreamEnd) break;
    if (r.len < MinDataSize(r)) return false;
    if (r.hasKind && r.kind == dkPString && size_t(r.data[0]) > r.len - 1) return false;
    if (r.id == kPropListBegin && ++depth > kMaxPropNesting) return false;
    if (r.id == kPropListEnd && --depth < 0) return false;
    if (r.id == kPropCharset && !charsetSeen && !old_ &&
        (r.kind == dkShort || r.kind == dkLong)) {
      charsetSeen = true;
      const int32_t cs = RecordNumber(r);
      if (cs != 0) initialCharset_ = tZQCharset(cs);
    }
  }
  return depth == 0;
}

bool CPropertyStream::Next(size_t* pos, tPropRecord* record) const {
  if (!ZQReadPropRecord(bytes_.data(), bytes_.size(), old_, pos, record)) return false;
  return record->id != kPropStreamEnd;
}

bool CPropertyStream::EnumRecords(bool (*callback)(const tPropRecord&, void*), void* user) const {
  if (!loaded_) return false;
  size_t pos = 0;
  tPropRecord r;
  while (Next(&pos, &r))
    if (!callback(r, user)) break;
  return true;
}

bool CPropertyStream::EnumProperties(tPropCallback callback, void* pUserData) {
  if (!loaded_ || callback == nullptr) return false;
  tZQCharset streamCharset = initialCharset_;
  std::string work;  // the converted string of a record, reused
  std::string converted;
  try {
    work.reserve(kWorkBufferStart);
  } catch (const std::bad_alloc&) {
    return false;
  }
  size_t pos = 0;
  tPropRecord r;
  while (Next(&pos, &r)) {
    unsigned char kind = r.kind;
    const bool convert = IsConvertedCharset(streamCharset) && IsConvertedCharset(callerCharset_);
    // Whether the text of a string kind converts, into `converted`; when
    // not, the stored bytes are delivered.
    converted_ = false;
    auto Convert = [&](const unsigned char* text, size_t len) {
      converted_ = convert && ZQTranslateAll(text, len, streamCharset, callerCharset_,
                                             lNoTranslate, &converted);
      return converted_;
    };
    int16_t n16 = 0;
    int32_t n32[4] = {0, 0, 0, 0};
    const void* data = r.data;
    size_t len = r.len;
    try {
      if (!r.hasKind) {
        kind = dkNone;  // the old layout delivers everything raw
      } else {
        switch (r.kind) {
          case dkShort:
          case dkReserved1:
          case dkFloat:
            n16 = int16_t(be::Load16(r.data));
            data = &n16;
            len = sizeof n16;
            break;
          case dkLong:
          case dkDouble:
          case dkMacDateTime:
            n32[0] = int32_t(be::Load32(r.data));
            data = n32;
            len = sizeof n32[0];
            break;
          case dkRect:
            for (int i = 0; i < 4; ++i) n32[i] = int16_t(be::Load16(r.data + 2 * i));
            data = n32;
            len = sizeof n32;
            break;
          case dkPString:
            if (Convert(r.data + 1, r.data[0])) {
              work.assign(1, char(converted.size() > 255 ? 255 : converted.size()));
              work += converted;
              data = work.data();
              len = work.size();
            } else {
              len = size_t(r.data[0]) + 1;  // the stored string, without any bytes after it
            }
            break;
          case dkCString: {
            const void* nul = std::memchr(r.data, 0, r.len);
            const size_t textLen =
                nul != nullptr ? size_t(static_cast<const unsigned char*>(nul) - r.data) : r.len;
            if (Convert(r.data, textLen)) {
              work.assign(converted);
              work.push_back('\0');
              data = work.data();
              len = work.size();
            }
            break;
          }
          case dkTextHandle:
            if (Convert(r.data, r.len)) {
              work.assign(converted);
              data = work.data();
              len = work.size();
            }
            break;
          default:
            break;  // raw bytes
        }
      }
    } catch (const std::bad_alloc&) {
      return false;
    }
    if (r.id == kPropCharset && r.hasKind && (r.kind == dkShort || r.kind == dkLong)) {
      const int32_t cs = r.kind == dkShort ? n16 : n32[0];
      if (cs != 0) streamCharset = tZQCharset(cs);
    }
    if (callback(r.id, const_cast<void*>(data), len, kind, pUserData) == psForEachSTOP) break;
  }
  return true;
}
