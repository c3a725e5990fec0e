// The host's resource-file functions (see rezfile.h).
#include "rez/rezfile.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "base/cfile.h"
#include "rez/resmanager.h"
#include "rez/resstrings.h"
#include "rez/rezfmt.h"
#include "rez/textconv.h"

namespace {

constexpr int kHelpCommandBase = 22400;  // help command 1 is string 2 of 'STR#' 1400
constexpr int kStringsPerList = 16;

CRezFmt* FromHandle(void* rezFileHandle) { return static_cast<CRezFmt*>(rezFileHandle); }

// The stored text in UTF-8, whole: converted from `charset`, or as stored
// when the conversion does not know the charset yet.
char* UTF8Result(const std::string& stored, tZQCharset charset) {
  std::string text;
  if (!ZQConvertToUTF8(charset, reinterpret_cast<const unsigned char*>(stored.data()),
                       stored.size(), &text))
    return ZQMallocString(stored);
  return ZQMallocString(text);
}

// Puts a file in the language slot for the life of the object and then
// puts the previous one back.
class LangSlotSwap {
 public:
  explicit LangSlotSwap(CResFile* file) : previous_(GetLangResFile()) { ZQSetLangResFile(file); }
  ~LangSlotSwap() { ZQSetLangResFile(previous_); }
  LangSlotSwap(const LangSlotSwap&) = delete;
  LangSlotSwap& operator=(const LangSlotSwap&) = delete;

 private:
  CResFile* previous_;
};

}  // namespace

char* ZQMallocString(const std::string& text) {
  char* p = static_cast<char*>(std::malloc(text.size() + 1));
  if (p == nullptr) return nullptr;
  std::memcpy(p, text.data(), text.size());
  p[text.size()] = '\0';
  return p;
}

void* OpenResourceFile(const char* filePath, const char* fileName) {
  if (filePath == nullptr || fileName == nullptr) return nullptr;
  CFile* file = CFile::NewDiskFile();
  if (file == nullptr) return nullptr;
  CRezFmt* rez = new (std::nothrow) CRezFmt;
  int err = rez != nullptr ? file->IByPath(filePath) : fsNoMemory;
  if (err == fsOK) err = file->ILastComponent(fileName, 0);
  if (err == fsOK && !file->Exists()) err = fsNotFound;
  if (err == fsOK) err = rez->IByFile(&file, 1);  // takes the file on success
  if (err != fsOK) {
    if (file != nullptr) file->Dispose();
    if (rez != nullptr) rez->Dispose();
    return nullptr;
  }
  return rez;
}

int CloseResourceFile(void* rezFileHandle) {
  CRezFmt* rez = FromHandle(rezFileHandle);
  if (rez == nullptr || rez->GetFile() == nullptr) return 0;
  if (GetLangResFile() == rez) ZQSetLangResFile(nullptr);  // never leave the chain dangling
  rez->Dispose();  // closes and disposes the file it owns
  return 0;
}

char* GetStringResource(void* rezFileHandle, int rezID, int index) {
  CRezFmt* rez = FromHandle(rezFileHandle);
  if (rez == nullptr) return nullptr;
  const int id = int16_t(rezID);
  const int entry = int16_t(index);
  std::string stored;
  const bool found = entry != 0 ? ReadIndStringRaw(rez, id, entry, &stored)
                                : ReadSingleStringRaw(rez, id, kMaxSingleStringBytes, &stored);
  return found ? UTF8Result(stored, rez->GetSrcCharset()) : nullptr;
}

char* GetCommandStringResource(void* rezFileHandle, int cmd, int isHelp) {
  CRezFmt* rez = FromHandle(rezFileHandle);
  if (rez == nullptr) return nullptr;
  if (isHelp == 1) {
    if (cmd == 0) return nullptr;
    // In 64 bits: no overflow for any cmd. A negative remainder gives an
    // index below 1, and an ID outside 16 bits matches nothing.
    const int64_t n = int64_t(cmd) + kHelpCommandBase;
    std::string stored;
    if (!ReadIndStringRaw(rez, int(n / kStringsPerList), int(n % kStringsPerList) + 1, &stored))
      return nullptr;
    return UTF8Result(stored, rez->GetSrcCharset());
  }
  Str255 item;
  tZQCharset charset = rez->GetSrcCharset();
  {
    LangSlotSwap swap(rez);
    if (!ZQGetMenuString(item, 255, cmd, 0, /*StripShortcut=*/1, /*PlatformChar=*/'i',
                         ZQUnknownCharset, &charset))
      return nullptr;
  }
  return UTF8Result(std::string(reinterpret_cast<const char*>(item + 1), item[0]), charset);
}
