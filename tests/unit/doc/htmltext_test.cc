// HTML to plain text: the rules case by case, numeric references of every
// form, the block copy around special bytes at every offset, the output
// bound under the longest replacements, and HTMLToTextDocEditData's
// blocks.
#include "doc/htmltext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/zqmemory.h"
#include "doc/entities.h"

namespace {

// Sizes the buffer from PlainTextCapacity plus one spare byte and builds the string from the
// length HTMLToPlainText returns, so each comparison sees exactly the bytes the converter reports
// writing.
std::string Plain(const std::string& html) {
  std::vector<char> out(PlainTextCapacity(html.size()) + 1);
  return std::string(out.data(), HTMLToPlainText(html.data(), html.size(), out.data()));
}

// One conversion: the name goes to SCOPED_TRACE so a failing expectation shows which rule broke,
// and html and text are std::string so cases can hold NUL bytes.
struct Case {
  const char* name;
  std::string html;
  std::string text;
};

TEST(HTMLToPlainText, Rules) {
  // A tag ends at its first '>', even inside a quoted attribute, so in "<a href=\"x>y\">" the tail
  // "y\">" is text. A '<' with no later '>' drops everything to the end of the input, as in "a <
  // b" giving "a ". Names are matched case by case, so "&AMP;" converts while "&Amp;" stays.
  const Case cases[] = {
      {"br", "a<br>b", "a\rb"},
      {"br forms", "<br/>|<br />|</p>", "\r|\r|\r"},
      {"tags are case-sensitive", "a<BR>b</P>c", "abc"},
      {"paragraphs", "<p>one</p><p>two</p>", "one\rtwo\r"},
      {"div makes no break", "<div>x</div><div>y</div>", "xy"},
      {"attributes in a tag", "<a href=\"x>y\">link</a>", "y\">link"},
      {"line-break tag with a space inside", "<br >x", "x"},
      {"unterminated tag", "a < b", "a "},
      {"tag to the end", "text<span class=", "text"},
      {"CR and LF deleted", "a\nb\r\nc\rd", "abcd"},
      {"amp", "x &amp; y", "x & y"},
      {"copy", "&copy;", "\xC2\xA9"},
      {"nbsp deleted", "a&nbsp;b&NonBreakingSpace;c", "abc"},
      {"unknown name stays", "&foo;", "&foo;"},
      {"names are case-sensitive", "&Amp;&AMP;", "&Amp;&"},
      {"legacy name without ';' stays", "&amp x", "&amp x"},
      {"no ';' at all", "&lt", "&lt"},
      {"replacement not scanned again", "&amp;lt;", "&lt;"},
      {"tag in a replacement stays", "&lt;br&gt;", "<br>"},
      {"ampersand then a reference", "&&lt;", "&<"},
      {"ampersand at the end", "a&", "a&"},
      {"less-than at the end", "a<", "a"},
      {"differences: NewLine", "&NewLine;&Tab;", "\xE2\x90\x8A\xE2\x90\x89"},
      {"differences: angle brackets", "&lang;&rangle;", "\xE3\x80\x88\xE3\x80\x89"},
      {"differences: marks on a circle", "&DotDot;", "\xE2\x97\x8C\xE2\x83\x9C"},
      {"longer than its reference", "&nGt;", "\xE2\x89\xAB\xE2\x83\x92"},
      {"two code points", "&NotEqualTilde;", "\xE2\x89\x82\xCC\xB8"},
      {"CR inside a reference spoils it", "&am\np;", "&amp;"},
      {"LF inside a tag", "<br\n>x", "x"},
      {"NUL is an ordinary byte", std::string("a\0b&#0;", 7), std::string("a\0b\xEF\xBF\xBD", 6)},
      {"empty", "", ""},
  };
  // Every case runs even after a failure, since EXPECT_EQ does not stop the loop.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.text, Plain(c.html));
  }
}

TEST(HTMLToPlainText, NumericReferences) {
  // Code points 128 to 159 are read as Windows 1252 except its holes, which keep their own code
  // point. Zero, surrogates and values past U+10FFFF, including a decimal too long for any
  // integer, all become U+FFFD (EF BF BD). A reference that is malformed anywhere before ';' is
  // copied unchanged.
  const Case cases[] = {
      {"decimal", "&#65;", "A"},
      {"four digits", "&#1234;", "\xD3\x92"},
      {"above 255", "&#321;", "\xC5\x81"},
      {"leading zeros", "&#0000000065;", "A"},
      {"hex", "&#x41;&#X41;&#x6a;&#x6A;", "AAjj"},
      {"hex leading zeros", "&#x0000000000041;", "A"},
      {"astral", "&#x1F600;&#128512;", "\xF0\x9F\x98\x80\xF0\x9F\x98\x80"},
      {"largest", "&#x10FFFF;", "\xF4\x8F\xBF\xBF"},
      {"zero", "&#0;&#x0;", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogate", "&#xD800;&#57343;", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"past Unicode", "&#x110000;&#99999999999999999999;", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"1252 euro", "&#128;&#x80;", "\xE2\x82\xAC\xE2\x82\xAC"},
      {"1252 hole keeps its code point", "&#x81;", "\xC2\x81"},
      {"1252 last", "&#159;", "\xC5\xB8"},
      {"control kept", "&#1;&#x7F;", "\x01\x7F"},
      {"noncharacter kept", "&#xFFFF;", "\xEF\xBF\xBF"},
      {"CR from a reference stays", "&#13;&#10;", "\r\n"},
      {"no digits", "&#;", "&#;"},
      {"hex without digits", "&#x;", "&#x;"},
      {"other byte before ';'", "&#12a;", "&#12a;"},
      {"space before ';'", "&#65 ;", "&#65 ;"},
      {"no ';'", "&#65", "&#65"},
      {"hex digit in decimal", "&#1F;", "&#1F;"},
      {"not a number, then a reference", "&#&amp;", "&#&"},
      {"ends after &#", "x&#", "x&#"},
      {"ends after &#x", "x&#x", "x&#x"},
  };
  // Same loop as in Rules: the trace names the case, and the rest still run after a failure.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.text, Plain(c.html));
  }
}

// The block copy takes 16 bytes at a time: put each kind of special byte at
// every offset of inputs of every length around that width.
TEST(HTMLToPlainText, SpecialBytesAtEveryOffset) {
  // Each token is paired with the exact bytes it must become. "&" alone stays "&", and "&nGt;"
  // grows from 5 bytes to 6.
  const struct {
    const char* token;
    const char* replacement;
  } tokens[] = {{"\n", ""}, {"\r", ""}, {"&lt;", "<"}, {"<br>", "\r"}, {"<i>", ""},
                {"&#x41;", "A"}, {"&", "&"}, {"&nGt;", "\xE2\x89\xAB\xE2\x83\x92"}};
  for (const auto& t : tokens) {
    // Lengths 0 to 40 pass both block edges, 16 and 32, and at runs to len inclusive, so the token
    // also sits at the very end. For example, len 20 with at 16 puts the token at the first byte
    // of the second block.
    for (size_t len = 0; len <= 40; ++len) {
      for (size_t at = 0; at <= len; ++at) {
        const std::string filler = std::string(len, 'x');
        const std::string html = filler.substr(0, at) + t.token + filler.substr(at);
        const std::string want = filler.substr(0, at) + t.replacement + filler.substr(at);
        // ASSERT stops at the first mismatch, so one broken offset does not flood the log with
        // thousands of failures.
        ASSERT_EQ(want, Plain(html)) << "token " << t.token << " len " << len << " at " << at;
      }
    }
  }
}

// The capacity holds the worst case: the references that grow, back to
// back (the buffer is exact, so an overrun shows under the sanitizers).
TEST(HTMLToPlainText, LongestGrowthFitsTheCapacity) {
  // The counts include one whole block (16) and lengths that are not multiples of it.
  for (size_t n : {1, 2, 3, 7, 16, 100, 1001}) {
    std::string html, want;
    // Each "&nLt;" is 5 input bytes and becomes 6 output bytes, so n = 1001 gives 5005 bytes in
    // and 6006 out.
    for (size_t i = 0; i < n; ++i) html += "&nLt;", want += "\xE2\x89\xAA\xE2\x83\x92";
    const size_t capacity = PlainTextCapacity(html.size());
    ASSERT_GE(capacity, want.size());
    // Unlike Plain, there is no spare byte here: any write past the capacity lands outside the
    // vector.
    std::vector<char> out(capacity);
    ASSERT_EQ(want.size(), HTMLToPlainText(html.data(), html.size(), out.data()));
    EXPECT_EQ(want, std::string(out.data(), want.size()));
  }
}

// Pathological inputs stay correct (their timing is measured by the
// benchmarks).
TEST(HTMLToPlainText, RepeatedTokens) {
  // 50000 copies are enough to make a rescan from each token show up as quadratic work.
  const size_t n = 50000;
  auto repeat = [n](const std::string& s) {
    std::string r;
    for (size_t i = 0; i < n; ++i) r += s;
    return r;
  };
  // Every '<' is an unterminated tag, so the whole input vanishes.
  EXPECT_EQ("", Plain(repeat("<")));
  EXPECT_EQ(repeat("&"), Plain(repeat("&")));
  EXPECT_EQ(repeat("&#"), Plain(repeat("&#")));
  EXPECT_EQ(repeat("\r"), Plain(repeat("<br>")));
  // A single '<' followed by 50000 letters and no '>' also yields nothing.
  EXPECT_EQ("", Plain("<" + repeat("a")));
  // "&amp" without ';' is never a reference, so each copy is kept as it stands.
  EXPECT_EQ(repeat("&amp"), Plain(repeat("&amp")));
}

TEST(HTMLToTextDocEditData, HandsBackBothBlocks) {
  // The bold tags vanish, "&amp;" becomes '&' and "<br>" becomes CR, which gives the 9 bytes
  // "Hi&\rthere".
  const std::string html = "<b>Hi</b>&amp;<br>there";
  char* text = nullptr;
  char* docEdit = nullptr;
  size_t textLen = 0, docEditLen = 0;
  ASSERT_TRUE(HTMLToTextDocEditData(html.data(), html.size(), &text, &textLen, &docEdit,
                                    &docEditLen));
  EXPECT_EQ(std::string("Hi&\rthere"), std::string(text, textLen));
  // The text block carries a NUL just past textLen, although textLen does not count it.
  EXPECT_EQ('\0', text[textLen]);
  ASSERT_NE(nullptr, docEdit);
  ASSERT_EQ(198u, docEditLen);
  // The run covers the whole text: its length is at byte 48 + 60.
  EXPECT_EQ(std::string("\x00\x00\x00\x09", 4), std::string(docEdit + 108, 4));
  // Both blocks belong to the caller and are released with ZQDisposPtr.
  ZQDisposPtr(text);
  ZQDisposPtr(docEdit);

  // Without a DocEdit pointer only the text is made; an empty input works.
  ASSERT_TRUE(HTMLToTextDocEditData("", 0, &text, &textLen, nullptr, nullptr));
  EXPECT_EQ(0u, textLen);
  EXPECT_EQ('\0', text[0]);
  ZQDisposPtr(text);

  // Null input with a nonzero length is refused, and so is a null text out-pointer.
  EXPECT_FALSE(HTMLToTextDocEditData(nullptr, 3, &text, &textLen, nullptr, nullptr));
  EXPECT_FALSE(HTMLToTextDocEditData("x", 1, nullptr, &textLen, nullptr, nullptr));
}

TEST(Entities, EveryItemIsFoundAsItself) {
  // The hash table is built before any lookup in this test.
  ASSERT_TRUE(CreateEntityItemHashTable());
  ASSERT_EQ(2129, EntityItemCount());
  for (int i = 0; i < EntityItemCount(); ++i) {
    const tEntityItem& item = EntityItemAt(i);
    SCOPED_TRACE(item.pEntityName);
    // Lookup by name and nameLen gives back the table's own item, not an equal copy, so names are
    // unique.
    EXPECT_EQ(&item, FindEntityItem(item.pEntityName, item.nameLen));
    // The stored name includes its terminator, ';' or '>', so the appended "tail;" tests that
    // matching stops at the item's own end.
    const std::string text = std::string(item.pEntityName) + "tail;";
    // Names that start with '<' are line-break tags and go through MatchLineBreakTag; all other
    // names go through MatchEntityReference.
    const tEntityItem* match = item.pEntityName[0] == '<'
                                   ? MatchLineBreakTag(text.data(), text.data() + text.size())
                                   : MatchEntityReference(text.data(), text.data() + text.size());
    EXPECT_EQ(&item, match);
    // Cut before its terminator, the name matches nothing.
    EXPECT_EQ(nullptr, FindEntityItem(item.pEntityName, item.nameLen - 1u));
  }
  // The tags lead the table: "<br>" is item 0 and "</p>" is item 3.
  EXPECT_STREQ("<br>", EntityItemAt(0).pEntityName);
  EXPECT_STREQ("</p>", EntityItemAt(3).pEntityName);
}

TEST(Entities, LookupsNeedTheWholeName) {
  const std::string longest = "CounterClockwiseContourIntegral;";
  EXPECT_NE(nullptr, MatchEntityReference(longest.data(), longest.data() + longest.size()));
  // The end of the text comes before the ';'.
  EXPECT_EQ(nullptr, MatchEntityReference(longest.data(), longest.data() + longest.size() - 1));
  // One extra letter before ';' makes the longest name fail to match, rather than matching its
  // prefix.
  const std::string tooLong = "CounterClockwiseContourIntegralX;";
  EXPECT_EQ(nullptr, MatchEntityReference(tooLong.data(), tooLong.data() + tooLong.size()));
  // An empty name, just ";", matches nothing.
  const std::string empty = ";";
  EXPECT_EQ(nullptr, MatchEntityReference(empty.data(), empty.data() + 1));
  const std::string spaced = "am p;";
  EXPECT_EQ(nullptr, MatchEntityReference(spaced.data(), spaced.data() + spaced.size()));
  // "<br  >" with two spaces is not a line-break tag.
  const std::string tag = "<br  >";
  EXPECT_EQ(nullptr, MatchLineBreakTag(tag.data(), tag.data() + tag.size()));
}

}  // namespace
