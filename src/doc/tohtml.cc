/*
 * Builds the HTML fragment for a message body by chaining three objects: the reader feeds the
 * writer, the writer fills a buffer, and TakeOutput hands back what was written. Both public entry
 * points share one routine and differ only in whether the writer's detector is fed byte by byte.
 * The style sheet is a fixed string returned as it is.
 */
#include "doc/tohtml.h"

#include <cstdint>

#include "doc/dtqv.h"
#include "doc/htmlwriter.h"

namespace {

const char kQVStyleCSS[] =
    "<style type='text/css'>.qvsQ{background: #CCCCCC;} .qvsB{font-weight:bold} "
    ".qvsI{font-style:italic} .qvsST{text-decoration:line-through} "
    ".qvsU{text-decoration:underline} .qvsSTU{text-decoration:line-through underline}</style>";

// Caps the writer's output at kOutputPerInputByte bytes per input byte plus kOutputFloor, and
// gives SIZE_MAX instead of wrapping. For example, 1000 body bytes and 24 style bytes give 1024 *
// 16 + 1048576 = 1064960. Halving each input keeps their sum from overflowing.
size_t OutputLimit(size_t nBody, size_t nDocEdit) {
  if (nBody > SIZE_MAX / 2 || nDocEdit > SIZE_MAX / 2) return SIZE_MAX;
  const size_t in = nBody + nDocEdit;
  // This check keeps both the product and the added floor at or below SIZE_MAX.
  if (in > (SIZE_MAX - kOutputFloor) / kOutputPerInputByte) return SIZE_MAX;
  return in * kOutputPerInputByte + kOutputFloor;
}

char* Create(const char* pBody, size_t nBody, tZQCharset srcCharset, const char* pDocEdit,
             size_t nDocEdit, const char* pAttachNamesAndMimeTypesList,
             const char* pParentMsgID, bool eachByte) {
  if (pBody == nullptr) nBody = 0;
  CNULLDocBuf buffer;
  CDTQV reader;
  CSimpleHTMLDocTranslator writer(nBody, srcCharset, pAttachNamesAndMimeTypesList, pParentMsgID,
                                  OutputLimit(nBody, nDocEdit));
  writer.FeedEachByte(eachByte);
  // The writer is attached to the buffer before the reader is attached to the writer. A failure at
  // either step returns null before any data is fed.
  if (writer.IOutboundTranslator(&buffer, nullptr, nullptr, nullptr) != dtNoErr) return nullptr;
  if (reader.IInboundTranslator(&writer, nullptr, nullptr, nullptr) != dtNoErr) return nullptr;
  reader.SrcCharSet(srcCharset);
  writer.SrcCharSet(srcCharset);
  reader.DstCharSet(ZQUTF8Charset);
  writer.DstCharSet(ZQUTF8Charset);
  if (pDocEdit != nullptr && nDocEdit != 0) reader.DocEditData(pDocEdit, nDocEdit);
  reader.DocEditData(nullptr, 0);
  reader.BodyData(pBody, nBody);
  reader.BodyData(nullptr, 0);
  return writer.TakeOutput();
}

}  // namespace

const char* GetCSSForDocEditData() { return kQVStyleCSS; }

char* CreateHTMLDivFromDocEditData(const char* pBody, size_t nBody, tZQCharset srcCharset,
                                   const char* pDocEdit, size_t nDocEdit,
                                   const char* pAttachNamesAndMimeTypesList,
                                   const char* pParentMsgID) {
  return Create(pBody, nBody, srcCharset, pDocEdit, nDocEdit, pAttachNamesAndMimeTypesList,
                pParentMsgID, false);
}

char* CreateHTMLDivFromDocEditDataEachByte(const char* pBody, size_t nBody, tZQCharset srcCharset,
                                           const char* pDocEdit, size_t nDocEdit,
                                           const char* pAttachNamesAndMimeTypesList,
                                           const char* pParentMsgID) {
  return Create(pBody, nBody, srcCharset, pDocEdit, nDocEdit, pAttachNamesAndMimeTypesList,
                pParentMsgID, true);
}
