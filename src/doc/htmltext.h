// HTML back to plain text, and the DocEdit block that goes with such text.
//
// When a user edits a message in the web client the browser sends HTML;
// the text keeps what the user typed: tags are removed, the line-break tags
// "<br>", "<br/>", "<br />" and "</p>" become carriage returns, character
// references become their UTF-8 text, and the source's own CR and LF bytes
// are dropped. Nothing else changes: no whitespace is collapsed, other
// bytes are not converted between charsets.
//
// The rules, in one pass from the start (replacements are never scanned
// again, so "&amp;lt;" gives "&lt;"):
//   - CR and LF are deleted.
//   - "&#" then one or more decimal digits and ";", or "&#x" / "&#X" then
//     one or more hexadecimal digits and ";", become the UTF-8 of their code
//     point, however many digits: 0, surrogates and values above U+10FFFF
//     give U+FFFD, 0x80-0x9F map through the Windows-1252 table the HTML
//     standard gives. Anything else after "&#" leaves the "&" as text.
//   - "&" then a name of the entity table (entities.h) up to the first ";"
//     becomes its replacement; an unknown name stays as it is.
//   - A line-break tag becomes CR; any other "<" starts a tag that is
//     deleted up to and including the next ">", or to the end of the text.
// The output is never longer than MaxReplacedLength(input) and holds no
// NUL that the input did not.
//
// Thread safety: every function may run on any thread at once.
#ifndef CLIB_DOC_HTMLTEXT_H_
#define CLIB_DOC_HTMLTEXT_H_

#include <cstddef>

// Room that HTMLToPlainText needs for `len` bytes of HTML; 0 when `len` is
// too large to convert in memory.
size_t PlainTextCapacity(size_t len);

// Converts `len` bytes of `html` into `out`, which has room for
// PlainTextCapacity(len) bytes, and returns the length of the text written
// (not terminated). Linear in `len`.
size_t HTMLToPlainText(const char* html, size_t len, char* out);

// Converts `len` bytes of `html`: *text receives a new NUL-terminated block
// holding the plain text and *textLen its length. When `docEdit` is not
// null, *docEdit and *docEditLen receive MakeDocEdit(*textLen): null and 0
// when it cannot be made (the text is still returned). Both blocks are
// released with ZQDisposPtr. False, with nothing allocated, when the text
// block cannot be allocated or an argument is missing.
bool HTMLToTextDocEditData(const char* html, size_t len, char** text, size_t* textLen,
                           char** docEdit, size_t* docEditLen);

// The DocEdit block for a plain UTF-8 text of `textLen` bytes: one run of
// the default TextStyle over the whole text, in a new block released with
// ZQDisposPtr; *outLen its size (198 bytes). Null, *outLen 0, when memory
// runs out or the length does not fit a run (more than 2^31 - 1 bytes).
char* MakeDocEdit(size_t textLen, size_t* outLen);

#endif  // CLIB_DOC_HTMLTEXT_H_
