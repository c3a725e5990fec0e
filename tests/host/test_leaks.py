"""Every method called 1,000 times, after a warm-up, with good arguments and
with bad ones, leaves the interpreter's tracked objects and the reference
counts of its arguments as they were: no reference is taken and kept, none
dropped, no container left behind.

Methods that register or open something are called in their pairs
(SetSelfID with RemoveWebClient, OpenResourceFile with CloseResourceFile),
so that what stays registered is what the pair leaves: nothing."""
from __future__ import print_function

import array
import gc
import os
import shutil
import struct
import sys
import tempfile
import unittest

from clibhost import clib, EPOCH_DELTA

CALLS = 1000
WARM_UP = 50


def bmp(width, height):
    """A 24-bit bottom-up BMP of a colour ramp."""
    row = (width * 3 + 3) // 4 * 4
    pixels = bytes(bytearray(v for y in range(height) for x in range(width)
                             for v in ((x * 40) % 256, (y * 60) % 256, 128)))
    rows = b"".join(pixels[y * width * 3:(y + 1) * width * 3] + b"\0" * (row - width * 3)
                    for y in range(height))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(rows), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    return header + info + rows


class Client(object):
    """What the front-end registers: a plain object of its own class."""


class LeakTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        build = os.environ["CLIB_BUILD_DIR"]
        clib.Initialize(os.path.join(build, "clib.so"))
        # Resource files of our own: the script export writes beside them.
        cls.tmp = tempfile.mkdtemp()
        shutil.copy(os.path.join(build, "localize.rez"), cls.tmp)
        cls.handle = clib.OpenResourceFile(cls.tmp, "localize.rez")
        assert cls.handle is not None
        cls.image = bmp(8, 6)

    @classmethod
    def tearDownClass(cls):
        clib.CloseResourceFile(cls.handle)
        clib.SetDebugLog(lambda line: None)
        clib.Metrics(0)
        shutil.rmtree(cls.tmp)

    def cases(self):
        """(what, call, arguments): `call` makes one call of the method
        (or its pair) with `arguments`, whose reference counts must hold."""
        h = self.handle
        start = 1773133200 + EPOCH_DELTA  # 2026-03-10 09:00 UTC
        item = (start, 3600, 1, 0, 0, 7, 0, 0, 0, 0, "", 0, 0, 0, "w", 1, 2, 3, 0, 0, 0)
        items = [item, (start + 1800, 600) + item[2:]]
        params = (start - 86400, start + 7 * 86400, 0, 0, 21, 0x7F, -1)
        client = Client()
        logger = [].append

        def register(obj):
            clib.RemoveWebClient(clib.SetSelfID(obj))

        def open_close(folder, name):
            clib.CloseResourceFile(clib.OpenResourceFile(folder, name))

        m = clib
        return [
            ("CheckSum", m.CheckSum, (b"some packet bytes",)),
            ("CheckSum bad", m.CheckSum, (None,)),
            ("Decrypt", m.Decrypt, (b"\x01\x02\x03\x04\x05\x06\x07\x08", 7)),
            ("Decrypt bad", m.Decrypt, (b"x", "seven")),
            ("DecryptInPlace", m.DecryptInPlace, (b"\x01\x02\x03\x04\x05\x06\x07\x08", 7)),
            ("DecryptInPlace bad", m.DecryptInPlace, (7,)),
            ("ToHTML", m.ToHTML, (b"Hello http://example.com/ and a@b.example", 65001, b"",
                                  None, "1")),
            ("ToHTML bad", m.ToHTML, (b"Hello", "utf-8", b"", None, "1")),
            ("HTMLToPlainDocEdit", m.HTMLToPlainDocEdit, ("<p>Hi <b>there</b></p>", 22)),
            ("HTMLToPlainDocEdit bad", m.HTMLToPlainDocEdit, (22, "<p>")),
            ("CalcMeetings", m.CalcMeetings, (items, params)),
            ("CalcMeetings bad", m.CalcMeetings, ([(1, 2)], params)),
            ("CalcMeetings bad too", m.CalcMeetings, (items, None)),
            ("SetDebugLog", m.SetDebugLog, (logger,)),
            ("SetDebugLog bad", m.SetDebugLog, (42,)),
            ("SecondsToDate", m.SecondsToDate, (3000000000,)),
            ("SecondsToDate bad", m.SecondsToDate, ("soon",)),
            ("DateToSeconds", m.DateToSeconds, ((2026, 12, 13, 8, 0, 0),)),
            ("DateToSeconds bad", m.DateToSeconds, ("2026",)),
            ("GetDateTime", m.GetDateTime, ()),
            ("TimeZoneString", m.TimeZoneString, (77,)),
            ("TimeZoneString bad", m.TimeZoneString, (None,)),
            ("CalculateTimeBracket", m.CalculateTimeBracket, (3000000000, 158, 2)),
            ("CalculateTimeBracket bad", m.CalculateTimeBracket, (3000000000,)),
            ("ConvertTime", m.ConvertTime, (3000000000, 0, 77)),
            ("ConvertTime bad", m.ConvertTime, (3000000000, "UTC", 77)),
            ("ConvertTimeToUTC", m.ConvertTimeToUTC, (3000000000, 1, 2, 0, 3600)),
            ("ConvertTimeToUTC bad", m.ConvertTimeToUTC, (3000000000,)),
            ("Initialize", m.Initialize, (os.path.join(os.environ["CLIB_BUILD_DIR"], "clib.so"),)),
            ("Initialize bad", m.Initialize, (None,)),
            ("SetSelfID and RemoveWebClient", register, (client,)),
            ("GetWebClient", m.GetWebClient, ("1-2",)),
            ("GetWebClient bad", m.GetWebClient, (12,)),
            ("RemoveWebClient bad", m.RemoveWebClient, (None,)),
            ("OpenResourceFile and CloseResourceFile", open_close, (self.tmp, "localize.rez")),
            ("OpenResourceFile bad", m.OpenResourceFile, (self.tmp, "missing.rez")),
            ("CloseResourceFile bad", m.CloseResourceFile, ("handle",)),
            ("GetStringResource", m.GetStringResource, (h, 128, 1)),
            ("GetStringResource bad", m.GetStringResource, (h, "128", 1)),
            ("GetCommandStringResource", m.GetCommandStringResource, (h, 3, 0)),
            ("GetCommandStringResource bad", m.GetCommandStringResource, (h + 99, 3, 0)),
            ("GetFormString", m.GetFormString, (h, 1000, 11, 0, 2, "a='1'", "c")),
            ("GetFormString bad", m.GetFormString, (h, 1000, 11, 0, 2, "a='1'")),
            ("GetFormTitle", m.GetFormTitle, (h, 1000, 1)),
            ("GetFormTitle bad", m.GetFormTitle, (None, 1000, 1)),
            ("GetStringResourcesForJS", m.GetStringResourcesForJS, (h,)),
            ("GetStringResourcesForJS bad", m.GetStringResourcesForJS, (None,)),
            ("GetEnumerationString", m.GetEnumerationString, (h, 1000, 11, 1, 3)),
            ("GetEnumerationString bad", m.GetEnumerationString, (h, 1000, 11, 1)),
            ("Metrics", m.Metrics, (1, 12.5)),
            ("UpdateMetrics", m.UpdateMetrics, (0.25,)),
            ("UpdateMetrics bad", m.UpdateMetrics, ("fast",)),
            ("GetMetrics", m.GetMetrics, (100.0,)),
            ("GetMetrics bad", m.GetMetrics, ("now",)),
            ("Metrics bad", m.Metrics, ("on",)),
            ("MakeThumbnailResFork", m.MakeThumbnailResFork, (self.image, 4, 4, 0)),
            ("MakeThumbnailResFork bad", m.MakeThumbnailResFork, (b"not an image", 4, 4, 0)),
            ("CreateScaledImage", m.CreateScaledImage, (self.image, 4, 3, 0)),
            ("CreateScaledImage bad", m.CreateScaledImage, (self.image, "4", 3, 0)),
            ("CreateCroppedImage", m.CreateCroppedImage, (self.image, 1, 1, 5, 4, 0)),
            ("CreateCroppedImage bad", m.CreateCroppedImage, (self.image, 1, 1, 5, 4)),
            ("GetDefaultFieldValue", m.GetDefaultFieldValue, (h, 1000, 10, 0)),
            ("GetDefaultFieldValue bad", m.GetDefaultFieldValue, (h, 1000, 10, None)),
        ]

    @staticmethod
    def counts(call, args):
        """(tracked objects before, after, argument counts before, after)
        around CALLS calls, after a warm-up."""
        loop = range(CALLS)
        for _ in range(WARM_UP):
            call(*args)
        gc.collect()
        # Kept as raw numbers: an int object holding a count would itself
        # count towards an argument that is that small int.
        refs = array.array("l", (sys.getrefcount(a) for a in args))
        objects = len(gc.get_objects())
        for _ in loop:
            call(*args)
        gc.collect()
        return (objects, len(gc.get_objects()), refs,
                array.array("l", (sys.getrefcount(a) for a in args)))

    def test_every_method_keeps_the_counts(self):
        self.counts(len, ("warm the measurement itself up",))
        names = set()
        for what, call, args in self.cases():
            names.add(what.split()[0])
            before, after, refs, refs_after = self.counts(call, args)
            self.assertEqual(after, before, what)
            self.assertEqual(refs_after, refs, "%s: %r %r %r" % (what, args, refs, refs_after))
        # All 33 methods, by their own names or in their pairs.
        methods = set(n for n in dir(clib) if not n.startswith("__"))
        self.assertEqual(len(methods), 33)
        self.assertEqual(methods - names, set())


if __name__ == "__main__":
    unittest.main()
