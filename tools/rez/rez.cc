// rez: the tool to reach for when a resource file misbehaves.
//
//   rez list FILE              types, IDs, sizes and names, and the charset
//   rez check FILE             the integrity tests: "ok" and exit 0, or why not
//   rez get FILE TYPE ID       a resource's bytes on standard output
//   rez build DESCRIPTION OUT  a new fork from a text description
//   rez strings FILE           every 'STR#' and 'STR ' as readable text
//
// Forks are read whole into memory and opened there, so the tool works on
// any file it can read. `build` writes the new fork under a temporary name
// beside OUT and renames it into place: an interrupted build never leaves a
// half-written fork.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/memfile.h"
#include "base/report.h"
#include "base/zqmemory.h"
#include "rez/rezdesc.h"
#include "rez/rezfmt.h"

namespace {

constexpr uint32_t kStrList = ZQFourCC('S', 'T', 'R', '#');
constexpr uint32_t kStr = ZQFourCC('S', 'T', 'R', ' ');

int Usage() {
  std::fputs(
      "usage: rez list FILE\n"
      "       rez check FILE\n"
      "       rez get FILE TYPE ID\n"
      "       rez build DESCRIPTION OUT\n"
      "       rez strings FILE\n",
      stderr);
  return 2;
}

bool ReadWholeFile(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) return false;
  *out = s.str();
  return true;
}

// The reports of the fork code (integrity faults) are collected to explain
// a refusal instead of being printed as they come.
std::vector<std::string> gReports;
void CollectReport(const char* format, va_list args) {
  char line[1024];
  std::vsnprintf(line, sizeof line, format, args);
  std::string s(line);
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  if (!s.empty()) gReports.push_back(s);
}

// An open fork over a memory copy of a file.
struct OpenFork {
  CMemFile* file = nullptr;  // owned by `fork` once opened
  std::unique_ptr<CRezFmt> fork;
  size_t fileSize = 0;
};

int Open(const std::string& path, OpenFork* f, std::string* why) {
  std::string bytes;
  if (!ReadWholeFile(path, &bytes)) {
    *why = "cannot read the file";
    return fsNotFound;
  }
  f->fileSize = bytes.size();
  ZQHandle h = 0;
  if (ZQPtrToHandle(bytes.data(), &h, bytes.size()) != 0 || h == 0) {
    *why = "out of memory";
    return ermNoMemory;
  }
  CFile* file = new CMemFile();
  static_cast<CMemFile*>(file)->IByHandle(&h);
  f->fork.reset(new CRezFmt());
  int err = f->fork->IByFile(&file, 1);
  if (err != 0) {
    if (file != nullptr) file->Dispose();
    f->fork.reset();
  }
  return err;
}

// Open() for the commands that only read: false, after saying why, when the
// file is no fork.
bool OpenForReading(const std::string& path, OpenFork* f) {
  std::string why;
  int err = Open(path, f, &why);
  if (err == 0) return true;
  std::fprintf(stderr, "rez: %s: cannot open as a resource fork (error %d)%s%s\n", path.c_str(), err,
               why.empty() ? "" : ": ", why.c_str());
  return false;
}

std::string Printable(const unsigned char* p, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = p[i];
    if (c == '\\' || c == '"') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20 || c == 0x7F) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02x", c);
      out += esc;
    } else {
      out += char(c);  // UTF-8 and other 8-bit text as it is
    }
  }
  return out;
}

std::string NameOf(const unsigned char* pName) {
  if (pName == nullptr || pName[0] == 0) return "";
  return "\"" + Printable(pName + 1, pName[0]) + "\"";
}

struct Entry {
  uint32_t type;
  int id;
  std::string name;
};

std::vector<Entry> AllResources(CRezFmt* fork) {
  std::vector<uint32_t> types;
  fork->EnumTypes(
      [](tINT32 t, void* u) {
        static_cast<std::vector<uint32_t>*>(u)->push_back(uint32_t(t));
        return int(erContinue);
      },
      &types);
  std::vector<Entry> all;
  for (uint32_t t : types) {
    fork->EnumResources(
        tINT32(t),
        [](tINT32 type, int id, unsigned char* name, tZQCharset, void* u) {
          static_cast<std::vector<Entry>*>(u)->push_back({uint32_t(type), id, NameOf(name)});
          return int(erContinue);
        },
        &all);
  }
  return all;
}

std::string TypeText(uint32_t type) { return Printable(reinterpret_cast<const unsigned char*>(RezTypeToString(type).data()), 4); }

int List(const std::string& path) {
  OpenFork f;
  if (!OpenForReading(path, &f)) return 1;
  std::vector<Entry> all = AllResources(f.fork.get());
  std::printf("%s: %d types, %zu resources, charset %u\n", path.c_str(), f.fork->NumTypes(), all.size(),
              unsigned(f.fork->GetSrcCharset()));
  std::printf("%-6s %7s %9s  %s\n", "type", "id", "size", "name");
  for (const Entry& e : all) {
    tINT64 size = f.fork->GetResourceSize(tINT32(e.type), e.id);
    std::printf("%-6s %7d %9lld  %s\n", ("'" + TypeText(e.type) + "'").c_str(), e.id, (long long)size,
                e.name.c_str());
  }
  return 0;
}

int Check(const std::string& path) {
  ZQTaskSetReporter(CollectReport);
  OpenFork f;
  std::string why;
  int err = Open(path, &f, &why);
  if (err != 0) {
    std::printf("%s: refused (error %d)\n", path.c_str(), err);
    if (!why.empty()) std::printf("  %s\n", why.c_str());
    for (const std::string& r : gReports) std::printf("  %s\n", r.c_str());
    return 1;
  }
  // Every resource's block must lie inside the file and load whole.
  int bad = 0;
  std::vector<Entry> all = AllResources(f.fork.get());
  for (const Entry& e : all) {
    tINT32 offset = 0, size = 0;
    int info = f.fork->GetRezFileInfo(tINT32(e.type), e.id, nullptr, &offset, &size);
    const char* problem = nullptr;
    if (info != 0)
      problem = "its block cannot be located";
    else if (offset < 0 || size < 0 || uint64_t(offset) + uint64_t(size) > f.fileSize)
      problem = "its block runs past the end of the file";
    else if (f.fork->GetResource(tINT32(e.type), e.id) == 0)
      problem = "its data cannot be read";
    if (problem != nullptr) {
      std::printf("  '%s' %d: %s\n", TypeText(e.type).c_str(), e.id, problem);
      ++bad;
    }
  }
  if (f.fork->CheckIntegrity() != 0) ++bad;
  for (const std::string& r : gReports) std::printf("  %s\n", r.c_str());
  if (bad != 0) {
    std::printf("%s: damaged (%d faults)\n", path.c_str(), bad);
    return 1;
  }
  std::printf("%s: ok (%d types, %zu resources)\n", path.c_str(), f.fork->NumTypes(), all.size());
  return 0;
}

bool ParseID(const std::string& text, int* id) {
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 0);
  if (text.empty() || *end != '\0' || v < -32768 || v > 32767) return false;
  *id = int(v);
  return true;
}

int Get(const std::string& path, const std::string& typeText, const std::string& idText) {
  uint32_t type;
  int id;
  if (!RezTypeFromString(typeText, &type) || !ParseID(idText, &id)) {
    std::fprintf(stderr, "rez: TYPE is four characters, ID a number from -32768 to 32767\n");
    return 2;
  }
  OpenFork f;
  if (!OpenForReading(path, &f)) return 1;
  ZQHandle h = f.fork->GetResource(tINT32(type), id);
  if (h == 0) {
    std::fprintf(stderr, "rez: %s: no resource '%s' %d\n", path.c_str(), typeText.c_str(), id);
    return 1;
  }
  size_t size = ZQGetHandleSizeEx(h);
  const void* p = ZQLock(h, nullptr);
  bool ok = p != nullptr && std::fwrite(p, 1, size, stdout) == size;
  ZQUnLock(h, 0);
  return ok && std::fflush(stdout) == 0 ? 0 : 1;
}

bool ReadRelative(const std::string& path, std::string* out, void* context) {
  const std::string& base = *static_cast<const std::string*>(context);
  std::string full = (!path.empty() && path[0] == '/') || base.empty() ? path : base + "/" + path;
  return ReadWholeFile(full, out);
}

// Writes `bytes` to a temporary file beside `out`, then renames it into place.
bool WriteAtomically(const std::string& out, const void* bytes, size_t size) {
  std::string tmpl = out + ".tmp.XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0) return false;
  const char* p = static_cast<const char*>(bytes);
  size_t left = size;
  bool ok = true;
  while (ok && left > 0) {
    ssize_t n = write(fd, p, left);
    if (n < 0) {
      ok = errno == EINTR;
      continue;
    }
    p += n;
    left -= size_t(n);
  }
  ok = ok && fchmod(fd, 0644) == 0 && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  ok = ok && rename(name.data(), out.c_str()) == 0;
  if (!ok) unlink(name.data());
  return ok;
}

int Build(const std::string& descPath, const std::string& out) {
  std::string text, error;
  if (!ReadWholeFile(descPath, &text)) {
    std::fprintf(stderr, "rez: cannot read %s\n", descPath.c_str());
    return 1;
  }
  size_t slash = descPath.rfind('/');
  std::string base = slash == std::string::npos ? "" : descPath.substr(0, slash);
  tRezDescription desc;
  if (!ParseRezDescription(text, &desc, &error, ReadRelative, &base)) {
    std::fprintf(stderr, "rez: %s: %s\n", descPath.c_str(), error.c_str());
    return 1;
  }
  std::map<std::pair<uint32_t, int>, int> seen;
  for (const tRezDescResource& r : desc.resources) {
    auto key = std::make_pair(r.type, int(r.id));
    if (seen.count(key)) {
      std::fprintf(stderr, "rez: %s: line %d: '%s' %d is defined on line %d already\n", descPath.c_str(),
                   r.line, TypeText(r.type).c_str(), r.id, seen[key]);
      return 1;
    }
    seen[key] = r.line;
  }

  CMemFile mem;
  ZQHandle start = ZQNewHandle(0);
  mem.IByHandle(&start);
  CRezFmt fork;
  int err = fork.CreateSharedFile(&mem, 0, 0);
  for (size_t i = 0; err == 0 && i < desc.resources.size(); ++i) {
    const tRezDescResource& r = desc.resources[i];
    ZQHandle h = 0;
    if (ZQPtrToHandle(r.data.data(), &h, r.data.size()) != 0) {
      err = ermNoMemory;
      break;
    }
    unsigned char name[256];
    name[0] = (unsigned char)r.name.size();
    std::memcpy(name + 1, r.name.data(), r.name.size());
    err = fork.AddResource(h, tINT32(r.type), r.id, r.hasName ? name : nullptr);
  }
  if (err == 0) err = fork.Commit();
  if (err == 0 && desc.hasCharset) err = fork.SetSrcCharset(desc.charset);
  if (err != 0) {
    std::fprintf(stderr, "rez: building %s failed (error %d)\n", out.c_str(), err);
    return 1;
  }
  ZQHandle h = mem.GetHandle();
  size_t size = size_t(mem.Size64());
  const void* p = ZQLock(h, nullptr);
  bool ok = p != nullptr && WriteAtomically(out, p, size);
  ZQUnLock(h, 0);
  if (!ok) {
    std::fprintf(stderr, "rez: cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}

void PrintStringList(CRezFmt* fork, const Entry& e) {
  std::printf("'STR#' %d %s\n", e.id, e.name.c_str());
  ZQHandle h = fork->GetResource(tINT32(kStrList), e.id);
  size_t size = h != 0 ? ZQGetHandleSizeEx(h) : 0;
  const unsigned char* p = static_cast<const unsigned char*>(ZQLock(h, nullptr));
  if (p == nullptr || size < 2) {
    std::printf("  (empty or unreadable)\n");
  } else {
    unsigned count = (unsigned(p[0]) << 8) | p[1];
    size_t at = 2;
    for (unsigned i = 1; i <= count; ++i) {
      if (at >= size || at + 1 + p[at] > size) {
        std::printf("  (list ends after %u of %u strings)\n", i - 1, count);
        break;
      }
      std::printf("  %3u: \"%s\"\n", i, Printable(p + at + 1, p[at]).c_str());
      at += 1 + p[at];
    }
  }
  if (h != 0) ZQUnLock(h, 0);
}

void PrintSingleString(CRezFmt* fork, const Entry& e) {
  ZQHandle h = fork->GetResource(tINT32(kStr), e.id);
  size_t size = h != 0 ? ZQGetHandleSizeEx(h) : 0;
  const unsigned char* p = static_cast<const unsigned char*>(ZQLock(h, nullptr));
  // The text is everything after the length byte, whatever the byte says.
  std::string text = p != nullptr && size > 0 ? Printable(p + 1, size - 1) : "";
  std::printf("'STR ' %d %s\n       \"%s\"\n", e.id, e.name.c_str(), text.c_str());
  if (h != 0) ZQUnLock(h, 0);
}

int Strings(const std::string& path) {
  OpenFork f;
  if (!OpenForReading(path, &f)) return 1;
  std::printf("%s: charset %u\n", path.c_str(), unsigned(f.fork->GetSrcCharset()));
  for (const Entry& e : AllResources(f.fork.get())) {
    if (e.type == kStrList) PrintStringList(f.fork.get(), e);
    if (e.type == kStr) PrintSingleString(f.fork.get(), e);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string cmd = argv[1];
  if (cmd == "list" && argc == 3) return List(argv[2]);
  if (cmd == "check" && argc == 3) return Check(argv[2]);
  if (cmd == "get" && argc == 5) return Get(argv[2], argv[3], argv[4]);
  if (cmd == "build" && argc == 4) return Build(argv[2], argv[3]);
  if (cmd == "strings" && argc == 3) return Strings(argv[2]);
  return Usage();
}
