# Python 3 oracle for the image methods, with Pillow only (and the test
# tools' independent fork reader). Reads {"ops": [...]} and answers
# {"results": [...]}, one result an op:
#   {"op": "make", "kind": K, "size": [w, h], "format": "PNG"|"JPEG"|"GIF"|"BMP"|"PCX"|"DCX"}
#       -> base64 of a smooth test image of kind K (a Pillow mode, or
#          "L+key" / "RGB+key" / "P+trns" with a transparency chunk)
#   {"op": "decode", "data": b64}
#       -> {"size": [w, h], "mode": M, "format": F, "rgb": b64} (RGB pixels;
#          alpha composed over black, as the module composes it)
#   {"op": "resize", "data": b64, "box": [l, t, r, b], "size": [w, h]}
#       -> {"rgb": b64}: Pillow's Lanczos of the box, for a loose comparison
#   {"op": "fork", "data": b64}
#       -> [[type, id, name, b64 data], ...] from tests/tools/rezfork.py
import base64
import io
import json
import os
import struct
import sys

from PIL import Image

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import rezfork  # noqa: E402


def smooth(size):
    w, h = size
    r = Image.linear_gradient("L").resize((w, h))
    g = Image.linear_gradient("L").rotate(90).resize((w, h))
    b = Image.radial_gradient("L").resize((w, h))
    return Image.merge("RGB", (r, g, b))


def make(kind, size, fmt):
    base = smooth(size)
    extra = {}
    if kind == "1":
        im = base.convert("L").point(lambda v: 255 if v > 128 else 0).convert("1")
    elif kind in ("L", "RGB", "CMYK"):
        im = base.convert(kind)
    elif kind == "LA":
        im = base.convert("L")
        im.putalpha(base.split()[2])
    elif kind == "RGBA":
        im = base.copy()
        im.putalpha(base.split()[0])
    elif kind == "P":
        im = base.convert("P", palette=Image.ADAPTIVE, colors=64)
    elif kind == "P+trns":
        im = base.convert("P", palette=Image.ADAPTIVE, colors=64)
        extra["transparency"] = im.getpixel((0, 0))
    elif kind == "I;16":
        im = base.convert("L").point(lambda v: v * 256, "I").convert("I;16")
    elif kind == "L+key":
        im = base.convert("L")
        extra["transparency"] = im.getpixel((0, 0))
    elif kind == "RGB+key":
        im = base
        extra["transparency"] = im.getpixel((0, 0))
    else:
        raise ValueError(kind)
    out = io.BytesIO()
    if fmt == "JPEG":
        im.save(out, "JPEG", quality=95)
    elif fmt in ("GIF", "BMP", "PCX"):
        im.save(out, fmt)
        if fmt == "PCX":
            # The module's PCX reader refuses a file whose last run-length
            # packet begins at its final byte, which Pillow's files without
            # a palette trailer may do: one padding byte for those.
            data = out.getvalue()
            if len(data) < 128 + 769 or data[-769] != 12:
                out.write(b"\0")
    elif fmt == "DCX":  # one page, the PCX file of the same image
        page = base64.b64decode(make(kind, size, "PCX"))
        out.write(struct.pack("<III", 987654321, 12, 0) + page)
    else:
        im.save(out, "PNG", **extra)
    return base64.b64encode(out.getvalue()).decode()


def as_rgb(im):
    if im.mode in ("LA", "RGBA", "PA") or (im.mode == "P" and "transparency" in im.info
                                           and im.format != "PNG"):
        rgba = im.convert("RGBA")
        black = Image.new("RGBA", rgba.size, (0, 0, 0, 255))
        return Image.alpha_composite(black, rgba).convert("RGB")
    if im.mode in ("I", "I;16"):  # 16-bit grey: its high byte
        return im.convert("I").point(lambda v: v / 256.0).convert("L").convert("RGB")
    return im.convert("RGB")


def decode(data):
    im = Image.open(io.BytesIO(base64.b64decode(data)))
    im.load()
    return {"size": list(im.size), "mode": im.mode, "format": im.format,
            "rgb": base64.b64encode(as_rgb(im).tobytes()).decode()}


def resize(data, box, size):
    im = as_rgb(Image.open(io.BytesIO(base64.b64decode(data))))
    return {"rgb": base64.b64encode(im.resize(tuple(size), Image.LANCZOS, box=tuple(box)).tobytes()).decode()}


def fork(data):
    resources, _ = rezfork.read_fork(base64.b64decode(data))
    out = []
    for (rtype, rid), (name, blob) in sorted(resources.items()):
        if isinstance(rtype, int):
            rtype = rtype.to_bytes(4, "big")
        if isinstance(rtype, bytes):
            rtype = rtype.decode("latin-1")
        if isinstance(name, bytes):
            name = name.decode("latin-1")
        out.append([rtype, rid, name, base64.b64encode(blob).decode()])
    return out


def main():
    request = json.load(sys.stdin)
    results = []
    for op in request["ops"]:
        kind = op["op"]
        if kind == "make":
            results.append(make(op["kind"], op["size"], op.get("format", "PNG")))
        elif kind == "decode":
            results.append(decode(op["data"]))
        elif kind == "resize":
            results.append(resize(op["data"], op["box"], op["size"]))
        elif kind == "fork":
            results.append(fork(op["data"]))
    json.dump({"results": results}, sys.stdout)


main()
