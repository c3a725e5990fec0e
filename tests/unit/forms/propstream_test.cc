// The property-stream reader: the record layout read from hand-written
// bytes, what each kind delivers, the old layout, the charset records, and a
// damage table of streams that must not load.
#include "forms/propstream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(char(b));
  return s;
}

// The version record every fresh stream starts with: 253 = 2, short.
const std::string kVersion = Bytes({0x04, 0xFD, 0x02, 0x00, 0x02});

struct tDelivered {
  tPropID id;
  unsigned char kind;
  std::string data;
};

std::vector<tDelivered> Walk(CPropertyStream* stream, int stopAfter = -1) {
  struct tState {
    std::vector<tDelivered> out;
    int stopAfter;
  } state{{}, stopAfter};
  EXPECT_TRUE(stream->EnumProperties(
      [](tPropID id, void* data, size_t len, unsigned char kind, void* user) -> int {
        auto* s = static_cast<tState*>(user);
        s->out.push_back({id, kind, std::string(static_cast<const char*>(data), len)});
        return int(s->out.size()) == s->stopAfter ? psForEachSTOP : psForEachContinue;
      },
      &state));
  return state.out;
}

std::vector<tDelivered> Load(const std::string& bytes, tZQCharset legacy = ZQUTF8Charset) {
  ZQSetLegacySystemCharset(legacy);
  CPropertyStream stream;
  EXPECT_TRUE(stream.LoadFromBytes(bytes.data(), bytes.size()));
  return Walk(&stream);
}

template <typename T>
std::string HostBytes(T v) {
  return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}

TEST(PropertyStream, DeliveryByKind) {
  const std::string stream =
      kVersion +
      Bytes({0x04, 0xFA, 0x02, 0xFF, 0xFE}) +                   // 250 short -2
      Bytes({0x06, 0x03, 0x03, 0x12, 0x34, 0x56, 0x78}) +       // 3 long
      Bytes({0x06, 0x0B, 0x0B, 0x80, 0x00, 0x00, 0x01}) +       // 11 date
      Bytes({0x0A, 0x0C, 0x0C, 0, 1, 0, 2, 0xFF, 0xFD, 0, 4}) + // 12 rect
      Bytes({0x06, 0x19, 0x07, 0x03, 'A', 'b', 'c'}) +          // 25 pstring
      Bytes({0x06, 0x0A, 0x08, 'x', ';', 'y', 0x00}) +          // 10 cstring
      Bytes({0x04, 0x09, 0x0D, 'h', 'i'}) +                     // 9 text
      Bytes({0x05, 0x28, 0x0E, 0x01, 0x02, 0x03}) +             // 40 kind 14: raw
      Bytes({0x02, 0xFB, 0x00}) + Bytes({0x02, 0xFC, 0x00}) +   // a list
      // The long forms of length and ID: property 300, one byte of kind 1.
      Bytes({0x00, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x01, 0x2C, 0x01, 'z'}) +
      Bytes({0x02, 0xFF, 0x00}) +                               // the end
      Bytes({0x04, 0x01, 0x02, 0x00, 0x05});                    // never delivered
  const std::vector<tDelivered> got = Load(stream);
  const std::vector<tDelivered> want = {
      {253, dkShort, HostBytes(int16_t(2))},
      {250, dkShort, HostBytes(int16_t(-2))},
      {3, dkLong, HostBytes(int32_t(0x12345678))},
      {11, dkMacDateTime, HostBytes(int32_t(0x80000001))},
      {12, dkRect, HostBytes(int32_t(1)) + HostBytes(int32_t(2)) + HostBytes(int32_t(-3)) +
                       HostBytes(int32_t(4))},
      {25, dkPString, Bytes({3, 'A', 'b', 'c'})},
      {10, dkCString, std::string("x;y\0", 4)},
      {9, dkTextHandle, "hi"},
      {40, 14, Bytes({1, 2, 3})},
      {251, dkNone, ""},
      {252, dkNone, ""},
      {300, dkChar, "z"},
  };
  ASSERT_EQ(want.size(), got.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(want[i].id, got[i].id);
    EXPECT_EQ(want[i].kind, got[i].kind);
    EXPECT_EQ(want[i].data, got[i].data);
  }
}

TEST(PropertyStream, OldLayoutDeliversRawBytes) {
  // 03 FA marks the layout: no kind bytes, nothing converted or swapped.
  const std::string stream = Bytes({0x03, 0xFA, 0x00, 0x11}) +
                             Bytes({0x03, 0x01, 0x00, 0x07}) +
                             Bytes({0x05, 0x03, 0x00, 0x00, 0x08, 0x00}) +
                             Bytes({0x05, 0x19, 0x03, 0xE9, 't', 0xE9}) +
                             Bytes({0x01, 0xFF});
  const std::vector<tDelivered> got = Load(stream, ZQWinRomanCharset);
  ASSERT_EQ(4u, got.size());
  EXPECT_EQ(Bytes({0x00, 0x11}), got[0].data);
  EXPECT_EQ(Bytes({0x00, 0x07}), got[1].data);
  EXPECT_EQ(Bytes({0x00, 0x00, 0x08, 0x00}), got[2].data);
  EXPECT_EQ(Bytes({0x03, 0xE9, 't', 0xE9}), got[3].data);
  for (const tDelivered& d : got) EXPECT_EQ(dkNone, d.kind);
}

TEST(PropertyStream, StringsConvertFromTheStreamCharset) {
  const std::string cafe = Bytes({0x07, 0x19, 0x07, 0x04, 'C', 'a', 'f', 0xE9});
  const std::string street = Bytes({0x08, 0x09, 0x0D, 'S', 't', 'r', 'a', 0xDF, 'e'});
  const std::string latin1 = Bytes({0x04, 0x26, 0x02, 0x04, 0xE4});  // 38 = 1252
  const std::string greek = Bytes({0x04, 0x26, 0x02, 0x04, 0xE5});   // 38 = 1253
  const std::string cstr = Bytes({0x05, 0x0A, 0x08, 0xE9, 0x00, 'x'});

  // The first charset record counts from the start, so a title ahead of it
  // converts with it; a later record changes the rest.
  std::vector<tDelivered> got = Load(kVersion + cafe + latin1 + street + greek + cafe + cstr);
  ASSERT_EQ(7u, got.size());
  EXPECT_EQ("\x05" "Caf\xC3\xA9", got[1].data);
  EXPECT_EQ("Stra\xC3\x9F" "e", got[3].data);
  EXPECT_EQ("\x05" "Caf\xCE\xB9", got[5].data);    // 0xE9 is iota in 1253
  EXPECT_EQ(std::string("\xCE\xB9\0", 3), got[6].data);  // up to its NUL, then a NUL

  // Without a charset record the legacy system charset holds, 1252 read as
  // Mac Roman (0xE9 is e-acute there too, 0xDF is the ligature fl).
  got = Load(kVersion + street, ZQWinRomanCharset);
  EXPECT_EQ("Stra\xEF\xAC\x82" "e", got[1].data);
  // An unknown charset copies the stored bytes.
  got = Load(kVersion + cafe, ZQUnknownCharset);
  EXPECT_EQ(Bytes({0x04, 'C', 'a', 'f', 0xE9}), got[1].data);
}

TEST(PropertyStream, ALongConvertedStringKeepsItsWholeText) {
  std::string stored(200, char(0xE9));  // 400 bytes in UTF-8
  std::string record = Bytes({203, 0x19, 0x07, 200}) + stored;
  std::vector<tDelivered> got =
      Load(kVersion + Bytes({0x04, 0x26, 0x02, 0x04, 0xE4}) + record);
  ASSERT_EQ(3u, got.size());
  EXPECT_EQ(401u, got[2].data.size());
  EXPECT_EQ(char(255), got[2].data[0]);  // the length byte saturates
}

TEST(PropertyStream, TheCallbackStopsTheWalk) {
  CPropertyStream stream;
  const std::string bytes = kVersion + Bytes({0x02, 0xFB, 0x00, 0x02, 0xFC, 0x00});
  ASSERT_TRUE(stream.LoadFromBytes(bytes.data(), bytes.size()));
  EXPECT_EQ(2u, Walk(&stream, 2).size());
  EXPECT_EQ(3u, Walk(&stream).size());  // a walk may run again
}

TEST(PropertyStream, DamagedStreamsDoNotLoad) {
  const std::string sound = kVersion + Bytes({0x04, 0xFA, 0x02, 0x00, 0x11});
  struct {
    const char* what;
    std::string bytes;
  } rows[] = {
      {"a record past the end", sound + Bytes({0x05, 0x01, 0x02, 0x00})},
      {"a long length cut short", sound + Bytes({0x00, 0x00, 0x00})},
      {"a long length past the end", sound + Bytes({0x00, 0xFF, 0xFF, 0xFF, 0xF0, 0x01, 0x02})},
      {"an empty record", sound + Bytes({0x00, 0x00, 0x00, 0x00, 0x00})},
      {"a long ID cut short", sound + Bytes({0x03, 0x00, 0x00, 0x01})},
      {"no kind byte", sound + Bytes({0x01, 0x19})},
      {"a short of one byte", sound + Bytes({0x03, 0x01, 0x02, 0x00})},
      {"a long of three bytes", sound + Bytes({0x05, 0x03, 0x03, 0x00, 0x00, 0x08})},
      {"a rectangle of seven bytes", sound + Bytes({0x09, 0x0C, 0x0C, 0, 0, 0, 0, 0, 0, 0})},
      {"a string longer than its record", sound + Bytes({0x04, 0x19, 0x07, 0x05, 'a'})},
      {"a pstring without its length", sound + Bytes({0x02, 0x19, 0x07})},
      {"a list ended that never began", sound + Bytes({0x02, 0xFC, 0x00})},
      {"a list that never ends", sound + Bytes({0x02, 0xFB, 0x00})},
      {"an old-layout record past the end", Bytes({0x03, 0xFA, 0x00, 0x11, 0x04, 0x01, 0x00})},
  };
  std::string deep = sound;
  for (int i = 0; i <= kMaxPropNesting; ++i) deep += Bytes({0x02, 0xFB, 0x00});
  for (int i = 0; i <= kMaxPropNesting; ++i) deep += Bytes({0x02, 0xFC, 0x00});
  CPropertyStream stream;
  ASSERT_TRUE(stream.LoadFromBytes(sound.data(), sound.size()));
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_FALSE(stream.LoadFromBytes(row.bytes.data(), row.bytes.size()));
    EXPECT_FALSE(stream.EnumProperties(
        [](tPropID, void*, size_t, unsigned char, void*) -> int { return psForEachContinue; }, nullptr));
  }
  EXPECT_FALSE(stream.LoadFromBytes(deep.data(), deep.size()));
  // One level less loads; so does damage after the end record.
  deep = sound;
  for (int i = 0; i < kMaxPropNesting; ++i) deep += Bytes({0x02, 0xFB, 0x00});
  for (int i = 0; i < kMaxPropNesting; ++i) deep += Bytes({0x02, 0xFC, 0x00});
  EXPECT_TRUE(stream.LoadFromBytes(deep.data(), deep.size()));
  const std::string ended = sound + Bytes({0x02, 0xFF, 0x00, 0x09, 0x01});
  EXPECT_TRUE(stream.LoadFromBytes(ended.data(), ended.size()));
  EXPECT_FALSE(stream.LoadFromBytes(nullptr, 0));
  EXPECT_FALSE(stream.LoadFromHandle(0));
}

}  // namespace
