#include "module/pyglue.h"

#include <unistd.h>  // pause

#include <cstring>
#include <vector>

#include "base/debuglog.h"

// The two interpreters' names for the same things: the 2.7 str is the
// Python 3 bytes, and 2.7's two integer types are Python 3's one.
#if PY_MAJOR_VERSION >= 3
#define CLIB_BYTES_CHECK PyBytes_Check
#define CLIB_BYTES_FROM PyBytes_FromStringAndSize
#define CLIB_BYTES_DATA PyBytes_AS_STRING
#define CLIB_INT_CHECK_EXACT PyLong_CheckExact
#define CLIB_INT_FROM PyLong_FromLong
#else
#define CLIB_BYTES_CHECK PyString_Check
#define CLIB_BYTES_FROM PyString_FromStringAndSize
#define CLIB_BYTES_DATA PyString_AS_STRING
#define CLIB_INT_CHECK_EXACT PyInt_CheckExact
#define CLIB_INT_FROM PyInt_FromLong
#endif

namespace glue {

namespace {
// "s" refuses text with a NUL inside: the callee reads a C string.
bool HasNoNul(const char* text, Py_ssize_t size) {
  return std::memchr(text, 0, size_t(size)) == nullptr;
}

// ParseOneString's general path: "s", and the length of what it gave.
bool ParseStringAndLength(PyObject* args, const char** out, size_t* length) {
  if (!glue::Parse(args, "s", out)) return false;
  if (length != nullptr) *length = *out != nullptr ? std::strlen(*out) : 0;
  return true;
}
}  // namespace

#if PY_MAJOR_VERSION >= 3

namespace {

thread_local CallArgs* tCurrentCall = nullptr;

// A text argument ("s"): a str as its UTF-8 bytes (cached in the str
// itself, so they live as long as the argument), or bytes as they are.
// A str with escaped surrogates (a name that came from the file system or
// from a result of this module) is encoded back to its original bytes,
// held by the call.
bool TextArg(PyObject* item, const char** out) {
  const char* text = nullptr;
  Py_ssize_t size = 0;
  if (PyUnicode_Check(item)) {
    text = PyUnicode_AsUTF8AndSize(item, &size);
    if (text == nullptr) {
      PyErr_Clear();
      CallArgs* call = CallArgs::Current();
      if (call == nullptr) return false;
      PyObject* encoded = PyUnicode_AsEncodedString(item, "utf-8", "surrogateescape");
      if (encoded == nullptr) return false;
      Py_buffer view;
      const int got = PyObject_GetBuffer(encoded, &view, PyBUF_SIMPLE);
      Py_DECREF(encoded);  // the view holds it now
      if (got != 0 || !call->Keep(&view)) return false;
      text = static_cast<const char*>(view.buf);
      size = view.len;
    }
  } else if (PyBytes_Check(item)) {
    text = PyBytes_AS_STRING(item);
    size = PyBytes_GET_SIZE(item);
  } else {
    return false;
  }
  if (!HasNoNul(text, size)) return false;
  *out = text;
  return true;
}

// A binary argument ("s#"): bytes, or any object with the buffer protocol
// whose buffer the call holds until it ends. Never a str: text has no one
// byte form.
bool BinaryArg(PyObject* item, const char** data, Py_ssize_t* size) {
  if (PyBytes_Check(item)) {
    *data = PyBytes_AS_STRING(item);
    *size = PyBytes_GET_SIZE(item);
    return true;
  }
  CallArgs* call = CallArgs::Current();
  if (call == nullptr || PyUnicode_Check(item) || !PyObject_CheckBuffer(item)) return false;
  Py_buffer view;
  if (PyObject_GetBuffer(item, &view, PyBUF_SIMPLE) != 0) return false;
  const char* buf = static_cast<const char*>(view.buf);
  const Py_ssize_t len = view.len;
  if (!call->Keep(&view)) return false;
  *data = buf;
  *size = len;
  return true;
}

}  // namespace

CallArgs::CallArgs() noexcept : outer_(tCurrentCall) { tCurrentCall = this; }

CallArgs::~CallArgs() {
  for (int i = 0; i < count_; ++i) PyBuffer_Release(&views_[i]);
  tCurrentCall = outer_;
}

CallArgs* CallArgs::Current() noexcept { return tCurrentCall; }

bool CallArgs::Keep(Py_buffer* view) noexcept {
  if (count_ == kMaxViews) {
    PyBuffer_Release(view);
    return false;
  }
  views_[count_++] = *view;
  return true;
}

namespace detail {

// One unit of the format against one argument. The numeric letters and
// "O" go to the interpreter's own converter for that letter, so they mean
// exactly what they mean to PyArg_ParseTuple.
bool ParseArgs(PyObject* args, const char* format, void* const* outs, size_t n) {
  if (!PyTuple_Check(args)) return false;
  const Py_ssize_t given = PyTuple_GET_SIZE(args);
  Py_ssize_t next = 0;
  size_t k = 0;  // the next out pointer
  bool optional = false;
  for (const char* f = format; *f != '\0'; ++f) {
    const char letter = *f;
    if (letter == '|') {
      optional = true;
      continue;
    }
    const bool counted = f[1] == '#';
    const size_t wants = counted ? 2 : 1;
    if (k + wants > n) return false;  // a format wider than its pointers
    if (next == given) {
      if (!optional) return false;
      // The rest is optional and not given; the format must still be sound.
      if (counted) ++f;
      k += wants;
      continue;
    }
    PyObject* item = PyTuple_GET_ITEM(args, next++);
    void* out = outs[k];
    k += wants;
    bool ok = false;
    switch (letter) {
      case 's':
        if (counted) {
          ++f;
          ok = BinaryArg(item, static_cast<const char**>(out), static_cast<Py_ssize_t*>(outs[k - 1]));
        } else {
          ok = TextArg(item, static_cast<const char**>(out));
        }
        break;
      case 'z':
        if (counted) return false;  // no method takes one
        if (item == Py_None) {
          *static_cast<const char**>(out) = nullptr;
          ok = true;
        } else {
          ok = TextArg(item, static_cast<const char**>(out));
        }
        break;
      case 'O': *static_cast<PyObject**>(out) = item; ok = true; break;
      case 'I': ok = PyArg_Parse(item, "I", static_cast<unsigned int*>(out)); break;
      case 'i': ok = PyArg_Parse(item, "i", static_cast<int*>(out)); break;
      case 'H': ok = PyArg_Parse(item, "H", static_cast<unsigned short*>(out)); break;
      case 'l': ok = PyArg_Parse(item, "l", static_cast<long*>(out)); break;
      case 'k': ok = PyArg_Parse(item, "k", static_cast<unsigned long*>(out)); break;
      case 'L': ok = PyArg_Parse(item, "L", static_cast<long long*>(out)); break;
      case 'K': ok = PyArg_Parse(item, "K", static_cast<unsigned long long*>(out)); break;
      case 'f': ok = PyArg_Parse(item, "f", static_cast<float*>(out)); break;
      case 'd': ok = PyArg_Parse(item, "d", static_cast<double*>(out)); break;
      default: return false;  // a letter that no method of the module uses
    }
    if (!ok) return false;
  }
  return next == given;  // more arguments than the format takes
}

}  // namespace detail

bool ParseOneString(PyObject* args, const char** out, size_t* length) {
  if (PyTuple_Check(args) && PyTuple_GET_SIZE(args) == 1) {
    PyObject* arg = PyTuple_GET_ITEM(args, 0);
    if (PyUnicode_CheckExact(arg)) {
      Py_ssize_t size = 0;
      const char* text = PyUnicode_AsUTF8AndSize(arg, &size);
      if (text != nullptr && HasNoNul(text, size)) {
        *out = text;
        if (length != nullptr) *length = size_t(size);
        return true;
      }
      PyErr_Clear();
    }
  }
  return ParseStringAndLength(args, out, length);
}

#else  // Python 2.7

bool ParseOneString(PyObject* args, const char** out, size_t* length) {
  if (PyTuple_Check(args) && PyTuple_GET_SIZE(args) == 1) {
    PyObject* arg = PyTuple_GET_ITEM(args, 0);
    if (PyString_CheckExact(arg)) {
      const char* text = PyString_AS_STRING(arg);
      if (HasNoNul(text, PyString_GET_SIZE(arg))) {
        *out = text;
        if (length != nullptr) *length = size_t(PyString_GET_SIZE(arg));
        return true;
      }
    }
  }
  return ParseStringAndLength(args, out, length);
}

#endif

bool ParseUInts(PyObject* args, int n, unsigned int* out) {
  if (n < 1 || n > 5) return false;
  if (PyTuple_Check(args) && PyTuple_GET_SIZE(args) == n) {
    int i = 0;
    for (; i < n; ++i) {
      PyObject* item = PyTuple_GET_ITEM(args, i);
      if (!CLIB_INT_CHECK_EXACT(item)) break;
#if PY_MAJOR_VERSION >= 3
      // The low 32 bits, as "I" takes them; no error for an exact int.
      out[i] = static_cast<unsigned int>(PyLong_AsUnsignedLongMask(item));
#else
      out[i] = static_cast<unsigned int>(static_cast<unsigned long>(PyInt_AS_LONG(item)));
#endif
    }
    if (i == n) return true;
  }
  unsigned int* o = out;
  switch (n) {
    case 1: return Parse(args, "I", &o[0]);
    case 2: return Parse(args, "II", &o[0], &o[1]);
    case 3: return Parse(args, "III", &o[0], &o[1], &o[2]);
    case 4: return Parse(args, "IIII", &o[0], &o[1], &o[2], &o[3]);
    default: return Parse(args, "IIIII", &o[0], &o[1], &o[2], &o[3], &o[4]);
  }
}

namespace {
// Log lines of this thread's released core, for the host once the lock is
// back.
thread_local std::vector<std::string> tDeferredLines;

#if PY_MAJOR_VERSION >= 3
bool Finalizing() {
#if PY_VERSION_HEX >= 0x030D0000
  return Py_IsFinalizing() != 0;
#else
  return _Py_IsFinalizing() != 0;
#endif
}
#endif
}  // namespace

thread_local int Unlocked::tDepth = 0;

Unlocked::~Unlocked() noexcept(false) {
#if PY_MAJOR_VERSION >= 3
  if (Finalizing()) {
    for (;;) pause();  // the process is ending; see the class comment
  }
#endif
  PyEval_RestoreThread(saved_);
  --tDepth;
  if (tDepth == 0 && !tDeferredLines.empty()) {
    std::vector<std::string> lines;
    lines.swap(tDeferredLines);
    for (const std::string& line : lines) DebugLog(line.c_str());
  }
}

void Unlocked::Defer(const char* line) noexcept {
  try {
    tDeferredLines.emplace_back(line);
  } catch (...) {
    // Memory ran out: the line is lost, the core goes on.
  }
}

StableBytes::StableBytes(PyObject* item, const char* data, Py_ssize_t size)
    : data_(data), size_(size) {
#if PY_MAJOR_VERSION >= 3
  const bool immutable = PyBytes_Check(item);
#else
  const bool immutable = PyString_Check(item) || PyUnicode_Check(item);
#endif
  if (immutable || data == nullptr || size <= 0) return;
  copy_.assign(data, size_t(size));
  data_ = copy_.data();
}

PyObject* Return(PyObject* built) {
  if (built != nullptr) return built;
  PyErr_Clear();
  return None();
}

PyObject* None() {
  Py_INCREF(Py_None);
  return Py_None;
}

PyObject* Fail() {
  PyErr_Clear();
  return nullptr;
}

namespace fallback {
PyObject* None() { return glue::None(); }
PyObject* Zero() { return UInt(0); }
PyObject* Error() { return String("error"); }
PyObject* Unknown() { return String("UNKNOWN"); }
PyObject* BadParameter() { return String("Bad parameter"); }
PyObject* EmptyAndZero() { return Return(Py_BuildValue("(NI)", NewBytes("", 0), 0u)); }
PyObject* NoneAndZero() { return Return(Py_BuildValue("(OI)", Py_None, 0u)); }
PyObject* NonePair() { return Return(Py_BuildValue("(OO)", Py_None, Py_None)); }
PyObject* ZeroPair() { return Return(Py_BuildValue("(II)", 0u, 0u)); }
PyObject* SevenZeros() { return UInt16Tuple(nullptr, 7); }
}  // namespace fallback

PyObject* NewInt(long value) { return CLIB_INT_FROM(value); }

PyObject* NewText(const char* text, Py_ssize_t length) {
#if PY_MAJOR_VERSION >= 3
  // A legacy file may hold bytes that are not UTF-8: each such byte
  // becomes an escaped surrogate, and goes back to itself when the text
  // is passed in again.
  return PyUnicode_DecodeUTF8(text, length, "surrogateescape");
#else
  return PyString_FromStringAndSize(text, length);
#endif
}

PyObject* NewBytes(const void* data, Py_ssize_t length) {
  PyObject* bytes = CLIB_BYTES_FROM(static_cast<const char*>(data), length);
  if (bytes != nullptr && data == nullptr) std::memset(CLIB_BYTES_DATA(bytes), 0, size_t(length));
  return bytes;
}

char* BytesData(PyObject* bytes) { return CLIB_BYTES_DATA(bytes); }

bool IsText(PyObject* object) {
#if PY_MAJOR_VERSION >= 3
  return PyUnicode_CheckExact(object);
#else
  return PyString_CheckExact(object);
#endif
}

TextBytes::TextBytes(PyObject* object) {
  PyObject* bytes = object;
  if (PyUnicode_Check(object)) {
#if PY_MAJOR_VERSION >= 3
    Py_ssize_t size = 0;
    data_ = PyUnicode_AsUTF8AndSize(object, &size);
    if (data_ != nullptr) {
      size_ = size_t(size);
      return;
    }
    PyErr_Clear();
    owned_ = PyUnicode_AsEncodedString(object, "utf-8", "surrogateescape");
#else
    owned_ = PyUnicode_AsUTF8String(object);
#endif
    if (owned_ == nullptr) {
      PyErr_Clear();
      return;
    }
    bytes = owned_;
  }
  if (CLIB_BYTES_CHECK(bytes)) {
    data_ = CLIB_BYTES_DATA(bytes);
    size_ = size_t(Py_SIZE(bytes));
  }
}

PyObject* UInt(uint32_t value) { return Return(NewInt(long(value))); }

PyObject* Int(long value) { return Return(NewInt(value)); }

PyObject* Float(double value) { return Return(PyFloat_FromDouble(value)); }

PyObject* String(const char* text) {
  if (text == nullptr) return None();
  return Return(NewText(text, Py_ssize_t(std::strlen(text))));
}

PyObject* Text(const char* text, Py_ssize_t length) {
  if (text == nullptr) return None();
  return Return(NewText(text, length));
}

PyObject* Bytes(const void* data, Py_ssize_t length) {
  if (data == nullptr) return None();
  return Return(NewBytes(data, length));
}

PyObject* UInt16Tuple(const uint16_t* values, int n) {
  PyObject* tuple = PyTuple_New(n);
  if (tuple == nullptr) return Return(nullptr);
  for (int i = 0; i < n; ++i) {
    PyObject* item = NewInt(values != nullptr ? long(values[i]) : 0);
    if (item == nullptr) {
      Py_DECREF(tuple);
      return Return(nullptr);
    }
    PyTuple_SET_ITEM(tuple, i, item);  // steals the reference
  }
  return tuple;
}

bool IsIntSequence(PyObject* object) {
  return object != nullptr && !CLIB_BYTES_CHECK(object) && !PyUnicode_Check(object) &&
         PySequence_Check(object);
}

namespace {
int32_t IntOf(PyObject* item) {
#if PY_MAJOR_VERSION < 3
  if (PyInt_Check(item)) return int32_t(uint32_t(uint64_t(PyInt_AS_LONG(item))));
#endif
  if (PyLong_Check(item)) {
    unsigned long long bits = PyLong_AsUnsignedLongLongMask(item);
    if (PyErr_Occurred()) {
      PyErr_Clear();
      return 0;
    }
    return int32_t(uint32_t(bits));
  }
  return 0;
}
}  // namespace

int32_t TupleIntValue(PyObject* sequence, int index) {
  if (index < 0 || !IsIntSequence(sequence)) return 0;
  if (PyTuple_Check(sequence)) {
    if (index >= PyTuple_GET_SIZE(sequence)) return 0;
    return IntOf(PyTuple_GET_ITEM(sequence, index));
  }
  Py_ssize_t size = PySequence_Size(sequence);
  if (size < 0) {
    PyErr_Clear();
    return 0;
  }
  if (index >= size) return 0;
  PyObject* item = PySequence_GetItem(sequence, index);
  if (item == nullptr) {
    PyErr_Clear();
    return 0;
  }
  int32_t value = IntOf(item);
  Py_DECREF(item);
  return value;
}

}  // namespace glue
