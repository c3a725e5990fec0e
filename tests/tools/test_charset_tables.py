"""The character-set resources that tools/gen_charset_tables.py puts into the
sample localize.rez: read back with the independent fork reader and decoded
by a table reader written here from the table formats, every translation
table agrees with Python's codec for every byte, code and character, the
normalisation maps reproduce unicodedata for every character, the 8-bit
tables agree with decoding and encoding, the manifest's files are the
resources, and a fresh run of the generator gives the same bytes."""
import os
import struct
import subprocess
import sys
import tempfile
import unicodedata
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from rezfork import read_fork  # noqa: E402

REZ = os.environ["CLIB_REZ_TOOL"]
BUILD = os.environ["CLIB_BUILD_DIR"]
FORK = os.path.join(BUILD, "localize.rez")
DATA = os.path.join(BUILD, "data")
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
GENERATOR = os.path.join(SOURCE, "tools", "gen_charset_tables.py")

from charset_codecs import SINGLE_BYTE  # noqa: E402
# charset: (codec, code form) of the multi-byte pages; "euc" tables hold the 7-bit form
MULTI_BYTE = {
    932: ("cp932", "bytes"), 936: ("gbk", "bytes"), 949: ("cp949", "bytes"),
    950: ("cp950", "bytes"), 20002: ("euc_jp", "euc"), 20003: ("euc_kr", "euc"),
    20009: ("euc_kr", "euc"), 20004: ("gb2312", "euc"), 20013: ("gb2312", "euc"),
}
NORMALIZATION = {61440: "NFD", 61441: "NFC", 61442: "NFKD", 61443: "NFKC"}
EIGHT_BIT = {129: (1252, 10000), 130: (10000, 1252), 131: (1252, 437), 132: (437, 1252)}
CODECS = {**SINGLE_BYTE, **{cs: c for cs, (c, _) in MULTI_BYTE.items()}}

NON_SURROGATES = [c for c in range(0x110000) if not 0xD800 <= c < 0xE000]
ALL_TEXT = "".join(map(chr, NON_SURROGATES))


def one_char(codec, data):
    try:
        text = data.decode(codec)
    except UnicodeDecodeError:
        return None
    return ord(text) if len(text) == 1 else None


def code_bytes(form, code):
    """The bytes of a table code: as they stand, or the 7-bit form's EUC bytes."""
    if form == "bytes":
        return bytes([code]) if code < 0x100 else bytes([code >> 8, code & 0xFF])
    if code < 0x80:
        return bytes([code])
    if code < 0x100:
        return bytes([0x8E, code])  # half-width katakana
    if code < 0x8080:
        return bytes([code >> 8 | 0x80, code & 0xFF | 0x80])
    return bytes([0x8F, code >> 8, code & 0xFF])  # JIS X 0212, high bits kept


def all_codes(form):
    """Every code of a form's code space."""
    if form == "bytes":
        return range(0x10000)
    seven, high = range(0x21, 0x7F), range(0xA1, 0xFF)
    return list(range(0x100)) + [a << 8 | b for a in seven for b in seven] + \
        [a << 8 | b for a in high for b in high]


# --- the table reader -------------------------------------------------------------

def records(test, body, size, count_format):
    """[(block, values)] of fixed-size records, checked ascending."""
    test.assertEqual(len(body) % size, 0)
    out = []
    for at in range(0, len(body), size):
        block, = struct.unpack(">H", body[at:at + 2])
        values = struct.unpack(count_format, body[at + 2:at + size])
        if out:
            test.assertLess(out[-1][0], block, "records out of order")
        out.append((block, values))
    return out


def read_to_unicode(test, data):
    """(type, charset, {code: code point}) of a charset-to-Unicode table."""
    ttype, charset = struct.unpack(">HH", data[:4])
    body = data[4:]
    if ttype == 0:
        test.assertEqual(len(body), 256)
        values = list(range(0x80)) + list(struct.unpack(">128H", body))
        return ttype, charset, {b: v for b, v in enumerate(values) if v}
    if ttype == 2:
        test.assertEqual(len(body), 512)
        return ttype, charset, {b: v for b, v in enumerate(struct.unpack(">256H", body)) if v}
    test.assertEqual(ttype, 4)
    test.assertGreaterEqual(len(body), 512)
    table = {b: v for b, v in enumerate(struct.unpack(">256H", body[:512])) if v}
    for block, values in records(test, body[512:], 258, ">128H"):
        test.assertGreaterEqual(block, 2, "a block of the one-byte codes")
        test.assertTrue(any(values), "an empty record")
        table.update((block * 128 + i, v) for i, v in enumerate(values) if v)
    return ttype, charset, table


def read_from_unicode(test, data):
    """(type, charset, {code point: code}) of a Unicode-to-charset table;
    U+0000 is in it when its block is."""
    ttype, charset = struct.unpack(">HH", data[:4])
    body = data[4:]
    table = {}
    if ttype in (32768, 32770):
        rows = records(test, body, 18, ">16B")
        if ttype == 32768:
            table.update((c, c) for c in range(0x80))
            test.assertTrue(all(block >= 8 for block, _ in rows), "ASCII in the records")
        else:
            test.assertTrue(rows, "an empty table")
    else:
        test.assertEqual(ttype, 32772)
        rows = records(test, body, 34, ">16H")
    for block, values in rows:
        test.assertTrue(any(values) or block == 0, "an empty record")
        table.update((block * 16 + i, v) for i, v in enumerate(values) if v or block * 16 + i == 0)
    return ttype, charset, table


def read_normalization(test, data):
    """{source sequence: result} of a normalisation map, its structure checked."""
    longest, at, entries, last = data[0], 1, {}, {}
    test.assertGreaterEqual(longest, 1)
    while at < len(data):
        size, n, lowest, highest = struct.unpack(">IBII", data[at:at + 13])
        test.assertTrue(13 <= size <= len(data) - at and 1 <= n <= longest, (at, size, n))
        end, p, firsts = at + size, at + 13, []
        while p < end:
            m = data[p]
            src_res = struct.unpack(">%dI" % (n + m), data[p + 1:p + 1 + 4 * (n + m)])
            p += 1 + 4 * (n + m)
            src, res = src_res[:n], src_res[n:]
            test.assertGreater(src, last.get(n, ()), "entries out of order")
            test.assertTrue(max(src_res) <= 0x10FFFF and res)
            test.assertFalse(any(0xAC00 <= c <= 0xD7A3 for c in src), "a Hangul syllable")
            last[n], entries[src] = src, res
            firsts.append(src[0])
        test.assertEqual(p, end, "an entry overruns its block")
        test.assertEqual((lowest, highest), (firsts[0], firsts[-1]))
        at = end
    test.assertEqual(longest, max(len(s) for s in entries))
    return longest, entries


# --- normalisation by the maps, as the module applies them --------------------

S_BASE, L_BASE, V_BASE, T_BASE = 0xAC00, 0x1100, 0x1161, 0x11A7


def decompose(table, c):
    if S_BASE <= c <= 0xD7A3:
        s = c - S_BASE
        return (L_BASE + s // 588, V_BASE + s % 588 // 28) + ((T_BASE + s % 28,) if s % 28 else ())
    return table.get((c,), (c,))


def compose(longest, table, seq):
    """The longest source sequence at each position, Hangul L V [T] by rule."""
    out, i = [], 0
    while i < len(seq):
        for k in range(min(longest, len(seq) - i), 0, -1):
            if tuple(seq[i:i + k]) in table:
                out += table[tuple(seq[i:i + k])]
                i += k
                break
        else:
            if i + 1 < len(seq) and L_BASE <= seq[i] < L_BASE + 19 and V_BASE <= seq[i + 1] < V_BASE + 21:
                s = S_BASE + ((seq[i] - L_BASE) * 21 + seq[i + 1] - V_BASE) * 28
                i += 2
                if i < len(seq) and T_BASE < seq[i] < T_BASE + 28:
                    s += seq[i] - T_BASE
                    i += 1
                out.append(s)
            else:
                out.append(seq[i])
                i += 1
    return tuple(out)


class CharsetTablesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(FORK, "rb") as f:
            cls.res, _ = read_fork(f.read())
        cls.to_unicode, cls.from_unicode, cls.normalization = {}, {}, {}
        for (rtype, rid), (_, data) in cls.res.items():
            if rtype != "CHUC":
                continue
            ttype, = struct.unpack(">H", data[:2])
            if ttype in NORMALIZATION:
                cls.normalization[NORMALIZATION[ttype]] = data[2:]
            else:
                charset, = struct.unpack(">H", data[2:4])
                side = cls.from_unicode if ttype & 0x8000 else cls.to_unicode
                assert charset not in side, "two tables for %d" % charset
                side[charset] = data

    def test_every_page_has_both_tables_and_the_manifest_holds_them(self):
        self.assertEqual(set(self.to_unicode), set(CODECS))
        self.assertEqual(set(self.from_unicode), set(CODECS))
        self.assertEqual(set(self.normalization), set(NORMALIZATION.values()))
        # no 'CHST' 128: that ID is the platform's pair of tables, absent as identity
        self.assertEqual(set(rid for t, rid in self.res if t == "CHST"), set(EIGHT_BIT))
        self.assertEqual(self.res[("ZQcs", 1)][1], struct.pack(">H", 1252))
        listed = set()
        with open(os.path.join(DATA, "charset", "manifest.txt")) as f:
            for line in f:
                rtype, rid, path = line.split()
                with open(os.path.join(DATA, path), "rb") as g:
                    self.assertEqual(g.read(), self.res[(rtype, int(rid))][1], line)
                listed.add((rtype, int(rid)))
        self.assertEqual(listed, set(k for k in self.res if k[0] in ("CHUC", "CHST") or k == ("ZQcs", 1)))
        for key in listed:
            self.assertTrue(self.res[key][0], key)
        # the rez tool reads what the independent reader reads
        rid = next(rid for (t, rid), (_, d) in self.res.items()
                   if t == "CHUC" and d[:4] == struct.pack(">HH", 4, 932))
        got = subprocess.run([REZ, "get", FORK, "CHUC", str(rid)], stdout=subprocess.PIPE, check=True)
        self.assertEqual(got.stdout, self.res[("CHUC", rid)][1])

    def test_one_byte_pages_agree_with_the_codecs(self):
        for charset, codec in sorted(SINGLE_BYTE.items()):
            with self.subTest(charset=charset, codec=codec):
                ttype, cs, decoded = read_to_unicode(self, self.to_unicode[charset])
                expect = {b: one_char(codec, bytes([b])) for b in range(0x100)}
                ascii_base = all(expect[b] == b for b in range(0x80))
                self.assertEqual((ttype, cs), (0 if ascii_base else 2, charset))
                self.assertEqual(decoded, {b: c for b, c in expect.items() if c})

                ttype, cs, encoded = read_from_unicode(self, self.from_unicode[charset])
                self.assertEqual((ttype, cs), (32768 if ascii_base else 32770, charset))
                for cp, b in encoded.items():
                    if ascii_base and cp < 0x80:
                        # mac_arabic writes ASCII as its right-to-left twins;
                        # the tables keep ASCII as itself
                        self.assertEqual(b, cp)
                    else:
                        self.assertEqual(chr(cp).encode(codec), bytes([b]), hex(cp))
                # one byte for each character the table holds, none for any other
                self.assertEqual(len(ALL_TEXT.encode(codec, "ignore")), len(encoded))

    def test_multi_byte_pages_agree_with_the_codecs(self):
        bmp = [c for c in NON_SURROGATES if c < 0x10000]
        for charset, (codec, form) in sorted(MULTI_BYTE.items()):
            with self.subTest(charset=charset, codec=codec):
                ttype, cs, decoded = read_to_unicode(self, self.to_unicode[charset])
                self.assertEqual((ttype, cs), (4, charset))
                expect = {}
                for code in all_codes(form):
                    cp = one_char(codec, code_bytes(form, code))
                    if cp:  # U+0000 reads as "no mapping"
                        expect[code] = cp
                self.assertEqual(decoded, expect)

                ttype, cs, encoded = read_from_unicode(self, self.from_unicode[charset])
                self.assertEqual((ttype, cs), (32772, charset))
                self.assertEqual(encoded[0], 0)
                for cp in bmp:
                    try:
                        data = chr(cp).encode(codec)
                    except UnicodeEncodeError:
                        data = None
                    if cp in encoded:
                        self.assertEqual(data, code_bytes(form, encoded[cp]), hex(cp))
                    elif data is not None:  # only a make-up sequence is no code
                        self.assertEqual((codec, len(data), data[:2]), ("euc_kr", 8, b"\xa4\xd4"), hex(cp))
                self.assertEqual(ALL_TEXT[0xF800:].encode(codec, "ignore"), b"")  # nothing beyond U+FFFF

    def test_normalisation_maps_reproduce_unicodedata(self):
        maps = {f: read_normalization(self, self.normalization[f]) for f in NORMALIZATION.values()}
        for form in ("NFD", "NFKD"):
            self.assertEqual(maps[form][0], 1)
        for form, decomposition in (("NFC", "NFD"), ("NFKC", "NFKD")):
            longest, table = maps[form]
            _, decomposed = maps[decomposition]
            bad = []
            for c in NON_SURROGATES:
                ch = chr(c)
                want = tuple(map(ord, unicodedata.normalize(decomposition, ch)))
                if decompose(decomposed, c) != want:
                    bad.append((decomposition, hex(c)))
                want = tuple(map(ord, unicodedata.normalize(form, ch)))
                if compose(longest, table, decompose(decomposed, c)) != want or \
                        compose(longest, table, (c,)) != want:
                    bad.append((form, hex(c)))
            self.assertEqual(bad[:20], [])

    def test_eight_bit_tables_agree_with_the_codecs(self):
        for rid, (src, dst) in sorted(EIGHT_BIT.items()):
            with self.subTest(rid=rid):
                data = self.res[("CHST", rid)][1]
                self.assertEqual((len(data), struct.unpack(">HH", data[:4])), (260, (src, dst)))
                for b in range(0x100):
                    want = b if b < 0x20 else 0x1A
                    if b >= 0x20:
                        try:
                            out = bytes([b]).decode(CODECS[src]).encode(CODECS[dst])
                            want = out[0] if len(out) == 1 else 0x1A
                        except UnicodeError:
                            pass
                    self.assertEqual(data[4 + b], want, hex(b))

    def test_a_fresh_run_gives_the_same_files(self):
        with tempfile.TemporaryDirectory() as tmp:
            env = dict(os.environ, PYTHONHASHSEED="12345")
            subprocess.run([sys.executable, GENERATOR, os.path.join(tmp, "charset.txt")], env=env, check=True)
            made = sorted(os.listdir(os.path.join(tmp, "charset")))
            for name in ["charset.txt"] + ["charset/" + n for n in made]:
                with open(os.path.join(tmp, name), "rb") as a, open(os.path.join(DATA, name), "rb") as b:
                    self.assertTrue(a.read() == b.read(), name + " differs from the build's")


if __name__ == "__main__":
    unittest.main()
