// The form answers over streams written in the resource-description syntax:
// the properties' two sizes, the old layout, quotes, tab pages, titles in a
// legacy charset, JSON defaults and results longer than a page buffer.
// (The page templates themselves are checked byte for byte by the host
// test of the forms, over the sample forms.)
#include "forms/forms.h"

#include <gtest/gtest.h>

#include <string>

#include "forms/formfields.h"
#include "rez/rezdesc.h"

namespace {

// The bytes of a stream written as description statements.
std::string StreamBytes(const std::string& statements) {
  tRezDescription d;
  std::string error;
  EXPECT_TRUE(ParseRezDescription("resource QVuf 1\n" + statements, &d, &error)) << error;
  return d.resources.empty() ? std::string() : d.resources[0].data;
}

class Form {
 public:
  explicit Form(const std::string& statements) : bytes_(StreamBytes(statements)) {
    ZQSetLegacySystemCharset(ZQUTF8Charset);
    EXPECT_TRUE(stream_.LoadFromBytes(bytes_.data(), bytes_.size()));
  }
  // The fragment, or "(null)" for no answer.
  std::string String(int field, int item = 0, int quote = 1, const char* attribute = "",
                     const char* cls = "") {
    std::string out;
    return ZQFormString(&stream_, field, item, quote, attribute, cls, &out) ? out : "(null)";
  }
  std::string Default(int field, int index = 0) {
    std::string out;
    return ZQFormDefaultValue(&stream_, field, index, &out) ? out : "(null)";
  }
  std::string Enumeration(int field, int useEnum = 0, int value = 0) {
    std::string out;
    EXPECT_TRUE(ZQFormEnumeration(&stream_, field, useEnum, value, &out));
    return out;
  }
  std::string Title(const tFormTitleWords* words = nullptr, tZQCharset file = ZQUTF8Charset) {
    std::string out;
    EXPECT_TRUE(ZQFormTitle(&stream_, file, words, &out));
    return out;
  }

 private:
  std::string bytes_;
  CPropertyStream stream_;
};

// One field of each numeric property, written in `size` (short or long).
std::string NumericForm(const std::string& layout, const std::string& size) {
  const std::string n = " " + size + " ";
  return "stream " + layout + "\n" +
         "object 12\nprop 1" + n + "1\nprop 3" + n + "2048\nprop 85" + n + "1\n"
         "prop 10 cstring \"A;B;C\"\n"
         "object 59\nprop 1" + n + "2\nprop 95" + n + "1\n"
         "object 21\nprop 1" + n + "3\nprop 85" + n + "-7\n"
         "object 27\nprop 1" + n + "4\nprop 11" + n + "1\n"
         "object 12\nprop 1" + n + "5\nprop 3 long 0x4000880\n";
}

TEST(Forms, NumbersIn16Or32BitsAnswerAlike) {
  Form shorts(NumericForm("", "short")), longs(NumericForm("", "long"));
  for (int field = 1; field <= 5; ++field) {
    SCOPED_TRACE(field);
    EXPECT_EQ(shorts.String(field), longs.String(field));
    EXPECT_EQ(shorts.Default(field), longs.Default(field));
  }
  EXPECT_NE(std::string::npos, shorts.String(1).find("<option value='1' selected>B"));
  EXPECT_NE(std::string::npos, shorts.String(2).find("datetimepicker"));
  EXPECT_EQ("{\"t\":\"\",\"v\":-7}", shorts.Default(3));
  EXPECT_EQ("{\"t\":\"\",\"v\":1}", shorts.Default(4));
  EXPECT_EQ(0u, shorts.String(5).find("<select disabled fuadmin "));
}

TEST(Forms, TheOldLayoutReadsItsRawNumbersAsStored) {
  // The same form without kind bytes answers the same, except where a
  // property must carry a numeric kind (the check box's default, 11).
  Form current(NumericForm("", "short")), old(NumericForm("old", "short")),
      oldLong(NumericForm("old", "long"));
  for (int field : {1, 2, 3, 5}) {
    SCOPED_TRACE(field);
    EXPECT_EQ(current.String(field), old.String(field));
    EXPECT_EQ(current.Default(field), old.Default(field));
    EXPECT_EQ(current.String(field), oldLong.String(field));
  }
  EXPECT_EQ("{\"t\":\"\",\"v\":0}", old.Default(4));
}

TEST(Forms, FieldsAreFoundByTheirSixteenBitID) {
  Form form(
      "stream\nobject 19\nprop 1 short 1\nprop 9 text \"first\"\n"
      "object 19\nprop 1 short 1\nprop 9 text \"second\"\n"
      "object 19\nprop 1 short -2\nprop 9 text \"minus two\"\n"
      "object 44\nprop 1 short 3\n");
  EXPECT_EQ("first", form.String(1));       // the first object wins
  EXPECT_EQ("first", form.String(65537));   // compared in 16 bits
  EXPECT_EQ("minus two", form.String(65534));
  EXPECT_EQ("", form.String(3));            // a class without a fragment
  EXPECT_EQ("(null)", form.String(4));      // no such field
  EXPECT_EQ("(null)", form.Default(4));
}

TEST(Forms, QuoteTypeTwoTurnsEveryQuote) {
  Form form(
      "stream\nobject 19\nprop 1 short 1\nprop 9 text \"it's\"\n"
      "object 58\nprop 1 short 2\nprop 119 cstring \"go('x')\"\n"
      "object 58\nprop 1 short 3\nprop 119 cstring \"\"\n");
  EXPECT_EQ("it's", form.String(1, 0, 1));
  EXPECT_EQ("it\"s", form.String(1, 0, 2));
  for (int quote : {0, 1, 3, -2}) EXPECT_EQ("it's", form.String(1, 0, quote)) << quote;
  const std::string single = form.String(2, 0, 1, "a='b'", "c");
  EXPECT_NE(std::string::npos, single.find("data-x-qvp-script='go('x')'"));
  std::string doubled = single;
  for (char& c : doubled)
    if (c == '\'') c = '"';
  EXPECT_EQ(doubled, form.String(2, 0, 2, "a='b'", "c"));
  // An empty script writes no attribute.
  EXPECT_EQ(std::string::npos, form.String(3).find("data-x-qvp-script"));
}

TEST(Forms, TabTitles) {
  Form form(
      "stream\nobject 1\nprop 25 pstring \"Form\"\n"
      "object 63\nprop 1 short 7\nprop 25 pstring \"Own title\"\nprop 251 none\n"
      "object 66\nprop 25 cstring \"One\"\nprop 251 none\n"
      "object 19\nprop 1 short 8\nprop 25 pstring \"a field's title\"\n"
      "object 63\nprop 1 short 9\nprop 251 none\n"
      "object 66\nprop 25 pstring \"Inner\"\nprop 251 none\nprop 252 none\n"
      "prop 252 none\nprop 252 none\n"
      "object 66\nprop 25 text \"Two\"\nprop 252 none\n");
  const char* want[] = {"Own title", "One", "Two", ""};
  for (int page = 0; page < 4; ++page) EXPECT_EQ(want[page], form.String(7, page)) << page;
  EXPECT_EQ("", form.String(7, -1));
  EXPECT_EQ("Inner", form.String(9, 1));
  EXPECT_EQ("Form", form.Title());
}

TEST(Forms, TitlesConvertOnceAndWhole) {
  // Windows Latin 1 by the stream's charset record: converted by the stream,
  // never a second time from the file's charset.
  Form legacy("stream\nprop 38 short 1252\nobject 1\nprop 25 pstring \"Men\\xfc ^0\"\n");
  EXPECT_EQ("Men\xC3\xBC ^0", legacy.Title(nullptr, ZQWinRomanCharset));
  tFormTitleWords words;
  EXPECT_EQ("New Men\xC3\xBC ^0", legacy.Title(&words));  // ^0 of the title stays
  words.Template = "^1 (^0) ^1";
  words.New = "Neu";
  EXPECT_EQ("Men\xC3\xBC ^0 (Neu) Men\xC3\xBC ^0", legacy.Title(&words));
  // An old-layout title is delivered as stored: converted from the file's
  // charset; a length byte claiming more than its record is cut to it.
  Form old("stream old\nobject 1\nprop 25 char \"\\x09Caf\\xe9\"\n");
  EXPECT_EQ("Caf\xC3\xA9", old.Title(nullptr, ZQWinRomanCharset));
  EXPECT_EQ("Caf\xE9", old.Title(nullptr, ZQUnknownCharset));
  Form untitled("stream\nobject 19\nprop 1 short 1\n");
  EXPECT_EQ("", untitled.Title());
  EXPECT_EQ("", untitled.Title(&words));
}

TEST(Forms, DefaultValuesAreJSON) {
  Form form(
      "stream\nobject 68\nprop 1 short 1\nprop 11 long 70000\n"
      "prop 9 text \"a \\\"b\\\" \\\\ c\\n\\x01\"\n"
      "object 17\nprop 1 short 2\n"
      "object 27\nprop 1 short 3\nprop 11 short -1\nprop 9 text \"Yes\"\n"
      "object 27\nprop 1 short 4\nprop 11 cstring \"5\"\n");
  EXPECT_EQ("{\"t\":\"a \\\"b\\\" \\\\ c\\u000a\\u0001\",\"v\":70000}", form.Default(1));
  EXPECT_EQ("{\"t\":\"\",\"v\":null}", form.Default(2));  // no static text: empty
  EXPECT_EQ("{\"t\":\"Yes\",\"v\":-1}", form.Default(3));
  EXPECT_EQ("{\"t\":\"\",\"v\":0}", form.Default(4));  // 11 must be a number
}

TEST(Forms, LongResultsComeBackWhole) {
  // A static text larger than any page buffer, and a caller's attribute and
  // class over their limit, cut between characters.
  std::string statements = "stream\nobject 19\nprop 1 short 1\n";
  const std::string big(20000, 'w');
  statements += "prop 9 text \"" + big + "\"\nobject 58\nprop 1 short 2\n";
  Form form(statements);
  EXPECT_EQ(big, form.String(1));
  std::string attribute(252, 'a');
  attribute += "\xC3\xA9zzz";  // the e-acute straddles byte 253
  const std::string fragment = form.String(2, 0, 1, attribute.c_str(), attribute.c_str());
  const std::string kept = std::string(252, 'a') + " ";
  EXPECT_EQ("<input id='qvfid-2' " + kept + "class='" + kept +
                "qvfield number colorpicker' type='text' value='${webutil.getHexColour(qvp,2)}' "
                "qvfieldtype='14' style='display: none;' >",
            fragment);
}

TEST(Forms, EnumerationLookup) {
  Form form(
      "stream\nobject 61\nprop 1 short 1\nprop 10 cstring \"Red;Green;-;Blue=10;Cyan\"\n"
      "prop 10 cstring \"later\"\n"
      "object 61\nprop 1 short 2\n"
      "object 61\nprop 10 cstring \"belongs to no field\"\n");
  EXPECT_EQ("Red;Green;-;Blue=10;Cyan", form.Enumeration(1));
  EXPECT_EQ("-", form.Enumeration(1, 1, 2));
  EXPECT_EQ("Blue", form.Enumeration(1, 1, 3));
  EXPECT_EQ("", form.Enumeration(1, 1, 5));
  EXPECT_EQ("", form.Enumeration(2));  // the next object's enumeration is not its own
  EXPECT_EQ("", form.Enumeration(3));
}

}  // namespace
