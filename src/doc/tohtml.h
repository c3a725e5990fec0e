// Styled message body to HTML: the message view's renderer.
//
// CreateHTMLDivFromDocEditData pairs the DocEdit reader (CDTQV) with the
// HTML writer (CSimpleHTMLDocTranslator) over a null document buffer: the
// reader walks the style runs over the body, the writer converts the text
// to UTF-8, escapes it, finds addresses in it and writes spans, divs,
// links, images and tables. The page that shows the fragment includes the
// style sheet of GetCSSForDocEditData.
//
// Body, style data and attachment names come from any sender: see
// htmlwriter.h and htmlsafe.h for what they can and cannot put into the
// page. The work is linear in the body and the style data, and the
// fragment is at most kOutputPerInputByte times their size (plus a floor).
//
// Ownership: the fragment is a new NUL-terminated block released with
// ZQDisposPtr. Thread safety: any thread; each call has its own translators.
#ifndef CLIB_DOC_TOHTML_H_
#define CLIB_DOC_TOHTML_H_

#include <cstddef>

#include "charset/charset.h"

constexpr size_t kOutputPerInputByte = 16;
constexpr size_t kOutputFloor = 1 << 20;

// `pDocEdit` may be null or `nDocEdit` 0: the body is then unstyled. A
// block the reader refuses leaves the body unstyled too. Null when the
// translators could not be set up (memory).
char* CreateHTMLDivFromDocEditData(const char* pBody, size_t nBody, tZQCharset srcCharset,
                                   const char* pDocEdit, size_t nDocEdit,
                                   const char* pAttachNamesAndMimeTypesList,
                                   const char* pParentMsgID);

// The same fragment with the URL detector fed one byte at a time: the
// plain form of the detector, which the run-wise form is checked against.
char* CreateHTMLDivFromDocEditDataEachByte(const char* pBody, size_t nBody, tZQCharset srcCharset,
                                           const char* pDocEdit, size_t nDocEdit,
                                           const char* pAttachNamesAndMimeTypesList,
                                           const char* pParentMsgID);

// The style sheet that defines the span classes of the fragment.
const char* GetCSSForDocEditData();

#endif  // CLIB_DOC_TOHTML_H_
