// The string export for browser scripts: the exact lines of js/lang.js,
// the escaping that keeps every literal whole (as a table, and end to end
// through Node.js when it is installed), and the file's replacement: the
// old lang.js stays until the new one is complete.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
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
      {"a\rb", "a\\nb", "a b"},  // a lone CR is a line end too
      {"\n\r", "\\n\\n", "  "},
      {"\r\r\n\n", "\\n\\n\\n", "    "},
      {"x\xE2\x80\xA8y", "x\\u2028y", "x\\u2028y"},
      {"x\xE2\x80\xA9y", "x\\u2029y", "x\\u2029y"},
      {"\xE2\x80\xAA\xE2\x80", "\xE2\x80\xAA\xE2\x80", "\xE2\x80\xAA\xE2\x80"},  // other bytes stay
      {"it's </script>", "it's </script>", "it's </script>"},
      {"tab\there", "tab\there", "tab\there"},
      {std::string("a\0\"", 3), "a", "a"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(c.list, ListText(c.in));
    EXPECT_EQ(c.single, SingleText(c.in));
  }
  // A list string is converted first; a charset the conversion does not
  // know leaves the bytes as they are.
  EXPECT_EQ("caf\xC3\xA9 'x'", ListText("caf\x8E \"x\"", kMacRoman));
  EXPECT_EQ("\xE3\x83\x86", ListText("\x83\x65", 932));  // Shift_JIS katakana TE
  EXPECT_EQ("\x83\x65", ListText("\x83\x65", 10003));    // no tables for Mac Korean
  // Line ends of converted text, and of text taken as stored, all become \n.
  EXPECT_EQ("caf\xC3\xA9\\nx\\ny\\nz", ListText("caf\x8E\rx\ny\r\nz", kMacRoman));
  EXPECT_EQ("\xE3\x83\x86\\n", ListText("\x83\x65\r\n", 932));
  EXPECT_EQ("a\\nb\\nc", ListText("a\rb\nc", 10003));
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

  // What the browser sees: list strings with ' for ", every line end (CR
  // LF, lone CR, lone LF) as one LF; single strings with spaces for line ends, quotes kept.
  std::vector<std::string> want;
  for (size_t i = 0; i < hostile.size(); ++i) {
    std::string list, single;
    const std::string& s = hostile[i];
    for (size_t j = 0; j < s.size(); ++j) {
      if (s[j] == '"') list += '\'';
      else if (s[j] == '\r' && j + 1 < s.size() && s[j + 1] == '\n') list += '\n', ++j;
      else if (s[j] == '\r') list += '\n';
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

// The names in a folder, sorted.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(JSExport, ReplacesTheOldFileWhole) {
  MakeDirs(Path("res/js"));
  WriteFile(Path("res/js/lang.js"), Bytes(5000, 'o'));
  EXPECT_EQ(std::string(kHead) + kSingles, Export({}));
  EXPECT_EQ(std::vector<std::string>{"lang.js"}, Entries(Path("res/js")));  // nothing left behind
}

TEST_F(JSExport, FailuresLeaveTheOldFileAlone) {
  // The rename fails (lang.js is a folder that is not empty): the temporary
  // file goes, the old lang.js stays as it was.
  MakeDirs(Path("res/js/lang.js/keep"));
  Export({{kSTR, 1, nullptr, SingleStr("x")}});
  EXPECT_EQ(std::vector<std::string>{"lang.js"}, Entries(Path("res/js")));
  EXPECT_EQ(std::vector<std::string>{"keep"}, Entries(Path("res/js/lang.js")));
  // "js" is a file, not a folder: nothing is written.
  PutFork("other/f.rez", {});
  WriteFile(Path("other/js"), Bytes{'f'});
  Handle h(OpenResourceFile(Path("other").c_str(), "f.rez"), CloseResourceFile);
  ASSERT_NE(nullptr, h);
  EXPECT_EQ(0, GetStringResourcesForJS(h.get()));
  EXPECT_EQ("f", ReadFile(Path("other/js")));
  EXPECT_EQ(0, GetStringResourcesForJS(nullptr));
}

TEST_F(JSExport, NamesPlantedBesideLangJSAreNeverFollowed) {
  // Links and folders at the names an export might pick (the fixed name
  // js/lang.js.tmp, and others) are left alone; their targets keep their
  // bytes.
  MakeDirs(Path("victims"));
  WriteFile(Path("victims/sym"), Bytes{'s', 'y', 'm'});
  WriteFile(Path("victims/hard"), Bytes{'h', 'a', 'r', 'd'});
  struct Case {
    const char* what;
    std::function<void(const std::string& js)> plant;
  } cases[] = {
      {"symbolic link", [&](const std::string& js) { ASSERT_EQ(0, symlink(Path("victims/sym").c_str(), (js + "/lang.js.tmp").c_str())); }},
      {"hard link", [&](const std::string& js) { ASSERT_EQ(0, link(Path("victims/hard").c_str(), (js + "/lang.js.tmp").c_str())); }},
      {"folder", [&](const std::string& js) { MakeDirs(js + "/lang.js.tmp"); }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = "planted" + std::to_string(n++);
    MakeDirs(Path(dir + "/js"));
    c.plant(Path(dir + "/js"));
    PutFork(dir + "/f.rez", {{kSTR, 1, nullptr, SingleStr("x")}});
    Handle h(OpenResourceFile(Path(dir).c_str(), "f.rez"), CloseResourceFile);
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(0, GetStringResourcesForJS(h.get()));
    EXPECT_EQ(std::string(kHead) + kSingles + "QVLS[0][1]=\"x\";\n", ReadFile(Path(dir + "/js/lang.js")));
    EXPECT_EQ((std::vector<std::string>{"lang.js", "lang.js.tmp"}), Entries(Path(dir + "/js")));
    struct stat st;
    ASSERT_EQ(0, lstat(Path(dir + "/js/lang.js").c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(1u, st.st_nlink);
  }
  EXPECT_EQ("sym", ReadFile(Path("victims/sym")));
  EXPECT_EQ("hard", ReadFile(Path("victims/hard")));
}

TEST_F(JSExport, ConcurrentExportsShowReadersOnlyCompleteFiles) {
  // Three forks in one folder export to the same js/lang.js, over and over,
  // from threads of their own; readers must only ever find one of the three
  // complete files.
  constexpr int kWriters = 3, kRounds = 40, kReaders = 2;
  std::vector<std::string> complete;
  std::vector<Handle> forks;
  for (int w = 0; w < kWriters; ++w) {
    // Big enough to take many writes: a reader of a half-written file
    // would see it.
    std::vector<Rez> rezzes;
    for (int i = 0; i < 40; ++i)
      rezzes.push_back({kSTR, int16_t(i + 1), nullptr, SingleStr(std::string(2000, char('a' + w)))});
    const std::string name = "f" + std::to_string(w) + ".rez";
    PutFork("res/" + name, rezzes);
    forks.emplace_back(OpenResourceFile(Path("res").c_str(), name.c_str()), CloseResourceFile);
    ASSERT_NE(nullptr, forks.back());
    std::string lines;
    ASSERT_TRUE(ExportStringsForJS(static_cast<CRezFmt*>(forks.back().get()), [&](const std::string& l) {
      lines += l;
      return true;
    }));
    complete.push_back(lines);
  }
  ASSERT_EQ(0, GetStringResourcesForJS(forks[0].get()));
  std::atomic<bool> done{false};
  std::atomic<int> reads{0}, torn{0};
  std::vector<std::thread> threads;
  for (int r = 0; r < kReaders; ++r) {
    threads.emplace_back([&] {
      while (!done.load()) {
        const std::optional<std::string> got = ReadFile(Path("res/js/lang.js"));
        ++reads;
        if (!got || std::find(complete.begin(), complete.end(), *got) == complete.end()) ++torn;
      }
    });
  }
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < kRounds; ++i) GetStringResourcesForJS(forks[w].get());
    });
  }
  for (std::thread& t : writers) t.join();
  done = true;
  for (std::thread& t : threads) t.join();
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(0, torn.load()) << "of " << reads.load() << " reads";
  EXPECT_NE(complete.end(), std::find(complete.begin(), complete.end(), *ReadFile(Path("res/js/lang.js"))));
  EXPECT_EQ(std::vector<std::string>{"lang.js"}, Entries(Path("res/js")));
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
