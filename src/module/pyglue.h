// The shared helpers of the Python glue.
//
// Every method is a thin adapter: parse the positional arguments, call one
// native operation, build the result. The helpers here are the only place
// that turns a failure into a method's fallback value, so no method ever
// raises an exception of its own or returns null to the interpreter, and no
// failed parse leaves the interpreter's error indicator set (a pending
// exception would surface later, at an unrelated call in the host).
//
// One set of method sources builds against Python 2.7 and Python 3 alike;
// the differences between the two interpreters live here, in pyglue.cc and
// in the module's initialisation, and nowhere else. A method builds for
// both when it keeps to these rules:
//   - Arguments go through glue::Parse (or ParseOneString, ParseUInts) with
//     the 2.7 format letters. "s" (and "z") is a text argument: under 3 a
//     str, given as its UTF-8 bytes, or bytes. "s#" is a binary argument:
//     under 3 bytes or any object with the buffer protocol, never a str.
//     The numeric letters and "O" mean what they mean under 2.7.
//   - Results are built with the helpers below: String/Text for text (str
//     under both; under 3 decoded as UTF-8 with the surrogateescape handler,
//     so no byte is refused), Bytes/NewBytes for binary data (str under
//     2.7, bytes under 3), UInt/Int/NewInt for numbers. Py_BuildValue is
//     fine for numbers, tuples and "O"/"N", never for "s" or "s#".
//   - A Python object's text goes through TextBytes, which reads str,
//     unicode and bytes alike; no PyString_*, PyInt_* or PyBytes_* call in
//     a method.
//
// REQUIRES: every function here runs with the interpreter's lock held
// (glue::Unlocked lets it go for a scope in which none of them is called).
#ifndef CLIB_MODULE_PYGLUE_H_
#define CLIB_MODULE_PYGLUE_H_

#include <Python.h>

#include <cxxabi.h>

#include <cstdint>
#include <string>

#include "base/settings.h"

namespace glue {

#if PY_MAJOR_VERSION >= 3
namespace detail {
// The parser of the Python 3 build: reads `format` (the 2.7 letters) unit
// by unit against the tuple, writing through `outs` (`n` pointers, in the
// order of the format's units).
bool ParseArgs(PyObject* args, const char* format, void* const* outs, size_t n);
}  // namespace detail

// PyArg_ParseTuple with the 2.7 meaning of the format letters; clears the
// error indicator when the parse fails.
template <typename... Out>
bool Parse(PyObject* args, const char* format, Out... out) {
  void* const outs[] = {static_cast<void*>(out)..., nullptr};
  if (detail::ParseArgs(args, format, outs, sizeof...(out))) return true;
  PyErr_Clear();
  return false;
}

// Holds, for the length of one method call, what the binary and text
// arguments of the Python 3 build point into when it is not the argument
// itself: the buffer of a bytes-like object other than bytes (held so that
// it cannot be resized under the method) and the UTF-8 bytes of a str that
// holds escaped surrogates. One per call, made by Guarded; calls nest (a
// log callback may call the module), so each thread keeps a stack of them.
class CallArgs {
 public:
  CallArgs() noexcept;
  ~CallArgs();
  CallArgs(const CallArgs&) = delete;
  CallArgs& operator=(const CallArgs&) = delete;

  // The innermost call of this thread, or null outside any method.
  static CallArgs* Current() noexcept;
  // Takes `view` over until the call ends; false (and `view` released)
  // when the call holds too many already.
  bool Keep(Py_buffer* view) noexcept;

 private:
  static constexpr int kMaxViews = 8;  // the widest method has four strings
  Py_buffer views_[kMaxViews];
  int count_ = 0;
  CallArgs* outer_;
};
#else
// PyArg_ParseTuple that clears the error indicator when the parse fails.
template <typename... Out>
bool Parse(PyObject* args, const char* format, Out... out) {
  if (PyArg_ParseTuple(args, format, out...)) return true;
  PyErr_Clear();
  return false;
}
#endif

// Parse(args, "s", out) for the hot single-string methods: a plain str
// argument is read straight from the tuple, anything else goes through the
// full parser (unicode, buffers, and the refusals with their errors cleared).
// With `length`, also the string's length in bytes (it holds no NUL).
bool ParseOneString(PyObject* args, const char** out, size_t* length = nullptr);

// Parse(args, "III...", ...) for methods whose arguments are all unsigned
// 32-bit ("I": the low 32 bits of any integer): plain ints are read
// straight from the tuple; anything else goes through the full parser.
// REQUIRES: 1 <= n <= 5 (the widest such method takes five).
bool ParseUInts(PyObject* args, int n, unsigned int* out);

// Hands a built value back to the interpreter: a null `built` (building
// failed) becomes None with the error indicator cleared.
PyObject* Return(PyObject* built);

PyObject* None();                              // a new reference to None
PyObject* UInt(uint32_t value);                // "I"
PyObject* Int(long value);                     // "i", "l", "H"
PyObject* Float(double value);                 // "f" (widened)
PyObject* String(const char* text);            // "s"; null gives None
PyObject* Text(const char* text, Py_ssize_t length);   // "s#" of text; null gives None
PyObject* Bytes(const void* data, Py_ssize_t length);  // "s#"; null gives None

// The same values as new references, null (with the error set) when they
// cannot be made, for callers that fill tuples and lists themselves.
PyObject* NewInt(long value);
PyObject* NewText(const char* text, Py_ssize_t length);
// `data` null makes a zeroed binary string of `length` bytes, to be filled
// through BytesData before anyone else sees it.
PyObject* NewBytes(const void* data, Py_ssize_t length);
char* BytesData(PyObject* bytes);  // REQUIRES: `bytes` was made by NewBytes

// Whether `object` is exactly the interpreter's own string type (str under
// both), the type of every text result.
bool IsText(PyObject* object);

// The UTF-8 bytes of a text object: a str or unicode (encoded as UTF-8;
// under 3 escaped surrogates go back to the bytes they stand for), or a
// byte string (as it is). Owns whatever encoding made. Empty, and ok()
// false, for any other object.
class TextBytes {
 public:
  explicit TextBytes(PyObject* object);
  ~TextBytes() { Py_XDECREF(owned_); }
  TextBytes(const TextBytes&) = delete;
  TextBytes& operator=(const TextBytes&) = delete;

  bool ok() const { return data_ != nullptr; }
  const char* data() const { return data_ != nullptr ? data_ : ""; }
  size_t size() const { return size_; }

 private:
  const char* data_ = nullptr;
  size_t size_ = 0;
  PyObject* owned_ = nullptr;
};

// A tuple of `n` unsigned 16-bit values ("(HHH...)"), all zero when `values`
// is null.
PyObject* UInt16Tuple(const uint16_t* values, int n);

// A method that has no answer of its own returns Fail(): the table's guard
// (below) then answers the method's fallback value. Clears the error
// indicator, so a failed parse or build never leaves an exception pending.
PyObject* Fail();

// Every method enters through Guarded<Method, Fallback>, the one place where
// a failure becomes the method's fallback value: a C++ exception of any kind
// (std::bad_alloc from a container, say) or a null result. Nothing escapes
// into the interpreter and no error indicator stays set. References and
// native buffers that the method held when it threw are lost (a leak under
// memory exhaustion, never a crash).
//
// The one thing it lets through is the unwinding that ends a thread
// (abi::__forced_unwind: Python 3 ends a thread that takes the lock back
// while the interpreter finalizes; see Unlocked).
template <PyCFunction Method, PyObject* (*Fallback)()>
PyObject* Guarded(PyObject* self, PyObject* args) {
  PyObject* result = nullptr;
#if PY_MAJOR_VERSION >= 3
  CallArgs held;  // released after the method, whatever it answered
#endif
  try {
    result = Method(self, args);
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    result = nullptr;
  }
  if (result != nullptr) return result;
  PyErr_Clear();
  try {
    result = Fallback();
  } catch (...) {
    result = nullptr;
  }
  return result != nullptr ? result : Return(nullptr);
}

// Lets the interpreter's lock go for the life of the object (the
// Py_BEGIN_ALLOW_THREADS / Py_END_ALLOW_THREADS pair as a scope), so that
// the host's other threads run Python, or other cores, while a native core
// works. Before the lock goes it takes a ZQSettingsSnapshot: the core's
// settings are read from it, never from the environment, which the host's
// threads may change meanwhile. The lock is taken back when the scope ends,
// by an exception too.
//
// Inside the scope: no Python object may be touched, no glue function
// called, and every byte the core reads must stay put (StableBytes for a
// binary argument; "s" text points into an immutable str, unicode or bytes
// that the argument tuple holds). The core's own shared state must be safe
// for threads. Native code may log: the module's sink keeps a line logged
// inside the scope (Active) and the scope hands it to the host once the
// lock is back, so no thread ever waits for the interpreter's lock while it
// holds a native one. The methods that use it, and why their cores
// qualify, are listed in the README ("Threads").
//
// Under Python 3 a thread that takes the lock back while the interpreter
// finalizes is ended (pthread_exit), and that unwinding may not pass
// through the method's frames: a daemon thread still in a core at exit
// waits in the destructor instead, until the process ends. In the narrow
// case where finalizing begins just as it takes the lock, the destructor
// lets that unwinding through (Guarded too).
class Unlocked {
 public:
  Unlocked() : saved_(PyEval_SaveThread()) { ++tDepth; }
  ~Unlocked() noexcept(false);
  Unlocked(const Unlocked&) = delete;
  Unlocked& operator=(const Unlocked&) = delete;

  // Whether this thread runs inside one now (without the lock).
  static bool Active() { return tDepth > 0; }
  // Keeps a log line, logged inside the scope, for the host (dropped when
  // it cannot be kept).
  static void Defer(const char* line) noexcept;

 private:
  static thread_local int tDepth;
  ZQSettingsSnapshot settings_;  // constructed first: before the lock goes
  PyThreadState* saved_;
};

// The bytes of a binary argument ("s#") that stay as they are while the
// lock is let go: the argument's own bytes when it is immutable (str or
// unicode under 2.7, bytes under 3), else a copy made here. Under 2.7 "s#"
// also takes objects of the old buffer interface (array.array, mmap, a
// buffer() of either), which another thread may resize, close or write
// while the core reads; under 3 the call holds the buffer of a bytearray or
// memoryview (CallArgs), so it cannot be resized or freed, but its bytes
// may still be written. `item` is the argument object, `data` and `size`
// what Parse gave for it.
class StableBytes {
 public:
  StableBytes(PyObject* item, const char* data, Py_ssize_t size);
  StableBytes(const StableBytes&) = delete;
  StableBytes& operator=(const StableBytes&) = delete;

  const char* data() const { return data_; }
  Py_ssize_t size() const { return size_; }

 private:
  std::string copy_;
  const char* data_;
  Py_ssize_t size_;
};

// The fallback values of the method table.
namespace fallback {
PyObject* None();          // None
PyObject* Zero();          // 0
PyObject* Error();         // "error"
PyObject* Unknown();       // "UNKNOWN"
PyObject* BadParameter();  // "Bad parameter"
PyObject* EmptyAndZero();  // ("", 0)
PyObject* NoneAndZero();   // (None, 0)
PyObject* NonePair();      // (None, None)
PyObject* ZeroPair();      // (0, 0)
PyObject* SevenZeros();    // (0, 0, 0, 0, 0, 0, 0)
}  // namespace fallback

// Item `index` of a tuple, list or other sequence (not a string of any
// kind) read as an int or long, truncated to 32 bits; 0 when the item is missing or of another
// type. Never leaves an exception pending.
int32_t TupleIntValue(PyObject* sequence, int index);
// Whether TupleIntValue can read items of `object` at all.
bool IsIntSequence(PyObject* object);

}  // namespace glue

#endif  // CLIB_MODULE_PYGLUE_H_
