// The string export for browser scripts: every string resource of a file
// as assignments to the global two-level array QVLS, in js/lang.js beside
// the resource file (GetStringResourcesForJS, declared in rezfile.h).
//
// The lines, in order, each ended by a single line feed:
//   QVLS = new Array();
//   for each 'STR#' in the file's reference order:
//     QVLS[<ID>] = new Array();
//     QVLS[<ID>][<index>]="<text>";     for each non-empty string, index from 1
//   QVLS[0] = new Array();
//   for each 'STR ' in reference order, except IDs 137, 138 and 6000:
//     QVLS[0][<ID>]="<text>";
// An empty string in a list leaves a hole: the others keep their indices.
// A 'STR#' of ID 0 is replaced by the later single-string array.
//
// Text of a list string: converted from the file's charset to UTF-8 with
// CR LF line ends (a charset the conversion does not know is taken as
// UTF-8), ending at its first NUL byte; no line when that leaves it empty.
// Then, so that the literal always parses:
//   "  becomes  '         \  becomes  \\ (two backslashes)
//   CR LF  becomes  \n    (so does a lone CR or a lone LF of the stored text)
//   U+2028 and U+2029 (UTF-8 E2 80 A8, E2 80 A9) become \u2028 and \u2029
// Text of a single string: the resource's bytes after its length byte, at
// most 8192 bytes of the resource (cut at a character boundary of the
// file's charset, ZQCharsetCutPoint), as stored (not converted), ending at its first NUL byte; no line for a missing or empty
// resource. Then:
//   LF and CR  become a space
//   "  becomes  \"        \  becomes  \\ (two backslashes)
//   U+2028 and U+2029 become \u2028 and \u2029
// Every other byte is written as it is. A line is built whole in memory,
// however long it gets, and never cut: the longest possible one (a single
// string of 8191 backslashes) is about 16 KiB.
//
// Writing: the folder js is created beside the resource file when missing
// (mode 0777 less the umask); the lines go through stdio to a temporary file
// of this export's own, js/.lang.js.XXXXXX (a fresh random name created
// exclusively, mode 0666 less the umask, never following a link; see
// tempfile.h), which is flushed, synced and renamed over js/lang.js. So a
// reader of lang.js only ever sees a complete file, an existing lang.js
// stays whole until the new one is complete, and a failure at any step
// (folder, file, a write, the rename) removes the temporary file and leaves
// the old lang.js as it was; the export reports nothing. A fork that is not
// in a disk file (a memory file has no folder) exports nothing.
//
// Thread safety: exports into the same folder may run at once, each through
// its own temporary file; the last rename wins. The resource file's cache
// is shared with the string lookups: one caller at a time per file.
#ifndef CLIB_REZ_JSEXPORT_H_
#define CLIB_REZ_JSEXPORT_H_

#include <cstddef>
#include <functional>
#include <string>

#include "rez/rezfmt.h"

// The most bytes of a 'STR ' resource the export reads (the length byte
// included).
constexpr size_t kJSSingleStringBytes = 8192;

// Receives the export's lines, each ending in "\n"; answers false to stop
// the export (a write failed).
typedef std::function<bool(const std::string& line)> tJSLineSink;

// Produces the lines of the file's lang.js, in order. Returns false when the
// sink stopped it.
bool ExportStringsForJS(CResFile* rez, const tJSLineSink& sink);

// The text of one string as it appears between the quotes (see above).
std::string JSListStringText(const unsigned char* stored, size_t len, tZQCharset charset);
std::string JSSingleStringText(const unsigned char* text, size_t len);

#endif  // CLIB_REZ_JSEXPORT_H_
