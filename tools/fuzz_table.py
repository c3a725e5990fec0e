#!/usr/bin/env python3
"""Writes the campaign table of fuzz/README.md from fuzz/campaign.tsv.

    python3 tools/fuzz_table.py

One row per target: the rounds it has had, the CPU time they took in total,
the executions, and executions per CPU second in its latest round, which ran
the target as it is now (libFuzzer's own exec/s is per second of wall time,
which on a shared machine says more about the machine than about the
target). The rows replace whatever stands between the two
marker lines of the README.
"""
import collections
import csv
import os

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LEDGER = os.path.join(ROOT, "fuzz", "campaign.tsv")
README = os.path.join(ROOT, "fuzz", "README.md")
BEGIN = "<!-- campaign table: written by tools/fuzz_table.py -->"
END = "<!-- end of campaign table -->"
HOUR = 3600


def totals():
    rows = collections.OrderedDict()
    with open(LEDGER, newline="") as f:
        for rec in csv.DictReader(f, delimiter="\t"):
            t = rows.setdefault(rec["target"], {"rounds": 0, "cpu": 0, "execs": 0, "findings": 0})
            cpu, execs = int(rec["cpu_s"] or 0), int(rec["execs"] or 0)
            t["rounds"] += 1
            t["cpu"] += cpu
            t["execs"] += execs
            if cpu > 0:
                t["rate"] = execs / cpu
            found = rec["findings"]
            if found and found != "none":
                t["findings"] += sum(int(n) for n in found.split("/"))
    return sorted(rows.items())


def table():
    lines = ["| target | rounds | CPU time | executions | exec/s (per CPU s, latest round) | findings |",
             "|---|---:|---:|---:|---:|---:|"]
    for name, t in totals():
        rate = t.get("rate", 0)
        cpu = "%d min" % round(t["cpu"] / 60.0)
        mark = "" if t["cpu"] >= HOUR else " (short of 1 h)"
        lines.append("| `%s` | %d | %s%s | %s | %s | %d |" % (
            name, t["rounds"], cpu, mark, format(t["execs"], ","), format(int(rate), ","),
            t["findings"]))
    return "\n".join(lines)


def main():
    with open(README) as f:
        text = f.read()
    start = text.index(BEGIN) + len(BEGIN)
    stop = text.index(END)
    with open(README, "w") as f:
        f.write(text[:start] + "\n" + table() + "\n" + text[stop:])


if __name__ == "__main__":
    main()
