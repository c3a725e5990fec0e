"""The rez tool end to end: every fork it builds reopens with the same
resources (read back both by the tool and by an independent Python reader),
damaged forks are refused, and an interrupted build never leaves a
half-written fork: the output is replaced through a temporary file of the
build's own (its mode kept, a symbolic link written through), and the
temporaries of killed builds are cleaned up by the next one."""
import os
import random
import stat
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from rezfork import read_fork, string_list  # noqa: E402

REZ = os.environ["CLIB_REZ_TOOL"]


def rez(*args, check=True):
    proc = subprocess.run([REZ] + list(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if check and proc.returncode != 0:
        raise AssertionError("rez %s failed: %s" % (" ".join(args), proc.stderr.decode()))
    return proc


def quoted(b):
    return '"' + "".join("\\x%02x" % c for c in b) + '"'


class RezToolTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.path = lambda name: os.path.join(self.dir.name, name)

    def tearDown(self):
        self.dir.cleanup()

    def build(self, text, out="out.rez", check=True):
        with open(self.path("desc.txt"), "w") as f:
            f.write(text)
        return rez("build", self.path("desc.txt"), self.path(out), check=check)

    def test_random_forks_round_trip(self):
        rng = random.Random(3)
        for round_ in range(15):
            want = {}
            lines = ["charset %d" % rng.choice([65001, 1252, 20000])]
            for _ in range(rng.randint(0, 25)):
                rtype = rng.choice(["STR#", "STR ", "JPEG", "ab c", "\x01\x02\x03\x04"])
                rid = rng.randint(-32768, 32767)
                if (rtype, rid) in want:
                    continue
                name = bytes(rng.randint(0, 255) for _ in range(rng.randint(0, 20))) if rng.random() < 0.5 else None
                data = bytes(rng.randint(0, 255) for _ in range(rng.choice([0, 1, 5, 300, 70000])))
                want[(rtype, rid)] = (name, data)
                lines.append("resource '%s' %d %s" % ("".join("\\x%02x" % ord(c) for c in rtype), rid,
                                                       quoted(name) if name is not None else ""))
                for start in range(0, len(data), 200):
                    lines.append("  text " + quoted(data[start:start + 200]))
            self.build("\n".join(lines) + "\n")
            with open(self.path("out.rez"), "rb") as f:
                got, charset = read_fork(f.read())
            got.pop(("ZQcs", 0))
            self.assertEqual(got, want, round_)
            self.assertEqual(rez("check", self.path("out.rez")).returncode, 0)
            for (rtype, rid), (_, data) in list(want.items())[:5]:
                if " " in rtype or not rtype.isprintable():
                    continue
                self.assertEqual(rez("get", self.path("out.rez"), rtype, str(rid)).stdout, data)

    def test_lists_and_strings(self):
        self.build('resource STR# 128 "Labels"\n list\n item "Inbox"\n item "Caf\\xc3\\xa9"\n'
                   "resource 'STR ' 1\n pstring \"Hello\"\n")
        with open(self.path("out.rez"), "rb") as f:
            got, _ = read_fork(f.read())
        self.assertEqual(string_list(got[("STR#", 128)][1]), [b"Inbox", "Café".encode()])
        text = rez("strings", self.path("out.rez")).stdout.decode()
        self.assertIn('  1: "Inbox"', text)
        self.assertIn('  2: "Café"', text)
        self.assertIn('"Hello"', text)
        listing = rez("list", self.path("out.rez")).stdout.decode()
        self.assertIn("'STR#'     128        14  \"Labels\"", listing)

    def test_forms_show_as_the_statements_that_build_them(self):
        # The sample forms (both layouts, legacy bytes, nested lists) and a
        # damaged one: `rez strings` writes each sound form as description
        # statements that build the very same bytes again.
        sample = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "data",
                              "localize", "forms.txt")
        with open(sample) as f:
            text = f.read()
        self.build(text + "resource QVuf 7 \"cut\"\n  hex 04 FD 02 00 02 09 01 02\n")
        with open(self.path("out.rez"), "rb") as f:
            want, _ = read_fork(f.read())
        shown = rez("strings", self.path("out.rez")).stdout.decode("utf-8")
        self.assertIn("resource 'QVuf' 7 \"cut\"\n  # not a sound property stream (8 bytes)", shown)
        forms = [line for line in shown.splitlines()
                 if line.startswith(("resource 'QV", "  ")) and "#" not in line]
        self.build("\n".join(forms) + "\n", out="again.rez")
        with open(self.path("again.rez"), "rb") as f:
            got, _ = read_fork(f.read())
        forms = {key: value[1] for key, value in want.items() if key[0] in ("QVuf", "QVft")}
        forms.pop(("QVuf", 7))
        self.assertEqual(got.pop(("QVuf", 7))[1], b"")  # its header, with nothing under it
        self.assertEqual(len(forms), 6)
        self.assertEqual({key: value[1] for key, value in got.items() if key[0] != "ZQcs"}, forms)
        listing = rez("list", self.path("out.rez")).stdout.decode("utf-8")
        self.assertIn('"Contact"  (form "Contact", 15 objects)', listing)
        self.assertIn('"Task"  (form "Task", 4 objects)', listing)
        self.assertIn('"cut"  (form that is not a sound property stream)', listing)

    def test_empty_description_gives_the_empty_fork(self):
        self.build("# nothing\n")
        with open(self.path("out.rez"), "rb") as f:
            data = f.read()
        self.assertEqual(len(data), 286)
        self.assertEqual(data[:16], bytes.fromhex("00000100 00000100 00000000 0000001e".replace(" ", "")))
        self.assertEqual(data[256 + 16:], bytes(8) + bytes.fromhex("001c001effff"))

    def test_refusals_leave_the_old_fork_alone(self):
        self.build("resource TEST 1\n text \"old\"\n")
        with open(self.path("out.rez"), "rb") as f:
            old = f.read()
        bad = self.build("resource TEST 1\n text \"new\"\nresource TEST 1\n", check=False)
        self.assertNotEqual(bad.returncode, 0)
        self.assertIn(b"defined on line 1 already", bad.stderr)
        bad = self.build("resource TEST 1\n bogus\n", check=False)
        self.assertIn(b"line 2: unknown statement: bogus", bad.stderr)
        with open(self.path("out.rez"), "rb") as f:
            self.assertEqual(f.read(), old)
        self.assertEqual(sorted(os.listdir(self.dir.name)), ["desc.txt", "out.rez"])

    def test_output_is_replaced_through_a_private_temporary(self):
        desc = "resource TEST 1\n text \"%s\"\n"
        # A new output: 0666 less the umask.
        old_umask = os.umask(0o027)
        try:
            self.build(desc % "new")
        finally:
            os.umask(old_umask)
        self.assertEqual(stat.S_IMODE(os.stat(self.path("out.rez")).st_mode), 0o640)
        # An existing output keeps its mode, whatever the umask.
        os.chmod(self.path("out.rez"), 0o600)
        self.build(desc % "again")
        self.assertEqual(stat.S_IMODE(os.stat(self.path("out.rez")).st_mode), 0o600)
        self.assertEqual(sorted(os.listdir(self.dir.name)), ["desc.txt", "out.rez"])

    def test_symbolic_link_output_is_written_through(self):
        os.mkdir(self.path("real"))
        target = self.path("real/target.rez")
        with open(target, "wb") as f:
            f.write(b"old")
        os.chmod(target, 0o600)
        os.symlink("real/target.rez", self.path("out.rez"))
        self.build("resource TEST 1\n text \"via link\"\n")
        self.assertTrue(os.path.islink(self.path("out.rez")))
        self.assertEqual(os.readlink(self.path("out.rez")), "real/target.rez")
        with open(target, "rb") as f:
            got, _ = read_fork(f.read())
        self.assertEqual(got[("TEST", 1)], (None, b"via link"))
        self.assertEqual(stat.S_IMODE(os.stat(target).st_mode), 0o600)
        self.assertEqual(os.listdir(self.path("real")), ["target.rez"])
        # A link that leads nowhere is refused, and says so.
        os.symlink("real/missing.rez", self.path("dangling.rez"))
        bad = self.build("resource TEST 1\n", out="dangling.rez", check=False)
        self.assertEqual(bad.returncode, 1)
        self.assertIn(b"symbolic link to a missing file", bad.stderr)
        self.assertTrue(os.path.islink(self.path("dangling.rez")))
        self.assertFalse(os.path.exists(self.path("real/missing.rez")))

    def test_stale_temporaries_of_dead_builds_are_removed(self):
        # What a build killed during its write leaves: ".NAME.rez-PID-XXXXXX".
        dead = subprocess.Popen(["true"])
        dead.wait()
        live = os.getpid()
        planted = {
            ".out.rez.rez-%d-abcdef" % dead.pid: False,       # its builder is gone
            ".out.rez.rez-%d-ghijkl" % live: True,            # a build still running
            ".other.rez.rez-%d-abcdef" % dead.pid: True,      # another output's
            ".out.rez.rez-%d-abc" % dead.pid: True,           # not the pattern
            "out.rez.tmp": True,                              # not the pattern
        }
        for name in planted:
            with open(self.path(name), "wb") as f:
                f.write(b"partial")
        self.build("resource TEST 1\n text \"x\"\n")
        for name, kept in planted.items():
            self.assertEqual(os.path.exists(self.path(name)), kept, name)
        with open(self.path("out.rez"), "rb") as f:
            got, _ = read_fork(f.read())
        self.assertEqual(got[("TEST", 1)], (None, b"x"))

    def test_killed_build_leaves_only_a_recognisable_temporary(self):
        # A build killed as soon as its temporary file appears (during the
        # write of a 15 MiB fork) leaves that file and no output; the next
        # build removes it.
        big = self.path("big.bin")
        with open(big, "wb") as f:
            f.write(os.urandom(15 << 20))
        with open(self.path("big.txt"), "w") as f:
            f.write('resource DATA 1\n file "big.bin"\n')
        proc = subprocess.Popen([REZ, "build", self.path("big.txt"), self.path("out.rez")])
        temp = None
        deadline = time.monotonic() + 60
        while temp is None and proc.poll() is None and time.monotonic() < deadline:
            names = [n for n in os.listdir(self.dir.name) if n.startswith(".out.rez.rez-%d-" % proc.pid)]
            temp = names[0] if names else None
        proc.kill()
        proc.wait()
        if temp is None or not os.path.exists(self.path(temp)):
            self.skipTest("the build finished before it could be stopped")
        self.assertFalse(os.path.exists(self.path("out.rez")))
        self.build("resource TEST 1\n text \"x\"\n")
        self.assertFalse(os.path.exists(self.path(temp)))
        self.assertEqual(sorted(n for n in os.listdir(self.dir.name) if n.startswith(".")), [])

    def test_check_explains_a_refusal(self):
        with open(self.path("bad.rez"), "wb") as f:
            f.write(b"\x7f" * 300)
        proc = rez("check", self.path("bad.rez"), check=False)
        self.assertEqual(proc.returncode, 1)
        self.assertIn(b"CRezFmt: Resource header bad", proc.stdout)

    def test_damaged_forks_are_refused(self):
        self.build("resource TEST 1 \"abc\"\n text \"0123456789\"\nresource TEST 2\n text \"x\"\n")
        with open(self.path("out.rez"), "rb") as f:
            sound = f.read()
        map_off = int.from_bytes(sound[4:8], "big")
        damages = {
            "truncated": sound[:200],
            "header beyond the end": sound[:4] + (len(sound) + 1).to_bytes(4, "big") + sound[8:],
            "type count too large": sound[:map_off + 28] + b"\x00\x40" + sound[map_off + 30:],
            "name list size": sound + b"\x05extra",
            "block length beyond the end": sound[:256] + b"\x00\xff\xff\xff" + sound[260:],
        }
        for what, data in damages.items():
            with open(self.path("bad.rez"), "wb") as f:
                f.write(data)
            proc = rez("check", self.path("bad.rez"), check=False)
            self.assertEqual(proc.returncode, 1, what)
            rez("list", self.path("bad.rez"), check=False)  # refuses or lists, never crashes
            rez("strings", self.path("bad.rez"), check=False)
        self.assertNotEqual(rez("get", self.path("out.rez"), "TEST", "3", check=False).returncode, 0)
        self.assertEqual(rez("frob", check=False).returncode, 2)


if __name__ == "__main__":
    unittest.main()
