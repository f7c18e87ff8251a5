"""The register window over koravin-sim: opening it from the device list, reading once and
cyclically, writing settings and following the device, the CSV export and the configuration
files through Qt's file dialog, restart and a firmware update with our ezbl_comm."""

import re
import shutil

import pyatspi

from harness import tree
from harness.case import ToolTestCase

BUTTON = pyatspi.ROLE_PUSH_BUTTON
TEXT = pyatspi.ROLE_TEXT
TABLE = pyatspi.ROLE_TABLE


class RegisterWindowTest(ToolTestCase):
    devices = ("COM3:1@9600,even,1", "COM3:7@9600,even,1,factor=5")

    def open_device_7(self):
        """The register window of device 7, opened with Space on its row. (A double click opens
        it at the end of the restart test; on a loaded machine Alt in a window opened by a
        double click at times does not reach its menu bar.)"""
        devices = self.scan(1, 8)
        self.wait_rows(devices, 2)
        self.assertEqual(tree.cell_text(devices, 0, 0), "7")
        self.tool.key("Tab", "Tab")
        self.assertFocus(self.tool.main, TABLE, "Geräteliste")
        self.tool.key("space")
        return devices, self.register_window()

    def file_dialog(self, title, path):
        """Qt's file dialog: the path typed into its name field, Enter."""
        dialog = self.tool.window(title)
        self.assertAllNamed(dialog)
        name = self.tool.wait_focus(dialog, TEXT, "Dateiname:")
        self.tool.replace_text(name, str(path))
        self.step(f"{title}-{path.name}")
        self.tool.key("Return")
        self.tool.window_gone(dialog)

    def confirm(self, text, timeout=30):
        """The message box saying text, closed with Enter."""
        box = self.tool.message_box(text, timeout)
        self.step(text)
        self.tool.key("Return")
        self.tool.window_gone(box)

    def read_rows(self, window):
        return self.tool.control(window, TABLE, "Registerliste")

    def close_with_unsaved_readings(self, window):
        """Esc, which asks before the readings go: Cancel is preselected, OK one Shift+Tab
        away."""
        self.tool.key("Escape")
        question = self.tool.message_box("Möchten Sie das Fenster wirklich schließen?")
        self.assertFocus(question, BUTTON, "Abbrechen")
        self.tool.key("shift+Tab")
        self.assertFocus(question, BUTTON, "OK")
        self.tool.key("Return")
        self.tool.window_gone(window)

    # ----------------------------------------------------------------------------------------

    def test_open_and_read_with_the_keyboard(self):
        main = self.tool.main
        devices = self.scan(1, 8)
        self.wait_rows(devices, 2)
        # Tab to the list, which is at its first row (address 7); Space opens it.
        self.tool.key("Tab", "Tab")
        self.assertFocus(main, TABLE, "Geräteliste")
        self.assertEqual(tree.focused(main).name, "7")
        self.tool.key("space")
        window = self.register_window()
        self.assertAllNamed(window)
        self.step("opened")
        info = self.tool.control(window, TABLE, "Geräteinformationen")
        self.assertEqual(tree.cell_text(info, 0, 0), "Herstellername")
        self.assertEqual(tree.cell_text(info, 2, 1), "2.14")
        self.assertEqual(tree.text_of(self.tool.control(window, TEXT, "Slaveadresse")), "7")
        self.assertEqual(tree.text_of(self.tool.control(window, TEXT, "Wandlerfaktor")), "5")
        self.tool.control(window, pyatspi.ROLE_COMBO_BOX, "9600")

        # Tab reaches every control once, in the order they stand.
        chain = [(TEXT, "Slaveadresse"), (pyatspi.ROLE_COMBO_BOX, "9600"),
                 (pyatspi.ROLE_COMBO_BOX, "even"), (pyatspi.ROLE_RADIO_BUTTON, "Stop Bits 1"),
                 (TEXT, "Wandlerfaktor"), (BUTTON, "Änderungen übernehmen"),
                 (TEXT, "Start Adresse [dez]"), (TEXT, "Anzahl Register [dez]"),
                 (TEXT, "Zykluszeit [ms]"), (pyatspi.ROLE_CHECK_BOX, "Zyklisches Senden"),
                 (BUTTON, "Start"), (BUTTON, "Abbrechen"), (TABLE, "Registerliste")]
        for role, name in chain:
            self.tool.key("Tab")
            self.assertFocus(window, role, name)

        # Enter on the focused Start reads once.
        self.tool.key("shift+Tab", "shift+Tab")
        self.assertFocus(window, BUTTON, "Start")
        rows = self.read_rows(window)
        self.tool.key("Return")
        self.wait_rows(rows, 1)
        self.assertEqual(tree.cell_text(rows, 0, 1), "7")
        self.assertEqual(tree.cell_text(rows, 0, 2), "")
        self.assertEqual(tree.cell_text(rows, 0, 3), "5")
        self.assertRegex(tree.cell_text(rows, 0, 21), r"\d+\.\d\d")  # the frequency
        self.step("read-once")

        # Cyclic reading: the check box, then Start, which turns into Stop.
        self.tool.key("shift+Tab")
        cyclic = self.tool.wait_focus(window, pyatspi.ROLE_CHECK_BOX, "Zyklisches Senden")
        self.tool.key("space")
        tree.wait_for(lambda: tree.is_checked(cyclic), "the cyclic reading ticked")
        self.tool.key("Tab", "space")
        stop = self.tool.control(window, BUTTON, "Stop")
        self.wait_rows(rows, 4)
        self.assertFalse(tree.is_enabled(self.tool.control(window, TEXT, "Start Adresse [dez]")))
        self.step("cyclic")
        self.tool.key("space")
        self.tool.control(window, BUTTON, "Start")
        self.assertTrue(tree.is_enabled(self.tool.control(window, TEXT, "Start Adresse [dez]")))
        self.assertIsNotNone(stop)

        # Enter outside the buttons asks before closing; its Cancel is preselected.
        self.tool.key("shift+Tab", "shift+Tab")
        self.assertFocus(window, TEXT, "Zykluszeit [ms]")
        self.tool.key("Return")
        self.confirm("Möchten Sie das Fenster wirklich schließen?")
        self.assertTrue(tree.is_showing(window))
        # Esc asks the same while the readings are not saved; the device list has the focus
        # again.
        self.close_with_unsaved_readings(window)
        self.assertFocus(main, TABLE, "Geräteliste")

    def test_write_settings_and_follow_the_device(self):
        _, window = self.open_device_7()
        baud = self.tool.control(window, pyatspi.ROLE_COMBO_BOX, "9600")
        self.tool.click(baud)
        self.tool.click(tree.wait_for(lambda: tree.find(baud, pyatspi.ROLE_LIST_ITEM, "19200",
                                                        cells=True), "the baud rate list"))
        factor = self.tool.control(window, TEXT, "Wandlerfaktor")
        self.tool.click(factor)
        self.tool.replace_text(factor, "3")
        self.step("changed")
        self.tool.click(self.tool.control(window, BUTTON, "Änderungen übernehmen"))
        self.confirm("Änderungen übernommen.")
        # The window talks to the device at its new baud rate: a reading of 0..4 answers.
        start = self.tool.control(window, TEXT, "Start Adresse [dez]")
        self.tool.click(start)
        self.tool.replace_text(start, "0")
        count = self.tool.control(window, TEXT, "Anzahl Register [dez]")
        self.tool.click(count)
        self.tool.replace_text(count, "5")
        self.tool.click(self.tool.control(window, BUTTON, "Start"))
        rows = self.read_rows(window)
        self.wait_rows(rows, 1)
        self.assertEqual((tree.cell_text(rows, 0, 1), tree.cell_text(rows, 0, 2),
                          tree.cell_text(rows, 0, 3)), ("7", "", "3"))
        self.tool.control(window, pyatspi.ROLE_COMBO_BOX, "19200")
        self.step("followed")

    def test_csv_export_through_the_file_dialog(self):
        _, window = self.open_device_7()
        start = self.tool.control(window, BUTTON, "Start")
        rows = self.read_rows(window)
        for count in (1, 2):
            self.tool.click(start)
            self.wait_rows(rows, count)
        # The menu key, and Shift+F10 for keyboards without one, open the list's menu too, at
        # its current row.
        self.tool.click(rows.queryTable().getAccessibleAt(0, 0))
        for key in ("Menu", "shift+F10"):
            self.tool.key(key)
            menu = self.tool.popup_menu()
            self.step(f"menu-by-{key}")
            self.tool.key("Escape")
            self.tool.window_gone(menu)
        # The mouse's right click, "Liste speichern".
        self.tool.right_click(rows)
        menu = self.tool.popup_menu()
        self.assertEqual([item.name for item in tree.children(menu)
                          if item.getRole() == pyatspi.ROLE_MENU_ITEM],
                         ["Liste löschen", "Liste speichern", "Markierte Einträge löschen",
                          "Markierte Einträge speichern", "reserve ausblenden",
                          "reserve einblenden", "Verlauf anzeigen"])
        self.step("menu")
        self.tool.click(tree.find(menu, pyatspi.ROLE_MENU_ITEM, "Liste speichern"))
        csv = self.session.folder("csv") / "readings.csv"
        self.file_dialog("Speichern unter", csv)
        self.confirm("Tabelle gespeichert.")
        lines = csv.read_bytes().decode("cp1252").split("\n")
        self.assertEqual(lines[0].split(";")[:4],
                         ["Datum [YYYY-MM-DD hh:mm:ss]", "Slaveadresse", "Fehlermeldung",
                          "[4] Wandlerfaktor"])
        self.assertEqual(len(lines[0].split(";")), 76)
        self.assertEqual([line.split(";")[1] for line in lines[1:3]], ["7", "7"])
        self.assertEqual(lines[3:], [""])
        # Saved whole, the list lets Esc close the window at once.
        self.tool.key("Escape")
        self.tool.window_gone(window)

    def test_configuration_saved_and_loaded(self):
        _, window = self.open_device_7()
        path = self.session.folder("configurations") / "device7.ini"
        self.menu_command(window, "Konfiguration", "Speichern")
        self.file_dialog("Speichern unter", path)
        # A new file is created only when agreed; "Ja" is preselected.
        self.confirm("gibt es noch nicht. Neu anlegen?")
        self.confirm("Konfiguration gespeichert.")
        self.assertIn("#Other", path.read_bytes().decode("cp1252"))

        start = self.tool.control(window, TEXT, "Start Adresse [dez]")
        self.tool.click(start)
        self.tool.replace_text(start, "22")
        self.menu_command(window, "Konfiguration", "Laden")
        self.file_dialog("Öffnen", path)
        self.confirm("Konfiguration geladen.")
        tree.wait_for(lambda: tree.text_of(start) == "4", "the start address loaded back")

    def test_trend_window(self):
        _, window = self.open_device_7()
        self.tool.click(self.tool.control(window, BUTTON, "Start"))
        self.wait_rows(self.read_rows(window), 1)
        self.menu_command(window, "Gerät", "Verlauf anzeigen")
        trend = self.tool.window("KORAVIN Modbus - Verlauf")
        self.assertAllNamed(trend)
        self.step("trend")
        # Tab reaches the curves and the flag; the flag switches every window's language.
        self.tool.tab_to(trend, pyatspi.ROLE_FILLER, "Verlauf")
        self.tool.tab_to(trend, BUTTON, "English")
        self.tool.key("space")
        english = self.tool.window("KORAVIN Modbus - trend")
        self.assertFocus(english, BUTTON, "Deutsch")
        self.assertAllNamed(english, "en")
        self.tool.control(english, pyatspi.ROLE_FILLER, "trend")
        self.step("english")
        for role, name in ((TABLE, "register list"), (TEXT, "cycle period [ms]"),
                           (TABLE, "device information"), (BUTTON, "apply changes")):
            self.tool.control(window, role, name)
        self.tool.control(self.tool.main, BUTTON, "search devices")
        self.assertAllNamed(window, "en")
        # Esc closes the trend; the register window has the keyboard again.
        self.tool.key("Escape")
        self.tool.window_gone(english)
        tree.wait_for(lambda: tree.is_active(window), "the register window to be active")

    def test_restart_and_firmware_update(self):
        devices, window = self.open_device_7()
        self.menu_command(window, "Gerät", "Neustarten")
        self.confirm("Neustart erfolgreich")
        # The device is silent for a second after its restart: read until it answers again.
        rows = self.read_rows(window)
        start = self.tool.control(window, BUTTON, "Start")

        def answered():
            count = self.rows(rows)
            self.tool.click(start)
            self.wait_rows(rows, count + 1)
            return tree.cell_text(rows, 0, 2) == ""
        tree.wait_for(answered, "the device to answer after its restart", 30)

        firmware = self.session.folder("firmware")
        for sample in (self.session.source_dir / "tools/update/firmware").glob("*.bl2"):
            shutil.copy(sample, firmware)
        shutil.copy(self.session.program("tools/update/ezbl_comm"), firmware)
        self.menu_command(window, "Gerät", "KORAVIN Firmware aktualisieren")
        # Only one device may be on the bus: Cancel is preselected, OK is one Shift+Tab away.
        question = self.tool.message_box("Für ein Update darf nur ein Gerät am Bus")
        self.assertFocus(question, BUTTON, "Abbrechen")
        self.tool.key("shift+Tab")
        self.assertFocus(question, BUTTON, "OK")
        self.step("only-one-device")
        self.tool.key("Return")
        self.file_dialog("Öffnen", firmware / "KCM-485_2.15.bl2")
        # The tool beside the firmware runs only when agreed to: its path is shown, "Nein" is
        # preselected, "Ja" one Shift+Tab away.
        question = self.tool.message_box("Neben der Firmware liegt das Updatetool")
        self.assertTrue(tree.find(question, predicate=lambda n: str(firmware / "ezbl_comm") in
                                  n.name))
        self.assertFocus(question, BUTTON, "Nein")
        self.tool.key("shift+Tab")
        self.assertFocus(question, BUTTON, "Ja")
        self.step("tool-beside-the-firmware")
        self.tool.key("Return")
        self.confirm("Update erfolgreich", timeout=90)
        # The log is handed to the desktop, beside the firmware; the window stays open and shows
        # the firmware the device reports now.
        log = tree.wait_for(lambda: self.tool.opened_by_desktop(), "the log handed to the desktop")
        self.assertRegex(log[-1], re.escape(str(firmware)) +
                         r"/\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d_KORAVIN_Firmware_Update\.log$")
        self.assertTrue(tree.is_showing(window))
        info = self.tool.control(window, TABLE, "Geräteinformationen")
        tree.wait_for(lambda: tree.cell_text(info, 2, 1) == "2.15", "the new firmware shown")
        self.close_with_unsaved_readings(window)

        # Opened again, the device reports its new firmware.
        window = self.open_by_double_click(devices, 0)
        info = self.tool.control(window, TABLE, "Geräteinformationen")
        self.assertEqual(tree.cell_text(info, 2, 1), "2.15")
        self.step("new-firmware")
