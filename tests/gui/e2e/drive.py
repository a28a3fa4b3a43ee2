"""Drives build/bin/retrivo through AT-SPI as a person would.

Picks "Recover From iTunes backup file", selects the older sample backup in
the list, presses Start Scan, waits until the scan page shows that backup as
scanned, opens Messages, reads a deleted message from the preview, switches
on "Only display the deleted items" and checks the filtered count, recovers
the ticked rows into a new folder and checks the files on disk, prints
Messages to a PDF file (recover_print.py), then closes the program and
answers its question.
"""
import sys
import time

import pyatspi

import recover_print

PROGRAM = "retrivo"
OLDER_BACKUP = "Bob & Ann\u2019s iPhone"
# A message of that backup that was deleted (recovered from free space), and
# how many of its three conversations hold no deleted message.
DELETED_MESSAGE = "Great, see you at the north gate."
LIVE_CONVERSATIONS = 1


def fail(message):
    print("FAIL:", message, flush=True)
    sys.exit(1)


def wait_for(what, find, seconds=60):
    deadline = time.time() + seconds
    while time.time() < deadline:
        try:
            found = find()
        except Exception:  # a node can vanish while it is read
            found = None
        if found:
            return found
        time.sleep(0.2)
    fail("timed out waiting for " + what)


def nodes(root):
    """Every node below root, depth first."""
    stack = [root]
    while stack:
        node = stack.pop()
        yield node
        try:
            count = node.childCount
        except Exception:
            continue
        for i in range(count - 1, -1, -1):
            try:
                child = node.getChildAtIndex(i)
            except Exception:
                child = None
            if child is not None:
                stack.append(child)


def showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


def find(root, role, name, only_showing=True):
    for node in nodes(root):
        try:
            if node.getRoleName() == role and node.name == name and \
                    (not only_showing or showing(node)):
                return node
        except Exception:
            continue
    return None


def find_where(root, test, only_showing=True):
    for node in nodes(root):
        try:
            if test(node) and (not only_showing or showing(node)):
                return node
        except Exception:
            continue
    return None


def select_row(cell, what):
    """Selects the row of a cell in its table or tree, as a click would."""
    table = cell.parent
    while table is not None and table.getRoleName() not in ("tree table", "table", "tree",
                                                            "list"):
        table = table.parent
    if table is None:
        fail(what + " is in no table")
    row = table.queryTable().getRowAtIndex(cell.getIndexInParent())
    if not table.queryTable().addRowSelection(row):
        fail(what + " could not be selected")
    wait_for(what + " selected", lambda: table.queryTable().isRowSelected(row), 10)
    return row


def press(node, what, opens_dialog=False):
    """Runs the node's press action. A press that opens a modal dialog does
    not answer until the dialog closes: then a short timeout is expected."""
    if opens_dialog:
        pyatspi.setTimeout(1500, 15000)
        try:
            _press(node, what)
        except Exception as error:  # the call timed out: the dialog is open
            if "reply" not in str(error):
                raise
        finally:
            pyatspi.setTimeout(25000, 15000)
        return
    _press(node, what)


def _press(node, what):
    action = node.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    for wanted in ("Press", "press", "click"):
        if wanted in names:
            action.doAction(names.index(wanted))
            return
    if action.nActions:
        action.doAction(0)
        return
    fail(what + " offers no action (" + ", ".join(names) + ")")


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and app.name == PROGRAM:
            return app
    return None


def main():
    app = wait_for("the program on the accessibility bus", application)
    wait_for("the main window", lambda: find(app, "frame", "Retrivo", False) or
             find(app, "window", "Retrivo", False))

    option = wait_for("the backup option",
                      lambda: find(app, "radio button", "Recover From iTunes backup file"))
    press(option, "the backup option")
    wait_for("the backup option selected",
             lambda: option.getState().contains(pyatspi.STATE_CHECKED))
    print("picked the backup page", flush=True)

    cell = wait_for("the row of " + OLDER_BACKUP,
                    lambda: find(app, "table cell", OLDER_BACKUP))
    table = cell.parent
    while table is not None and table.getRoleName() not in ("tree table", "table", "tree"):
        table = table.parent
    if table is None:
        fail("the backup list is no table")
    row = table.queryTable().getRowAtIndex(cell.getIndexInParent())
    if not table.queryTable().addRowSelection(row):
        fail("the backup row could not be selected")
    wait_for("the row selected", lambda: table.queryTable().isRowSelected(row), 10)
    print("selected", OLDER_BACKUP, "in row", row, flush=True)

    start = wait_for("Start Scan", lambda: find(app, "push button", "Start Scan"))
    press(start, "Start Scan")
    print("pressed Start Scan", flush=True)

    wait_for("the scan page with the scanned backup",
             lambda: find(app, "label", OLDER_BACKUP), 120)
    wait_for("the finished scan", lambda: find(app, "label", "Recover from iTunes backup file"),
             120)
    home = find(app, "push button", "Home")
    if home is None or not home.getState().contains(pyatspi.STATE_ENABLED):
        fail("Home is not enabled after the scan")
    print("the scan page shows", OLDER_BACKUP, "scanned", flush=True)

    messages = wait_for("the Messages category",
                        lambda: find_where(app, lambda n: n.name.startswith("Messages (") and
                                           n.getRoleName() != "label"))
    if messages.name != "Messages (3)":
        fail("the Messages category reads " + repr(messages.name))
    select_row(messages, "Messages")
    print("opened", messages.name, flush=True)
    bubble = wait_for("the deleted message in the preview",
                      lambda: find_where(app, lambda n: n.name.endswith(DELETED_MESSAGE) and
                                         n.getRoleName() == "list item"))
    if bubble.description != "Deleted":
        fail("the message is not told as deleted: " + repr(bubble.description))
    print("the preview reads:", bubble.name, "(" + bubble.description + ")", flush=True)

    switch = wait_for("the deleted-only switch",
                      lambda: find(app, "check box", "Only display the deleted items"))
    press(switch, "the deleted-only switch")
    wait_for("the switch on", lambda: switch.getState().contains(pyatspi.STATE_CHECKED), 10)
    expected = "Files Filtered: %d item(s)" % LIVE_CONVERSATIONS
    wait_for("the filtered count", lambda: find(app, "label", expected), 10)
    print("deleted only:", expected, flush=True)

    recover_print.run(app, sys.modules[__name__])

    close = wait_for("the close button", lambda: find(app, "push button", "Close"))
    press(close, "Close", opens_dialog=True)
    question = wait_for("the closing question",
                        lambda: find(app, "label",
                                     "A scan is running or has found data. "
                                     "Do you want to close Retrivo?"))
    dialog = question
    while dialog is not None and dialog.getRoleName() != "dialog":
        dialog = dialog.parent
    ok = find(dialog if dialog is not None else app, "push button", "OK")
    if ok is None:
        fail("the question has no OK button")
    press(ok, "OK")
    print("closed the program", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
