#!/usr/bin/env python3
"""Generates the character-set resources of the sample localize.rez from
Python 3's codec tables and unicodedata.

    gen_charset_tables.py OUT_DESCRIPTION

Writes OUT_DESCRIPTION, a fragment of a rez description, and beside it the
folder charset/ with one file per resource (the whole resource's bytes, which
the description takes in with `file` statements) and charset/manifest.txt,
one line "TYPE ID FILE" per resource, for tests that read the tables without
a resource file. Every number is big-endian. The output depends only on the
Python version's codec tables and Unicode data: two runs give the same bytes.

Resources, IDs fixed (a codec this Python lacks is left out with a message
and leaves a hole, so no other table moves):

  'CHUC' 1000 + 2k, 1001 + 2k   the k-th page of PAGES: charset to Unicode,
                                then Unicode to charset; each is u16 table
                                type, u16 charset, table data (below)
  'CHUC' 2000 to 2003           normalisation maps NFD, NFC, NFKD, NFKC: u16
                                type 61440 to 61443, then the map's data in
                                the form src/charset/normalize.h describes
  'CHST' 129 to 132             8-bit tables 1252 to 10000, 10000 to 1252,
                                1252 to 437, 437 to 1252: u16 source charset,
                                u16 destination charset, 256 destination bytes
  'ZQcs' 1                      the legacy charset, u16 1252

Tables of a one-byte page:
  type 0      bytes 0x80-0xFF to Unicode, 128 u16 (the lower half is ASCII)
  type 2      bytes 0x00-0xFF to Unicode, 256 u16 (a page whose lower half
              is not ASCII)
  type 32768  Unicode to bytes, 18-byte records (u16 block, 16 bytes for the
              code points block * 16 to block * 16 + 15); code points below
              0x80 are themselves and not in the records
  type 32770  the same with every code point in the records
Tables of a multi-byte page:
  type 4      code to Unicode: 256 u16 for the one-byte codes, then 258-byte
              records (u16 block, 128 u16 for the codes block * 128 to
              block * 128 + 127)
  type 32772  Unicode to code: 34-byte records (u16 block, 16 u16 codes)
Records ascend by block; a block without a mapping has no record; 0 means
"no mapping" (U+0000 maps to 0 all the same).

A code is the byte of a one-byte character and lead * 256 + trail of a
two-byte one, as the bytes stand, for 932, 936, 949 and 950. The tables made
from EUC codecs hold the 7-bit form: ASCII itself, half-width katakana
(0x8E b) as b, a two-byte character as its bytes minus 0x8080 (0x2121 to
0x7E7E), and JIS X 0212 (0x8F b1 b2) as b1 * 256 + b2 with both high bits.

What the codecs say is taken as it stands, both ways: a character that
decodes from several codes is written by the one the codec encodes it to,
and a one-way encoding (cp932 writes U+00A2 as 0x8191, which reads back as
U+FFE0) is kept in the Unicode-to-charset table only. One exception: where
the bytes 0x00-0x7F read as ASCII, an ASCII character is written as its own
byte. mac_arabic's encoder alone does otherwise: it writes the space and
25 punctuation marks as their right-to-left twins 0xA0-0xFD, which would put
those bytes into every English text sent in that charset.

Anything unexpected (a code point beyond what a table can hold, a byte form
the code arithmetic does not know) stops the generator with status 1.
"""
import codecs
import os
import struct
import sys
import unicodedata

# (codec, charset) of the one-byte pages, in resource order: page k is
# 'CHUC' 1000 + 2k (to Unicode) and 1001 + 2k (from Unicode). Append only.
SINGLE_BYTE = [
    ("cp1250", 1250), ("cp1251", 1251), ("cp1252", 1252), ("cp1253", 1253),
    ("cp1254", 1254), ("cp1255", 1255), ("cp1256", 1256), ("cp1257", 1257),
    ("cp1258", 1258),
    ("mac_roman", 10000), ("mac_greek", 10006), ("mac_cyrillic", 10007),
    ("mac_latin2", 10029), ("mac_iceland", 10079), ("mac_turkish", 10081),
    ("mac_arabic", 10004),
    ("cp437", 437), ("cp737", 737), ("cp775", 775), ("cp850", 850),
    ("cp852", 852), ("cp855", 855), ("cp857", 857), ("cp860", 860),
    ("cp861", 861), ("cp862", 862), ("cp863", 863), ("cp864", 864),
    ("cp865", 865), ("cp866", 866), ("cp869", 869), ("cp874", 874),
    ("latin_1", 28591), ("latin_1", 819),
    ("iso8859_2", 28592), ("iso8859_3", 28593), ("iso8859_4", 28594),
    ("iso8859_5", 28595), ("iso8859_6", 28596), ("iso8859_7", 28597),
    ("iso8859_8", 28598), ("iso8859_9", 28599), ("iso8859_10", 28600),
    ("iso8859_11", 28601), ("iso8859_13", 28603), ("iso8859_14", 28604),
    ("iso8859_15", 28605), ("iso8859_16", 28606),
    ("koi8_r", 878),
]
# (codec, charset, code form) of the multi-byte pages, after the one-byte
# ones in the same numbering. "bytes": the code is the bytes as they stand;
# "euc": the 7-bit form of an EUC codec.
MULTI_BYTE = [
    ("cp932", 932, "bytes"), ("gbk", 936, "bytes"), ("cp949", 949, "bytes"),
    ("cp950", 950, "bytes"),
    ("euc_jp", 20002, "euc"),
    ("euc_kr", 20003, "euc"), ("euc_kr", 20009, "euc"),
    ("gb2312", 20004, "euc"), ("gb2312", 20013, "euc"),
]
FIRST_PAGE_ID = 1000

NORMALIZATION = [  # (ID, form, table type)
    (2000, "NFD", 61440), (2001, "NFC", 61441),
    (2002, "NFKD", 61442), (2003, "NFKC", 61443),
]
MAX_BLOCK_ENTRIES = 4000
HANGUL_FIRST, HANGUL_LAST = 0xAC00, 0xD7A3  # composed and decomposed in code

EIGHT_BIT = [  # (ID, source codec, source charset, destination codec, destination charset)
    (129, "cp1252", 1252, "mac_roman", 10000),
    (130, "mac_roman", 10000, "cp1252", 1252),
    (131, "cp1252", 1252, "cp437", 437),
    (132, "cp437", 437, "cp1252", 1252),
]
SUB = 0x1A
LEGACY_CHARSET = 1252

FR_8BIT_ASCII_BASE, FR_8BIT, FR_16BIT = 0, 2, 4
TO_8BIT_ASCII_BASE, TO_8BIT, TO_16BIT = 32768, 32770, 32772

SURROGATES = range(0xD800, 0xE000)


class GenError(Exception):
    pass


def fail(msg):
    raise GenError(msg)


def u16s(values):
    return struct.pack(">%dH" % len(values), *values)


# --- the codecs, asked once ---------------------------------------------------

_TEXT = {}


def characters(low, high):
    """Every code point from `low` to below `high` but the surrogates, as one string."""
    if (low, high) not in _TEXT:
        _TEXT[low, high] = "".join(map(chr, range(low, min(high, 0xD800)))) + \
            "".join(map(chr, range(max(low, 0xE000), high)))
    return _TEXT[low, high]


class _Unencodable:
    """An encode error handler that notes the refused runs and drops them."""

    def __init__(self):
        self.runs = []

    def __call__(self, err):
        self.runs.append((err.start, err.end))
        return "", err.end


_HANDLER = _Unencodable()
codecs.register_error("gen_charset_tables.unencodable", _HANDLER)


def encodings(codec, limit):
    """{code point: bytes} of every character below `limit` the codec
    encodes on its own. One pass over all characters finds them, then each
    is encoded alone (a codec may write a character differently in context)."""
    text = characters(0, limit)
    _HANDLER.runs = []
    text.encode(codec, "gen_charset_tables.unencodable")
    refused = _HANDLER.runs
    out, pos = {}, 0
    for start, end in refused + [(len(text), len(text))]:
        for p in range(pos, start):
            cp = p if p < 0xD800 else p + 0x800
            out[cp] = chr(cp).encode(codec)
        pos = end
    if limit <= 0x10000:
        if characters(0x10000, 0x110000).encode(codec, "ignore"):
            fail("%s encodes characters beyond U+FFFF, which a 16-bit table cannot hold" % codec)
    return out


def decode_one(codec, data):
    """The code point `data` decodes to, or None (undecodable, or not
    exactly one character)."""
    try:
        text = data.decode(codec)
    except UnicodeDecodeError:
        return None
    return ord(text) if len(text) == 1 else None


# --- one-byte pages ----------------------------------------------------------

def ascii_reads_as_ascii(decoded):
    return all(decoded.get(b) == b for b in range(0x80))


def single_byte_tables(codec, charset):
    decoded = {}
    for b in range(256):
        cp = decode_one(codec, bytes([b]))
        if cp is None:
            try:
                bytes([b]).decode(codec)
            except UnicodeDecodeError:
                continue
            fail("%s: byte 0x%02X decodes to more than one character" % (codec, b))
        if cp > 0xFFFF:
            fail("%s: byte 0x%02X decodes to U+%X, beyond a 16-bit table" % (codec, b, cp))
        decoded[b] = cp
    ascii_base = ascii_reads_as_ascii(decoded)
    if ascii_base:
        fr = u16s([FR_8BIT_ASCII_BASE, charset]) + u16s([decoded.get(b, 0) for b in range(0x80, 0x100)])
    else:
        fr = u16s([FR_8BIT, charset]) + u16s([decoded.get(b, 0) for b in range(0x100)])

    mapping = {}
    for cp, data in encodings(codec, 0x110000).items():
        if len(data) == 1:
            mapping[cp] = data[0]
    if ascii_base:
        for b in range(0x80):  # ASCII stays ASCII (see the top of this file)
            mapping[b] = b
    to_ascii_base = all(mapping.get(b) == b for b in range(0x80)) and ascii_base
    records = []
    for block in sorted(set(cp >> 4 for cp in mapping if cp >= 0x80 or not to_ascii_base)):
        if block > 0xFFFF:
            fail("%s: U+%X is beyond the records' 16-bit block numbers" % (codec, block << 4))
        row = bytes(mapping.get(block * 16 + i, 0) for i in range(16))
        records.append(struct.pack(">H", block) + row)
    ttype = TO_8BIT_ASCII_BASE if to_ascii_base else TO_8BIT
    if ttype == TO_8BIT and not records:
        fail("%s: an empty Unicode-to-charset table" % codec)
    to = u16s([ttype, charset]) + b"".join(records)
    return fr, to


# --- multi-byte pages --------------------------------------------------------

def code_of(form, codec, data):
    """The table code of a character's bytes, or None for a byte form that
    is not a code (euc_kr's eight-byte make-up sequences of Hangul syllables
    outside KS X 1001)."""
    n = len(data)
    if form == "bytes":
        if n == 1:
            return data[0]
        if n == 2 and data[0] >= 0x80:
            return data[0] << 8 | data[1]
    else:
        if n == 1 and data[0] < 0x80:
            return data[0]
        if n == 2 and data[0] == 0x8E and data[1] >= 0x80:
            return data[1]
        if n == 2 and data[0] >= 0xA1 and data[1] >= 0xA1:
            return (data[0] << 8 | data[1]) - 0x8080
        if n == 3 and data[0] == 0x8F and data[1] >= 0xA1 and data[2] >= 0xA1:
            return data[1] << 8 | data[2]
        if n == 8 and codec == "euc_kr" and data[:2] == b"\xa4\xd4":
            return None
    fail("%s: the bytes %s are no code this table knows" % (codec, data.hex()))


def codes(form, codec):
    """Every (code, bytes) to try when decoding."""
    out = [(b, bytes([b])) for b in range(0x100)] if form == "bytes" else \
        [(b, bytes([b])) for b in range(0x80)]
    if form == "bytes":
        out += [(lead << 8 | trail, bytes([lead, trail]))
                for lead in range(0x80, 0x100) for trail in range(0x100)]
        return out
    if codec == "euc_jp":
        out += [(b, bytes([0x8E, b])) for b in range(0x80, 0x100)]
    euc = range(0xA1, 0xFF)
    out += [((b1 << 8 | b2) - 0x8080, bytes([b1, b2])) for b1 in euc for b2 in euc]
    if codec == "euc_jp":
        out += [(b1 << 8 | b2, bytes([0x8F, b1, b2])) for b1 in euc for b2 in euc]
    return out


def multi_byte_tables(codec, charset, form, cache):
    key = (codec, form)
    if key not in cache:
        decoded = {}
        for code, data in codes(form, codec):
            cp = decode_one(codec, data)
            if cp is None:
                continue
            if cp > 0xFFFF:
                fail("%s: %s decodes to U+%X, beyond a 16-bit table" % (codec, data.hex(), cp))
            decoded[code] = cp
        encoded = {}
        for cp, data in encodings(codec, 0x10000).items():
            code = code_of(form, codec, data)
            if code is not None:
                encoded[cp] = code
        encoded[0] = 0
        cache[key] = (decoded, encoded)
    decoded, encoded = cache[key]

    parts = [u16s([FR_16BIT, charset]), u16s([decoded.get(c, 0) for c in range(0x100)])]
    for block in sorted(set(c >> 7 for c in decoded if c >= 0x100)):
        parts.append(struct.pack(">H", block) +
                     u16s([decoded.get(block * 128 + i, 0) for i in range(128)]))
    fr = b"".join(parts)

    parts = [u16s([TO_16BIT, charset])]
    for block in sorted(set(cp >> 4 for cp, code in encoded.items() if code)):
        parts.append(struct.pack(">H", block) +
                     u16s([encoded.get(block * 16 + i, 0) for i in range(16)]))
    to = b"".join(parts)
    return fr, to


# --- normalisation maps ------------------------------------------------------

def normalization_entries():
    """{form: [(source tuple, result tuple)]}; Hangul syllables left out."""
    nfd, nfc, nfkd, nfkc = {}, {}, {}, {}
    composed = []
    for c in range(0x110000):
        if c in SURROGATES or HANGUL_FIRST <= c <= HANGUL_LAST:
            continue
        ch = chr(c)
        if unicodedata.is_normalized("NFKD", ch):
            continue  # no decomposition at all: every form leaves it alone
        d = unicodedata.normalize("NFD", ch)
        if d != ch:
            nfd[(c,)] = tuple(map(ord, d))
        kd = unicodedata.normalize("NFKD", ch)
        if kd != ch:
            nfkd[(c,)] = tuple(map(ord, kd))
        comp = unicodedata.normalize("NFC", ch)
        if comp != ch:
            nfc[(c,)] = tuple(map(ord, comp))
        elif len(d) > 1:
            composed.append((tuple(map(ord, d)), (c,)))
        kc = unicodedata.normalize("NFKC", ch)
        if kc != ch:
            nfkc[(c,)] = tuple(map(ord, kc))
    # Compatibility composition composes canonically after its decomposition,
    # so both composition maps carry the same canonical pairs.
    for src, res in composed:
        for table in (nfc, nfkc):
            if src in table:
                fail("decomposed sequence %s composes twice" % (src,))
            table[src] = res
    return {"NFD": nfd, "NFC": nfc, "NFKD": nfkd, "NFKC": nfkc}


def normalization_data(entries):
    """The map's bytes: u8 longest, then blocks of one source length each."""
    if not entries:
        fail("an empty normalisation map")
    longest = max(len(s) for s in entries)
    if longest > 255 or max(len(r) for r in entries.values()) > 255:
        fail("a normalisation sequence longer than 255")
    out = [bytes([longest])]
    for n in range(1, longest + 1):
        rows = sorted((s, r) for s, r in entries.items() if len(s) == n)
        for i in range(0, len(rows), MAX_BLOCK_ENTRIES):
            chunk = rows[i:i + MAX_BLOCK_ENTRIES]
            body = b"".join(bytes([len(r)]) + struct.pack(">%dI" % (n + len(r)), *(s + r))
                            for s, r in chunk)
            head = struct.pack(">IBII", 13 + len(body), n, chunk[0][0][0], chunk[-1][0][0])
            out.append(head + body)
    return b"".join(out)


# --- 8-bit tables ---------------------------------------------------------------

def eight_bit_table(src_codec, src, dst_codec, dst):
    table = bytearray(range(0x100))
    for b in range(0x20, 0x100):  # controls, CR and LF among them, stay
        table[b] = SUB
        try:
            text = bytes([b]).decode(src_codec)
            data = text.encode(dst_codec)
        except UnicodeError:
            continue
        if len(data) == 1:
            table[b] = data[0]
    return u16s([src, dst]) + bytes(table)


# --- output ----------------------------------------------------------------------

def write_atomic(path, data):
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def resources():
    """[(type, ID, name, bytes)] in output order."""
    out = []
    pages = [(c, cs, None) for c, cs in SINGLE_BYTE] + list(MULTI_BYTE)
    cache = {}
    for k, (codec, charset, form) in enumerate(pages):
        rid = FIRST_PAGE_ID + 2 * k
        try:
            codecs.lookup(codec)
        except LookupError:
            sys.stderr.write("gen_charset_tables: this Python has no codec %s; charset %d "
                             "gets no tables ('CHUC' %d and %d are left out)\n"
                             % (codec, charset, rid, rid + 1))
            continue
        if form is None:
            fr, to = single_byte_tables(codec, charset)
        else:
            fr, to = multi_byte_tables(codec, charset, form, cache)
        out.append(("CHUC", rid, "%d to Unicode (%s)" % (charset, codec), fr))
        out.append(("CHUC", rid + 1, "Unicode to %d (%s)" % (charset, codec), to))
    maps = normalization_entries()
    for rid, form, ttype in NORMALIZATION:
        out.append(("CHUC", rid, "%s sequences" % form,
                    struct.pack(">H", ttype) + normalization_data(maps[form])))
    for rid, src_codec, src, dst_codec, dst in EIGHT_BIT:
        out.append(("CHST", rid, "%d to %d" % (src, dst),
                    eight_bit_table(src_codec, src, dst_codec, dst)))
    out.append(("ZQcs", 1, "Legacy charset", struct.pack(">H", LEGACY_CHARSET)))
    return out


def generate(out_path):
    folder = os.path.join(os.path.dirname(os.path.abspath(out_path)), "charset")
    os.makedirs(folder, exist_ok=True)
    res = resources()
    desc = ["# Character-set resources, generated by tools/gen_charset_tables.py from",
            "# Python %d.%d's codecs and unicodedata (Unicode %s); do not edit."
            % (sys.version_info[0], sys.version_info[1], unicodedata.unidata_version),
            "# Each resource's bytes are in the file named; charset/manifest.txt lists them."]
    manifest, files = [], set()
    for rtype, rid, name, data in res:
        rel = "charset/%s_%d.bin" % (rtype.lower(), rid)
        write_atomic(os.path.join(folder, os.path.basename(rel)), data)
        files.add(os.path.basename(rel))
        desc += ["resource %s %d \"%s\"" % (rtype, rid, name), "  file \"%s\"" % rel]
        manifest.append("%s %d %s" % (rtype, rid, rel))
    for stale in os.listdir(folder):  # tables of an earlier run that are gone
        if stale.endswith(".bin") and stale not in files:
            os.remove(os.path.join(folder, stale))
    write_atomic(os.path.join(folder, "manifest.txt"), ("\n".join(manifest) + "\n").encode("ascii"))
    write_atomic(out_path, ("\n".join(desc) + "\n").encode("ascii"))


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__.split("\n\n")[1] + "\n")
        return 2
    try:
        generate(argv[1])
    except GenError as e:
        sys.stderr.write("gen_charset_tables: %s\n" % e)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
