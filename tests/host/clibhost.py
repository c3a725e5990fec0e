# Shared helpers of the host tests: import the built module exactly as the
# front-end does, and ask Python 3's standard library for oracle answers.
#
# One suite, two interpreters: CTest runs every tests/host/test_*.py under
# Python 2.7 (host.test_NAME, importing build/clib.so) and under Python 3
# (host3.test_NAME, importing build/py3/clib*.so). A test is written once, for
# both, with these conventions:
#   - Binary data (packets, images, forks, DocEdit blocks, file contents) is
#     bytes: b"..." literals, bytes_of([numbers]) instead of chr() joins,
#     byte_values(data) instead of ord() per byte, buffer_of() instead of
#     buffer(); binary results are compared with bytes.
#   - Text arguments and results (HTML, names, IDs, resource strings) are
#     "..." literals: str under both. Text that must hold non-ASCII goes
#     through utf8(u"...") when the method's result is text (str under both
#     interpreters: UTF-8 bytes under 2.7, decoded under 3).
#   - print() as a function (from __future__ import print_function), no
#     xrange, iteritems, unicode() or long(); text_type for unicode.
#   - Under 2.7 only, or 3 only, with unittest.skipIf(PY3, "why") / PY2.
#   - A child interpreter is sys.executable with child_env(): it imports the
#     same build of the module as the test.
import errno
import fcntl
import hashlib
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

PY3 = sys.version_info[0] >= 3
PY2 = not PY3
text_type = str if PY3 else unicode  # noqa: F821 (2.7's name)
# The folder of the module under test (the build folder, or its py3 folder).
MODULE_DIR = os.environ.get("CLIB_MODULE_DIR", os.environ.get("CLIB_BUILD_DIR", ""))


def bytes_of(values):
    """A binary string of the given byte values."""
    return bytes(bytearray(values))


def byte_values(data):
    """The byte values of a binary string, as a list of ints."""
    return list(bytearray(data))


def buffer_of(data, start, length):
    """A read-only view of `length` bytes of `data` from `start`, no copy."""
    if PY3:
        return memoryview(data)[start:start + length]
    return buffer(data, start, length)  # noqa: F821 (2.7's name)


def as_long(n):
    """`n` as 2.7's long type (the one integer type under 3)."""
    return n + 0 * 2 ** 64


def utf8(text):
    """What a text result holding `text` (a unicode string) reads as: its
    UTF-8 bytes under 2.7, the text itself under 3."""
    return text if PY3 else text.encode("utf-8")


def text(data):
    """Binary data (say, a file's bytes) as a text result would hold it:
    itself under 2.7, decoded as UTF-8 with escaped surrogates under 3."""
    return data.decode("utf-8", "surrogateescape") if PY3 else data


def binary(value):
    """The bytes that a text result stands for: itself under 2.7, its
    UTF-8 form (surrogates back to their bytes) under 3."""
    return value.encode("utf-8", "surrogateescape") if PY3 else value


def octets(value):
    """Binary data spelled as a "..." literal of \\xNN escapes, as bytes: the
    literal itself under 2.7, its code points (all below 256) under 3. Bytes
    pass through."""
    if PY3 and isinstance(value, str):
        return value.encode("latin-1")
    return value


def child_env(**extra):
    """The environment of a child interpreter that imports the same build
    of the module as this test."""
    env = dict(os.environ)
    env["PYTHONPATH"] = MODULE_DIR or env.get("PYTHONPATH", "")
    env.update(extra)
    return env


def oracle(script, request, shared=False):
    """Runs tests/host/<script> under Python 3 with `request` as JSON on its
    standard input and returns its JSON answer.

    shared=True keeps the answer in the build folder for the other
    interpreter's run of the same test (and for later runs): a large oracle
    is then computed once, not once per interpreter. The answer is stored
    under a digest of everything it depends on (the script, the request,
    the oracle's interpreter and the system's tz database), and a lock makes
    a concurrent run wait for the first one's answer instead of computing
    it again."""
    python3 = os.environ.get("PYTHON3", "python3")
    data = json.dumps(request, sort_keys=True).encode("ascii")
    if not shared:
        return json.loads(_run_oracle(python3, script, data))
    key = hashlib.sha256()
    with open(os.path.join(HERE, script), "rb") as f:
        key.update(f.read())
    key.update(data)
    key.update(python3.encode("utf-8"))
    for tz in ("/usr/share/zoneinfo/tzdata.zi", "/etc/localtime"):
        if os.path.exists(tz):
            st = os.stat(tz)
            key.update(("%s %d %d" % (tz, st.st_size, st.st_mtime)).encode("ascii"))
    folder = os.path.join(os.environ["CLIB_BUILD_DIR"], "oracle-cache")
    try:
        os.makedirs(folder)
    except OSError as e:
        if e.errno != errno.EEXIST:
            raise
    path = os.path.join(folder, "%s-%s.json" % (script, key.hexdigest()[:24]))
    with open(path + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not os.path.exists(path):
            out = _run_oracle(python3, script, data)
            with open(path + ".tmp", "wb") as f:
                f.write(out)
            os.rename(path + ".tmp", path)
        with open(path, "rb") as f:
            return json.loads(f.read().decode("utf-8"))


def _run_oracle(python3, script, data):
    # The oracle is no part of the module under test: it runs without the
    # sanitizer runtime that the sanitizer build preloads into the tests.
    env = dict(os.environ)
    env.pop("LD_PRELOAD", None)
    proc = subprocess.Popen([python3, os.path.join(HERE, script)], env=env,
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    out, _ = proc.communicate(data)
    if proc.returncode != 0:
        raise RuntimeError("%s failed with %d" % (script, proc.returncode))
    return out


def zone_codes():
    """The zone codes of the sample localize.rez, by zone name."""
    codes = {}
    path = os.path.join(os.environ["CLIB_SOURCE_DIR"], "data", "tz", "zone_codes.txt")
    with open(path) as f:
        for line in f:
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
