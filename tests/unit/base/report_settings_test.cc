// Settings, the report channel, composed error messages and the application
// folder rule.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "base/debuglog.h"
#include "base/errtext.h"
#include "base/report.h"
#include "base/settings.h"
#include "base/zqmisc.h"

namespace {

// Section and key are joined into one environment variable name, so ClibTest and Knob read
// ClibTestKnob. The rows show the rules: unset or empty gives the default 7, and text without
// digits gives 0. Leading blanks and trailing junk are skipped, a sign is honoured, and values
// past the int range clamp to its limits.
TEST(Settings, IntegerValues) {
  struct Case {
    const char* value;  // null: unset
    int want;
  } cases[] = {
      {nullptr, 7}, {"", 7}, {"abc", 0}, {"12", 12}, {"  42xyz", 42}, {"-3", -3},
      {"+5", 5},    {"99999999999999999999", 2147483647}, {"-99999999999999999999", -2147483647 - 1},
  };
  for (const Case& c : cases) {
    // The row number is the element's distance from the start of the table, so a failure names its
    // case.
    SCOPED_TRACE(::testing::Message() << "cases row " << (&c - &cases[0]));
    if (c.value != nullptr)
      setenv("ClibTestKnob", c.value, 1);
    else
      unsetenv("ClibTestKnob");
    EXPECT_EQ(c.want, ZQGetPrivateProfileInt("ClibTest", "Knob", 7)) << (c.value ? c.value : "unset");
  }
  // Left set, the variable would carry over into later tests in the same process.
  unsetenv("ClibTestKnob");
}

TEST(Settings, StringValuesAreCutToTheBuffer) {
  setenv("QVSetupPlace", "abcdefgh", 1);
  char buf[5];
  // The return is the count of characters kept, without the NUL: 5 bytes of room keep 4 of the 8.
  EXPECT_EQ(4, ZQGetPrivateProfileString("QVSetup", "Place", "dflt", buf, sizeof buf));
  EXPECT_STREQ("abcd", buf);
  unsetenv("QVSetupPlace");
  // With the variable unset, the default is copied instead and its length returned.
  EXPECT_EQ(3, ZQGetPrivateProfileString("QVSetup", "Place", "xyz", buf, sizeof buf));
  EXPECT_STREQ("xyz", buf);
  // With no room at all, nothing is written and the count is 0.
  EXPECT_EQ(0, ZQGetPrivateProfileString("QVSetup", "Place", "xyz", buf, 0));
  // A name longer than its 255-character buffer is cut, never overrun.
  std::string longKey(400, 'K');
  // The lookup falls back to the default "d", length 1.
  EXPECT_EQ(1, ZQGetPrivateProfileString("S", longKey.c_str(), "d", buf, sizeof buf));
}

// A snapshot answers from the environment as it was when made, on its own
// thread only, until it ends; nested ones keep the outer copy.
TEST(Settings, SnapshotAnswersFromItsCopy) {
  setenv("ClibTestSnap", "1", 1);
  unsetenv("ClibTestLate");
  {
    // Taken while ClibTestSnap is 1 and ClibTestLate is unset; the two setenv calls after it
    // change only the live environment.
    ZQSettingsSnapshot snapshot;
    setenv("ClibTestSnap", "2", 1);
    setenv("ClibTestLate", "5", 1);
    EXPECT_EQ(1, ZQGetPrivateProfileInt("ClibTest", "Snap", 7));
    EXPECT_EQ(7, ZQGetPrivateProfileInt("ClibTest", "Late", 7));  // unset when taken
    char buf[8];
    EXPECT_EQ(1, ZQGetPrivateProfileString("ClibTest", "Snap", "d", buf, sizeof buf));
    EXPECT_STREQ("1", buf);
    // A name that is a prefix of another's is not matched by it.
    EXPECT_EQ(7, ZQGetPrivateProfileInt("ClibTest", "Sna", 7));
    {
      ZQSettingsSnapshot inner;
      EXPECT_EQ(1, ZQGetPrivateProfileInt("ClibTest", "Snap", 7));
    }
    EXPECT_EQ(1, ZQGetPrivateProfileInt("ClibTest", "Snap", 7));
    int other = 0;
    std::thread([&other] { other = ZQGetPrivateProfileInt("ClibTest", "Snap", 7); }).join();
    EXPECT_EQ(2, other);  // another thread reads the environment
  }
  // Once the snapshot's scope closes, reads see the live values 2 and 5 again.
  EXPECT_EQ(2, ZQGetPrivateProfileInt("ClibTest", "Snap", 7));
  EXPECT_EQ(5, ZQGetPrivateProfileInt("ClibTest", "Late", 7));
  {
    ZQSettingsSnapshot again;  // a new one copies afresh
    EXPECT_EQ(5, ZQGetPrivateProfileInt("ClibTest", "Late", 7));
  }
  unsetenv("ClibTestSnap");
  unsetenv("ClibTestLate");
}

// Each captured report is followed by '|', so one string comparison checks the order and the
// boundaries of several reports.
std::string gCaptured;
// A reporter callback; lines longer than 511 characters are cut by vsnprintf.
void Capture(const char* format, va_list args) {
  char line[512];
  vsnprintf(line, sizeof line, format, args);
  gCaptured += line;
  gCaptured += '|';
}

// A text source for the error lists in which only entry 1 of list 480 and entry 1 of list 410 have
// text; the codes 4801 and 4101 below reach them. The text is written length-prefixed, with byte 0
// holding the count, and false means there is no text.
bool FakeErrorText(int listID, int index, Str255 out) {
  const char* text = nullptr;
  if (listID == 480 && index == 1) text = "Invalid handle";
  if (listID == 410 && index == 1) text = "File not found";
  if (text == nullptr) return false;
  out[0] = (unsigned char)strlen(text);
  memcpy(out + 1, text, out[0]);
  return true;
}

// Reads a length-prefixed string: byte 0 is the length and the characters follow it.
std::string Str(const Str255 s) { return std::string(reinterpret_cast<const char*>(s + 1), s[0]); }

TEST(ErrorText, ComposedMessages) {
  Str255 out;
  ZQFormatErrStr(1, 4801, 0, "", out);
  EXPECT_EQ("[4801]", Str(out));  // no text source yet: the codes alone
  // From here on the codes gain their texts.
  ZQSetErrorTextSource(FakeErrorText);
  struct Case {
    // Nonzero gives the one-line form "texts [codes]"; zero, as the last row shows, puts blank
    // lines between the code text, the caller's text and the codes.
    Boolean report;
    int app, sub;
    const char* text;
    const char* want;
  } cases[] = {
      {1, 0, 0, "just text", "just text"},
      {1, 4801, 0, "", "Invalid handle [4801]"},
      {1, 4801, 0, "while opening", "Invalid handle while opening [4801]"},
      {1, 4801, 4101, "x", "Invalid handle File not found x [4801:4101]"},
      {1, 0, 4101, "", "File not found [4101]"},
      {1, 4999, 0, "", "[4999]"},            // a code without text
      {0, 4801, 0, "t", "Invalid handle\n\nt\n\n[4801]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "cases row " << (&c - &cases[0]));
    // The rows show the order: app text, sub text, the caller's text, then the codes in brackets.
    // The codes are joined with ':' only when both are nonzero, and there are no brackets when
    // both are zero.
    ZQFormatErrStr(c.report, c.app, c.sub, c.text, out);
    EXPECT_EQ(c.want, Str(out)) << c.app << ":" << c.sub;
  }
  // Length-prefixed text, and the 255-character limit.
  const unsigned char pstr[] = "\x03" "abc";
  // Given an unsigned char array, the text is taken as length-prefixed: byte 3, then "abc".
  ZQFormatErrStr(1, 0, 4101, pstr, out);
  EXPECT_EQ("File not found abc [4101]", Str(out));
  std::string big(300, 'z');
  ZQFormatErrStr(1, 4801, 0, big.c_str(), out);
  // The 300 characters plus the composed parts are cut to a length byte of 255.
  EXPECT_EQ(255, out[0]);
  ZQErrorToString(4801, out);
  EXPECT_EQ("Invalid handle", Str(out));
  // A negative code finds no text, so the result is empty.
  ZQErrorToString(-4801, out);
  EXPECT_EQ("", Str(out));
  // Cleared so that later tests compose messages with codes alone.
  ZQSetErrorTextSource(nullptr);
}

// All three report calls reach the installed reporter, in the order made.
TEST(ReportChannel, ReporterReceivesReports) {
  gCaptured.clear();
  ZQTaskSetReporter(Capture);
  EXPECT_EQ(&Capture, ZQTaskGetReporter());
  ZQTaskReport(0, 0, "a=%d", 1);
  ZQTaskReport_("b=%s", "two");
  // No text source is installed at this point, so only " [4101]" is appended to the formatted
  // text.
  ZQReport(0, 4101, "lost %s", "file");
  EXPECT_EQ("a=1|b=two|lost file [4101]|", gCaptured);
  // Cleared so that later reports go to the standard streams again.
  ZQTaskSetReporter(nullptr);
}

// With no reporter, a report goes to stdout on the registered main thread and to stderr on other
// threads. Allowing threaded reports sends a worker's line to stdout too; each line gets a
// newline.
TEST(ReportChannel, MainThreadWritesStdoutOthersStderr) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  ZQSetMainThread();
  ZQTaskReport_("from main %d", 1);
  std::thread([] { ZQTaskReport_("from worker %d", 2); }).join();
  ZQAllowThreadedReports(true);
  std::thread([] { ZQTaskReport_("threaded %d", 3); }).join();
  ZQAllowThreadedReports(false);
  // Undone so that later tests see no registered main thread.
  ZQClearMainThread();
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ("from main 1\nthreaded 3\n", out);
  EXPECT_EQ("from worker 2\n", err);
}

TEST(ReportChannel, LongReportsAreCutNotOverrun) {
  testing::internal::CaptureStdout();
  std::string big(10000, 'r');
  ZQTaskReport_("%s", big.c_str());
  std::string out = testing::internal::GetCapturedStdout();
  // 7998 'r' characters survive, plus the newline.
  EXPECT_EQ(7999u, out.size());
  EXPECT_EQ('\n', out.back());
}

// The three assertion reports, word for word; the platform assertion stops
// the process.
TEST(ReportChannel, AssertionReports) {
  testing::internal::CaptureStdout();
  ZQReportFileAssertion("((AccessBits&fsRead)|(AccessBits&fsWrite))", "diskfile.cc", 42);
  // The platform form is "file(line): assert failed (expression) in function".
  ZQPlatformAssertIn("zone.cc", 7ul, "n > 0", "Expand");
  int n = 1;
  ZQ_ASSERT_IN(n == 1);  // holds: nothing written
  EXPECT_EQ(
      "Assertion failed: ((AccessBits&fsRead)|(AccessBits&fsWrite)), file diskfile.cc, line 42\n"
      "zone.cc(7): assert failed (n > 0) in Expand\n",
      testing::internal::GetCapturedStdout());
  // The dying child's reports go to standard error, where the death test
  // reads them.
  const tZQReporter toStderr = [](const char* format, va_list args) {
    // Passes the format and arguments through unchanged, so the pattern sees the report exactly as
    // composed.
    std::vfprintf(stderr, format, args);
  };
  // The statement runs in a child process, so setting the reporter inside it leaves this process's
  // reporter as it was.
  EXPECT_DEATH(
      {
        ZQTaskSetReporter(toStderr);
        ZQPlatformAssert("rez.cc", 12ul, "p != nullptr");
      },
      "^rez.cc\\(12\\): assert failed \\(p != nullptr\\)\n$");
  // The pattern is anchored only at the end, so whatever the macro puts before "assert failed"
  // goes unchecked.
  EXPECT_DEATH(
      {
        ZQTaskSetReporter(toStderr);
        ZQ_ASSERT(n == 2);
      },
      "assert failed \\(n == 2\\)\n$");
}

TEST(ReportChannel, TracebacksCanBeSwitchedOff) {
  gCaptured.clear();
  ZQTaskSetReporter(Capture);
  // With the reporter installed, the trace lines reach gCaptured.
  ZQReportStackTrace();
  EXPECT_FALSE(gCaptured.empty());
  gCaptured.clear();
  // Section QVSetup and key Tracebacks, joined into one name as in the settings tests.
  setenv("QVSetupTracebacks", "0", 1);
  ZQReportStackTrace();
  EXPECT_TRUE(gCaptured.empty());
  unsetenv("QVSetupTracebacks");
  ZQTaskSetReporter(nullptr);
}

std::string gLogged;
TEST(DebugLogHook, DropsUntilASinkIsSet) {
  // No sink is set yet, so this message never reaches gLogged.
  DebugLog("dropped");
  SetDebugLogSink([](const char* m) { gLogged += m; });
  DebugLog("kept");
  std::string big(400, 'x');
  DebugLogf("%s", big.c_str());
  // DebugLogf keeps only 255 of the 400 characters.
  EXPECT_EQ("kept" + std::string(255, 'x'), gLogged);
  SetDebugLogSink(nullptr);
}

// The folder is everything before the last separator. A trailing separator is dropped before the
// last part is removed, and a file at the root keeps "/". A bare name or an empty path gives "".
TEST(AppFolder, FolderOfARecordedPath) {
  struct Case {
    const char* path;
    const char* folder;
  } cases[] = {
      {"/srv/app/lib/clib.so", "/srv/app/lib"},
      {"/srv/app/lib/", "/srv/app"},
      {"/clib.so", "/"},
      {"clib.so", ""},
      {"rel/dir/clib.so", "rel/dir"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.folder, ZQAppFolderOf(c.path)) << c.path;
  EXPECT_FALSE(ZQGetAppFolder().empty());  // the program's own folder
  // A recorded path takes the place of the program's own.
  ZQSetAppPath("/srv/app/lib/clib.so");
  EXPECT_EQ("/srv/app/lib", ZQGetAppFolder());
}

TEST(CharTables, IdentityWithoutALoader) {
  ZQInitMisc();
  // Without a loader, table 0 maps each byte to itself.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(i, ZQCharTable(0)[i]);
  // The loader fills both tables with the reversed mapping 255 - i, which takes effect at the next
  // ZQInitMisc.
  ZQSetCharTableLoader([](unsigned char a[256], unsigned char b[256]) {
    for (int i = 0; i < 256; ++i) a[i] = b[i] = (unsigned char)(255 - i);
    return true;
  });
  ZQInitMisc();
  // Under the reversed mapping, entry 0 of table 1 is 255.
  EXPECT_EQ(255, ZQCharTable(1)[0]);
  ZQSetCharTableLoader(nullptr);
}

}  // namespace
