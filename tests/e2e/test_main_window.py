"""The main window: names in the accessibility tree, the Tab order, the language switch by
mouse and keyboard, the menus and the About dialog without a mouse."""

import subprocess

import pyatspi

from harness import tree
from harness.case import ToolTestCase

BUTTON = pyatspi.ROLE_PUSH_BUTTON


class MainWindowTest(ToolTestCase):
    def test_language_switch_renames_everything(self):
        main = self.tool.main
        self.assertAllNamed(main, "de")
        self.step("german")
        # Tab runs through the commands, the list and the flag, which names the other language.
        chain = [(BUTTON, "Gerätesuchlauf starten"),
                 (BUTTON, "Erweitertern Gerätesuchlauf starten"), (pyatspi.ROLE_TABLE, "Geräteliste"),
                 (BUTTON, "Beenden"), (BUTTON, "English"), (BUTTON, "Gerätesuchlauf starten")]
        self.assertFocus(main, *chain[0])
        for role, name in chain[1:]:
            self.tool.key("Tab")
            self.assertFocus(main, role, name)
        self.tool.key("shift+Tab")
        self.assertFocus(main, BUTTON, "English")
        self.step("flag-focused")

        self.tool.key("space")
        self.assertFocus(main, BUTTON, "Deutsch")
        english = {(BUTTON, "search devices"), (BUTTON, "extended search"), (BUTTON, "exit"),
                   (pyatspi.ROLE_TABLE, "device list"), (pyatspi.ROLE_PROGRESS_BAR, "progress"),
                   (pyatspi.ROLE_IMAGE, "KORAVIN logo"), (pyatspi.ROLE_MENU_ITEM, "settings"),
                   (pyatspi.ROLE_MENU_ITEM, "info")}
        for role, name in english:
            self.tool.control(main, role, name)
        self.assertAllNamed(main, "en")
        self.step("english-by-space")

        # A double click with the mouse switches back; the flag keeps the focus.
        self.tool.double_click(self.tool.control(main, BUTTON, "Deutsch"))
        self.tool.control(main, BUTTON, "Gerätesuchlauf starten")
        self.assertFocus(main, BUTTON, "English")
        self.step("german-by-double-click")
        self.tool.key("Return")
        self.assertFocus(main, BUTTON, "Deutsch")
        self.assertTrue(tree.find(main, BUTTON, "search devices"))

    def test_menus_and_about_without_a_mouse(self):
        main = self.tool.main
        # Alt opens the menu bar; the arrows walk it.
        self.open_menu(main, "Info")
        about_item = self.tool.control(main, pyatspi.ROLE_MENU_ITEM, "Über (v. 40357-2263-09)")
        self.step("info-menu")
        self.tool.key("Return")
        about = self.tool.window("Über (v. 40357-2263-09)")
        self.assertAllNamed(about)
        self.assertFocus(about, BUTTON, "OK")
        self.step("about")
        # The link is one Tab away, and Enter opens it; back on OK, Enter closes.
        self.tool.key("Tab")
        self.assertFocus(about, pyatspi.ROLE_LINK, "www.koravin.example")
        self.step("link-focused")
        self.tool.key("Return")
        tree.wait_for(lambda: self.tool.opened_by_desktop() == ["https://www.koravin.example/de/"],
                      "the home page handed to the desktop")
        self.tool.key("shift+Tab")
        self.assertFocus(about, BUTTON, "OK")
        self.tool.key("Return")
        self.tool.window_gone(about)
        self.assertFocus(main, BUTTON, "Gerätesuchlauf starten")
        self.assertIsNotNone(about_item)

        # The firmware update from the menu asks for the connection in Update mode.
        self.menu_command(main, "Einstellungen", "KORAVIN Firmware aktualisieren")
        settings = self.tool.window("Verbindungseinstellungen")
        self.assertAllNamed(settings, "update-mode")
        self.assertIsNotNone(tree.find(settings, pyatspi.ROLE_LABEL, "Slave"))
        self.assertIsNotNone(tree.find(settings, pyatspi.ROLE_COMBO_BOX, "460800"))
        self.step("update-settings")
        self.tool.key("Escape")
        self.tool.window_gone(settings)

    def test_escape_ends_the_program(self):
        self.tool.key("Escape")
        self.assertEqual(self.tool.process.wait(20), 0)

    def test_tree_script_prints_every_window(self):
        self.menu_command(self.tool.main, "Info", "Über (v. 40357-2263-09)")
        about = self.tool.window("Über (v. 40357-2263-09)")
        script = self.session.source_dir / "scripts/accessibility-tree"
        run = subprocess.run([script], capture_output=True, text=True, timeout=60)
        self.assertEqual(run.returncode, 0, run.stderr)
        pid = self.tool.process.pid
        for line in (f'== koravin-modbus {pid}: dialog "KORAVIN Modbus"',
                     f'== koravin-modbus {pid}: dialog "Über (v. 40357-2263-09)"',
                     '  push button "English" (Doppelklick oder Leertaste wechselt die Sprache.)',
                     '  link "www.koravin.example" (https://www.koravin.example/de/)'):
            self.assertIn(line, run.stdout.splitlines())
        self.assertNotIn("NO NAME", run.stdout)
        # A process that is not the tool is not there.
        run = subprocess.run([script, "--pid", str(self.simulator.pid)], capture_output=True,
                             text=True, timeout=60)
        self.assertEqual((run.returncode, run.stdout), (2, ""))
        self.tool.key("Return")
        self.tool.window_gone(about)
