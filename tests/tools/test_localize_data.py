"""The sample localize.rez that the build makes from data/localize/: read back
with the independent fork reader, it keeps the numbering conventions of menu
and help strings, holds valid UTF-8 throughout, carries the resources the
string paths and the script export are tested with, and rebuilds to the same
bytes."""
import filecmp
import os
import re
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from rezfork import read_fork, string_list  # noqa: E402

REZ = os.environ["CLIB_REZ_TOOL"]
BUILD = os.environ["CLIB_BUILD_DIR"]
FORK = os.path.join(BUILD, "localize.rez")
COMMANDS = range(1, 21)


def menu_place(cmd):
    return (cmd - 1) // 16 + 800, (cmd - 1) % 16 + 1


def help_place(cmd):
    return (cmd + 22400) // 16, (cmd + 22400) % 16 + 1


def first_item(menu, platform):
    """The first item of a menu string for a platform, shortcuts stripped."""
    item = menu.split(";")[0]
    if not item.startswith("$"):
        return item.replace("&", "")
    variants = dict((v[0], v[1:]) for v in item.split("$")[1:])
    return variants[platform].replace("&", "")


class LocalizeDataTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(FORK, "rb") as f:
            cls.res, cls.charset = read_fork(f.read())

    def strings(self, rid):
        return [s.decode("utf-8") for s in string_list(self.res[("STR#", rid)][1])]

    def test_fork_is_sound_utf8_and_named(self):
        self.assertEqual(self.charset, 65001)
        proc = subprocess.run([REZ, "check", FORK], stdout=subprocess.PIPE)
        self.assertEqual(proc.returncode, 0)
        self.assertIn(b": ok (", proc.stdout)
        text = []
        for (rtype, rid), (name, data) in self.res.items():
            if rtype == "ZQcs":
                continue
            self.assertTrue(name, (rtype, rid))
            if rtype == "STR#":
                text += self.strings(rid)  # raises on bad UTF-8
            elif rtype == "STR ":
                text.append(data[1:].decode("utf-8"))
        text = "\n".join(text)
        for word in ("Café", "Zürich", "\u2014", "日本語"):
            self.assertIn(word, text)

    def test_menu_commands_and_their_help_line_up(self):
        item = re.compile(r"(\$[ui][^$;]+)+|[^$;]+")
        for rid in (800, 801):
            for menu in self.strings(rid):
                for part in menu.split(";"):
                    self.assertTrue(item.fullmatch(part), menu)
                    self.assertLessEqual(part.count("&"), 2 if part.startswith("$") else 1, menu)
        self.assertEqual(help_place(1), (1400, 2))
        self.assertEqual(self.strings(1400)[0], "")  # command 0 does not exist
        for cmd in COMMANDS:
            rid, index = menu_place(cmd)
            menu = self.strings(rid)[index - 1]
            self.assertTrue(first_item(menu, "u"), cmd)
            rid, index = help_place(cmd)
            self.assertTrue(self.strings(rid)[index - 1].startswith(first_item(menu, "i") + ": "), cmd)

    def test_single_strings_and_form_title_words(self):
        singles = {rid: data for (rtype, rid), (_, data) in self.res.items() if rtype == "STR "}
        for rid in (137, 138, 6000):
            self.assertIn(rid, singles)
        self.assertGreater(max(len(d) - 1 for d in singles.values()), 255)
        self.assertTrue(any(b'"' in d for d in singles.values()))
        self.assertEqual(self.strings(141)[15], "^0 ^1")
        self.assertTrue(self.strings(6062)[15])
        lists = [self.strings(rid) for (rtype, rid) in self.res if rtype == "STR#"]
        self.assertTrue(any("" in s[1:-1] for s in lists))  # a hole inside a list
        self.assertTrue(any('"' in x and "\\" in x for s in lists for x in s))

    def test_rebuild_gives_the_same_bytes(self):
        with tempfile.TemporaryDirectory() as tmp:
            again = os.path.join(tmp, "localize.rez")
            desc = os.path.join(BUILD, "data", "localize.txt")
            subprocess.run([REZ, "build", desc, again], check=True)
            self.assertTrue(filecmp.cmp(FORK, again, shallow=False))


if __name__ == "__main__":
    unittest.main()
