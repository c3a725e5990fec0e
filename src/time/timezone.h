// Time zones: zone codes, the zone table with its per-zone tables of offset
// changes, and the conversions between wall clocks.
//
// Zone codes (tZQTimeZone, signed 32-bit):
//   0                  no zone: valid, but conversions leave times unchanged
//   0x0ACE00xx         a "coded" zone, a fixed offset from UTC: the low byte,
//                      read as a signed byte, in quarter hours; never daylight
//                      saving. 0x0ACE0000 (181272576) is UTC itself
//   any other value    a locale ID registered from the zone list
//
// The rule data is tz database source text ("Rule", "Zone" and "Link"
// lines, tzdata.h) kept in the resources 'ZQtz' 98 (version header), 99
// (the zone list: "name=code" items in the enumeration format of forms,
// read by CEnumerationReader, tzdata.h) and 100 (the rule text). It is
// loaded once, on the first lookup or by ZQLoadTimeZones at start-up, and
// counts as loaded only when zones were read: a lookup before the
// application file opens leaves it unloaded for a later load to fill. Each
// zone is expanded on its first use into a table of offset changes from
// 1995-01-01 00:00:00 on (tzexpand.cc).
// Times before 1995 take the first entry's offsets.
//
// Wall-clock times that do not exist (the hour skipped in spring) are taken
// as daylight time, and times that occur twice (the hour repeated in autumn)
// as the later, standard one; a modern tz library may answer otherwise for
// those, and for times within three days of either end of the clock, which
// ZQConvertTime leaves alone.
//
// Thread rules: loading and expansion are guarded by flags (atomic here); a
// thread that finds the data being loaded waits for it. A zone being
// expanded by another thread makes a lookup on a thread other than the main
// thread (base/report.h) fail, while the main thread waits for it. After
// loading and expansion every table is only read. ZQReloadTimeZoneData and
// ZQUnLoadTimeZoneData must not run while other threads look zones up.
#ifndef CLIB_TIME_TIMEZONE_H_
#define CLIB_TIME_TIMEZONE_H_

#include <cstddef>

#include "base/zqmemory.h"
#include "base/zqtypes.h"

// The zone code of UTC, and the marker of coded zones in the upper half.
constexpr tZQTimeZone kZQUTCZone = 0x0ACE0000;  // 181272576
constexpr tUINT32 kZQCodedZoneMarker = 0x0ACE;

// Resource type and IDs of the zone data; the name list of the display form.
constexpr tINT32 kTZResType = tINT32(ZQFourCC('Z', 'Q', 't', 'z'));
constexpr int kTZVersionResID = 98;
constexpr int kTZZoneListResID = 99;
constexpr int kTZRuleTextResID = 100;
constexpr int kTZNamesStrResID = 131;  // 'STR ' (or, failing that, 'STR#') 131

// Load results: 0, or one of these.
enum tTZLoadErr : int {
  tzNoErr = 0,
  tzDataMissing = 4705,  // 'ZQtz' 99 or 100 is absent (ermResourceNotFound)
  tzDataBad = 4702,      // the rule text stopped the parser (ermRezFileCorrupt);
                         // the records before the stop are kept
  tzNoMemory = 4701,     // a resource could not be locked (ermNoMemory)
};

struct tTZZone;
struct tTZRule;
struct tZoneInfo;

// One offset change of a zone's table.
struct tExpZoneInfo {
  tZQTime Start;             // on the wall clock in force before the change
  tINT32 ZoneOffset;         // standard offset from UTC, seconds
  tINT32 RuleOffset;         // daylight saving added to it, seconds
  const tTZZone* pZone;      // the zone line that produced it
  const tTZRule* pRule;      // the rule, or null
};

// ---- Loading ----------------------------------------------------------------

// Loads the zone data from the resource chain once (later calls answer the
// first result at once). The source is the application resource file,
// unless the chain's general search holds a valid 'ZQtz' 98 with a greater
// revision; without an application file the general search is the source.
// Returns 0 or a tTZLoadErr. Missing parts leave zones without rules.
int ZQLoadTimeZones();
int ZQLoadTimeZoneData();  // the same
// Whether zones were loaded (and so stay until a reload, unload or load
// from text, which no method of the module makes): from then on lookups and
// expansions read only memory that stays put, and may run on any thread.
// Until then a lookup may read the resource chain to load them.
bool ZQTimeZoneDataLoaded();
// Loads from text instead of resources (tests and tools): the zone list in
// the enumeration format and the rule text, both NUL-terminated (null: none).
// Replaces whatever was loaded. Returns 0 or a tTZLoadErr.
int ZQLoadTimeZonesFromText(const char* zoneListText, const char* ruleText);
// Waits for a running load, frees everything and loads again / leaves the
// data unloaded.
int ZQReloadTimeZoneData();
void ZQUnLoadTimeZoneData();
tUINT32 ZQGetTimeZoneDataRevision();

// ---- Zones --------------------------------------------------------------------

// True for 0, coded zones, and codes with a registered (primary) entry.
Boolean ZQIsValidTimeZone(tZQTimeZone Zone);
// The code registered under exactly that name (primary or not), else 0. The
// first form takes a length-prefixed name, the second a C string.
tZQTimeZone ZQStandardZoneNameToTZ(const unsigned char* name);
tZQTimeZone ZQStandardZoneNameToTZ(const char* name);

// The total, standard and saving offsets (seconds) of Zone at Time, read as
// a UTC time when InUTC, else as a wall-clock time of the zone. Each
// out-pointer may be null. 1, or 0 (outputs 0) for zone 0, unknown zones and
// zones without entries.
int ZQGetUTCOffsetFromTZ(tZQTime Time, bool InUTC, tZQTimeZone Zone, tINT32* pCurrentOffset,
                         tINT32* pNominalOffset, tINT32* pAdditionalDaylightSavingOffset);
// The total offset at the wall-clock time Time of Zone; 0 if unknown.
tINT32 ZQTimeAndTimeZoneToUTCOffset(tZQTime Time, tZQTimeZone Zone);
// The entry in effect at StartAtTime and the number of entries from it to
// the end of the zone's table. False for zones without a table (0, coded,
// unknown). The entries stay valid until the data is reloaded or unloaded.
Boolean ZQGetRawTZData(tZQTimeZone Zone, tZQTime StartAtTime, bool InUTC,
                       const tExpZoneInfo** pData, tUINT32* pnExpZoneInfo);

// ---- Conversions ------------------------------------------------------------

// sec on TimeZoneSource's wall clock to TimeZoneTarget's. Unchanged when
// either zone is 0 or unknown, or sec lies within three days of either end
// of the clock (outside [259200, 4294708095]).
tZQTime ZQConvertTime(tZQTime sec, tZQTimeZone TimeZoneSource, tZQTimeZone TimeZoneTarget);

// The UTC time of a local time, given the local year's daylight-saving start
// and standard-time start (any year: they are aligned to timeInZone's year by
// their position in their own year) and the two total offsets. A daylight
// period that wraps the year end (DaylightStart after StandardStart) never
// applies.
tZQTime ZQTimeInUTCFromZoneData(tZQTime timeInZone, tZQTime StandardStart, tZQTime DaylightStart,
                                tINT32 StandardOffset, tINT32 DaylightOffset);

// Zone-aware increments. Apparent: Amt seconds on ApparentTZ's wall clock,
// BaseTime and the result on SourceTZ's. Real: elapsed seconds (the apparent
// zone is UTC), so a day across a daylight-saving change of TimeZone is 23
// or 25 hours of its wall clock. The differences are never negative.
tZQTime IncrementApparentTime(tZQTime BaseTime, tUINT32 Amt, tZQTimeZone SourceTZ,
                              tZQTimeZone ApparentTZ, Boolean Increment);
tUINT32 CalculateApparentDifference(tZQTime BaseTime, tZQTime SecondaryTime, tZQTimeZone SourceTZ,
                                    tZQTimeZone ApparentTZ);
tZQTime IncrementRealTime(tZQTime BaseTime, tUINT32 Amt, tZQTimeZone TimeZone, Boolean Increment);
tUINT32 CalculateRealDifference(tZQTime BaseTime, tZQTime SecondaryTime, tZQTimeZone TimeZone);

// Not supported on this platform: answers 0 / does nothing.
tZQTimeZone ZQTimeZoneFromDaylightTimesAndOffset(tZQTime StandardStart, tZQTime DaylightStart,
                                                 tINT32 StandardOffset, tINT32 DaylightOffset);
void ZQTimesAndOffsetFromTimeZone(tZQTimeZone Zone, tZQTime* pStandardStart,
                                  tZQTime* pDaylightStart, tINT32* pStandardOffset,
                                  tINT32* pDaylightOffset);

// ---- Display ------------------------------------------------------------------

// Writes "+hhmm" / "-hhmm" (hours modulo 24, minutes modulo 60) as a
// length-prefixed string followed by a NUL. False, writing nothing, when
// ulBuffLen is below 7.
Boolean ZQFormatTZOffset(tINT32 OffsetSeconds, tUINT8* pBuffer, size_t ulBuffLen);
// A zone for display into a length-prefixed buffer of 256 bytes: the name
// from the name list (string resource 131) unless ShortFormat, else (or when
// the list has no name for it) the offset in force now. False for an
// invalid zone (pDest then empty).
Boolean ZQTimeZoneToString(tZQTimeZone TimeZone, unsigned char* pDest, Boolean ShortFormat);
// The same as a new handle holding the NUL-terminated text (the caller's);
// 0 for an invalid zone or when memory runs out.
ZQHandle ZQTimeZoneToString(tZQTimeZone TimeZone, Boolean ShortFormat);
// The same as a C string into pDest of MaxLen bytes (the NUL included; the
// text is cut to fit): the name form is tried only when MaxLen is at least
// 255; an invalid zone gives "UNKNOWN".
void ZQTimeZoneCodeToString(tZQTimeZone TimeZone, char* pDest, int MaxLen);

#endif  // CLIB_TIME_TIMEZONE_H_
