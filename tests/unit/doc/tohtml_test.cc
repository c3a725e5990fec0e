// The message view's renderer: the fragment byte for byte for benign input
// (plain text, line breaks, spans, justification, images, tables, found
// addresses), the cut of the body at run boundaries, a legacy body
// converted once and whole, and the mends for hostile style data.
#include "doc/tohtml.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/zqmemory.h"
#include "charset_tables.h"
#include "doc/docwriter.h"
#include "doc/dtqv.h"
#include "doc/htmlwriter.h"

namespace {

// Renders with message id "m1" and passes nullptr for an empty style block. A null result fails
// the test and becomes "", and the fragment is freed with ZQDisposPtr.
std::string Render(const std::string& body, const std::string& block = "",
                   const char* list = nullptr, tZQCharset cs = ZQUTF8Charset) {
  char* html = CreateHTMLDivFromDocEditData(body.data(), body.size(), cs,
                                            block.empty() ? nullptr : block.data(), block.size(),
                                            list, "m1");
  EXPECT_NE(nullptr, html);
  std::string out = html != nullptr ? html : "";
  ZQDisposPtr(html);
  return out;
}

// A block built with the writer: each run a style, and what it refers to.
class Block {
 public:
  // Returns the run just added so the caller can attach a font or an object. The reference lives
  // in a vector, so it must be used before the next call to Run.
  CRunContainer& Run(int32_t length, const tCmpStylRec& style) {
    runs_.emplace_back();
    runs_.back().SetRunLength(length);
    runs_.back().SetStyle(&style);
    return runs_.back();
  }
  // Appends the runs in order, expecting 0 from each call, then exports them as UTF-8. These bytes
  // are the style block that Render and Walk pass on.
  std::string Bytes() {
    CDocExchange ex;
    for (const CRunContainer& r : runs_) EXPECT_EQ(0, ex.AppendStyleRun(&r));
    std::vector<unsigned char> out;
    EXPECT_EQ(0, ex.ExportZQContent(ZQUTF8Charset, &out));
    return std::string(out.begin(), out.end());
  }

 private:
  // The runs in the order they cover the body.
  std::vector<CRunContainer> runs_;
};

// Defaults: face 0, colour 0, size 10 and justification 0, which is the unjustified case in
// JustificationDivs.
tCmpStylRec TextStyle(int16_t face = 0, uint32_t colour = 0, int16_t size = 10,
                      int16_t just = 0) {
  tCmpStylRec s;
  s.ClassID = eStyleText;
  s.Base.Face = face;
  s.ForeColour = colour;
  s.Base.Size = size;
  s.Justification = just;
  // A colour such as 0x12345600 renders as #123456, so only the upper three bytes reach the CSS.
  return s;
}

// Only ClassID is set; the other fields keep what tCmpStylRec's construction gives them.
tCmpStylRec OfClass(int32_t classID) {
  tCmpStylRec s;
  s.ClassID = classID;
  return s;
}

TEST(ToHTML, PlainBodies) {
  const struct {
    std::string body, html;
  } cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"a\r\nb", "a<br/>b"},
      {"a\n\nb", "a<br/><br/>b"},
      {"a\rb\r", "a<br/>b<br/>"},
      {"x <b> & \"q\"", "x &#60;b&#62; & \"q\""},
      {"see http://a.com/x here", "see <a href=\"http://a.com/x\">http://a.com/x</a> here"},
      {"at www.example.com.", "at <a href=\"www.example.com\">www.example.com</a>."},
      {"mail a@b.com, ok", "mail <a href=\"mailto:a@b.com\">mailto:a@b.com</a>, ok"},
      {"(http://a.com/x)", "(<a href=\"http://a.com/x\">http://a.com/x</a>)"},
      // Values in attributes cannot close them; "&" is escaped there.
      {"http://a.com/?a=1&b=2", "<a href=\"http://a.com/?a=1&amp;b=2\">http://a.com/?a=1&amp;b=2</a>"},
      {"\"a b\"@x.com", "<a href=\"mailto:%22a%20b%22@x.com\">mailto:%22a%20b%22@x.com</a>"},
      // A found address whose scheme can run script stays text.
      {"javascript://a.com/%0aalert(1)", "javascript://a.com/%0aalert(1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(c.html, Render(c.body));
  }
  // A NUL in the body (the host passes any bytes).
  EXPECT_EQ("ab", Render(std::string("a\0b", 3)));
}

TEST(ToHTML, SpanOfATextStyle) {
  Block b;
  tCmpFontRec font;
  // Bold and underline give "qvsB  qvsU ", size 14 gives 14pt, and the font name is written after
  // font-family.
  b.Run(4, TextStyle(eFaceBold | eFaceUnderline, 0x12345600, 14)).SetFont(font, "Arial");
  EXPECT_EQ(
      "<span class='qvsB  qvsU ' style='color:#123456; font-size: 14pt; font-family: Arial'>"
      "text</span>",
      Render("text", b.Bytes()));

  Block strike;
  // Strike together with underline gives the single class qvsSTU. With no font set, font-family is
  // left empty.
  strike.Run(1, TextStyle(eFaceItalic | eFaceStrike | eFaceUnderline, 0, 9));
  EXPECT_EQ("<span class=' qvsI qvsSTU ' style='color:#000000; font-size: 9pt; font-family: '>x</span>",
            Render("x", strike.Bytes()));
}

TEST(ToHTML, FontNamesKeepOnlyFontCharacters) {
  Block b;
  tCmpFontRec font;
  // The quote, semicolon, brace, slash and angle brackets are dropped, while letters, digits,
  // spaces, commas, '-', '_' and '.' are kept.
  b.Run(1, TextStyle()).SetFont(font, "Ar'ial;}</style><x>, Sans-Serif_1.0");
  EXPECT_EQ("<span class='   ' style='color:#000000; font-size: 10pt; font-family: "
            "Arialstylex, Sans-Serif_1.0'>x</span>",
            Render("x", b.Bytes()));
}

TEST(ToHTML, JustificationDivs) {
  const struct {
    std::vector<int16_t> just;  // one run of one character each
    std::string html;
  } cases[] = {
      {{1}, "<div style='text-align:center;'><span class='   ' style='color:#000000; font-size: 10pt; font-family: '>a</span></div>"},
      {{0, 1, 0}, "<span class='   ' style='color:#000000; font-size: 10pt; font-family: '>a</span>"
                  "<div style='text-align:center;'><span class='   ' style='color:#000000; font-size: 10pt; font-family: '>b</span>"
                  "</div><div style='text-align:left;'><span class='   ' style='color:#000000; font-size: 10pt; font-family: '>c</span></div>"},
      // -1 is "right", not "no div open": a first right-justified run is
      // right-justified.
      {{-1}, "<div style='text-align:right;'><span class='   ' style='color:#000000; font-size: 10pt; font-family: '>a</span></div>"},
      {{2}, "<div style='text-align:left;'><span class='   ' style='color:#000000; font-size: 10pt; font-family: '>a</span></div>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.html);
    Block b;
    std::string body;
    for (int16_t j : c.just) {
      b.Run(1, TextStyle(0, 0, 10, j));
      // Each run adds the next letter, so the body is "a", "ab", "abc" and so on, one character
      // per run.
      body += char('a' + body.size());
    }
    EXPECT_EQ(c.html, Render(body, b.Bytes()));
  }
}

TEST(ToHTML, Images) {
  // The four PNG signature bytes, used as an image payload.
  const std::string png("\x89PNG", 4);  // Base64 iVBORw==
  const struct {
    const char* name;
    const char* list;
    bool bytes;
    std::string html;
  } cases[] = {
      {"photo.png", "*", true,
       "<a href=\"/QVP/m1/photo.png\"><img src=\"data:image/png;base64,iVBORw==\" height=\"20\" width=\"10\"/></a>"},
      {"photo.jpg", "*", false, "<img src=\"/QVP/m1/photo.jpg\" height=\"20\" width=\"10\"/>"},
      // Skipped: the character it stands for stays.
      {"doc.pdf", "*", true, "\x01"},
      {"photo.png", nullptr, true, "\x01"},
      {"photo.png", "photo.png\timage/gif", true,
       "<a href=\"/QVP/m1/photo.png\"><img src=\"data:image/gif;base64,iVBORw==\" height=\"20\" width=\"10\"/></a>"},
      {"my pic(1).png", "*", false, "<img src=\"/QVP/m1/my%20pic%281%29.png\" height=\"20\" width=\"10\"/>"},
      // Not a MIME type: the plain form, without the bytes.
      {"a.png", "a.png\timage/png\" onerror=\"x", true, "<img src=\"/QVP/m1/a.png\" height=\"20\" width=\"10\"/>"},
      {"\"><svg onload=x>.png", "*", false,
       "<img src=\"/QVP/m1/%22%3E%3Csvg%20onload=x%3E.png\" height=\"20\" width=\"10\"/>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Block b;
    tCmpObjRec obj;
    // Width 10 and height 20 come out as width="10" and height="20".
    obj.Width = 10;
    obj.Height = 20;
    CRunContainer& r = b.Run(1, OfClass(eStyleObject));
    r.SetObject(obj, c.bytes ? png : "");
    r.SetObjectStrings("", c.name);
    // The image stands for its one character, which is not written.
    EXPECT_EQ(c.html, Render("\x01", b.Bytes(), c.list));
  }
}

// The writer driven directly, as the reader drives it for a table.
class Writer {
 public:
  // buf_ is declared before w_, so it is built before the translator is set to output into it and
  // outlives it.
  Writer() : w_(100, ZQUTF8Charset, "*", "m1", 1 << 20) {
    EXPECT_EQ(0, w_.IOutboundTranslator(&buf_, nullptr, nullptr, nullptr));
  }
  CSimpleHTMLDocTranslator* operator->() { return &w_; }
  void Text(const char* s) { w_.Body(s, std::strlen(s)); }
  void Cell(int16_t flags, int16_t colSpan = 1, int16_t rowSpan = 1) {
    tCmpCellRec cell;
    cell.Flags = flags;
    cell.ColSpan = colSpan;
    cell.RowSpan = rowSpan;
    tCmpStylRec style = OfClass(eStyleTable);
    w_.TableCell(0, &style, &cell, nullptr);
  }
  void Table(int32_t columns, const char* comment = "") {
    tCmpTableRec table;
    table.Columns = columns;
    tCmpStylRec style = OfClass(eStyleTable);
    w_.Table(0, &style, &table, comment);
  }
  // Body(nullptr, 0) ends the input before TakeOutput hands back the fragment, which this helper
  // frees.
  std::string Done() {
    w_.Body(nullptr, 0);
    char* out = w_.TakeOutput();
    std::string s = out;
    ZQDisposPtr(out);
    return s;
  }

 private:
  CNULLDocBuf buf_;
  CSimpleHTMLDocTranslator w_;
};

TEST(ToHTML, Tables) {
  {
    SCOPED_TRACE("2 x 2 by column count");
    Writer w;
    // With 2 columns, the four cells wrap into two rows of two, and eCellEndOfTable closes the
    // table.
    w.Table(2);
    w.Cell(0); w.Text("a");
    w.Cell(0); w.Text("b");
    w.Cell(0); w.Text("c");
    w.Cell(0); w.Text("d");
    w.Cell(eCellEndOfTable);
    EXPECT_EQ("<table cellspacing=0 ><tr><td>a</td><td>b</td></tr><tr><td>c</td><td>d</td></tr></table>",
              w.Done());
  }
  {
    SCOPED_TRACE("last-column flags, a row span of 3, a title");
    Writer w;
    // The title is escaped with &quot;, &lt; and &gt;. A last-column cell with row span 3 closes
    // its row, and the table then writes two empty rows for the span.
    w.Table(5, "t\"<x>");
    w.Cell(0); w.Text("a");
    w.Cell(eCellLastCol, 1, 3); w.Text("b");
    w.Cell(eCellEndOfTable);
    EXPECT_EQ("<table cellspacing=0  title=\"t&quot;&lt;x&gt;\"><tr><td>a</td><td rowspan=\"3\">b</td>"
              "</tr><tr></tr><tr></tr></table>",
              w.Done());
  }
  {
    SCOPED_TRACE("a nested table keeps the cell around it open");
    Writer w;
    w.Table(1);
    w.Cell(eCellLastCol); w.Text("x");
    w.Table(1);
    w.Cell(eCellLastCol); w.Text("y");
    w.Cell(eCellEndOfTable);
    w.Cell(eCellEndOfTable);
    EXPECT_EQ("<table cellspacing=0 ><tr><td>x<table cellspacing=0 ><tr><td>y</td></tr></table>"
              "</td></tr></table>",
              w.Done());
  }
  {
    SCOPED_TRACE("nesting beyond the stack is ignored, not followed");
    Writer w;
    for (int i = 0; i < 60; ++i) { w.Table(1); w.Cell(0); }
    for (int i = 0; i < 60; ++i) w.Cell(eCellEndOfTable);
    const std::string html = w.Done();
    size_t opened = 0, closed = 0;
    // p is advanced past each hit so the search goes on after it; the counts show that opening and
    // closing tags stay balanced.
    for (size_t p = 0; (p = html.find("<table", p)) != std::string::npos; ++p) ++opened;
    for (size_t p = 0; (p = html.find("</table>", p)) != std::string::npos; ++p) ++closed;
    EXPECT_EQ(60u, opened);
    EXPECT_EQ(60u, closed);
  }
}

TEST(ToHTML, LinksWriterMends) {
  const struct {
    const char* dest;
    const char* title;
    std::string html;
  } cases[] = {
      {"http://a.com/", "A", "<a href=\"http://a.com/\">A</a>"},
      {"http://a.com/\" onmouseover=\"x", "<b>", "<a href=\"http://a.com/&quot; onmouseover=&quot;x\">&lt;b&gt;</a>"},
      {"JaVa&#x53;cript:alert(1)", "t<i>", "t&#60;i&#62;"},
      {"java\tscript:x", nullptr, "java\tscript:x"},
      {"\xe2\x80\x8bjavascript:x", nullptr, "\xe2\x80\x8bjavascript:x"},
      {" data:text/html,x", "d", "d"},
      {"vbscript&colon;x", "v", "v"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dest);
    Writer w;
    w->Link(0, c.dest, "_blank", c.title, elfNewWindow);
    EXPECT_EQ(c.html, w.Done());
  }
  {
    SCOPED_TRACE("an open anchor's text is escaped");
    Writer w;
    w->Link(0, "http://a.com/", nullptr, nullptr, elfNewWindow);
    // Text after Face(cdtLink) goes inside the open anchor in its "&#60;" form, and an empty span
    // follows the anchor.
    w->Face(cdtLink);
    w.Text("<script>x</script>");
    EXPECT_EQ("<a href=\"http://a.com/\">&#60;script&#62;x&#60;/script&#62;</a>"
              "<span class='   ' style='color:#000000; font-size: 12pt; font-family: '></span>",
              w.Done());
  }
}

// The calls the reader makes, as text.
class Recorder : public CDocTranslator {
 public:
  // Body runs are logged in brackets, the null end call as "end", Size as "sN" and Begin as
  // "begin". BodyData returns 0 and logs nothing.
  std::string log;
  int BodyData(const char*, size_t) override { return 0; }
  int Body(const char* p, size_t n) override {
    log += p == nullptr ? "end" : "[" + std::string(p, n) + "]";
    return 0;
  }
  void Size(uint16_t s) override { log += "s" + std::to_string(s); }
  void Begin() override { log += "begin"; }
};

// Gives the reader the style block and closes it with a null call before any body bytes, then ends
// the body the same way.
std::string Walk(const std::string& body, const std::string& block) {
  CNULLDocBuf buf;
  Recorder out;
  out.IOutboundTranslator(&buf, nullptr, nullptr, nullptr);
  CDTQV in;
  EXPECT_EQ(0, in.IInboundTranslator(&out, nullptr, nullptr, nullptr));
  if (!block.empty()) in.DocEditData(block.data(), block.size());
  in.DocEditData(nullptr, 0);
  in.BodyData(body.data(), body.size());
  in.BodyData(nullptr, 0);
  return out.log;
}

TEST(DocEditReaderTranslator, RunBoundaries) {
  const struct {
    std::vector<int32_t> runs;  // lengths; run i has size i + 1
    std::string calls;
  } cases[] = {
      {{}, "[abcde]end"},
      {{3, 0, 2}, "s1[abc]s2s3[de]end"},
      {{0, 0, 5}, "s1s2s3[abcde]end"},
      {{2}, "s1[ab][cde]end"},            // the rest after the last run
      {{3, 4, 1}, "s1[abc]s2[de]end"},    // runs beyond the body are never applied
      {{5, 0}, "s1[abcde]end"},
      {{-3, 1}, "s1[abcde]end"},          // a length that goes back is never met
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.calls);
    Block b;
    // Run i gets size i + 1, so "sN" in a log names the run that was applied.
    for (size_t i = 0; i < c.runs.size(); ++i) b.Run(c.runs[i], TextStyle(0, 0, int16_t(i + 1)));
    EXPECT_EQ(c.calls, Walk("abcde", c.runs.empty() ? "" : b.Bytes()));
  }
  // A header that announces a run and nothing after it: unstyled.
  std::string header(48, '\0');
  // A 48-byte header whose byte 21 is 1 makes the reader call Begin, but with no run data the body
  // passes unstyled.
  header[21] = 1;
  EXPECT_EQ("begin[abcde]end", Walk("abcde", header));
  // 47 bytes are one short of a header, so not even Begin is called.
  EXPECT_EQ("[abcde]end", Walk("abcde", std::string(47, '\0')));  // too short for a header
}

TEST(ToHTML, LegacyBodyConvertedOnceAndWhole) {
  // The Windows 1252 conversion needs the generated charset tables, so the test stops here if they
  // cannot be loaded.
  ASSERT_TRUE(charset_tables::UseGeneratedCharsetTables());
  // Three euro signs of Windows 1252 need nine bytes of UTF-8.
  EXPECT_EQ("\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac", Render("\x80\x80\x80", "", nullptr, 1252));
  EXPECT_EQ("caf\xc3\xa9<br/>x", Render("caf\xe9\r\nx", "", nullptr, 1252));
  // Found addresses are detected in the converted text, so the é on both sides of the address
  // survives.
  EXPECT_EQ("\xc3\xa9 <a href=\"http://a.com/\">http://a.com/</a> \xc3\xa9",
            Render("\xe9 http://a.com/ \xe9", "", nullptr, 1252));
}

TEST(ToHTML, AmplifiedStyleDataStaysBounded) {
  // Many zero-length runs naming one large image: the fragment stays within
  // its limit and ends with whole constructs.
  Block b;
  tCmpObjRec obj;
  // 2000 zero-length runs each carry 20000 bytes of image data, far more than the one-character
  // body.
  for (int i = 0; i < 2000; ++i) {
    CRunContainer& r = b.Run(0, OfClass(eStyleObject));
    r.SetObject(obj, std::string(20000, 'x'));
    r.SetObjectStrings("", "a.png");
  }
  const std::string block = b.Bytes();
  const std::string html = Render("z", block, "*");
  // The 1 counts the one-byte body "z", so the bound grows with body plus style block.
  EXPECT_LE(html.size(), (1 + block.size()) * kOutputPerInputByte + kOutputFloor);
  ASSERT_GE(html.size(), 4u);
  // The fragment starts with the first image's linked data URI, and ends with "</a>", so it is cut
  // only after a whole anchor.
  EXPECT_EQ(0u, html.find("<a href=\"/QVP/m1/a.png\"><img src=\"data:image/png;base64,eHh4"));
  EXPECT_EQ("</a>", html.substr(html.size() - 4));
}

}  // namespace
