#include "charset/zqunicod.h"

#include <string>

// Placeholder bodies; the conversion layer is being written.
size_t ZQCharsetToUnicode(const unsigned char*, size_t* pSrcLen, tZQCharset, unsigned char*, size_t,
                          tZQCharset, tUnicodeCompositionMode, tUINT8, tEOLType) {
  if (pSrcLen) *pSrcLen = 0;
  return 0;
}
size_t ZQUnicodeToCharset(const unsigned char*, size_t* pSrcLen, tZQCharset*, unsigned char*, size_t,
                          tZQCharset*, tUnicodeCompositionMode, tUINT8, tEOLType) {
  if (pSrcLen) *pSrcLen = 0;
  return 0;
}
size_t ZQUnicodeToUnicode(const unsigned char*, size_t* pSrcLen, tZQCharset*, unsigned char*, size_t,
                          tZQCharset, tUnicodeCompositionMode, tUINT8, tEOLType) {
  if (pSrcLen) *pSrcLen = 0;
  return 0;
}
size_t ZQCharsetToCharset(const unsigned char*, size_t* pSrcLen, tZQCharset, unsigned char*, size_t,
                          tZQCharset*, tEOLType) {
  if (pSrcLen) *pSrcLen = 0;
  return 0;
}
uint32_t ZQCharToUnicode(uint32_t, tZQCharset) { return 26; }
uint32_t ZQUnicodeToChar(uint32_t, tZQCharset) { return 26; }
bool HaveCharsetToUnicodeTranslator(tZQCharset) { return false; }
bool HaveUnicodeToCharsetTranslator(tZQCharset) { return false; }
bool InitializeUnicodeTranslators() { return false; }
void InitializeUnicodeNormalizers() {}
void ShutdownUnicodeTranslators() {}
unsigned char* GetScratchUniStr(size_t size) {
  thread_local std::string buf;
  if (buf.size() < size) buf.resize(size);
  return reinterpret_cast<unsigned char*>(&buf[0]);
}
