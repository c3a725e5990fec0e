// The searches over form streams (see formfields.h).
#include "forms/formfields.h"

#include <cstring>
#include <new>

#include "base/bigendian.h"

namespace {

// The property IDs these searches read; formfields.h gives how each one is read and what it holds.
enum : tPropID {
  kPropFieldID = 1,
  kPropAttrs = 3,
  kPropStaticText = 9,
  kPropEnumeration = 10,
  kPropDefault = 11,
  kPropTitle = 25,
  kPropDefault2 = 85,
  kPropIncludeTime = 95,
  kPropAttrs2 = 113,
  kPropScript = 119,
};

// A number of 16 or 32 bits; false for a record that holds none.
bool Number(const void* data, size_t len, unsigned char kind, int32_t* out) {
  // A raw record of exactly 2 bytes is sign-extended through int16_t, so bytes FF FE give -2. A
  // record of 4 or more bytes gives its first 4 as a 32-bit value. A record of 1 or 3 bytes holds
  // no number.
  const auto* p = static_cast<const unsigned char*>(data);
  switch (kind) {
    case dkNone:  // raw data, stored big-endian
    case dkChar:
      if (len == 2) *out = int16_t(be::Load16(p));
      else if (len >= 4) *out = int32_t(be::Load32(p));
      else return false;
      return true;
    case dkShort:
    case dkReserved1:
    case dkFloat:
    case dkLong:
    case dkDouble:
    case dkMacDateTime:
      // These kinds are copied in host order, not swapped. memcpy avoids assuming the record is
      // aligned. A 2-byte value is sign-extended as in the raw case.
      if (len == 2) {
        int16_t v;
        std::memcpy(&v, p, sizeof v);
        *out = v;
      } else {  // 4: the stream delivers these kinds as 2 or 4 bytes
        int32_t v;
        std::memcpy(&v, p, sizeof v);
        *out = v;
      }
      return true;
    // Any other kind holds no number, so callers leave the field they would have set untouched.
    default:
      return false;
  }
}

// The text of a string record (see the header). `raw` marks an old-layout
// title, which is length-prefixed though delivered raw.
std::string Text(const void* data, size_t len, unsigned char kind, bool lengthPrefixedWhenRaw) {
  const auto* p = static_cast<const char*>(data);
  if (kind == dkPString || (kind == dkNone && lengthPrefixedWhenRaw)) {
    // An empty length-prefixed record has no length byte at all.
    if (len == 0) return std::string();
    // The delivered length is the truth: a converted string longer than
    // 255 bytes keeps a length byte of 255. A raw byte that claims more
    // than the record holds is cut to the record.
    size_t n = len - 1;
    // For a raw record of 10 bytes whose length byte says 4, the text is 4 bytes. If the byte says
    // 200, the text is the 9 bytes that follow it. A converted dkPString ignores its length byte.
    if (kind == dkNone && size_t(static_cast<const unsigned char*>(data)[0]) < n)
      n = static_cast<const unsigned char*>(data)[0];
    return std::string(p + 1, n);
  }
  // Every other kind reads up to the first NUL, or the whole record when it has none.
  const void* nul = std::memchr(p, 0, len);
  return std::string(p, nul != nullptr ? size_t(static_cast<const char*>(nul) - p) : len);
}

// The tab-title search, once the tab control's ID has been found.
int FindTabTitleCB(tPropID id, const void* data, size_t len, unsigned char kind,
                   tFieldData* fd) {
  // At depth 0, each tab page's object start lowers Index. With Index 2, the title read after the
  // second page starts is kept. Index 0 keeps a title met before any page starts.
  if (fd->TabCounts < 1) {
    int32_t value = 0;
    if (id == kPropObject && Number(data, len, kind, &value)) {
      if (int16_t(value) == kClassTabPage) --fd->Index;
      else if (int16_t(value) == kClassTabControl) ++fd->TabCounts;
    } else if (id == kPropTitle && fd->Index == 0) {
      fd->pTitle = Text(data, len, kind, true);
      // DataLen holds the delivered record length, not the size of the decoded text.
      fd->DataLen = int(len);
      return psForEachSTOP;
    }
  } else if (id == kPropListBegin) {
    // While TabCounts is positive, object starts are ignored and only the list markers change the
    // depth.
    ++fd->TabCounts;
  } else if (id == kPropListEnd) {
    --fd->TabCounts;
  }
  return psForEachContinue;
}

// Until the field is found, every object start records its class ID. So when the ID matches,
// ClassID is the class of the object that holds the field. IDs compare as 16-bit values, so a
// FieldID of 65537 matches a stored 1.
int FindStaticFieldCB(tPropID id, void* data, size_t len, unsigned char kind, void* user) {
  auto* fd = static_cast<tFieldData*>(user);
  int32_t value = 0;
  if (!fd->FoundIt) {
    if (id == kPropObject && Number(data, len, kind, &value)) fd->ClassID = int16_t(value);
    else if (id == kPropFieldID && Number(data, len, kind, &value) &&
             int16_t(value) == int16_t(fd->FieldID))
      fd->FoundIt = true;
    return psForEachContinue;
  }
  // For a tab control, the rest of the walk is the tab-title search; none of the properties below
  // are collected for it.
  if (fd->ClassID == kClassTabControl) return FindTabTitleCB(id, data, len, kind, fd);
  switch (id) {
    // The next object's start ends the field's properties, so the walk stops there.
    case kPropObject:
      return psForEachSTOP;
    case kPropAttrs:
      if (Number(data, len, kind, &value)) fd->Attrs = value;
      break;
    case kPropAttrs2:
      if (Number(data, len, kind, &value)) fd->Attrs2 = value;
      break;
    case kPropDefault:
      // Property 11 counts only in the two numeric kinds, while 85 takes any number. When both
      // appear, the later one in the stream wins.
      if ((kind == dkShort || kind == dkLong) && Number(data, len, kind, &value))
        fd->DefaultValue = value;
      break;
    case kPropDefault2:
      if (Number(data, len, kind, &value)) fd->DefaultValue = value;
      break;
    case kPropIncludeTime:
      if (Number(data, len, kind, &value)) fd->IncludeTime = value;
      break;
    case kPropTitle:
      fd->pTitle = Text(data, len, kind, true);
      fd->DataLen = int(len);
      break;
    case kPropEnumeration:
      fd->pEnum = Text(data, len, kind, false);
      fd->DataLen = int(len);
      break;
    case kPropScript:
      fd->pScript = Text(data, len, kind, false);
      fd->DataLen = int(len);
      break;
    case kPropStaticText:
      // Static text is taken only from a text-handle record; other kinds of property 9 are
      // skipped.
      if (kind == dkTextHandle) {
        fd->pText = Text(data, len, kind, false);
        fd->DataLen = int(len);
      }
      break;
    default:
      break;
  }
  return psForEachContinue;
}

// State of ZQFindFormTitle. `stream` is kept so the callback can ask whether the title it saw was
// converted.
struct tTitleSearch {
  const CPropertyStream* stream;
  std::string* title;
  bool found = false;
  bool converted = false;
};

int FindTitleCB(tPropID id, void* data, size_t len, unsigned char kind, void* user) {
  if (id != kPropTitle) return psForEachContinue;
  auto* search = static_cast<tTitleSearch*>(user);
  *search->title = Text(data, len, kind, true);
  search->found = true;
  // Converted() is read when the title is delivered, so the flag describes that very record.
  search->converted = search->stream->Converted();
  return psForEachSTOP;
}

// tGetEnumData, less what its callers keep themselves.
struct tGetEnumData {
  bool FoundIt = false;  // the field's ID was seen
  int FieldID = 0;
  std::string* pData;
  bool found = false;    // its enumeration too
};

// Only the first enumeration after the field's ID is taken. An object start before one ends the
// walk with found still false.
int FindEnumerationFieldCB(tPropID id, void* data, size_t len, unsigned char kind, void* user) {
  auto* search = static_cast<tGetEnumData*>(user);
  int32_t value = 0;
  if (!search->FoundIt) {
    if (id == kPropFieldID && Number(data, len, kind, &value) &&
        int16_t(value) == int16_t(search->FieldID))
      search->FoundIt = true;
    return psForEachContinue;
  }
  if (id == kPropObject) return psForEachSTOP;  // the field's object ended without one
  if (id != kPropEnumeration) return psForEachContinue;
  *search->pData = Text(data, len, kind, false);
  search->found = true;
  return psForEachSTOP;
}

}  // namespace

bool ZQFindField(CPropertyStream* stream, tFieldData* fd) {
  try {
    // The walk's own result is passed on. A failed allocation while copying a string in the
    // callback ends as false. Callers must still check fd->FoundIt, since a walk that finishes
    // without the field also returns true.
    return stream->EnumProperties(FindStaticFieldCB, fd);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool ZQFindFormTitle(CPropertyStream* stream, std::string* title, bool* converted) {
  title->clear();
  *converted = false;
  tTitleSearch search{stream, title};
  try {
    // A walk that fails makes this false even when a title was already captured.
    if (!stream->EnumProperties(FindTitleCB, &search)) return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
  *converted = search.converted;
  return search.found;
}

bool ZQFindEnumeration(CPropertyStream* stream, int FieldID, std::string* text) {
  text->clear();
  tGetEnumData search;
  search.FieldID = FieldID;
  search.pData = text;
  try {
    if (!stream->EnumProperties(FindEnumerationFieldCB, &search)) return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
  // True only when property 10 followed the field's ID inside its own object.
  return search.found;
}
