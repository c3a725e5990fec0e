// Test helpers for resource forks: an independent builder of fork bytes,
// memory files over byte strings, and report capture.
//
// The builder writes the layout from its own reading of the format and
// shares no code with src/rez, so the byte-exact tests compare the writer
// against it. It lays the map out as this system's writer does: type count
// at map offset 28, types in order of first appearance, each type's
// references together in the order given, hResource 0.
#ifndef CLIB_TESTS_UNIT_REZ_FORKBUILDER_H_
#define CLIB_TESTS_UNIT_REZ_FORKBUILDER_H_

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/bigendian.h"
#include "base/memfile.h"
#include "base/report.h"
#include "base/zqmemory.h"
#include "rez/rezfmt.h"

namespace rez_test {

typedef std::vector<uint8_t> Bytes;

constexpr uint32_t kSTRL = 0x53545223;  // 'STR#'
constexpr uint32_t kSTR = 0x53545220;   // 'STR '
constexpr uint32_t kJPEG = 0x4A504547;  // 'JPEG'
constexpr uint32_t kZQcs = 0x5A516373;  // 'ZQcs'

struct Rez {
  uint32_t type;
  int16_t id;
  const char* name;  // null: no name
  std::string data;
  uint8_t attrs = 0;
};

inline void Put16(Bytes& b, size_t at, uint16_t v) { be::Store16(&b[at], v); }
inline void Put32(Bytes& b, size_t at, uint32_t v) { be::Store32(&b[at], v); }
inline uint16_t Get16(const Bytes& b, size_t at) { return be::Load16(&b[at]); }
inline uint32_t Get32(const Bytes& b, size_t at) { return be::Load32(&b[at]); }

// Where the parts of a fork lie, read from its header and map header.
struct Layout {
  explicit Layout(const Bytes& b)
      : dataOffset(Get32(b, 0)),
        mapOffset(Get32(b, 4)),
        numTypes(int16_t(Get16(b, mapOffset + 28)) + 1),
        typeList(mapOffset + 30),
        refList(typeList + 8 * numTypes),
        nameList(mapOffset + Get16(b, mapOffset + 26)) {}
  size_t type(int t) const { return typeList + 8 * size_t(t); }
  size_t ref(int r) const { return refList + 12 * size_t(r); }
  size_t dataOffset, mapOffset;
  int numTypes;
  size_t typeList, refList, nameList;
};

// A fork holding `rezzes`: references grouped by type in the order the
// types first appear, keeping the given order within a type. Data blocks
// follow each other from data offset 0 in `dataOrder` (indices into the
// grouped reference list; default: that list's order); names are stored in
// `nameOrder` (indices into `rezzes`; default: the order of `rezzes`).
inline Bytes BuildFork(const std::vector<Rez>& rezzes, std::vector<int> dataOrder = {},
                       std::vector<int> nameOrder = {}) {
  std::vector<uint32_t> types;
  for (const Rez& r : rezzes) {
    bool seen = false;
    for (uint32_t t : types) seen |= t == r.type;
    if (!seen) types.push_back(r.type);
  }
  std::vector<int> refs;  // indices into rezzes, grouped by type
  for (uint32_t t : types)
    for (size_t i = 0; i < rezzes.size(); ++i)
      if (rezzes[i].type == t) refs.push_back(int(i));
  if (dataOrder.empty())
    for (size_t i = 0; i < refs.size(); ++i) dataOrder.push_back(int(i));
  if (nameOrder.empty())
    for (size_t i = 0; i < rezzes.size(); ++i) nameOrder.push_back(int(i));

  Bytes data;
  std::vector<uint32_t> dataAt(rezzes.size(), 0xFFFFFF);
  for (int d : dataOrder) {
    const Rez& r = rezzes[refs[d]];
    dataAt[refs[d]] = uint32_t(data.size());
    Bytes len(4);
    Put32(len, 0, uint32_t(r.data.size()));
    data.insert(data.end(), len.begin(), len.end());
    data.insert(data.end(), r.data.begin(), r.data.end());
  }
  Bytes names;
  std::vector<int> nameAt(rezzes.size(), -1);
  for (int n : nameOrder) {
    if (rezzes[n].name == nullptr) continue;
    nameAt[n] = int(names.size());
    names.push_back(uint8_t(std::strlen(rezzes[n].name)));
    names.insert(names.end(), rezzes[n].name, rezzes[n].name + std::strlen(rezzes[n].name));
  }

  const size_t mapOffset = 256 + data.size();
  const size_t listBytes = 8 * types.size() + 12 * refs.size();
  const size_t mapLen = 30 + listBytes + names.size();
  Bytes fork(mapOffset + mapLen, 0);
  for (size_t at : {size_t(0), mapOffset}) {
    Put32(fork, at, 256);
    Put32(fork, at + 4, uint32_t(mapOffset));
    Put32(fork, at + 8, uint32_t(data.size()));
    Put32(fork, at + 12, uint32_t(mapLen));
  }
  std::copy(data.begin(), data.end(), fork.begin() + 256);
  Put16(fork, mapOffset + 24, 28);
  Put16(fork, mapOffset + 26, uint16_t(30 + listBytes));
  Put16(fork, mapOffset + 28, uint16_t(types.size() - 1));
  size_t at = mapOffset + 30;
  size_t first = 0;
  for (uint32_t t : types) {
    size_t count = 0;
    for (int r : refs) count += rezzes[r].type == t;
    Put32(fork, at, t);
    Put16(fork, at + 4, uint16_t(count - 1));
    Put16(fork, at + 6, uint16_t(2 + 8 * types.size() + 12 * first));
    at += 8;
    first += count;
  }
  for (int r : refs) {
    Put16(fork, at, uint16_t(rezzes[r].id));
    Put16(fork, at + 2, uint16_t(nameAt[r]));
    Put32(fork, at + 4, (uint32_t(rezzes[r].attrs) << 24) | dataAt[r]);
    at += 12;
  }
  std::copy(names.begin(), names.end(), fork.begin() + at);
  return fork;
}

// The empty fork this system creates, written out byte by byte: the header
// {256, 256, 0, 30}, zeros to offset 256, then the 30-byte map: the header
// again, 8 zero bytes, TypeListOffset 28, NameListOffset 30, no types.
inline Bytes EmptyForkBytes() {
  Bytes b(286, 0);
  const uint8_t header[16] = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0x1E};
  std::copy(header, header + 16, b.begin());
  std::copy(header, header + 16, b.begin() + 256);
  const uint8_t tail[6] = {0x00, 0x1C, 0x00, 0x1E, 0xFF, 0xFF};
  std::copy(tail, tail + 6, b.begin() + 280);
  return b;
}

// ---- Handles and memory files --------------------------------------------------

inline ZQHandle HandleOf(const std::string& s) {
  ZQHandle h = 0;
  ZQPtrToHandle(s.data(), &h, s.size());
  return h;
}

inline ZQHandle HandleOf(const Bytes& b) {
  ZQHandle h = 0;
  ZQPtrToHandle(b.data(), &h, b.size());
  return h;
}

inline std::string StringOf(ZQHandle h) {
  std::string s(ZQGetHandleSizeEx(h), '\0');
  size_t n = s.size();
  if (n > 0) ZQHandleToPtr(h, &s[0], &n);
  return s;
}

inline Bytes BytesOf(ZQHandle h) {
  Bytes b(ZQGetHandleSizeEx(h));
  size_t n = b.size();
  if (n > 0) ZQHandleToPtr(h, b.data(), &n);
  return b;
}

// A memory file that owns a copy of `bytes`.
inline CMemFile* MemFileOf(const Bytes& bytes) {
  CMemFile* f = new CMemFile;
  ZQHandle h = HandleOf(bytes);
  f->IByHandle(&h);
  return f;
}

// Opens `bytes` as a fork in a memory file that `rez` then owns; on failure
// the file is deleted here.
inline tRezErr OpenFork(CRezFmt& rez, const Bytes& bytes, bool readOnly = false) {
  CFile* f = MemFileOf(bytes);
  tRezErr err = rez.IByFile(&f, Boolean(readOnly));
  if (f != nullptr) f->Dispose();
  return err;
}

// The bytes of the memory file a fork lives in.
inline Bytes FileBytes(const CRezFmt& rez) {
  CMemFile* f = static_cast<CMemFile*>(rez.GetFile());
  return f != nullptr ? BytesOf(f->GetHandle()) : Bytes();
}

// A length-prefixed copy of a C string.
struct PStr {
  explicit PStr(const char* s) {
    size_t n = std::strlen(s);
    b[0] = uint8_t(n);
    std::memcpy(b + 1, s, n);
  }
  const unsigned char* p() const { return b; }
  unsigned char b[256];
};

inline std::string FromPStr(const unsigned char* p) { return std::string(p + 1, p + 1 + p[0]); }

// ---- Report capture ---------------------------------------------------------------

inline std::vector<std::string>& Captured() {
  static std::vector<std::string> lines;
  return lines;
}

inline void CaptureReport(const char* format, va_list args) {
  char text[8000];
  va_list copy;
  va_copy(copy, args);
  std::vsnprintf(text, sizeof text, format, copy);
  va_end(copy);
  Captured().push_back(text);
}

}  // namespace rez_test

#endif  // CLIB_TESTS_UNIT_REZ_FORKBUILDER_H_
