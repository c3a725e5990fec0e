// Locating a file by search: the places of diskfile.h ("Search places"),
// tried in order through the file's own locating operations (IByPath,
// ILastComponent, Exists), so that any kind of file that can be located by
// path can be searched for.
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "base/cfile.h"
#include "base/diskfile.h"
#include "base/zqmisc.h"

namespace {

const char kProductFolder[] = "quorvalent";
const char* const kDefaultRoots[3] = {"/var/opt", "/opt", "/usr/local"};

// Changed only by tests and start-up, under the host's interpreter lock.
std::string gSearchName = kProductFolder;
std::string gSearchRoots[3] = {kDefaultRoots[0], kDefaultRoots[1], kDefaultRoots[2]};

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Join(const std::string& dir, const char* part) {
  if (dir.empty() || dir.back() == '/') return dir + part;
  return dir + "/" + part;
}

// The application folder; a program path without any "/" means the current
// directory.
std::string AppFolder() {
  std::string folder = ZQGetAppFolder();
  return folder.empty() ? std::string(".") : folder;
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  return (home != nullptr && home[0] != '\0') ? std::string(home) : AppFolder();
}

}  // namespace

void ZQSetSearchName(const char* name) { gSearchName = name != nullptr ? name : kProductFolder; }

const std::string& ZQGetSearchName() { return gSearchName; }

void ZQSetSearchRoots(const char* const* roots3) {
  for (int i = 0; i < 3; ++i) {
    const char* root = roots3 != nullptr ? roots3[i] : nullptr;
    gSearchRoots[i] = root != nullptr ? root : kDefaultRoots[i];
  }
}

bool ZQSearchPlaceDirectory(int place, const char* folder, std::string* dir) {
  std::string base;
  switch (place) {
    case sfSearch1:
    case sfHomeRelative:
      base = HomeFolder();
      break;
    case sfSearch2:
    case sfSearch3:
    case sfSearch4:
      base = gSearchRoots[place - sfSearch2];
      if (!IsDirectory(base)) return false;
      break;
    case sfAppRelative:
    case sfAppRelativeRoot:
      base = AppFolder();
      break;
    default:  // sfSearch5, sfSearch6: no such places here
      return false;
  }
  if (place >= sfSearch1 && place <= sfSearch4 && !gSearchName.empty())
    base = Join(base, gSearchName.c_str());
  if (place != sfAppRelativeRoot && folder != nullptr && folder[0] != '\0')
    base = Join(base, folder);
  *dir = base;
  return true;
}

int CFile::IBySearch(const char* folder, const char* name) {
  if (name == nullptr || name[0] == '\0') return SetError(fsNotFound);
  for (int place = sfSearch1; place <= sfAppRelativeRoot; ++place) {
    std::string dir;
    if (!ZQSearchPlaceDirectory(place, folder, &dir)) continue;
    int err = IByPath(dir.c_str());
    if (err == fsNotImplemented || err == fsAlreadyOpen) return SetError(err);
    if (err != fsOK || ILastComponent(name, 0) != fsOK || !Exists()) continue;
    SearchPlace = place;
    SearchFolder = folder != nullptr ? folder : "";
    return SetError(fsOK);
  }
  SearchPlace = 0;
  SearchFolder.clear();
  return SetError(fsNotFound);
}

int CFile::CreateBySearch(const char* folder, const char* name) {
  if (name == nullptr || name[0] == '\0') return SetError(fsNotFound);
  for (int place = sfSearch1; place <= sfAppRelativeRoot; ++place) {
    std::string dir;
    if (!ZQSearchPlaceDirectory(place, folder, &dir) || !IsDirectory(dir)) continue;
    int err = IByPath(dir.c_str());
    if (err == fsOK) err = ILastComponent(name, 0);
    if (err != fsOK) return err;  // already kept in Error
    SearchPlace = place;
    SearchFolder = folder != nullptr ? folder : "";
    return SetError(fsOK);
  }
  return SetError(fsNotFound);
}
