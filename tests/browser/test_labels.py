"""lang.js, written by the module from the application's string resources,
loads in the browser, and every label of the pages is its text."""
import re
import unittest

from browserlib import BrowserTest

LABELS = """Array.from(document.querySelectorAll('[data-ls]')).map(e =>
  [e.dataset.ls, e.dataset.arg === undefined ? null : e.dataset.arg, e.textContent])"""
ASSIGNMENT = re.compile(r'^QVLS\[(\d+)\]\[(\d+)\]="(.*)";$')


def parse_lang_js(text):
    """{"list.index": text} from the served file, read without a browser."""
    table = {}
    for line in text.splitlines():
        m = ASSIGNMENT.match(line)
        if m:
            table["%s.%s" % (m.group(1), m.group(2))] = (
                m.group(3).replace('\\"', '"').replace("\\n", "\n").replace("\\\\", "\\"))
    return table


class LabelsTest(BrowserTest):
    def test_every_label_comes_from_lang_js(self):
        status, headers, body = self.server.request("/js/lang.js")
        self.assertEqual(status, 200)
        self.assertIn("javascript", headers["Content-Type"])
        strings = parse_lang_js(body.decode("utf-8"))
        self.assertEqual(strings["128.1"], "Mail")
        seen = set()
        for path in ["/mail", "/mail/m1", "/compose", "/calendar?view=month", "/status", "/signin"]:
            with self.subTest(path=path):
                page = self.open(path)
                self.assertEqual(page.js("typeof QVLS"), "object")  # the script ran
                labels = page.js(LABELS)
                self.assertGreaterEqual(len(labels), 3)
                for key, arg, text in labels:
                    want = strings.get(key)
                    self.assertTrue(want, "label %s is not in lang.js" % key)
                    if arg is not None:
                        want = want.replace("^0", arg)
                    self.assertEqual(text, want, key)
                    seen.add(key)
        # Lists and single strings both reach the page, a holey list too.
        self.assertTrue({"128.1", "128.9", "133.4", "141.1", "0.202", "0.200"} <= seen, seen)


if __name__ == "__main__":
    unittest.main()
