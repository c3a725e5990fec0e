// Resource descriptions: what each statement appends, and the refusals with
// their line numbers.
#include "rez/rezdesc.h"

#include <gtest/gtest.h>

#include <string>

namespace {

bool FakeReader(const std::string& path, std::string* out, void*) {
  if (path != "blob") return false;
  *out = std::string("\x00\x01\x02", 3);
  return true;
}

TEST(RezDescription, StatementsAndTheirBytes) {
  const std::string text =
      "# comment\n"
      "charset 1252\n"
      "resource STR# 128 \"Labels\"  # a comment after a statement\n"
      "  list\n"
      "  item \"Inbox\"\n"
      "  item \"a#b\\\"c\"\n"
      "resource 'STR ' -5\n"
      "  pstring \"Hi\"\n"
      "resource TEST 0x7fff \"\"\n"
      "  text \"x\\n\\t\\\\\\0\\x41\"\n"
      "  hex 00 1f AB01\n"
      "  u8 255\n"
      "  u16 -1\n"
      "  u32 0x01020304\n"
      "  file \"blob\"\n";
  tRezDescription d;
  std::string error;
  ASSERT_TRUE(ParseRezDescription(text, &d, &error, FakeReader, nullptr)) << error;
  EXPECT_TRUE(d.hasCharset);
  EXPECT_EQ(1252, d.charset);
  ASSERT_EQ(3u, d.resources.size());
  EXPECT_EQ(0x53545223u, d.resources[0].type);
  EXPECT_EQ(128, d.resources[0].id);
  EXPECT_EQ("Labels", d.resources[0].name);
  EXPECT_EQ(std::string("\x00\x02\x05Inbox\x05" "a#b\"c", 14), d.resources[0].data);
  EXPECT_EQ(0x53545220u, d.resources[1].type);
  EXPECT_EQ(-5, d.resources[1].id);
  EXPECT_FALSE(d.resources[1].hasName);
  EXPECT_EQ("\x02Hi", d.resources[1].data);
  EXPECT_EQ(32767, d.resources[2].id);
  EXPECT_TRUE(d.resources[2].hasName);
  EXPECT_EQ("", d.resources[2].name);
  EXPECT_EQ(std::string("x\n\t\\\0A\x00\x1f\xab\x01\xff\xff\xff\x01\x02\x03\x04\x00\x01\x02", 20),
            d.resources[2].data);
  EXPECT_EQ(9, d.resources[2].line);
}

TEST(RezDescription, Refusals) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"text \"a\"", "line 1: data outside a resource"},
      {"resource STR 1", "line 1: a type has four characters: STR"},
      {"resource STR# 32768", "line 1: number out of range: 32768"},
      {"resource STR# x", "line 1: not a number: x"},
      {"resource STR# 1 Name", "line 1: expected a string in \" quotes"},
      {"resource STR# 1\n  item \"a\"", "line 2: item outside a list"},
      {"resource STR# 1\n list\n list", "line 3: one list per resource"},
      {"resource T 1", "line 1: a type has four characters: T"},
      {"resource TEST 1\n text \"abc", "line 2: unterminated string"},
      {"resource TEST 1\n text \"\\q\"", "line 2: unknown escape \\q"},
      {"resource TEST 1\n text \"\\x4\"", "line 2: \\x needs two hexadecimal digits"},
      {"resource TEST 1\n hex abc", "line 2: odd number of hexadecimal digits"},
      {"resource TEST 1\n hex zz", "line 2: not hexadecimal: zz"},
      {"resource TEST 1\n u8 256", "line 2: number out of range: 256"},
      {"resource TEST 1\n u16 -32769", "line 2: number out of range: -32769"},
      {"resource TEST 1\n file \"missing\"", "line 2: cannot read missing"},
      {"resource TEST 1\n text \"a\" extra", "line 2: unexpected text after the statement"},
      {"resource TEST 1\n pstring \"" "\"", nullptr},
      {"charset 70000", "line 1: number out of range: 70000"},
      {"bogus", "line 1: unknown statement: bogus"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    tRezDescription d;
    std::string error;
    bool ok = ParseRezDescription(c.text, &d, &error, FakeReader, nullptr);
    if (c.error == nullptr) {
      EXPECT_TRUE(ok) << c.text << ": " << error;
    } else {
      EXPECT_FALSE(ok) << c.text;
      EXPECT_EQ(c.error, error) << c.text;
    }
  }
  tRezDescription d;
  std::string error;
  EXPECT_FALSE(ParseRezDescription("resource TEST 1\n pstring \"" + std::string(256, 'a') + "\"", &d, &error));
  EXPECT_EQ("line 2: a length-prefixed string has at most 255 bytes", error);
  EXPECT_FALSE(ParseRezDescription("resource TEST 1 \"" + std::string(256, 'n') + "\"", &d, &error));
  EXPECT_EQ("line 1: a name has at most 255 bytes", error);
}

TEST(RezDescription, TypeCodes) {
  uint32_t t = 0;
  EXPECT_TRUE(RezTypeFromString("JPEG", &t));
  EXPECT_EQ(0x4A504547u, t);
  EXPECT_EQ("JPEG", RezTypeToString(t));
  EXPECT_EQ("STR ", RezTypeToString(0x53545220u));
  EXPECT_FALSE(RezTypeFromString("JPEGS", &t));
  EXPECT_FALSE(RezTypeFromString("", &t));
}

}  // namespace
