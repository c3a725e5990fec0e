// Error texts and composed error messages.
#include "base/errtext.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "base/report.h"

namespace {

// Composes error messages from numeric codes. ZQErrorToString gets each code's text from a lookup
// function held in an atomic pointer. FormatWithText joins those texts, the caller's text and a
// bracketed code tag into one length-prefixed buffer capped at 255 characters. ReportV formats
// printf-style text and sends the composed message to the report channel. Until
// ZQSetErrorTextSource installs a lookup, every code yields empty text.
std::atomic<tZQErrorTextSource> gErrorTextSource{nullptr};

// Appends bytes to a length-prefixed string, stopping at 255 characters.
void Append(Str255 out, const char* text, size_t len) {
  // Room left before the 255-character cap; with 250 characters already held, appending 10 copies
  // only 5 and sets the length byte to 255.
  size_t room = 255 - out[0];
  if (len > room) len = room;
  std::memcpy(out + 1 + out[0], text, len);
  out[0] = static_cast<unsigned char>(out[0] + len);
}

void Append(Str255 out, const char* text) { Append(out, text, std::strlen(text)); }

void FormatWithText(Boolean Report, int AppError, int SubError, const char* text,
                    size_t textLen, Str255 pOutBuf) {
  const char* sep = Report ? " " : "\n\n";
  pOutBuf[0] = 0;
  for (int code : {AppError, SubError}) {
    if (code == 0) continue;
    Str255 codeText;
    ZQErrorToString(code, codeText);
    if (codeText[0] == 0) continue;  // no text: the bracketed codes stand alone
    Append(pOutBuf, reinterpret_cast<const char*>(codeText + 1), codeText[0]);
    Append(pOutBuf, sep);
  }
  if (textLen > 0) Append(pOutBuf, text, textLen);
  // With both codes zero there is no bracket tag, so the text ends the message with no trailing
  // separator.
  if (AppError == 0 && SubError == 0) return;
  // A separator goes before the tag only when text came before it; codes that had text already
  // wrote their own trailing separator.
  if (textLen > 0) Append(pOutBuf, sep);
  char codes[32];
  if (AppError != 0 && SubError != 0)
    std::snprintf(codes, sizeof codes, "[%d:%d]", AppError, SubError);
  else
    std::snprintf(codes, sizeof codes, "[%d]", AppError != 0 ? AppError : SubError);
  Append(pOutBuf, codes);
}

void ReportV(Boolean Report, int AppCode, int SubError, const char* format, va_list args) {
  char text[256];
  int n = format != nullptr ? std::vsnprintf(text, sizeof text, format, args) : 0;
  if (n < 0) n = 0;
  Str255 message;
  FormatWithText(Report, AppCode, SubError, text, std::strlen(text), message);
  // The composed message has no terminating zero, so its length byte bounds how many characters
  // are printed.
  ZQTaskReport_("%.*s", int(message[0]), reinterpret_cast<const char*>(message + 1));
}

}  // namespace

void ZQSetErrorTextSource(tZQErrorTextSource source) { gErrorTextSource.store(source); }

void ZQErrorToString(int ErrorCode, Str255 pErrStr) {
  pErrStr[0] = 0;
  tZQErrorTextSource source = gErrorTextSource.load();
  if (source == nullptr || ErrorCode <= 0) return;
  // Code 1203 asks for list 120, entry 3; a false return clears anything the lookup may already
  // have written.
  if (!source((ErrorCode / 100) * 10, ErrorCode % 100, pErrStr)) pErrStr[0] = 0;
}

void ZQFormatErrStr(Boolean Report, int AppError, int SubError, const char* CString,
                    Str255 pOutBuf) {
  FormatWithText(Report, AppError, SubError, CString != nullptr ? CString : "",
                 CString != nullptr ? std::strlen(CString) : 0, pOutBuf);
}

void ZQFormatErrStr(Boolean Report, int AppError, int SubError, const unsigned char* PString,
                    Str255 pOutBuf) {
  FormatWithText(Report, AppError, SubError,
                 PString != nullptr ? reinterpret_cast<const char*>(PString + 1) : "",
                 PString != nullptr ? PString[0] : 0, pOutBuf);
}

void ZQReport(int AppCode, int SubError, const char* format, ...) {
  va_list args;
  va_start(args, format);
  ReportV(1, AppCode, SubError, format, args);
  va_end(args);
}

void ZQErrorDialog(int AppCode, int SubError, const char* format, ...) {
  va_list args;
  va_start(args, format);
  ReportV(0, AppCode, SubError, format, args);
  va_end(args);
}
