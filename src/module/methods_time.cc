// SecondsToDate, DateToSeconds and GetDateTime: the 1904-based seconds clock.
#include <Python.h>  // first, as the interpreter's headers require

#include "module/methods.h"
#include "module/pyglue.h"
#include "time/zqdatetime.h"

PyObject* Method_SecondsToDate(PyObject*, PyObject* args) {
  unsigned int secs = 0;
  if (!glue::ParseUInts(args, 1, &secs)) return glue::Fail();
  ZQDateTimeRec rec;
  ZQSecondsToDate(secs, &rec);
  const uint16_t fields[7] = {uint16_t(rec.year),   uint16_t(rec.month),  uint16_t(rec.day),
                              uint16_t(rec.hour),   uint16_t(rec.minute), uint16_t(rec.second),
                              uint16_t(rec.dayOfWeek)};
  return glue::UInt16Tuple(fields, 7);
}

PyObject* Method_DateToSeconds(PyObject*, PyObject* args) {
  PyObject* date = nullptr;
  // Tuples, lists and the standard library's time tuples are read alike;
  // anything else is an argument of the wrong type.
  if (!glue::Parse(args, "O", &date) || !glue::IsIntSequence(date)) return glue::Fail();
  ZQDateTimeRec rec{};  // dayOfWeek stays 0
  // Each item lands in a 16-bit field, so values are taken modulo 2^16.
  rec.year = tINT16(glue::TupleIntValue(date, 0));
  rec.month = tINT16(glue::TupleIntValue(date, 1));
  rec.day = tINT16(glue::TupleIntValue(date, 2));
  rec.hour = tINT16(glue::TupleIntValue(date, 3));
  rec.minute = tINT16(glue::TupleIntValue(date, 4));
  rec.second = tINT16(glue::TupleIntValue(date, 5));
  tZQTime secs = 0;
  if (!ZQDateToSeconds(&rec, &secs)) return glue::Fail();
  return glue::UInt(secs);
}

PyObject* Method_GetDateTime(PyObject*, PyObject*) {
  tZQTime now = 0;
  ZQGetDateTime(&now);
  return glue::UInt(now);
}
