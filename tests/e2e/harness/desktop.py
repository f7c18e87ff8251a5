"""A display of its own (Xvfb), a session bus and the accessibility bus, as a desktop session
has them, and the means to look at the screen."""

import os
import select
import subprocess
import time
from pathlib import Path

AT_SPI_BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"


def read_line(fd, timeout, what, expected=None):
    """The first line written to fd (or the first that equals expected), waiting at most timeout
    seconds for it."""
    data = b""
    deadline = time.monotonic() + timeout
    while True:
        while b"\n" in data:
            line, data = data.split(b"\n", 1)
            text = line.decode(errors="replace").strip()
            if expected is None or text == expected:
                return text
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            raise RuntimeError(f"no answer from {what} within {timeout} s")
        chunk = os.read(fd, 4096)
        if not chunk:
            raise RuntimeError(f"{what} ended before it answered")
        data += chunk


def wait_until(condition, timeout, what, interval=0.05):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise RuntimeError(f"{what} not there within {timeout} s")
        time.sleep(interval)


class Desktop:
    def __init__(self, processes, work_dir, width=1366, height=768):
        self.processes = processes
        self.width, self.height = width, height
        self.work_dir = Path(work_dir)
        self.env = None

    def start(self):
        env = {key: value for key, value in os.environ.items()
               # No desktop's platform theme: Qt's own file dialogs, the same on every machine.
               if key not in ("XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "QT_QPA_PLATFORMTHEME",
                              "QT_STYLE_OVERRIDE", "GNOME_DESKTOP_SESSION_ID", "KDE_FULL_SESSION",
                              "WAYLAND_DISPLAY", "SESSION_MANAGER")}
        home = self.work_dir / "home"
        runtime = self.work_dir / "runtime"
        for folder in (home, runtime):
            folder.mkdir(parents=True, exist_ok=True)
        runtime.chmod(0o700)
        env.update(HOME=str(home), XDG_CONFIG_HOME=str(home / ".config"),
                   XDG_DATA_HOME=str(home / ".local/share"), XDG_CACHE_HOME=str(home / ".cache"),
                   XDG_RUNTIME_DIR=str(runtime), LANG="C.UTF-8", LC_ALL="C.UTF-8")

        # Xvfb picks a free display and writes its number once it takes clients.
        read_end, write_end = os.pipe()
        self.processes.start("xvfb", ["Xvfb", "-displayfd", write_end, "-screen", "0",
                                      f"{self.width}x{self.height}x24", "-nolisten", "tcp",
                                      "-noreset"], env=env, pass_fds=(write_end,))
        os.close(write_end)
        env["DISPLAY"] = ":" + read_line(read_end, 30, "Xvfb")
        os.close(read_end)

        # A window manager, as a person has one: it gives the focus back to the window below a
        # dialog that closes, and frames the windows. Its start-up command says it is up.
        started = self.work_dir / "window-manager-started"
        self.processes.start("openbox", ["openbox", "--sm-disable", "--startup",
                                         f"touch {started}"], env=env)
        wait_until(started.exists, 30, "the window manager")

        read_end, write_end = os.pipe()
        self.processes.start("dbus-session", ["dbus-daemon", "--session", "--nofork",
                                              "--nopidfile", f"--print-address={write_end}"],
                             env=env, pass_fds=(write_end,))
        os.close(write_end)
        env["DBUS_SESSION_BUS_ADDRESS"] = read_line(read_end, 30, "dbus-daemon")
        os.close(read_end)

        self.processes.start("at-spi-bus-launcher", [AT_SPI_BUS_LAUNCHER, "--launch-immediately"],
                             env=env)
        self.env = env
        # Asked without activating it: the launcher we started is the one to answer.
        wait_until(lambda: b"boolean true" in self._bus_call(
            "--dest=org.freedesktop.DBus", "/", "org.freedesktop.DBus.NameHasOwner",
            "string:org.a11y.Bus"), 30, "the accessibility bus launcher")
        if b"unix:" not in self._bus_call("--dest=org.a11y.Bus", "/org/a11y/bus",
                                          "org.a11y.Bus.GetAddress"):
            raise RuntimeError("the accessibility bus has no address")
        # Applications and this process find the buses through the environment.
        os.environ.update({key: env[key] for key in (
            "DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR")})
        for key in ("XDG_CURRENT_DESKTOP", "WAYLAND_DISPLAY"):
            os.environ.pop(key, None)

    def _bus_call(self, *args):
        result = subprocess.run(["dbus-send", "--session", "--print-reply", *args],
                                env=self.env, capture_output=True, timeout=30)
        return result.stdout if result.returncode == 0 else b""

    def screenshot(self, path):
        subprocess.run(["import", "-window", "root", str(path)], env=self.env, check=True,
                       capture_output=True, timeout=30)

    def xdotool(self, *args):
        subprocess.run(["xdotool", *map(str, args)], env=self.env, check=True, timeout=30)
