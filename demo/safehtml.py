"""A whitelist cleaner for the field fragments of forms: they come from a
resource file, not from the demo, so only known elements and attributes go
through, every value is written again escaped, and no event handler or
script address survives."""
import cgi
import re
from HTMLParser import HTMLParser

ELEMENTS = set(["input", "select", "option", "span", "label", "textarea", "div", "br", "b", "i"])
VOID = set(["input", "br"])
ATTRIBUTES = set(["id", "class", "type", "value", "maxlength", "selected", "disabled", "name",
                  "checked", "readonly", "size", "title", "placeholder"])
DATA_ATTR = re.compile(r"^(data-[a-z0-9-]+|qv[a-z]+|selectbox(options|values))$")


def _esc(s):
    return cgi.escape(s, True).replace(u"'", u"&#39;")


class _Cleaner(HTMLParser):
    def __init__(self):
        HTMLParser.__init__(self)
        self.out = []
        self.open = []

    def handle_starttag(self, tag, attrs, closed=False):
        if tag not in ELEMENTS:
            return
        kept = []
        for name, value in attrs:
            name = name.lower()
            if name in ATTRIBUTES or (DATA_ATTR.match(name) and name != "data-x-qvp-script"):
                kept.append(" %s" % name if value is None else " %s='%s'" % (name, _esc(value)))
        self.out.append("<%s%s>" % (tag, "".join(kept)))
        if tag not in VOID and not closed:
            self.open.append(tag)

    def handle_startendtag(self, tag, attrs):
        self.handle_starttag(tag, attrs, closed=True)
        if tag in ELEMENTS and tag not in VOID:
            self.out.append("</%s>" % tag)

    def handle_endtag(self, tag):
        if tag in self.open:
            while self.open:
                t = self.open.pop()
                self.out.append("</%s>" % t)
                if t == tag:
                    break

    def handle_data(self, data):
        self.out.append(_esc(data))

    def handle_entityref(self, name):
        self.out.append("&%s;" % name if re.match(r"^[A-Za-z0-9]{1,10}$", name) else "")

    def handle_charref(self, name):
        self.out.append("&#%s;" % name if re.match(r"^[xX]?[0-9A-Fa-f]{1,6}$", name) else "")


def clean(fragment):
    """UTF-8 in, UTF-8 out."""
    if isinstance(fragment, str):
        fragment = fragment.decode("utf-8", "replace")
    c = _Cleaner()
    c.feed(fragment)
    c.close()
    while c.open:
        c.out.append("</%s>" % c.open.pop())
    return u"".join(c.out).encode("utf-8")
