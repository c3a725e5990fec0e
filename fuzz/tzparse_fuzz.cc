// Arbitrary text as zone data: the text before a first NUL byte, if any, is
// the zone list and the rest the rule text; otherwise every "Zone NAME" of
// the text is registered under its own code. Every registered zone is then
// expanded and looked up, and a few conversions and display forms run. No
// crash, over-read, undefined arithmetic or hang; and every expanded table
// is sorted by its start times.
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/report.h"
#include "time/timezone.h"

namespace {

void Quiet(const char*, va_list) {}

// "Zone NAME" at the start of a line gives "NAME=<n>;" for the zone list.
std::string ZoneListOf(const std::string& text) {
  std::string list;
  int code = 1;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    if (text.compare(pos, 5, "Zone ") == 0) {
      size_t a = pos + 5;
      while (a < end && (text[a] == ' ' || text[a] == '\t')) ++a;
      size_t b = a;
      while (b < end && text[b] != ' ' && text[b] != '\t' && text[b] != ';' && text[b] != '=') ++b;
      if (b > a) list += text.substr(a, b - a) + "=" + std::to_string(code++) + ";";
    }
    pos = end + 1;
  }
  return list;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ZQTaskSetReporter(Quiet);
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t nul = input.find('\0');
  std::string list, rules;
  if (nul != std::string::npos) {
    list = input.substr(0, nul);
    rules = input.substr(nul + 1);
    rules = rules.substr(0, rules.find('\0'));
  } else {
    rules = input;
    list = ZoneListOf(input);
  }
  ZQLoadTimeZonesFromText(list.c_str(), rules.c_str());

  // Times from the input's first bytes, and fixed ones around the range's ends.
  uint32_t seed = 2166136261u;
  for (size_t i = 0; i < size && i < 64; ++i) seed = (seed ^ data[i]) * 16777619u;
  const tZQTime times[] = {0, 259200, 2871763200u, 3676406400u, seed, 4294708095u, 4294967295u};

  for (tZQTimeZone code = 1; code <= 64; ++code) {
    if (!ZQIsValidTimeZone(code)) continue;
    const tExpZoneInfo* e = nullptr;
    tUINT32 n = 0;
    if (ZQGetRawTZData(code, 0, false, &e, &n)) {
      for (tUINT32 i = 1; i < n; ++i)
        if (e[i - 1].Start > e[i].Start) std::abort();
    }
    for (tZQTime t : times) {
      ZQConvertTime(t, code, kZQUTCZone);
      ZQConvertTime(t, kZQUTCZone, code);
      ZQGetRawTZData(code, t, true, &e, &n);
      IncrementRealTime(t, 86400, code, true);
      CalculateApparentDifference(t, seed, code, 0x0ACE0010);
    }
    char buf[1000];
    ZQTimeZoneCodeToString(code, buf, 1000);
  }
  ZQTimeInUTCFromZoneData(seed, times[2] ^ seed, seed >> 3, int32_t(seed), -int32_t(seed >> 1));
  ZQUnLoadTimeZoneData();
  return 0;
}
