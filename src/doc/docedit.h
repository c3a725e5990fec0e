// The DocEdit styled-text block: its records in host order, their stored
// sizes, and the conversion of each record between its stored (big-endian,
// packed) form and the host form. docedit.cc draws every record's layout
// above its converter.
//
// A DocEdit block lays runs of styles over a message body that travels
// separately, and carries the fonts, objects (images, links, tables, table
// cells), numbering and revision records and binary records the styles
// refer to. Blocks come from any sender: the converters here read exactly
// the stored size of a record from a pointer the caller has checked
// against its buffer; the reader (docreader.h) does those checks.
//
// Plain records and functions; no state. Any thread may call anything.
#ifndef CLIB_DOC_DOCEDIT_H_
#define CLIB_DOC_DOCEDIT_H_

#include <cstddef>
#include <cstdint>
#include <vector>

// An index into the block's list of binary records; -1 none.
typedef int32_t tCmpBinIndex;
constexpr tCmpBinIndex kNoBinRec = -1;

// Stored sizes, in bytes.
constexpr size_t kCmpHeaderSize = 48;
constexpr size_t kCmpObjRecSize = 34;
constexpr size_t kCmpFontRecSize = 10;
constexpr size_t kCmpRevRecSize = 16;
constexpr size_t kCmpNumSpecSize = 6;
constexpr size_t kCmpNumSpecInfoSize = 28;
constexpr size_t kCmpStylRecSize = 60;
constexpr size_t kCmpRunRecSize = 12;
constexpr size_t kCmpBinLenSize = 4;  // each binary record's length word
constexpr size_t kCmpOverlayHeaderSize = 8;
constexpr size_t kCmpOverlayObjRecSize = 4 + kCmpObjRecSize;     // 38
constexpr size_t kCmpOverlayStyleRecSize = 4 + kCmpStylRecSize;  // 64
constexpr size_t kCmpLinkRecSize = 14;
constexpr size_t kCmpTblWidthSize = 4;
constexpr size_t kCmpTableRecHeadSize = 12;  // before the column widths
constexpr size_t kCmpCellRecSize = 6;
constexpr size_t kCmpDocPropRecSize = 36;
// Writers leave out a document-properties record of this size or less.
constexpr size_t kCmpDocPropMinSize = 24;

constexpr uint32_t kColourWhite = 0xFFFFFF00;  // 0xRRGGBBxx
constexpr uint32_t kColourBlack = 0x00000000;
constexpr int16_t kDefaultTabStop = 36;  // the one tab stop of a plain style
constexpr uint16_t kDefaultFontCharset = 65001;  // UTF-8

// Style classes (ClassID of a style record).
enum tStyleClass : int32_t {
  eStyleColourDef = 205,
  eStyleNumSpec = 206,
  eStyleText = 208,
  eStyleObject = 209,
  eStyleMarker = 210,
  eStyleHorizontalRule = 211,
  eStylePageBreak = 212,
  eStyleBodyQuote = 213,
  eStyleBodyPageBreak = 214,
  eStyleTable = 219,
};

// Object classes (ClassID of an object record); any other class is an
// image or file whose data is the object's bytes.
enum tObjectClass : int32_t {
  eObjLink = 50,
  eObjNamedMarker = 51,
  eObjTable = 220,
  eObjTableCell = 221,
};

enum tFaceBits : int16_t {
  eFaceBold = 1,
  eFaceItalic = 2,
  eFaceUnderline = 4,
  eFaceOutline = 8,
  eFaceStrike = 16,
  eFaceSuper = 32,
  eFaceSub = 64,
  eFaceMarkUnderline = 128,
  eFaceMarkStrike = 256,
};

enum tStyleAttribs : int32_t {
  eStyleAttrFoundLink = 1,
  eStyleAttrQuote = 2,
  eStyleAttrTemp = 4,
  eStyleAttrMachGen = 8,
  eStyleAttrDirHTML = 16,
  eStyleAttrIMEConv = 32,
  eStyleAttrHidden = 64,  // this bit and every higher one are extended
  eStyleAttrTableX = 128,
  eStyleAttrMarker = 256,
  eStyleAttrUseBG = 512,
  eStyleAttrLinkObj = 1024,
  eStyleAttrResize = 2048,
  eStyleAttrHeaderRow = 4096,
  eStyleAttrInTable = 8192,
  eStyleAttrOrigSize = 16384,
  eStyleAttrScale = 32768,
  eStyleAttrLocked = 65536,
  eStyleAttrAnnotate = 131072,
  eStyleAttrHilite = 262144,
  eStyleAttrMarked = 524288,
  eStyleAttrHeader = 1048576,
  eStyleAttrDefault = 2097152,
};

enum tBoxAlign : int16_t {
  eBoxAlignRight = 0,
  eBoxAlignLeft = 1,
  eBoxAlignCentre = 2,
  eBoxInlineTop = 3,
  eBoxInlineBottom = 4,
  eBoxInlineCentre = 5,
  eBoxTableWrap = 6,
  eBoxNoTableWrap = 7,
  eBoxAlignFullPage = 8,
};

enum tNumStyle : int16_t {
  eNumStyleNone = 0,
  eNumStyleBullet = 1,
  eNumStyleArabic = 2,
  eNumStyleRomanUpper = 3,
  eNumStyleRomanLower = 4,
  eNumStyleAlphaUpper = 5,
  eNumStyleAlphaLower = 6,
};

enum tLinkFlags : uint16_t {
  elfNone = 0,
  elfNewWindow = 1,
  elfNamedWindow = 2,
  elfClosePrevious = 4,
  elfAll = 7,
  elfAutoDetected = 32768,
};

enum tCellFlags : int16_t {
  eCellMergeUp = 1,
  eCellMergeLeft = 2,
  eCellFirstRow = 4,
  eCellLastRow = 8,
  eCellFirstCol = 16,
  eCellLastCol = 32,
  eCellEndOfTable = 64,
  eCellOddRow = 128,
  eCellNewPage = 256,
};

enum tDocBackground : int16_t {
  eDocBGNone = 0,
  eDocBGHasColour = 1,
  eDocBGHasImage = 2,
  eDocBGHasGradient = 4,
  eDocBGTileImage = 16,
  eDocBGCentreImage = 32,
  eDocBGStretchImage = 64,
  eDocBGSingleImage = 128,
};

// ---- Records, in host order, with their defaults ------------------------------

// A cleared header: version 1, every count 0, no source or properties.
struct tCmpHeader {
  int16_t Version = 1;
  int32_t nObjects = 0;
  int32_t nFonts = 0;
  int32_t nRevisions = 0;
  int32_t nNumSpecs = 0;
  int32_t nRuns = 0;
  int32_t nStyles = 0;
  int32_t nBinRec = 0;
  int32_t BinLen = 0;  // bytes of the binary area, length words included
  int32_t nText = 0;   // bytes of the text block (0: the text travels apart)
  int16_t NextObjIdx = 0;
  tCmpBinIndex SourceInfo = kNoBinRec;
  tCmpBinIndex DocProps = kNoBinRec;
};

struct tCmpObjRec {
  int32_t ClassID = 0;
  int16_t DataType = 0;
  tCmpBinIndex ObjData = kNoBinRec;
  tCmpBinIndex Comment = kNoBinRec;  // NUL-terminated text: alt, title
  int32_t Height = 0;
  int32_t Width = 0;
  int32_t AttachIdx = -1;  // attachment holding the object
  tCmpBinIndex AttachName = kNoBinRec;
  uint32_t CRC = 0;
};

struct tCmpFontRec {
  uint16_t ZQCharset = kDefaultFontCharset;
  int16_t Direction = 0;
  int16_t ContextSense = 0;
  tCmpBinIndex Name = kNoBinRec;  // the font family name
};

struct tCmpRevRec {
  uint32_t DateTime = 0;
  tCmpBinIndex Author = kNoBinRec;
  tCmpBinIndex URL = kNoBinRec;
  tCmpBinIndex Comment = kNoBinRec;
};

struct tCmpNumSpec {
  tCmpBinIndex NumSpecIdx = kNoBinRec;  // binary record holding a tCmpNumSpecInfo
  int16_t Spare = 0;
};

// Stored in a binary record; a shorter record leaves the later fields at
// their defaults.
struct tCmpNumSpecInfo {
  int16_t Style = eNumStyleNone;
  int16_t Flags = 0;
  int16_t Level = 0;
  int16_t Indent = 18;
  int16_t Bullet = 8226;  // the bullet sign
  int16_t Size = 10;
  uint32_t Colour = kColourBlack;
  int32_t FontIdx = -1;
  int32_t ImageIdx = -1;
  int32_t NewParaIdx = -1;
};

// The class-dependent part of a style, for every class but TableStyle.
struct tCmpBaseStyleSpec {
  int16_t Face = 0;  // tFaceBits
  int32_t FontIdx = -1;
  int16_t Size = 10;  // points
  int16_t RuleHeight = 1;
  int16_t RuleWidth = 990;
  int16_t Alignment = eBoxInlineCentre;
  int16_t Space = 4;
  int16_t Visible = 1;
};

// The class-dependent part of a TableStyle.
struct tCmpTableStyleSpec {
  int16_t Alignment = 0;
  int16_t Space = 0;
  int16_t VertAlign = 0;
  int16_t CellSpacing = 0;
  int16_t FrameBorderWidth = 0;
  int16_t ColBorderWidth = 0;
  int16_t RowBorderWidth = 0;
  uint32_t BorderColour = kColourBlack;
};

// Only the class-dependent part that ClassID selects is stored (Table for
// eStyleTable, Base for every other class); the other one is ignored.
struct tCmpStylRec {
  int32_t ClassID = 0;
  int32_t Attributes = 0;  // tStyleAttribs
  tCmpBinIndex Name = kNoBinRec;
  int16_t xNumSpecIdx = -1;
  int16_t xRevIdx = -1;
  int16_t Justification = 0;  // -1 right, 0 left, 1 centre, 2 full, 3 multi-line
  int16_t NumSpecIndex = -1;
  int16_t RevisionIndex = -1;
  uint32_t ForeColour = kColourBlack;
  uint32_t BackColour = kColourWhite;
  int16_t Spacing = 0;
  int16_t LeftIndent = 0;
  int16_t RightIndent = 0;
  int16_t FirstIndent = 0;
  tCmpBinIndex TabList = kNoBinRec;  // big-endian int16 tab positions
  tCmpBaseStyleSpec Base;
  tCmpTableStyleSpec Table;
};

struct tCmpRunRec {
  int32_t Length = 0;     // bytes of body text covered
  int32_t StyleIdx = -1;  // -1: the run changes nothing
  int32_t ObjIdx = -1;
};

struct tCmpOverlayHeader {
  int32_t nStyles = 0;
  int32_t nObjects = 0;
};

struct tCmpOverlayObjRec {
  int32_t Index = 0;  // the base object this record stands for
  tCmpObjRec Obj;
};

struct tCmpOverlayStyleRec {
  int32_t Index = 0;  // the base style this record stands for
  tCmpStylRec Style;
};

struct tCmpLinkRec {
  tCmpBinIndex Dest = kNoBinRec;  // the URL
  tCmpBinIndex Target = kNoBinRec;
  tCmpBinIndex Title = kNoBinRec;
  uint16_t Flags = elfNewWindow;  // tLinkFlags
};

struct tCmpTblWidth {
  int16_t MinPixels = 0;
  int16_t Percent = 20;
};

struct tCmpTableRec {
  int32_t Rows = 0;
  int32_t Columns = 0;
  tCmpTblWidth TblWidth;
  std::vector<tCmpTblWidth> ColWidths;  // one per column
};

struct tCmpCellRec {
  int16_t Flags = 0;  // tCellFlags
  int16_t ColSpan = 1;
  int16_t RowSpan = 1;
};

struct tCmpDocPropRec {
  int16_t ViewType = 0;
  int16_t Width = 0;
  int16_t Background = eDocBGTileImage;  // tDocBackground bits
  uint32_t BGColour = kColourWhite;
  int32_t BGImage = -1;  // object index of the background picture
  int16_t Height = 0;
  int16_t TopMargin = 10;
  int16_t LeftMargin = 10;
  int16_t BottomMargin = 10;
  int16_t RightMargin = 10;
  uint32_t HiliteColour = 0xF0FF8000;
  uint32_t MarkupColour = 0xDD000000;
  tCmpBinIndex SlideProps = kNoBinRec;
};

// ---- Conversion between stored and host form ------------------------------------
//
// REQUIRES: `p` addresses the record's stored size (kCmp...Size) of bytes.

void LoadHeader(const unsigned char* p, tCmpHeader* out);
void StoreHeader(const tCmpHeader& in, unsigned char* p);
void LoadObjRec(const unsigned char* p, tCmpObjRec* out);
void StoreObjRec(const tCmpObjRec& in, unsigned char* p);
void LoadFontRec(const unsigned char* p, tCmpFontRec* out);
void StoreFontRec(const tCmpFontRec& in, unsigned char* p);
void LoadRevRec(const unsigned char* p, tCmpRevRec* out);
void StoreRevRec(const tCmpRevRec& in, unsigned char* p);
void LoadNumSpec(const unsigned char* p, tCmpNumSpec* out);
void StoreNumSpec(const tCmpNumSpec& in, unsigned char* p);
// Reads the ClassID first to know which class-dependent layout follows.
void LoadStylRec(const unsigned char* p, tCmpStylRec* out);
void StoreStylRec(const tCmpStylRec& in, unsigned char* p);
void LoadRunRec(const unsigned char* p, tCmpRunRec* out);
void StoreRunRec(const tCmpRunRec& in, unsigned char* p);
void LoadOverlayHeader(const unsigned char* p, tCmpOverlayHeader* out);
void StoreOverlayHeader(const tCmpOverlayHeader& in, unsigned char* p);
void LoadOverlayObjRec(const unsigned char* p, tCmpOverlayObjRec* out);
void StoreOverlayObjRec(const tCmpOverlayObjRec& in, unsigned char* p);
void LoadOverlayStyleRec(const unsigned char* p, tCmpOverlayStyleRec* out);
void StoreOverlayStyleRec(const tCmpOverlayStyleRec& in, unsigned char* p);
void LoadLinkRec(const unsigned char* p, tCmpLinkRec* out);
void StoreLinkRec(const tCmpLinkRec& in, unsigned char* p);
void LoadCellRec(const unsigned char* p, tCmpCellRec* out);
void StoreCellRec(const tCmpCellRec& in, unsigned char* p);
void StoreNumSpecInfo(const tCmpNumSpecInfo& in, unsigned char* p);
void StoreDocPropRec(const tCmpDocPropRec& in, unsigned char* p);

// Records of variable length, read from the `len` bytes at `p`: every field
// that lies wholly inside them is read, the others keep their defaults.
void LoadNumSpecInfo(const unsigned char* p, size_t len, tCmpNumSpecInfo* out);
void LoadDocPropRec(const unsigned char* p, size_t len, tCmpDocPropRec* out);

// Table objects. A table object's data holds one table record, or two of
// equal size: a compatible copy (every width made non-negative) and then the
// exact one, when any width is negative. GetBestTableRec reads the best of
// them from `len` bytes: false when the data holds no whole record.
bool GetBestTableRec(const unsigned char* p, size_t len, tCmpTableRec* out);
// The stored data of a table object for `table` (Columns is taken from
// the number of column widths): one record, or the compatible copy and the
// exact one when a width is negative.
std::vector<unsigned char> MakeTableObjectData(const tCmpTableRec& table);

// A tab list (big-endian int16 values) of `len` bytes; an odd last byte is
// ignored.
std::vector<int16_t> LoadTabList(const unsigned char* p, size_t len);

// ---- Classes and overlays ---------------------------------------------------------

// Classes 49, 52, 208, 209, 211, 212 and 214 are the base classes, which
// every reader knows; a style of any other class is written to the overlay.
bool IsExtendedClass(int32_t classID);
// Tables and table cells are the objects base readers do not know.
bool IsExtendedObjectClass(int32_t classID);

// Whether a style has anything base readers do not understand, so that the
// writer puts a simplified record in the base list and the full one in the
// overlay. `tabs` is the style's tab list, null when it has none.
bool HasExtendedStyleAttrs(const tCmpStylRec& style, const std::vector<int16_t>* tabs);

// The base list's form of a style that has extended attributes: the
// extended attributes cleared, no name, the default tab list `defaultTabs`
// (the binary record holding the one stop kDefaultTabStop).
tCmpStylRec SimplifiedStyle(const tCmpStylRec& style, tCmpBinIndex defaultTabs);

#endif  // CLIB_DOC_DOCEDIT_H_
