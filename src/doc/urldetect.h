// CURLDetector: finds web and mail addresses in plain text, one byte at a
// time, and EncodeURI, the percent-encoding of the links it makes.
//
// Recognised: a scheme name and a colon followed by "//" and a host, or the
// news and mailto schemes; host names that start with a known prefix ("www"
// and a dot, ...); mail addresses (a local part, "@" and a domain, including
// quoted local parts and literal IP domains). In a quoted part a backslash
// escapes the next byte, except a NUL: addresses are handed over as
// NUL-terminated texts, so a NUL always ends a candidate. A candidate holds
// at most kURLCandidateMax bytes.
//
// Two modes. eudDetection reports where addresses are (DetectedURLAt,
// DetectedURL, DetectedMailtoAt, DetectedMailto). eudStream is a filter: in
// input order, every byte that is not part of an accepted address goes to
// HandleChar and each address to the Detected... notifications; the owner
// derives and overrides them.
//
// Every input byte is looked at a bounded number of times: a candidate is
// judged once, when it ends, and its bytes are then passed on without being
// scanned again, so detection is linear in the input whatever the text.
//
// Input(p, n) takes the text in runs where it can: bytes that cannot start
// a candidate and words that a following byte rejects are passed on in one
// HandleChars call, and letters and digits inside a candidate are collected
// in one copy; every other byte goes through the state machine. The
// decisions are those of feeding the bytes one at a time (InputEachByte),
// which stays as the plain form to check the fast one against.
//
// Thread safety: a detector belongs to one thread. EncodeURI may run on any
// thread.
#ifndef CLIB_DOC_URLDETECT_H_
#define CLIB_DOC_URLDETECT_H_

#include <cstddef>
#include <cstdint>

#include "charset/charset.h"

enum tURLDetectorMode : int { eudDetection = 0, eudStream = 1 };

enum tURLState : int {
  eInitial = 0,
  eStartQuote = 1,
  eStartScheme = 2,
  eEndScheme = 3,
  eStartURL1 = 4,
  eStartURL2 = 5,
  eCollectHost = 6,
  eCollectURL = 7,
  eStartMailAddr = 8,
  eEndLocal = 9,
  eStartDomain = 10,
  eCollectDomain = 11,
  eCollectDomainIP = 12,
  eEndHost = 13,
};

constexpr size_t kURLCandidateMax = 1024;
// A mail address longer than this is cut to it.
constexpr size_t kMailAddrMax = 256;

class CURLDetector {
 public:
  CURLDetector(tURLDetectorMode mode, int inClient);
  virtual ~CURLDetector() = default;

  // The charset of the text decides which bytes lead two-byte characters.
  virtual void SetCharset(tZQCharset cs);
  virtual void HandleChar(unsigned char) {}
  // Several ordinary bytes at once (a rejected candidate); HandleChar for
  // each unless overridden.
  virtual void HandleChars(const char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) HandleChar(static_cast<unsigned char>(p[i]));
  }
  virtual void DetectedURL(char*) {}
  virtual void DetectedURLAt(size_t, size_t) {}
  virtual void DetectedMailto(char*) {}
  virtual void DetectedMailtoAt(size_t, size_t) {}
  virtual void CurrentState(tURLState) {}

  // Feeds `n` bytes. Input(nullptr, 0) ends the text: the pending
  // candidate is judged and the offset returns to 0.
  void Input(const unsigned char* p, size_t n);
  void Input(unsigned char ch);
  // The same as Input(p, n), one byte at a time through the state machine.
  void InputEachByte(const unsigned char* p, size_t n);

  tZQCharset Charset() const { return charset; }

 protected:
  // Whether stream mode calls CurrentState (before each byte and after each
  // candidate); an owner that does not follow the states turns it off to
  // save the calls, and lets Input(p, n) pass text on in runs.
  bool bReportStates = true;

 private:
  void Step(unsigned char ch);
  // Input(p, n) in runs (stream mode without states, or detection mode).
  void InputRuns(const unsigned char* p, size_t n);
  void ComputeByteKinds();
  void Initial(unsigned char ch);
  void End(unsigned char ch);
  void Collect(unsigned char ch) { URLbuf[len++] = char(ch); }
  // Collects a byte of a two-byte character of the local part (a lead, or
  // the trail after one) whole; false when `ch` is neither.
  bool CollectTwoByte(unsigned char ch);
  // The dot rule: a '.' right after a '.' ends the candidate; otherwise a
  // '.' counts in `dots`.
  void CollectDotted(unsigned char ch);
  void HandleURL();
  void Reject();
  void Reset();
  bool IsLeadByte(unsigned char ch) const;
  bool HostPrefix() const;
  bool SchemeEndsWith(const char* word) const;

  char URLbuf[kURLCandidateMax + 1];
  size_t len = 0;
  tURLDetectorMode mode;
  tURLState state = eInitial;
  tZQCharset charset = ZQMacRomanCharset;
  int inQuote = 0;
  int inClient;
  int escapeNextChar = 0;
  int dots = 0;
  bool bFullyQualifiedURL = false;
  bool pendingTrail = false;  // the previous byte led a two-byte character
  unsigned char lastCh = 0;
  unsigned char matchingDelim = 0;
  size_t schemeLen = 0;  // candidate bytes before the scheme's colon
  size_t offset = 0;
  uint8_t lb1lo = 0, lb1hi = 0, lb2lo = 0, lb2hi = 0;
  // Per byte, for the charset and client setting: kind bits of the runs
  // (urldetect.cc).
  uint8_t byteKind[256];
};

// The default unsafe set of EncodeURI.
extern const char kURIUnsafeDefault[];

// Percent-encodes at most the first 1023 bytes of `uri` into `out` (room
// for maxLen bytes, maxLen >= 1), converted to UTF-8 first unless `srcCS`
// is UTF-8 or 20000. "~" is copied; bytes 1-30, space, 127, bytes of 128 or
// more and the bytes of `unsafe` (kURIUnsafeDefault when null) become "%XX"
// when the three characters fit and are dropped otherwise; other bytes are
// copied. The output always ends with a NUL. Returns its length.
size_t EncodeURI(const char* uri, char* out, size_t maxLen, const char* unsafe, tZQCharset srcCS);

#endif  // CLIB_DOC_URLDETECT_H_
