// The generated character-set tables for unit tests, without a resource
// file: the build writes every table resource of localize.rez also as a file
// listed in data/charset/manifest.txt ("TYPE ID FILE" lines), and
// UseGeneratedCharsetTables() installs a source over those files and builds
// the translators from it.
#ifndef CLIB_TESTS_UNIT_CHARSET_TABLES_H_
#define CLIB_TESTS_UNIT_CHARSET_TABLES_H_

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "charset/charset.h"
#include "charset/zqtrans.h"

namespace charset_tables {

inline std::map<std::pair<tUINT32, int>, std::string>& Files() {
  static std::map<std::pair<tUINT32, int>, std::string> files;
  return files;
}

inline std::string DataDir() { return std::string(CLIB_TEST_BUILD_DIR) + "/data/"; }

inline std::vector<int> Ids(tUINT32 type) {
  std::vector<int> ids;
  for (const auto& e : Files())
    if (e.first.first == type) ids.push_back(e.first.second);
  return ids;
}

inline bool Get(tUINT32 type, int id, std::vector<unsigned char>* out) {
  out->clear();
  auto it = Files().find({type, id});
  if (it == Files().end()) return false;
  std::ifstream f(DataDir() + it->second, std::ios::binary);
  if (!f) return false;
  out->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return true;
}

inline uint64_t Generation() { return 1; }

// Reads the manifest and builds the translators from its tables; false when
// the manifest is missing (the build has not made the tables).
inline bool UseGeneratedCharsetTables() {
  static const tCharsetResourceSource source = {Ids, Get, Generation};
  std::ifstream manifest(DataDir() + "charset/manifest.txt");
  if (!manifest) return false;
  Files().clear();
  std::string line;
  while (std::getline(manifest, line)) {
    std::istringstream words(line);
    std::string type, file;
    int id;
    if (!(words >> type >> id >> file) || type.size() != 4) continue;
    Files()[{ZQFourCC(type[0], type[1], type[2], type[3]), id}] = file;
  }
  ZQSetCharsetResourceSource(&source);
  ZQInitTranslators();
  return ZQHaveTranslators();
}

}  // namespace charset_tables

#endif  // CLIB_TESTS_UNIT_CHARSET_TABLES_H_
