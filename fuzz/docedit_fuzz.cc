// Arbitrary bytes read as a DocEdit block, fed whole and then in three
// pieces (the two readings must agree), and every lookup a renderer makes
// asked of every run: styles and objects through the overlays, fonts,
// numbering details, tab lists, names, link, table and cell records, and
// copies of binary records. The reader must never read outside the block
// (the sanitizers watch) and its lists must match its header's counts.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/zqmemory.h"
#include "doc/docreader.h"

namespace {

constexpr size_t kMaxInput = 1 << 20;

void Touch(const CDocEditReader& r, tCmpBinIndex index) {
  char* copy = nullptr;
  const long n = r.PtrFromBin(index, &copy);
  if ((n < 0) != (copy == nullptr)) std::abort();
  ZQDisposPtr(copy);
  const long s = r.StringPtrFromBin(index, &copy);
  if (copy != nullptr && (s < 1 || copy[s - 1] != 0)) std::abort();
  ZQDisposPtr(copy);
  r.BinString(index);
}

void Walk(const CDocEditReader& r) {
  const tCmpHeader& h = r.Header();
  if (h.nRuns >= 0 && (size_t(h.nRuns) != r.Runs().size() || size_t(h.nStyles) != r.Styles().size() ||
                       size_t(h.nObjects) != r.Objects().size()))
    std::abort();
  for (const tCmpRunRec& run : r.Runs()) {
    if (const tCmpStylRec* s = r.StyleRec(run.StyleIdx)) {
      Touch(r, s->Name);
      std::vector<int16_t> tabs;
      r.TabList(s->TabList, &tabs);
      tCmpNumSpecInfo info;
      if (r.NumSpecInfo(s->NumSpecIndex, &info)) r.FontRec(info.FontIdx);
      if (s->ClassID != eStyleTable)
        if (const tCmpFontRec* f = r.FontRec(s->Base.FontIdx)) Touch(r, f->Name);
    }
    const tCmpObjRec* o = r.ObjRec(run.ObjIdx);
    if (o == nullptr) continue;
    Touch(r, o->Comment);
    Touch(r, o->AttachName);
    const unsigned char* data;
    size_t len;
    if (!r.BinRec(o->ObjData, &data, &len)) continue;
    if (o->ClassID == eObjLink && len >= kCmpLinkRecSize) {
      tCmpLinkRec link;
      LoadLinkRec(data, &link);
      Touch(r, link.Dest);
      Touch(r, link.Target);
      Touch(r, link.Title);
    } else if (o->ClassID == eObjTable) {
      tCmpTableRec table;
      if (GetBestTableRec(data, len, &table) && table.ColWidths.size() != size_t(table.Columns))
        std::abort();
    } else if (o->ClassID == eObjTableCell && len >= kCmpCellRecSize) {
      tCmpCellRec cell;
      LoadCellRec(data, &cell);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  const char* p = reinterpret_cast<const char*>(data);
  CDocEditReader whole;
  const int err = whole.DocEditData(p, size);
  if (err == 0) whole.UnPackNewStyleData();
  Walk(whole);

  // The same block in pieces: the header and a little, a middle, the rest.
  if (size >= kCmpHeaderSize) {
    CDocEditReader pieces;
    const size_t a = kCmpHeaderSize + (size - kCmpHeaderSize) / 3;
    const size_t b = a + (size - a) / 2;
    pieces.DocEditData(p, a);
    if (b > a) pieces.DocEditData(p + a, b - a);
    if (size > b) pieces.DocEditData(p + b, size - b);
    pieces.DocEditData(nullptr, 0);
    pieces.UnPackNewStyleData();
    if (pieces.Runs().size() != whole.Runs().size() ||
        pieces.Styles().size() != whole.Styles().size() ||
        pieces.BinRecCount() != whole.BinRecCount() || pieces.HasOverlays() != whole.HasOverlays() ||
        pieces.BackgroundImageName() != whole.BackgroundImageName())
      std::abort();
  }
  return 0;
}
