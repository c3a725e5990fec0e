/*
 * Answers questions about charset codes and holds two process-wide settings. The class queries
 * each read one row from CharsetTraits, so a code the traits map does not list is answered as a
 * one-byte charset. Name lookups scan kNames in order in both directions, and ZQTerminatedLength
 * measures text in the unit that ZQTerminatorLength gives. The legacy charset and the resource
 * source are atomics, so a read from any thread sees either the starting value or a stored one,
 * never a torn one.
 */
#include "charset/charset.h"

#include <atomic>

#include "charset/charset_traits.h"

namespace {

// Starts as UTF-8 until ZQSetLegacySystemCharset stores another code; relaxed order is enough
// because only this value is shared.
std::atomic<tZQCharset> gLegacySysCharset{ZQUTF8Charset};
std::atomic<const tCharsetResourceSource*> gResourceSource{nullptr};

// The names, in the order lookups see them: a name listed twice maps to its
// first code, and a code's name is the first entry that has it.
const tCharsetNameEntry kNames[] = {
    {"US-ASCII", 20005},        {"ISO-8859-1", 1252},        {"UTF-8", 65001},
    {"UTF-16", 1201},           {"UTF-16BE", 1201},          {"UTF-16LE", 1200},
    {"ISO-8859-2", 28592},      {"ISO-8859-3", 28593},       {"ISO-8859-4", 28594},
    {"ISO-8859-5", 28595},      {"ISO-8859-6", 28596},       {"ISO-8859-7", 28597},
    {"ISO-8859-8", 28598},      {"ISO-8859-9", 1254},        {"ISO-8859-10", 28600},
    {"ISO-8859-11", 28601},     {"ISO-8859-12", 28602},      {"ISO-8859-13", 28603},
    {"ISO-8859-14", 28604},     {"ISO-8859-15", 28605},      {"ISO-8859-16", 28606},
    {"SHIFT_JIS", 932},         {"ISO-2022-JP", 20002},      {"EUC-KR", 20009},
    {"ISO-2022-KR", 20003},     {"ISO-2022-CN", 20004},      {"ISO-2022-CN-EXT", 20012},
    {"EUC-GB", 20013},          {"GB2312", 936},             {"GB2312", 10025},
    {"GBK", 20014},             {"BIG5", 950},               {"BIG5", 10002},
    {"ISO-2022-JP-1", 20007},   {"ISO-2022-JP-2", 20008},    {"UTF-7", 65000},
    {"UTF-2", 65001},           {"UTF-1", 65000},            {"UNICODE-1-1-UTF-7", 65000},
    {"UCS-2LE", 1200},          {"UCS-2BE", 1201},           {"UCS-2", 1201},
    {"UTF-32", 12001},          {"UCS-4", 12001},            {"UTF-32BE", 12001},
    {"UCS-4BE", 12001},         {"UTF-32LE", 12000},         {"UCS-4LE", 12000},
    {"Windows-1252", 1252},     {"CP1252", 1252},            {"X-CP1252", 1252},
    {"Windows-1250", 1250},     {"X-CP1250", 1250},          {"CP1250", 1250},
    {"Windows-1251", 1251},     {"CP1251", 1251},            {"X-CP1251", 1251},
    {"Windows-1253", 1253},     {"CP1253", 1253},            {"X-CP1253", 1253},
    {"Windows-1254", 1254},     {"CP1254", 1254},            {"X-CP1254", 1254},
    {"Windows-1255", 1255},     {"CP-1255", 1255},           {"X-CP1255", 1255},
    {"Windows-1256", 1256},     {"CP1256", 1256},            {"X-CP1256", 1256},
    {"Windows-1257", 1257},     {"CP-1257", 1257},           {"X-CP1257", 1257},
    {"Windows-1258", 1258},     {"CP-1258", 1258},           {"X-CP1258", 1258},
    {"KOI-8", 878},             {"KOI8-R", 878},             {"KOI8-U", 878},
    {"IBM878", 878},            {"CP878", 878},              {"X-CP878", 878},
    {"IBM855", 855},            {"IBM866", 866},             {"IBM864", 864},
    {"ASMO-708", 708},          {"ASMO-449", 709},           {"IBM737", 737},
    {"IBM851", 851},            {"IBM869", 869},             {"IBM862", 862},
    {"x-HebIBM", 862},          {"IBM857", 857},             {"IBM874", 874},
    {"IBM775", 775},            {"x-mac-ce", 10029},         {"IBM852", 852},
    {"x-mac-romanian", 10029},  {"x-mac-cyrillic", 10007},   {"x-mac-arabic", 10004},
    {"x-mac-greek", 10006},     {"x-mac-hebrew", 10005},     {"x-mac-turkish", 10081},
    {"x-mac-thai", 10021},      {"SHIFT_JIS", 10001},        {"ISO-8859-1", 28591},
    {"ISO-8859-6-i", 28596},    {"ISO-8859-6-e", 28596},     {"ISO-8859-8-i", 28598},
    {"ISO-8859-8-e", 28598},    {"EUC-JP", 20001},           {"X-EUC-JP", 20001},
    {"X-SJIS", 932},            {"X-SJIS", 10001},           {"ksc5601", 949},
    {"ksc5601", 10003},         {"ISO-2022-GB", 20004},      {"HZ-GB-2312", 20006},
};
// Any row added or removed here fails the build until this count, and the 117 the header gives,
// are updated together.
static_assert(sizeof(kNames) / sizeof(kNames[0]) == 117, "the name table has 117 entries");

// Only A-Z are folded; bytes 0x80 and above pass unchanged, so non-ASCII names must match byte for
// byte.
unsigned char LowerASCII(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

bool SameNameIgnoringCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    // The bytes are compared before the terminator test, so a name that ends first fails: "UTF-8"
    // against "UTF-8X" compares '\0' with 'X'.
    if (LowerASCII(static_cast<unsigned char>(*a)) != LowerASCII(static_cast<unsigned char>(*b)))
      return false;
    // This is reached only after equal bytes, so both names end here together.
    if (*a == '\0') return true;
  }
}

}  // namespace

bool IsUnicode(tZQCharset cs) { return CharsetTraits(cs).unicode; }

bool IsMultiByte(tZQCharset cs) { return CharsetTraits(cs).multiByte; }

tCharsetPlatform CharsetPlatform(tZQCharset cs) { return CharsetTraits(cs).platform; }

tEOLType ZQCharsetEOLType(tZQCharset cs) {
  // Codes 10000-20000 that are not Unicode get CR alone, and all others get CR LF. So 10000 and
  // 20000 give lCarriageReturn, while 12000 lies in the range but is Unicode and gives lCRLF, as
  // 1252 does.
  return (cs >= 10000 && cs <= 20000 && !IsUnicode(cs)) ? lCarriageReturn : lCRLF;
}

tZQCharset GetSystemCharset() { return ZQUTF8Charset; }
tZQCharset GetLegacySystemCharset() { return gLegacySysCharset.load(std::memory_order_relaxed); }
// Follows the legacy charset, so it changes whenever ZQSetLegacySystemCharset is called.
tZQCharset GetOSCharset() { return GetLegacySystemCharset(); }
void ZQSetLegacySystemCharset(tZQCharset cs) { gLegacySysCharset.store(cs, std::memory_order_relaxed); }

// The first entry for the code wins: 1252 gives "ISO-8859-1", not "Windows-1252", and 28591 gives
// "ISO-8859-1" from a later entry. A code with no entry, such as 437, gives nullptr.
const char* CharSetName(tZQCharset cs) {
  for (const tCharsetNameEntry& e : kNames)
    if (e.code == cs) return e.name;
  return nullptr;
}

// The first match wins, so "iso-8859-1" gives 1252 and never 28591, and "GB2312" gives 936 and
// never 10025.
tZQCharset CharSetValue(const char* name) {
  if (name == nullptr) return ZQUnknownCharset;
  for (const tCharsetNameEntry& e : kNames)
    if (SameNameIgnoringCase(e.name, name)) return e.code;
  return ZQUnknownCharset;
}

const tCharsetNameEntry* CharSetNameTable(size_t* count) {
  // count may be nullptr when the caller wants only the pointer.
  if (count != nullptr) *count = sizeof(kNames) / sizeof(kNames[0]);
  return kNames;
}

size_t ZQTerminatorLength(tZQCharset cs) {
  // The choice follows the coder, not the code, so UTF-8 and UTF-7 end in one zero byte, as the
  // one-byte charsets do.
  switch (CharsetTraits(cs).coder) {
    case tCoderForm::kUTF16LE: case tCoderForm::kUTF16BE: return 2;
    case tCoderForm::kUTF32LE: case tCoderForm::kUTF32BE: return 4;
    default: return 1;
  }
}

// Steps in whole units from the start, so only an all-zero unit on a unit boundary ends the text.
// For UTF-16 bytes 41 00 00 41 00 00 the units are (41 00), (00 41) and (00 00), giving 4; the
// zero pair at bytes 1-2 is never tested. The text must contain such a unit, because the loop has
// no length bound.
size_t ZQTerminatedLength(const void* text, tZQCharset cs) {
  const unsigned char* p = static_cast<const unsigned char*>(text);
  const size_t unit = ZQTerminatorLength(cs);
  size_t n = 0;
  for (;;) {
    bool zero = true;
    for (size_t k = 0; k < unit; ++k)
      if (p[n + k] != 0) zero = false;
    if (zero) return n;
    n += unit;
  }
}

void ZQSetCharsetResourceSource(const tCharsetResourceSource* source) {
  // Release pairs with the acquire load below, so a thread that sees the pointer also sees every
  // write made to the source before it was stored.
  gResourceSource.store(source, std::memory_order_release);
}

const tCharsetResourceSource* ZQGetCharsetResourceSource() {
  return gResourceSource.load(std::memory_order_acquire);
}
