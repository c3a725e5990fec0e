// The abstract file: what resource forks are read and written through.
//
// CFile is the interface; CDiskFile (a file on disk, read through a shared
// cache of 64 KiB chunks) and CMemFile (a block of memory in a handle) are its
// two kinds. On this platform a file has only its data fork: resource forks
// are stored as ordinary files, and opening the resource fork of a disk file
// gives fsNotFound.
//
// Every operation returns a tFileErrors code (0 on success) or, for
// positions, -1; the code is also kept in Error where the operation sets it.
// No operation throws. The base class answers fsProgramError from the
// positioned reads and writes and fsNotImplemented from every operation a
// kind of file does not support.
//
// Thread safety: a file object belongs to one thread at a time.
#ifndef CLIB_BASE_CFILE_H_
#define CLIB_BASE_CFILE_H_

#include <string>

#include "base/zqtypes.h"

enum tFileErrors : int {
  fsOK = 0,
  fsReadError = 4101,
  fsWriteError = 4102,
  fsOverflow = 4103,
  fsNotOpen = 4104,
  fsNotFound = 4105,
  fsAlreadyExists = 4106,
  fsEOFRead = 4107,
  fsNoMemory = 4108,
  fsDialogCancel = 4109,
  fsNotImplemented = 4110,
  fsCannotOpen = 4111,
  fsCannotCreate = 4112,
  fsFileFail = 4113,
  fsResForkNotSupported = 4114,
  fsAlreadyOpen = 4115,
  fsDifferentVol = 4116,
  fsAccessDenied = 4117,
  fsInvalidData = 4118,
  fsNoSuchVolume = 4119,
  fsNotDirectory = 4120,
  fsResourceLimit = 4121,
  fsVolNotSupported = 4122,
  fsVolReadOnly = 4123,
  fsSysReadOnly = 4124,
  fsProgramError = 4125,
  fsNetworkError = 4126,
  fsCannotExecute = 4127,
  fsBadSeek = 4128,
  fsNoMirror = 4129,
};

enum tAccessBits : int { fsAccessDefault = -1, fsNoAccess = 0, fsRead = 1, fsWrite = 2, fsReadWrite = 3 };
enum tShareBits : int { fsShareDefault = -1, fsDenyNone = 0, fsDenyRead = 1, fsDenyWrite = 2, fsDenyAll = 3 };
// fsSeekNoUpdate: absolute, for positioned reads and writes that leave the
// current position alone.
enum tSeekOptions : int { fsSeekBOF = 0, fsSeekRelative = 1, fsSeekEOF = 2, fsSeekNoUpdate = 3 };
enum tForkType : int { fsData = 0, fsResource = 1 };

// Kinds of file, for ObjType() and CMemFile's srcFileType.
enum tFileObjType : int { fsObjNone = 0, fsObjDiskFile = 1, fsObjMemFile = 2 };

// The places a file is searched for, in their order (IBySearch).
enum tSpecialFolder : int {
  sfSearch1 = 1,  // home folder, product folder
  sfSearch2,      // /var/opt, product folder
  sfSearch3,      // /opt, product folder
  sfSearch4,      // /usr/local, product folder
  sfSearch5,      // not on this platform
  sfSearch6,      // not on this platform
  sfHomeRelative, // home folder
  sfAppRelative,  // application folder
  sfAppRelativeRoot,  // application folder, without the sub-folder
};

struct tGenericFileInfo {
  tUINT32 fdType;     // four-character file type code
  tUINT32 fdCreator;  // four-character creator code
};

class CFile {
 public:
  CFile();
  virtual ~CFile();
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;

  // A new, unlocated disk file (null when memory runs out). Release with
  // Dispose().
  static CFile* NewDiskFile();
  virtual void Dispose();

  // Locating (disk files). IBySearch tries the search places in order and
  // keeps the first where `name` exists (below `folder` when one is given).
  virtual int IBySearch(const char* folder, const char* name);
  // Locates `name` (below `folder`) at the first search place whose folder
  // exists, for creating a new file there.
  virtual int CreateBySearch(const char* folder, const char* name);
  virtual int IByPath(const char* path);  // the directory; over 1024 characters: fsOverflow
  virtual int ILastComponent(const char* szLast, Boolean munge);
  // The full path of a located file into `buf` (NUL-terminated); fsOverflow
  // when it does not fit.
  virtual int GetPath(char* buf, int bufSize);
  virtual bool Exists();

  // Opening and closing.
  virtual int Open(tAccessBits access = fsAccessDefault, tShareBits share = fsShareDefault);
  virtual int OpenExclusive();
  virtual int Close(int flags = 0);
  virtual bool IsOpen();
  virtual int Create();  // makes the located file (empty) if it does not exist
  virtual int SetFork(tForkType fork);
  virtual tForkType GetFork();

  // Sequential I/O at the current position, which they advance. Read stores
  // the count read in *len (fsEOFRead when fewer bytes were there).
  virtual int Read(void* buf, int* len);
  virtual int Write(const void* buf, int len);
  // Reads exactly `len` bytes or fails (fsEOFRead on a short read).
  virtual int ReadExactly(void* buf, int len);
  virtual int ReadLine(char* buf, int* len);

  // Positions: the new position, or -1.
  virtual int Seek(int off, tSeekOptions opts);
  virtual tINT64 Seek64(tINT64 off, tSeekOptions opts);
  virtual int Sense();
  virtual tINT64 Sense64();
  virtual int Size();
  virtual tINT64 Size64();
  virtual int SetEOF(tINT64 size);
  virtual int Flush();

  // Positioned I/O (disk files): offsets per opts; fsSeekNoUpdate leaves
  // the position alone.
  virtual int ReadAt(void* buf, int* len, int offset, tSeekOptions opts);
  virtual int ReadAt64(void* buf, int* len, tINT64 offset, tSeekOptions opts);
  virtual int WriteAt(const void* buf, int len, int offset, tSeekOptions opts);
  virtual int WriteAt64(const void* buf, int len, tINT64 offset, tSeekOptions opts);

  virtual int GetFileInfo(tGenericFileInfo* info);
  virtual int SetFileInfo(const tGenericFileInfo* info);
  virtual tFileObjType ObjType();
  virtual int LastError();
  // Whether file names are lowercased on this platform (they are not).
  virtual bool AlwaysLowercase();
  // The tSpecialFolder where IBySearch found the file (or CreateBySearch
  // placed it); 0 when the file was not located by search.
  int GetSearchPlace() const { return SearchPlace; }

 protected:
  int SetError(int err) { return Error = err; }

  Boolean mbIsAMirrorObject = 0;
  Boolean mbAllowAsyncIO;      // from gbAllowAsyncIO at construction
  tUINT32 mbOptions = 0;
  tForkType Fork = fsData;
  tAccessBits AccessDefault = fsRead;
  tShareBits ShareDefault = fsDenyWrite;
  int Error = 0;
  int SearchPlace = 0;         // the tSpecialFolder where IBySearch found the file; 0 none
  std::string SearchFolder;    // the folder given to IBySearch / CreateBySearch
};

#endif  // CLIB_BASE_CFILE_H_
