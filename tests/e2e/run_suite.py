#!/usr/bin/python3
"""The end-to-end suite: runs koravin-modbus in a display of its own (Xvfb with a window manager,
a session bus and the accessibility bus) against koravin-sim on pseudo-terminals, and drives it
through the accessibility tree with real mouse and key input (xdotool). Screenshots of every
step and the accessibility tree of every window go to the artefacts folder.

  run_suite.py --build-dir BUILD [--artifacts DIR] [-k PATTERN] [-v]
"""

import argparse
import shutil
import sys
import time
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
NEEDED = ("Xvfb", "openbox", "dbus-daemon", "dbus-send", "xdotool", "import", "setpriv")


class TimedResult(unittest.TextTestResult):
    """Says how long each test took."""

    def startTest(self, test):
        self._started = time.monotonic()
        super().startTest(test)

    def stopTest(self, test):
        super().stopTest(test)
        self.stream.write(f"  {time.monotonic() - self._started:5.1f} s  {test.id()}\n")
        self.stream.flush()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build-dir", required=True, type=Path)
    parser.add_argument("--artifacts", type=Path, help="default: BUILD/e2e")
    parser.add_argument("-k", dest="patterns", action="append", default=[],
                        help="only the tests whose name holds this text")
    parser.add_argument("-v", "--verbose", action="store_true")
    args = parser.parse_args()

    missing = [program for program in NEEDED if shutil.which(program) is None]
    if missing:
        sys.exit(f"missing programs: {', '.join(missing)} (scripts/setup installs them)")
    sys.path.insert(0, str(HERE))
    from harness import case
    from harness.session import Session

    artifacts = args.artifacts or args.build_dir / "e2e"
    started = time.monotonic()
    with Session(args.build_dir.resolve(), HERE.parents[1], artifacts.resolve()) as session:
        case.session = session
        loader = unittest.TestLoader()
        loader.testNamePatterns = [f"*{pattern}*" for pattern in args.patterns] or None
        suite = loader.discover(str(HERE), pattern="test_*.py", top_level_dir=str(HERE))
        result = unittest.TextTestRunner(verbosity=2 if args.verbose else 1, stream=sys.stdout,
                                         resultclass=TimedResult).run(suite)
    print(f"end-to-end suite: {result.testsRun} tests in {time.monotonic() - started:.0f} s; "
          f"screenshots and accessibility trees in {artifacts}")
    sys.exit(0 if result.wasSuccessful() and result.testsRun > 0 else 1)


if __name__ == "__main__":
    main()
