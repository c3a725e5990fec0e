// The parser of tz database source text (the grammar is drawn in tzdata.h).
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <thread>

#include "base/report.h"
#include "time/tzdata.h"

namespace {

// The parser gives up the processor after each this many bytes of text, so a
// long parse on a server thread lets the others run.
constexpr size_t kYieldEveryBytes = 5120;
// Years must lie in 1..32767; ParseRule and ParseZoneLine refuse anything outside before storing
// the value in a 16-bit field.
constexpr long kMaxYear = 32767;
// Hours are bounded to ±167 by ParseHMS, so an offset of at most 167*3600 + 59*60 + 59 seconds
// always fits an int.
constexpr long kMaxHours = 167;  // the hours of a week, as zic allows

struct Keyword {
  const char* text;
  eSymType type;
  long index;
};

// Whole-word keywords. Weekdays: index mod 7 + 1 is the weekday (1 = Sunday);
// months: index mod 12 + 1 is the month.
const char* const kWeekdays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday",
                                 "Friday", "Saturday", "Sun", "Mon", "Tue",
                                 "Wed", "Thu", "Fri", "Sat"};
// "May" appears twice, at indexes 4 and 16; both give month 5 through mod 12, and the scanner
// stops at the first match.
const char* const kMonths[] = {"January", "February", "March", "April", "May", "June",
                               "July", "August", "September", "October", "November",
                               "December", "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// These are matched as whole words before weekdays and months, so "Rule" is never read as a name
// at the start of a line.
const Keyword kWords[] = {{"Rule", eRuleStart, 0}, {"Zone", eZoneStart, 0},
                          {"Link", eLinkStart, 0}, {"only", eOnlyYear, 0},
                          {"min", eMinYear, 0},    {"max", eMaxYear, 0}};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// Characters that end a word.
bool IsBreak(char c) {
  // ':' splits "2:00" into number, separator and number, and '<' and '>' split "Sun>=8" into
  // weekday, relation and number.
  return IsBlank(c) || c == '\r' || c == '\n' || c == '#' || c == ':' || c == '<' || c == '>';
}

// The length must match exactly, so "Sun" does not match the start of "Sunday".
bool WordIs(const char* p, size_t len, const char* word) {
  return std::strlen(word) == len && std::memcmp(p, word, len) == 0;
}
// A prefix match only: any word that begins with "last" scans as eLastOfMonth of length 4, leaving
// "Sun" of "lastSun" as the next symbol.
bool StartsWith(const char* p, size_t len, const char* prefix) {
  const size_t n = std::strlen(prefix);
  return len >= n && std::memcmp(p, prefix, n) == 0;
}

// Writes a length byte followed by the bytes, with no terminator.
void CopyToStr255(const char* p, size_t len, Str255 out) {
  // REQUIRES: len <= 255
  out[0] = static_cast<unsigned char>(len);
  std::memcpy(out + 1, p, len);
}

bool Str255Is(const Str255 s, const char* text) {
  return WordIs(reinterpret_cast<const char*>(s + 1), s[0], text);
}

}  // namespace

// Example: HoursToSave -1 with MinutesToSave 30 gives -3600 - 1800 = -5400; "-0:30" arrives as
// hours 0 and minutes -30, giving -1800.
int SecondsSavedInRule(const tTZRule& rule) {
  // The parser stores the minutes signed already (so "-0:30" keeps its
  // sign); minutes stored unsigned under negative hours take their sign.
  int minutes = rule.MinutesToSave;
  if (rule.HoursToSave < 0 && minutes > 0) minutes = -minutes;
  return rule.HoursToSave * 3600 + minutes * 60;
}

// ---- Scanner ------------------------------------------------------------------

void CRecursiveDescentTZDataParser::Scan(Symbol* sym) const {
  // Works on a copy of m_Pos and never moves it; only Next advances the position past the symbol
  // found here.
  size_t pos = m_Pos;
  *sym = Symbol();
  for (;;) {
    while (pos < m_Len && IsBlank(m_pText[pos])) ++pos;
    // The comment stops before the line break, so the break is still returned as eEndOfLine and
    // ends the record.
    if (pos < m_Len && m_pText[pos] == '#') {  // a comment runs to the line's end
      while (pos < m_Len && m_pText[pos] != '\r' && m_pText[pos] != '\n') ++pos;
      continue;
    }
    break;
  }
  sym->start = pos;
  // At the end of the text the symbol stays default-constructed, with start at m_Len and no
  // length.
  if (pos >= m_Len) return;  // eNoSymbol
  const char* p = m_pText + pos;
  const size_t rest = m_Len - pos;
  const char c = *p;
  if (c == '\r' || c == '\n') {
    sym->type = eEndOfLine;
    // A CR LF pair is one symbol, so each line ending yields a single eEndOfLine.
    sym->len = (c == '\r' && rest > 1 && p[1] == '\n') ? 2 : 1;
    return;
  }
  if (c == ':') {
    sym->type = eTimeSeparator;
    sym->len = 1;
    return;
  }
  if (c == '<' || c == '>') {
    const bool orEqual = rest > 1 && p[1] == '=';
    sym->type = eRelative;
    sym->len = orEqual ? 2 : 1;
    // ParseDay accepts only value 0, that is ">=".
    sym->value = c == '>' ? (orEqual ? 0 : 2) : (orEqual ? 1 : 3);  // ">=" "<=" ">" "<"
    return;
  }
  // Checked before the word is measured, so "first" and "last" need no break after them.
  if (StartsWith(p, rest, "first")) {
    sym->type = eFirstOfMonth;
    sym->len = 5;
    return;
  }
  if (StartsWith(p, rest, "last")) {
    sym->type = eLastOfMonth;
    sym->len = 4;
    return;
  }
  size_t end = 0;
  while (end < rest && !IsBreak(p[end])) ++end;
  // A number: an optional sign and digits, ending the word or followed by
  // letters only ("00s", "8"); "+05/+06" and the like stay words.
  size_t i = (c == '-' || c == '+') ? 1 : 0;
  // A sign counts only when a digit follows it: a lone "-" (the empty rules or type column) falls
  // through to eString.
  if (i < end && IsDigit(p[i])) {
    long value = 0;
    while (i < end && IsDigit(p[i])) {
      // The guard keeps value * 10 + 9 from overflowing; once saturated the value stays at
      // LONG_MAX / 10, far above 32767.
      if (value <= LONG_MAX / 10 - 10) value = value * 10 + (p[i] - '0');
      else value = LONG_MAX / 10;  // saturates; every range check refuses it
      ++i;
    }
    size_t j = i;
    while (j < end && IsLetter(p[j])) ++j;
    // Only the digits are consumed, so in "2:00s" the "00" is a number of length 2 and "s" is
    // scanned next as a one-letter word for ParseTimeOption.
    if (j == end) {
      sym->type = eNumber;
      sym->len = i;
      // The sign is kept apart from the value because "-0" has value 0 but must still mark "-0:30"
      // as negative.
      sym->value = c == '-' ? -value : value;
      sym->negative = c == '-';
      return;
    }
  }
  // The word runs to the next break character; it stays eString unless one of the keyword tables
  // matches it in full.
  sym->len = end;
  sym->type = eString;
  for (const Keyword& k : kWords) {
    if (WordIs(p, end, k.text)) {
      sym->type = k.type;
      return;
    }
  }
  for (long k = 0; k < long(sizeof kWeekdays / sizeof *kWeekdays); ++k) {
    if (WordIs(p, end, kWeekdays[k])) {
      sym->type = eWeekDay;
      sym->value = k;
      return;
    }
  }
  for (long k = 0; k < long(sizeof kMonths / sizeof *kMonths); ++k) {
    if (WordIs(p, end, kMonths[k])) {
      sym->type = eMonth;
      sym->value = k;
      return;
    }
  }
}

// A one-symbol lookahead: the scanned symbol is cached until Next takes it, so repeated Peek calls
// scan once.
const CRecursiveDescentTZDataParser::Symbol& CRecursiveDescentTZDataParser::Peek() {
  if (!m_HavePeek) {
    Scan(&m_Peek);
    m_HavePeek = true;
  }
  return m_Peek;
}

// Moves past the symbol and, every 5120 bytes of progress, yields the processor.
CRecursiveDescentTZDataParser::Symbol CRecursiveDescentTZDataParser::Next() {
  Symbol sym = Peek();
  m_HavePeek = false;
  m_Pos = sym.start + sym.len;
  if (m_Pos >= m_NextYieldAt) {
    std::this_thread::yield();
    m_NextYieldAt = m_Pos + kYieldEveryBytes;
  }
  return sym;
}

// The message is cut to 255 characters, kept in m_Error and reported; Fail always returns false so
// callers can return it directly.
bool CRecursiveDescentTZDataParser::Fail(const char* format, ...) {
  char message[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  m_Error = message;
  ZQTaskReport(0, false, "TZDataParser: %s\r\n", message);
  return false;
}

// The symbol is consumed even when its type does not match.
bool CRecursiveDescentTZDataParser::Expect(eSymType type, Symbol* sym) {
  *sym = Next();
  if (sym->type == type) return true;
  return Fail("Parse failed, bad grammar.  Expected symbol type %d, encountered symbol type %d.",
              int(type), int(sym->type));
}

// Keywords, numbers, months and weekdays are all accepted as text, so a name or format such as
// "May", "Rule" or "8" still parses.
bool CRecursiveDescentTZDataParser::ExpectText(Str255 out) {
  const Symbol sym = Next();
  switch (sym.type) {
    case eString: case eNumber: case eMonth: case eWeekDay: case eMinYear: case eMaxYear:
    case eOnlyYear: case eRuleStart: case eZoneStart: case eLinkStart:
      break;
    default:
      return Fail("Parse failed, bad grammar.  Expected symbol type %d, encountered symbol type %d.",
                  int(eString), int(sym.type));
  }
  // This check keeps CopyToStr255's limit of 255 bytes.
  if (sym.len > 255) return Fail("Name or text longer than 255 bytes.");
  CopyToStr255(m_pText + sym.start, sym.len, out);
  return true;
}

// Both bounds are inclusive; the error echoes at most 40 bytes of the offending text.
bool CRecursiveDescentTZDataParser::ExpectNumber(long lo, long hi, Symbol* sym) {
  if (!Expect(eNumber, sym)) return false;
  if (sym->value < lo || sym->value > hi)
    return Fail("Number out of range: %.*s", int(sym->len > 40 ? 40 : sym->len),
                m_pText + sym->start);
  return true;
}

// The end of the text also ends a line, so the last record needs no trailing newline.
bool CRecursiveDescentTZDataParser::EndLine() {
  const Symbol sym = Next();
  if (sym.type == eEndOfLine || sym.type == eNoSymbol) return true;
  return Fail("Parse failed, bad grammar.  Expected symbol type %d, encountered symbol type %d.",
              int(eEndOfLine), int(sym.type));
}

// ---- Grammar ------------------------------------------------------------------

bool CRecursiveDescentTZDataParser::Parse(const char* text, size_t len) {
  // All scanning state is reset for each call; null text is read as empty and parses successfully
  // with no records.
  m_pText = text;
  m_Len = text != nullptr ? len : 0;
  m_Pos = 0;
  m_NextYieldAt = kYieldEveryBytes;
  m_HavePeek = false;
  m_Error.clear();
  // Blank and comment-only lines at the top level are skipped; any other symbol that does not
  // start a record stops the parse.
  for (;;) {
    const Symbol sym = Next();
    bool ok = true;
    switch (sym.type) {
      case eNoSymbol: return true;
      case eEndOfLine: break;
      case eRuleStart: ok = ParseRule(); break;
      case eZoneStart: ok = ParseZone(); break;
      case eLinkStart: ok = ParseLink(); break;
      default:
        ok = Fail("Parse failed, bad grammar.  Expected symbol type %d, encountered symbol type %d.",
                  int(eRuleStart), int(sym.type));
    }
    if (!ok) return false;
  }
}

// Reads the columns NAME FROM TO TYPE IN ON AT SAVE LETTER in that order, failing on the first bad
// one.
bool CRecursiveDescentTZDataParser::ParseRule() {
  tTZRule rule{};
  Symbol sym;
  if (!ExpectText(rule.Name)) return false;
  sym = Next();  // FROM
  if (sym.type == eMinYear) {
    // "min" is stored as year 0; a TO of "max" is also 0, which the expansion reads as having no
    // end.
    rule.StartYear = 0;
  } else if (sym.type == eNumber) {
    if (sym.value < 1 || sym.value > kMaxYear) return Fail("Number out of range: year %ld", sym.value);
    rule.StartYear = tUINT16(sym.value);
  } else {
    return Fail("Parse failed, bad grammar.  Expected symbol type %d, encountered symbol type %d.",
                int(eNumber), int(sym.type));
  }
  sym = Next();  // TO
  if (sym.type == eOnlyYear) {
    rule.EndYear = rule.StartYear;
  } else if (sym.type == eMaxYear) {
    rule.EndYear = 0;
  } else if (sym.type == eNumber) {
    if (sym.value < 1 || sym.value > kMaxYear) return Fail("Number out of range: year %ld", sym.value);
    rule.EndYear = tUINT16(sym.value);
  } else {
    return Fail("Parse failed, bad grammar.  Expected symbol type %d, encountered symbol type %d.",
                int(eNumber), int(sym.type));
  }
  if (!ExpectText(rule.Type)) return false;
  // Only "-" is accepted in the TYPE column; any other type fails the whole parse.
  if (!Str255Is(rule.Type, "-")) return Fail("Rule.Type is too complex to process.");
  if (!Expect(eMonth, &sym)) return false;
  // Example: "Oct" has index 21, and 21 % 12 + 1 = 10.
  rule.Month = tUINT16(sym.value % 12 + 1);
  if (!ParseDay(&rule.Day)) return false;
  int h = 0, m = 0, s = 0;
  bool negative = false;
  if (!ParseHMS(kMaxHours, &h, &m, &s, &negative)) return false;
  // Refused because the time of day is stored in unsigned fields.
  if (negative) return Fail("Number out of range: negative rule time");
  rule.StartHour = tUINT16(h);
  rule.StartMinutes = tUINT16(m);
  rule.Seconds = tUINT16(s);
  rule.Options = eTZWallClock;
  // A time suffix is a separate letter word such as "s" or "u"; without one the time is read on
  // the wall clock.
  if (Peek().type == eString && !ParseTimeOption(&rule.Options)) return false;
  if (!ParseHMS(kMaxHours, &h, &m, &s, &negative)) return false;  // SAVE; its seconds are dropped
  rule.HoursToSave = h;
  rule.MinutesToSave = m;  // signed like the hours, also for "-0:30"
  // The LETTER column is kept as the rule's FormatStr.
  if (!ExpectText(rule.FormatStr)) return false;
  if (!EndLine()) return false;
  m_pManager->AddRule(rule);
  return true;
}

// Each line of a zone, the first and every continuation, is added as its own record under the same
// name, in file order.
bool CRecursiveDescentTZDataParser::ParseZone() {
  tTZZone zone{};
  if (!ExpectText(zone.Name)) return false;
  bool hasUntil = false;
  if (!ParseZoneLine(&zone, &hasUntil)) return false;
  m_pManager->AddZone(zone);
  while (hasUntil) {
    while (Peek().type == eEndOfLine) Next();  // blank and comment lines
    const eSymType t = Peek().type;
    // A zone whose last line has an end but no line follows simply ends
    // there; its table keeps the last line's offsets.
    if (t == eNoSymbol || t == eRuleStart || t == eZoneStart || t == eLinkStart) return true;
    tTZZone line{};
    std::memcpy(line.Name, zone.Name, sizeof line.Name);
    if (!ParseZoneLine(&line, &hasUntil)) return false;
    m_pManager->AddZone(line);
  }
  return true;
}

bool CRecursiveDescentTZDataParser::ParseZoneLine(tTZZone* zone, bool* hasUntil) {
  *hasUntil = false;
  int h = 0, m = 0, s = 0;
  bool negative = false;
  if (!ParseHMS(kMaxHours, &h, &m, &s, &negative)) return false;
  // ParseHMS has already given minutes and seconds the hours' sign, so "-4:30" gives -14400 - 1800
  // = -16200.
  zone->Offset = h * 3600 + m * 60 + s;
  // A number in the RULES column is a fixed saving such as "1:00" rather than a rule name.
  if (Peek().type == eNumber) {  // a fixed saving
    if (!ParseHMS(kMaxHours, &h, &m, &s, &negative)) return false;
    zone->UseRule = false;
    zone->DaylightSaving.FixedSaving = h * 3600 + m * 60 + s;
  } else {
    Str255 rules;
    if (!ExpectText(rules)) return false;
    if (Str255Is(rules, "-")) {
      zone->UseRule = false;
      zone->DaylightSaving.FixedSaving = 0;
    } else {
      zone->UseRule = true;
      // The whole Str255 is copied, length byte included.
      std::memcpy(zone->DaylightSaving.RuleName, rules, sizeof rules);
    }
  }
  if (!ExpectText(zone->FormatToUse)) return false;
  const eSymType t = Peek().type;
  // With no UNTIL column hasUntil stays false, which makes this the zone's last line.
  if (t == eEndOfLine || t == eNoSymbol) return EndLine();
  Symbol sym;
  if (!Expect(eNumber, &sym)) return false;
  if (sym.value < 1 || sym.value > kMaxYear) return Fail("Number out of range: year %ld", sym.value);
  zone->UntilYear = tUINT16(sym.value);
  *hasUntil = true;
  // Each UNTIL part is read only when the one before it is present; parts left out stay zero,
  // which CalculateTZRecordTime reads as January and day 1.
  if (Peek().type == eMonth) {
    zone->UntilMonth = tUINT16(Next().value % 12 + 1);
    const eSymType d = Peek().type;
    if (d == eNumber || d == eFirstOfMonth || d == eLastOfMonth || d == eWeekDay) {
      if (!ParseDay(&zone->UntilDay)) return false;
      if (Peek().type == eNumber) {
        if (!ParseHMS(kMaxHours, &h, &m, &s, &negative)) return false;
        if (negative) return Fail("Number out of range: negative zone end");
        zone->UntilHour = tUINT16(h);
        zone->UntilMinute = tUINT16(m);
        zone->UntilSecond = tUINT16(s);
        if (Peek().type == eString && !ParseTimeOption(&zone->UntilOptions)) return false;
      }
    }
  }
  return EndLine();
}

bool CRecursiveDescentTZDataParser::ParseLink() {
  tTZLink link{};
  // The target comes first and the new name second; the whole record must end its line.
  if (!ExpectText(link.Target) || !ExpectText(link.Name) || !EndLine()) return false;
  m_pManager->AddLink(link);
  return true;
}

// The day is cleared first, so a failure never leaves fields from an earlier parse.
bool CRecursiveDescentTZDataParser::ParseDay(tTZDayOfMonth* day) {
  *day = tTZDayOfMonth{};
  Symbol sym = Next();
  switch (sym.type) {
    case eNumber:
      // Day 0 is accepted here and later read as day 1.
      if (sym.value < 0 || sym.value > 31) return Fail("Number out of range: day %ld", sym.value);
      day->UseWeekAndWeekday = false;
      day->Data.DayNumber = tUINT16(sym.value);
      return true;
    case eFirstOfMonth:
    case eLastOfMonth: {
      const bool first = sym.type == eFirstOfMonth;
      if (!Expect(eWeekDay, &sym)) return false;
      day->UseWeekAndWeekday = true;
      // Week 1 stands for "first" and week 0 for "last".
      day->Data.WeekAndWeekday.WeekOfMonth = first ? 1 : 0;
      // Example: "Sun" has index 7, and 7 % 7 + 1 = 1.
      day->Data.WeekAndWeekday.WeekdayOfMonth = int(sym.value % 7 + 1);
      return true;
    }
    case eWeekDay: {
      const int weekday = int(sym.value % 7 + 1);
      if (!Expect(eRelative, &sym)) return false;
      // Only ">=" is supported; "<=", ">" and "<" fail the parse.
      if (sym.value != 0) return Fail("Unsupported RelativeID: %d", int(sym.value));
      if (!ExpectNumber(1, 31, &sym)) return false;
      day->UseWeekAndWeekday = true;
      // Week n starts on day (n - 1) * 7 + 1, so "Sun>=N" is read as the
      // Sunday of week N / 7 + 1: exact for N = 1, 8, 15, 22, 29, and a
      // later week than zic's for the days between (Sun>=9 is the second
      // Sunday, Sun>=7 also).
      day->Data.WeekAndWeekday.WeekOfMonth = int(sym.value / 7 + 1);
      day->Data.WeekAndWeekday.WeekdayOfMonth = weekday;
      return true;
    }
    default:
      return Fail("Parse failed, bad grammar.  Expected symbol type %d, encountered symbol type %d.",
                  int(eNumber), int(sym.type));
  }
}

// Example: "-1:30:15" gives hours -1, minutes -30, seconds -15 and negative true.
bool CRecursiveDescentTZDataParser::ParseHMS(long maxHours, int* hours, int* minutes, int* seconds,
                                             bool* negative) {
  Symbol sym;
  *minutes = *seconds = 0;
  // The sign flag comes from the symbol rather than from the value, so "-0:30" is still negative.
  if (!ExpectNumber(-maxHours, maxHours, &sym)) return false;
  *hours = int(sym.value);
  *negative = sym.negative;
  const int sign = sym.negative ? -1 : 1;
  if (Peek().type != eTimeSeparator) return true;
  Next();
  // Minutes and seconds are written without a sign and take the hours' one.
  if (!ExpectNumber(0, 59, &sym)) return false;
  *minutes = sign * int(sym.value);
  if (Peek().type != eTimeSeparator) return true;
  Next();
  if (!ExpectNumber(0, 59, &sym)) return false;
  *seconds = sign * int(sym.value);
  return true;
}

// Only a single letter is accepted; 'g' and 'z' are read the same as 'u'.
bool CRecursiveDescentTZDataParser::ParseTimeOption(tTZTimeReference* ref) {
  const Symbol sym = Next();
  if (sym.len != 1) return Fail("Bad time option length");
  switch (m_pText[sym.start]) {
    case 'w': *ref = eTZWallClock; return true;
    case 's': *ref = eTZStandard; return true;
    case 'u': case 'g': case 'z': *ref = eTZUTC; return true;
    default: return Fail("Unknown time option");
  }
}
