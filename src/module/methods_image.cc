// The image methods: MakeThumbnailResFork, CreateScaledImage and
// CreateCroppedImage. The image travels as a byte string ("s#"); a result
// is returned only for a non-null block of non-zero length, which is then
// released with ZQDisposPtr. Everything else answers the fallback (None).
//
// The cores run without the interpreter's lock (glue::Unlocked): decoding,
// scaling and encoding touch no Python object and no shared state but the
// process heap (locked) and the settings (read from the snapshot); the GIF
// decoder keeps its state per call. The image is read from StableBytes.
#include <Python.h>  // first, as the interpreter's headers require

#include "base/zqmemory.h"
#include "image/scaled.h"
#include "image/thumbfork.h"
#include "module/methods.h"
#include "module/pyglue.h"

namespace {

PyObject* Result(unsigned char* block, size_t len) {
  PyObject* result = nullptr;
  if (block != nullptr && len > 0)
    result = glue::NewBytes(block, Py_ssize_t(len));
  ZQDisposPtr(block);
  return result != nullptr ? result : glue::Fail();
}

// The two methods that take (image, dstWidth, dstHeight, maxBytes).
typedef unsigned char* (*tSizedImageCall)(long, long, const void*, size_t*, long);

template <tSizedImageCall Make>
PyObject* SizedImage(PyObject* args) {
  const char* image = nullptr;
  Py_ssize_t length = 0;
  long width = 0, height = 0, maxBytes = 0;
  if (!glue::Parse(args, "s#lll", &image, &length, &width, &height, &maxBytes)) return glue::Fail();
  const glue::StableBytes bytes(PyTuple_GET_ITEM(args, 0), image, length);
  size_t len = size_t(bytes.size());
  unsigned char* block = nullptr;
  {
    const glue::Unlocked unlocked;
    block = Make(width, height, bytes.data(), &len, maxBytes);
  }
  return Result(block, len);
}

}  // namespace

PyObject* Method_MakeThumbnailResFork(PyObject*, PyObject* args) {
  return SizedImage<CreateThumbnailInRezFork>(args);
}

PyObject* Method_CreateScaledImage(PyObject*, PyObject* args) {
  return SizedImage<CreateScaledImage>(args);
}

PyObject* Method_CreateCroppedImage(PyObject*, PyObject* args) {
  const char* image = nullptr;
  Py_ssize_t length = 0;
  long left = 0, top = 0, right = 0, bottom = 0, maxBytes = 0;
  if (!glue::Parse(args, "s#lllll", &image, &length, &left, &top, &right, &bottom, &maxBytes))
    return glue::Fail();
  const glue::StableBytes bytes(PyTuple_GET_ITEM(args, 0), image, length);
  size_t len = size_t(bytes.size());
  unsigned char* block = nullptr;
  {
    const glue::Unlocked unlocked;
    block = CreateCroppedImage(left, top, right, bottom, bytes.data(), &len, maxBytes);
  }
  return Result(block, len);
}
