/*
 * Keeps start-up state in file-scope globals: two 256-byte character tables, taken from an
 * installed loader or set to the identity, and a recorded application path from which
 * ZQGetAppFolder derives the folder, falling back to the executable's /proc link.
 */
#include "base/zqmisc.h"

#include <unistd.h>

#include <climits>

int gbAllowAsyncIO = 1;

namespace {
tZQCharTableLoader gCharTableLoader = nullptr;
unsigned char gCharTables[2][256];
bool gHasAppPath = false;
std::string gAppPath;
}  // namespace

void ZQSetCharTableLoader(tZQCharTableLoader loader) { gCharTableLoader = loader; }

void ZQInitMisc() {
  if (gCharTableLoader == nullptr || !gCharTableLoader(gCharTables[0], gCharTables[1])) {
    for (int i = 0; i < 256; ++i) gCharTables[0][i] = gCharTables[1][i] = (unsigned char)i;
  }
}

const unsigned char* ZQCharTable(int which) { return gCharTables[which != 0 ? 1 : 0]; }

void ZQSetAppPath(const char* path) {
  gAppPath = path != nullptr ? path : "";
  gHasAppPath = true;
}

bool ZQHasAppPath() { return gHasAppPath; }

const std::string& ZQGetAppPath() { return gAppPath; }

std::string ZQAppFolderOf(const std::string& path) {
  std::string p = path;
  // The size check keeps "/" itself intact, so rfind then finds slash 0 and the result is "/";
  // "/srv/app/" becomes "/srv".
  if (p.size() > 1 && p.back() == '/') p.pop_back();
  size_t slash = p.rfind('/');
  if (slash == std::string::npos) return std::string();
  if (slash == 0) return "/";
  return p.substr(0, slash);
}

std::string ZQGetAppFolder() {
  if (gHasAppPath) return ZQAppFolderOf(gAppPath);
  char self[PATH_MAX];
  // readlink does not terminate the string, so one byte is kept free for the terminator set below.
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return std::string();
  self[n] = '\0';
  return ZQAppFolderOf(self);
}
