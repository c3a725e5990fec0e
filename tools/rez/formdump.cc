// Forms as description statements (see formdump.h).
#include "rez/formdump.h"

#include <cstdio>
#include <cstring>

#include "base/bigendian.h"
#include "forms/propstream.h"

namespace {

// The length of the UTF-8 sequence at p[i], or 0 when none starts there.
size_t UTF8Sequence(const unsigned char* p, size_t n, size_t i) {
  // Lead bytes C2 to DF start 2-byte sequences, E0 to EF 3-byte and F0 to F4 4-byte; C0, C1, F5
  // and above and continuation bytes give 0.
  const unsigned char c = p[i];
  const size_t len = c >= 0xC2 && c <= 0xDF   ? 2
                     : c >= 0xE0 && c <= 0xEF ? 3
                     : c >= 0xF0 && c <= 0xF4 ? 4
                                              : 0;
  // A sequence cut off by the end of the data counts as none.
  if (len == 0 || n - i < len) return 0;
  for (size_t k = 1; k < len; ++k)
    if ((p[i + k] & 0xC0) != 0x80) return 0;
  return len;
}

// The escapes of the description format: \" \\, and \xHH for control bytes
// and for bytes that are not UTF-8 (text in a legacy charset); UTF-8 as it is.
std::string Quoted(const unsigned char* p, size_t n) {
  std::string out = "\"";
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = p[i];
    // Only bytes from 0x80 try to start UTF-8; a valid sequence is copied whole and i skips its
    // tail, while a stray byte such as E9 alone falls through to \xe9.
    if (c >= 0x80) {
      const size_t len = UTF8Sequence(p, n, i);
      if (len > 0) {
        out.append(reinterpret_cast<const char*>(p + i), len);
        i += len - 1;
        continue;
      }
    }
    if (c == '\\' || c == '"') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02x", c);
      out += esc;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

std::string Hex(const unsigned char* p, size_t n) {
  std::string out;
  char byte[4];
  for (size_t i = 0; i < n; ++i) {
    // Pairs are separated by single spaces with none in front; byte holds a space, two digits and
    // the terminator.
    std::snprintf(byte, sizeof byte, i == 0 ? "%02x" : " %02x", p[i]);
    out += byte;
  }
  return out;
}

bool Printable(const unsigned char* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] < 0x20 && p[i] != '\n' && p[i] != '\r' && p[i] != '\t') return false;
  // Empty data never counts as printable.
  return n > 0;
}

// The statement of one record: the kind's own form when the data has
// exactly the shape that form writes, else the raw form.
std::string Statement(const tPropRecord& r) {
  const unsigned char* d = r.data;
  const size_t n = r.len;
  const std::string id = std::to_string(r.id);
  // A 2-byte object record is written as a signed big-endian 16-bit value, e.g. FF FE becomes
  // "object -2".
  if (r.id == kPropObject && n == 2 && (!r.hasKind || r.kind == dkShort))
    return "object " + std::to_string(int16_t(be::Load16(d)));
  unsigned char kind = r.kind;
  // Sizes are tried before text, so a 2-byte string like 01 41 is read as a short; a pstring's
  // first byte must equal the remaining length, e.g. 03 'a' 'b' 'c'.
  if (!r.hasKind) {  // the old layout has no kinds: the shape decides
    if (n == 2) kind = dkShort;
    else if (n == 4) kind = dkLong;
    else if (n >= 1 && size_t(d[0]) + 1 == n && (n == 1 || Printable(d + 1, n - 1)))
      kind = dkPString;
    else if (n >= 2 && d[n - 1] == 0 && Printable(d, n - 1)) kind = dkCString;
    else if (Printable(d, n)) kind = dkChar;
    else kind = dkNone;
  }
  // Each typed form is used only when the size fits; otherwise the switch breaks to the raw form.
  switch (kind) {
    case dkNone:
      return "prop " + id + " none" + (n > 0 ? " " + Hex(d, n) : "");
    case dkShort:
      if (n == 2) return "prop " + id + " short " + std::to_string(int16_t(be::Load16(d)));
      break;
    case dkLong:
    case dkMacDateTime:
      if (n == 4)
        return "prop " + id + (kind == dkLong ? " long " : " date ") +
               std::to_string(int32_t(be::Load32(d)));
      break;
    case dkRect:
      if (n == 8) {
        std::string s = "prop " + id + " rect";
        // Four signed 16-bit values, in stored order.
        for (int i = 0; i < 4; ++i) s += " " + std::to_string(int16_t(be::Load16(d + 2 * i)));
        return s;
      }
      break;
    case dkPString:
      if (n >= 1 && size_t(d[0]) + 1 == n) return "prop " + id + " pstring " + Quoted(d + 1, d[0]);
      break;
    case dkCString:
      // A cstring needs its only NUL at the end; a NUL inside falls back to raw.
      if (n >= 1 && d[n - 1] == 0 && std::memchr(d, 0, n - 1) == nullptr)
        return "prop " + id + " cstring " + Quoted(d, n - 1);
      break;
    case dkChar:
      return "prop " + id + " char " + Quoted(d, n);
    case dkTextHandle:
      return "prop " + id + " text " + Quoted(d, n);
    default:
      break;
  }
  // The raw form prints the record's own kind byte, not the one guessed for old layouts.
  return "prop " + id + " raw " + std::to_string(r.kind) + (n > 0 ? " " + Hex(d, n) : "");
}

// The state the record callbacks share through the user pointer: the output targets, whether the
// first record is still to come, the object count and the first title found.
struct tDump {
  const std::string* indent;
  std::string* out;
  bool first = true;
  int objects = 0;
  std::string title = std::string();
  bool titled = false;
};

}  // namespace

bool DescribePropertyStream(const unsigned char* p, size_t n, const std::string& indent,
                            std::string* out) {
  CPropertyStream stream;
  // When the bytes do not load, nothing is appended and false is returned.
  if (!stream.LoadFromBytes(p, n)) return false;
  tDump dump{&indent, out};
  *out += indent + (stream.IsOldLayout() ? "stream old\n" : "stream\n");
  stream.EnumRecords(
      [](const tPropRecord& r, void* user) {
        auto* d = static_cast<tDump*>(user);
        // The version record that opens a new-layout stream is written by
        // the `stream` statement itself.
        const bool implied = d->first && r.id == kPropVersion && r.hasKind && r.kind == dkShort &&
                             r.len == 2 && be::Load16(r.data) == 2;
        // Cleared on the first record of any kind, so only a version record in first position is
        // left out.
        d->first = false;
        // Records are indented two spaces past the stream line.
        if (!implied) *d->out += *d->indent + "  " + Statement(r) + "\n";
        return true;
      },
      &dump);
  return true;
}

bool SummarisePropertyStream(const unsigned char* p, size_t n, std::string* out) {
  CPropertyStream stream;
  if (!stream.LoadFromBytes(p, n)) return false;
  std::string indent;
  // The empty indent is there only to fill the shared dump state; this summary writes no indented
  // lines.
  tDump dump{&indent, out};
  stream.EnumRecords(
      [](const tPropRecord& r, void* user) {
        auto* d = static_cast<tDump*>(user);
        if (r.id == kPropObject) ++d->objects;
        // Only the first record with id 25 and at least one byte sets the title, and each object
        // record adds to the count.
        if (r.id == 25 && !d->titled && r.len >= 1) {
          d->titled = true;
          // Read as a pstring when the length byte fits inside the data, e.g. 03 'A' 'B' 'C' gives
          // "ABC"; otherwise the whole data is the title.
          const bool prefixed = (!r.hasKind || r.kind == dkPString) && size_t(r.data[0]) < r.len;
          d->title = prefixed ? std::string(reinterpret_cast<const char*>(r.data) + 1, r.data[0])
                              : std::string(reinterpret_cast<const char*>(r.data), r.len);
        }
        return true;
      },
      &dump);
  *out = "form " + Quoted(reinterpret_cast<const unsigned char*>(dump.title.data()),
                          dump.title.size()) +
         ", " + std::to_string(dump.objects) + (dump.objects == 1 ? " object" : " objects");
  return true;
}
