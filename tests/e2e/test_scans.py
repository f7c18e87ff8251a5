"""Finding the devices: the simple scan with the keyboard alone, the extended scan with the
mouse, from a range edit with Enter and by assistive technology's toggle action, and stopped while
a port failure is shown, all over koravin-sim's pseudo-terminals with the real waits."""

import re

import pyatspi

from harness import tree
from harness.case import ToolTestCase

BUTTON = pyatspi.ROLE_PUSH_BUTTON
TEXT = pyatspi.ROLE_TEXT
CHECK = pyatspi.ROLE_CHECK_BOX
# The port list shows the COM number and the device behind it (a pty of koravin-sim).
COM3 = re.compile(r"COM3 \(/dev/pts/\d+\)")


def device_rows(table):
    """The device list's rows as (address, port, baud rate, parity, stop bits)."""
    rows, _ = tree.table_size(table)
    return [tuple(tree.cell_text(table, row, column) for column in range(5))
            for row in range(rows)]


class ScanTest(ToolTestCase):
    devices = ("COM3:1@9600,even,1", "COM3:7@9600,even,1,factor=5", "COM3:5@19200,odd,2")

    def test_simple_scan_with_the_keyboard(self):
        main = self.tool.main
        self.tool.key("Return")
        settings = self.tool.window("Verbindungseinstellungen")
        self.assertAllNamed(settings)
        # The port list has the focus, with the only port chosen.
        self.assertFocus(settings, pyatspi.ROLE_COMBO_BOX, COM3)
        self.tool.key("Tab")
        self.assertFocus(settings, pyatspi.ROLE_COMBO_BOX, "9600")
        self.tool.key("Tab")
        first = self.tool.wait_focus(settings, TEXT, "Slaveadresse")
        self.tool.replace_text(first, "1")
        self.tool.key("Tab")
        last = self.tool.wait_focus(settings, TEXT, "Slaveadresse bis")
        self.tool.replace_text(last, "8")
        self.step("settings")
        # Enter in a field presses OK; the scan lists the two devices at 9600, even, 1.
        self.tool.key("Return")
        self.tool.window_gone(settings)
        devices = self.tool.control(main, pyatspi.ROLE_TABLE, "Geräteliste")
        self.wait_rows(devices, 2)
        self.assertEqual(device_rows(devices), [("7", "3", "9600", "even", "1"),
                                                ("1", "3", "9600", "even", "1")])
        progress = self.tool.control(main, pyatspi.ROLE_PROGRESS_BAR, "Fortschritt")
        tree.wait_for(lambda: not tree.is_enabled(progress), "the progress bar to rest")
        self.step("found")

        # Esc leaves the connection settings without a scan.
        self.assertFocus(main, BUTTON, "Gerätesuchlauf starten")
        self.tool.key("Return")
        settings = self.tool.window("Verbindungseinstellungen")
        self.tool.key("Escape")
        self.tool.window_gone(settings)
        self.assertEqual(self.rows(devices), 2)

    def test_extended_scan_with_the_mouse(self):
        main = self.tool.main
        self.tool.click(self.button(main, "Erweitertern Gerätesuchlauf starten"))
        dialog = self.tool.window("Erweitertern Gerätesuchlauf starten")
        self.assertAllNamed(dialog)
        self.step("opened")

        port = self.tool.control(dialog, pyatspi.ROLE_COMBO_BOX, "Com Port")
        self.tool.click(port)
        self.tool.click(tree.wait_for(
            lambda: tree.find(port, pyatspi.ROLE_LIST_ITEM, COM3, cells=True), "the port list"))
        self.tool.click(self.button(dialog, "Alles abwählen"))
        # Only 9600 and 19200, addresses 1 to 8, even and odd parity (a pty cannot tell no
        # parity from even), one and two stop bits.
        for baud in ("9600", "19200"):
            self.tool.click(self.tool.control(dialog, CHECK, baud))
            for name, value in ((f"{baud} Slaveadresse", "1"), (f"{baud} Slaveadresse bis", "8")):
                edit = self.tool.control(dialog, TEXT, name)
                self.tool.click(edit)
                self.tool.replace_text(edit, value)
            no_parity = self.tool.control(dialog, CHECK, f"{baud} no")
            self.tool.click(no_parity)
            tree.wait_for(lambda: not tree.is_checked(no_parity), "no parity unticked")
        # Four passes over eight addresses at 77 ms a try, twice.
        estimate = self.tool.control(dialog, pyatspi.ROLE_LABEL, "Geschätzte Dauer: 00:04 min")
        self.step("chosen")

        self.tool.click(self.button(dialog, "Start"))
        question = self.tool.message_box("Möchten sie wirklich einen erweiterten Gerätesuchlauf")
        self.assertAllNamed(question, "question")
        self.step("question")
        self.tool.key("Return")
        done = self.tool.message_box("3 Gerät/e gefunden.", timeout=60)
        self.step("found")
        self.tool.key("Return")
        self.tool.window_gone(done)
        self.tool.click(self.button(dialog, "Abbrechen"))
        self.tool.window_gone(dialog)
        devices = self.tool.control(main, pyatspi.ROLE_TABLE, "Geräteliste")
        self.assertEqual(sorted(device_rows(devices)), [
            ("1", "3", "9600", "even", "1"), ("5", "3", "19200", "odd", "2"),
            ("7", "3", "9600", "even", "1")])
        self.assertIsNotNone(estimate)

    def open_extended_scan(self, baud):
        """The extended scan's dialog with COM3 chosen by mouse and all rows cleared; the row of
        that baud rate ticked by a click unless baud is None."""
        self.tool.click(self.button(self.tool.main, "Erweitertern Gerätesuchlauf starten"))
        dialog = self.tool.window("Erweitertern Gerätesuchlauf starten")
        port = self.tool.control(dialog, pyatspi.ROLE_COMBO_BOX, "Com Port")
        self.tool.click(port)
        self.tool.click(tree.wait_for(
            lambda: tree.find(port, pyatspi.ROLE_LIST_ITEM, COM3, cells=True), "the port list"))
        self.tool.click(self.button(dialog, "Alles abwählen"))
        if baud is not None:
            self.tool.click(self.tool.control(dialog, CHECK, baud))
        return dialog

    def confirm_and_find(self, dialog, estimate, found):
        """Confirms the question, which names the estimate, and closes the box of the end."""
        question = self.tool.message_box(f"Die geschätzte Dauer beträgt: {estimate} min.")
        self.tool.key("Return")
        self.tool.window_gone(question)
        done = self.tool.message_box(found, timeout=60)
        self.tool.key("Return")
        self.tool.window_gone(done)
        tree.wait_for(lambda: tree.is_active(dialog), "the dialog to be active again")

    def test_extended_scan_started_with_enter_in_a_range_edit(self):
        dialog = self.open_extended_scan("9600")
        self.tool.click(self.tool.control(dialog, CHECK, "9600 no"))
        last = self.tool.control(dialog, TEXT, "9600 Slaveadresse bis")
        self.tool.click(last)
        self.tool.replace_text(last, "300")
        # Enter with the focus still in the edit: Start (the default button) checks the range
        # and refuses it.
        self.assertFocus(dialog, TEXT, "9600 Slaveadresse bis")
        self.tool.key("Return")
        refused = self.tool.message_box("Bitte Einstellungen überprüfen.")
        self.step("refused")
        self.tool.key("Return")
        self.tool.window_gone(refused)

        last = self.tool.wait_focus(dialog, TEXT, "9600 Slaveadresse bis")
        self.tool.replace_text(last, "8")
        self.tool.key("Return")
        # Four passes over eight addresses at 77 ms a try.
        self.confirm_and_find(dialog, "00:02", "2 Gerät/e gefunden.")
        devices = self.tool.control(self.tool.main, pyatspi.ROLE_TABLE, "Geräteliste")
        self.assertEqual(sorted(device_rows(devices)), [
            ("1", "3", "9600", "even", "1"), ("7", "3", "9600", "even", "1")])

    def test_extended_scan_set_up_by_the_toggle_action(self):
        dialog = self.open_extended_scan(None)

        def toggle(name):
            """Assistive technology's toggle action, as a screen reader or voice control does
            it: no click."""
            box = self.tool.control(dialog, CHECK, name)
            action = box.queryAction()
            names = [action.getName(i).lower() for i in range(action.nActions)]
            self.assertIn("toggle", names)
            was = tree.is_checked(box)
            action.doAction(names.index("toggle"))
            tree.wait_for(lambda: tree.is_checked(box) != was, f"'{name}' toggled")

        toggle("9600")
        first = self.tool.control(dialog, TEXT, "9600 Slaveadresse")
        last = self.tool.control(dialog, TEXT, "9600 Slaveadresse bis")
        tree.wait_for(lambda: tree.text_of(first) == "1" and tree.text_of(last) == "248",
                      "the range 1..248")
        for option in ("even", "no", "odd", "Stop Bits 1", "Stop Bits 2"):
            box = self.tool.control(dialog, CHECK, f"9600 {option}")
            self.assertTrue(tree.is_checked(box) and tree.is_enabled(box), option)
        self.tool.control(dialog, pyatspi.ROLE_LABEL, "Geschätzte Dauer: 01:54 min")
        toggle("9600 no")
        self.step("toggled")

        self.tool.click(last)
        self.tool.replace_text(last, "8")
        self.tool.click(self.button(dialog, "Start"))
        self.confirm_and_find(dialog, "00:02", "2 Gerät/e gefunden.")

    def test_extended_scan_stopped_while_a_port_failure_is_shown(self):
        dialog = self.open_extended_scan("9600")
        self.tool.click(self.button(dialog, "Start"))
        question = self.tool.message_box("Möchten sie wirklich einen erweiterten Gerätesuchlauf")
        self.tool.key("Return")
        self.tool.window_gone(question)
        devices = self.tool.control(self.tool.main, pyatspi.ROLE_TABLE, "Geräteliste")
        self.wait_rows(devices, 2)
        # The bus goes away while the scan runs: the tool's writes fail.
        self.session.processes.stop(self.simulator)
        failure = self.tool.message_box("Die Verbindung zur Schnittstelle ist abgerissen")
        self.assertAllNamed(failure, "port-failure")
        self.step("failure")
        # "Abbrechen" in the dialog beneath works while the box is open, and closes it.
        self.tool.click(self.button(dialog, "Abbrechen"))
        self.tool.window_gone(failure)
        done = self.tool.message_box("2 Gerät/e gefunden.")
        self.step("stopped")
        self.tool.key("Return")
        self.tool.window_gone(done)
        self.assertTrue(tree.is_showing(dialog))
        self.tool.click(self.button(dialog, "Abbrechen"))
        self.tool.window_gone(dialog)
