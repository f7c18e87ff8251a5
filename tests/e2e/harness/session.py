"""One run of the suite: the display and buses, the simulated bus koravin-sim and the tool
itself, mouse and keyboard, and the screenshots kept of each step."""

import re
import shutil
import signal
import tempfile
from pathlib import Path

import pyatspi
from gi.repository import Atspi

from . import tree
from .desktop import Desktop, wait_until
from .processes import Processes, become_subreaper

TITLE = "KORAVIN Modbus"


def _interrupt(*_):
    # SIGTERM (ctest's time-out, a cancelled CI job) ends the run through the same clean-up.
    raise KeyboardInterrupt("terminated")


class Session:
    def __init__(self, build_dir, source_dir, artifacts_dir):
        self.build_dir = Path(build_dir)
        self.source_dir = Path(source_dir)
        self.artifacts = Path(artifacts_dir)
        if self.artifacts.exists():
            shutil.rmtree(self.artifacts)
        self.artifacts.mkdir(parents=True)
        self.work = Path(tempfile.mkdtemp(prefix="koravin-e2e-"))
        become_subreaper()
        self.processes = Processes(self.artifacts / "logs")
        self.desktop = Desktop(self.processes, self.work)
        self.shot_count = 0
        self.simulator_count = 0

    def start(self):
        self.desktop.start()
        self.focus_events = tree.FocusEvents()

    def stop(self):
        self.processes.stop_all()
        shutil.rmtree(self.work, ignore_errors=True)

    def __enter__(self):
        signal.signal(signal.SIGTERM, _interrupt)
        try:
            self.start()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *_):
        self.stop()

    def program(self, relative):
        return self.build_dir / relative

    def folder(self, name):
        """A fresh folder of the run's own, for ports, files and firmware."""
        folder = self.work / name
        if folder.exists():
            shutil.rmtree(folder)
        folder.mkdir(parents=True)
        return folder

    def screenshot(self, step):
        self.shot_count += 1
        name = re.sub(r"[^\w.-]+", "-", step).strip("-")
        path = self.artifacts / "screenshots" / f"{self.shot_count:03d}-{name}.png"
        path.parent.mkdir(exist_ok=True)
        self.desktop.screenshot(path)
        return path

    def start_simulator(self, ports_dir, *devices):
        """koravin-sim on ptys whose COM<n> links it puts into ports_dir; the demo bus without
        devices. Returns once it says "ready"."""
        # Every frame with its time goes to the simulator's log, for a failure's reader.
        args = [self.program("tools/sim/koravin-sim"), "--ports-dir", ports_dir, "-v"]
        for device in devices:
            args += ["--device", device]
        self.simulator_count += 1
        name = f"koravin-sim-{self.simulator_count}"
        # The simulator stands in for devices, whose answers do not wait for the computer's
        # load: it must answer within the tool's probe wait (25 ms at the least) also while
        # other programs keep every core busy. It sleeps while the bus is quiet.
        process = self.processes.start(name, args, urgent=True)
        log = self.processes.log_dir / f"{name}.log"
        wait_until(lambda: process.poll() is not None or
                   "ready" in log.read_text(errors="replace").split(), 30, "koravin-sim's ready")
        if process.poll() is not None:
            raise RuntimeError(f"koravin-sim ended with {process.returncode}: {log.read_text()}")
        return process

    def start_tool(self, language, ports_dir, env=None):
        return Tool(self, language, ports_dir, env or {})


class Tool:
    """The running program, found in the accessibility tree by its process id."""

    def __init__(self, session, language, ports_dir, env):
        self.session = session
        self.desktop = session.desktop
        # What the tool hands to the desktop (a log, a web page) is written down, not opened.
        opener = session.folder("desktop-opener")
        self.opened = opener / "opened.txt"
        (opener / "xdg-open").write_text(f'#!/bin/sh\nprintf "%s\\n" "$*" >> "{self.opened}"\n')
        (opener / "xdg-open").chmod(0o755)
        environment = dict(self.desktop.env, QT_QPA_PLATFORM="xcb",
                           QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                           PATH=f"{opener}:{self.desktop.env['PATH']}", **env)
        self.process = session.processes.start(
            "koravin-modbus", [session.program("programs/koravin-modbus"), "--language", language,
                               "--ports", ports_dir], env=environment)
        self.app = tree.wait_for(self._application, "the tool in the accessibility tree", 30)
        # Nothing cached: the tree is read as it is now, whatever events the reader missed.
        Atspi.Accessible.set_cache_mask(self.app, Atspi.Cache.NONE)
        self.main = self.window(TITLE)

    def opened_by_desktop(self):
        """What the tool asked the desktop to open, one line each."""
        return self.opened.read_text().splitlines() if self.opened.exists() else []

    def _application(self):
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.get_process_id() == self.process.pid:
                return app
        return None

    # Windows --------------------------------------------------------------------------------

    def windows(self):
        return [w for w in tree.children(self.app) if tree.is_showing(w)]

    def window(self, name, role=None, timeout=20, active=True):
        """The shown top-level window of that name (a dialog, a message box), once it has the
        keyboard (unless active is False)."""
        def shown():
            for window in tree.children(self.app):
                if (window.name == name and (role is None or window.getRole() == role)
                        and tree.is_showing(window) and (not active or tree.is_active(window))):
                    return window
            return None
        return tree.wait_for(shown, f"window '{name}'" + (" to be active" if active else ""),
                             timeout)

    def window_gone(self, window, timeout=20):
        def gone():
            try:
                return not tree.is_showing(window)
            except tree._ERRORS:
                return True
        tree.wait_for(gone, f"window '{window.name}' to close", timeout)

    def message_box(self, text, timeout=30):
        """The shown message box whose text contains text."""
        def shown():
            for window in tree.children(self.app):
                if window.getRole() in (pyatspi.ROLE_ALERT, pyatspi.ROLE_DIALOG) and \
                        tree.is_showing(window) and tree.is_active(window) and tree.find(
                            window, predicate=lambda n: text in n.name and n.getRole() in (
                                pyatspi.ROLE_LABEL, pyatspi.ROLE_STATIC)):
                    return window
            return None
        return tree.wait_for(shown, f"a message box saying '{text}'", timeout)

    def control(self, window, role, name, timeout=20):
        """The shown control of that role and name below window, once it is there."""
        return tree.wait_for(lambda: tree.find(window, role, name),
                             f"{role} '{name}' in '{window.name}'", timeout)

    def focus_in(self, window):
        return tree.focused(window)

    def popup_menu(self, timeout=10):
        """The popup menu that has just opened, found through the focus event of its first item:
        press Down after opening it."""
        events = self.session.focus_events
        seen = len(events.gained)

        def opened():
            for source in events.gained[seen:]:
                if source.getRole() == pyatspi.ROLE_MENU_ITEM and \
                        source.parent.getRole() == pyatspi.ROLE_POPUP_MENU:
                    return source.parent
            return None
        self.key("Down")
        return tree.wait_for(opened, "a popup menu to take the focus", timeout)

    def wait_focus(self, window, role, name, timeout=10):
        def there():
            node = tree.focused(window)
            # In a list the focus is on its current cell.
            if node is not None and node.getRole() == pyatspi.ROLE_TABLE_CELL and \
                    role != pyatspi.ROLE_TABLE_CELL:
                node = node.parent
            return node if node is not None and node.getRole() == role and \
                tree.name_matches(node, name) else None
        return tree.wait_for(there, f"the focus on {role} '{name}'", timeout)

    # Input ----------------------------------------------------------------------------------

    def _centre(self, accessible):
        extents = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return extents.x + extents.width // 2, extents.y + extents.height // 2

    def click(self, accessible, button=1, repeat=1):
        x, y = self._centre(accessible)
        # The server takes the move before the click. (--sync would wait for a move that a
        # pointer already in place never makes.)
        self.desktop.xdotool("mousemove", x, y, "click", "--repeat", repeat, "--delay", 60, button)

    def double_click(self, accessible):
        self.click(accessible, repeat=2)

    def right_click(self, accessible):
        self.click(accessible, button=3)

    def key(self, *keys):
        for key in keys:
            self.desktop.xdotool("key", "--clearmodifiers", key)

    def type(self, text):
        self.desktop.xdotool("type", "--delay", 15, "--clearmodifiers", text)

    def replace_text(self, edit, text):
        """Selects what the focused edit holds and types text in its place, unless it holds that
        already; returns once the edit shows it."""
        if tree.text_of(edit) == text:
            return
        self.key("ctrl+a")
        self.type(text)
        tree.wait_for(lambda: tree.text_of(edit) == text, f"'{text}' in '{edit.name}'", 10)

    def tab_to(self, window, role, name, key="Tab", limit=60):
        """Presses Tab (or key) until the focus is on that control, and returns it. Each step
        waits for the focus event the key causes rather than reading the whole tree again."""
        node = tree.focused(window)
        for _ in range(limit):
            if node is not None and node.getRole() == role and tree.name_matches(node, name):
                return node
            node = self.focus_after(key)
        raise AssertionError(f"{key} never reached {role} '{name}' in '{window.name}'")

    def focus_after(self, key, timeout=10, where=None):
        """Presses key and returns the control that the focus moved to (a list, not its cell);
        where, if given, says which focus event is the one that key causes."""
        events = self.session.focus_events
        seen = len(events.gained)
        self.key(key)

        def moved():
            for node in reversed(events.gained[seen:]):
                if node.getRole() == pyatspi.ROLE_TABLE_CELL:
                    node = node.parent
                if where is None or where(node):
                    return node
            return None
        return tree.wait_for(moved, f"{key} to move the focus", timeout)

    def menu_bar(self):
        """Alt, which puts the focus on the first menu of the window's menu bar, pressed again
        as a person would when the focus did not stay there: Qt's menu bar at times leaves
        its keyboard mode at once when Alt's press and release come as quickly as xdotool
        sends them, and a window that has just been activated may swallow the press."""
        def on_menu_bar(node):
            return node.getRole() == pyatspi.ROLE_MENU_ITEM and \
                node.parent.getRole() == pyatspi.ROLE_MENU_BAR
        for _ in range(3):
            try:
                node = self.focus_after("alt", where=on_menu_bar)
            except AssertionError:
                continue
            # Asked of the program now: the focus may have left again meanwhile.
            if tree.is_focused(node):
                return node
        raise AssertionError("Alt never left the focus on the menu bar")

    def stop(self):
        return self.session.processes.stop(self.process)
