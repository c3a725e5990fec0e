#!/usr/bin/env python3
"""Writes tests/unit/image/legacy_fixtures.h: small GIF, BMP, PCX, DCX and
PICT files with the pixels that independent decoders give for them.

The files are built here byte by byte (so that the cases worth testing
exist: local palettes, interlacing, RLE4/RLE8, planar PCX, PackBits rows)
or written by Pillow. The expected pixels come from Pillow (GIF, BMP, PCX,
DCX) and from ImageMagick 6 (PICT, /usr/bin/convert-im6.q16 of Debian's
imagemagick package, never the convert on PATH). Where this module's
rules differ from those tools, the expected pixels follow the module's
rules and the fixture's note says where.

    /usr/bin/python3 tools/gen_legacy_image_fixtures.py   (rewrites the header)
    /usr/bin/python3 tools/gen_legacy_image_fixtures.py --seeds
        (also writes each file as a seed of its fuzz target's corpus,
         fuzz/corpus/{gif,bmp,pcx,pict,quantize}_fuzz/seed_NAME)
"""
import io
import os
import struct
import subprocess
import sys

from PIL import Image

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "tests", "unit", "image", "legacy_fixtures.h")
IM_CONVERT = "/usr/bin/convert-im6.q16"

MONO, PAL, ARGB = 0, 1, 2
FORMATS = {"GIF": 2, "BMP": 4, "PICT": 5, "PCX": 6, "DCX": 10}


def pattern(w, h, colours):
    """Row-major indexes of a small picture: bands, a diagonal, a box."""
    out = []
    for y in range(h):
        for x in range(w):
            v = (x // 3 + y // 2) % colours
            if x == y:
                v = colours - 1
            out.append(v)
    return out


def palette(n):
    return [((i * 67) % 256, (i * 139 + 40) % 256, (255 - i * 23) % 256) for i in range(n)]


# ---- GIF ---------------------------------------------------------------------

def lzw_literals(indexes, min_size):
    """LZW data of literal codes only, the code width following the table a
    decoder builds; a clear code before the table fills."""
    clear, eof = 1 << min_size, (1 << min_size) + 1
    bits, nbits, out = 0, 0, bytearray()

    def emit(code, size):
        nonlocal bits, nbits
        bits |= code << nbits
        nbits += size
        while nbits >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8

    size = min_size + 1
    emit(clear, size)
    free, first = clear + 2, True
    for v in indexes:
        emit(v, size)
        if first:
            first = False
            continue
        if free < 4096:
            free += 1
        if free >= (1 << size) and size < 12:
            size += 1
        if free >= 4000:
            emit(clear, size)
            size, free, first = min_size + 1, clear + 2, True
    emit(eof, size)
    if nbits:
        out.append(bits & 0xFF)
    blocks = bytearray([min_size])
    for i in range(0, len(out), 255):
        chunk = out[i:i + 255]
        blocks += bytes([len(chunk)]) + chunk
    return bytes(blocks + b"\0")


def table_bits(n):
    code = 0
    while (2 << code) < n:
        code += 1
    return code


def gif(screen, global_pal, frames, extensions=b""):
    w, h = screen
    packed = 0
    data = b"GIF89a" + struct.pack("<HH", w, h)
    table = b""
    if global_pal:
        code = table_bits(len(global_pal))
        packed = 0x80 | code
        full = global_pal + [(0, 0, 0)] * ((2 << code) - len(global_pal))
        table = b"".join(bytes(c) for c in full)
    data += bytes([packed, 0, 0]) + table + extensions
    for f in frames:
        left, top, fw, fh, local, interlaced, indexes = f
        p = 0x40 if interlaced else 0
        ltab = b""
        if local:
            code = table_bits(len(local))
            p |= 0x80 | code
            full = local + [(0, 0, 0)] * ((2 << code) - len(local))
            ltab = b"".join(bytes(c) for c in full)
        rows = [indexes[y * fw:(y + 1) * fw] for y in range(fh)]
        if interlaced:
            order = list(range(0, fh, 8)) + list(range(4, fh, 8)) + list(range(2, fh, 4)) + list(range(1, fh, 2))
            rows = [rows[y] for y in order]
        flat = [v for r in rows for v in r]
        gce = b"\x21\xF9\x04\x00\x0A\x00\x00\x00"  # delay between frames
        data += gce + b"\x2C" + struct.pack("<HHHH", left, top, fw, fh) + bytes([p]) + ltab
        data += lzw_literals(flat, max(2, table_bits(len(local or global_pal)) + 1))
    return data + b"\x3B"


# ---- BMP ---------------------------------------------------------------------

def rle8(rows, delta_at=None):
    out = bytearray()
    for y, row in enumerate(rows):  # rows bottom first
        x = 0
        if delta_at == y:
            out += b"\x00\x02\x02\x00"  # skip two pixels (left at 0)
            x = 2
        while x < len(row):
            run = 1
            while x + run < len(row) and row[x + run] == row[x] and run < 255:
                run += 1
            if run >= 2 or len(row) - x < 3:
                out += bytes([run, row[x]])
                x += run
            else:
                n = min(len(row) - x, 255)
                lit = bytes(row[x:x + n])
                out += bytes([0, n]) + lit + (b"\0" if n & 1 else b"")
                x += n
        out += b"\x00\x00"
    return bytes(out + b"\x00\x01")


def rle4(rows):
    out = bytearray()
    for row in rows:
        x = 0
        while x < len(row):
            run = 1
            while x + run < len(row) and row[x + run] == row[x] and run < 255:
                run += 1
            if run >= 2 or len(row) - x < 3:
                out += bytes([run, row[x] << 4 | row[x]])
                x += run
            else:
                n = min(len(row) - x, 8)
                lit = row[x:x + n]
                packed = bytes((lit[i] << 4) | (lit[i + 1] if i + 1 < n else 0) for i in range(0, n, 2))
                if len(packed) & 1:
                    packed += b"\0"
                out += bytes([0, n]) + packed
                x += n
        out += b"\x00\x00"
    return bytes(out + b"\x00\x01")


def bmp(w, h, bits, rows, pal=None, compression=0, top_down=False, core=False, headerless=False,
        raw=None):
    """rows: top row first; indexes for bits <= 8, (r, g, b) otherwise."""
    if raw is None:
        stride = (bits * w + 31) // 32 * 4
        order = rows if top_down else rows[::-1]
        raw = bytearray()
        for row in order:
            line = bytearray()
            if bits == 1:
                for i in range(0, w, 8):
                    b = 0
                    for k in range(8):
                        if i + k < w and row[i + k]:
                            b |= 0x80 >> k
                    line.append(b)
            elif bits == 4:
                for i in range(0, w, 2):
                    line.append(row[i] << 4 | (row[i + 1] if i + 1 < w else 0))
            elif bits == 8:
                line += bytes(row)
            elif bits == 24:
                for r, g, b in row:
                    line += bytes([b, g, r])
            elif bits == 32:
                for r, g, b in row:
                    line += bytes([b, g, r, 0x7F])
            raw += line + b"\0" * (stride - len(line))
        raw = bytes(raw)
    ptab = b""
    if pal:
        ptab = b"".join(bytes([b, g, r]) + (b"" if core else b"\0") for r, g, b in pal)
    if core:
        info = struct.pack("<IHHHH", 12, w, h, 1, bits)
    else:
        info = struct.pack("<IiiHHIIiiII", 40, w, -h if top_down else h, 1, bits, compression,
                           len(raw), 2835, 2835, len(pal) if pal else 0, 0)
    body = info + ptab + raw
    if headerless:
        return body
    offset = 14 + len(info) + len(ptab)
    return b"BM" + struct.pack("<IHHI", 14 + len(body), 0, 0, offset) + body


# ---- PCX / DCX -----------------------------------------------------------------

def pcx_rle(line):
    """Run-length packets; the line's last byte always goes as a run packet
    (the reader refuses a file whose last packet starts at its final byte)."""
    out, i = bytearray(), 0
    while i < len(line):
        run = 1
        while i + run < len(line) and line[i + run] == line[i] and run < 63:
            run += 1
        if run > 1 or line[i] >= 0xC0 or i + run == len(line):
            out += bytes([0xC0 | run, line[i]])
        else:
            out.append(line[i])
        i += run
    return bytes(out)


def pcx_planar4(w, h, indexes, pal16, version=5):
    bpl = (w + 7) // 8
    header = struct.pack("<BBBBHHHHHH", 10, version, 1, 1, 0, 0, w - 1, h - 1, 72, 72)
    header += b"".join(bytes(c) for c in pal16) + b"\0" + bytes([4]) + struct.pack("<HH", bpl, 1)
    header += b"\0" * (128 - len(header))
    data = bytearray(header)
    for y in range(h):
        line = bytearray()
        for p in range(4):
            plane = bytearray(bpl)
            for x in range(w):
                if indexes[y * w + x] >> p & 1:
                    plane[x // 8] |= 0x80 >> (x % 8)
            line += plane
        data += pcx_rle(bytes(line))
    return bytes(data)


def dcx(pages):
    offsets, at = [], 4 + 4 * (len(pages) + 1)
    for p in pages:
        offsets.append(at)
        at += len(p)
    return struct.pack("<I", 987654321) + b"".join(struct.pack("<I", o) for o in offsets) + b"\0\0\0\0" + b"".join(pages)


# ---- PICT ----------------------------------------------------------------------

def packbits(data):
    out, i = bytearray(), 0
    while i < len(data):
        run = 1
        while i + run < len(data) and data[i + run] == data[i] and run < 128:
            run += 1
        if run >= 3:
            out += bytes([257 - run, data[i]])
            i += run
            continue
        j = i
        while j < len(data) and j - i < 128:
            if j + 2 < len(data) and data[j] == data[j + 1] == data[j + 2]:
                break
            j += 1
        out += bytes([j - i - 1]) + bytes(data[i:j])
        i = j
    return bytes(out)


def packbits16(words):
    out, i = bytearray(), 0
    while i < len(words):
        run = 1
        while i + run < len(words) and words[i + run] == words[i] and run < 128:
            run += 1
        if run >= 2:
            out += bytes([257 - run]) + struct.pack(">H", words[i])
            i += run
            continue
        j = i
        while j < len(words) and j - i < 128 and not (j + 1 < len(words) and words[j] == words[j + 1]):
            j += 1
        if j == i:
            j = i + 1
        out += bytes([j - i - 1]) + b"".join(struct.pack(">H", v) for v in words[i:j])
        i = j
    return bytes(out)


def rect(t, l, b, r):
    return struct.pack(">HHHH", t, l, b, r)


def pixmap_fields(row_bytes, bounds, pack_type, pixel_type, pixel_size, cmp_count, cmp_size):
    return (struct.pack(">H", row_bytes | 0x8000) + bounds
            + struct.pack(">HHIIIHHHHIII", 0, pack_type, 0, 0x480000, 0x480000, pixel_type,
                          pixel_size, cmp_count, cmp_size, 0, 0, 0))


def op_packbits_8(w, h, indexes, pal, dest):
    row_bytes = (w + 1) // 2 * 2
    bounds = rect(0, 0, h, w)
    body = pixmap_fields(row_bytes, bounds, 0, 0, 8, 1, 8)
    body += struct.pack(">IHH", 0, 0, len(pal) - 1)
    for i, (r, g, b) in enumerate(pal):
        body += struct.pack(">HHHH", i, r * 257, g * 257, b * 257)
    body += bounds + dest + struct.pack(">H", 0)
    for y in range(h):
        row = bytes(indexes[y * w:(y + 1) * w]) + b"\0" * (row_bytes - w)
        packed = packbits(row)
        body += bytes([len(packed)]) + packed
    return struct.pack(">H", 0x98) + body


def op_bits_1(w, h, bits, dest):
    row_bytes = (w + 15) // 16 * 2
    bounds = rect(0, 0, h, w)
    body = struct.pack(">H", row_bytes) + bounds + bounds + dest + struct.pack(">H", 0)
    for y in range(h):
        line = bytearray(row_bytes)
        for x in range(w):
            if bits[y * w + x]:
                line[x // 8] |= 0x80 >> (x % 8)
        body += bytes(line)
    return struct.pack(">H", 0x90) + body


def op_direct_32(w, h, rgb, dest):
    row_bytes = 4 * w
    bounds = rect(0, 0, h, w)
    body = struct.pack(">I", 0xFF) + pixmap_fields(row_bytes, bounds, 4, 16, 32, 3, 8)
    body += bounds + dest + struct.pack(">H", 0)
    for y in range(h):
        row = rgb[y * w:(y + 1) * w]
        planes = bytes(p[0] for p in row) + bytes(p[1] for p in row) + bytes(p[2] for p in row)
        packed = packbits(planes)
        body += (bytes([len(packed)]) if row_bytes <= 250 else struct.pack(">H", len(packed))) + packed
    return struct.pack(">H", 0x9A) + body


def op_direct_16(w, h, rgb, dest):
    row_bytes = 2 * w
    bounds = rect(0, 0, h, w)
    body = struct.pack(">I", 0xFF) + pixmap_fields(row_bytes, bounds, 3, 16, 16, 3, 5)
    body += bounds + dest + struct.pack(">H", 0)
    for y in range(h):
        words = [(r >> 3) << 10 | (g >> 3) << 5 | (b >> 3) for r, g, b in rgb[y * w:(y + 1) * w]]
        packed = packbits16(words)
        body += bytes([len(packed)]) + packed
    return struct.pack(">H", 0x9A) + body


def pict2(w, h, ops):
    header = b"\x00\x11\x02\xFF\x0C\x00" + struct.pack(">hHIIHHHHI", -2, 0, 0x480000, 0x480000, 0, 0, h, w, 0)
    body = rect(0, 0, h, w) + header
    for op in ops:
        if len(body) & 1:
            body += b"\0"
        body += op
    if len(body) & 1:
        body += b"\0"
    body += b"\x00\xFF"
    return b"\0" * 512 + struct.pack(">H", (len(body) + 2) & 0xFFFF) + body


# ---- Oracles -------------------------------------------------------------------

def pillow_rgb(data, box=None):
    im = Image.open(io.BytesIO(data))
    im.load()
    rgb = im.convert("RGB")
    if box:
        rgb = rgb.crop(box)
    return rgb.size, rgb.tobytes()


def magick_rgb(data):
    out = subprocess.run([IM_CONVERT, "pict:-", "-depth", "8", "ppm:-"], input=data,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True).stdout
    im = Image.open(io.BytesIO(out))
    return im.size, im.convert("RGB").tobytes()


def cases():
    out = []

    def add(name, fmt, data, pixel_format, oracle, note="", box=None, expect=None):
        if expect is not None:
            size, rgb = expect
        elif oracle == "Pillow":
            size, rgb = pillow_rgb(data, box)
        else:
            size, rgb = magick_rgb(data)
        out.append((name, fmt, data, size, pixel_format, rgb, oracle, note))

    # GIF -------------------------------------------------------------------
    pal16 = palette(16)
    idx = pattern(20, 18, 16)
    add("gif_global", "GIF", gif((20, 18), pal16, [(0, 0, 20, 18, None, False, idx)]), PAL, "Pillow")
    add("gif_interlaced", "GIF", gif((20, 18), pal16, [(0, 0, 20, 18, None, True, idx)]), PAL, "Pillow")
    add("gif_local_palette", "GIF",
        gif((20, 18), palette(4), [(0, 0, 20, 18, palette(16)[::-1], False, idx)]), PAL, "Pillow")
    trns = b"\x21\xF9\x04\x01\x00\x00\x03\x00"  # index 3 transparent
    add("gif_transparent", "GIF", gif((20, 18), pal16, [(0, 0, 20, 18, None, False, idx)], trns),
        PAL, "Pillow",
        "The reader ignores transparency: the transparent index shows its palette colour, as "
        "Pillow's conversion of the P image to RGB does.")
    frame2 = [15 - v for v in pattern(12, 10, 16)]
    add("gif_animated_first_frame", "GIF",
        gif((24, 20), pal16, [(3, 2, 16, 14, None, False, pattern(16, 14, 16)),
                              (0, 0, 12, 10, None, False, frame2)]), PAL, "Pillow",
        "The canvas is the first image's own size, not the logical screen's; "
        "Pillow's first frame is cropped to that image's rectangle.", box=(3, 2, 19, 16))
    mono = [1 if v % 2 else 0 for v in pattern(21, 9, 16)]
    add("gif_mono_local", "GIF",
        gif((21, 9), pal16, [(0, 0, 21, 9, [(10, 20, 90), (250, 240, 60)], False, mono)]),
        MONO, "Pillow", "Two-entry local table: a monochrome bitmap, widened through its palette.")
    pil = Image.frombytes("P", (33, 25), bytes(pattern(33, 25, 64)))
    pil.putpalette([c for rgb in palette(64) for c in rgb])
    buf = io.BytesIO()
    pil.save(buf, "GIF")
    add("gif_pillow_lzw", "GIF", buf.getvalue(), PAL, "Pillow", "Written by Pillow (real LZW codes).")

    # BMP -------------------------------------------------------------------
    w, h = 19, 7
    two = [(20, 30, 120), (240, 220, 10)]
    add("bmp_1bit", "BMP", bmp(w, h, 1, [[v & 1 for v in pattern(w, h, 2)[y * w:(y + 1) * w]] for y in range(h)], two),
        MONO, "Pillow")
    p16 = pattern(w, h, 16)
    rows16 = [p16[y * w:(y + 1) * w] for y in range(h)]
    add("bmp_4bit", "BMP", bmp(w, h, 4, rows16, palette(16)), PAL, "Pillow")
    p200 = pattern(w, h, 200)
    rows200 = [p200[y * w:(y + 1) * w] for y in range(h)]
    add("bmp_8bit", "BMP", bmp(w, h, 8, rows200, palette(200)), PAL, "Pillow")
    add("bmp_8bit_top_down", "BMP", bmp(w, h, 8, rows200, palette(200), top_down=True), PAL, "Pillow")
    add("bmp_8bit_core_header", "BMP", bmp(w, h, 8, rows200, palette(200), core=True), PAL, "Pillow")
    add("bmp_8bit_headerless", "BMP", bmp(w, h, 8, rows200, palette(200), headerless=True), PAL,
        "Pillow", "A device-independent bitmap without the file header (Pillow's DIB reader).")
    rgb = [[((x * 37) % 256, (y * 50) % 256, (x * y * 7) % 256) for x in range(w)] for y in range(h)]
    add("bmp_24bit", "BMP", bmp(w, h, 24, rgb), ARGB, "Pillow")
    add("bmp_32bit", "BMP", bmp(w, h, 32, rgb), ARGB, "Pillow",
        "The fourth byte of each pixel (0x7F) is kept as the alpha byte; the comparison is of RGB.")
    rle_rows = [[(x // 4 + y) % 9 for x in range(w)] for y in range(h)]
    for y in range(h):
        rle_rows[y][10:14] = [20, 21, 22, 23]
    add("bmp_rle8", "BMP", bmp(w, h, 8, None, palette(30), compression=1,
                               raw=rle8(rle_rows[::-1])), PAL, "Pillow")
    # A delta that leaves two pixels of the fourth stored row at index 0.
    # Pillow 9.4 reads the delta's two bytes twice, so the expected pixels
    # here are the published format's, not Pillow's.
    delta_rows = [list(r) for r in rle_rows]
    delta_rows[h - 1 - 3][0:2] = [0, 0]
    pal30 = palette(30)
    add("bmp_rle8_delta", "BMP", bmp(w, h, 8, None, pal30, compression=1,
                                     raw=rle8(rle_rows[::-1], delta_at=3)), PAL, "the published format",
        "Pillow 9.4 misreads RLE deltas (it reads their two bytes twice).",
        expect=((w, h), bytes(c for r in delta_rows for v in r for c in pal30[v])))
    add("bmp_rle4", "BMP", bmp(w, h, 4, None, palette(16), compression=2,
                               raw=rle4([[(v % 16) for v in r] for r in rle_rows[::-1]])), PAL, "Pillow")

    # PCX / DCX ---------------------------------------------------------------
    w, h = 23, 9
    im1 = Image.frombytes("L", (w, h), bytes(255 if v % 2 else 0 for v in pattern(w, h, 16))).convert("1")
    buf = io.BytesIO()
    im1.save(buf, "PCX")
    # The reader refuses a file whose last packet begins at its final byte,
    # which Pillow's output for this picture does: one padding byte added.
    add("pcx_1bit", "PCX", buf.getvalue() + b"\0", MONO, "Pillow",
        "Pillow writes version 2 with an all-zero header palette; taken as it is, both entries "
        "would be black. The reader takes black and white when the two entries are equal "
        "(as it mends a GIF's equal two-entry table), which matches Pillow.")
    # (Width 30: bytes a plane line = ceil(30 / 8) = 4, even as the format
    # wants; Pillow takes a plane line as ceil(width / 8) bytes whatever the
    # header says.)
    add("pcx_4bit_planar", "PCX", pcx_planar4(30, h, pattern(30, h, 16), palette(16)), PAL, "Pillow")
    im8 = Image.frombytes("P", (w, h), bytes(pattern(w, h, 200)))
    im8.putpalette([c for rgb in palette(200) + [(0, 0, 0)] * 56 for c in rgb])
    buf = io.BytesIO()
    im8.save(buf, "PCX")
    pcx8 = buf.getvalue()
    add("pcx_8bit", "PCX", pcx8, PAL, "Pillow")
    imrgb = Image.frombytes("RGB", (w, h), bytes((x * 11 + y * 3 + c * 80) % 256 for y in range(h) for x in range(w) for c in range(3)))
    buf = io.BytesIO()
    imrgb.save(buf, "PCX")
    add("pcx_24bit", "PCX", buf.getvalue() + b"\0", ARGB, "Pillow",
        "One padding byte added, as for pcx_1bit (Pillow's last packet is the final byte).")
    page1 = pcx_planar4(30, h, [15 - v for v in pattern(30, h, 16)], palette(16))
    # (The first page has its palette in its header: Pillow looks for a
    # 256-colour trailer at the end of the whole container, not the page.)
    add("dcx_first_page", "DCX", dcx([page1, pcx8]), PAL, "Pillow")

    # PICT --------------------------------------------------------------------
    w, h = 21, 9
    pal = palette(12)
    add("pict_packbits_8bit", "PICT", pict2(w, h, [op_packbits_8(w, h, pattern(w, h, 12), pal, rect(0, 0, h, w))]),
        PAL, "ImageMagick")
    bits = [1 if v % 2 else 0 for v in pattern(w, h, 16)]
    add("pict_bits_1bit", "PICT", pict2(w, h, [op_bits_1(w, h, bits, rect(0, 0, h, w))]), PAL,
        "the QuickDraw rule", "BitsRect: set bits black, clear bits white. ImageMagick 6.9.11 "
        "draws every pixel of this 1-bit BitsRect black, so the expected pixels are the rule's.",
        expect=((w, h), bytes(c for v in bits for c in ((0, 0, 0) if v else (255, 255, 255)))))
    rgbp = [((x * 12) % 256, (y * 28) % 256, ((x + y) * 9) % 256) for y in range(h) for x in range(w)]
    add("pict_direct_32bit", "PICT", pict2(w, h, [op_direct_32(w, h, rgbp, rect(0, 0, h, w))]), ARGB,
        "ImageMagick")
    # The reader widens a 5-bit value v to (v << 3) | (v >> 2); ImageMagick
    # to v << 3. The expected pixels are the reader's rule, checked here to lie
    # within 7 of ImageMagick's.
    pict16 = pict2(w, h, [op_direct_16(w, h, rgbp, rect(0, 0, h, w))])
    part16 = bytes(((c >> 3) << 3) | (c >> 5) for p in rgbp for c in p)
    im16 = magick_rgb(pict16)
    assert im16[0] == (w, h) and all(abs(a - b) <= 7 for a, b in zip(part16, im16[1]))
    add("pict_direct_16bit", "PICT", pict16, ARGB, "the 5-bit rule (ImageMagick within 7)",
        "5-bit values widened as (v << 3) | (v >> 2), ImageMagick's v << 3 within 7.",
        expect=((w, h), part16))
    # Pictures ImageMagick writes itself (from a true-colour and a 12-colour
    # PNG): a DirectBitsRect and a PackBitsRect as another writer lays them
    # out.
    for name, mode, pf in (("pict_magick_direct", "RGB", ARGB), ("pict_magick_palette", "P", PAL)):
        im = Image.new("RGB", (w, h))
        im.putdata(rgbp)
        if mode == "P":
            im = im.convert("P", palette=Image.ADAPTIVE, colors=12)
        png = io.BytesIO()
        im.save(png, "PNG")
        pict = subprocess.run([IM_CONVERT, "png:-", "pict:-"], input=png.getvalue(),
                              stdout=subprocess.PIPE, check=True).stdout
        add(name, "PICT", pict, pf, "ImageMagick", "Written by ImageMagick.")
    return out


def c_bytes(data):
    lines = []
    for i in range(0, len(data), 20):
        lines.append("    " + ", ".join("0x%02X" % b for b in data[i:i + 20]) + ",")
    return "\n".join(lines) if lines else "    0"


def main():
    parts = ["// Generated by tools/gen_legacy_image_fixtures.py: do not edit.",
             "// Small legacy images and the RGB pixels an independent decoder gives for",
             "// them (Pillow for GIF, BMP, PCX, DCX; ImageMagick 6 for PICT).",
             "#ifndef CLIB_TESTS_UNIT_IMAGE_LEGACY_FIXTURES_H_",
             "#define CLIB_TESTS_UNIT_IMAGE_LEGACY_FIXTURES_H_", "", "#include <cstddef>",
             "#include <cstdint>", "", "namespace legacy {", "",
             "struct Fixture {", "  const char* name;", "  int format;       // tZQGraphicsFormat",
             "  const uint8_t* data;", "  size_t size;", "  int width, height;",
             "  int pixelFormat;  // tZQPixelFormat the reader makes",
             "  const uint8_t* rgb;  // width * height red, green, blue", "  const char* oracle;",
             "};", ""]
    table = []
    for i, (name, fmt, data, size, pf, rgb, oracle, note) in enumerate(cases()):
        parts.append("// %s (%s, expected pixels from %s)%s" % (name, fmt, oracle,
                                                                ": " + note if note else ""))
        parts.append("const uint8_t k%s_data[] = {\n%s\n};" % (name, c_bytes(data)))
        parts.append("const uint8_t k%s_rgb[] = {\n%s\n};" % (name, c_bytes(rgb)))
        parts.append("")
        table.append('    {"%s", %d, k%s_data, sizeof k%s_data, %d, %d, %d, k%s_rgb, "%s"},'
                     % (name, FORMATS[fmt], name, name, size[0], size[1], pf, name, oracle))
    parts.append("const Fixture kFixtures[] = {")
    parts += table
    parts.append("};")
    parts += ["", "}  // namespace legacy", "", "#endif  // CLIB_TESTS_UNIT_IMAGE_LEGACY_FIXTURES_H_", ""]
    with open(OUT, "w") as f:
        f.write("\n".join(parts))
    print("wrote %s (%d fixtures)" % (OUT, len(table)))
    if "--seeds" in sys.argv:
        target = {"GIF": "gif", "BMP": "bmp", "PCX": "pcx", "DCX": "pcx", "PICT": "pict"}
        for name, fmt, data, size, pf, rgb, oracle, note in cases():
            folder = os.path.join(ROOT, "fuzz", "corpus", target[fmt] + "_fuzz")
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, "seed_" + name), "wb") as f:
                f.write(data)
            if fmt in ("BMP", "PCX", "PICT") and pf == ARGB:
                # Its RGB pixels, as ARGB with and without the alpha bits.
                q = os.path.join(ROOT, "fuzz", "corpus", "quantize_fuzz")
                os.makedirs(q, exist_ok=True)
                for flag in (0, 1):
                    argb = bytearray()
                    for i in range(0, len(rgb), 3):
                        argb += bytes([rgb[i + 2], rgb[i + 1], rgb[i], (i * 37) & 0xFF])
                    with open(os.path.join(q, "seed_%s_%d" % (name, flag)), "wb") as f:
                        f.write(bytes([size[0] - 1, flag]) + bytes(argb))


if __name__ == "__main__":
    main()
