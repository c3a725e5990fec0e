// charconv: converts standard input between two charsets with the module's
// translators, reading the tables from a resource file (localize.rez, found
// as the module finds it: the home folder first, then this program's folder).
//
//   charconv [--rez FILE] [--eol N] [--norm N] [--pos N] [--whole] FROM TO
//
// FROM and TO are charset codes (1252, 65001) or names (Shift_JIS, UTF-16LE).
// --eol is a line-end mode (default 5, bytes as they are), --norm a
// composition mode (default 0, none), --pos the BufferPos flags (default 3,
// a whole text). With --whole the input is converted in one call with room
// for all of it; otherwise in one call with room for 16 times the input.
// Writes the converted bytes to standard output and "consumed N written M"
// to standard error. Exit status: 0 when all the input was consumed, 1 when
// not, 2 for a usage error or an unreadable resource file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/zqmisc.h"
#include "charset/charset.h"
#include "charset/zqtrans.h"
#include "rez/resmanager.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: charconv [--rez FILE] [--eol N] [--norm N] [--pos N] [--whole] FROM TO\n");
  return 2;
}

bool ParseCharset(const char* s, tZQCharset* cs) {
  char* end = nullptr;
  const long v = std::strtol(s, &end, 10);
  if (end != s && *end == '\0' && v >= 0 && v <= 65535) {
    *cs = tZQCharset(v);
    return true;
  }
  *cs = CharSetValue(s);
  return *cs != ZQUnknownCharset;
}

}  // namespace

int main(int argc, char** argv) {
  const char* rezPath = nullptr;
  int eol = lNoTranslate, norm = eucmNoOp, pos = kBufferWholeText;
  bool whole = false;
  int i = 1;
  for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
    const std::string opt = argv[i];
    if (opt == "--whole") {
      whole = true;
      continue;
    }
    if (i + 1 >= argc) return Usage();
    const char* value = argv[++i];
    if (opt == "--rez") rezPath = value;
    else if (opt == "--eol") eol = std::atoi(value);
    else if (opt == "--norm") norm = std::atoi(value);
    else if (opt == "--pos") pos = std::atoi(value);
    else return Usage();
  }
  if (argc - i != 2) return Usage();
  tZQCharset from, to;
  if (!ParseCharset(argv[i], &from) || !ParseCharset(argv[i + 1], &to)) return Usage();
  // The file is found as the module finds it; a given path becomes the
  // application's location, so that its folder is searched.
  std::string name = "localize.rez";
  if (rezPath != nullptr) {
    ZQSetAppPath(rezPath);
    const char* slash = std::strrchr(rezPath, '/');
    name = slash ? slash + 1 : rezPath;
  }
  if (OpenAppResFile(name.c_str()) != 0) {
    std::fprintf(stderr, "charconv: cannot open the resource file\n");
    return 2;
  }
  ZQInitTranslators();
  std::string in;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, stdin)) > 0) in.append(buf, n);
  size_t used = 0, written = 0;
  std::string out;
  if (whole) {
    const bool ok = ZQTranslateAll(in.data(), in.size(), from, to, static_cast<tEOLType>(eol), &out,
                                   static_cast<tUnicodeCompositionMode>(norm));
    used = ok ? in.size() : 0;
  } else {
    out.resize(in.size() * 16 + 64);
    size_t room = out.size();
    tZQCharset f = from, t = to;
    used = ZQTranslate(in.data(), in.size(), &f, &out[0], &room, &t, static_cast<tEOLType>(eol),
                       tUINT8(pos), static_cast<tUnicodeCompositionMode>(norm));
    out.resize(room);
  }
  written = out.size();
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  std::fprintf(stderr, "consumed %zu written %zu\n", used, written);
  ZQDestroyTranslators();
  CloseAppResFile();
  return used == in.size() ? 0 : 1;
}
