# HTMLToPlainDocEdit as the front-end calls it: HTML from the browser back
# to plain text and its DocEdit block, with Python 3's html module as the
# oracle for character references.
import binascii
import random
import struct
import unittest

from clibhost import clib, oracle, assert_no_pending_error, binary, text, utf8

# Names whose replacement the module chooses differently from the standard.
DIFFERENCES = {
    "nbsp;": u"", "NonBreakingSpace;": u"",
    "NewLine;": u"\u240A", "Tab;": u"\u2409",
    "lang;": u"\u3008", "langle;": u"\u3008", "LeftAngleBracket;": u"\u3008",
    "rang;": u"\u3009", "rangle;": u"\u3009", "RightAngleBracket;": u"\u3009",
    "DotDot;": u"\u25CC\u20DC", "tdot;": u"\u25CC\u20DB", "TripleDot;": u"\u25CC\u20DB",
    "DownBreve;": u"\u25CC\u0311",
}


def convert(html, length=None):
    return clib.HTMLToPlainDocEdit(html, len(html) if length is None else length)


def run_length(block):
    # The one run record follows the header (48) and the style record (60).
    return struct.unpack(">i", block[108:112])[0]


class HTMLToPlainDocEditTest(unittest.TestCase):
    def test_cases(self):
        cases = [
            ("a<br>b", "a\rb"),
            ("a<BR>b", "ab"),
            ("<p>one</p><p>two</p>", "one\rtwo\r"),
            ("x &amp; y", "x & y"),
            ("&copy;", utf8(u"\xa9")),
            ("&nbsp;", ""),
            ("&foo;", "&foo;"),
            ("&#65;", "A"),
            ("&#1234;", utf8(u"\u04d2")),
            ("&#321;", utf8(u"\u0141")),
            ("&#x41;", "A"),
            ("a\nb", "ab"),
            ("a < b", "a "),
            ("&amp;lt;", "&lt;"),
            ("", ""),
        ]
        for html, want in cases:
            got, block = convert(html)
            self.assertEqual(got, want, html)
            self.assertEqual(len(block), 198, html)
            self.assertEqual(run_length(block), len(binary(want)), html)

    def test_block_of_empty_text(self):
        plain, block = convert("")
        self.assertEqual(plain, "")
        self.assertEqual(block[:2], b"\x00\x01")
        self.assertEqual(run_length(block), 0)

    def test_length_argument(self):
        # Clamped to the string: a length beyond it never reads past it.
        self.assertEqual(convert("a&amp;b", 1000)[0], "a&b")
        self.assertEqual(convert("a&amp;b", 5)[0], "a&amp")
        self.assertEqual(convert("a&amp;b", 0)[0], "")
        self.assertEqual(convert("abc", 2 ** 62)[0], "abc")

    def test_fallbacks(self):
        for args in [(), ("x",), ("x", -1), (None, 1), (5, 1), ("x", "1"), ("a\0b", 3),
                     ("x", 1, 2)]:
            self.assertEqual(clib.HTMLToPlainDocEdit(*args), (None, None), repr(args))
            assert_no_pending_error(self)

    def test_unicode_argument(self):
        # A unicode string is taken in the interpreter's default encoding.
        self.assertEqual(convert(u"a<br>b")[0], "a\rb")

    def test_named_references_against_html_entities(self):
        names = oracle("oracle_html.py", {"names": True})["names"]
        self.assertEqual(len(names), 2125)
        html = "".join("&%s\x01" % n for n in sorted(names))
        got = convert(html)[0].split("\x01")[:-1]
        for name, plain in zip(sorted(names), got):
            want = utf8(DIFFERENCES[name]) if name in DIFFERENCES \
                else text(binascii.unhexlify(names[name]))
            self.assertEqual(plain, want, name)
        # Without the semicolon a name stays text, legacy names included.
        self.assertEqual(convert("&amp &lt &copy")[0], "&amp &lt &copy")

    def test_numeric_references_against_html_unescape(self):
        rng = random.Random(5)
        values = list(range(0, 0x200)) + [0xD7FF, 0xD800, 0xDFFF, 0xE000, 0xFDD0, 0xFFFE,
                                          0xFFFF, 0x10000, 0x1F600, 0x10FFFF, 0x110000,
                                          0xFFFFFFFF, 10 ** 30]
        values += [rng.randrange(0, 0x110000) for _ in range(3000)]
        texts = []
        for v in values:
            texts.append("&#%d;" % v)
            texts.append("&#x%x;" % v)
            texts.append("&#X%X;" % v)
            texts.append("&#000%d;" % v)
        # One message holds them all, each between markers.
        message = "|".join(texts)
        want = text(binascii.unhexlify(oracle("oracle_html.py", {"numeric": [message]})["numeric"][0]))
        self.assertEqual(convert(message)[0], want)

    def test_large_message(self):
        html = ("<div class=\"m\">Caf&eacute; &amp; cr&egrave;me&#x2014;ok</div>\r\n"
                "<p>line<br/>two</p>") * 20000
        plain, block = convert(html)
        one = utf8(u"Caf\xe9 & cr\xe8me\u2014ok") + "line\rtwo\r"
        self.assertEqual(plain, one * 20000)
        self.assertEqual(run_length(block), len(binary(plain)))


if __name__ == "__main__":
    unittest.main()
