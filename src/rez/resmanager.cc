// The process-wide resource manager (see resmanager.h).
#include "rez/resmanager.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "base/cfile.h"
#include "base/errtext.h"
#include "base/zqmisc.h"
#include "rez/resstrings.h"

Boolean gbLastResourceCameFromEXE = 0;

namespace {

// The slots of the chain; changed only through ZQSetChainSlot.
CResFile* gpResMem = nullptr;
CResFile* gpResFile = nullptr;
CResFile* gpResRFFile = nullptr;
CResFile* gpPrefsFile = nullptr;
CResFile* gpOutlookLangFile = nullptr;
CResFile* gpLangFile = nullptr;
CResFile* gpOutlookResFile = nullptr;
CResFile* gpIconResFile = nullptr;
CResFile* gpAppResFile = nullptr;

CResFile** SlotOf(tChainSlot slot) {
  switch (slot) {
    case kResMemSlot: return &gpResMem;
    case kResFileSlot: return &gpResFile;
    case kResRFFileSlot: return &gpResRFFile;
    case kPrefsFileSlot: return &gpPrefsFile;
    case kOutlookLangFileSlot: return &gpOutlookLangFile;
    case kLangFileSlot: return &gpLangFile;
    case kOutlookResFileSlot: return &gpOutlookResFile;
    case kIconResFileSlot: return &gpIconResFile;
    case kAppResFileSlot: return &gpAppResFile;
  }
  return nullptr;
}

constexpr tINT32 kCharTableType = tINT32(ZQFourCC('C', 'H', 'S', 'T'));
constexpr int kCharTableID = 128;
constexpr int kMenuStringFirstID = 800;  // 'STR#' of menu commands 1 to 16
constexpr int kMenuStringsPerList = 16;
// A single string's buffer when its file cannot tell the resource's size.
constexpr size_t kUnknownSingleStringSize = 5000;
// The most bytes of UTF-8 one stored byte of a string can become.
constexpr size_t kMaxUTF8PerByte = 3;

bool gUseOutlookResources = false;

// Which lookups search slot 3.
enum class Search { kAll, kStrings };

// The files of the chain, in search order, with their slot numbers; calls
// `f(file, slot)` on each until it answers true. Returns whether one did.
template <class F>
bool ForEachFile(Search search, F f) {
  CResFile* const files[9] = {
      gpResMem,
      gpResFile,
      search == Search::kAll ? gpResRFFile : nullptr,
      gpPrefsFile,
      gUseOutlookResources ? gpOutlookLangFile : nullptr,
      gpLangFile,
      gUseOutlookResources ? gpOutlookResFile : nullptr,
      gpIconResFile,
      gpAppResFile,
  };
  for (int i = 0; i < 9; ++i)
    if (files[i] != nullptr && f(files[i], i + 1)) return true;
  return false;
}

// The first file whose GetIndString succeeds, its answer in `s`; null when
// none does (`s` then empty).
CResFile* FindIndString(unsigned char* s, int ResID, int index, int MaxLen, tZQCharset Dest) {
  CResFile* found = nullptr;
  s[0] = 0;
  ForEachFile(Search::kStrings, [&](CResFile* file, int) {
    if (!file->GetIndString(s, ResID, index, MaxLen, Dest)) return false;
    found = file;
    return true;
  });
  return found;
}

// The application's error texts: entry `index` of 'STR#' `listID`.
bool ChainErrorText(int listID, int index, Str255 out) {
  return ZQGetIndString(out, listID, index) != 0;
}

// The start-up character tables: 'CHST' 128 holds the two 256-byte tables
// back to back; a resource of any other size is refused.
bool ChainCharTables(unsigned char table0[256], unsigned char table1[256]) {
  ZQHandle h = ZQGetResource(kCharTableType, kCharTableID);
  if (h == 0) return false;
  size_t size = 0;
  const unsigned char* p = static_cast<const unsigned char*>(ZQLockSized(h, &size));
  if (p == nullptr) return false;
  const bool ok = size == 512;
  if (ok) {
    std::memcpy(table0, p, 256);
    std::memcpy(table1, p + 256, 256);
  }
  ZQUnLock(h);
  return ok;
}

// The translators' tables come from the chain: every ID of a type (each
// once, in the order the files list them), and a resource's bytes as the
// chain finds it.
std::vector<int> ChainResourceIDs(tUINT32 type) {
  std::vector<int> ids;
  ZQEnumResources(tINT32(type),
                  [](tINT32, int id, unsigned char*, tZQCharset, void* data) -> int {
                    auto* list = static_cast<std::vector<int>*>(data);
                    if (std::find(list->begin(), list->end(), id) == list->end()) list->push_back(id);
                    return 0;
                  },
                  &ids);
  return ids;
}

bool ChainResourceBytes(tUINT32 type, int id, std::vector<unsigned char>* out) {
  out->clear();
  ZQHandle h = ZQGetDetachedResource(tINT32(type), id);
  if (h == 0) return false;
  size_t size = 0;
  const unsigned char* p = static_cast<const unsigned char*>(ZQLockSized(h, &size));
  if (p != nullptr) out->assign(p, p + size);
  ZQUnLock(h);
  ZQDispose(&h);
  return p != nullptr;
}

// Counts the changes of the chain's files (not of their contents).
std::atomic<uint64_t> gChainGeneration{0};

const tCharsetResourceSource kChainSource = {ChainResourceIDs, ChainResourceBytes,
                                             ZQChainGeneration};

unsigned char UpperASCII(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c; }

}  // namespace

// ---- Slots --------------------------------------------------------------------

void ZQSetChainSlot(tChainSlot slot, CResFile* file) {
  CResFile** p = SlotOf(slot);
  if (p == nullptr) return;
  *p = file;
  ++gChainGeneration;
}

CResFile* ZQGetChainSlot(tChainSlot slot) {
  CResFile** p = SlotOf(slot);
  return p != nullptr ? *p : nullptr;
}

uint64_t ZQChainGeneration() { return gChainGeneration.load(); }

void ZQUseOutlookResFile(Boolean use) {
  gUseOutlookResources = use != 0;
  ++gChainGeneration;
}

void ZQSetLangResFile(CResFile* file) { ZQSetChainSlot(kLangFileSlot, file); }

CResFile* GetLangResFile() { return gpLangFile; }

// ---- The application file ---------------------------------------------------------

tRezErr OpenAppResFile(const char* name) {
  if (gpAppResFile != nullptr) return fsAlreadyOpen;
  CFile* file = CFile::NewDiskFile();
  if (file == nullptr) return fsNoMemory;
  tRezErr err = file->IBySearch(nullptr, name);
  if (err != 0) {
    file->Dispose();
    return err;
  }
  CRezFmt* rez = new (std::nothrow) CRezFmt;
  if (rez == nullptr) {
    file->Dispose();
    return fsNoMemory;
  }
  err = rez->IByFile(&file, 1);
  if (file != nullptr) file->Dispose();  // still ours when the open failed
  if (err != 0) {
    rez->Dispose();
    return err;
  }
  ZQSetChainSlot(kAppResFileSlot, rez);
  ZQSetErrorTextSource(ChainErrorText);
  ZQSetCharTableLoader(ChainCharTables);
  ZQSetCharsetResourceSource(&kChainSource);
  return 0;
}

bool AppResFileIsOpen() { return gpAppResFile != nullptr; }

CResFile* GetAppResFile() { return gpAppResFile; }

void CloseAppResFile() {
  if (gpAppResFile == nullptr) return;
  ZQSetErrorTextSource(nullptr);
  ZQSetCharTableLoader(nullptr);
  ZQSetCharsetResourceSource(nullptr);
  CResFile* file = gpAppResFile;
  ZQSetChainSlot(kAppResFileSlot, nullptr);
  file->Dispose();
}

// ---- Resources ------------------------------------------------------------------

ZQHandle ZQGetResource(tINT32 Type, int ResID) {
  ZQHandle h = 0;
  ForEachFile(Search::kAll, [&](CResFile* file, int slot) {
    h = file->GetResource(Type, ResID);
    if (h == 0) return false;
    gbLastResourceCameFromEXE = slot == 8 || slot == 9;
    return true;
  });
  return h;
}

ZQHandle ZQGetNamedResource(tINT32 Type, const unsigned char* pName) {
  ZQHandle h = 0;
  ForEachFile(Search::kAll, [&](CResFile* file, int) {
    return (h = file->GetNamedResource(Type, pName)) != 0;
  });
  return h;
}

ZQHandle ZQGetDetachedResource(tINT32 Type, int ResID) {
  ZQHandle h = 0;
  ForEachFile(Search::kAll, [&](CResFile* file, int) {
    return (h = file->GetDetachedResource(Type, ResID)) != 0;
  });
  return h;
}

ZQHandle ZQGetDetachedNamedResource(tINT32 Type, const unsigned char* pName) {
  ZQHandle h = 0;
  ForEachFile(Search::kAll, [&](CResFile* file, int) {
    return (h = file->GetDetachedNamedResource(Type, pName)) != 0;
  });
  return h;
}

tINT64 ZQGetResourceSize(tINT32 Type, int ResID) {
  tINT64 size = -1;
  ForEachFile(Search::kAll, [&](CResFile* file, int) {
    return (size = file->GetResourceSize(Type, ResID)) >= 0;
  });
  return size;
}

tRezErr ZQReleaseResource(ZQHandle* phRez) {
  if (phRez == nullptr || *phRez == 0) return ermResourceNotFound;
  const bool released = ForEachFile(Search::kAll, [&](CResFile* file, int) {
    return file->ReleaseAResource(phRez) == 0;
  });
  return released ? 0 : ermResourceNotFound;
}

void ZQPurgeResources() {
  ForEachFile(Search::kAll, [](CResFile* file, int) {
    file->PurgeAllResources();
    return false;
  });
}

tRezErr ZQLoadResource(ZQHandle hRez) {
  if (hRez == 0) return ermResourceNotFound;
  tRezErr err = ermResourceNotFound;
  // The file that owns the handle answers; the others say they do not.
  ForEachFile(Search::kAll, [&](CResFile* file, int) {
    err = file->LoadAResource(hRez);
    return err != ermResourceNotFound;
  });
  return err;
}

int ZQEnumResources(tINT32 Type, tEnumResourcesCallback pCallback, void* pData) {
  if (pCallback == nullptr) return 0;
  struct Forward {
    tEnumResourcesCallback callback;
    void* data;
    int calls;
  } forward = {pCallback, pData, 0};
  auto trampoline = [](tINT32 RezType, int RezID, unsigned char* pName, tZQCharset Charset,
                       void* pUserData) {
    Forward* f = static_cast<Forward*>(pUserData);
    ++f->calls;
    return f->callback(RezType, RezID, pName, Charset, f->data) != 0 ? int(erStop)
                                                                    : int(erContinue);
  };
  ForEachFile(Search::kStrings, [&](CResFile* file, int) {
    file->EnumResources(Type, trampoline, &forward);  // a file without the type adds nothing
    return false;
  });
  return forward.calls;
}

Boolean ZQResTypeEqual(tINT32 l1, tINT32 l2) {
  for (int shift = 0; shift < 32; shift += 8)
    if (UpperASCII(tUINT8(tUINT32(l1) >> shift)) != UpperASCII(tUINT8(tUINT32(l2) >> shift)))
      return 0;
  return 1;
}

// ---- Strings --------------------------------------------------------------------

Boolean ZQGetIndString(unsigned char* s, int ResID, int index, int MaxLen, tZQCharset DestCharset) {
  if (s == nullptr) return 0;
  return FindIndString(s, ResID, index, MaxLen, DestCharset) != nullptr;
}

Boolean ZQGetIndString(unsigned char* s, int ResID, int index) {
  return ZQGetIndString(s, ResID, index, 255, kRezSystemCharset);
}

Boolean ZQGetIndString(char* s, int ResID, int index, int MaxLen, tZQCharset DestCharset) {
  if (s == nullptr) return 0;
  Str255 text;
  const Boolean found =
      ZQGetIndString(text, ResID, index, std::clamp(MaxLen, 0, 255), DestCharset);
  std::memcpy(s, text + 1, text[0]);
  s[text[0]] = '\0';
  return found;
}

Boolean ZQGetIndString(char* s, int ResID, int index) {
  return ZQGetIndString(s, ResID, index, 255, kRezSystemCharset);
}

Boolean ZQGetSingleString(char* s, int ResID, int MaxLen, tZQCharset Charset) {
  if (s == nullptr) return 0;
  s[0] = '\0';
  return ForEachFile(Search::kStrings, [&](CResFile* file, int) {
    return file->GetSingleString(s, ResID, MaxLen, Charset) != 0;
  });
}

ZQHandle ZQGetSingleString(int ResID, tZQCharset Charset) {
  ZQHandle h = 0;
  ForEachFile(Search::kStrings, [&](CResFile* file, int) {
    const tINT64 size = file->GetResourceSize(kSingleStrType, ResID);
    const size_t maxLen =
        size >= 0 ? kMaxUTF8PerByte * size_t(std::max<tINT64>(size - 1, 0)) : kUnknownSingleStringSize;
    if (maxLen > size_t(INT32_MAX) - 1) return false;  // cannot be a resource of this format
    std::string buffer;
    try {
      buffer.assign(maxLen + 1, '\0');
    } catch (const std::bad_alloc&) {
      return false;
    }
    if (!file->GetSingleString(&buffer[0], ResID, int(maxLen), Charset)) return false;
    // Found: the answer is this file's, even when no handle can be made.
    ZQPtrToHandle(buffer.data(), &h, std::strlen(buffer.c_str()) + 1);
    return true;
  });
  return h;
}

// ---- Menu strings ------------------------------------------------------------------

Boolean ZQProcessMenuString(unsigned char* s, int MaxLen, int index, Boolean StripShortcut,
                            char PlatformChar) {
  if (s == nullptr) return 0;
  if (MaxLen < 1) {
    s[0] = 0;
    return 0;
  }
  const unsigned char platform = PlatformChar == 0 ? 'u' : static_cast<unsigned char>(PlatformChar);
  const size_t end = 1 + std::min<size_t>(s[0], size_t(MaxLen));  // past the last considered byte
  size_t pos = 1;
  for (int skipped = 0; skipped < index; ++skipped) {
    while (pos < end && s[pos] != ';') ++pos;
    if (pos >= end) {
      s[0] = 0;
      return 0;
    }
    ++pos;  // past the ';'
  }
  bool found = pos >= end || s[pos] != '$';
  // Copied bytes go to s[out]; out never passes pos, so nothing is
  // overwritten before it is read.
  size_t out = 1;
  while (pos < end && s[pos] != ';') {
    const unsigned char c = s[pos];
    if (c == '$') {
      if (found) break;  // the chosen text ends here
      if (pos + 1 < end && s[pos + 1] == platform) {
        pos += 2;
        found = true;
        continue;
      }
      ++pos;  // another platform's variant: on to the next '$' of the item
      while (pos < end && s[pos] != '$' && s[pos] != ';') ++pos;
      continue;
    }
    if (!(StripShortcut && c == '&')) s[out++] = c;
    ++pos;
  }
  s[0] = found ? static_cast<unsigned char>(out - 1) : 0;
  return found ? 1 : 0;
}

Boolean ZQGetMenuString(unsigned char* s, int MaxLen, tINT32 Cmd, int index,
                        Boolean StripShortcut, char PlatformChar) {
  return ZQGetMenuString(s, MaxLen, Cmd, index, StripShortcut, PlatformChar, kRezSystemCharset,
                         nullptr);
}

Boolean ZQGetMenuString(unsigned char* s, int MaxLen, tINT32 Cmd, int index,
                        Boolean StripShortcut, char PlatformChar, tZQCharset DestCharset,
                        tZQCharset* pFoundCharset) {
  if (s == nullptr) return 0;
  s[0] = 0;
  if (Cmd < 1) return 0;
  const int listID = (Cmd - 1) / kMenuStringsPerList + kMenuStringFirstID;
  const int entry = (Cmd - 1) % kMenuStringsPerList + 1;
  Str255 text;
  CResFile* file = FindIndString(text, listID, entry, 255, DestCharset);
  if (file == nullptr) return 0;
  if (pFoundCharset != nullptr) *pFoundCharset = file->GetSrcCharset();
  const Boolean found = ZQProcessMenuString(text, MaxLen, index, StripShortcut, PlatformChar);
  std::memcpy(s, text, size_t(text[0]) + 1);
  return found;
}
