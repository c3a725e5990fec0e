"""Builds the styled-text (DocEdit) block of a sample message from a short
description, the way the server stores a message written in a rich editor.

A description is a list of runs:
    "plain text"                              text in the default style
    {"text": ..., "bold": 1, "italic": 1, "underline": 1, "strike": 1,
     "quoted": 1, "color": "#RRGGBB", "font": "Georgia", "size": 14,
     "align": "center"}                       styled text
    {"link": URL, "text": ..., "title": T}    a link (title optional)
    {"table": [[cell, ...], ...], "title": T} a table of plain cells
    {"image": NAME, "width": W, "height": H}  an inline image (attachment NAME)
build() answers (body text as unicode, DocEdit bytes).
"""
import struct

FACE = {"bold": 1, "italic": 2, "underline": 4, "quoted": 32, "strike": 512}
ALIGN = {"left": 0, "center": 1, "right": -1}
CLASS_TEXT, CLASS_IMAGE, CLASS_LINK, CLASS_TABLE_STYLE = 208, 209, 210, 219
OBJ_IMAGE, OBJ_LINK, OBJ_TABLE, OBJ_CELL = 0, 50, 220, 221
CELL_FIRST_COL, CELL_LAST_COL, CELL_END = 16, 32, 64


class _Block(object):
    def __init__(self, charset):
        self.charset = charset
        self.objects, self.fonts, self.styles, self.runs, self.bins = [], [], [], [], []

    def bin(self, data):
        self.bins.append(data)
        return len(self.bins) - 1

    def text(self, s):
        return self.bin(s.encode("utf-8") + "\0")

    def font(self, name):
        self.fonts.append(struct.pack(">Hhhi", 65001, 0, 0, self.text(name)))
        return len(self.fonts) - 1

    def obj(self, cls, data=None, comment=None, name=None, w=0, h=0):
        self.objects.append(struct.pack(
            ">ihiiiiiiI", cls, 0, -1 if data is None else self.bin(data),
            -1 if comment is None else self.text(comment), h, w, -1,
            -1 if name is None else self.text(name), 0))
        return len(self.objects) - 1

    def style(self, cls, face=0, just=0, fore=0, font=-1, size=10, table=False):
        head = struct.pack(">iiihhhhhIIhhhhi", cls, 0, -1, -1, -1, just, -1, -1,
                           fore << 8, 0xFFFFFF00, 0, 0, 0, 0, -1)
        tail = (struct.pack(">hhhhhhhI", 0, 0, 0, 0, 0, 0, 0, 0) if table else
                struct.pack(">hihhhhhh", face, font, size, 1, 990, 5, 4, 1))
        self.styles.append(head + tail)
        return len(self.styles) - 1

    def run(self, length, style, obj=-1):
        self.runs.append(struct.pack(">iii", length, style, obj))

    def bytes(self):
        bins = "".join(struct.pack(">i", len(b)) + b for b in self.bins)
        header = struct.pack(">hiiiiiiiiihii", 1, len(self.objects), len(self.fonts), 0, 0,
                             len(self.runs), len(self.styles), len(self.bins), len(bins), 0, 0,
                             -1, -1)
        return header + "".join(self.objects + self.fonts + self.styles + self.runs) + bins


def _length(text, charset_codec):
    """Runs count bytes of the body in its own character set."""
    return len(text.encode(charset_codec))


def build(runs, codec):
    """runs: the description; codec: the Python codec of the body's charset."""
    b = _Block(codec)
    body = []
    for r in runs:
        if isinstance(r, basestring):
            r = {"text": r}
        if "link" in r:
            text = r.get("text", r["link"])
            rec = struct.pack(">iiiH", b.text(r["link"]), -1,
                              -1 if r.get("title") is None else b.text(r["title"]), 1)
            b.run(0, b.style(CLASS_LINK), b.obj(OBJ_LINK, rec))
            b.run(_length(text, codec), b.style(CLASS_TEXT, face=4096 if "title" not in r else 0))
            body.append(text)
        elif "table" in r:
            rows = r["table"]
            cols = max(len(row) for row in rows)
            rec = struct.pack(">iihh", len(rows), cols, 0, 100) + struct.pack(">hh", 0, 100 // cols) * cols
            b.run(0, b.style(CLASS_TABLE_STYLE, table=True), b.obj(OBJ_TABLE, rec, comment=r.get("title")))
            for row in rows:
                for i, cell in enumerate(row):
                    flags = (CELL_FIRST_COL if i == 0 else 0) | (CELL_LAST_COL if i == len(row) - 1 else 0)
                    b.run(0, b.style(CLASS_TABLE_STYLE, table=True),
                          b.obj(OBJ_CELL, struct.pack(">hhh", flags, 1, 1)))
                    b.run(_length(cell, codec), b.style(CLASS_TEXT))
                    body.append(cell)
            b.run(0, b.style(CLASS_TABLE_STYLE, table=True), b.obj(OBJ_CELL, struct.pack(">hhh", CELL_END, 1, 1)))
        elif "image" in r:
            b.run(1, b.style(CLASS_IMAGE),
                  b.obj(OBJ_IMAGE, r["data"], name=r["image"], w=r.get("width", 0), h=r.get("height", 0)))
            body.append(u"\x01")
        else:
            face = 0
            for key, bit in FACE.items():
                if r.get(key):
                    face |= bit
            colour = int(r.get("color", "#000000")[1:], 16)
            font = b.font(r["font"]) if "font" in r else -1
            b.run(_length(r["text"], codec),
                  b.style(CLASS_TEXT, face=face, just=ALIGN[r.get("align", "left")], fore=colour,
                          font=font, size=r.get("size", 10)))
            body.append(r["text"])
    return u"".join(body), b.bytes()
