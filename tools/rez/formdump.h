// The rez tool's view of form resources: a property stream written back as
// the description statements that build it (`stream`, `object`, `prop`),
// so that `rez strings` shows a form readably and its output builds the
// same bytes again.
#ifndef CLIB_TOOLS_REZ_FORMDUMP_H_
#define CLIB_TOOLS_REZ_FORMDUMP_H_

#include <cstddef>
#include <string>

// The statements of the stream in [p, p + n), one a line, each line starting
// with `indent`; false, with nothing written, when the bytes are not a sound
// property stream.
bool DescribePropertyStream(const unsigned char* p, size_t n, const std::string& indent,
                            std::string* out);

// A one-line summary: the number of objects and the first title, as
// `form "TITLE", N objects`; false when the bytes are not a sound stream.
bool SummarisePropertyStream(const unsigned char* p, size_t n, std::string* out);

#endif  // CLIB_TOOLS_REZ_FORMDUMP_H_
