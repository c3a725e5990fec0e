// CDTQV: the inbound translator that reads a DocEdit block (docreader.h)
// with the body text it styles, and expresses the styled document as calls
// on an outbound translator (doctrans.h): paragraph settings and character
// styles before each run's text, the text in chunks, and images, links,
// markers, rules, page breaks, tables and cells where the runs place them.
//
// The body is cut at run boundaries: every chunk handed to the outbound
// Body is exactly the text of one run, or the rest of the body after the
// last run, and the first chunk starts at byte 0. Zero-length runs take
// effect in order before the next byte. Runs beyond the end of the body
// are never applied; a block that cannot be read leaves the body unstyled
// (the outbound Begin is called and the body goes on in whole chunks).
//
// The style data comes from any sender. Lookups go through the reader,
// which checks every index and length. Since runs may name the same large
// record again and again (zero-length runs cost 12 bytes each), the strings
// and records handed on are counted against a budget proportional to the
// block; a run whose data would exceed it makes no call for that part.
// Image bytes are handed on by pointer into the block, never copied.
//
// Thread safety: one translator, one thread.
#ifndef CLIB_DOC_DTQV_H_
#define CLIB_DOC_DTQV_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "doc/docreader.h"
#include "doc/doctrans.h"

// Strings taken from the block: names at most this long.
constexpr size_t kMaxRecordName = 1024;

class CDTQV : public CDocTranslator {
 public:
  CDTQV() = default;

  void DstCharSet(tZQCharset cs) override;
  // Feeds the style data; (null, 0) ends it. Errors: dtBadArgs, dtTooShort,
  // dtMemFull; after one no run is applied.
  int DocEditData(const char* p, size_t n) override;
  // Feeds the body; (null, 0) ends it. dtBadArgs for exactly one of
  // pointer and length missing.
  int BodyData(const char* p, size_t n) override;
  int Body(const char*, size_t) override { return dtNotSupported; }

  int TableNestLevel() const { return tableNestLevel; }
  size_t RunsApplied() const { return nextStyle; }

 private:
  void Start();
  void ProcessNewQVStyle();
  void ParagraphCalls(const tCmpStylRec& style);
  void ClassCalls(const tCmpRunRec& run, const tCmpStylRec& style);
  // The text of binary record `index` up to its first NUL and at most
  // `max` bytes; false when the record does not exist or the budget is spent.
  bool RecordString(tCmpBinIndex index, size_t max, std::string* out);
  bool Spend(size_t n);

  CDocEditReader reader;
  bool isDBCS = false;
  int tableNestLevel = 0;
  size_t blockSize = 0;
  size_t budget = 0;
  bool started = false;
  bool runsLeft = false;   // a run is still to be applied at the boundary
  int64_t boundary = 0;    // where the next run begins
  int64_t absStartChar = 0;
  size_t curBodySize = 0;  // body bytes of earlier BodyData calls
  size_t nextStyle = 0;    // the next run to apply
  int32_t bgImage = -1;    // the document's background picture
};

#endif  // CLIB_DOC_DTQV_H_
