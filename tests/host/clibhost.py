# Shared helpers of the host tests: import the built module exactly as the
# front-end does, and ask Python 3's standard library for oracle answers.
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import clib  # from PYTHONPATH, set by CTest to the build folder

HERE = os.path.dirname(os.path.abspath(__file__))
EPOCH_DELTA = 2082844800


def oracle(script, request):
    """Runs tests/host/<script> under Python 3 with `request` as JSON on its
    standard input and returns its JSON answer."""
    python3 = os.environ.get("PYTHON3", "python3")
    proc = subprocess.Popen([python3, os.path.join(HERE, script)],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    out, _ = proc.communicate(json.dumps(request))
    if proc.returncode != 0:
        raise RuntimeError("%s failed with %d" % (script, proc.returncode))
    return json.loads(out)


def zone_codes():
    """The zone codes of the sample localize.rez, by zone name."""
    codes = {}
    path = os.path.join(os.environ["CLIB_SOURCE_DIR"], "data", "tz", "zone_codes.txt")
    for line in open(path):
        if line.strip() and not line.startswith("#"):
            code, name = line.split()
            codes[name] = int(code)
    return codes


def assert_no_pending_error(test):
    """A method that left the interpreter's error indicator set would make the
    next loop that ends by exhaustion raise that stale error."""
    try:
        for _ in iter([]):
            pass
    except Exception as e:  # pragma: no cover - only on failure
        test.fail("a pending exception leaked out of clib: %r" % (e,))


class AppFileCopyTest(unittest.TestCase):
    """Tests that work on a copy of the sample localize.rez, in a folder of
    their own (cls.tmp) that is removed afterwards."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp()
        shutil.copy(os.path.join(os.environ["CLIB_BUILD_DIR"], "localize.rez"), cls.tmp)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)
