// The GIF reader: a block walk up to the first image descriptor
// (ReadHeader) and a variable-length LZW decoder (Expand_Data).
//
// File layout read (all 16-bit values little-endian):
//
//   OFFSET  WIDTH  FIELD
//   0       6      "GIF87a" / "GIF89a" (version not checked)
//   6       2      logical screen width
//   8       2      logical screen height
//   10      1      packed: bit 7 global table; bits 0-2 size code n (2^(n+1) entries)
//   11      1      background index (ignored)
//   12      1      aspect ratio (ignored)
//   13      3*2^(n+1)  global colour table (R, G, B), when bit 7 is set
//   then blocks:
//     0x21 label, sub-blocks (length byte, bytes) up to a zero length   extension
//     0x2C image descriptor, 9 bytes:
//          +0 2 left   +2 2 top   +4 2 width   +6 2 height
//          +8 1 packed: bit 7 local table, bit 6 interlaced, bits 0-2 size code
//          then the local table, then the LZW minimum code size and the
//          data sub-blocks
//     anything else (0x3B trailer among them) ends the walk
//
// Every read of the walk and of the palettes is bounded by the data; a walk
// that runs off the end answers -1 (data ended), the choice left to the
// implementer.
#include "image/gifreader.h"

#include <cstring>
#include <new>

#include "image/bytereader.h"
#include "image/imagelimits.h"

namespace {

constexpr size_t kMinGIFBytes = 64;  // 63 bytes or less are not decoded

struct tReadByteDecompData {
  const uint8_t* pSrc = nullptr;
  long BytesLeft = 0;
};

struct tWriteByteDecompData {
  CDIBitmap* pDIBitmap = nullptr;
  tZQPixelFormat DIPixelFormat = e32bitARGB;
  int LeftEdge = 0, TopEdge = 0, RightEdge = 0, BottomEdge = 0;
  int X = 0, Y = 0;
  int InterlacePass = 0;
  bool Interlaced = false;
};

const int kBaseLine[5] = {0, 4, 2, 1, 0};
const int kLineOffset[5] = {8, 8, 4, 2, 0};

// Loads `entries` RGB triples at the cursor into the palette.
void LoadTable(CByteReader& in, int entries, CDIBitmap* b) {
  for (int i = 0; i < entries; ++i) {
    const uint8_t r = in.U8(), g = in.U8(), bl = in.U8();
    if (b != nullptr) b->SetColourEntry(i, r, g, bl);
  }
}

// Status as GIF2Image. With nData below 64 nothing is read and 0 comes back.
int ReadHeader(const uint8_t* pData, size_t nData, tReadByteDecompData* pRead,
               tWriteByteDecompData* pWrite, tZQGraphicsInfo* pInfo) {
  if (pData == nullptr || nData < kMinGIFBytes) return 0;
  CDIBitmap* bitmap = pWrite != nullptr ? pWrite->pDIBitmap : nullptr;
  CByteReader in(pData, nData);
  in.Seek(6);
  int width = in.LE16(), height = in.LE16();
  const uint8_t packed = in.U8();
  int sizeCode = packed & 7;
  tZQPixelFormat format = e32bitARGB;
  in.Seek(13);
  if (packed & 0x80) {
    if (bitmap != nullptr) bitmap->SetNumColours(0);
    const int entries = 2 << sizeCode;
    if (!in.Has(size_t(entries) * 3)) return -1;
    LoadTable(in, entries, bitmap);
    format = e8bitPalettized;
  }
  // The block walk.
  for (;;) {
    const uint8_t introducer = in.U8();
    if (in.Failed()) return -1;
    if (introducer == 0x21) {
      in.Skip(1);
      for (;;) {
        const uint8_t len = in.U8();
        if (in.Failed()) return -1;
        if (len == 0) break;
        if (!in.Skip(len)) return -1;
      }
      continue;
    }
    if (introducer != 0x2C) break;
    const int left = in.LE16(), top = in.LE16();
    width = in.LE16();
    height = in.LE16();
    const uint8_t local = in.U8();
    if (in.Failed()) return -1;
    if (pWrite != nullptr) {
      pWrite->LeftEdge = pWrite->X = left;
      pWrite->TopEdge = pWrite->Y = top;
      pWrite->RightEdge = left + width;
      pWrite->BottomEdge = top + height;
      pWrite->Interlaced = (local & 0x40) != 0;
    }
    if (local & 0x80) {
      sizeCode = local & 7;
      const int entries = 2 << sizeCode;
      if (!in.Has(size_t(entries) * 3)) return -1;
      LoadTable(in, entries, bitmap);
      if (sizeCode == 0) {
        format = e1bitMonochrome;
        if (bitmap != nullptr) {
          const COLORENTRY e0 = bitmap->GetColourEntry(0), e1 = bitmap->GetColourEntry(1);
          if (e0.Red == e1.Red && e0.Green == e1.Green && e0.Blue == e1.Blue) {
            auto flip = [](uint8_t c) { return uint8_t(c >= 128 ? 0 : 255); };
            bitmap->SetColourEntry(0, flip(e0.Red), flip(e0.Green), flip(e0.Blue));
          }
        }
      } else {
        format = e8bitPalettized;
      }
    }
    break;
  }
  if (pRead != nullptr) {
    pRead->pSrc = in.Here();
    pRead->BytesLeft = long(in.Left());
  }
  if (pWrite != nullptr) {
    pWrite->DIPixelFormat = format;
    if (bitmap != nullptr) {
      if (!ZQImageSizeAllowed(width, height)) return kStatusNoData;
      if (!bitmap->AllocatePixels(width, height, format)) return kStatusNoData;
      bitmap->ClearPixels();
    }
  }
  if (pInfo != nullptr) {
    pInfo->Width = width;
    pInfo->Height = height;
    pInfo->NumColours = 2 << sizeCode;
    pInfo->NumPages = 1;
  }
  return 0;
}

int ReadByteDecomp(void* data) {
  tReadByteDecompData* r = static_cast<tReadByteDecompData*>(data);
  if (r->BytesLeft < 1) return -1;
  --r->BytesLeft;
  return *r->pSrc++;
}

int WriteByteDecomp(void* data, int pixel) {
  tWriteByteDecompData* w = static_cast<tWriteByteDecompData*>(data);
  CDIBitmap* b = w->pDIBitmap;
  const int col = w->X - w->LeftEdge, row = w->Y - w->TopEdge;
  const bool stored = w->DIPixelFormat == e1bitMonochrome
                          ? b->SetPixel(col, row, pixel != 0 ? 1 : 0)
                          : b->SetPixel(col, row, uint8_t(pixel));
  if (!stored) return -4;
  if (++w->X >= w->RightEdge) {
    w->X = w->LeftEdge;
    if (w->Interlaced) {
      w->Y += kLineOffset[w->InterlacePass];
      // A pass that starts below the image is empty: go on to the next
      // (a single step would put the rows of a small interlaced image
      // outside it).
      while (w->Y >= w->BottomEdge && w->InterlacePass < 4) {
        ++w->InterlacePass;
        w->Y = w->TopEdge + kBaseLine[w->InterlacePass];
      }
    } else {
      ++w->Y;
    }
    if (b->TaskCheck(w->Y) != 0) return -4;
  }
  return 0;
}

// ---- The LZW decoder ------------------------------------------------------------
//
// One record a call. The code table holds 4096 entries (prefix code,
// suffix byte); the output stack is a separate array of 4096 bytes (the
// original kept it in the fourth byte of each entry).

constexpr int kTableSize = 4096;
constexpr int kMaxStack = 4094;
const uint16_t kMask[13] = {0,     0x001, 0x003, 0x007, 0x00F, 0x01F, 0x03F,
                            0x07F, 0x0FF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};

struct LZWState {
  int (*get_byte)(void*);
  void* getData;
  int (*put_byte)(void*, int);
  void* putData;
  int code_size = 0, clear_code = 0, eof_code = 0, first_free = 0, free_code = 0, max_code = 0;
  int min_size = 0;
  int bit_offset = 0, bytes_unread = 0;
  uint8_t code_buffer[64] = {};
  uint16_t prefix[kTableSize];
  uint8_t suffix[kTableSize];
  uint8_t stack[kTableSize];
  int sp = 0;

  void Init() {
    code_size = min_size + 1;
    clear_code = 1 << min_size;
    eof_code = clear_code + 1;
    first_free = free_code = clear_code + 2;
    max_code = 1 << code_size;
  }

  // The next code, or a negative read error.
  int ReadCode() {
    int byte_offset = bit_offset / 8;
    const int bits_left = bit_offset % 8;
    if (byte_offset > 60) {
      const int keep = 64 - byte_offset;
      std::memmove(code_buffer, code_buffer + byte_offset, size_t(keep));
      for (int i = keep; i < 64; ++i) {
        if (bytes_unread == 0) {
          const int len = get_byte(getData);
          if (len < 0) return len;
          if (len < 1) break;  // block terminator: the rest stays as it was
          bytes_unread = len;
        }
        const int c = get_byte(getData);
        if (c < 0) return c;
        code_buffer[i] = uint8_t(c);
        --bytes_unread;
      }
      bit_offset = bits_left;
      byte_offset = 0;
    }
    bit_offset += code_size;
    const uint32_t v = uint32_t(code_buffer[byte_offset]) |
                       uint32_t(code_buffer[byte_offset + 1]) << 8 |
                       uint32_t(code_buffer[byte_offset + 2]) << 16;
    return int((v >> bits_left) & kMask[code_size]);
  }

  int Push(int c) {
    if (sp >= kMaxStack) return -3;
    stack[sp++] = uint8_t(c);
    return 0;
  }

  int Flush() {
    while (sp > 0) {
      const int r = put_byte(putData, stack[--sp]);
      if (r != 0) return r;
    }
    return 0;
  }

  int Run() {
    const int s = get_byte(getData);
    if (s < 0) return s;
    if (s < 2 || s > 9) return -3;
    min_size = s;
    Init();
    bit_offset = 512;
    bytes_unread = 0;
    sp = 0;
    int old_code = 0, suffix_char = 0, final_char = 0;
    for (;;) {
      int code = ReadCode();
      if (code < 0) return code;
      if (code == eof_code) return 0;
      if (code == clear_code) {
        Init();
        code = ReadCode();
        if (code < 0) return code;
        old_code = suffix_char = final_char = code;
        const int r = put_byte(putData, code);
        if (r != 0) return r;
        continue;
      }
      const int input_code = code;
      if (code >= free_code) {
        code = old_code;
        if (int r = Push(final_char)) return r;
      }
      while (code >= first_free) {
        if (int r = Push(suffix[code])) return r;
        code = prefix[code];
      }
      final_char = suffix_char = code;
      if (int r = Push(code)) return r;
      if (int r = Flush()) return r;
      if (free_code < kTableSize) {
        prefix[free_code] = uint16_t(old_code);
        suffix[free_code] = uint8_t(suffix_char);
        ++free_code;
      }
      old_code = input_code;
      if (free_code >= max_code && code_size <= 11) {
        ++code_size;
        max_code *= 2;
      }
    }
  }
};

}  // namespace

int GIFExpandData(int (*get_byte)(void*), void* getData, int (*put_byte)(void*, int),
                  void* putData) {
  LZWState* state = new (std::nothrow) LZWState;
  if (state == nullptr) return -2;
  std::memset(state->prefix, 0, sizeof state->prefix);
  std::memset(state->suffix, 0, sizeof state->suffix);
  state->get_byte = get_byte;
  state->getData = getData;
  state->put_byte = put_byte;
  state->putData = putData;
  const int status = state->Run();
  delete state;
  return status;
}

int GIF2Image(const void* pSrc, size_t nSrc, CDIBitmap* pDIBitmap) {
  if (pDIBitmap == nullptr) return kStatusNoData;
  tReadByteDecompData read;
  tWriteByteDecompData write;
  write.pDIBitmap = pDIBitmap;
  pDIBitmap->SetTransparentIndex(0);
  const int status =
      ReadHeader(static_cast<const uint8_t*>(pSrc), nSrc, &read, &write, nullptr);
  if (status != 0) return status;
  return GIFExpandData(ReadByteDecomp, &read, WriteByteDecomp, &write);
}

bool GetGIFInfo(const void* pData, size_t nData, tZQGraphicsInfo* pInfo) {
  if (pData == nullptr || nData < 128) return false;
  return ReadHeader(static_cast<const uint8_t*>(pData), nData, nullptr, nullptr, pInfo) == 0;
}
