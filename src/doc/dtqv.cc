/*
 * Turns a DocEdit style block and its body text into ordered calls on the outbound translator
 * pOBTrans. DocEditData feeds the block to the reader and counts its size. The first BodyData call
 * runs Start, which sets the spending budget from that size, unpacks the runs, sends document
 * properties and applies the first run. Each later run is applied through ProcessNewQVStyle when
 * the body reaches `boundary`, and the text between boundaries goes out through Body. Strings and
 * records drawn from the block are charged to `budget` through Spend, which RecordString and the
 * table and tab lookups share.
 */
#include "doc/dtqv.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Bytes of strings and records that the runs of a block may hand on: this
// many times the block, plus a floor for small blocks.
constexpr size_t kBudgetPerBlockByte = 16;
constexpr size_t kBudgetFloor = 1 << 20;

// The colour word holds red in its top byte, green and blue in the next two, and its low byte is
// ignored; 0xFF804000 gives 255, 128, 64.
uint16_t Red(uint32_t c) { return uint16_t(c >> 24); }
uint16_t Green(uint32_t c) { return uint16_t((c >> 16) & 0xFF); }
uint16_t Blue(uint32_t c) { return uint16_t((c >> 8) & 0xFF); }

}  // namespace

void CDTQV::DstCharSet(tZQCharset cs) {
  CDocTranslator::DstCharSet(cs);
  // Only the flag is recorded here; the base class keeps the charset itself.
  isDBCS = IsMultiByte(cs);
}

int CDTQV::DocEditData(const char* p, size_t n) {
  // Only real data counts towards the budget; the closing (null, 0) call adds nothing.
  if (p != nullptr && n != 0) blockSize += n;
  return reader.DocEditData(p, n);
}

bool CDTQV::Spend(size_t n) {
  // A failed charge empties the budget, so every later nonzero charge fails too; a zero charge
  // still succeeds.
  if (n > budget) {
    budget = 0;
    return false;
  }
  budget -= n;
  return true;
}

bool CDTQV::RecordString(tCmpBinIndex index, size_t max, std::string* out) {
  const unsigned char* data;
  size_t len;
  if (!reader.BinRec(index, &data, &len)) return false;
  // The length is capped before the NUL search, so a record "Arial\0xx" of 8 bytes with max 1024
  // yields "Arial" and charges 5.
  len = std::min(len, max);
  const void* nul = std::memchr(data, 0, len);
  if (nul != nullptr) len = size_t(static_cast<const unsigned char*>(nul) - data);
  if (!Spend(len)) return false;
  out->assign(reinterpret_cast<const char*>(data), len);
  return true;
}

void CDTQV::Start() {
  started = true;
  // The guard keeps the product from overflowing; a 1000-byte block gets 1000 * 16 + 1048576 =
  // 1064576 bytes.
  budget = blockSize <= (SIZE_MAX - kBudgetFloor) / kBudgetPerBlockByte
               ? blockSize * kBudgetPerBlockByte + kBudgetFloor
               : SIZE_MAX;
  // With no header or no runs, runsLeft stays false and BodyData hands each chunk on whole.
  if (!reader.HasHeader() || reader.Header().nRuns <= 0) return;
  // An unreadable block still opens the outbound side, but runsLeft stays false, so no style is
  // ever applied.
  if (reader.UnPackNewStyleData() != deNoErr) {
    pOBTrans->Begin();
    return;
  }
  if (reader.HasDocProps()) {
    const tCmpDocPropRec& d = reader.DocProps();
    tCDTDocProps props;
    props.viewType = d.ViewType;
    props.background = d.Background;
    props.bgColour = d.BGColour;
    props.bgImage = d.BGImage;
    props.topMargin = d.TopMargin;
    props.leftMargin = d.LeftMargin;
    props.bottomMargin = d.BottomMargin;
    props.rightMargin = d.RightMargin;
    props.width = d.Width;
    props.height = d.Height;
    // Kept so ClassCalls can skip this object when a run names it, since it is already sent here
    // as the background.
    bgImage = d.BGImage;
    tCDTImage background;
    background.imageName = reader.BackgroundImageName().c_str();
    background.attIndex = reader.BackgroundAttachIdx();
    background.styleObjIndex = d.BGImage;
    pOBTrans->DocProperties(&props, d.BGImage != -1 ? &background : nullptr);
  }
  // The first run applies at byte 0, before any text, and sets `boundary` to its end.
  runsLeft = !reader.Runs().empty();
  if (runsLeft) ProcessNewQVStyle();
}

int CDTQV::BodyData(const char* p, size_t n) {
  if (pOBTrans == nullptr) return dtBadArgs;
  if (!started) Start();
  // Start has already run by this point, even when the arguments are then refused.
  if ((p == nullptr) != (n == 0)) return dtBadArgs;
  if (p == nullptr) {
    pOBTrans->Body(nullptr, 0);
    return dtNoErr;
  }
  size_t cut = 0;  // start of the text not yet handed on
  // Runs of 4, 0 and 3 bytes over a 10-byte body send Body(0..4), apply the empty run, send
  // Body(4..7), find no run left, then send Body(7..10).
  while (runsLeft) {
    const int64_t here = int64_t(curBodySize + cut);
    if (boundary < here) {  // a negative length moved it back: never met again
      runsLeft = false;
      break;
    }
    // A boundary at or past this call's end waits for a later call, where `at` becomes 0 and the
    // run applies before the first byte.
    if (boundary - int64_t(curBodySize) >= int64_t(n)) break;
    const size_t at = size_t(boundary - int64_t(curBodySize));
    if (at > cut) {
      pOBTrans->Body(p + cut, at - cut);
      cut = at;
    }
    // Advances `boundary`; several runs may apply at one offset when some have zero length.
    ProcessNewQVStyle();
  }
  if (n > cut) pOBTrans->Body(p + cut, n - cut);
  curBodySize += n;
  return dtNoErr;
}

void CDTQV::ProcessNewQVStyle() {
  const std::vector<tCmpRunRec>& runs = reader.Runs();
  if (nextStyle >= runs.size()) {
    runsLeft = false;
    return;
  }
  const tCmpRunRec& run = runs[nextStyle++];
  // Run lengths accumulate into absolute body offsets; a negative length moves the boundary back,
  // which the check in BodyData catches.
  absStartChar += run.Length;
  boundary = absStartChar;  // met once more after the last run: the rest is one chunk
  // The run still advances the boundary even when it has no style or its style cannot be found.
  if (run.StyleIdx == -1) return;
  const tCmpStylRec* style = reader.StyleRec(run.StyleIdx);
  if (style == nullptr) return;
  ParagraphCalls(*style);
  ClassCalls(run, *style);
}

void CDTQV::ParagraphCalls(const tCmpStylRec& style) {
  const int32_t numIdx = style.NumSpecIndex;
  // An index outside the list sends an empty paragraph style; a valid index whose info cannot be
  // read sends none.
  if (numIdx < 0 || size_t(numIdx) >= reader.NumSpecs().size()) {
    pOBTrans->ParaStyle(tCDTParagraphStyle(), "", nullptr);
  } else {
    tCmpNumSpecInfo info;
    if (reader.NumSpecInfo(numIdx, &info)) {
      tCDTParagraphStyle desc;
      desc.Style = info.Style;
      desc.Flags = info.Flags;
      desc.Level = info.Level;
      desc.Indent = info.Indent;
      desc.Bullet = info.Bullet;
      desc.Size = info.Size;
      desc.Colour = info.Colour;
      desc.NumberingIndex = numIdx;
      std::string font;
      if (const tCmpFontRec* f = reader.FontRec(info.FontIdx))
        RecordString(f->Name, kMaxRecordName, &font);
      pOBTrans->ParaStyle(desc, font.c_str(), nullptr);
    }
  }
  // Table styles stop after the numbering call and get no colour, justification, indent, tab or
  // spacing calls.
  if (style.ClassID == eStyleTable) return;
  if (style.Attributes & eStyleAttrUseBG)
    pOBTrans->BackgroundColour(Red(style.BackColour), Green(style.BackColour),
                               Blue(style.BackColour));
  else
    pOBTrans->BackgroundColour(65535, 65535, 65535);
  pOBTrans->Justification(style.Justification);
  pOBTrans->Indents(style.FirstIndent, style.LeftIndent, style.RightIndent);
  const unsigned char* tabData;
  size_t tabLen;
  std::vector<int16_t> tabs;
  // The tab record is charged whole before it is parsed; if it is missing or the budget is spent,
  // an empty tab list is sent.
  if (reader.BinRec(style.TabList, &tabData, &tabLen) && Spend(tabLen))
    reader.TabList(style.TabList, &tabs);
  pOBTrans->Tabstops(tabs.data(), int(tabs.size()));
  pOBTrans->ParaSpacing(style.Spacing);
}

void CDTQV::ClassCalls(const tCmpRunRec& run, const tCmpStylRec& style) {
  const int32_t length = run.Length;
  switch (style.ClassID) {
    case eStyleText: {
      std::string name;
      if (const tCmpFontRec* f = reader.FontRec(style.Base.FontIdx))
        if (RecordString(f->Name, kMaxRecordName, &name)) pOBTrans->Font(name.c_str());
      // The three lowest flags are passed through by the same bits; the others are mapped one by
      // one.
      uint16_t mask = uint16_t(style.Base.Face & (cdtBold | cdtItalic | cdtUnderline));
      if (style.Base.Face & eFaceStrike) mask |= cdtStrikethrough;
      if (style.Base.Face & eFaceSuper) mask |= cdtSuperscript;
      if (style.Base.Face & eFaceSub) mask |= cdtSubscript;
      if (style.Attributes & (eStyleAttrFoundLink | eStyleAttrLinkObj)) mask |= cdtLink;
      if (style.Attributes & eStyleAttrQuote) mask |= cdtQuoted;
      if (style.Attributes & eStyleAttrTemp) mask |= cdtTemp;
      if (style.Attributes & eStyleAttrMachGen) mask |= cdtMachGen;
      if (style.Attributes & eStyleAttrDirHTML) mask |= cdtLiteralHTML;
      if (style.Attributes & eStyleAttrHidden) mask |= cdtHidden;
      pOBTrans->Face(mask);
      pOBTrans->Size(uint16_t(style.Base.Size));
      pOBTrans->Colour(Red(style.ForeColour), Green(style.ForeColour), Blue(style.ForeColour));
      pOBTrans->LineSpacing(style.Base.Space);
      return;
    }
    case eStyleObject: {
      // The base list only: an image is something every reader knows.
      const std::vector<tCmpObjRec>& objects = reader.Objects();
      // An index out of range, or the background picture already sent by Start, makes no Image
      // call.
      if (run.ObjIdx < 0 || size_t(run.ObjIdx) >= objects.size() || run.ObjIdx == bgImage) return;
      const tCmpObjRec& obj = objects[size_t(run.ObjIdx)];
      std::string name, comment;
      // A name or comment that cannot be read stays empty, and the image is still sent.
      RecordString(obj.AttachName, kMaxRecordName, &name);
      RecordString(obj.Comment, kMaxRecordName, &comment);
      tCDTImage img;
      img.textSkipLength = length;
      img.styleObjIndex = run.ObjIdx;
      img.objDataIndex = obj.ObjData;
      img.imageName = name.c_str();
      img.comment = comment.c_str();
      img.attIndex = obj.AttachIdx;
      img.width = obj.Width;
      img.height = obj.Height;
      img.space = style.Base.Space;
      img.resize = (style.Attributes & eStyleAttrResize) ? 1 : 0;
      img.textAlign = style.Base.Alignment;
      const unsigned char* data;
      size_t len;
      // The thumbnail points into the reader's block and is not charged to the budget; a length
      // that does not fit an int32 leaves it unset.
      if (reader.BinRec(obj.ObjData, &data, &len) && len <= size_t(INT32_MAX)) {
        img.pThumbnail = data;
        img.thumbnailLen = int32_t(len);
      }
      pOBTrans->Image(&img);
      return;
    }
    case eStyleMarker: {
      const tCmpObjRec* obj = reader.ObjRec(run.ObjIdx);
      if (obj == nullptr) return;
      if (obj->ClassID == eObjLink) {
        const unsigned char* data;
        size_t len;
        // A link record shorter than its fixed size is dropped before LoadLinkRec reads it.
        if (!reader.BinRec(obj->ObjData, &data, &len) || len < kCmpLinkRecSize) return;
        tCmpLinkRec link;
        LoadLinkRec(data, &link);
        std::string dest, target, title;
        // The destination is required, while target and title are passed as null when they cannot
        // be read.
        if (!RecordString(link.Dest, SIZE_MAX, &dest)) return;
        const bool hasTarget = RecordString(link.Target, SIZE_MAX, &target);
        const bool hasTitle = RecordString(link.Title, SIZE_MAX, &title);
        pOBTrans->Link(length, dest.c_str(), hasTarget ? target.c_str() : nullptr,
                       hasTitle ? title.c_str() : nullptr, link.Flags);
      } else if (obj->ClassID == eObjNamedMarker) {
        std::string name;
        if (RecordString(obj->ObjData, SIZE_MAX, &name)) pOBTrans->Marker(length, name.c_str());
      }
      return;
    }
    case eStyleHorizontalRule:
      // The rule width is divided by 10 in integers before narrowing to int16.
      pOBTrans->HorizontalRule(length, style.Base.RuleHeight, style.Spacing,
                               int16_t(style.Base.RuleWidth / 10), style.ForeColour,
                               style.BackColour, style.Base.Visible);
      return;
    case eStylePageBreak:
      pOBTrans->PageBreak(length);
      return;
    case eStyleTable: {
      const tCmpObjRec* obj = reader.ObjRec(run.ObjIdx);
      if (obj == nullptr) return;
      const unsigned char* data;
      size_t len;
      if (!reader.BinRec(obj->ObjData, &data, &len)) return;
      if (obj->ClassID == eObjTable) {
        tCmpTableRec table;
        // The whole table record is charged before it is parsed; on failure no Table call is made
        // and the nesting level is unchanged.
        if (!Spend(len) || !GetBestTableRec(data, len, &table)) return;
        std::string comment;
        RecordString(obj->Comment, SIZE_MAX, &comment);
        // Raised for each table started and lowered by a cell flagged as the table's end, never
        // below zero; TableNestLevel reports it.
        ++tableNestLevel;
        pOBTrans->Table(length, &style, &table, comment.c_str());
      } else if (obj->ClassID == eObjTableCell && len >= kCmpCellRecSize) {
        tCmpCellRec cell;
        LoadCellRec(data, &cell);
        pOBTrans->TableCell(length, &style, &cell, nullptr);
        if ((cell.Flags & eCellEndOfTable) && tableNestLevel > 0) --tableNestLevel;
      }
      return;
    }
    default:
      return;
  }
}
