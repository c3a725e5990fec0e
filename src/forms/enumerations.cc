// Enumeration texts (see enumerations.h).
#include "forms/enumerations.h"

#include "forms/appendf.h"
#include "rez/textconv.h"

namespace {

constexpr int32_t kAttrEditable = 0x800;
constexpr int32_t kAttrLocked = 0x80;
constexpr int32_t kAttrAdminOnly = 0x4000000;

}  // namespace

// Reads one item, ending at ';' or at n, starting from *pos, and leaves *pos just after it. It
// returns false only when p is null or *pos is already at n. Text before '=' goes to *text, and
// *value is written only when an '=' was seen. So "Red=5;Blue;" gives Red with 5, then Blue with
// the value left for the caller to advance.
bool ZQParseEnumerations(const unsigned char* p, size_t n, size_t* pos, std::string* text,
                         int32_t* value) {
  size_t at = *pos;
  if (p == nullptr || at >= n) return false;
  text->clear();
  bool inValue = false, valueEnded = false, negative = false, tooLong = false;
  uint32_t magnitude = 0;  // wraps like the 32-bit value it becomes
  size_t count = 0;
  for (; at < n && p[at] != ';'; ++at) {
    // Past kMaxEnumItemBytes the item's text is emptied and its value is not written. The scan
    // still runs to the ';', so the next call starts on the next item.
    if (tooLong) continue;  // the rest of an overlong item is skipped
    if (++count > kMaxEnumItemBytes) {
      tooLong = true;
      text->clear();
      continue;
    }
    const unsigned char c = p[at];
    if (!inValue) {
      if (c == '=') inValue = true;
      else text->push_back(char(c));
    } else if (!valueEnded) {
      // After '=', digits accumulate, a '-' anywhere makes the result negative, spaces are skipped
      // and any other byte freezes the value. So "= -12 px" gives -12.
      if (c >= '0' && c <= '9') magnitude = magnitude * 10u + unsigned(c - '0');
      else if (c == '-') negative = true;
      else if (c != ' ') valueEnded = true;
    }
  }
  if (at < n) ++at;  // the ';'
  *pos = at;
  if (inValue && !tooLong) *value = int32_t(negative ? 0u - magnitude : magnitude);
  return true;
}

void CreateOptionList(std::string* out, const std::string& source, int32_t DefaultValue,
                      int fieldID, int itemID, int InsideOnly, int32_t Attrs,
                      const std::string& pAttribute, const std::string& pClass,
                      const std::string& pScript) {
  const auto* p = reinterpret_cast<const unsigned char*>(source.data());
  const size_t n = ZQUTF8CutPoint(p, source.size(), kMaxOptionListSource);
  // The select wrapper is written only for the whole list. A nonzero itemID or InsideOnly emits
  // bare option tags.
  const bool wrapped = itemID == 0 && InsideOnly == 0;
  if (wrapped) {
    std::string disabled;
    if ((Attrs & kAttrEditable) == 0 || (Attrs & kAttrLocked) != 0) disabled = "disabled ";
    if ((Attrs & kAttrAdminOnly) != 0) disabled += "fuadmin ";
    AppendF(out,
            "<select %sid='qvfid-%d' qvFieldType='14' %sclass='%sqvfield number ui-widget-content "
            "ui-corner-all' data-x-qv-selvalue='${webutil.stripNone(qvp,%d)}' %s>",
            disabled.c_str(), fieldID, pAttribute.c_str(), pClass.c_str(), fieldID,
            pScript.c_str());
  } else if (InsideOnly == -2) {
    *out += "<option value=''></option>";
  }
  int ordinal = 1;
  int32_t value = 0;
  size_t pos = 0;
  std::string text;
  // An item without '=' takes the previous value plus one, so "A=3;B;C=10;D" gives 3, 4, 10, 11.
  // Separators also advance the value but not the ordinal. The unsigned add wraps at the int32
  // limit instead of overflowing.
  while (ZQParseEnumerations(p, n, &pos, &text, &value)) {
    if (IsEnumSeparator(text)) {
      value = int32_t(uint32_t(value) + 1);
      continue;
    }
    if (itemID == 0 || itemID == ordinal) {
      if (value == DefaultValue)
        AppendF(out, "<option value='%d' selected>%s</option>", int(value), text.c_str());
      else
        AppendF(out, "<option value='%d'>%s</option>", int(value), text.c_str());
      // itemID is a 1-based ordinal over non-separator items, and the loop stops once that item is
      // written.
      if (itemID == ordinal) break;
    }
    ++ordinal;
    value = int32_t(uint32_t(value) + 1);
  }
  if (wrapped) *out += "</select>";
}

void ZQComboValues(const std::string& source, std::string* texts, std::string* values) {
  texts->clear();
  values->clear();
  const auto* p = reinterpret_cast<const unsigned char*>(source.data());
  int32_t value = 0;
  size_t pos = 0;
  std::string text;
  bool first = true;
  while (ZQParseEnumerations(p, source.size(), &pos, &text, &value)) {
    if (IsEnumSeparator(text)) continue;
    if (!first) {
      *texts += ';';
      *values += ';';
    }
    first = false;
    *texts += text;
    *values += std::to_string(value);
  }
}

bool ZQEnumerationItem(const std::string& source, int index, std::string* text) {
  const auto* p = reinterpret_cast<const unsigned char*>(source.data());
  int32_t value = 0;
  size_t pos = 0;
  // index is 0-based and counts separators too. A negative index, or one past the last item,
  // clears *text and returns false.
  for (int i = 0; ZQParseEnumerations(p, source.size(), &pos, text, &value); ++i)
    if (i == index) return true;
  text->clear();
  return false;
}
