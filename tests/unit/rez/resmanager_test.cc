// The resource manager: the chain's search order and the slots some
// lookups skip, the lookups over it, menu strings (ZQProcessMenuString as a
// table, ZQGetMenuString's numbering), and the application file: the places
// it is searched for under a temporary home, and the error texts and
// character tables it supplies once open.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/errtext.h"
#include "base/zqmisc.h"
#include "forkbuilder.h"
#include "rez/resmanager.h"
#include "rez/resstrings.h"
#include "strfixture.h"

using namespace str_test;

namespace {

// Resource type of the per-slot test resources. ZQFourCC packs the four characters into one code,
// and the cast gives the tINT32 the lookups here are called with.
constexpr tINT32 kTEST = tINT32(ZQFourCC('T', 'E', 'S', 'T'));
// Type of the character-table resource that ZQInitMisc reads in CharacterTablesFromTheChain. No
// Chain fork holds it, so enumerating it there visits nothing.
constexpr tINT32 kCHST = tINT32(ZQFourCC('C', 'H', 'S', 'T'));
// Charset number that CharsetRez writes into a fork to mark its strings as Mac Roman. The
// MenuStrings tests expect such a fork's byte 0x8E to come back as é in UTF-8.
constexpr tZQCharset kMacRoman = 10000;


// Reads a handle's bytes as a string. The tables below expect an empty string for a zero handle,
// so "not found" and "empty" compare alike here.
std::string Text(ZQHandle h) { return rez_test::StringOf(h); }

// Nine memory forks, one for each slot, whose resources say which slot
// they are in: 'TEST' 1, 'STR#' 1 and 'STR ' 1 in every one, 'TEST' 2 only
// in slot 9.
class Chain : public StrFixture {
 protected:
  // Each fork is built once per test and kept out of the chain; only Fill places them, so every
  // case starts from slots it chose itself. 'TEST' 1 is named "one" and holds "slot N", six bytes,
  // which is the size the first test expects.
  void SetUp() override {
    StrFixture::SetUp();
    for (int i = 0; i < 9; ++i) {
      const std::string name = "slot " + std::to_string(i + 1);
      std::vector<Rez> rezzes = {{kTEST, 1, "one", name},
                                 {kSTRL, 1, nullptr, StrList({name, name + " b"})},
                                 {kSTR, 1, nullptr, SingleStr(name)}};
      // Index 8 is slot 9, the only fork with 'TEST' 2, so a hit on 'TEST' 2 proves the search
      // went on to the last slot.
      if (i == 8) rezzes.push_back({kTEST, 2, nullptr, "only in 9"});
      files_[i].reset(new CRezFmt);
      // An ASSERT inside SetUp stops setting up at the first fork that fails to open, and the test
      // body is then skipped.
      ASSERT_EQ(0, rez_test::OpenFork(*files_[i], rez_test::BuildFork(rezzes), true));
    }
  }
  // The chain keeps raw pointers into files_, which are destroyed with the fixture, so every slot
  // is emptied before the base class tears down.
  void TearDown() override {
    Fill({});
    StrFixture::TearDown();
  }

  // Puts file N into slot N for each N listed (1 to 9), emptying the rest.
  void Fill(const std::vector<int>& slots) {
    // Every slot is cleared first, so a slot filled by an earlier case never answers in a later
    // one.
    for (int n = 1; n <= 9; ++n) ZQSetChainSlot(tChainSlot(n), nullptr);
    // Slot numbers are 1-based while files_ is 0-based; a number outside 1 to 9 would index past
    // the array.
    for (int n : slots) ZQSetChainSlot(tChainSlot(n), files_[n - 1].get());
  }

  // The fixture owns the forks; the chain only borrows them through get().
  std::unique_ptr<CRezFmt> files_[9];
};

// Read across the rows: string lookups never take slot 3, so with only slot 3 filled they fail
// while ZQGetResource still answers. With the ZQUseOutlookResFile flag off, both kinds pass over
// slot 5, and the {5, 7, 8} row shows slot 7 passed over too, leaving slot 8.
TEST_F(Chain, SearchedInSlotOrderSkippingWhatEachLookupSkips) {
  struct Case {
    std::vector<int> filled;
    bool outlook;
    const char* resource;  // ZQGetResource's answer
    const char* string;    // the string lookups' answer
  } cases[] = {
      {{1, 2, 3, 4, 5, 6, 7, 8, 9}, true, "slot 1", "slot 1"},
      {{2, 3, 4, 5, 6, 7, 8, 9}, true, "slot 2", "slot 2"},
      {{3, 4, 5, 6, 7, 8, 9}, true, "slot 3", "slot 4"},  // strings skip slot 3
      {{3, 5, 6}, true, "slot 3", "slot 5"},
      {{3, 5, 6}, false, "slot 3", "slot 6"},             // slot 5 only with Outlook
      {{5, 7, 8}, false, "slot 8", "slot 8"},
      {{5, 7, 8}, true, "slot 5", "slot 5"},
      {{7, 8, 9}, true, "slot 7", "slot 7"},
      {{8, 9}, false, "slot 8", "slot 8"},
      {{9}, false, "slot 9", "slot 9"},
      {{3}, false, "slot 3", nullptr},
      {{}, true, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.filled) + (c.outlook ? " outlook" : ""));
    // The flag is set in every case, after Fill, so no case inherits the previous one's setting.
    Fill(c.filled);
    ZQUseOutlookResFile(c.outlook);
    const std::string want = c.resource != nullptr ? c.resource : "";
    EXPECT_EQ(want, Text(ZQGetResource(kTEST, 1)));
    // The name is asked for in upper case while the forks name the resource "one", so a match here
    // shows that named lookups ignore case.
    EXPECT_EQ(want, Text(ZQGetNamedResource(kTEST, rez_test::PStr("ONE").p())));
    // 6 is the length of "slot N"; -1 is what the size lookup answers when no slot holds the
    // resource.
    EXPECT_EQ(c.resource != nullptr ? 6 : -1, ZQGetResourceSize(kTEST, 1));

    Str255 p;
    char s[300];
    const bool found = c.string != nullptr;
    // 'STR#' 1 holds "slot N" then "slot N b". This overload fills a length-prefixed Str255.
    EXPECT_EQ(found, ZQGetIndString(p, 1, 1) != 0);
    EXPECT_EQ(found ? c.string : "", rez_test::FromPStr(p));
    // The char* overload of the same call writes a NUL-terminated copy, checked here with the
    // second entry.
    EXPECT_EQ(found, ZQGetIndString(s, 1, 2) != 0);
    EXPECT_EQ(found ? std::string(c.string) + " b" : "", std::string(s));
    EXPECT_EQ(found, ZQGetSingleString(s, 1, 255, ZQUTF8Charset) != 0);
    EXPECT_EQ(found ? c.string : "", std::string(s));
    // The handle form keeps a trailing NUL, hence the '\0' added to the expected text. The handle
    // is disposed by the test.
    ZQHandle h = ZQGetSingleString(1, ZQUTF8Charset);
    EXPECT_EQ(found ? std::string(c.string) + '\0' : "", Text(h));
    ZQDispose(&h);
  }
}

// With slots 1, 2, 4, 6 and 9 filled, 'TEST' 2 can only be found by reaching slot 9. Its size, 9,
// is the length of "only in 9".
TEST_F(Chain, LaterSlotsAnswerWhatEarlierOnesLack) {
  Fill({1, 2, 4, 6, 9});
  EXPECT_EQ("only in 9", Text(ZQGetResource(kTEST, 2)));
  EXPECT_EQ(9, ZQGetResourceSize(kTEST, 2));
  EXPECT_EQ(0u, ZQGetResource(kTEST, 3));
  EXPECT_EQ(-1, ZQGetResourceSize(kTEST, 3));
  Str255 p;
  EXPECT_FALSE(ZQGetIndString(p, 1, 3));  // no file has a third string
  // A failed lookup leaves the Pascal string empty, with a length byte of 0.
  EXPECT_EQ(0, p[0]);
}

// Per the table, the flag ends 1 when slot 9 supplied the resource and 0 when an earlier slot did.
// A lookup that no slot answers leaves the flag as it was, whatever it held.
TEST_F(Chain, LastResourceCameFromEXE) {
  struct Case {
    std::vector<int> filled;
    int id;
    Boolean before, after;
  } cases[] = {
      {{2, 8}, 1, 1, 0}, {{8, 9}, 1, 0, 1}, {{9}, 1, 0, 1},
      {{2, 9}, 2, 0, 1}, {{2}, 2, 1, 1},    {{2}, 2, 0, 0},  // a failed lookup changes nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.filled));
    Fill(c.filled);
    // Presetting the flag shows whether the call writes it; in the failing cases it must keep this
    // value.
    gbLastResourceCameFromEXE = c.before;
    ZQGetResource(kTEST, c.id);
    EXPECT_EQ(c.after, gbLastResourceCameFromEXE) << ::testing::PrintToString(c.filled) << " " << c.id;
  }
}

// The detached call hands over the very handle the chain had cached and drops it from the cache.
// The next plain lookup therefore reads a new handle, while the detached one is the test's to
// dispose.
TEST_F(Chain, DetachedHandlesAreTheCallers) {
  Fill({4, 9});
  ZQHandle cached = ZQGetResource(kTEST, 1);
  ZQHandle detached = ZQGetDetachedResource(kTEST, 1);
  EXPECT_EQ(cached, detached);  // the cached handle is handed over
  EXPECT_EQ("slot 4", Text(detached));
  // fresh stays cached by the chain, so the test does not dispose it.
  ZQHandle fresh = ZQGetResource(kTEST, 1);
  EXPECT_NE(detached, fresh);
  ZQDispose(&detached);
  ZQHandle named = ZQGetDetachedNamedResource(kTEST, rez_test::PStr("one").p());
  EXPECT_EQ("slot 4", Text(named));
  ZQDispose(&named);
  // A detached lookup also searches past slot 4 to reach slot 9.
  ZQHandle only9 = ZQGetDetachedResource(kTEST, 2);
  EXPECT_EQ("only in 9", Text(only9));
  ZQDispose(&only9);
}

// Load and release work out which file cached a handle. A handle no file knows, a zero handle or a
// null pointer all give ermResourceNotFound.
TEST_F(Chain, ReleaseAndLoadReachTheOwningFile) {
  Fill({2, 9});
  ZQHandle h = ZQGetResource(kTEST, 2);  // cached by slot 9
  ASSERT_NE(0u, h);
  // Loading a handle that slot 9 cached answers 0 and leaves its bytes in place.
  EXPECT_EQ(0, ZQLoadResource(h));
  EXPECT_EQ("only in 9", Text(h));
  EXPECT_EQ(ermResourceNotFound, ZQLoadResource(0));
  // A handle made outside any fork, so no slot owns it.
  ZQHandle stranger = rez_test::HandleOf(std::string("x"));
  EXPECT_EQ(ermResourceNotFound, ZQLoadResource(stranger));
  EXPECT_EQ(ermResourceNotFound, ZQReleaseResource(&stranger));
  EXPECT_NE(0u, stranger);  // left alone
  ZQDispose(&stranger);
  // Releasing through the owning file answers 0 and zeroes the caller's handle.
  EXPECT_EQ(0, ZQReleaseResource(&h));
  EXPECT_EQ(0u, h);
  ZQHandle zero = 0;
  EXPECT_EQ(ermResourceNotFound, ZQReleaseResource(&zero));
  EXPECT_EQ(ermResourceNotFound, ZQReleaseResource(nullptr));
  // After release, the resource is read again from the fork rather than lost.
  EXPECT_EQ("only in 9", Text(ZQGetResource(kTEST, 2)));  // reread
  ZQPurgeResources();
  // Purging the caches likewise leaves every resource readable on the next lookup.
  EXPECT_EQ("only in 9", Text(ZQGetResource(kTEST, 2)));
}

// Records, in order, the ids LogResource saw, and from which call it should start asking the
// enumeration to stop.
struct EnumLog {
  std::vector<int> ids;
  int stopAfter = 0;  // answer non-zero from this call on (0: never)
};

// Enumeration callback: it checks the type, logs the id, and answers 7 once the log reaches
// stopAfter entries. The unnamed pointer and the charset are not used.
int LogResource(tINT32 type, int id, unsigned char*, tZQCharset, void* data) {
  EnumLog* log = static_cast<EnumLog*>(data);
  EXPECT_EQ(kTEST, type);
  log->ids.push_back(id);
  // With stopAfter 1, the very first call already answers 7, and so does every later one, since
  // the count only grows.
  return log->stopAfter != 0 && int(log->ids.size()) >= log->stopAfter ? 7 : 0;
}

// Slots 1, 3 and 9 are filled, but only slots 1 and 9 are enumerated: slot 1 gives id 1 and slot 9
// gives ids 1 and 2. That is three calls in all, which is the count returned.
TEST_F(Chain, EnumerationVisitsEveryFileButSlotThree) {
  Fill({1, 3, 9});
  EnumLog all;
  EXPECT_EQ(3, ZQEnumResources(kTEST, LogResource, &all));
  EXPECT_EQ((std::vector<int>{1, 1, 2}), all.ids);
  // A non-zero answer ends the current file only.
  EnumLog stopping;
  stopping.stopAfter = 1;
  // Every call now answers non-zero, so each file stops after its first resource: id 1 from slot 1
  // and id 1 from slot 9, two calls.
  EXPECT_EQ(2, ZQEnumResources(kTEST, LogResource, &stopping));
  EXPECT_EQ((std::vector<int>{1, 1}), stopping.ids);
  EnumLog none;
  // No fork holds 'CHST', so the callback never runs; a null callback also yields 0.
  EXPECT_EQ(0, ZQEnumResources(kCHST, LogResource, &none));
  EXPECT_EQ(0, ZQEnumResources(kTEST, nullptr, nullptr));
}

// Only A–Z and a–z are folded. The pairs '@'/'`', '['/'{' and 0xC9/0xE9 also differ only in bit
// 0x20, but they are not ASCII letters, so they stay unequal.
TEST(ResTypeEqual, IgnoresASCIICaseOnly) {
  struct Case {
    tINT32 a, b;
    Boolean equal;
  } cases[] = {
      {kSTRL, kSTRL, 1},
      {kSTRL, tINT32(ZQFourCC('s', 't', 'r', '#')), 1},
      {tINT32(ZQFourCC('a', 'B', 'c', 'D')), tINT32(ZQFourCC('A', 'b', 'C', 'd')), 1},
      {kSTRL, kSTR, 0},
      {tINT32(ZQFourCC('T', 'E', 'S', 'T')), tINT32(ZQFourCC('T', 'E', 'S', 'U')), 0},
      {tINT32(ZQFourCC('@', 'A', 'A', 'A')), tINT32(ZQFourCC('`', 'A', 'A', 'A')), 0},  // not letters
      {tINT32(ZQFourCC('[', 'A', 'A', 'A')), tINT32(ZQFourCC('{', 'A', 'A', 'A')), 0},
      {tINT32(ZQFourCC('\xC9', 'A', 'A', 'A')), tINT32(ZQFourCC('\xE9', 'A', 'A', 'A')), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.a) + " " + ::testing::PrintToString(c.b));
    EXPECT_EQ(c.equal, ZQResTypeEqual(c.a, c.b)) << std::hex << c.a << " " << c.b;
    // Equality is checked both ways round, so it must be symmetric.
    EXPECT_EQ(c.equal, ZQResTypeEqual(c.b, c.a));
  }
}

// ---- Menu strings ----------------------------------------------------------------

TEST(ProcessMenuString, SelectsItemAndVariant) {
  // The table's rules: '$' plus a letter starts a platform variant that runs to the next '$' or
  // ';'. ';' separates items chosen by a 0-based index, and a negative index picks item 0. '&' is
  // dropped only when strip is set. MaxLen bounds the input read: "$iOpen" with MaxLen 3 sees only
  // "$iO" and yields "O", and "One;Two" with MaxLen 4 sees "One;", whose item 1 is empty.
  struct Case {
    std::string in;
    int maxLen, index;
    Boolean strip;
    char platform;
    std::optional<std::string> want;  // nullopt: fails (and leaves s empty)
  } cases[] = {
      {"$uOpen&File$iOpen", 255, 0, 1, 'i', "Open"},
      {"$uOpen&File$iOpen", 255, 0, 1, 'u', "OpenFile"},
      {"$uOpen&File$iOpen", 255, 0, 0, 'u', "Open&File"},
      {"$uOpen&File$iOpen", 255, 0, 1, 0, "OpenFile"},  // 0 means 'u'
      {"$uOpen&File$iOpen", 255, 0, 1, 'w', std::nullopt},
      {"$wWin$uUnix$iWeb", 255, 0, 1, 'i', "Web"},
      {"$wWin$uUnix$iWeb", 255, 0, 1, 'u', "Unix"},
      {"Plain &text", 255, 0, 1, 'i', "Plain text"},
      {"Plain$iOther", 255, 0, 1, 'i', "Plain"},       // a '$' ends plain text
      {"&&", 255, 0, 1, 'i', ""},
      {"One;Two;Three", 255, 0, 1, 'i', "One"},
      {"One;Two;Three", 255, 1, 1, 'i', "Two"},
      {"One;Two;Three", 255, 2, 1, 'i', "Three"},
      {"One;Two;Three", 255, 3, 1, 'i', std::nullopt},  // out of items
      {"One;Two;Three", 255, -1, 1, 'i', "One"},
      {"One;$uU;$iI", 255, 1, 1, 'i', std::nullopt},    // the skip stays inside the item
      {"One;$uU;$iI", 255, 2, 1, 'i', "I"},
      {"$uA;$iB", 255, 0, 1, 'i', std::nullopt},
      {"One;", 255, 1, 1, 'i', ""},                      // an empty item is plain
      {"One;;Three", 255, 1, 1, 'i', ""},
      {"", 255, 0, 1, 'i', ""},
      {"$", 255, 0, 1, 'i', std::nullopt},               // no letter after the '$'
      {"$i", 255, 0, 1, 'i', ""},
      {"x$i", 255, 0, 1, 'i', "x"},
      {"$iOpen", 3, 0, 1, 'i', "O"},                     // only MaxLen bytes count
      {"One;Two", 4, 1, 1, 'i', ""},
      {"One;Two", 3, 1, 1, 'i', std::nullopt},
      {"One", 0, 0, 1, 'i', std::nullopt},
      {"One", -1, 0, 1, 'i', std::nullopt},
      {"One", 1000, 0, 1, 'i', "One"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in + " maxLen " + std::to_string(c.maxLen) + " index " + std::to_string(c.index) +
                 " platform " + std::string(1, c.platform));
    // PStr turns the C string into a length-prefixed buffer, which the call rewrites in place with
    // its result.
    rez_test::PStr s(c.in.c_str());
    const Boolean found = ZQProcessMenuString(s.b, c.maxLen, c.index, c.strip, c.platform);
    EXPECT_EQ(c.want.has_value(), found != 0);
    EXPECT_EQ(c.want.value_or(""), rez_test::FromPStr(s.b));
  }
  // A null string fails outright.
  EXPECT_EQ(0, ZQProcessMenuString(nullptr, 255, 0, 1, 'i'));
}

TEST(ProcessMenuString, ReadsNothingBeyondTheStringsLength) {
  // A length byte of 3 over a buffer whose following bytes would select a
  // variant: only "$u;" is considered.
  unsigned char s[16] = {3, '$', 'u', ';', '$', 'i', 'X'};
  EXPECT_EQ(0, ZQProcessMenuString(s, 255, 0, 1, 'i'));
  unsigned char t[16] = {2, 'A', ';', 'B'};
  // t's length byte 2 covers "A;", so item 1 is the empty item after ';' and 'B' is never read.
  // The result is empty but counts as found.
  EXPECT_EQ(1, ZQProcessMenuString(t, 255, 1, 1, 'i'));
  EXPECT_EQ(0, t[0]);
}

// Each test puts one fork into kResFileSlot, and ZQGetMenuString reads menus through the chain.
class MenuStrings : public StrFixture {
 protected:
  // Called once per test: file_ is opened from the built fork and then put into the slot.
  void Put(const std::vector<Rez>& rezzes) {
    ASSERT_EQ(0, rez_test::OpenFork(file_, rez_test::BuildFork(rezzes), true));
    ZQSetChainSlot(kResFileSlot, &file_);
  }
  // Prefills the buffer with 0xAA so that a failure is seen to write a 0 length byte. The fixed
  // arguments are strip 1 and platform 'i'.
  std::optional<std::string> Menu(tINT32 cmd, int maxLen = 255, int index = 0) {
    Str255 s;
    std::memset(s, 0xAA, sizeof s);
    const Boolean found = ZQGetMenuString(s, maxLen, cmd, index, 1, 'i');
    if (!found) {
      EXPECT_EQ(0, s[0]);
      return std::nullopt;
    }
    return rez_test::FromPStr(s);
  }
  CRezFmt file_;
};

// Command n comes from 'STR#' 800 + (n - 1) / 16 at entry (n - 1) % 16 + 1. So 16 is the last
// entry of 800, 17 the first of 801, and 3201 the first of 1000, since 3200 / 16 is 200. The index
// then picks a ';' item, so command 2 item 1 is "TWO". With MaxLen 7, "$uU$i&Far" is read as
// "$uU$i&F", giving "F"; MaxLen 4 stops at a bare '$'.
TEST_F(MenuStrings, NumberingAndItems) {
  Put({{kSTRL, 800, nullptr, StrList({"one", "two;TWO", "", "", "", "", "", "", "", "", "", "", "", "",
                                      "", "sixteen"})},
       {kSTRL, 801, nullptr, StrList({"seventeen"})},
       {kSTRL, 1000, nullptr, StrList({"$uU$i&Far"})}});
  struct Case {
    tINT32 cmd;
    int maxLen, index;
    std::optional<std::string> want;
  } cases[] = {
      {1, 255, 0, "one"},     {2, 255, 0, "two"},   {2, 255, 1, "TWO"},    {2, 255, 2, std::nullopt},
      {16, 255, 0, "sixteen"}, {17, 255, 0, "seventeen"}, {18, 255, 0, std::nullopt},
      {3, 255, 0, ""},        {3201, 255, 0, "Far"}, {3201, 7, 0, "F"}, {3201, 4, 0, std::nullopt},  {0, 255, 0, std::nullopt},
      {-1, 255, 0, std::nullopt}, {INT32_MIN, 255, 0, std::nullopt}, {INT32_MAX, 255, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cmd) + "/" + std::to_string(c.maxLen) + "/" + std::to_string(c.index));
    EXPECT_EQ(c.want, Menu(c.cmd, c.maxLen, c.index));
  }
  // A null buffer fails.
  EXPECT_EQ(0, ZQGetMenuString(nullptr, 255, 1, 0, 1, 'i'));
}

// With no charset given, the Mac Roman text is converted to UTF-8. Asking for ZQUnknownCharset
// returns the stored bytes and reports, through the last argument, the charset they are in.
TEST_F(MenuStrings, ConvertedToTheSystemCharsetOrFetchedAsStored) {
  Put({CharsetRez(kMacRoman), {kSTRL, 800, nullptr, StrList({"$iCaf\x8E"})}});
  EXPECT_EQ("Caf\xC3\xA9", Menu(1));
  Str255 s;
  tZQCharset charset = 0;
  ASSERT_EQ(1, ZQGetMenuString(s, 255, 1, 0, 1, 'i', ZQUnknownCharset, &charset));
  EXPECT_EQ("Caf\x8E", rez_test::FromPStr(s));
  EXPECT_EQ(kMacRoman, charset);
}

TEST_F(MenuStrings, SingleStringHandleHoldsTheWholeConvertedText) {
  // 300 Mac Roman bullets become 900 bytes of UTF-8.
  Put({CharsetRez(kMacRoman), {kSTR, 5, nullptr, SingleStr(std::string(300, '\xA5'))},
       {kSTR, 6, nullptr, std::string("\x03" "ab\0cd", 6)}});
  // Each bullet is three UTF-8 bytes; the handle holds all 900 plus a trailing NUL, far past a
  // Str255.
  std::string bullets;
  for (int i = 0; i < 300; ++i) bullets += "\xE2\x80\xA2";
  ZQHandle h = ZQGetSingleString(5, ZQUTF8Charset);
  EXPECT_EQ(bullets + '\0', Text(h));
  ZQDispose(&h);
  // ZQUnknownCharset gives back the 300 stored bytes unconverted.
  h = ZQGetSingleString(5, ZQUnknownCharset);
  EXPECT_EQ(std::string(300, '\xA5') + '\0', Text(h));
  ZQDispose(&h);
  h = ZQGetSingleString(6, ZQUTF8Charset);  // shrunk to the text before the NUL
  EXPECT_EQ(std::string("ab\0", 3), Text(h));
  ZQDispose(&h);
  // No 'STR ' 7 exists, so no handle is returned.
  EXPECT_EQ(0u, ZQGetSingleString(7, ZQUTF8Charset));
}

// The char* form cuts to MaxLen bytes on a character boundary and writes nothing past its text.
TEST_F(MenuStrings, IndStringForms) {
  Put({{kSTRL, 9, nullptr, StrList({std::string(255, 'x'), "Caf\xC3\xA9"})}});
  char s[300];
  std::memset(s, 0x55, sizeof s);
  EXPECT_EQ(1, ZQGetIndString(s, 9, 2, 4, ZQUTF8Charset));
  EXPECT_STREQ("Caf", s);  // never inside é
  // Bytes past the written text keep the 0x55 fill, as s[5] shows.
  EXPECT_EQ(0x55, s[5]);
  EXPECT_EQ(1, ZQGetIndString(s, 9, 1, 1000, ZQUTF8Charset));  // clamped to 255
  EXPECT_EQ(std::string(255, 'x'), std::string(s));
  // A missing index fails and leaves an empty string.
  EXPECT_EQ(0, ZQGetIndString(s, 9, 3));
  EXPECT_STREQ("", s);
  // Null buffers fail for both overloads.
  EXPECT_EQ(0, ZQGetIndString(static_cast<char*>(nullptr), 9, 1));
  EXPECT_EQ(0, ZQGetIndString(static_cast<unsigned char*>(nullptr), 9, 1));
}

// ---- The application file ---------------------------------------------------------

class AppFile : public StrFixture {
 protected:
  // A fork whose 'STR#' 1 names where it was put.
  void PutNamed(const std::string& rel) {
    // The fork's only string is its own relative path, so Answer shows which copy was opened.
    PutFork(rel, {{kSTRL, 1, nullptr, StrList({rel})}});
  }
  std::string Answer() {
    char s[256];
    return ZQGetIndString(s, 1, 1) ? std::string(s) : "<none>";
  }
};

// Each round opens, checks and closes, then deletes the copy it found, so the next round must fall
// back to the next place in the order. Once all three are gone, the open fails with fsNotFound.
TEST_F(AppFile, SearchOrderHomeProductFolderThenHomeThenApplicationFolder) {
  PutNamed("home/quorvalent/localize.rez");
  PutNamed("home/localize.rez");
  PutNamed("app/localize.rez");
  PutNamed("r2/quorvalent/other.rez");  // roots that exist but lack the file are passed over
  for (const char* want : {"home/quorvalent/localize.rez", "home/localize.rez", "app/localize.rez"}) {
    ASSERT_EQ(0, OpenAppResFile("localize.rez")) << want;
    EXPECT_TRUE(AppResFileIsOpen());
    // Once open, the application file sits in kAppResFileSlot, and GetAppResFile returns that same
    // pointer.
    EXPECT_EQ(ZQGetChainSlot(kAppResFileSlot), GetAppResFile());
    EXPECT_EQ(want, Answer());
    // Closing is needed before the next open, since an open while one is already open answers
    // fsAlreadyOpen without replacing it.
    CloseAppResFile();
    EXPECT_FALSE(AppResFileIsOpen());
    unlink(Path(want).c_str());
  }
  EXPECT_EQ(fsNotFound, OpenAppResFile("localize.rez"));
  EXPECT_FALSE(AppResFileIsOpen());
  // A null or empty name is refused the same way as a missing file.
  EXPECT_EQ(fsNotFound, OpenAppResFile(nullptr));
  EXPECT_EQ(fsNotFound, OpenAppResFile(""));
}

// A product folder under another root, here r3, is found before the copy lying directly in home.
TEST_F(AppFile, ARootProductFolderComesBeforeHome) {
  MakeDirs(Path("r3"));
  PutNamed("r3/quorvalent/localize.rez");
  PutNamed("home/localize.rez");
  ASSERT_EQ(0, OpenAppResFile("localize.rez"));
  EXPECT_EQ("r3/quorvalent/localize.rez", Answer());
}

TEST_F(AppFile, OpensOnceAndRefusesCorruptFiles) {
  // 400 bytes of 0xEE are rejected as corrupt and leave the slot empty; a valid file put there
  // afterwards still opens.
  WriteFile(Path("home/localize.rez"), Bytes(400, 0xEE));
  EXPECT_EQ(ermRezFileCorrupt, OpenAppResFile("localize.rez"));
  EXPECT_EQ(nullptr, ZQGetChainSlot(kAppResFileSlot));
  PutNamed("home/localize.rez");
  ASSERT_EQ(0, OpenAppResFile("localize.rez"));
  CResFile* first = ZQGetChainSlot(kAppResFileSlot);
  PutNamed("app/other.rez");
  EXPECT_EQ(fsAlreadyOpen, OpenAppResFile("other.rez"));  // nothing done
  EXPECT_EQ(first, ZQGetChainSlot(kAppResFileSlot));
  // The first file still answers, so the refused open changed nothing.
  EXPECT_EQ("home/localize.rez", Answer());
}

// Error code 4801 maps to 'STR#' 480 entry 1, that is, code / 10 and code % 10. 4802 reads entry
// 2; 4803 finds no third entry and 4800 asks for entry 0, and both give "".
TEST_F(AppFile, SuppliesErrorTextsOnceOpen) {
  PutFork("home/localize.rez", {{kSTRL, 480, nullptr, StrList({"Handle trouble", "Second"})}});
  Str255 text;
  ZQErrorToString(4801, text);
  EXPECT_EQ("", rez_test::FromPStr(text));  // nothing installed yet
  ASSERT_EQ(0, OpenAppResFile("localize.rez"));
  ZQErrorToString(4801, text);
  EXPECT_EQ("Handle trouble", rez_test::FromPStr(text));
  ZQErrorToString(4802, text);
  EXPECT_EQ("Second", rez_test::FromPStr(text));
  ZQErrorToString(4803, text);
  EXPECT_EQ("", rez_test::FromPStr(text));
  ZQErrorToString(4800, text);  // entry 0 does not exist
  EXPECT_EQ("", rez_test::FromPStr(text));
  Str255 message;
  ZQFormatErrStr(1, 4801, 0, "while testing", message);
  // The formatted message is the text, then the context string, then the code in brackets.
  EXPECT_EQ("Handle trouble while testing [4801]", rez_test::FromPStr(message));
}

// 'CHST' 128 counts only at exactly 512 bytes, two 256-byte tables. With 511 bytes, 513 bytes or
// none, both tables stay the identity.
TEST_F(AppFile, CharacterTablesFromTheChain) {
  std::string tables(512, '\0');
  for (int i = 0; i < 256; ++i) {
    tables[i] = char(255 - i);
    // Table 0 reverses byte values and table 1 adds one with wraparound, so 255 maps to 0.
    tables[256 + i] = char((i + 1) & 0xFF);
  }
  struct Case {
    std::string data;
    bool loaded;
  } cases[] = {{tables, true}, {tables.substr(0, 511), false}, {tables + "x", false}, {"", false}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data.size());
    const std::string rel = "app/chst" + std::to_string(n++) + ".rez";
    PutFork(rel, {{kCHST, 128, nullptr, c.data}});
    // Each case writes a new file. substr(4) drops "app/", since OpenAppResFile takes only the
    // file name and searches the known places itself.
    ASSERT_EQ(0, OpenAppResFile(rel.substr(4).c_str()));
    // ZQInitMisc reads the tables from the chain as it stands, so it is called after the open.
    ZQInitMisc();
    for (int i : {0, 1, 65, 200, 255}) {
      EXPECT_EQ(c.loaded ? 255 - i : i, ZQCharTable(0)[i]);
      EXPECT_EQ(c.loaded ? (i + 1) & 0xFF : i, ZQCharTable(1)[i]);
    }
    // The file is closed before the next case, since a second open would answer fsAlreadyOpen.
    CloseAppResFile();
  }
  ZQInitMisc();  // no loader: the identity
  EXPECT_EQ(200, ZQCharTable(0)[200]);
}

}  // namespace

namespace {

// Tables built from the chain (the translators') are trusted while its
// generation stands still: every change of every slot must move it, and a
// scoped slot puts back what the slot held.
TEST(ChainSlots, EveryChangeMovesTheGeneration) {
  CRezFmt file;  // never opened: the slots only hold it
  // Walks every slot number from kResMemSlot to kAppResFileSlot as plain ints.
  for (int n = kResMemSlot; n <= kAppResFileSlot; ++n) {
    SCOPED_TRACE(::testing::Message() << "slot " << n);
    const tChainSlot slot = tChainSlot(n);
    // The slot's prior content, which the scoped slot must restore when its block ends.
    CResFile* before = ZQGetChainSlot(slot);
    uint64_t g = ZQChainGeneration();
    {
      // Setting through the scoped slot moves the generation once; leaving the block restores the
      // slot and moves it again.
      CScopedChainSlot scoped(slot, &file);
      EXPECT_EQ(&file, ZQGetChainSlot(slot));
      EXPECT_NE(g, ZQChainGeneration());
      g = ZQChainGeneration();
      ZQSetChainSlot(slot, &file);  // the same file again still counts
      EXPECT_NE(g, ZQChainGeneration());
      g = ZQChainGeneration();
    }
    EXPECT_EQ(before, ZQGetChainSlot(slot));
    EXPECT_NE(g, ZQChainGeneration());
  }
  const uint64_t g = ZQChainGeneration();
  // Setting the language file also moves the generation, even when it is set to null.
  ZQSetLangResFile(nullptr);
  EXPECT_NE(g, ZQChainGeneration());
}

}  // namespace
