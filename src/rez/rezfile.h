// The resource-file functions the host calls: a handle on a resource file
// that the host opens and closes, the two string lookups it makes with the
// handle, and the export of a file's strings for browser scripts.
//
// A handle is a CRezFmt* typed as void* (the host carries it as a 64-bit
// integer); the object owns its disk file. Nothing checks that a handle
// passed back is live: the host must not use one after closing it.
//
// Results: every string is NUL-terminated UTF-8 in a buffer from malloc,
// which the caller frees with free(); null means no result (a null handle,
// a missing resource or string, a failed allocation). A string is always
// returned whole: it is converted from the charset of the file it was
// stored in to UTF-8 once, and never cut inside a character. Text in a
// charset the conversion does not know yet (see textconv.h) is returned as
// stored.
//
// Thread safety: a handle is used by one caller at a time (its resource
// cache is unguarded). The menu-command path of GetCommandStringResource
// swaps the process-wide language slot (resmanager.h) for the length of the
// lookup, so callers serialise it with every other lookup over the chain;
// the host's interpreter lock does.
#ifndef CLIB_REZ_REZFILE_H_
#define CLIB_REZ_REZFILE_H_

#include <cstddef>
#include <string>

// The longest text, in stored bytes, that the single-string path
// (GetStringResource with index 0) reads of a 'STR ' resource; a longer
// text is cut on a character boundary of the file's charset before it is
// converted (ZQCharsetCutPoint, textconv.h).
constexpr size_t kMaxSingleStringBytes = 8192;

// Opens `fileName` (at most 63 bytes) in the directory `filePath` read-only
// as a resource fork. Null when either is null, the file does not exist or
// is not a sound fork; nothing is reported.
void* OpenResourceFile(const char* filePath, const char* fileName);

// Destroys the handle's object, closing its file. A null handle is ignored,
// and so is an object without a file (one OpenResourceFile never makes).
// Returns 0.
int CloseResourceFile(void* rezFileHandle);

// index != 0: string `index` of 'STR#' rezID of this file only; index 0:
// the 'STR ' resource rezID of this file, at most kMaxSingleStringBytes of
// its text. rezID and index are taken as signed 16-bit values (truncated).
char* GetStringResource(void* rezFileHandle, int rezID, int index);

// isHelp == 1: help command `cmd` (0 gives null at once), string
// ((cmd + 22400) mod 16) + 1 of 'STR#' (cmd + 22400) / 16 of this file only
// (help command 1 is string 2 of 'STR#' 1400).
// Otherwise menu command `cmd` (string ((cmd - 1) mod 16) + 1 of 'STR#'
// ((cmd - 1) / 16) + 800) over the whole chain with this file in the
// language slot, so this file is searched before the application file:
// item 0, shortcuts stripped, platform 'i'. The string is fetched as stored
// and converted once, from the charset of the file that held it (this file,
// or the application file when it came from there).
char* GetCommandStringResource(void* rezFileHandle, int cmd, int isHelp);

// A malloc'd NUL-terminated copy of `text`, the form of every result of
// these functions (and of the forms'); null when memory runs out.
char* ZQMallocString(const std::string& text);

// Writes every string resource of the file into js/lang.js in the file's
// folder (jsexport.cc). Returns 0; a null handle does nothing.
int GetStringResourcesForJS(void* rezFileHandle);

#endif  // CLIB_REZ_REZFILE_H_
