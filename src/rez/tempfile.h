// Exclusive temporary files for writers that replace a file by renaming a
// complete copy over it (lang.js, the rez tool's output).
//
// The temporary file is created in the folder of the file it will replace
// (a rename never crosses file systems), under a name nobody else holds:
// `prefix` followed by random letters, opened with O_CREAT | O_EXCL |
// O_NOFOLLOW, so an existing file, hard link or symbolic link at that name is
// never opened, followed or truncated (another name is drawn instead).
//
// Thread safety: any thread; every call draws its own name.
#ifndef CLIB_REZ_TEMPFILE_H_
#define CLIB_REZ_TEMPFILE_H_

#include <sys/types.h>

#include <string>

// Creates `dir`/`prefix`XXXXXX for writing (close-on-exec) with `mode` less
// the process's umask. Returns the descriptor and sets *path, or -1 with
// errno set (a name that stays taken after many draws gives EEXIST).
int ZQCreateExclusiveTemp(const std::string& dir, const std::string& prefix, mode_t mode,
                          std::string* path);

#endif  // CLIB_REZ_TEMPFILE_H_
