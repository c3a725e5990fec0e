// String resources: the list reader and the string accessors of CResFile.
#include "rez/resstrings.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/bigendian.h"
#include "base/zqmemory.h"
#include "charset/zqtrans.h"
#include "rez/rezfmt.h"
#include "rez/textconv.h"

namespace {

// A resource's bytes, locked for the life of the object; data() is null
// when the handle cannot be locked.
class LockedResource {
 public:
  explicit LockedResource(ZQHandle h) : h_(h) {
    if (h_ != 0) p_ = static_cast<const unsigned char*>(ZQLockSized(h_, &size_));
  }
  ~LockedResource() {
    if (p_ != nullptr) ZQUnLock(h_);
  }
  LockedResource(const LockedResource&) = delete;
  LockedResource& operator=(const LockedResource&) = delete;
  const unsigned char* data() const { return p_; }
  size_t size() const { return p_ != nullptr ? size_ : 0; }

 private:
  ZQHandle h_;
  const unsigned char* p_ = nullptr;
  size_t size_ = 0;
};

// Cuts `text` to `maxLen` bytes, never inside a character of its charset
// (text of an unknown charset is cut as UTF-8).
void CutText(std::string* text, tZQCharset charset, size_t maxLen) {
  if (text->size() <= maxLen) return;
  text->resize(ZQCharsetCutPoint(charset, reinterpret_cast<const unsigned char*>(text->data()),
                                 text->size(), maxLen));
}

}  // namespace

// ---- The list reader -------------------------------------------------------------

CStrListReader::CStrListReader(const unsigned char* data, size_t size)
    : data_(data), size_(data != nullptr ? size : 0), pos_(2), count_(0) {
  if (size_ >= 2) count_ = be::Load16(data_);
  else pos_ = size_;
}

bool CStrListReader::Next(const unsigned char** text, size_t* len) {
  if (read_ >= count_ || pos_ >= size_) return false;
  const size_t n = data_[pos_];
  if (n > size_ - pos_ - 1) {  // runs past the end: nothing more to read
    pos_ = size_;
    return false;
  }
  *text = data_ + pos_ + 1;
  *len = n;
  pos_ += 1 + n;
  ++read_;
  return true;
}

// ---- Raw reads and the conversion rule ------------------------------------------------

bool ReadIndStringRaw(CResFile* file, int ResID, int index, std::string* text) {
  text->clear();
  if (file == nullptr || index < 1) return false;
  LockedResource rez(file->GetResource(kStrListType, ResID));
  if (rez.data() == nullptr) return false;
  CStrListReader reader(rez.data(), rez.size());
  if (unsigned(index) > reader.Count()) return false;
  const unsigned char* p = nullptr;
  size_t len = 0;
  for (int i = 1; i <= index; ++i)
    if (!reader.Next(&p, &len)) return false;
  text->assign(reinterpret_cast<const char*>(p), len);  // at most 255 bytes
  return true;
}

bool ReadSingleStringRaw(CResFile* file, int ResID, size_t maxStored, std::string* text) {
  text->clear();
  if (file == nullptr) return false;
  LockedResource rez(file->GetResource(kSingleStrType, ResID));
  if (rez.data() == nullptr) return false;
  if (rez.size() <= 1) return true;  // no text after the length byte
  const unsigned char* p = rez.data() + 1;
  size_t len = rez.size() - 1;
  // Cut in the stored charset, before any conversion: a character split
  // here would convert to SUB.
  len = ZQCharsetCutPoint(file->GetSrcCharset(), p, len, maxStored);
  try {
    text->assign(reinterpret_cast<const char*>(p), len);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void ConvertResString(std::string* text, tZQCharset from, tZQCharset to, size_t maxLen) {
  tZQCharset charset = from;
  if (from != ZQUnknownCharset && to != ZQUnknownCharset && from != to) {
    std::string converted;
    const bool ok = to == ZQUTF8Charset
                        ? ZQConvertToUTF8(from, reinterpret_cast<const unsigned char*>(text->data()),
                                          text->size(), &converted)
                        : ZQTranslateAll(text->data(), text->size(), from, to, lNoTranslate, &converted);
    if (ok) {
      text->swap(converted);
      charset = to;
    }
  }
  // A pair the translators cannot convert: the text stays as stored.
  CutText(text, charset, maxLen);
}

// ---- CResFile's string accessors ---------------------------------------------------

Boolean CResFile::GetIndString(unsigned char* s, int ResID, int index, int MaxLen,
                               tZQCharset DestCharset) {
  if (s == nullptr) return 0;
  s[0] = 0;
  std::string text;
  if (!ReadIndStringRaw(this, ResID, index, &text)) return 0;
  ConvertResString(&text, SrcCharset, DestCharset, size_t(std::clamp(MaxLen, 0, 255)));
  std::memcpy(s + 1, text.data(), text.size());
  s[0] = static_cast<unsigned char>(text.size());
  return 1;
}

int CResFile::NumIndStrings(int ResID) {
  LockedResource rez(GetResource(kStrListType, ResID));
  return rez.data() != nullptr ? int(CStrListReader(rez.data(), rez.size()).Count()) : 0;
}

Boolean CResFile::GetSingleString(char* s, int ResID, int MaxLen, tZQCharset DestCharset) {
  if (s == nullptr) return 0;
  s[0] = '\0';
  const size_t maxLen = size_t(std::max(MaxLen, 0));
  // The stored text needs no more bytes than the result may hold, except
  // when it is converted: then all of it is read, converted and cut.
  const bool converts = SrcCharset != ZQUnknownCharset && DestCharset != ZQUnknownCharset &&
                        SrcCharset != DestCharset;
  std::string text;
  if (!ReadSingleStringRaw(this, ResID, converts ? SIZE_MAX : maxLen, &text)) return 0;
  ConvertResString(&text, SrcCharset, DestCharset, maxLen);
  std::memcpy(s, text.data(), text.size());
  s[text.size()] = '\0';
  return 1;
}
