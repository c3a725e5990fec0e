# One smoke call through the built module, as the front-end makes it.
# Run with PYTHONPATH pointing at the folder that holds clib.so.
import os
import sys

import clib

here = os.path.dirname(os.path.abspath(clib.__file__))
print "clib loaded from %s" % clib.__file__
print "Initialize -> %d" % clib.Initialize(os.path.join(here, "clib.so"))
print "SecondsToDate(2082844800) -> %r" % (clib.SecondsToDate(2082844800),)
print "DateToSeconds((2005, 1, 32, 0, 0, 0)) -> %d" % clib.DateToSeconds((2005, 1, 32, 0, 0, 0))
print "GetDateTime() -> %d (local wall clock, 1904-based)" % clib.GetDateTime()
