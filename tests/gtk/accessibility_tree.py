#!/usr/bin/python3
"""What a screen reader finds in the real window: the program's accessibility tree through AT-SPI.

Runs the shipped executable on the private display of with_display.sh (X11) or with_sway.sh
(Wayland), which give it a D-Bus session and an accessibility bus of their own, as a desktop
session would. Then, as Orca does, it reads the web engine's tree over that bus: the six fields by their
names, the chart's text alternative and the polite live region holding the results summary; it
types a new period with real keys and waits for the event by which a screen reader learns of new
content in that region (a child added to it, whose text is what gets spoken).

    accessibility_tree.py <kestrova executable>
"""

import json
import os
import subprocess
import sys
import unittest

# The shared helpers live one folder up; no bytecode cache is left in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from atspi_helpers import (Atspi, GLib, accessibility_bus_up, descendants, find_document, find_frame,  # noqa: E402
                           pump_until, text_of)

APP_NAME = "com.varnholt.kestrova"
FIELDS = [
    ("initialInvestment", "Initial Investment ($)", "10000"),
    ("silverPrice", "Silver Price per Ounce ($)", "84.71"),
    ("investmentPeriod", "Investment Period (Years)", "25"),
    ("annualReturn", "Expected Annual Return (%)", "5.7"),
    ("inflationRate", "Inflation Rate (%)", "2.5"),
    ("managementFees", "Storage/Management Fees (%)", "0.5"),
]
DEFAULT_SUMMARY = (
    "Investment results: Ounces of Silver: 118.05 oz; Future Value: $35,513.50; Total ROI: 255.14%; "
    "Inflation-Adjusted ROI: 91.56%; Net Profit: $25,513.50"
)
TEN_YEARS_SUMMARY = (
    "Investment results: Ounces of Silver: 118.05 oz; Future Value: $16,601.88; Total ROI: 66.02%; "
    "Inflation-Adjusted ROI: 29.69%; Net Profit: $6,601.88"
)
# Whether the chart library could be fetched decides which text the canvas carries.
CHART_NAMES = (
    "Projection chart: not drawn",
    "Projection over 25 years: investment value from $10,000.00 to $35,513.50; "
    "inflation-adjusted value from $10,000.00 to $19,155.65",
)
# With the CDN answering (tests/online/with_cdn.sh names its control file), only the drawn chart will do.
if os.environ.get("KESTROVA_CDN_CONTROL"):
    CHART_NAMES = CHART_NAMES[1:]
# The display runner leaves only WAYLAND_DISPLAY set under sway, only DISPLAY under X11.
ON_WAYLAND = bool(os.environ.get("WAYLAND_DISPLAY")) and not os.environ.get("DISPLAY")
# Another program's window to go to: a bare GTK window, kept off the accessibility bus.
ELSEWHERE = """
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk
window = Gtk.Window(title="elsewhere")
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
"""


def type_keys_ctrl_a_1_0():
    """Real keys, 200 ms apart: Ctrl+A, 1, 0. Through the X server (XTEST), or through the
    compositor's virtual keyboard on Wayland."""
    if ON_WAYLAND:
        subprocess.run(["wtype", "-M", "ctrl", "-k", "a", "-m", "ctrl", "-s", "200", "-k", "1", "-s", "200",
                        "-k", "0"], check=True, timeout=30)
    else:
        subprocess.run(["xdotool", "key", "--delay", "200", "ctrl+a", "1", "0"], check=True, timeout=30)


def window_of(title, pid):
    """The window, once it is shown: an X window id, or sway's criteria for it."""
    if ON_WAYLAND:
        tree = subprocess.run(["swaymsg", "-r", "-t", "get_tree"], capture_output=True, text=True, timeout=30).stdout

        def shown(node):
            return (node.get("pid") == pid and node.get("name") == title) or any(
                shown(child) for child in node.get("nodes", []) + node.get("floating_nodes", []))
        return f"[pid={pid}]" if shown(json.loads(tree)) else None
    found = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(pid), "--name",
                            f"^{title}$"],
                           capture_output=True, text=True, timeout=30).stdout.split()
    return found[0] if found else None


def activate(window):
    """Gives the window the focus, as Alt+Tab or a click does."""
    if ON_WAYLAND:
        reply = json.loads(subprocess.run(["swaymsg", "-r", f"{window} focus"], capture_output=True, text=True,
                                          timeout=30).stdout)
        assert all(part.get("success") for part in reply), reply
    else:
        subprocess.run(["xdotool", "windowactivate", window], check=True, timeout=30)


def attributes_of(node):
    return node.get_attributes() or {}


class Page:
    """The engine's nodes the test reads, looked up by their element ids."""

    def __init__(self, document):
        self.document = document
        self.by_id = {}
        self.live = []
        for node in descendants(document):
            attributes = attributes_of(node)
            if "id" in attributes:
                self.by_id[attributes["id"]] = node
            if "live" in attributes:
                self.live.append(node)


def settled(read):
    """read(), or None while the tree is still changing under it (a node gone while walked)."""
    try:
        return read()
    except GLib.Error:
        return None


class AccessibilityTree(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not pump_until(accessibility_bus_up, 30):
            raise RuntimeError("the accessibility bus did not start")
        # Listening starts before the program does, as with a screen reader already running: the
        # web process learns which events anyone listens to when it starts.
        cls.added = []
        cls.listener = Atspi.EventListener.new(cls.on_child_added)
        cls.listener.register("object:children-changed:add")
        cls.focused = []
        cls.focus_listener = Atspi.EventListener.new(cls.on_focused)
        cls.focus_listener.register("object:state-changed:focused")
        cls.app = subprocess.Popen([sys.argv[1]], stderr=subprocess.PIPE, text=True)

        def page_with_results():
            document = find_document(APP_NAME)
            if document is None:
                return None
            page = Page(document)
            summary = page.by_id.get("resultsSummary")
            return page if summary is not None and text_of(summary) else None

        cls.page = pump_until(lambda: settled(page_with_results))

    @classmethod
    def on_child_added(cls, event):
        # Children added anywhere, as (parent, the child's text read at once, as a screen reader
        # does: a later change may remove the child again).
        try:
            child = event.any_data
            text = text_of(child) if child is not None and "Text" in child.get_interfaces() else None
        except GLib.Error:
            text = None
        cls.added.append((event.source, text))

    @classmethod
    def on_focused(cls, event):
        # Each object that gained the focus, by role and name, read at once as a screen reader does.
        if event.detail1 != 1:
            return
        try:
            cls.focused.append((event.source.get_role(), event.source.get_name()))
        except GLib.Error:
            cls.focused.append((None, None))

    @classmethod
    def tearDownClass(cls):
        cls.listener.deregister("object:children-changed:add")
        cls.focus_listener.deregister("object:state-changed:focused")
        cls.app.terminate()
        _, cls.app_stderr = cls.app.communicate(timeout=30)
        # The program reached the bus: none of GTK's or the engine's warnings about it.
        sys.stderr.write(cls.app_stderr)
        if "a11y bus" in cls.app_stderr:
            raise AssertionError("the program could not reach the accessibility bus:\n" + cls.app_stderr)

    def setUp(self):
        self.assertIsNotNone(self.page, "no document with a results summary in the program's tree")

    def test_1_fields_summary_and_chart(self):
        # The document sits in the program's window, named as the window is titled.
        window = self.page.document
        while window is not None and window.get_role() != Atspi.Role.FRAME:
            window = window.get_parent()
        self.assertIsNotNone(window)
        self.assertEqual((window.get_name(), window.get_application().get_name()), ("Kestrova", APP_NAME))

        fields = [(field_id, self.page.by_id.get(field_id)) for field_id, _, _ in FIELDS]
        table = [(field_id, node.get_role_name(), node.get_name(), text_of(node)) for field_id, node in fields]
        self.assertEqual(table, [(field_id, "entry", name, value) for field_id, name, value in FIELDS])

        # The results summary is the document's one live region: polite, read as a whole.
        self.assertEqual(self.page.live, [self.page.by_id["resultsSummary"]])
        summary = self.page.by_id["resultsSummary"]
        attributes = attributes_of(summary)
        self.assertEqual((summary.get_role(), attributes.get("live"), attributes.get("atomic")),
                         (Atspi.Role.STATUS_BAR, "polite", "true"))
        self.assertEqual(text_of(summary), DEFAULT_SUMMARY)

        chart = self.page.by_id["roiChart"]
        self.assertEqual(chart.get_role(), Atspi.Role.IMAGE)
        self.assertIn(chart.get_name(), CHART_NAMES)

    def test_2_new_results_reach_the_live_region(self):
        summary = self.page.by_id["resultsSummary"]

        def spoken():
            return [text for parent, text in self.added if parent == summary]

        before = len(spoken())
        period = self.page.by_id["investmentPeriod"]
        self.assertTrue(Atspi.Component.grab_focus(period))
        self.assertTrue(pump_until(lambda: period.get_state_set().contains(Atspi.StateType.FOCUSED), 30))
        # Real keys, 200 ms apart: select the field's text, then type 10.
        type_keys_ctrl_a_1_0()
        self.assertTrue(pump_until(lambda: TEN_YEARS_SUMMARY in spoken()[before:], 30),
                        f"added to the summary: {spoken()}")
        # One announcement for the two keys: the results of period 1 never reached the region.
        self.assertEqual(spoken()[before:], [TEN_YEARS_SUMMARY])
        self.assertEqual(text_of(summary), TEN_YEARS_SUMMARY)

    def test_3_returning_to_the_window_announces_the_focused_field(self):
        period = self.page.by_id["investmentPeriod"]
        self.assertTrue(Atspi.Component.grab_focus(period))
        self.assertTrue(pump_until(lambda: period.get_state_set().contains(Atspi.StateType.FOCUSED), 30))
        ours = window_of("Kestrova", self.app.pid)
        self.assertIsNotNone(ours)
        # Away to another program's window, then back, as with Alt+Tab.
        other = subprocess.Popen([sys.executable, "-c", ELSEWHERE], env={**os.environ, "NO_AT_BRIDGE": "1"},
                                 stderr=subprocess.DEVNULL)
        try:
            elsewhere = pump_until(lambda: window_of("elsewhere", other.pid), 30)
            self.assertIsNotNone(elsewhere)
            frame = find_frame(APP_NAME)
            self.assertIsNotNone(frame, "no window of the program in the accessibility tree")
            activate(elsewhere)
            # Left: the program's window is no longer the active one.
            self.assertTrue(pump_until(lambda: not frame.get_state_set().contains(Atspi.StateType.ACTIVE), 30),
                            "the program's window stayed active")
            self.focused.clear()
            activate(ours)
            field = (Atspi.Role.ENTRY, "Investment Period (Years)")
            # The field is the last object a screen reader is told has the focus, after the view's own.
            self.assertTrue(pump_until(lambda: self.focused and self.focused[-1] == field, 30),
                            f"focused on return: {self.focused}")
        finally:
            other.terminate()
            other.wait(timeout=30)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
