// Writing DocEdit blocks: CRunContainer holds one run and what it refers to
// (style, font, numbering, revision, object, the strings that go with them
// and the run's text); CDocExchange collects runs and serialises the block.
//
// The exchange keeps each record once: appending a run adds its style,
// font, numbering, revision and object records, or finds an equal one
// already added. Styles and objects that base readers do not understand are
// written twice: a simplified record in the base list and the full one in
// the overlay section under the same index (docedit.h, HasExtendedStyleAttrs
// and IsExtendedObjectClass).
//
// Strings and text are held in the exchange's content charset (each run
// says the charset of its own strings, converted on append) and converted
// to the output charset when the block is written.
//
// Errors are the reader's codes (docreader.h): deMemFull, deBadArgs.
// Thread safety: an exchange and a run container belong to one thread.
#ifndef CLIB_DOC_DOCWRITER_H_
#define CLIB_DOC_DOCWRITER_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/zqmemory.h"
#include "charset/charset.h"
#include "doc/docedit.h"

// One run and everything it refers to. Each setter marks its part present;
// Reset clears them all. Binary-record indexes inside the records given
// (Name, TabList, ObjData, Comment, ...) are ignored: the exchange fills
// them from the strings and data given here.
class CRunContainer {
 public:
  CRunContainer() = default;

  void Reset() { *this = CRunContainer(); }
  void SetRunLength(int32_t length) { m_length = length; }
  // The charset of this run's strings and text.
  void SetCharset(tZQCharset charset) { m_charset = charset; }
  void SetStyle(const tCmpStylRec* style);
  void SetStyleName(const std::string& name);
  void SetTabList(const std::vector<int16_t>& tabs);
  // A font for the style (not for a TableStyle, which has none).
  void SetFont(const tCmpFontRec& font, const std::string& name);
  void SetNumSpec(const tCmpNumSpecInfo& info);
  void SetRevision(uint32_t dateTime, const std::string& author, const std::string& url,
                   const std::string& comment);
  // An object whose data is `data` as it is (an image, a table record, a
  // cell record).
  void SetObject(const tCmpObjRec& obj, const std::string& data);
  // An object whose data is text (a named marker's name).
  void SetObjectText(const tCmpObjRec& obj, const std::string& text);
  // A Link object for `url`.
  void SetLink(const tCmpObjRec& obj, const std::string& url, const std::string& target,
               const std::string& title, uint16_t flags);
  // Strings of the object: its comment and its attachment's file name.
  void SetObjectStrings(const std::string& comment, const std::string& attachName);
  // Text carried in the block's own text section.
  void SetText(const std::string& text);

 private:
  friend class CDocExchange;
  enum class ObjData { kNone, kBytes, kText, kLink };

  int32_t m_length = 0;
  tZQCharset m_charset = ZQUTF8Charset;
  bool m_hasStyle = false;
  tCmpStylRec m_style;
  bool m_hasName = false;
  std::string m_name;
  bool m_hasTabs = false;
  std::vector<int16_t> m_tabs;
  bool m_hasFont = false;
  tCmpFontRec m_font;
  std::string m_fontName;
  bool m_hasNumSpec = false;
  tCmpNumSpecInfo m_numSpec;
  bool m_hasRevision = false;
  uint32_t m_revDate = 0;
  std::string m_revAuthor, m_revURL, m_revComment;
  bool m_hasObject = false;
  tCmpObjRec m_obj;
  ObjData m_objKind = ObjData::kNone;
  std::string m_objData;  // bytes, text, or the link's URL
  std::string m_linkTarget, m_linkTitle;
  uint16_t m_linkFlags = elfNewWindow;
  bool m_hasObjStrings = false;
  std::string m_objComment, m_objAttachName;
  bool m_hasText = false;
  std::string m_text;
};

// The kinds of data GetData can write.
enum tDocDataType { dtZQStyledText = 1 };

class CDocExchange {
 public:
  explicit CDocExchange(tZQCharset contentCharset = ZQUTF8Charset)
      : m_contentCharset(contentCharset) {}
  CDocExchange(const CDocExchange&) = delete;
  CDocExchange& operator=(const CDocExchange&) = delete;

  // Appends a run. A run without a style and without an object that follows
  // a TextStyle run lengthens that run instead of adding one.
  int AppendStyleRun(const CRunContainer* run);
  void SetDocProps(const tCmpDocPropRec& props);
  // Data describing the source, kept in a binary record as it is.
  int SetSourceInfo(const std::string& data);

  // The block, with strings and text converted to `charset`; an empty
  // `out` when there is no run and no document properties.
  int ExportZQContent(tZQCharset charset, std::vector<unsigned char>* out) const;
  // ExportZQContent into a new handle (*h 0 when nothing is written).
  int GetData(ZQHandle* h, tDocDataType type, tZQCharset charset) const;

  size_t RunCount() const { return m_runs.size(); }

 private:
  struct BinEntry {
    std::string bytes;  // text without its NUL, or data as it is
    bool text;
  };

  tCmpBinIndex AddBin(const std::string& bytes, bool text);
  tCmpBinIndex AddString(const std::string& s, tZQCharset from);
  tCmpBinIndex DefaultTabList();
  int32_t AddFont(const tCmpFontRec& font);
  int32_t AddRevision(const tCmpRevRec& rev);
  int32_t AddNumSpec(const tCmpNumSpec& spec);
  int32_t AddStyle(const tCmpStylRec& full, const std::vector<int16_t>* tabs);
  int32_t AddObject(const tCmpObjRec& full);
  tCmpStylRec DefaultBaseStyle();
  int32_t AddRun(const CRunContainer& run);
  std::string Converted(const std::string& s, tZQCharset from, tZQCharset to) const;

  tZQCharset m_contentCharset;
  std::vector<BinEntry> m_bins;
  std::map<std::pair<bool, std::string>, tCmpBinIndex> m_binIndex;
  std::vector<tCmpObjRec> m_objects;
  std::vector<tCmpOverlayObjRec> m_overlayObjects;
  std::map<std::string, int32_t> m_objectIndex;
  std::vector<tCmpFontRec> m_fonts;
  std::map<std::string, int32_t> m_fontIndex;
  std::vector<tCmpRevRec> m_revisions;
  std::map<std::string, int32_t> m_revisionIndex;
  std::vector<tCmpNumSpec> m_numSpecs;
  std::map<std::string, int32_t> m_numSpecIndex;
  std::vector<tCmpStylRec> m_styles;  // the base list
  std::vector<tCmpOverlayStyleRec> m_overlayStyles;
  std::vector<tCmpStylRec> m_fullStyles;  // every style as given, for merging runs
  std::map<std::string, int32_t> m_styleIndex;
  std::vector<tCmpRunRec> m_runs;
  std::string m_text;
  bool m_hasDocProps = false;
  tCmpDocPropRec m_docProps;
  tCmpBinIndex m_sourceInfo = kNoBinRec;
};

#endif  // CLIB_DOC_DOCWRITER_H_
