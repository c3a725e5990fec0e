// Changing resource forks and committing: new forks, byte-exact results of
// adding, removing, replacing, renaming, renumbering and retyping against
// forks built independently (forkbuilder.h), the 0xFFFFFF data limit, forks
// whose blocks have gaps or overlap, and a random sequence of changes checked
// against a model after every step.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "forkbuilder.h"
#include "rez/rezfmt.h"

using namespace rez_test;

namespace {

constexpr uint32_t kA = 0x41414141;  // 'AAAA'
constexpr uint32_t kB = 0x42424242;  // 'BBBB'

// Each test starts with an empty capture list and routes task reports into it, so a test can
// assert that nothing was reported; TearDown removes the reporter so later tests are not affected.
class RezCommit : public ::testing::Test {
 protected:
  void SetUp() override {
    Captured().clear();
    ZQTaskSetReporter(CaptureReport);
  }
  void TearDown() override { ZQTaskSetReporter(nullptr); }
};

// Three resources of one type, the middle one unnamed. With a 4-byte length word before each
// block, their data blocks sit at data offsets 0, 8 and 20, and the data area is 27 bytes long;
// several tests below rely on these numbers.
std::vector<Rez> Three() {
  return {
      {kA, 1, "a", "1111"},
      {kA, 2, nullptr, "22222222"},
      {kA, 3, "c", "333"},
  };
}

// Inserts `n` bytes at data offset `at` of a fork built by BuildFork: the
// blocks from there on move up, so the data area has a gap.
void InsertGap(Bytes& b, uint32_t at, size_t n) {
  const Layout l(b);
  // Each reference entry is 12 bytes, so the span from the reference list to the name list,
  // divided by 12, gives the count of references.
  const int numRefs = int((l.nameList - l.refList) / 12);
  for (int r = 0; r < numRefs; ++r) {
    // The word at +4 holds the attribute byte on top and the 24-bit data offset below. Only blocks
    // at or after `at` move, and adding n leaves the top byte alone as long as the offset stays
    // below 0xFFFFFF.
    const uint32_t word = Get32(b, l.ref(r) + 4);
    if ((word & 0xFFFFFF) >= at) Put32(b, l.ref(r) + 4, word + uint32_t(n));
  }
  // In forks from BuildFork the data area starts at byte 256. No reference points into the filler
  // bytes.
  b.insert(b.begin() + 256 + at, n, 0xEE);
  // The header's map offset (byte 4) and data length (byte 8) both grow by n, so the fork still
  // reads correctly.
  Put32(b, 4, Get32(b, 4) + uint32_t(n));
  Put32(b, 8, Get32(b, 8) + uint32_t(n));
}

TEST_F(RezCommit, StoredChangedAndDeletedBitsAreClearedOtherBitsKept) {
  // 0x02 (changed) and 0x80 (deleted) are in-memory marks: a file's copies
  // have no cached data or removal behind them, so they are cleared when the
  // map is read and never written. Every other attribute bit is kept.
  const std::vector<Rez> stored = {
      {kA, 1, "a", "1111", 0x02},
      {kA, 2, nullptr, "22222222", 0x80},
      {kA, 3, "c", "333", 0x82 | 0x21},
      {kB, 4, nullptr, "4", 0x5C},
  };
  const Bytes fork = BuildFork(stored);
  CRezFmt rez;
  ASSERT_EQ(0, OpenFork(rez, fork));
  EXPECT_EQ(0, rez.IsChanged());
  for (const Rez& r : stored) {
    SCOPED_TRACE(r.id);
    EXPECT_EQ(r.data, StringOf(rez.GetResource(r.type, r.id)));
  }
  // Nothing is pending: commit leaves the file as it was.
  EXPECT_EQ(0, rez.Commit());
  EXPECT_EQ(fork, FileBytes(rez));
  // A real change rewrites the map without the marks; no data moves.
  ASSERT_EQ(0, rez.AddResource(HandleOf(std::string("5")), tINT32(kB), 5, nullptr));
  EXPECT_EQ(1, rez.IsChanged());
  ASSERT_EQ(0, rez.Commit());
  EXPECT_EQ(0, rez.IsChanged());
  std::vector<Rez> want = stored;
  // Clearing 0x82 drops both marks at once. For example, 0x82|0x21 is expected back as 0x21, and
  // 0x5C comes back unchanged.
  for (Rez& r : want) r.attrs &= uint8_t(~0x82);
  want.push_back({kB, 5, nullptr, "5"});
  EXPECT_EQ(BuildFork(want), FileBytes(rez));
}

TEST_F(RezCommit, NewForkIsThe286ByteEmptyFork) {
  // In a shared, empty memory file.
  ZQHandle h = ZQNewHandle(0);
  CMemFile shared;
  ASSERT_EQ(0, shared.IByHandle(&h));
  {
    CRezFmt rez;
    ASSERT_EQ(0, rez.CreateSharedFile(&shared, 0, 0));
    EXPECT_EQ(&shared, rez.GetFile());
    EXPECT_EQ(0, rez.IsChanged());
    EXPECT_EQ(kRezSystemCharset, rez.GetSrcCharset());
  }
  EXPECT_EQ(EmptyForkBytes(), BytesOf(shared.GetHandle()));  // still the caller's

  // Over a file with other bytes in it, owned from then on.
  CFile* f = MemFileOf(Bytes(1000, 0x55));
  CRezFmt owner;
  // CreateFile takes over the file and nulls the caller's pointer. The 1000 bytes already in the
  // file are replaced by the empty fork.
  ASSERT_EQ(0, owner.CreateFile(&f, tINT32(ZQFourCC('r', 's', 'r', 'c')), tINT32(ZQFourCC('Z', 'Q', 'Z', 'Q'))));
  EXPECT_EQ(nullptr, f);
  EXPECT_EQ(EmptyForkBytes(), FileBytes(owner));

  // With no file to write to, both create calls fail with fsNotFound.
  CFile* none = nullptr;
  EXPECT_EQ(fsNotFound, owner.CreateFile(&none, 0, 0));
  EXPECT_EQ(fsNotFound, owner.CreateSharedFile(nullptr, 0, 0));
}

TEST_F(RezCommit, ThumbnailForkHoldsOneResourceWithAnEmptyName) {
  CFile* f = new CMemFile;
  ZQHandle h = ZQNewHandle(0);
  static_cast<CMemFile*>(f)->IByHandle(&h);
  CRezFmt rez;
  ASSERT_EQ(0, rez.CreateFile(&f, 0, 0));
  const std::string jpeg("\xFF\xD8\xFF\xE0 thumbnail \xFF\xD9", 16);
  // The name is an empty string, not null, and the expected fork is built with "" for it, not
  // nullptr.
  ASSERT_EQ(0, rez.AddResource(HandleOf(jpeg), kJPEG, 32765, PStr("").p()));
  ASSERT_EQ(0, rez.Commit());
  // CloseAndRetrieveHandle gives the handle to the test, which then disposes of it.
  ZQHandle fork = static_cast<CMemFile*>(rez.GetFile())->CloseAndRetrieveHandle();
  EXPECT_EQ(BuildFork({{kJPEG, 32765, "", jpeg}}), BytesOf(fork));
  ZQDispose(&fork);
}

TEST_F(RezCommit, TwoAddedResourcesOfANewType) {
  CRezFmt rez;
  ASSERT_EQ(0, OpenFork(rez, EmptyForkBytes()));
  ASSERT_EQ(0, rez.AddResource(HandleOf(std::string("first data")), kSTR, 5, PStr("One").p()));
  ASSERT_EQ(0, rez.AddResource(HandleOf(std::string("2nd")), kSTR, -3, nullptr));
  EXPECT_EQ(1, rez.IsChanged());
  ASSERT_EQ(0, rez.Commit());
  EXPECT_EQ(0, rez.IsChanged());

  const Bytes bytes = FileBytes(rez);
  EXPECT_EQ(BuildFork({{kSTR, 5, "One", "first data"}, {kSTR, -3, nullptr, "2nd"}}), bytes);
  const Layout at(bytes);
  EXPECT_EQ(1, at.numTypes);
  EXPECT_EQ(1, Get16(bytes, at.type(0) + 4));  // NResMinusOne
  EXPECT_EQ(5, int16_t(Get16(bytes, at.ref(0))));
  EXPECT_EQ(-3, int16_t(Get16(bytes, at.ref(1))));
  // The first block is at data offset 0. The second starts after that block's 4-byte length word
  // and the 10 bytes of "first data".
  EXPECT_EQ(0u, Get32(bytes, at.ref(0) + 4));
  EXPECT_EQ(4u + 10, Get32(bytes, at.ref(1) + 4));

  ASSERT_EQ(0, rez.IByFile(nullptr, 0));
  // After the reopen, the name "One" is found by asking for "one", so this lookup does not depend
  // on case.
  EXPECT_EQ("first data", StringOf(rez.GetNamedResource(kSTR, PStr("one").p())));
  EXPECT_EQ("2nd", StringOf(rez.GetResource(kSTR, -3)));
}

TEST_F(RezCommit, AddedResourcesJoinTheirTypesGroup) {
  CRezFmt rez;
  ASSERT_EQ(0, OpenFork(rez, EmptyForkBytes()));
  ASSERT_EQ(0, rez.AddResource(HandleOf(std::string("a1")), kA, 1, PStr("x").p()));
  ASSERT_EQ(0, rez.AddResource(HandleOf(std::string("b1")), kB, 1, PStr("y").p()));
  ASSERT_EQ(0, rez.AddResource(HandleOf(std::string("a2")), kA, 2, PStr("z").p()));
  ASSERT_EQ(0, rez.Commit());
  // References grouped A1 A2 B1; data in that order; names in the order added.
  EXPECT_EQ(BuildFork({{kA, 1, "x", "a1"}, {kB, 1, "y", "b1"}, {kA, 2, "z", "a2"}}),
            FileBytes(rez));
}

// Forty adds with ids 0..39. Every third (i%3==0) goes to kA and the rest to kB, every fourth is
// named, and data lengths cycle through 0..6. So kA 3 and kB 5 both exist when they are removed
// and renamed.
TEST_F(RezCommit, ABatchOfChangesWritesTheSameFork) {
  // The same changes, checked one by one or once at the end of a batch (and
  // batches nest): the same bytes, and nothing owed after the commit.
  auto Changes = [](CRezFmt& rez, bool batched) {
    if (batched) rez.BeginChanges();
    for (int i = 0; i < 40; ++i) {
      // A second BeginChanges halfway through nests one batch inside the other; the two EndChanges
      // below close both.
      if (batched && i == 20) rez.BeginChanges();
      const std::string data(size_t(i % 7), char('a' + i % 26));
      EXPECT_EQ(0, rez.AddResource(HandleOf(data), i % 3 == 0 ? kA : kB, i,
                                   i % 4 == 0 ? PStr(("n" + std::to_string(i)).c_str()).p() : nullptr));
    }
    EXPECT_EQ(0, rez.RemoveResource(kA, 3));
    EXPECT_EQ(0, rez.SetRezName(kB, 5, PStr("five").p()));
    if (batched) {
      EXPECT_EQ(0, rez.EndChanges());
      EXPECT_EQ(0, rez.EndChanges());
    }
  };
  CRezFmt one, batched, unended;
  for (CRezFmt* rez : {&one, &batched, &unended}) ASSERT_EQ(0, OpenFork(*rez, EmptyForkBytes()));
  Changes(one, false);
  Changes(batched, true);
  unended.BeginChanges();  // left open: the commit checks before writing
  Changes(unended, false);
  ASSERT_EQ(0, one.Commit());
  ASSERT_EQ(0, batched.Commit());
  ASSERT_EQ(0, unended.Commit());
  EXPECT_EQ(FileBytes(one), FileBytes(batched));
  EXPECT_EQ(FileBytes(one), FileBytes(unended));
  // The commit has settled the batch that was left open, so closing it now returns 0.
  EXPECT_EQ(0, unended.EndChanges());  // nothing owed any more
}

TEST_F(RezCommit, RemovingTheFirstOfThreeMovesTheOthersDown) {
  CRezFmt rez;
  const Bytes before = BuildFork(Three());
  ASSERT_EQ(0, OpenFork(rez, before));
  // Removing an id that is not there fails and changes nothing.
  EXPECT_EQ(ermResourceNotFound, rez.RemoveResource(kA, 9));
  ASSERT_EQ(0, rez.RemoveResource(kA, 1));
  EXPECT_EQ(0u, rez.GetResource(kA, 1));
  ASSERT_EQ(0, rez.Commit());
  const Bytes after = FileBytes(rez);
  EXPECT_EQ(BuildFork({Three()[1], Three()[2]}), after);
  // The data length drops by 8: the 4 bytes of "1111" plus its 4-byte length word.
  EXPECT_EQ(Get32(before, 8) - (4 + 4), Get32(after, 8));
  EXPECT_EQ(2, rez.NumRefs());
}

TEST_F(RezCommit, RemovingAllResourcesLeavesTheEmptyFork) {
  CRezFmt rez;
  ASSERT_EQ(0, OpenFork(rez, BuildFork(Three())));
  // The removals run in an order that differs from the stored order, and the result is still the
  // plain empty fork.
  for (int id : {2, 3, 1}) ASSERT_EQ(0, rez.RemoveResource(kA, id));
  ASSERT_EQ(0, rez.Commit());
  EXPECT_EQ(EmptyForkBytes(), FileBytes(rez));
}

TEST_F(RezCommit, AResourceAddedAndRemovedLeavesNoTrace) {
  const Bytes before = BuildFork(Three());
  struct Case {
    uint32_t type;
    const char* name;
  } cases[] = {{kA, "new"}, {kB, "new"}, {kB, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type == kA ? "existing type" : "new type") + (c.name ? " named" : " unnamed"));
    CRezFmt rez;
    ASSERT_EQ(0, OpenFork(rez, before));
    ASSERT_EQ(0, rez.AddResource(HandleOf(std::string("fresh")), c.type, 9,
                                 c.name ? PStr(c.name).p() : nullptr));
    ASSERT_EQ(0, rez.RemoveResource(c.type, 9));
    EXPECT_EQ(3, rez.NumRefs());
    ASSERT_EQ(0, rez.Commit());
    EXPECT_EQ(before, FileBytes(rez));
  }
}

// Only the longer data gets a different data order, {0,2,1}: the second resource's block now
// follows the third one's. The other cases keep the default order.
TEST_F(RezCommit, ReplacedDataIsWrittenInPlaceOrMovedToTheEnd) {
  struct Case {
    const char* what;
    std::string data;
    std::vector<int> dataOrder;
  } cases[] = {
      {"shorter: in place, later blocks move down", "2", {}},
      {"empty", "", {}},
      {"same size: in place", "abcdefgh", {}},
      {"longer: moved to the end", std::string(40, 'L'), {0, 2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CRezFmt rez;
    ASSERT_EQ(0, OpenFork(rez, BuildFork(Three())));
    ZQHandle h = rez.GetResource(kA, 2);
    // Copying into the handle that GetResource returned changes the cached data. ChangedResource
    // then marks that data to be written.
    ASSERT_EQ(memNoErr, ZQPtrToXHandle(c.data.data(), h, c.data.size()));
    ASSERT_EQ(0, rez.ChangedResource(kA, 2));
    ASSERT_EQ(0, rez.Commit());
    std::vector<Rez> expect = Three();
    expect[1].data = c.data;
    EXPECT_EQ(BuildFork(expect, c.dataOrder), FileBytes(rez));
    ASSERT_EQ(0, rez.IByFile(nullptr, 0));
    EXPECT_EQ(c.data, StringOf(rez.GetResource(kA, 2)));
  }
}

TEST_F(RezCommit, DetachingPendingDataLeavesItForTheCommit) {
  CRezFmt rez;
  ASSERT_EQ(0, OpenFork(rez, BuildFork(Three())));
  ZQHandle added = HandleOf(std::string("added"));
  ASSERT_EQ(0, rez.AddResource(added, kB, 1, nullptr));
  ZQHandle changed = rez.GetResource(kA, 2);
  ASSERT_EQ(memNoErr, ZQPtrToXHandle("new", changed, 3));
  ASSERT_EQ(0, rez.ChangedResource(kA, 2));
  // For both the added resource and the changed one, a detached copy is a separate handle, which
  // the caller then disposes of.
  for (auto key : {std::make_pair(kB, 1), std::make_pair(kA, 2)}) {
    ZQHandle copy = rez.GetDetachedResource(key.first, key.second);
    EXPECT_NE(0u, copy);
    EXPECT_NE(copy, rez.GetResource(key.first, key.second));
    ZQDispose(&copy);
  }
  // The handle passed to AddResource is still the one the fork holds, so the commit writes "added"
  // from it.
  EXPECT_EQ(added, rez.GetResource(kB, 1));
  ASSERT_EQ(0, rez.Commit());
  ASSERT_EQ(0, rez.IByFile(nullptr, 0));
  EXPECT_EQ("added", StringOf(rez.GetResource(kB, 1)));
  EXPECT_EQ("new", StringOf(rez.GetResource(kA, 2)));
}

TEST_F(RezCommit, ChangedResourceLoadsTheDataFirst) {
  CRezFmt rez;
  ASSERT_EQ(0, OpenFork(rez, BuildFork(Three())));
  // ChangedResource fails on a missing id. On resource 3, whose data has not been read yet, it
  // succeeds and marks the fork changed. The commit then writes back the very same bytes, which
  // shows the data was loaded first.
  EXPECT_EQ(ermResourceNotFound, rez.ChangedResource(kA, 7));
  ASSERT_EQ(0, rez.ChangedResource(kA, 3));
  EXPECT_EQ(1, rez.IsChanged());
  ASSERT_EQ(0, rez.Commit());
  EXPECT_EQ(BuildFork(Three()), FileBytes(rez));
}

// Each case changes one resource of Three(), commits, compares the bytes, then reopens and checks
// every data block and name. A retyped reference goes to the end of its new type's group, even
// when it is retyped to the same type. The data orders given for retypes match the original block
// order.
TEST_F(RezCommit, RenamesRenumbersAndRetypesSurviveCommitAndReopen) {
  const std::vector<Rez> three = Three();
  struct Case {
    const char* what;
    std::function<tRezErr(CRezFmt&)> change;
    std::vector<Rez> expect;
    std::vector<int> dataOrder, nameOrder;
  } cases[] = {
      {"name an unnamed resource", [](CRezFmt& r) { return r.SetRezName(kA, 2, PStr("Two").p()); },
       {three[0], {kA, 2, "Two", three[1].data}, three[2]}, {}, {0, 2, 1}},
      {"rename", [](CRezFmt& r) { return r.SetRezName(kA, 1, PStr("Alpha").p()); },
       {{kA, 1, "Alpha", three[0].data}, three[1], three[2]}, {}, {2, 0}},
      {"empty name removes it", [](CRezFmt& r) { return r.SetRezName(kA, 1, PStr("").p()); },
       {{kA, 1, nullptr, three[0].data}, three[1], three[2]}, {}, {}},
      {"null name removes it", [](CRezFmt& r) { return r.SetRezName(kA, 3, nullptr); },
       {three[0], three[1], {kA, 3, nullptr, three[2].data}}, {}, {}},
      {"renumber", [](CRezFmt& r) { return r.SetRezID(kA, 3, -30); },
       {three[0], three[1], {kA, -30, "c", three[2].data}}, {}, {}},
      {"retype an unnamed resource", [](CRezFmt& r) { return r.SetRezType(kA, 2, kB); },
       {three[0], three[2], {kB, 2, nullptr, three[1].data}}, {0, 2, 1}, {}},
      {"retype a named resource", [](CRezFmt& r) { return r.SetRezType(kA, 1, kB); },
       {three[1], three[2], {kB, 1, "a", three[0].data}}, {2, 0, 1}, {}},
      {"retype to its own type moves it last", [](CRezFmt& r) { return r.SetRezType(kA, 1, kA); },
       {three[1], three[2], three[0]}, {2, 0, 1}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CRezFmt rez;
    ASSERT_EQ(0, OpenFork(rez, BuildFork(three)));
    ASSERT_EQ(0, c.change(rez));
    ASSERT_EQ(0, rez.Commit());
    EXPECT_EQ(BuildFork(c.expect, c.dataOrder, c.nameOrder), FileBytes(rez));
    ASSERT_EQ(0, rez.IByFile(nullptr, 0));
    for (const Rez& r : c.expect) {
      EXPECT_EQ(r.data, StringOf(rez.GetResource(r.type, r.id)));
      unsigned char name[256];
      ASSERT_EQ(0, rez.GetRezName(r.type, r.id, name));
      // A resource without a name reads back as "". Here a missing name and an empty one look the
      // same, as the empty-name cases show.
      EXPECT_EQ(r.name ? r.name : "", FromPStr(name));
    }
  }
}

TEST_F(RezCommit, ChangesRefuseBadArguments) {
  CRezFmt rez;
  // Before any fork is open, changes fail with fsNotOpen and Commit fails with fsNotFound.
  EXPECT_EQ(fsNotOpen, rez.AddResource(0, kA, 1, nullptr));
  EXPECT_EQ(fsNotFound, rez.Commit());
  ASSERT_EQ(0, OpenFork(rez, BuildFork(Three())));
  // The ids 40000 and -40000 lie outside int16_t, so the calls are refused with fsProgramError.
  EXPECT_EQ(fsProgramError, rez.AddResource(0, kA, 40000, nullptr));
  EXPECT_EQ(fsProgramError, rez.SetRezID(kA, 1, -40000));
  EXPECT_EQ(ermResourceNotFound, rez.SetRezID(kA, 8, 9));
  EXPECT_EQ(ermResourceNotFound, rez.SetRezName(kB, 1, nullptr));
  EXPECT_EQ(ermResourceNotFound, rez.SetRezType(kB, 1, kA));
  // None of the refused calls marked the fork changed.
  EXPECT_EQ(0, rez.IsChanged());

  // A null handle gives a resource with no bytes.
  ASSERT_EQ(0, rez.AddResource(0, kB, 1, nullptr));
  // ChangedResource also accepts a resource that was just added and is still waiting for the
  // commit.
  EXPECT_EQ(0, rez.ChangedResource(kB, 1));  // pending already
  ASSERT_EQ(0, rez.Commit());
  ASSERT_EQ(0, rez.IByFile(nullptr, 0));
  EXPECT_EQ(0, rez.GetResourceSize(kB, 1));
}

TEST_F(RezCommit, SetSrcCharsetStoresTheCharsetResource) {
  CRezFmt rez;
  ASSERT_EQ(0, OpenFork(rez, BuildFork(Three())));
  // No Commit follows, yet the file bytes already hold the new resource, so setting the charset
  // writes it at once.
  ASSERT_EQ(0, rez.SetSrcCharset(1252));
  std::vector<Rez> expect = Three();
  expect.push_back({kZQcs, 0, nullptr, "\x04\xE4"});
  EXPECT_EQ(BuildFork(expect), FileBytes(rez));

  ASSERT_EQ(0, rez.SetSrcCharset(932));  // the same resource, changed in place
  expect.back().data = "\x03\xA4";
  EXPECT_EQ(BuildFork(expect), FileBytes(rez));

  // The legacy charset is stored as id 1 of the same type. While the fork stays open it is the one
  // GetSrcCharset reports, but after the reopen the value from id 0, 932, is reported.
  ASSERT_EQ(0, rez.SetLegacyCharset(10000));
  expect.push_back({kZQcs, 1, nullptr, "\x27\x10"});
  EXPECT_EQ(BuildFork(expect), FileBytes(rez));
  EXPECT_EQ(10000, rez.GetSrcCharset());

  ASSERT_EQ(0, rez.IByFile(nullptr, 0));
  EXPECT_EQ(932, rez.GetSrcCharset());
}

TEST_F(RezCommit, AnUnchangedForkIsLeftUntouched) {
  // Loading and committing without a change writes nothing, not even a
  // trace at the default report level.
  const Bytes fork = BuildFork(Three());
  CRezFmt rez;
  ASSERT_EQ(0, OpenFork(rez, fork));
  // Reading a resource loads its data but does not count as a change. The capture list is cleared
  // after the load so that only the commit's reports are checked.
  rez.GetResource(kA, 2);
  Captured().clear();
  ASSERT_EQ(0, rez.Commit());
  EXPECT_EQ(fork, FileBytes(rez));
  EXPECT_TRUE(Captured().empty());
}

TEST_F(RezCommit, GapsBetweenBlocksAreClosed) {
  Bytes fork = BuildFork(Three());
  // The order matters. The gap at 8 first moves the second and third blocks from 8 and 20 to 15
  // and 27. The gap at 0 then moves all three blocks up by 3, to 3, 18 and 30, which leaves a
  // 37-byte data area.
  InsertGap(fork, 8, 7);   // between the first and second block
  InsertGap(fork, 0, 3);   // before the first block
  CRezFmt rez;
  ASSERT_EQ(0, OpenFork(rez, fork));
  // The read goes through the shifted offsets.
  EXPECT_EQ("22222222", StringOf(rez.GetResource(kA, 2)));
  ASSERT_EQ(0, rez.SetRezName(kA, 2, PStr("two").p()));
  ASSERT_EQ(0, rez.Commit());
  std::vector<Rez> expect = Three();
  expect[1].name = "two";
  // The expected fork uses the default data order with no gaps, so the commit closed both gaps.
  // Only the name list changes.
  EXPECT_EQ(BuildFork(expect, {}, {0, 2, 1}), FileBytes(rez));
}

TEST_F(RezCommit, UnsafeLayoutsAreRefusedBeforeAnythingIsWritten) {
  const Bytes sound = BuildFork(Three());
  const Layout at(sound);
  // In Three() the blocks start at 0, 8 and 20 and the data area is 27 bytes. Pointing the third
  // reference at 8 makes it share the second block. A length of 6 at offset 0 ends the first block
  // at 10, past the next block's start at 8. A length of 4 on the third block ends it at 28, one
  // byte past the data area.
  const std::pair<const char*, std::function<void(Bytes&)>> cases[] = {
      {"two references on one block", [&](Bytes& b) { Put32(b, at.ref(2) + 4, 8); }},
      {"a length running into the next block", [&](Bytes& b) { Put32(b, 256, 6); }},
      {"a block past the data area", [&](Bytes& b) { Put32(b, 256 + 20, 4); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    Bytes fork = sound;
    c.second(fork);
    CRezFmt rez;
    ASSERT_EQ(0, OpenFork(rez, fork));
    // A removal and an add give the commit data to move and write, so the layout check has
    // something to stop.
    ASSERT_EQ(0, rez.RemoveResource(kA, 1));
    ASSERT_EQ(0, rez.AddResource(HandleOf(std::string("new")), kB, 1, nullptr));
    EXPECT_EQ(ermRezFileCorrupt, rez.Commit());
    // The file is byte for byte as it was opened, so the refusal came before any write.
    EXPECT_EQ(fork, FileBytes(rez));
  }

  // A data area inside the header: its one (empty) block's length word is
  // the header's ResMapLen, 0. Readable, but the header written last would
  // land on the data.
  Bytes inside = BuildFork({{kA, 1, nullptr, ""}});
  // A data offset of 12 with a data length of 4 makes the data area exactly header bytes 12 to 15,
  // the ResMapLen word that is zeroed below. The map offset at byte 4 stays as built.
  Put32(inside, 0, 12);
  Put32(inside, 8, 4);
  Put32(inside, 12, 0);
  CRezFmt rez;
  ASSERT_EQ(0, OpenFork(rez, inside));
  EXPECT_EQ("", StringOf(rez.GetResource(kA, 1)));
  ASSERT_EQ(0, rez.AddResource(HandleOf(std::string("new")), kB, 1, nullptr));
  EXPECT_EQ(ermRezFileCorrupt, rez.Commit());
  EXPECT_EQ(inside, FileBytes(rez));
}

// The data area ends near 0xFFFFFF: one block of `firstLen` bytes from data
// offset 0, so the next block would start at 4 + firstLen. Built straight in
// a handle (about 17 MB) to keep the test's memory low.
ZQHandle ForkWithBigBlock(uint32_t firstLen) {
  // The 4 extra bytes are the block's length word.
  const size_t dataLen = 4 + size_t(firstLen);
  const size_t mapOffset = 256 + dataLen;
  // The map holds a 30-byte head (header copy, reserved words, the two list offsets and the type
  // count), one 8-byte type entry and one 12-byte reference.
  const size_t mapLen = 30 + 8 + 12;
  ZQHandle h = ZQNewHandleClr(mapOffset + mapLen);
  unsigned char* p = static_cast<unsigned char*>(ZQLock(h));
  Bytes head(16);
  // The header gives data at 256, the map right after the data, and both lengths.
  Put32(head, 0, 256);
  Put32(head, 4, uint32_t(mapOffset));
  Put32(head, 8, uint32_t(dataLen));
  Put32(head, 12, uint32_t(mapLen));
  std::copy(head.begin(), head.end(), p);
  Bytes word(4);
  Put32(word, 0, firstLen);
  std::copy(word.begin(), word.end(), p + 256);
  Bytes map(mapLen, 0);
  std::copy(head.begin(), head.end(), map.begin());
  // The type list starts at map offset 28. The name list offset equals the map length, so the name
  // list is empty.
  Put16(map, 24, 28);
  Put16(map, 26, uint16_t(mapLen));
  // Both counts are stored minus one, so 0 here means one type, and at 34 one reference.
  Put16(map, 28, 0);
  Put32(map, 30, kA);
  Put16(map, 34, 0);
  // The reference list starts 10 bytes into the type list, after the 2-byte count and the 8-byte
  // entry, which is map byte 38.
  Put16(map, 36, 2 + 8);
  Put16(map, 38, 1);       // ID 1
  Put16(map, 40, 0xFFFF);  // no name
  Put32(map, 42, 0);       // data offset 0
  std::copy(map.begin(), map.end(), p + mapOffset);
  ZQUnLock(h);
  return h;
}

TEST_F(RezCommit, DataStartingAtOrBeyond0xFFFFFFIsNotWritten) {
  struct Case {
    uint32_t firstLen;
    bool secondWritten;  // the first added resource fits
  } cases[] = {
      {0xFFFFFA, true},   // the next block starts at 0xFFFFFE
      {0xFFFFFB, false},  // ... at 0xFFFFFF
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firstLen);
    CFile* f = new CMemFile;
    ZQHandle h = ForkWithBigBlock(c.firstLen);
    static_cast<CMemFile*>(f)->IByHandle(&h);
    CRezFmt rez;
    // IByFile takes over the file passed through &f.
    ASSERT_EQ(0, rez.IByFile(&f, 0));
    ASSERT_EQ(0, rez.AddResource(HandleOf(std::string("fits")), kA, 2, nullptr));
    ASSERT_EQ(0, rez.AddResource(HandleOf(std::string("late")), kA, 3, nullptr));
    EXPECT_EQ(ermRezTooLarge, rez.Commit());
    // Only what starts below 0xFFFFFF was written: the data area ends there.
    Bytes head(16);
    size_t n = head.size();
    ZQHandle fork = static_cast<CMemFile*>(rez.GetFile())->GetHandle();
    // Only the 16-byte header is copied out of the handle of about 17 MB.
    ASSERT_EQ(memNoErr, ZQHandleToPtr(fork, head.data(), &n));
    EXPECT_EQ(c.secondWritten ? 0xFFFFFEu + 4 + 4 : 0xFFFFFFu, Get32(head, 8));
    EXPECT_EQ(1, rez.IsChanged());                              // still pending
    EXPECT_EQ("late", StringOf(rez.GetResource(kA, 3)));        // and still in memory
    tINT32 offset, size;
    if (c.secondWritten) {
      ASSERT_EQ(0, rez.GetRezFileInfo(kA, 2, nullptr, &offset, &size));
      // This is a file offset: 256 for the start of the data area, plus the block's offset, plus
      // its 4-byte length word.
      EXPECT_EQ(256 + 0xFFFFFE + 4, offset);
      EXPECT_EQ(4, size);
    }
    // The resource that was not written has no place in the file, and asking for its position
    // gives ermRezFileCorrupt.
    EXPECT_EQ(ermRezFileCorrupt, rez.GetRezFileInfo(kA, 3, nullptr, &offset, &size));

    // Reopening drops what was pending. The map on file still has all three references. Resource 3
    // gives no handle, resource 2 holds data only if it was written, and resource 1 keeps its
    // firstLen bytes.
    ASSERT_EQ(0, rez.IByFile(nullptr, 0));
    EXPECT_EQ(3, rez.NumRefs());
    EXPECT_EQ(0u, rez.GetResource(kA, 3));
    EXPECT_EQ(c.secondWritten ? "fits" : "", StringOf(rez.GetResource(kA, 2)));
    EXPECT_EQ(tINT64(c.firstLen), rez.GetResourceSize(kA, 1));
  }
}

TEST_F(RezCommit, TheNameListCannotOutgrowItsOffsets) {
  CRezFmt rez;
  ASSERT_EQ(0, OpenFork(rez, EmptyForkBytes()));
  const std::string longName(255, 'n');
  int id = 0;
  tRezErr err = 0;
  // Each name entry is a length byte plus 255 bytes, 256 bytes in all.
  for (; id < 200 && err == 0; ++id)
    err = rez.AddResource(0, kA, id, PStr(longName.c_str()).p());
  // 128 entries of 256 bytes start below 32768; the next would not.
  EXPECT_EQ(ermRezTooLarge, err);
  // The loop also increments id after the call that fails. The 129th add (id 128) fails, id
  // becomes 129, and 128 resources were added.
  EXPECT_EQ(128, id - 1);
  EXPECT_EQ(128, rez.NumRefs());
  // Naming an unnamed resource needs room at the end too.
  ASSERT_EQ(0, rez.AddResource(0, kB, 1, nullptr));
  // Naming kB 1 would need a new entry starting at 32768, one past what the offsets can hold.
  EXPECT_EQ(ermRezTooLarge, rez.SetRezName(kB, 1, PStr("x").p()));
  // Renaming a named one frees its entry first.
  EXPECT_EQ(0, rez.SetRezName(kA, 0, PStr("renamed").p()));
  ASSERT_EQ(0, rez.Commit());
  ASSERT_EQ(0, rez.IByFile(nullptr, 0));
  // The 128 named resources plus the unnamed kB 1 make 129.
  EXPECT_EQ(129, rez.NumRefs());
}

// ---- A random walk against a model -----------------------------------------------------

typedef std::pair<uint32_t, int16_t> Key;
struct Value {
  std::string name;  // "" also for no name
  std::string data;
};
// The map orders keys by type and then id. Removals, renumbers and retypes move or drop entries
// here exactly as they do in the fork.
typedef std::map<Key, Value> Model;

// Enumerated types and keys must equal the model's as sets, and each model entry's data and name
// must read back equal. The callbacks fill sets through their void* argument and return erContinue
// so the enumeration runs to the end.
void ExpectForkMatches(CRezFmt& rez, const Model& model, const std::string& where) {
  SCOPED_TRACE(where);
  std::set<uint32_t> types;
  rez.EnumTypes([](tINT32 t, void* u) {
    static_cast<std::set<uint32_t>*>(u)->insert(uint32_t(t));
    return int(erContinue);
  }, &types);
  std::set<uint32_t> modelTypes;
  for (const auto& kv : model) modelTypes.insert(kv.first.first);
  EXPECT_EQ(modelTypes, types);

  std::set<Key> keys;
  for (uint32_t t : types) {
    // The pair carries the current type next to the shared set, though the callback takes the type
    // from its own argument.
    std::pair<uint32_t, std::set<Key>*> ctx(t, &keys);
    rez.EnumResources(tINT32(t), [](tINT32 type, int id, unsigned char*, tZQCharset, void* u) {
      static_cast<std::pair<uint32_t, std::set<Key>*>*>(u)->second->insert(Key(uint32_t(type), int16_t(id)));
      return int(erContinue);
    }, &ctx);
  }
  std::set<Key> modelKeys;
  for (const auto& kv : model) modelKeys.insert(kv.first);
  EXPECT_EQ(modelKeys, keys);

  for (const auto& kv : model) {
    EXPECT_EQ(kv.second.data, StringOf(rez.GetResource(tINT32(kv.first.first), kv.first.second)));
    unsigned char name[256];
    EXPECT_EQ(0, rez.GetRezName(tINT32(kv.first.first), kv.first.second, name));
    EXPECT_EQ(kv.second.name, FromPStr(name));
  }
}

// A committed fork is compact: blocks from data offset 0 without gaps, the
// map right after the data, the file ending with the map.
void ExpectCompact(const Bytes& b) {
  const Layout l(b);
  const uint32_t dataLen = Get32(b, 8);
  EXPECT_EQ(256u, l.dataOffset);
  EXPECT_EQ(256u + dataLen, l.mapOffset);
  EXPECT_EQ(l.mapOffset + Get32(b, 12), b.size());
  std::vector<std::pair<uint32_t, uint32_t>> blocks;  // offset, length
  // For each 12-byte reference, the low 24 bits of the word at +4 are the block offset, and the
  // block's length word is at 256 plus that offset.
  for (size_t r = l.refList; r < l.nameList; r += 12) {
    const uint32_t off = Get32(b, r + 4) & 0xFFFFFF;
    blocks.emplace_back(off, Get32(b, 256 + off));
  }
  // After sorting by offset, each block must start where the previous one ended (offset + 4 +
  // length). Any gap or overlap shows up as a mismatch, and the last end must equal the header's
  // data length.
  std::sort(blocks.begin(), blocks.end());
  uint32_t next = 0;
  for (const auto& blk : blocks) {
    EXPECT_EQ(next, blk.first);
    next = blk.first + 4 + blk.second;
  }
  EXPECT_EQ(dataLen, next);
}

std::string RandomBytes(std::mt19937& rng, size_t maxLen) {
  // The length is drawn uniformly from 0 through maxLen inclusive.
  std::string s(rng() % (maxLen + 1), '\0');
  for (char& c : s) c = char(rng());
  return s;
}

TEST_F(RezCommit, RandomChangesMatchAModel) {
  const uint32_t typeCodes[] = {kA, kB, kSTR};
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    // A fixed seed makes each sequence repeatable, so a failure can be replayed from the seed and
    // step in `where`.
    std::mt19937 rng(seed);
    CRezFmt rez;
    ASSERT_EQ(0, OpenFork(rez, EmptyForkBytes()));
    // `committed` is the model as of the last commit. The discard case restores it after reopening
    // the file.
    Model model, committed;
    // pickKey picks a uniformly random existing key. It returns false on an empty model, and the
    // change cases then skip the step.
    auto pickKey = [&](Key* k) {
      if (model.empty()) return false;
      auto it = model.begin();
      std::advance(it, rng() % model.size());
      *k = it->first;
      return true;
    };
    // One draw in four gives "", one gives 1 to 20 copies of one letter, and half give "n" plus a
    // number below 1000, so names can repeat across resources.
    auto randomName = [&]() -> std::string {
      switch (rng() % 4) {
        case 0: return "";
        case 1: return std::string(1 + rng() % 20, char('a' + rng() % 26));
        default: return "n" + std::to_string(rng() % 1000);
      }
    };
    for (int step = 0; step < 300; ++step) {
      const std::string where = "seed " + std::to_string(seed) + " step " + std::to_string(step);
      Key k;
      // Two draws in ten add. Remove, rename, renumber, retype, new data, commit, commit with
      // reopen, and discard each take one.
      switch (rng() % 10) {
        case 0:
        case 1: {  // add
          // Ids fall in -10..29. A key already present skips the step, because the model holds one
          // value per key.
          Key nk(typeCodes[rng() % 3], int16_t(int(rng() % 40) - 10));
          if (model.count(nk)) break;
          const std::string data = RandomBytes(rng, rng() % 8 == 0 ? 3000 : 40);
          // Kind 0 passes a null name and kind 1 an empty one. The model records both as "".
          const int nameKind = rng() % 3;  // no name, empty name, a name
          const std::string name = nameKind == 2 ? randomName() : "";
          ASSERT_EQ(0, rez.AddResource(HandleOf(data), tINT32(nk.first), nk.second,
                                       nameKind == 0 ? nullptr : PStr(name.c_str()).p()))
              << where;
          model[nk] = {name, data};
          break;
        }
        case 2:  // remove
          if (!pickKey(&k)) break;
          ASSERT_EQ(0, rez.RemoveResource(tINT32(k.first), k.second)) << where;
          model.erase(k);
          break;
        case 3: {  // rename
          if (!pickKey(&k)) break;
          const std::string name = randomName();
          ASSERT_EQ(0, rez.SetRezName(tINT32(k.first), k.second, PStr(name.c_str()).p())) << where;
          model[k].name = name;
          break;
        }
        case 4: {  // renumber
          if (!pickKey(&k)) break;
          Key nk(k.first, int16_t(int(rng() % 40) - 10));
          if (model.count(nk)) break;
          ASSERT_EQ(0, rez.SetRezID(tINT32(k.first), k.second, nk.second)) << where;
          // The value is copied to the new key before the old key is erased.
          model[nk] = model[k];
          model.erase(k);
          break;
        }
        case 5: {  // retype
          if (!pickKey(&k)) break;
          Key nk(typeCodes[rng() % 3], k.second);
          if (model.count(nk)) break;
          ASSERT_EQ(0, rez.SetRezType(tINT32(k.first), k.second, tINT32(nk.first))) << where;
          model[nk] = model[k];
          model.erase(k);
          break;
        }
        case 6: {  // new data
          if (!pickKey(&k)) break;
          const std::string data = RandomBytes(rng, rng() % 4 == 0 ? 200 : 20);
          ZQHandle h = rez.GetResource(tINT32(k.first), k.second);
          ASSERT_NE(0u, h) << where;
          ASSERT_EQ(memNoErr, ZQPtrToXHandle(data.data(), h, data.size()));
          ASSERT_EQ(0, rez.ChangedResource(tINT32(k.first), k.second)) << where;
          model[k].data = data;
          break;
        }
        case 7:  // commit
          ASSERT_EQ(0, rez.Commit()) << where;
          committed = model;
          ExpectCompact(FileBytes(rez));
          break;
        case 8:  // commit and reopen
          ASSERT_EQ(0, rez.Commit()) << where;
          committed = model;
          ASSERT_EQ(0, rez.IByFile(nullptr, 0)) << where;
          ExpectCompact(FileBytes(rez));
          break;
        case 9:  // throw away what is not committed, now and then
          // Discarding happens on only a third of its draws, so pending changes usually build up
          // across several steps.
          if (rng() % 3 != 0) break;
          ASSERT_EQ(0, rez.IByFile(nullptr, 0)) << where;
          model = committed;
          break;
      }
      // The integrity check runs after every step. The full comparison runs every tenth step and
      // on the last one to keep the run short.
      ASSERT_EQ(0, rez.CheckIntegrity()) << where;
      if (step % 10 == 0 || step == 299) ExpectForkMatches(rez, model, where);
      // The run stops at the first failure, so one fault does not cause hundreds of follow-on
      // failures.
      if (HasFailure()) return;
    }
    // A final commit and reopen shows that the last state reaches the file.
    ASSERT_EQ(0, rez.Commit());
    ASSERT_EQ(0, rez.IByFile(nullptr, 0));
    ExpectForkMatches(rez, model, "final");
  }
  // No report was captured during any seed.
  EXPECT_TRUE(Captured().empty());  // no integrity fault on the way
}

// ---- Seeds for the fuzz target ----------------------------------------------------------

// Writes a few small forks into $REZ_FUZZ_CORPUS (fuzz/corpus/rezfmt_fuzz).
TEST(RezFuzzSeeds, WriteWhenAsked) {
  const char* dir = std::getenv("REZ_FUZZ_CORPUS");
  // Without the variable the test is skipped, so normal runs write no files.
  if (dir == nullptr) GTEST_SKIP() << "set REZ_FUZZ_CORPUS to write the seeds";
  std::vector<Rez> mixed = Three();
  // The data contains zero bytes, so its length is given explicitly.
  mixed.push_back({kB, -5, "Bee", std::string("\x00\x01\x02", 3)});
  mixed.push_back({kZQcs, 0, nullptr, "\x04\xE4"});
  const std::pair<const char*, Bytes> seeds[] = {
      {"empty", EmptyForkBytes()},
      {"three", BuildFork(Three())},
      {"mixed", BuildFork(mixed, {4, 0, 2, 1, 3})},
      {"thumbnail", BuildFork({{kJPEG, 32765, "", "\xFF\xD8\xFF\xD9"}})},
  };
  for (const auto& s : seeds) {
    const std::string path = std::string(dir) + "/seed-" + s.first;
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, f) << path;
    std::fwrite(s.second.data(), 1, s.second.size(), f);
    std::fclose(f);
  }
}

}  // namespace
