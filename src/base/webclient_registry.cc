#include "base/webclient_registry.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "base/debuglog.h"

namespace {

constexpr size_t kEntrySize = sizeof(tSessIDEntry);

tUINT64 KeyOf(const tSessIDEntry& e) {
  return (static_cast<tUINT64>(e.timestamp) << 32) | e.random;
}

// The value of each byte as a hexadecimal digit, 0xFF for the others.
struct HexTable {
  unsigned char value[256];
  constexpr HexTable() : value() {
    for (int c = 0; c < 256; ++c) value[c] = 0xFF;
    for (int c = '0'; c <= '9'; ++c) value[c] = static_cast<unsigned char>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) value[c] = static_cast<unsigned char>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c) value[c] = static_cast<unsigned char>(c - 'A' + 10);
  }
};
constexpr HexTable kHex;


// Reads 1*HEXDIG at *p into *value, advancing *p. False when there is no
// digit or the value exceeds 32 bits. Leading zeros are skipped first, so at
// most eight significant digits follow and the sum cannot overflow.
bool ReadHex32(const char** p, tUINT32* value) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(*p);
  const unsigned char* start = s;
  while (*s == '0') ++s;
  tUINT32 v = 0;
  int n = 0;
  for (unsigned d; n < 8 && (d = kHex.value[s[n]]) != 0xFF; ++n) v = (v << 4) | d;
  s += n;
  if (kHex.value[*s] != 0xFF) return false;  // a ninth significant digit
  if (s == start) return false;
  *value = v;
  *p = reinterpret_cast<const char*>(s);
  return true;
}

// Reads exactly eight hexadecimal digits at p (the first the most
// significant) into *value; false when a byte is not a digit. The eight are
// checked and converted together, eight bytes in a 64-bit word.
bool ReadHex8(const char* p, tUINT32* value) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  constexpr tUINT64 k01 = 0x0101010101010101ull;  // a byte value in every byte
  constexpr tUINT64 kHigh = k01 * 0x80;
  tUINT64 x;
  std::memcpy(&x, p, 8);  // p[0] in the low byte
  if ((x & kHigh) != 0) return false;
  // Every byte is below 0x80, so no sum carries into the next byte: the high
  // bit of a byte of x + (0x80 - lo) is set when the byte is at least lo,
  // that of x + (0x7F - hi) when it is above hi.
  const tUINT64 digit = (x + k01 * (0x80 - '0')) & ~(x + k01 * (0x7F - '9'));
  const tUINT64 folded = x | k01 * 0x20;  // 'A'-'F' to 'a'-'f'; digits stay
  const tUINT64 letter = (folded + k01 * (0x80 - 'a')) & ~(folded + k01 * (0x7F - 'f'));
  if (((digit | letter) & kHigh) != kHigh) return false;
  // A digit is worth its low four bits, a letter its low four bits + 9.
  tUINT64 n = (x & k01 * 0x0F) + ((letter & kHigh) >> 7) * 9;
  // Pairs of nibbles into bytes, bytes into 16 bits, 16 bits into 32.
  n = ((n << 4) | (n >> 8)) & 0x00FF00FF00FF00FFull;
  n = ((n << 8) | (n >> 16)) & 0x0000FFFF0000FFFFull;
  n = ((n << 16) | (n >> 32)) & 0xFFFFFFFFull;
  *value = static_cast<tUINT32>(n);
  return true;
#else
  const unsigned char* s = reinterpret_cast<const unsigned char*>(p);
  tUINT32 v = 0;
  unsigned bad = 0;
  for (int i = 0; i < 8; ++i) {
    const unsigned d = kHex.value[s[i]];
    bad |= d;
    v = (v << 4) | (d & 0x0F);
  }
  if ((bad & 0xF0) != 0) return false;
  *value = v;
  return true;
#endif
}

}  // namespace

tUINT64 HashCB(const void* pData, size_t nData, void* pUserContext, tHashTableOperation op) {
  if (nData != kEntrySize) return 0;
  tSessIDEntry e;
  std::memcpy(&e, pData, kEntrySize);
  return KeyOf(e);
}

bool CompareCB(const void* pData1, size_t nData1, const void* pData2, size_t nData2,
               void* pUserContext, tHashTableOperation op) {
  if (nData1 != kEntrySize || nData2 != kEntrySize) return false;
  tSessIDEntry a, b;
  std::memcpy(&a, pData1, kEntrySize);
  std::memcpy(&b, pData2, kEntrySize);
  return a.timestamp == b.timestamp && a.random == b.random;  // pyObj is the value
}

bool EncodeSessID(const tSessIDEntry& entry, char* SessID, size_t MaxID) {
  if (SessID == nullptr || MaxID == 0) return false;
  SessID[0] = '\0';
  char id[kMaxSessIDLength + 1];
  const int n = std::snprintf(id, sizeof id, "%x-%x", static_cast<unsigned>(entry.random),
                              static_cast<unsigned>(entry.timestamp));
  if (n < 0 || static_cast<size_t>(n) >= MaxID) return false;
  std::memcpy(SessID, id, static_cast<size_t>(n) + 1);
  return true;
}

bool DecodeSessID(const char* SessID, tSessIDEntry* entry) {
  if (SessID == nullptr || entry == nullptr) return false;
  const char* p = SessID;
  tUINT32 random, timestamp;
  if (!ReadHex32(&p, &random) || *p++ != '-' || !ReadHex32(&p, &timestamp) || *p != '\0')
    return false;
  entry->random = random;
  entry->timestamp = timestamp;
  return true;
}

bool DecodeSessID(const char* SessID, size_t length, tSessIDEntry* entry) {
  if (SessID == nullptr || entry == nullptr) return false;
  // Seven IDs in eight are written with eight digits on each side.
  if (length == kMaxSessIDLength && SessID[8] == '-') {
    tUINT32 random, timestamp;
    if (!ReadHex8(SessID, &random) || !ReadHex8(SessID + 9, &timestamp)) return false;
    entry->random = random;
    entry->timestamp = timestamp;
    return true;
  }
  return DecodeSessID(SessID, entry);
}

void* PyHashTableCreate(size_t Size, int Max) {
  if (Max < 0) return nullptr;
  return new (std::nothrow)
      CHashTable(Size, static_cast<tUINT64>(Max), 100, HashCB, CompareCB, nullptr);
}

void PyHashTableDispose(void* HashTable) { delete static_cast<CHashTable*>(HashTable); }

Boolean PyHashTableAdd(void* HashTable, void* pyObj, char* SessID, size_t MaxID) {
  if (HashTable == nullptr || SessID == nullptr || MaxID == 0) return false;
  CHashTable* table = static_cast<CHashTable*>(HashTable);
  SessID[0] = '\0';
  if (MaxID < kMaxSessIDLength + 1) return false;  // an ID must never come back cut short

  // Both numbers come from the kernel's generator: an ID is the only thing a
  // browser shows to claim its session, so it must not be guessable. A key
  // equal to a live one would make Add replace the other session's entry
  // (and hand this caller that session), so a key already in use is drawn
  // again. With 64 random bits that practically never happens; the bound
  // only keeps a broken generator from looping forever.
  tSessIDEntry entry = {0, 0, pyObj};
  bool fresh = false;
  for (int attempt = 0; attempt < kSessIDDrawAttempts && !fresh; ++attempt) {
    if (!ZQSecureRandom32(&entry.random) || !ZQSecureRandom32(&entry.timestamp)) return false;
    fresh = !table->KeyExists(&entry, kEntrySize);
  }
  if (!fresh) return false;
  // Written before the entry is stored, so that a stored entry always has
  // its ID handed out (the caller drops its reference on failure).
  char id[kMaxSessIDLength + 1];
  if (!EncodeSessID(entry, id, sizeof id) || !table->Add(&entry, kEntrySize)) return false;
  std::memcpy(SessID, id, std::strlen(id) + 1);
  return true;
}

void* PyHashTableGet(void* HashTable, const char* SessID) {
  if (HashTable == nullptr || SessID == nullptr) return nullptr;
  tSessIDEntry key = {0, 0, nullptr};
  if (!DecodeSessID(SessID, &key)) {
    DebugLogf("PyHashTableGet: invalid id '%s'", SessID);
    return nullptr;
  }
  return PyHashTableGetEntry(HashTable, key);
}

void* PyHashTableGetEntry(void* HashTable, const tSessIDEntry& key) {
  if (HashTable == nullptr) return nullptr;
  // The record is read in place: only its object pointer is copied out.
  size_t size = 0;
  const void* record =
      static_cast<const CHashTable*>(HashTable)->LookupPtr(&key, kEntrySize, &size);
  if (record == nullptr || size != kEntrySize) return nullptr;
  void* pyObj = nullptr;
  std::memcpy(&pyObj, static_cast<const unsigned char*>(record) + offsetof(tSessIDEntry, pyObj),
              sizeof pyObj);
  return pyObj;
}

Boolean PyHashTableRemove(void* HashTable, const char* SessID) {
  if (HashTable == nullptr || SessID == nullptr) return false;
  tSessIDEntry key = {0, 0, nullptr};
  if (!DecodeSessID(SessID, &key)) {
    DebugLogf("PyHashTableRemove: decode of '%s' failed", SessID);
    return false;
  }
  return PyHashTableRemoveEntry(HashTable, key);
}

Boolean PyHashTableRemoveEntry(void* HashTable, const tSessIDEntry& key) {
  if (HashTable == nullptr) return false;
  CHashTable* table = static_cast<CHashTable*>(HashTable);
  if (!table->KeyExists(&key, kEntrySize)) return false;
  return table->Remove(&key, kEntrySize);
}
