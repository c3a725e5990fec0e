// The form answers (see forms.h): fetching the form, and the page templates
// of the fields.
#include "forms/forms.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "charset/zqtrans.h"
#include "forms/appendf.h"
#include "forms/enumerations.h"
#include "forms/formfields.h"
#include "rez/resstrings.h"
#include "rez/rezfile.h"
#include "rez/rezfmt.h"
#include "rez/textconv.h"

namespace {

// Field classes and what each renders.
enum : int {
  // Class IDs of the objects that hold fields; each group below picks the fragment ZQFormString
  // writes.
  kClassDropDown1 = 12,
  kClassText = 17,
  kClassStatic1 = 19,
  kClassNumber = 21,
  kClassCheckBox = 27,
  kClassDropDown2 = 28,
  kClassDropDown3 = 30,
  kClassStatic2 = 35,
  kClassDropDown4 = 37,
  kClassColour = 58,
  kClassDate = 59,
  kClassCombo = 61,
  kClassStatic3 = 67,
  kClassStatic4 = 68,
  kClassDropDown5 = 91,
  kClassStatic5 = 96,
  kClassStatic6 = 100,
};

// An Attrs bit: a text field with it renders an input box, one without it renders its static text.
constexpr int32_t kAttrEditable = 0x800;
// The QuoteType that turns every single quote of a fragment into a double quote.
constexpr int kQuoteDouble = 2;

// Where the words of a formatted title live.
constexpr int kTitleTemplateList = 141;
// String 16 of list 141 is the title template and string 16 of list 6062 is the word for ^0.
constexpr int kNewWordList = 6062;
constexpr int kTitleWordIndex = 16;

bool IsStaticClass(int c) {
  return c == kClassStatic1 || c == kClassStatic2 || c == kClassStatic3 || c == kClassStatic4 ||
         c == kClassStatic5 || c == kClassStatic6;
}
bool IsDropDownClass(int c) {
  return c == kClassDropDown1 || c == kClassDropDown2 || c == kClassDropDown3 ||
         c == kClassDropDown4 || c == kClassDropDown5;
}

// The one pass every result takes through the translator, UTF-8 to UTF-8;
// a result it cannot take stays as it is.
void UTF8Pass(std::string* text) {
  // A translation that fails leaves the text exactly as it was; only a successful one replaces it.
  std::string out;
  if (ZQTranslateAll(text->data(), text->size(), ZQUTF8Charset, ZQUTF8Charset, lNoTranslate, &out))
    text->swap(out);
}

// The caller's attribute or class text: cut at a character boundary so that
// with its space it takes at most kMaxFragmentAttributeBytes; "" stays "".
std::string AttributeText(const char* given) {
  // Null and "" give "" with no trailing space, so "%sclass=" in the fragments gets nothing
  // inserted. Otherwise the text is cut to 253 bytes at a character boundary, and the space brings
  // it to 254.
  if (given == nullptr || *given == '\0') return std::string();
  const auto* p = reinterpret_cast<const unsigned char*>(given);
  std::string text(given, ZQUTF8CutPoint(p, std::strlen(given), kMaxFragmentAttributeBytes - 1));
  text += ' ';
  return text;
}

// `text` as the inside of a JSON string.
std::string JSONText(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20) {
      AppendF(&out, "\\u%04x", unsigned(c));
    } else {
      out += char(c);
    }
  }
  return out;
}

enum class tFormLoad { kLoaded, kNoForm, kUnreadable };

// Loads form FormID of `rez` (the user form first), reloading purged data.
// A form that is there but fails the stream's checks is unreadable: the
// caller answers null, not "no form".
tFormLoad LoadForm(CResFile* rez, int FormID, CPropertyStream* stream) {
  // The user form type is tried first, and the plain form type only when no user form exists. A
  // purged user form that fails to reload is unreadable; the plain form is not tried then.
  for (tINT32 type : {kFormUserType, kFormType}) {
    ZQHandle h = rez->GetResource(type, FormID);
    if (h == 0) continue;
    if (ZQIsPurged(h) && rez->LoadAResource(h) != 0) return tFormLoad::kUnreadable;
    return stream->LoadFromHandle(h) ? tFormLoad::kLoaded : tFormLoad::kUnreadable;
  }
  return tFormLoad::kNoForm;
}

// The four answers share their frame: the handle checked, the form loaded,
// the answer made (with a null stream when there is no form), the result
// copied out.
template <typename AnswerFn>
char* Answer(void* rezFileHandle, int FormID, AnswerFn answer) {
  auto* rez = static_cast<CResFile*>(rezFileHandle);
  if (rez == nullptr) return nullptr;
  try {
    std::string out;
    CPropertyStream stream;
    const tFormLoad load = LoadForm(rez, FormID, &stream);
    // An unreadable form answers null. A missing form gives a null stream, and each answer
    // decides: title and enumeration give "", field string and default give null.
    if (load == tFormLoad::kUnreadable) return nullptr;
    if (!answer(rez, load == tFormLoad::kLoaded ? &stream : nullptr, &out)) return nullptr;
    // The result is copied into a malloc'd NUL-terminated string that the caller frees.
    return ZQMallocString(out);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// A string of the file converted to UTF-8; `fallback` when missing.
std::string FileWord(CResFile* rez, int listID, int index, const char* fallback) {
  std::string stored, text;
  // A missing string gives the fallback. A string whose conversion to UTF-8 fails is returned as
  // stored.
  if (!ReadIndStringRaw(rez, listID, index, &stored)) return fallback;
  if (!ZQConvertToUTF8(rez->GetSrcCharset(), reinterpret_cast<const unsigned char*>(stored.data()),
                       stored.size(), &text))
    return stored;
  return text;
}

}  // namespace

// ---- Over a loaded stream --------------------------------------------------------------

bool ZQFormTitle(CPropertyStream* stream, tZQCharset fileCharset, const tFormTitleWords* words,
                 std::string* out) {
  out->clear();
  std::string title;
  bool converted = false;
  // A missing title is an answer, not a failure: true with "".
  if (!ZQFindFormTitle(stream, &title, &converted)) return true;  // "" for no title
  // Converted once only: a title the stream left as stored is in the file's
  // charset.
  if (!converted) {
    std::string text;
    if (ZQConvertToUTF8(fileCharset, reinterpret_cast<const unsigned char*>(title.data()),
                        title.size(), &text))
      title.swap(text);
  }
  if (words == nullptr) {
    out->swap(title);
    return true;
  }
  // ^0 and ^1 in one pass, so a title that holds "^0" stays as it is.
  const std::string& tmpl = words->Template;
  // Template "^0 ^1" with New "New" and title "Invoice" gives "New Invoice". A '^' followed by
  // anything else, or at the very end, is copied as it is.
  for (size_t i = 0; i < tmpl.size(); ++i) {
    if (tmpl[i] == '^' && i + 1 < tmpl.size() && (tmpl[i + 1] == '0' || tmpl[i + 1] == '1')) {
      *out += tmpl[i + 1] == '0' ? words->New : title;
      ++i;
    } else {
      *out += tmpl[i];
    }
  }
  // The result is cut to 255 bytes at a character boundary, never inside a multi-byte character.
  out->resize(ZQUTF8CutPoint(reinterpret_cast<const unsigned char*>(out->data()), out->size(),
                             kMaxFormattedTitleBytes));
  return true;
}

bool ZQFormString(CPropertyStream* stream, int FieldID, int TabOrItemID, int QuoteType,
                  const char* pAttribute, const char* pClass, std::string* out) {
  out->clear();
  tFieldData fd;
  fd.FieldID = FieldID;
  fd.Index = TabOrItemID;
  // A failed walk and a missing field both answer false, which the resource function turns into
  // null.
  if (!ZQFindField(stream, &fd) || !fd.FoundIt) return false;
  const std::string attribute = AttributeText(pAttribute);
  const std::string cls = AttributeText(pClass);
  std::string script;
  // The script goes in unescaped, between single quotes; an empty script adds no attribute.
  if (fd.pScript && !fd.pScript->empty()) script = "data-x-qvp-script='" + *fd.pScript + "'";
  const std::string text = fd.pText.value_or(std::string());
  const int id = FieldID;
  const char* a = attribute.c_str();
  const char* c = cls.c_str();
  const char* s = script.c_str();
  const int classID = fd.ClassID;
  // A positive TabOrItemID is both the item asked for and InsideOnly, so 3 gives only the third
  // option. 0 gives the whole select element, -1 the options alone, and -2 an empty option
  // followed by all of them.
  if (IsDropDownClass(classID)) {
    CreateOptionList(out, fd.pEnum.value_or(std::string()), fd.DefaultValue, id,
                     TabOrItemID > 0 ? TabOrItemID : 0, TabOrItemID, fd.Attrs, attribute, cls,
                     script);
  } else if (classID == kClassText && (fd.Attrs & kAttrEditable) != 0) {
    // The value is a template placeholder the host fills in at render time; the form's own texts
    // are not inserted here.
    AppendF(out,
            "<input type='text' id='qvfid-%d' %sclass='%sqvfield text ui-widget-content "
            "ui-corner-all' maxlength='255' value='${util.html_escape(qvp.GetFormField(%d)[1])}'/>",
            id, a, c, id);
  } else if (classID == kClassText || IsStaticClass(classID)) {
    *out = text;
  } else if (classID == kClassNumber) {
    // A number field with an enumeration becomes an editable combo with separate texts and values.
    // Without one it becomes a spinner.
    if (fd.pEnum && !fd.pEnum->empty()) {
      // The combo's texts and values replace the enumeration.
      std::string texts, values;
      ZQComboValues(*fd.pEnum, &texts, &values);
      fd.pEnum = texts;
      fd.pEnumVals = values;
      AppendF(out,
              "<input type='text' id='qvfid-%d' %sclass='%sqvfield' qvFieldType='14' qveditCombo "
              "value='${webutil.stripNone(qvp,%d)}' selectBoxOptions='%s' selectBoxValues='%s' "
              "%s>",
              id, a, c, id, fd.pEnum->c_str(), fd.pEnumVals->c_str(), s);
    } else {
      AppendF(out,
              "<input id='qvfid-%d' %sclass='%sqvfield' qvFieldType='14' qvSpinner "
              "value='${webutil.stripNone(qvp,None,%d)}' %s>",
              id, a, c, id, s);
    }
  } else if (classID == kClassCheckBox) {
    // A non-zero TabOrItemID asks for the check box's text alone, with no input element.
    if (TabOrItemID != 0) {
      *out = text;
    } else {
      AppendF(out,
              "<input id='qvfid-%d' %sclass='%sqvfield' type='checkbox' qvFieldType='14' "
              "value='${webutil.stripNone(qvp,%d,None,%d)}' %s/><span>%s</span>",
              id, a, c, id, int(fd.DefaultValue), s, text.c_str());
    }
  } else if (classID == kClassColour) {
    AppendF(out,
            "<input id='qvfid-%d' %sclass='%sqvfield number colorpicker' type='text' "
            "value='${webutil.getHexColour(qvp,%d)}' qvfieldtype='14' style='display: none;' %s>",
            id, a, c, id, s);
  } else if (classID == kClassDate) {
    // IncludeTime decides between the date-and-time picker and the date-only picker.
    if (fd.IncludeTime != 0)
      AppendF(out,
              "<input type='text' id='qvfid-%d' value='${webutil.stripNone(qvp,%d)}' "
              "onfocus='$(this).attr(\"oldvalue\",$(this).datetimepicker(\"getDate\"));' "
              "qvfieldtype='14' %sclass='%sqvfield datetimepicker ui-widget-content "
              "ui-corner-all' %s/>",
              id, id, a, c, s);
    else
      AppendF(out,
              "<input type='text' id='qvfid-%d' value='${webutil.stripNone(qvp,%d)}' "
              "onfocus='$(this).attr(\"oldvalue\",$(this).datepicker(\"getDate\"));' "
              "qvfieldtype='14' %sclass='%sqvfield datepicker ui-widget-content "
              "ui-corner-all' %s/>",
              id, id, a, c, s);
  } else if (classID == kClassCombo) {
    AppendF(out,
            "<input type='text' id='qvfid-%d' %sclass='%sqvfield' qveditCombo "
            "value='${webutil.stripNone(qvp,%d)}' selectBoxOptions='%s' %s>",
            id, a, c, id, fd.pEnum.value_or(std::string()).c_str(), s);
  } else if (classID == kClassTabControl) {
    *out = fd.pTitle.value_or(std::string());
  }
  // The swap covers the whole result, inserted form texts included, and only when something was
  // written.
  if (!out->empty() && QuoteType == kQuoteDouble)
    for (char& ch : *out)
      if (ch == '\'') ch = '"';
  UTF8Pass(out);
  return true;
}

bool ZQFormEnumeration(CPropertyStream* stream, int FieldID, int UseEnum, int EnumVal,
                       std::string* out) {
  out->clear();
  std::string text;
  // A missing form, field or enumeration leaves the result "" and still answers true.
  if (stream != nullptr && ZQFindEnumeration(stream, FieldID, &text)) {
    if (UseEnum != 1) out->swap(text);
    else ZQEnumerationItem(text, EnumVal, out);
  }
  UTF8Pass(out);
  return true;
}

bool ZQFormDefaultValue(CPropertyStream* stream, int FieldID, int FieldIndex, std::string* out) {
  out->clear();
  tFieldData fd;
  fd.FieldID = FieldID;
  fd.Index = FieldIndex;
  if (!ZQFindField(stream, &fd) || !fd.FoundIt) return false;
  // A field without static text puts "" where its text goes.
  const std::string text = JSONText(fd.pText.value_or(std::string()));
  // A check box with text "Paid" and default 1 gives {"t":"Paid","v":1}. A text field gives its
  // text with "v" null, and every other class gives an empty text with its default.
  if (fd.ClassID == kClassCheckBox || fd.ClassID == kClassStatic4)
    AppendF(out, "{\"t\":\"%s\",\"v\":%ld}", text.c_str(), long(fd.DefaultValue));
  else if (fd.ClassID == kClassText)
    AppendF(out, "{\"t\":\"%s\",\"v\":null}", text.c_str());
  else
    AppendF(out, "{\"t\":\"\",\"v\":%ld}", long(fd.DefaultValue));
  UTF8Pass(out);
  return true;
}

// ---- The resource-file functions --------------------------------------------------------

char* GetFormTitle(void* rezFileHandle, int FormID, int UseFormat) {
  return Answer(rezFileHandle, FormID,
                [&](CResFile* rez, CPropertyStream* stream, std::string* out) {
                  // A missing form gives "", not null.
                  if (stream == nullptr) return true;  // no form: ""
                  tFormTitleWords words;
                  // The words are read only when formatting is asked for; otherwise the defaults
                  // of tFormTitleWords go unused.
                  if (UseFormat != 0) {
                    words.Template = FileWord(rez, kTitleTemplateList, kTitleWordIndex, "^0 ^1");
                    words.New = FileWord(rez, kNewWordList, kTitleWordIndex, "New");
                  }
                  return ZQFormTitle(stream, rez->GetSrcCharset(),
                                     UseFormat != 0 ? &words : nullptr, out);
                });
}

char* GetFormString(void* rezFileHandle, int FormID, int FieldID, int TabOrItemID, int QuoteType,
                    const char* pAttribute, const char* pClass) {
  // 0 is never a form or field ID here, so a request for either answers null without opening the
  // file.
  if (FormID == 0 || FieldID == 0) return nullptr;
  return Answer(rezFileHandle, FormID,
                [&](CResFile*, CPropertyStream* stream, std::string* out) {
                  // A missing form answers null here, unlike the title and enumeration answers.
                  return stream != nullptr && ZQFormString(stream, FieldID, TabOrItemID, QuoteType,
                                                           pAttribute, pClass, out);
                });
}

char* GetEnumerationString(void* rezFileHandle, int FormID, int FieldID, int UseEnum,
                           int EnumVal) {
  return Answer(rezFileHandle, FormID,
                [&](CResFile*, CPropertyStream* stream, std::string* out) {
                  return ZQFormEnumeration(stream, FieldID, UseEnum, EnumVal, out);
                });
}

char* GetDefaultFieldValue(void* rezFileHandle, int FormID, int FieldID, int FieldIndex) {
  // As for the field string, a 0 ID or a missing form answers null.
  if (FormID == 0 || FieldID == 0) return nullptr;
  return Answer(rezFileHandle, FormID,
                [&](CResFile*, CPropertyStream* stream, std::string* out) {
                  return stream != nullptr &&
                         ZQFormDefaultValue(stream, FieldID, FieldIndex, out);
                });
}
