#!/usr/bin/env python3
"""The Windows build's bus timing under Wine against the native Linux build, on the same
simulated bus (koravin-sim on a pseudo-terminal, Wine's COM5).

1. The simple scan of 248 addresses at 9600 baud, even parity, one stop bit: koravin-cli scan
   natively and koravin-cli.exe scan under Wine; each scan's time runs from its first probe to
   its last as the simulator stamps them (so neither program's start counts). Prints both and
   the ratio Wine / native (the target is at most 1.01), median of --runs.
2. The cyclic reading at 100 ms under Wine: koravin-cli.exe read --interval 100; the mean period
   between the simulator's stamps of the requests (the target is 100 ms within 0.1 %).

  bench/windows/bench_scan_under_wine.py [--runs N] [--samples N]
Needs scripts/build (koravin-cli, koravin-sim) and scripts/build-windows; WINEPREFIX as
scripts/test-windows sets it (default build-windows/wine-prefix).
"""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

TOP = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("KORAVIN_WINDOWS_BUILD_DIR", TOP / "build-windows"))
SIM = TOP / "build" / "tools" / "sim" / "koravin-sim"
NATIVE = TOP / "build" / "programs" / "koravin-cli"
WINDOWS = BUILD / "tree" / "programs" / "koravin-cli.exe"
STAMP = re.compile(r"^\s*(\d+\.\d+) COM5 < (.*)$")


def wine_environment():
    environment = dict(os.environ)
    environment.setdefault("WINEPREFIX", str(BUILD / "wine-prefix"))
    environment.setdefault("WINEDEBUG", "-all")
    environment.setdefault("WINEDLLOVERRIDES", "mscoree,mshtml=")
    qt = os.environ.get("KORAVIN_QT_WINDOWS", str(BUILD / "qt6-mingw"))
    version = subprocess.run(["x86_64-w64-mingw32-g++-posix", "-dumpversion"], capture_output=True,
                             text=True, check=True).stdout.split(".")[0]
    environment.setdefault("WINEPATH", f"{qt}/bin;/usr/lib/gcc/x86_64-w64-mingw32/{version}-posix;"
                                       "/usr/x86_64-w64-mingw32/lib")
    return environment


def requests(log, start):
    """(time, frame) of every request the simulator logged from line `start` on."""
    lines = log.read_text().splitlines()[start:]
    return [(float(m.group(1)), m.group(2)) for m in map(STAMP.match, lines) if m]


def lines_in(log):
    return len(log.read_text().splitlines())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--samples", type=int, default=300)
    args = parser.parse_args()
    environment = wine_environment()
    work = Path(tempfile.mkdtemp(prefix="bench-wine-"))
    log = work / "sim.log"
    sim = subprocess.Popen([str(SIM), "-v", "--realtime", "--ports-dir", str(work / "ports"),
                            "--device", "COM5:1@9600,even,1", "--device", "COM5:7@9600,even,1"],
                           stdout=subprocess.PIPE, stderr=open(log, "w"), text=True)
    try:
        if sim.stdout.readline().strip() != "ready":
            sys.exit("koravin-sim did not start")
        com5 = Path(environment["WINEPREFIX"]) / "dosdevices" / "com5"
        if com5.is_symlink() or com5.exists():
            com5.unlink()
        com5.symlink_to(os.readlink(work / "ports" / "COM5"))
        subprocess.run(["wineserver", "-p"], env=environment, check=True)
        scan = ["scan", "--port", "COM5", "--baud", "9600", "--parity", "even", "--stop", "1"]

        def span(command, env=None):
            start = lines_in(log)
            subprocess.run(command, env=env, check=True, capture_output=True)
            stamps = [t for t, _ in requests(log, start)]
            if len(stamps) != 248:
                sys.exit(f"{len(stamps)} probes logged, not 248")
            return stamps[-1] - stamps[0]

        native, wine = [], []
        for run in range(args.runs):
            native.append(span([str(NATIVE), *scan]))
            wine.append(span(["wine", str(WINDOWS), *scan], environment))
            print(f"run {run + 1}: native {native[-1]:.3f} s, Wine {wine[-1]:.3f} s, "
                  f"ratio {wine[-1] / native[-1]:.4f}", flush=True)
        ratios = [w / n for w, n in zip(wine, native)]
        print(f"scan of 248 addresses at 9600: native {statistics.median(native):.3f} s, Wine "
              f"{statistics.median(wine):.3f} s, ratio {statistics.median(ratios):.4f} "
              f"(median of {args.runs}; target <= 1.01)")

        start = lines_in(log)
        subprocess.run(["wine", str(WINDOWS), "read", "--port", "COM5", "--baud", "9600",
                        "--parity", "even", "--stop", "1", "--slave", "1", "--interval", "100",
                        "--samples", str(args.samples)], env=environment, check=True,
                       capture_output=True)
        stamps = [t for t, frame in requests(log, start) if frame.startswith("01 03")]
        periods = [b - a for a, b in zip(stamps, stamps[1:])]
        mean = (stamps[-1] - stamps[0]) / len(periods) * 1000
        print(f"cyclic reading at 100 ms under Wine: {len(stamps)} readings, mean period "
              f"{mean:.3f} ms ({(mean - 100) / 100 * 100:+.3f} %; target within 0.1 %), "
              f"longest {max(periods) * 1000:.1f} ms, shortest {min(periods) * 1000:.1f} ms")
    finally:
        sim.terminate()
        sim.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
