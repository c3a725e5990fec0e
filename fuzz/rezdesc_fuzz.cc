// Arbitrary text as a resource description: the parser accepts or refuses
// it, never reads past it, and every resource it accepts fits its limits.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "rez/rezdesc.h"

namespace {
bool Reader(const std::string& path, std::string* out, void*) {
  *out = path;  // a stand-in for the file's bytes
  return path.size() < 64;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  tRezDescription d;
  std::string error;
  if (ParseRezDescription(text, &d, &error, Reader, nullptr)) {
    for (const tRezDescResource& r : d.resources)
      if (r.name.size() > 255 || r.data.size() > 0xFFFFFF) std::abort();
  } else if (error.empty()) {
    std::abort();
  }
  return 0;
}
