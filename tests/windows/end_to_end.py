#!/usr/bin/env python3
"""The Windows build under Wine, end to end, on koravin-sim's pseudo-terminal as Wine's COM5.

koravin-cli.exe scans the bus and is refused a port that is not there; koravin-modbus.exe, from
the zip unpacked into a folder of its own and with the real windows platform, scans the bus at
start (--scan COM5@9600,even,1,1-8 --report FILE), lists devices 1 and 7, opens device 1's
register window with the keyboard and reads it. Checked by the program's report, by what the
simulator received, and by screenshots of the virtual display (1366x768).

Run by scripts/test-windows inside xvfb-run, with WINEPREFIX, WINEPATH and
KORAVIN_WINDOWS_BUILD_DIR set. Screenshots and logs go to <build>/e2e-windows/.
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile
from pathlib import Path

TOP = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("KORAVIN_WINDOWS_BUILD_DIR", TOP / "build-windows"))
SIM = Path(os.environ.get("KORAVIN_SIM", TOP / "build" / "tools" / "sim" / "koravin-sim"))
OUT = BUILD / "e2e-windows"
WINE = shutil.which("wine") or "wine"


class Failure(Exception):
    pass


def wait_for(condition, what, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        result = condition()
        if result:
            return result
        time.sleep(0.2)
    raise Failure(f"timed out waiting for {what}")


def screenshot(name):
    path = OUT / f"{name}.png"
    subprocess.run(["import", "-window", "root", str(path)], check=True)
    print(f"  screenshot {path}")


def key(*keys):
    for k in keys:
        subprocess.run(["xdotool", "key", "--clearmodifiers", k], check=True)
        time.sleep(0.3)


def requests_to(log, slave, function):
    """The requests the simulator received for that slave and function, in order."""
    pattern = re.compile(rf"< {slave:02X} {function:02X} ")
    return [line for line in log.read_text().splitlines() if pattern.search(line)]


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    prefix = Path(os.environ["WINEPREFIX"])
    work = Path(tempfile.mkdtemp(prefix="koravin-windows-"))
    processes = []
    try:
        # The zip, unpacked into a folder that has nothing else: it must run from there.
        with zipfile.ZipFile(BUILD / "koravin-windows.zip") as archive:
            archive.extractall(work)
        programs = work / "koravin-windows"

        ports = work / "ports"
        sim_log = OUT / "sim.log"
        sim = subprocess.Popen(
            [str(SIM), "-v", "--ports-dir", str(ports), "--device", "COM5:1@9600,even,1",
             "--device", "COM5:7@9600,even,1", "--device", "COM5:12@19200,none,1"],
            stdout=subprocess.PIPE, stderr=open(sim_log, "w"), text=True)
        processes.append(sim)
        if sim.stdout.readline().strip() != "ready":
            raise Failure("koravin-sim did not start")
        com5 = prefix / "dosdevices" / "com5"
        if com5.is_symlink() or com5.exists():
            com5.unlink()
        com5.symlink_to(os.readlink(ports / "COM5"))

        print("koravin-cli.exe scan of COM5")
        scan = subprocess.run(
            [WINE, str(programs / "koravin-cli.exe"), "scan", "--port", "COM5", "--baud", "9600",
             "--parity", "even", "--stop", "1", "--from", "1", "--to", "10"],
            capture_output=True, text=True, timeout=120)
        found = sorted(json.loads(line)["slave"] for line in scan.stdout.splitlines() if line)
        if scan.returncode != 0 or found != [1, 7]:
            raise Failure(f"koravin-cli scan: status {scan.returncode}, found {found}\n"
                          f"{scan.stderr}")
        missing = subprocess.run(
            [WINE, str(programs / "koravin-cli.exe"), "scan", "--port", "COM9", "--baud", "9600",
             "--parity", "even", "--stop", "1", "--from", "1", "--to", "2"],
            capture_output=True, text=True, timeout=120)
        if missing.returncode != 3:
            raise Failure(f"a missing COM9: status {missing.returncode}, not 3\n{missing.stderr}")

        print("koravin-modbus.exe --scan COM5@9600,even,1,1-8")
        wm = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        processes.append(wm)
        report = work / "found.txt"
        tool = subprocess.Popen(
            [WINE, str(programs / "koravin-modbus.exe"), "-platform", "windows", "--language",
             "de", "--scan", "COM5@9600,even,1,1-8", "--report", str(report)],
            stdout=open(OUT / "tool.log", "w"), stderr=subprocess.STDOUT)
        processes.append(tool)
        wait_for(report.exists, "the scan's report", 180)
        time.sleep(1)
        lines = report.read_text().splitlines()
        if lines != ["7 COM5 9600 even 1", "1 COM5 9600 even 1"]:
            raise Failure(f"the scan's report: {lines}")
        screenshot("1-scanned")

        # The focus is back on the scan button: Tab, Tab to the list (at its first row, 7),
        # Down to device 1, Space opens its register window.
        identifications = len(requests_to(sim_log, 1, 0x2B))
        key("Tab", "Tab", "Down", "space")
        wait_for(lambda: len(requests_to(sim_log, 1, 0x2B)) >= identifications + 3,
                 "the register window's opening on device 1", 60)
        time.sleep(2)
        screenshot("2-register-window")
        # Tab goes through the controls to Start (the eleventh); Enter reads once.
        readings = len(requests_to(sim_log, 1, 0x03))
        key(*["Tab"] * 11, "Return")
        wait_for(lambda: len(requests_to(sim_log, 1, 0x03)) > readings,
                 "a reading of device 1", 30)
        time.sleep(2)
        screenshot("3-read")
        print("passed: 1 and 7 found by koravin-cli.exe and koravin-modbus.exe, "
              "device 1 opened and read")
        return 0
    except Failure as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        try:
            screenshot("failure")
        except subprocess.CalledProcessError:
            pass
        return 1
    finally:
        for process in reversed(processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
