// The web-client registry: the native core beneath the module's SetSelfID,
// GetWebClient and RemoveWebClient.
//
// The host keeps one object per signed-in browser session and finds it again
// by the session ID the browser sends back. PyHashTableAdd stores an object
// under a fresh ID and writes the ID; PyHashTableGet and PyHashTableRemove
// find and drop it by that ID. The objects are opaque pointers here: the
// registry never dereferences them and keeps no references; the module's glue
// counts references and keeps UserCount.
//
// IDs. An entry's key is two 32-bit numbers, `random` and `timestamp`, both
// drawn from the kernel's generator (zqrandom.h), because an ID is a bearer
// key: whoever presents it gets the session. (The field `timestamp` keeps its
// name from the days it held the tick count; it carries no time now.) An ID
// is written "%x-%x", random first, lowercase without leading zeros, at most
// 17 characters. An ID is read back strictly:
//
//   id     = number "-" number          nothing before, between or after
//   number = 1*HEXDIG                   0-9, a-f, A-F; leading zeros allowed;
//                                       value at most 0xFFFFFFFF
//
// so "0x1-2", " 1-2", "+1-2", "1-2 " and "1-2-3" are refused. IDs match by
// value: "00ab-0c" finds the entry issued as "ab-c".
//
// Thread safety: none inside. The caller holds a lock around every call: the
// write lock for create, add and remove, the read lock (shared) for get.
#ifndef CLIB_BASE_WEBCLIENT_REGISTRY_H_
#define CLIB_BASE_WEBCLIENT_REGISTRY_H_

#include <cstddef>

#include "base/hashtable.h"
#include "base/zqrandom.h"
#include "base/zqtypes.h"

// The record stored per session; (timestamp, random) is the key, pyObj the
// value.
struct tSessIDEntry {
  tZQTick timestamp;
  tUINT32 random;
  void* pyObj;
};
static_assert(sizeof(tSessIDEntry) == 16, "the registry stores 16-byte records");

// The longest ID written, without the terminator: "ffffffff-ffffffff".
constexpr size_t kMaxSessIDLength = 17;
// Fresh keys drawn before PyHashTableAdd gives up on finding an unused one.
constexpr int kSessIDDrawAttempts = 8;

// A new, empty registry: a CHashTable of records up to `Size` bytes stored
// inline and `Max` + 1 buckets in its first array. Null when it cannot be
// allocated or `Max` is negative.
void* PyHashTableCreate(size_t Size, int Max);
// Frees the registry (not the objects registered in it). Null is ignored.
void PyHashTableDispose(void* HashTable);

// Registers `pyObj` under a new ID and writes the ID into SessID (MaxID bytes
// with the terminator). SessID is made the empty string first and stays so on
// failure: no table (then SessID is left untouched), MaxID too small for an
// ID (kMaxSessIDLength + 1 is always enough), the kernel's generator failing,
// no unused key found, or memory running out.
Boolean PyHashTableAdd(void* HashTable, void* pyObj, char* SessID, size_t MaxID);
// The object registered under SessID, or null. An ID that does not decode is
// logged ("PyHashTableGet: invalid id '<id>'", cut at 255 bytes) through
// DebugLog; a null ID finds nothing and is not logged.
void* PyHashTableGet(void* HashTable, const char* SessID);
// Drops the entry of SessID; true when there was one. An ID that does not
// decode is logged ("PyHashTableRemove: decode of '<id>' failed", cut at 255
// bytes); a null ID removes nothing and is not logged.
Boolean PyHashTableRemove(void* HashTable, const char* SessID);
// The same for a key decoded already (DecodeSessID), for callers that check
// an ID before taking their lock; nothing is logged.
void* PyHashTableGetEntry(void* HashTable, const tSessIDEntry& key);
Boolean PyHashTableRemoveEntry(void* HashTable, const tSessIDEntry& key);

// The table's callbacks: a record's key is (timestamp << 32) | random; two
// records are the same entry when both are 16 bytes with the same key.
tUINT64 HashCB(const void* pData, size_t nData, void* pUserContext, tHashTableOperation op);
bool CompareCB(const void* pData1, size_t nData1, const void* pData2, size_t nData2,
               void* pUserContext, tHashTableOperation op);

// Writes the ID of `entry` into SessID ("%x-%x", random, timestamp). False,
// leaving SessID empty (when MaxID > 0), when it does not fit in MaxID bytes.
bool EncodeSessID(const tSessIDEntry& entry, char* SessID, size_t MaxID);
// Reads an ID (see the grammar above) into entry->random and
// entry->timestamp. False when it does not decode; *entry is then unchanged.
bool DecodeSessID(const char* SessID, tSessIDEntry* entry);
// The same for an ID of `length` bytes known to hold no NUL (SessID[length]
// is the terminator): the common 17-byte form is read without a loop, every
// other one as above.
bool DecodeSessID(const char* SessID, size_t length, tSessIDEntry* entry);

#endif  // CLIB_BASE_WEBCLIENT_REGISTRY_H_
