#!/usr/bin/python3
"""The shipped executable as a Wayland client of a real compositor (sway, headless; with_sway.sh).

What the compositor knows of the window is read from sway's window tree (swaymsg), what it shows
from its screenshots (grim), and what the page holds over AT-SPI, as a screen reader reads it.
Keys are real input: wtype sends them through the compositor's virtual-keyboard protocol, so the
program receives them as any keyboard's.

    window_cases.py <kestrova executable> <desktop file> [TestClass ...]

With no class named, the cases for an output at scale 1 run (the output's scale is with_sway.sh's);
OutputScaleTwo expects an output at scale 2.
"""

import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import unittest

# The shared helpers live one folder up; no bytecode cache is left in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import atspi_helpers  # noqa: E402
from atspi_helpers import (TIMEOUT_S, Atspi, GLib, accessibility_bus_up, descendants,  # noqa: E402
                           find_document, pump_until, text_of)

APP_ID = "com.varnholt.kestrova"
TITLE = "Kestrova"
INNER_SIZE = (1200, 900)
MIN_INNER_SIZE = (800, 600)
BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
FIELD_IDS = ["initialInvestment", "silverPrice", "investmentPeriod", "annualReturn", "inflationRate",
             "managementFees"]
# What the results summary (the one sentence a screen reader speaks) holds of the future value.
DEFAULT_RESULT = "Future Value: $35,513.50;"
TEN_YEARS_RESULT = "Future Value: $16,601.88;"
GUIDE = "https://www.kestrova.com/silver-ira-guide/"
EXIT_CLOSED = 0
EXIT_STARTUP_FAILED = 101
# GLib's form of a warning or critical message ("(kestrova:123): Gtk-WARNING **: ...") and the
# engine's own ("WARNING: ...", "CRITICAL: ...").
NOISE = re.compile(r"(-WARNING \*\*|-CRITICAL \*\*|^WARNING|^CRITICAL|\bwarning:)", re.MULTILINE)

app_path = ""
desktop_path = ""


def sway_tree():
    return json.loads(subprocess.run(["swaymsg", "-r", "-t", "get_tree"], check=True, capture_output=True,
                                     text=True).stdout)


def windows_of(pid):
    """The compositor's toplevels of the process, from its window tree."""
    found = []

    def walk(node):
        if node.get("pid") == pid:
            found.append(node)
        for child in node.get("nodes", []) + node.get("floating_nodes", []):
            walk(child)

    walk(sway_tree())
    return found


def window_of(pid, title=TITLE, timeout=TIMEOUT_S):
    return pump_until(lambda: next((w for w in windows_of(pid) if w.get("name") == title), None), timeout)


def sway_command(criteria, command):
    """A command for the windows that match sway's criteria ("pid=123", "con_id=4")."""
    reply = json.loads(subprocess.run(["swaymsg", "-r", f"[{criteria}] {command}"], capture_output=True,
                                      text=True).stdout)
    return all(part.get("success") for part in reply)


def keys(*args):
    """Real key events through the virtual keyboard (wtype's arguments)."""
    subprocess.run(["wtype", *args], check=True)


def screenshot(x, y, width, height):
    """The compositor's pixels of a rectangle given in logical coordinates, at the output's scale:
    (width, height, RGB bytes)."""
    data = subprocess.run(["grim", "-t", "ppm", "-g", f"{x},{y} {width}x{height}", "-"], check=True,
                          capture_output=True).stdout
    magic, w, h, depth, pixels = data.split(maxsplit=4)
    assert magic == b"P6" and depth == b"255"
    return int(w), int(h), pixels


def page_nodes():
    """The page's nodes by element id, and its links, once the document is in the tree."""
    document = find_document(APP_ID)
    if document is None:
        return None
    by_id, links = {}, []
    for child in descendants(document):
        attributes = child.get_attributes() or {}
        if "id" in attributes:
            by_id[attributes["id"]] = child
        if child.get_role() == Atspi.Role.LINK:
            links.append(child)
    return by_id, links


def page_with_results():
    """The page's nodes once its results panel is in the tree."""
    page = page_nodes()
    return page if page is not None and "resultsSummary" in page[0] else None


def engine_children(name, ancestor):
    """The engine's processes of that name below the program (through its sandbox, too)."""
    parents = {}
    names = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            with open(f"/proc/{entry}/comm") as comm:
                names[int(entry)] = comm.read().strip()
            parents[int(entry)] = int(fields[1])
        except (OSError, IndexError, ValueError):
            continue
    found = []
    for pid, comm in names.items():
        step = pid
        while step > 1 and comm == name:
            step = parents.get(step, 0)
            if step == ancestor:
                found.append(pid)
                break
    return found


def write(path, text, mode=0o644):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as out:
        out.write(text)
    os.chmod(path, mode)


def register_recorder(records):
    """The desktop's default handler for https addresses: a program that writes its arguments to a
    file per start, as the system would start a browser."""
    os.makedirs(records, exist_ok=True)
    data = os.environ["XDG_DATA_HOME"]
    config = os.environ["XDG_CONFIG_HOME"]
    script = os.path.join(data, "record.sh")
    write(script, f'#!/bin/sh\nprintf "%s\\0" "$@" > "{records}/$$.part" && mv "{records}/$$.part" "{records}/$$"\n',
          0o755)
    write(os.path.join(data, "applications", "kestrova-test-recorder.desktop"),
          f"[Desktop Entry]\nType=Application\nName=Recorder\nNoDisplay=true\nExec={script} %u\n"
          "MimeType=x-scheme-handler/https;\n")
    write(os.path.join(config, "mimeapps.list"),
          "[Default Applications]\nx-scheme-handler/https=kestrova-test-recorder.desktop\n")


def recorder_running():
    """Whether a start of the recorder has not yet ended: its script is on a process's command line."""
    script = os.path.join(os.environ["XDG_DATA_HOME"], "record.sh").encode()
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                if script in f.read().split(b"\0"):
                    return True
        except OSError:  # ended while being read
            continue
    return False


def recorded(records):
    starts = []
    for name in os.listdir(records):
        if not name.endswith(".part"):
            with open(os.path.join(records, name), "rb") as f:
                starts.append([arg.decode() for arg in f.read().split(b"\0") if arg])
    return starts


class App:
    """The program, started with its standard error stream (which its engine processes share) in a
    file."""

    def __init__(self):
        self.log = tempfile.TemporaryFile(mode="w+")
        self.process = subprocess.Popen([app_path], stderr=self.log, text=True)
        self.pid = self.process.pid

    def wait(self, timeout=30):
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def stderr(self):
        self.log.seek(0)
        return self.log.read()

    def end(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        sys.stderr.write(self.stderr())
        self.log.close()


def start_accessibility_bus():
    bus = subprocess.Popen([BUS_LAUNCHER, "--launch-immediately"])
    if not pump_until(accessibility_bus_up, 30):
        raise RuntimeError("the accessibility bus did not start")
    return bus


class AppWindow(unittest.TestCase):
    """One run of the program through its life, case by case in order."""

    @classmethod
    def setUpClass(cls):
        cls.records = tempfile.mkdtemp()
        register_recorder(cls.records)
        cls.bus = start_accessibility_bus()
        cls.app = App()
        cls.window = window_of(cls.app.pid)

    @classmethod
    def tearDownClass(cls):
        cls.app.end()
        cls.bus.terminate()
        cls.bus.wait(timeout=30)

    def setUp(self):
        self.assertIsNotNone(self.window, "no window appeared")

    def page(self):
        page = pump_until(page_with_results)
        self.assertIsNotNone(page, "no document with results in the program's accessibility tree; "
                             f"last error: {atspi_helpers.last_poll_error}")
        return page

    def test_1_app_id_and_title_match_the_desktop_file(self):
        self.assertEqual((self.window["app_id"], self.window["name"], self.window["shell"]),
                         (APP_ID, TITLE, "xdg_shell"))
        # The compositor finds the desktop file, and with it the icon, by the app_id.
        self.assertEqual(os.path.basename(desktop_path), APP_ID + ".desktop")
        entry = GLib.KeyFile()
        entry.load_from_file(desktop_path, GLib.KeyFileFlags.NONE)
        self.assertEqual(entry.get_string("Desktop Entry", "Icon"), APP_ID)
        self.assertEqual(entry.get_string("Desktop Entry", "StartupWMClass"), APP_ID)

    def test_2_client_area_and_its_minimum(self):
        def size():
            window = window_of(self.app.pid)
            return window["rect"]["width"], window["rect"]["height"]

        self.assertEqual(size(), INNER_SIZE)
        # The compositor placed it (a Wayland client cannot place itself), wholly on the screen.
        rect = window_of(self.app.pid)["rect"]
        output = next(o for o in json.loads(subprocess.run(["swaymsg", "-r", "-t", "get_outputs"], check=True,
                                                           capture_output=True, text=True).stdout))["rect"]
        self.assertTrue(output["x"] <= rect["x"] and rect["x"] + rect["width"] <= output["x"] + output["width"]
                        and output["y"] <= rect["y"] and rect["y"] + rect["height"] <= output["y"] + output["height"],
                        f"window {rect} on output {output}")
        # A resize below the minimum stops at the minimum; one above it is taken as asked.
        self.assertTrue(sway_command(f"pid={self.app.pid}", "resize set width 600 px height 400 px"))
        self.assertEqual(pump_until(lambda: size() if size() == MIN_INNER_SIZE else None, 10), MIN_INNER_SIZE,
                         f"size after asking for 600x400: {size()}")
        self.assertTrue(sway_command(f"pid={self.app.pid}", "resize set width 1200 px height 900 px"))
        self.assertEqual(pump_until(lambda: size() if size() == INNER_SIZE else None, 10), INNER_SIZE)

    def test_3_page_shows_the_default_results(self):
        by_id, _ = self.page()
        summary = by_id["resultsSummary"]
        self.assertTrue(pump_until(lambda: DEFAULT_RESULT in text_of(summary)), f"results: {text_of(summary)}")
        # The compositor shows the page: the window's pixels are a drawn page, not an empty surface.
        rect = window_of(self.app.pid)["rect"]
        width, height, pixels = screenshot(rect["x"], rect["y"], rect["width"], rect["height"])
        self.assertEqual((width, height), INNER_SIZE)
        colours = {pixels[i:i + 3] for i in range(0, len(pixels), 3 * 97)}
        self.assertGreater(len(colours), 50)

    def test_4_typing_changes_the_results_and_escape_empties_the_form(self):
        by_id, _ = self.page()
        period = by_id["investmentPeriod"]
        self.assertTrue(Atspi.Component.grab_focus(period))
        self.assertTrue(pump_until(lambda: period.get_state_set().contains(Atspi.StateType.FOCUSED), 30))
        pump_until(lambda: DEFAULT_RESULT in text_of(by_id["resultsSummary"]))
        keys("-M", "ctrl", "-k", "a", "-m", "ctrl", "-k", "1", "-k", "0")
        summary = by_id["resultsSummary"]
        self.assertTrue(pump_until(lambda: TEN_YEARS_RESULT in text_of(summary), 30),
                        f"period {text_of(period)!r}, results: {text_of(summary)}")
        self.assertEqual(text_of(period), "10")
        keys("-k", "Escape")
        self.assertTrue(pump_until(lambda: all(text_of(by_id[f]) == "" for f in FIELD_IDS), 30),
                        f"fields: {[text_of(by_id[f]) for f in FIELD_IDS]}")

    def test_5_a_link_goes_to_the_default_handler(self):
        _, links = self.page()
        guide = next((link for link in links if link.get_name() == "Free Silver IRA Guide"), None)
        self.assertIsNotNone(guide)
        self.assertTrue(Atspi.Component.grab_focus(guide))
        self.assertTrue(pump_until(lambda: guide.get_state_set().contains(Atspi.StateType.FOCUSED), 30))
        keys("-k", "Return")
        self.assertEqual(pump_until(lambda: recorded(self.records), 30), [[GUIDE]])

    def test_6_closing_ends_with_status_0_and_a_quiet_log(self):
        # As the close button does: the compositor asks the toplevel to close.
        self.assertTrue(sway_command(f"pid={self.app.pid}", "kill"))
        self.assertEqual(self.app.wait(), EXIT_CLOSED)
        log = self.app.stderr()
        self.assertEqual(NOISE.findall(log), [], log)
        self.assertNotIn("kestrova:", log)

    def test_7_the_link_went_to_the_default_handler_once(self):
        # Every start the program asked for was asked before it ended (test 6), so once no start of
        # the recorder still runs, each has written its record.
        self.assertIsNotNone(self.app.wait(), "the program still runs")
        pump_until(lambda: not recorder_running(), 30)
        self.assertEqual(recorded(self.records), [[GUIDE]])


class EngineFailure(unittest.TestCase):
    def test_a_web_process_that_dies_at_launch_gives_the_dialog_and_101(self):
        app = App()
        try:
            # Killed the moment it appears, while the engine is still launching it.
            deadline = time.monotonic() + TIMEOUT_S
            killed = False
            while not killed and time.monotonic() < deadline:
                for pid in engine_children("WebKitWebProces", app.pid):
                    os.kill(pid, signal.SIGKILL)
                    killed = True
                time.sleep(0.001)
            self.assertTrue(killed, "no web process appeared")
            dialog = window_of(app.pid, "Error")
            self.assertIsNotNone(dialog, "no error dialog appeared")
            self.assertEqual(dialog["app_id"], APP_ID)
            self.assertTrue(dialog["focused"])
            # Dismissed with the Escape key. wtype's keymap holds only the keys it types, and with
            # Escape the only one, GTK finds no key for the Escape binding (the key event itself says
            # Escape); a second key typed after it gives the keymap the size a real keyboard's has.
            keys("-k", "Escape", "-k", "F24")
            self.assertEqual(app.wait(), EXIT_STARTUP_FAILED)
            lines = [line for line in app.stderr().splitlines() if line.startswith("kestrova:")]
            self.assertEqual(len(lines), 1, lines)
            self.assertTrue(lines[0].startswith("kestrova: setting up the application failed: the WebKitGTK web "
                                                "engine could not start its page process: "), lines[0])
        finally:
            app.end()


class OutputScaleTwo(unittest.TestCase):
    def test_the_page_is_drawn_at_device_scale_in_the_same_logical_size(self):
        app = App()
        try:
            window = window_of(app.pid)
            self.assertIsNotNone(window, "no window appeared")
            rect = window["rect"]
            self.assertEqual((rect["width"], rect["height"]), INNER_SIZE)
            bus = start_accessibility_bus()
            try:
                page = pump_until(page_with_results)
                self.assertIsNotNone(page, "no document with results in the program's accessibility tree; "
                                     f"last error: {atspi_helpers.last_poll_error}")
                self.assertTrue(pump_until(lambda: DEFAULT_RESULT in text_of(page[0]["resultsSummary"])))
            finally:
                bus.terminate()
                bus.wait(timeout=30)
            # The page's upper part at two device pixels per logical one. A surface drawn at scale 1
            # and enlarged by the compositor repeats each pixel in a 2x2 block: neighbours inside a
            # block would never differ. Drawn at scale 2, they differ about as often as neighbours
            # across two blocks do.
            width, height, pixels = screenshot(rect["x"], rect["y"], 600, 300)
            self.assertEqual((width, height), (1200, 600))
            inside = across = 0
            for row in range(height):
                line = pixels[row * width * 3:(row + 1) * width * 3]
                for x in range(0, width - 1):
                    if line[x * 3:x * 3 + 3] != line[x * 3 + 3:x * 3 + 6]:
                        if x % 2 == 0:
                            inside += 1
                        else:
                            across += 1
            print(f"neighbours differing inside 2x2 blocks: {inside}, across blocks: {across}", file=sys.stderr)
            self.assertGreater(across, 1000, "too little drawn to tell")
            self.assertGreater(inside / across, 0.5, f"neighbours differing inside blocks {inside}, across {across}")
            self.assertTrue(sway_command(f"pid={app.pid}", "kill"))
            self.assertEqual(app.wait(), EXIT_CLOSED)
        finally:
            app.end()


if __name__ == "__main__":
    app_path, desktop_path = sys.argv[1], sys.argv[2]
    names = sys.argv[3:] or ["AppWindow", "EngineFailure"]
    unittest.main(argv=sys.argv[:1] + names, verbosity=2)
