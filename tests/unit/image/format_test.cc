// Format recognition: the order of the tests and its traps.
#include <gtest/gtest.h>

#include <string>

#include "image/graphics.h"

namespace {

// Fills with 01 bytes, puts 11 (or 00 11) at `at`, and ends with FF. The rows show recognition
// accepting offset 10, or 522 after a 512-byte header, and requiring the final FF.
std::string Pict(size_t at, bool twoBytes, size_t size) {
  std::string s(size, '\x01');
  if (twoBytes) {
    s[at] = '\x00';
    s[at + 1] = '\x11';
  } else {
    s[at] = '\x11';
  }
  s[size - 1] = '\xFF';
  return s;
}

TEST(Format, RecognitionTable) {
  const std::string png("\x89PNG\r\n\x1A\n", 8);
  // The explicit lengths keep the embedded zero bytes, which would otherwise end the literal
  // early.
  const std::string jfif("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11);
  // Splitting the literal stops the \x34 escape from swallowing the E, which is a hex digit.
  const std::string exif("\xFF\xD8\xFF\xE1\x12\x34" "Exif\x00\x00", 12);
  // A valid PCX start that also carries 11 at 10 and FF last is recognised as PICT, because the
  // PICT test comes first.
  std::string pcxLikePict("\x0A\x05\x01\x08", 4);
  pcxLikePict.resize(128, '\0');
  pcxLikePict[10] = '\x11';
  pcxLikePict.back() = '\xFF';
  struct Row {
    const char* name;
    std::string data;
    // When this value is eRleGIF it decides between the two GIF kinds and is dropped if the data
    // does not match; any other nonzero value is returned when nothing matches.
    int expected;  // expectation passed in
    int format;
  } rows[] = {
      {"empty", "", 0, eInvalidGraphicsFormat},
      {"no signature", "hello, world", 0, eInvalidGraphicsFormat},
      {"GIF", "GIF89a", 0, eLzwGIF},
      {"GIF whatever follows", std::string("GIF\x89PNG", 7), 0, eLzwGIF},
      {"GIF expected as RLE", "GIF87a", eRleGIF, eRleGIF},
      {"RLE expectation dropped", "nothing", eRleGIF, eInvalidGraphicsFormat},
      {"other expectation kept", "nothing", ePCX, ePCX},
      {"GI is too short", "GI", 0, eInvalidGraphicsFormat},
      {"PNG", png + "rest", 0, ePNG},
      {"PNG cut at 7 bytes", png.substr(0, 7), 0, eInvalidGraphicsFormat},
      {"BM before any JPEG test", "BM\xFF\xD8\xFF\xE0", 0, eBMP},
      {"JFIF", jfif, 0, eJPEG},
      {"JFIF cut at 9 bytes", jfif.substr(0, 9), 0, eInvalidGraphicsFormat},
      {"Exif", exif, 0, eJPEG},
      {"E1 without Exif at 6", std::string("\xFF\xD8\xFF\xE1\x12\x34" "JFIF\x00\x00", 12), 0,
       eInvalidGraphicsFormat},
      {"no application marker", std::string("\xFF\xD8\xFF\xDB\x00\x43\x00\x01\x02\x03\x04", 11), 0,
       eInvalidGraphicsFormat},
      {"DCX", std::string("\xB1\x68\xDE\x3A\x00\x00", 6), 0, eDCX},
      {"PICT at 10", Pict(10, false, 40), 0, ePICT},
      {"PICT 00 11 at 10", Pict(10, true, 40), 0, ePICT},
      {"PICT after a 512-byte header", Pict(522, false, 600), 0, ePICT},
      {"PICT without a last FF", Pict(10, false, 40).substr(0, 39) + "\x00", 0,
       eInvalidGraphicsFormat},
      {"PCX", std::string("\x0A\x05\x01\x08", 4), 0, ePCX},
      {"PCX taken for PICT", pcxLikePict, 0, ePICT},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.format, ZQGetGraphicsInfo(row.data.data(), row.data.size(), nullptr, row.expected, 0));
  }
  // Null data with a nonzero size gives -1.
  EXPECT_EQ(-1, ZQGetGraphicsInfo(nullptr, 10, nullptr, 0, 0));
  // A zero handle gives 0.
  EXPECT_EQ(0, ZQGetGraphicsInfo(ZQHandle(0), nullptr, 0, 0));
  tZQGraphicsInfo info{7, 7, 7, 7};
  EXPECT_EQ(ePNG, ZQGetGraphicsInfo(png.data(), png.size(), &info, 0, 0));
  // The prefilled 7s are overwritten, and the PNG recognition leaves the width at 0.
  EXPECT_EQ(0, info.Width);
}

TEST(Format, DispatchOfFormatsWithoutAReader) {
  // Ten bytes that begin with the GIF signature, shared by every reader below.
  const std::string data("GIF89a....", 10);
  CDIBitmap b;
  // Colour icons and cursors have no reader.
  for (int format : {eCICN, eCURS}) {
    SCOPED_TRACE(format);
    EXPECT_EQ(kStatusInputUnsupported, ZQGraphicsConvert(data.data(), data.size(), format, &b));
  }
  // The legacy readers answer for themselves: a GIF of 63 bytes or less is
  // not decoded (-1), the rest refuse these ten bytes as malformed.
  EXPECT_EQ(-1, ZQGraphicsConvert(data.data(), data.size(), eRleGIF, &b));
  EXPECT_EQ(-1, ZQGraphicsConvert(data.data(), data.size(), eLzwGIF, &b));
  EXPECT_EQ(kStatusMalformed, ZQGraphicsConvert(data.data(), data.size(), eBMP, &b));
  EXPECT_EQ(kStatusMalformed, ZQGraphicsConvert(data.data(), data.size(), ePICT, &b));
  EXPECT_EQ(kStatusDecoderFailed, ZQGraphicsConvert(data.data(), data.size(), ePCX, &b));
  EXPECT_EQ(kStatusDecoderFailed, ZQGraphicsConvert(data.data(), data.size(), eDCX, &b));
  // A format number that no reader handles.
  EXPECT_EQ(kStatusInputUnsupported, ZQGraphicsConvert(data.data(), data.size(), 42, &b));
  // Null data of length 0 gives kStatusNoData, checked before any JPEG decoding.
  EXPECT_EQ(kStatusNoData, ZQGraphicsConvert(nullptr, 0, eJPEG, &b));
  ZQHandle h = 99;
  // Writing PNG is unsupported, and the output handle is reset from 99 to 0.
  EXPECT_EQ(kStatusOutputUnsupported, ZQGraphicsConvert(&b, &h, ePNG, 50));
  EXPECT_EQ(ZQHandle(0), h);
}

}  // namespace
