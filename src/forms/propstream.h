// Property streams: the serialised records of the server's form resources
// (and of other property data), read one record at a time.
//
// A stream is a sequence of records, all numbers big-endian (the layout is
// drawn above the reader in propstream.cc):
//
//   length L   1 byte; 0 means a 4-byte length follows instead. L counts the
//              bytes after the length field.
//   ID         1 byte; 0 means a 4-byte ID follows instead (tPropID).
//   kind       1 byte, tPropDataKind (absent in the old layout).
//   data       the rest of the L bytes.
//
// A stream whose first two bytes are 03 FA (a 3-byte record of property 250,
// an object start) is in the old layout: its records carry no kind byte and
// every record is delivered raw with kind 0. Property 255 ends a stream;
// 251 and 252 open and close a nested list; 38 sets the charset of the
// strings that follow.
//
// Loading checks the whole stream before anything is delivered: every
// record lies inside the stream, every ID and kind byte inside its record,
// every number and string inside its data, and the nested lists close in
// order, at most kMaxPropNesting deep. A stream that fails a check does not
// load, so a caller answers its fallback whatever part of the stream it
// wanted.
//
// Strings (kinds 7, 8 and 13) are delivered in the caller's charset
// (UTF-8), converted whole from the stream's charset; numbers in host order.
//
// Thread safety: an object belongs to one caller at a time; distinct
// objects share nothing.
#ifndef CLIB_FORMS_PROPSTREAM_H_
#define CLIB_FORMS_PROPSTREAM_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/zqmemory.h"
#include "base/zqtypes.h"
#include "charset/charset.h"

typedef tINT32 tPropID;

enum tPropDataKind : unsigned char {
  dkNone = 0,
  dkChar = 1,
  dkShort = 2,
  dkLong = 3,
  dkReserved1 = 4,
  dkFloat = 5,
  dkDouble = 6,
  dkPString = 7,
  dkCString = 8,
  dkZQHandle = 9,
  dkStringClass = 10,
  dkMacDateTime = 11,
  dkRect = 12,
  dkTextHandle = 13,
};

// Property IDs with a meaning of their own to the stream.
constexpr tPropID kPropCharset = 38;
constexpr tPropID kPropObject = 250;      // data: the object's 16-bit class ID
constexpr tPropID kPropListBegin = 251;
constexpr tPropID kPropListEnd = 252;
constexpr tPropID kPropVersion = 253;     // a fresh stream starts with version 2
constexpr tPropID kPropStreamEnd = 255;   // never delivered

// Deepest nesting of lists a stream may hold.
constexpr int kMaxPropNesting = 64;

// What a callback answers.
enum : int { psForEachContinue = 0, psForEachSTOP = 1 };

// Called for each record in order. `pPropData` holds `len` bytes, valid for
// the call only.
typedef int (*tPropCallback)(tPropID PropID, void* pPropData, size_t len,
                             unsigned char PropDataKind, void* pUserData);

// One record as stored.
struct tPropRecord {
  tPropID id = 0;
  bool hasKind = false;  // false in the old layout
  unsigned char kind = 0;
  const unsigned char* data = nullptr;
  size_t len = 0;
};

class CPropertyStream {
 public:
  CPropertyStream() = default;
  CPropertyStream(const CPropertyStream&) = delete;
  CPropertyStream& operator=(const CPropertyStream&) = delete;

  // Copies the bytes of a resource (loading them first if purged), checks
  // them and finds the stream's charset. False, with nothing loaded, for a
  // null or empty handle, a stream that fails a check, or no memory.
  bool LoadFromHandle(ZQHandle h);
  // The same over bytes the caller holds.
  bool LoadFromBytes(const void* p, size_t n);

  bool IsOldLayout() const { return old_; }
  // The charset of the strings before the stream's first property 38, which
  // becomes the charset of the whole stream if it names one: the legacy
  // system charset (1252 taken as 10000) unless a property 38 said
  // otherwise. Set by loading.
  tZQCharset InitialCharset() const { return initialCharset_; }
  // The charset strings are delivered in; UTF-8 unless changed.
  void SetCallerCharset(tZQCharset cs) { callerCharset_ = cs; }

  // Delivers every record up to the end record or the end of the bytes, as
  // the file header describes, until the callback answers psForEachSTOP.
  // False when a record could not be delivered (no memory): the walk ends
  // there, as if the stream ended.
  bool EnumProperties(tPropCallback callback, void* pUserData);
  // Whether the string record being delivered (during a callback) was
  // converted, rather than delivered as stored.
  bool Converted() const { return converted_; }

  // Every record as stored, without conversion (for tools that show a
  // stream as it is written).
  bool EnumRecords(bool (*callback)(const tPropRecord& record, void* user), void* user) const;

 private:
  // The record at *pos; advances *pos. False at the end record or the end.
  // REQUIRES: the stream was checked.
  bool Next(size_t* pos, tPropRecord* record) const;
  bool Check();

  std::vector<unsigned char> bytes_;
  bool old_ = false;
  bool loaded_ = false;
  bool converted_ = false;
  tZQCharset initialCharset_ = ZQUnknownCharset;
  tZQCharset callerCharset_ = ZQUTF8Charset;
};

// Reads a record's bytes as the stream stores them: the record at `pos` of
// [p, p + n), or false when it does not lie whole inside. Shared by the
// checker and the walk.
bool ZQReadPropRecord(const unsigned char* p, size_t n, bool oldLayout, size_t* pos,
                      tPropRecord* record);

// Whether a stream's first bytes mark the old layout (03 FA).
bool ZQIsOldPropLayout(const unsigned char* p, size_t n);

#endif  // CLIB_FORMS_PROPSTREAM_H_
