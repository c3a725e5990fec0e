// CMemFile over memory handles, and what the CFile base class answers for
// the operations a memory file does not have.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/memfile.h"
#include "base/zqmemory.h"

namespace {

// Copies the bytes into a new handle. The failure check is EXPECT rather than ASSERT because
// gtest's ASSERT macros can only be used in functions that return void.
ZQHandle HandleWith(const std::string& bytes) {
  ZQHandle h = 0;
  EXPECT_EQ(memNoErr, ZQPtrToHandle(bytes.data(), &h, bytes.size()));
  return h;
}

// Sizes the string to the handle, then shrinks it to the byte count that ZQHandleToPtr reports
// back through n. A zero-size handle skips the copy and yields an empty string.
std::string BytesOf(ZQHandle h) {
  std::string out(ZQGetHandleSizeEx(h), '\0');
  size_t n = out.size();
  if (n > 0) {
    EXPECT_EQ(memNoErr, ZQHandleToPtr(h, &out[0], &n));
  }
  out.resize(n);
  return out;
}

// A memory file that owns a handle holding `bytes`.
void AttachOwned(CMemFile* f, const std::string& bytes) {
  // The handle is passed by address. The file then zeroes the caller's variable, which shows the
  // file has taken ownership and the caller no longer holds it.
  ZQHandle h = HandleWith(bytes);
  ASSERT_EQ(fsOK, f->IByHandle(&h));
  ASSERT_EQ(0u, h);
}

// A 20-byte request on a 10-byte file returns the 10 bytes with fsEOFRead. A second read at the
// end returns 0 bytes, also with fsEOFRead, and the position stays at 10.
TEST(MemFile, ReadStopsAtTheEnd) {
  ZQHandle h = HandleWith("0123456789");
  {
    CMemFile f;
    ASSERT_EQ(fsOK, f.IByHandle(h));
    EXPECT_EQ(10, f.Size64());
    char buf[32] = {0};
    int len = 20;
    EXPECT_EQ(fsEOFRead, f.Read(buf, &len));
    EXPECT_EQ(10, len);
    EXPECT_EQ("0123456789", std::string(buf, 10));
    len = 20;
    EXPECT_EQ(fsEOFRead, f.Read(buf, &len));
    EXPECT_EQ(0, len);
    EXPECT_EQ(10, f.Sense64());
    // A read of exactly what is left is not an end-of-file read.
    ASSERT_EQ(4, f.Seek64(4, fsSeekBOF));
    len = 6;
    EXPECT_EQ(fsOK, f.Read(buf, &len));
    EXPECT_EQ(6, len);
    // After reading 6 bytes from offset 4 the position is 10. A zero-length read at the exact end
    // still answers fsOK.
    len = 0;
    EXPECT_EQ(fsOK, f.Read(buf, &len));
  }
  // The file did not own the handle.
  EXPECT_EQ("0123456789", BytesOf(h));
  // A borrowed handle is still the caller's to dispose.
  ZQDispose(&h);
}

// A borrowed handle may be resized by its owner: reads stop at the shorter
// of the file's size and the handle's, and a purged handle reads nothing.
TEST(MemFile, ReadsStayInsideAHandleResizedBehindTheFile) {
  ZQHandle h = HandleWith("0123456789");
  CMemFile f;
  ASSERT_EQ(fsOK, f.IByHandle(h));
  // The handle shrinks to 6 bytes behind the file's back, while the file keeps its size of 10.
  ASSERT_EQ(memNoErr, ZQSetHandleSizeEx(h, 6));
  struct Case {
    tINT64 at;
    int len;
    int wantLen;
    int wantErr;
  } cases[] = {
      {0, 6, 6, fsOK},  {0, 8, 6, fsEOFRead}, {4, 2, 2, fsOK},
      {4, 3, 2, fsEOFRead}, {6, 0, 0, fsOK},  {8, 0, 0, fsEOFRead}, {8, 2, 0, fsEOFRead},
  };
  // Example row {4, 3, 2, fsEOFRead}: at offset 4 only 2 bytes remain in the handle, so 2 are read
  // and end-of-file is reported. A zero-length read is fsOK at offset 6, the handle's end, but
  // fsEOFRead at offset 8, beyond it.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "at " << c.at << " len " << c.len);
    ASSERT_EQ(c.at, f.Seek64(c.at, fsSeekBOF));
    char buf[16];
    int len = c.len;
    EXPECT_EQ(c.wantErr, f.Read(buf, &len));
    EXPECT_EQ(c.wantLen, len);
    // The expected text is the slice of the handle's bytes starting at the offset, clamped to 6. A
    // wantLen of 0 gives an empty string.
    EXPECT_EQ(std::string("012345").substr(size_t(c.at < 6 ? c.at : 6), size_t(c.wantLen)),
              std::string(buf, size_t(len)));
    // The position advances only by the bytes actually read, not by the bytes asked for.
    EXPECT_EQ(c.at + c.wantLen, f.Sense64());
  }
  EXPECT_EQ(10, f.Size64());  // the file's own idea of its size is unchanged
  // The handle is purged and ZQPurgeMem is called with the largest size. ZQIsPurged then confirms
  // the handle is purged before the file reads from it.
  ASSERT_EQ(memNoErr, ZQPurge(h));
  ZQPurgeMem(SIZE_MAX);
  ASSERT_TRUE(ZQIsPurged(h));
  ASSERT_EQ(0, f.Seek64(0, fsSeekBOF));
  char buf[4];
  int len = 4;
  // Reading a purged handle answers fsNoMemory, delivers nothing and leaves the position at 0.
  EXPECT_EQ(fsNoMemory, f.Read(buf, &len));
  EXPECT_EQ(0, len);
  EXPECT_EQ(0, f.Sense64());
  ZQDispose(&h);
}

// A null buffer, a null length pointer and negative lengths down to INT32_MIN all give
// fsProgramError. A file with no handle gives fsReadError instead.
TEST(MemFile, MalformedReadsAndWrites) {
  CMemFile none;  // no handle
  CMemFile f;
  AttachOwned(&f, "abcdef");
  char buf[8];
  struct Case {
    CMemFile* file;
    void* buf;
    int len;
    bool nullLen;
    int want;
  } cases[] = {
      {&f, nullptr, 4, false, fsProgramError},
      {&f, buf, 4, true, fsProgramError},
      {&f, buf, -1, false, fsProgramError},
      {&f, buf, INT32_MIN, false, fsProgramError},
      {&none, buf, 4, false, fsReadError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "cases row " << (&c - &cases[0]));
    int len = c.len;
    EXPECT_EQ(c.want, c.file->Read(c.buf, c.nullLen ? nullptr : &len)) << c.len;
    // On every failure the length is set to 0; it can only be checked when a length pointer was
    // passed.
    if (!c.nullLen) {
      EXPECT_EQ(0, len);
    }
    EXPECT_EQ(c.want, c.file->LastError());
  }
  // None of the failed reads moved the position.
  EXPECT_EQ(0, f.Sense64());
  EXPECT_EQ(fsProgramError, f.Write(buf, -1));
  EXPECT_EQ(fsProgramError, f.Write(nullptr, 3));
  EXPECT_EQ(fsNotOpen, none.Write(buf, 3));
  // A null buffer with length zero is accepted as a no-op and changes neither size nor position.
  EXPECT_EQ(fsOK, f.Write(nullptr, 0));
  EXPECT_EQ(6, f.Size64());
  EXPECT_EQ(0, f.Sense64());
}

TEST(MemFile, WritesOverwriteAppendAndExtend) {
  CMemFile f;
  AttachOwned(&f, "0123456789");
  ASSERT_EQ(8, f.Seek64(8, fsSeekBOF));
  // Trace: at offset 8 of 10 bytes, five bytes overwrite "89" and extend the file by 3, so size
  // and position both become 13.
  ASSERT_EQ(fsOK, f.Write("ABCDE", 5));
  EXPECT_EQ(13, f.Size64());
  EXPECT_EQ(13, f.Sense64());
  EXPECT_EQ("01234567ABCDE", BytesOf(f.GetHandle()));
  ASSERT_EQ(fsOK, f.Write("xy", 2));  // at the end: appended
  ASSERT_EQ(1, f.Seek64(1, fsSeekBOF));
  // This overwrites "12" with "--", and the position ends at 3.
  ASSERT_EQ(fsOK, f.Write("--", 2));  // inside: no growth
  EXPECT_EQ("0--34567ABCDExy", BytesOf(f.GetHandle()));
  EXPECT_EQ(15, f.Size64());
  EXPECT_EQ(3, f.Sense64());
}

TEST(MemFile, SeekOptionsAndErrors) {
  struct Case {
    tINT64 from;
    tINT64 off;
    int opts;
    tINT64 want;     // -1: refused
    int wantError;
  } cases[] = {
      {5, 3, fsSeekBOF, 3, fsOK},
      {5, -1, fsSeekBOF, -1, fsBadSeek},
      {5, 2, fsSeekRelative, 7, fsOK},
      {5, -5, fsSeekRelative, 0, fsOK},
      {5, -6, fsSeekRelative, -1, fsBadSeek},
      {5, INT64_MAX, fsSeekRelative, -1, fsBadSeek},  // the sum would wrap
      {5, INT64_MIN, fsSeekRelative, -1, fsBadSeek},
      {5, -10, fsSeekEOF, 0, fsOK},
      {5, -11, fsSeekEOF, -1, fsBadSeek},
      {5, INT64_MAX, fsSeekEOF, -1, fsBadSeek},
      {5, 0, fsSeekNoUpdate, -1, fsNotImplemented},
      {5, 0, 9, -1, fsNotImplemented},
  };
  // Each row starts from a fresh 10-byte file positioned at 5. fsSeekEOF offsets count from the
  // size, so -10 reaches 0 and -11 is refused. fsSeekNoUpdate and the unknown option 9 both answer
  // fsNotImplemented.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "cases row " << (&c - &cases[0]));
    CMemFile f;
    AttachOwned(&f, "0123456789");
    ASSERT_EQ(c.from, f.Seek64(c.from, fsSeekBOF));
    EXPECT_EQ(c.want, f.Seek64(c.off, tSeekOptions(c.opts))) << c.off << " opts " << c.opts;
    EXPECT_EQ(c.wantError, f.LastError()) << c.off << " opts " << c.opts;
    EXPECT_EQ(c.want >= 0 ? c.want : c.from, f.Sense64()) << "a refused seek leaves the position";
    // Every accepted target lies within 0..10, so no row changes the size.
    EXPECT_EQ(10, f.Size64());
  }
}

TEST(MemFile, SeekBeyondTheEnd) {
  // A borrowed handle grows at once, with zeros.
  ZQHandle h = HandleWith("abc");
  {
    CMemFile borrowed;
    ASSERT_EQ(fsOK, borrowed.IByHandle(h));
    // Seeking a borrowed 3-byte handle to 6 resizes the handle to 6 right away, with the gap
    // filled with zeros.
    EXPECT_EQ(6, borrowed.Seek64(6, fsSeekBOF));
    EXPECT_EQ(6u, ZQGetHandleSizeEx(h));
    EXPECT_EQ(std::string("abc\0\0\0", 6), BytesOf(h));
    // Absurd sizes are refused without an allocation attempt.
    EXPECT_EQ(-1, borrowed.Seek64(tINT64(1) << 40, fsSeekBOF));
    EXPECT_EQ(fsNoMemory, borrowed.LastError());
    // The error code for this refusal is not checked. The position and the handle size stay at 6
    // from before.
    EXPECT_EQ(-1, borrowed.Seek64(INT64_MAX, fsSeekBOF));
    EXPECT_EQ(6, borrowed.Sense64());
    EXPECT_EQ(6u, ZQGetHandleSizeEx(h));
  }
  ZQDispose(&h);

  // An owned handle grows at the next write, the gap reading as zeros.
  CMemFile owned;
  AttachOwned(&owned, "abc");
  // An owned handle accepts a position far beyond its end without resizing; the size stays 3.
  EXPECT_EQ(tINT64(1) << 40, owned.Seek64(tINT64(1) << 40, fsSeekBOF));
  EXPECT_EQ(3, owned.Size64());
  EXPECT_EQ(fsNoMemory, owned.Write("z", 1));  // beyond kMaxSize
  EXPECT_EQ(3, owned.Size64());
  ASSERT_EQ(5, owned.Seek64(5, fsSeekBOF));
  // Seeking to 5 still leaves the handle at 3 bytes. The following write fills offsets 3 and 4
  // with zeros before storing "Z".
  EXPECT_EQ(3u, ZQGetHandleSizeEx(owned.GetHandle()));
  ASSERT_EQ(fsOK, owned.Write("Z", 1));
  EXPECT_EQ(std::string("abc\0\0Z", 6), BytesOf(owned.GetHandle()));
  // Reading from a position beyond the end gives nothing.
  ASSERT_EQ(100, owned.Seek64(100, fsSeekBOF));
  char buf[4];
  int len = 4;
  // A read from beyond the end answers fsEOFRead with 0 bytes.
  EXPECT_EQ(fsEOFRead, owned.Read(buf, &len));
  EXPECT_EQ(0, len);
}

TEST(MemFile, SetEOF) {
  CMemFile f;
  // With no handle SetEOF answers fsNotOpen. A negative size gives fsProgramError, and a size over
  // kMaxSize gives fsNoMemory.
  EXPECT_EQ(fsNotOpen, f.SetEOF(4));
  AttachOwned(&f, "0123456789");
  EXPECT_EQ(fsProgramError, f.SetEOF(-1));
  EXPECT_EQ(fsNoMemory, f.SetEOF(CMemFile::kMaxSize + 1));
  ASSERT_EQ(8, f.Seek64(8, fsSeekBOF));
  EXPECT_EQ(fsOK, f.SetEOF(10));  // unchanged
  // Truncating from 10 to 4 while at position 8 moves the position to 4.
  EXPECT_EQ(fsOK, f.SetEOF(4));
  EXPECT_EQ(4, f.Sense64()) << "the position is pulled back to the end";
  EXPECT_EQ("0123", BytesOf(f.GetHandle()));
  // Growing pads with zeros and leaves the position at 4.
  EXPECT_EQ(fsOK, f.SetEOF(7));
  EXPECT_EQ(4, f.Sense64());
  EXPECT_EQ(std::string("0123\0\0\0", 7), BytesOf(f.GetHandle()));
}

TEST(MemFile, AttachingAndGivingBackHandles) {
  // The number of live handles is recorded so the test can tell which handles were disposed.
  const uint32_t before = ZQGetNumHandles();
  ZQHandle retrieved;
  {
    CMemFile f;
    // A zero handle is refused as fsCannotOpen whether passed by value or by pointer. A null
    // pointer is fsProgramError.
    EXPECT_EQ(fsCannotOpen, f.IByHandle(ZQHandle(0)));
    ZQHandle zero = 0;
    EXPECT_EQ(fsCannotOpen, f.IByHandle(&zero));
    EXPECT_EQ(fsProgramError, f.IByHandle(static_cast<ZQHandle*>(nullptr)));
    // Without a handle, Open answers fsNotFound and Close answers fsNotOpen.
    EXPECT_EQ(fsNotFound, f.Open());
    EXPECT_EQ(fsNotOpen, f.Close());

    AttachOwned(&f, "first");
    AttachOwned(&f, "second");  // the first owned handle is disposed
    // Only one handle more than at the start is live, so attaching "second" disposed "first".
    EXPECT_EQ(before + 1, ZQGetNumHandles());
    EXPECT_EQ(fsOK, f.Open());
    ASSERT_EQ(3, f.Seek64(3, fsSeekBOF));
    EXPECT_EQ(fsOK, f.Close());
    // Close resets the position to 0.
    EXPECT_EQ(0, f.Sense64());

    // Taking the handle back empties the file: it has no handle, is not open and has size 0.
    retrieved = f.CloseAndRetrieveHandle();
    EXPECT_EQ(0u, f.GetHandle());
    EXPECT_FALSE(f.IsOpen());
    EXPECT_EQ(0, f.Size64());
  }
  // Destroying the file left the retrieved handle alone.
  EXPECT_EQ("second", BytesOf(retrieved));
  EXPECT_EQ(before + 1, ZQGetNumHandles());
  ZQDispose(&retrieved);

  // An owned handle dies with its file; a borrowed one does not.
  ZQHandle borrowed = HandleWith("kept");
  {
    CMemFile f;
    AttachOwned(&f, "owned");
    // Attaching a borrowed handle disposes the owned one. The one extra live handle is now the
    // borrowed handle.
    ASSERT_EQ(fsOK, f.IByHandle(borrowed));  // disposes "owned"
    EXPECT_EQ(before + 1, ZQGetNumHandles());
    // Re-attaching the handle the file already holds keeps it rather than disposing it.
    ASSERT_EQ(fsOK, f.IByHandle(borrowed));  // the same handle again: kept
  }
  EXPECT_EQ("kept", BytesOf(borrowed));
  ZQDispose(&borrowed);
  // The count is back to where it started, so every handle made here was disposed exactly once.
  EXPECT_EQ(before, ZQGetNumHandles());
}

TEST(MemFile, ReadLine) {
  struct Step {
    int result;
    const char* text;
  };
  struct Case {
    const char* name;
    std::string content;
    int bufSize;
    std::vector<Step> steps;
  } cases[] = {
      {"CR", "ab\rcd\r", 16, {{fsOK, "ab"}, {fsOK, "cd"}, {fsEOFRead, ""}}},
      {"LF", "ab\ncd", 16, {{fsOK, "ab"}, {fsOK, "cd"}, {fsEOFRead, ""}}},
      {"CRLF", "ab\r\ncd\r\n", 16, {{fsOK, "ab"}, {fsOK, "cd"}, {fsEOFRead, ""}}},
      {"LF then CR is two line ends", "ab\n\rcd", 16, {{fsOK, "ab"}, {fsOK, ""}, {fsOK, "cd"}}},
      {"empty lines", "\r\n\n", 16, {{fsOK, ""}, {fsOK, ""}, {fsEOFRead, ""}}},
      {"a line that just fits", "abc\ndef", 4, {{fsOK, "abc"}, {fsOK, "def"}, {fsEOFRead, ""}}},
      {"a full buffer consumes nothing", "abcdef\n", 4,
       {{fsOverflow, "abc"}, {fsOverflow, "abc"}}},
      {"empty file", "", 4, {{fsEOFRead, ""}}},
      {"one byte buffer", "a\n", 1, {{fsOverflow, ""}}},
  };
  // bufSize counts the terminator, so "abc" fits a 4-byte buffer. A line too long for the buffer
  // gives fsOverflow with the truncated text and consumes nothing, so repeating the call returns
  // the same result. A 1-byte buffer holds only the terminator. LF followed by CR makes two line
  // ends; only CR followed by LF counts as one.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "cases row " << (&c - &cases[0]));
    CMemFile f;
    AttachOwned(&f, c.content);
    for (const Step& s : c.steps) {
      char buf[32];
      // Filling with 'X' first lets EXPECT_STREQ prove that ReadLine wrote a terminator.
      std::memset(buf, 'X', sizeof buf);
      int len = c.bufSize;
      EXPECT_EQ(s.result, f.ReadLine(buf, &len)) << c.name;
      EXPECT_STREQ(s.text, buf) << c.name;
      // On return len holds the characters stored, without the terminator.
      EXPECT_EQ(int(std::strlen(s.text)), len) << c.name;
    }
  }
  // After an overflow a larger buffer reads the whole line.
  CMemFile f;
  AttachOwned(&f, "abcdef\nx");
  char buf[16];
  int len = 4;
  ASSERT_EQ(fsOverflow, f.ReadLine(buf, &len));
  len = sizeof buf;
  // The overflow left the position at 0, so the larger buffer reads the whole line.
  EXPECT_EQ(fsOK, f.ReadLine(buf, &len));
  EXPECT_STREQ("abcdef", buf);

  len = 0;
  // A zero-size buffer, a null buffer and a null length pointer all answer fsProgramError.
  EXPECT_EQ(fsProgramError, f.ReadLine(buf, &len));
  EXPECT_EQ(fsProgramError, f.ReadLine(nullptr, &len));
  EXPECT_EQ(fsProgramError, f.ReadLine(buf, nullptr));
}

TEST(MemFile, CopiesAnOpenFile) {
  CMemFile src;
  AttachOwned(&src, "resource fork bytes");
  ASSERT_EQ(5, src.Seek64(5, fsSeekBOF));
  CMemFile copy;
  AttachOwned(&copy, "old");
  // The copy gets its own handle holding the source bytes. Its own "old" handle is replaced, and
  // the copy starts at position 0.
  ASSERT_EQ(fsOK, copy.IByOpenFile(&src));
  EXPECT_EQ("resource fork bytes", BytesOf(copy.GetHandle()));
  EXPECT_NE(src.GetHandle(), copy.GetHandle());
  EXPECT_EQ(5, src.Sense64()) << "the source keeps its position";
  EXPECT_EQ(0, copy.Sense64());

  CMemFile closed;
  // A closed source gives fsNotOpen. A null source and the file itself give fsProgramError.
  EXPECT_EQ(fsNotOpen, copy.IByOpenFile(&closed));
  EXPECT_EQ(fsProgramError, copy.IByOpenFile(nullptr));
  EXPECT_EQ(fsProgramError, copy.IByOpenFile(&copy));
  EXPECT_EQ("resource fork bytes", BytesOf(copy.GetHandle())) << "failures keep the old handle";
}

TEST(MemFile, BaseClassAnswers) {
  CMemFile f;
  AttachOwned(&f, "0123456789");
  char buf[8];
  int len = 4;
  // Positioned reads and writes inherited from CFile answer fsProgramError, and the read sets len
  // to 0. File info, path, search and create answer fsNotImplemented.
  EXPECT_EQ(fsProgramError, f.ReadAt64(buf, &len, 0, fsSeekBOF));
  EXPECT_EQ(0, len);
  len = 4;
  EXPECT_EQ(fsProgramError, f.ReadAt(buf, &len, 0, fsSeekBOF));
  EXPECT_EQ(fsProgramError, f.WriteAt64(buf, 4, 0, fsSeekBOF));
  EXPECT_EQ(fsProgramError, f.WriteAt(buf, 4, 0, fsSeekBOF));
  tGenericFileInfo info;
  EXPECT_EQ(fsNotImplemented, f.GetFileInfo(&info));
  EXPECT_EQ(fsNotImplemented, f.SetFileInfo(&info));
  EXPECT_EQ(fsNotImplemented, f.IByPath("/tmp"));
  EXPECT_EQ(fsNotImplemented, f.IBySearch(nullptr, "localize.rez"));
  EXPECT_EQ(fsNotImplemented, f.Create());
  EXPECT_EQ(fsObjMemFile, f.ObjType());
  EXPECT_EQ(fsData, f.GetFork());

  EXPECT_EQ(fsOK, f.ReadExactly(buf, 8));
  // Only 2 of the 8 bytes remain after the first read, so this answers fsEOFRead. The position
  // still ends at 10.
  EXPECT_EQ(fsEOFRead, f.ReadExactly(buf, 8));
  EXPECT_EQ(10, f.Size());
  EXPECT_EQ(10, f.Sense());
}

// Random operations against a plain byte vector: the file must agree with
// it after every step.
TEST(MemFile, AgreesWithAByteVector) {
  // The fixed seed makes the 3000 random steps the same on every run.
  std::mt19937 rng(12345);
  CMemFile f;
  // A new empty handle is given to the file to own.
  ZQHandle h = ZQNewHandle(0);
  ASSERT_EQ(fsOK, f.IByHandle(&h));
  std::vector<unsigned char> model;
  tINT64 pos = 0;
  for (int step = 0; step < 3000; ++step) {
    const int op = int(rng() % 4);
    if (op == 0) {
      std::vector<unsigned char> data(rng() % 40);
      for (auto& b : data) b = (unsigned char)rng();
      ASSERT_EQ(fsOK, f.Write(data.data(), int(data.size())));
      if (!data.empty()) {
        // A write past the model's end pads the gap with zeros, as the file does.
        if (model.size() < size_t(pos) + data.size()) model.resize(size_t(pos) + data.size(), 0);
        std::memcpy(&model[size_t(pos)], data.data(), data.size());
        pos += tINT64(data.size());
      }
    } else if (op == 1) {
      unsigned char buf[64];
      int len = int(rng() % 64);
      const int want = len;
      int rc = f.Read(buf, &len);
      const tINT64 avail = tINT64(model.size()) - pos;
      // Example: with a model of 10 bytes, position 7 and a request of 5, avail is 3, so 3 bytes
      // are expected with fsEOFRead. When the position is beyond the end, avail is negative and 0
      // bytes are expected.
      const int expect = avail < want ? int(avail > 0 ? avail : 0) : want;
      ASSERT_EQ(expect, len);
      // A request of 0 exactly at the end is fsOK, but any request from beyond the end is
      // fsEOFRead.
      ASSERT_EQ(want > avail || avail < 0 ? fsEOFRead : fsOK, rc);
      if (len > 0) {
        ASSERT_EQ(0, std::memcmp(buf, model.data() + pos, size_t(len)));
      }
      pos += len;
    } else if (op == 2) {
      // Targets reach up to 19 bytes past the end. On an owned handle such seeks do not grow the
      // file, which is why the model is not resized here.
      tINT64 to = tINT64(rng() % (model.size() + 20));
      ASSERT_EQ(to, f.Seek64(to, fsSeekBOF));
      pos = to;
    } else {
      tINT64 n = tINT64(rng() % (model.size() + 20));
      ASSERT_EQ(fsOK, f.SetEOF(n));
      // An unchanged size changes nothing, not even a position beyond it.
      if (pos > n && n != tINT64(model.size())) pos = n;
      model.resize(size_t(n), 0);
    }
    // Size and position are compared after every step, so the first disagreement stops the test at
    // the step that caused it.
    ASSERT_EQ(tINT64(model.size()), f.Size64());
    ASSERT_EQ(pos, f.Sense64());
  }
  // At the end the handle's bytes are compared with the model byte for byte.
  std::string bytes = BytesOf(f.GetHandle());
  ASSERT_EQ(model.size(), bytes.size());
  EXPECT_EQ(0, std::memcmp(model.data(), bytes.data(), model.size()));
}

}  // namespace
