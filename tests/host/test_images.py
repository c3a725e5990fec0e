# The image methods against Pillow: Pillow makes the source images (PNG of
# every colour type, JPEG grey, RGB and CMYK) and decodes the JPEGs the
# module writes; its fork reader is the test tools' own. The pixel checks
# are loose (the module writes JPEG at quality 50), the sizes exact.
import base64
import os
import struct
import subprocess
import unittest
import zlib

from clibhost import clib, oracle, assert_no_pending_error


def pillow_python():
    """The Python 3 that can import PIL: the tests' own, or Debian's
    (tools/setup_test_deps.sh installs python3-pil there when needed)."""
    for candidate in [os.environ.get("PYTHON3"), "python3", "/usr/bin/python3"]:
        if not candidate:
            continue
        try:
            if subprocess.call([candidate, "-c", "import PIL.Image"],
                               stderr=open(os.devnull, "w")) == 0:
                return candidate
        except OSError:
            pass
    return None


def ask(*ops):
    return oracle("oracle_images.py", {"ops": list(ops)})["results"]


def b64(data):
    return base64.b64encode(data).decode("ascii")


def mean_difference(a, b):
    a, b = bytearray(a), bytearray(b)
    assert len(a) == len(b)
    return sum(abs(x - y) for x, y in zip(a, b)) / float(len(a))


PNG_KINDS = ["1", "L", "LA", "P", "P+trns", "RGB", "RGBA", "I;16", "L+key", "RGB+key"]


class ImagesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        python3 = pillow_python()
        assert python3, "no Python 3 with Pillow: run tools/setup_test_deps.sh"
        os.environ["PYTHON3"] = python3
        ops = [{"op": "make", "kind": k, "size": [48, 32]} for k in PNG_KINDS]
        ops += [{"op": "make", "kind": k, "size": [60, 40], "format": "JPEG"}
                for k in ("L", "RGB", "CMYK")]
        ops += [{"op": "make", "kind": "RGB", "size": [200, 100]},
                {"op": "make", "kind": "RGB", "size": [1000, 1000], "format": "JPEG"}]
        made = [base64.b64decode(m) for m in ask(*ops)]
        cls.png = dict(zip(PNG_KINDS, made[:len(PNG_KINDS)]))
        cls.jpeg = dict(zip(("L", "RGB", "CMYK"), made[len(PNG_KINDS):len(PNG_KINDS) + 3]))
        cls.wide_png, cls.square_jpeg = made[-2:]

    def test_every_kind_at_its_own_size(self):
        sources = [("png " + k, d) for k, d in sorted(self.png.items())]
        sources += [("jpeg " + k, d) for k, d in sorted(self.jpeg.items()) if k != "CMYK"]
        outputs = []
        for name, data in sources:
            size = (48, 32) if name.startswith("png") else (60, 40)
            # (A two-colour PNG decodes to a palette of two greys, not a
            # monochrome bitmap: it scales like any other.)
            out = clib.CreateCroppedImage(data, 0, 0, size[0], size[1], 0)
            self.assertTrue(out, name)
            outputs.append((name, data, out))
        answers = ask(*[{"op": "decode", "data": b64(x)} for _, d, o in outputs for x in (d, o)])
        for i, (name, _, _) in enumerate(outputs):
            source, ours = answers[2 * i], answers[2 * i + 1]
            self.assertEqual(ours["format"], "JPEG", name)
            self.assertEqual(ours["size"], source["size"], name)
            self.assertEqual(ours["mode"], "RGB", name)
            diff = mean_difference(base64.b64decode(source["rgb"]), base64.b64decode(ours["rgb"]))
            # Hard edges (two colours, a dithered palette) cost JPEG more.
            limit = 10.0 if name in ("png 1", "png P", "png P+trns") else 4.0
            self.assertLess(diff, limit, "%s: mean difference %.2f" % (name, diff))
        # CMYK is refused.
        self.assertIsNone(clib.CreateCroppedImage(self.jpeg["CMYK"], 0, 0, 60, 40, 0))

    def test_scaled_sizes_and_the_centre_band(self):
        out = clib.CreateScaledImage(self.square_jpeg, 300, 100, 0)
        (ours, theirs) = ask({"op": "decode", "data": b64(out)},
                             {"op": "resize", "data": b64(self.square_jpeg),
                              "box": [0, 333, 1000, 666], "size": [300, 100]})
        self.assertEqual(ours["size"], [300, 100])
        diff = mean_difference(base64.b64decode(ours["rgb"]), base64.b64decode(theirs["rgb"]))
        self.assertLess(diff, 4.0)
        for w, h in [(1, 1), (17, 3), (3, 17), (640, 640)]:
            answer = ask({"op": "decode", "data": b64(clib.CreateScaledImage(self.wide_png, w, h, 0))})
            self.assertEqual(answer[0]["size"], [w, h])

    def test_thumbnail_fork(self):
        fork = clib.MakeThumbnailResFork(self.wide_png, 64, 64, 0)
        self.assertTrue(fork)
        (resources,) = ask({"op": "fork", "data": b64(fork)})
        self.assertEqual(len(resources), 1)
        rtype, rid, name, data = resources[0]
        self.assertEqual((rtype, rid, name), ("JPEG", 32765, ""))
        data = base64.b64decode(data)
        self.assertEqual(data, clib.CreateScaledImage(self.wide_png, 64, 64, 0))
        (decoded,) = ask({"op": "decode", "data": b64(data)})
        self.assertEqual(decoded["size"], [64, 64])

    def test_budget(self):
        whole = clib.CreateScaledImage(self.wide_png, 200, 100, 0)
        self.assertEqual(clib.CreateScaledImage(self.wide_png, 200, 100, len(whole)), whole)
        smaller = clib.CreateScaledImage(self.wide_png, 200, 100, len(whole) - 1)
        self.assertTrue(smaller and len(smaller) < len(whole))
        self.assertIsNone(clib.CreateScaledImage(self.wide_png, 200, 100, 50))
        self.assertIsNone(clib.MakeThumbnailResFork(self.wide_png, 64, 64, 50))

    def test_bad_input_and_arguments(self):
        for call in [lambda: clib.CreateScaledImage(b"not an image", 10, 10, 0),
                     lambda: clib.CreateScaledImage(b"", 10, 10, 0),
                     lambda: clib.CreateScaledImage(self.wide_png, 0, 10, 0),
                     lambda: clib.CreateScaledImage(self.wide_png, 9001, 10, 0),
                     lambda: clib.CreateScaledImage(self.wide_png, 10, 10, -1),
                     lambda: clib.CreateScaledImage(self.wide_png, 10, 10),
                     lambda: clib.CreateScaledImage(None, 10, 10, 0),
                     lambda: clib.CreateScaledImage(self.wide_png, "10", 10, 0),
                     lambda: clib.CreateCroppedImage(self.wide_png, 0, 0, 201, 100, 0),
                     lambda: clib.CreateCroppedImage(self.wide_png, 0, 0, 10, 10),
                     lambda: clib.MakeThumbnailResFork(b"GIF89a", 10, 10, 0),
                     lambda: clib.MakeThumbnailResFork(self.wide_png, 10, 2 ** 70, 0)]:
            self.assertIsNone(call())
            assert_no_pending_error(self)

    def test_legacy_formats(self):
        # GIF, BMP, PCX and DCX written by Pillow, cropped at their own size
        # and scaled by the module, against Pillow's decoding of the source.
        # The monochrome ones (1-bit BMP and PCX) are widened through their
        # palette: before the legacy readers they got no picture at all.
        cases = [("GIF", "P"), ("GIF", "L"), ("GIF", "1"), ("BMP", "1"), ("BMP", "L"),
                 ("BMP", "P"), ("BMP", "RGB"), ("BMP", "RGBA"), ("PCX", "1"), ("PCX", "L"),
                 ("PCX", "P"), ("PCX", "RGB"), ("DCX", "RGB")]
        made = [base64.b64decode(m) for m in ask(*[
            {"op": "make", "kind": k, "size": [48, 32], "format": f} for f, k in cases])]
        outputs = []
        for (fmt, kind), data in zip(cases, made):
            name = "%s %s" % (fmt, kind)
            out = clib.CreateCroppedImage(data, 0, 0, 48, 32, 0)
            self.assertTrue(out, name)
            outputs.append(out)
            scaled = clib.CreateScaledImage(data, 17, 3, 0)
            self.assertTrue(scaled, name)
            self.assertTrue(clib.MakeThumbnailResFork(data, 16, 16, 0), name)
        answers = ask(*[{"op": "decode", "data": b64(x)} for pair in zip(made, outputs) for x in pair])
        for i, (fmt, kind) in enumerate(cases):
            name = "%s %s" % (fmt, kind)
            source, ours = answers[2 * i], answers[2 * i + 1]
            self.assertEqual(ours["size"], [48, 32], name)
            self.assertEqual(source["size"], [48, 32], name)
            diff = mean_difference(base64.b64decode(source["rgb"]), base64.b64decode(ours["rgb"]))
            # Hard edges (two colours, a dithered palette) cost JPEG more.
            limit = 10.0 if kind in ("1", "P") or fmt == "GIF" else 4.0
            self.assertLess(diff, limit, "%s: mean difference %.2f" % (name, diff))

    def test_legacy_hostile_headers_are_refused(self):
        # Under 100 bytes (a PCX header alone is 128) claiming 65535 x 65535.
        gif = b"GIF89a" + struct.pack("<HHBBB", 65535, 65535, 0x80, 0, 0) + b"\0" * 6 + \
            b"\x2C" + struct.pack("<HHHHB", 0, 0, 65535, 65535, 0) + b"\x08\x02\x00\x01\x00\x3B"
        gif += b"\0" * (64 - len(gif))
        bmp = b"BM" + struct.pack("<IHHI", 0, 0, 0, 54) + struct.pack(
            "<IiiHHIIiiII", 40, 65535, 65535, 1, 8, 1, 0, 0, 0, 0, 0) + b"\0\0\0\1"
        pcx = struct.pack("<BBBBHHHH", 10, 5, 1, 8, 0, 0, 65534, 65534) + b"\0" * 118 + b"\xC1\0"
        pict = struct.pack(">HHHHH", 1, 0, 0, 65535, 65535) + b"\x11\x01\xFF"
        for data in (gif, bmp, pcx, pict):
            self.assertIsNone(clib.CreateScaledImage(data, 10, 10, 0))
            self.assertIsNone(clib.MakeThumbnailResFork(data, 10, 10, 0))
            assert_no_pending_error(self)

    def test_hostile_header_is_refused(self):
        # A few bytes claiming 65535 x 65535: refused from the header, before
        # any pixel memory (the unit tests check that no bitmap was made).
        ihdr = struct.pack(">IIBBBBB", 65535, 65535, 8, 2, 0, 0, 0)
        chunk = lambda t, d: struct.pack(">I", len(d)) + t + d + struct.pack(
            ">I", zlib.crc32(t + d) & 0xFFFFFFFF)
        png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(b"\0" * 64)) +
               chunk(b"IEND", b""))
        self.assertIsNone(clib.CreateScaledImage(png, 10, 10, 0))
        self.assertIsNone(clib.MakeThumbnailResFork(png, 10, 10, 0))


if __name__ == "__main__":
    unittest.main()
