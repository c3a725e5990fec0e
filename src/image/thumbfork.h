// Thumbnails packed in resource forks: an image file in, the complete
// bytes of a new resource fork out, holding the thumbnail as its only
// resource:
//
//   TYPE    'JPEG' (4A 50 45 47)
//   ID      32765
//   NAME    empty (a name entry of one length byte 0)
//   DATA    the JPEG, quality 50, centre-cropped to the requested proportions
//
// The fork is built by a CRezFmt in a memory file and committed there.
// Every call builds its own bitmap, memory file and resource file.
#ifndef CLIB_IMAGE_THUMBFORK_H_
#define CLIB_IMAGE_THUMBFORK_H_

#include <cstddef>
#include <cstdint>

#include "base/zqmemory.h"

class CRezFmt;

constexpr uint32_t kThumbnailRezType = 0x4A504547;  // 'JPEG'
constexpr int kThumbnailRezID = 32765;

// The fork's bytes in a ZQNewPtr block, its length in *pIOLen (the
// image's length on entry). Null, with *pIOLen 0, on any failure.
unsigned char* CreateThumbnailInRezFork(long dstWidth, long dstHeight, const void* pImage,
                                        size_t* pIOLen, long MaxBytes);

// The fork in a handle (0 on failure). *phMemFileHandle is taken over by
// the memory file; `pMemRezFmt` (or a local CRezFmt when null) writes the
// fork; `bExistingResFork` adds the thumbnail to the fork the handle holds.
ZQHandle MakeThumbnailInRezForkPriv(long dstWidth, long dstHeight, const void* pImage,
                                    uint32_t len, ZQHandle* phMemFileHandle, long MaxBytes,
                                    CRezFmt* pMemRezFmt, bool bExistingResFork);

// The JPEG DCT scale (1, 2, 4 or 8) that the opt-in shrink-on-load mode
// would decode a width x height source at for a dstWidth x dstHeight
// thumbnail: the largest that keeps the centred crop at least twice the
// target in both directions.
int ThumbnailDCTScaleDenom(int width, int height, int dstWidth, int dstHeight);

#endif  // CLIB_IMAGE_THUMBFORK_H_
