"""The base of every end-to-end test: a simulated bus and the tool, started fresh for each test
and ended after it; screenshots of the steps; the accessibility tree of every window checked for
controls without a name."""

import re
import unittest

import pyatspi

from . import tree

# Set by the runner before the tests run.
session = None


class ToolTestCase(unittest.TestCase):
    language = "de"
    # koravin-sim's devices; none gives its demo bus.
    devices = ("COM3:1@9600,even,1", "COM3:7@9600,even,1,factor=5")

    def setUp(self):
        self.session = session
        self.ports = session.folder("ports")
        self.simulator = session.start_simulator(self.ports, *self.devices)
        self.tool = session.start_tool(self.language, self.ports, self.tool_environment())
        self.addCleanup(self._finish)

    def tool_environment(self):
        return {}

    def _failed(self):
        result = self._outcome.result
        return any(test is self for test, _ in result.failures + result.errors)

    def _finish(self):
        if self._failed():
            self.step("failed")
            try:
                for window in self.tool.windows():
                    self._write_tree(window, "failed")
            except Exception:  # the tree of a tool that crashed cannot be read
                pass
        self.tool.stop()
        session.processes.stop(self.simulator)

    # Steps ----------------------------------------------------------------------------------

    def step(self, name):
        """A screenshot of the whole screen, kept as a test artefact."""
        return session.screenshot(f"{self._testMethodName.removeprefix('test_')}-{name}")

    def _write_tree(self, window, label):
        lines, unnamed = tree.dump(window)
        folder = session.artifacts / "trees"
        folder.mkdir(exist_ok=True)
        name = re.sub(r"[^A-Za-z0-9_.-]+", "-", f"{label}-{window.name}").strip("-")
        (folder / f"{name}.txt").write_text("\n".join(lines) + "\n")
        return lines, unnamed

    def assertAllNamed(self, window, label=None):
        """The window's accessibility tree, kept as an artefact, has no interactive control
        without a name."""
        lines, unnamed = self._write_tree(window, label or self.language)
        self.assertEqual(unnamed, [], "controls without a name:\n" + "\n".join(lines))
        return lines

    # Reading the tool -----------------------------------------------------------------------

    def button(self, window, name):
        return self.tool.control(window, pyatspi.ROLE_PUSH_BUTTON, name)

    def rows(self, table):
        return tree.table_size(table)[0]

    def wait_rows(self, table, count, timeout=30):
        return tree.wait_for(lambda: self.rows(table) >= count,
                             f"{count} rows in '{table.name}'", timeout)

    def assertFocus(self, window, role, name):
        self.tool.wait_focus(window, role, name)
