// The document translator framework: CDocTranslator, the interface shared by
// every translator of a conversion, and the document buffers an outbound
// translator may write into (CDocBuf, CNULLDocBuf).
//
// A conversion pairs two translators. The inbound one reads a source format
// and expresses the document as calls (font, size, face, colour,
// justification, text chunks, images, links, tables, cells ...) on the
// outbound one, which writes the target format. The order of a conversion:
//   1. construct the outbound translator and its buffer; IOutboundTranslator;
//   2. construct the inbound translator; IInboundTranslator(outbound, ...);
//   3. SrcCharSet and DstCharSet on both;
//   4. style data (DocEditData pieces, then DocEditData(null, 0)), then the
//      body (BodyData pieces, then BodyData(null, 0)); the end of the body
//      reaches the outbound translator as Body(null, 0);
//   5. take the output from the outbound translator; destroy both.
// A translator serves one conversion: setting it up twice answers
// dtAlreadySetUp.
//
// Every operation has a harmless default here, so a translator overrides
// only what its format needs. The option fields (nesting, escaping, paging,
// the output window, the suffix block, mail rules) are held as plain stored
// values: no conversion of this system reads them.
//
// Failures are returned as the family's codes (tDocTransErr), never thrown.
// Thread safety: a translator pair belongs to one call on one thread and
// holds no shared state.
#ifndef CLIB_DOC_DOCTRANS_H_
#define CLIB_DOC_DOCTRANS_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "charset/charset.h"
#include "doc/docedit.h"

enum tDocTransErr : int {
  dtNoErr = 0,
  dtMemFull = 1002,       // memory exhausted
  dtNotSupported = 4900,  // the translator does not do this
  dtAlreadySetUp = 4901,  // a translator serves one conversion
  dtBadArgs = 4910,       // a pointer without a length or the reverse, a missing argument
  dtTooShort = 4911,      // input too short or malformed
  dtStopped = 4912,       // the tasking callback said stop
};

enum tDTModes : int { cdtUninitialized = 0, cdtInbound = 1, cdtOutbound = 2 };

enum tDTNestMode : int {
  cnmNotNested = 0,
  cnmFullyWrapped = 1,
  cnmWholeBody = 2,
  cnmStrictLayout = 3,
};

// Face bits of the text style calls (Face). The HTML writer renders bold,
// italic, underline, quoted, strike-through and link, and leaves literal
// HTML unwritten; superscript, subscript and hidden text come out plain.
enum tDTFaceMask : uint16_t {
  cdtPlain = 0,
  cdtBold = 1,
  cdtItalic = 2,
  cdtUnderline = 4,
  cdtLiteralHTML = 8,
  cdtShadow = 16,
  cdtQuoted = 32,
  cdtExtended = 64,
  cdtSuperscript = 128,
  cdtSubscript = 256,
  cdtStrikethrough = 512,
  cdtAllCaps = 1024,
  cdtSmallCaps = 2048,
  cdtLink = 4096,
  cdtHidden = 8192,
  cdtTemp = 16384,
  cdtMachGen = 32768,
};

// An embedded image as the inbound translator describes it. The pointers
// belong to the caller and are valid for the duration of the Image call.
struct tCDTImage {
  int32_t textSkipLength = 0;  // body characters the image stands for
  int32_t styleObjIndex = -1;
  int32_t objDataIndex = -1;
  const char* imageName = nullptr;  // the attachment's file name
  const char* comment = nullptr;
  uint32_t fType = 0;  // four-character type code; not computed for HTML
  int32_t attIndex = -1;
  int32_t width = 0;
  int32_t height = 0;
  int16_t space = 0;
  int16_t resize = 0;
  int16_t textAlign = eBoxInlineBottom;
  const unsigned char* pThumbnail = nullptr;  // the image's bytes
  int32_t thumbnailLen = 0;
};

// A numbering description (ParaStyle).
struct tCDTParagraphStyle {
  int16_t Style = eNumStyleNone;
  int16_t Flags = 0;
  int16_t Level = 0;
  int16_t Indent = 0;
  int16_t Bullet = 0;
  int16_t Size = 0;
  uint32_t Colour = 0;
  int32_t NumberingIndex = -1;
};

struct tCDTDocProps {
  int16_t viewType = 0;
  int16_t background = 0;
  uint32_t bgColour = 0;
  int32_t bgImage = -1;
  int16_t topMargin = 0;
  int16_t leftMargin = 0;
  int16_t bottomMargin = 0;
  int16_t rightMargin = 0;
  int16_t width = 0;
  int16_t height = 0;
};

struct tCDTSlideProps {};

typedef void (*tZQReportCB)(int level, const char* format, ...);
// Called during long loops; answering 0 stops the work with dtStopped.
typedef int (*tDocTransTaskCB)(void* data);

// Where an outbound translator may write its document. The HTML writer
// keeps its own output and is given a CNULLDocBuf.
class CDocBuf {
 public:
  virtual ~CDocBuf() = default;
  virtual int IDocBuf() { return 0; }
  virtual int StyleData(const char*, size_t) { return 0; }
  virtual int DocEditData(const char*, size_t) { return 0; }
  virtual int TextData(const char* p, size_t n) = 0;
  // The text and, when that succeeds, a two-byte line end.
  virtual int TextLine(const char* p, size_t n);
  virtual void Idle() {}
};

// A buffer that keeps nothing.
class CNULLDocBuf : public CDocBuf {
 public:
  int IDocBuf() override { return 0; }
  int DocEditData(const char*, size_t) override { return -1; }
  int TextData(const char*, size_t) override { return -1; }
};

class CDocTranslator {
 public:
  CDocTranslator() = default;
  CDocTranslator(const CDocTranslator&) = delete;
  CDocTranslator& operator=(const CDocTranslator&) = delete;
  virtual ~CDocTranslator() = default;

  virtual void SetTaskingCallback(tDocTransTaskCB cb, void* data) {
    TaskCB = cb;
    TaskCBData = data;
  }
  virtual int IInboundTranslator(CDocTranslator* out, tZQReportCB reportCB, tDocTransTaskCB taskCB,
                                 void* taskData);
  virtual void ReplaceOBTrans(CDocTranslator* out) { pOBTrans = out; }
  virtual int IOutboundTranslator(CDocBuf* buf, tZQReportCB reportCB, tDocTransTaskCB taskCB,
                                  void* taskData);
  virtual void SrcCharSet(tZQCharset cs);
  virtual void DstCharSet(tZQCharset cs);
  virtual int StyleData(const char*, size_t) { return 0; }
  virtual int DocEditData(const char*, size_t) { return 0; }
  virtual int BodyData(const char* p, size_t n) = 0;
  virtual int SetSuffixBlock(const char* text, size_t nText, const char* docEdit, size_t nDocEdit,
                             tZQCharset charset);
  virtual void Begin() {}
  virtual int Body(const char* p, size_t n) = 0;

  // Style calls; the defaults write nothing.
  virtual void Font(const char*) {}
  virtual void Size(uint16_t) {}
  virtual void Face(uint16_t) {}
  virtual void Colour(uint16_t, uint16_t, uint16_t) {}
  virtual void BackgroundColour(uint16_t, uint16_t, uint16_t) {}
  virtual void Justification(int16_t) {}
  virtual void Margins(int16_t, int16_t) {}
  virtual void Indents(int16_t, int16_t, int16_t) {}
  virtual void Tabstops(const int16_t*, int) {}
  virtual void Tabstops(const int*) {}
  virtual int Image(tCDTImage*) { return dtNotSupported; }
  virtual void HorizontalRule(int32_t, int16_t, int16_t, int16_t, uint32_t, uint32_t, int16_t) {}
  virtual void PageBreak(int32_t) {}
  virtual void Link(int32_t, const char*, const char*, const char*, uint16_t) {}
  virtual void Marker(int32_t, const char*) {}
  virtual void ParaSpacing(int16_t) {}
  virtual void ParaStyle(const tCDTParagraphStyle&, const char*, const tCDTImage*) {}
  virtual void LineSpacing(int16_t) {}
  virtual void DocProperties(tCDTDocProps*, const tCDTImage*) {}
  virtual void SlideProperties(tCDTSlideProps*, const tCDTImage*) {}
  virtual int Table(int32_t, const tCmpStylRec*, const tCmpTableRec*, const char*) { return -1; }
  virtual void UpdateTable(int32_t, const tCmpTableRec*, size_t, const char*) {}
  virtual int TableCell(int32_t, const tCmpStylRec*, const tCmpCellRec*, int* result) {
    if (result != nullptr) *result = -1;
    return -1;
  }

  // Options, stored as they are.
  virtual void IsNested(tDTNestMode mode) { isNested = mode; }
  virtual void IsEditable(int on) { isEditable = on != 0; }
  virtual void NoFontFace() { noFontFace = true; }
  virtual void NoFontCorrection() { noFontCorrection = true; }
  virtual void QuotedPrintable(int on) { quotedPrintable = on != 0; }
  virtual void SetEscapeFlags(uint16_t flags) { escapeflags = flags; }
  virtual void SetEscapeChars(const char* chars);
  virtual void SetOffset(size_t offset) { startOffset = offset; }
  virtual void SetMaxOutput(size_t max) { maxOutput = max; }
  virtual size_t GetNextOffset() { return curOffset; }
  virtual void SetPage(int page) { renderPage = page; }

  tDTModes Mode() const { return OperatingMode; }
  tZQCharset Src() const { return srcCharSet; }
  tZQCharset Dst() const { return dstCharSet; }

 protected:
  // The tasking callback's verdict: false when it asks to stop.
  bool KeepGoing() const { return TaskCB == nullptr || TaskCB(TaskCBData) != 0; }

  tDTModes OperatingMode = cdtUninitialized;
  tZQReportCB ReportCB = nullptr;
  tDocTransTaskCB TaskCB = nullptr;
  void* TaskCBData = nullptr;
  tZQCharset srcCharSet = ZQMacRomanCharset;
  tZQCharset dstCharSet = ZQMacRomanCharset;
  bool isMultibyte = false;
  tDTNestMode isNested = cnmNotNested;
  bool isEditable = false;
  bool noFontFace = false;
  bool noFontCorrection = false;
  bool quotedPrintable = false;
  uint16_t escapeflags = 0;
  std::string escapeChars = "\\'\"";
  size_t startOffset = 0;
  size_t maxOutput = 0xFFFFFFFF;
  size_t curOffset = 0;
  int curPage = 0;
  int renderPage = -1;
  struct Suffix {
    std::string text, docEdit;
    tZQCharset charset = 0;
    bool given = false;
    bool sent = false;
  } suffix;
  CDocTranslator* pOBTrans = nullptr;
  CDocBuf* pDocBuf = nullptr;
};

#endif  // CLIB_DOC_DOCTRANS_H_
