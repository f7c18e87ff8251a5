"""Every window started in English: each one's tree names all its controls in English, and the
extended scan and the dialogs work from the keyboard alone."""

import re

import pyatspi

from harness import tree
from harness.case import ToolTestCase

BUTTON = pyatspi.ROLE_PUSH_BUTTON
CHECK = pyatspi.ROLE_CHECK_BOX
TEXT = pyatspi.ROLE_TEXT
TABLE = pyatspi.ROLE_TABLE
COM3 = re.compile(r"COM3 \(/dev/pts/\d+\)")


class EnglishTest(ToolTestCase):
    language = "en"
    # A device at the end of the address range shows whether Esc stopped a scan before it.
    devices = ("COM3:1@9600,even,1", "COM3:7@9600,even,1,factor=5", "COM3:248@9600,even,1")

    def set_check(self, dialog, name, ticked):
        """Tabs to the check box and presses Space if it is not as wanted."""
        box = self.tool.tab_to(dialog, CHECK, name)
        if tree.is_checked(box) != ticked:
            self.tool.key("space")
            tree.wait_for(lambda: tree.is_checked(box) == ticked, f"'{name}' set to {ticked}")

    def set_range(self, dialog, first, last):
        for name, value in (("9600 slave address", first), ("9600 slave address to", last)):
            self.tool.replace_text(self.tool.tab_to(dialog, TEXT, name), str(value))

    def run_scan(self, dialog, stop_at_once=False):
        """Start, confirmed with Enter; Esc at once stops the scan when asked to. Returns the
        message box that closes the scan."""
        self.tool.tab_to(dialog, BUTTON, "start")
        self.tool.key("Return")
        question = self.tool.message_box("are you sure you want to start a extended search?")
        self.assertAllNamed(question, "question")
        self.tool.key("Return")
        self.tool.window_gone(question)
        if stop_at_once:
            self.tool.key("Escape")
        return self.tool.message_box("found", timeout=60)

    def test_extended_scan_with_the_keyboard(self):
        main = self.tool.main
        self.assertAllNamed(main, "main")
        self.tool.key("Tab")
        self.assertFocus(main, BUTTON, "extended search")
        self.tool.key("Return")
        dialog = self.tool.window("extended search")
        self.assertAllNamed(dialog)
        self.assertFocus(dialog, pyatspi.ROLE_COMBO_BOX, "com port")
        # Down takes the first port; the box is named after it then.
        self.tool.key("Down")
        self.assertFocus(dialog, pyatspi.ROLE_COMBO_BOX, COM3)
        self.tool.tab_to(dialog, BUTTON, "deselect all", key="shift+Tab")
        self.tool.key("space")
        self.set_check(dialog, "9600", True)
        for option, ticked in (("even", True), ("no", False), ("odd", False),
                               ("stop bits 1", True), ("stop bits 2", False)):
            self.set_check(dialog, f"9600 {option}", ticked)
        for baud in ("4800", "19200", "57600", "115200"):
            self.assertFalse(tree.is_checked(self.tool.control(dialog, CHECK, baud)))

        # Esc during a scan stops it after the address at hand and leaves the dialog open: the
        # device at 248 is not reached.
        self.set_range(dialog, 8, 248)
        self.step("chosen")
        done = self.run_scan(dialog, stop_at_once=True)
        self.assertIsNotNone(tree.find(done, pyatspi.ROLE_LABEL, "no devices found"))
        self.assertAllNamed(done, "warning")
        self.step("stopped")
        self.tool.key("Return")
        self.tool.window_gone(done)
        self.assertTrue(tree.is_showing(dialog))

        self.set_range(dialog, 1, 8)
        done = self.run_scan(dialog)
        self.assertIsNotNone(tree.find(done, pyatspi.ROLE_LABEL, "2 device/s found"))
        self.step("found")
        self.tool.key("Return")
        self.tool.window_gone(done)
        # Esc closes the dialog once no scan runs; the list holds what it found.
        self.tool.key("Escape")
        self.tool.window_gone(dialog)
        devices = self.tool.control(main, TABLE, "device list")
        self.assertEqual(sorted(tree.cell_text(devices, row, 0) for row in range(2)), ["1", "7"])
        self.assertEqual(self.rows(devices), 2)

    def test_every_window_named(self):
        main = self.tool.main
        self.tool.key("Return")
        settings = self.tool.window("connection settings")
        self.assertAllNamed(settings)
        self.step("connection-settings")
        self.tool.key("Escape")
        self.tool.window_gone(settings)

        # The register window, its close question, a file dialog and the trend.
        devices = self.scan(1, 8)
        self.wait_rows(devices, 2)
        self.tool.key("Tab", "Tab")
        self.assertFocus(main, TABLE, "device list")
        self.tool.key("space")
        window = self.register_window()
        self.assertAllNamed(window, "register-window")
        self.step("register-window")
        self.tool.wait_focus(window, TABLE, "device information")
        self.tool.key("Tab", "Return")
        question = self.tool.message_box("are you sure you want to exit the window?")
        self.assertAllNamed(question, "question")
        # The message box's own buttons: Qt names them.
        self.assertFocus(question, BUTTON, "Cancel")
        self.tool.key("Return")
        self.tool.window_gone(question)

        self.menu_command(window, "configuration", "save")
        dialog = self.tool.window("Save As")
        self.assertAllNamed(dialog)
        self.step("save-as")
        self.tool.key("Escape")
        self.tool.window_gone(dialog)

        self.menu_command(window, "device", "show trend")
        trend = self.tool.window("KORAVIN Modbus - trend")
        self.assertAllNamed(trend)
        self.step("trend")
        self.tool.key("Escape")
        self.tool.window_gone(trend)
        tree.wait_for(lambda: tree.is_active(window), "the register window to be active")
        self.tool.key("Escape")
        self.tool.window_gone(window)

        # The connection settings of a firmware update, and About, from the menus.
        self.menu_command(main, "settings", "update KORAVIN software")
        settings = self.tool.window("connection settings")
        self.assertAllNamed(settings, "update-mode")
        self.step("update-settings")
        self.tool.key("Escape")
        self.tool.window_gone(settings)
        self.menu_command(main, "info", "about (v. 40357-2263-09)")
        about = self.tool.window("about (v. 40357-2263-09)")
        self.assertAllNamed(about)
        self.step("about")
        self.tool.key("Return")
        self.tool.window_gone(about)
