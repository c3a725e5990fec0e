// Enumeration texts of form fields: the item parser, the option list of a
// drop-down field and the texts and values of a combo field.
//
// An enumeration text holds items separated by ';'. An item is its text,
// optionally followed by '=' and a decimal value:
//
//   Red;Green;-;Blue=10;Cyan
//
// In the value part digits accumulate, a '-' anywhere makes the value
// negative, spaces are skipped and any other character ends the value part
// (the rest of the item is ignored). An item counts at most 255 bytes with
// its value part; a longer item has empty text and no value. An item whose
// text is "-" is a separator. The system charset is UTF-8, so a backslash
// is an ordinary character (it escapes nothing). A ';' at the very end
// makes no empty last item; one at the start makes an empty first item.
//
// All functions are reentrant and write only their outputs.
#ifndef CLIB_FORMS_ENUMERATIONS_H_
#define CLIB_FORMS_ENUMERATIONS_H_

#include <cstddef>
#include <cstdint>
#include <string>

// The longest item, value part included.
constexpr size_t kMaxEnumItemBytes = 255;
// The part of an enumeration text an option list considers.
constexpr size_t kMaxOptionListSource = 8192;

// Parses the item at *pos of [p, p + n) and moves *pos past it and its ';'.
// `text` receives the item's text; `value` is written only when the item has
// a value part (so a caller's running value carries over otherwise). False
// when *pos is at the end: there is no further item.
bool ZQParseEnumerations(const unsigned char* p, size_t n, size_t* pos, std::string* text,
                         int32_t* value);

// Whether an item's text makes it a separator.
inline bool IsEnumSeparator(const std::string& text) { return text == "-"; }

// Appends the option list of a drop-down field to `out`. Values count up
// from 0 and restart from any explicit value; a separator only advances the
// value. `itemID` 0 writes every item, a positive number only the item of
// that ordinal (separators are not counted). With `itemID` and `InsideOnly`
// both 0 the options are wrapped in the field's select element; with
// `InsideOnly` -2 an empty option comes first. The option of the value
// `DefaultValue` is marked selected. `pAttribute`, `pClass` and `pScript`
// are inserted as given (the attribute and class texts end with a space
// when not empty). Item texts are inserted as stored: the list is a page
// template built from the server's own form.
void CreateOptionList(std::string* out, const std::string& source, int32_t DefaultValue,
                      int fieldID, int itemID, int InsideOnly, int32_t Attrs,
                      const std::string& pAttribute, const std::string& pClass,
                      const std::string& pScript);

// The combo values of an enumeration: `texts` the texts of the items that
// are not separators joined by ';', `values` their values in decimal joined
// by ';'. Here an item without a value takes the last explicit value seen
// (0 before any): values do not count up.
void ZQComboValues(const std::string& source, std::string* texts, std::string* values);

// The text of item `index` (from 0, separators counted); false when there
// is no such item.
bool ZQEnumerationItem(const std::string& source, int index, std::string* text);

#endif  // CLIB_FORMS_ENUMERATIONS_H_
