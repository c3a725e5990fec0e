// Writing DocEdit blocks and reading them back: styles plain and extended
// (simplified base records and overlays), extended classes (the default
// stand-in and its records), fonts, numbering, revisions, objects of every
// kind, text, document properties, records kept once, runs merged, and
// strings converted to the output charset.
#include "doc/docwriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "charset_tables.h"
#include "doc/docreader.h"

namespace {

std::vector<unsigned char> Export(const CDocExchange& x, tZQCharset cs = ZQUTF8Charset) {
  std::vector<unsigned char> block;
  EXPECT_EQ(deNoErr, x.ExportZQContent(cs, &block));
  return block;
}

void ReadBack(const std::vector<unsigned char>& block, CDocEditReader* r) {
  ASSERT_EQ(deNoErr, r->DocEditData(reinterpret_cast<const char*>(block.data()), block.size()));
  ASSERT_EQ(deNoErr, r->UnPackNewStyleData());
}

tCmpStylRec TextStyle() {
  tCmpStylRec s;
  s.ClassID = eStyleText;
  return s;
}

// Style fields the writer fills itself are compared as the strings and
// lists they name.
void ExpectSameStyle(const tCmpStylRec& want, const tCmpStylRec& got) {
  EXPECT_EQ(want.ClassID, got.ClassID);
  EXPECT_EQ(want.Attributes, got.Attributes);
  EXPECT_EQ(want.Justification, got.Justification);
  EXPECT_EQ(want.BackColour, got.BackColour);
  EXPECT_EQ(want.ForeColour, got.ForeColour);
  EXPECT_EQ(want.LeftIndent, got.LeftIndent);
  if (want.ClassID == eStyleTable) {
    EXPECT_EQ(want.Table.BorderColour, got.Table.BorderColour);
    EXPECT_EQ(want.Table.CellSpacing, got.Table.CellSpacing);
  } else {
    EXPECT_EQ(want.Base.Face, got.Base.Face);
    EXPECT_EQ(want.Base.Size, got.Base.Size);
    EXPECT_EQ(want.Base.Visible, got.Base.Visible);
  }
}

TEST(DocExchange, NothingToWrite) {
  CDocExchange x;
  EXPECT_TRUE(Export(x).empty());
  ZQHandle h = 123;
  EXPECT_EQ(deNoErr, x.GetData(&h, dtZQStyledText, ZQUTF8Charset));
  EXPECT_EQ(0u, h);
  EXPECT_EQ(deBadArgs, x.AppendStyleRun(nullptr));
}

TEST(DocExchange, RoundTrip) {
  CDocExchange x;
  CRunContainer run;

  // 0: a plain TextStyle with its font and the one default tab stop: no
  //    overlay needed.
  tCmpStylRec plain = TextStyle();
  plain.Base.Face = eFaceBold;
  plain.Base.Size = 12;
  run.SetRunLength(5);
  run.SetStyle(&plain);
  run.SetTabList({36});
  tCmpFontRec font;
  font.ZQCharset = 1252;
  run.SetFont(font, "Helvetica");
  run.SetText("Hello");
  ASSERT_EQ(deNoErr, x.AppendStyleRun(&run));

  // A run with no style after a TextStyle run lengthens it.
  run.Reset();
  run.SetRunLength(3);
  run.SetText(" yo");
  ASSERT_EQ(deNoErr, x.AppendStyleRun(&run));

  // 1: extended fields (name, justification, strike-through, numbering,
  //    revision, a tab list of two stops) and an image object.
  tCmpStylRec fancy = TextStyle();
  fancy.Justification = 1;
  fancy.Attributes = eStyleAttrQuote | eStyleAttrHilite;
  fancy.Base.Face = eFaceBold | eFaceStrike;
  fancy.LeftIndent = 20;
  run.Reset();
  run.SetRunLength(4);
  run.SetStyle(&fancy);
  run.SetStyleName("Quote");
  run.SetTabList({72, 144});
  tCmpNumSpecInfo num;
  num.Style = eNumStyleRomanUpper;
  num.Level = 2;
  run.SetNumSpec(num);
  run.SetRevision(3000000000u, "ann", "http://x/", "edit");
  tCmpObjRec image;
  image.ClassID = 1;
  image.DataType = 7;
  image.Width = 640;
  image.Height = 480;
  image.AttachIdx = 2;
  image.CRC = 0xDEADBEEF;
  run.SetObject(image, std::string("\x89PNG\0\x01", 6));
  run.SetObjectStrings("a picture", "pic.png");
  ASSERT_EQ(deNoErr, x.AppendStyleRun(&run));

  // 2: a TableStyle (an extended class) with a table object (an extended
  //    object class) whose widths need the compatible copy.
  tCmpStylRec table;
  table.ClassID = eStyleTable;
  table.Table.BorderColour = 0x11223300;
  table.Table.CellSpacing = 3;
  tCmpTableRec t;
  t.Rows = 2;
  t.TblWidth.Percent = -100;
  t.ColWidths = {tCmpTblWidth(), tCmpTblWidth()};
  tCmpObjRec tableObj;
  tableObj.ClassID = eObjTable;
  const std::vector<unsigned char> tableData = MakeTableObjectData(t);
  run.Reset();
  run.SetRunLength(0);
  run.SetStyle(&table);
  run.SetObject(tableObj, std::string(tableData.begin(), tableData.end()));
  ASSERT_EQ(deNoErr, x.AppendStyleRun(&run));

  // 3: a link under a Marker style; 4: a hidden horizontal rule.
  tCmpStylRec marker;
  marker.ClassID = eStyleMarker;
  run.Reset();
  run.SetRunLength(6);
  run.SetStyle(&marker);
  run.SetLink(tCmpObjRec(), "http://example.com/", "_blank", "", elfNewWindow | elfAutoDetected);
  ASSERT_EQ(deNoErr, x.AppendStyleRun(&run));
  tCmpStylRec rule;
  rule.ClassID = eStyleHorizontalRule;
  rule.Base.Visible = 0;
  run.Reset();
  run.SetRunLength(1);
  run.SetStyle(&rule);
  run.SetTabList({36});
  ASSERT_EQ(deNoErr, x.AppendStyleRun(&run));

  // The plain style again: found, not added.
  run.Reset();
  run.SetRunLength(2);
  run.SetStyle(&plain);
  run.SetTabList({36});
  run.SetFont(font, "Helvetica");
  ASSERT_EQ(deNoErr, x.AppendStyleRun(&run));

  tCmpDocPropRec props;
  props.BGImage = 0;
  props.Width = 800;
  x.SetDocProps(props);
  ASSERT_EQ(deNoErr, x.SetSourceInfo("src"));

  CDocEditReader r;
  ReadBack(Export(x), &r);

  // Runs: the styleless run merged into the first.
  ASSERT_EQ(6u, r.Runs().size());
  const int32_t lengths[] = {8, 4, 0, 6, 1, 2};
  const int32_t styles[] = {0, 1, 2, 3, 4, 0};
  for (size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(lengths[i], r.Runs()[i].Length);
    EXPECT_EQ(styles[i], r.Runs()[i].StyleIdx);
  }
  EXPECT_EQ(-1, r.Runs()[0].ObjIdx);
  EXPECT_EQ(0, r.Runs()[1].ObjIdx);
  EXPECT_EQ(1, r.Runs()[2].ObjIdx);
  EXPECT_EQ(2, r.Runs()[3].ObjIdx);
  EXPECT_EQ("Hello yo", std::string(reinterpret_cast<const char*>(r.Text()), r.TextLength()));

  // Style 0: base record only, with its font.
  ASSERT_EQ(5u, r.Styles().size());
  ExpectSameStyle(plain, *r.StyleRec(0));
  EXPECT_EQ(&r.Styles()[0], r.StyleRec(0));
  const tCmpFontRec* f = r.FontRec(r.StyleRec(0)->Base.FontIdx);
  ASSERT_NE(nullptr, f);
  EXPECT_EQ(1252, f->ZQCharset);
  EXPECT_EQ("Helvetica", r.BinString(f->Name));

  // Style 1: the overlay holds it whole, the base list a simplified copy.
  const tCmpStylRec* s1 = r.StyleRec(1);
  ExpectSameStyle(fancy, *s1);
  EXPECT_EQ("Quote", r.BinString(s1->Name));
  std::vector<int16_t> tabs;
  ASSERT_TRUE(r.TabList(s1->TabList, &tabs));
  EXPECT_EQ((std::vector<int16_t>{72, 144}), tabs);
  tCmpNumSpecInfo numBack;
  ASSERT_TRUE(r.NumSpecInfo(s1->NumSpecIndex, &numBack));
  EXPECT_EQ(eNumStyleRomanUpper, numBack.Style);
  EXPECT_EQ(2, numBack.Level);
  EXPECT_EQ(18, numBack.Indent);
  const tCmpStylRec& base1 = r.Styles()[1];
  EXPECT_EQ(eStyleAttrQuote, base1.Attributes);
  EXPECT_EQ(0, base1.Justification);
  EXPECT_EQ(eFaceBold, base1.Base.Face);
  EXPECT_EQ(0, base1.LeftIndent);
  EXPECT_EQ(kNoBinRec, base1.Name);
  EXPECT_EQ(-1, base1.NumSpecIndex);
  ASSERT_TRUE(r.TabList(base1.TabList, &tabs));
  EXPECT_EQ(std::vector<int16_t>{36}, tabs);

  // Object 0: the image, its data and strings.
  const tCmpObjRec* img = r.ObjRec(0);
  ASSERT_NE(nullptr, img);
  EXPECT_EQ(640, img->Width);
  EXPECT_EQ(0xDEADBEEFu, img->CRC);
  EXPECT_EQ(2, img->AttachIdx);
  const unsigned char* data;
  size_t len;
  ASSERT_TRUE(r.BinRec(img->ObjData, &data, &len));
  EXPECT_EQ(std::string("\x89PNG\0\x01", 6), std::string(reinterpret_cast<const char*>(data), len));
  EXPECT_EQ("a picture", r.BinString(img->Comment));
  EXPECT_EQ("pic.png", r.BinString(img->AttachName));

  // Style 2: TableStyle in the overlay; the default stand-in in the base
  // list with its default numbering, revision and font records.
  ExpectSameStyle(table, *r.StyleRec(2));
  const tCmpStylRec& stand = r.Styles()[2];
  EXPECT_EQ(eStyleText, stand.ClassID);
  ASSERT_NE(nullptr, r.FontRec(stand.Base.FontIdx));
  EXPECT_EQ(65001, r.FontRec(stand.Base.FontIdx)->ZQCharset);
  EXPECT_EQ(kNoBinRec, r.NumSpecs().at(size_t(stand.NumSpecIndex)).NumSpecIdx);
  EXPECT_EQ(2, r.Header().nNumSpecs);  // fancy's and the default
  EXPECT_EQ(2, r.Header().nRevisions);

  // Object 1: the table in the overlay, an empty object in the base list.
  EXPECT_EQ(0, r.Objects()[1].ClassID);
  const tCmpObjRec* tab = r.ObjRec(1);
  ASSERT_EQ(eObjTable, tab->ClassID);
  ASSERT_TRUE(r.BinRec(tab->ObjData, &data, &len));
  tCmpTableRec tBack;
  ASSERT_TRUE(GetBestTableRec(data, len, &tBack));
  EXPECT_EQ(-100, tBack.TblWidth.Percent);
  EXPECT_EQ(2u, tBack.ColWidths.size());

  // Object 2: the link record and its strings.
  const tCmpObjRec* link = r.ObjRec(2);
  ASSERT_EQ(eObjLink, link->ClassID);
  ASSERT_TRUE(r.BinRec(link->ObjData, &data, &len));
  ASSERT_EQ(kCmpLinkRecSize, len);
  tCmpLinkRec l;
  LoadLinkRec(data, &l);
  EXPECT_EQ("http://example.com/", r.BinString(l.Dest));
  EXPECT_EQ("_blank", r.BinString(l.Target));
  EXPECT_EQ(kNoBinRec, l.Title);
  EXPECT_EQ(elfNewWindow | elfAutoDetected, l.Flags);

  // Style 4: a hidden rule is extended; its base record is visible.
  EXPECT_EQ(0, r.StyleRec(4)->Base.Visible);
  EXPECT_EQ(1, r.Styles()[4].Base.Visible);

  // Document properties and the background picture they name.
  ASSERT_TRUE(r.HasDocProps());
  EXPECT_EQ(800, r.DocProps().Width);
  EXPECT_EQ("pic.png", r.BackgroundImageName());
  EXPECT_EQ(2, r.BackgroundAttachIdx());
  EXPECT_EQ("src", r.BinString(r.Header().SourceInfo));
}

TEST(DocExchange, StringsAndTextConvertedToTheOutputCharset) {
  ASSERT_TRUE(charset_tables::UseGeneratedCharsetTables());
  CDocExchange x;  // content in UTF-8
  CRunContainer run;
  tCmpStylRec s = TextStyle();
  run.SetRunLength(4);
  run.SetCharset(1252);  // this run's strings are in 1252
  run.SetStyle(&s);
  run.SetStyleName("Caf\xE9");
  run.SetText("Caf\xE9");
  ASSERT_EQ(deNoErr, x.AppendStyleRun(&run));

  CDocEditReader utf8;
  ReadBack(Export(x, ZQUTF8Charset), &utf8);
  EXPECT_EQ("Caf\xC3\xA9", utf8.BinString(utf8.StyleRec(0)->Name));
  EXPECT_EQ("Caf\xC3\xA9", std::string(reinterpret_cast<const char*>(utf8.Text()), utf8.TextLength()));

  CDocEditReader latin;
  ReadBack(Export(x, 1252), &latin);
  EXPECT_EQ("Caf\xE9", latin.BinString(latin.StyleRec(0)->Name));
  EXPECT_EQ(4, latin.Header().nText);
  // The binary area's total follows the converted lengths.
  EXPECT_EQ(latin.Header().BinLen + 1, utf8.Header().BinLen);
}

TEST(DocExchange, GetDataIntoAHandle) {
  CDocExchange x;
  CRunContainer run;
  tCmpStylRec s = TextStyle();
  run.SetStyle(&s);
  ASSERT_EQ(deNoErr, x.AppendStyleRun(&run));
  ZQHandle h = 0;
  ASSERT_EQ(deNoErr, x.GetData(&h, dtZQStyledText, ZQUTF8Charset));
  EXPECT_EQ(Export(x).size(), ZQGetHandleSizeEx(h));
  ZQDispose(&h);
  EXPECT_EQ(deBadArgs, x.GetData(&h, tDocDataType(0), ZQUTF8Charset));
}

}  // namespace
