// Reading DocEdit blocks: the plain-text block byte for byte, blocks fed in
// pieces, the refusals, lists cut short by the block's end, counts that
// lie, binary records that run past the end, overlays, document
// properties, and the variable-length records (tables, numbering details).
#include "doc/docreader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/zqmemory.h"
#include "doc/htmltext.h"

namespace {

std::string Hex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size();) {
    if (hex[i] == ' ') {
      ++i;
      continue;
    }
    out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    i += 2;
  }
  return out;
}

// The default TextStyle as the base list holds it (tab list: binary record
// 0) and as the overlay holds it (no tab list); offsets 0-59.
const std::string kStyleHead =
    "000000d0 00000000 ffffffff ffff ffff 0000 ffff ffff 00000000 ffffff00 0000 0000 0000 0000 ";
const std::string kStyleTail = " 0000 ffffffff 000a 0001 03de 0005 0004 0001";

std::string PlainTextBlock(const std::string& runLength) {
  return Hex(
      // header: version, 4 counts, nRuns 1, nStyles 1, nBinRec 1, BinLen 6,
      // nText 0, NextObjIdx 0, SourceInfo -1, DocProps -1
      "0001 00000000 00000000 00000000 00000000 00000001 00000001 00000001 00000006 "
      "00000000 0000 ffffffff ffffffff " +
      kStyleHead + "00000000" + kStyleTail +  // base style, tab list 0
      runLength + " 00000000 ffffffff" +      // run: style 0, no object
      "00000002 0024" +                       // binary record 0: the tab stop 36
      "00000001 00000000" +                   // overlay header: one style
      "00000000 " + kStyleHead + "ffffffff" + kStyleTail);  // overlay style 0
}

std::string Made(size_t textLen) {
  size_t len = 0;
  char* block = MakeDocEdit(textLen, &len);
  EXPECT_NE(nullptr, block);
  std::string out(block, len);
  ZQDisposPtr(block);
  return out;
}

TEST(MakeDocEdit, TheBlockByteForByte) {
  const struct {
    size_t textLen;
    const char* field;
  } cases[] = {{0, "00000000"}, {5, "00000005"}, {0x12345678, "12345678"}, {0x7FFFFFFF, "7fffffff"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.textLen);
    const std::string want = PlainTextBlock(c.field);
    ASSERT_EQ(198u, want.size());
    EXPECT_EQ(want, Made(c.textLen));
  }
  size_t len = 1;
  EXPECT_EQ(nullptr, MakeDocEdit(size_t(0x80000000u), &len));  // does not fit a run
  EXPECT_EQ(0u, len);
}

int Read(CDocEditReader& r, const std::string& block) {
  const int err = r.DocEditData(block.data(), block.size());
  if (err != deNoErr) return err;
  r.DocEditData(nullptr, 0);
  return r.UnPackNewStyleData();
}

TEST(DocEditReader, ReadsThePlainTextBlock) {
  CDocEditReader r;
  ASSERT_EQ(deNoErr, Read(r, Made(42)));
  ASSERT_EQ(1u, r.Runs().size());
  EXPECT_EQ(42, r.Runs()[0].Length);
  EXPECT_EQ(0, r.Runs()[0].StyleIdx);
  EXPECT_EQ(-1, r.Runs()[0].ObjIdx);
  ASSERT_TRUE(r.HasOverlays());
  // The overlay record stands for style 0; the base list keeps its own.
  const tCmpStylRec* s = r.StyleRec(0);
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(&r.OverlayStyles()[0].Style, s);
  EXPECT_EQ(kNoBinRec, s->TabList);
  EXPECT_EQ(0, r.Styles()[0].TabList);
  std::vector<int16_t> tabs;
  ASSERT_TRUE(r.TabList(r.Styles()[0].TabList, &tabs));
  EXPECT_EQ(std::vector<int16_t>{36}, tabs);
  EXPECT_FALSE(r.HasDocProps());
}

TEST(DocEditReader, PiecesReadAsOneBlock) {
  const std::string block = Made(7);
  CDocEditReader r;
  ASSERT_EQ(deNoErr, r.DocEditData(block.data(), 50));
  ASSERT_EQ(deNoErr, r.DocEditData(block.data() + 50, 1));
  ASSERT_EQ(deNoErr, r.DocEditData(block.data() + 51, block.size() - 51));
  ASSERT_EQ(deNoErr, r.DocEditData(nullptr, 0));
  ASSERT_EQ(deNoErr, r.UnPackNewStyleData());
  EXPECT_EQ(7, r.Runs().at(0).Length);
  EXPECT_TRUE(r.HasOverlays());
}

TEST(DocEditReader, Refusals) {
  const std::string block = Made(7);
  struct Row {
    const char* name;
    const char* data;
    size_t len;
    int err;
  } rows[] = {
      {"47 bytes", block.data(), 47, deDataTooShort},
      {"pointer without a length", block.data(), 0, deBadArgs},
      {"length without a pointer", nullptr, 48, deBadArgs},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CDocEditReader r;
    EXPECT_EQ(row.err, r.DocEditData(row.data, row.len));
    // Whatever comes later, no run is applied.
    EXPECT_EQ(0, r.Header().nStyles);
    EXPECT_EQ(-1, r.Header().nRuns);
    r.UnPackNewStyleData();
    EXPECT_TRUE(r.Runs().empty());
  }
  CDocEditReader never;
  EXPECT_EQ(deBadArgs, never.UnPackNewStyleData());
}

// A builder for crafted blocks: the header's fields, then raw sections.
struct Block {
  int32_t counts[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};  // nObjects .. nText, header order
  int32_t docProps = -1;
  std::string body;

  enum { kObjects, kFonts, kRevisions, kNumSpecs, kRuns, kStyles, kBinRec, kBinLen, kText };

  static std::string Be32(uint32_t v) {
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  }
  static std::string Be16(uint16_t v) { return std::string{char(v >> 8), char(v)}; }
  std::string Bytes() const {
    std::string h = Be16(1);
    for (int32_t c : counts) h += Be32(uint32_t(c));
    return h + Be16(0) + Be32(0xFFFFFFFF) + Be32(uint32_t(docProps)) + body;
  }
};

std::string RunRec(int32_t len, int32_t style, int32_t obj) {
  return Block::Be32(uint32_t(len)) + Block::Be32(uint32_t(style)) + Block::Be32(uint32_t(obj));
}

std::string Style(int32_t classID) {
  std::string s = Block::Be32(uint32_t(classID)) + std::string(56, '\0');
  return s;
}

std::string Bin(const std::string& data) { return Block::Be32(uint32_t(data.size())) + data; }

TEST(DocEditReader, EmptyBlockAppliesNothing) {
  Block b;
  CDocEditReader r;
  EXPECT_EQ(deNoErr, Read(r, b.Bytes()));  // 48 bytes, no run announced
  EXPECT_TRUE(r.Runs().empty());
  EXPECT_TRUE(r.Styles().empty());
  // Lists announced without a run are not read, and their counts say so.
  b.counts[Block::kStyles] = 2;
  b.counts[Block::kObjects] = 1000;
  b.body = Style(208) + Style(208);
  CDocEditReader r2;
  EXPECT_EQ(deNoErr, Read(r2, b.Bytes()));
  EXPECT_TRUE(r2.Styles().empty());
  EXPECT_EQ(0, r2.Header().nStyles);
  EXPECT_EQ(0, r2.Header().nObjects);
}

TEST(DocEditReader, NothingAfterTheRevisionsIsRefused) {
  Block b;
  b.counts[Block::kRuns] = 1;
  CDocEditReader r;
  EXPECT_EQ(deDataTooShort, Read(r, b.Bytes()));
  EXPECT_EQ(-1, r.Header().nRuns);
  EXPECT_EQ(0, r.Header().nStyles);
}

TEST(DocEditReader, ListsCutShort) {
  struct Row {
    const char* name;
    Block block;
    size_t styles, runs;
  };
  std::vector<Row> rows;
  {
    Block b;  // two styles announced, one stored: no runs are read
    b.counts[Block::kStyles] = 2;
    b.counts[Block::kRuns] = 1;
    b.body = Style(208) + "\x01\x02";
    rows.push_back({"styles cut", b, 1, 0});
  }
  {
    Block b;  // runs cut: the whole ones are kept
    b.counts[Block::kStyles] = 1;
    b.counts[Block::kRuns] = 3;
    b.body = Style(208) + RunRec(5, 0, -1) + RunRec(6, 0, -1) + "\x00\x00";
    rows.push_back({"runs cut", b, 1, 2});
  }
  {
    Block b;  // a count far beyond the block costs nothing
    b.counts[Block::kObjects] = 0x7FFFFFFF;
    b.counts[Block::kStyles] = 1;
    b.counts[Block::kRuns] = 1;
    b.body = Style(208) + RunRec(5, 0, -1);
    rows.push_back({"huge object count", b, 0, 0});
  }
  {
    Block b;  // negative counts announce nothing
    b.counts[Block::kObjects] = -5;
    b.counts[Block::kFonts] = int32_t(0x80000000u);
    b.counts[Block::kStyles] = 1;
    b.counts[Block::kRuns] = 1;
    b.body = Style(208) + RunRec(5, 0, -1);
    rows.push_back({"negative counts", b, 1, 1});
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CDocEditReader r;
    EXPECT_EQ(deNoErr, Read(r, row.block.Bytes()));
    EXPECT_EQ(row.styles, r.Styles().size());
    EXPECT_EQ(row.runs, r.Runs().size());
    EXPECT_EQ(int32_t(row.styles), r.Header().nStyles);
    EXPECT_EQ(int32_t(row.runs), r.Header().nRuns);
    EXPECT_GE(r.Header().nObjects, 0);
    EXPECT_EQ(r.Objects().size(), size_t(r.Header().nObjects));
    EXPECT_EQ(r.Fonts().size(), size_t(r.Header().nFonts));
    EXPECT_FALSE(r.HasOverlays());
    EXPECT_EQ(0u, r.BinRecCount());
  }
}

TEST(DocEditReader, BinaryRecordsEndInsideTheBlock) {
  const struct {
    const char* name;
    std::string bins;
    size_t found;
  } rows[] = {
      {"all sound", Bin("ab") + Bin("") + Bin("cde"), 3},
      {"last runs past the end", Bin("ab") + Block::Be32(4) + "xyz", 1},
      {"length word cut", Bin("ab") + "\x00\x00", 1},
      {"negative length", Bin("ab") + Block::Be32(0xFFFFFFFE) + "xyzw", 1},
      {"huge length", Block::Be32(0x7FFFFFFF) + "x", 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Block b;
    b.counts[Block::kStyles] = 1;
    b.counts[Block::kRuns] = 1;
    b.counts[Block::kBinRec] = 3;
    b.body = Style(208) + RunRec(1, 0, -1) + row.bins;
    CDocEditReader r;
    ASSERT_EQ(deNoErr, Read(r, b.Bytes()));
    EXPECT_EQ(row.found, r.BinRecCount());
    char* copy = nullptr;
    EXPECT_EQ(-1, r.PtrFromBin(int32_t(row.found), &copy));
    EXPECT_EQ(nullptr, copy);
    EXPECT_EQ(-1, r.StringPtrFromBin(-1, &copy));
    if (row.found > 0) {
      EXPECT_EQ(2, r.PtrFromBin(0, &copy));
      EXPECT_EQ(0, std::memcmp(copy, "ab", 2));
      ZQDisposPtr(copy);
      // A string copy gets the NUL the record lacks.
      EXPECT_EQ(3, r.StringPtrFromBin(0, &copy));
      EXPECT_STREQ("ab", copy);
      ZQDisposPtr(copy);
    }
  }
}

TEST(DocEditReader, OverlaysStandForTheirIndex) {
  Block b;
  b.counts[Block::kStyles] = 4;
  b.counts[Block::kRuns] = 1;
  b.counts[Block::kObjects] = 1;
  std::string obj = Block::Be32(7) + std::string(30, '\0');  // object 0 of class 7
  b.body = obj + Style(208) + Style(208) + Style(208) + Style(211) + RunRec(1, 3, -1);
  // Overlay header (3 styles, 1 object), the object, then styles stored
  // out of order: 4 (the count itself), 3, and 3 again (the first stored wins).
  std::string overlays = Block::Be32(3) + Block::Be32(1);
  overlays += Block::Be32(0) + Block::Be32(220) + std::string(30, '\0');
  overlays += Block::Be32(4) + Style(205);
  overlays += Block::Be32(3) + Style(219);
  overlays += Block::Be32(3) + Style(210);
  b.body += overlays;
  CDocEditReader r;
  ASSERT_EQ(deNoErr, Read(r, b.Bytes()));
  ASSERT_TRUE(r.HasOverlays());
  EXPECT_EQ(211, r.Styles()[3].ClassID);  // the base list keeps its record
  ASSERT_NE(nullptr, r.StyleRec(3));
  EXPECT_EQ(219, r.StyleRec(3)->ClassID);
  EXPECT_EQ(208, r.StyleRec(2)->ClassID);
  ASSERT_NE(nullptr, r.StyleRec(4));  // an overlay may match the count
  EXPECT_EQ(205, r.StyleRec(4)->ClassID);
  EXPECT_EQ(nullptr, r.StyleRec(5));
  EXPECT_EQ(nullptr, r.StyleRec(-1));
  ASSERT_NE(nullptr, r.ObjRec(0));
  EXPECT_EQ(220, r.ObjRec(0)->ClassID);
  EXPECT_EQ(7, r.Objects()[0].ClassID);
  EXPECT_EQ(nullptr, r.ObjRec(1));
  EXPECT_EQ(nullptr, r.FontRec(0));
}

TEST(DocEditReader, OverlaysNeedMoreThanTheirHeader) {
  Block b;
  b.counts[Block::kStyles] = 1;
  b.counts[Block::kRuns] = 1;
  b.counts[Block::kText] = 3;
  b.body = Style(208) + RunRec(1, 0, -1) + "abc" + Block::Be32(1) + Block::Be32(0);  // 8 bytes
  CDocEditReader r;
  ASSERT_EQ(deNoErr, Read(r, b.Bytes()));
  EXPECT_FALSE(r.HasOverlays());
  EXPECT_EQ("abc", std::string(reinterpret_cast<const char*>(r.Text()), r.TextLength()));
  // One more byte: the header is read, and its style list is cut short.
  b.body += "\x00";
  CDocEditReader r2;
  ASSERT_EQ(deNoErr, Read(r2, b.Bytes()));
  EXPECT_FALSE(r2.HasOverlays());
  // A text longer than the rest of the block leaves no overlays either.
  b.counts[Block::kText] = 1000;
  CDocEditReader r3;
  ASSERT_EQ(deNoErr, Read(r3, b.Bytes()));
  EXPECT_EQ(0u, r3.TextLength());
}

TEST(DocEditReader, DocumentProperties) {
  Block b;
  b.counts[Block::kObjects] = 1;
  b.counts[Block::kStyles] = 1;
  b.counts[Block::kRuns] = 1;
  b.counts[Block::kBinRec] = 2;
  b.docProps = 1;
  // Object 0: attachment 9, its name in binary record 0.
  std::string obj = Block::Be32(1) + Block::Be16(0) + Block::Be32(0xFFFFFFFF) +
                    Block::Be32(0xFFFFFFFF) + Block::Be32(0) + Block::Be32(0) + Block::Be32(9) +
                    Block::Be32(0) + Block::Be32(0);
  // Properties cut after BGImage (14 bytes): later fields keep defaults.
  std::string props = Block::Be16(2) + Block::Be16(640) + Block::Be16(2) + Block::Be32(0x11223300) +
                      Block::Be32(0);
  b.body = obj + Style(208) + RunRec(1, 0, -1) + Bin("back.png") + Bin(props);
  CDocEditReader r;
  ASSERT_EQ(deNoErr, Read(r, b.Bytes()));
  ASSERT_TRUE(r.HasDocProps());
  EXPECT_EQ(2, r.DocProps().ViewType);
  EXPECT_EQ(640, r.DocProps().Width);
  EXPECT_EQ(0x11223300u, r.DocProps().BGColour);
  EXPECT_EQ(0, r.DocProps().BGImage);
  EXPECT_EQ(10, r.DocProps().TopMargin);
  EXPECT_EQ(0xF0FF8000u, r.DocProps().HiliteColour);
  EXPECT_EQ("back.png", r.BackgroundImageName());
  EXPECT_EQ(9, r.BackgroundAttachIdx());
}

TEST(DocEditRecords, TableStyleHasItsOwnLayout) {
  // ByClass of a TableStyle: seven int16 fields, then BorderColour at 56.
  std::string s = Style(219);
  s[42] = 0, s[43] = 2;  // Alignment
  s[56] = '\x12', s[57] = '\x34', s[58] = '\x56', s[59] = '\x78';
  tCmpStylRec rec;
  LoadStylRec(reinterpret_cast<const unsigned char*>(s.data()), &rec);
  EXPECT_EQ(2, rec.Table.Alignment);
  EXPECT_EQ(0x12345678u, rec.Table.BorderColour);
  std::string back(kCmpStylRecSize, '\0');
  StoreStylRec(rec, reinterpret_cast<unsigned char*>(&back[0]));
  EXPECT_EQ(s, back);
  // The same bytes as a TextStyle: Space and Visible, two int16 fields.
  s[3] = char(208);
  LoadStylRec(reinterpret_cast<const unsigned char*>(s.data()), &rec);
  EXPECT_EQ(0x1234, rec.Base.Space);
  EXPECT_EQ(0x5678, rec.Base.Visible);
}

TEST(DocEditRecords, BestTableRecord) {
  auto table = [](int32_t rows, int32_t cols, int16_t pixels) {
    std::string t = Block::Be32(uint32_t(rows)) + Block::Be32(uint32_t(cols)) +
                    Block::Be16(uint16_t(pixels)) + Block::Be16(50);
    for (int32_t i = 0; i < cols; ++i) t += Block::Be16(uint16_t(pixels)) + Block::Be16(25);
    return t;
  };
  const struct {
    const char* name;
    std::string data;
    bool found;
    int32_t rows;
  } rows[] = {
      {"one copy", table(3, 2, 100), true, 3},
      {"two copies: the second", table(3, 2, 100) + table(4, 2, -100), true, 4},
      {"one copy and change", table(3, 2, 100) + "xyz", true, 3},
      {"shorter than its columns", table(3, 2, 100).substr(0, 19), false, 0},
      {"shorter than 12", std::string(11, '\0'), false, 0},
      {"columns beyond the data", Block::Be32(1) + Block::Be32(0x7FFFFFFF) + Block::Be32(0), false, 0},
      {"negative columns", Block::Be32(1) + Block::Be32(0xFFFFFFFF) + Block::Be32(0), false, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    tCmpTableRec rec;
    EXPECT_EQ(row.found, GetBestTableRec(reinterpret_cast<const unsigned char*>(row.data.data()),
                                         row.data.size(), &rec));
    if (row.found) {
      EXPECT_EQ(row.rows, rec.Rows);
      EXPECT_EQ(2u, rec.ColWidths.size());
    }
  }
  // The writer stores a compatible copy first when a width is negative.
  tCmpTableRec t;
  t.Rows = 2;
  t.Columns = 1;
  t.TblWidth.MinPixels = -300;
  t.ColWidths = {tCmpTblWidth()};
  const std::vector<unsigned char> data = MakeTableObjectData(t);
  ASSERT_EQ(32u, data.size());
  EXPECT_EQ(0x01, data[8]);  // 300 = 0x012C in the compatible copy
  EXPECT_EQ(0x2C, data[9]);
  tCmpTableRec back;
  ASSERT_TRUE(GetBestTableRec(data.data(), data.size(), &back));
  EXPECT_EQ(-300, back.TblWidth.MinPixels);
}

TEST(DocEditRecords, ShortNumberingDetailsKeepDefaults) {
  const std::string six = Block::Be16(2) + Block::Be16(7) + Block::Be16(3);
  tCmpNumSpecInfo info;
  LoadNumSpecInfo(reinterpret_cast<const unsigned char*>(six.data()), six.size(), &info);
  EXPECT_EQ(2, info.Style);
  EXPECT_EQ(7, info.Flags);
  EXPECT_EQ(3, info.Level);
  EXPECT_EQ(18, info.Indent);
  EXPECT_EQ(8226, info.Bullet);
  EXPECT_EQ(10, info.Size);
  EXPECT_EQ(-1, info.FontIdx);
}

}  // namespace
