#!/usr/bin/python3
"""The installed program, opened as a user opens it, read from outside as a screen reader reads it
(AT-SPI, on the private display and buses of with_display.sh): its window, the size of the view in it,
the six fields with their default values and the results the page computed from them. Then it ends
the program and prints what the program wrote on standard error; a line there that is not one of
the expected ones fails the check, so that a new engine's complaint does not pass unseen.

    installed_page_check.py <kestrova executable> [expected standard-error line (regular expression) ...]
"""

import os
import re
import subprocess
import sys

# The shared helpers and the window's expected texts live in the test folders; no bytecode cache
# is left beside them.
sys.dont_write_bytecode = True
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, ".."))
sys.path.insert(0, os.path.join(here, "..", "gtk"))
import atspi_helpers  # noqa: E402
from accessibility_tree import APP_NAME, DEFAULT_SUMMARY, FIELDS  # noqa: E402
from atspi_helpers import (TIMEOUT_S, Atspi, GLib, accessibility_bus_up, descendants, find_application,  # noqa: E402
                           find_document, pump_until, text_of)

TITLE = "Kestrova"
VIEW_SIZE = (1200, 900)


def fail(message):
    print(f"installed_page_check: {message}", file=sys.stderr)
    sys.exit(1)


def read_page():
    """What the tree shows of the page once its results are there: None until then (or while the
    tree changes under the read)."""
    document = find_document(APP_NAME)
    if document is None:
        return None
    by_id = {}
    for node in descendants(document):
        element_id = (node.get_attributes() or {}).get("id")
        if element_id:
            by_id[element_id] = node
    summary = by_id.get("resultsSummary")
    if summary is None or not text_of(summary):
        return None
    window = document
    while window is not None and window.get_role() != Atspi.Role.FRAME:
        window = window.get_parent()
    # The document is as large as the page's content; the view holding it is the window's client area.
    extents = Atspi.Component.get_extents(document.get_parent(), Atspi.CoordType.WINDOW)
    return {
        "window": window.get_name() if window is not None else None,
        "view size": (extents.width, extents.height),
        "fields": [(field_id, by_id[field_id].get_name() if field_id in by_id else None,
                    text_of(by_id[field_id]) if field_id in by_id else None) for field_id, _, _ in FIELDS],
        "results": text_of(summary),
    }


def windows_shown():
    """The program's windows as the tree names them, with the labels they show (a dialog's text),
    for a failure's message."""
    try:
        app = find_application(APP_NAME)
        if app is None:
            return "the program is not in the accessibility tree"
        shown = []
        for index in range(app.get_child_count()):
            window = app.get_child_at_index(index)
            if window is None:
                continue
            labels = [node.get_name() for node in descendants(window)
                      if node.get_role() == Atspi.Role.LABEL and node.get_name()]
            shown.append(f"{window.get_role_name()} {window.get_name()!r} {labels}")
        return "; ".join(shown) or "the program has no window"
    except GLib.Error as error:
        return f"the tree could not be read: {error}"


def main():
    if len(sys.argv) < 2:
        fail("usage: installed_page_check.py <kestrova executable> [expected stderr line ...]")
    program, expected_lines = sys.argv[1], [re.compile(pattern) for pattern in sys.argv[2:]]
    if not pump_until(accessibility_bus_up, 30):
        fail("the accessibility bus did not start")
    wanted = {
        "window": TITLE,
        "view size": VIEW_SIZE,
        "fields": [(field_id, name, value) for field_id, name, value in FIELDS],
        "results": DEFAULT_SUMMARY,
    }
    app = subprocess.Popen([program], stderr=subprocess.PIPE, text=True)
    seen = None

    def page_as_wanted():
        nonlocal seen
        if app.poll() is not None:
            return "ended"
        try:
            seen = read_page() or seen
        except GLib.Error:
            return None
        return "shown" if seen == wanted else None

    outcome = pump_until(page_as_wanted)
    windows = windows_shown() if seen is None else None
    if app.poll() is None:
        app.terminate()
    try:
        _, errors = app.communicate(timeout=30)
    except subprocess.TimeoutExpired:
        app.kill()
        _, errors = app.communicate()
    lines = [line for line in errors.splitlines() if line.strip()]
    for line in lines:
        print(f"kestrova said: {line}")

    if outcome == "ended":
        ending = f"the program ended (status {app.returncode}) before its page showed the default results"
    else:
        ending = f"no page with the default results within {TIMEOUT_S} s"
    if seen is None:
        fail(f"{ending}; the program's windows: {windows}; last read error: {atspi_helpers.last_poll_error}")
    if outcome != "shown":
        fail(f"{ending}; last seen: " + "; ".join(
            f"{key} {seen[key]!r}, not {value!r}" for key, value in wanted.items() if seen[key] != value))
    unexpected = [line for line in lines if not any(pattern.search(line) for pattern in expected_lines)]
    if unexpected:
        fail(f"unexpected lines on the program's standard error: {unexpected}")
    print(f"window {seen['window']!r}, view {seen['view size'][0]} x {seen['view size'][1]}, "
          f"fields at their defaults, results: {seen['results']}")


if __name__ == "__main__":
    main()
