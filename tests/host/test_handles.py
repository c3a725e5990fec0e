# Resource-file handles as the host holds them: a handle names one open file
# for as long as it is open, and never another file afterwards.
import unittest

from clibhost import AppFileCopyTest, clib



class HandleTest(AppFileCopyTest):
    def test_closed_handles_never_name_a_later_file(self):
        # The allocator hands a closed file's memory to the next one opened:
        # an old handle must not reach it, however often files come and go.
        menu = clib.GetCommandStringResource(
            clib.OpenResourceFile(self.tmp, "localize.rez"), 1, 0)
        self.assertTrue(menu)
        closed = set()
        for _ in range(200):
            h = clib.OpenResourceFile(self.tmp, "localize.rez")
            self.assertNotIn(h, closed)
            self.assertEqual(clib.GetCommandStringResource(h, 1, 0), menu)
            for old in closed:
                self.assertIsNone(clib.GetCommandStringResource(old, 1, 0))
            clib.CloseResourceFile(h)
            closed.add(h)
        # Closing an old handle again does not close the file open now.
        h = clib.OpenResourceFile(self.tmp, "localize.rez")
        for old in closed:
            clib.CloseResourceFile(old)
        self.assertEqual(clib.GetCommandStringResource(h, 1, 0), menu)
        clib.CloseResourceFile(h)

    def test_handles_do_not_fit_in_32_bits(self):
        # A host that cut a handle to 32 bits gets the fallback, not a file.
        h = clib.OpenResourceFile(self.tmp, "localize.rez")
        self.assertGreater(h, 2 ** 32)
        self.assertIsNone(clib.GetCommandStringResource(h & 0xFFFFFFFF, 1, 0))
        clib.CloseResourceFile(h)


if __name__ == "__main__":
    unittest.main()
