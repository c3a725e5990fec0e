// CDocEditReader: reads a DocEdit block (docedit.h) into record lists and
// answers the lookups that rendering needs: styles and objects through the
// overlays, fonts, numbering details, tab lists and binary records.
//
// A block comes from any sender. Every count, index, offset and length is
// checked against the block before use: a list that the block cuts short is
// lowered to its whole records, an index outside its list yields nothing,
// a binary record is returned only when its length word and its data both
// end inside the block. Nothing here reads outside the bytes it was fed.
//
// Use: feed the block with DocEditData (in one or more pieces; the first
// holds at least the 48-byte header), end the feed with DocEditData(null,
// 0), then UnPackNewStyleData once before the first run is applied.
//
// Errors are the translator family's codes. After an error from
// DocEditData or UnPackNewStyleData, the header's nStyles is 0 and nRuns
// -1 and the buffer is released, so no run is applied.
//
// Thread safety: one reader belongs to one thread at a time; the const
// lookups may run on several threads once UnPackNewStyleData has returned.
#ifndef CLIB_DOC_DOCREADER_H_
#define CLIB_DOC_DOCREADER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "doc/docedit.h"

// Error codes of the reader.
enum tDocEditErr : int {
  deNoErr = 0,
  deMemFull = 1002,      // memory exhausted
  deBadArgs = 4910,      // a pointer without a length or the reverse; nothing to read
  deDataTooShort = 4911, // less than the header, or nothing after the revision records
  deStopped = 4912,      // stopped by the tasking callback
};

// The longest background image name taken from a block.
constexpr size_t kMaxBackgroundImageName = 1024;

class CDocEditReader {
 public:
  CDocEditReader() = default;
  CDocEditReader(const CDocEditReader&) = delete;
  CDocEditReader& operator=(const CDocEditReader&) = delete;

  // Feeds a piece of the block. The first piece must hold the header
  // (deDataTooShort otherwise); the rest of every piece is kept. (null, 0)
  // ends the feed.
  int DocEditData(const char* pData, size_t nData);

  // Reads the kept bytes into the record lists. Runs once; later calls
  // answer what the first one did. A header that announces no run leaves
  // everything unread (nothing to apply; the header's list counts become 0)
  // and answers deNoErr. Afterwards every list count of the header is the
  // size of its list.
  int UnPackNewStyleData();

  const tCmpHeader& Header() const { return m_header; }
  bool HasHeader() const { return m_haveHeader; }

  // The lists as read (counts lowered to the whole records read). Revision
  // records are skipped, not kept.
  const std::vector<tCmpObjRec>& Objects() const { return m_objects; }
  const std::vector<tCmpFontRec>& Fonts() const { return m_fonts; }
  const std::vector<tCmpNumSpec>& NumSpecs() const { return m_numSpecs; }
  const std::vector<tCmpStylRec>& Styles() const { return m_styles; }
  const std::vector<tCmpRunRec>& Runs() const { return m_runs; }
  // Sorted by Index (stable: of equal indexes the first stored wins).
  const std::vector<tCmpOverlayObjRec>& OverlayObjects() const { return m_overlayObjects; }
  const std::vector<tCmpOverlayStyleRec>& OverlayStyles() const { return m_overlayStyles; }
  bool HasOverlays() const { return m_hasOverlays; }
  // Binary records located in the block.
  size_t BinRecCount() const { return m_bins.size(); }

  // The text block (empty when the text travels separately or the block
  // was cut before it).
  const unsigned char* Text() const { return m_buffer.data() + m_textOffset; }
  size_t TextLength() const { return m_textLen; }

  // Binary record `index`: its data and length, or false for a bad index.
  bool BinRec(tCmpBinIndex index, const unsigned char** data, size_t* len) const;
  // A new copy of binary record `index` (released with ZQDisposPtr) and its
  // length; -1 and null for a bad index (or no memory).
  long PtrFromBin(tCmpBinIndex index, char** out) const;
  // As PtrFromBin, NUL-terminated: one byte longer than the record when its
  // last byte is not a NUL. Answers the length of the copy.
  long StringPtrFromBin(tCmpBinIndex index, char** out) const;
  // The record's text up to its first NUL; empty for a bad index.
  std::string BinString(tCmpBinIndex index) const;

  // Style `index` through the overlays: the overlay record with that Index
  // if there is one, else the base record; null when the index is below 0
  // or above the count. An overlay may match an index equal to the count.
  const tCmpStylRec* StyleRec(int32_t index) const;
  // Object `index` through the overlays; null when the index is below 0 or
  // not below the count.
  const tCmpObjRec* ObjRec(int32_t index) const;
  const tCmpFontRec* FontRec(int32_t index) const;
  // The details of numbering record `index`; false when the record or its
  // binary record does not exist (a short binary record is read as far as
  // it goes).
  bool NumSpecInfo(int32_t index, tCmpNumSpecInfo* out) const;
  // The tab stops of a style's tab list; false when it has none.
  bool TabList(tCmpBinIndex index, std::vector<int16_t>* out) const;

  // The document properties, when the block names a record for them.
  bool HasDocProps() const { return m_hasDocProps; }
  const tCmpDocPropRec& DocProps() const { return m_docProps; }
  // The background picture the properties name: its attachment's file
  // name (at most kMaxBackgroundImageName bytes) and index.
  const std::string& BackgroundImageName() const { return m_bgImageName; }
  int32_t BackgroundAttachIdx() const { return m_bgAttachIdx; }

 private:
  int Fail(int err);
  int Unpack();
  void ReadDocProps();

  tCmpHeader m_header;
  bool m_haveHeader = false;
  bool m_unpacked = false;
  int m_unpackResult = deNoErr;
  std::vector<unsigned char> m_buffer;  // the block after the header

  std::vector<tCmpObjRec> m_objects;
  std::vector<tCmpFontRec> m_fonts;
  std::vector<tCmpNumSpec> m_numSpecs;
  std::vector<tCmpStylRec> m_styles;
  std::vector<tCmpRunRec> m_runs;
  std::vector<tCmpOverlayObjRec> m_overlayObjects;
  std::vector<tCmpOverlayStyleRec> m_overlayStyles;
  bool m_hasOverlays = false;

  struct Bin {
    size_t offset;  // of the data, in m_buffer
    size_t len;
  };
  std::vector<Bin> m_bins;
  size_t m_textOffset = 0;  // in m_buffer
  size_t m_textLen = 0;

  bool m_hasDocProps = false;
  tCmpDocPropRec m_docProps;
  std::string m_bgImageName;
  int32_t m_bgAttachIdx = -1;
};

#endif  // CLIB_DOC_DOCREADER_H_
