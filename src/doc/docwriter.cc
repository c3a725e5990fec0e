// The DocEdit writer. The block layout is drawn in docedit.cc; records are
// kept in host order and stored big-endian when the block is written.
//
// Binary records are kept once each (an equal record of the same kind is
// reused), so records that refer to equal strings compare equal and the
// exchange finds an existing record by its stored bytes.
#include "doc/docwriter.h"

#include <climits>
#include <cstring>
#include <new>

#include "base/bigendian.h"
#include "charset/zqtrans.h"
#include "doc/docreader.h"

namespace {

// The record is serialised by its Store function into exactly kSize bytes. Those stored bytes
// become the map key, so two records count as equal when their stored forms match.
template <typename R, void (*StoreFn)(const R&, unsigned char*), size_t kSize>
std::string Key(const R& rec) {
  std::string key(kSize, '\0');
  StoreFn(rec, reinterpret_cast<unsigned char*>(&key[0]));
  return key;
}

// Each stop becomes two big-endian bytes. For example, {72, 144} gives 00 48 00 90. An empty list
// gives an empty string.
std::string TabBytes(const std::vector<int16_t>& tabs) {
  std::string bytes(tabs.size() * 2, '\0');
  for (size_t i = 0; i < tabs.size(); ++i)
    be::Store16(reinterpret_cast<unsigned char*>(&bytes[2 * i]), uint16_t(tabs[i]));
  return bytes;
}

// A key already present returns its first index. Otherwise the record is appended at the old size,
// so indexes run densely from 0 in the order records are added.
template <typename R>
int32_t FindOrAdd(const R& rec, const std::string& key, std::vector<R>* list,
                  std::map<std::string, int32_t>* index) {
  auto it = index->find(key);
  if (it != index->end()) return it->second;
  const int32_t i = int32_t(list->size());
  list->push_back(rec);
  index->emplace(key, i);
  return i;
}

}  // namespace

// ---- CRunContainer ---------------------------------------------------------------

void CRunContainer::SetStyle(const tCmpStylRec* style) {
  // A null style clears the record back to its default and marks it absent, so AddRun treats the
  // run as unstyled.
  m_hasStyle = style != nullptr;
  m_style = style != nullptr ? *style : tCmpStylRec();
}

void CRunContainer::SetStyleName(const std::string& name) {
  m_hasName = true;
  m_name = name;
}

void CRunContainer::SetTabList(const std::vector<int16_t>& tabs) {
  m_hasTabs = true;
  m_tabs = tabs;
}

void CRunContainer::SetFont(const tCmpFontRec& font, const std::string& name) {
  m_hasFont = true;
  m_font = font;
  m_fontName = name;
}

void CRunContainer::SetNumSpec(const tCmpNumSpecInfo& info) {
  m_hasNumSpec = true;
  m_numSpec = info;
}

void CRunContainer::SetRevision(uint32_t dateTime, const std::string& author,
                                const std::string& url, const std::string& comment) {
  m_hasRevision = true;
  m_revDate = dateTime;
  m_revAuthor = author;
  m_revURL = url;
  m_revComment = comment;
}

void CRunContainer::SetObject(const tCmpObjRec& obj, const std::string& data) {
  m_hasObject = true;
  m_obj = obj;
  m_objKind = ObjData::kBytes;
  m_objData = data;
}

void CRunContainer::SetObjectText(const tCmpObjRec& obj, const std::string& text) {
  m_hasObject = true;
  m_obj = obj;
  m_objKind = ObjData::kText;
  m_objData = text;
}

void CRunContainer::SetLink(const tCmpObjRec& obj, const std::string& url,
                            const std::string& target, const std::string& title, uint16_t flags) {
  m_hasObject = true;
  m_obj = obj;
  // The class is forced to a link whatever `obj` says.
  m_obj.ClassID = eObjLink;
  m_objKind = ObjData::kLink;
  m_objData = url;
  m_linkTarget = target;
  m_linkTitle = title;
  m_linkFlags = flags;
}

void CRunContainer::SetObjectStrings(const std::string& comment, const std::string& attachName) {
  m_hasObjStrings = true;
  m_objComment = comment;
  m_objAttachName = attachName;
}

void CRunContainer::SetText(const std::string& text) {
  m_hasText = true;
  m_text = text;
}

// ---- CDocExchange: collecting records ------------------------------------------------

std::string CDocExchange::Converted(const std::string& s, tZQCharset from, tZQCharset to) const {
  // An unchanged charset and an empty string skip the conversion.
  if (from == to || s.empty()) return s;
  std::string out;
  // A pair without a translation keeps the stored bytes.
  if (!ZQTranslateAll(s.data(), s.size(), from, to, lNoTranslate, &out)) return s;
  return out;
}

tCmpBinIndex CDocExchange::AddBin(const std::string& bytes, bool text) {
  // The key pairs the text flag with the bytes, so equal bytes stored as text and as data make two
  // records. Only text records get a NUL on export.
  auto key = std::make_pair(text, bytes);
  auto it = m_binIndex.find(key);
  if (it != m_binIndex.end()) return it->second;
  // The index is the position in m_bins, and ExportZQContent writes the bins in this same order.
  const tCmpBinIndex i = tCmpBinIndex(m_bins.size());
  m_bins.push_back({bytes, text});
  m_binIndex.emplace(std::move(key), i);
  return i;
}

tCmpBinIndex CDocExchange::AddString(const std::string& s, tZQCharset from) {
  // Conversion happens before the lookup, so equal strings arriving in different charsets share
  // one record when they convert to the same bytes.
  return AddBin(Converted(s, from, m_contentCharset), true);
}

tCmpBinIndex CDocExchange::DefaultTabList() {
  // Deduplication keeps this single-stop list as one record however often it is asked for.
  return AddBin(TabBytes({kDefaultTabStop}), false);
}

int32_t CDocExchange::AddFont(const tCmpFontRec& font) {
  return FindOrAdd(font, Key<tCmpFontRec, StoreFontRec, kCmpFontRecSize>(font), &m_fonts,
                   &m_fontIndex);
}

int32_t CDocExchange::AddRevision(const tCmpRevRec& rev) {
  return FindOrAdd(rev, Key<tCmpRevRec, StoreRevRec, kCmpRevRecSize>(rev), &m_revisions,
                   &m_revisionIndex);
}

int32_t CDocExchange::AddNumSpec(const tCmpNumSpec& spec) {
  return FindOrAdd(spec, Key<tCmpNumSpec, StoreNumSpec, kCmpNumSpecSize>(spec), &m_numSpecs,
                   &m_numSpecIndex);
}

// The base list's stand-in for a style of an extended class: the default
// TextStyle, referring to a default numbering, revision and font record and
// the one-stop tab list (each added on first use).
tCmpStylRec CDocExchange::DefaultBaseStyle() {
  tCmpStylRec s;
  s.ClassID = eStyleText;
  s.NumSpecIndex = int16_t(AddNumSpec(tCmpNumSpec()));
  s.RevisionIndex = int16_t(AddRevision(tCmpRevRec()));
  s.Base.FontIdx = AddFont(tCmpFontRec());
  s.TabList = DefaultTabList();
  return s;
}

// The key covers the binary indexes AddRun has already filled in, so styles that differ only in
// their name string get separate entries. The tab list is passed only so the extended-attribute
// test can see it; it is null when the run set no tabs.
int32_t CDocExchange::AddStyle(const tCmpStylRec& full, const std::vector<int16_t>* tabs) {
  const std::string key = Key<tCmpStylRec, StoreStylRec, kCmpStylRecSize>(full);
  auto it = m_styleIndex.find(key);
  if (it != m_styleIndex.end()) return it->second;
  // `i` is taken before anything is pushed. DefaultBaseStyle only adds numbering, revision, font
  // and binary records, never styles, so `i` stays the index of both the base entry and its
  // overlay.
  const int32_t i = int32_t(m_styles.size());
  if (HasExtendedStyleAttrs(full, tabs)) {
    m_styles.push_back(IsExtendedClass(full.ClassID) ? DefaultBaseStyle()
                                                     : SimplifiedStyle(full, DefaultTabList()));
    tCmpOverlayStyleRec overlay;
    overlay.Index = i;
    overlay.Style = full;
    m_overlayStyles.push_back(overlay);
  } else {
    m_styles.push_back(full);
  }
  m_fullStyles.push_back(full);
  m_styleIndex.emplace(key, i);
  return i;
}

int32_t CDocExchange::AddObject(const tCmpObjRec& full) {
  // The key includes the object's data, comment and attachment-name indexes, so two objects with
  // equal bytes and equal strings share one record.
  const std::string key = Key<tCmpObjRec, StoreObjRec, kCmpObjRecSize>(full);
  auto it = m_objectIndex.find(key);
  if (it != m_objectIndex.end()) return it->second;
  const int32_t i = int32_t(m_objects.size());
  if (IsExtendedObjectClass(full.ClassID)) {
    m_objects.push_back(tCmpObjRec());  // base readers see an object with no data
    tCmpOverlayObjRec overlay;
    overlay.Index = i;
    overlay.Obj = full;
    m_overlayObjects.push_back(overlay);
  } else {
    m_objects.push_back(full);
  }
  m_objectIndex.emplace(key, i);
  return i;
}

// Records are added in a fixed order: the object's binary records, then the object, the text, the
// style's own records, the style, and finally the run. Any binary indexes already in the given
// records are overwritten.
int32_t CDocExchange::AddRun(const CRunContainer& run) {
  const tZQCharset cs = run.m_charset;
  int32_t objIdx = -1;
  if (run.m_hasObject) {
    tCmpObjRec obj = run.m_obj;
    switch (run.m_objKind) {
      case CRunContainer::ObjData::kBytes:
        obj.ObjData = AddBin(run.m_objData, false);
        break;
      case CRunContainer::ObjData::kText:
        obj.ObjData = AddString(run.m_objData, cs);
        break;
      // The link's strings are added first. The link record that refers to them is then stored
      // into its fixed size and kept as a data record. An empty target or title leaves that field
      // at its default.
      case CRunContainer::ObjData::kLink: {
        tCmpLinkRec link;
        link.Dest = AddString(run.m_objData, cs);
        if (!run.m_linkTarget.empty()) link.Target = AddString(run.m_linkTarget, cs);
        if (!run.m_linkTitle.empty()) link.Title = AddString(run.m_linkTitle, cs);
        link.Flags = run.m_linkFlags;
        std::string bytes(kCmpLinkRecSize, '\0');
        StoreLinkRec(link, reinterpret_cast<unsigned char*>(&bytes[0]));
        obj.ObjData = AddBin(bytes, false);
        break;
      }
      case CRunContainer::ObjData::kNone:
        obj.ObjData = kNoBinRec;
        break;
    }
    // Both fields are reset for every object. They are filled only when SetObjectStrings was
    // called and the string is not empty.
    obj.Comment = kNoBinRec;
    obj.AttachName = kNoBinRec;
    if (run.m_hasObjStrings) {
      if (!run.m_objComment.empty()) obj.Comment = AddString(run.m_objComment, cs);
      if (!run.m_objAttachName.empty()) obj.AttachName = AddString(run.m_objAttachName, cs);
    }
    objIdx = AddObject(obj);
  }
  // Text is appended even when this run merges into the previous one. The run's length comes from
  // SetRunLength and is not compared with the text's size.
  if (run.m_hasText) m_text += Converted(run.m_text, cs, m_contentCharset);

  if (!run.m_hasStyle) {
    // The merge test uses the full style, because the base list may hold a simplified record. For
    // example, a TextStyle run of length 10 followed by an unstyled run of length 5 gives one run
    // of length 15. An unstyled run carrying an object is always added on its own with style index
    // -1.
    if (objIdx == -1 && !m_runs.empty() && m_runs.back().StyleIdx >= 0 &&
        m_fullStyles[size_t(m_runs.back().StyleIdx)].ClassID == eStyleText) {
      m_runs.back().Length += run.m_length;
      return m_runs.back().StyleIdx;
    }
    m_runs.push_back({run.m_length, -1, objIdx});
    return -1;
  }

  tCmpStylRec style = run.m_style;
  // Name and TabList are always replaced, and absence gives kNoBinRec.
  style.Name = run.m_hasName ? AddString(run.m_name, cs) : kNoBinRec;
  style.TabList = run.m_hasTabs ? AddBin(TabBytes(run.m_tabs), false) : kNoBinRec;
  // A TableStyle takes no font record; the FontIdx already in the given style stays as it is.
  if (run.m_hasFont && style.ClassID != eStyleTable) {
    tCmpFontRec font = run.m_font;
    font.Name = run.m_fontName.empty() ? kNoBinRec : AddString(run.m_fontName, cs);
    style.Base.FontIdx = AddFont(font);
  }
  if (run.m_hasNumSpec) {
    // The numbering info is kept as a data record, and the numbering record refers to it by index.
    std::string info(kCmpNumSpecInfoSize, '\0');
    StoreNumSpecInfo(run.m_numSpec, reinterpret_cast<unsigned char*>(&info[0]));
    tCmpNumSpec spec;
    spec.NumSpecIdx = AddBin(info, false);
    style.NumSpecIndex = int16_t(AddNumSpec(spec));
  }
  if (run.m_hasRevision) {
    tCmpRevRec rev;
    rev.DateTime = run.m_revDate;
    rev.Author = run.m_revAuthor.empty() ? kNoBinRec : AddString(run.m_revAuthor, cs);
    rev.URL = run.m_revURL.empty() ? kNoBinRec : AddString(run.m_revURL, cs);
    rev.Comment = run.m_revComment.empty() ? kNoBinRec : AddString(run.m_revComment, cs);
    style.RevisionIndex = int16_t(AddRevision(rev));
  }
  const int32_t styleIdx = AddStyle(style, run.m_hasTabs ? &run.m_tabs : nullptr);
  m_runs.push_back({run.m_length, styleIdx, objIdx});
  return styleIdx;
}

int CDocExchange::AppendStyleRun(const CRunContainer* run) {
  if (run == nullptr) return deBadArgs;
  try {
    AddRun(*run);
  } catch (const std::bad_alloc&) {
    return deMemFull;
  }
  return deNoErr;
}

void CDocExchange::SetDocProps(const tCmpDocPropRec& props) {
  m_hasDocProps = true;
  m_docProps = props;
}

int CDocExchange::SetSourceInfo(const std::string& data) {
  try {
    m_sourceInfo = AddBin(data, false);
  } catch (const std::bad_alloc&) {
    return deMemFull;
  }
  return deNoErr;
}

// ---- CDocExchange: writing the block ------------------------------------------------

int CDocExchange::ExportZQContent(tZQCharset charset, std::vector<unsigned char>* out) const {
  if (out == nullptr) return deBadArgs;
  out->clear();
  // Nothing to write leaves `out` empty and still answers deNoErr; GetData reads this case as
  // "nothing written".
  if (m_runs.empty() && !m_hasDocProps) return deNoErr;
  try {
    // The binary area: strings converted and NUL-terminated, data as it
    // is, then the document properties.
    std::vector<std::string> bins;
    // One extra slot is reserved for the document properties.
    bins.reserve(m_bins.size() + 1);
    for (const BinEntry& b : m_bins)
      bins.push_back(b.text ? Converted(b.bytes, m_contentCharset, charset) + '\0' : b.bytes);
    tCmpHeader h;
    if (m_hasDocProps) {
      std::string props(kCmpDocPropRecSize, '\0');
      StoreDocPropRec(m_docProps, reinterpret_cast<unsigned char*>(&props[0]));
      // The document properties always take the index after every collected record.
      h.DocProps = tCmpBinIndex(bins.size());
      bins.push_back(props);
    }
    const std::string text = Converted(m_text, m_contentCharset, charset);
    uint64_t binLen = 0;
    // Each record carries a length prefix of kCmpBinLenSize bytes. For example, the text "ab" is
    // stored as 3 bytes ("ab" and its NUL) after its prefix.
    for (const std::string& b : bins) binLen += kCmpBinLenSize + b.size();
    const bool overlays = !m_overlayObjects.empty() || !m_overlayStyles.empty();
    // The sum is taken in 64 bits so an oversized block is rejected before any count is narrowed.
    // The overlay section is counted only when some overlay record exists.
    const uint64_t total =
        kCmpHeaderSize + m_objects.size() * kCmpObjRecSize + m_fonts.size() * kCmpFontRecSize +
        m_revisions.size() * kCmpRevRecSize + m_numSpecs.size() * kCmpNumSpecSize +
        m_styles.size() * kCmpStylRecSize + m_runs.size() * kCmpRunRecSize + binLen +
        text.size() +
        (overlays ? kCmpOverlayHeaderSize + m_overlayObjects.size() * kCmpOverlayObjRecSize +
                        m_overlayStyles.size() * kCmpOverlayStyleRecSize
                  : 0);
    // Every count and length is a signed 32-bit field.
    if (total > uint64_t(INT32_MAX) || bins.size() > size_t(INT32_MAX)) return deBadArgs;

    h.nObjects = int32_t(m_objects.size());
    h.nFonts = int32_t(m_fonts.size());
    h.nRevisions = int32_t(m_revisions.size());
    h.nNumSpecs = int32_t(m_numSpecs.size());
    h.nRuns = int32_t(m_runs.size());
    h.nStyles = int32_t(m_styles.size());
    h.nBinRec = int32_t(bins.size());
    h.BinLen = int32_t(binLen);
    h.nText = int32_t(text.size());
    h.NextObjIdx = int16_t(m_objects.size());
    h.SourceInfo = m_sourceInfo;

    // The buffer is sized exactly. Each section is then written in the order the total was summed,
    // moving `p` by fixed record sizes, so the two orders must stay the same.
    out->resize(size_t(total));
    unsigned char* p = out->data();
    StoreHeader(h, p);
    p += kCmpHeaderSize;
    for (const tCmpObjRec& r : m_objects) StoreObjRec(r, p), p += kCmpObjRecSize;
    for (const tCmpFontRec& r : m_fonts) StoreFontRec(r, p), p += kCmpFontRecSize;
    for (const tCmpRevRec& r : m_revisions) StoreRevRec(r, p), p += kCmpRevRecSize;
    for (const tCmpNumSpec& r : m_numSpecs) StoreNumSpec(r, p), p += kCmpNumSpecSize;
    for (const tCmpStylRec& r : m_styles) StoreStylRec(r, p), p += kCmpStylRecSize;
    for (const tCmpRunRec& r : m_runs) StoreRunRec(r, p), p += kCmpRunRecSize;
    for (const std::string& b : bins) {
      // The prefix counts the stored bytes, including a text record's NUL.
      be::Store32(p, uint32_t(b.size()));
      p += kCmpBinLenSize;
      if (!b.empty()) std::memcpy(p, b.data(), b.size());
      p += b.size();
    }
    if (!text.empty()) std::memcpy(p, text.data(), text.size());
    p += text.size();
    if (overlays) {
      tCmpOverlayHeader oh;
      oh.nStyles = int32_t(m_overlayStyles.size());
      oh.nObjects = int32_t(m_overlayObjects.size());
      StoreOverlayHeader(oh, p);
      p += kCmpOverlayHeaderSize;
      for (const tCmpOverlayObjRec& r : m_overlayObjects)
        StoreOverlayObjRec(r, p), p += kCmpOverlayObjRecSize;
      for (const tCmpOverlayStyleRec& r : m_overlayStyles)
        StoreOverlayStyleRec(r, p), p += kCmpOverlayStyleRecSize;
    }
  } catch (const std::bad_alloc&) {
    // On failure `out` is cleared, so a caller never sees a partly written block.
    out->clear();
    return deMemFull;
  }
  return deNoErr;
}

int CDocExchange::GetData(ZQHandle* h, tDocDataType type, tZQCharset charset) const {
  // Only dtZQStyledText is accepted.
  if (h == nullptr || type != dtZQStyledText) return deBadArgs;
  *h = 0;
  std::vector<unsigned char> block;
  const int err = ExportZQContent(charset, &block);
  // An empty block answers deNoErr with *h left at 0.
  if (err != deNoErr || block.empty()) return err;
  if (ZQPtrToHandle(block.data(), h, block.size()) != memNoErr) {
    *h = 0;
    return deMemFull;
  }
  return deNoErr;
}
