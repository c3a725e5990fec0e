// Loading the zone data, the zone table and its lookups, and the
// conversions (timezone.h).
#include "time/timezone.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/bigendian.h"
#include "rez/resmanager.h"
#include "rez/rezcharset.h"
#include "rez/textconv.h"
#include "time/tzdata.h"
#include "time/tzexpand.h"
#include "time/zqdatetime.h"

// The version header, resource 'ZQtz' 98 (big-endian):
//
//   OFFSET  WIDTH  FIELD      MEANING
//   0       4      Signature  0xBAADF00D
//   4       4      Format     1
//   8       4      Revision   the data's revision; the greater one wins
//
// A shorter resource is no valid header.
namespace {

constexpr tUINT32 kTZSignature = 0xBAADF00Du;
constexpr tUINT32 kTZFormat = 1;
// ZQConvertTime leaves times within three days of either end of the clock.
constexpr tZQTime kConvertFirst = 259200u;
constexpr tZQTime kConvertLast = 4294708095u;
constexpr int kMaxNameStrings = 65535;

// Process-wide state. The flags are atomics: the loading flag admits one
// loader, the loaded flag publishes what it built.
CTZManager gZones;
std::vector<std::unique_ptr<tZoneInfo>> gZoneData;  // in registration order
std::atomic<bool> gTZDataLoaded{false};
std::atomic<bool> gTZDataLoading{false};
std::atomic<tUINT32> gTZDataRevisionNumber{0};
int gTZLoadResult = tzNoErr;  // published by gTZDataLoaded

struct tTZVersionHeader {
  tUINT32 Signature = 0, Format = 0, Revision = 0;
  bool Valid() const { return Signature == kTZSignature && Format == kTZFormat; }
};

bool IsCodedZone(tZQTimeZone zone) { return (tUINT32(zone) >> 16) == kZQCodedZoneMarker; }
tINT32 CodedZoneOffset(tZQTimeZone zone) {
  return tINT32(tINT8(tUINT8(tUINT32(zone) & 0xFF))) * 3600 / 4;  // quarter hours
}

// Holds the loading flag for the life of the object.
class LoadingGuard {
 public:
  LoadingGuard() {
    bool expected = false;
    while (!gTZDataLoading.compare_exchange_weak(expected, true)) {
      expected = false;
      std::this_thread::yield();
    }
  }
  ~LoadingGuard() { gTZDataLoading.store(false, std::memory_order_release); }
  LoadingGuard(const LoadingGuard&) = delete;
  LoadingGuard& operator=(const LoadingGuard&) = delete;
};

// Reads 'ZQtz' id from `file`, or from the chain when file is null. False
// when absent; *err becomes tzNoMemory when it cannot be locked.
bool ReadTZResource(CResFile* file, int id, std::string* out, int* err) {
  out->clear();
  ZQHandle h = file != nullptr ? file->GetResource(kTZResType, id) : ZQGetResource(kTZResType, id);
  if (h == 0) return false;
  size_t size = 0;
  const void* p = ZQLockSized(h, &size);
  if (p == nullptr && size != 0) {
    *err = tzNoMemory;
    return false;
  }
  if (p != nullptr) {
    out->assign(static_cast<const char*>(p), size);
    ZQUnLock(h);
  }
  // The cached copy is not needed any more (the rule text is large).
  if (file != nullptr) file->ReleaseAResource(&h);
  else ZQReleaseResource(&h);
  return true;
}

bool ReadHeader(CResFile* file, tTZVersionHeader* header) {
  std::string bytes;
  int err = 0;
  if (!ReadTZResource(file, kTZVersionResID, &bytes, &err)) return false;
  if (bytes.size() >= 12) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    header->Signature = be::Load32(p);
    header->Format = be::Load32(p + 4);
    header->Revision = be::Load32(p + 8);
  }
  return true;
}

// The primary entry of each code: an open-addressing table of (code, entry)
// pairs, at most half full, whose slot is found by multiplying the code
// (Fibonacci hashing). A lookup usually reads one slot, in one cache line.
// Filled as the zone list is registered and read afterwards like gZoneData.
class CZoneCodeTable {
 public:
  void Clear() {
    Slots_.clear();
    Used_ = 0;
    Shift_ = 64;
  }
  // Adds the code's entry unless the code has one; whether it was added.
  bool Insert(tZQTimeZone code, tZoneInfo* info) {
    if (2 * (Used_ + 1) > Slots_.size()) Grow();
    Slot& slot = Slots_[SlotOf(code)];
    if (slot.Info != nullptr) return false;
    slot = Slot{code, info};
    ++Used_;
    return true;
  }
  tZoneInfo* Find(tZQTimeZone code) const {
    return Slots_.empty() ? nullptr : Slots_[SlotOf(code)].Info;
  }

 private:
  struct Slot {
    tZQTimeZone Code;
    tZoneInfo* Info;  // null: free
  };
  static constexpr tUINT64 kMultiplier = 0x9E3779B97F4A7C15ull;

  // The code's slot, or the free slot where it would go.
  // REQUIRES: at least one free slot.
  size_t SlotOf(tZQTimeZone code) const {
    const size_t mask = Slots_.size() - 1;
    size_t i = size_t((tUINT64(tUINT32(code)) * kMultiplier) >> Shift_);
    while (Slots_[i].Info != nullptr && Slots_[i].Code != code) i = (i + 1) & mask;
    return i;
  }
  void Grow() {
    std::vector<Slot> old;
    old.swap(Slots_);
    const size_t size = old.empty() ? 64 : 2 * old.size();
    Slots_.assign(size, Slot{0, nullptr});
    Shift_ = 64;
    for (size_t n = size; n > 1; n >>= 1) --Shift_;  // 64 - log2(size)
    for (const Slot& slot : old)
      if (slot.Info != nullptr) Slots_[SlotOf(slot.Code)] = slot;
  }

  std::vector<Slot> Slots_;  // a power of two in size, or empty
  size_t Used_ = 0;
  int Shift_ = 64;
};

CZoneCodeTable gPrimaryByCode;

void FreeZoneData() {
  gPrimaryByCode.Clear();
  gZoneData.clear();
  gZones.Clear();
}

void RegisterZone(const std::string& name, tZQTimeZone code) {
  auto info = std::make_unique<tZoneInfo>();
  info->LocaleID = code;
  info->Primary = gPrimaryByCode.Insert(code, info.get());  // the first name of its code
  const size_t len = name.size() > 255 ? 255 : name.size();
  info->ZoneName[0] = static_cast<unsigned char>(len);
  std::memcpy(info->ZoneName + 1, name.data(), len);
  gZoneData.push_back(std::move(info));
}

// Registers every (name, code) item of the zone list. Control characters are
// removed from the names. Empty names, separators ("-") and code 0 (which
// means no zone) are not registered. An item without "=code" has the code of
// the item before it, making it another name of that zone.
void RegisterZoneList(const std::string& text) {
  const size_t len = ::strnlen(text.data(), text.size());  // a stored NUL ends the list
  CEnumerationReader reader(text.data(), len);
  std::string item, name;
  tINT32 code = 0;
  while (reader.Next(&item, &code)) {
    name.clear();
    for (char c : item)
      if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) name.push_back(c);
    if (name.empty() || name == "-" || code == 0) continue;
    RegisterZone(name, code);
  }
}

// Parses the rule text and registers the zone list; the load result.
int LoadFromText(const std::string* zoneList, const std::string* ruleText) {
  int result = tzNoErr;
  if (ruleText != nullptr) {
    CRecursiveDescentTZDataParser parser(&gZones);
    if (!parser.Parse(ruleText->data(), ruleText->size())) result = tzDataBad;
  }
  if (zoneList != nullptr) RegisterZoneList(*zoneList);
  gZones.FreeUnneededSpace();
  gZoneData.shrink_to_fit();
  if (result == tzNoErr && (zoneList == nullptr || ruleText == nullptr)) result = tzDataMissing;
  return result;
}

// REQUIRES: the loading flag is held and the data is unloaded.
int LoadFromResources() {
  // The application file is the source, unless the chain's general search
  // holds a valid header of a greater revision. Without an application file
  // (tests, tools) the general search is the source.
  CResFile* source = GetAppResFile();
  tTZVersionHeader appHeader, generalHeader;
  const bool haveApp = source != nullptr && ReadHeader(source, &appHeader);
  const bool haveGeneral = ReadHeader(nullptr, &generalHeader);
  tUINT32 revision = 0;
  if (source == nullptr) {
    if (haveGeneral && generalHeader.Valid()) revision = generalHeader.Revision;
  } else if (haveApp && haveGeneral && generalHeader.Valid() &&
             generalHeader.Revision > appHeader.Revision) {
    source = nullptr;
    revision = generalHeader.Revision;
  } else if (haveApp && appHeader.Valid()) {
    // The revision of the data taken, also when the general search has none
    // to compare with.
    revision = appHeader.Revision;
  }
  gTZDataRevisionNumber.store(revision);

  int err = tzNoErr;
  std::string ruleText, zoneList;
  const bool haveRules = ReadTZResource(source, kTZRuleTextResID, &ruleText, &err);
  const bool haveList = ReadTZResource(source, kTZZoneListResID, &zoneList, &err);
  const int result = LoadFromText(haveList ? &zoneList : nullptr, haveRules ? &ruleText : nullptr);
  return err != tzNoErr ? err : result;
}

// The zone's primary entry, or null. Loads the data when needed.
tZoneInfo* GetZoneInfo(tZQTimeZone code) {
  ZQLoadTimeZoneData();
  return gPrimaryByCode.Find(code);
}

// The zone, expanded, or null (unknown zone, or being expanded by another
// thread while the caller is not the main thread).
const tZoneInfo* ExpandedZone(tZQTimeZone code) {
  tZoneInfo* info = GetZoneInfo(code);
  if (info == nullptr) return nullptr;
  if (!info->Expanded.load(std::memory_order_acquire) && !ExpandZone(gZones, info)) return nullptr;
  return info;
}

// The zone names by code, from the name list (string resource 131): the
// first item with a value wins. Read once, and again only when the files of
// the resource chain change (the application file opened or replaced), so
// that TimeZoneString does not parse the whole list at every call.
struct tZoneNames {
  uint64_t generation = 0;
  std::unordered_map<tZQTimeZone, std::string> names;
};

void AddNames(const char* p, size_t len, tINT32* value, tZoneNames* out) {
  std::string item;
  CEnumerationReader reader(p, len);
  while (reader.Next(&item, value))
    if (!item.empty() && item != "-") out->names.emplace(tZQTimeZone(*value), item);
}

std::shared_ptr<const tZoneNames> ReadZoneNames(uint64_t generation) {
  auto names = std::make_shared<tZoneNames>();
  names->generation = generation;
  tINT32 value = 0;
  ZQHandle h = ZQGetSingleString(kTZNamesStrResID, kRezSystemCharset);
  if (h != 0) {
    size_t size = 0;
    const char* p = static_cast<const char*>(ZQLockSized(h, &size));
    if (p != nullptr) {
      AddNames(p, ::strnlen(p, size), &value, names.get());
      ZQUnLock(h);
    }
    ZQDispose(&h);
    return names;
  }
  // A string list: its strings are read as one enumeration, the value
  // running on from string to string.
  for (int index = 1; index <= kMaxNameStrings; ++index) {
    char s[256];
    if (!ZQGetIndString(s, kTZNamesStrResID, index, 255, kRezSystemCharset)) break;
    AddNames(s, std::strlen(s), &value, names.get());
  }
  return names;
}

std::mutex gZoneNamesLock;
std::shared_ptr<const tZoneNames> gZoneNames;  // guarded by gZoneNamesLock

// Whether the name list has a name for `code`.
bool FindZoneName(tZQTimeZone code, std::string* name) {
  const uint64_t generation = ZQChainGeneration();
  std::shared_ptr<const tZoneNames> names;
  {
    std::lock_guard<std::mutex> hold(gZoneNamesLock);
    names = gZoneNames;
  }
  if (names == nullptr || names->generation != generation) {
    // Read outside the lock; a reader that loses a race reads the same list.
    names = ReadZoneNames(generation);
    std::lock_guard<std::mutex> hold(gZoneNamesLock);
    gZoneNames = names;
  }
  const auto it = names->names.find(code);
  if (it == names->names.end()) return false;
  *name = it->second;
  return true;
}

}  // namespace

// ---- Loading ----------------------------------------------------------------

// The data counts as loaded only once zones were read: a lookup made before
// the application file is open (or after a failed start-up) finds nothing
// and leaves the data unloaded, so that the next lookup, or start-up once
// the file opens, reads it then. Until then every lookup looks again; the
// chain without the zone resources answers that quickly.
int ZQLoadTimeZoneData() {
  if (gTZDataLoaded.load(std::memory_order_acquire)) return gTZLoadResult;
  LoadingGuard guard;  // waits while another thread loads
  if (gTZDataLoaded.load(std::memory_order_acquire)) return gTZLoadResult;
  FreeZoneData();  // what an earlier attempt without zones left
  gTZLoadResult = LoadFromResources();
  if (!gZoneData.empty()) gTZDataLoaded.store(true, std::memory_order_release);
  return gTZLoadResult;
}

int ZQLoadTimeZones() { return ZQLoadTimeZoneData(); }

bool ZQTimeZoneDataLoaded() { return gTZDataLoaded.load(std::memory_order_acquire); }

int ZQLoadTimeZonesFromText(const char* zoneListText, const char* ruleText) {
  LoadingGuard guard;
  gTZDataLoaded.store(false);
  FreeZoneData();
  gTZDataRevisionNumber.store(0);
  const std::string list = zoneListText != nullptr ? zoneListText : "";
  const std::string rules = ruleText != nullptr ? ruleText : "";
  gTZLoadResult = LoadFromText(zoneListText != nullptr ? &list : nullptr,
                               ruleText != nullptr ? &rules : nullptr);
  gTZDataLoaded.store(true, std::memory_order_release);
  return gTZLoadResult;
}

int ZQReloadTimeZoneData() {
  {
    LoadingGuard guard;
    gTZDataLoaded.store(false);
    FreeZoneData();
  }
  return ZQLoadTimeZoneData();
}

void ZQUnLoadTimeZoneData() {
  LoadingGuard guard;
  gTZDataLoaded.store(false);
  FreeZoneData();
  gTZDataRevisionNumber.store(0);
  gTZLoadResult = tzNoErr;
}

tUINT32 ZQGetTimeZoneDataRevision() { return gTZDataRevisionNumber.load(); }

// ---- Zones --------------------------------------------------------------------

Boolean ZQIsValidTimeZone(tZQTimeZone Zone) {
  return Zone == 0 || IsCodedZone(Zone) || GetZoneInfo(Zone) != nullptr;
}

tZQTimeZone ZQStandardZoneNameToTZ(const unsigned char* name) {
  if (name == nullptr) return 0;
  ZQLoadTimeZoneData();
  for (const auto& z : gZoneData)
    if (z->ZoneName[0] == name[0] && std::memcmp(z->ZoneName + 1, name + 1, name[0]) == 0)
      return z->LocaleID;
  return 0;
}

tZQTimeZone ZQStandardZoneNameToTZ(const char* name) {
  if (name == nullptr) return 0;
  const size_t len = std::strlen(name);
  if (len > 255) return 0;
  Str255 s;
  s[0] = static_cast<unsigned char>(len);
  std::memcpy(s + 1, name, len);
  return ZQStandardZoneNameToTZ(s);
}

int ZQGetUTCOffsetFromTZ(tZQTime Time, bool InUTC, tZQTimeZone Zone, tINT32* pCurrentOffset,
                         tINT32* pNominalOffset, tINT32* pAdditionalDaylightSavingOffset) {
  tINT32 nominal = 0, saving = 0;
  bool ok = false;
  if (IsCodedZone(Zone)) {
    nominal = CodedZoneOffset(Zone);
    ok = true;
  } else if (Zone != 0) {
    const tZoneInfo* zone = ExpandedZone(Zone);
    if (zone != nullptr) {
      const long i = FindEffectiveZoneEntry(*zone, Time, InUTC);
      if (i >= 0) {
        nominal = zone->ExpandedZoneInfo[size_t(i)].ZoneOffset;
        saving = zone->ExpandedZoneInfo[size_t(i)].RuleOffset;
        ok = true;
      }
    }
  }
  if (pCurrentOffset != nullptr) *pCurrentOffset = nominal + saving;
  if (pNominalOffset != nullptr) *pNominalOffset = nominal;
  if (pAdditionalDaylightSavingOffset != nullptr) *pAdditionalDaylightSavingOffset = saving;
  return ok;
}

tINT32 ZQTimeAndTimeZoneToUTCOffset(tZQTime Time, tZQTimeZone Zone) {
  tINT32 total = 0;
  if (!ZQGetUTCOffsetFromTZ(Time, false, Zone, &total, nullptr, nullptr)) return 0;
  return total;
}

Boolean ZQGetRawTZData(tZQTimeZone Zone, tZQTime StartAtTime, bool InUTC, const tExpZoneInfo** pData,
                       tUINT32* pnExpZoneInfo) {
  if (pData != nullptr) *pData = nullptr;
  if (pnExpZoneInfo != nullptr) *pnExpZoneInfo = 0;
  if (Zone == 0 || IsCodedZone(Zone)) return false;
  const tZoneInfo* zone = ExpandedZone(Zone);
  if (zone == nullptr) return false;
  const long i = FindEffectiveZoneEntry(*zone, StartAtTime, InUTC);
  if (i < 0) return false;
  const std::vector<tExpZoneInfo>& table = zone->ExpandedZoneInfo;
  if (pData != nullptr) *pData = &table[size_t(i)];
  if (pnExpZoneInfo != nullptr) *pnExpZoneInfo = tUINT32(table.size() - size_t(i));
  return true;
}

// ---- Conversions ------------------------------------------------------------

tZQTime ZQConvertTime(tZQTime sec, tZQTimeZone TimeZoneSource, tZQTimeZone TimeZoneTarget) {
  if (TimeZoneSource == 0 || TimeZoneTarget == 0) return sec;
  if (sec < kConvertFirst || sec > kConvertLast) return sec;
  tINT32 source = 0, target = 0;
  if (!ZQGetUTCOffsetFromTZ(sec, false, TimeZoneSource, &source, nullptr, nullptr)) return sec;
  // Offsets are below a week, so neither step leaves the clock's range.
  const tZQTime utc = tZQTime(tINT64(sec) - source);
  if (!ZQGetUTCOffsetFromTZ(utc, true, TimeZoneTarget, &target, nullptr, nullptr)) return sec;
  return tZQTime(tINT64(utc) + target);
}

namespace {
// A time's position in its own year, counted from 1 January 00:00:01 (so
// midnight of 1 January is the year's last position, 4294967295): unsigned
// and wrapping, as the rule positions are compared.
tUINT32 PositionInYear(tZQTime t, bool* leap) {
  ZQDateTimeRec rec;
  ZQSecondsToDate(t, &rec);
  ZQDateTimeRec jan1{};
  jan1.year = rec.year;
  jan1.month = 1;
  jan1.day = 1;
  jan1.second = 1;
  tZQTime start = 0;
  ZQDateToSeconds(&jan1, &start);
  *leap = ZQIsLeapYear(rec.year) != 0;
  return t - start;
}
}  // namespace

tZQTime ZQTimeInUTCFromZoneData(tZQTime timeInZone, tZQTime StandardStart, tZQTime DaylightStart,
                                tINT32 StandardOffset, tINT32 DaylightOffset) {
  bool leap, standardLeap, daylightLeap;
  const tUINT32 pos = PositionInYear(timeInZone, &leap);
  tUINT32 standardPos = PositionInYear(StandardStart, &standardLeap);
  tUINT32 daylightPos = PositionInYear(DaylightStart, &daylightLeap);
  // Align the rule dates to the local time's year: a day more after
  // February in a leap year, a day less in a common one.
  if (leap && !standardLeap) standardPos += kSecondsPerDay;
  if (!leap && standardLeap) standardPos -= kSecondsPerDay;
  if (leap && !daylightLeap) daylightPos += kSecondsPerDay;
  if (!leap && daylightLeap) daylightPos -= kSecondsPerDay;
  if (daylightPos <= pos && pos < standardPos) return timeInZone - tZQTime(DaylightOffset);
  return timeInZone - tZQTime(StandardOffset);
}

tZQTime IncrementApparentTime(tZQTime BaseTime, tUINT32 Amt, tZQTimeZone SourceTZ,
                              tZQTimeZone ApparentTZ, Boolean Increment) {
  const tZQTime apparent = ZQConvertTime(BaseTime, SourceTZ, ApparentTZ);
  return ZQConvertTime(IncrementTime(apparent, Amt, Increment), ApparentTZ, SourceTZ);
}

tUINT32 CalculateApparentDifference(tZQTime BaseTime, tZQTime SecondaryTime, tZQTimeZone SourceTZ,
                                    tZQTimeZone ApparentTZ) {
  const tZQTime a = ZQConvertTime(BaseTime, SourceTZ, ApparentTZ);
  const tZQTime b = ZQConvertTime(SecondaryTime, SourceTZ, ApparentTZ);
  return a > b ? a - b : b - a;
}

tZQTime IncrementRealTime(tZQTime BaseTime, tUINT32 Amt, tZQTimeZone TimeZone, Boolean Increment) {
  return IncrementApparentTime(BaseTime, Amt, TimeZone, kZQUTCZone, Increment);
}

tUINT32 CalculateRealDifference(tZQTime BaseTime, tZQTime SecondaryTime, tZQTimeZone TimeZone) {
  return CalculateApparentDifference(BaseTime, SecondaryTime, TimeZone, kZQUTCZone);
}

tZQTimeZone ZQTimeZoneFromDaylightTimesAndOffset(tZQTime, tZQTime, tINT32, tINT32) { return 0; }

void ZQTimesAndOffsetFromTimeZone(tZQTimeZone, tZQTime*, tZQTime*, tINT32*, tINT32*) {}

// ---- Display ------------------------------------------------------------------

Boolean ZQFormatTZOffset(tINT32 OffsetSeconds, tUINT8* pBuffer, size_t ulBuffLen) {
  if (pBuffer == nullptr || ulBuffLen < 7) return false;
  const tINT64 magnitude = OffsetSeconds < 0 ? -tINT64(OffsetSeconds) : tINT64(OffsetSeconds);
  const int hours = int(magnitude / 3600 % 24);
  const int minutes = int(magnitude / 60 % 60);
  pBuffer[0] = 5;
  pBuffer[1] = OffsetSeconds < 0 ? '-' : '+';
  pBuffer[2] = tUINT8('0' + hours / 10);
  pBuffer[3] = tUINT8('0' + hours % 10);
  pBuffer[4] = tUINT8('0' + minutes / 10);
  pBuffer[5] = tUINT8('0' + minutes % 10);
  pBuffer[6] = 0;
  return true;
}

Boolean ZQTimeZoneToString(tZQTimeZone TimeZone, unsigned char* pDest, Boolean ShortFormat) {
  if (pDest == nullptr) return false;
  pDest[0] = 0;
  if (!ZQIsValidTimeZone(TimeZone)) return false;
  std::string name;
  if (!ShortFormat && FindZoneName(TimeZone, &name)) {
    const size_t len =
        ZQUTF8CutPoint(reinterpret_cast<const unsigned char*>(name.data()), name.size(), 255);
    pDest[0] = static_cast<unsigned char>(len);
    std::memcpy(pDest + 1, name.data(), len);
    return true;
  }
  // The offset in force now, reading the host's wall clock as the zone's;
  // zone 0 and zones without rules show +0000.
  tZQTime now = 0;
  ZQGetDateTime(&now);
  tINT32 total = 0;
  ZQGetUTCOffsetFromTZ(now, false, TimeZone, &total, nullptr, nullptr);
  return ZQFormatTZOffset(total, pDest, 256);
}

ZQHandle ZQTimeZoneToString(tZQTimeZone TimeZone, Boolean ShortFormat) {
  Str255 text;
  if (!ZQTimeZoneToString(TimeZone, text, ShortFormat)) return 0;
  ZQHandle h = ZQNewHandle(long(text[0]) + 1);
  if (h == 0) return 0;
  char* p = static_cast<char*>(ZQLock(h));
  if (p == nullptr) {
    ZQDispose(&h);
    return 0;
  }
  std::memcpy(p, text + 1, text[0]);
  p[text[0]] = 0;
  ZQUnLock(h);
  return h;
}

void ZQTimeZoneCodeToString(tZQTimeZone TimeZone, char* pDest, int MaxLen) {
  if (pDest == nullptr || MaxLen <= 0) return;
  Str255 text;
  // A buffer too small for any name gets the offset form only.
  if (!ZQTimeZoneToString(TimeZone, text, MaxLen < 255)) {
    static const char kUnknown[] = "UNKNOWN";
    text[0] = sizeof kUnknown - 1;
    std::memcpy(text + 1, kUnknown, sizeof kUnknown - 1);
  }
  const size_t len = ZQUTF8CutPoint(text + 1, text[0], size_t(MaxLen) - 1);
  std::memcpy(pDest, text + 1, len);
  pDest[len] = 0;
}
