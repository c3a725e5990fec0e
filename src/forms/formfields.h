// The searches over a form's property stream: a field and what it holds,
// the title of a tab page, a field's enumeration, the form's title.
//
// A form stream is a sequence of objects; each starts with property 250
// (its class ID) and holds its properties until the next 250. The
// properties read here:
//
//   ID    READ AS               MEANING
//   250   number                object start; the class ID
//   1     number                field ID (compared as a signed 16-bit value)
//   3     number                Attrs
//   113   number                Attrs2
//   11    dkShort or dkLong     default value
//   85    number                default value
//   95    number                include time (date fields)
//   25    string                title
//   10    string                enumeration text
//   119   string                script
//   9     dkTextHandle          static text
//   251   -                     nested list begins
//   252   -                     nested list ends
//
// A number is a record of 2 bytes (signed 16-bit) or of at least 4 (32-bit):
// numbers written as 32-bit values that fit 16 bits are stored as 16-bit
// ones, and a reader takes either. Old-layout streams deliver their data
// raw; their numbers are read big-endian, as every stream stores them.
//
// A string is the record's text: the bytes after the length byte for a
// length-prefixed string (kind 7), and the bytes before the first NUL for
// any other kind. A title delivered raw by an old-layout stream is
// length-prefixed too, as the server writes titles.
//
// The searches stop as soon as their answer is complete: at the next
// object's start, or at the wanted title or enumeration.
#ifndef CLIB_FORMS_FORMFIELDS_H_
#define CLIB_FORMS_FORMFIELDS_H_

#include <cstdint>
#include <optional>
#include <string>

#include "forms/propstream.h"

// Field classes (the class ID of the object that holds a field).
enum : int {
  kClassTabControl = 63,
  kClassTabPage = 66,
};

// What the field search finds. The strings are absent (not empty) when the
// field has no such property.
struct tFieldData {
  bool FoundIt = false;
  int ClassID = 0;
  int FieldID = 0;
  int Index = 0;    // tab page or item number asked for
  int DataLen = 0;  // delivered length of the last string captured
  int32_t DefaultValue = 0;
  int32_t Attrs = 0;
  int32_t Attrs2 = 0;
  int32_t IncludeTime = 0;
  int TabCounts = 0;  // nesting depth while searching tab pages
  std::optional<std::string> pTitle;
  std::optional<std::string> pEnum;
  std::optional<std::string> pText;
  std::optional<std::string> pEnumVals;
  std::optional<std::string> pScript;
};

// Runs the field search for fd->FieldID with fd->Index over `stream`; for a
// tab control it runs on as the tab-title search and leaves the title of
// the page asked for (Index 1 the first page, 0 the control's own title) in
// pTitle. False when the walk could not finish (no memory).
bool ZQFindField(CPropertyStream* stream, tFieldData* fd);

// The first title of the stream (property 25), in the caller's charset when
// the stream converted it. `converted` says whether it did: an old-layout
// stream, one whose charset is unknown, or one whose charset has no
// translation delivers its text as stored.
// False when the form has no title.
bool ZQFindFormTitle(CPropertyStream* stream, std::string* title, bool* converted);

// The enumeration text of field `FieldID`: the first property 10 after the
// field's ID within the same object. False when there is none.
bool ZQFindEnumeration(CPropertyStream* stream, int FieldID, std::string* text);

#endif  // CLIB_FORMS_FORMFIELDS_H_
