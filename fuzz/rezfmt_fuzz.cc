// Arbitrary bytes opened as a resource fork.
//
// Read-only, over a handle the memory file only borrows: every type and
// resource is looked up by ID and by name, sized, located and loaded; the
// bytes must come back unchanged (a read never grows or writes the file).
// Then, on a writable copy: the first resource is removed, one is added (and
// a few more changes made), and the fork committed. A commit that succeeds must leave a fork that
// reopens and gives back every resource as it was before the commit. Every
// handle made on the way is disposed by the end.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/memfile.h"
#include "base/zqmemory.h"
#include "rez/rezfmt.h"

namespace {

constexpr size_t kMaxInput = 1 << 20;
constexpr tINT32 kFuzzType = tINT32(ZQFourCC('F', 'U', 'Z', 'Z'));

struct Entry {
  tINT32 type;
  int id;
  std::string name;
  bool loaded;
  std::string data;
};

struct Walk {
  CRezFmt* rez;
  std::vector<tINT32> types;
  std::vector<Entry> entries;
};

int OnType(tINT32 type, void* user) {
  static_cast<Walk*>(user)->types.push_back(type);
  return erContinue;
}

std::string Contents(ZQHandle h) {
  std::string s(ZQGetHandleSizeEx(h), '\0');
  size_t n = s.size();
  if (n > 0 && ZQHandleToPtr(h, &s[0], &n) != memNoErr) s.clear();
  return s;
}

int OnResource(tINT32 type, int id, unsigned char* name, tZQCharset, void* user) {
  Walk* walk = static_cast<Walk*>(user);
  CRezFmt* rez = walk->rez;
  ZQHandle h = rez->GetResource(type, id);
  rez->GetNamedResource(type, name);
  rez->GetResourceSize(type, id);
  tINT32 offset, size;
  rez->GetRezFileInfo(type, id, nullptr, &offset, &size);
  rez->GetRezFileInfo(type, 0, name, &offset, &size);
  unsigned char back[256];
  rez->GetRezName(type, id, back);
  int backID;
  rez->GetRezID(type, name, &backID);
  walk->entries.push_back(
      {type, id, std::string(name + 1, name + 1 + name[0]), h != 0, h != 0 ? Contents(h) : ""});
  ZQHandle mine = rez->GetDetachedNamedResource(type, name);
  ZQDispose(&mine);
  return erContinue;
}

Walk WalkFork(CRezFmt& rez) {
  Walk walk{&rez, {}, {}};
  rez.EnumTypes(OnType, &walk);
  for (tINT32 type : walk.types) rez.EnumResources(type, OnResource, &walk);
  return walk;
}

bool SameEntries(const std::vector<Entry>& a, const std::vector<Entry>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].type != b[i].type || a[i].id != b[i].id || a[i].name != b[i].name ||
        a[i].loaded != b[i].loaded || a[i].data != b[i].data)
      return false;
  }
  return true;
}

void ReadOnlyPass(const uint8_t* data, size_t size) {
  ZQHandle h = 0;
  if (ZQPtrToHandle(data, &h, size) != memNoErr) return;
  {
    CMemFile* file = new CMemFile;
    file->IByHandle(h);
    CFile* f = file;
    CRezFmt rez;
    if (rez.IByFile(&f, 1) == 0) {
      WalkFork(rez);
      rez.PurgeAllResources();
      WalkFork(rez);
    } else {
      f->Dispose();
    }
  }
  if (ZQGetHandleSizeEx(h) != size || Contents(h) != std::string(data, data + size)) std::abort();
  ZQDispose(&h);
}

void EditPass(const uint8_t* data, size_t size) {
  ZQHandle h = 0;
  if (ZQPtrToHandle(data, &h, size) != memNoErr) return;
  CMemFile* file = new CMemFile;
  file->IByHandle(&h);
  CFile* f = file;
  CRezFmt rez;
  if (rez.IByFile(&f, 0) != 0) {
    f->Dispose();
    return;
  }
  Walk before = WalkFork(rez);
  if (!before.entries.empty()) rez.RemoveResource(before.entries[0].type, before.entries[0].id);
  ZQHandle add = 0;
  if (ZQPtrToHandle("fuzz", &add, 4) == memNoErr) {
    const unsigned char name[] = {4, 'F', 'u', 'z', 'z'};
    const tRezErr err = rez.AddResource(add, kFuzzType, 1, name);
    if (err != 0 && err != ermRezMemCorrupt) ZQDispose(&add);  // not taken
  }
  // A little more for the commit to carry: data marked changed in place, a
  // retyped resource and a renamed one.
  if (before.entries.size() >= 2) {
    rez.ChangedResource(before.entries.back().type, before.entries.back().id);
    rez.SetRezType(before.entries[1].type, before.entries[1].id, kFuzzType);
    const unsigned char renamed[] = {2, 'r', 'n'};
    rez.SetRezName(kFuzzType, before.entries[1].id, renamed);
  }
  const std::vector<Entry> expect = WalkFork(rez).entries;
  if (rez.Commit() != 0) return;
  if (rez.IByFile(nullptr, 0) != 0) std::abort();
  if (rez.CheckIntegrity() != 0 || !SameEntries(expect, WalkFork(rez).entries)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  const uint32_t handles = ZQGetNumHandles();
  ReadOnlyPass(data, size);
  EditPass(data, size);
  if (ZQGetNumHandles() != handles) std::abort();  // a handle leaked
  return 0;
}
