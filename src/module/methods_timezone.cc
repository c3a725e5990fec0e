// TimeZoneString, ConvertTime and ConvertTimeToUTC: time zones for the host.
#include <Python.h>  // first, as the interpreter's headers require

#include <cstring>

#include "module/methods.h"
#include "module/pyglue.h"
#include "time/timezone.h"

namespace {
constexpr int kZoneNameBuffer = 1000;  // the host's buffer for a zone's name
}  // namespace

PyObject* Method_TimeZoneString(PyObject*, PyObject* args) {
  unsigned int zone = 0;
  if (!glue::ParseUInts(args, 1, &zone)) return glue::Fail();
  char buffer[kZoneNameBuffer];
  std::memset(buffer, 0, sizeof buffer);
  ZQTimeZoneCodeToString(tZQTimeZone(zone), buffer, kZoneNameBuffer);
  buffer[kZoneNameBuffer - 1] = '\0';  // whatever the zone data held
  return glue::String(buffer);
}

PyObject* Method_ConvertTime(PyObject*, PyObject* args) {
  unsigned int a[3];  // sec, source zone, target zone
  if (!glue::ParseUInts(args, 3, a)) return glue::Fail();
  return glue::UInt(ZQConvertTime(a[0], tZQTimeZone(a[1]), tZQTimeZone(a[2])));
}

PyObject* Method_ConvertTimeToUTC(PyObject*, PyObject* args) {
  // timeInZone, StandardStart, DaylightStart, StandardOffset, DaylightOffset
  unsigned int a[5];
  if (!glue::ParseUInts(args, 5, a)) return glue::Fail();
  // The offsets travel unsigned and are the signed ints they encode.
  return glue::UInt(ZQTimeInUTCFromZoneData(a[0], a[1], a[2], tINT32(a[3]), tINT32(a[4])));
}
