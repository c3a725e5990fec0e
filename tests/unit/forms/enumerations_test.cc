// Enumeration texts: the item parser's rules, the option list, the combo
// values and item lookup, on the worked enumeration Red;Green;-;Blue=10;Cyan
// and on the awkward items beside it.
#include "forms/enumerations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One parsed item as the test sees it: the text the parser wrote, and the caller's value variable
// as it stood right after that item.
struct tItem {
  std::string text;
  int32_t value;  // the running value after the item
};

// Every item of `source`, with the caller's value carried between items.
std::vector<tItem> Items(const std::string& source) {
  // The parser writes over `text` and `value` on each call and moves `pos` on, so each pushed item
  // holds a copy taken at that moment; items without a value part repeat the value before them.
  std::vector<tItem> items;
  const auto* p = reinterpret_cast<const unsigned char*>(source.data());
  size_t pos = 0;
  // A value no row uses, so an item that sets nothing shows -99: in "Red;Green;-;Blue=10;Cyan" the
  // first three items give -99, Blue gives 10 and Cyan keeps 10.
  int32_t value = -99;  // kept by an item without a value part
  std::string text;
  while (ZQParseEnumerations(p, source.size(), &pos, &text, &value)) items.push_back({text, value});
  return items;
}

TEST(Enumerations, ItemParser) {
  // The rows take kMaxEnumItemBytes as the longest item: one byte more, even the '=' of a value
  // part, empties the text and leaves the value untouched, which is why B after the 250 y's plus
  // "=12345" still reads -99.
  const std::string longText(kMaxEnumItemBytes, 'x');
  struct {
    const char* what;
    std::string source;
    std::vector<tItem> items;
  } rows[] = {
      {"the worked example", "Red;Green;-;Blue=10;Cyan",
       {{"Red", -99}, {"Green", -99}, {"-", -99}, {"Blue", 10}, {"Cyan", 10}}},
      {"spaces skipped, digits accumulate", "A= 1 2 ", {{"A", 12}}},
      {"a minus anywhere", "A=1-2;B=-0", {{"A", -12}, {"B", 0}}},
      {"another character ends the value", "A=5x9;B", {{"A", 5}, {"B", 5}}},
      {"an empty value part is 0", "A=;B", {{"A", 0}, {"B", 0}}},
      {"a backslash is ordinary", "A\\;B", {{"A\\", -99}, {"B", -99}}},
      {"a leading ; makes an empty item", ";A=1", {{"", -99}, {"A", 1}}},
      {"a trailing ; makes none", "A;", {{"A", -99}}},
      {"an empty text", "", {}},
      {"255 bytes is the most", longText + ";B", {{longText, -99}, {"B", -99}}},
      {"a 256th byte empties the item", longText + "=7;B=2", {{"", -99}, {"B", 2}}},
      {"the value part counts", std::string(250, 'y') + "=12345;B", {{"", -99}, {"B", -99}}},
      {"the value wraps as 32 bits", "A=4294967297", {{"A", 1}}},
      {"UTF-8 as bytes", "Gr\xC3\xBCn=3", {{"Gr\xC3\xBCn", 3}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const std::vector<tItem> got = Items(row.source);
    // The sizes must match before the loop indexes both vectors by the same i.
    ASSERT_EQ(row.items.size(), got.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(row.items[i].text, got[i].text) << i;
      EXPECT_EQ(row.items[i].value, got[i].value) << i;
    }
  }
}

TEST(Enumerations, OptionListValuesCountUpAndRestart) {
  const std::string shades = "Red;Green;-;Blue=10;Cyan";
  std::string out;
  // Values count up from 0 and a separator uses one up without being listed, so Red 0, Green 1,
  // "-" 2, Blue=10, Cyan 11; 11 is the selected value, which marks Cyan. The parser alone leaves
  // Cyan at 10, so the counting up happens here.
  CreateOptionList(&out, shades, 11, 7, 0, -1, 0x800, "", "", "");
  EXPECT_EQ(
      "<option value='0'>Red</option><option value='1'>Green</option>"
      "<option value='10'>Blue</option><option value='11' selected>Cyan</option>",
      out);
  // Separators advance the value without an ordinal; explicit values may go
  // down or below zero.
  out.clear();
  // A 0, the two separators 1 and 2, B 3, C=-2, then D counts on to -1 and E=0; no item has the
  // value 1, so none is marked selected.
  CreateOptionList(&out, "A;-;-;B;C=-2;D;E=0", 1, 7, 0, -1, 0x800, "", "", "");
  EXPECT_EQ(
      "<option value='0'>A</option><option value='3'>B</option>"
      "<option value='-2'>C</option><option value='-1'>D</option>"
      "<option value='0'>E</option>",
      out);
  // With both range bounds equal to n, only the nth listed item comes out, counting from 1 and
  // skipping separators (A 1, B 2, E 5); 6 is past the last item and gives nothing.
  struct {
    int item;
    const char* want;
  } rows[] = {{1, "<option value='0'>A</option>"},
              {2, "<option value='3'>B</option>"},
              {5, "<option value='0'>E</option>"},
              {6, ""}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.item);
    out.clear();
    CreateOptionList(&out, "A;-;-;B;C=-2;D;E=0", 1, 7, row.item, row.item, 0x800, "", "", "");
    EXPECT_EQ(row.want, out);
  }
}

TEST(Enumerations, OptionListWrapperAndDisabledWords) {
  struct {
    int32_t attrs;
    const char* disabled;
  } rows[] = {{0x800, ""},
              {0, "disabled "},
              {0x880, "disabled "},
              {0x4000800, "fuadmin "},
              {0x4000000, "disabled fuadmin "}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.attrs);
    std::string out;
    CreateOptionList(&out, "", 0, 9, 0, 0, row.attrs, "a='1' ", "c ", "s='x'");
    EXPECT_EQ(std::string("<select ") + row.disabled +
                  "id='qvfid-9' qvFieldType='14' a='1' class='c qvfield number "
                  "ui-widget-content ui-corner-all' data-x-qv-selvalue='${webutil.stripNone(qvp,9)}' "
                  "s='x'></select>",
              out);
  }
}

TEST(Enumerations, OptionListReadsAtMostItsLimit) {
  // Items past the first kMaxOptionListSource bytes are not listed, and a
  // character at the limit is not split.
  std::string source;
  while (source.size() < kMaxOptionListSource - 1) source += "ab;";
  // The limit falls between the two bytes of the e-acute, so neither it nor anything after it may
  // be listed: no lead byte 0xC3 and no Z.
  source.resize(kMaxOptionListSource - 1);
  source += "\xC3\xA9;Z";
  std::string out;
  CreateOptionList(&out, source, -5, 1, 0, -1, 0x800, "", "", "");
  EXPECT_EQ(std::string::npos, out.find("Z"));
  EXPECT_EQ(std::string::npos, out.find('\xC3'));
}

TEST(Enumerations, ComboValuesAndItems) {
  std::string texts, values;
  ZQComboValues("Red;Green;-;Blue=10;Cyan", &texts, &values);
  EXPECT_EQ("Red;Green;Blue;Cyan", texts);
  // Here the separators are dropped and the values are the parser's running value from 0, not
  // counted up: 0, 0, 10, 10, where the option list gives 0, 1, 10, 11.
  EXPECT_EQ("0;0;10;10", values);
  ZQComboValues("-;-", &texts, &values);
  EXPECT_EQ("", texts);
  EXPECT_EQ("", values);

  const char* want[] = {"Red", "Green", "-", "Blue", "Cyan"};
  std::string text;
  for (int i = 0; i < 5; ++i) {
    // Indexes count from 0 and include separators, so index 2 is "-"; past the end or below zero
    // gives false.
    ASSERT_TRUE(ZQEnumerationItem("Red;Green;-;Blue=10;Cyan", i, &text));
    EXPECT_EQ(want[i], text);
  }
  EXPECT_FALSE(ZQEnumerationItem("Red;Green;-;Blue=10;Cyan", 5, &text));
  EXPECT_FALSE(ZQEnumerationItem("Red", -1, &text));
}

}  // namespace
