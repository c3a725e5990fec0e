#!/usr/bin/env python3
"""Generates the time-zone resources of the sample localize.rez from the
system's tz database (tzdata.zi, the compact zic input that tzdata ships).

    gen_tzdata.py TZDATA_ZI CODES_FILE OUT_DESCRIPTION
    gen_tzdata.py --init-codes TZDATA_ZI CODES_FILE     (once, refuses to overwrite)
    gen_tzdata.py --append-codes TZDATA_ZI CODES_FILE   (numbers new zones)

The output is a fragment of a rez description with four resources:

  'ZQtz' 98   version header, 12 bytes big-endian: BAADF00D, format 1, and
              the revision YYYY * 100 + n of tzdata version YYYY + n-th letter
  'ZQtz' 99   the zone list, an enumeration text "Name=code;Name=code;...":
              every canonical zone first (its code's primary name), then every
              link name with the code of its target
  'ZQtz' 100  the rules, in the full zic source form ("Rule", "Zone", "Link"
              lines) restricted to what the zone-data parser takes
  'STR ' 131  the display names: a length byte (255 when longer), then an
              enumeration text whose item number k is the zone with code k
              (";Africa/Abidjan=1;Africa/Accra=2;..."; item 0 is empty), so a
              walk by item number and a search by value agree

Zone codes come from CODES_FILE ("CODE NAME" lines), which is only ever
appended to: a code keeps its zone for good. A coded name that tzdata has
since turned into a link keeps its code and gets a copy of its target's zone
lines under its own name.

What the parser cannot take is rewritten into an equivalent form:
  * day forms other than a number, lastDay and Day>=N with N = 1, 8, 15, 22,
    29 (the parser reads Day>=N as week N / 7 + 1), and times outside 0:00 to
    23:59 after the rewrites below: Day<=N and Day>=N become lastDay or an
    equivalent Day>=N when one exists for every year, else the rule is listed
    year by year ("only") with the exact day, through 2040 for "max";
  * negative saving (the rule set's saves are raised by its lowest save, the
    standard offset of each zone line using it lowered by as much, and times
    given in standard time moved with it: the wall clock is unchanged);
  * UNTIL times: the expansion reads them on the wall clock, so each UNTIL is
    written as the concrete wall-clock date and time in force before it;
  * zone lines that ended before 1995: the expansion starts on 1995-01-01, so
    a zone starts with the line in force then (every Rule line is kept).
Anything else unexpected stops the generator with a message and status 1.
"""
import calendar
import datetime
import os
import re
import sys

FIRST_YEAR = 1995          # the expansion starts on 1995-01-01 00:00 wall clock
LAST_YEAR = 2040           # the 1904-based clock ends in February 2040
SIGNATURE = 0xBAADF00D
FORMAT = 1

MONTHS = ["January", "February", "March", "April", "May", "June", "July",
          "August", "September", "October", "November", "December"]
DAYS = ["Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"]
KEYWORDS = set(w.lower() for w in MONTHS + DAYS + [m[:3] for m in MONTHS] + [d[:3] for d in DAYS]
               + ["rule", "zone", "link", "only", "min", "max"])


class TzError(Exception):
    pass


def fail(msg):
    raise TzError(msg)


# --- the compact input --------------------------------------------------------

def prefix_lookup(word, names, what):
    hits = [i for i, n in enumerate(names) if n.lower().startswith(word.lower())]
    if len(hits) != 1:
        fail("unknown %s %r" % (what, word))
    return hits[0]


def parse_month(word):
    return prefix_lookup(word, MONTHS, "month") + 1


def parse_weekday(word):
    return prefix_lookup(word, DAYS, "weekday")  # Monday = 0, as datetime


def parse_year(word, default=None):
    w = word.lower()
    if w and "minimum".startswith(w) and len(w) >= 2:
        return "min"
    if w and "maximum".startswith(w) and len(w) >= 2:
        return "max"
    if w and "only".startswith(w):
        return default
    if not re.fullmatch(r"-?\d+", word):
        fail("bad year %r" % word)
    return int(word)


def parse_hms(word):
    """[-]h[:m[:s]] in seconds; '-' is zero."""
    if word == "-":
        return 0
    m = re.fullmatch(r"(-?)(\d+)(?::(\d+)(?::(\d+))?)?", word)
    if not m:
        fail("bad time %r" % word)
    secs = int(m.group(2)) * 3600 + int(m.group(3) or 0) * 60 + int(m.group(4) or 0)
    return -secs if m.group(1) else secs


def parse_at(word):
    ref = "w"
    if word and word[-1] in "wsugz":
        ref = {"g": "u", "z": "u"}.get(word[-1], word[-1])
        word = word[:-1]
    return parse_hms(word), ref


def parse_day(word):
    """('num', d) | ('last', wd) | ('ge', wd, n) | ('le', wd, n)"""
    if re.fullmatch(r"\d+", word):
        return ("num", int(word))
    if word.lower().startswith("last"):
        return ("last", parse_weekday(word[4:]))
    m = re.fullmatch(r"([A-Za-z]+)([<>]=)(\d+)", word)
    if m:
        return ("ge" if m.group(2) == ">=" else "le", parse_weekday(m.group(1)), int(m.group(3)))
    fail("bad day %r" % word)


def resolve_day(year, month, day):
    """The concrete date of a day form (may fall in another month)."""
    kind = day[0]
    if kind == "num":
        return datetime.date(year, month, day[1])
    if kind == "last":
        d = datetime.date(year, month, calendar.monthrange(year, month)[1])
        return d - datetime.timedelta(days=(d.weekday() - day[1]) % 7)
    base = datetime.date(year, month, 1) + datetime.timedelta(days=day[2] - 1)
    if kind == "ge":
        return base + datetime.timedelta(days=(day[1] - base.weekday()) % 7)
    return base - datetime.timedelta(days=(base.weekday() - day[1]) % 7)


def read_zi(path):
    try:
        with open(path, encoding="utf-8") as f:
            lines = f.read().splitlines()
    except OSError as e:
        fail("cannot read the tz database %s: %s" % (path, e.strerror))
    version = None
    rules, zones, links = {}, {}, []
    zone = None
    for no, raw in enumerate(lines, 1):
        try:
            if raw.startswith("# version "):
                version = raw.split()[2]
            text = raw.split("#", 1)[0]
            f = text.split()
            if not f:
                continue
            key = f[0]
            if key in ("R", "Rule"):
                if len(f) != 10:
                    fail("a rule needs 9 fields")
                if f[4] != "-":
                    fail("rule TYPE %r cannot be expressed" % f[4])
                frm = parse_year(f[2])
                to = parse_year(f[3], frm)
                at, ref = parse_at(f[7])
                save = f[8]
                if save[-1:] in ("s", "d"):
                    fail("saving with a type letter %r" % save)
                rules.setdefault(f[1], []).append(dict(
                    frm=frm, to=to, month=parse_month(f[5]), day=parse_day(f[6]),
                    at=at, ref=ref, save=parse_hms(save), letters=f[9]))
                zone = None
            elif key in ("Z", "Zone"):
                if f[1] in zones:
                    fail("zone %s defined twice" % f[1])
                zone = zones[f[1]] = []
                add_zone_line(zone, f[2:])
            elif key in ("L", "Link"):
                if len(f) != 3:
                    fail("a link needs 2 fields")
                links.append((f[1], f[2]))
                zone = None
            else:
                if zone is None or not zone[-1]["until"]:
                    fail("continuation line without a zone")
                add_zone_line(zone, f)
        except TzError as e:
            fail("%s:%d: %s" % (path, no, e))
    if zone is not None and zone[-1]["until"]:
        fail("%s: the last zone ends with an UNTIL" % path)
    if not version or not zones:
        fail("%s does not look like tzdata.zi" % path)
    return version, rules, zones, links


def add_zone_line(zone, f):
    if len(f) < 3:
        fail("a zone line needs STDOFF RULES FORMAT")
    if zone and zone[-1]["until"] is None:
        fail("zone continues after its last line")
    rules = f[1]
    if rules == "-":
        kind, val = "fixed", 0
    elif re.fullmatch(r"-?\d.*", rules):
        kind, val = "fixed", parse_hms(rules)
    else:
        kind, val = "rule", rules
    until = None
    if len(f) > 3:
        u = f[3:]
        year = int(u[0])
        month = parse_month(u[1]) if len(u) > 1 else 1
        day = parse_day(u[2]) if len(u) > 2 else ("num", 1)
        at, ref = parse_at(u[3]) if len(u) > 3 else (0, "w")
        if len(u) > 4:
            fail("too many UNTIL fields")
        until = (year, month, day, at, ref)
    zone.append(dict(stdoff=parse_hms(f[0]), kind=kind, val=val, fmt=f[2], until=until))


# --- evaluation (for UNTIL on the wall clock) ---------------------------------

def transitions(rule_list, last_year):
    """Every (local naive datetime, ref, save) of a rule set up to last_year."""
    out = []
    for r in rule_list:
        lo = r["frm"] if r["frm"] != "min" else 1800
        hi = r["to"] if r["to"] != "max" else last_year
        for y in range(lo, min(hi, last_year) + 1):
            d = resolve_day(y, r["month"], r["day"])
            t = datetime.datetime(d.year, d.month, d.day) + datetime.timedelta(seconds=r["at"])
            out.append((t, r["ref"], r["save"]))
    out.sort(key=lambda x: x[0])
    return out


def until_wall(line, rules):
    """The UNTIL of a zone line as a naive wall-clock datetime."""
    year, month, day, at, ref = line["until"]
    local = datetime.datetime.combine(resolve_day(year, month, day), datetime.time()) + \
        datetime.timedelta(seconds=at)
    std = datetime.timedelta(seconds=line["stdoff"])
    if line["kind"] == "fixed":
        save = line["val"]
    else:
        if line["val"] not in rules:
            fail("zone uses the unknown rule set %s" % line["val"])
        save = save_before(rules[line["val"]], line["stdoff"], local, ref)
    save = datetime.timedelta(seconds=save)
    if ref == "w":
        return local
    if ref == "s":
        return local + save
    return local + std + save


def save_before(rule_list, stdoff, local, ref):
    """The saving in force just before the instant `local` (given in `ref`)."""
    std = datetime.timedelta(seconds=stdoff)
    target = local - std if ref in "sw" else local  # 'w' is refined below
    save = 0
    for t, r, s in transitions(rule_list, local.year + 1):
        prev = datetime.timedelta(seconds=save)
        utc = t if r == "u" else t - std if r == "s" else t - std - prev
        goal = target - prev if ref == "w" else target
        if utc >= goal:
            break
        save = s
    return save


# --- the full form ---------------------------------------------------------------

def hm(secs, always_minutes=True, allow_seconds=False):
    sign = "-" if secs < 0 else ""
    secs = abs(secs)
    h, m, s = secs // 3600, secs // 60 % 60, secs % 60
    if s and not allow_seconds:
        fail("seconds in a time the parser reads as hours:minutes")
    text = "%s%d" % (sign, h)
    if always_minutes or m or s:
        text += ":%02d" % m
    if s:
        text += ":%02d" % s
    return text


def day_text(day):
    if day[0] == "num":
        return str(day[1])
    name = DAYS[day[1]][:3]
    if day[0] == "last":
        return "last" + name
    return "%s>=%d" % (name, day[2])


def simple_day(month, day):
    """An equivalent day form the parser takes for every year, or None."""
    if day[0] in ("num", "last"):
        return day
    wd, n = day[1], day[2]
    if day[0] == "le":
        n -= 6  # Day<=N is Day>=N-6
        if n < 1:
            return None
    if n % 7 == 1 and n + 6 <= 28:
        return ("ge", wd, n)
    if month != 2 and n + 6 == calendar.monthrange(2001, month)[1]:
        return ("last", wd)
    return None


def rule_lines(name, r, shift):
    """Full-form Rule lines for one compact rule; shift is the raise of saves."""
    at = r["at"] + (shift if r["ref"] == "s" else 0)  # standard time moves with the offset
    save = r["save"] - shift
    tail = "%s\t%s" % (hm(save, always_minutes=False) if save else "0", r["letters"])
    day = simple_day(r["month"], r["day"])
    if day is not None and 0 <= at < 86400 and not (day[0] == "num" and at < 0):
        frm = "min" if r["frm"] == "min" else str(r["frm"])
        to = "max" if r["to"] == "max" else "only" if r["to"] == r["frm"] else str(r["to"])
        return ["Rule\t%s\t%s\t%s\t-\t%s\t%s\t%s%s\t%s" % (
            name, frm, to, MONTHS[r["month"] - 1][:3], day_text(day), hm(at),
            "" if r["ref"] == "w" else r["ref"], tail)]
    if r["frm"] == "min":
        fail("rule %s from min cannot be listed year by year" % name)
    out = []
    hi = r["to"] if r["to"] != "max" else LAST_YEAR
    for y in range(r["frm"], hi + 1):
        d = resolve_day(y, r["month"], r["day"])
        t = datetime.datetime(d.year, d.month, d.day) + datetime.timedelta(seconds=at)
        out.append("Rule\t%s\t%d\tonly\t-\t%s\t%d\t%s%s\t%s" % (
            name, t.year, MONTHS[t.month - 1][:3], t.day,
            hm(t.hour * 3600 + t.minute * 60 + t.second),
            "" if r["ref"] == "w" else r["ref"], tail))
    return out


def until_text(wall):
    parts = [str(wall.year)]
    tod = wall.hour * 3600 + wall.minute * 60 + wall.second
    if wall.month != 1 or wall.day != 1 or tod:
        parts.append(MONTHS[wall.month - 1][:3])
    if wall.day != 1 or tod:
        parts.append(str(wall.day))
    if tod:
        parts.append(hm(tod, allow_seconds=True))
    return " ".join(parts)


def zone_lines(name, lines, rules, shifts, names):
    start = datetime.datetime(FIRST_YEAR, 1, 1)
    out = []
    for line in lines:
        wall = until_wall(line, rules) if line["until"] else None
        if wall is not None and wall <= start:
            continue  # ended before the expansion starts
        stdoff = line["stdoff"]
        if line["kind"] == "rule":
            stdoff += shifts.get(line["val"], 0)
            rtext = names[line["val"]]
        elif line["val"] < 0:  # a fixed negative saving joins the offset
            stdoff += line["val"]
            rtext = "-"
        else:
            rtext = hm(line["val"], always_minutes=False) if line["val"] else "-"
        text = "%s\t%s\t%s" % (hm(stdoff, allow_seconds=True), rtext, line["fmt"])
        if wall is not None:
            text += "\t" + until_text(wall)
        out.append(("Zone\t%s\t" % name if not out else "\t\t\t") + text)
    return out


def rule_name_map(rules):
    names = {}
    for n in rules:
        new = n
        if new.lower() in KEYWORDS or new.lower().startswith(("first", "last", "#", ":")) \
                or re.match(r"-?\d", new):
            new = n + "_"
        if not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_+-]*", new):
            fail("rule name %r cannot be written" % n)
        names[n] = new
    return names


# --- zone codes -----------------------------------------------------------------

def read_codes(path):
    codes = {}
    with open(path, encoding="utf-8") as f:
        for no, raw in enumerate(f, 1):
            text = raw.split("#", 1)[0].split()
            if not text:
                continue
            if len(text) != 2 or not text[0].isdigit():
                fail("%s:%d: expected CODE NAME" % (path, no))
            code, name = int(text[0]), text[1]
            if code < 1 or code > 32767 or code in codes.values() or name in codes:
                fail("%s:%d: bad or repeated code or name" % (path, no))
            codes[name] = code
    return codes


def write_codes(path, codes, version, mode):
    header = ("# Zone codes of the time-zone resources: one canonical zone a line, CODE NAME.\n"
              "# Generated by tools/gen_tzdata.py; only ever appended to, so a code\n"
              "# keeps its zone for good. Started from tzdata %s.\n" % version)
    with open(path, mode, encoding="utf-8") as f:
        if mode == "x":
            f.write(header)
        for name, code in sorted(codes.items(), key=lambda x: x[1]):
            f.write("%d %s\n" % (code, name))


def assign_new(codes, zones):
    new, nxt = {}, max(codes.values(), default=0) + 1
    for name in sorted(zones):
        if name not in codes:
            new[name] = nxt
            nxt += 1
    return new


# --- output -----------------------------------------------------------------------

def quote(text):
    out = []
    for ch in text:
        o = ord(ch)
        if ch in '"\\':
            out.append("\\" + ch)
        elif ch == "\n":
            out.append("\\n")
        elif ch == "\t":
            out.append("\\t")
        elif 32 <= o < 127:
            out.append(ch)
        else:
            out.extend("\\x%02x" % b for b in ch.encode("utf-8"))
    return '"' + "".join(out) + '"'


def revision_of(version):
    m = re.fullmatch(r"(\d{4})([a-z]?)", version)
    if not m:
        fail("cannot number the tzdata version %r" % version)
    return int(m.group(1)) * 100 + (ord(m.group(2)) - 96 if m.group(2) else 0)


def generate(zi, codes_path, out_path):
    version, rules, zones, links = read_zi(zi)
    link_target = dict((n, t) for t, n in links)
    for t, n in links:
        if t not in zones:
            fail("link %s points to %s, which is not a zone" % (n, t))
    codes = read_codes(codes_path)
    new = assign_new(codes, zones)
    if new:
        sys.stderr.write("gen_tzdata: %d zones have no code yet (%s ...); they get %d and up "
                         "for this build: run tools/gen_tzdata.py --append-codes to keep them\n"
                         % (len(new), ", ".join(sorted(new)[:3]), min(new.values())))
        codes.update(new)
    retired = {}
    for name in list(codes):
        if name not in zones:
            if name in link_target:
                retired[name] = link_target[name]  # same code, the target's lines
            else:
                sys.stderr.write("gen_tzdata: coded zone %s is gone from tzdata; code %d "
                                 "is left out\n" % (name, codes[name]))
                del codes[name]
    for name in codes:
        if ";" in name or "=" in name or len(name) > 200:
            fail("zone name %r cannot go into an enumeration" % name)

    shifts = {}
    for n, lst in rules.items():
        low = min(r["save"] for r in lst)
        if low < 0:
            shifts[n] = low
    names = rule_name_map(rules)

    text = ["# Time-zone rules, generated by tools/gen_tzdata.py from tzdata %s; do not edit." % version,
            "# Zones start with the line in force on %d-01-01; UNTIL times are on the wall clock." % FIRST_YEAR,
            "# Savings are never negative; odd day forms are listed year by year through %d." % LAST_YEAR]
    for n in sorted(rules):
        for r in rules[n]:
            text += rule_lines(names[n], r, shifts.get(n, 0))
    for name in sorted(zones):
        text += zone_lines(name, zones[name], rules, shifts, names)
    for name in sorted(retired):
        text += zone_lines(name, zones[retired[name]], rules, shifts, names)
    for target, name in sorted(links, key=lambda x: x[1]):
        if name not in retired:
            text.append("Link\t%s\t%s" % (target, name))

    by_code = sorted(codes.items(), key=lambda x: x[1])
    zone_list = ["%s=%d" % (n, c) for n, c in by_code]
    zone_list += ["%s=%d" % (n, codes[t]) for t, n in sorted(links, key=lambda x: x[1])
                  if n not in codes]
    top = by_code[-1][1]
    display = [""] * (top + 1)
    for k in range(1, top + 1):
        display[k] = "=%d" % k  # a hole keeps the numbering
    for n, c in by_code:
        display[c] = "%s=%d" % (n, c)
    display = ";".join(display)

    desc = ["# Time-zone resources, generated by tools/gen_tzdata.py from %s (tzdata %s); do not edit."
            % (os.path.basename(zi), version),
            "resource ZQtz 98 \"Time zone data version\"",
            "  hex %08X" % SIGNATURE,
            "  u32 %d" % FORMAT,
            "  u32 %d" % revision_of(version),
            "resource ZQtz 99 \"Time zone list\""]
    desc += ["  text " + quote(item + (";" if i + 1 < len(zone_list) else ""))
             for i, item in enumerate(zone_list)]
    desc.append("resource ZQtz 100 \"Time zone rules\"")
    desc += ["  text " + quote(line + "\n") for line in text]
    desc += ["resource 'STR ' 131 \"Time zone names\"",
             "  u8 %d" % min(len(display), 255)]
    for i in range(0, len(display), 2000):
        desc.append("  text " + quote(display[i:i + 2000]))
    data = "\n".join(desc) + "\n"
    tmp = out_path + ".tmp"
    with open(tmp, "w", encoding="utf-8", newline="\n") as f:
        f.write(data)
    os.replace(tmp, out_path)


def main(argv):
    try:
        if len(argv) == 4 and argv[1] in ("--init-codes", "--append-codes"):
            version, _, zones, _ = read_zi(argv[2])
            if argv[1] == "--init-codes":
                if os.path.exists(argv[3]):
                    fail("%s exists; codes are only ever appended (--append-codes)" % argv[3])
                write_codes(argv[3], assign_new({}, zones), version, "x")
            else:
                write_codes(argv[3], assign_new(read_codes(argv[3]), zones), version, "a")
            return 0
        if len(argv) != 4:
            sys.stderr.write(__doc__.split("\n\n")[1] + "\n")
            return 2
        generate(argv[1], argv[2], argv[3])
        return 0
    except TzError as e:
        sys.stderr.write("gen_tzdata: %s\n" % e)
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
