"""The command line shared by the generators of code tables taken from
Python 3's unicodedata (gen_case_table.py, gen_ccc_table.py).

    GENERATOR [--check] [OUTPUT]

writes the rendered table to OUTPUT (the default under src/charset/), or with
--check compares it and exits 1 when the file differs. A file whose
"(Unicode X.Y.Z)" mark names another version than this Python's unicodedata
is not compared (exit 0): another Python renders other data, not a fault.
"""
import os
import re
import sys
import unicodedata


def main(argv, default_name, render):
    check = "--check" in argv
    args = [a for a in argv if a != "--check"]
    here = os.path.dirname(os.path.abspath(__file__))
    path = args[0] if args else os.path.join(here, "..", "src", "charset", default_name)
    if check:
        with open(path) as f:
            current = f.read()
        m = re.search(r"\(Unicode ([0-9.]+)\)", current)
        if not m or m.group(1) != unicodedata.unidata_version:
            print("%s: generated from another Unicode version; not compared" % path)
            return 0
        if current != render():
            print("%s is out of date: run %s" % (path, sys.argv[0]))
            return 1
        return 0
    with open(path, "w") as f:
        f.write(render())
    return 0
