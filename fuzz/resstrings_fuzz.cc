// Arbitrary bytes as a resource fork, read through the string layer.
//
// The input opens as a fork in a memory file. For each charset the strings
// may be taken in (the fork's own, Mac Roman, 1252, unknown, one the
// conversion does not know) every 'STR#' and 'STR ' is read with the
// accessors (every index, several limits, converted and raw), through the
// host functions (GetStringResource, GetCommandStringResource), and into
// the browser-script lines; each list string also goes through
// ZQProcessMenuString. Apart from that, the input's first bytes are a menu
// string of their own, held in a buffer of exactly its length so that any
// read past it is caught. Results are checked for the promises the callers
// rely on: lengths within their limits, NUL-terminated results, and
// UTF-8 results never cut inside a character.
#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/memfile.h"
#include "base/report.h"
#include "base/zqmemory.h"
#include "rez/jsexport.h"
#include "rez/resmanager.h"
#include "rez/resstrings.h"
#include "rez/rezfile.h"
#include "rez/rezfmt.h"
#include "rez/textconv.h"
#include "charset_tables.h"

namespace {

constexpr size_t kMaxInput = 1 << 18;

void Check(bool ok) {
  if (!ok) std::abort();
}

// Whether `s` is well-formed UTF-8 (the lead bytes C0-F7 with their
// continuation bytes; overlong forms are not looked for).
bool IsUTF8(const unsigned char* p, size_t len) {
  for (size_t i = 0; i < len;) {
    const unsigned char c = p[i];
    const size_t n = c < 0x80 ? 1 : c >= 0xC0 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3
                   : c >= 0xF0 && c <= 0xF7 ? 4 : 0;
    if (n == 0 || n > len - i) return false;
    for (size_t k = 1; k < n; ++k)
      if ((p[i + k] & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

// Charsets whose text the conversion turns into well-formed UTF-8 whatever
// the bytes: a result in UTF-8 from them must be well-formed, so it was
// never cut inside a character.
bool ConvertsEveryByte(tZQCharset c) { return c == 10000 || c == ZQWinRomanCharset; }

// Whether a line of the browser-script export parses as the statement it
// claims to be: an array line, or `...="literal";` whose literal holds no
// line terminator and ends at the closing quote.
bool IsWholeStatement(const std::string& line) {
  if (line.empty() || line.back() != '\n') return false;
  if (line.find('\n') != line.size() - 1 || line.find('\r') != std::string::npos) return false;
  if (line.find("\xE2\x80\xA8") != std::string::npos || line.find("\xE2\x80\xA9") != std::string::npos)
    return false;
  const size_t open = line.find("=\"");
  if (open == std::string::npos) return line.find('"') == std::string::npos;
  for (size_t i = open + 2; i < line.size(); ++i) {
    if (line[i] == '\\') {
      ++i;  // the escaped character
      continue;
    }
    if (line[i] == '"') return line.compare(i, std::string::npos, "\";\n") == 0;
  }
  return false;
}

void MenuOver(const unsigned char* text, size_t len, int maxLen, int index, char platform) {
  // Exactly len + 1 bytes: ZQProcessMenuString may read only s[0 .. s[0]].
  if (len > 255) len = 255;
  std::unique_ptr<unsigned char[]> s(new unsigned char[len + 1]);
  s[0] = static_cast<unsigned char>(len);
  if (len != 0) std::memcpy(s.get() + 1, text, len);
  const Boolean found = ZQProcessMenuString(s.get(), maxLen, index, 1, platform);
  Check(s[0] <= len);
  if (!found) Check(s[0] == 0);
  if (maxLen >= 0) Check(s[0] <= size_t(maxLen));
}

struct Walk {
  CRezFmt* rez;
};

int OnList(tINT32, int id, unsigned char*, tZQCharset, void* user) {
  Walk* w = static_cast<Walk*>(user);
  CRezFmt* rez = w->rez;
  const int n = rez->NumIndStrings(id);
  Check(n >= 0 && n <= 0xFFFF);
  // The first strings and the last ones the count names (each lookup walks
  // the list from its start, so every index of a long list would make the
  // run quadratic).
  std::vector<int> indices;
  for (int index = -1; index <= std::min(n, 64) + 1; ++index) indices.push_back(index);
  for (int index = std::max(n - 1, 66); index <= n + 1; ++index) indices.push_back(index);
  for (int index : indices) {
    for (int maxLen : {255, 4, 0}) {
      for (tZQCharset dest : {ZQUTF8Charset, ZQUnknownCharset}) {
        Str255 s;
        const Boolean ok = rez->GetIndString(s, id, index, maxLen, dest);
        Check(s[0] <= maxLen);
        if (!ok) Check(s[0] == 0);
        if (ok && dest == ZQUTF8Charset && ConvertsEveryByte(rez->GetSrcCharset()))
          Check(IsUTF8(s + 1, s[0]));
        if (ok && maxLen == 255 && dest == ZQUnknownCharset)
          for (int item = 0; item < 3; ++item)
            for (char platform : {'i', 'u', '\0'}) MenuOver(s + 1, s[0], 255, item, platform);
      }
    }
    if (index <= 3) {
      char* text = GetStringResource(rez, id, index);
      if (text != nullptr && ConvertsEveryByte(rez->GetSrcCharset()))
        Check(IsUTF8(reinterpret_cast<unsigned char*>(text), std::strlen(text)));
      std::free(text);
    }
  }
  return erContinue;
}

int OnSingle(tINT32, int id, unsigned char*, tZQCharset, void* user) {
  CRezFmt* rez = static_cast<Walk*>(user)->rez;
  for (int maxLen : {8192, 5, 0}) {
    for (tZQCharset dest : {ZQUTF8Charset, ZQUnknownCharset}) {
      std::vector<char> s(size_t(maxLen) + 1, '\x7F');
      const Boolean ok = rez->GetSingleString(s.data(), id, maxLen, dest);
      Check(std::memchr(s.data(), 0, s.size()) != nullptr);  // NUL-terminated within MaxLen + 1
      if (!ok) Check(s[0] == '\0');
    }
  }
  char* whole = GetStringResource(rez, id, 0);
  if (whole != nullptr) {
    Check(std::strlen(whole) <= 3 * kMaxSingleStringBytes);
    if (ConvertsEveryByte(rez->GetSrcCharset()))
      Check(IsUTF8(reinterpret_cast<unsigned char*>(whole), std::strlen(whole)));
  }
  std::free(whole);
  ZQHandle h = ZQGetSingleString(id, ZQUTF8Charset);  // through the chain: rez is in a slot
  ZQDispose(&h);
  return erContinue;
}

void Quiet(const char*, va_list) {}

}  // namespace

// The integrity reports of broken forks would only slow the run down.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ZQTaskSetReporter(Quiet);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  static const bool tables = charset_tables::UseGeneratedCharsetTables();
  Check(tables);

  // The input's opening bytes as a menu string of their own.
  if (size > 0) {
    const int maxLen = size > 1 ? int(data[1]) - 8 : 255;
    const int index = size > 2 ? int(data[2] % 8) - 1 : 0;
    MenuOver(data, size, maxLen, index, size > 3 ? char(data[3]) : 'i');
  }

  ZQHandle bytes = 0;
  if (ZQPtrToHandle(data, &bytes, size) != memNoErr) return 0;
  {
    CMemFile* file = new CMemFile;
    file->IByHandle(bytes);  // borrowed: disposed after the fork is gone
    CFile* f = file;
    CRezFmt rez;
    if (rez.IByFile(&f, 1) == 0) {
      const tZQCharset own = rez.GetSrcCharset();
      ZQSetChainSlot(kResFileSlot, &rez);
      for (tZQCharset charset :
           {own, tZQCharset(10000), ZQWinRomanCharset, ZQUnknownCharset, tZQCharset(932)}) {
        rez.CResFile::SetSrcCharset(charset);  // stored in the object only
        Walk walk{&rez};
        rez.EnumResources(kStrListType, OnList, &walk);
        rez.EnumResources(kSingleStrType, OnSingle, &walk);
        for (int cmd : {1, 2, 17, 1000}) {
          std::free(GetCommandStringResource(&rez, cmd, 0));
          std::free(GetCommandStringResource(&rez, cmd, 1));
        }
        ExportStringsForJS(&rez, [](const std::string& line) {
          Check(IsWholeStatement(line));
          return true;
        });
      }
      ZQSetChainSlot(kResFileSlot, nullptr);
    }
    if (f != nullptr) f->Dispose();
  }
  ZQDispose(&bytes);
  return 0;
}
