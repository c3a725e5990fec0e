// The shared helpers of the Python glue.
//
// Every method is a thin adapter: parse the positional arguments, call one
// native operation, build the result. The helpers here are the only place
// that turns a failure into a method's fallback value, so no method ever
// raises an exception of its own or returns null to the interpreter, and no
// failed parse leaves the interpreter's error indicator set (a pending
// exception would surface later, at an unrelated call in the host).
//
// REQUIRES: every function here runs with the interpreter's lock held.
#ifndef CLIB_MODULE_PYGLUE_H_
#define CLIB_MODULE_PYGLUE_H_

#include <Python.h>

#include <cstdint>

namespace glue {

// PyArg_ParseTuple that clears the error indicator when the parse fails.
template <typename... Out>
bool Parse(PyObject* args, const char* format, Out... out) {
  if (PyArg_ParseTuple(args, format, out...)) return true;
  PyErr_Clear();
  return false;
}

// Parse(args, "s", out) for the hot single-string methods: a plain str
// argument is read straight from the tuple, anything else goes through the
// full parser (unicode, buffers, and the refusals with their errors cleared).
bool ParseOneString(PyObject* args, const char** out);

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
PyObject* Bytes(const void* data, Py_ssize_t length);  // "s#"; null gives None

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
template <PyCFunction Method, PyObject* (*Fallback)()>
PyObject* Guarded(PyObject* self, PyObject* args) noexcept {
  PyObject* result = nullptr;
  try {
    result = Method(self, args);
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

// Item `index` of a tuple, list or other sequence (not a string) read as an
// int or long, truncated to 32 bits; 0 when the item is missing or of another
// type. Never leaves an exception pending.
int32_t TupleIntValue(PyObject* sequence, int index);
// Whether TupleIntValue can read items of `object` at all.
bool IsIntSequence(PyObject* object);

}  // namespace glue

#endif  // CLIB_MODULE_PYGLUE_H_
