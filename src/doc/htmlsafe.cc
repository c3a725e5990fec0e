/*
 * Turns sender-controlled text and values into HTML fragments that stay inside their context.
 * AppendTextEscaped copies runs of ordinary bytes whole and rewrites only the bytes marked in
 * kTextSpecials. CanonicalLinkDestination decodes character references, then drops invisible code
 * points and lower-cases ASCII letters, and IsRefusedLinkDestination judges the scheme on that
 * result. Font names and MIME types are checked character by character against fixed sets.
 */
#include "doc/htmlsafe.h"

#include <cstdint>
#include <cstring>

#include "doc/entities.h"

namespace {

// The bytes that text escaping changes: CR, LF, "<", ">", NUL.
struct TextSpecials {
  bool special[256] = {};
  TextSpecials() {
    // The table is filled once during static initialisation, so a lookup is a single array index.
    for (unsigned char c : {'\r', '\n', '<', '>', '\0'}) special[c] = true;
  }
};
const TextSpecials kTextSpecials;

}  // namespace

void AppendTextEscaped(std::string* out, const char* p, size_t n) {
  const char* end = p + n;
  // Reserves room for some growth up front; appends beyond that still grow the string.
  out->reserve(out->size() + n + n / 8);
  while (p < end) {
    // Copy the run of bytes that need nothing in one go.
    const char* q = p;
    while (q < end && !kTextSpecials.special[static_cast<unsigned char>(*q)]) ++q;
    out->append(p, size_t(q - p));
    if (q == end) break;
    switch (*q) {
      case '\r':
        out->append("<br/>");
        // A CR followed by LF becomes a single "<br/>", so "a\r\nb" gives "a<br/>b".
        if (q + 1 < end && q[1] == '\n') ++q;
        break;
      case '\n':
        out->append("<br/>");
        break;
      case '<':
        out->append("&#60;");
        break;
      case '>':
        out->append("&#62;");
        break;
      // NUL is dropped: nothing is appended and the scan resumes after it.
      default:  // NUL
        break;
    }
    p = q + 1;
  }
}

void AppendAttrEscaped(std::string* out, const char* value) {
  // A null value appends nothing, so the attribute is left empty.
  if (value == nullptr) return;
  for (const char* p = value; *p; ++p) {
    switch (*p) {
      case '&': out->append("&amp;"); break;
      case '"': out->append("&quot;"); break;
      case '<': out->append("&lt;"); break;
      case '>': out->append("&gt;"); break;
      default: out->push_back(*p);
    }
  }
}

namespace {

void AppendUTF8(std::string* out, uint32_t cp) {
  // Values that cannot be encoded, and NUL, become U+FFFD, so a reference such as "&#0;" never
  // yields a NUL byte.
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out->push_back(char(cp));
  } else if (cp < 0x800) {
    out->push_back(char(0xC0 | (cp >> 6)));
    out->push_back(char(0x80 | (cp & 63)));
  } else if (cp < 0x10000) {
    out->push_back(char(0xE0 | (cp >> 12)));
    out->push_back(char(0x80 | ((cp >> 6) & 63)));
    out->push_back(char(0x80 | (cp & 63)));
  } else {
    out->push_back(char(0xF0 | (cp >> 18)));
    out->push_back(char(0x80 | ((cp >> 12) & 63)));
    out->push_back(char(0x80 | ((cp >> 6) & 63)));
    out->push_back(char(0x80 | (cp & 63)));
  }
}

// Code points that show nothing or only space: they may hide inside a
// scheme name and are ignored by some readers of URLs.
bool IsInvisible(uint32_t cp) {
  return cp <= 0x20 || (cp >= 0x7F && cp <= 0xA0) || cp == 0xAD || cp == 0x34F ||
         cp == 0x61C || cp == 0x115F || cp == 0x1160 || cp == 0x1680 || cp == 0x17B4 ||
         cp == 0x17B5 || (cp >= 0x180B && cp <= 0x180E) || (cp >= 0x2000 && cp <= 0x200F) ||
         (cp >= 0x2028 && cp <= 0x202F) || (cp >= 0x205F && cp <= 0x206F) || cp == 0x3000 ||
         cp == 0x3164 || (cp >= 0xFE00 && cp <= 0xFE0F) || cp == 0xFEFF || cp == 0xFFA0 ||
         (cp >= 0xFFF0 && cp <= 0xFFF8) || (cp >= 0xE0000 && cp <= 0xE0FFF);
}

// The well-formed UTF-8 sequence at p (before end): its code point and
// length; 0 when the bytes are not one.
size_t DecodeUTF8(const unsigned char* p, const unsigned char* end, uint32_t* cp) {
  // The lead byte sets the length and its payload bits; C3 A9 gives (0x03 << 6) | 0x29 = 0xE9 with
  // length 2.
  const unsigned char c = *p;
  size_t n;
  if (c < 0x80) {
    *cp = c;
    return 1;
  } else if ((c & 0xE0) == 0xC0) {
    n = 2;
    *cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3;
    *cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4;
    *cp = c & 0x07;
  } else {
    return 0;
  }
  // A sequence cut short by the end, or a bad continuation byte, returns 0, and the caller copies
  // the lead byte unchanged.
  if (size_t(end - p) < n) return 0;
  for (size_t i = 1; i < n; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    *cp = (*cp << 6) | (p[i] & 0x3F);
  }
  return n;
}

}  // namespace

std::string CanonicalLinkDestination(const char* dest) {
  std::string decoded;
  if (dest == nullptr) return decoded;
  const char* p = dest;
  const char* end = dest + std::strlen(dest);
  while (p < end) {
    // An "&" as the last byte is copied literally.
    if (*p == '&' && p + 1 < end) {
      const char* q = p + 1;
      if (*q == '#') {
        ++q;
        const bool hex = q < end && (*q == 'x' || *q == 'X');
        if (hex) ++q;
        uint32_t cp = 0;
        const char* digits = q;
        while (q < end) {
          const char c = *q;
          uint32_t d;
          if (c >= '0' && c <= '9') d = uint32_t(c - '0');
          else if (hex && c >= 'a' && c <= 'f') d = uint32_t(c - 'a' + 10);
          else if (hex && c >= 'A' && c <= 'F') d = uint32_t(c - 'A' + 10);
          else break;
          // Once the value passes 0x10FFFF it stops growing, so a long digit string cannot
          // overflow and ends up as U+FFFD.
          cp = cp > 0x10FFFF ? cp : cp * (hex ? 16 : 10) + d;
          ++q;
        }
        // "&#" with no digits is not a reference, and its "&" is copied literally; "&#x6A" with no
        // ";" still decodes to "j".
        if (q > digits) {
          if (q < end && *q == ';') ++q;
          AppendUTF8(&decoded, cp);
          p = q;
          continue;
        }
      } else if (const tEntityItem* item = MatchEntityReference(q, end)) {
        decoded.append(item->replacementChars, item->replacementLen);
        // The entity's name length includes its ";", so p lands just past the reference.
        p = q + item->nameLen;
        continue;
      }
    }
    decoded.push_back(*p++);
  }

  std::string canonical;
  const unsigned char* u = reinterpret_cast<const unsigned char*>(decoded.data());
  const unsigned char* uend = u + decoded.size();
  while (u < uend) {
    uint32_t cp;
    const size_t n = DecodeUTF8(u, uend, &cp);
    if (n == 0) {  // not UTF-8: kept as it is
      canonical.push_back(char(*u++));
      continue;
    }
    // Invisible code points are dropped entirely, so "java&#x200B;script:" canonicalises to
    // "javascript:".
    if (!IsInvisible(cp)) {
      // Only ASCII capitals are lowered; other letters are copied unchanged.
      if (cp >= 'A' && cp <= 'Z') canonical.push_back(char(cp + 32));
      else canonical.append(reinterpret_cast<const char*>(u), n);
    }
    u += n;
  }
  return canonical;
}

bool IsRefusedLinkDestination(const char* dest) {
  if (dest == nullptr) return false;
  const std::string c = CanonicalLinkDestination(dest);
  // Each scheme is compared as a prefix of the canonical form, so a shorter string never matches.
  for (const char* scheme : {"javascript:", "vbscript:", "livescript:", "data:"})
    if (c.compare(0, std::strlen(scheme), scheme) == 0) return true;
  return false;
}

std::string SafeFontName(const std::string& name) {
  std::string out;
  for (char c : name) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
        c == '-' || c == '_' || c == '.' || c == ',')
      out.push_back(c);
  }
  return out;
}

namespace {
bool IsTokenChar(char c) {
  // Requiring c > 32 also keeps NUL out, which strchr would otherwise find as the set's
  // terminator.
  return c > 32 && c < 127 && std::strchr("()<>@,;:\\\"/[]?=", c) == nullptr;
}
}  // namespace

bool IsMimeType(const char* s) {
  if (s == nullptr) return false;
  const char* p = s;
  while (IsTokenChar(*p)) ++p;
  // The type must be non-empty and end at "/", so "/png" and "image" fail.
  if (p == s || *p != '/') return false;
  const char* sub = ++p;
  while (IsTokenChar(*p)) ++p;
  // The subtype must be non-empty and reach the end of the string: "image/png" passes, while
  // "image/" and "image/png;x" fail.
  return p > sub && *p == 0;
}
