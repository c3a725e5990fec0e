#include "module/pyglue.h"

#include <cstring>

namespace glue {

bool ParseOneString(PyObject* args, const char** out) {
  if (PyTuple_Check(args) && PyTuple_GET_SIZE(args) == 1) {
    PyObject* arg = PyTuple_GET_ITEM(args, 0);
    if (PyString_CheckExact(arg)) {
      const char* text = PyString_AS_STRING(arg);
      // "s" refuses strings with embedded NULs.
      if (strlen(text) == size_t(PyString_GET_SIZE(arg))) {
        *out = text;
        return true;
      }
    }
  }
  return Parse(args, "s", out);
}

bool ParseUInts(PyObject* args, int n, unsigned int* out) {
  if (n < 1 || n > 5) return false;
  if (PyTuple_Check(args) && PyTuple_GET_SIZE(args) == n) {
    int i = 0;
    for (; i < n; ++i) {
      PyObject* item = PyTuple_GET_ITEM(args, i);
      if (!PyInt_CheckExact(item)) break;
      out[i] = static_cast<unsigned int>(static_cast<unsigned long>(PyInt_AS_LONG(item)));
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
PyObject* EmptyAndZero() { return Return(Py_BuildValue("(s#I)", "", Py_ssize_t(0), 0u)); }
PyObject* NoneAndZero() { return Return(Py_BuildValue("(OI)", Py_None, 0u)); }
PyObject* NonePair() { return Return(Py_BuildValue("(OO)", Py_None, Py_None)); }
PyObject* ZeroPair() { return Return(Py_BuildValue("(II)", 0u, 0u)); }
PyObject* SevenZeros() { return UInt16Tuple(nullptr, 7); }
}  // namespace fallback

PyObject* UInt(uint32_t value) { return Return(PyInt_FromLong(long(value))); }

PyObject* Int(long value) { return Return(PyInt_FromLong(value)); }

PyObject* Float(double value) { return Return(PyFloat_FromDouble(value)); }

PyObject* String(const char* text) {
  if (text == nullptr) return None();
  return Return(PyString_FromString(text));
}

PyObject* Bytes(const void* data, Py_ssize_t length) {
  if (data == nullptr) return None();
  return Return(PyString_FromStringAndSize(static_cast<const char*>(data), length));
}

PyObject* UInt16Tuple(const uint16_t* values, int n) {
  PyObject* tuple = PyTuple_New(n);
  if (tuple == nullptr) return Return(nullptr);
  for (int i = 0; i < n; ++i) {
    PyObject* item = PyInt_FromLong(values != nullptr ? long(values[i]) : 0);
    if (item == nullptr) {
      Py_DECREF(tuple);
      return Return(nullptr);
    }
    PyTuple_SET_ITEM(tuple, i, item);  // steals the reference
  }
  return tuple;
}

bool IsIntSequence(PyObject* object) {
  return object != nullptr && !PyString_Check(object) && !PyUnicode_Check(object) &&
         PySequence_Check(object);
}

namespace {
int32_t IntOf(PyObject* item) {
  if (PyInt_Check(item)) return int32_t(uint32_t(uint64_t(PyInt_AS_LONG(item))));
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
