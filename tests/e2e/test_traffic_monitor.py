"""The traffic monitor under the window manager at 1366x768: where it opens beside the main
window's and the register window's controls, and that it stays above the register window it was
opened over, also after a message box of that window."""

import re
import subprocess

import pyatspi

from harness import tree
from harness.case import ToolTestCase

BUTTON = pyatspi.ROLE_PUSH_BUTTON
TEXT = pyatspi.ROLE_TEXT
TABLE = pyatspi.ROLE_TABLE

# What a window manager puts above a window's own area (openbox's title bar is about 20 pixels).
TITLE_BAR = 40


def extents(accessible):
    x, y, width, height = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return x, y, x + width, y + height


def overlap(a, b):
    """The area two rectangles (left, top, right, bottom) share."""
    width = min(a[2], b[2]) - max(a[0], b[0])
    height = min(a[3], b[3]) - max(a[1], b[1])
    return max(0, width) * max(0, height)


class TrafficMonitorTest(ToolTestCase):

    def x(self, *command):
        return subprocess.run(command, env=self.session.desktop.env, check=True,
                              capture_output=True, text=True, timeout=30).stdout

    def stacking(self):
        """The windows the window manager manages, from the bottom up."""
        line = self.x("xprop", "-root", "_NET_CLIENT_LIST_STACKING")
        return [int(number, 16) for number in re.findall(r"0x[0-9a-f]+", line)]

    def window_id(self, title):
        ids = [int(number) for number in self.x("xdotool", "search", "--name",
                                                f"^{title}$").split()]
        managed = [number for number in ids if number in self.stacking()]
        self.assertEqual(len(managed), 1, f"windows named {title}: {managed}")
        return managed[0]

    def assertAbove(self, upper, lower, what):
        order = self.stacking()
        self.assertGreater(order.index(upper), order.index(lower), what)

    def monitor_frame(self, monitor):
        left, top, right, bottom = extents(monitor)
        return left, top - TITLE_BAR, right, bottom

    def assertLeavesInView(self, monitor, window, controls):
        frame = self.monitor_frame(monitor)
        for role, name in controls:
            control = self.tool.control(window, role, name)
            self.assertEqual(overlap(frame, extents(control)), 0,
                             f"the monitor {frame} covers '{name}' {extents(control)}")

    def test_beside_the_controls_and_above_the_register_window(self):
        main = self.tool.main
        devices = self.scan(1, 8)
        self.wait_rows(devices, 2)

        # From the main window: its buttons and the upper part of its device list stay in view.
        self.menu_command(main, "Einstellungen", "Datenverkehr")
        monitor = self.tool.window("Datenverkehr")
        self.step("from-the-main-window")
        self.assertLeavesInView(monitor, main, [
            (BUTTON, "Gerätesuchlauf starten"), (BUTTON, "Erweitertern Gerätesuchlauf starten"),
            (BUTTON, "Beenden")])
        listed = extents(devices)
        covered = overlap(self.monitor_frame(monitor), listed)
        self.assertLess(covered, (listed[2] - listed[0]) * (listed[3] - listed[1]) / 2,
                        "the monitor covers most of the device list")

        # The register window, opened while the monitor stands over the main window; the monitor
        # asked for from its menu comes over it and leaves its controls in view.
        window = self.open_by_double_click(devices, 0)
        register = int(self.x("xdotool", "getactivewindow"))
        self.menu_command(window, "Gerät", "Datenverkehr")
        monitor = self.tool.window("Datenverkehr")
        self.step("over-the-register-window")
        shown = self.window_id("Datenverkehr")
        self.assertAbove(shown, register, "the monitor is behind the register window")
        self.assertLeavesInView(monitor, window, [
            (BUTTON, "Änderungen übernehmen"), (TEXT, "Wandlerfaktor"), (BUTTON, "Start"),
            (TEXT, "Start Adresse [dez]"), (BUTTON, "Abbrechen")])

        # A message box of the register window comes and goes: the monitor stays above it.
        factor = self.tool.control(window, TEXT, "Wandlerfaktor")
        self.tool.click(factor)
        self.tool.replace_text(factor, "3")
        self.tool.click(self.tool.control(window, BUTTON, "Änderungen übernehmen"))
        box = self.tool.message_box("Änderungen übernommen.")
        self.tool.key("Return")
        self.tool.window_gone(box)
        tree.wait_for(lambda: tree.is_active(window), "the register window active again")
        self.step("after-a-message-box")
        self.assertAbove(self.window_id("Datenverkehr"), register,
                         "a message box sent the monitor behind the register window")

    def test_export_from_its_menu(self):
        """The export menu as assistive technology and the keyboard reach it: its items are in
        the tree, the pcap goes through the file dialog, the box says what was written, and
        tshark reads every frame of the scan."""
        main = self.tool.main
        devices = self.scan(1, 8)
        self.wait_rows(devices, 2)
        self.menu_command(main, "Einstellungen", "Datenverkehr")
        monitor = self.tool.window("Datenverkehr")
        self.tool.click(self.tool.control(monitor, BUTTON, "Exportieren"))
        menu = self.tool.popup_menu()
        items = [item.name for item in tree.children(menu)
                 if item.getRole() in (pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_CHECK_MENU_ITEM)]
        self.step("export-menu")
        self.assertEqual(items, ["Nur gefilterte Zeilen", "Als CSV exportieren...",
                                 "Als JSON Lines exportieren...", "Als pcap exportieren..."])
        # The first item has the focus: three down to pcap.
        self.tool.key("Down", "Down", "Down", "Return")
        dialog = tree.wait_for(lambda: next(
            (window for window in self.tool.windows()
             if window.getRole() == pyatspi.ROLE_DIALOG and tree.is_active(window)), None),
            "the file dialog")
        path = self.session.folder("exports") / "scan.pcap"
        name = self.tool.wait_focus(dialog, TEXT, "Dateiname:")
        self.tool.replace_text(name, str(path))
        self.tool.key("Return")
        box = self.tool.message_box("Transaktionen exportiert nach")
        self.step("exported")
        self.tool.key("Return")
        self.tool.window_gone(box)
        frames = subprocess.run(
            ["tshark", "-r", str(path), "-d", "udp.port==50201,mbrtu", "-T", "fields",
             "-e", "mbrtu.unit_id"], capture_output=True, text=True, timeout=60, check=True)
        # Eight requests of the scan, and the replies of 1 and 7.
        self.assertEqual(frames.stdout.split(), ["1", "1", "2", "3", "4", "5", "6", "7", "7", "8"])
