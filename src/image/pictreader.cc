// The PICT interpreter. All numbers are big-endian; rectangles are four
// unsigned 16-bit values top, left, bottom, right.
//
// Picture:
//
//   OFFSET      WIDTH  FIELD
//   (0          512    file header, when the first two bytes are 0)
//   0           2      picture size (ignored)
//   2           8      frame rectangle
//   10          2/4    version 1: 11 01; version 2: 00 11 02 FF
//   (version 2) 2+24   header opcode 0C00 and its 24 bytes (first word
//                      FFFF standard or FFFE extended)
//   then opcodes: version 1 one byte, version 2 two bytes at even offsets
//
// BitsRect / PackBitsRect (0x90 / 0x98; +1 with a region), after the opcode:
//
//   WIDTH  FIELD
//   2      row bytes; bit 15 set: a pixel map
//   8      bounds
//   --- pixel map only (bit 15 set):
//   2      version          2  pack type      4  pack size
//   4+4    resolutions      2  pixel type     2  pixel size (1, 2, 4, 8)
//   2      component count  2  component size 4  plane bytes
//   4      table handle     4  reserved
//   4      colour table seed  2  flags  2  size n; then n + 1 entries of
//          value, red, green, blue (16 bits each, high byte used)
//   ---
//   8      source rectangle
//   8      destination rectangle
//   2      transfer mode
//   (region: a 16-bit size, the word included, and the rest)
//   rows: packed (row bytes >= 8 and opcode bit 3): a count (1 byte when
//         row bytes < 251, else 2) then PackBits; otherwise row bytes raw
//
// DirectBitsRect / DirectBitsRgn (0x9A / 0x9B): a 32-bit base address
// 0x000000FF, then row bytes, bounds and the pixel-map fields as above
// (pack type 1 raw, 3 16-bit PackBits words, 4 component planes), no colour
// table, then source, destination, mode, (region), rows.
//
// Every read is bounded by the data; every row is clipped to the bitmap.
#include "image/pictreader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "image/bytereader.h"
#include "image/imagelimits.h"
#include "image/pixelrows.h"

namespace {

constexpr size_t kFileHeader = 512;

bool PICTVersionAt(const uint8_t* p, size_t n, size_t at) {
  return (n > at && p[at] == 0x11) || (n > at + 1 && p[at] == 0x00 && p[at + 1] == 0x11);
}

ZQRect ReadMacRect(CByteReader& in) {
  ZQRect r;
  r.top = in.BE16();
  r.left = in.BE16();
  r.bottom = in.BE16();
  r.right = in.BE16();
  return r;
}

// Opcodes 0x0000-0x0023; -1 for the pixel patterns (variable).
const int kSmallSizes[0x24] = {0, 0, 8, 2, 1, 2, 4, 4, 2, 8, 8, 4, 4, 2, 4, 4, 8, 1,
                               -1, -1, -1, 2, 2, 0, 0, 0, 6, 6, 0, 6, 0, 6, 8, 4, 6, 2};

uint32_t ReadBE16At(const uint8_t* p, const uint8_t* end) {
  return end - p >= 2 ? be::Load16(p) : 0;
}
uint32_t ReadBE32At(const uint8_t* p, const uint8_t* end) {
  return end - p >= 4 ? be::Load32(p) : 0;
}

class CPictInterp {
 public:
  CPictInterp(const uint8_t* p, size_t n, CDIBitmap* b) : in_(p, n), pImage(b) {}
  int Convert();

 private:
  bool DecodeTypeAImage(uint16_t OpCode);
  bool DecodeTypeBImage(uint16_t OpCode);
  ZQRect MapDestRect(const ZQRect& dest) const;
  // Places `count` pixels of `bytesPerPixel` bytes at bitmap row
  // destTop + rowIndex, from column destLeft, clipped.
  void PlaceRow(const uint8_t* pixels, int count, int bytesPerPixel, const ZQRect& dest,
                int rowIndex);
  bool SkipRegion();

  CByteReader in_;
  CDIBitmap* pImage;
  ZQRect DestBoundingRect{};
};

ZQRect CPictInterp::MapDestRect(const ZQRect& d) const {
  const ZQRect& F = DestBoundingRect;
  const int64_t W = pImage->GetWidth(), H = pImage->GetHeight();
  const int64_t fw = F.right - F.left, fh = F.bottom - F.top;
  auto muldiv = [](int64_t a, int64_t b, int64_t c) { return c != 0 ? a * b / c : 0; };
  auto clampInt = [](int64_t v) { return int(std::max<int64_t>(-(1 << 30), std::min<int64_t>(v, 1 << 30))); };
  ZQRect r;
  r.left = clampInt(muldiv(d.left - F.left, W, fw));
  r.top = clampInt(muldiv(d.top - F.top, H, fh));
  r.right = clampInt(r.left + muldiv(d.right - d.left, W, fw));
  r.bottom = clampInt(r.top + muldiv(d.bottom - d.top, H, fh));
  return r;
}

void CPictInterp::PlaceRow(const uint8_t* pixels, int count, int bytesPerPixel, const ZQRect& dest,
                           int rowIndex) {
  const int64_t y = int64_t(dest.top) + rowIndex;
  if (y < 0 || y >= pImage->GetHeight()) return;
  uint8_t* row = pImage->GetRowPtr(int(y));
  const int width = pImage->GetWidth();
  for (int x = 0; x < count; ++x) {
    const int64_t col = int64_t(dest.left) + x;
    if (col < 0) continue;
    if (col >= width) break;
    std::memcpy(row + col * bytesPerPixel, pixels + size_t(x) * bytesPerPixel, size_t(bytesPerPixel));
  }
}

bool CPictInterp::SkipRegion() {
  const size_t start = in_.Pos();
  const uint16_t size = in_.BE16();
  if (in_.Failed()) return false;
  return in_.Seek(start + std::max<size_t>(size, 2));
}

bool CPictInterp::DecodeTypeAImage(uint16_t OpCode) {
  const bool region = (OpCode & 1) != 0;
  const uint16_t rawRowBytes = in_.BE16();
  const ZQRect bounds = ReadMacRect(in_);
  int pixelSize = 1;
  const int rowBytes = rawRowBytes & 0x7FFF;
  std::vector<uint8_t> remap;
  ZQRect src{}, dest{};
  if ((rawRowBytes & 0x8000) == 0) {
    pImage->SetColourEntry(0, 255, 255, 255);
    pImage->SetColourEntry(1, 0, 0, 0);
    src = ReadMacRect(in_);
    dest = MapDestRect(ReadMacRect(in_));
    in_.Skip(2);
  } else {
    in_.Skip(18);
    pixelSize = in_.BE16();
    in_.Skip(16);
    in_.Skip(6);
    const uint32_t n = in_.BE16();
    if (in_.Failed() || !in_.Has((size_t(n) + 1) * 8)) return false;
    if (n < 257) {
      for (uint32_t i = 0; i <= n; ++i) {
        in_.Skip(2);
        const uint8_t r = uint8_t(in_.BE16() >> 8), g = uint8_t(in_.BE16() >> 8),
                      b = uint8_t(in_.BE16() >> 8);
        pImage->SetColourEntry(int(i), r, g, b);
      }
    } else {
      pImage->InitColourTableToRainbow();
      remap.assign(256, 0);
      for (uint32_t i = 0; i <= n; ++i) {
        in_.Skip(2);
        const int r = in_.BE16() >> 8, g = in_.BE16() >> 8, b = in_.BE16() >> 8;
        const int idx = std::min(216, (r + 26) / 51 * 36 + (g + 26) / 51 * 6 + (b + 26) / 51);
        if (i < 256) remap[i] = uint8_t(idx);
      }
      pixelSize = 8;
    }
    src = ReadMacRect(in_);
    dest = MapDestRect(ReadMacRect(in_));
    in_.Skip(2);
  }
  if (in_.Failed()) return false;
  if (region && !SkipRegion()) return false;
  if (pixelSize != 1 && pixelSize != 2 && pixelSize != 4 && pixelSize != 8) return false;
  const int w = dest.right - dest.left, h = dest.bottom - dest.top;
  if (w < 1 || h < 1) return false;
  // One byte a pixel after expansion; the buffer holds a whole source row
  // and its expansion.
  const size_t perRow = size_t(rowBytes) * size_t(8 / pixelSize);
  std::vector<uint8_t> buffer(std::max<size_t>(size_t(w) + 1, std::max<size_t>(perRow, rowBytes)), 0);
  int count = (rawRowBytes & 0x8000) ? src.right - src.left : w;
  count = std::min<int>(count, int(std::min<size_t>(perRow, size_t(w))));
  const bool packed = (OpCode & 8) != 0 && rowBytes >= 8;
  const int rows = bounds.bottom - bounds.top;
  std::vector<uint8_t> argb;
  for (int r = 0; r < rows; ++r) {
    // Rows outside the bitmap are stepped over unread, and only the pixels
    // that land inside it are expanded: the work stays within the bitmap.
    const int64_t y = int64_t(dest.top) + r;
    const bool inside = y >= 0 && y < pImage->GetHeight();
    if (packed) {
      const size_t n = rowBytes < 251 ? in_.U8() : in_.BE16();
      if (in_.Failed() || !in_.Has(n)) return false;
      if (inside) ImgUnPackRow(in_.Here(), buffer.data(), buffer.data() + rowBytes, in_.Here() + n);
      in_.Skip(n);
    } else if (!inside) {
      if (!in_.Skip(size_t(rowBytes))) return false;
    } else if (!in_.Read(buffer.data(), size_t(rowBytes))) {
      return false;
    }
    if (!inside) continue;
    const int need = int(std::min<int64_t>(count, int64_t(pImage->GetWidth()) - dest.left));
    if (need <= 0) continue;
    switch (pixelSize) {
      case 1: Map1BppTo8pp(buffer.data(), size_t(need)); break;
      case 2: Map2BppTo8pp(buffer.data(), size_t(need)); break;
      case 4: Map4BppTo8pp(buffer.data(), size_t(need)); break;
      default: break;
    }
    if (!remap.empty())
      for (int x = 0; x < need; ++x) buffer[size_t(x)] = remap[buffer[size_t(x)]];
    if (pImage->GetPixelFormat() == e32bitARGB) {
      // A direct image drawn earlier widened the bitmap: draw through the
      // palette.
      argb.resize(4 * size_t(need));
      for (int x = 0; x < need; ++x) {
        const COLORENTRY& e = pImage->GetColourEntry(buffer[size_t(x)]);
        argb[4 * size_t(x)] = e.Blue;
        argb[4 * size_t(x) + 1] = e.Green;
        argb[4 * size_t(x) + 2] = e.Red;
        argb[4 * size_t(x) + 3] = 0;
      }
      PlaceRow(argb.data(), need, 4, dest, r);
    } else {
      PlaceRow(buffer.data(), need, 1, dest, r);
    }
  }
  return true;
}

bool CPictInterp::DecodeTypeBImage(uint16_t OpCode) {
  const int rowBytes = in_.BE16() & 0x7FFF;
  const ZQRect bounds = ReadMacRect(in_);
  pImage->InitColourTableToRainbow();
  in_.Skip(2);
  const int packType = in_.BE16();
  in_.Skip(14);
  const int pixelSize = in_.BE16();
  const int components = in_.BE16();
  in_.Skip(14);
  if (in_.Failed() || (components != 3 && components != 4)) return false;
  const ZQRect src = ReadMacRect(in_);
  // Direct pixels are 16 or 32 bits; the bitmap is widened to ARGB (its
  // untouched area becomes black, alpha 0). Other sizes are refused: the
  // Part's "quantized to monochrome / palettized" would leave 32-bit rows
  // drawn into a bitmap of one byte or one bit a pixel.
  if (pixelSize != 16 && pixelSize != 32) return false;
  if (!pImage->ConvertToNewPixelFormat(e32bitARGB)) return false;
  const ZQRect dest = MapDestRect(ReadMacRect(in_));
  in_.Skip(2);
  if (in_.Failed()) return false;
  if (OpCode == 0x9B && !SkipRegion()) return false;
  const int pixels = packType == 3 ? rowBytes / 2 : rowBytes / 4;
  const int count = std::min(pixels, src.right - src.left);
  std::vector<uint8_t> planes(size_t(rowBytes) + 4, 0), rgb(3 * size_t(pixels) + 4, 0),
      argb(4 * size_t(pixels) + 4, 0);
  const int rows = bounds.bottom - bounds.top;
  for (int r = 0; r < rows; ++r) {
    if (packType == 1) {
      if (!in_.Skip(size_t(rowBytes))) return false;
      continue;
    }
    if (packType != 3 && packType != 4) return false;
    const size_t n = rowBytes <= 250 ? in_.U8() : in_.BE16();
    if (in_.Failed() || !in_.Has(n)) return false;
    const int64_t y = int64_t(dest.top) + r;
    if (y < 0 || y >= pImage->GetHeight()) {  // stepped over unread
      in_.Skip(n);
      continue;
    }
    if (packType == 4) {
      const size_t planeBytes = size_t(pixels) * size_t(components);
      if (planes.size() < planeBytes) planes.resize(planeBytes, 0);
      ImgUnPackRow(in_.Here(), planes.data(), planes.data() + planeBytes, in_.Here() + n);
      ImgNormalizeRow(planes.data(), size_t(pixels), components, rgb.data());
      for (int x = 0; x < pixels; ++x) {
        argb[4 * size_t(x)] = rgb[3 * size_t(x) + 2];
        argb[4 * size_t(x) + 1] = rgb[3 * size_t(x) + 1];
        argb[4 * size_t(x) + 2] = rgb[3 * size_t(x)];
        argb[4 * size_t(x) + 3] = 0;
      }
    } else {
      ImgUnPackWordRow(in_.Here(), planes.data(), planes.data() + 2 * size_t(pixels),
                       size_t(pixels), in_.Here() + n);
      ImgMap16BppTo32Bpp(planes.data(), size_t(pixels), argb.data());
    }
    in_.Skip(n);
    if (count > 0) PlaceRow(argb.data(), count, 4, dest, r);
  }
  return true;
}

int CPictInterp::Convert() {
  const uint8_t* base = in_.Base();
  if (in_.Size() >= 2 && base[0] == 0 && base[1] == 0 && !in_.Skip(kFileHeader))
    return kStatusMalformed;
  const size_t start = in_.Pos();
  in_.Skip(2);
  DestBoundingRect = ReadMacRect(in_);
  if (in_.Failed()) return kStatusMalformed;
  const int width = DestBoundingRect.right - DestBoundingRect.left;
  const int height = DestBoundingRect.bottom - DestBoundingRect.top;
  if (!ZQImageSizeAllowed(width, height) ||
      !pImage->AllocatePixels(width, height, e8bitPalettized))
    return kStatusMalformed;
  pImage->ClearPixels();
  uint8_t b = in_.U8();
  if (b != 0x11 && in_.U8() != 0x11) return kStatusMalformed;
  const uint8_t version = in_.U8();
  if (in_.Failed()) return kStatusMalformed;
  if (version == 2) {
    if (in_.U8() != 0xFF || in_.U8() != 0x0C || in_.U8() != 0x00) return kStatusMalformed;
    const uint16_t form = in_.BE16();
    if ((form >> 8) == 0xFF && form != 0xFFFF && form != 0xFFFE) return kStatusMalformed;
    if (!in_.Skip(22)) return kStatusMalformed;
  } else if (version != 1) {
    return kStatusMalformed;
  }
  bool drawn = false;
  while (!in_.AtEnd()) {
    if (version == 2 && ((in_.Pos() - start) & 1) != 0) in_.Skip(1);
    const uint16_t op = version == 2 ? in_.BE16() : in_.U8();
    if (in_.Failed()) break;
    bool ok = true;
    switch (op) {
      case 0x0000:
      case 0x001E: break;
      case 0x0001: ok = SkipRegion(); break;
      case 0x001F: ok = in_.Skip(6); break;
      case 0x0028: in_.Skip(4); ok = in_.Skip(in_.U8()); break;
      case 0x0029:
      case 0x002A: in_.Skip(1); ok = in_.Skip(in_.U8()); break;
      case 0x002B: in_.Skip(2); ok = in_.Skip(in_.U8()); break;
      case 0x0090:
      case 0x0091:
      case 0x0098:
      case 0x0099:
        if (!DecodeTypeAImage(op)) return drawn ? kStatusOK : kStatusMalformed;
        drawn = true;
        break;
      case 0x009A:
      case 0x009B: {
        const uint32_t baseAddr = in_.BE32();
        if (in_.Failed()) return drawn ? kStatusOK : kStatusMalformed;
        if (baseAddr == 0x000000FF) {
          if (!DecodeTypeBImage(op)) return drawn ? kStatusOK : kStatusMalformed;
        } else {
          ok = in_.Skip(PICTDataSize(op, in_.Here(), in_.Here() + in_.Left()));
        }
        drawn = true;
        break;
      }
      case 0x00A0: ok = in_.Skip(2); break;
      case 0x00A1:
        in_.Skip(2);
        ok = in_.Skip(PICTDataSize(op, in_.Here(), in_.Here() + in_.Left()));
        break;
      case 0x00FF: return drawn ? kStatusOK : kStatusMalformed;
      default: ok = in_.Skip(PICTDataSize(op, in_.Here(), in_.Here() + in_.Left())); break;
    }
    if (!ok || in_.Failed()) return kStatusMalformed;
  }
  return drawn ? kStatusOK : kStatusMalformed;
}

}  // namespace

uint32_t PICTDataSize(uint16_t op, const uint8_t* Ptr, const uint8_t* pEnd) {
  if (op <= 0x0023) {
    const int s = kSmallSizes[op];
    if (s >= 0) return uint32_t(s);
    return ReadBE16At(Ptr, pEnd) == 2 ? 16 : 65535;
  }
  if (op <= 0x002F) return 2 + ReadBE16At(Ptr, pEnd);
  if (op <= 0x005F) return (op & 8) ? 0 : 8;
  if (op <= 0x006F) return (op & 8) ? 4 : 12;
  if (op <= 0x0087) return (op & 8) ? 0 : ReadBE16At(Ptr, pEnd);
  if (op <= 0x008F) return 0;
  if (op <= 0x00AF) return pEnd - Ptr >= 2 ? 2 + ReadBE16At(Ptr, pEnd) : 0;
  if (op <= 0x00CF) return 0;
  if (op <= 0x00FF) return pEnd - Ptr >= 4 ? 4 + ReadBE32At(Ptr, pEnd) : 0;
  if (op <= 0x7FFF) return uint32_t(op >> 7);
  if (op <= 0x80FF) return 0;
  return pEnd - Ptr >= 4 ? 4 + ReadBE32At(Ptr, pEnd) : 0;
}

bool GetPICTInfo(const void* pData, size_t nData, tZQGraphicsInfo* pInfo) {
  const uint8_t* p = static_cast<const uint8_t*>(pData);
  if (p == nullptr || nData == 0 || p[nData - 1] != 0xFF) return false;
  size_t frameAt;
  if (PICTVersionAt(p, nData, 10)) frameAt = 2;
  else if (nData >= 522 && PICTVersionAt(p, nData, 522)) frameAt = kFileHeader + 2;
  else return false;
  if (pInfo != nullptr) {
    CByteReader in(p, nData);
    in.Seek(frameAt);
    const ZQRect f = ReadMacRect(in);
    pInfo->Width = f.right - f.left;
    pInfo->Height = f.bottom - f.top;
    pInfo->NumPages = 1;
  }
  return true;
}

int Pict2Image(const void* pSrcBytes, size_t nSrcBytes, CDIBitmap* pDIBitmap) {
  if (pSrcBytes == nullptr || pDIBitmap == nullptr) return kStatusMalformed;
  CPictInterp interp(static_cast<const uint8_t*>(pSrcBytes), nSrcBytes, pDIBitmap);
  return interp.Convert();
}
