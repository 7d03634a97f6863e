#!/usr/bin/env python3
"""Writes a market file N times the demo market's size, for the login, order
dialog and live-limit benchmarks (generated, never kept as data; the build
writes the ten-times one into its bench/large-market.xml):

    bench/support/make-large-market.py [--times N] OUT.xml

Every row keyed by an instrument code, an account, a user or a 64-bit number
is repeated N-1 times: instrument codes, account and user ids get new unique
codes, numbers an offset per copy, consistently in every copied row, so copies
refer to each other as the originals do. Each firm's accounts and users grow
so (the same firm, role and password as the original), and with them its
positions, limits, holdings and orders; firms and enumerations stay as they
are."""

import argparse
import os
import sys
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
DEMO = os.path.join(HERE, "..", "..", "tradesim", "markets", "demo.xml")
OFFSET = 10**9  # far above any number of the demo market
# The columns holding an account's or a user's id.
ACCOUNT_COLUMNS = {"ACCOUNT", "BANKACCID", "TRDACCID", "CLEARINGBANKACCID", "CLEARINGTRDACCID", "COMMBANKACCID",
                   "CPTRDACCID"}
USER_COLUMNS = {"USERID"}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--times", type=int, default=10)
    ap.add_argument("--from", dest="source", default=DEMO)
    ap.add_argument("out")
    a = ap.parse_args()
    if a.times < 1:
        sys.exit("--times must be at least 1")

    tree = ET.parse(a.source)
    root = tree.getroot()
    keys, numbers = {}, set()
    for t in root.iter("table"):
        fields = t.findall("field")
        if t.get("name") and fields:
            keys[t.get("name")] = [f.get("name") for f in fields if f.get("key") == "Y"]
            numbers |= {f.get("name") for f in fields if f.get("key") == "Y" and f.get("type") == "int64"}

    codes = sorted({r.get("SECCODE") for r in root.iter("row") if r.get("SECCODE")})
    index = {c: i for i, c in enumerate(codes)}
    accounts = set()
    for rows in root.iter("rows"):
        if rows.get("table") in ("BANKACC", "TRDACC"):
            for r in rows.findall("row"):
                accounts |= {r.get(c) for c in ("BANKACCID", "TRDACCID") if r.get(c)}
    users = [u for u in root.findall("users/user")]
    ids = {u.get("id"): i for i, u in enumerate(users)}
    ids.update({a: len(ids) + i for i, a in enumerate(sorted(accounts))})

    def renamed(value, k):
        # Twelve characters at most, as the id columns hold.
        return "%s%02d%03d" % (value[:7], k, ids[value])

    def copy_of(row, k):
        new = dict(row.attrib)
        code = new.get("SECCODE")
        if code:
            new["SECCODE"] = "%s%d%03d" % (code[:8], k, index[code])
        for name in (ACCOUNT_COLUMNS | USER_COLUMNS) & new.keys():
            if new[name] in ids and (name in USER_COLUMNS) == (new[name] not in accounts):
                new[name] = renamed(new[name], k)
        for name in numbers & new.keys():
            if new[name].lstrip("-").isdigit():
                new[name] = str(int(new[name]) + k * OFFSET)
        return new

    for rows in root.iter("rows"):
        key = keys.get(rows.get("table"), [])
        if not key:
            continue
        originals = list(rows.findall("row"))
        for k in range(1, a.times):
            for r in originals:
                new = copy_of(r, k)
                if all(new.get(f) == r.get(f) for f in key):
                    continue  # its key would repeat the original's
                e = ET.SubElement(rows, "row", new)
                e.tail = r.tail
    # Each user again under a new id per copy, beside it: the same firm, role and password.
    for parent in root.findall("users"):
        originals = parent.findall("user")
        for k in range(1, a.times):
            for u in originals:
                attrs = dict(u.attrib)
                attrs["id"] = renamed(u.get("id"), k)
                if attrs.get("name"):
                    attrs["name"] = "%s %d" % (attrs["name"], k)
                e = ET.SubElement(parent, "user", attrs)
                e.tail = u.tail
    tree.write(a.out, encoding="utf-8", xml_declaration=True)


if __name__ == "__main__":
    main()
