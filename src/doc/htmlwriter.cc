/*
 * Writes a styled body as an HTML fragment in the order its callbacks arrive. Style callbacks
 * (Font, Face, Colour, Size, Justification) only set the current state. Body feeds the run's text
 * to the URL detector, which sends plain text back through HandleChar(s) into pBuff and addresses
 * through DetectedURL/DetectedMailto. Flush wraps pending text in its div and span. Every byte
 * reaches pHTMLData through Append, which is guarded by Fits and the sticky bFull. Link, Image,
 * Table and TableCell set textSkipLength, which the next Body uses to skip text those constructs
 * already stand for. IOutboundTranslator must run first to allocate the fragment, and TakeOutput
 * comes last.
 */
#include "doc/htmlwriter.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "base/zqmemory.h"
#include "charset/zqtrans.h"
#include "doc/htmlsafe.h"

namespace {

// Image names are percent-encoded with these as unsafe, besides the
// control bytes, space and bytes of 128 and more.
const char kImageNameUnsafe[] = "<>\"#%{}|\\^~[]()'`?+:&/";
constexpr size_t kImageNameRoom = 126;  // at most 125 characters
constexpr size_t kMailtoRoom = 1024;    // at most 1023 characters
// Room for the fixed text of one construct besides its values.
constexpr size_t kConstructSlack = 256;

// Only -1 and 1 are recognized; any other value, such as 2, gives "left".
const char* TextAlign(int16_t just) {
  return just == -1 ? "right" : just == 1 ? "center" : "left";
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// vsnprintf returns the untruncated length, so output longer than 511 bytes is cut to 511, and an
// encoding error gives an empty string; every call here formats only numbers and fixed words.
std::string Format(const char* format, ...) {
  char buf[512];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  return std::string(buf, n < 0 ? 0 : size_t(n) < sizeof buf ? size_t(n) : sizeof buf - 1);
}

}  // namespace

// Each 3 input bytes become 4 characters of 6 bits each, taken from the top of a 24-bit value.
void AppendBase64(std::string* out, const unsigned char* p, size_t n) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    const uint32_t v = uint32_t(p[i]) << 16 | uint32_t(p[i + 1]) << 8 | p[i + 2];
    const char quad[4] = {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63],
                          kAlphabet[v & 63]};
    out->append(quad, 4);
  }
  // A tail of 1 byte gives 2 characters and "==", and a tail of 2 gives 3 and "=". For example,
  // the single byte 0x4D gives v = 0x4D0000, whose 6-bit groups 19 and 16 yield "TQ==".
  if (i < n) {
    const uint32_t v = uint32_t(p[i]) << 16 | (i + 1 < n ? uint32_t(p[i + 1]) << 8 : 0);
    out->push_back(kAlphabet[v >> 18]);
    out->push_back(kAlphabet[(v >> 12) & 63]);
    out->push_back(i + 1 < n ? kAlphabet[(v >> 6) & 63] : '=');
    out->push_back('=');
  }
}

// A null parent ID becomes "", so Image can call strlen and AppendAttrEscaped on it without a
// check.
CSimpleHTMLDocTranslator::CSimpleHTMLDocTranslator(size_t body, tZQCharset srcCharset,
                                                   const char* attachList,
                                                   const char* parentMsgID, size_t limit)
    : CURLDetector(eudStream, 1),
      nBody(body),
      srcCharSetOfBody(srcCharset),
      pAttachNamesAndMimeTypesList(attachList),
      pParentMsgID(parentMsgID != nullptr ? parentMsgID : ""),
      outputLimit(limit) {
  bReportStates = false;
}

// After TakeOutput, pHTMLData is null, so the block that was handed over is not released here.
CSimpleHTMLDocTranslator::~CSimpleHTMLDocTranslator() { ZQDisposPtr(pHTMLData); }

int CSimpleHTMLDocTranslator::IOutboundTranslator(CDocBuf* buf, tZQReportCB reportCB,
                                                  tDocTransTaskCB taskCB, void* taskData) {
  // A second setup is refused, which keeps an allocated fragment from being replaced.
  if (Mode() != cdtUninitialized) return dtAlreadySetUp;
  // The fragment normally needs one block: ten times the body.
  const size_t first = nBody <= (SIZE_MAX - 256) / 10 ? nBody * 10 + 256 : 0;
  try {
    // An allocation failure is reported as -1 instead of escaping as an exception.
    pBuff.reserve(1024);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  pHTMLData = first != 0 ? static_cast<char*>(ZQNewPtr(first)) : nullptr;
  if (pHTMLData == nullptr) return -1;
  nHTMLDataAlloced = first;
  return CDocTranslator::IOutboundTranslator(buf, reportCB, taskCB, taskData);
}

// The counters reset too, so a later Append finds pHTMLData null and writes nothing.
char* CSimpleHTMLDocTranslator::TakeOutput() {
  char* out = pHTMLData;
  pHTMLData = nullptr;
  nHTMLData = nHTMLDataAlloced = 0;
  return out;
}

// The subtraction runs only after n <= outputLimit holds, so it cannot wrap. For example, with
// limit 1000, 900 written and n = 150, the test is 900 <= 850, which is false.
bool CSimpleHTMLDocTranslator::Fits(size_t n) const {
  return !bFull && n <= outputLimit && nHTMLData <= outputLimit - n;
}

// An empty construct succeeds even when full. With always set, only the limit is skipped, and a
// failed growth still refuses.
bool CSimpleHTMLDocTranslator::Append(const std::string& s, bool always) {
  if (s.empty()) return true;
  if (!always && !Fits(s.size())) {
    bFull = true;
    return false;
  }
  if (pHTMLData == nullptr) return false;
  // For example, with 1256 bytes allocated, nBody 100 and a 50-byte construct, grow is 50+1000 =
  // 1050. That is raised to 1256, so the new block holds 2512.
  if (s.size() > nHTMLDataAlloced - nHTMLData) {
    // Grow by the construct and ten times the body, and at least double,
    // so that many small appends to a fragment of an empty body stay linear.
    size_t grow = s.size();
    const size_t extra = nBody <= SIZE_MAX / 10 ? nBody * 10 : SIZE_MAX;
    grow = grow <= SIZE_MAX - extra ? grow + extra : SIZE_MAX;
    if (grow < nHTMLDataAlloced) grow = nHTMLDataAlloced;
    // An impossible size is treated like a full output, so nothing after this construct is
    // written.
    if (grow > SIZE_MAX - nHTMLDataAlloced) {
      bFull = true;
      return false;
    }
    char* bigger = static_cast<char*>(ZQNewPtr(nHTMLDataAlloced + grow));
    if (bigger == nullptr) {
      bFull = true;
      return false;
    }
    std::memcpy(bigger, pHTMLData, nHTMLData);
    ZQDisposPtr(pHTMLData);
    pHTMLData = bigger;
    nHTMLDataAlloced += grow;
  }
  std::memcpy(pHTMLData + nHTMLData, s.data(), s.size());
  nHTMLData += s.size();
  return true;
}

// At most 63 bytes are read even without a NUL. The result goes through SafeFontName because Flush
// writes curFont unescaped into a style attribute.
void CSimpleHTMLDocTranslator::Font(const char* name) {
  if (name == nullptr) name = "";
  curFont = SafeFontName(std::string(name, strnlen(name, kMaxFontName)));
}

// A nonzero mask adds bits and 0 clears them. The literal-HTML flag and bUseMask stay set until
// Body resets them after the run.
void CSimpleHTMLDocTranslator::Face(uint16_t mask) {
  if (mask == 0)
    curMask = 0;
  else
    curMask |= mask;
  if (curMask & cdtLiteralHTML) bIsLiteralHTML = true;
  bUseMask = true;
}

// Only the low byte of each channel is kept, packed as 0xRRGGBB. For example, (0x12FF, 0x80, 0)
// gives 0xFF8000.
void CSimpleHTMLDocTranslator::Colour(uint16_t r, uint16_t g, uint16_t b) {
  curColor = int32_t((r & 0xFF) << 16 | (g & 0xFF) << 8 | (b & 0xFF));
}

// While a link's title stands for this text, the detector's output is dropped.
void CSimpleHTMLDocTranslator::HandleChar(unsigned char c) {
  if (!bURLTitleSkip) pBuff.push_back(char(c));
}

void CSimpleHTMLDocTranslator::HandleChars(const char* p, size_t n) {
  if (!bURLTitleSkip) pBuff.append(p, n);
}

// The pending text is flushed first so the link lands after it. Because target is non-null and the
// flag is set, Link writes the whole anchor now and skips nothing.
void CSimpleHTMLDocTranslator::DetectedURL(char* url) {
  if (IsRefusedLinkDestination(url)) {
    // Not a link: its text stays with the text around it.
    for (const char* p = url; *p; ++p) HandleChar(static_cast<unsigned char>(*p));
    return;
  }
  Flush();
  Link(0, url, url, nullptr, elfAutoDetected);
}

// The address is cut to 1023 characters. Link tests target only for null, so the anchor's visible
// text is the encoded destination.
void CSimpleHTMLDocTranslator::DetectedMailto(char* addr) {
  Flush();
  char plain[kMailtoRoom];
  std::snprintf(plain, sizeof plain, "mailto:%s", addr);
  char encoded[kMailtoRoom];
  EncodeURI(plain, encoded, sizeof encoded, nullptr, ZQUnknownCharset);
  Link(0, encoded, plain, nullptr, elfAutoDetected);
}

// With a title or target, the whole anchor (or, when refused, just the escaped text) is written
// now. Otherwise only the opening tag is written, and the next Flush supplies the text and "</a>".
void CSimpleHTMLDocTranslator::Link(int32_t textLen, const char* dest, const char* target,
                                    const char* title, uint16_t flags) {
  textSkipLength = textLen;
  if (dest == nullptr) dest = "";
  const bool refused = IsRefusedLinkDestination(dest);
  if (title != nullptr || target != nullptr) {
    // The title is written here; the run's text that it stands for is
    // skipped: by its length when the link has one, else as the next chunk.
    bURLTitleSkip = !(flags & elfAutoDetected) && textLen == 0;
    const char* text = title != nullptr ? title : dest;
    // Six output bytes are budgeted per input byte, plus slack. The check runs before composing,
    // so an oversized link sets bFull without building its string.
    if (!Fits(std::strlen(dest) * 6 + std::strlen(text) * 6 + kConstructSlack)) {
      bFull = true;
      return;
    }
    std::string out;
    const bool quoted = bUseMask && (curMask & cdtQuoted);
    if (quoted) out += "<qvsQ>";
    if (refused) {
      AppendTextEscaped(&out, text, std::strlen(text));
    } else {
      out += "<a href=\"";
      AppendAttrEscaped(&out, dest);
      out += "\">";
      AppendAttrEscaped(&out, text);
      out += "</a>";
    }
    if (quoted) out += "</qvsQ>";
    Append(out);
    return;
  }
  if (refused) {
    bUrlRefused = true;
    return;
  }
  if (!Fits(std::strlen(dest) * 6 + kConstructSlack)) {
    bFull = true;
    return;
  }
  std::string out = "<a href=\"";
  AppendAttrEscaped(&out, dest);
  out += "\">";
  if (Append(out)) bUrlNeedsTitle = true;
}

// The mask bits are read only when bUseMask is set, so a run with no Face callback gets no classes
// and no span.
void CSimpleHTMLDocTranslator::Flush() {
  const bool bold = bUseMask && (curMask & cdtBold);
  const bool italic = bUseMask && (curMask & cdtItalic);
  const bool underline = bUseMask && (curMask & cdtUnderline);
  const bool quoted = bUseMask && (curMask & cdtQuoted);
  bool link = bUseMask && (curMask & cdtLink);
  const bool strike = bUseMask && (curMask & cdtStrikethrough);
  if (pBuff.empty()) return;

  // The whole pending text is converted, however much it grows.
  std::string converted;
  const char* text = pBuff.data();
  size_t n = pBuff.size();
  // When the body is not UTF-8 and translation fails, the raw bytes are written as they are.
  if (srcCharSetOfBody != ZQUTF8Charset &&
      ZQTranslateAll(pBuff.data(), pBuff.size(), srcCharSetOfBody, ZQUTF8Charset, lLineFeed,
                     &converted, eucmDefault)) {
    text = converted.data();
    n = converted.size();
  }

  std::string out;
  // The pending anchor is closed before any div or span. When the link bit is clear, the anchor
  // stays empty and the text follows in its span.
  if (bUrlNeedsTitle) {
    bUrlNeedsTitle = false;
    if (link) AppendTextEscaped(&out, text, n);
    out += "</a>";
  }
  if (bUrlRefused) {  // the text of a refused link is ordinary text
    bUrlRefused = false;
    link = false;
  }
  // A div opens at the first nonzero justification and is replaced only when justification
  // changes. For example, center then 0 gives "</div><div style='text-align:left;'>". The last one
  // is closed in Body.
  if (bDivOpen ? curJust != lastJust : curJust != 0) {
    if (bDivOpen) out += "</div>";
    lastJust = curJust;
    bDivOpen = true;
    out += Format("<div style='text-align:%s;'>", TextAlign(curJust));
  }
  if (bUseMask) {
    out += Format("<span class='%s %s %s %s' style='color:#%06X; font-size: %dpt; font-family: ",
                  bold ? "qvsB" : "", italic ? "qvsI" : "",
                  strike && underline ? "qvsSTU" : underline ? "qvsU" : strike ? "qvsST" : "",
                  quoted ? "qvsQ" : "", unsigned(curColor), curSize == -1 ? 12 : int(curSize));
    out += curFont;
    out += "'>";
  }
  if (!link && !bIsLiteralHTML) AppendTextEscaped(&out, text, n);
  if (bUseMask) out += "</span>";
  Append(out);
  // The pending text is cleared even when Append refused it, so it is never retried.
  pBuff.clear();
}

// For example, a 10-byte chunk with 4 bytes to skip is read from p+4 for 6 bytes, and a skip of 12
// leaves nothing.
int CSimpleHTMLDocTranslator::Body(const char* p, size_t n) {
  size_t usable = n;
  const char* from = p;
  if (textSkipLength > 0) {
    const size_t skip = size_t(textSkipLength);
    usable = n > skip ? n - skip : 0;
    from = p + (usable > 0 ? skip : 0);
  }
  if (p == nullptr) {
    bDone = true;
  } else if (usable == 0) {
    // nothing to write
  } else if (textSkipLength == 0 && bURLTitleSkip) {
    bURLTitleSkip = false;  // the link's title stood for this text
  } else {
    if (bEachByte)
      InputEachByte(reinterpret_cast<const unsigned char*>(from), usable);
    else
      Input(reinterpret_cast<const unsigned char*>(from), usable);
    // The empty Input ends the detector's pass over this chunk before Flush writes the pending
    // text.
    Input(nullptr, 0);
  }
  Flush();
  textSkipLength = 0;
  // Style state resets after each chunk, so a run's callbacks must come before its Body. Colour
  // and justification carry over.
  bUseMask = false;
  curMask = 0;
  bIsLiteralHTML = false;
  curSize = -1;
  curFont.clear();
  // A null chunk ends the body. The closing div and the terminator bypass the limit, and the
  // terminator lands even after the output is full.
  if (bDone) {
    if (bDivOpen) Append("</div>", true);
    Append(std::string(1, '\0'), true);
  }
  return 0;
}

bool CSimpleHTMLDocTranslator::MimeTypeFromAttachName(const char* name, std::string* type) const {
  const char* list = pAttachNamesAndMimeTypesList;
  if (list == nullptr) return false;
  // With "*", the test is a substring match anywhere in the name, so "a.png.txt" counts as PNG.
  if (std::strcmp(list, "*") == 0) {
    if (std::strstr(name, ".png") != nullptr) *type = "image/png";
    else if (std::strstr(name, ".jpg") != nullptr) *type = "image/jpeg";
    else return false;
    return true;
  }
  // Otherwise the name is found as a substring of the list, and the type is the text from the next
  // tab onward.
  const char* at = std::strstr(list, name);
  if (at == nullptr) return false;
  const char* tab = std::strchr(at, '\t');
  if (tab == nullptr) return false;
  *type = tab + 1;
  return true;
}

int CSimpleHTMLDocTranslator::Image(tCDTImage* img) {
  if (img == nullptr || img->imageName == nullptr) return 0;
  std::string mime;
  // An image without a known type writes nothing and leaves textSkipLength untouched.
  if (!MimeTypeFromAttachName(img->imageName, &mime)) return 0;
  char name[kImageNameRoom];
  EncodeURI(img->imageName, name, sizeof name, kImageNameUnsafe, ZQUnknownCharset);
  const bool bytes = img->pThumbnail != nullptr && img->thumbnailLen >= 1;
  const size_t idLen = std::strlen(pParentMsgID) * 6;
  std::string out;
  if (bytes && IsMimeType(mime.c_str())) {
    // This is the Base64 size. For example, a 100-byte thumbnail gives (102/3)*4 = 136 characters.
    const size_t b64 = (size_t(img->thumbnailLen) + 2) / 3 * 4;
    if (Fits(b64 + idLen + mime.size() + kConstructSlack)) {
      out = "<a href=\"/QVP/";
      AppendAttrEscaped(&out, pParentMsgID);
      out += "/";
      out += name;
      out += "\"><img src=\"data:";
      out += mime;
      out += ";base64,";
      AppendBase64(&out, img->pThumbnail, size_t(img->thumbnailLen));
      out += Format("\" height=\"%d\" width=\"%d\"/></a>", int(img->height), int(img->width));
    } else {
      bFull = true;
    }
  } else if (Fits(idLen + kConstructSlack)) {
    out = "<img src=\"/QVP/";
    AppendAttrEscaped(&out, pParentMsgID);
    out += "/";
    out += name;
    out += Format("\" height=\"%d\" width=\"%d\"/>", int(img->height), int(img->width));
  } else {
    bFull = true;
  }
  // When the image did not fit, out is empty, so this Append succeeds without writing. bFull is
  // already set, though.
  Append(out);
  textSkipLength = img->textSkipLength;
  return 0;
}

int CSimpleHTMLDocTranslator::Table(int32_t textLen, const tCmpStylRec* style,
                                    const tCmpTableRec* table, const char* comment) {
  // A record is pushed even without table data, with zero columns. A push past 50 tables counts a
  // discard, so that table's cells see a null Top.
  std::unique_ptr<tWorkingTableRec> rec(new (std::nothrow) tWorkingTableRec);
  if (rec != nullptr && table != nullptr) {
    rec->Columns = table->Columns;
    rec->Rows = table->Rows;
  }
  if (rec != nullptr) m_WorkingTableStack.Push(std::move(rec));

  std::string out = "<table cellspacing=0 ";
  if (comment != nullptr && *comment != 0) {
    if (!Fits(std::strlen(comment) * 6 + kConstructSlack)) {
      bFull = true;
      textSkipLength = textLen;
      return 0;
    }
    out += " title=\"";
    AppendAttrEscaped(&out, comment);
    out += "\"";
  }
  if (style != nullptr && style->Table.FrameBorderWidth >= 1)
    out += Format(" rules=all frame=box border-width:%dpx;border-color:#%06lX;border-style:solid;",
                  int(style->Table.FrameBorderWidth),
                  static_cast<unsigned long>(style->Table.BorderColour >> 8));
  if (style != nullptr && style->Table.CellSpacing >= 1)
    out += Format(" cellpadding=%d", int(style->Table.CellSpacing));
  out += ">";
  Append(out);
  textSkipLength = textLen;
  return 0;
}

int CSimpleHTMLDocTranslator::TableCell(int32_t textLen, const tCmpStylRec* style,
                                        const tCmpCellRec* cell, int* result) {
  tWorkingTableRec* table = m_WorkingTableStack.Top();
  // Table still wrote its tag for a discarded table, so this "</table>" balances it while the
  // discard is uncounted.
  if (table == nullptr && cell != nullptr && (cell->Flags & eCellEndOfTable) &&
      m_WorkingTableStack.Discards() > 0) {
    // The end of a table nested too deep to be followed: only closed.
    m_WorkingTableStack.Pop();
    Append("</table>");
  }
  if (table != nullptr && cell != nullptr) {
    std::string out;
    if (table->bCellOpen) {
      table->bCellOpen = false;
      std::unique_ptr<tCmpCellRec> prev = m_TableCellStack.Pop();
      if (prev != nullptr) {
        out += "</td>";
        // For example, with 3 columns, curCol 1 and a ColSpan of 2, 1+2 == 3 ends the row.
        if (!(prev->Flags & eCellLastCol) && table->curCol + prev->ColSpan != table->Columns) {
          table->curCol += prev->ColSpan;
        } else {
          out += "</tr>";
          // A RowSpan of 3 adds two empty rows of 9 bytes each.
          const size_t fill = prev->RowSpan > 1 ? size_t(prev->RowSpan - 1) : 0;
          if (Fits(fill * 9 + kConstructSlack)) {
            for (size_t i = 0; i < fill; ++i) out += "<tr></tr>";
          } else {
            bFull = true;
          }
          table->curCol = 0;
          ++table->curRow;
        }
      }
    }
    if (cell->Flags & eCellEndOfTable) {
      out += "</table>";
      m_WorkingTableStack.Pop();
    } else if (cell->ColSpan >= 1 && cell->RowSpan >= 1) {
      std::unique_ptr<tCmpCellRec> copy(new (std::nothrow) tCmpCellRec(*cell));
      if (copy != nullptr) {
        m_TableCellStack.Push(std::move(copy));
        table->bCellOpen = true;
      }
      if (table->curCol == 0) out += "<tr>";
      out += "<td";
      if (cell->ColSpan >= 2 && cell->RowSpan >= 2)
        out += Format(" colspan=\"%d\" rowspan=\"%d\"", int(cell->ColSpan), int(cell->RowSpan));
      else if (cell->ColSpan >= 2)
        out += Format(" colspan=\"%d\"", int(cell->ColSpan));
      else if (cell->RowSpan >= 2)
        out += Format(" rowspan=\"%d\"", int(cell->RowSpan));
      if (style != nullptr && style->Justification == -1) out += " align=right";
      if (style != nullptr && style->Justification == 1) out += " align=center";
      if (style != nullptr && (style->Attributes & eStyleAttrUseBG) && style->BackColour != 0)
        out += Format(" bgcolor=\"#%02X%02X%02X\"", unsigned(style->BackColour >> 24),
                      unsigned((style->BackColour >> 16) & 0xFF),
                      unsigned((style->BackColour >> 8) & 0xFF));
      out += ">";
    }
    Append(out);
  }
  // Both the result and the return value are always -1.
  if (result != nullptr) *result = -1;
  textSkipLength = textLen;
  return -1;
}
