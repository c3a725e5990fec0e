// Process-wide state of the platform base that start-up sets once.
//
// - The two 256-byte character tables that ZQInitMisc() loads (the 'CHST'
//   128 resource of the application, when the resource layer has installed a
//   loader) or fills with the identity.
// - gbAllowAsyncIO: whether file operations may run asynchronously; start-up
//   switches it off, every file operation of this module is synchronous.
// - The application's location: the path given to start-up, whose folder is
//   one of the places searched for the application's files.
//
// Thread safety: written at start-up under the host's interpreter lock, read
// afterwards.
#ifndef CLIB_BASE_ZQMISC_H_
#define CLIB_BASE_ZQMISC_H_

#include <string>

#include "base/zqtypes.h"

extern int gbAllowAsyncIO;

// Fills `table0` and `table1` from the application's 'CHST' 128 resource and
// returns true, or returns false (the identity tables are used then).
typedef bool (*tZQCharTableLoader)(unsigned char table0[256], unsigned char table1[256]);
void ZQSetCharTableLoader(tZQCharTableLoader loader);

// Loads the character tables (the identity when there is no loader or it
// fails). Start-up then initialises the character-set translators, which
// live above this library (ZQInitTranslators).
void ZQInitMisc();
const unsigned char* ZQCharTable(int which);  // which: 0 or 1

// The application's location, recorded once by start-up.
void ZQSetAppPath(const char* path);
bool ZQHasAppPath();
const std::string& ZQGetAppPath();
// The application folder of a recorded path: a trailing "/" dropped, then cut
// before the last "/" ("/srv/app/lib/clib.so" gives "/srv/app/lib"; "/x" gives
// "/"; a path without "/" gives ""). With no recorded path, the folder of the
// program's own executable.
std::string ZQAppFolderOf(const std::string& path);
std::string ZQGetAppFolder();

#endif  // CLIB_BASE_ZQMISC_H_
