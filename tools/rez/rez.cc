// rez: the tool to reach for when a resource file misbehaves.
//
//   rez list FILE              types, IDs, sizes and names, and the charset
//   rez check FILE             the integrity tests: "ok" and exit 0, or why not
//   rez get FILE TYPE ID       a resource's bytes on standard output
//   rez build DESCRIPTION OUT  a new fork from a text description
//   rez strings FILE           every 'STR#' and 'STR ' as readable text, and
//                              every form as the statements that build it
//
// Forks are read whole into memory and opened there, so the tool works on
// any file it can read. `build` writes the new fork under a temporary name
// of its own beside OUT and renames it into place: an interrupted build
// never leaves a half-written fork (see "Writing the output" below).
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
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

#include "base/bigendian.h"
#include "base/memfile.h"
#include "base/report.h"
#include "base/zqmemory.h"
#include "rez/formdump.h"
#include "rez/rezdesc.h"
#include "rez/rezfmt.h"
#include "rez/tempfile.h"

namespace {

constexpr uint32_t kStrList = ZQFourCC('S', 'T', 'R', '#');
constexpr uint32_t kStr = ZQFourCC('S', 'T', 'R', ' ');
constexpr uint32_t kFormUser = ZQFourCC('Q', 'V', 'u', 'f');
constexpr uint32_t kForm = ZQFourCC('Q', 'V', 'f', 't');

bool IsFormType(uint32_t type) { return type == kFormUser || type == kForm; }

// A resource's bytes, copied (empty when it cannot be read).
std::string ResourceBytes(CRezFmt* fork, uint32_t type, int id) {
  ZQHandle h = fork->GetResource(tINT32(type), id);
  size_t size = 0;
  const void* p = h != 0 ? ZQLockSized(h, &size) : nullptr;
  std::string bytes = p != nullptr ? std::string(static_cast<const char*>(p), size) : "";
  if (p != nullptr) ZQUnLock(h, 0);
  return bytes;
}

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
    std::string what;
    if (IsFormType(e.type)) {
      const std::string bytes = ResourceBytes(f.fork.get(), e.type, e.id);
      if (!SummarisePropertyStream(reinterpret_cast<const unsigned char*>(bytes.data()),
                                   bytes.size(), &what))
        what = "form that is not a sound property stream";
      what = (e.name.empty() ? "" : "  ") + std::string("(") + what + ")";
    }
    std::printf("%-6s %7d %9lld  %s%s\n", ("'" + TypeText(e.type) + "'").c_str(), e.id,
                (long long)size, e.name.c_str(), what.c_str());
  }
  return 0;
}

int Check(const std::string& path) {
  // The integrity faults (level 2) are what check explains; the fork code
  // is silent at its default level.
  const char* level = std::getenv("DebugRezTrace");
  if (level == nullptr || *level == '\0') setenv("DebugRezTrace", "2", 1);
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

// ---- Writing the output ----------------------------------------------------
//
// The fork is written to a temporary file of this run's own in the folder of
// the file it replaces, ".NAME.rez-PID-XXXXXX" (NAME the output's name, PID
// this process), created exclusively, and renamed over the output once it
// is complete and synced. A run that is killed meanwhile leaves its
// temporary file behind; the next build of the same output removes every
// such file whose PID no longer names a live process. An existing output
// keeps its permission bits; a new one gets 0666 less the umask. An output
// that is a symbolic link is written through: its target is replaced, the
// link stays.

std::string TempPrefix(const std::string& name) { return "." + name + ".rez-"; }

void SplitPath(const std::string& path, std::string* dir, std::string* name) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    *dir = ".";
    *name = path;
  } else {
    *dir = slash == 0 ? "/" : path.substr(0, slash);
    *name = path.substr(slash + 1);
  }
}

// Removes the temporary files that earlier runs writing `name` in `dir`
// left behind when they were killed: ".NAME.rez-PID-" and six letters, PID
// no longer alive.
void RemoveStaleTemporaries(const std::string& dir, const std::string& name) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  const std::string prefix = TempPrefix(name);
  while (const dirent* e = readdir(d)) {
    const std::string entry = e->d_name;
    if (entry.compare(0, prefix.size(), prefix) != 0) continue;
    const char* p = entry.c_str() + prefix.size();
    char* end = nullptr;
    errno = 0;
    const long pid = std::strtol(p, &end, 10);
    if (end == p || !std::isdigit(static_cast<unsigned char>(*p)) || errno != 0 || pid <= 0 ||
        pid > INT_MAX || *end != '-' || std::strlen(end + 1) != 6)
      continue;
    if (kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue;  // alive, or not ours to judge
    unlinkat(dirfd(d), entry.c_str(), 0);
  }
  closedir(d);
}

// The file to replace: `out` itself, or the file a symbolic link at `out`
// leads to. False, after saying why, when the link leads nowhere.
bool ResolveOutput(const std::string& out, std::string* target) {
  struct stat st;
  if (lstat(out.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
    *target = out;
    return true;
  }
  char* real = realpath(out.c_str(), nullptr);
  if (real == nullptr) {
    std::fprintf(stderr, "rez: %s is a symbolic link to a missing file; not written\n", out.c_str());
    return false;
  }
  *target = real;
  std::free(real);
  return true;
}

// Writes `bytes` over the file `out` (see above).
bool WriteAtomically(const std::string& out, const void* bytes, size_t size) {
  std::string target;
  if (!ResolveOutput(out, &target)) return false;
  std::string dir, name;
  SplitPath(target, &dir, &name);
  RemoveStaleTemporaries(dir, name);
  struct stat old;
  const bool exists = stat(target.c_str(), &old) == 0;
  std::string tmp;
  const int fd = ZQCreateExclusiveTemp(
      dir, TempPrefix(name) + std::to_string(long(getpid())) + "-", 0666, &tmp);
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
  if (ok && exists) ok = fchmod(fd, old.st_mode & 07777) == 0;
  ok = ok && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  ok = ok && rename(tmp.c_str(), target.c_str()) == 0;
  if (!ok) unlink(tmp.c_str());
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
  // One batch: the map is checked once after the last addition (and again
  // by the commit), not after each one.
  fork.BeginChanges();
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
  if (err == 0) err = fork.EndChanges();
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
    unsigned count = be::Load16(p);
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

// A form as the description statements that build it.
void PrintForm(CRezFmt* fork, const Entry& e) {
  std::printf("resource '%s' %d%s%s\n", TypeText(e.type).c_str(), e.id, e.name.empty() ? "" : " ",
              e.name.c_str());
  const std::string bytes = ResourceBytes(fork, e.type, e.id);
  std::string text;
  if (DescribePropertyStream(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                             "  ", &text))
    std::fputs(text.c_str(), stdout);
  else
    std::printf("  # not a sound property stream (%zu bytes)\n", bytes.size());
}

int Strings(const std::string& path) {
  OpenFork f;
  if (!OpenForReading(path, &f)) return 1;
  std::printf("%s: charset %u\n", path.c_str(), unsigned(f.fork->GetSrcCharset()));
  for (const Entry& e : AllResources(f.fork.get())) {
    if (e.type == kStrList) PrintStringList(f.fork.get(), e);
    if (e.type == kStr) PrintSingleString(f.fork.get(), e);
    if (IsFormType(e.type)) PrintForm(f.fork.get(), e);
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
