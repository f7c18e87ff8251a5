"""The base of every end-to-end test: a simulated bus and the tool, started fresh for each test
and ended after it; screenshots of the steps; the accessibility tree of every window checked for
controls without a name."""

import re
import unittest

import pyatspi

from . import tree

# Set by the runner before the tests run.
session = None


class ToolTestCase(unittest.TestCase):
    language = "de"
    # koravin-sim's devices; none gives its demo bus.
    devices = ("COM3:1@9600,even,1", "COM3:7@9600,even,1,factor=5")

    def setUp(self):
        self.session = session
        self.simulator = self.tool = None
        # Registered first: what a failing start left running ends too.
        self.addCleanup(self._finish)
        self.ports = session.folder("ports")
        self.simulator = session.start_simulator(self.ports, *self.devices)
        self.tool = session.start_tool(self.language, self.ports, self.tool_environment())

    def tool_environment(self):
        return {}

    def _failed(self):
        result = self._outcome.result
        return any(test is self for test, _ in result.failures + result.errors)

    def _finish(self):
        if self._failed() or self.tool is None:
            self.step("failed")
            try:
                for window in self.tool.windows():
                    self._write_tree(window, "failed")
            except Exception:  # the tree of a tool that crashed (or never started) is not there
                pass
        if self.tool is not None:
            self.tool.stop()
        if self.simulator is not None:
            session.processes.stop(self.simulator)

    # Steps ----------------------------------------------------------------------------------

    def step(self, name):
        """A screenshot of the whole screen, kept as a test artefact."""
        return session.screenshot(f"{self._testMethodName.removeprefix('test_')}-{name}")

    def _write_tree(self, window, label):
        lines, unnamed = tree.dump(window)
        folder = session.artifacts / "trees"
        folder.mkdir(exist_ok=True)
        test = self._testMethodName.removeprefix("test_")
        name = re.sub(r"[^\w.-]+", "-", f"{test}-{label}-{window.name}").strip("-")
        (folder / f"{name}.txt").write_text("\n".join(lines) + "\n")
        return lines, unnamed

    def assertAllNamed(self, window, label=None):
        """The window's accessibility tree, kept as an artefact, has no interactive control
        without a name."""
        lines, unnamed = self._write_tree(window, label or self.language)
        self.assertEqual(unnamed, [], "controls without a name:\n" + "\n".join(lines))
        return lines

    # Common paths -----------------------------------------------------------------------------

    def scan(self, first, last):
        """The simple scan of COM3 at 9600 baud, even parity, one stop bit over first..last, with
        the keyboard; returns the device list once the scan has listed what it found."""
        main = self.tool.main
        self.assertFocus(main, pyatspi.ROLE_PUSH_BUTTON, self.text("scan"))
        self.tool.key("Return")
        settings = self.tool.window(self.text("connection settings"))
        self.tool.key("Down", "Tab", "Tab")
        for name, value in ((self.text("slave address"), first),
                            (self.text("slave address") + " " + self.text("to"), last)):
            self.tool.replace_text(self.tool.wait_focus(settings, pyatspi.ROLE_TEXT, name),
                                   str(value))
            self.tool.key("Tab")
        self.tool.key("Return")
        self.tool.window_gone(settings)
        devices = self.tool.control(main, pyatspi.ROLE_TABLE, self.text("device list"))
        progress = self.tool.control(main, pyatspi.ROLE_PROGRESS_BAR, self.text("progress"))
        # The scan runs on the window's bus: its button is disabled from the start, while the
        # progress bar comes on only once the port has opened.
        button = self.tool.control(main, pyatspi.ROLE_PUSH_BUTTON, self.text("scan"))
        tree.wait_for(lambda: tree.is_enabled(button) and not tree.is_enabled(progress),
                      "the end of the scan", 60)
        return devices

    def register_window(self, timeout=30):
        """The register window once it is open and has the keyboard."""
        title = "KORAVIN Modbus"
        return tree.wait_for(lambda: next(
            (window for window in self.tool.windows()
             if window.name == title and tree.is_active(window) and
             tree.find(window, pyatspi.ROLE_TABLE, self.text("register list"))), None),
            "the register window", timeout)

    def open_menu(self, window, menu):
        """A menu of the window's menu bar opened with the keyboard: Alt, the arrows."""
        first = self.tool.menu_bar()
        bar_items = [item.name for item in tree.children(first.parent)
                     if item.getRole() == pyatspi.ROLE_MENU_ITEM]
        self.tool.key(*["Right"] * bar_items.index(menu), "Down")

    def menu_command(self, window, menu, command):
        """A command of the window's menu bar, with the keyboard: Alt, then the arrows."""
        self.open_menu(window, menu)
        item = self.tool.control(window, pyatspi.ROLE_MENU_ITEM, command)
        commands = [node.name for node in tree.children(item.parent)
                    if node.getRole() == pyatspi.ROLE_MENU_ITEM]
        self.tool.key(*["Down"] * commands.index(command), "Return")

    def open_by_double_click(self, devices, row):
        self.tool.double_click(devices.queryTable().getAccessibleAt(row, 0))
        return self.register_window()

    TEXTS = {
        "de": {"scan": "Gerätesuchlauf starten", "connection settings": "Verbindungseinstellungen",
               "slave address": "Slaveadresse", "to": "bis", "device list": "Geräteliste",
               "progress": "Fortschritt", "register list": "Registerliste"},
        "en": {"scan": "search devices", "connection settings": "connection settings",
               "slave address": "slave address", "to": "to", "device list": "device list",
               "progress": "progress", "register list": "register list"},
    }

    def text(self, key):
        return self.TEXTS[self.language][key]

    # Reading the tool -----------------------------------------------------------------------

    def button(self, window, name):
        return self.tool.control(window, pyatspi.ROLE_PUSH_BUTTON, name)

    def rows(self, table):
        return tree.table_size(table)[0]

    def wait_rows(self, table, count, timeout=30):
        return tree.wait_for(lambda: self.rows(table) >= count,
                             f"{count} rows in '{table.name}'", timeout)

    def assertFocus(self, window, role, name):
        self.tool.wait_focus(window, role, name)
