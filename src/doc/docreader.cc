// Reading a DocEdit block. The layout is drawn in docedit.cc.
//
// The reader walks the buffer (the block after its header) with one cursor
// and never trusts a count: a list takes min(count, whole records left)
// records, so a huge or negative count costs nothing and reads nothing.
#include "doc/docreader.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/bigendian.h"
#include "base/zqmemory.h"

namespace {

// The bytes left to read, and how many whole records of `size` they hold
// of the `count` that the header announces (a negative count announces none).
struct Cursor {
  const unsigned char* p;
  size_t left;

  size_t WholeRecords(int32_t count, size_t size) const {
    if (count <= 0) return 0;
    return std::min(size_t(count), left / size);
  }
  void Skip(size_t n) {
    p += n;
    left -= n;
  }
};

// Reads up to `count` records of `size` bytes into `list`; lowers `count`
// to the records read. False when the list was cut short by the end.
template <typename R, typename LoadFn>
bool ReadList(Cursor& c, int32_t& count, size_t size, LoadFn load, std::vector<R>* list) {
  const size_t whole = c.WholeRecords(count, size);
  if (list != nullptr) {
    list->resize(whole);
    for (size_t i = 0; i < whole; ++i) load(c.p + i * size, &(*list)[i]);
  }
  c.Skip(whole * size);
  const bool cut = count > 0 && whole < size_t(count);
  if (count < 0 || cut) count = int32_t(whole);
  return !cut;
}

}  // namespace

int CDocEditReader::Fail(int err) {
  m_header.nStyles = 0;
  m_header.nRuns = -1;
  std::vector<unsigned char>().swap(m_buffer);
  m_objects.clear();
  m_fonts.clear();
  m_numSpecs.clear();
  m_styles.clear();
  m_runs.clear();
  m_overlayObjects.clear();
  m_overlayStyles.clear();
  m_hasOverlays = false;
  m_bins.clear();
  m_textOffset = 0;
  m_textLen = 0;
  return err;
}

int CDocEditReader::DocEditData(const char* pData, size_t nData) {
  if (pData == nullptr && nData == 0) return deNoErr;  // the end of the feed
  if (pData == nullptr || nData == 0) return Fail(deBadArgs);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(pData);
  if (!m_haveHeader) {
    if (nData < kCmpHeaderSize) return Fail(deDataTooShort);
    LoadHeader(p, &m_header);
    m_haveHeader = true;
    p += kCmpHeaderSize;
    nData -= kCmpHeaderSize;
  }
  try {
    m_buffer.insert(m_buffer.end(), p, p + nData);
  } catch (const std::bad_alloc&) {
    return Fail(deMemFull);
  }
  return deNoErr;
}

int CDocEditReader::UnPackNewStyleData() {
  if (m_unpacked) return m_unpackResult;
  m_unpacked = true;
  if (!m_haveHeader) return m_unpackResult = Fail(deBadArgs);
  if (m_header.nRuns <= 0) {
    // Nothing to apply: nothing is read, and the counts say so.
    for (int32_t* count : {&m_header.nObjects, &m_header.nFonts, &m_header.nRevisions,
                           &m_header.nNumSpecs, &m_header.nStyles, &m_header.nBinRec})
      *count = 0;
    return m_unpackResult = deNoErr;
  }
  try {
    m_unpackResult = Unpack();
  } catch (const std::bad_alloc&) {
    m_unpackResult = deMemFull;
  }
  if (m_unpackResult != deNoErr) Fail(m_unpackResult);
  return m_unpackResult;
}

int CDocEditReader::Unpack() {
  Cursor c{m_buffer.data(), m_buffer.size()};
  tCmpHeader& h = m_header;

  // Sections 2-7. A list cut short by the end of the block ends the
  // reading of lists: the later ones stay empty (their counts 0), and only
  // the document properties are still looked for.
  bool whole = ReadList(c, h.nObjects, kCmpObjRecSize, LoadObjRec, &m_objects);
  if (!whole) h.nFonts = 0;
  whole = whole && ReadList(c, h.nFonts, kCmpFontRecSize, LoadFontRec, &m_fonts);
  if (!whole) h.nRevisions = 0;
  whole = whole && ReadList<tCmpRevRec>(c, h.nRevisions, kCmpRevRecSize, LoadRevRec, nullptr);
  if (whole && c.left == 0) return deDataTooShort;  // nothing after the revisions
  if (!whole) h.nNumSpecs = 0;
  whole = whole && ReadList(c, h.nNumSpecs, kCmpNumSpecSize, LoadNumSpec, &m_numSpecs);
  if (!whole) h.nStyles = 0;
  whole = whole && ReadList(c, h.nStyles, kCmpStylRecSize, LoadStylRec, &m_styles);
  if (!whole) h.nRuns = 0;
  whole = whole && ReadList(c, h.nRuns, kCmpRunRecSize, LoadRunRec, &m_runs);

  // Section 8: locate each binary record; one whose length word or data
  // would end outside the block ends the walk (the records after it
  // cannot be found). A block cut before its binary records has none, so
  // its document properties cannot be found either.
  if (whole) {
    const size_t wanted = h.nBinRec > 0 ? size_t(h.nBinRec) : 0;
    m_bins.reserve(std::min(wanted, c.left / kCmpBinLenSize));
    while (m_bins.size() < wanted && c.left >= kCmpBinLenSize) {
      const int32_t len = int32_t(be::Load32(c.p));
      if (len < 0 || size_t(len) > c.left - kCmpBinLenSize) break;
      c.Skip(kCmpBinLenSize);
      m_bins.push_back({size_t(c.p - m_buffer.data()), size_t(len)});
      c.Skip(size_t(len));
    }
    whole = m_bins.size() == wanted;
  }
  h.nBinRec = int32_t(m_bins.size());

  // Section 9, the text block; then the overlays when more than their
  // header remains.
  if (whole && h.nText >= 0 && size_t(h.nText) <= c.left) {
    m_textOffset = size_t(c.p - m_buffer.data());
    m_textLen = size_t(h.nText);
    c.Skip(size_t(h.nText));
    if (c.left > kCmpOverlayHeaderSize) {
      tCmpOverlayHeader oh;
      LoadOverlayHeader(c.p, &oh);
      c.Skip(kCmpOverlayHeaderSize);
      if (ReadList(c, oh.nObjects, kCmpOverlayObjRecSize, LoadOverlayObjRec, &m_overlayObjects))
        ReadList(c, oh.nStyles, kCmpOverlayStyleRecSize, LoadOverlayStyleRec, &m_overlayStyles);
      auto byIndex = [](const auto& a, const auto& b) { return a.Index < b.Index; };
      std::stable_sort(m_overlayObjects.begin(), m_overlayObjects.end(), byIndex);
      std::stable_sort(m_overlayStyles.begin(), m_overlayStyles.end(), byIndex);
      m_hasOverlays = !m_overlayObjects.empty() || !m_overlayStyles.empty();
    }
  }

  ReadDocProps();
  return deNoErr;
}

void CDocEditReader::ReadDocProps() {
  const unsigned char* data;
  size_t len;
  if (!BinRec(m_header.DocProps, &data, &len)) return;
  LoadDocPropRec(data, len, &m_docProps);
  m_hasDocProps = true;
  if (m_docProps.BGImage == -1) return;
  const tCmpObjRec* bg = ObjRec(m_docProps.BGImage);
  if (bg == nullptr) return;
  m_bgImageName = BinString(bg->AttachName);
  if (m_bgImageName.size() > kMaxBackgroundImageName) m_bgImageName.resize(kMaxBackgroundImageName);
  m_bgAttachIdx = bg->AttachIdx;
}

bool CDocEditReader::BinRec(tCmpBinIndex index, const unsigned char** data, size_t* len) const {
  if (index < 0 || size_t(index) >= m_bins.size()) return false;
  *data = m_buffer.data() + m_bins[size_t(index)].offset;
  *len = m_bins[size_t(index)].len;
  return true;
}

long CDocEditReader::PtrFromBin(tCmpBinIndex index, char** out) const {
  *out = nullptr;
  const unsigned char* data;
  size_t len;
  if (!BinRec(index, &data, &len)) return -1;
  char* copy = static_cast<char*>(ZQNewPtr(len));
  if (copy == nullptr) return -1;
  if (len > 0) std::memcpy(copy, data, len);
  *out = copy;
  return long(len);
}

long CDocEditReader::StringPtrFromBin(tCmpBinIndex index, char** out) const {
  *out = nullptr;
  const unsigned char* data;
  size_t len;
  if (!BinRec(index, &data, &len)) return -1;
  const bool terminated = len > 0 && data[len - 1] == 0;
  const size_t size = terminated ? len : len + 1;
  char* copy = static_cast<char*>(ZQNewPtr(size));
  if (copy == nullptr) return -1;
  if (len > 0) std::memcpy(copy, data, len);
  copy[size - 1] = 0;
  *out = copy;
  return long(size);
}

std::string CDocEditReader::BinString(tCmpBinIndex index) const {
  const unsigned char* data;
  size_t len;
  if (!BinRec(index, &data, &len)) return std::string();
  const void* nul = std::memchr(data, 0, len);
  if (nul != nullptr) len = size_t(static_cast<const unsigned char*>(nul) - data);
  return std::string(reinterpret_cast<const char*>(data), len);
}

const tCmpStylRec* CDocEditReader::StyleRec(int32_t index) const {
  if (index < 0 || size_t(index) > m_styles.size()) return nullptr;
  auto it = std::lower_bound(m_overlayStyles.begin(), m_overlayStyles.end(), index,
                             [](const tCmpOverlayStyleRec& r, int32_t i) { return r.Index < i; });
  if (it != m_overlayStyles.end() && it->Index == index) return &it->Style;
  return size_t(index) < m_styles.size() ? &m_styles[size_t(index)] : nullptr;
}

const tCmpObjRec* CDocEditReader::ObjRec(int32_t index) const {
  if (index < 0 || size_t(index) >= m_objects.size()) return nullptr;
  auto it = std::lower_bound(m_overlayObjects.begin(), m_overlayObjects.end(), index,
                             [](const tCmpOverlayObjRec& r, int32_t i) { return r.Index < i; });
  if (it != m_overlayObjects.end() && it->Index == index) return &it->Obj;
  return &m_objects[size_t(index)];
}

const tCmpFontRec* CDocEditReader::FontRec(int32_t index) const {
  if (index < 0 || size_t(index) >= m_fonts.size()) return nullptr;
  return &m_fonts[size_t(index)];
}

bool CDocEditReader::NumSpecInfo(int32_t index, tCmpNumSpecInfo* out) const {
  if (index < 0 || size_t(index) >= m_numSpecs.size()) return false;
  const unsigned char* data;
  size_t len;
  if (!BinRec(m_numSpecs[size_t(index)].NumSpecIdx, &data, &len)) return false;
  LoadNumSpecInfo(data, len, out);
  return true;
}

bool CDocEditReader::TabList(tCmpBinIndex index, std::vector<int16_t>* out) const {
  const unsigned char* data;
  size_t len;
  if (!BinRec(index, &data, &len)) return false;
  *out = LoadTabList(data, len);
  return true;
}
