#!/usr/bin/env python3
"""Exports every plain sample backup with retrivo-cli (--utc) and reads the
spreadsheet CSV files back with Python's csv module, the way a spreadsheet or
an examiner's script would:

- UTF-8 with a byte order mark, records ended by CR LF, RFC 4180 quoting;
- the header of each category, one row per item: the same items (row ids,
  deleted marks, names, texts, dates) as `scan --json --utc` lists;
- dates in ISO 8601 UTC; row ids empty only for rows carved from free space;
- no cell a spreadsheet would run as a formula;
- sms.csv and Contacts.csv: no made-up globally unique id for carved rows.

Usage: check_spreadsheets.py RETRIVO_CLI SAMPLE_BACKUPS_DIR
Exit 0 when everything holds, 77 (skipped) without sample backups, else 1.
"""

import csv
import json
import os
import plistlib
import re
import subprocess
import sys
import tempfile
from pathlib import Path

ISO_UTC = re.compile(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ")
FORMULA_START = ("=", "+", "-", "@", "\t", "\r")

HEADERS = {
    "Messages": "row_id,deleted,date,direction,address,contact,chat,text,attachments,unsent",
    "Contacts": "row_id,deleted,name,company,phones,emails,addresses,urls,social",
    "CallHistory": "row_id,deleted,date,direction,number,contact,duration_seconds,status,kind,"
                   "service",
    "Notes": "row_id,deleted,date,modified,folder,title,body",
    "WhatsApp": "row_id,deleted,date,chat,direction,sender_name,sender_number,text",
}

problems = []


def problem(text):
    problems.append(text)


def plain(cell):
    """The text a neutralised cell stands for."""
    if cell.startswith("'") and cell[1:].startswith(FORMULA_START):
        return cell[1:]
    return cell


def read_sheet(path):
    raw = path.read_bytes()
    if not raw.startswith(b"\xef\xbb\xbf"):
        problem(f"{path}: no UTF-8 byte order mark")
    if not raw.endswith(b"\r\n"):
        problem(f"{path}: the last record does not end with CR LF")
    text = raw.decode("utf-8-sig")  # fails loudly on bytes that are not UTF-8
    rows = list(csv.reader(text.splitlines(keepends=True), strict=True))
    # Every record ends with CR LF: outside quoted fields no bare LF is left.
    inside = False
    for i, c in enumerate(text):
        if c == '"':
            inside = not inside
        elif c == "\n" and not inside and (i == 0 or text[i - 1] != "\r"):
            problem(f"{path}: a record ends with a bare LF")
            break
    for row in rows:
        for cell in row:
            if cell.startswith(FORMULA_START):
                problem(f"{path}: cell {cell!r} would run as a formula")
    return rows


def check_sheet(path, kind, expected):
    """expected: the items as scan --json lists them, each a tuple of the
    sheet's columns after row_id (as text)."""
    rows = read_sheet(path)
    if not rows or ",".join(rows[0]) != HEADERS[kind]:
        problem(f"{path}: header {rows[:1]}")
        return 0
    width = len(rows[0])
    found = []
    for row in rows[1:]:
        if len(row) != width:
            problem(f"{path}: {len(row)} fields in {row}")
            continue
        row_id, deleted = row[0], row[1]
        if deleted not in ("yes", "no"):
            problem(f"{path}: deleted is {deleted!r}")
        if row_id and not row_id.isdigit():
            problem(f"{path}: row id {row_id!r}")
        if not row_id and deleted == "no":
            problem(f"{path}: a live row without its row id: {row}")
        if kind in ("Messages", "CallHistory", "Notes", "WhatsApp"):
            if row[2] and not ISO_UTC.fullmatch(row[2]):
                problem(f"{path}: date {row[2]!r} is not ISO 8601 UTC")
        found.append(tuple(plain(c) for c in row))
    if sorted(found) != sorted(expected):
        problem(f"{path}: rows differ from the scan\n  sheet: {sorted(found)}\n"
                f"  scan:  {sorted(expected)}")
    return len(found)


def row_id(value):
    return str(value) if value else ""


def yes_no(value):
    return "yes" if value else "no"


def text_pieces(m):
    # The sheet shows the text as the pages do, attachment names in place of
    # the placeholders: each piece between placeholders is in it.
    return [piece for piece in m["text"].split("\ufffc") if piece]


def expected_rows(scan):
    contacts = [(row_id(c["rowId"]), yes_no(c["deleted"]), c["name"], c["company"], c["phones"],
                 c["email"], c["address"], c["url"], c["social"]) for c in scan["contacts"]]
    calls = []
    for c in scan["calls"]:
        outcome = ("connected" if c["durationSeconds"] > 0
                   else "missed" if c["incoming"] else "canceled")
        kind = {"phone": "phone", "faceTimeAudio": "FaceTime audio",
                "faceTimeVideo": "FaceTime video", "faceTime": "FaceTime", "app": "app"}.get(
                    c["kind"], "")
        calls.append((row_id(c["rowId"]), yes_no(c["deleted"]), c["dateUtc"] or c["date"],
                      "incoming" if c["incoming"] else "outgoing", c["phoneNumber"],
                      c["contactName"], str(c["durationSeconds"]), outcome, kind, c["service"]))
    notes = [(row_id(n["rowId"]), yes_no(n["deleted"]), n["dateUtc"] or n["date"],
              n["modifiedUtc"] or n["modified"], n["folder"], n["title"], n["body"])
             for n in scan["notes"]]
    return {"Contacts": contacts, "CallHistory": calls, "Notes": notes}


def check_messages(path, scan):
    rows = read_sheet(path)
    if not rows or ",".join(rows[0]) != HEADERS["Messages"]:
        problem(f"{path}: header {rows[:1]}")
        return 0
    found = sorted((r[0], r[1], r[2], r[3], plain(r[4]), r[5]) for r in rows[1:])
    expected = sorted((row_id(m["messageId"] & 0xFFFFFFFF), yes_no(m["deleted"]),
                       m["dateUtc"] or m["date"], "sent" if m["outgoing"] else "received",
                       m["address"], m["contactName"])
                      for messages in scan["messages"].values() for m in messages)
    if found != expected:
        problem(f"{path}: messages differ from the scan\n  sheet: {found}\n  scan:  {expected}")
    texts = {plain(r[7]) for r in rows[1:]}
    for messages in scan["messages"].values():
        for m in messages:
            pieces = text_pieces(m)
            if not any(all(piece in t for piece in pieces) for t in texts):
                problem(f"{path}: text {m['text']!r} missing")
    return len(rows) - 1


def check_whatsapp(path, scan):
    rows = read_sheet(path)
    if not rows or ",".join(rows[0]) != HEADERS["WhatsApp"]:
        problem(f"{path}: header {rows[:1]}")
        return 0
    found = sorted((r[0], r[1], r[2], r[4], plain(r[5]), plain(r[6]), plain(r[7]))
                   for r in rows[1:])
    expected = sorted((row_id(m["rowId"]), yes_no(m["deleted"]), m["dateUtc"] or m["date"],
                       "sent" if m["fromMe"] else "received", m["senderName"],
                       m["senderNumber"], m["text"])
                      for messages in scan["whatsApp"].values() for m in messages)
    if found != expected:
        problem(f"{path}: chats differ from the scan\n  sheet: {found}\n  scan:  {expected}")
    return len(rows) - 1


def check_sql_value_files(root):
    for name in ("sms.csv", "Contacts.csv"):
        for path in root.rglob(name):
            text = path.read_bytes()
            if b"27B99F78-F6F0-475F-8BA1-" in text:
                problem(f"{path}: a made-up globally unique id")
            for line in text.split(b"\r\n")[:-1]:
                if not re.match(rb"^(\d+)?,", line):
                    problem(f"{path}: line starts with {line[:20]!r}")


def is_plain_backup(folder):
    if not (folder / "Info.plist").exists():
        return False
    manifest = folder / "Manifest.plist"
    if manifest.exists():
        with manifest.open("rb") as f:
            return not plistlib.load(f).get("IsEncrypted", False)
    return True


def main():
    cli, samples = sys.argv[1], Path(sys.argv[2])
    backups = sorted(p for p in samples.glob("*") if p.is_dir() and is_plain_backup(p))
    if not backups:
        print(f"no sample backups in {samples}")
        return 77
    env = dict(os.environ, TZ="Europe/Berlin")
    for backup in backups:
        with tempfile.TemporaryDirectory(prefix="retrivo-sheets-") as temp:
            out = Path(temp) / "out"
            scan = subprocess.run([cli, "scan", "--json", "--utc", str(backup)], env=env,
                                  capture_output=True, text=True)
            run = subprocess.run([cli, "export", "--utc", str(backup), str(out)], env=env,
                                 capture_output=True, text=True)
            if scan.returncode != 0 or run.returncode != 0:
                problem(f"{backup}: scan {scan.returncode} export {run.returncode}: "
                        f"{scan.stderr}{run.stderr}")
                continue
            result = json.loads(scan.stdout)
            sheets = {kind: list(out.rglob(f"{kind}_*.csv")) for kind in HEADERS}
            counts = {}
            for kind, paths in sheets.items():
                if len(paths) > 1:
                    problem(f"{backup}: {len(paths)} {kind} sheets")
                if not paths:
                    counts[kind] = 0
                    continue
                if kind == "Messages":
                    counts[kind] = check_messages(paths[0], result)
                elif kind == "WhatsApp":
                    counts[kind] = check_whatsapp(paths[0], result)
                else:
                    counts[kind] = check_sheet(paths[0], kind, expected_rows(result)[kind])
            check_sql_value_files(out)
            listed = {
                "Messages": sum(len(v) for v in result["messages"].values()),
                "Contacts": len(result["contacts"]),
                "CallHistory": len(result["calls"]),
                "Notes": len(result["notes"]),
                "WhatsApp": sum(len(v) for v in result["whatsApp"].values()),
            }
            if counts != listed:
                problem(f"{backup}: sheet rows {counts}, scan lists {listed}")
            print(f"{backup.name}: {counts}")
    for text in problems:
        print(text)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
