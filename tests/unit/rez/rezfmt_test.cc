// Reading resource forks: opening and its checks (byte surgery on a sound
// fork, one damaged field per case), lookups by ID and name, loading and
// the cache, enumeration, names, sizes and file positions, and blocks that
// lie outside the data area.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "base/diskfile.h"
#include "forkbuilder.h"
#include "rez/rezfmt.h"

using namespace rez_test;

namespace {

class RezRead : public ::testing::Test {
 protected:
  // Each test starts with an empty capture list, and with CaptureReport installed to collect what
  // opening a fork reports.
  void SetUp() override {
    Captured().clear();
    ZQTaskSetReporter(CaptureReport);
  }
  // Removes the reporter again, so a later test starts without one.
  void TearDown() override { ZQTaskSetReporter(nullptr); }
};

// Two types, four resources; 'STR#' 129 and 'JPEG' 5 unnamed.
std::vector<Rez> SoundRezzes() {
  // 'JPEG' 7 has empty data, so a zero-length block is always among these. A null name means the
  // reference carries no name.
  return {
      {kSTRL, 128, "Menu", std::string("\x00\x02\x03One\x03Two", 9)},
      {kSTRL, 129, nullptr, "xyz"},
      {kJPEG, 5, nullptr, "JPEGDATA"},
      {kJPEG, 7, "Picture", ""},
  };
}

// A fork with no types still opens. The charset falls back to kRezSystemCharset because there is
// no 'ZQcs' 0. A missing resource gives handle 0 and size -1, and nothing is reported.
TEST_F(RezRead, EmptyForkOpensWithNothingInIt) {
  CRezFmt rez;
  ASSERT_EQ(0, OpenFork(rez, EmptyForkBytes()));
  EXPECT_EQ(0, rez.NumTypes());
  EXPECT_EQ(0, rez.NumRefs());
  EXPECT_EQ(kRezSystemCharset, rez.GetSrcCharset());
  int calls = 0;
  auto count = [](tINT32, void* n) {
    ++*static_cast<int*>(n);
    return int(erContinue);
  };
  EXPECT_EQ(0, rez.EnumTypes(count, &calls));
  EXPECT_EQ(0, calls);
  EXPECT_EQ(0u, rez.GetResource(kSTRL, 128));
  EXPECT_EQ(-1, rez.GetResourceSize(kSTRL, 128));
  EXPECT_EQ(0, rez.IsChanged());
  EXPECT_TRUE(Captured().empty());
}

// The size is asked before the first load, so it comes from the fork itself. A second GetResource
// returns the same handle rather than reading again.
TEST_F(RezRead, ResourcesLoadOnDemandAndStayCached) {
  CRezFmt rez;
  ASSERT_EQ(0, OpenFork(rez, BuildFork(SoundRezzes())));
  EXPECT_EQ(2, rez.NumTypes());
  EXPECT_EQ(4, rez.NumRefs());
  for (const Rez& r : SoundRezzes()) {
    SCOPED_TRACE(r.id);
    EXPECT_EQ(tINT64(r.data.size()), rez.GetResourceSize(r.type, r.id));
    ZQHandle h = rez.GetResource(r.type, r.id);
    ASSERT_NE(0u, h);
    EXPECT_EQ(r.data, StringOf(h));
    EXPECT_EQ(h, rez.GetResource(r.type, r.id));  // cached
  }
  // 130 is a missing ID. 'STR ' 128 is a stored ID under a different type, so it is not found
  // either.
  EXPECT_EQ(0u, rez.GetResource(kSTRL, 130));
  EXPECT_EQ(0u, rez.GetResource(kSTR, 128));
}

// Detaching a cached resource hands the caller that very handle and drops it from the cache. The
// next GetResource therefore loads a new handle, and the caller must dispose the detached one.
TEST_F(RezRead, DetachedResourceHandsOverTheCachedHandle) {
  CRezFmt rez;
  ASSERT_EQ(0, OpenFork(rez, BuildFork(SoundRezzes())));
  ZQHandle cached = rez.GetResource(kSTRL, 129);
  ASSERT_NE(0u, cached);
  ZQHandle mine = rez.GetDetachedResource(kSTRL, 129);
  EXPECT_EQ(cached, mine);
  ZQHandle fresh = rez.GetResource(kSTRL, 129);
  ASSERT_NE(0u, fresh);
  EXPECT_NE(mine, fresh);
  EXPECT_EQ("xyz", StringOf(fresh));
  EXPECT_EQ("xyz", StringOf(mine));
  ZQDispose(&mine);

  // Not cached: a new handle each time, and nothing is cached.
  ZQHandle a = rez.GetDetachedNamedResource(kJPEG, PStr("picture").p());
  ZQHandle b = rez.GetDetachedNamedResource(kJPEG, PStr("PICTURE").p());
  ASSERT_NE(0u, a);
  ASSERT_NE(0u, b);
  EXPECT_NE(a, b);
  // c stays in the cache, so it is not disposed here, unlike a and b.
  ZQHandle c = rez.GetNamedResource(kJPEG, PStr("Picture").p());
  EXPECT_NE(a, c);
  EXPECT_NE(b, c);
  ZQDispose(&a);
  ZQDispose(&b);
}

// The stored names get IDs 0, 1, 2 in order, so expectID is also the index of the matching name.
// The unnamed resource 99 checks that references without a name are passed over. A trailing space
// or a missing letter defeats a match, and with several names the one at index 2 is the match.
TEST_F(RezRead, NameLookupIgnoresAsciiCaseOnly) {
  struct Case {
    std::vector<const char*> stored;
    const char* query;
    int expectID;  // -1: not found
  } cases[] = {
      {{"ABC"}, "Abc", 0},
      {{"ABC"}, "abc", 0},
      {{"ABC "}, "Abc", -1},
      {{"AB"}, "Abc", -1},
      {{"AB", "ABC "}, "ABC", -1},
      {{"AB", "ABC ", "aBc"}, "ABC", 2},
      {{"\xE9t\xE9"}, "\xC9T\xC9", -1},  // only ASCII letters fold
      {{"x1"}, "X1", 0},
      {{""}, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    std::vector<Rez> rezzes;
    for (size_t i = 0; i < c.stored.size(); ++i)
      rezzes.push_back({kSTR, int16_t(i), c.stored[i], "d" + std::to_string(i)});
    rezzes.push_back({kSTR, 99, nullptr, "unnamed"});
    CRezFmt rez;
    ASSERT_EQ(0, OpenFork(rez, BuildFork(rezzes)));
    int id = -7;
    tRezErr err = rez.GetRezID(kSTR, PStr(c.query).p(), &id);
    ZQHandle h = rez.GetNamedResource(kSTR, PStr(c.query).p());
    if (c.expectID < 0) {
      EXPECT_EQ(ermResourceNotFound, err);
      EXPECT_EQ(0u, h);
    } else {
      EXPECT_EQ(0, err);
      EXPECT_EQ(c.expectID, id);
      EXPECT_EQ("d" + std::to_string(c.expectID), StringOf(h));
    }
  }
}

// The int ID is not cut to 16 bits: 65535 does not find -1, 32768 does not find -32768, and 65536
// does not find 0. Every lookup path (load, size, name, remove) refuses such IDs alike.
TEST_F(RezRead, IDsCompareAsSigned16BitValues) {
  CRezFmt rez;
  ASSERT_EQ(0, OpenFork(rez, BuildFork({{kSTR, 0, nullptr, "zero"},
                                        {kSTR, -1, nullptr, "minus one"},
                                        {kSTR, 32767, nullptr, "max"},
                                        {kSTR, -32768, nullptr, "min"}})));
  struct Case {
    int id;
    const char* expect;  // null: not found
  } cases[] = {
      {0, "zero"},      {-1, "minus one"}, {32767, "max"},  {-32768, "min"},
      {65536, nullptr}, {65535, nullptr},  {-32769, nullptr}, {32768, nullptr},
      {INT_MIN, nullptr}, {INT_MAX, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    ZQHandle h = rez.GetResource(kSTR, c.id);
    // Room for a length byte and up to 255 name bytes.
    unsigned char name[256];
    if (c.expect == nullptr) {
      EXPECT_EQ(0u, h);
      EXPECT_EQ(-1, rez.GetResourceSize(kSTR, c.id));
      EXPECT_EQ(ermResourceNotFound, rez.GetRezName(kSTR, c.id, name));
      EXPECT_EQ(ermResourceNotFound, rez.RemoveResource(kSTR, c.id));
    } else {
      EXPECT_EQ(c.expect, StringOf(h));
    }
  }
}

// A map as long as the format lets it be: three types sharing IDs, the IDs
// spread over the whole signed range, and a (type, ID) stored twice, whose
// first reference wins. Every lookup agrees with a scan of the list as the
// format orders it.
TEST_F(RezRead, LookupsInAFullMapAgreeWithAScanOfTheList) {
  // There are 3 × 1818 + 1 = 5455 references. The JPEG IDs run -32768, -32732, … up to -32768 + 36
  // × 1817 = 32644, so the whole signed range is used.
  const uint32_t types[] = {kSTRL, kSTR, kJPEG};
  std::vector<Rez> rezzes;
  for (int t = 0; t < 3; ++t)
    for (int k = 0; k < 1818; ++k) {
      // 36 apart, from -32768 on; 'STR ' runs downwards from 32767.
      const int16_t id = int16_t(t == 1 ? 32767 - 36 * k : -32768 + 36 * k);
      rezzes.push_back({types[t], id, nullptr, std::to_string(t) + "/" + std::to_string(k)});
    }
  // This has the same type and ID as 'JPEG' k = 7 but is appended last, so its reference comes
  // after the first. The check at the end expects "2/7".
  rezzes.push_back({kJPEG, int16_t(-32768 + 36 * 7), nullptr, "a later duplicate"});
  const Bytes fork = BuildFork(rezzes);
  // The name list offset is a 16-bit count from the map start. With 3 type entries of 8 bytes and
  // 5455 references of 12 bytes, it is 28 + 2 + 24 + 65460 = 65514, which is above 0xFFFF − 24 =
  // 65511. Two more references would not fit.
  ASSERT_GT(Get16(fork, Layout(fork).mapOffset + 26), 0xFFFF - 2 * 12);  // no room for two more
  CRezFmt rez;
  ASSERT_EQ(0, OpenFork(rez, fork));
  // NumRefs counts the duplicate as well.
  ASSERT_EQ(int(rezzes.size()), rez.NumRefs());

  auto scan = [&](uint32_t type, int id) -> const Rez* {
    for (const Rez& r : rezzes)
      if (r.type == type && r.id == id) return &r;
    return nullptr;
  };
  // 'ZQcs' is not stored at all, so every lookup under it must give 0.
  for (uint32_t type : {kSTRL, kSTR, kJPEG, kZQcs}) {
    for (int id = -32768; id <= 32767; id += 4) {  // every stored ID, and the ones between
      const Rez* want = scan(type, id);
      const ZQHandle h = rez.GetResource(tINT32(type), id);
      if (want == nullptr) {
        ASSERT_EQ(0u, h) << type << " " << id;
      } else {
        ASSERT_EQ(want->data, StringOf(h)) << type << " " << id;
      }
    }
  }
  EXPECT_EQ("2/7", StringOf(rez.GetResource(tINT32(kJPEG), -32768 + 36 * 7)));
}

// A block comes in whole whatever its size compared with what is read on the
// chance with its length word, from a memory file and from a disk file.
TEST_F(RezRead, BlocksOfEverySizeAroundTheReadSizesLoadWhole) {
  // Each block's bytes depend on its index and on the position, so a shifted, cut or swapped block
  // fails the comparison.
  const size_t sizes[] = {0, 1, 250, 251, 252, 253, 256, 600, 2043, 2044, 2045, 2048, 70000};
  std::vector<Rez> rezzes;
  for (size_t i = 0; i < sizeof sizes / sizeof sizes[0]; ++i) {
    std::string data(sizes[i], '\0');
    for (size_t k = 0; k < data.size(); ++k) data[k] = char('a' + (k * 7 + i) % 26);
    rezzes.push_back({kJPEG, int16_t(i), nullptr, data});
  }
  const Bytes bytes = BuildFork(rezzes);

  // The fork is written to a fresh temporary directory, which is removed at the end.
  char dir[] = "/tmp/clib-rezfmt-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir));
  const std::string path = std::string(dir) + "/fork";
  {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, out);
    ASSERT_EQ(bytes.size(), std::fwrite(bytes.data(), 1, bytes.size(), out));
    std::fclose(out);
  }
  for (bool onDisk : {false, true}) {
    SCOPED_TRACE(onDisk ? "disk file" : "memory file");
    CRezFmt rez;
    if (onDisk) {
      // The disk file is named by its directory and then its last component, and handed over by
      // address. The test does not dispose it after a successful open.
      CFile* f = new CDiskFile;
      ASSERT_EQ(fsOK, f->IByPath(dir));
      ASSERT_EQ(fsOK, f->ILastComponent("fork", 0));
      ASSERT_EQ(0, rez.IByFile(&f, true));
    } else {
      ASSERT_EQ(0, OpenFork(rez, bytes, true));
    }
    for (const Rez& r : rezzes) {
      SCOPED_TRACE(r.data.size());
      EXPECT_EQ(r.data, StringOf(rez.GetResource(r.type, r.id)));
      ZQHandle detached = rez.GetDetachedResource(r.type, r.id);
      EXPECT_EQ(r.data, StringOf(detached));
      ZQDispose(&detached);
    }
  }
  std::remove(path.c_str());
  rmdir(dir);
}

TEST_F(RezRead, NamesAndIDs) {
  CRezFmt rez;
  ASSERT_EQ(0, OpenFork(rez, BuildFork(SoundRezzes())));
  unsigned char name[256];
  EXPECT_EQ(0, rez.GetRezName(kSTRL, 128, name));
  EXPECT_EQ("Menu", FromPStr(name));
  name[0] = 9;
  EXPECT_EQ(0, rez.GetRezName(kSTRL, 129, name));
  EXPECT_EQ(0, name[0]);
  EXPECT_EQ(ermResourceNotFound, rez.GetRezName(kSTRL, 1, name));
  EXPECT_EQ(fsProgramError, rez.GetRezName(kSTRL, 128, nullptr));

  int id = 0;
  EXPECT_EQ(0, rez.GetRezID(kJPEG, PStr("PICTURE").p(), &id));
  EXPECT_EQ(7, id);
  EXPECT_EQ(ermResourceNotFound, rez.GetRezID(kSTRL, PStr("Picture").p(), &id));
  EXPECT_EQ(fsProgramError, rez.GetRezID(kJPEG, nullptr, &id));
  EXPECT_EQ(fsProgramError, rez.GetRezID(kJPEG, PStr("Picture").p(), nullptr));
}

TEST_F(RezRead, FileInfoGivesTheDataPositionInTheFork) {
  std::vector<Rez> rezzes = SoundRezzes();
  // The fork sits after 0 or 100 bytes of 0xAA, with 50 bytes of 0xBB after it. SetRezBaseOffset
  // gives its start and length within the file.
  for (tINT64 base : {0, 100}) {
    SCOPED_TRACE(base);
    Bytes fork = BuildFork(rezzes);
    Bytes file(size_t(base), 0xAA);
    file.insert(file.end(), fork.begin(), fork.end());
    file.resize(file.size() + 50, 0xBB);  // bytes after the fork are not its own
    CRezFmt rez;
    rez.SetRezBaseOffset(base, tINT64(fork.size()));
    ASSERT_EQ(0, OpenFork(rez, file));
    // Blocks follow each other in reference order: 'STR#' 128, 129, 'JPEG' 5, 7.
    tINT32 expect = 256 + 4;
    for (const Rez& r : rezzes) {
      SCOPED_TRACE(::testing::Message() << "rezzes row " << (&r - &rezzes[0]));
      tINT32 offset = -1, size = -1;
      ASSERT_EQ(0, rez.GetRezFileInfo(r.type, r.id, nullptr, &offset, &size));
      EXPECT_EQ(expect, offset);
      EXPECT_EQ(tINT32(r.data.size()), size);
      expect += size + 4;
    }
    tINT32 offset, size;
    // When a name is given, it decides the match, ignoring ASCII case, and the ID 0 plays no part.
    // The size 0 shows this is 'JPEG' 7.
    ASSERT_EQ(0, rez.GetRezFileInfo(kJPEG, 0, PStr("picture").p(), &offset, &size));
    EXPECT_EQ(0, size);
    // "Menu" names a 'STR#' resource, not a 'JPEG' one.
    EXPECT_EQ(ermResourceNotFound, rez.GetRezFileInfo(kJPEG, 0, PStr("Menu").p(), &offset, &size));
    // Loading after these calls still reads through the base offset.
    EXPECT_EQ("xyz", StringOf(rez.GetResource(kSTRL, 129)));
  }
}

TEST_F(RezRead, AForkLengthPastTheFileEndsWithTheFile) {
  const Bytes fork = BuildFork(SoundRezzes());
  ZQHandle h = HandleOf(fork);
  {
    CMemFile* borrowing = new CMemFile;
    borrowing->IByHandle(h);  // a borrowed handle grows when a seek passes its end
    CFile* f = borrowing;
    CRezFmt rez;
    // The fork claims 4096 bytes beyond the end of the handle.
    rez.SetRezBaseOffset(0, tINT64(fork.size()) + 4096);
    ASSERT_EQ(0, rez.IByFile(&f, 1));
    for (const Rez& r : SoundRezzes()) EXPECT_EQ(r.data, StringOf(rez.GetResource(r.type, r.id)));
  }
  // The bytes are unchanged after the fork object is gone, so neither opening nor loading extended
  // the borrowed handle. The handle remains the test's to dispose.
  EXPECT_EQ(fork, BytesOf(h));
  ZQDispose(&h);
}

TEST_F(RezRead, SizeComesFromTheCachedHandleOnceLoaded) {
  CRezFmt rez;
  ASSERT_EQ(0, OpenFork(rez, BuildFork(SoundRezzes())));
  ZQHandle h = rez.GetResource(kJPEG, 5);
  // The cached handle is shrunk to 3 bytes.
  ASSERT_EQ(memNoErr, ZQSetHandleSizeEx(h, 3));
  EXPECT_EQ(3, rez.GetResourceSize(kJPEG, 5));
  tINT32 offset, size;
  ASSERT_EQ(0, rez.GetRezFileInfo(kJPEG, 5, nullptr, &offset, &size));
  // GetRezFileInfo still reads the length word in the fork, 8 for "JPEGDATA", while
  // GetResourceSize above follows the handle.
  EXPECT_EQ(8, size);  // the file's view
}

struct EnumLog {
  // Holds one "type:id:name:charset" entry per callback.
  std::vector<std::string> lines;
  // LogResource returns erStop once this many entries exist. -1 is never reached, so the run goes
  // to the end.
  int stopAfter = -1;
  // When set, each resource is removed from this fork inside its own callback.
  CRezFmt* removeFrom = nullptr;
};

int LogResource(tINT32 type, int id, unsigned char* name, tZQCharset cs, void* user) {
  EnumLog* log = static_cast<EnumLog*>(user);
  log->lines.push_back(std::to_string(type) + ":" + std::to_string(id) + ":" + FromPStr(name) +
                       ":" + std::to_string(cs));
  if (log->removeFrom != nullptr) log->removeFrom->RemoveResource(type, id);
  return int(log->lines.size()) == log->stopAfter ? erStop : erContinue;
}

// 'ZQcs' 0 holds a 16-bit big-endian code, 0x04E4 = 4 × 256 + 228 = 1252. Enumeration passes that
// charset with each resource, in reference order, with an empty name where none is stored.
TEST_F(RezRead, EnumerationFollowsTheListsAndStopsWhenAsked) {
  CRezFmt rez;
  std::vector<Rez> rezzes = SoundRezzes();
  rezzes.push_back({kZQcs, 0, nullptr, std::string("\x04\xE4", 2)});
  ASSERT_EQ(0, OpenFork(rez, BuildFork(rezzes)));
  EXPECT_EQ(1252, rez.GetSrcCharset());

  EnumLog log;
  EXPECT_EQ(0, rez.EnumResources(kJPEG, LogResource, &log));
  const std::string jpeg = std::to_string(kJPEG);
  EXPECT_EQ((std::vector<std::string>{jpeg + ":5::1252", jpeg + ":7:Picture:1252"}), log.lines);

  EnumLog first;
  first.stopAfter = 1;
  // Stopping early still returns 0.
  EXPECT_EQ(0, rez.EnumResources(kJPEG, LogResource, &first));
  EXPECT_EQ(1u, first.lines.size());

  EXPECT_EQ(ermResourceNotFound, rez.EnumResources(kSTR, LogResource, &log));
  EXPECT_EQ(fsProgramError, rez.EnumResources(kJPEG, nullptr, &log));

  std::vector<tINT32> types;
  EXPECT_EQ(0, rez.EnumTypes([](tINT32 t, void* u) {
    static_cast<std::vector<tINT32>*>(u)->push_back(t);
    return int(erContinue);
  }, &types));
  // Types come back in the order the map lists them.
  EXPECT_EQ((std::vector<tINT32>{tINT32(kSTRL), tINT32(kJPEG), tINT32(kZQcs)}), types);

  CRezFmt closed;
  // A CRezFmt that never opened a fork answers fsNotOpen.
  EXPECT_EQ(fsNotOpen, closed.EnumTypes([](tINT32, void*) { return int(erContinue); }, nullptr));
}

// The callback removes each 'STR#' resource as it is visited. Both are still visited, and
// afterwards the type is gone from the map.
TEST_F(RezRead, EnumerationSurvivesACallbackThatChangesTheFork) {
  CRezFmt rez;
  ASSERT_EQ(0, OpenFork(rez, BuildFork(SoundRezzes())));
  EnumLog log;
  log.removeFrom = &rez;
  EXPECT_EQ(0, rez.EnumResources(kSTRL, LogResource, &log));
  EXPECT_EQ(2u, log.lines.size());
  EXPECT_EQ(1, rez.NumTypes());
  EXPECT_EQ(0u, rez.GetResource(kSTRL, 128));
}

TEST_F(RezRead, CharsetDefaultsAndCUnixResFile) {
  // Before any fork is opened, CUnixResFile reports 1252 while a plain CRezFmt reports
  // ZQUnknownCharset.
  CUnixResFile unix;
  EXPECT_EQ(1252, unix.GetSrcCharset());
  CRezFmt plain;
  EXPECT_EQ(ZQUnknownCharset, plain.GetSrcCharset());
  ASSERT_EQ(0, OpenFork(unix, BuildFork(SoundRezzes())));
  EXPECT_EQ(kRezSystemCharset, unix.GetSrcCharset());  // the fork has no 'ZQcs' 0

  struct Case {
    std::string data;
    tZQCharset expect;
  } cases[] = {
      {std::string("\xFD\xE9", 2), 65001},
      {std::string("\x03\xA4\x00", 3), 932},  // extra bytes are ignored
      {"\x01", kRezSystemCharset},            // too short to hold a code
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "cases row " << (&c - &cases[0]));
    CRezFmt rez;
    ASSERT_EQ(0, OpenFork(rez, BuildFork({{kZQcs, 1, nullptr, "\x04\xE4"}, {kZQcs, 0, nullptr, c.data}})));
    EXPECT_EQ(c.expect, rez.GetSrcCharset());
  }
}

// Purging empties every unlocked cached handle but leaves locked ones alone. A later GetResource
// refills the purged handle in place, so h keeps its identity.
TEST_F(RezRead, PurgedResourcesAreRereadAndReleasedOnesReloaded) {
  CRezFmt rez;
  ASSERT_EQ(0, OpenFork(rez, BuildFork(SoundRezzes())));
  ZQHandle h = rez.GetResource(kJPEG, 5);
  ZQHandle locked = rez.GetResource(kSTRL, 129);
  ASSERT_NE(nullptr, ZQLock(locked));
  rez.PurgeAllResources();
  EXPECT_TRUE(ZQIsPurged(h));
  EXPECT_FALSE(ZQIsPurged(locked));
  ZQUnLock(locked);
  EXPECT_EQ(h, rez.GetResource(kJPEG, 5));
  EXPECT_FALSE(ZQIsPurged(h));
  EXPECT_EQ("JPEGDATA", StringOf(h));

  // LoadAResource rereads what the caller scribbled over.
  ASSERT_EQ(memNoErr, ZQPtrToXHandle("ruined", h, 6));
  EXPECT_EQ(0, rez.LoadAResource(h));
  EXPECT_EQ("JPEGDATA", StringOf(h));

  // Releasing zeroes the caller's variable and drops the handle from the cache, so the next
  // GetResource reads the data again.
  ZQHandle release = h;
  EXPECT_EQ(0, rez.ReleaseAResource(&release));
  EXPECT_EQ(0u, release);
  ZQHandle again = rez.GetResource(kJPEG, 5);
  EXPECT_EQ("JPEGDATA", StringOf(again));

  ZQHandle stranger = HandleOf(std::string("x"));
  ZQHandle zero = 0;
  // Only handles this fork handed out are known. A stranger handle or a zero handle is not found,
  // and a null pointer to the handle is a program error.
  EXPECT_EQ(ermResourceNotFound, rez.ReleaseAResource(&stranger));
  EXPECT_EQ(ermResourceNotFound, rez.ReleaseAResource(&zero));
  EXPECT_EQ(ermResourceNotFound, rez.LoadAResource(stranger));
  EXPECT_EQ(fsProgramError, rez.ReleaseAResource(nullptr));
  ZQDispose(&stranger);
}

// ---- Opening refused ---------------------------------------------------------------

struct Damage {
  // Names the case in traces.
  const char* what;
  // Damages a copy of the sound fork in place.
  std::function<void(Bytes&)> apply;
  tRezErr expect;
  const char* report;  // the level-2 report expected, or null for none
};

TEST_F(RezRead, DamagedForksAreRefusedWithTheirCode) {
  // At level 2, each refusal reports its reason through the captured reporter.
  setenv("DebugRezTrace", "2", 1);  // the integrity reports say why
  const Bytes sound = BuildFork(SoundRezzes());
  const Layout at(sound);
  const size_t end = sound.size();
  const uint16_t nameListOffset = Get16(sound, at.mapOffset + 26);
  // The offsets used here are as follows. The header holds the data offset at 0, the map offset at
  // 4, the data length at 8 and the map length at 12. The map holds the type list offset at +24,
  // the name list offset at +26 and the type count at +28. Type entries are 8 bytes, with the
  // reference count at +4 and the list offset at +6. References are 12 bytes, with the name offset
  // at +2 and the data offset at +4.
  const Damage cases[] = {
      // Header fields: each in [0, fork length].
      {"negative data offset", [](Bytes& b) { Put32(b, 0, 0x80000000); }, ermRezFileCorrupt,
       "CRezFmt: Resource header bad"},
      {"map offset past the fork", [&](Bytes& b) { Put32(b, 4, uint32_t(end + 1)); },
       ermRezFileCorrupt, "CRezFmt: Resource header bad"},
      {"data length past the fork", [&](Bytes& b) { Put32(b, 8, uint32_t(end + 1)); },
       ermRezFileCorrupt, "CRezFmt: Resource header bad"},
      {"negative map length", [](Bytes& b) { Put32(b, 12, 0xFFFFFFFF); }, ermRezFileCorrupt,
       "CRezFmt: Resource header bad"},
      // The map header: complete, with a type count and lists that fit.
      {"map header cut short", [&](Bytes& b) { Put32(b, 4, uint32_t(end - 29)); },
       ermRezFileCorrupt, "CRezFmt: Resource header map bad"},
      {"type count below -1", [&](Bytes& b) { Put16(b, at.mapOffset + 28, 0xFFFE); },
       ermRezFileCorrupt, "CRezFmt: Resource header map bad"},
      {"type list after the name list",
       [&](Bytes& b) { Put16(b, at.mapOffset + 24, uint16_t(nameListOffset + 1)); },
       ermRezFileCorrupt, "CRezFmt: Resource header map bad"},
      {"type count that does not fit", [&](Bytes& b) { Put16(b, at.mapOffset + 28, 8); },
       ermRezFileCorrupt, "CRezFmt: Resource header map bad"},
      {"largest type count", [&](Bytes& b) { Put16(b, at.mapOffset + 28, 0x7FFF); },
       ermRezFileCorrupt, "CRezFmt: Resource header map bad"},
      {"lists one byte short of the type entries",
       [&](Bytes& b) { Put16(b, at.mapOffset + 26, uint16_t(28 + 2 + 8 * 2 - 1)); },
       ermRezFileCorrupt, "CRezFmt: Resource header map bad"},
      {"name list past the fork", [&](Bytes& b) { Put16(b, at.mapOffset + 26, 0xFFF0); },
       ermRezFileCorrupt, "CRezFmt: Resource header map bad"},
      // The type and reference block must be whole entries.
      {"four stray bytes before the names",
       [&](Bytes& b) {
         b.insert(b.begin() + at.nameList, 4, 0);
         Put16(b, at.mapOffset + 26, uint16_t(nameListOffset + 4));
       },
       fsCannotOpen, "CRezFmt: Type/Ref list wrong size"},
      // Type entries.
      {"group before the reference list", [&](Bytes& b) { Put16(b, at.type(0) + 6, 2); },
       fsCannotOpen, "CRezFmt: Typelist corrupt"},
      {"group past the reference list",
       [&](Bytes& b) { Put16(b, at.type(1) + 6, uint16_t(2 + 16 + 12 * 4)); }, fsCannotOpen,
       "CRezFmt: Typelist corrupt"},
      {"group between two entries",
       [&](Bytes& b) { Put16(b, at.type(1) + 6, uint16_t(Get16(b, at.type(1) + 6) + 6)); },
       fsCannotOpen, "CRezFmt: Typelist corrupt"},
      {"negative resource count", [&](Bytes& b) { Put16(b, at.type(1) + 4, 0xFFFF); },
       fsCannotOpen, "CRezFmt: Typelist corrupt"},
      {"group running off the end", [&](Bytes& b) { Put16(b, at.type(1) + 4, 2); },
       fsCannotOpen, "CRezFmt: Typelist corrupt"},
      {"groups overlapping", [&](Bytes& b) { Put16(b, at.type(0) + 4, 2); }, fsCannotOpen,
       "CRezFmt: Typelist corrupt"},
      // Name offsets.
      {"name offset at the end of the list",
       [&](Bytes& b) { Put16(b, at.ref(0) + 2, uint16_t(b.size() - at.nameList)); },
       fsCannotOpen, "CRezFmt: Bad name offset"},
      {"negative name offset other than -1", [&](Bytes& b) { Put16(b, at.ref(0) + 2, 0xFFFE); },
       fsCannotOpen, "CRezFmt: Bad name offset"},
      {"name running off the list", [&](Bytes& b) { b[at.nameList + 5] = 200; }, fsCannotOpen,
       "CRezFmt: Bad name offset"},
      {"two references sharing a name", [&](Bytes& b) { Put16(b, at.ref(1) + 2, 0); },
       fsCannotOpen, "CRezFmt: Bad name offset"},
      // The name list holds the names and nothing else.
      {"a byte after the names", [](Bytes& b) { b.push_back(0); }, fsCannotOpen,
       "CRezFmt: Name/Ref size mismatch"},
      {"a name list too long for any names", [](Bytes& b) { b.resize(b.size() + 5000, 'x'); },
       fsCannotOpen, "CRezFmt: Name/Ref size mismatch"},
      {"names missing", [&](Bytes& b) { b.resize(b.size() - 1); }, fsCannotOpen,
       "CRezFmt: Bad name offset"},
      // Too short for a header.
      {"fork of 15 bytes", [](Bytes& b) { b.resize(15); }, fsEOFRead, nullptr},
      {"empty file", [](Bytes& b) { b.clear(); }, fsEOFRead, nullptr},
  };
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.what);
    // Each case starts again from the undamaged bytes.
    Bytes fork = sound;
    d.apply(fork);
    Captured().clear();
    CRezFmt rez;
    // After a refusal, the object holds no file and no map, and no resource loads.
    EXPECT_EQ(d.expect, OpenFork(rez, fork));
    EXPECT_EQ(nullptr, rez.GetFile());
    EXPECT_EQ(0, rez.NumTypes());
    EXPECT_EQ(0u, rez.GetResource(kSTRL, 128));
    if (d.report == nullptr) {
      EXPECT_TRUE(Captured().empty());
    } else {
      ASSERT_FALSE(Captured().empty());
      EXPECT_EQ(d.report, Captured().back());
    }
  }
  unsetenv("DebugRezTrace");
}

TEST_F(RezRead, RefusalsAreSilentUnlessTheTraceLevelIsRaised) {
  // A host opening many damaged files sees only the failures: the integrity
  // reports are level 2, above the default level.
  Bytes damaged = BuildFork(SoundRezzes());
  // This map offset lies one byte past the fork, which is refused with the header report.
  Put32(damaged, 4, uint32_t(damaged.size() + 1));
  struct Case {
    const char* level;  // DebugRezTrace, null for unset
    bool reported;
  } cases[] = {{nullptr, false}, {"", false}, {"1", false}, {"2", true}, {"5", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level != nullptr ? c.level : "unset");
    if (c.level != nullptr) setenv("DebugRezTrace", c.level, 1);
    else unsetenv("DebugRezTrace");
    Captured().clear();
    CRezFmt rez;
    EXPECT_EQ(ermRezFileCorrupt, OpenFork(rez, damaged));
    EXPECT_EQ(c.reported ? std::vector<std::string>{"CRezFmt: Resource header bad"} : std::vector<std::string>{},
              Captured());
  }
  unsetenv("DebugRezTrace");
  // Without a reporter, nothing reaches standard output either.
  ZQTaskSetReporter(nullptr);
  ::testing::internal::CaptureStdout();
  {
    CRezFmt rez;
    EXPECT_EQ(ermRezFileCorrupt, OpenFork(rez, damaged));
  }
  EXPECT_EQ("", ::testing::internal::GetCapturedStdout());
}

TEST_F(RezRead, ARefusedFileStaysTheCallersAndClosed) {
  Bytes fork = BuildFork(SoundRezzes());
  // One stray byte after the names makes the name list too long, which opening refuses.
  fork.push_back(0);
  CRezFmt rez;
  CFile* f = MemFileOf(fork);
  EXPECT_EQ(fsCannotOpen, rez.IByFile(&f, 1));
  // The refused file is left with the caller, unread and unchanged, so the caller disposes it.
  ASSERT_NE(nullptr, f);
  EXPECT_EQ(fork, BytesOf(static_cast<CMemFile*>(f)->GetHandle()));
  f->Dispose();

  CFile* none = nullptr;
  EXPECT_EQ(fsNotFound, rez.IByFile(&none, 1));
  // A null pointer-to-file means reopening the file already held, and this object holds none.
  EXPECT_EQ(fsProgramError, rez.IByFile(nullptr, 1));  // owns no file to reopen
  EXPECT_EQ(fsNotFound, rez.IByOpenFile(nullptr));
}

// ---- Blocks outside the data area ----------------------------------------------------

TEST_F(RezRead, BlocksOutsideTheDataAreaAreNotLoaded) {
  // Here the map is sound, so opening succeeds, and each block's bounds are checked only when it
  // is read. Only 'STR#' 129 is damaged, and every call that needs its block refuses it.
  const Bytes sound = BuildFork(SoundRezzes());
  const Layout at(sound);
  const uint32_t dataLen = Get32(sound, 8);
  // 'STR#' 129 is the second block, at data offset 13 (4 + 9).
  const size_t word = 256 + 13;
  const Damage cases[] = {
      {"data offset at the end of the area",
       [&](Bytes& b) { Put32(b, at.ref(1) + 4, dataLen); }, 0, nullptr},
      {"data offset 3 bytes before the end",
       [&](Bytes& b) { Put32(b, at.ref(1) + 4, dataLen - 3); }, 0, nullptr},
      {"no data written yet", [&](Bytes& b) { Put32(b, at.ref(1) + 4, 0xFFFFFF); }, 0, nullptr},
      {"huge length word", [&](Bytes& b) { Put32(b, word, 0xFFFFFFF0); }, 0, nullptr},
      {"length one past the area", [&](Bytes& b) { Put32(b, word, dataLen - 13 - 4 + 1); }, 0,
       nullptr},
      {"data area shorter than the blocks", [&](Bytes& b) { Put32(b, 8, 16); }, 0, nullptr},
      {"data area past the fork's end",
       [&](Bytes& b) {
         // The area now starts 10 bytes before the fork's end but claims 20 bytes, so it ends 10
         // bytes past the fork.
         Put32(b, 0, uint32_t(b.size() - 10));
         Put32(b, 8, 20);
       },
       0, nullptr},
  };
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.what);
    Bytes fork = sound;
    d.apply(fork);
    CRezFmt rez;
    ASSERT_EQ(0, OpenFork(rez, fork));
    EXPECT_EQ(0u, rez.GetResource(kSTRL, 129));
    EXPECT_EQ(0u, rez.GetDetachedResource(kSTRL, 129));
    EXPECT_EQ(-1, rez.GetResourceSize(kSTRL, 129));
    tINT32 offset, size;
    EXPECT_EQ(ermRezFileCorrupt, rez.GetRezFileInfo(kSTRL, 129, nullptr, &offset, &size));
    EXPECT_EQ(ermRezFileCorrupt, rez.ChangedResource(kSTRL, 129));
    // The fork's file never grows from a read.
    EXPECT_EQ(fork, FileBytes(rez));
  }
}

TEST_F(RezRead, ReadOnlyForksRefuseToCommit) {
  Bytes fork = BuildFork(SoundRezzes());
  CRezFmt rez;
  // The removal succeeds in memory, but committing is refused and the bytes stay as they were.
  ASSERT_EQ(0, OpenFork(rez, fork, /*readOnly=*/true));
  EXPECT_EQ(0, rez.RemoveResource(kSTRL, 128));
  EXPECT_EQ(fsAccessDenied, rez.Commit());
  EXPECT_EQ(fork, FileBytes(rez));
}

TEST_F(RezRead, ReopeningRereadsTheMapAndDropsTheCache) {
  CRezFmt rez;
  ASSERT_EQ(0, OpenFork(rez, BuildFork(SoundRezzes())));
  ZQHandle h = rez.GetResource(kSTRL, 128);
  ASSERT_NE(0u, h);
  EXPECT_EQ(0, rez.RemoveResource(kJPEG, 5));  // not committed: gone with the reopen
  // A null file reopens the fork already held. The uncommitted removal of 'JPEG' 5 is lost, and
  // all four references are back.
  ASSERT_EQ(0, rez.IByFile(nullptr, 0));
  EXPECT_EQ("JPEGDATA", StringOf(rez.GetResource(kJPEG, 5)));
  EXPECT_EQ(4, rez.NumRefs());
}

TEST_F(RezRead, BaseClassHasNoFork) {
  // The base class has no fork to read: lookups find nothing and committing is not implemented,
  // yet the charset still round-trips through SetSrcCharset and GetSrcCharset.
  CResFile base;
  EXPECT_EQ(0u, base.GetResource(kSTR, 1));
  EXPECT_EQ(-1, base.GetResourceSize(kSTR, 1));
  EXPECT_EQ(fsNotImplemented, base.Commit());
  EXPECT_EQ(0, base.IsChanged());
  EXPECT_EQ(0, base.SetSrcCharset(932));
  EXPECT_EQ(932, base.GetSrcCharset());
}

}  // namespace
