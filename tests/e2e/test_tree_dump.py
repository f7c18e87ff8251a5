"""The check for controls without a name, on a small tree of stand-ins: it flags what a person
operates or what takes the focus, shown and without a name, and nothing else."""

import unittest

import pyatspi
from gi.repository import Atspi

from harness import tree

SHOWN = {pyatspi.STATE_SHOWING, pyatspi.STATE_VISIBLE, pyatspi.STATE_ENABLED}


class Node:
    """An accessible object as pyatspi gives it, as far as the dump reads it."""

    class States(set):
        contains = set.__contains__

    def __init__(self, role, name="", children=(), states=SHOWN):
        self.role, self.name, self.description = role, name, ""
        self.children = list(children)
        self.parent = None
        self.states = Node.States(states)
        for child in self.children:
            child.parent = self

    def getRole(self):
        return self.role

    def getRoleName(self):
        return Atspi.role_get_name(self.role)

    def getState(self):
        return self.states

    def getRelationSet(self):
        return []

    @property
    def childCount(self):
        return len(self.children)

    def getChildAtIndex(self, index):
        return self.children[index]


class UnnamedControlsTest(unittest.TestCase):
    def test_flags_shown_unnamed_controls_only(self):
        window = Node(pyatspi.ROLE_DIALOG, "window", [
            Node(pyatspi.ROLE_FILLER, children=[
                Node(pyatspi.ROLE_TEXT, states=SHOWN | {pyatspi.STATE_EDITABLE}),
                Node(pyatspi.ROLE_IMAGE, " "),
                Node(pyatspi.ROLE_PUSH_BUTTON, "OK"),
                Node(pyatspi.ROLE_LABEL),
                # A combo box's open list goes by the combo box's name.
                Node(pyatspi.ROLE_COMBO_BOX, "9600", [Node(pyatspi.ROLE_LIST)]),
                # Of no operated kind, but it takes the focus itself.
                Node(pyatspi.ROLE_PANEL, states=SHOWN | {pyatspi.STATE_FOCUSABLE}),
                Node(pyatspi.ROLE_CHECK_BOX, states=SHOWN - {pyatspi.STATE_ENABLED}),
            ]),
            Node(pyatspi.ROLE_PUSH_BUTTON, states=SHOWN - {pyatspi.STATE_SHOWING}),
        ])
        lines, unnamed = tree.dump(window)
        self.assertEqual([path.rsplit(" > ", 1)[1] for path in unnamed],
                         ['text ""', 'image " "', 'panel ""', 'check box ""'])
        self.assertEqual([line for line in lines if "NO NAME" in line], [
            '    text ""   <-- NO NAME', '    image " "   <-- NO NAME',
            '    panel ""   <-- NO NAME', '    check box "" [disabled]   <-- NO NAME'])
        self.assertNotIn('push button ""', "\n".join(lines))
