# How arguments and results map onto each interpreter's types: binary
# arguments take byte strings (under 3, anything with the buffer protocol,
# never a str), text arguments take str (as UTF-8) and byte strings, binary
# results are byte strings, text results str (under 3 with bytes that are not
# UTF-8 kept as escaped surrogates, and taken back as the same bytes). Under
# Python 3 also: the module refuses sub-interpreters, and a buffer a method
# read is given back when the method returns.
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest

from clibhost import (PY3, AppFileCopyTest, clib, assert_no_pending_error, binary, bytes_of,
                      child_env, text, text_type)

BUILD = os.environ["CLIB_BUILD_DIR"]
ABC = 50274  # CheckSum(b"abc")


class BinaryArgumentTest(unittest.TestCase):
    def test_kinds(self):
        rows = [(b"abc", ABC), (bytes_of([97, 98, 99]), ABC), (None, 0), (5, 0)]
        if PY3:
            rows += [
                (bytearray(b"abc"), ABC),
                (memoryview(b"xabcx")[1:4], ABC),
                (memoryview(bytearray(b"abc")), ABC),
                ("abc", 0),                       # text has no one byte form
                (memoryview(b"aXbXc")[::2], 0),   # not contiguous
            ]
        else:
            rows += [("abc", ABC), (u"abc", ABC), (bytearray(b"abc"), 0)]
        for value, want in rows:
            self.assertEqual(clib.CheckSum(value), want, repr(value))
            assert_no_pending_error(self)

    @unittest.skipUnless(PY3, "2.7's byte strings have no buffer to hold")
    def test_buffer_given_back(self):
        # A bytearray cannot be resized while a buffer of it is out: once
        # each method returns, it can.
        data = bytearray(b"0123456789")
        calls = [
            lambda: clib.CheckSum(data),
            lambda: clib.Decrypt(data, 7),
            lambda: clib.DecryptInPlace(data, 7),
            lambda: clib.ToHTML(data, 65001, data, None, "m"),
            lambda: clib.CreateScaledImage(data, 10, 10, 0),
            lambda: clib.Decrypt(data, "bad"),     # a parse that fails after the buffer
        ]
        for n, call in enumerate(calls):
            call()
            data.append(n)
        self.assertEqual(bytes(data[:10]), b"0123456789")
        # The packet is deciphered in a copy: the argument stays as it was.
        self.assertEqual(clib.Decrypt(bytearray(b"abc"), 5), clib.Decrypt(b"abc", 5))

    @unittest.skipUnless(PY3, "nested calls hold no buffers under 2.7")
    def test_nested_call_from_the_log(self):
        # The log callback runs inside a method and calls the module again:
        # each call holds and gives back its own buffers.
        self.assertIn(clib.Initialize(os.path.join(BUILD, "clib.so")), (1, 2))  # the registry logs
        inner, data = [], bytearray(b"abc")

        def log(line):
            inner.append(clib.CheckSum(data))
        clib.SetDebugLog(log)
        try:
            self.assertIsNone(clib.GetWebClient("not an id"))
        finally:
            clib.SetDebugLog(lambda line: None)
        self.assertEqual(inner[-1:], [ABC])
        data.extend(b"def")
        self.assertEqual(clib.CheckSum(data), clib.CheckSum(b"abcdef"))


class ResultTypeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        assert clib.Initialize(os.path.join(BUILD, "clib.so")) in (1, 2)

    def test_types(self):
        plain, block = clib.HTMLToPlainDocEdit("<b>x</b>", 8)
        handle = clib.OpenResourceFile(BUILD, "localize.rez")
        rows = [
            ("Decrypt packet", clib.Decrypt(b"abc", 1)[0], bytes),
            ("Decrypt fallback", clib.Decrypt()[0], bytes),
            ("DecryptInPlace packet", clib.DecryptInPlace(b"abc", 1)[0], bytes),
            ("DocEdit block", block, bytes),
            ("plain text", plain, str),
            ("ToHTML", clib.ToHTML(b"a", 65001, b"", None, "m"), str),
            ("ToHTML fallback", clib.ToHTML(), str),
            ("zone name", clib.TimeZoneString(0x0ACE00FC), str),
            ("client ID", clib.SetSelfID(object()), str),
            ("resource string", clib.GetStringResource(handle, 128, 1), str),
            ("menu string", clib.GetCommandStringResource(handle, 1, 0), str),
            ("SetDebugLog", clib.SetDebugLog(None), str),
            ("handle", handle, type(2 ** 64)),
            ("checksum", clib.CheckSum(b"abc"), int),
            ("date", clib.SecondsToDate(3000000000)[0], int),
            ("seconds", clib.DateToSeconds((2005, 1, 1, 0, 0, 0)), int),
        ]
        clib.CloseResourceFile(handle)
        for name, value, kind in rows:
            self.assertIsInstance(value, kind, name)
        self.assertEqual(clib.Decrypt(), (b"", 0))


class TextArgumentTest(AppFileCopyTest):
    def open_in(self, folder_bytes):
        """Copies localize.rez into a folder of the given (byte) name and
        opens it through that name given as str and as bytes."""
        folder = os.path.join(self.tmp.encode("utf-8"), folder_bytes)
        os.mkdir(folder)
        shutil.copy(os.path.join(self.tmp, "localize.rez").encode("utf-8"), folder)
        as_text = folder.decode("utf-8", "surrogateescape") if PY3 else folder
        handles = [clib.OpenResourceFile(as_text, "localize.rez"),
                   clib.OpenResourceFile(folder, b"localize.rez")]
        for h in handles:
            if h is not None:
                clib.CloseResourceFile(h)
        return handles

    def test_paths(self):
        self.assertTrue(all(self.open_in(b"caf\xc3\xa9")))
        # A name that is not UTF-8 (a str with escaped surrogates under 3,
        # as os.listdir gives it) reaches the file system as its bytes.
        self.assertTrue(all(self.open_in(b"caf\xe9")))
        if PY3:
            self.assertIsNone(clib.OpenResourceFile(self.tmp, "bad\udc00\ud800.rez"))
            self.assertIsNone(clib.OpenResourceFile(bytearray(self.tmp.encode()), "localize.rez"))
        assert_no_pending_error(self)

    def test_text_that_is_not_utf8_goes_round(self):
        # The log line quotes the refused ID byte for byte; under 3 the bytes
        # that are not UTF-8 arrive as escaped surrogates, and sent back in
        # they are the same bytes again.
        lines = []
        clib.SetDebugLog(lines.append)
        try:
            for raw in (b"\xff\xfe id", b"caf\xc3\xa9"):
                clib.RemoveWebClient(text(raw))
                self.assertEqual(lines[-1], text(b"PyHashTableGet: invalid id '" + raw + b"'"))
                clib.RemoveWebClient(raw)
                self.assertEqual(lines[-1], text(b"PyHashTableGet: invalid id '" + raw + b"'"))
        finally:
            clib.SetDebugLog(lambda line: None)
        self.assertIsInstance(lines[-1], str)
        self.assertEqual(binary(text(b"\xff\xc3\xa9")), b"\xff\xc3\xa9")

    def test_unicode_text(self):
        cid = clib.SetSelfID(self)
        try:
            for form in (cid, text_type(cid), cid.encode("ascii")):
                self.assertIs(clib.GetWebClient(form), self)
        finally:
            clib.RemoveWebClient(cid)


SUBINTERPRETER = textwrap.dedent("""
    import clib
    import _xxsubinterpreters as interpreters
    sub = interpreters.create()
    try:
        interpreters.run_string(sub, "import clib")
        print("imported")
    except interpreters.RunFailedError as e:
        print("refused: %s" % e)
    interpreters.destroy(sub)
    print(clib.SecondsToDate(3000000000)[0])
""")


@unittest.skipUnless(PY3, "2.7 has no sub-interpreters to import from")
class SubInterpreterTest(unittest.TestCase):
    def test_refused(self):
        try:
            import _xxsubinterpreters  # noqa: F401
        except ImportError:
            self.skipTest("this Python has no _xxsubinterpreters")
        out = subprocess.check_output([sys.executable, "-c", SUBINTERPRETER], env=child_env())
        self.assertEqual(out.decode().splitlines(),
                         ["refused: <class 'ImportError'>: clib does not support sub-interpreters",
                          "1999"])


if __name__ == "__main__":
    unittest.main()
