"""Starting and ending the processes of a run. Every process started here is ended when the run
ends, also when it fails or is interrupted, and so is whatever it started in turn."""

import ctypes
import os
import signal
import subprocess
import time
from pathlib import Path

_PR_SET_CHILD_SUBREAPER = 36
_libc = ctypes.CDLL(None, use_errno=True)


def become_subreaper():
    """Orphans of our children (a daemon that detaches, a tool started detached) are handed to
    this process instead of init, so that the end of the run still finds them."""
    _libc.prctl(_PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)


def _parents():
    parents = {}
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / "stat").read_text()
        except OSError:
            continue
        # The command name in parentheses may hold blanks; the parent follows the state.
        fields = stat[stat.rindex(")") + 2:].split()
        parents[int(entry.name)] = int(fields[1])
    return parents


def descendants(pid):
    parents = _parents()
    found, frontier = [], [pid]
    while frontier:
        parent = frontier.pop()
        children = [child for child, p in parents.items() if p == parent]
        found.extend(children)
        frontier.extend(children)
    return found


def _signal_group(process, sig):
    try:
        os.killpg(process.pid, sig)
    except ProcessLookupError:
        pass


def _urgent_prefix():
    """Real-time scheduling where this process may set it (root, as in CI), else a raised
    priority where allowed (nice warns in the log and runs the program as it is where not)."""
    try:
        if subprocess.run(["chrt", "--fifo", "10", "true"], capture_output=True,
                          timeout=10).returncode == 0:
            return ("chrt", "--fifo", "10")
    except (OSError, subprocess.TimeoutExpired):
        pass
    return ("nice", "-n", "-10")


URGENT = _urgent_prefix()


class Processes:
    """The processes of one run, each in a process group of its own, its output in a log file."""

    def __init__(self, log_dir):
        self.log_dir = Path(log_dir)
        self.log_dir.mkdir(parents=True, exist_ok=True)
        self._started = []

    def start(self, name, args, env=None, stdout=None, pass_fds=(), urgent=False):
        """urgent: the process is served before the others of the machine as far as this one
        may ask for it (see URGENT)."""
        log = open(self.log_dir / f"{name}.log", "ab")
        # setpriv ends the process when this one dies, even by SIGKILL.
        process = subprocess.Popen(
            ["setpriv", "--pdeathsig", "KILL", "--", *(URGENT if urgent else ()),
             *map(str, args)],
            env=env, stdin=subprocess.DEVNULL, stdout=log if stdout is None else stdout,
            stderr=log, pass_fds=pass_fds, start_new_session=True)
        log.close()
        process.name = name
        self._started.append(process)
        return process

    def stop(self, process, timeout=5.0):
        """SIGTERM to the process's group, SIGKILL after the timeout; returns the exit status."""
        if process.poll() is None:
            _signal_group(process, signal.SIGTERM)
            try:
                process.wait(timeout)
            except subprocess.TimeoutExpired:
                _signal_group(process, signal.SIGKILL)
                process.wait()
        # What the process left behind in its group goes too.
        _signal_group(process, signal.SIGKILL)
        if process in self._started:
            self._started.remove(process)
        return process.returncode

    def stop_all(self):
        for process in reversed(list(self._started)):
            self.stop(process)
        # Whatever was started by our children and outlived them.
        for sig, grace in ((signal.SIGTERM, 2.0), (signal.SIGKILL, 2.0)):
            left = descendants(os.getpid())
            if not left:
                return
            for pid in left:
                try:
                    os.kill(pid, sig)
                except ProcessLookupError:
                    pass
            deadline = time.monotonic() + grace
            while time.monotonic() < deadline and self._reap_any():
                pass

    @staticmethod
    def _reap_any():
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return False
        if pid == 0:
            time.sleep(0.02)
        return True
