// Test helpers for string resources: the bytes of 'STR#' and 'STR '
// resources and of a charset resource, forks written to temporary folders,
// results from malloc taken into strings, and a temporary home folder with
// the search places pointed into it (so no test looks at /var/opt, /opt or
// /usr/local).
#ifndef CLIB_TESTS_UNIT_REZ_STRFIXTURE_H_
#define CLIB_TESTS_UNIT_REZ_STRFIXTURE_H_

#include <gtest/gtest.h>

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/diskfile.h"
#include "base/zqmisc.h"
#include "forkbuilder.h"
#include "rez/resmanager.h"
#include "rez/rezfile.h"

namespace str_test {

using rez_test::Bytes;
using rez_test::Rez;
using rez_test::kSTR;
using rez_test::kSTRL;
using rez_test::kZQcs;

// A 'STR#' holding `items`, with the stored count `count` (default: the
// number of items).
inline std::string StrList(const std::vector<std::string>& items, int count = -1) {
  const unsigned n = count >= 0 ? unsigned(count) : unsigned(items.size());
  std::string b;
  b += char(n >> 8);
  b += char(n & 0xFF);
  for (const std::string& s : items) {
    b += char(s.size());
    b += s;
  }
  return b;
}

// A 'STR ': a length byte (the text's length, or 255 beyond that: readers
// do not consult it) and the text.
inline std::string SingleStr(const std::string& text) {
  return char(text.size() > 255 ? 255 : text.size()) + text;
}

// The charset resource ('ZQcs' 0).
inline Rez CharsetRez(uint16_t charset) {
  return {kZQcs, 0, nullptr, std::string{char(charset >> 8), char(charset & 0xFF)}};
}

inline void WriteFile(const std::string& path, const Bytes& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(nullptr, f) << path;
  if (!bytes.empty()) {
    ASSERT_EQ(1u, std::fwrite(bytes.data(), bytes.size(), 1, f));
  }
  std::fclose(f);
}

// The file's bytes, or nullopt when it cannot be read.
inline std::optional<std::string> ReadFile(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return std::nullopt;
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}

inline void MakeDirs(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i)
    if (i == path.size() || path[i] == '/') mkdir(path.substr(0, i).c_str(), 0777);
}

// A host function's result: its text, freed here; nullopt for null.
inline std::optional<std::string> Take(char* p) {
  if (p == nullptr) return std::nullopt;
  std::string s(p);
  std::free(p);
  return s;
}

inline int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  return remove(path);
}

// A temporary folder per test, with HOME, the search roots and the
// application path pointed into it; the chain and the settings are put back
// afterwards.
class StrFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/clib-strings-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    dir_ = tmpl;
    const char* home = std::getenv("HOME");
    hadHome_ = home != nullptr;
    if (hadHome_) oldHome_ = home;
    MakeDirs(Path("home"));
    MakeDirs(Path("app"));
    setenv("HOME", Path("home").c_str(), 1);
    roots_[0] = Path("r2");  // not made: searching skips roots that do not exist
    roots_[1] = Path("r3");
    roots_[2] = Path("r4");
    const char* roots[3] = {roots_[0].c_str(), roots_[1].c_str(), roots_[2].c_str()};
    ZQSetSearchRoots(roots);
    ZQSetAppPath(Path("app/clib.so").c_str());
  }

  void TearDown() override {
    CloseAppResFile();
    for (int slot = kResMemSlot; slot < kAppResFileSlot; ++slot)
      ZQSetChainSlot(tChainSlot(slot), nullptr);
    ZQUseOutlookResFile(0);
    ZQSetSearchRoots(nullptr);
    if (hadHome_)
      setenv("HOME", oldHome_.c_str(), 1);
    else
      unsetenv("HOME");
    nftw(dir_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  }

  std::string Path(const std::string& rel) const { return dir_ + "/" + rel; }

  // Writes a fork of `rezzes` at `rel` (folders made as needed).
  void PutFork(const std::string& rel, const std::vector<Rez>& rezzes) {
    const std::string path = Path(rel);
    MakeDirs(path.substr(0, path.rfind('/')));
    WriteFile(path, rez_test::BuildFork(rezzes));
  }

  // A handle from OpenResourceFile, closed when it goes.
  typedef std::unique_ptr<void, int (*)(void*)> Handle;

  // Writes a fork at `rel` and opens it with OpenResourceFile.
  Handle Open(const std::string& rel, const std::vector<Rez>& rezzes) {
    return Handle(OpenFork(rel, rezzes), CloseResourceFile);
  }
  void* OpenFork(const std::string& rel, const std::vector<Rez>& rezzes) {
    PutFork(rel, rezzes);
    const std::string path = Path(rel);
    const size_t slash = path.rfind('/');
    return OpenResourceFile(path.substr(0, slash).c_str(), path.substr(slash + 1).c_str());
  }

  std::string dir_;
  std::string roots_[3];
  bool hadHome_ = false;
  std::string oldHome_;
};

}  // namespace str_test

#endif  // CLIB_TESTS_UNIT_REZ_STRFIXTURE_H_
