// The parsed zone data: zone, rule and link records, the manager that keeps
// them sorted by name, the parser of tz database source text, and the reader
// of enumeration lists (the zone list and the name list).
//
// Internal to the time library (timezone.h is the public surface); the tests
// reach the parser and the manager directly.
//
// Thread safety: a manager and a parser belong to one thread at a time; the
// process-wide manager is filled while loading and only read afterwards.
#ifndef CLIB_TIME_TZDATA_H_
#define CLIB_TIME_TZDATA_H_

#include <cstddef>
#include <string>
#include <vector>

#include "base/zqtypes.h"

// ---- Records ------------------------------------------------------------------

// A day of a month: a day number, or a weekday of a week (WeekOfMonth 0 = the
// last such weekday; 1 = on or after day 1, 2 = on or after day 8, ...).
struct tWeekAndWeekdayOfMonth {
  int WeekOfMonth;     // [0, 5]: 0 the last week
  int WeekdayOfMonth;  // [1, 7]: 1 = Sunday
};
struct tTZDayOfMonth {
  bool UseWeekAndWeekday;
  union {
    tUINT16 DayNumber;  // 0 counts as 1
    tWeekAndWeekdayOfMonth WeekAndWeekday;
  } Data;
};

enum tTZTimeReference { eTZWallClock = 0, eTZUTC = 1, eTZStandard = 2 };

// Names are length-prefixed strings of at most 255 bytes.
struct tTZZone {  // one line of a zone
  Str255 Name;
  int Offset;  // seconds
  bool UseRule;
  union {
    Str255 RuleName;   // UseRule
    int FixedSaving;   // !UseRule: seconds (0 for "-")
  } DaylightSaving;
  Str255 FormatToUse;
  tUINT16 UntilYear;  // 0: no end
  tUINT16 UntilMonth;
  tTZDayOfMonth UntilDay;
  tUINT16 UntilHour, UntilMinute, UntilSecond;
  tTZTimeReference UntilOptions;  // parsed, but the end is always read on the wall clock
};

struct tTZRule {
  Str255 Name;
  tUINT16 StartYear;  // 0: "min"
  tUINT16 EndYear;    // 0: no end ("max")
  Str255 Type;        // always "-"
  tUINT16 Month;      // [1, 12]
  tTZDayOfMonth Day;
  tUINT16 StartHour, StartMinutes, Seconds;
  tTZTimeReference Options;
  int HoursToSave, MinutesToSave;
  Str255 FormatStr;
};

struct tTZLink {
  Str255 Name;
  Str255 Target;
};

// The saving of a rule in seconds; the minutes take the sign of the hours.
int SecondsSavedInRule(const tTZRule& rule);

// ---- The manager --------------------------------------------------------------

// Keeps each kind of record sorted by name (bytewise); a record goes after
// the existing records of its name, so the lines of one zone and the rules of
// one rule set stay in file order. FindZoneRecords follows links (up to 8
// steps) when no zone has the name itself: the zone list may name a zone by
// one of its links.
class CTZManager {
 public:
  void AddZone(const tTZZone& zone);
  void AddRule(const tTZRule& rule);
  void AddLink(const tTZLink& link);
  // The records of that name: *first points at the first, *count how many
  // (null and 0 when none). Valid until the next Add or Clear.
  void FindZoneRecords(const unsigned char* name, const tTZZone** first, size_t* count) const;
  void FindRuleRecords(const unsigned char* name, const tTZRule** first, size_t* count) const;
  void FreeUnneededSpace();
  void Reset();  // empties the records
  void Clear() { Reset(); FreeUnneededSpace(); }

  size_t NumZones() const { return m_Zones.size(); }
  size_t NumRules() const { return m_Rules.size(); }
  size_t NumLinks() const { return m_Links.size(); }

 private:
  std::vector<tTZZone> m_Zones;
  std::vector<tTZRule> m_Rules;
  std::vector<tTZLink> m_Links;
};

// ---- The parser ---------------------------------------------------------------

// Symbol types, as the parser's messages number them.
enum eSymType {
  eNoSymbol = 0,
  eCommentMarker = 1,
  eRuleStart = 2,
  eNumber = 3,
  eTimeSeparator = 4,
  eString = 5,
  eMonth = 6,
  eWeekDay = 7,
  eFirstOfMonth = 8,
  eLastOfMonth = 9,
  eRelative = 10,
  eZoneStart = 11,
  eLinkStart = 12,
  eEndOfLine = 13,
  eMinYear = 14,
  eMaxYear = 15,
  eOnlyYear = 16,
};

// Parses tz database source text into a manager, line by line. A line that
// breaks the grammar stops the parse: the message goes to the report channel
// as "TZDataParser: <message>\r\n" and is kept in Error(); the records added
// before it stay. Grammar, as zic reads it with these limits:
//
//   Rule NAME FROM TO - IN ON AT SAVE LETTERS
//   Zone NAME STDOFF RULES FORMAT [UNTIL]
//        STDOFF RULES FORMAT [UNTIL]        (while the line before had UNTIL)
//   Link TARGET NAME
//
// FROM a year or "min"; TO a year, "only" or "max"; TYPE only "-"; IN a month
// ("Jan" or "January"); ON a day number, "lastSun", "firstSun" or "Sun>=N"
// (read as week N / 7 + 1, so Sun>=8 and Sun>=9 are both the second Sunday);
// AT h[:mm[:ss]] with an optional letter w, s, u, g or z; SAVE and STDOFF
// [-]h[:mm[:ss]], the minutes and seconds taking the sign of the hours; RULES
// "-", a rule-set name or an offset; UNTIL a year [month [day [h[:mm[:ss]]
// [letter]]]]. "#" starts a comment. Words are split at blanks, ":", "<",
// ">" and line ends, and a leading number is split from letters that follow
// it ("2:00s", "lastSun", "Sun>=8"). Where a name or text is expected, any
// word is taken as it is written (a FORMAT of "+05" is a number to the
// scanner). Limits checked: names and texts at most 255 bytes, years 1 to
// 32767, hours within a week, minutes and seconds below 60.
class CRecursiveDescentTZDataParser {
 public:
  explicit CRecursiveDescentTZDataParser(CTZManager* manager) : m_pManager(manager) {}
  // True when the whole text parsed; false after a stop.
  bool Parse(const char* text, size_t len);
  const std::string& Error() const { return m_Error; }

 private:
  struct Symbol {
    eSymType type = eNoSymbol;
    size_t start = 0, len = 0;  // the symbol's text
    long value = 0;             // eNumber: the value; eMonth, eWeekDay, eRelative: the index
    bool negative = false;      // eNumber written with a leading '-'
  };

  void Scan(Symbol* sym) const;       // the symbol at m_Pos, not consumed
  const Symbol& Peek();
  Symbol Next();
  bool Fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
  bool Expect(eSymType type, Symbol* sym);
  bool ExpectText(Str255 out);       // any word, as written
  bool ExpectNumber(long lo, long hi, Symbol* sym);
  bool EndLine();                    // EOL or the end of the text

  bool ParseRule();
  bool ParseZone();
  bool ParseZoneLine(tTZZone* zone, bool* hasUntil);
  bool ParseLink();
  bool ParseDay(tTZDayOfMonth* day);
  bool ParseHMS(long maxHours, int* hours, int* minutes, int* seconds, bool* negative);
  bool ParseTimeOption(tTZTimeReference* ref);

  CTZManager* m_pManager;
  const char* m_pText = nullptr;
  size_t m_Len = 0;
  size_t m_Pos = 0;
  size_t m_NextYieldAt = 0;
  bool m_HavePeek = false;
  Symbol m_Peek;
  std::string m_Error;
};

// ---- Enumeration lists --------------------------------------------------------

// Reads enumeration text: items separated by ';', each its text optionally
// followed by '=' and a decimal value (digits accumulate, a '-' anywhere in
// the value makes it negative, spaces are skipped, any other character ends
// the value). An item counts at most 255 bytes with its value part; at the
// 256th its text is emptied and the rest of the item skipped. A backslash is
// an ordinary character (the system charset is UTF-8). Next() answers each
// item's text; *value receives the item's value only when it has '=' and
// otherwise keeps what it held.
class CEnumerationReader {
 public:
  CEnumerationReader(const char* text, size_t len) : m_pText(text), m_Len(len) {}
  bool Next(std::string* itemText, tINT32* value);

 private:
  const char* m_pText;
  size_t m_Len;
  size_t m_Pos = 0;
};

#endif  // CLIB_TIME_TZDATA_H_
