// Forms: the answers the host asks of the server's form resources: a
// form's title, the HTML fragment of one field, a field's enumeration text
// and a field's default value as JSON.
//
// A form with ID FormID is the resource 'QVuf' FormID of the given file or,
// when there is none, 'QVft' FormID; only that file is searched. Its data is
// a property stream (propstream.h) whose objects are the form's fields
// (formfields.h).
//
// The four resource-file functions take the handle of rezfile.h. Results are
// NUL-terminated UTF-8 strings from malloc, freed by the caller with free();
// null means no answer: a null handle, no such field where the function
// answers null for it, a stream that fails the reader's checks, or no
// memory. Each result is whole: nothing is cut to a fixed buffer (the
// caller's attribute and class texts are cut to 253 bytes at a character
// boundary, and a formatted title to 255 bytes likewise).
//
// The fragments are page templates that the host renders later, with
// `${...}` placeholders and the texts of the server's own form inserted as
// stored (not escaped). The default value is a JSON object; its text is
// JSON-escaped so that the object always parses.
//
// Thread safety: each call reads its own copy of the form; calls on one
// handle are serialised by the caller, as for every function of rezfile.h.
#ifndef CLIB_FORMS_FORMS_H_
#define CLIB_FORMS_FORMS_H_

#include <string>

#include "charset/charset.h"
#include "forms/propstream.h"

// Form resources.
constexpr tINT32 kFormUserType = tINT32(ZQFourCC('Q', 'V', 'u', 'f'));
constexpr tINT32 kFormType = tINT32(ZQFourCC('Q', 'V', 'f', 't'));

// The longest attribute or class text of a fragment, with its space.
constexpr size_t kMaxFragmentAttributeBytes = 254;
// The longest formatted title.
constexpr size_t kMaxFormattedTitleBytes = 255;

// The form's title (its first property 25): "" when the form or its title is
// missing. With UseFormat non-zero the title is formatted with the template
// of string 16 of 'STR#' 141 ("^0 ^1" when missing), ^0 standing for string
// 16 of 'STR#' 6062 ("New" when missing) and ^1 for the title.
char* GetFormTitle(void* rezFileHandle, int FormID, int UseFormat);

// The HTML fragment of field FieldID. TabOrItemID selects a tab page's
// title (tab controls), an option (drop-down lists: 0 all, n the n-th,
// -1 the options alone, -2 an empty option and then all) or the check box's
// text alone (non-zero). QuoteType 2 turns every ' of the result into ".
// Null when FormID or FieldID is 0 or the field is missing; "" for a field
// of a class without a fragment.
char* GetFormString(void* rezFileHandle, int FormID, int FieldID, int TabOrItemID, int QuoteType,
                    const char* pAttribute, const char* pClass);

// UseEnum 1: the text of item EnumVal (from 0, separators counted) of the
// field's enumeration; otherwise the whole enumeration text. "" when the
// form, field, enumeration or item is missing.
char* GetEnumerationString(void* rezFileHandle, int FormID, int FieldID, int UseEnum,
                           int EnumVal);

// The field's default as JSON: {"t":TEXT,"v":VALUE} (see forms.cc). Null
// when FormID or FieldID is 0 or the field is missing.
char* GetDefaultFieldValue(void* rezFileHandle, int FormID, int FieldID, int FieldIndex);

// ---- The same answers over a loaded stream (the tests and fuzz targets
// call these). Each returns false for no answer.

// The words of a formatted title, in UTF-8.
struct tFormTitleWords {
  std::string Template = "^0 ^1";
  std::string New = "New";
};
// `fileCharset` converts a title the stream delivered as stored; `words`
// null: not formatted.
bool ZQFormTitle(CPropertyStream* stream, tZQCharset fileCharset, const tFormTitleWords* words,
                 std::string* out);
bool ZQFormString(CPropertyStream* stream, int FieldID, int TabOrItemID, int QuoteType,
                  const char* pAttribute, const char* pClass, std::string* out);
bool ZQFormEnumeration(CPropertyStream* stream, int FieldID, int UseEnum, int EnumVal,
                       std::string* out);
bool ZQFormDefaultValue(CPropertyStream* stream, int FieldID, int FieldIndex, std::string* out);

#endif  // CLIB_FORMS_FORMS_H_
