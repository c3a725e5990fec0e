# The method table, Initialize and SetDebugLog as the front-end uses them.
import os
import subprocess
import sys
import unittest

from clibhost import clib, assert_no_pending_error

# Rows present so far, in their fixed order, with their doc strings.
ROWS = [
    ("CheckSum", "Calculate checksum."),
    ("Decrypt", "Decrypt QVP received packet."),
    ("DecryptInPlace", "Decrypt QVP received packet (in-place)."),
    ("ToHTML", "Translate formated text to HTML."),
    ("HTMLToPlainDocEdit", "Translate HTML to plain text and DocEditData."),
    ("CalcMeetings", "Calculate meetings."),
    ("SetDebugLog", "Set log callback."),
    ("SecondsToDate", "ZQSecondsToDate"),
    ("DateToSeconds", "ZQDateToSeconds"),
    ("GetDateTime", "ZQGetDateTime"),
    ("TimeZoneString", "ZQTimeZoneCodeToString"),
    ("CalculateTimeBracket", "CalculateTimeBracket"),
    ("ConvertTime", "ZQConvertTime"),
    ("ConvertTimeToUTC", "ZQConvertTimeToUTCFromTZData"),
    ("Initialize", "Initialize ZQ lib."),
    ("GetWebClient", "Retrieve WebClient object"),
    ("RemoveWebClient", "Remove WebClient instance"),
    ("SetSelfID", "Retrieve a unique ID"),
    ("OpenResourceFile", "Open resource file"),
    ("CloseResourceFile", "Close resource file"),
    ("GetStringResource", "Get string resource"),
    ("GetCommandStringResource", "Get a menu string resource"),
    ("GetFormString", "Get string from form"),
    ("GetFormTitle", "Get title of form"),
    ("GetStringResourcesForJS", "Get strings in .js format"),
    ("GetEnumerationString", "Get enumeration text"),
    ("Metrics", "Turn metrics ON or OFF"),
    ("UpdateMetrics", "Update metrics"),
    ("GetMetrics", "Get metrics data"),
    ("MakeThumbnailResFork", "Make Thumbnail ResFork"),
    ("CreateScaledImage", "Scale an image"),
    ("CreateCroppedImage", "Crop an image"),
    ("GetDefaultFieldValue", "Get default field value"),
]


class MethodTableTest(unittest.TestCase):
    def test_rows(self):
        for name, doc in ROWS:
            self.assertEqual(getattr(clib, name).__doc__, doc)
        self.assertIsNone(clib.__doc__)
        # Nothing else: a method joins the table only when it works.
        names = set(n for n in dir(clib) if not n.startswith("__"))
        self.assertEqual(names, set(name for name, _ in ROWS))


class SetDebugLogTest(unittest.TestCase):
    def test_results(self):
        self.assertEqual(clib.SetDebugLog(), "Bad parameter")
        self.assertEqual(clib.SetDebugLog(1, 2), "Bad parameter")
        assert_no_pending_error(self)
        self.assertEqual(clib.SetDebugLog(42), "Parameter must be callable")
        self.assertEqual(clib.SetDebugLog("log"), "Parameter must be callable")
        lines = []
        self.assertEqual(clib.SetDebugLog(lines.append), "done")
        self.assertEqual(clib.SetDebugLog(lambda line: None), "done")  # replaces the first


class InitializeTest(unittest.TestCase):
    def test_a_wrong_arguments(self):
        for args in [(), (None,), (5,), ("a", "b")]:
            self.assertEqual(clib.Initialize(*args), 0, args)
            assert_no_pending_error(self)

    def test_b_first_then_again(self):
        path = os.path.join(os.environ["CLIB_BUILD_DIR"], "clib.so")
        self.assertEqual(clib.Initialize(path), 1)
        self.assertEqual(clib.Initialize(path), 2)
        self.assertEqual(clib.Initialize("/elsewhere/clib.so"), 2)


# Start-up as a separate process sees it: the module loaded fresh.
FAILED_THEN_GOOD_START = r"""
import os, clib
build = os.environ["CLIB_BUILD_DIR"]
seen = [clib.Initialize("/nonexistent/folder/clib.so"),
        clib.ConvertTime(3000000000, 151, 363), clib.TimeZoneString(151),
        clib.Initialize(os.path.join(build, "clib.so")),
        clib.ConvertTime(3000000000, 151, 363), clib.TimeZoneString(151)]
print(repr(seen))
"""


class StartupOrderTest(unittest.TestCase):
    def test_zones_arrive_with_a_later_good_start(self):
        # A zone lookup after a failed start-up must not leave the process
        # without zones once the application file opens.
        out = subprocess.check_output([sys.executable, "-c", FAILED_THEN_GOOD_START])
        seen = eval(out)
        self.assertEqual(seen[:4], [0, 3000000000, "UNKNOWN", 1])
        self.assertNotEqual(seen[4], 3000000000)
        self.assertNotEqual(seen[5], "UNKNOWN")


if __name__ == "__main__":
    unittest.main()
