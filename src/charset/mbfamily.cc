#include "charset/mbfamily.h"

#include <cstdint>

#include "charset/charset_traits.h"
#include "charset/shiftjis.h"

namespace {

constexpr unsigned char kLF = 0x0A;
constexpr unsigned char kCR = 0x0D;
constexpr unsigned char kSO = 0x0E;
constexpr unsigned char kSI = 0x0F;
constexpr unsigned char kSUB = 0x1A;
constexpr unsigned char kESC = 0x1B;

using Family = tMBFamily;
using Form = tMBForm;

struct Member {
  Family family;
  Form form;
};

bool Classify(tZQCharset cs, Member* m) {
  const tCharsetTraits t = CharsetTraits(cs);
  *m = {t.family, t.familyForm};
  return t.family != Family::kNone;
}

bool InRange(unsigned char c, unsigned char lo, unsigned char hi) { return c >= lo && c <= hi; }
bool IsShiftLead(unsigned char c) { return (kShiftBytes.of[c] & kLeadByte) != 0; }
bool IsShiftTrail(unsigned char c) { return (kShiftBytes.of[c] & kTrailByte) != 0; }
bool IsRowCell(unsigned char c) { return InRange(c, 0x21, 0x7E); }
bool IsEUCByte(unsigned char c) { return InRange(c, 0xA1, 0xFE); }
// GBK and UHC trail bytes (UHC's are a subset).
bool IsWideTrail(unsigned char c) { return InRange(c, 0x40, 0xFE) && c != 0x7F; }

// One character of the source, as the pivot sees it.
enum class Kind {
  kState,    // a 7-bit escape or shift: no output
  kByte,     // one-byte text, b0 (0x00-0x7F; any byte in a copy)
  kLineEnd,  // CR, LF or CR LF
  kKana,     // half-width katakana, b0 0x21-0x5F
  kTwoByte,  // row/cell b0 b1 of the family's two-byte set
  kJIS0212,  // row/cell b0 b1 of JIS X 0212
  kSub,      // not representable: SUB
};

struct Unit {
  Kind kind;
  unsigned char b0;
  unsigned char b1;
};

// A read step: how many source bytes the unit spans; 0 = the input ends
// inside it and it is held back.
struct Reader {
  Family family;
  Form form;
  bool endsText;
  bool lineEnds;  // CR/LF are line ends (else plain bytes)
  // 7-bit reader state. The starting state is one-byte text, unshifted.
  enum Mode { kOneByte, kKatakana, kTwoByteSet, kJIS0212Set } g0 = kOneByte;
  bool shifted = false;  // SO: the two-byte set until SI

  bool AtStart() const { return g0 == kOneByte && !shifted; }

  // A sequence of `need` bytes of which only `have` are present, each valid
  // so far: held back, or (at the end of the text) SUB for its first byte.
  size_t Short(Unit* u) const {
    if (!endsText) return 0;
    *u = {Kind::kSub, 0, 0};
    return 1;
  }

  size_t Read(const unsigned char* p, size_t n, Unit* u) {
    const unsigned char c = p[0];
    if (lineEnds && (c == kCR || c == kLF)) {
      *u = {Kind::kLineEnd, 0, 0};
      if (c == kLF) return 1;
      if (n >= 2) return p[1] == kLF ? 2 : 1;
      return endsText ? 1 : 0;
    }
    switch (form) {
      case Form::kShift: return ReadShift(p, n, u);
      case Form::kEight: return family == Family::kJapanese ? ReadEUCJP(p, n, u) : ReadWide(p, n, u);
      case Form::kSeven: return ReadSeven(p, n, u);
      case Form::kNone: break;
    }
    return 0;
  }

  size_t ReadShift(const unsigned char* p, size_t n, Unit* u) const {
    const unsigned char c = p[0];
    if (c < 0x80) {
      *u = {Kind::kByte, c, 0};
      return 1;
    }
    if (InRange(c, 0xA1, 0xDF)) {
      *u = {Kind::kKana, static_cast<unsigned char>(c & 0x7F), 0};
      return 1;
    }
    if (!IsShiftLead(c)) {
      *u = {Kind::kSub, c, 0};
      return 1;
    }
    if (n < 2) return Short(u);
    if (!IsShiftTrail(p[1])) {
      *u = {Kind::kSub, c, 0};
      return 1;
    }
    // Leads 0xF0-0xFC (the user-defined rows) have no JIS code.
    const uint32_t jis = ShiftToJIS((uint32_t{c} << 8) | p[1]);
    if (jis == 0)
      *u = {Kind::kSub, c, 0};
    else
      *u = {Kind::kTwoByte, static_cast<unsigned char>(jis >> 8), static_cast<unsigned char>(jis)};
    return 2;
  }

  size_t ReadEUCJP(const unsigned char* p, size_t n, Unit* u) const {
    const unsigned char c = p[0];
    if (c < 0x80) {
      *u = {Kind::kByte, c, 0};
      return 1;
    }
    if (c == 0x8E) {
      if (n < 2) return Short(u);
      if (!InRange(p[1], 0xA1, 0xDF)) {
        *u = {Kind::kSub, c, 0};
        return 1;
      }
      *u = {Kind::kKana, static_cast<unsigned char>(p[1] & 0x7F), 0};
      return 2;
    }
    if (c == 0x8F) {
      for (size_t i = 1; i < 3; ++i) {
        if (i >= n) return Short(u);
        if (!IsEUCByte(p[i])) {
          *u = {Kind::kSub, c, 0};
          return 1;
        }
      }
      *u = {Kind::kJIS0212, static_cast<unsigned char>(p[1] & 0x7F),
            static_cast<unsigned char>(p[2] & 0x7F)};
      return 3;
    }
    if (!IsEUCByte(c)) {
      *u = {Kind::kSub, c, 0};
      return 1;
    }
    if (n < 2) return Short(u);
    if (!IsEUCByte(p[1])) {
      *u = {Kind::kSub, c, 0};
      return 1;
    }
    *u = {Kind::kTwoByte, static_cast<unsigned char>(c & 0x7F),
          static_cast<unsigned char>(p[1] & 0x7F)};
    return 2;
  }

  // The Chinese and Korean 8-bit members: EUC two-byte codes, plus the GBK
  // and UHC extensions (leads from 0x81, trails from 0x40), which have no
  // row/cell code.
  size_t ReadWide(const unsigned char* p, size_t n, Unit* u) const {
    const unsigned char c = p[0];
    if (c < 0x80) {
      *u = {Kind::kByte, c, 0};
      return 1;
    }
    if (!InRange(c, 0x81, 0xFE)) {
      *u = {Kind::kSub, c, 0};
      return 1;
    }
    if (n < 2) return Short(u);
    const unsigned char t = p[1];
    if (!IsWideTrail(t)) {
      *u = {Kind::kSub, c, 0};
      return 1;
    }
    if (IsEUCByte(c) && IsEUCByte(t))
      *u = {Kind::kTwoByte, static_cast<unsigned char>(c & 0x7F), static_cast<unsigned char>(t & 0x7F)};
    else
      *u = {Kind::kSub, c, 0};
    return 2;
  }

  size_t ReadEscape(const unsigned char* p, size_t n, Unit* u) {
    struct Escape {
      const char* tail;  // the bytes after ESC
      Mode g0;           // the mode it selects, or kOneByte with designatesG1
      bool designatesG1;
    };
    static const Escape kEscapes[] = {
        {"(B", kOneByte, false},    {"(J", kOneByte, false},     {"(I", kKatakana, false},
        {"$@", kTwoByteSet, false}, {"$B", kTwoByteSet, false},  {"$A", kTwoByteSet, false},
        {"$(A", kTwoByteSet, false}, {"$(C", kTwoByteSet, false}, {"$(D", kJIS0212Set, false},
        {"$)A", kOneByte, true},    {"$)C", kOneByte, true},
    };
    bool prefix = false;
    for (const Escape& e : kEscapes) {
      size_t len = 0;
      while (e.tail[len] != '\0') ++len;
      size_t i = 0;
      while (i < len && 1 + i < n && p[1 + i] == static_cast<unsigned char>(e.tail[i])) ++i;
      if (i == len) {
        // G1 always holds the family's two-byte set; designating it only
        // confirms what SO will select.
        if (!e.designatesG1) g0 = e.g0;
        *u = {Kind::kState, 0, 0};
        return 1 + len;
      }
      if (1 + i == n) prefix = true;
    }
    if (prefix) return Short(u);
    *u = {Kind::kSub, kESC, 0};
    return 1;
  }

  size_t ReadSeven(const unsigned char* p, size_t n, Unit* u) {
    const unsigned char c = p[0];
    if (c == kESC) return ReadEscape(p, n, u);
    if (c == kSO || c == kSI) {
      shifted = c == kSO;
      *u = {Kind::kState, 0, 0};
      return 1;
    }
    if (c >= 0x80) {
      *u = {Kind::kSub, c, 0};
      return 1;
    }
    const Mode mode = shifted ? kTwoByteSet : g0;
    if (!IsRowCell(c) || mode == kOneByte) {
      *u = {Kind::kByte, c, 0};
      return 1;
    }
    if (mode == kKatakana) {
      *u = {c <= 0x5F ? Kind::kKana : Kind::kSub, c, 0};
      return 1;
    }
    if (n < 2) return Short(u);
    if (!IsRowCell(p[1])) {
      *u = {Kind::kSub, c, 0};
      return 1;
    }
    *u = {mode == kJIS0212Set ? Kind::kJIS0212 : Kind::kTwoByte, c, p[1]};
    return 2;
  }
};

// The output buffer; every Put is all or nothing.
class Writer {
 public:
  Writer(Family family, Form form, unsigned char* out, size_t room, tEOLType eol)
      : family_(family), form_(form), out_(out), room_(room), eol_(eol) {}

  size_t written() const { return pos_; }
  bool InOneByteMode() const { return mode_ == kOneByte; }
  void Rewind(size_t pos) {
    pos_ = pos;
    mode_ = kOneByte;
  }

  // The source bytes as they are (a copy within one form).
  bool PutRaw(const unsigned char* p, size_t k) {
    if (k > room_ - pos_) return false;
    for (size_t i = 0; i < k; ++i) out_[pos_ + i] = p[i];
    pos_ += k;
    return true;
  }

  bool Put(const Unit& u) {
    unsigned char b[3];
    size_t k = 0;
    Mode mode = kOneByte;
    switch (u.kind) {
      case Kind::kState:
        return true;
      case Kind::kLineEnd:
        if (eol_ != lLineFeed) b[k++] = kCR;
        if (eol_ != lCarriageReturn) b[k++] = kLF;
        break;
      case Kind::kByte:
        b[k++] = (form_ == Form::kSeven && (u.b0 == kESC || u.b0 == kSO || u.b0 == kSI)) ? kSUB : u.b0;
        break;
      case Kind::kSub:
        b[k++] = kSUB;
        break;
      case Kind::kKana:
        if (family_ != Family::kJapanese) {
          b[k++] = kSUB;
        } else if (form_ == Form::kShift) {
          b[k++] = static_cast<unsigned char>(u.b0 | 0x80);
        } else if (form_ == Form::kEight) {
          b[k++] = 0x8E;
          b[k++] = static_cast<unsigned char>(u.b0 | 0x80);
        } else {
          b[k++] = u.b0;
          mode = kKatakana;
        }
        break;
      case Kind::kTwoByte:
        if (form_ == Form::kShift) {
          const uint32_t shift = JISToShift((uint32_t{u.b0} << 8) | u.b1);
          b[k++] = static_cast<unsigned char>(shift >> 8);
          b[k++] = static_cast<unsigned char>(shift);
        } else if (form_ == Form::kEight) {
          b[k++] = static_cast<unsigned char>(u.b0 | 0x80);
          b[k++] = static_cast<unsigned char>(u.b1 | 0x80);
        } else {
          b[k++] = u.b0;
          b[k++] = u.b1;
          mode = kTwoByte;
        }
        break;
      case Kind::kJIS0212:
        if (family_ == Family::kJapanese && form_ == Form::kEight) {
          b[k++] = 0x8F;
          b[k++] = static_cast<unsigned char>(u.b0 | 0x80);
          b[k++] = static_cast<unsigned char>(u.b1 | 0x80);
        } else {
          b[k++] = kSUB;
        }
        break;
    }
    if (form_ != Form::kSeven) return PutRaw(b, k);

    // 7-bit: the escape into the character's mode, the character, and room
    // left for the escape back to one-byte text.
    size_t escLen = 0;
    const char* esc = mode != mode_ ? Escape(mode, &escLen) : nullptr;
    size_t closeLen = 0;
    if (mode != kOneByte) Escape(kOneByte, &closeLen);
    if (escLen + k + closeLen > room_ - pos_) return false;
    for (size_t i = 0; i < escLen; ++i) out_[pos_++] = static_cast<unsigned char>(esc[i]);
    for (size_t i = 0; i < k; ++i) out_[pos_++] = b[i];
    mode_ = mode;
    return true;
  }

  // Ends the output in one-byte text; Put always left room for this.
  void Close() {
    if (form_ != Form::kSeven || mode_ == kOneByte) return;
    size_t len = 0;
    const char* esc = Escape(kOneByte, &len);
    for (size_t i = 0; i < len; ++i) out_[pos_++] = static_cast<unsigned char>(esc[i]);
    mode_ = kOneByte;
  }

 private:
  enum Mode { kOneByte, kKatakana, kTwoByte };

  const char* Escape(Mode mode, size_t* len) const {
    const char* esc = "\x1b(B";
    switch (mode) {
      case kOneByte: esc = family_ == Family::kJapanese ? "\x1b(J" : "\x1b(B"; break;
      case kKatakana: esc = "\x1b(I"; break;
      case kTwoByte:
        esc = family_ == Family::kJapanese ? "\x1b$B"
              : family_ == Family::kChinese ? "\x1b$(A"
                                            : "\x1b$(C";
        break;
    }
    size_t n = 0;
    while (esc[n] != '\0') ++n;
    *len = n;
    return esc;
  }

  Family family_;
  Form form_;
  unsigned char* out_;
  size_t room_;
  size_t pos_ = 0;
  tEOLType eol_;
  Mode mode_ = kOneByte;
};

}  // namespace

bool ZQMultiByteFamilyPair(tZQCharset src, tZQCharset dest) {
  Member s, d;
  return Classify(src, &s) && Classify(dest, &d) && s.family == d.family;
}

size_t ZQMultiByteFamilyTranslate(tZQCharset src, tZQCharset dest, const unsigned char* in,
                                  size_t inLen, unsigned char* out, size_t* outLen, tEOLType eol,
                                  tUINT8 bufferPos) {
  if (outLen == nullptr) return 0;
  const size_t room = *outLen;
  *outLen = 0;
  Member s, d;
  if (!Classify(src, &s) || !Classify(dest, &d) || s.family != d.family) return 0;
  if (in == nullptr || inLen == 0 || out == nullptr || room == 0) return 0;

  if (eol == lMatchSource) eol = ZQCharsetEOLType(src);
  if (eol == lMatchDestination) eol = ZQCharsetEOLType(dest);
  const bool lineEnds = eol == lCarriageReturn || eol == lLineFeed || eol == lCRLF;
  const bool endsText = (bufferPos & kBufferEndsText) != 0;
  const bool copy = s.form == d.form && s.form != Form::kSeven;

  Reader reader{s.family, s.form, endsText, lineEnds};
  Writer writer(d.family, d.form, out, room, eol);
  // The last point where the 7-bit reader and writer were both in one-byte
  // text: where an early stop goes back to (see the header).
  size_t cleanIn = 0, cleanOut = 0;
  size_t pos = 0;
  bool stoppedEarly = false;
  while (pos < inLen) {
    Unit u;
    const size_t span = reader.Read(in + pos, inLen - pos, &u);
    if (span == 0) {
      stoppedEarly = true;
      break;
    }
    const bool fits = (copy && u.kind != Kind::kLineEnd) ? writer.PutRaw(in + pos, span) : writer.Put(u);
    if (!fits) {
      stoppedEarly = true;
      break;
    }
    pos += span;
    if (reader.AtStart() && writer.InOneByteMode()) {
      cleanIn = pos;
      cleanOut = writer.written();
    }
  }
  if (pos == inLen && !endsText) stoppedEarly = true;
  if (stoppedEarly && !reader.AtStart() && cleanIn > 0) {
    pos = cleanIn;
    writer.Rewind(cleanOut);
  }
  writer.Close();
  *outLen = writer.written();
  return pos;
}

bool ValidateShiftJIS(const unsigned char* p, size_t len) {
  if (p == nullptr) return len == 0;
  for (size_t i = 0; i < len; ++i) {
    if (!IsShiftLead(p[i])) continue;
    if (i + 1 >= len || !IsShiftTrail(p[i + 1])) return false;
    ++i;
  }
  return true;
}
