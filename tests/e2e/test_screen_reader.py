"""A screen reader in the register list: once a client has read the list's cells, a cyclic
reading at 100 ms still keeps its period, and the menus and Stop answer at once."""

import sys
import time

import pyatspi

from harness import tree
from harness.case import ToolTestCase
from harness.desktop import wait_until

BUTTON = pyatspi.ROLE_PUSH_BUTTON
TEXT = pyatspi.ROLE_TEXT
TABLE = pyatspi.ROLE_TABLE

PERIOD = 0.1     # s, the shortest the tool allows at 115200 baud
DURATION = 30.0  # s of cyclic reading watched
READ_ROWS = 20   # rows whose every cell the client reads (1,520 cells)

# A screen reader's ears, in a process of its own as Orca is: it listens to every object event,
# so the tool's bridge sends them all, and says how many it heard when it ends.
LISTENER = """
import signal, sys
import pyatspi
heard = 0
def hear(event):
    global heard
    heard += 1
def end(*_):
    print(f"heard {heard} events", flush=True)
    sys.exit(0)
signal.signal(signal.SIGTERM, end)
pyatspi.Registry.registerEventListener(hear, "object:")
print("listening", flush=True)
pyatspi.Registry.start()
"""


class ScreenReaderTest(ToolTestCase):
    devices = ("COM3:1@115200,even,1",)

    def open_device_at_115200(self):
        """The simple scan of address 1 at 115200 baud with the keyboard, then Space on the row."""
        main = self.tool.main
        self.assertFocus(main, BUTTON, self.text("scan"))
        self.tool.key("Return")
        settings = self.tool.window(self.text("connection settings"))
        self.tool.key("Down", "Tab")
        self.assertFocus(settings, pyatspi.ROLE_COMBO_BOX, "9600")
        self.tool.key("End")
        self.assertFocus(settings, pyatspi.ROLE_COMBO_BOX, "115200")
        self.tool.key("Tab")
        for name in ("Slaveadresse", "Slaveadresse bis"):
            self.tool.replace_text(self.tool.wait_focus(settings, TEXT, name), "1")
            self.tool.key("Tab")
        self.tool.key("Return")
        self.tool.window_gone(settings)
        devices = self.tool.control(main, TABLE, "Geräteliste")
        self.wait_rows(devices, 1)
        self.tool.key("Tab", "Tab")
        self.assertFocus(main, TABLE, "Geräteliste")
        self.tool.key("space")
        return self.register_window()

    def read_every_cell(self, rows, count):
        """What a screen reader browsing the list asks: every cell of the first rows, its name
        and state, under its column's heading."""
        table = rows.queryTable()
        headings = [table.getColumnDescription(column) for column in range(table.nColumns)]
        names = []
        for row in range(count):
            for column in range(table.nColumns):
                cell = table.getAccessibleAt(row, column)
                names.append(cell.name)
                cell.getState()
        return headings, names

    def test_cyclic_reading_keeps_its_period_after_the_list_was_read(self):
        window = self.open_device_at_115200()
        rows = self.tool.control(window, TABLE, "Registerliste")
        period = self.tool.control(window, TEXT, "Zykluszeit [ms]")
        self.tool.click(period)
        self.tool.replace_text(period, str(int(PERIOD * 1000)))
        self.tool.click(self.tool.control(window, pyatspi.ROLE_CHECK_BOX, "Zyklisches Senden"))
        start = self.tool.control(window, BUTTON, "Start")
        self.tool.click(start)
        stop = self.tool.control(window, BUTTON, "Stop")
        self.wait_rows(rows, READ_ROWS)

        # A screen reader listens to the objects' events and reads the list.
        listener = self.session.processes.start("screen-reader", [sys.executable, "-c", LISTENER],
                                                env=self.session.desktop.env)
        self.addCleanup(self.session.processes.stop, listener)
        log = self.session.processes.log_dir / "screen-reader.log"
        wait_until(lambda: "listening" in log.read_text(), 30, "the screen reader's listener")
        began = time.monotonic()
        headings, names = self.read_every_cell(rows, READ_ROWS)
        print(f"\n  {len(names)} cells read in {time.monotonic() - began:.1f} s", end=" ")
        self.assertEqual(headings[3], "[4] Wandlerfaktor")
        self.assertEqual(len(names), READ_ROWS * 76)
        self.assertEqual(names[1], "1")  # the answering slave of a row
        self.step("list-read")

        # The reading keeps its period for half a minute; meanwhile the menu bar's "Gerät" opens
        # and closes at once.
        first = self.rows(rows)
        began = time.monotonic()
        time.sleep(DURATION / 2)
        opened = time.monotonic()
        self.open_menu(window, "Gerät")
        self.tool.control(window, pyatspi.ROLE_MENU_ITEM, "Neustarten", timeout=5)
        print(f"menu open after {time.monotonic() - opened:.1f} s", end=" ")
        self.step("menu-during-reading")
        self.tool.key("Escape", "Escape")
        time.sleep(max(0.0, began + DURATION - time.monotonic()))
        added = self.rows(rows) - first
        elapsed = time.monotonic() - began
        print(f"{added} rows in {elapsed:.1f} s", end=" ")
        # A loaded machine may stretch a tick; a list that costs more with each reading stretches
        # them all, to seconds.
        self.assertGreaterEqual(added, 0.75 * elapsed / PERIOD)

        # Stop answers at once, and the list reads as before.
        self.tool.click(stop)
        self.tool.control(window, BUTTON, "Start", timeout=5)
        self.assertEqual(tree.cell_text(rows, 0, 1), "1")
        self.step("stopped")
