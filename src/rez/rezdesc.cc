// Parser of resource descriptions.
#include "rez/rezdesc.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

// Upper bound on a resource's data, 0xFFFFFF bytes; Append checks the running total of each
// resource against it.
constexpr size_t kMaxResourceSize = 0xFFFFFF;  // the data area's limit

// Property streams: the kinds a `prop` statement names, with their codes.
struct tKindName {
  const char* name;
  unsigned char kind;
};
// Looked up by name in Property. "raw" is not in the table and is handled on its own, and "object"
// borrows the short entry.
constexpr tKindName kKindNames[] = {
    {"none", 0}, {"char", 1},  {"short", 2},  {"long", 3},  {"pstring", 7},
    {"cstring", 8}, {"date", 11}, {"rect", 12}, {"text", 13},
};
// Record IDs used by streams: 250 is the object start, 253 the version record and 255 the end
// record; kStreamVersion is the version record's 2-byte value.
constexpr unsigned kPropObject = 250;
constexpr unsigned kPropVersion = 253;
constexpr unsigned kPropEnd = 255;
constexpr int kStreamVersion = 2;

// One Parser per parse. It keeps the current line and cursor, plus the state of the open resource
// (list placeholder, stream flags), until FinishResource clears it.
class Parser {
 public:
  Parser(const std::string& text, tRezDescription* out, tRezDescFileReader reader, void* context)
      : text_(text), out_(out), reader_(reader), context_(context) {}

  // Splits the text on '\n' and runs one statement per line, stopping at the first failure.
  // Because the loop runs while pos <= size, empty text still yields one empty line. Text ending
  // in '\n' also gets a final empty line, so line_ counts it.
  bool Run(std::string* error) {
    size_t pos = 0;
    while (pos <= text_.size()) {
      size_t end = text_.find('\n', pos);
      if (end == std::string::npos) end = text_.size();
      ++line_;
      line_text_ = text_.substr(pos, end - pos);
      cursor_ = 0;
      if (!Statement()) {
        *error = "line " + std::to_string(line_) + ": " + error_;
        return false;
      }
      // When the last line had no '\n', end is size and pos becomes size + 1, which ends the loop.
      pos = end + 1;
    }
    // Closes the last open resource. A failure here is reported against the last line number.
    if (!FinishResource()) {
      *error = "line " + std::to_string(line_) + ": " + error_;
      return false;
    }
    return true;
  }

 private:
  // Stores the message and returns false, so callers can write return Fail(...).
  bool Fail(const std::string& why) {
    error_ = why;
    return false;
  }

  void SkipSpace() {
    while (cursor_ < line_text_.size() && (line_text_[cursor_] == ' ' || line_text_[cursor_] == '\t' ||
                                           line_text_[cursor_] == '\r'))
      ++cursor_;
  }

  // A '#' is a comment only where a token would start, so "ab#c" stays one word.
  bool AtEnd() {
    SkipSpace();
    return cursor_ >= line_text_.size() || line_text_[cursor_] == '#';
  }

  // A bare word: up to the next blank.
  std::string Word() {
    SkipSpace();
    size_t start = cursor_;
    while (cursor_ < line_text_.size() && line_text_[cursor_] != ' ' && line_text_[cursor_] != '\t' &&
           line_text_[cursor_] != '\r')
      ++cursor_;
    return line_text_.substr(start, cursor_ - start);
  }

  static int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // A quoted string with escapes; `quote` is '"' or '\''.
  bool Quoted(char quote, std::string* out) {
    SkipSpace();
    if (cursor_ >= line_text_.size() || line_text_[cursor_] != quote)
      return Fail(std::string("expected a string in ") + quote + " quotes");
    ++cursor_;
    out->clear();
    while (cursor_ < line_text_.size()) {
      char c = line_text_[cursor_++];
      if (c == quote) return true;
      if (c != '\\') {
        out->push_back(c);
        continue;
      }
      if (cursor_ >= line_text_.size()) break;
      char e = line_text_[cursor_++];
      switch (e) {
        case 'n': out->push_back('\n'); break;
        case 'r': out->push_back('\r'); break;
        case 't': out->push_back('\t'); break;
        case '0': out->push_back('\0'); break;
        case '\\': case '"': case '\'': out->push_back(e); break;
        case 'x': {
          int hi = cursor_ < line_text_.size() ? HexValue(line_text_[cursor_]) : -1;
          int lo = cursor_ + 1 < line_text_.size() ? HexValue(line_text_[cursor_ + 1]) : -1;
          if (hi < 0 || lo < 0) return Fail("\\x needs two hexadecimal digits");
          out->push_back(char(hi * 16 + lo));
          cursor_ += 2;
          break;
        }
        default:
          return Fail(std::string("unknown escape \\") + e);
      }
    }
    return Fail("unterminated string");
  }

  // With base 0, strtoll takes "0x1F" as 31 and "010" as octal 8. The whole word must be consumed,
  // and errno catches values beyond long long.
  bool Number(long long lo, long long hi, long long* value) {
    std::string w = Word();
    if (w.empty()) return Fail("expected a number");
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(w.c_str(), &end, 0);
    if (errno != 0 || end == w.c_str() || *end != '\0') return Fail("not a number: " + w);
    if (v < lo || v > hi) return Fail("number out of range: " + w);
    *value = v;
    return true;
  }

  // Needs an open resource. The sum is checked before appending, so a rejected chunk leaves the
  // data unchanged.
  bool Append(const std::string& bytes) {
    if (current_ == nullptr) return Fail("data outside a resource");
    if (current_->data.size() + bytes.size() > kMaxResourceSize)
      return Fail("resource larger than 16 MiB");
    current_->data += bytes;
    return true;
  }

  // Negative values wrap through the unsigned cast: u16 -1 appends FF FF.
  bool AppendBigEndian(unsigned long long v, int bytes) {
    std::string b;
    for (int i = bytes - 1; i >= 0; --i) b.push_back(char((v >> (8 * i)) & 0xFF));
    return Append(b);
  }

  // One record of a property stream (the layout is drawn in
  // src/forms/propstream.cc): the short length and ID forms when they fit.
  bool AppendRecord(unsigned long long id, int kind, const std::string& data) {
    std::string body;
    if (id >= 1 && id <= 255) {
      body.push_back(char(id));
    } else {
      body.push_back('\0');
      for (int i = 3; i >= 0; --i) body.push_back(char((id >> (8 * i)) & 0xFF));
    }
    if (!stream_old_) body.push_back(char(kind));
    body += data;
    std::string record;
    if (body.size() <= 255) {
      record.push_back(char(body.size()));
    } else {
      record.push_back('\0');
      for (int i = 3; i >= 0; --i) record.push_back(char((body.size() >> (8 * i)) & 0xFF));
    }
    return Append(record + body);
  }

  static std::string BigEndian(unsigned long long v, int bytes) {
    std::string b;
    for (int i = bytes - 1; i >= 0; --i) b.push_back(char((v >> (8 * i)) & 0xFF));
    return b;
  }

  // `prop ID KIND VALUE` and `object CLASS`.
  bool Property(bool object) {
    if (!in_stream_) return Fail("a property outside a stream");
    long long id = kPropObject;
    if (!object && !Number(0, 0x7FFFFFFF, &id)) return false;
    std::string kindName = object ? "short" : Word();
    int kind = -1;
    for (const tKindName& k : kKindNames)
      if (kindName == k.name) kind = k.kind;
    std::string data;
    long long v;
    if (kindName == "raw") {  // raw N HEX...: any kind, the bytes as given
      if (!Number(0, 255, &v)) return false;
      kind = int(v);
      if (!HexBytes(&data)) return false;
    } else if (kind < 0) {
      return Fail("unknown kind: " + kindName);
    } else if (kindName == "short") {
      if (!Number(-32768, 65535, &v)) return false;
      data = BigEndian((unsigned long long)v, 2);
    } else if (kindName == "long" || kindName == "date") {
      if (!Number(-2147483648LL, 4294967295LL, &v)) return false;
      data = BigEndian((unsigned long long)v, 4);
    } else if (kindName == "rect") {
      for (int i = 0; i < 4; ++i) {
        if (!Number(-32768, 32767, &v)) return false;
        data += BigEndian((unsigned long long)v, 2);
      }
    } else if (kindName == "none") {
      if (!HexBytes(&data)) return false;
    } else {  // the string kinds
      if (!Quoted('"', &data)) return false;
      if (kindName == "pstring") {
        if (data.size() > 255) return Fail("a length-prefixed string has at most 255 bytes");
        data.insert(data.begin(), char(data.size()));
      } else if (kindName == "cstring") {
        data.push_back('\0');
      }
    }
    // The first record of an old-layout stream marks the layout: 03 FA, a
    // 3-byte object start.
    if (stream_old_ && stream_records_ == 0 && !object)
      return Fail("an old-layout stream starts with an object");
    ++stream_records_;
    return AppendRecord((unsigned long long)id, kind, data);
  }

  // Hexadecimal bytes up to the end of the statement.
  bool HexBytes(std::string* bytes) {
    int pending = -1;
    while (!AtEnd()) {
      std::string w = Word();
      for (char c : w) {
        int v = HexValue(c);
        if (v < 0) return Fail("not hexadecimal: " + w);
        if (pending < 0) {
          pending = v;
        } else {
          bytes->push_back(char(pending * 16 + v));
          pending = -1;
        }
      }
    }
    if (pending >= 0) return Fail("odd number of hexadecimal digits");
    return true;
  }

  // Runs before each new resource and once after the last line. The end record has no data: 02 FF
  // 00 in the new layout, 01 FF in the old. The list count is written big-endian into the 2 bytes
  // reserved by list.
  bool FinishResource() {
    if (current_ != nullptr && in_stream_) {
      if (!AppendRecord(kPropEnd, 0, std::string())) return false;
    }
    in_stream_ = false;
    stream_old_ = false;
    stream_records_ = 0;
    if (current_ != nullptr && list_start_ != std::string::npos) {
      current_->data[list_start_] = char((list_count_ >> 8) & 0xFF);
      current_->data[list_start_ + 1] = char(list_count_ & 0xFF);
    }
    current_ = nullptr;
    list_start_ = std::string::npos;
    list_count_ = 0;
    return true;
  }

  // Every path that succeeds must end at the end of the line or at a comment.
  bool Statement() {
    if (AtEnd()) return true;
    std::string keyword = Word();
    // charset and resource are allowed inside a stream. resource closes the stream through
    // FinishResource.
    if (in_stream_ && keyword != "prop" && keyword != "object" && keyword != "resource" &&
        keyword != "charset")
      return Fail("a stream holds only prop and object statements");
    if (keyword == "charset") {
      long long v;
      if (!Number(0, 65535, &v)) return false;
      out_->hasCharset = true;
      out_->charset = uint16_t(v);
    } else if (keyword == "resource") {
      // Must run before push_back, which can move the vector's elements. current_ is then taken
      // again from back().
      if (!FinishResource()) return false;
      tRezDescResource r;
      r.line = line_;
      SkipSpace();
      std::string type;
      // A quoted type can hold a space ('STR '). A bare type ends at the first blank. Either way
      // it must be exactly four bytes.
      if (cursor_ < line_text_.size() && line_text_[cursor_] == '\'') {
        if (!Quoted('\'', &type)) return false;
      } else {
        type = Word();
      }
      if (!RezTypeFromString(type, &r.type)) return Fail("a type has four characters: " + type);
      long long id;
      if (!Number(-32768, 32767, &id)) return false;
      r.id = int16_t(id);
      if (!AtEnd()) {
        if (!Quoted('"', &r.name)) return false;
        if (r.name.size() > 255) return Fail("a name has at most 255 bytes");
        r.hasName = true;
      }
      out_->resources.push_back(r);
      current_ = &out_->resources.back();
    } else if (keyword == "text" || keyword == "pstring" || keyword == "item") {
      std::string s;
      if (!Quoted('"', &s)) return false;
      if (keyword == "text") {
        if (!Append(s)) return false;
      } else {
        if (s.size() > 255) return Fail("a length-prefixed string has at most 255 bytes");
        if (keyword == "item") {
          if (list_start_ == std::string::npos) return Fail("item outside a list");
          // The cap keeps the count within the signed 16-bit range of the 2-byte field.
          if (list_count_ == 32767) return Fail("a list has at most 32767 items");
          ++list_count_;
        }
        if (!Append(std::string(1, char(s.size())) + s)) return false;
      }
    } else if (keyword == "hex") {
      std::string bytes;
      if (!HexBytes(&bytes) || !Append(bytes)) return false;
    } else if (keyword == "stream") {
      if (current_ == nullptr) return Fail("stream outside a resource");
      // A stream must come first in an empty resource and cannot share it with a list or other
      // data.
      if (in_stream_ || list_start_ != std::string::npos || !current_->data.empty())
        return Fail("a stream is the whole of its resource");
      if (!AtEnd()) {
        if (Word() != "old") return Fail("stream takes only the word old");
        stream_old_ = true;
      }
      in_stream_ = true;
      // The old layout starts with no version record, so its first record is the object start.
      if (!stream_old_ &&
          !AppendRecord(kPropVersion, 2, BigEndian((unsigned long long)kStreamVersion, 2)))
        return false;
    } else if (keyword == "prop" || keyword == "object") {
      if (!Property(keyword == "object")) return false;
    } else if (keyword == "u8" || keyword == "u16" || keyword == "u32") {
      int bytes = keyword == "u8" ? 1 : keyword == "u16" ? 2 : 4;
      // u8 allows -128..255, u16 -32768..65535 and u32 -2147483648..4294967295. For u8, limit is
      // 255 and the lower bound is -(127 + 1).
      long long limit = (1LL << (8 * bytes)) - 1;
      long long v;
      if (!Number(-(limit / 2 + 1), limit, &v)) return false;
      if (!AppendBigEndian((unsigned long long)v, bytes)) return false;
    } else if (keyword == "file") {
      std::string path, bytes;
      if (!Quoted('"', &path)) return false;
      // Without a reader, every file statement fails.
      if (reader_ == nullptr || !reader_(path, &bytes, context_)) return Fail("cannot read " + path);
      if (!Append(bytes)) return false;
    } else if (keyword == "list") {
      if (current_ == nullptr) return Fail("list outside a resource");
      if (in_stream_) return Fail("a stream is the whole of its resource");
      if (list_start_ != std::string::npos) return Fail("one list per resource");
      // Records where the 2-byte count placeholder sits. Items may follow other data, and
      // FinishResource patches the count at this offset.
      list_start_ = current_->data.size();
      if (!Append(std::string(2, '\0'))) return false;
    } else {
      return Fail("unknown statement: " + keyword);
    }
    if (!AtEnd()) return Fail("unexpected text after the statement");
    return true;
  }

  // Held by reference, so the text must outlive the Parser.
  const std::string& text_;
  tRezDescription* out_;
  tRezDescFileReader reader_;
  void* context_;
  int line_ = 0;
  std::string line_text_;
  size_t cursor_ = 0;
  std::string error_;
  // Points into out_->resources and is valid only until the next push_back.
  tRezDescResource* current_ = nullptr;
  size_t list_start_ = std::string::npos;
  int list_count_ = 0;
  bool in_stream_ = false;
  bool stream_old_ = false;
  // Counts prop and object records, not the version record.
  int stream_records_ = 0;
};

}  // namespace

// *out is reset first, so after a failure it holds what was parsed before the failing line. A null
// error discards the message.
bool ParseRezDescription(const std::string& text, tRezDescription* out, std::string* error,
                         tRezDescFileReader reader, void* readerContext) {
  *out = tRezDescription();
  std::string ignored;
  Parser parser(text, out, reader, readerContext);
  return parser.Run(error != nullptr ? error : &ignored);
}

std::string RezTypeToString(uint32_t type) {
  std::string s(4, ' ');
  // The first character comes from the top byte: i = 0 shifts by 24.
  for (int i = 0; i < 4; ++i) s[i] = char((type >> (24 - 8 * i)) & 0xFF);
  return s;
}

// Anything but exactly four bytes is refused and *type is left unchanged. Each byte is shifted in,
// so the first character ends up in the top byte.
bool RezTypeFromString(const std::string& text, uint32_t* type) {
  if (text.size() != 4) return false;
  uint32_t v = 0;
  for (char c : text) v = (v << 8) | uint8_t(c);
  *type = v;
  return true;
}
