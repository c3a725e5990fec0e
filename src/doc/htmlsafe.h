// What may be written into the HTML of the message view. The body, its style
// data and its attachment list come from any sender and the page is shown in
// the reader's session, so every value is written so that it cannot leave
// the place it is written into:
//   - body text: CR, LF and CR LF become "<br/>", "<" and ">" become "&#60;"
//     and "&#62;" (an ampersand or a quote in text cannot open an element);
//     NUL bytes are dropped, since the host takes the fragment as a C string;
//   - values in double-quoted attributes (link destinations, link texts,
//     table titles, message identifiers): "&", '"', "<" and ">" become
//     "&amp;", "&quot;", "&lt;", "&gt;";
//   - font families, written into a single-quoted style attribute: only
//     letters, digits, space, "-", "_", ".", "," are kept;
//   - a MIME type written into a data URL must be a token, "/", a token;
//   - link destinations whose scheme can run script are refused.
//
// Thread safety: plain functions, any thread.
#ifndef CLIB_DOC_HTMLSAFE_H_
#define CLIB_DOC_HTMLSAFE_H_

#include <cstddef>
#include <string>

// Appends the `n` bytes of body text at `p`, escaped as above.
void AppendTextEscaped(std::string* out, const char* p, size_t n);
// Appends a NUL-terminated value for a double-quoted attribute.
void AppendAttrEscaped(std::string* out, const char* value);

// The canonical form of a link destination, in which its scheme is judged:
// character references decoded (decimal and hexadecimal, with or without
// the ';', and the named references of the entity table), then control
// characters, spaces and invisible characters (soft hyphen, zero-width and
// direction marks, byte-order mark, ...) removed, then ASCII lower-cased.
std::string CanonicalLinkDestination(const char* dest);
// A destination whose canonical form starts with "javascript:",
// "vbscript:", "livescript:" or "data:"; null is not refused.
bool IsRefusedLinkDestination(const char* dest);

// The characters of `name` that a font family may hold, in order.
std::string SafeFontName(const std::string& name);

// "type/subtype", each a MIME token (printable ASCII other than the
// specials "()<>@,;:\\\"/[]?=" and space).
bool IsMimeType(const char* s);

#endif  // CLIB_DOC_HTMLSAFE_H_
