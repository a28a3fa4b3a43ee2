"""The recover and print windows, driven through AT-SPI from the finished scan
page with Messages shown: Recover into a new folder, wait for Finish and
check the files on disk; then Print, Save as PDF, and check the PDF.

drive.py calls run(app, drive) with its own helpers (wait_for, find, press,
fail) in `drive`.
"""
import os
import subprocess

import pyatspi


def dialog_of(node):
    while node is not None and node.getRoleName() != "dialog":
        node = node.parent
    return node


def fill_file_dialog(drive, app, field_names, text, button):
    """Types `text` into the file dialog's name field and presses `button`."""
    field = drive.wait_for(
        "the file dialog's name field",
        lambda: drive.find_where(app, lambda n: n.getRoleName() == "text" and
                                 n.name in field_names))
    field.queryEditableText().setTextContents(text)
    dialog = dialog_of(field)
    accept = drive.wait_for(button, lambda: drive.find(dialog or app, "push button", button))
    drive.wait_for(button + " enabled",
                   lambda: accept.getState().contains(pyatspi.STATE_ENABLED), 10)
    drive.press(accept, button)


def recover(app, drive, folder):
    os.makedirs(folder, exist_ok=True)
    button = drive.wait_for("Recover", lambda: drive.find(app, "push button", "Recover"))
    drive.press(button, "Recover", opens_dialog=True)
    fill_file_dialog(drive, app, ("Directory:", "File name:"), folder, "Choose")
    print("chose the folder", folder, flush=True)
    finish = drive.wait_for("Finish", lambda: drive.find(app, "push button", "Finish"), 120)
    recovered = drive.find_where(app, lambda n: n.getRoleName() == "label" and
                                 n.name.startswith("Processed "))
    print("the recover window reads:", recovered.name if recovered else "?", flush=True)
    if recovered is None or not recovered.name.endswith(", 0 failed"):
        drive.fail("the recover window does not tell a run without failures")
    drive.press(finish, "Finish")
    drive.wait_for("the recover window closed",
                   lambda: drive.find(app, "push button", "Finish") is None, 20)
    written = []
    for root, _, files in os.walk(folder):
        written += [os.path.relpath(os.path.join(root, f), folder) for f in files]
    pages = [f for f in written if f.startswith("Message/") and f.endswith(".html")]
    if not pages or "Message/sms.csv" not in written:
        drive.fail("no conversation pages on disk: " + ", ".join(sorted(written)))
    print("on disk:", len(written), "files,", len(pages), "conversation pages", flush=True)


def print_pdf(app, drive, pdf):
    button = drive.wait_for("Print", lambda: drive.find(app, "push button", "Print"))
    drive.press(button, "Print", opens_dialog=True)
    save = drive.wait_for("Save as PDF", lambda: drive.find(app, "push button", "Save as PDF"),
                          60)
    window = dialog_of(save)
    drive.press(save, "Save as PDF", opens_dialog=True)
    fill_file_dialog(drive, app, ("File name:",), pdf, "Save")
    drive.wait_for("the PDF on disk", lambda: os.path.exists(pdf) and os.path.getsize(pdf) > 0,
                   30)
    info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True)
    pages = [line.split()[1] for line in info.stdout.splitlines() if line.startswith("Pages:")]
    text = subprocess.run(["pdftotext", pdf, "-"], capture_output=True, text=True).stdout
    if not pages or int(pages[0]) < 1 or "Content:" not in text:
        drive.fail("the PDF holds no printed messages")
    print("saved", pdf, "with", pages[0], "page(s)", flush=True)
    close = drive.find(window or app, "push button", "Close")
    if close is None:
        drive.fail("the print window has no Close button")
    drive.press(close, "Close")
    drive.wait_for("the print window closed",
                   lambda: drive.find(app, "push button", "Save as PDF") is None, 20)


def run(app, drive):
    home = os.environ.get("HOME", "/tmp")
    recover(app, drive, os.path.join(home, "recovered"))
    print_pdf(app, drive, os.path.join(home, "printed.pdf"))
