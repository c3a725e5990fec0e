# -*- coding: utf-8 -*-
"""Forms, as the front-end asks for them: GetFormTitle, GetFormString,
GetEnumerationString and GetDefaultFieldValue over the sample forms of
localize.rez (data/localize/forms.txt).

The expected fragments are built here from the page templates the pages are
written against, byte for byte, so a change of a single character in a
template shows."""
from __future__ import print_function

import json
import os
import shutil
import subprocess
import tempfile
import unittest

from clibhost import clib, assert_no_pending_error, utf8

CONTACT, MEETING, TASK, ADDRESS, LONG_TITLE = 1000, 1001, 1002, 1003, 1004


# The page templates of the fields, by what they render.
TEXT_INPUT = ("<input type='text' id='qvfid-%d' %sclass='%sqvfield text ui-widget-content "
              "ui-corner-all' maxlength='255' "
              "value='${util.html_escape(qvp.GetFormField(%d)[1])}'/>")
NUMBER_COMBO = ("<input type='text' id='qvfid-%d' %sclass='%sqvfield' qvFieldType='14' "
                "qveditCombo value='${webutil.stripNone(qvp,%d)}' selectBoxOptions='%s' "
                "selectBoxValues='%s' %s>")
SPINNER = ("<input id='qvfid-%d' %sclass='%sqvfield' qvFieldType='14' qvSpinner "
           "value='${webutil.stripNone(qvp,None,%d)}' %s>")
CHECK_BOX = ("<input id='qvfid-%d' %sclass='%sqvfield' type='checkbox' qvFieldType='14' "
             "value='${webutil.stripNone(qvp,%d,None,%d)}' %s/><span>%s</span>")
COLOUR = ("<input id='qvfid-%d' %sclass='%sqvfield number colorpicker' type='text' "
          "value='${webutil.getHexColour(qvp,%d)}' qvfieldtype='14' style='display: none;' %s>")
DATE_TIME = ("<input type='text' id='qvfid-%d' value='${webutil.stripNone(qvp,%d)}' "
             "onfocus='$(this).attr(\"oldvalue\",$(this).datetimepicker(\"getDate\"));' "
             "qvfieldtype='14' %sclass='%sqvfield datetimepicker ui-widget-content "
             "ui-corner-all' %s/>")
DATE = ("<input type='text' id='qvfid-%d' value='${webutil.stripNone(qvp,%d)}' "
        "onfocus='$(this).attr(\"oldvalue\",$(this).datepicker(\"getDate\"));' "
        "qvfieldtype='14' %sclass='%sqvfield datepicker ui-widget-content ui-corner-all' %s/>")
COMBO = ("<input type='text' id='qvfid-%d' %sclass='%sqvfield' qveditCombo "
         "value='${webutil.stripNone(qvp,%d)}' selectBoxOptions='%s' %s>")
SELECT = ("<select %sid='qvfid-%d' qvFieldType='14' %sclass='%sqvfield number "
          "ui-widget-content ui-corner-all' data-x-qv-selvalue='${webutil.stripNone(qvp,%d)}' %s>")
OPTION = "<option value='%d'>%s</option>"
SELECTED = "<option value='%d' selected>%s</option>"
EMPTY_OPTION = "<option value=''></option>"


def options(items, selected):
    return "".join((SELECTED if v == selected else OPTION) % (v, t) for v, t in items)


SHADES = [(0, "Red"), (1, "Green"), (10, "Blue"), (11, "Cyan")]
SCRIPT = "data-x-qvp-script='qvChanged(this)'"


class FormsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        clib.Initialize(os.path.join(os.environ["CLIB_BUILD_DIR"], "clib.so"))
        cls.h = clib.OpenResourceFile(os.environ["CLIB_BUILD_DIR"], "localize.rez")
        assert cls.h is not None

    @classmethod
    def tearDownClass(cls):
        clib.CloseResourceFile(cls.h)

    def fragment(self, form, field, item=0, quote=1, attribute="", css=""):
        return clib.GetFormString(self.h, form, field, item, quote, attribute, css)

    def test_templates(self):
        a, c = "data-k='v' ", "wide "
        rows = [
            # (field, tab or item, attribute, class, expected)
            (1, 0, "", "", TEXT_INPUT % (1, "", "", 1)),
            (2, 0, "data-k='v'", "wide", TEXT_INPUT % (2, a, c, 2)),
            (3, 0, "", "", SELECT % ("", 3, "", "", 3, "") +
             options([(0, "Business"), (1, "Personal"), (10, "Family"), (11, "Other")], 0) +
             "</select>"),
            (4, 0, "", "", CHECK_BOX % (4, "", "", 4, 1, "", "Favourite")),
            (4, 1, "", "", "Favourite"),  # with an item number: the text alone
            (5, 0, "data-k='v'", "", DATE % (5, 5, a, "", "")),
            (6, 0, "", "wide", COMBO % (6, "", c, 6, "Work;Home;Mobile", "")),
            (7, 0, "", "", NUMBER_COMBO % (7, "", "", 7, "Low;Normal;High", "1;5;9", "")),
            (8, 0, "", "", COLOUR % (8, "", "", 8, "")),
            (9, 0, "", "", "Notes about this contact"),
            (10, 0, "", "", 'Reminder: "call back"'),
            # Locked, admin-only, with a script: the worked enumeration.
            (11, 0, "", "", SELECT % ("disabled fuadmin ", 11, "", "", 11, SCRIPT) +
             options(SHADES, 10) + "</select>"),
            (12, 0, "", "", NUMBER_COMBO % (12, "", "", 12, "Red;Green;Blue;Cyan", "0;0;10;10", "")),
            (13, 0, "", "", ""),  # a class without a fragment: empty, not None
        ]
        for field, item, attribute, css, expected in rows:
            self.assertEqual(self.fragment(CONTACT, field, item, 1, attribute, css), expected,
                             (field, item))
        # The meeting's date field includes the time; its spinner-less text
        # field is editable.
        self.assertEqual(self.fragment(MEETING, 22), DATE_TIME % (22, 22, "", "", ""))
        self.assertEqual(self.fragment(MEETING, 21), TEXT_INPUT % (21, "", "", 21))

    def test_option_list_by_item(self):
        whole = SELECT % ("disabled fuadmin ", 11, "", "", 11, SCRIPT) + options(SHADES, 10)
        rows = [
            (0, whole + "</select>"),
            (1, options(SHADES[:1], 10)),
            (3, options([(10, "Blue")], 10)),  # the third item that is not a separator
            (4, options([(11, "Cyan")], 10)),
            (5, ""),
            (-1, options(SHADES, 10)),
            (-2, EMPTY_OPTION + options(SHADES, 10)),
        ]
        for item, expected in rows:
            self.assertEqual(self.fragment(CONTACT, 11, item), expected, item)

    def test_quote_type(self):
        single = self.fragment(CONTACT, 2, 0, 1, "data-k='v'", "")
        for quote in (0, 1, 3):
            self.assertEqual(self.fragment(CONTACT, 2, 0, quote, "data-k='v'", ""), single)
        # Every quote turns, those of the inserted attribute too.
        self.assertEqual(self.fragment(CONTACT, 2, 0, 2, "data-k='v'", ""),
                         single.replace("'", '"'))
        self.assertNotIn("'", self.fragment(CONTACT, 11, 0, 2))

    def test_tab_titles(self):
        rows = [(0, "Meeting pages"), (1, "Details"), (2, "People"),
                (3, "Notes"),  # the inner tab control's page is not counted
                (4, ""), (-1, "")]
        for page, title in rows:
            self.assertEqual(self.fragment(MEETING, 20, page), title, page)
        self.assertEqual(self.fragment(MEETING, 24, 1), "Inner page")

    def test_enumeration_strings(self):
        rows = [(0, "Red"), (1, "Green"), (2, "-"), (3, "Blue"), (4, "Cyan"), (5, ""),
                (-1, "")]
        for index, text in rows:
            self.assertEqual(clib.GetEnumerationString(self.h, CONTACT, 11, 1, index), text, index)
        whole = "Red;Green;-;Blue=10;Cyan"
        for use in (0, 2):
            self.assertEqual(clib.GetEnumerationString(self.h, CONTACT, 11, use, 3), whole)
        # No enumeration, no field, no form: empty.
        for form, field in [(CONTACT, 1), (CONTACT, 99), (999, 11)]:
            self.assertEqual(clib.GetEnumerationString(self.h, form, field, 0, 0), "")
        self.assertEqual(clib.GetEnumerationString(self.h, ADDRESS, 2, 0, 0),
                         utf8(u"Grün;Bläu;Weiß"))

    def test_default_values(self):
        rows = [
            (CONTACT, 1, '{"t":"Name","v":null}'),
            (CONTACT, 3, '{"t":"","v":0}'),
            (CONTACT, 4, '{"t":"Favourite","v":1}'),
            (CONTACT, 7, '{"t":"","v":5}'),
            (CONTACT, 10, '{"t":"Reminder: \\"call back\\"","v":3}'),  # still JSON
            (CONTACT, 11, '{"t":"","v":10}'),
            (CONTACT, 13, '{"t":"","v":0}'),
            (ADDRESS, 1, utf8(u'{"t":"Straße","v":null}')),
        ]
        for form, field, expected in rows:
            self.assertEqual(clib.GetDefaultFieldValue(self.h, form, field, 0), expected, field)
        self.assertEqual(json.loads(clib.GetDefaultFieldValue(self.h, CONTACT, 10, 0))["t"],
                         'Reminder: "call back"')

    def test_first_object_wins(self):
        self.assertIn("Business", self.fragment(CONTACT, 3))
        self.assertNotIn("Never", self.fragment(CONTACT, 3))

    def test_old_layout(self):
        # The server form 'QVft' 1002 has no kind bytes: its numbers are raw
        # and read as stored; a default of property 11 needs a kind, so the
        # check box keeps 0.
        self.assertEqual(self.fragment(TASK, 1),
                         SELECT % ("", 1, "", "", 1, "") +
                         options([(0, "Low"), (1, "Normal"), (2, "High")], 2) + "</select>")
        self.assertEqual(clib.GetDefaultFieldValue(self.h, TASK, 2, 0), '{"t":"","v":-3}')
        self.assertEqual(self.fragment(TASK, 2), SPINNER % (2, "", "", 2, ""))
        self.assertEqual(clib.GetDefaultFieldValue(self.h, TASK, 3, 0), '{"t":"","v":0}')

    def test_titles(self):
        rows = [
            (CONTACT, 0, "Contact"),  # the user form wins over the server's
            (CONTACT, 1, "New Contact"),
            (TASK, 0, "Task"),  # only a server form, in the old layout
            (TASK, 1, "New Task"),
            (ADDRESS, 0, utf8(u"Café & Menü")),  # stored in Windows Latin 1
            (999, 0, ""),
            (999, 1, ""),
        ]
        for form, use_format, title in rows:
            self.assertEqual(clib.GetFormTitle(self.h, form, use_format), title, form)
        # 201 stored bytes make 301 in UTF-8: the whole title comes back; the
        # formatted one stops before the character that would pass 255 bytes.
        title = u"x" + u"Été " * 50
        self.assertEqual(clib.GetFormTitle(self.h, LONG_TITLE, 0), utf8(title))
        formatted = clib.GetFormTitle(self.h, LONG_TITLE, 1)
        encoded = (u"New " + title).encode("utf-8")
        expected = encoded[:255]
        while True:
            try:
                expected.decode("utf-8")
                break
            except UnicodeDecodeError:
                expected = expected[:-1]
        self.assertEqual(len(expected), 254)
        self.assertEqual(formatted, utf8(expected.decode("utf-8")))

    def test_no_answer(self):
        rows = [
            (CONTACT, 0), (0, 1), (CONTACT, 99), (999, 1),
        ]
        for form, field in rows:
            self.assertIsNone(self.fragment(form, field), (form, field))
            self.assertIsNone(clib.GetDefaultFieldValue(self.h, form, field, 0), (form, field))

    def test_wrong_arguments(self):
        h = self.h
        calls = [
            (clib.GetFormString, (h, CONTACT, 1, 0, 1, "")),  # all seven are required
            (clib.GetFormString, (h, CONTACT, 1, 0, 1, "", None)),
            (clib.GetFormString, (h, "1000", 1, 0, 1, "", "")),
            (clib.GetFormString, (h + 1000, CONTACT, 1, 0, 1, "", "")),  # no such file
            (clib.GetFormTitle, (h, CONTACT)),
            (clib.GetFormTitle, (None, CONTACT, 0)),
            (clib.GetEnumerationString, (h, CONTACT, 11, 1)),
            (clib.GetEnumerationString, (12345, CONTACT, 11, 1, 0)),
            (clib.GetDefaultFieldValue, (h, CONTACT, 1)),
            (clib.GetDefaultFieldValue, (h, CONTACT, 1, "0")),
        ]
        for method, args in calls:
            self.assertIsNone(method(*args), (method.__name__, args))
            assert_no_pending_error(self)

    def test_closed_handle(self):
        h = clib.OpenResourceFile(os.environ["CLIB_BUILD_DIR"], "localize.rez")
        self.assertEqual(clib.GetFormTitle(h, CONTACT, 0), "Contact")
        clib.CloseResourceFile(h)
        self.assertIsNone(clib.GetFormTitle(h, CONTACT, 0))
        self.assertIsNone(clib.GetFormString(h, CONTACT, 1, 0, 1, "", ""))


class DamagedFormTest(unittest.TestCase):
    """A form whose stream fails the reader's checks answers the fallback of
    every method, never a part of the form."""

    DESCRIPTION = "\n".join([
        "resource QVuf 1 \"sound\"",
        "  stream",
        "  object 1",
        "  prop 25 pstring \"Sound\"",
        "  object 17",
        "  prop 1 short 1",
        "  prop 9 text \"Kept\"",
        # The same with its last record claiming 9 bytes where 4 are left.
        "resource QVuf 2 \"cut\"",
        "  hex 04 FD 02 00 02  04 FA 02 00 01  06 19 07 03 43 75 74",
        "  hex 04 01 02 00 01  09 09 0D 4B 65",
        # A list closed that was never opened.
        "resource QVuf 3 \"unbalanced\"",
        "  stream",
        "  object 1",
        "  prop 25 pstring \"Unbalanced\"",
        "  prop 252 none",
        ""])

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp()
        build = os.environ["CLIB_BUILD_DIR"]
        description = os.path.join(cls.tmp, "forms.txt")
        with open(description, "w") as f:
            f.write(cls.DESCRIPTION)
        subprocess.check_call([os.path.join(build, "rez"), "build", description,
                               os.path.join(cls.tmp, "forms.rez")])
        cls.h = clib.OpenResourceFile(cls.tmp, "forms.rez")

    @classmethod
    def tearDownClass(cls):
        clib.CloseResourceFile(cls.h)
        shutil.rmtree(cls.tmp)

    def test_fallbacks(self):
        h = self.h
        self.assertEqual(clib.GetFormTitle(h, 1, 0), "Sound")
        self.assertEqual(clib.GetFormString(h, 1, 1, 0, 1, "", ""), "Kept")
        for form in (2, 3):
            self.assertIsNone(clib.GetFormTitle(h, form, 0), form)
            self.assertIsNone(clib.GetFormString(h, form, 1, 0, 1, "", ""), form)
            self.assertIsNone(clib.GetEnumerationString(h, form, 1, 0, 0), form)
            self.assertIsNone(clib.GetDefaultFieldValue(h, form, 1, 0), form)
            assert_no_pending_error(self)


if __name__ == "__main__":
    unittest.main()
