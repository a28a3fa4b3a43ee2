#!/usr/bin/env python3
"""Scores `retrivo-cli carve DB --all --jsonl` against the ground truth of the
public SQLite Forensic Corpus (Nemetz, Schmitt, Freiling; CC0), kept outside
the repository.

    score_forensic_corpus.py CORPUS_V1_DIR [--cli build/bin/retrivo-cli]
                             [--folders 0A 0C 0D 0E] [--verbose]

Each database `NN-MM.db` comes with `NN-MM.xml`, listing every row the file
ever held: rows of dropped tables (<deleted>True</deleted> on the table) and
rows deleted from live tables (<row deleted="1">) are the deleted rows.

A deleted row counts as recovered when one output record flagged deleted, of
the same table (or of a table whose name was not recovered), holds at least
60 % of the row's distinctive values: its non-NULL values, compared by value
in any column (integers exactly, reals to 1e-9 relative, texts exactly).

Also counted:
  - records flagged deleted that hold every value of a live row of their
    table (a live copy reported as deleted: must stay 0);
  - records flagged deleted that match no deleted row at the 60 % rule
    (noise; some are real older versions the ground truth does not list).
"""
import argparse
import glob
import json
import math
import os
import subprocess
import sys
import xml.etree.ElementTree as ET

THRESHOLD = 0.6


def truth_value(text, type_name):
    if text is None:
        return None
    t = (type_name or "").upper()
    try:
        if t == "INTEGER":
            return int(text)
        if t == "REAL":
            return float(text)
    except ValueError:
        pass
    return text


def read_truth(xml_path):
    """[(table, dropped, [(deleted, [values])])]"""
    root = ET.parse(xml_path).getroot()
    tables = []
    for element in root.findall("element"):
        meta = element.find("meta")
        if meta.find("type").text != "table":
            continue
        name = meta.find("name").text
        dropped = (meta.find("deleted").text or "") == "True"
        types = {}
        for definition in element.findall("sql/columnDefinition"):
            types[definition.find("meta/name").text] = definition.findtext("columnTypeName")
        rows = []
        entries = element.find("entries")
        for row in entries.findall("row") if entries is not None else []:
            values = []
            for column in row.findall("column"):
                values.append(truth_value(column.findtext("content"), types.get(column.findtext("name"))))
            rows.append((dropped or row.get("deleted") == "1", values))
        tables.append((name, dropped, rows))
    return tables


def same(a, b):
    if a is None or b is None:
        return False
    if isinstance(a, bool) or isinstance(b, bool):
        return False
    if isinstance(a, (int, float)) and isinstance(b, (int, float)):
        if isinstance(a, int) and isinstance(b, int):
            return a == b
        return math.isclose(float(a), float(b), rel_tol=1e-9, abs_tol=1e-9)
    if isinstance(a, str) and isinstance(b, str):
        return a == b
    return False


def held_fraction(truth, record):
    distinctive = [v for v in truth if v is not None and v != ""]
    if not distinctive:
        return 0.0
    pool = list(record)
    held = 0
    for value in distinctive:
        for i, candidate in enumerate(pool):
            if same(value, candidate):
                held += 1
                del pool[i]
                break
    return held / len(distinctive)


def carve(cli, database):
    run = subprocess.run([cli, "carve", database, "--all", "--jsonl"], capture_output=True,
                         text=True, timeout=600)
    records = []
    for line in run.stdout.splitlines():
        line = line.strip()
        if line:
            records.append(json.loads(line))
    return records, run.returncode, run.stderr.strip()


def plain(value):
    if isinstance(value, dict):  # {"blob": hex}
        return None
    return value


def score_file(cli, database, xml_path, verbose):
    tables = read_truth(xml_path)
    records, code, stderr = carve(cli, database)
    deleted = [r for r in records if r.get("deleted")]
    found = total = copies = 0
    matched_records = set()
    for name, _, rows in tables:
        for is_deleted, values in rows:
            mine = [(i, r) for i, r in enumerate(deleted)
                    if not r.get("table") or r["table"].lower() == name.lower()]
            if not is_deleted:
                for i, r in mine:
                    if held_fraction(values, [plain(v) for v in r["values"]]) == 1.0:
                        copies += 1
                        if verbose:
                            print(f"  LIVE COPY {name} {values} <- {r}")
                continue
            total += 1
            best = max((held_fraction(values, [plain(v) for v in r["values"]]) for _, r in mine),
                       default=0.0)
            for i, r in mine:
                if held_fraction(values, [plain(v) for v in r["values"]]) >= THRESHOLD:
                    matched_records.add(i)
            if best >= THRESHOLD:
                found += 1
            elif verbose:
                print(f"  MISSED {name} {values} (best {best:.2f})")
    noise = len(deleted) - len(matched_records)
    if verbose and noise:
        for i, r in enumerate(deleted):
            if i not in matched_records:
                print(f"  UNMATCHED {r}")
    if code != 0:
        print(f"  {os.path.basename(database)}: exit {code}: {stderr}")
    return found, total, copies, noise


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("corpus")
    parser.add_argument("--cli", default="build/bin/retrivo-cli")
    parser.add_argument("--folders", nargs="*", default=["0A", "0C", "0D", "0E"])
    parser.add_argument("--verbose", action="store_true")
    args = parser.parse_args()
    grand = [0, 0, 0, 0]
    for folder in args.folders:
        sums = [0, 0, 0, 0]
        for database in sorted(glob.glob(os.path.join(args.corpus, folder, "*.db"))):
            xml_path = database[:-3] + ".xml"
            if not os.path.exists(xml_path):
                continue
            if args.verbose:
                print(os.path.basename(database))
            result = score_file(args.cli, database, xml_path, args.verbose)
            if args.verbose:
                print(f"  found {result[0]}/{result[1]} live copies {result[2]} unmatched {result[3]}")
            sums = [a + b for a, b in zip(sums, result)]
        print(f"{folder}: {sums[0]}/{sums[1]} deleted rows recovered, {sums[2]} live copies "
              f"flagged deleted, {sums[3]} deleted records matching no deleted row")
        grand = [a + b for a, b in zip(grand, sums)]
    print(f"total: {grand[0]}/{grand[1]} deleted rows recovered, {grand[2]} live copies, "
          f"{grand[3]} unmatched")
    return 0


if __name__ == "__main__":
    sys.exit(main())
