#include "charset/zqtrans.h"

// Placeholder bodies; the universal translator is being written.
void ZQInitTranslators() {}
void ZQDestroyTranslators() {}
bool ZQHaveTranslators() { return false; }
size_t ZQTranslate(const char*, size_t, tZQCharset*, char*, size_t* pDestLen, tZQCharset*, tEOLType,
                   tUINT8, tUnicodeCompositionMode) {
  if (pDestLen) *pDestLen = 0;
  return 0;
}
size_t ZQTranslate(const unsigned char*, size_t, tZQCharset, unsigned char*, unsigned short* pDestLen,
                   tZQCharset, tEOLType) {
  if (pDestLen) *pDestLen = 0;
  return 0;
}
tINT32 ZQTranslate(const char*, tINT32, tZQCharset, char*, tINT32* pDestLen, tZQCharset, tEOLType,
                   tUINT8, tUnicodeCompositionMode) {
  if (pDestLen) *pDestLen = 0;
  return 0;
}
size_t ZQTranslateString(const char*, tZQCharset, char* pDest, size_t DestSize, tZQCharset, tEOLType) {
  if (pDest && DestSize) *pDest = 0;
  return 0;
}
size_t ZQTranslate(char*, int, tZQCharset, tZQCharset) { return 0; }
bool ZQTranslateAll(const void*, size_t, tZQCharset, tZQCharset, tEOLType, std::string* out,
                    tUnicodeCompositionMode) {
  out->clear();
  return false;
}
tZQCharset BestCharsetTranslation(tZQCharset cs) { return cs; }
