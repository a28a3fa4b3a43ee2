#!/usr/bin/env python3
"""Writes small seed databases for the fuzzer into the folder given."""
import os
import sqlite3
import sys

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
shapes = [
    ("t", "CREATE TABLE t(id INTEGER PRIMARY KEY, a TEXT, b INTEGER, c REAL, d BLOB)", 5),
    ("message", "CREATE TABLE message(ROWID INTEGER PRIMARY KEY, guid TEXT, text TEXT, handle_id INTEGER, date INTEGER)", 5),
    ("call", "CREATE TABLE call(ROWID INTEGER PRIMARY KEY, address TEXT, date INTEGER, duration INTEGER, flags INTEGER, id INTEGER, name TEXT)", 7),
]
for page_size in (512, 1024):
    for name, sql, columns in shapes:
        for deletion in ("single", "run", "all"):
            path = os.path.join(out, f"{name}-{page_size}-{deletion}.db")
            if os.path.exists(path):
                os.remove(path)
            db = sqlite3.connect(path)
            db.execute(f"PRAGMA page_size={page_size}")
            db.execute("PRAGMA secure_delete=OFF")
            db.execute(sql)
            rows = 40
            for i in range(1, rows + 1):
                values = [i] + [("x" * (i % 50) + str(i)) if k % 2 else i * 1000 for k in range(1, columns)]
                db.execute(f"INSERT INTO {name} VALUES({','.join('?' * columns)})", values)
            db.commit()
            if deletion == "single":
                db.execute(f"DELETE FROM {name} WHERE rowid % 4 = 0")
            elif deletion == "run":
                db.execute(f"DELETE FROM {name} WHERE rowid BETWEEN 5 AND 30")
            else:
                db.execute(f"DELETE FROM {name}")
            db.commit()
            db.close()
