// Resource descriptions: what each statement appends, and the refusals with
// their line numbers.
#include "rez/rezdesc.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Serves as the file reader that ParseRezDescription takes. Only the path "blob" succeeds, with
// the three bytes 00 01 02, so `file "blob"` appends exactly those. Any other path returns false,
// which the parser reports as "cannot read missing" in the refusals below.
bool FakeReader(const std::string& path, std::string* out, void*) {
  if (path != "blob") return false;
  *out = std::string("\x00\x01\x02", 3);
  return true;
}

// Each data statement appends to the resource opened by the latest resource statement. '#' starts
// a comment only outside quotes: the text after the name is dropped, while "a#b" stays whole
// inside its item.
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
  // The last two arguments are the reader and the value passed to it as its third parameter.
  ASSERT_TRUE(ParseRezDescription(text, &d, &error, FakeReader, nullptr)) << error;
  EXPECT_TRUE(d.hasCharset);
  EXPECT_EQ(1252, d.charset);
  ASSERT_EQ(3u, d.resources.size());
  // The four type characters pack big-endian: 'S' 0x53, 'T' 0x54, 'R' 0x52, '#' 0x23.
  EXPECT_EQ(0x53545223u, d.resources[0].type);
  EXPECT_EQ(128, d.resources[0].id);
  EXPECT_EQ("Labels", d.resources[0].name);
  // A list writes a 16-bit item count and then each item with a length byte. That gives 00 02,
  // then 05 "Inbox", then 05 and the six unescaped bytes of a#b"c, for 2 + 6 + 6 = 14 bytes.
  EXPECT_EQ(std::string("\x00\x02\x05Inbox\x05" "a#b\"c", 14), d.resources[0].data);
  // The quoted type form keeps its trailing space, which becomes 0x20 in the low byte.
  EXPECT_EQ(0x53545220u, d.resources[1].type);
  EXPECT_EQ(-5, d.resources[1].id);
  // No name was written, so hasName stays false. The third resource gives an empty quoted name,
  // which still sets it.
  EXPECT_FALSE(d.resources[1].hasName);
  // pstring writes a length byte and then the bytes: 02 'H' 'i'.
  EXPECT_EQ("\x02Hi", d.resources[1].data);
  // The hex ID 0x7fff is 32767, while 32768 is refused below.
  EXPECT_EQ(32767, d.resources[2].id);
  EXPECT_TRUE(d.resources[2].hasName);
  EXPECT_EQ("", d.resources[2].name);
  // The 20 bytes trace as follows. text gives x, newline, tab, backslash, NUL, 'A', six bytes with
  // no length or terminator. hex gives 00 1f ab 01: digit pairs may share a token and either case
  // is read. u8 255 gives ff, u16 -1 gives ff ff, u32 gives 01 02 03 04 big-endian, and file gives
  // 00 01 02.
  EXPECT_EQ(std::string("x\n\t\\\0A\x00\x1f\xab\x01\xff\xff\xff\x01\x02\x03\x04\x00\x01\x02", 20),
            d.resources[2].data);
  // line is where the resource statement stands: the ninth line of the text, counting the comment
  // line.
  EXPECT_EQ(9, d.resources[2].line);
}

// Each case is parsed alone. The message names the line where parsing stopped, and a null message
// marks text that must be accepted, here a pstring of no bytes. u16 takes -1 above but refuses
// -32769 here.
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

// In a stream, each record is a length byte counting the bytes after it, then the property number,
// a kind code and the value. For example, "prop 3 long 0x800" gives 06 03 03 00 00 08 00, which is
// six bytes after the length. The current layout opens with the version record and closes with the
// end record.
TEST(RezDescription, PropertyStreams) {
  const std::string text =
      "resource QVuf 1\n"
      "  stream\n"
      "  object 17\n"
      "  prop 3 long 0x800\n"
      "  prop 25 pstring \"Ab\"\n"
      "  prop 10 cstring \"x\"\n"
      "  prop 9 text \"t\"\n"
      "  prop 12 rect 1 2 -3 4\n"
      "  prop 251 none\n"
      "  prop 252 none 0a\n"
      "  prop 300 raw 14 0102\n"
      "resource QVft 2\n"
      "  stream old\n"
      "  object 1\n"
      "  prop 25 pstring \"T\"\n"
      "  prop 85 short -2\n";
  tRezDescription d;
  std::string error;
  ASSERT_TRUE(ParseRezDescription(text, &d, &error)) << error;
  ASSERT_EQ(2u, d.resources.size());
  // The kind codes seen here are long 03, pstring 07, cstring 08, rect 0C and text 0D. none is 00,
  // and any hex after it is appended as is. raw takes its code from the statement, 14 = 0E.
  // Property 300 does not fit a byte, so it is written as 00 followed by 00 00 01 2C.
  const unsigned char current[] = {
      0x04, 0xFD, 0x02, 0x00, 0x02,              // the version record, 2
      0x04, 0xFA, 0x02, 0x00, 0x11,              // object 17
      0x06, 0x03, 0x03, 0x00, 0x00, 0x08, 0x00,  // 3 long
      0x05, 0x19, 0x07, 0x02, 'A', 'b',          // 25 pstring
      0x04, 0x0A, 0x08, 'x', 0x00,               // 10 cstring, with its NUL
      0x03, 0x09, 0x0D, 't',                     // 9 text
      0x0A, 0x0C, 0x0C, 0, 1, 0, 2, 0xFF, 0xFD, 0, 4,
      0x02, 0xFB, 0x00, 0x03, 0xFC, 0x00, 0x0A,
      0x08, 0x00, 0x00, 0x00, 0x01, 0x2C, 0x0E, 0x01, 0x02,  // a long ID
      0x02, 0xFF, 0x00,                          // the end record
  };
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(current), sizeof current),
            d.resources[0].data);
  // The old layout has no version record and no kind byte. Object 1 is 03 FA 00 01, short -2 is 03
  // 55 FF FE, and the end record is 01 FF.
  const unsigned char old[] = {0x03, 0xFA, 0x00, 0x01, 0x03, 0x19, 0x01, 'T',
                               0x03, 0x55, 0xFF, 0xFE, 0x01, 0xFF};
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(old), sizeof old), d.resources[1].data);
  // A record over 255 bytes takes the long length form.
  ASSERT_TRUE(ParseRezDescription(
      "resource QVuf 1\nstream\nprop 9 text \"" + std::string(300, 'z') + "\"\n", &d, &error));
  // Offset 5 skips the five-byte version record. The long form is 00 followed by a 32-bit length:
  // 0x12E = 302, which is the property byte, the kind byte and 300 text bytes.
  EXPECT_EQ(std::string("\x00\x00\x00\x01\x2E\x09\x0D", 7), d.resources[0].data.substr(5, 7));

  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"stream", "line 1: stream outside a resource"},
      {"resource QVuf 1\nprop 1 short 1", "line 2: a property outside a stream"},
      {"resource QVuf 1\nstream\nitem \"a\"", "line 3: a stream holds only prop and object statements"},
      {"resource QVuf 1\ntext \"a\"\nstream", "line 3: a stream is the whole of its resource"},
      {"resource QVuf 1\nstream odd", "line 2: stream takes only the word old"},
      {"resource QVuf 1\nstream old\nprop 1 short 1", "line 3: an old-layout stream starts with an object"},
      {"resource QVuf 1\nstream\nprop 1 word 1", "line 3: unknown kind: word"},
      {"resource QVuf 1\nstream\nprop 1 short 65536", "line 3: number out of range: 65536"},
      {"resource QVuf 1\nstream\nprop 1 rect 1 2 3", "line 3: expected a number"},
  };
  // The same d and error are reused from case to case, so each message must come from its own
  // parse.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_FALSE(ParseRezDescription(c.text, &d, &error));
    EXPECT_EQ(c.error, error);
  }
}

// Type codes are exactly four characters packed big-endian, with 'J' in the high byte. Five
// characters or none are refused, and the trailing space of 'STR ' survives the reverse
// conversion.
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
