// Character-set codes, their classes and names, and the few process-wide
// settings every conversion shares.
//
// A tZQCharset is an unsigned 16-bit code: mostly the Windows code-page
// number, with 20000-20014 this system's own. 20000 (ZQUnknownCharset) means
// "no conversion": text taken as it is stored.
//
// The translation tables themselves are data of the application resource
// file ('CHST' 8-bit tables, 'CHUC' Unicode tables and normalisation data,
// 'ZQcs' charsets). This library does not read resource files: the resource
// layer installs a tCharsetResourceSource when the application file opens,
// and start-up asks it for the tables.
//
// Thread safety: the queries are pure functions; the legacy charset and the
// resource source are written at start-up and read afterwards.
#ifndef CLIB_CHARSET_CHARSET_H_
#define CLIB_CHARSET_CHARSET_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/zqtypes.h"

typedef uint16_t tZQCharset;

constexpr tZQCharset ZQUnknownCharset = 20000;
constexpr tZQCharset ZQMacRomanCharset = 10000;
constexpr tZQCharset ZQWinRomanCharset = 1252;
constexpr tZQCharset ZQISOWesternCharset = 28591;
constexpr tZQCharset ZQISOWestern2Charset = 28605;
constexpr tZQCharset ZQDosRomanCharset = 437;
constexpr tZQCharset ZQDosLatin1Charset = 850;
constexpr tZQCharset ZQDosLatin2Charset = 852;
constexpr tZQCharset ZQDosUSCharset = 819;
constexpr tZQCharset ZQWinJapaneseCharset = 932;
constexpr tZQCharset ZQMacJapaneseCharset = 10001;
constexpr tZQCharset ZQEUC8JapaneseCharset = 20001;
constexpr tZQCharset ZQJISJapaneseCharset = 20002;
constexpr tZQCharset ZQJIS1JapaneseCharset = 20007;
constexpr tZQCharset ZQJIS2JapaneseCharset = 20008;
constexpr tZQCharset ZQEUC7KoreanCharset = 20003;
constexpr tZQCharset ZQEUC8KoreanCharset = 20009;
constexpr tZQCharset ZQWinKoreanCharset = 1361;
constexpr tZQCharset ZQKSC5601KoreanCharset = 20010;
constexpr tZQCharset ZQMacKoreanCharset = 10003;
constexpr tZQCharset ZQDosKoreanCharset = 949;
constexpr tZQCharset ZQHZ2312ChineseCharset = 20006;
constexpr tZQCharset ZQEUC7ChineseCharset = 20004;
constexpr tZQCharset ZQEUC7ExtChineseCharset = 20012;
constexpr tZQCharset ZQEUC8ChineseCharset = 20013;
constexpr tZQCharset ZQWinChineseCharset = 936;
constexpr tZQCharset ZQGBKChineseCharset = 20014;
constexpr tZQCharset ZQMacChineseCharset = 10025;
constexpr tZQCharset ZQBig5ChineseCharset = 20011;
constexpr tZQCharset ZQWinChineseBig5Charset = 950;
constexpr tZQCharset ZQMacChineseBig5Charset = 10002;
constexpr tZQCharset ZQWinGB18030ChineseCharset = 54936;
constexpr tZQCharset ZQWinGreekCharset = 1253;
constexpr tZQCharset ZQMacGreekCharset = 10006;
constexpr tZQCharset ZQDosGreekCharset = 737;
constexpr tZQCharset ZQDosGreek1Charset = 851;
constexpr tZQCharset ZQDosGreek2Charset = 869;
constexpr tZQCharset ZQISOGreekCharset = 28597;
constexpr tZQCharset ZQWinTurkishCharset = 1254;
constexpr tZQCharset ZQMacTurkishCharset = 10081;
constexpr tZQCharset ZQDosTurkishCharset = 857;
constexpr tZQCharset ZQISOTurkishCharset = 28599;
constexpr tZQCharset ZQWinHebrewCharset = 1255;
constexpr tZQCharset ZQMacHebrewCharset = 10005;
constexpr tZQCharset ZQDosHebrewCharset = 862;
constexpr tZQCharset ZQISOHebrewCharset = 28598;
constexpr tZQCharset ZQWinArabicCharset = 1256;
constexpr tZQCharset ZQISOArabicCharset = 28596;
constexpr tZQCharset ZQMacArabicCharset = 10004;
constexpr tZQCharset ZQDosArabicCharset = 864;
constexpr tZQCharset ZQDosArabic708Charset = 708;
constexpr tZQCharset ZQDosArabic449Charset = 709;
constexpr tZQCharset ZQDosArabicTransCharset = 710;
constexpr tZQCharset ZQDosArabicNafithaCharset = 711;
constexpr tZQCharset ZQDosArabicASMOCharset = 720;
constexpr tZQCharset ZQWinBalticCharset = 1257;
constexpr tZQCharset ZQDosBalticCharset = 775;
constexpr tZQCharset ZQISOBalticCharset = 28594;
constexpr tZQCharset ZQWinCyrillicCharset = 1251;
constexpr tZQCharset ZQMacCyrillicCharset = 10007;
constexpr tZQCharset ZQDosCyrillicCharset = 855;
constexpr tZQCharset ZQISOCyrillicCharset = 28595;
constexpr tZQCharset ZQKOI8RCyrillicCharset = 878;
constexpr tZQCharset ZQDosThaiCharset = 874;
constexpr tZQCharset ZQMacThaiCharset = 10021;
constexpr tZQCharset ZQWinVietnameseCharset = 1258;
constexpr tZQCharset ZQWinCEuropeCharset = 1250;
constexpr tZQCharset ZQMacCEuropeCharset = 10029;
constexpr tZQCharset ZQISOLatin2Charset = 28592;
constexpr tZQCharset ZQDosPortugeseCharset = 860;
constexpr tZQCharset ZQDosFCanadianCharset = 863;
constexpr tZQCharset ZQDosNorwegianCharset = 865;
constexpr tZQCharset ZQDosCyrillicCISCharset = 866;
constexpr tZQCharset ZQMacIcelandCharset = 10079;
constexpr tZQCharset ZQDosIcelandCharset = 861;
constexpr tZQCharset ZQASCIICharset = 20005;
constexpr tZQCharset ZQISOLatin3Charset = 28593;
constexpr tZQCharset ZQUTF16LECharset = 1200;
constexpr tZQCharset ZQUTF16BECharset = 1201;
constexpr tZQCharset ZQUCS4LECharset = 12000;
constexpr tZQCharset ZQUCS4BECharset = 12001;
constexpr tZQCharset ZQUTF7Charset = 65000;
constexpr tZQCharset ZQUTF8Charset = 65001;

// Line ends of a translation.
enum tEOLType {
  lMatchDestination = 0,     // the destination charset's native line end
  lMatchSource = 1,          // the source charset's native line end
  lCarriageReturn = 2,       // CR
  lLineFeed = 3,             // LF
  lCRLF = 4,                 // CR LF
  lNoTranslate = 5,          // every byte as it is
  lNoTranslateValidate = 6,  // as lNoTranslate
};

// Unicode normalisation applied by a conversion.
enum tUnicodeCompositionMode {
  eucmDefault = -1,  // the direction's default (see the Unicode layer)
  eucmNoOp = 0,
  eucmCompose = 1,                   // NFC
  eucmDeCompose = 2,                 // NFD
  eucmCompatibilityCompose = 3,      // NFKC
  eucmCompatibilityDeCompose = 4,    // NFKD
};

// BufferPos flags of a translation.
constexpr tUINT8 kBufferStartsText = 1;  // read (and skip) a byte-order mark
constexpr tUINT8 kBufferEndsText = 2;    // a CR at the end is not held back
constexpr tUINT8 kBufferWriteBOM = 4;    // write a byte-order mark first
constexpr tUINT8 kBufferWholeText = 3;

enum tCharsetPlatform { ecpWindows = 0, ecpUnicode = 1, ecpMacintosh = 2, ecpOther = 3, ecpDOS = 4 };

bool IsUnicode(tZQCharset cs);
bool IsMultiByte(tZQCharset cs);  // the multi-byte codes and every Unicode form
tCharsetPlatform CharsetPlatform(tZQCharset cs);
tEOLType ZQCharsetEOLType(tZQCharset cs);  // lCarriageReturn or lCRLF

// The system charset is UTF-8. The legacy charset starts as UTF-8 and is set
// at start-up from the application file's 'ZQcs' resources.
tZQCharset GetSystemCharset();
tZQCharset GetLegacySystemCharset();
tZQCharset GetOSCharset();
void ZQSetLegacySystemCharset(tZQCharset cs);

// Names: the first name listed for a code (nullptr when none), and the code
// of a name compared without case (20000 when unknown).
const char* CharSetName(tZQCharset cs);
tZQCharset CharSetValue(const char* name);
struct tCharsetNameEntry {
  const char* name;
  tZQCharset code;
};
// The whole table, in its order (117 entries).
const tCharsetNameEntry* CharSetNameTable(size_t* count);

// Terminators: two zero bytes for UTF-16, four for UTF-32, one otherwise.
size_t ZQTerminatorLength(tZQCharset cs);
// The bytes of a terminated text in `cs` before its terminator (read in
// whole terminator units).
size_t ZQTerminatedLength(const void* p, tZQCharset cs);

// Resource types the translators read.
constexpr tUINT32 kCharsetTableType = ZQFourCC('C', 'H', 'S', 'T');
constexpr tUINT32 kUnicodeTableType = ZQFourCC('C', 'H', 'U', 'C');
constexpr tUINT32 kCharsetResType = ZQFourCC('Z', 'Q', 'c', 's');

// Where start-up finds the table resources: the resource chain, installed by
// the resource layer. `ids` lists the IDs of every resource of a type in the
// chain (each ID once); `get` copies the bytes of the resource the chain
// finds for (type, id) and answers false when there is none; `generation`
// changes whenever the files of the chain change, so that start-up can tell
// that tables built earlier are still those of the chain.
struct tCharsetResourceSource {
  std::vector<int> (*ids)(tUINT32 type);
  bool (*get)(tUINT32 type, int id, std::vector<unsigned char>* out);
  uint64_t (*generation)();
};
void ZQSetCharsetResourceSource(const tCharsetResourceSource* source);  // nullptr: none
const tCharsetResourceSource* ZQGetCharsetResourceSource();

#endif  // CLIB_CHARSET_CHARSET_H_
