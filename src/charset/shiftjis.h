// Shift_JIS arithmetic: a two-byte shift code and the 7-bit JIS row/cell
// code (two bytes 0x21-0x7E) it stands for, both ways. Shared by the
// table-free family translators (mbfamily.cc) and the Shift_JIS fallback
// tables of the Unicode layer (unitables.cc).
//
// Shift_JIS pairs two rows per lead byte: rows 1-62 on leads 0x81-0x9F, rows
// 63-94 on 0xE0-0xEF. The odd row takes trails 0x40-0x9E (skipping 0x7F),
// the even row 0x9F-0xFC. Leads 0xF0-0xFC (user-defined rows) have no JIS
// code.
//
// Thread safety: pure functions.
#ifndef CLIB_CHARSET_SHIFTJIS_H_
#define CLIB_CHARSET_SHIFTJIS_H_

#include <cstdint>

#include "charset/charset_traits.h"

// The JIS code (row byte * 256 + cell byte) of a shift code (lead * 256 +
// trail); 0 when it has none.
inline uint32_t ShiftToJIS(uint32_t code) {
  const uint32_t lead = code >> 8, trail = code & 0xFF;
  if (lead > 0xFF || !(kShiftRowLeads.of[lead] & kLeadByte) || !(kShiftBytes.of[trail] & kTrailByte)) return 0;
  uint32_t row = (lead < 0xA0 ? lead - 0x70 : lead - 0xB0) * 2;
  uint32_t cell;
  if (trail >= 0x9F) {
    cell = trail - 0x7E;
  } else {
    --row;
    cell = trail - (trail > 0x7F ? 0x20 : 0x1F);
  }
  return (row << 8) | cell;
}

// The shift code of a JIS code; 0 when it has none.
inline uint32_t JISToShift(uint32_t jis) {
  const uint32_t j1 = jis >> 8, j2 = jis & 0xFF;
  if (j1 < 0x21 || j1 > 0x7E || j2 < 0x21 || j2 > 0x7E) return 0;
  const uint32_t s1 = ((j1 + 1) >> 1) + (j1 <= 0x5E ? 0x70 : 0xB0);
  const uint32_t s2 = (j1 & 1) ? j2 + (j2 <= 0x5F ? 0x1F : 0x20) : j2 + 0x7E;
  return (s1 << 8) | s2;
}

#endif  // CLIB_CHARSET_SHIFTJIS_H_
