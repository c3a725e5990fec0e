// The string export for browser scripts: the exact lines of js/lang.js,
// the escaping that keeps every literal whole (as a table, and end to end
// through Node.js when it is installed), and the file's replacement: the
// old lang.js stays until the new one is complete.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "forkbuilder.h"
#include "rez/jsexport.h"
#include "rez/rezfile.h"
#include "strfixture.h"

using namespace str_test;

namespace {

constexpr tZQCharset kMacRoman = 10000;
const char kHead[] = "QVLS = new Array();\n";
const char kSingles[] = "QVLS[0] = new Array();\n";

class JSExport : public StrFixture {
 protected:
  // Exports a fork of `rezzes` written at res/NAME and answers js/lang.js.
  std::optional<std::string> Export(const std::vector<Rez>& rezzes, const std::string& name = "f.rez") {
    Handle h = Open("res/" + name, rezzes);
    EXPECT_NE(nullptr, h);
    EXPECT_EQ(0, GetStringResourcesForJS(h.get()));
    return ReadFile(Path("res/js/lang.js"));
  }
};

TEST_F(JSExport, EmptyForkGivesExactlyTheTwoLines) {
  EXPECT_EQ(std::string(kHead) + kSingles, Export({}));
  // Resources of other types do not show either.
  EXPECT_EQ(std::string(kHead) + kSingles, Export({{rez_test::kJPEG, 1, nullptr, "x"}}, "g.rez"));
}

TEST_F(JSExport, ExactLinesInReferenceOrder) {
  const std::string out = *Export({
      {kSTR, 9, nullptr, SingleStr("nine")},
      {kSTRL, 200, nullptr, StrList({"Alpha", "", "Gamma"})},  // a hole at 2
      {kSTRL, 0, nullptr, StrList({"zero list"})},
      {kSTRL, -3, "named", StrList({"minus"})},
      {kSTRL, 201, nullptr, StrList({})},
      {kSTRL, 202, nullptr, StrList({std::string("ab\0cd", 5), std::string("\0x", 2), "c"})},
      {kSTR, 137, nullptr, SingleStr("skipped")},
      {kSTR, 5, nullptr, SingleStr("five")},
      {kSTR, 138, nullptr, SingleStr("skipped")},
      {kSTR, 6000, nullptr, SingleStr("skipped")},
      {kSTR, 0, nullptr, SingleStr("zero")},
      {kSTR, 7, nullptr, ""},     // no bytes at all: no line
      {kSTR, 8, nullptr, std::string(1, '\0')},  // a length byte alone: an empty string
      {kSTR, 10, nullptr, std::string("\x05" "te\0xt", 6)},
      {kSTR, 6001, nullptr, SingleStr("kept")},
  });
  EXPECT_EQ(std::string(kHead) +
                "QVLS[200] = new Array();\n"
                "QVLS[200][1]=\"Alpha\";\n"
                "QVLS[200][3]=\"Gamma\";\n"
                "QVLS[0] = new Array();\n"
                "QVLS[0][1]=\"zero list\";\n"
                "QVLS[-3] = new Array();\n"
                "QVLS[-3][1]=\"minus\";\n"
                "QVLS[201] = new Array();\n"
                "QVLS[202] = new Array();\n"
                "QVLS[202][1]=\"ab\";\n"  // the text ends at a NUL
                "QVLS[202][3]=\"c\";\n" +
                kSingles +
                "QVLS[0][9]=\"nine\";\n"
                "QVLS[0][5]=\"five\";\n"
                "QVLS[0][0]=\"zero\";\n"
                "QVLS[0][8]=\"\";\n"
                "QVLS[0][10]=\"te\";\n"
                "QVLS[0][6001]=\"kept\";\n",
            out);
}

TEST_F(JSExport, ListCountIsAFullSixteenBitValue) {
  std::vector<std::string> items;
  for (int i = 1; i <= 300; ++i) items.push_back("s" + std::to_string(i));
  const std::string out = *Export({{kSTRL, 42, nullptr, StrList(items)}});
  std::string want = std::string(kHead) + "QVLS[42] = new Array();\n";
  for (int i = 1; i <= 300; ++i) want += "QVLS[42][" + std::to_string(i) + "]=\"s" + std::to_string(i) + "\";\n";
  EXPECT_EQ(want + kSingles, out);
}

TEST_F(JSExport, ListWithFewerStringsThanItsCountStopsAtTheEnd) {
  std::string bytes = StrList({"one", "two"}, 5);
  bytes += "\x09" "cut";  // a string that runs past the end
  EXPECT_EQ(std::string(kHead) + "QVLS[1] = new Array();\nQVLS[1][1]=\"one\";\nQVLS[1][2]=\"two\";\n" + kSingles,
            Export({{kSTRL, 1, nullptr, bytes}}));
}

std::string ListText(const std::string& s, tZQCharset charset = ZQUTF8Charset) {
  return JSListStringText(reinterpret_cast<const unsigned char*>(s.data()), s.size(), charset);
}
std::string SingleText(const std::string& s) {
  return JSSingleStringText(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

TEST(JSEscape, EveryLiteralBreakerIsEscaped) {
  struct Case {
    std::string in, list, single;
  } cases[] = {
      {"plain", "plain", "plain"},
      {"say \"hi\"", "say 'hi'", "say \\\"hi\\\""},
      {"back\\slash", "back\\\\slash", "back\\\\slash"},
      {"\\\"", "\\\\'", "\\\\\\\""},
      {"a\r\nb", "a\\nb", "a  b"},
      {"a\nb", "a\\nb", "a b"},
      {"a\rb", "a\\rb", "a b"},
      {"\n\r", "\\n\\r", "  "},
      {"\r\r\n\n", "\\r\\n\\n", "    "},
      {"x\xE2\x80\xA8y", "x\\u2028y", "x\\u2028y"},
      {"x\xE2\x80\xA9y", "x\\u2029y", "x\\u2029y"},
      {"\xE2\x80\xAA\xE2\x80", "\xE2\x80\xAA\xE2\x80", "\xE2\x80\xAA\xE2\x80"},  // other bytes stay
      {"it's </script>", "it's </script>", "it's </script>"},
      {"tab\there", "tab\there", "tab\there"},
      {std::string("a\0\"", 3), "a", "a"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.list, ListText(c.in)) << c.in;
    EXPECT_EQ(c.single, SingleText(c.in)) << c.in;
  }
  // A list string is converted first; a charset the conversion does not
  // know leaves the bytes as they are.
  EXPECT_EQ("caf\xC3\xA9 'x'", ListText("caf\x8E \"x\"", kMacRoman));
  EXPECT_EQ("\xE3\x83\x86", ListText("\x83\x65", 932));  // Shift_JIS katakana TE
  EXPECT_EQ("\x83\x65", ListText("\x83\x65", 10003));    // no tables for Mac Korean
}

TEST_F(JSExport, ListStringsConvertedSingleStringsAsStored) {
  EXPECT_EQ(std::string(kHead) + "QVLS[1] = new Array();\nQVLS[1][1]=\"caf\xC3\xA9\";\n" + kSingles +
                "QVLS[0][1]=\"caf\x8E\";\n",
            Export({CharsetRez(kMacRoman), {kSTRL, 1, nullptr, StrList({"caf\x8E"})},
                    {kSTR, 1, nullptr, SingleStr("caf\x8E")}}));
}

TEST_F(JSExport, SingleStringReadsAtMost8192BytesOfTheResource) {
  const std::string ascii(9000, 'a');
  // In a UTF-8 file the cut backs up to a whole character: é spans bytes
  // 8191 and 8192 of the resource.
  const std::string utf8 = std::string(8190, 'b') + "\xC3\xA9" + "zz";
  const std::string out = *Export({{kSTR, 1, nullptr, SingleStr(ascii)}, {kSTR, 2, nullptr, SingleStr(utf8)}});
  EXPECT_EQ(std::string(kHead) + kSingles + "QVLS[0][1]=\"" + std::string(8191, 'a') + "\";\n" +
                "QVLS[0][2]=\"" + std::string(8190, 'b') + "\";\n",
            out);
  // Lines longer than 8192 bytes are written whole.
  const std::string slashes = *Export({{kSTR, 3, nullptr, SingleStr(std::string(8191, '\\'))}}, "s.rez");
  EXPECT_EQ(std::string(kHead) + kSingles + "QVLS[0][3]=\"" + std::string(2 * 8191, '\\') + "\";\n", slashes);
}

// Runs Node.js over lang.js and prints "list index hex(utf8)" for every
// string, sorted; empty when Node.js is missing.
std::string NodeDump(const std::string& path) {
  const std::string script =
      "const vm=require('vm'),fs=require('fs');const c={};"
      "vm.runInNewContext(fs.readFileSync(process.argv[1],'utf8'),c);const out=[];"
      "for(const k of Object.keys(c.QVLS))for(const i of Object.keys(c.QVLS[k]))"
      "out.push(k+' '+i+' '+Buffer.from(c.QVLS[k][i],'utf8').toString('hex'));"
      "console.log(out.sort().join('\\n'));";
  const std::string cmd = "node -e \"" + script + "\" '" + path + "' 2>&1";
  std::FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return "";
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

std::string Hex(const std::string& s) {
  static const char* digits = "0123456789abcdef";
  std::string h;
  for (unsigned char c : s) {
    h += digits[c >> 4];
    h += digits[c & 15];
  }
  return h;
}

TEST_F(JSExport, HostileStringsStillParse) {
  if (std::system("command -v node >/dev/null 2>&1") != 0) GTEST_SKIP() << "Node.js is not installed";
  const std::vector<std::string> hostile = {
      "quote \" inside", "back\\slash", "ends with \\", "crlf\r\nnext", "lf\nnext", "cr\rnext",
      "sep\xE2\x80\xA8line", "para\xE2\x80\xA9graph", "\";alert(1);//", "\\\"\\"};
  std::vector<Rez> rezzes = {{kSTRL, 7, nullptr, StrList(hostile)}};
  for (size_t i = 0; i < hostile.size(); ++i) rezzes.push_back({kSTR, int16_t(100 + i), nullptr, SingleStr(hostile[i])});
  ASSERT_TRUE(Export(rezzes).has_value());

  // What the browser sees: list strings with ' for ", line ends kept as
  // such; single strings with spaces for line ends, quotes kept.
  std::vector<std::string> want;
  for (size_t i = 0; i < hostile.size(); ++i) {
    std::string list, single;
    const std::string& s = hostile[i];
    for (size_t j = 0; j < s.size(); ++j) {
      if (s[j] == '"') list += '\'';
      else if (s[j] == '\r' && j + 1 < s.size() && s[j + 1] == '\n') list += '\n', ++j;
      else list += s[j];
    }
    for (char c : s) single += (c == '\r' || c == '\n') ? ' ' : c;
    want.push_back("7 " + std::to_string(i + 1) + " " + Hex(list));
    want.push_back("0 " + std::to_string(100 + i) + " " + Hex(single));
  }
  std::sort(want.begin(), want.end());
  std::string joined;
  for (const std::string& w : want) joined += w + "\n";
  EXPECT_EQ(joined, NodeDump(Path("res/js/lang.js")));
}

// ---- Writing the file ---------------------------------------------------------------

TEST_F(JSExport, ReplacesTheOldFileWhole) {
  MakeDirs(Path("res/js"));
  WriteFile(Path("res/js/lang.js"), Bytes(5000, 'o'));
  EXPECT_EQ(std::string(kHead) + kSingles, Export({}));
  struct stat st;
  EXPECT_NE(0, stat(Path("res/js/lang.js.tmp").c_str(), &st));  // nothing left behind
}

TEST_F(JSExport, FailuresLeaveTheOldFileAlone) {
  // The temporary file cannot be made: the old lang.js stays as it was.
  MakeDirs(Path("res/js/lang.js.tmp"));
  WriteFile(Path("res/js/lang.js"), Bytes{'o', 'l', 'd'});
  EXPECT_EQ("old", Export({{kSTR, 1, nullptr, SingleStr("x")}}));
  // "js" is a file, not a folder: nothing is written.
  PutFork("other/f.rez", {});
  WriteFile(Path("other/js"), Bytes{'f'});
  Handle h(OpenResourceFile(Path("other").c_str(), "f.rez"), CloseResourceFile);
  ASSERT_NE(nullptr, h);
  EXPECT_EQ(0, GetStringResourcesForJS(h.get()));
  EXPECT_EQ("f", ReadFile(Path("other/js")));
  EXPECT_EQ(0, GetStringResourcesForJS(nullptr));
}

TEST_F(JSExport, AForkWithoutAFolderExportsNothing) {
  CRezFmt rez;
  ASSERT_EQ(0, rez_test::OpenFork(rez, rez_test::BuildFork({{kSTR, 1, nullptr, SingleStr("x")}})));
  EXPECT_EQ(0, GetStringResourcesForJS(&rez));
  // The lines are there all the same.
  std::string lines;
  EXPECT_TRUE(ExportStringsForJS(&rez, [&](const std::string& l) {
    lines += l;
    return true;
  }));
  EXPECT_EQ(std::string(kHead) + kSingles + "QVLS[0][1]=\"x\";\n", lines);
}

TEST(JSExportLines, AFailedWriteStopsTheExport) {
  CRezFmt rez;
  ASSERT_EQ(0, rez_test::OpenFork(rez, rez_test::BuildFork({{kSTRL, 1, nullptr, StrList({"a", "b", "c"})},
                                                            {kSTR, 1, nullptr, SingleStr("x")}})));
  int calls = 0;
  EXPECT_FALSE(ExportStringsForJS(&rez, [&](const std::string&) { return ++calls < 3; }));
  EXPECT_EQ(3, calls);  // nothing after the failed line
}

}  // namespace
