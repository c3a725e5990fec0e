# ToHTML as the front-end calls it: worked fragments byte for byte, the
# fallback, and a table of hostile bodies and style data, each rendered and
# parsed with Python's HTMLParser: only the elements and attributes the
# fragment uses, no event handler, no link whose scheme can run script,
# style values of the fragment's own forms.
import os
import re
import struct
import unittest

from clibhost import PY3, clib, assert_no_pending_error, octets, text as as_text

if PY3:
    from html.entities import name2codepoint
    from html.parser import HTMLParser
    unichr = chr
else:
    from HTMLParser import HTMLParser
    from htmlentitydefs import name2codepoint

clib.Initialize(os.path.join(os.environ["CLIB_BUILD_DIR"], "clib.so"))

# ---- DocEdit blocks (big-endian, packed) --------------------------------------


class Block(object):
    def __init__(self):
        self.objects, self.fonts, self.styles, self.runs, self.bins = [], [], [], [], []

    def bin(self, data):
        self.bins.append(octets(data))
        return len(self.bins) - 1

    def text(self, s):
        return self.bin(octets(s) + b"\0")

    def font(self, name):
        self.fonts.append(struct.pack(">Hhhi", 65001, 0, 0, self.text(name)))
        return len(self.fonts) - 1

    def obj(self, cls, data=None, comment=None, name=None, w=0, h=0):
        self.objects.append(struct.pack(
            ">ihiiiiiiI", cls, 0, -1 if data is None else self.bin(data),
            -1 if comment is None else self.text(comment), h, w, -1,
            -1 if name is None else self.text(name), 0))
        return len(self.objects) - 1

    def style(self, cls, attrs=0, just=0, fore=0, face=0, font=-1, size=10, table=False):
        head = struct.pack(">iiihhhhhIIhhhhi", cls, attrs, -1, -1, -1, just, -1, -1,
                           fore, 0xFFFFFF00, 0, 0, 0, 0, -1)
        tail = (struct.pack(">hhhhhhhI", 0, 0, 0, 0, 0, 0, 0, 0) if table else
                struct.pack(">hihhhhhh", face, font, size, 1, 990, 5, 4, 1))
        self.styles.append(head + tail)
        return len(self.styles) - 1

    def run(self, length, style, obj=-1):
        self.runs.append(struct.pack(">iii", length, style, obj))

    def link(self, length, dest, title=None, target=None, flags=1):
        rec = struct.pack(">iiiH", self.text(dest), -1 if target is None else self.text(target),
                          -1 if title is None else self.text(title), flags)
        self.run(length, self.style(210), self.obj(50, rec))

    def table(self, columns, comment=None):
        rec = struct.pack(">iihh", 1, columns, 0, 20) + struct.pack(">hh", 0, 20) * columns
        self.run(0, self.style(219, table=True), self.obj(220, rec, comment=comment))

    def cell(self, flags=0):
        self.run(0, self.style(219, table=True), self.obj(221, struct.pack(">hhh", flags, 1, 1)))

    def bytes(self):
        bins = b"".join(struct.pack(">i", len(b)) + b for b in self.bins)
        header = struct.pack(">hiiiiiiiiihii", 1, len(self.objects), len(self.fonts), 0, 0,
                             len(self.runs), len(self.styles), len(self.bins), len(bins), 0, 0,
                             -1, -1)
        return header + b"".join(self.objects + self.fonts + self.styles + self.runs) + bins


def render(body, block="", attach=None, parent="m1", charset=65001):
    return clib.ToHTML(octets(body), charset, octets(block), attach, parent)

# ---- The checker ------------------------------------------------------------------

ELEMENTS = set(["div", "span", "a", "img", "table", "tr", "td", "br", "qvsq"])
ATTRIBUTES = set(["style", "class", "href", "src", "height", "width", "cellspacing", "title",
                  "rules", "frame", "cellpadding", "colspan", "rowspan", "align", "bgcolor"])
CLASSES = set(["qvsB", "qvsI", "qvsU", "qvsST", "qvsSTU", "qvsQ"])
SPAN_STYLE = re.compile(r"^color:#[0-9A-F]{6}; font-size: -?\d+pt; font-family: [A-Za-z0-9 ,._-]*$")
DIV_STYLE = re.compile(r"^text-align:(left|right|center);$")
DATA_IMAGE = re.compile(r"^data:[!#$%&'*+.^_`|~0-9A-Za-z-]+/[!#$%&'*+.^_`|~0-9A-Za-z-]+;base64,[A-Za-z0-9+/=]*$")
INVISIBLE = re.compile(u"[\u0000-\u0020\u007f-\u00a0\u00ad\u200b-\u200f\u2028-\u202f\u2060-\u206f\ufeff]")
REFUSED = ("javascript:", "vbscript:", "livescript:", "data:")


def unescape(s):
    """A second decoding of an attribute value the parser decoded already,
    as 2.7's HTMLParser.unescape does it (numeric references and the HTML 4
    names), under both interpreters: Python 3's parser decodes the HTML 5
    names the first time, and a second pass over those would read
    "&amp;Tab;" as a tab, which no browser does."""
    def one(m):
        ref = m.group(1)
        try:
            if ref[0] == "#":
                return unichr(int(ref[2:], 16) if ref[1] in "xX" else int(ref[1:]))
        except ValueError:
            return "&" + ref + ";"
        if ref == "apos":
            return u"'"
        return unichr(name2codepoint[ref]) if ref in name2codepoint else "&" + ref + ";"
    return re.sub(r"&(#?[xX]?(?:[0-9a-fA-F]+|\w{1,8}));", one, s)


def canonical(url):
    u = unescape(url if PY3 else url.decode("utf-8", "replace"))
    return INVISIBLE.sub(u"", u).lower()


class Checker(HTMLParser):
    def __init__(self):
        HTMLParser.__init__(self)
        self.problems = []

    def handle_starttag(self, tag, attrs):
        if tag not in ELEMENTS:
            self.problems.append("element " + tag)
        for name, value in attrs:
            if name.startswith("on"):
                self.problems.append("event handler " + name)
            elif name not in ATTRIBUTES and not name.startswith("border-width:"):
                self.problems.append("attribute " + name)
            value = value or ""
            if name == "href" and canonical(value).startswith(REFUSED):
                self.problems.append("refused scheme " + value)
            if name == "src" and not (value.startswith("/QVP/") or DATA_IMAGE.match(value)):
                self.problems.append("src " + value)
            if name == "class" and not set(value.split()) <= CLASSES:
                self.problems.append("class " + value)
            if name == "style" and not (SPAN_STYLE.match(value) or DIV_STYLE.match(value)):
                self.problems.append("style " + value)

    handle_startendtag = handle_starttag


def problems(html):
    c = Checker()
    c.feed(html)
    c.close()
    return c.problems


def link_block(dest, title=None, target=None, text="click", flags=1):
    b = Block()
    if title is None and target is None:
        b.link(0, dest)
        b.run(len(text), b.style(208, attrs=1))  # the link's text, link face
    else:
        b.link(0, dest, title, target, flags)
        b.run(len(text), b.style(208))
    return text, b.bytes()


def font_block(name, text="x"):
    b = Block()
    b.run(len(text), b.style(208, font=b.font(name)))
    return text, b.bytes()


def table_block(comment):
    b = Block()
    b.table(1, comment)
    b.cell(32)
    b.run(1, b.style(208))
    b.cell(64)
    return "x", b.bytes()


def image_block(name, data="\x89PNG"):
    b = Block()
    b.run(1, b.style(209), b.obj(0, data, name=name, w=1, h=1))
    return "\x01", b.bytes()


def literal_block(text):
    b = Block()
    b.run(len(text), b.style(208, attrs=16))
    return text, b.bytes()


SCHEMES = [
    "javascript:alert(1)", "JaVaScRiPt:alert(1)", "java\tscript:alert(1)",
    "java\nscript:alert(1)", "java\rscript:alert(1)", " javascript:alert(1)",
    "\x01javascript:alert(1)", "&#106;avascript:alert(1)", "&#x6A;avascript:alert(1)",
    "&#0000106avascript:alert(1)", "javascript&colon;alert(1)", "java&Tab;script:alert(1)",
    "java&NewLine;script:alert(1)", "java\xe2\x80\x8bscript:alert(1)",
    "\xef\xbb\xbfjavascript:alert(1)", "java\xc2\xadscript:alert(1)", "vbscript:msgbox(1)",
    "VBScript:msgbox(1)", "livescript:alert(1)",
    "data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==",
    "DATA:text/html,<script>alert(1)</script>", "java\0script:alert(1)",
]

HOSTILE = (
    # Link records: every scheme trick as a titled link and as a bare one.
    [("titled " + repr(d), link_block(d, title="t")) for d in SCHEMES] +
    [("bare " + repr(d), link_block(d, text="<script>alert(1)</script>")) for d in SCHEMES[:8]] +
    [
        ("dest closes href", link_block('http://a.com/" onmouseover="alert(1)', title="t")),
        ("dest opens element", link_block('"><script>alert(1)</script>', title="t")),
        ("title with element", link_block("http://a.com/", title='"><img src=x onerror=alert(1)>')),
        ("title script", link_block("http://a.com/", title="<script>alert(1)</script>")),
        ("target only", link_block('x" onclick="alert(1)', target="_blank")),
        ("link text script", link_block("http://a.com/", text="<script>alert(1)</script>")),
        ("auto link flag", link_block("http://a.com/", title="<svg onload=alert(1)>",
                                      flags=32768)),
        ("table title quote", table_block('" onmouseover="alert(1)')),
        ("table title element", table_block('"><svg onload=alert(1)>')),
        ("attachment name element", image_block('"><img src=x onerror=alert(1)>.png')),
        ("attachment name quote", image_block("x.png' onerror='alert(1)")),
        ("font quote css", font_block("Arial'; background:url(javascript:alert(1))")),
        ("font closes style", font_block("x</style><script>alert(1)</script>")),
        ("font css expression", font_block("a;behavior:expression(alert(1))")),
        ("font angle", font_block("'><svg onload=alert(1)>")),
        ("literal html", literal_block("<script>alert(1)</script>")),
        ("body script", ("<script>alert(1)</script>", "")),
        ("body img onerror", ('<img src=x onerror=alert(1)>', "")),
        ("body svg onload", ("<svg onload=alert(1)>", "")),
        ("body found javascript", ("javascript://a.com/%0aalert(1)", "")),
        ("body found JavaScript", ("see JavaScript://a.com/%0Aalert(1) now", "")),
        ("body url then script", ('http://a.com/"><script>alert(1)</script>', "")),
        ("body url ampersand", ("http://a.com/?x=1&y=<script>", "")),
        ("body quoted mail", ('"><script>alert(1)</script>"@x.com', "")),
        ("body entity", ("&lt;script&gt;alert(1)&lt;/script&gt;", "")),
    ])

ATTACH_CASES = [
    ("mime closes src", image_block("a.png"), 'a.png\timage/png" onerror="alert(1)'),
    ("mime with element", image_block("a.png"), "a.png\timage/png\"><script>alert(1)</script>"),
    ("mime not a type", image_block("a.png"), "a.png\ttext/html;x=<y>"),
    ("mime svg", image_block("a.png", "<svg onload=alert(1)>"), "a.png\timage/svg+xml"),
]


class ToHTMLTest(unittest.TestCase):
    def test_worked_fragments(self):
        cases = [
            ("", ""),
            ("a\r\nb", "a<br/>b"),
            ("a\n\nb", "a<br/><br/>b"),
            ("1 < 2 > 0 & 'q'", "1 &#60; 2 &#62; 0 & 'q'"),
            ("see http://a.com/x.", 'see <a href="http://a.com/x">http://a.com/x</a>.'),
            ("me@example.com", '<a href="mailto:me@example.com">mailto:me@example.com</a>'),
            ("a\0b", "ab"),
        ]
        for body, html in cases:
            self.assertEqual(render(body), html, repr(body))
        text, block = font_block("Arial", "text")
        self.assertEqual(render(text, block),
                         "<span class='   ' style='color:#000000; font-size: 10pt; "
                         "font-family: Arial'>text</span>")
        text, block = image_block("photo.png")
        self.assertEqual(render(text, block, "*"),
                         '<a href="/QVP/m1/photo.png"><img src="data:image/png;base64,iVBORw==" '
                         'height="1" width="1"/></a>')
        # A body in Windows 1252, converted whole.
        self.assertEqual(render("\x80\x80\x80 caf\xe9", charset=1252),
                         as_text(b"\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac caf\xc3\xa9"))

    def test_fallback(self):
        for args in [(), (b"a",), (b"a", 65001, b"", None), (None, 65001, b"", None, "m"),
                     (b"a", 70000, b"", None, "m"), (b"a", -1, b"", None, "m")]:
            self.assertEqual(clib.ToHTML(*args), "error", args)
            assert_no_pending_error(self)

    def test_hostile_table(self):
        cases = [(name, body, block, None) for name, (body, block) in HOSTILE]
        cases += [(name, body, block, attach) for name, (body, block), attach in ATTACH_CASES]
        cases += [("parent id", "\x01", image_block("a.png")[1], "*")]
        self.assertGreaterEqual(len(cases), 40)
        for name, body, block, attach in cases:
            parent = '"><script>alert(1)</script>' if name == "parent id" else "m1"
            html = render(body, block, attach or "*", parent)
            self.assertNotEqual(html, "error", name)
            self.assertEqual(problems(html), [], "%s: %r" % (name, html))

    def test_refused_links_keep_their_text(self):
        text, block = link_block("JaVa&#x53;cript:alert(1)", title="<b>t</b>")
        self.assertEqual(render(text, block), "&#60;b&#62;t&#60;/b&#62;")
        text, block = link_block("java\tscript:x", text="a<b")
        self.assertEqual(render(text, block),
                         "<span class='   ' style='color:#000000; font-size: 10pt; "
                         "font-family: '>a&#60;b</span>")


if __name__ == "__main__":
    unittest.main()
