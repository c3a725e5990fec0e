# Resource files from the front-end's side: Initialize finding
# "localize.rez", the host's resource-file handles, the string lookups, and
# the string export for browser scripts checked by loading it into Node.js.
import json
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest

from clibhost import clib, assert_no_pending_error, binary, byte_values, utf8

BUILD = os.environ["CLIB_BUILD_DIR"]
REZ = os.path.join(BUILD, "rez")
LOCALIZE = os.path.join(BUILD, "localize.rez")
LOG = []


def build_fork(folder, name, description):
    desc = os.path.join(folder, name + ".txt")
    with open(desc, "w") as f:
        f.write(textwrap.dedent(description))
    out = os.path.join(folder, name)
    subprocess.check_call([REZ, "build", desc, out])
    return out


def run_fresh(code, env):
    """Runs `code` in a fresh interpreter, the tests' own (start-up happens
    once a process); its standard output as text."""
    proc = subprocess.Popen([sys.executable, "-c", code], env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out, err = proc.communicate()
    if proc.returncode != 0:
        raise AssertionError(err)
    return out.decode("utf-8").strip()


class A_StartupSearchTest(unittest.TestCase):
    """Each case starts a process of its own: "localize.rez" is opened once."""

    PROBE = textwrap.dedent("""
        from __future__ import print_function
        import clib, os
        lines = []
        clib.SetDebugLog(lines.append)
        r = clib.Initialize(os.environ["PROBE_APP"] + "/clib.so")
        h = clib.OpenResourceFile(os.environ["PROBE_APP"], "empty.rez")
        print(r, clib.GetCommandStringResource(h, 1, 0), lines)
    """)

    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.home = os.path.join(self.tmp, "home")
        self.app = os.path.join(self.tmp, "app")
        for d in (self.home, self.app, os.path.join(self.home, "quorvalent")):
            os.makedirs(d)
        build_fork(self.app, "empty.rez", "# no resources\n")

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def marker(self, folder, text):
        build_fork(folder, "localize.rez", 'resource STR# 800\n list\n item "%s"\n' % text)

    def probe(self):
        env = dict(os.environ, HOME=self.home, PROBE_APP=self.app)
        return run_fresh(self.PROBE, env)

    def test_search_places_in_order(self):
        self.assertEqual(self.probe(),
                         "0 None ['[Python C extension] ERROR: InitMeetingSorter failed to open "
                         "localize.rez file']")
        self.marker(self.app, "application folder")
        self.assertEqual(self.probe(), "1 application folder []")
        self.marker(self.home, "home")
        self.assertEqual(self.probe(), "1 home []")
        self.marker(os.path.join(self.home, "quorvalent"), "home product folder")
        self.assertEqual(self.probe(), "1 home product folder []")

    def test_failed_start_can_be_repeated(self):
        code = textwrap.dedent("""
            from __future__ import print_function
            import clib, os
            print(clib.Initialize(os.environ["PROBE_APP"] + "/nowhere/clib.so"), end=" ")
            print(clib.SetSelfID(object()), end=" ")
            print(clib.Initialize(os.environ["PROBE_APP"] + "/clib.so"), end=" ")
            print(clib.Initialize(os.environ["PROBE_APP"] + "/clib.so"))
        """)
        self.marker(self.app, "x")
        env = dict(os.environ, HOME=self.home, PROBE_APP=self.app)
        self.assertEqual(run_fresh(code, env), "0 None 1 2")


class B_ResourceFileTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        clib.SetDebugLog(LOG.append)
        assert clib.Initialize(os.path.join(BUILD, "clib.so")) in (1, 2)
        cls.tmp = tempfile.mkdtemp()
        cls.fork = build_fork(cls.tmp, "test.rez", """\
            charset 65001
            resource STR# 128 "two"
              list
              item "first"
              item "second \\xc3\\xa9"
            resource 'STR ' 7
              pstring "seven"
            resource 'STR ' 8
              u8 44
              text "%s"
            """ % ("x" * 300))
        cls.handle = clib.OpenResourceFile(cls.tmp, "test.rez")

    @classmethod
    def tearDownClass(cls):
        clib.CloseResourceFile(cls.handle)
        shutil.rmtree(cls.tmp)

    def test_strings(self):
        h = self.handle
        self.assertIsInstance(h, type(2 ** 64))  # long under 2.7
        cases = [
            ((128, 1), "first"),
            ((128, 2), utf8(u"second \xe9")),
            ((128, 3), None),          # past the end of the list
            ((128, 0), None),          # index 0 is the single string 128: there is none
            ((7, 0), "seven"),
            ((8, 0), "x" * 300),       # the single-string path is not limited to 255
            ((999, 1), None),
        ]
        for (rid, index), want in cases:
            self.assertEqual(clib.GetStringResource(h, rid, index), want, (rid, index))

    def test_commands_fall_back_to_the_application_file(self):
        # The test fork has no menus: menu command 1 comes from localize.rez.
        want = clib.GetCommandStringResource(clib.OpenResourceFile(BUILD, "localize.rez"), 1, 0)
        self.assertTrue(want)
        self.assertEqual(clib.GetCommandStringResource(self.handle, 1, 0), want)
        self.assertIsNone(clib.GetCommandStringResource(self.handle, 0, 1))
        self.assertIsNone(clib.GetCommandStringResource(self.handle, 1, 1))  # help: this file only

    def test_bad_handles_and_arguments(self):
        for bad in [0, 1, 12345678, -1, 2**63 - 1]:
            self.assertIsNone(clib.GetStringResource(bad, 128, 1))
            self.assertIsNone(clib.GetCommandStringResource(bad, 1, 0))
            self.assertIsNone(clib.GetStringResourcesForJS(bad))
            self.assertIsNone(clib.CloseResourceFile(bad))
        self.assertIsNone(clib.OpenResourceFile(self.tmp, "missing.rez"))
        self.assertIsNone(clib.OpenResourceFile(self.tmp, "x" * 64))
        self.assertIsNone(clib.OpenResourceFile(self.tmp))
        self.assertIsNone(clib.OpenResourceFile("/", "etc"))
        self.assertIsNone(clib.GetStringResource(self.handle, 128))
        self.assertIsNone(clib.GetStringResource("h", 128, 1))
        assert_no_pending_error(self)

    def test_closed_handle_is_refused(self):
        h = clib.OpenResourceFile(self.tmp, "test.rez")
        self.assertEqual(clib.GetStringResource(h, 7, 0), "seven")
        clib.CloseResourceFile(h)
        self.assertIsNone(clib.GetStringResource(h, 7, 0))
        clib.CloseResourceFile(h)  # twice: nothing happens


class C_LegacyCharsetTest(unittest.TestCase):
    """Files in legacy charsets: every string comes back whole, in UTF-8,
    converted by the translators that Initialize built from localize.rez.
    Python 2's own codecs give the stored bytes and the expected text."""

    TEXTS = [
        (10000, "mac_roman", u"Caf\xe9 \u2013 \u201cna\xefve\u201d \u2022 \u20ac"),
        (1252, "cp1252", u"\xc9t\xe9 \u2018quoted\u2019 \u2026 \u0160"),
        (1251, "cp1251", u"\u041f\u0440\u0438\u0432\u0435\u0442, \u043c\u0438\u0440"),
        (932, "cp932", u"\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8 \uff71\uff72"),
        (20002, "iso2022_jp", u"\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8 abc"),
        (949, "cp949", u"\ud55c\uad6d\uc5b4 \ud14d\uc2a4\ud2b8"),
    ]

    @classmethod
    def setUpClass(cls):
        assert clib.Initialize(os.path.join(BUILD, "clib.so")) in (1, 2)
        cls.tmp = tempfile.mkdtemp()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def fork(self, name, charset, stored):
        hexed = " ".join("%02x" % c for c in byte_values(stored))
        long_single = stored * (300 // len(stored) + 1)
        build_fork(self.tmp, name, """\
            charset %d
            resource STR# 128
              hex 00 02 %02x %s 01 41
            resource 'STR ' 9
              u8 255
              hex %s
            """ % (charset, len(stored), hexed, " ".join("%02x" % c for c in byte_values(long_single))))
        return clib.OpenResourceFile(self.tmp, name), long_single

    def test_strings_come_back_whole_in_utf8(self):
        for n, (charset, codec, text) in enumerate(self.TEXTS):
            stored = text.encode(codec)
            h, long_single = self.fork("legacy%d.rez" % n, charset, stored)
            self.assertTrue(h, charset)
            self.assertEqual(clib.GetStringResource(h, 128, 1), utf8(text), charset)
            self.assertEqual(clib.GetStringResource(h, 128, 2), "A")
            # Longer than 255 stored bytes, and longer still in UTF-8.
            self.assertEqual(clib.GetStringResource(h, 9, 0),
                             utf8(long_single.decode(codec)), charset)
            clib.CloseResourceFile(h)


class D_DamagedFileQuietTest(unittest.TestCase):
    """Opening what is no fork fails without a word on standard output."""

    PROBE = textwrap.dedent("""
        import clib, os
        for i in range(50):
            assert clib.OpenResourceFile(os.environ["PROBE_DIR"], "bad.rez") is None
        print("done")
    """)

    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        with open(os.path.join(self.tmp, "bad.rez"), "wb") as f:
            f.write(b"\x7f" * 300)  # header fields far past the end

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def probe(self, level):
        env = dict(os.environ, PROBE_DIR=self.tmp)
        env.pop("DebugRezTrace", None)
        if level is not None:
            env["DebugRezTrace"] = level
        return run_fresh(self.PROBE, env).splitlines()

    def test_default_level_writes_nothing(self):
        self.assertEqual(self.probe(None), ["done"])
        self.assertEqual(self.probe("1"), ["done"])

    def test_raised_level_says_why(self):
        self.assertEqual(self.probe("2"), ["CRezFmt: Resource header bad"] * 50 + ["done"])


def node_qvls(path):
    """Loads a lang.js into Node.js and returns its QVLS as JSON."""
    script = ("const fs = require('fs'); const vm = require('vm'); const c = {};"
              "vm.runInNewContext(fs.readFileSync(process.argv[1], 'utf8'), c);"
              "process.stdout.write(JSON.stringify(c.QVLS));")
    out = subprocess.check_output(["node", "-e", script, path])
    return json.loads(out)


class C_ScriptExportTest(unittest.TestCase):
    def export(self, folder, name):
        h = clib.OpenResourceFile(folder, name)
        self.assertIsNotNone(h)
        self.assertIsNone(clib.GetStringResourcesForJS(h))
        clib.CloseResourceFile(h)
        return os.path.join(folder, "js", "lang.js")

    def test_hostile_strings_still_parse(self):
        tmp = tempfile.mkdtemp()
        try:
            build_fork(tmp, "hostile.rez", """\
                charset 65001
                resource STR# 300
                  list
                  item "plain"
                  item ""
                  item "say \\"hi\\" \\\\ back\\\\"
                  item "line\\r\\nbreak and lone\\rcr\\nlf"
                  item "sep \\xe2\\x80\\xa8 and \\xe2\\x80\\xa9 end"
                  item "</script><script>alert(1)</script>"
                resource 'STR ' 5
                  pstring "a \\"quoted\\" \\\\ single\\nline"
                resource 'STR ' 137
                  pstring "skipped"
                """)
            qvls = node_qvls(self.export(tmp, "hostile.rez"))
            self.assertEqual(qvls[300][1], "plain")
            self.assertIsNone(qvls[300][2])             # a hole, indices unchanged
            self.assertEqual(qvls[300][3], "say 'hi' \\ back\\")
            # Every line end, a lone CR too, reaches the script as one LF.
            self.assertEqual(qvls[300][4], "line\nbreak and lone\ncr\nlf")
            self.assertEqual(qvls[300][5], u"sep \u2028 and \u2029 end")
            self.assertEqual(qvls[300][6], "</script><script>alert(1)</script>")
            self.assertEqual(qvls[0][5], 'a "quoted" \\ single line')
            self.assertEqual(len(qvls[0]), 6)           # 137 never appears
        finally:
            shutil.rmtree(tmp)

    def test_sample_file_exports_every_list(self):
        tmp = tempfile.mkdtemp()
        try:
            shutil.copy(LOCALIZE, tmp)
            qvls = node_qvls(self.export(tmp, "localize.rez"))
            h = clib.OpenResourceFile(tmp, "localize.rez")
            checked = 0
            # QVLS is an array: lists at their IDs, single strings in QVLS[0].
            for list_id, strings in enumerate(qvls):
                if list_id == 0 or strings is None:
                    continue
                for index, text in enumerate(strings):
                    if text is None:
                        continue
                    got = binary(clib.GetStringResource(h, int(list_id), index)).decode("utf-8")
                    self.assertEqual(text, got.replace('"', "'").replace("\r\n", "\n"))
                    checked += 1
            self.assertGreater(checked, 20)
            singles = dict((i, v) for i, v in enumerate(qvls[0]) if v is not None)
            self.assertTrue(singles)
            for rid in (137, 138, 6000):
                self.assertNotIn(rid, singles)
            clib.CloseResourceFile(h)
        finally:
            shutil.rmtree(tmp)


if __name__ == "__main__":
    unittest.main()
