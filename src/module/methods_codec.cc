// CheckSum, Decrypt and DecryptInPlace: the protocol packet codec.
//
// The packet arrives as an immutable Python string, so both decrypt methods
// decipher a private copy (the new result string, before anyone else sees
// it) and leave the caller's string untouched. The cipher has no length
// limit: a packet longer than the protocol's 2048 bytes is deciphered whole,
// into a result of its own size.
#include <Python.h>  // first, as the interpreter's headers require

#include <climits>
#include <cstring>

#include "codec/packet_cipher.h"
#include "module/methods.h"
#include "module/pyglue.h"

namespace {

// Deciphers `packet` into a new string; null when it cannot be made. The
// string is made blank and filled here: made from the bytes, a one-byte
// string would be the interpreter's shared single-character string, and
// deciphering it in place would change that character for everyone.
PyObject* DecipheredCopy(const char* packet, Py_ssize_t length, unsigned int* encSeq) {
  PyObject* out = glue::NewBytes(nullptr, length);
  if (out == nullptr) return nullptr;
  char* bytes = glue::BytesData(out);
  if (length > 0) memcpy(bytes, packet, size_t(length));
  int len = int(length);
  QVP2EncryptInPlace(bytes, &len, encSeq);
  return out;
}

PyObject* DecryptMethod(PyObject* args) {
  const char* packet = nullptr;
  Py_ssize_t length = 0;
  unsigned int encSeq = 0;
  if (!glue::Parse(args, "s#I", &packet, &length, &encSeq) || length > INT_MAX) return glue::Fail();
  PyObject* plain = DecipheredCopy(packet, length, &encSeq);
  if (plain == nullptr) return glue::Return(nullptr);
  return glue::Return(Py_BuildValue("(NI)", plain, encSeq));
}

}  // namespace

PyObject* Method_CheckSum(PyObject*, PyObject* args) {
  const char* data = nullptr;
  Py_ssize_t length = 0;
  if (!glue::Parse(args, "s#", &data, &length) || length > INT_MAX) return glue::Fail();
  return glue::UInt(CalcCS4(const_cast<char*>(data), int(length)));
}

PyObject* Method_Decrypt(PyObject*, PyObject* args) { return DecryptMethod(args); }

PyObject* Method_DecryptInPlace(PyObject*, PyObject* args) { return DecryptMethod(args); }
