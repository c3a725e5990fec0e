// The string export for browser scripts (see jsexport.h).
#include "rez/jsexport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "base/diskfile.h"
#include "rez/resstrings.h"
#include "rez/rezfile.h"
#include "rez/tempfile.h"
#include "rez/textconv.h"

namespace {

// Single strings that never reach the browser.
bool IsSkippedSingleString(int id) { return id == 137 || id == 138 || id == 6000; }

// The bytes up to the first NUL: the text ends there, as a C string would.
size_t UpToNul(const unsigned char* p, size_t len) {
  const void* nul = len != 0 ? std::memchr(p, 0, len) : nullptr;
  return nul != nullptr ? size_t(static_cast<const unsigned char*>(nul) - p) : len;
}

enum class Kind { kList, kSingle };

// Escapes `len` bytes for a double-quoted script literal by the rules of
// jsexport.h for the kind of string.
std::string EscapeForScript(const unsigned char* p, size_t len, Kind kind) {
  std::string out;
  out.reserve(len + len / 8);
  for (size_t i = 0; i < len; ++i) {
    const unsigned char c = p[i];
    switch (c) {
      case '"':
        out += kind == Kind::kList ? "'" : "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\r':
        // List strings arrive with CR LF line ends; a CR on its own is a
        // line end too.
        if (kind == Kind::kSingle) {
          out += ' ';
        } else {
          if (i + 1 < len && p[i + 1] == '\n') ++i;
          out += "\\n";
        }
        break;
      case '\n':
        out += kind == Kind::kSingle ? " " : "\\n";
        break;
      case 0xE2:
        if (i + 2 < len && p[i + 1] == 0x80 && (p[i + 2] == 0xA8 || p[i + 2] == 0xA9)) {
          out += p[i + 2] == 0xA8 ? "\\u2028" : "\\u2029";
          i += 2;
        } else {
          out += char(c);
        }
        break;
      default:
        out += char(c);
    }
  }
  return out;
}

struct ExportContext {
  CResFile* rez;
  const tJSLineSink* sink;
  bool stopped = false;

  void Emit(const std::string& line) {
    if (!stopped && !(*sink)(line)) stopped = true;
  }
};

// A resource's bytes, copied out of its cached handle.
bool ResourceBytes(CResFile* rez, tINT32 type, int id, std::string* bytes) {
  ZQHandle h = rez->GetResource(type, id);
  if (h == 0) return false;
  size_t size = 0;
  const char* p = static_cast<const char*>(ZQLockSized(h, &size));
  if (p == nullptr) return false;
  bool ok = true;
  try {
    bytes->assign(p, size);
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  ZQUnLock(h);
  return ok;
}

void ExportList(ExportContext* ctx, int RezID, tZQCharset Charset) {
  std::string bytes;
  if (!ResourceBytes(ctx->rez, kStrListType, RezID, &bytes)) return;
  ctx->Emit("QVLS[" + std::to_string(RezID) + "] = new Array();\n");
  CStrListReader reader(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  const unsigned char* text;
  size_t len;
  for (unsigned index = 1; !ctx->stopped && reader.Next(&text, &len); ++index) {
    if (len == 0) continue;
    std::string literal = JSListStringText(text, len, Charset);
    if (literal.empty()) continue;
    ctx->Emit("QVLS[" + std::to_string(RezID) + "][" + std::to_string(index) + "]=\"" + literal +
              "\";\n");
  }
}

void ExportSingle(ExportContext* ctx, int RezID, tZQCharset Charset) {
  if (IsSkippedSingleString(RezID)) return;
  std::string bytes;
  if (!ResourceBytes(ctx->rez, kSingleStrType, RezID, &bytes) || bytes.empty()) return;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t n = bytes.size();
  // The length byte is one byte of the limit; the text after it is cut on
  // a character boundary of the file's charset.
  if (n > kJSSingleStringBytes) n = 1 + ZQCharsetCutPoint(Charset, p + 1, n - 1, kJSSingleStringBytes - 1);
  ctx->Emit("QVLS[0][" + std::to_string(RezID) + "]=\"" + JSSingleStringText(p + 1, n - 1) +
            "\";\n");
}

// The enumeration callbacks. A line that cannot be built for want of memory
// stops the export: the file would be incomplete.
int ListCallback(tINT32, int RezID, unsigned char*, tZQCharset Charset, void* pUserData) {
  ExportContext* ctx = static_cast<ExportContext*>(pUserData);
  if (ctx->stopped) return erStop;
  try {
    ExportList(ctx, RezID, Charset);
  } catch (const std::bad_alloc&) {
    ctx->stopped = true;
  }
  return ctx->stopped ? erStop : erContinue;
}

int SingleCallback(tINT32, int RezID, unsigned char*, tZQCharset Charset, void* pUserData) {
  ExportContext* ctx = static_cast<ExportContext*>(pUserData);
  if (ctx->stopped) return erStop;
  try {
    ExportSingle(ctx, RezID, Charset);
  } catch (const std::bad_alloc&) {
    ctx->stopped = true;
  }
  return ctx->stopped ? erStop : erContinue;
}

// The folder of the fork's file: its path cut before the last '/' ("."
// for a bare name). False when the file has no path.
bool FolderOfFork(CRezFmt* rez, std::string* folder) {
  CFile* file = rez->GetFile();
  if (file == nullptr) return false;
  char path[CDiskFile::kMaxFullPath];
  if (file->GetPath(path, sizeof path) != fsOK || path[0] == '\0') return false;
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) *folder = ".";
  else if (slash == path) *folder = "/";
  else folder->assign(path, size_t(slash - path));
  return true;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Writes the export of `rez` into `jsDir`/lang.js through a temporary file
// of its own renamed into place (see jsexport.h).
void WriteLangJS(CResFile* rez, const std::string& jsDir) {
  const std::string finalPath = jsDir + "/lang.js";
  std::string tmpPath;
  const int fd = ZQCreateExclusiveTemp(jsDir, ".lang.js.", 0666, &tmpPath);
  if (fd < 0) return;
  std::FILE* out = fdopen(fd, "w");
  if (out == nullptr) {
    close(fd);
    unlink(tmpPath.c_str());
    return;
  }
  bool ok = ExportStringsForJS(rez, [out](const std::string& line) {
    return std::fwrite(line.data(), 1, line.size(), out) == line.size();
  });
  ok = std::fflush(out) == 0 && ok;
  ok = fsync(fileno(out)) == 0 && ok;
  ok = std::fclose(out) == 0 && ok;
  if (!ok || rename(tmpPath.c_str(), finalPath.c_str()) != 0) unlink(tmpPath.c_str());
}

}  // namespace

std::string JSListStringText(const unsigned char* stored, size_t len, tZQCharset charset) {
  std::string text;
  // Line ends become CR LF in the conversion; a charset the translators do
  // not know is taken as UTF-8 and goes through the same step.
  if (!ZQConvertToUTF8(charset, stored, len, &text, lCRLF))
    ZQConvertToUTF8(ZQUTF8Charset, stored, len, &text, lCRLF);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  return EscapeForScript(p, UpToNul(p, text.size()), Kind::kList);
}

std::string JSSingleStringText(const unsigned char* text, size_t len) {
  return EscapeForScript(text, UpToNul(text, len), Kind::kSingle);
}

bool ExportStringsForJS(CResFile* rez, const tJSLineSink& sink) {
  ExportContext ctx{rez, &sink};
  try {
    ctx.Emit("QVLS = new Array();\n");
    rez->EnumResources(kStrListType, ListCallback, &ctx);
    ctx.Emit("QVLS[0] = new Array();\n");
    rez->EnumResources(kSingleStrType, SingleCallback, &ctx);
  } catch (const std::bad_alloc&) {
    return false;  // a line could not be built: the export is incomplete
  }
  return !ctx.stopped;
}

int GetStringResourcesForJS(void* rezFileHandle) {
  CRezFmt* rez = static_cast<CRezFmt*>(rezFileHandle);
  if (rez == nullptr) return 0;
  std::string folder;
  if (!FolderOfFork(rez, &folder)) return 0;
  const std::string jsDir = folder == "/" ? "/js" : folder + "/js";
  if (mkdir(jsDir.c_str(), 0777) != 0 && errno != EEXIST) return 0;
  if (!IsDirectory(jsDir)) return 0;
  WriteLangJS(rez, jsDir);
  return 0;
}
