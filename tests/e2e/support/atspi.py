#!/usr/bin/python3
"""Reads the running Velmora the way a screen reader does: through AT-SPI.

Usage: atspi.py COMMAND
  tree     every accessible of the program, one a line: depth, role, name, description, states
  message  the texts of the open message box or dialog, one label a line (waits for one)
  list     the entries of the file list, one a line
  focus    role and name of the control that has the keyboard focus
  value    the value of the quality slider

The tests only read here; all input goes through the X server as a person's would.
"""
import sys
import time

import pyatspi

PROGRAM = "Velmora"


def patiently(find, what):
    """Calls find until it answers something other than None, for up to ten seconds."""
    for _ in range(100):
        try:
            found = find()
        except Exception:  # the program may be between two windows; ask again
            found = None
        if found is not None:
            return found
        time.sleep(0.1)
    sys.exit(f"atspi: {what}")


def program():
    def find():
        for application in pyatspi.Registry.getDesktop(0):
            if application is not None and application.name == PROGRAM:
                return application
        return None

    return patiently(find, f"no accessible application named {PROGRAM}")


def has(accessible, state):
    return accessible.getState().contains(state)


def walk(accessible, depth=0):
    yield accessible, depth
    for child in accessible:
        if child is not None:
            yield from walk(child, depth + 1)


def main_window(application):
    """The program's main window: the top-level child that holds the file list."""
    for window in application:
        if window is not None and file_list_of(window) is not None:
            return window
    return None


def file_list_of(window):
    for accessible, _ in walk(window):
        if accessible.getRole() == pyatspi.ROLE_TREE and accessible.name == "Files to reduce":
            return accessible
    return None


def states(accessible):
    return ",".join(sorted(pyatspi.stateToString(s) for s in accessible.getState().getStates()))


def tree(application):
    for accessible, depth in walk(application):
        fields = [str(depth), accessible.getRoleName(), accessible.name, accessible.description,
                  states(accessible)]
        print("\t".join(field.replace("\n", "\\n") for field in fields))


def message(application):
    """Texts of the active window other than the main one (a message box or a dialog)."""
    def find():
        for window in application:
            if window is None or window == main_window(application):
                continue
            if has(window, pyatspi.STATE_ACTIVE) and has(window, pyatspi.STATE_SHOWING):
                labels = [a.name for a, _ in walk(window)
                          if a.getRole() == pyatspi.ROLE_LABEL and a.name]
                if labels:
                    return labels
        return None

    for text in patiently(find, "no message box or dialog is open"):
        print(text)


def file_list(application):
    window = patiently(lambda: main_window(application), "no main window")
    for cell in file_list_of(window):
        if cell is not None and cell.getRole() == pyatspi.ROLE_TABLE_CELL:
            print(cell.name)


def focus(application):
    def find():
        for window in application:
            if window is None or not has(window, pyatspi.STATE_ACTIVE):
                continue
            for accessible, _ in walk(window):
                if has(accessible, pyatspi.STATE_FOCUSED) and accessible.getRole() not in (
                        pyatspi.ROLE_TABLE_CELL, pyatspi.ROLE_PANEL):
                    return f"{accessible.getRoleName()}\t{accessible.name}"
        return None

    print(patiently(find, "no control has the focus"))


def value(application):
    window = patiently(lambda: main_window(application), "no main window")
    for accessible, _ in walk(window):
        if accessible.getRole() == pyatspi.ROLE_SLIDER:
            print(int(accessible.queryValue().currentValue))
            return
    sys.exit("atspi: no slider")


COMMANDS = {"tree": tree, "message": message, "list": file_list, "focus": focus, "value": value}

if __name__ == "__main__":
    if len(sys.argv) != 2 or sys.argv[1] not in COMMANDS:
        sys.exit(__doc__)
    COMMANDS[sys.argv[1]](program())
