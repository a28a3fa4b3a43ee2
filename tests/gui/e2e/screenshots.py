"""Screenshots of the scan page for people to look at (not a test).

Run by screenshots.sh inside Xvfb: scans the older sample backup, then shows
each category and preview kind and captures the screen into OUT_DIR
(argv[1]). The sample scan is too quick to be caught running: the scan page
test saves that picture (RETRIVO_SCREENSHOT_DIR).
"""
import os
import subprocess
import sys
import time

import pyatspi

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import drive  # noqa: E402  (the end-to-end test's helpers)

OUT = sys.argv[1]


def shot(name):
    time.sleep(0.8)
    path = os.path.join(OUT, name + ".png")
    subprocess.run(["import", "-window", "root", path], check=True)
    print("wrote", path, flush=True)


def category(app, prefix):
    node = drive.wait_for(prefix, lambda: drive.find_where(
        app, lambda n: n.name.startswith(prefix + " (") and n.getRoleName() != "label"))
    drive.select_row(node, prefix)
    return node


def main():
    app = drive.wait_for("the program", drive.application)
    option = drive.wait_for("the backup option", lambda: drive.find(
        app, "radio button", "Recover From iTunes backup file"))
    drive.press(option, "the backup option")
    cell = drive.wait_for("the backup row", lambda: drive.find(app, "table cell",
                                                              drive.OLDER_BACKUP))
    drive.select_row(cell, "the backup")
    start = drive.wait_for("Start Scan", lambda: drive.find(app, "push button", "Start Scan"))
    drive.press(start, "Start Scan")
    drive.wait_for("the finished scan", lambda: drive.find(
        app, "label", "Recover from iTunes backup file"), 120)
    shot("2-finished-camera-roll")
    for name, file in (("Messages", "3-messages"), ("WhatsApp", "4-whatsapp"),
                       ("Notes", "5-notes"), ("Call History", "7-calls"),
                       ("App Photos", "8-app-folders")):
        category(app, name)
        shot(file)
    category(app, "Contacts")
    rows = [n for n in drive.nodes(app) if n.getRoleName() == "table cell" and
            drive.showing(n) and n.name == "Bob Hughes"]
    if rows:
        drive.select_row(rows[0], "Bob Hughes")
    shot("6-contact-card")
    category(app, "Messages")
    switch = drive.find(app, "check box", "Only display the deleted items")
    drive.press(switch, "deleted only")
    shot("9-messages-deleted-only")
    close = drive.find(app, "push button", "Close")
    drive.press(close, "Close", opens_dialog=True)
    ok = drive.wait_for("OK", lambda: drive.find(app, "push button", "OK"))
    drive.press(ok, "OK")
    return 0


if __name__ == "__main__":
    sys.exit(main())
