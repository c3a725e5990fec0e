// CSimpleHTMLDocTranslator: the outbound translator that writes a styled
// message body as an HTML fragment for the message view: spans for the
// text styles, justification divs, links, inline images from the message's
// attachments and tables. Addresses in plain text are found by the URL
// detector, its second base, and become links.
//
// The fragment's format (every byte of it for benign input) is fixed by
// the front-end's style sheet (GetCSSForDocEditData) and pages. What the
// style data and the body may put into it is limited by htmlsafe.h: text is
// escaped, attribute values cannot close their attribute, fonts and MIME
// types are checked, links whose scheme can run script are refused (their
// text is written as ordinary text).
//
// Output. Each construct (a text chunk with its span, a link, an image, a
// table or cell tag) is composed apart and appended whole, or not at all:
// a construct that does not fit the output limit (given at construction;
// style data can ask for the same large object many times) is dropped,
// and so is everything after it, so the fragment is always a sequence of
// whole constructs ending with its terminator.
//
// Ownership: TakeOutput hands over the fragment, a NUL-terminated block
// released with ZQDisposPtr. Thread safety: one translator, one thread.
#ifndef CLIB_DOC_HTMLWRITER_H_
#define CLIB_DOC_HTMLWRITER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "doc/doctrans.h"
#include "doc/urldetect.h"

// A bounded stack: a push on a full stack stores nothing and counts a
// discard; while discards are counted Top answers null and Pop uncounts one
// and answers null. So a too-deep nesting is ignored as a whole.
template <typename T>
class CStackX {
 public:
  explicit CStackX(size_t max) : max_(max) {}
  bool Push(std::unique_ptr<T> item) {
    if (stack_.size() >= max_) {
      ++discards_;
      return false;
    }
    stack_.push_back(std::move(item));
    return true;
  }
  T* Top() const { return (discards_ > 0 || stack_.empty()) ? nullptr : stack_.back().get(); }
  std::unique_ptr<T> Pop() {
    if (discards_ > 0) {
      --discards_;
      return nullptr;
    }
    if (stack_.empty()) return nullptr;
    std::unique_ptr<T> top = std::move(stack_.back());
    stack_.pop_back();
    return top;
  }
  size_t Size() const { return stack_.size(); }
  size_t Discards() const { return discards_; }

 private:
  std::vector<std::unique_ptr<T>> stack_;
  size_t max_;
  size_t discards_ = 0;
};

// An open table. Counts are 64-bit: spans are added up per cell and the
// cells of a table are not limited in number.
struct tWorkingTableRec {
  int64_t curRow = 0;
  int64_t curCol = 0;
  int curJust = 0;
  int32_t Columns = 0;
  int32_t Rows = 0;
  // This table's cell is on the cell stack (so a nested table's first
  // cell does not close the cell of the table around it).
  bool bCellOpen = false;
};

constexpr size_t kMaxOpenCells = 100;
constexpr size_t kMaxOpenTables = 50;
constexpr size_t kMaxFontName = 63;

class CSimpleHTMLDocTranslator : public CDocTranslator, public CURLDetector {
 public:
  // `attachList`: "*" (every attachment whose name says PNG or JPEG) or
  // names each followed by a tab and a MIME type; null matches nothing.
  // `outputLimit`: the most bytes of fragment written (the terminator and
  // the closing div always fit).
  CSimpleHTMLDocTranslator(size_t nBody, tZQCharset srcCharset, const char* attachList,
                           const char* parentMsgID, size_t outputLimit);
  ~CSimpleHTMLDocTranslator() override;

  int IOutboundTranslator(CDocBuf* buf, tZQReportCB reportCB, tDocTransTaskCB taskCB,
                          void* taskData) override;
  int BodyData(const char*, size_t) override { return 0; }
  int Body(const char* p, size_t n) override;

  void Font(const char* name) override;
  void Size(uint16_t size) override { curSize = int16_t(size); }
  void Face(uint16_t mask) override;
  void Colour(uint16_t r, uint16_t g, uint16_t b) override;
  void Justification(int16_t just) override { curJust = just; }
  int Image(tCDTImage* img) override;
  void Link(int32_t textLen, const char* dest, const char* target, const char* title,
            uint16_t flags) override;
  int Table(int32_t textLen, const tCmpStylRec* style, const tCmpTableRec* table,
            const char* comment) override;
  int TableCell(int32_t textLen, const tCmpStylRec* style, const tCmpCellRec* cell,
                int* result) override;

  void HandleChar(unsigned char c) override;
  void HandleChars(const char* p, size_t n) override;
  void DetectedURL(char* url) override;
  void DetectedMailto(char* addr) override;

  // Hands over the fragment (null when there is none) and forgets it.
  char* TakeOutput();
  // Feed the URL detector one byte at a time (its plain form) instead of in
  // runs; the fragment is the same.
  void FeedEachByte(bool on) { bEachByte = on; }

 private:
  void Flush();
  bool Fits(size_t n) const;
  // Appends a whole construct; false (and nothing more is ever appended)
  // when it does not fit or memory runs out. `always` is for the closing
  // div and the terminator.
  bool Append(const std::string& s, bool always = false);
  bool MimeTypeFromAttachName(const char* name, std::string* type) const;

  bool bDone = false;
  bool bEachByte = false;
  size_t nBody;
  tZQCharset srcCharSetOfBody;
  const char* pAttachNamesAndMimeTypesList;
  const char* pParentMsgID;

  char* pHTMLData = nullptr;
  size_t nHTMLData = 0;
  size_t nHTMLDataAlloced = 0;
  size_t outputLimit;
  bool bFull = false;

  std::string curFont;
  uint16_t curMask = 0;
  int16_t curSize = -1;
  int32_t curColor = 0;
  int16_t curJust = 0;
  int16_t lastJust = 0;  // of the open div, when bDivOpen
  bool bDivOpen = false;
  bool bUseMask = false;
  bool bIsLiteralHTML = false;
  int32_t textSkipLength = 0;
  bool bURLTitleSkip = false;
  bool bUrlNeedsTitle = false;
  bool bUrlRefused = false;  // a refused link waits for its text, written plain
  std::string pBuff;         // pending text

  CStackX<tCmpCellRec> m_TableCellStack{kMaxOpenCells};
  CStackX<tWorkingTableRec> m_WorkingTableStack{kMaxOpenTables};
};

// Standard Base64 (RFC 4648, "=" padding, no line breaks) of `n` bytes.
void AppendBase64(std::string* out, const unsigned char* p, size_t n);

#endif  // CLIB_DOC_HTMLWRITER_H_
