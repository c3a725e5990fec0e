// The URL detector's state machine. Each state names what has been
// collected so far:
//   eStartScheme   letters, digits, "+-." that may be a scheme or a host
//   eEndScheme     a scheme and its ':'
//   eStartURL1/2   the first and second '/' of "//"
//   eCollectHost   the host after "//";  eCollectURL the rest of a URL
//   eEndHost       a known host prefix and its '.' ("www.")
//   eStartQuote    a quoted local part ("a b"@...)
//   eStartMailAddr a local part;  eEndLocal spaces after it (not inClient)
//   eStartDomain   the '@';  eCollectDomain / eCollectDomainIP the domain
// A byte that a state does not take ends the candidate: it is judged
// (HandleURL) and the byte is then read as in eInitial.
#include "doc/urldetect.h"

#include <cstring>
#include <string>

#include "charset/zqtrans.h"

namespace {

enum : uint8_t {
  kScheme = 1,      // letters, digits, "+-."
  kX = 2,           // x-characters
  kURL = 4,         // URL characters
  kNews = 8,        // letters, digits, ".-"
  kDomain = 16,     // letters, digits, ".-_"
  kBracket = 32,    // "()[]{}"
  kAlnum = 64,      // letters and digits
  kMailSpecial = 128,  // " ()<>@,;:\".[]" : not in an unquoted local part
};

struct Classes {
  uint8_t bits[256] = {};
  Classes() {
    auto add = [this](const char* set, uint8_t bit) {
      for (const char* p = set; *p; ++p) bits[uint8_t(*p)] |= bit;
    };
    const char* alnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    add(alnum, kScheme | kX | kURL | kNews | kDomain | kAlnum);
    add("+-.", kScheme);
    add("$-_.+!*'(),;/?:@&=%", kX | kURL);
    add("{}|\\^~[]`#", kURL);
    add(".-", kNews);
    add(".-_", kDomain);
    add("()[]{}", kBracket);
    add(" ()<>@,;:\\\".[]", kMailSpecial);
  }
};
const Classes kClasses;

inline bool Is(unsigned char ch, uint8_t bit) { return (kClasses.bits[ch] & bit) != 0; }
// Not a control byte; bytes of 128 and more count as control bytes (the
// classes test a signed char).
inline bool IsMailLocal(unsigned char ch, bool quoted) {
  if (ch < 32 || ch >= 127) return false;
  return quoted || !Is(ch, kMailSpecial);
}
inline bool IsPunctuation(char ch) { return ch == ',' || ch == ';' || ch == ':' || ch == '?'; }
inline bool IsTrailByte(unsigned char ch) { return ch > 31; }
inline unsigned char Matching(unsigned char open) {
  switch (open) {
    case '(': return ')';
    case '[': return ']';
    case '{': return '}';
    default: return 0;
  }
}
inline char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

}  // namespace

// Kinds of bytes for Input(p, n), by charset and client setting.
enum : uint8_t {
  // In eInitial (no pending trail byte) only passed on: no lead byte, no
  // scheme or unquoted local character, no double quote.
  kPass = 1,
  // Ends a candidate of word bytes that started in eInitial, which is then
  // rejected, and is passed on after it: a kPass byte that eStartScheme
  // does not take ("@" and ":" it takes, a space unless inClient).
  kWordEnd = 2,
  kLead = 4,
  // Letters, digits, "+-": eStartScheme collects them without a change.
  kWordByte = 8,
  // Letters and digits: collected without a change in eCollectHost,
  // eCollectURL, eStartMailAddr and eCollectDomain.
  kAlnumByte = 16,
};

CURLDetector::CURLDetector(tURLDetectorMode m, int client) : mode(m), inClient(client) {
  URLbuf[0] = 0;
  ComputeByteKinds();
}

void CURLDetector::ComputeByteKinds() {
  for (int c = 0; c < 256; ++c) {
    const unsigned char ch = static_cast<unsigned char>(c);
    uint8_t kind = 0;
    if (IsLeadByte(ch)) {
      kind = kLead;
    } else {
      if (!Is(ch, kScheme) && !IsMailLocal(ch, false) && ch != '"') {
        kind |= kPass;
        if (ch != '@' && ch != ':' && (ch != ' ' || inClient)) kind |= kWordEnd;
      }
      if (Is(ch, kScheme) && ch != '.') kind |= kWordByte;
      if (Is(ch, kAlnum)) kind |= kAlnumByte;
    }
    byteKind[c] = kind;
  }
}

void CURLDetector::SetCharset(tZQCharset cs) {
  charset = cs;
  lb1lo = lb1hi = lb2lo = lb2hi = 0;
  switch (cs) {
    case 932: case 10001:
      lb1lo = 129; lb1hi = 159; lb2lo = 224; lb2hi = 239;
      break;
    case 936: case 949: case 10003: case 10025: case 20001:
      lb1lo = 142; lb1hi = 0; lb2lo = 161; lb2hi = 254;
      break;
    case 950: case 10002:
      lb1lo = 161; lb1hi = 254;
      break;
    case 20014:
      lb1lo = 129; lb1hi = 254;
      break;
    default:
      break;
  }
  ComputeByteKinds();
}

bool CURLDetector::IsLeadByte(unsigned char ch) const {
  if (ch == 0 || lb1lo == 0) return false;
  if (lb1hi == 0 ? ch == lb1lo : (ch >= lb1lo && ch <= lb1hi)) return true;
  return lb2lo != 0 && ch >= lb2lo && ch <= lb2hi;
}

void CURLDetector::Input(const unsigned char* p, size_t n) {
  if (p == nullptr) {
    HandleURL();
    offset = 0;
    lastCh = 0;
    pendingTrail = false;
    return;
  }
  if (mode == eudDetection || !bReportStates)
    InputRuns(p, n);
  else
    InputEachByte(p, n);
}

void CURLDetector::InputEachByte(const unsigned char* p, size_t n) {
  if (p == nullptr) return Input(nullptr, 0);
  for (size_t i = 0; i < n; ++i) Input(p[i]);
}

// What Step would do, in runs. Bytes passed on in eInitial are held back
// (p[pass, i)) and handed over in one call before the next notification;
// nothing else is notified while they wait, so the order is kept. A
// candidate's state is never left in the fast forms below: a byte that
// may change it goes through Step.
void CURLDetector::InputRuns(const unsigned char* p, size_t n) {
  const bool stream = mode == eudStream;
  size_t pass = 0;
  size_t i = 0;
  while (i < n) {
    const unsigned char ch = p[i];
    const uint8_t kind = byteKind[ch];
    if (state == eInitial && !pendingTrail) {
      size_t j = i;
      if (kind & kPass) {
        j = i + 1;
        while (j < n && (byteKind[p[j]] & kPass)) ++j;
      } else if (kind & kWordByte) {
        // A word that the byte after it rejects: the word and that byte
        // are passed on, whatever the word's length (a full candidate is
        // rejected too, and the rest of the word starts another).
        size_t k = i + 1;
        while (k < n && (byteKind[p[k]] & kWordByte)) ++k;
        if (k < n && (byteKind[p[k]] & kWordEnd)) j = k + 1;
      } else if ((kind & kLead) && i + 1 < n && IsTrailByte(p[i + 1])) {
        j = i + 2;  // a two-byte character
      }
      if (j > i) {
        offset += j - i;
        lastCh = p[j - 1];
        i = j;
        continue;
      }
    } else if (escapeNextChar == 0 && !pendingTrail && len < kURLCandidateMax) {
      uint8_t want = 0;
      if (state == eStartScheme)
        want = kWordByte;
      else if (state == eCollectHost || state == eCollectURL || state == eStartMailAddr ||
               state == eCollectDomain)
        want = kAlnumByte;
      if (kind & want) {
        const size_t room = kURLCandidateMax - len;
        size_t j = i + 1;
        while (j < n && j - i < room && (byteKind[p[j]] & want)) ++j;
        std::memcpy(URLbuf + len, p + i, j - i);
        len += j - i;
        offset += j - i;
        lastCh = p[j - 1];
        i = j;
        pass = i;
        continue;
      }
    }
    if (stream && i > pass) HandleChars(reinterpret_cast<const char*>(p + pass), i - pass);
    Step(ch);
    lastCh = ch;
    ++offset;
    pass = ++i;
  }
  if (stream && i > pass) HandleChars(reinterpret_cast<const char*>(p + pass), i - pass);
}

void CURLDetector::Input(unsigned char ch) {
  if (mode == eudStream && bReportStates) CurrentState(state);
  Step(ch);
  lastCh = ch;
  ++offset;
}

void CURLDetector::Reset() {
  len = 0;
  state = eInitial;
  inQuote = 0;
  escapeNextChar = 0;
  dots = 0;
  bFullyQualifiedURL = false;
  matchingDelim = 0;
  schemeLen = 0;
  pendingTrail = false;
}

void CURLDetector::End(unsigned char ch) {
  HandleURL();
  Initial(ch);
}

bool CURLDetector::CollectTwoByte(unsigned char ch) {
  if (pendingTrail) {
    // The second byte of a two-byte character, even an '@'.
    pendingTrail = false;
    if (IsTrailByte(ch)) {
      Collect(ch);
      return true;
    }
  }
  if (!IsLeadByte(ch)) return false;
  pendingTrail = true;
  Collect(ch);
  return true;
}

void CURLDetector::CollectDotted(unsigned char ch) {
  if (ch == '.') {
    if (len > 0 && URLbuf[len - 1] == '.') return End(ch);
    ++dots;
  }
  Collect(ch);
}

// The candidate so far (without an opening quote) is a known host prefix.
bool CURLDetector::HostPrefix() const {
  static const char* const kPrefixes[] = {"qv", "www", "ftp", "www2", "www3", "news", "nntp"};
  size_t start = (len > 0 && URLbuf[0] == '"') ? 1 : 0;
  const size_t n = len - start;
  for (const char* prefix : kPrefixes) {
    if (std::strlen(prefix) != n) continue;
    size_t i = 0;
    while (i < n && Lower(URLbuf[start + i]) == prefix[i]) ++i;
    if (i == n) return true;
  }
  return false;
}

// The scheme before the colon ends in `word` (compared without case).
bool CURLDetector::SchemeEndsWith(const char* word) const {
  const size_t n = std::strlen(word);
  if (schemeLen < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (Lower(URLbuf[schemeLen - n + i]) != word[i]) return false;
  return true;
}

void CURLDetector::Initial(unsigned char ch) {
  if (pendingTrail) {
    pendingTrail = false;
    if (IsTrailByte(ch)) {
      if (mode == eudStream) HandleChar(ch);
      return;
    }
  }
  if (IsLeadByte(ch)) {
    pendingTrail = true;
    if (mode == eudStream) HandleChar(ch);
  } else if (Is(ch, kScheme)) {
    matchingDelim = Matching(lastCh);
    Collect(ch);
    state = eStartScheme;
  } else if (IsMailLocal(ch, false)) {  // never a space: that is a special
    Collect(ch);
    state = eStartMailAddr;
  } else if (ch == '"') {
    inQuote = !inQuote;
    Collect(ch);
    if (inQuote) state = eStartQuote;
  } else if (mode == eudStream) {
    HandleURL();
    HandleChar(ch);
  }
}

void CURLDetector::Step(unsigned char ch) {
  if (state == eInitial) return Initial(ch);
  if (len >= kURLCandidateMax) return End(ch);
  // A backslash escapes the next byte in every state that takes one, but
  // never a NUL: addresses are handed over as NUL-terminated texts.
  if (escapeNextChar != 0 && ch == '\0') return End(ch);

  switch (state) {
    case eInitial:
      break;

    case eStartQuote:
      if (escapeNextChar) {
        escapeNextChar = 0;
      } else if (ch == '\\' && inQuote) {
        escapeNextChar = 1;
      } else if (ch == '"') {
        inQuote = !inQuote;
      } else if (inQuote) {
        if (!Is(ch, kScheme) && !IsMailLocal(ch, true)) return End(ch);
      } else if (ch == '@') {
        state = eStartDomain;
      } else if (ch == ':') {
        schemeLen = len;
        state = eEndScheme;
      } else if (ch == '.') {
        if (!HostPrefix()) return End(ch);
        state = eEndHost;
        ++dots;
      } else if (ch == ' ') {
        if (inClient) return End(ch);
      } else if (!IsMailLocal(ch, false)) {
        return End(ch);
      }
      Collect(ch);
      if (len >= kURLCandidateMax) HandleURL();
      return;

    case eStartScheme:
      if (IsLeadByte(ch)) return End(ch);
      if (ch == ':') {
        schemeLen = len;
        Collect(ch);
        state = eEndScheme;
      } else if (ch == '.') {
        if (HostPrefix()) {
          state = eEndHost;
          ++dots;
        } else {
          state = eStartMailAddr;
        }
        Collect(ch);
      } else if (Is(ch, kScheme)) {
        Collect(ch);
      } else if (IsMailLocal(ch, false)) {
        Collect(ch);
        state = eStartMailAddr;
      } else if (ch == '@') {
        Collect(ch);
        state = eStartDomain;
      } else if (ch == ' ') {
        if (inClient) return End(ch);
        Collect(ch);
        state = eEndLocal;
      } else if (ch == '"' && !inQuote && (lastCh == ' ' || lastCh == '.')) {
        inQuote = 1;
        Collect(ch);
        state = eStartQuote;
      } else {
        return End(ch);
      }
      return;

    case eEndScheme:
      if (ch == '/') {
        Collect(ch);
        state = eStartURL1;
      } else if (SchemeEndsWith("mailto") && ch == '"') {
        HandleURL();  // "mailto:" itself is no address: passed on as text
        inQuote = !inQuote;
        Collect(ch);
        state = eStartMailAddr;
      } else if (SchemeEndsWith("mailto") && Is(ch, kX)) {
        Collect(ch);
        state = eCollectURL;
      } else if (SchemeEndsWith("news") && Is(ch, kNews)) {
        Collect(ch);
        state = eCollectURL;
      } else {
        return End(ch);
      }
      return;

    case eStartURL1:
      if (ch != '/') return End(ch);
      Collect(ch);
      bFullyQualifiedURL = true;
      state = eStartURL2;
      return;

    case eStartURL2:
      if (!Is(ch, kX)) return End(ch);
      Collect(ch);
      state = eCollectHost;
      return;

    case eCollectHost:
    case eCollectURL: {
      const uint8_t cls = state == eCollectHost ? kX : kURL;
      if (escapeNextChar) {
        escapeNextChar = 0;
        return CollectDotted(ch);
      }
      if (ch == '\\' && inQuote) {
        escapeNextChar = 1;
        return Collect(ch);
      }
      if (state == eCollectHost && ch == '/') {
        Collect(ch);
        state = eCollectURL;
        return;
      }
      if ((matchingDelim != 0 && ch == matchingDelim) || !Is(ch, cls) ||
          (matchingDelim == 0 && Is(ch, kBracket)))
        return End(ch);
      return CollectDotted(ch);
    }

    case eStartMailAddr:
      if (escapeNextChar) {
        escapeNextChar = 0;
        return CollectDotted(ch);
      }
      if (ch == '\\' && inQuote) {
        escapeNextChar = 1;
        return Collect(ch);
      }
      if (CollectTwoByte(ch)) return;
      if (ch == '@') {
        Collect(ch);
        if (!inQuote) state = eStartDomain;
      } else if (ch == '"') {
        if (!inQuote) return End(ch);
        inQuote = 0;
        Collect(ch);
      } else if (ch == ' ' && !inQuote) {
        if (inClient) return End(ch);
        Collect(ch);
        state = eEndLocal;
      } else if (IsMailLocal(ch, inQuote != 0) || ch == '.') {
        Collect(ch);
      } else {
        return End(ch);
      }
      return;

    case eEndLocal:
      if (CollectTwoByte(ch)) return;
      if (ch == ' ') {
        if (inClient) return End(ch);
        return Collect(ch);
      }
      if (ch == '@') {
        Collect(ch);
        state = eStartDomain;
        return;
      }
      return End(ch);

    case eStartDomain:
      if (ch == ' ') {
        if (inClient) return End(ch);
        return Collect(ch);
      }
      if (ch == '[') {
        Collect(ch);
        state = eCollectDomainIP;
        return;
      }
      if (Is(ch, kDomain)) {
        state = eCollectDomain;
        return CollectDotted(ch);
      }
      return End(ch);

    case eCollectDomain:
      if (Is(ch, kDomain) && ch != matchingDelim) return CollectDotted(ch);
      return End(ch);

    case eCollectDomainIP:
      if ((ch >= '0' && ch <= '9') || ch == '.' || ch == ']') return CollectDotted(ch);
      return End(ch);

    case eEndHost:
      if (!Is(ch, kAlnum)) return End(ch);
      Collect(ch);
      state = eCollectURL;
      return;
  }
}

void CURLDetector::Reject() {
  if (mode == eudStream) {
    HandleChars(URLbuf, len);
    if (bReportStates) CurrentState(eInitial);
  }
  Reset();
}

void CURLDetector::HandleURL() {
  if (len == 0) {
    Reset();
    return;
  }
  const bool isURL = state == eCollectHost || state == eCollectURL;
  const bool isMail = state == eCollectDomain ||
                      (state == eCollectDomainIP && URLbuf[len - 1] == ']' && dots == 3);
  if (!isURL && !isMail) return Reject();

  size_t n = len;
  size_t trail = 0;  // dropped bytes at the end, passed on after the address
  size_t start = 0;  // an opening quote given back
  if (isURL) {
    if (URLbuf[n - 1] == '.') {
      if (dots == 1 && !bFullyQualifiedURL) return Reject();
      --n;
      ++trail;
      --dots;
    }
    if (dots == 0 && !bFullyQualifiedURL) return Reject();
    if (n > 0 && IsPunctuation(URLbuf[n - 1])) {
      --n;
      ++trail;
    }
    if (inQuote && URLbuf[0] == '"') start = 1;
  } else {
    if (n > kMailAddrMax) {
      trail = n - kMailAddrMax;  // the rest is passed on as text
      n = kMailAddrMax;
    } else if (URLbuf[n - 1] == '.') {
      if (dots == 1) return Reject();
      --n;
      ++trail;
      --dots;
    }
    if (dots == 0) return Reject();
    if (n > 0 && IsPunctuation(URLbuf[n - 1])) {
      --n;
      ++trail;
    }
  }
  if (n <= start) return Reject();

  // Copy out the text and the bytes to pass on: a notification may
  // reenter nothing here, but the buffer is ours to reset afterwards.
  std::string tail(URLbuf + n, trail);
  char text[kURLCandidateMax + 1];
  std::memcpy(text, URLbuf + start, n - start);
  text[n - start] = 0;
  const size_t at = offset - len + start;
  if (start == 1 && mode == eudStream) HandleChar('"');
  Reset();
  if (isURL) {
    DetectedURLAt(at, n - start);
    DetectedURL(text);
  } else {
    DetectedMailtoAt(at, n - start);
    DetectedMailto(text);
  }
  if (mode == eudStream) {
    if (bReportStates) CurrentState(eInitial);
    for (char c : tail) HandleChar(static_cast<unsigned char>(c));
  }
}

const char kURIUnsafeDefault[] = "<>\"#%{}|\\^~[]()'`+";

size_t EncodeURI(const char* uri, char* out, size_t maxLen, const char* unsafe, tZQCharset srcCS) {
  if (out == nullptr || maxLen == 0) return 0;
  out[0] = 0;
  if (uri == nullptr) return 0;
  if (unsafe == nullptr) unsafe = kURIUnsafeDefault;
  size_t n = 0;
  while (n < 1023 && uri[n] != 0) ++n;
  std::string text(uri, n);  // our own copy
  if (srcCS != ZQUTF8Charset && srcCS != ZQUnknownCharset) {
    std::string utf8;
    if (ZQTranslateAll(text.data(), text.size(), srcCS, ZQUTF8Charset, lNoTranslate, &utf8))
      text.swap(utf8);
  }
  static const char kHex[] = "0123456789ABCDEF";
  size_t o = 0;
  for (unsigned char c : text) {
    if (o + 1 >= maxLen) break;
    if (c == 0) break;
    const bool escape =
        c != '~' && (c <= 30 || c == ' ' || c >= 127 || std::strchr(unsafe, c) != nullptr);
    if (!escape) {
      out[o++] = char(c);
    } else if (o + 3 < maxLen) {
      out[o++] = '%';
      out[o++] = kHex[c >> 4];
      out[o++] = kHex[c & 15];
    }
  }
  out[o] = 0;
  return o;
}
