// The process-wide resource manager: a fixed chain of nine resource files
// searched in slot order, the lookups over it (the ZQGetResource family,
// the string lookups, enumeration), menu strings, and the application file.
//
// The chain, in search order (an empty slot is skipped):
//
//   SLOT  NAME               SEARCHED                        FILLED BY
//   1     gpResMem           always                          its owner
//   2     gpResFile          always                          its owner
//   3     gpResRFFile        not by the string lookups or    its owner
//                            ZQEnumResources
//   4     gpPrefsFile        always                          its owner
//   5     gpOutlookLangFile  while ZQUseOutlookResFile(1)    its owner
//   6     gpLangFile         always                          ZQSetLangResFile
//   7     gpOutlookResFile   while ZQUseOutlookResFile(1)    its owner
//   8     gpIconResFile      always                          its owner
//   9     gpAppResFile       always                          OpenAppResFile
//
// Ownership: the manager owns only the application file (slot 9), opened by
// OpenAppResFile and kept for the life of the process (CloseAppResFile ends
// it early, for tests). Every other slot holds a file its setter keeps
// owning and must empty before destroying the file.
//
// Start-up opens the application file and then calls ZQInitMisc(): opening
// installs the error-text lookup (base/errtext.h) and the character-table
// loader (base/zqmisc.h) over the chain, and ZQInitMisc is what runs the
// loader.
//
// The slots are filled and emptied only through ZQSetChainSlot (and the
// setters built on it): every change moves the chain's generation, which is
// how start-up tells that tables built from the chain (the translators')
// are out of date. Tests and fuzz targets fill a slot for a scope with
// CScopedChainSlot.
//
// Thread safety: the slots and flags are plain process-wide variables, set
// at start-up and read by every lookup without a lock. Every caller runs
// under the host interpreter's lock; code that swaps a slot for the length of
// a lookup (the menu-command path of GetCommandStringResource swaps
// gpLangFile) must not let another lookup run meanwhile. A resource file's
// cache is not guarded either: one caller at a time per file.
#ifndef CLIB_REZ_RESMANAGER_H_
#define CLIB_REZ_RESMANAGER_H_

#include <cstdint>

#include "base/zqmemory.h"
#include "base/zqtypes.h"
#include "rez/rezfmt.h"

// ---- The chain ----------------------------------------------------------------

// The slots, numbered in search order as above.
enum tChainSlot : int {
  kResMemSlot = 1,
  kResFileSlot,
  kResRFFileSlot,
  kPrefsFileSlot,
  kOutlookLangFileSlot,
  kLangFileSlot,
  kOutlookResFileSlot,
  kIconResFileSlot,
  kAppResFileSlot,
};

// Puts `file` (null empties it) into a slot and moves the chain's
// generation. The caller keeps owning the file, and must empty the slot
// before destroying it; slot 9 belongs to OpenAppResFile, and is set here
// only by tests.
void ZQSetChainSlot(tChainSlot slot, CResFile* file);
CResFile* ZQGetChainSlot(tChainSlot slot);
// Changes whenever a file of the chain, or the set of slots searched,
// changes (not when a file's contents do).
uint64_t ZQChainGeneration();

// Fills a slot for the life of the object and puts back what it held.
class CScopedChainSlot {
 public:
  CScopedChainSlot(tChainSlot slot, CResFile* file) : slot_(slot), saved_(ZQGetChainSlot(slot)) {
    ZQSetChainSlot(slot, file);
  }
  ~CScopedChainSlot() { ZQSetChainSlot(slot_, saved_); }
  CScopedChainSlot(const CScopedChainSlot&) = delete;
  CScopedChainSlot& operator=(const CScopedChainSlot&) = delete;

 private:
  tChainSlot slot_;
  CResFile* saved_;
};

// Whether the last successful ZQGetResource found its resource in slot 8 or
// 9 (the icon or application file); unchanged by a failed one.
extern Boolean gbLastResourceCameFromEXE;

// Slots 5 and 7 are searched only while this is set (initially not).
void ZQUseOutlookResFile(Boolean use);
// Slot 6, the language file.
void ZQSetLangResFile(CResFile* file);
CResFile* GetLangResFile();

// ---- The application file (slot 9) -------------------------------------------

// Finds `name` at the search places (CFile::IBySearch with no folder: the
// home folder's product folder, /var/opt, /opt and /usr/local product
// folders, the home folder, the application folder), opens it read-only as
// a CRezFmt into slot 9, and installs the error-text lookup and the
// character-table loader. Returns 0 when it opened the file now;
// fsAlreadyOpen, doing nothing, when slot 9 is filled already; otherwise
// the failure (fsNotFound when no place has the file, fsNoMemory, or the
// error of opening the fork) with the slot left empty.
tRezErr OpenAppResFile(const char* name);
bool AppResFileIsOpen();
CResFile* GetAppResFile();
// Closes the application file, empties slot 9 and removes the error-text
// lookup and the character-table loader. For tests and shutdown.
void CloseAppResFile();

// ---- Lookups over the chain ----------------------------------------------------

// Each file of the chain in order; the first answer that is not empty.
// Handles from ZQGetResource / ZQGetNamedResource stay owned by their file;
// the detached ones are the caller's. ZQGetResourceSize: -1 when absent.
ZQHandle ZQGetResource(tINT32 Type, int ResID);
ZQHandle ZQGetNamedResource(tINT32 Type, const unsigned char* pName);
ZQHandle ZQGetDetachedResource(tINT32 Type, int ResID);
ZQHandle ZQGetDetachedNamedResource(tINT32 Type, const unsigned char* pName);
tINT64 ZQGetResourceSize(tINT32 Type, int ResID);

// Each file's GetIndString in chain order, without slot 3, until one
// succeeds. `s` must hold 256 bytes (length-prefixed forms) or MaxLen + 1
// bytes (NUL-terminated forms, MaxLen clamped to [0, 255]). The forms
// without MaxLen and DestCharset take 255 and the system charset.
Boolean ZQGetIndString(unsigned char* s, int ResID, int index, int MaxLen, tZQCharset DestCharset);
Boolean ZQGetIndString(unsigned char* s, int ResID, int index);
Boolean ZQGetIndString(char* s, int ResID, int index, int MaxLen, tZQCharset DestCharset);
Boolean ZQGetIndString(char* s, int ResID, int index);

// Each file's GetSingleString in the same order; `s` needs MaxLen + 1 bytes.
Boolean ZQGetSingleString(char* s, int ResID, int MaxLen, tZQCharset Charset);
// A new handle (the caller's) holding the NUL-terminated string, sized to
// its text (up to the first NUL) + 1; 0 when no file has it or memory runs
// out. The text is never cut: the handle starts at 3 bytes per stored byte,
// the most any conversion to UTF-8 of a stored byte needs, and shrinks.
ZQHandle ZQGetSingleString(int ResID, tZQCharset Charset);

// Runs EnumResources for `Type` on every file of the chain (without slot 3),
// passing each resource to the callback; a non-zero answer ends the
// enumeration of the current file only. Returns the number of calls made.
int ZQEnumResources(tINT32 Type, tEnumResourcesCallback pCallback, void* pData);

// ZQReleaseResource: the file of the chain whose cache holds *phRez
// releases it (*phRez becomes 0); ermResourceNotFound, the handle left
// alone, when none does. ZQLoadResource: the file whose cache holds hRez
// rereads it. ZQPurgeResources: every file's PurgeAllResources.
tRezErr ZQReleaseResource(ZQHandle* phRez);
void ZQPurgeResources();
tRezErr ZQLoadResource(ZQHandle hRez);

// Two type codes are equal when their four characters are, ignoring ASCII
// case.
Boolean ZQResTypeEqual(tINT32 l1, tINT32 l2);

// ---- Menu strings -----------------------------------------------------------
//
// A menu string holds items separated by ';'. An item is plain text, or one
// or more platform variants, each introduced by '$' and a platform letter
// ("$uOpen&File$iOpen"); the variant of the requested letter is used, and a
// '$' after the chosen text ends it. '&' marks a shortcut letter.
//
// Menu command Cmd (from 1) is string ((Cmd - 1) mod 16) + 1 of 'STR#'
// ((Cmd - 1) / 16) + 800.

// Replaces the length-prefixed string `s` by item `index` (from 0) of it:
//   1. Only the first min(s[0], MaxLen) bytes are considered; a PlatformChar
//      of 0 means 'u'.
//   2. `index` items are skipped, each up to and past the next ';' (a
//      negative index skips none).
//   3. The item's bytes are copied up to its end (';' or the end of the
//      considered bytes). An item whose first byte is not '$' is plain text
//      and counts as found (an empty item too). At a '$': when text was
//      found already the item ends; otherwise the byte after it is looked
//      at: PlatformChar selects this variant (both bytes skipped, found),
//      anything else skips to the next '$' of the item (or its end). '&' is
//      dropped when StripShortcut is set.
// Returns whether the item was found. `s` holds the copied bytes afterwards,
// and is empty after any failure (null `s` aside): MaxLen < 1, too few
// items, no variant of the letter.
Boolean ZQProcessMenuString(unsigned char* s, int MaxLen, int index, Boolean StripShortcut,
                            char PlatformChar);

// The menu string of Cmd over the chain (ZQGetIndString, 255 bytes, the
// system charset), then ZQProcessMenuString(MaxLen, index, StripShortcut,
// PlatformChar). `s` must hold 256 bytes and is empty on failure. Returns
// whether an item was found.
Boolean ZQGetMenuString(unsigned char* s, int MaxLen, tINT32 Cmd, int index,
                        Boolean StripShortcut, char PlatformChar);
// The same with the string fetched in `DestCharset` (ZQUnknownCharset: as
// stored, unconverted); *pFoundCharset (when given) receives the SrcCharset
// of the file that held it, which is the charset of the result when
// DestCharset is ZQUnknownCharset.
Boolean ZQGetMenuString(unsigned char* s, int MaxLen, tINT32 Cmd, int index,
                        Boolean StripShortcut, char PlatformChar, tZQCharset DestCharset,
                        tZQCharset* pFoundCharset);

#endif  // CLIB_REZ_RESMANAGER_H_
