# Starts the built module as the front-end does and prints a few answers.
# Run with PYTHONPATH pointing at the folder that holds the module (make does):
# build/ for Python 2.7, build/py3/ for Python 3.
from __future__ import print_function

import os

import clib

here = os.path.dirname(os.path.abspath(clib.__file__))
# The sample localize.rez sits in the build folder, beside the 2.7 module and
# one level above the Python 3 one.
app = here if os.path.exists(os.path.join(here, "localize.rez")) else os.path.dirname(here)
log = []
clib.SetDebugLog(log.append)
print("clib loaded from %s" % clib.__file__)
print("Initialize -> %d" % clib.Initialize(os.path.join(app, "clib.so")))
for line in log:
    print("  log: %s" % line)
print("SecondsToDate(2082844800) -> %r" % (clib.SecondsToDate(2082844800),))
print("DateToSeconds((2005, 1, 32, 0, 0, 0)) -> %d" % clib.DateToSeconds((2005, 1, 32, 0, 0, 0)))
print("GetDateTime() -> %d (local wall clock, 1904-based)" % clib.GetDateTime())
client_id = clib.SetSelfID(object())
print("SetSelfID -> %s" % client_id)
print("CheckSum(b'abc') -> 0x%04X" % clib.CheckSum(b"abc"))
handle = clib.OpenResourceFile(app, "localize.rez")
if handle is not None:
    print("GetStringResource(128, 1) -> %r" % clib.GetStringResource(handle, 128, 1))
    print("GetCommandStringResource(1, menu) -> %r" % clib.GetCommandStringResource(handle, 1, 0))
    print("GetCommandStringResource(1, help) -> %r" % clib.GetCommandStringResource(handle, 1, 1))
    clib.CloseResourceFile(handle)
clib.RemoveWebClient(client_id)
