"""The week and day views of a fixed calendar with the clock pinned: every
piece in its day, column, span and row of the one grid, conflicts marked,
and the boxes drawn where the grid says (side by side when they overlap,
inside their day's column), in two display zones."""
import os
import unittest

from browserlib import BrowserTest, HERE

TOKYO = 275  # zone code of Asia/Tokyo in the sample localize.rez

# (webID, day from Monday 9 March, start, column, span, conflict mark, continued)
# e0..e6 are the items of calendar.json in order; e6 is a completed to-do. The grid is two columns a
# day: the 09:00/09:30 pair is a group of two, everything else spans both.
UTC_WEEK = [
    ("e0", 1, "09:00", 0, 1, 1, False),
    ("e1", 1, "09:30", 1, 1, 3, False),
    ("e2", 1, "11:00", 0, 2, 0, False),
    ("e5", 2, "16:00", 0, 2, 0, False),
    ("e3", 3, "14:00", 0, 2, 0, False),
    ("e4", 4, "22:00", 0, 2, 0, False),
    ("e4", 5, "00:00", 0, 2, 0, True),
]
# Nine hours later in Tokyo: the night shift no longer crosses midnight.
TOKYO_WEEK = [
    ("e0", 1, "18:00", 0, 1, 1, False),
    ("e1", 1, "18:30", 1, 1, 3, False),
    ("e2", 1, "20:00", 0, 2, 0, False),
    ("e5", 3, "01:00", 0, 2, 0, False),
    ("e3", 3, "23:00", 0, 2, 0, False),
    ("e4", 5, "07:00", 0, 2, 0, False),
]
UTC_TUESDAY = [
    ("e0", 0, "09:00", 0, 1, 1, False),
    ("e1", 0, "09:30", 1, 1, 3, False),
    ("e2", 0, "11:00", 0, 2, 0, False),
]

PIECES = """Array.from(document.querySelectorAll('#grid .mtg:not(.allday)')).map(e => {
  const r = e.getBoundingClientRect();
  return {web: e.dataset.web, day: +e.dataset.day, start: e.querySelector('b').textContent,
          col: +e.dataset.col, span: +e.dataset.span, conflict: +e.dataset.conflict,
          marked: e.classList.contains('conflict'), continued: e.classList.contains('continued'),
          left: r.left, right: r.right, top: r.top, bottom: r.bottom};
})"""
HEADS = """Array.from(document.querySelectorAll('#grid .dayhead')).map(e => {
  const r = e.getBoundingClientRect(); return {text: e.textContent, left: r.left, right: r.right};
})"""


class CalendarTest(BrowserTest):
    calendar = os.path.join(HERE, "calendar.json")

    def test_views(self):
        cases = [("/calendar?view=week", UTC_WEEK, 7, "Mon 9 Mar"),
                 ("/calendar?view=week&tz=%d" % TOKYO, TOKYO_WEEK, 7, "Mon 9 Mar"),
                 ("/calendar?view=day&date=2026-03-10&tz=339", UTC_TUESDAY, 1, "Tue 10 Mar")]
        for path, want, days, first_head in cases:
            with self.subTest(path=path):
                page = self.open(path)
                self.assertEqual(page.js("+document.getElementById('grid').dataset.width"), 2)
                heads = page.js(HEADS)
                self.assertEqual(len(heads), days)
                self.assertEqual(heads[0]["text"], first_head)
                pieces = page.js(PIECES)
                got = [(p["web"], p["day"], p["start"], p["col"], p["span"], p["conflict"], p["continued"])
                       for p in pieces]
                self.assertEqual(sorted(got), sorted(want))
                for p in pieces:
                    self.assertEqual(p["marked"], p["conflict"] != 0, p)
                    head = heads[p["day"]]
                    # Inside its day's column, within a pixel of rounding.
                    self.assertGreaterEqual(p["left"], head["left"] - 1, p)
                    self.assertLessEqual(p["right"], head["right"] + 1, p)
                for a in pieces:
                    for b in pieces:
                        if a is b or a["day"] != b["day"]:
                            continue
                        meet_rows = a["top"] < b["bottom"] - 1 and b["top"] < a["bottom"] - 1
                        meet_cols = a["left"] < b["right"] - 1 and b["left"] < a["right"] - 1
                        self.assertFalse(meet_rows and meet_cols, (a, b))
                # The to-do takes no cell; it is listed, as done.
                self.assertEqual(page.js("Array.from(document.querySelectorAll('#todos li.todo')).map("
                                         "e => [e.dataset.web, e.classList.contains('done')])"),
                                 [["e6", True]])
                # Later starts are drawn lower in the grid.
                by_start = sorted((p for p in pieces if p["day"] == 1), key=lambda p: p["start"])
                tops = [p["top"] for p in by_start]
                self.assertEqual(tops, sorted(tops))


if __name__ == "__main__":
    unittest.main()
