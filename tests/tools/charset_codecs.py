"""The codecs of Python 3 behind the character-set tables of localize.rez:
one-byte pages by charset code, shared by the tests of the tables and of the
translators."""

# charset: codec of the one-byte pages
SINGLE_BYTE = {
    1250: "cp1250", 1251: "cp1251", 1252: "cp1252", 1253: "cp1253", 1254: "cp1254",
    1255: "cp1255", 1256: "cp1256", 1257: "cp1257", 1258: "cp1258",
    10000: "mac_roman", 10006: "mac_greek", 10007: "mac_cyrillic", 10029: "mac_latin2",
    10079: "mac_iceland", 10081: "mac_turkish", 10004: "mac_arabic",
    437: "cp437", 737: "cp737", 775: "cp775", 850: "cp850", 852: "cp852", 855: "cp855",
    857: "cp857", 860: "cp860", 861: "cp861", 862: "cp862", 863: "cp863", 864: "cp864",
    865: "cp865", 866: "cp866", 869: "cp869", 874: "cp874",
    28591: "latin_1", 819: "latin_1", 28592: "iso8859_2", 28593: "iso8859_3",
    28594: "iso8859_4", 28595: "iso8859_5", 28596: "iso8859_6", 28597: "iso8859_7",
    28598: "iso8859_8", 28599: "iso8859_9", 28600: "iso8859_10", 28601: "iso8859_11",
    28603: "iso8859_13", 28604: "iso8859_14", 28605: "iso8859_15", 28606: "iso8859_16",
    878: "koi8_r",
}
