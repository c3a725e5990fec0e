// The translator base class: set-up, charsets and stored options.
#include "doc/doctrans.h"

#include <new>

// The line end is written only when the text write returns 0, and any other result is returned as
// it is. A CNULLDocBuf answers -1 to TextData, so TextLine on it returns -1 without trying the
// line end.
int CDocBuf::TextLine(const char* p, size_t n) {
  const int err = TextData(p, n);
  return err != 0 ? err : TextData("\r\n", 2);
}

// The set-up check comes first, so a translator that is already set up answers dtAlreadySetUp even
// when `out` is null. A null `out` leaves every field untouched. The callbacks may be null, and
// KeepGoing treats a null TaskCB as "continue".
int CDocTranslator::IInboundTranslator(CDocTranslator* out, tZQReportCB reportCB,
                                       tDocTransTaskCB taskCB, void* taskData) {
  if (OperatingMode != cdtUninitialized) return dtAlreadySetUp;
  if (out == nullptr) return dtBadArgs;
  pOBTrans = out;
  ReportCB = reportCB;
  TaskCB = taskCB;
  TaskCBData = taskData;
  OperatingMode = cdtInbound;
  return dtNoErr;
}

int CDocTranslator::IOutboundTranslator(CDocBuf* buf, tZQReportCB reportCB, tDocTransTaskCB taskCB,
                                        void* taskData) {
  if (OperatingMode != cdtUninitialized) return dtAlreadySetUp;
  if (buf == nullptr) return dtBadArgs;
  pDocBuf = buf;
  ReportCB = reportCB;
  TaskCB = taskCB;
  TaskCBData = taskData;
  OperatingMode = cdtOutbound;
  return dtNoErr;
}

// isMultibyte is recomputed from both charsets here and in DstCharSet, so the two setters can be
// called in either order.
void CDocTranslator::SrcCharSet(tZQCharset cs) {
  srcCharSet = cs;
  isMultibyte = IsMultiByte(srcCharSet) || IsMultiByte(dstCharSet);
}

void CDocTranslator::DstCharSet(tZQCharset cs) {
  dstCharSet = cs;
  isMultibyte = IsMultiByte(srcCharSet) || IsMultiByte(dstCharSet);
}

// The four arguments must be all given or all absent. For example, a non-null `text` with `nText`
// 0 answers dtBadArgs, while all four absent clear the suffix.
int CDocTranslator::SetSuffixBlock(const char* text, size_t nText, const char* docEdit,
                                   size_t nDocEdit, tZQCharset charset) {
  const bool any = text != nullptr || nText != 0 || docEdit != nullptr || nDocEdit != 0;
  const bool all = text != nullptr && nText != 0 && docEdit != nullptr && nDocEdit != 0;
  if (any && !all) return dtBadArgs;
  try {
    suffix.text.assign(all ? text : "", all ? nText : 0);
    suffix.docEdit.assign(all ? docEdit : "", all ? nDocEdit : 0);
  } catch (const std::bad_alloc&) {
    return dtMemFull;
  }
  suffix.charset = charset;
  suffix.given = all;
  suffix.sent = false;
  return dtNoErr;
}

void CDocTranslator::SetEscapeChars(const char* chars) {
  // A null pointer restores the default escape set. A longer string keeps only its first 64
  // characters.
  escapeChars = chars != nullptr ? std::string(chars).substr(0, 64) : std::string("\\'\"");
}
