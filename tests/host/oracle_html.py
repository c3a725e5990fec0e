# Python 3 oracle for character references, from html.unescape and
# html.entities. Reads {"numeric": [text, ...], "names": true} and answers
# {"numeric": [utf-8 hex, ...], "names": {name: utf-8 hex}}.
#
# html.unescape deletes references to control characters and
# noncharacters; the HTML standard keeps them as their code points, and so
# does the module: for those the oracle answers the code point itself.
import html
import html.entities
import json
import re
import sys

NUMERIC = re.compile(r"&#([xX]?)([0-9a-fA-F]+);")


def numeric(text):
    def one(m):
        value = int(m.group(2), 16 if m.group(1) else 10)
        got = html.unescape(m.group(0))
        if got == "" and value in html._invalid_codepoints:
            return chr(value)
        return got
    return NUMERIC.sub(one, text)


request = json.load(sys.stdin)
answer = {"numeric": [numeric(t).encode("utf-8").hex() for t in request.get("numeric", [])]}
if request.get("names"):
    answer["names"] = {n: html.entities.html5[n].encode("utf-8").hex()
                       for n in html.entities.html5 if n.endswith(";")}
json.dump(answer, sys.stdout)
