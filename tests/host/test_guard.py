# Memory running out inside a method: the method answers its fallback (or
# its ordinary answer, when the failed allocation was one it could do
# without), leaves no exception pending, and the module works on afterwards.
#
# The allocation failures come from tests/support/failnew.cc, preloaded
# into the interpreter by CTest; without it (the sanitizer build, whose
# runtime owns operator new) the test is skipped.
import ctypes
import os
import unittest

from clibhost import AppFileCopyTest, clib, assert_no_pending_error

BUILD = os.environ["CLIB_BUILD_DIR"]

try:
    _lib = ctypes.CDLL(None)
    _arm = _lib.clib_fail_allocation
    _arm.argtypes = [ctypes.c_long]
    _pending = _lib.clib_failure_pending
    _count = _lib.clib_allocations
    _count.restype = ctypes.c_long
except (AttributeError, OSError):
    _arm = None


def under_each_failure(test, call, allowed):
    """Calls `call` with its 1st, 2nd, ... allocation failing until a call
    makes fewer allocations than that; each answer must be in `allowed`
    (a function of the answer). Returns how many calls met a failure."""
    failures = 0
    for n in range(1, 100000):
        _arm(n)
        try:
            answer = call()
        finally:
            missed = _pending()
            _arm(0)
        assert_no_pending_error(test)
        if missed:
            break
        failures += 1
        test.assertTrue(allowed(answer), "allocation %d: %r" % (n, answer))
    return failures


@unittest.skipIf(_arm is None, "allocation failures cannot be injected here")
class AllocationFailureTest(AppFileCopyTest):
    def test_a_initialize(self):
        # Start-up that runs out of memory part way answers 0 and can be
        # called again; the last call succeeds.
        path = os.path.join(BUILD, "clib.so")
        n = under_each_failure(self, lambda: clib.Initialize(path), lambda r: r in (0, 1, 2))
        self.assertGreater(n, 0)
        self.assertIn(clib.Initialize(path), (1, 2))
        self.assertEqual(clib.Initialize(path), 2)

    def test_resource_files(self):
        opened = []

        def open_one():
            h = clib.OpenResourceFile(self.tmp, "localize.rez")
            if h is not None:
                opened.append(h)
            return h
        self.assertGreater(under_each_failure(self, open_one, lambda h: h is None or h > 0), 0)
        h = clib.OpenResourceFile(self.tmp, "localize.rez")
        self.assertIsNotNone(h)
        menu = clib.GetCommandStringResource(h, 1, 0)
        self.assertIsInstance(menu, str)
        under_each_failure(self, lambda: clib.GetCommandStringResource(h, 1, 0),
                           lambda s: s in (None, menu))
        under_each_failure(self, lambda: clib.GetStringResourcesForJS(h), lambda r: r is None)
        clib.GetStringResourcesForJS(h)
        with open(os.path.join(self.tmp, "js", "lang.js")) as f:
            self.assertTrue(f.read())
        for handle in opened + [h]:
            clib.CloseResourceFile(handle)
        self.assertEqual(clib.GetCommandStringResource(h, 1, 0), None)

    def test_zones(self):
        # Each zone is expanded on its first use: a failure part way leaves
        # it to be expanded again, never half done or locked.
        clib.Initialize(os.path.join(BUILD, "clib.so"))
        t = 3045000000  # 2000-06-28, when every zone below keeps summer time
        utc = 0x0ACE0000
        for zone in (151, 363, 13):
            under_each_failure(self, lambda: clib.ConvertTime(t, utc, zone), lambda r: True)
            converted = clib.ConvertTime(t, utc, zone)
            self.assertNotEqual(converted, t)
            self.assertEqual(clib.ConvertTime(converted, zone, utc), t)
            name = clib.TimeZoneString(zone)
            self.assertNotEqual(name, "UNKNOWN")
            # Without memory for the name list the zone is named by its
            # offset ("-0500"): a string all the same.
            under_each_failure(self, lambda: clib.TimeZoneString(zone),
                               lambda s: isinstance(s, str) and s != "")

    def test_registry(self):
        clib.Initialize(os.path.join(BUILD, "clib.so"))
        ids = []

        def add():
            i = clib.SetSelfID(object())
            if i is not None:
                ids.append(i)
            return i
        under_each_failure(self, add, lambda i: i is None or isinstance(i, str))
        for i in ids:
            self.assertIsNotNone(clib.GetWebClient(i))
            clib.RemoveWebClient(i)
            self.assertIsNone(clib.GetWebClient(i))


if __name__ == "__main__":
    unittest.main()
