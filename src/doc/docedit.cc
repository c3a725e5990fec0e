// DocEdit records: the block layout, each record's stored form, and the
// class and overlay rules.
//
// ---- The block ------------------------------------------------------------------
//
// All integers big-endian; records packed with no padding (a 32-bit field
// may start at any offset). A block is, in this order:
//
//   #   SECTION                        SIZE
//   1   header                         48
//   2   object records                 nObjects x 34
//   3   font records                   nFonts x 10
//   4   revision records               nRevisions x 16
//   5   numbering records              nNumSpecs x 6
//   6   style records                  nStyles x 60
//   7   run records                    nRuns x 12
//   8   binary records                 nBinRec records, BinLen bytes in all
//   9   text block                     nText bytes
//   10  overlay header (optional)      8
//   11  overlay object records         overlay nObjects x 38
//   12  overlay style records          overlay nStyles x 64
//
// Sections 10-12 exist only when there is at least one overlay record.
// A binary record is a 4-byte length and that many bytes; record i is found
// by walking the lengths from the start of section 8. Text in binary
// records is NUL-terminated by writers.
//
// Each record's fields are listed once, in a Fields() function below its
// drawn layout; the same list loads and stores the record, so the two
// directions cannot disagree.
#include "doc/docedit.h"

#include <climits>
#include <cstdlib>

#include "base/bigendian.h"

namespace {

// Reads fields out of a stored record.
struct Loader {
  const unsigned char* p;
  void operator()(size_t off, int16_t& v) const { v = int16_t(be::Load16(p + off)); }
  void operator()(size_t off, uint16_t& v) const { v = be::Load16(p + off); }
  void operator()(size_t off, int32_t& v) const { v = int32_t(be::Load32(p + off)); }
  void operator()(size_t off, uint32_t& v) const { v = be::Load32(p + off); }
};

// Reads only the fields that end inside `len` bytes.
struct PartLoader {
  const unsigned char* p;
  size_t len;
  template <typename T>
  void operator()(size_t off, T& v) const {
    if (off + sizeof(T) <= len) Loader{p}(off, v);
  }
};

// Writes fields into a stored record.
struct Storer {
  unsigned char* p;
  void operator()(size_t off, int16_t v) const { be::Store16(p + off, uint16_t(v)); }
  void operator()(size_t off, uint16_t v) const { be::Store16(p + off, v); }
  void operator()(size_t off, int32_t v) const { be::Store32(p + off, uint32_t(v)); }
  void operator()(size_t off, uint32_t v) const { be::Store32(p + off, v); }
};

// Header, 48 bytes:
//
//   OFFSET  WIDTH  FIELD        MEANING
//   0       2      Version      1 from writers; not checked by readers
//   2       4      nObjects     count of section 2
//   6       4      nFonts       count of section 3
//   10      4      nRevisions   count of section 4
//   14      4      nNumSpecs    count of section 5
//   18      4      nRuns        count of section 7
//   22      4      nStyles      count of section 6
//   26      4      nBinRec      binary records
//   30      4      BinLen       bytes of section 8, length words included
//   34      4      nText        bytes of the text block
//   38      2      NextObjIdx   next free object index (writer bookkeeping)
//   40      4      SourceInfo   binary record describing the source, -1 none
//   44      4      DocProps     binary record of document properties, -1 none
template <typename Op, typename R>
void Fields(const Op& f, R& r, tCmpHeader*) {
  f(0, r.Version);
  f(2, r.nObjects);
  f(6, r.nFonts);
  f(10, r.nRevisions);
  f(14, r.nNumSpecs);
  f(18, r.nRuns);
  f(22, r.nStyles);
  f(26, r.nBinRec);
  f(30, r.BinLen);
  f(34, r.nText);
  f(38, r.NextObjIdx);
  f(40, r.SourceInfo);
  f(44, r.DocProps);
}

// Object record, 34 bytes:
//
//   OFFSET  WIDTH  FIELD       MEANING
//   0       4      ClassID     tObjectClass, or an image or file
//   4       2      DataType    kind of the object's data (1-42 meaningful)
//   6       4      ObjData     binary record: the object's data
//   10      4      Comment     binary record: NUL-terminated alt or title
//   14      4      Height      pixels
//   18      4      Width       pixels
//   22      4      AttachIdx   message attachment holding the object, -1 none
//   26      4      AttachName  binary record: the attachment's file name
//   30      4      CRC         checksum of the data, 0 unknown
template <typename Op, typename R>
void Fields(const Op& f, R& r, tCmpObjRec*) {
  f(0, r.ClassID);
  f(4, r.DataType);
  f(6, r.ObjData);
  f(10, r.Comment);
  f(14, r.Height);
  f(18, r.Width);
  f(22, r.AttachIdx);
  f(26, r.AttachName);
  f(30, r.CRC);
}

// Font record, 10 bytes:
//
//   OFFSET  WIDTH  FIELD         MEANING
//   0       2      ZQCharset     charset code (65001 UTF-8)
//   2       2      Direction     carried unchanged
//   4       2      ContextSense  carried unchanged
//   6       4      Name          binary record: the family name
template <typename Op, typename R>
void Fields(const Op& f, R& r, tCmpFontRec*) {
  f(0, r.ZQCharset);
  f(2, r.Direction);
  f(4, r.ContextSense);
  f(6, r.Name);
}

// Revision record, 16 bytes:
//
//   OFFSET  WIDTH  FIELD     MEANING
//   0       4      DateTime  seconds since 1904
//   4       4      Author    binary record
//   8       4      URL       binary record
//   12      4      Comment   binary record
template <typename Op, typename R>
void Fields(const Op& f, R& r, tCmpRevRec*) {
  f(0, r.DateTime);
  f(4, r.Author);
  f(8, r.URL);
  f(12, r.Comment);
}

// Numbering record, 6 bytes:
//
//   OFFSET  WIDTH  FIELD       MEANING
//   0       4      NumSpecIdx  binary record holding the numbering details
//   4       2      Spare       0
template <typename Op, typename R>
void Fields(const Op& f, R& r, tCmpNumSpec*) {
  f(0, r.NumSpecIdx);
  f(4, r.Spare);
}

// Numbering details, up to 28 bytes, inside a binary record (a shorter
// record leaves the later fields at their defaults):
//
//   OFFSET  WIDTH  FIELD       MEANING
//   0       2      Style       tNumStyle
//   2       2      Flags       carried unchanged
//   4       2      Level
//   6       2      Indent      default 18
//   8       2      Bullet      character code, default 8226
//   10      2      Size        default 10
//   12      4      Colour      0xRRGGBBxx
//   16      4      FontIdx     font record, -1 none
//   20      4      ImageIdx    carried unchanged
//   24      4      NewParaIdx  carried unchanged
template <typename Op, typename R>
void Fields(const Op& f, R& r, tCmpNumSpecInfo*) {
  f(0, r.Style);
  f(2, r.Flags);
  f(4, r.Level);
  f(6, r.Indent);
  f(8, r.Bullet);
  f(10, r.Size);
  f(12, r.Colour);
  f(16, r.FontIdx);
  f(20, r.ImageIdx);
  f(24, r.NewParaIdx);
}

// Style record, 60 bytes:
//
//   OFFSET  WIDTH  FIELD          MEANING
//   0       4      ClassID        tStyleClass
//   4       4      Attributes     tStyleAttribs
//   8       4      Name           binary record: the style's name
//   12      2      xNumSpecIdx    reserved, -1
//   14      2      xRevIdx        reserved, -1
//   16      2      Justification  -1 right, 0 left, 1 centre, 2 full, 3 multi-line
//   18      2      NumSpecIndex   numbering record, -1 none
//   20      2      RevisionIndex  revision record, -1 none
//   22      4      ForeColour     0xRRGGBBxx
//   26      4      BackColour     0xRRGGBBxx, white 0xFFFFFF00
//   30      2      Spacing        paragraph spacing
//   32      2      LeftIndent
//   34      2      RightIndent
//   36      2      FirstIndent    first-line indent
//   38      4      TabList        binary record: big-endian int16 tab stops
//   42      18     ByClass        by ClassID, one of the two layouts below
//
// ByClass of every class but TableStyle:
//
//   42      2      Face           tFaceBits
//   44      4      FontIdx        font record, -1 none
//   48      2      Size           points
//   50      2      RuleHeight
//   52      2      RuleWidth
//   54      2      Alignment      tBoxAlign
//   56      2      Space
//   58      2      Visible
//
// ByClass of TableStyle (219):
//
//   42      2      Alignment
//   44      2      Space
//   46      2      VertAlign
//   48      2      CellSpacing
//   50      2      FrameBorderWidth
//   52      2      ColBorderWidth
//   54      2      RowBorderWidth
//   56      4      BorderColour   one 32-bit colour
template <typename Op, typename R>
void Fields(const Op& f, R& r, tCmpStylRec*) {
  f(0, r.ClassID);
  f(4, r.Attributes);
  f(8, r.Name);
  f(12, r.xNumSpecIdx);
  f(14, r.xRevIdx);
  f(16, r.Justification);
  f(18, r.NumSpecIndex);
  f(20, r.RevisionIndex);
  f(22, r.ForeColour);
  f(26, r.BackColour);
  f(30, r.Spacing);
  f(32, r.LeftIndent);
  f(34, r.RightIndent);
  f(36, r.FirstIndent);
  f(38, r.TabList);
  // ClassID comes first in both directions, so a loader has it by now.
  if (r.ClassID == eStyleTable) {
    f(42, r.Table.Alignment);
    f(44, r.Table.Space);
    f(46, r.Table.VertAlign);
    f(48, r.Table.CellSpacing);
    f(50, r.Table.FrameBorderWidth);
    f(52, r.Table.ColBorderWidth);
    f(54, r.Table.RowBorderWidth);
    f(56, r.Table.BorderColour);
  } else {
    f(42, r.Base.Face);
    f(44, r.Base.FontIdx);
    f(48, r.Base.Size);
    f(50, r.Base.RuleHeight);
    f(52, r.Base.RuleWidth);
    f(54, r.Base.Alignment);
    f(56, r.Base.Space);
    f(58, r.Base.Visible);
  }
}

// Run record, 12 bytes:
//
//   OFFSET  WIDTH  FIELD     MEANING
//   0       4      Length    bytes of body text covered
//   4       4      StyleIdx  style record, -1: the run changes nothing
//   8       4      ObjIdx    object record, -1 none
template <typename Op, typename R>
void Fields(const Op& f, R& r, tCmpRunRec*) {
  f(0, r.Length);
  f(4, r.StyleIdx);
  f(8, r.ObjIdx);
}

// Overlay header, 8 bytes (overlay objects come first in the block):
//
//   OFFSET  WIDTH  FIELD     MEANING
//   0       4      nStyles   overlay style records (section 12)
//   4       4      nObjects  overlay object records (section 11)
template <typename Op, typename R>
void Fields(const Op& f, R& r, tCmpOverlayHeader*) {
  f(0, r.nStyles);
  f(4, r.nObjects);
}

// Link record, 14 bytes, the data of a Link object:
//
//   OFFSET  WIDTH  FIELD   MEANING
//   0       4      Dest    binary record: the URL
//   4       4      Target  binary record: the target window's name
//   8       4      Title   binary record: the link's title
//   12      2      Flags   tLinkFlags, default 1
template <typename Op, typename R>
void Fields(const Op& f, R& r, tCmpLinkRec*) {
  f(0, r.Dest);
  f(4, r.Target);
  f(8, r.Title);
  f(12, r.Flags);
}

// Cell record, 6 bytes, the data of a TableCell object:
//
//   OFFSET  WIDTH  FIELD    MEANING
//   0       2      Flags    tCellFlags
//   2       2      ColSpan
//   4       2      RowSpan
template <typename Op, typename R>
void Fields(const Op& f, R& r, tCmpCellRec*) {
  f(0, r.Flags);
  f(2, r.ColSpan);
  f(4, r.RowSpan);
}

// Document properties, up to 36 bytes, inside the binary record DocProps
// names (writers leave out a record of 23 bytes or fewer):
//
//   OFFSET  WIDTH  FIELD         MEANING
//   0       2      ViewType      carried unchanged
//   2       2      Width
//   4       2      Background    tDocBackground bits, default 16
//   6       4      BGColour      0xRRGGBBxx
//   10      4      BGImage       object index of the background picture, -1 none
//   14      2      Height
//   16      2      TopMargin     default 10, as the other three margins
//   18      2      LeftMargin
//   20      2      BottomMargin
//   22      2      RightMargin
//   24      4      HiliteColour  default 0xF0FF8000
//   28      4      MarkupColour  default 0xDD000000
//   32      4      SlideProps    binary record, -1 none
template <typename Op, typename R>
void Fields(const Op& f, R& r, tCmpDocPropRec*) {
  f(0, r.ViewType);
  f(2, r.Width);
  f(4, r.Background);
  f(6, r.BGColour);
  f(10, r.BGImage);
  f(14, r.Height);
  f(16, r.TopMargin);
  f(18, r.LeftMargin);
  f(20, r.BottomMargin);
  f(22, r.RightMargin);
  f(24, r.HiliteColour);
  f(28, r.MarkupColour);
  f(32, r.SlideProps);
}

template <typename R>
void Load(const unsigned char* p, R* out) {
  Fields(Loader{p}, *out, out);
}

template <typename R>
void Store(const R& in, unsigned char* p) {
  Fields(Storer{p}, in, static_cast<R*>(nullptr));
}

// Table record, 12 + 4 x Columns bytes, the data of a Table object (once,
// or twice when a width is negative: a compatible copy with every width
// made non-negative, then the exact one):
//
//   OFFSET  WIDTH  FIELD      MEANING
//   0       4      Rows
//   4       4      Columns
//   8       4      TblWidth   MinPixels int16, Percent int16
//   12      4 x C  ColWidths  one MinPixels, Percent pair per column
tCmpTblWidth LoadTblWidth(const unsigned char* p) {
  tCmpTblWidth w;
  w.MinPixels = int16_t(be::Load16(p));
  w.Percent = int16_t(be::Load16(p + 2));
  return w;
}

void StoreTblWidth(const tCmpTblWidth& w, unsigned char* p) {
  be::Store16(p, uint16_t(w.MinPixels));
  be::Store16(p + 2, uint16_t(w.Percent));
}

int16_t Abs16(int16_t v) { return v == INT16_MIN ? INT16_MAX : int16_t(v < 0 ? -v : v); }

}  // namespace

void LoadHeader(const unsigned char* p, tCmpHeader* out) { Load(p, out); }
void StoreHeader(const tCmpHeader& in, unsigned char* p) { Store(in, p); }
void LoadObjRec(const unsigned char* p, tCmpObjRec* out) { Load(p, out); }
void StoreObjRec(const tCmpObjRec& in, unsigned char* p) { Store(in, p); }
void LoadFontRec(const unsigned char* p, tCmpFontRec* out) { Load(p, out); }
void StoreFontRec(const tCmpFontRec& in, unsigned char* p) { Store(in, p); }
void LoadRevRec(const unsigned char* p, tCmpRevRec* out) { Load(p, out); }
void StoreRevRec(const tCmpRevRec& in, unsigned char* p) { Store(in, p); }
void LoadNumSpec(const unsigned char* p, tCmpNumSpec* out) { Load(p, out); }
void StoreNumSpec(const tCmpNumSpec& in, unsigned char* p) { Store(in, p); }
void LoadStylRec(const unsigned char* p, tCmpStylRec* out) {
  *out = tCmpStylRec();  // the layout ClassID does not select keeps its defaults
  Load(p, out);
}
void StoreStylRec(const tCmpStylRec& in, unsigned char* p) { Store(in, p); }
void LoadRunRec(const unsigned char* p, tCmpRunRec* out) { Load(p, out); }
void StoreRunRec(const tCmpRunRec& in, unsigned char* p) { Store(in, p); }
void LoadOverlayHeader(const unsigned char* p, tCmpOverlayHeader* out) { Load(p, out); }
void StoreOverlayHeader(const tCmpOverlayHeader& in, unsigned char* p) { Store(in, p); }
void LoadLinkRec(const unsigned char* p, tCmpLinkRec* out) { Load(p, out); }
void StoreLinkRec(const tCmpLinkRec& in, unsigned char* p) { Store(in, p); }
void LoadCellRec(const unsigned char* p, tCmpCellRec* out) { Load(p, out); }
void StoreCellRec(const tCmpCellRec& in, unsigned char* p) { Store(in, p); }
void StoreNumSpecInfo(const tCmpNumSpecInfo& in, unsigned char* p) { Store(in, p); }
void StoreDocPropRec(const tCmpDocPropRec& in, unsigned char* p) { Store(in, p); }

// Overlay records: a 4-byte Index, then the record it stands for.
void LoadOverlayObjRec(const unsigned char* p, tCmpOverlayObjRec* out) {
  out->Index = int32_t(be::Load32(p));
  LoadObjRec(p + 4, &out->Obj);
}
void StoreOverlayObjRec(const tCmpOverlayObjRec& in, unsigned char* p) {
  be::Store32(p, uint32_t(in.Index));
  StoreObjRec(in.Obj, p + 4);
}
void LoadOverlayStyleRec(const unsigned char* p, tCmpOverlayStyleRec* out) {
  out->Index = int32_t(be::Load32(p));
  LoadStylRec(p + 4, &out->Style);
}
void StoreOverlayStyleRec(const tCmpOverlayStyleRec& in, unsigned char* p) {
  be::Store32(p, uint32_t(in.Index));
  StoreStylRec(in.Style, p + 4);
}

void LoadNumSpecInfo(const unsigned char* p, size_t len, tCmpNumSpecInfo* out) {
  *out = tCmpNumSpecInfo();
  Fields(PartLoader{p, len}, *out, out);
}

void LoadDocPropRec(const unsigned char* p, size_t len, tCmpDocPropRec* out) {
  *out = tCmpDocPropRec();
  Fields(PartLoader{p, len}, *out, out);
}

bool GetBestTableRec(const unsigned char* p, size_t len, tCmpTableRec* out) {
  if (p == nullptr || len < kCmpTableRecHeadSize) return false;
  const int32_t columns = int32_t(be::Load32(p + 4));
  if (columns < 0) return false;
  // (Columns + 3) x 4 in 64 bits: no count can make it wrap.
  const uint64_t need = (uint64_t(columns) + 3) * kCmpTblWidthSize;
  if (len < need) return false;
  const unsigned char* rec = len / 2 >= need ? p + need : p;  // the exact copy when there are two
  out->Rows = int32_t(be::Load32(rec));
  out->Columns = columns;  // the first copy's count sized the record
  out->TblWidth = LoadTblWidth(rec + 8);
  out->ColWidths.clear();
  out->ColWidths.reserve(size_t(columns));
  for (int32_t i = 0; i < columns; ++i)
    out->ColWidths.push_back(LoadTblWidth(rec + kCmpTableRecHeadSize + size_t(i) * kCmpTblWidthSize));
  return true;
}

std::vector<unsigned char> MakeTableObjectData(const tCmpTableRec& table) {
  const size_t one = kCmpTableRecHeadSize + table.ColWidths.size() * kCmpTblWidthSize;
  bool negative = table.TblWidth.MinPixels < 0 || table.TblWidth.Percent < 0;
  for (const tCmpTblWidth& w : table.ColWidths) negative = negative || w.MinPixels < 0 || w.Percent < 0;
  std::vector<unsigned char> out(negative ? 2 * one : one);
  auto write = [&](unsigned char* p, bool compatible) {
    auto width = [compatible](const tCmpTblWidth& w) {
      if (!compatible) return w;
      tCmpTblWidth a;
      a.MinPixels = Abs16(w.MinPixels);
      a.Percent = Abs16(w.Percent);
      return a;
    };
    be::Store32(p, uint32_t(table.Rows));
    be::Store32(p + 4, uint32_t(table.ColWidths.size()));
    StoreTblWidth(width(table.TblWidth), p + 8);
    for (size_t i = 0; i < table.ColWidths.size(); ++i)
      StoreTblWidth(width(table.ColWidths[i]), p + kCmpTableRecHeadSize + i * kCmpTblWidthSize);
  };
  if (negative) {
    write(out.data(), true);
    write(out.data() + one, false);
  } else {
    write(out.data(), false);
  }
  return out;
}

std::vector<int16_t> LoadTabList(const unsigned char* p, size_t len) {
  std::vector<int16_t> tabs;
  tabs.reserve(len / 2);
  for (size_t i = 0; i + 2 <= len; i += 2) tabs.push_back(int16_t(be::Load16(p + i)));
  return tabs;
}

bool IsExtendedClass(int32_t classID) {
  switch (classID) {
    case 49:
    case 52:
    case eStyleText:
    case eStyleObject:
    case eStyleHorizontalRule:
    case eStylePageBreak:
    case eStyleBodyPageBreak:
      return false;
    default:
      return true;
  }
}

bool IsExtendedObjectClass(int32_t classID) {
  return classID == eObjTable || classID == eObjTableCell;
}

namespace {
constexpr int32_t kBaseAttributes = 64;  // attribute bits below this are base
constexpr int16_t kExtendedFaceBits = eFaceStrike | eFaceSuper | eFaceSub;
}  // namespace

bool HasExtendedStyleAttrs(const tCmpStylRec& s, const std::vector<int16_t>* tabs) {
  if (IsExtendedClass(s.ClassID)) return true;
  if ((s.Attributes & ~(kBaseAttributes - 1)) != 0) return true;
  if (s.Name != kNoBinRec) return true;
  if (s.Justification != 0 || s.NumSpecIndex != -1 || s.RevisionIndex != -1) return true;
  if (s.BackColour != kColourWhite) return true;
  if (s.Spacing != 0 || s.LeftIndent != 0 || s.RightIndent != 0 || s.FirstIndent != 0) return true;
  if (tabs == nullptr || tabs->size() != 1 || (*tabs)[0] != kDefaultTabStop) return true;
  if (s.ClassID == eStyleText && (s.Base.Face & kExtendedFaceBits) != 0) return true;
  if (s.ClassID == eStyleHorizontalRule && s.Base.Visible == 0) return true;
  return false;
}

tCmpStylRec SimplifiedStyle(const tCmpStylRec& style, tCmpBinIndex defaultTabs) {
  tCmpStylRec s = style;
  s.Attributes &= kBaseAttributes - 1;
  s.Name = kNoBinRec;
  s.xNumSpecIdx = -1;
  s.xRevIdx = -1;
  s.NumSpecIndex = -1;
  s.RevisionIndex = -1;
  s.Justification = 0;
  s.BackColour = kColourWhite;
  s.Spacing = 0;
  s.LeftIndent = 0;
  s.RightIndent = 0;
  s.FirstIndent = 0;
  s.TabList = defaultTabs;
  if (s.ClassID == eStyleText) s.Base.Face = int16_t(s.Base.Face & ~kExtendedFaceBits);
  if (s.ClassID == eStyleHorizontalRule) s.Base.Visible = 1;
  return s;
}
