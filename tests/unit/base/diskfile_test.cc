// CDiskFile: locating, opening, reads through the shared chunk cache
// (compared byte for byte with the file), writes that keep the cache up to
// date, the cache limit and momentum, and the search places under a
// temporary home folder and temporary roots.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <ftw.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/diskfile.h"
#include "base/report.h"
#include "base/zqmisc.h"

namespace {

// The tests also write 65536 and 131072 as chunk offsets, so they assume this size is 65536.
constexpr int kChunk = CDiskFile::kChunkSize;

// Deterministic bytes: the same seed always gives the same string, so a test can rebuild the
// expected content after writing it. Each byte is the low 8 bits of one mt19937 draw.
std::string Pattern(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = char(rng());
  return s;
}

// ASSERT here only returns from this helper, not from the calling test. The empty case skips
// fwrite because fwrite of size 0 returns 0, which would fail the ASSERT_EQ against 1.
void WriteFile(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(nullptr, f) << path;
  if (!bytes.empty()) {
    ASSERT_EQ(1u, std::fwrite(bytes.data(), bytes.size(), 1, f));
  }
  std::fclose(f);
}

std::string ReadFile(const std::string& path) {
  std::string out;
  FILE* f = std::fopen(path.c_str(), "rb");
  // A marker rather than an empty string, so that a file that could not be opened never compares
  // equal to an empty file.
  if (f == nullptr) return "<missing>";
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}

// Works like mkdir -p: it calls mkdir on every prefix that ends before a '/' and on the full path,
// ignoring errors such as "already exists". Starting at 1 skips the root slash; "/a/b" makes "/a",
// then "/a/b".
void MakeDirs(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i)
    if (i == path.size() || path[i] == '/') mkdir(path.substr(0, i).c_str(), 0777);
}

// Sets or clears FS_IMMUTABLE_FL through the ioctl pair and returns false if the file cannot be
// opened or the filesystem or privileges refuse either call. Tests use it when running as root,
// where chmod alone cannot stop a write.
bool SetImmutable(const std::string& path, bool on) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  close(fd);
  return ok;
}

// An nftw callback. The immutable flag is cleared first, because remove fails on an immutable
// file. FTW_DEPTH in TearDown visits children before their directory, so each directory is empty
// when it is removed. A nonzero result stops the walk.
int RemoveEntry(const char* path, const struct stat* st, int, struct FTW*) {
  if (S_ISREG(st->st_mode)) SetImmutable(path, false);
  return remove(path);
}

// Everything the reporter printed since the last clear. SetUp and the per-row loops clear it.
std::string gReports;
// Installed with ZQTaskSetReporter. vsnprintf truncates any line longer than 2047 characters.
void CaptureReport(const char* format, va_list args) {
  char line[2048];
  vsnprintf(line, sizeof line, format, args);
  gReports += line;
}

// A temporary folder of the test's own, removed afterwards; the cache at
// its usual limit.
class DiskFileTest : public ::testing::Test {
 protected:
  // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array. The cache
  // limit is a process-wide setting, so each test starts from 1024 whatever the previous test
  // left.
  void SetUp() override {
    char tmpl[] = "/tmp/clib-diskfile-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    dir_ = tmpl;
    CDiskFile::SetCacheLimit(1024);
    gReports.clear();
  }
  // Undoes the shared state in the order it is set: the reporter, the cache limit, then the whole
  // temporary tree.
  void TearDown() override {
    ZQTaskSetReporter(nullptr);
    CDiskFile::SetCacheLimit(1024);
    nftw(dir_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  // A disk file located at dir_/name and opened with `access`.
  std::unique_ptr<CDiskFile> OpenFile(const std::string& name, tAccessBits access = fsRead) {
    // Uses EXPECT rather than ASSERT because fatal assertions only compile in functions returning
    // void. On failure the object is still returned, and the test's later checks fail instead.
    std::unique_ptr<CDiskFile> f(new CDiskFile);
    EXPECT_EQ(fsOK, f->IByPath(dir_.c_str()));
    EXPECT_EQ(fsOK, f->ILastComponent(name.c_str(), 0));
    EXPECT_EQ(fsOK, f->Open(access, fsDenyNone)) << name;
    return f;
  }

  std::string dir_;
};

// ---- Reads through the cache --------------------------------------------------

TEST_F(DiskFileTest, ReadAcrossTwoChunks) {
  // 100 bytes at 65500 cover 65500 to 65599. That is 36 bytes from the chunk at 0 and 64 from the
  // chunk at 65536, so exactly two chunks get cached. fsSeekNoUpdate leaves the position at 0.
  const std::string data = Pattern(200000, 1);
  WriteFile(Path("f"), data);
  auto f = OpenFile("f");
  char buf[100];
  int len = 100;
  ASSERT_EQ(fsOK, f->ReadAt64(buf, &len, 65500, fsSeekNoUpdate));
  EXPECT_EQ(100, len);
  EXPECT_EQ(data.substr(65500, 100), std::string(buf, 100));
  EXPECT_TRUE(f->IsChunkCached(0));
  EXPECT_TRUE(f->IsChunkCached(65536));
  EXPECT_FALSE(f->IsChunkCached(131072));
  EXPECT_EQ(2, f->CachedChunkCount());
  EXPECT_EQ(0, f->Sense64());
}

TEST_F(DiskFileTest, ReadsStopAtTheEndOfTheFile) {
  // One row per read: the file size, where and how much to read, and the length and code that must
  // come back. For example, 1000 bytes at 65536 of a 65600-byte file give 64 bytes and fsEOFRead.
  // A zero-length read is fsOK even far past the end.
  struct Case {
    int fileSize;
    tINT64 offset;
    int len;
    int wantLen;
    int wantError;
  } cases[] = {
      {65600, 65536, 1000, 64, fsEOFRead},
      {65600, 65600, 10, 0, fsEOFRead},
      {65600, 70000, 10, 0, fsEOFRead},
      {65600, 0, 65600, 65600, fsOK},
      {131072, 131062, 20, 10, fsEOFRead},  // the file ends on a chunk boundary
      {131072, 0, 131072, 131072, fsOK},
      {131072, 131072, 1, 0, fsEOFRead},
      {0, 0, 1, 0, fsEOFRead},
      {100, 0, 0, 0, fsOK},
      {100, 1000000, 0, 0, fsOK},
  };
  // Each row gets its own file name, so no row reads chunks cached by an earlier row.
  int i = 0;
  for (const Case& c : cases) {
    // The row index comes from pointer arithmetic, so the trace stays right even if rows are
    // reordered.
    SCOPED_TRACE(::testing::Message() << "cases row " << (&c - &cases[0]));
    const std::string name = "f" + std::to_string(i++);
    const std::string data = Pattern(size_t(c.fileSize), 2);
    WriteFile(Path(name), data);
    auto f = OpenFile(name);
    // One extra byte keeps buf.data() a real pointer even for rows whose length is 0.
    std::vector<char> buf(size_t(c.len) + 1);
    // The first pass fills the cache and the second must give the same answer from it.
    for (int pass = 0; pass < 2; ++pass) {  // from disk, then from the cache
      int len = c.len;
      EXPECT_EQ(c.wantError, f->ReadAt64(buf.data(), &len, c.offset, fsSeekBOF))
          << c.fileSize << " @" << c.offset << " pass " << pass;
      ASSERT_EQ(c.wantLen, len) << c.fileSize << " @" << c.offset << " pass " << pass;
      // The check is skipped when nothing was read because substr throws when the offset lies past
      // the end of data, as 70000 does for a 65600-byte file.
      if (len > 0) {
        EXPECT_EQ(data.substr(size_t(c.offset), size_t(len)), std::string(buf.data(), size_t(len)));
      }
    }
  }
}

// Random ranges, many across chunk boundaries or past the end, compared
// byte for byte with the file, at several cache limits (0: every read goes
// straight to disk; 1: every range of two chunks does).
class CachedReads : public DiskFileTest, public ::testing::WithParamInterface<int> {};

// Runs once for each limit in the instantiation below. 1500 random reads must each match the bytes
// written.
TEST_P(CachedReads, MatchTheFile) {
  CDiskFile::SetCacheLimit(GetParam());
  // 777 extra bytes make the last chunk partial, so reads meet an end that is not on a chunk
  // boundary.
  const std::string data = Pattern(5 * kChunk + 777, 3);
  WriteFile(Path("f"), data);
  auto f = OpenFile("f");
  std::mt19937 rng(99);
  std::vector<char> buf(3 * kChunk);
  for (int i = 0; i < 1500; ++i) {
    // Offsets reach up to 1999 bytes past the end, so some reads start beyond the file.
    const tINT64 offset = tINT64(rng() % (data.size() + 2000));
    // One read in ten may be up to three chunks wide. The rest stay under 9000 bytes, which spans
    // at most two chunks.
    int want = (i % 10 == 0) ? int(rng() % buf.size()) : int(rng() % 9000);
    int len = want;
    // Every third read goes through Seek64 and Read, which move the position. The others use
    // ReadAt64 with fsSeekNoUpdate.
    const bool sequential = (i % 3 == 0);
    int rc;
    if (sequential) {
      ASSERT_EQ(offset, f->Seek64(offset, fsSeekBOF));
      rc = f->Read(buf.data(), &len);
    } else {
      rc = f->ReadAt64(buf.data(), &len, offset, fsSeekNoUpdate);
    }
    const tINT64 avail = tINT64(data.size()) - offset;
    // The bytes that should come back: want, cut to what lies before the end, never negative. With
    // a file of 328457 bytes, an offset of 328000 and want 1000, avail is 457, so expect is 457
    // and the code must be fsEOFRead.
    const int expect = avail < want ? int(avail > 0 ? avail : 0) : want;
    ASSERT_EQ(expect < want ? fsEOFRead : fsOK, rc) << offset << "+" << want;
    ASSERT_EQ(expect, len) << offset << "+" << want;
    // When nothing is expected, the comparison starts at data's beginning with length 0, so no
    // pointer past the end is formed.
    ASSERT_EQ(0, std::memcmp(buf.data(), data.data() + (expect > 0 ? offset : 0), size_t(len)))
        << offset << "+" << want;
    if (sequential) {
      ASSERT_EQ(offset + len, f->Sense64());
    }
    // The shared cache never holds more chunks than its limit. With a limit of 0 it holds none at
    // all.
    ASSERT_LE(CDiskFile::CacheChunkCount(), GetParam());
  }
}

INSTANTIATE_TEST_SUITE_P(Limits, CachedReads, ::testing::Values(1024, 3, 1, 0));

// With a limit of one chunk, a range spanning two chunks cannot be cached, so it is read from disk
// and leaves the cache empty. A range inside one chunk is then cached.
TEST_F(DiskFileTest, WideRangesGoStraightToDisk) {
  const std::string data = Pattern(3 * kChunk, 4);
  WriteFile(Path("f"), data);
  CDiskFile::SetCacheLimit(1);
  auto f = OpenFile("f");
  char buf[100];
  int len = 100;
  ASSERT_EQ(fsOK, f->ReadAt64(buf, &len, 65500, fsSeekBOF));
  EXPECT_EQ(data.substr(65500, 100), std::string(buf, 100));
  EXPECT_EQ(0, f->CachedChunkCount());
  len = 100;
  ASSERT_EQ(fsOK, f->ReadAt64(buf, &len, 100, fsSeekBOF));  // one chunk: cached
  EXPECT_EQ(1, f->CachedChunkCount());
}

// ---- Writes -----------------------------------------------------------------

TEST_F(DiskFileTest, WritesUpdateCachedChunks) {
  // Reading all three chunks caches them. The 40-byte patch at 65520 covers 16 bytes of chunk 0
  // and 24 of chunk 1, so both cached chunks must be patched in place. Both the cached read-back
  // and the file on disk must then equal the model.
  std::string model = Pattern(3 * kChunk, 5);
  WriteFile(Path("f"), model);
  auto f = OpenFile("f", fsReadWrite);
  std::vector<char> buf(model.size() + 10);
  int len = int(model.size());
  ASSERT_EQ(fsOK, f->ReadAt64(buf.data(), &len, 0, fsSeekBOF));
  ASSERT_EQ(3, f->CachedChunkCount());

  const std::string patch(40, 'X');
  ASSERT_EQ(fsOK, f->WriteAt64(patch.data(), 40, 65520, fsSeekNoUpdate));
  model.replace(65520, 40, patch);
  EXPECT_TRUE(f->IsChunkCached(0)) << "patched, not dropped";
  EXPECT_TRUE(f->IsChunkCached(65536));
  len = 100;
  ASSERT_EQ(fsOK, f->ReadAt64(buf.data(), &len, 65500, fsSeekBOF));
  EXPECT_EQ(model.substr(65500, 100), std::string(buf.data(), 100));
  EXPECT_EQ(model, ReadFile(Path("f")));
}

TEST_F(DiskFileTest, WritesAtAndBeyondTheEnd) {
  // Each row writes at or past the end of a fully cached file. chunkKept tells whether the chunk
  // at writeAt stays cached; only the row that leaves a hole between the old end and the write
  // expects it dropped.
  struct Case {
    const char* name;
    int fileSize;
    tINT64 writeAt;
    int writeLen;
    bool chunkKept;  // the chunk holding writeAt stays cached
  } cases[] = {
      {"extends the last chunk", 100, 100, 50, true},
      {"fills the empty chunk after a full one", kChunk, kChunk, 10, true},
      {"extends the last chunk into the next", kChunk - 10, kChunk - 10, 30, true},
      {"leaves a hole", 100, 200, 5, false},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "cases row " << (&c - &cases[0]));
    const std::string name = "f" + std::to_string(i++);
    std::string model = Pattern(size_t(c.fileSize), 6);
    WriteFile(Path(name), model);
    auto f = OpenFile(name, fsReadWrite);
    // The buffer is larger than any of these files, so the first read returns fsEOFRead having
    // cached every chunk of the file.
    std::vector<char> buf(size_t(c.fileSize) + 3 * kChunk);
    int len = int(buf.size());
    ASSERT_EQ(fsEOFRead, f->ReadAt64(buf.data(), &len, 0, fsSeekBOF)) << c.name;
    const std::string patch = Pattern(size_t(c.writeLen), 7);
    ASSERT_EQ(fsOK, f->WriteAt64(patch.data(), c.writeLen, c.writeAt, fsSeekBOF)) << c.name;
    // The gap a hole leaves reads back as zero bytes, so the model is padded with zeros up to
    // writeAt.
    if (model.size() < size_t(c.writeAt)) model.resize(size_t(c.writeAt), '\0');
    model.replace(size_t(c.writeAt), patch.size(), patch);
    // The start of the chunk holding writeAt. For kChunk - 10 it is 0; for kChunk it is kChunk.
    const tINT64 chunk = c.writeAt / kChunk * kChunk;
    EXPECT_EQ(c.chunkKept, f->IsChunkCached(chunk)) << c.name;
    len = int(buf.size());
    EXPECT_EQ(fsEOFRead, f->ReadAt64(buf.data(), &len, 0, fsSeekBOF)) << c.name;
    ASSERT_EQ(int(model.size()), len) << c.name;
    EXPECT_EQ(model, std::string(buf.data(), size_t(len))) << c.name;
    EXPECT_EQ(model, ReadFile(Path(name))) << c.name;
  }
}

// The position is set to 10 first. Every malformed write below must leave that position, and the
// file's bytes, unchanged.
TEST_F(DiskFileTest, MalformedWritesChangeNothing) {
  const std::string data = Pattern(1000, 8);
  WriteFile(Path("f"), data);
  auto f = OpenFile("f", fsReadWrite);
  ASSERT_EQ(10, f->Seek64(10, fsSeekBOF));
  char buf[16] = {0};
  struct Case {
    const void* buf;
    int len;
    tINT64 offset;
    int opts;
    int want;
  } cases[] = {
      {buf, -1, 0, fsSeekBOF, fsProgramError},
      {nullptr, 5, 0, fsSeekBOF, fsProgramError},
      {buf, 5, -1, fsSeekBOF, fsProgramError},
      {buf, 5, INT64_MIN, fsSeekNoUpdate, fsProgramError},
      {buf, 5, INT64_MAX - 2, fsSeekBOF, fsOverflow},
      {buf, 5, INT64_MAX - 100, fsSeekBOF, fsOverflow},  // beyond the largest file
      {buf, 5, INT64_MAX, fsSeekRelative, fsProgramError},  // the sum would wrap
      {buf, 5, -11, fsSeekRelative, fsProgramError},
      {buf, 5, 0, 9, fsProgramError},
  };
  // INT64_MAX - 2 and INT64_MAX - 100 give fsOverflow. INT64_MAX relative to position 10 would
  // wrap, and -11 relative gives -1, so both are program errors, as is the unknown option value 9.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "cases row " << (&c - &cases[0]));
    int len = 16;
    // Chunk 0 is cached again before each attempt, so each malformed write meets a cache that
    // holds the chunk.
    ASSERT_EQ(fsOK, f->ReadAt64(buf, &len, 0, fsSeekBOF));
    EXPECT_EQ(c.want, f->WriteAt64(c.buf, c.len, c.offset, tSeekOptions(c.opts)))
        << c.len << " @" << c.offset << " opts " << c.opts;
    EXPECT_EQ(10, f->Sense64());
  }
  EXPECT_EQ(data, ReadFile(Path("f")));

  // A default-constructed object was never opened, so the write is refused with fsNotOpen.
  CDiskFile closed;
  EXPECT_EQ(fsNotOpen, closed.WriteAt64(buf, 1, 0, fsSeekBOF));
}

// A write positioned from the end of the file drops every cached chunk. A write relative to the
// current position, 100 + 5 = 105, lands there without moving the position.
TEST_F(DiskFileTest, PositionedWritesRelativeToSomethingDropTheChunks) {
  std::string model = Pattern(5000, 9);
  WriteFile(Path("f"), model);
  auto f = OpenFile("f", fsReadWrite);
  char buf[8];
  int len = 8;
  ASSERT_EQ(fsOK, f->ReadAt64(buf, &len, 0, fsSeekBOF));
  ASSERT_EQ(fsOK, f->WriteAt64("tail", 4, 0, fsSeekEOF));
  model += "tail";
  EXPECT_EQ(0, f->CachedChunkCount());
  ASSERT_EQ(100, f->Seek64(100, fsSeekBOF));
  ASSERT_EQ(fsOK, f->WriteAt64("mid", 3, 5, fsSeekRelative));
  model.replace(105, 3, "mid");
  EXPECT_EQ(100, f->Sense64());
  EXPECT_EQ(model, ReadFile(Path("f")));
}

// ---- The cache limit and momentum ---------------------------------------------

TEST_F(DiskFileTest, CacheStaysWithinItsLimitAndKeepsBusyChunks) {
  // Three files share a cache of 8 chunks. hot's two chunks are read 40 times each, once's two
  // chunks once, and cold's 32 chunks once each.
  const int kLimit = 8;
  CDiskFile::SetCacheLimit(kLimit);
  WriteFile(Path("hot"), Pattern(2 * kChunk, 10));
  WriteFile(Path("cold"), Pattern(4 * kLimit * kChunk, 11));
  WriteFile(Path("once"), Pattern(2 * kChunk, 12));
  auto hot = OpenFile("hot");
  auto cold = OpenFile("cold");
  auto once = OpenFile("once");
  std::vector<char> buf(kChunk);

  // The ASSERTs inside the lambda return only from the lambda, so a failure there lets the test go
  // on.
  auto readChunks = [&](CDiskFile* f, int nChunks, int times) {
    for (int t = 0; t < times; ++t) {
      for (int c = 0; c < nChunks; ++c) {
        int len = kChunk;
        ASSERT_EQ(fsOK, f->ReadAt64(buf.data(), &len, tINT64(c) * kChunk, fsSeekBOF));
        ASSERT_LE(CDiskFile::CacheChunkCount(), kLimit);
      }
    }
  };
  readChunks(hot.get(), 2, 40);
  readChunks(once.get(), 2, 1);
  // Forty reads of the chunk at 0 give it a momentum of 40, one per read.
  EXPECT_EQ(40u, hot->ChunkMomentum(0));
  // One pass through a file four times the cache's size: the chunks used
  // again and again survive it, those used once flow out with the pass.
  readChunks(cold.get(), 4 * kLimit, 1);
  EXPECT_TRUE(hot->IsChunkCached(0));
  EXPECT_TRUE(hot->IsChunkCached(kChunk));
  EXPECT_EQ(0, once->CachedChunkCount());
  EXPECT_EQ(kLimit, CDiskFile::CacheChunkCount());

  // The bookkeeping adds up: the total momentum is that of the listed chunks.
  tUINT64 sum = 0;
  for (CDiskFile* f : {hot.get(), cold.get(), once.get()})
    for (int c = 0; c < 4 * kLimit; ++c) sum += f->ChunkMomentum(tINT64(c) * kChunk);
  EXPECT_EQ(sum, CDiskFile::CacheTotalMomentum());

  // Lowering the limit trims at once; destroying a file gives its chunks back.
  CDiskFile::SetCacheLimit(2);
  EXPECT_LE(CDiskFile::CacheChunkCount(), 2);
  // Destroying each file returns its chunks, so count and momentum both fall to zero.
  hot.reset();
  cold.reset();
  once.reset();
  EXPECT_EQ(0, CDiskFile::CacheChunkCount());
  EXPECT_EQ(0u, CDiskFile::CacheTotalMomentum());
  CDiskFile::ReleaseFreeChunks();
}

// The file is rewritten on disk between the two opens. Open must drop the chunks cached under the
// old content, or the read would return "old bytes".
TEST_F(DiskFileTest, OpenDropsTheChunksOfEarlierOpens) {
  WriteFile(Path("f"), "old bytes");
  auto f = OpenFile("f");
  char buf[16];
  int len = 16;
  ASSERT_EQ(fsEOFRead, f->ReadAt64(buf, &len, 0, fsSeekBOF));
  ASSERT_EQ(fsOK, f->Close());
  WriteFile(Path("f"), "new bytes, more");
  ASSERT_EQ(fsOK, f->Open(fsRead, fsDenyWrite));
  EXPECT_EQ(0, f->CachedChunkCount());
  len = 16;
  ASSERT_EQ(fsEOFRead, f->ReadAt64(buf, &len, 0, fsSeekBOF));
  EXPECT_EQ("new bytes, more", std::string(buf, size_t(len)));
}

// ---- Malformed reads ------------------------------------------------------------

TEST_F(DiskFileTest, MalformedReads) {
  // Every row starts with the position at 10. Reports are captured per row, so each row checks the
  // exact text reported.
  const std::string data = Pattern(1000, 13);
  WriteFile(Path("f"), data);
  auto f = OpenFile("f");
  ZQTaskSetReporter(CaptureReport);
  ASSERT_EQ(10, f->Seek64(10, fsSeekBOF));
  char buf[128];
  const std::string path = Path("f");
  struct Case {
    bool nullBuf;
    int len;
    tINT64 offset;
    int opts;
    int want;
    int wantLen;
    std::string report;
  } cases[] = {
      {false, -1, 0, fsSeekBOF, fsProgramError, 0, ""},
      {true, 10, 0, fsSeekBOF, fsProgramError, 0, ""},
      {true, 0, 0, fsSeekBOF, fsOK, 0, ""},
      {false, 10, -1, fsSeekBOF, fsProgramError, 0, "Invalid offset (-1) reading file: " + path},
      {false, 10, INT64_MIN, fsSeekNoUpdate, fsProgramError, 0,
       "Invalid offset (-9223372036854775808) reading file: " + path},
      {false, 10, 0, 7, fsProgramError, 0, "Invalid seek options (7) reading file: " + path},
      {false, 10, -11, fsSeekRelative, fsProgramError, 0, "Invalid offset (-1) reading file: " + path},
      {false, 10, -10, fsSeekRelative, fsOK, 10, ""},
      {false, 10, INT64_MAX, fsSeekRelative, fsEOFRead, 0, ""},  // the sum would wrap
      {false, 100, INT64_MAX - 5, fsSeekBOF, fsEOFRead, 0, ""},
      {false, 10, INT64_MAX, fsSeekBOF, fsEOFRead, 0, ""},
      {false, 50, INT64_MAX - 100, fsSeekBOF, fsEOFRead, 0, ""},  // the last chunk
      {false, INT32_MAX, INT64_MAX, fsSeekBOF, fsEOFRead, 0, ""},
      {false, 10, 995, fsSeekBOF, fsEOFRead, 5, ""},
  };
  // Unlike writes, a relative offset that would wrap is not a program error for reads: it answers
  // fsEOFRead with nothing read. A relative -10 from position 10 reads at 0, and -11 reports the
  // sum, -1.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "cases row " << (&c - &cases[0]));
    gReports.clear();
    int len = c.len;
    EXPECT_EQ(c.want, f->ReadAt64(c.nullBuf ? nullptr : buf, &len, c.offset, tSeekOptions(c.opts)))
        << c.len << " @" << c.offset << " opts " << c.opts;
    EXPECT_EQ(c.wantLen, len) << c.len << " @" << c.offset;
    EXPECT_EQ(c.report, gReports);
    // The position stays at 10 in every row, fsSeekBOF rows included.
    EXPECT_EQ(10, f->Sense64());
  }
  // A null length pointer is refused outright.
  EXPECT_EQ(fsProgramError, f->ReadAt64(buf, nullptr, 0, fsSeekBOF));
  int len = 4;
  EXPECT_EQ(fsOK, f->ReadAt(buf, &len, 0, fsSeekBOF));
  EXPECT_EQ(data.substr(0, 4), std::string(buf, 4));

  CDiskFile closed;
  len = 4;
  // A closed file also sets the length to 0, so a caller never sees its own request echoed back as
  // bytes read.
  EXPECT_EQ(fsNotOpen, closed.ReadAt64(buf, &len, 0, fsSeekBOF));
  EXPECT_EQ(0, len);
}

// ---- Locating ---------------------------------------------------------------------

TEST_F(DiskFileTest, LastComponent) {
  // Names of 64 characters are refused unless munged, and munging keeps the first 63. Munging
  // turns '/' into '_' and "." or ".." into underscores, but leaves case alone. Without munging
  // "a/b" is stored as given. An empty name leaves the directory itself.
  struct Case {
    std::string name;
    Boolean munge;
    int want;
    const char* stored;  // null: the file was reset
  } cases[] = {
      {std::string(64, 'a'), 0, fsNotFound, nullptr},
      {std::string(64, 'a'), 1, fsOK, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
      {std::string(5000, 'b'), 1, fsOK, "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"},
      {std::string(63, 'c'), 0, fsOK, "ccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc"},
      {"Mixed.Case", 0, fsOK, "Mixed.Case"},
      {"Mixed.Case", 1, fsOK, "Mixed.Case"},
      {"a/b", 1, fsOK, "a_b"},
      {"a/b", 0, fsOK, "a/b"},
      {"..", 1, fsOK, "__"},
      {".", 1, fsOK, "_"},
      {"", 0, fsOK, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "cases row " << (&c - &cases[0]));
    CDiskFile f;
    ASSERT_EQ(fsOK, f.IByPath(dir_.c_str()));
    EXPECT_EQ(c.want, f.ILastComponent(c.name.c_str(), c.munge)) << c.name.size() << c.name.substr(0, 8);
    char path[2048];
    // A null stored value means the refused name also reset the file, so it no longer has a path.
    if (c.stored == nullptr) {
      EXPECT_EQ(fsNotFound, f.GetPath(path, sizeof path)) << "reset";
    } else {
      ASSERT_EQ(fsOK, f.GetPath(path, sizeof path));
      // An empty stored name means the path is the directory with no trailing component.
      EXPECT_EQ(c.stored[0] != '\0' ? dir_ + "/" + c.stored : dir_, path);
    }
  }

  // A name needs a directory set by IByPath first. A null name after that goes back to the
  // directory.
  CDiskFile f;
  EXPECT_EQ(fsNotFound, f.ILastComponent("x", 0)) << "no directory yet";
  ASSERT_EQ(fsOK, f.IByPath(dir_.c_str()));
  ASSERT_EQ(fsOK, f.ILastComponent("x", 0));
  ASSERT_EQ(fsOK, f.ILastComponent(nullptr, 0));
  char path[2048];
  ASSERT_EQ(fsOK, f.GetPath(path, sizeof path));
  EXPECT_EQ(dir_, path);

  // Renaming an open file is refused with fsAlreadyOpen, and the file is also closed and loses its
  // location.
  WriteFile(Path("open"), "x");
  auto g = OpenFile("open");
  EXPECT_EQ(fsAlreadyOpen, g->ILastComponent("other", 0));
  EXPECT_FALSE(g->IsOpen()) << "the file was reset";
  EXPECT_EQ(fsNotFound, g->GetPath(path, sizeof path));
}

// With QVSetupReportMissing set to "1", the refused 64-character name is printed to stderr; with
// "0" nothing is printed. The variable is unset afterwards so later tests do not see it.
TEST_F(DiskFileTest, ComponentOverflowIsReportedWhenAskedFor) {
  const std::string name(64, 'z');
  for (const char* setting : {"1", "0"}) {
    setenv("QVSetupReportMissing", setting, 1);
    CDiskFile f;
    ASSERT_EQ(fsOK, f.IByPath(dir_.c_str()));
    testing::internal::CaptureStderr();
    EXPECT_EQ(fsNotFound, f.ILastComponent(name.c_str(), 0));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(setting[0] == '1' ? "Component overflow: [" + name + "]\n" : "", err);
  }
  unsetenv("QVSetupReportMissing");
}

// A directory path of 1024 characters is accepted and 1025 is not. That directory plus "/" and a
// 30-character name still overflows in GetPath with a 4096-byte buffer, so the limit on the full
// path, not the buffer, refuses it.
TEST_F(DiskFileTest, PathLimits) {
  CDiskFile f;
  const std::string longest = "/" + std::string(1023, 'd');
  EXPECT_EQ(fsOK, f.IByPath(longest.c_str()));
  EXPECT_EQ(fsOverflow, f.IByPath((longest + "d").c_str()));
  EXPECT_EQ(fsNotFound, f.IByPath(""));
  EXPECT_EQ(fsNotFound, f.IByPath(nullptr));
  // A directory that fits with a name that does not fit the full path.
  ASSERT_EQ(fsOK, f.IByPath(longest.c_str()));
  ASSERT_EQ(fsOK, f.ILastComponent(std::string(30, 'n').c_str(), 0));
  char path[4096];
  EXPECT_EQ(fsOverflow, f.GetPath(path, sizeof path));
  EXPECT_FALSE(f.Exists());
  EXPECT_EQ(fsOverflow, f.Open(fsRead, fsDenyNone));
  ASSERT_EQ(fsOK, f.IByPath(dir_.c_str()));
  ASSERT_EQ(fsOK, f.ILastComponent("n", 0));
  EXPECT_EQ(fsOverflow, f.GetPath(path, 3));
}

// ---- Opening ------------------------------------------------------------------------

TEST_F(DiskFileTest, OpenFailures) {
  // A fork other than fsData, a missing name, a directory and a fifo all answer fsNotFound. A name
  // below a regular file answers fsNotDirectory. LastError keeps the same code in every row.
  WriteFile(Path("file"), "data");
  MakeDirs(Path("dir"));
  ASSERT_EQ(0, mkfifo(Path("fifo").c_str(), 0666));
  struct Case {
    const char* name;
    tForkType fork;
    int want;
  } cases[] = {
      {"file", fsResource, fsNotFound},
      {"missing", fsData, fsNotFound},
      {"dir", fsData, fsNotFound},
      {"fifo", fsData, fsNotFound},  // not a regular file; must not hang either
      {"file/below", fsData, fsNotDirectory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "cases row " << (&c - &cases[0]));
    CDiskFile f;
    ASSERT_EQ(fsOK, f.IByPath(dir_.c_str()));
    ASSERT_EQ(fsOK, f.ILastComponent(c.name, 0));
    ASSERT_EQ(fsOK, f.SetFork(c.fork));
    EXPECT_EQ(c.want, f.Open(fsRead, fsDenyWrite)) << c.name;
    EXPECT_EQ(c.want, f.LastError()) << c.name;
    EXPECT_FALSE(f.IsOpen());
  }
  // The temporary file object is destroyed at the end of this statement.
  EXPECT_TRUE(OpenFile("file")->Exists());
  CDiskFile unlocated;
  EXPECT_EQ(fsNotFound, unlocated.Open(fsRead, fsDenyWrite));
  EXPECT_FALSE(unlocated.Exists());

  // A second Open or a second Close is refused without changing whether the file is open. A closed
  // file reports -1 as its native handle.
  auto f = OpenFile("file");
  EXPECT_EQ(fsAlreadyOpen, f->Open(fsRead, fsDenyWrite));
  EXPECT_TRUE(f->IsOpen());
  EXPECT_EQ(fsOK, f->Close());
  EXPECT_EQ(fsNotOpen, f->Close());
  EXPECT_EQ(-1, f->NativeHandle());
}

// The access bits must include fsRead or fsWrite. Otherwise Open reports an assertion line naming
// diskfile.cc and returns fsProgramError.
TEST_F(DiskFileTest, OpenWithoutReadOrWriteIsAProgramError) {
  WriteFile(Path("file"), "data");
  ZQTaskSetReporter(CaptureReport);
  CDiskFile f;
  ASSERT_EQ(fsOK, f.IByPath(dir_.c_str()));
  ASSERT_EQ(fsOK, f.ILastComponent("file", 0));
  EXPECT_EQ(fsProgramError, f.Open(fsNoAccess, fsDenyNone));
  EXPECT_FALSE(f.IsOpen());
  const std::string prefix = "Assertion failed: ((AccessBits&fsRead)|(AccessBits&fsWrite)), file ";
  ASSERT_EQ(prefix, gReports.substr(0, prefix.size())) << gReports;
  EXPECT_NE(std::string::npos, gReports.find("diskfile.cc, line ")) << gReports;
  EXPECT_EQ('\n', gReports.back());
  // The default access is fsRead.
  EXPECT_EQ(fsOK, f.Open());
}

// A read-only object refuses Write and SetEOF. A write-only object refuses Read and sets the
// length to 0. Writing "ab" at position 0 overwrites two bytes without truncating the rest.
TEST_F(DiskFileTest, AccessIsEnforced) {
  WriteFile(Path("f"), "0123456789");
  char buf[4];
  int len = 4;
  auto ro = OpenFile("f", fsRead);
  EXPECT_EQ(fsAccessDenied, ro->Write("x", 1));
  EXPECT_EQ(fsAccessDenied, ro->SetEOF(2));
  auto wo = OpenFile("f", fsWrite);
  EXPECT_EQ(fsAccessDenied, wo->Read(buf, &len));
  EXPECT_EQ(0, len);
  EXPECT_EQ(fsOK, wo->Write("ab", 2));
  EXPECT_EQ("ab23456789", ReadFile(Path("f")));
}

// ---- Positions, sizes, creation, codes --------------------------------------------

TEST_F(DiskFileTest, SequentialIOAndPositions) {
  // Create makes an empty file without opening it, so Size64 here is taken from the path.
  CDiskFile f;
  ASSERT_EQ(fsOK, f.IByPath(dir_.c_str()));
  ASSERT_EQ(fsOK, f.ILastComponent("seq", 0));
  EXPECT_FALSE(f.Exists());
  ASSERT_EQ(fsOK, f.Create());
  EXPECT_TRUE(f.Exists());
  EXPECT_EQ(0, f.Size64());  // closed: from the path
  ASSERT_EQ(fsOK, f.Open(fsReadWrite, fsDenyWrite));
  ASSERT_EQ(fsOK, f.Write("hello", 5));
  ASSERT_EQ(fsOK, f.Write(" world", 6));
  EXPECT_EQ(11, f.Sense64());
  EXPECT_EQ(11, f.Size64());
  ASSERT_EQ(0, f.Seek64(0, fsSeekBOF));
  char buf[16];
  int len = 5;
  ASSERT_EQ(fsOK, f.Read(buf, &len));
  EXPECT_EQ("hello", std::string(buf, 5));
  // -5 from the end of 11 bytes is 6. Asking for 16 bytes there returns the 5 of "world" with
  // fsEOFRead.
  EXPECT_EQ(6, f.Seek64(-5, fsSeekEOF));
  len = 16;
  EXPECT_EQ(fsEOFRead, f.Read(buf, &len));
  EXPECT_EQ("world", std::string(buf, size_t(len)));
  EXPECT_EQ(11, f.Sense64());

  // Each refused seek returns -1 and sets LastError but leaves the position at 11. fsSeekNoUpdate
  // is not a valid option for Seek64.
  EXPECT_EQ(-1, f.Seek64(-1, fsSeekBOF));
  EXPECT_EQ(fsBadSeek, f.LastError());
  EXPECT_EQ(-1, f.Seek64(-12, fsSeekEOF));
  EXPECT_EQ(-1, f.Seek64(INT64_MAX, fsSeekRelative));
  EXPECT_EQ(-1, f.Seek64(0, fsSeekNoUpdate));
  EXPECT_EQ(11, f.Sense64());
  // 2^33 is a valid position, but Sense cannot fit it in an int and answers -1.
  EXPECT_EQ(tINT64(1) << 33, f.Seek64(tINT64(1) << 33, fsSeekBOF));
  EXPECT_EQ(-1, f.Sense()) << "a position beyond an int";
  EXPECT_EQ(3, f.Seek(3, fsSeekBOF));

  len = 16;
  ASSERT_EQ(fsEOFRead, f.ReadAt64(buf, &len, 0, fsSeekBOF));  // cache the chunk
  // A negative end is a program error. Shrinking to 5 drops the cached chunk, and growing to 8
  // pads with zero bytes.
  EXPECT_EQ(fsProgramError, f.SetEOF(-1));
  ASSERT_EQ(fsOK, f.SetEOF(5));
  EXPECT_EQ(0, f.CachedChunkCount());
  len = 16;
  EXPECT_EQ(fsEOFRead, f.ReadAt64(buf, &len, 0, fsSeekBOF));
  EXPECT_EQ("hello", std::string(buf, size_t(len)));
  ASSERT_EQ(fsOK, f.SetEOF(8));
  EXPECT_EQ(std::string("hello\0\0\0", 8), ReadFile(Path("seq")));
  EXPECT_EQ(fsOK, f.Flush());

  // While closed, a seek from the end fails with fsNotOpen, a seek from the beginning succeeds,
  // and Size64 is again read from the path.
  ASSERT_EQ(fsOK, f.Close());
  EXPECT_EQ(-1, f.Seek64(0, fsSeekEOF)) << "closed";
  EXPECT_EQ(fsNotOpen, f.LastError());
  EXPECT_EQ(0, f.Seek64(0, fsSeekBOF));
  EXPECT_EQ(8, f.Size64());
  EXPECT_EQ(fsNotOpen, f.SetEOF(1));
  EXPECT_EQ(fsNotOpen, f.Flush());
  // Opening starts at the beginning.
  ASSERT_EQ(5, f.Seek64(5, fsSeekBOF));
  ASSERT_EQ(fsOK, f.Open(fsRead, fsDenyNone));
  EXPECT_EQ(0, f.Sense64());
}

// Create on an existing file answers fsAlreadyExists and keeps its content. A missing parent
// directory gives fsNotFound, and Size64 then answers -1 with LastError set to fsNotFound.
TEST_F(DiskFileTest, CreateLeavesAnExistingFileAlone) {
  WriteFile(Path("there"), "keep me");
  CDiskFile f;
  ASSERT_EQ(fsOK, f.IByPath(dir_.c_str()));
  ASSERT_EQ(fsOK, f.ILastComponent("there", 0));
  EXPECT_EQ(fsAlreadyExists, f.Create());
  EXPECT_EQ("keep me", ReadFile(Path("there")));
  ASSERT_EQ(fsOK, f.IByPath(Path("no/such").c_str()));
  ASSERT_EQ(fsOK, f.ILastComponent("x", 0));
  EXPECT_EQ(fsNotFound, f.Create());
  EXPECT_EQ(-1, f.Size64());
  EXPECT_EQ(fsNotFound, f.LastError());
}

TEST_F(DiskFileTest, TypeAndCreatorCodes) {
  WriteFile(Path("f"), "x");
  // Both codes are four-character values built from readable letters.
  const tGenericFileInfo codes = {ZQFourCC('r', 's', 'r', 'c'), ZQFourCC('Q', 'V', 'N', 'T')};
  CDiskFile f;
  ASSERT_EQ(fsOK, f.IByPath(dir_.c_str()));
  ASSERT_EQ(fsOK, f.ILastComponent("f", 0));
  // Starting from 1 shows that GetFileInfo writes 0 for a file with no codes, rather than leaving
  // the field alone.
  tGenericFileInfo got = {1, 1};
  ASSERT_EQ(fsOK, f.GetFileInfo(&got));
  EXPECT_EQ(0u, got.fdType) << "no codes yet";
  ASSERT_EQ(fsOK, f.SetFileInfo(&codes));
  ASSERT_EQ(fsOK, f.GetFileInfo(&got));
  EXPECT_EQ(codes.fdType, got.fdType);
  EXPECT_EQ(codes.fdCreator, got.fdCreator);
  EXPECT_EQ(fsProgramError, f.GetFileInfo(nullptr));

  unsigned char raw[8];
  // Only when the filesystem keeps user extended attributes: the 8 bytes are the type, then the
  // creator, each big-endian. A second object reading through its open descriptor must see the
  // same codes.
  if (getxattr(Path("f").c_str(), "user.clib.finfo", raw, sizeof raw) == 8) {
    EXPECT_EQ(0, std::memcmp(raw, "rsrcQVNT", 8)) << "both codes big-endian";
    auto other = OpenFile("f");  // another object, through its descriptor
    tGenericFileInfo seen = {0, 0};
    ASSERT_EQ(fsOK, other->GetFileInfo(&seen));
    EXPECT_EQ(codes.fdType, seen.fdType);
    EXPECT_EQ(codes.fdCreator, seen.fdCreator);
  }
  // Once the name points at a missing file, both calls answer fsNotFound.
  ASSERT_EQ(fsOK, f.ILastComponent("missing", 0));
  EXPECT_EQ(fsNotFound, f.GetFileInfo(&got));
  EXPECT_EQ(fsNotFound, f.SetFileInfo(&codes));
}

// ---- Search places ----------------------------------------------------------------

class FileSearchTest : public DiskFileTest {
 protected:
  // HOME is saved, and whether it was set at all, so TearDown can restore it exactly. The search
  // roots and search name are process-wide, so TearDown resets them to their defaults with null.
  void SetUp() override {
    DiskFileTest::SetUp();
    const char* home = std::getenv("HOME");
    hadHome_ = home != nullptr;
    if (hadHome_) oldHome_ = home;
  }
  void TearDown() override {
    if (hadHome_)
      setenv("HOME", oldHome_.c_str(), 1);
    else
      unsetenv("HOME");
    ZQSetSearchRoots(nullptr);
    ZQSetSearchName(nullptr);
    DiskFileTest::TearDown();
  }

  // A fresh tree below dir_/`tag`: home, three roots and an application
  // folder, with the search pointed at them.
  void UseTree(const std::string& tag) {
    // Each tag gets its own tree, so files put for one case never show up in another. Roots r2, r3
    // and r4 become search places 2, 3 and 4, and the application folder is the folder of the
    // given library path.
    base_ = Path(tag);
    for (const char* d : {"home", "r2", "r3", "r4", "app"}) MakeDirs(base_ + "/" + d);
    setenv("HOME", (base_ + "/home").c_str(), 1);
    roots_[0] = base_ + "/r2";
    roots_[1] = base_ + "/r3";
    roots_[2] = base_ + "/r4";
    const char* roots[3] = {roots_[0].c_str(), roots_[1].c_str(), roots_[2].c_str()};
    ZQSetSearchRoots(roots);
    ZQSetAppPath((base_ + "/app/clib.so").c_str());
  }

  // Where the search looks at `place` for `folder`.
  std::string PlaceDir(int place, const std::string& folder) const {
    // Places 1 to 4 sit below the product folder "quorvalent", place 7 is the home folder itself,
    // and place 8 is the application folder. Place 9 is also the application folder but never
    // takes the subfolder.
    std::string d;
    switch (place) {
      case 1: d = base_ + "/home/quorvalent"; break;
      case 2: d = base_ + "/r2/quorvalent"; break;
      case 3: d = base_ + "/r3/quorvalent"; break;
      case 4: d = base_ + "/r4/quorvalent"; break;
      case 7: d = base_ + "/home"; break;
      case 8: d = base_ + "/app"; break;
      case 9: return base_ + "/app";
    }
    return folder.empty() ? d : d + "/" + folder;
  }

  // Each file holds "place N", so reading it back shows which place the search chose.
  void Put(int place, const std::string& folder, const std::string& name) {
    MakeDirs(PlaceDir(place, folder));
    WriteFile(PlaceDir(place, folder) + "/" + name, "place " + std::to_string(place));
  }

  std::string base_;
  std::string roots_[3];
  bool hadHome_ = false;
  std::string oldHome_;
};

// Places are tried in the order 1, 2, 3, 4, 7, 8, 9, and the first that holds the file wins. With
// the folder "sub", place 9 still finds a file put directly in the application folder, but place 8
// comes first when both are present.
TEST_F(FileSearchTest, FirstPlaceWins) {
  struct Case {
    std::vector<int> present;
    const char* folder;
    int want;  // 0: not found
  } cases[] = {
      {{1, 2, 3, 4, 7, 8}, "", 1},
      {{2, 3, 4, 7, 8}, "", 2},
      {{3, 4, 7, 8}, "", 3},
      {{4, 7}, "", 4},
      {{7, 8}, "", 7},
      {{8}, "", 8},
      {{}, "", 0},
      {{2, 7}, "sub", 2},
      {{7, 8}, "sub/deeper", 7},
      {{9}, "sub", 9},    // the application root ignores the folder
      {{8, 9}, "sub", 8},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "cases row " << (&c - &cases[0]));
    UseTree("t" + std::to_string(i++));
    for (int place : c.present) Put(place, c.folder, "localize.rez");
    std::unique_ptr<CFile> f(CFile::NewDiskFile());
    // An empty folder is passed as null, meaning no subfolder.
    const char* folder = c.folder[0] != '\0' ? c.folder : nullptr;
    const int rc = f->IBySearch(folder, "localize.rez");
    EXPECT_EQ(c.want != 0 ? fsOK : fsNotFound, rc) << "case " << i;
    EXPECT_EQ(c.want, f->GetSearchPlace()) << "case " << i;
    if (c.want == 0) continue;
    char path[2048];
    ASSERT_EQ(fsOK, f->GetPath(path, sizeof path));
    EXPECT_EQ(PlaceDir(c.want, c.folder) + "/localize.rez", path) << "case " << i;
    ASSERT_EQ(fsOK, f->Open(fsRead, fsDenyWrite));
    char buf[16];
    int len = sizeof buf;
    // The return code is not checked: the file is shorter than 16 bytes, so the read ends with
    // fsEOFRead.
    f->Read(buf, &len);
    EXPECT_EQ("place " + std::to_string(c.want), std::string(buf, size_t(len)));
  }
}

// A directory with the file's name does not count as a find, so the search goes on to place 3.
TEST_F(FileSearchTest, PlacesThatDoNotCount) {
  UseTree("t");
  MakeDirs(PlaceDir(1, "") + "/localize.rez");  // a directory of that name
  Put(3, "", "localize.rez");
  // The third root is still r4, so only places 2 and 3 point at missing folders and are skipped.
  const char* missing[3] = {"/nonexistent/a", "/nonexistent/b", roots_[2].c_str()};
  std::unique_ptr<CFile> f(CFile::NewDiskFile());
  ASSERT_EQ(fsOK, f->IBySearch(nullptr, "localize.rez"));
  EXPECT_EQ(sfSearch3, f->GetSearchPlace());

  ZQSetSearchRoots(missing);  // roots 2 and 3 missing: skipped
  Put(4, "", "localize.rez");
  ASSERT_EQ(fsOK, f->IBySearch(nullptr, "localize.rez"));
  EXPECT_EQ(sfSearch4, f->GetSearchPlace());

  // A 64-character name, an empty name and a null name are all not found, and each resets the
  // search place to 0.
  EXPECT_EQ(fsNotFound, f->IBySearch(nullptr, std::string(64, 'x').c_str()));
  EXPECT_EQ(fsNotFound, f->IBySearch(nullptr, ""));
  EXPECT_EQ(fsNotFound, f->IBySearch(nullptr, nullptr));
  EXPECT_EQ(0, f->GetSearchPlace());
}

// Without HOME, the application folder takes its role: place 1 becomes app/quorvalent and place 7
// becomes app. An empty HOME behaves the same.
TEST_F(FileSearchTest, WithoutHomeTheApplicationFolderIsHome) {
  UseTree("t");
  unsetenv("HOME");
  MakeDirs(base_ + "/app/quorvalent");
  WriteFile(base_ + "/app/quorvalent/localize.rez", "one");
  WriteFile(base_ + "/app/localize.rez", "seven");
  std::unique_ptr<CFile> f(CFile::NewDiskFile());
  ASSERT_EQ(fsOK, f->IBySearch(nullptr, "localize.rez"));
  EXPECT_EQ(sfSearch1, f->GetSearchPlace());
  char path[2048];
  ASSERT_EQ(fsOK, f->GetPath(path, sizeof path));
  EXPECT_EQ(base_ + "/app/quorvalent/localize.rez", path);

  unlink((base_ + "/app/quorvalent/localize.rez").c_str());
  ASSERT_EQ(fsOK, f->IBySearch(nullptr, "localize.rez"));
  EXPECT_EQ(sfHomeRelative, f->GetSearchPlace());

  setenv("HOME", "", 1);  // empty counts as unset
  ASSERT_EQ(fsOK, f->IBySearch(nullptr, "localize.rez"));
  EXPECT_EQ(sfHomeRelative, f->GetSearchPlace());
}

// An empty search name removes the product folder, so place 1 is the home folder itself and finds
// the file there. Null restores "quorvalent", after which the same file is found at place 7.
TEST_F(FileSearchTest, ProductFolderName) {
  UseTree("t");
  WriteFile(base_ + "/home/localize.rez", "x");
  ZQSetSearchName("");  // no product folder: place 1 is the home folder itself
  std::unique_ptr<CFile> f(CFile::NewDiskFile());
  ASSERT_EQ(fsOK, f->IBySearch(nullptr, "localize.rez"));
  EXPECT_EQ(sfSearch1, f->GetSearchPlace());
  ZQSetSearchName(nullptr);
  EXPECT_EQ("quorvalent", ZQGetSearchName());
  ASSERT_EQ(fsOK, f->IBySearch(nullptr, "localize.rez"));
  EXPECT_EQ(sfHomeRelative, f->GetSearchPlace());
}

// CreateBySearch picks the first place whose folder exists, here place 2 before place 7. Create
// then makes the file there, and a later search finds it at the same place.
TEST_F(FileSearchTest, CreateBySearchUsesTheFirstExistingFolder) {
  UseTree("t");
  MakeDirs(PlaceDir(2, "forms"));
  MakeDirs(PlaceDir(7, "forms"));
  std::unique_ptr<CFile> f(CFile::NewDiskFile());
  ASSERT_EQ(fsOK, f->CreateBySearch("forms", "new.rez"));
  EXPECT_EQ(sfSearch2, f->GetSearchPlace());
  ASSERT_EQ(fsOK, f->Create());
  EXPECT_EQ("", ReadFile(PlaceDir(2, "forms") + "/new.rez"));
  std::unique_ptr<CFile> g(CFile::NewDiskFile());
  ASSERT_EQ(fsOK, g->IBySearch("forms", "new.rez"));
  EXPECT_EQ(sfSearch2, g->GetSearchPlace());
  // Only the application root does without the folder.
  ASSERT_EQ(fsOK, g->CreateBySearch("no-such-folder", "new.rez"));
  EXPECT_EQ(sfAppRelativeRoot, g->GetSearchPlace());
  ZQSetAppPath((base_ + "/no-such-app/clib.so").c_str());
  EXPECT_EQ(fsNotFound, g->CreateBySearch("no-such-folder", "new.rez"));
}

// The file at place 7 is made unwritable: chmod for a normal user, the immutable flag for root,
// who ignores modes. The test is skipped if neither can be done.
TEST_F(FileSearchTest, AFileThatCannotBeWrittenIsCopiedToTheFirstPlace) {
  UseTree("t");
  Put(7, "", "prefs.rez");
  const std::string original = PlaceDir(7, "") + "/prefs.rez";
  if (geteuid() == 0) {
    if (!SetImmutable(original, true)) GTEST_SKIP() << "cannot make a file unwritable here";
  } else {
    ASSERT_EQ(0, chmod(original.c_str(), 0444));
  }
  std::unique_ptr<CFile> f(CFile::NewDiskFile());
  ASSERT_EQ(fsOK, f->IBySearch(nullptr, "prefs.rez"));
  ASSERT_EQ(sfHomeRelative, f->GetSearchPlace());
  // Reading needs no copy.
  ASSERT_EQ(fsOK, f->Open(fsRead, fsDenyWrite));
  EXPECT_EQ(sfHomeRelative, f->GetSearchPlace());
  ASSERT_EQ(fsOK, f->Close());

  // Opening for writing copies the file to place 1 and points the object at the copy. The write
  // changes only the copy, so the original still reads "place 7".
  ASSERT_EQ(fsOK, f->Open(fsReadWrite, fsDenyWrite));
  EXPECT_EQ(sfSearch1, f->GetSearchPlace());
  char path[2048];
  ASSERT_EQ(fsOK, f->GetPath(path, sizeof path));
  EXPECT_EQ(PlaceDir(1, "") + "/prefs.rez", path);
  ASSERT_EQ(fsOK, f->WriteAt64("PLACE", 5, 0, fsSeekBOF));
  EXPECT_EQ("PLACE 7", ReadFile(path));
  EXPECT_EQ("place 7", ReadFile(original));
}

}  // namespace
