#!/usr/bin/env python3
"""The translators against Python 3's codecs and unicodedata.

Every conversion runs through build/charconv, which reads the tables of the
sample localize.rez exactly as the module does. The expected bytes come from
Python's codecs (an unmapped character becomes SUB, 0x1A, the system's only
replacement) and unicodedata.normalize.

Env: CLIB_BUILD_DIR (the build folder holding charconv and localize.rez).
"""
import os
import subprocess
import sys
import unicodedata
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from charset_codecs import SINGLE_BYTE  # noqa: E402

BUILD = os.environ.get("CLIB_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
CHARCONV = os.path.join(BUILD, "charconv")
REZ = os.path.join(BUILD, "localize.rez")
SUB = "\x1a"

MULTI_BYTE = {932: "cp932", 936: "gbk", 949: "cp949", 950: "cp950", 20001: "euc_jp"}


def charconv(data, src, dst, eol=5, norm=0, pos=3):
    """(output bytes, consumed count) of one conversion."""
    p = subprocess.run([CHARCONV, "--rez", REZ, "--eol", str(eol), "--norm", str(norm),
                        "--pos", str(pos), str(src), str(dst)],
                       input=data, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       env=dict(os.environ, HOME=os.path.join(BUILD, "test-home")))
    if p.returncode not in (0, 1):
        raise AssertionError("charconv failed: %r" % p.stderr)
    consumed = int(p.stderr.split()[1])
    return p.stdout, consumed


def encodable(codec, cp):
    try:
        return chr(cp).encode(codec)
    except UnicodeEncodeError:
        return None


def one_byte_decode(codec, b):
    try:
        return bytes([b]).decode(codec)
    except UnicodeDecodeError:
        return SUB


class SingleBytePages(unittest.TestCase):
    def test_every_byte_to_utf8_and_every_character_back(self):
        for code, codec in sorted(SINGLE_BYTE.items()):
            with self.subTest(charset=code):
                # Every byte, one after another (CR and LF are bytes as they are).
                src = bytes(range(256))
                want = "".join(one_byte_decode(codec, b) for b in range(256)).encode("utf-8")
                got, used = charconv(src, code, 65001)
                self.assertEqual(used, 256)
                self.assertEqual(got, want)
                # Every BMP character back: the codec's byte, or SUB. ASCII is
                # written as itself (mac_arabic's encoder writes some ASCII
                # punctuation as right-to-left forms; the tables keep ASCII).
                chars, expect = [], bytearray()
                for cp in range(1, 0x10000):
                    if 0xD800 <= cp <= 0xDFFF:
                        continue
                    chars.append(chr(cp))
                    e = bytes([cp]) if cp < 0x80 and code == 10004 else encodable(codec, cp)
                    expect += e if e is not None and len(e) == 1 else b"\x1a"
                got, used = charconv("".join(chars).encode("utf-8"), 65001, code)
                self.assertEqual(got, bytes(expect))


def multibyte_codes(codec):
    """Every one- and two-byte sequence the codec decodes to one character."""
    for b in range(0x100):
        try:
            s = bytes([b]).decode(codec)
            if len(s) == 1:
                yield bytes([b]), s
        except UnicodeDecodeError:
            pass
    for lead in range(0x81, 0x100):
        for trail in range(0x40 if codec != "euc_jp" else 0xA1, 0x100):
            seq = bytes([lead, trail])
            try:
                s = seq.decode(codec)
            except UnicodeDecodeError:
                continue
            if len(s) == 1:
                yield seq, s
    if codec == "euc_jp":
        for b1 in range(0xA1, 0xFF):
            for b2 in range(0xA1, 0xFF):
                seq = bytes([0x8F, b1, b2])
                try:
                    s = seq.decode(codec)
                except UnicodeDecodeError:
                    continue
                yield seq, s


class MultiBytePages(unittest.TestCase):
    def test_every_code_to_utf8_and_every_character_back(self):
        for code, codec in sorted(MULTI_BYTE.items()):
            with self.subTest(charset=code):
                pairs = list(multibyte_codes(codec))
                src = b"".join(seq for seq, _ in pairs)
                got, used = charconv(src, code, 65001)
                self.assertEqual(used, len(src))
                want = "".join(s for _, s in pairs)
                self.assertEqual(got.decode("utf-8"), want)
                chars, expect = [], bytearray()
                for cp in range(1, 0x10000):
                    if 0xD800 <= cp <= 0xDFFF:
                        continue
                    chars.append(chr(cp))
                    e = encodable(codec, cp)
                    if e is None or len(e) > 3 or (len(e) == 3 and codec != "euc_jp"):
                        e = b"\x1a"
                    expect += e
                got, _ = charconv("".join(chars).encode("utf-8"), 65001, code)
                self.assertEqual(got, bytes(expect))

    def test_escape_forms_read_what_python_writes(self):
        text = "日本語の テキスト、ｶﾀｶﾅ and ASCII.\r\n第二行"
        for code, codec, back in ((20002, "iso2022_jp", "euc_jp"),):
            got, _ = charconv(text.replace("ｶﾀｶﾅ", "").encode(codec), code, 65001)
            self.assertEqual(got.decode("utf-8"), text.replace("ｶﾀｶﾅ", ""))
        korean = "한국어 텍스트\r\n둘째 줄"
        got, _ = charconv(korean.encode("iso2022_kr"), 20003, 65001)
        self.assertEqual(got.decode("utf-8"), korean)
        # Our 7-bit Japanese is read back by Python (no backslash or tilde in
        # the text: ESC ( J gives those bytes their JIS Roman meaning).
        plain = "日本語の テキスト and ASCII.\r\n第二行"
        got, _ = charconv(plain.encode("utf-8"), 65001, 20002)
        self.assertEqual(got.decode("iso2022_jp"), plain)

    def test_family_pairs_agree_with_the_pivot_through_unicode(self):
        # Shift_JIS <-> EUC-JP <-> ISO-2022-JP by arithmetic must give what
        # Python's codecs give for JIS X 0208 text.
        chars = []
        for row in range(0x21, 0x75):
            for cell in range(0x21, 0x7F):
                try:
                    c = bytes([row | 0x80, cell | 0x80]).decode("euc_jp")
                except UnicodeDecodeError:
                    continue
                if c.encode("shift_jis", "ignore") and c.encode("euc_jp") == bytes([row | 0x80, cell | 0x80]):
                    chars.append(c)
        text = "".join(chars) + "ｱｲｳ abc"
        sjis = text.encode("shift_jis")
        euc = text.encode("euc_jp")
        self.assertEqual(charconv(sjis, 932, 20001)[0], euc)
        self.assertEqual(charconv(euc, 20001, 932)[0], sjis)
        jis, _ = charconv(euc, 20001, 20002)
        self.assertEqual(charconv(jis, 20002, 20001)[0], euc)
        self.assertEqual(charconv(jis, 20002, 932)[0], sjis)


class LineEndsAndBuffers(unittest.TestCase):
    def test_modes_and_buffer_positions(self):
        cases = [
            # (input, src, dst, eol, pos, want output, want consumed)
            (b"A\r", 1252, 65001, 4, 1, b"A", 1),        # a last CR waits for its LF
            (b"A\r", 1252, 65001, 4, 3, b"A\r\n", 2),
            (b"A\r\nB", 10000, 1252, 0, 3, b"A\r\nB", 4),  # 1252 ends lines with CR LF
            (b"A\r\nB", 10000, 1252, 2, 3, b"A\rB", 4),
            (b"A\nB\rC\r\nD", 1252, 65001, 3, 3, b"A\nB\nC\nD", 8),
            (b"A\nB\rC\r\nD", 1252, 65001, 2, 3, b"A\rB\rC\rD", 8),
            (b"A\nB\rC\r\nD", 1252, 65001, 5, 3, b"A\nB\rC\r\nD", 8),
            (b"A\nB", 1252, 10000, 1, 3, b"A\r\nB", 3),   # match the source: CR LF
            (b"A\nB", 1252, 10000, 0, 3, b"A\rB", 3),     # match the destination: CR
            (b"\xff\xfeA\x00\r\x00", 1201, 1252, 4, 1, b"A", 4),  # the mark says little-endian
            ("Ā".encode("utf-8"), 65001, 1252, 5, 3, b"\x1a", 2),
            (b"\x81\x40\x82", 932, 65001, 5, 1, "\u3000".encode("utf-8"), 2),  # a cut character waits
            (b"\x81\x40\x82", 932, 65001, 5, 3, "\u3000\x1a".encode("utf-8"), 3),
        ]
        for data, src, dst, eol, pos, want, used in cases:
            with self.subTest(data=data, src=src, dst=dst, eol=eol, pos=pos):
                got, consumed = charconv(data, src, dst, eol=eol, pos=pos)
                self.assertEqual((got, consumed), (want, used))

    def test_unicode_forms_and_marks(self):
        text = "aé€😀\r\n"
        for code, codec in ((1200, "utf-16-le"), (1201, "utf-16-be"), (12000, "utf-32-le"),
                            (12001, "utf-32-be"), (65000, "utf-7")):
            with self.subTest(charset=code):
                got, _ = charconv(text.encode("utf-8"), 65001, code)
                self.assertEqual(got.decode(codec), text)
                back, _ = charconv(text.encode(codec), code, 65001)
                self.assertEqual(back.decode("utf-8"), text)
        got, _ = charconv(b"A", 1252, 1200, pos=7)
        self.assertEqual(got, b"\xff\xfeA\x00")


class Normalisation(unittest.TestCase):
    FORMS = {"NFD": 2, "NFC": 1, "NFKD": 4, "NFKC": 3}

    def test_every_character_in_every_form(self):
        cps = [cp for cp in range(0x20, 0x30000)
               if not 0xD800 <= cp <= 0xDFFF and unicodedata.category(chr(cp)) != "Cn"
               and chr(cp) not in "\r\n"]
        for form, mode in self.FORMS.items():
            with self.subTest(form=form):
                src = "\n".join(chr(cp) for cp in cps).encode("utf-8")
                got, _ = charconv(src, 65001, 65001, norm=mode)
                pieces = got.decode("utf-8").split("\n")
                self.assertEqual(len(pieces), len(cps))
                bad = [(hex(cp), p, unicodedata.normalize(form, chr(cp)))
                       for cp, p in zip(cps, pieces) if p != unicodedata.normalize(form, chr(cp))]
                self.assertEqual(bad[:10], [], "%d characters differ" % len(bad))

    def test_decomposed_text_composes(self):
        cps = [cp for cp in range(0xA0, 0x30000)
               if not 0xD800 <= cp <= 0xDFFF and len(unicodedata.normalize("NFD", chr(cp))) > 1]
        src = "\n".join(unicodedata.normalize("NFD", chr(cp)) for cp in cps)
        got, _ = charconv(src.encode("utf-8"), 65001, 65001, norm=1)
        want = unicodedata.normalize("NFC", src)
        self.assertEqual(got.decode("utf-8"), want)

    def test_long_mixed_text_in_every_form(self):
        # Long lines of letters, marks in any order and jamo: conversions
        # normalise in short pieces, which must never split what composes.
        import random
        rnd = random.Random(6)
        bases = "aeiouAEOcnszαεωиуᄀᄁ가각日本େে"
        marks = "\u0300\u0301\u0302\u0303\u0308\u0323\u0327\u0328\u0345\u0B3E\u09BE\u1161\u11A8\u0301"
        lines = []
        for _ in range(3000):
            lines.append("".join(rnd.choice(bases) + "".join(rnd.choice(marks) for _ in range(rnd.randrange(4)))
                                 for _ in range(rnd.randrange(5, 40))))
        text = "\n".join(lines)
        for form, mode in self.FORMS.items():
            with self.subTest(form=form):
                got, _ = charconv(text.encode("utf-8"), 65001, 65001, norm=mode)
                got_lines = got.decode("utf-8").split("\n")
                bad = [l for l, g in zip(lines, got_lines) if g != unicodedata.normalize(form, l)]
                self.assertEqual(len(got_lines), len(lines))
                self.assertEqual(bad[:3], [])

    def test_composition_is_the_default_towards_a_legacy_charset(self):
        got, _ = charconv("cafe\u0301".encode("utf-8"), 65001, 1252, norm=-1)
        self.assertEqual(got, b"caf\xe9")
        got, _ = charconv("cafe\u0301".encode("utf-8"), 65001, 1252, norm=0)
        self.assertEqual(got, b"cafe\x1a")


if __name__ == "__main__":
    unittest.main()
