"""Reading the program's accessibility tree over AT-SPI, as a screen reader does: what the tests of
the real window (tests/gtk on X11, tests/wayland under sway) share.

The scripts run by path from any folder, so each puts this folder on sys.path before importing it.
"""

import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402

# Generous: under load the engine's start can take many times its usual second.
TIMEOUT_S = 90


# What the last poll that came to nothing saw go wrong, for the failure's message.
last_poll_error = None


def pump_until(condition, timeout=TIMEOUT_S):
    """Runs the main loop (AT-SPI events arrive through it) until condition() gives a value, or
    gives None at the deadline. The tree may change under a read (an object gone as the page lays
    itself out again): a read that fails so counts as nothing yet, and the last such failure is kept
    in last_poll_error."""
    global last_poll_error
    context = GLib.MainContext.default()
    deadline = time.monotonic() + timeout
    error = None
    while time.monotonic() < deadline:
        while context.pending():
            context.iteration(False)
        try:
            value = condition()
        except GLib.Error as failure:
            error, value = failure, None
        if value:
            return value
        time.sleep(0.05)
    last_poll_error = error
    return None


def accessibility_bus_up():
    """True once the session bus answers for the accessibility bus with an address."""
    try:
        session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        reply = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                                  GLib.VariantType.new("(s)"), Gio.DBusCallFlags.NONE, 1000, None)
        return bool(reply.unpack()[0])
    except GLib.Error:
        return False


def descendants(node):
    """Every node below node, depth first, in document order."""
    for index in range(node.get_child_count()):
        child = node.get_child_at_index(index)
        if child is None:
            continue
        yield child
        yield from descendants(child)


def text_of(node):
    return Atspi.Text.get_text(node, 0, Atspi.Text.get_character_count(node)).strip()


def find_application(app_name):
    """The application of that name in the tree, or None while there is none."""
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(index)
        if app is not None and app.get_name() == app_name:
            return app
    return None


def find_document(app_name):
    """The web document in the tree of the application of that name, or None while there is none."""
    app = find_application(app_name)
    for node in descendants(app) if app is not None else ():
        if node.get_role() == Atspi.Role.DOCUMENT_WEB:
            return node
    return None


def find_frame(app_name):
    """The top-level window of the application of that name in the tree, or None."""
    app = find_application(app_name)
    for index in range(app.get_child_count() if app is not None else 0):
        child = app.get_child_at_index(index)
        if child is not None and child.get_role() == Atspi.Role.FRAME:
            return child
    return None
