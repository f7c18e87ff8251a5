"""Reading the accessibility tree: finding objects, waiting for them, and printing a window's
tree with every interactive control that has no name marked."""

import re
import time

import pyatspi
from gi.repository import GLib

# Roles a person operates or that carry information of their own; each needs a name.
INTERACTIVE_ROLES = {
    pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_CHECK_BOX,
    pyatspi.ROLE_RADIO_BUTTON, pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_TEXT,
    pyatspi.ROLE_PASSWORD_TEXT, pyatspi.ROLE_SPIN_BUTTON, pyatspi.ROLE_SLIDER,
    pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_TREE, pyatspi.ROLE_LIST,
    pyatspi.ROLE_LIST_BOX, pyatspi.ROLE_PROGRESS_BAR, pyatspi.ROLE_MENU_ITEM,
    pyatspi.ROLE_CHECK_MENU_ITEM, pyatspi.ROLE_RADIO_MENU_ITEM, pyatspi.ROLE_MENU,
    pyatspi.ROLE_PAGE_TAB, pyatspi.ROLE_LINK, pyatspi.ROLE_IMAGE, pyatspi.ROLE_SCROLL_BAR,
}
# Containers whose cells are listed by count only.
_CELL_CONTAINERS = {pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_LIST,
                    pyatspi.ROLE_LIST_BOX, pyatspi.ROLE_TREE}

_ERRORS = (GLib.GError, RuntimeError, LookupError)


class FocusEvents:
    """Every object that gained the keyboard focus, as the accessibility bus announced it. A popup
    menu is found this way only: it is no child of any window in the tree."""

    def __init__(self):
        self.gained = []
        pyatspi.Registry.registerEventListener(self._on_focus, "object:state-changed:focused")

    def _on_focus(self, event):
        if event.detail1:
            self.gained.append(event.source)


def pump():
    """Hands the events that arrived to their listeners."""
    context = GLib.MainContext.default()
    while context.iteration(False):
        pass


def wait_for(condition, what, timeout=20.0, interval=0.05):
    """condition's first true result, polled until timeout seconds have passed. A program that is
    busy or an object that went away meanwhile counts as not yet."""
    deadline = time.monotonic() + timeout
    error = None
    while True:
        pump()
        try:
            result = condition()
            if result:
                return result
        except _ERRORS as failure:
            error = failure
        if time.monotonic() > deadline:
            raise AssertionError(f"waited {timeout} s in vain for {what}"
                                 + (f" (last error: {error})" if error else ""))
        time.sleep(interval)


def states(accessible):
    return accessible.getState()


def is_showing(accessible):
    state = accessible.getState()
    return state.contains(pyatspi.STATE_SHOWING) and state.contains(pyatspi.STATE_VISIBLE)


def is_active(accessible):
    return accessible.getState().contains(pyatspi.STATE_ACTIVE)


def is_focused(accessible):
    return accessible.getState().contains(pyatspi.STATE_FOCUSED)


def is_enabled(accessible):
    return accessible.getState().contains(pyatspi.STATE_ENABLED)


def is_checked(accessible):
    return accessible.getState().contains(pyatspi.STATE_CHECKED)


def children(accessible):
    """The children there are: one that went away meanwhile is left out."""
    found = (accessible.getChildAtIndex(i) for i in range(accessible.childCount))
    return [child for child in found if child is not None]


def name_matches(accessible, name):
    """name: None for any, a text for exactly that, a compiled pattern for a full match."""
    if name is None:
        return True
    if isinstance(name, re.Pattern):
        return name.fullmatch(accessible.name) is not None
    return accessible.name == name


def find_all(root, role=None, name=None, predicate=None, showing=True, cells=False):
    """Every object below root (root included) of that role and name, in tree order. Cells of
    tables and lists are looked at only with cells=True: a register list holds thousands."""
    found = []
    stack = [root]
    while stack:
        node = stack.pop()
        if node is None:
            continue
        try:
            node_role = node.getRole()
            if showing and node is not root and not is_showing(node):
                continue
            if ((role is None or node_role == role) and name_matches(node, name)
                    and (predicate is None or predicate(node))):
                found.append(node)
            if node_role in _CELL_CONTAINERS and not cells and node is not root:
                continue
            stack.extend(reversed(children(node)))
        except _ERRORS:
            continue
    return found


def find(root, role=None, name=None, predicate=None, showing=True, cells=False):
    matches = find_all(root, role, name, predicate, showing, cells)
    return matches[0] if matches else None


def focused(root):
    """The object that has the keyboard focus below root: the deepest focused one. A list's
    current cell says it is focused also while the list is not, so cells count only in a focused
    list."""
    found = None
    stack = [root]
    while stack:
        node = stack.pop()
        try:
            if node is not root and not is_showing(node):
                continue
            focused_here = is_focused(node)
            if focused_here:
                found = node
            if node.getRole() in _CELL_CONTAINERS and not focused_here:
                continue
            stack.extend(children(node))
        except _ERRORS:
            continue
    return found


def labelled_by(accessible):
    names = []
    for relation in accessible.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            names += [relation.getTarget(i).name for i in range(relation.getNTargets())]
    return names


def is_interactive(accessible):
    """A control a person operates, or one of no other kind that takes the keyboard focus itself
    (a plot, say; a container that takes it passes it on to a child)."""
    role = accessible.getRole()
    return role in INTERACTIVE_ROLES or (
        role != pyatspi.ROLE_TABLE_CELL and accessible.childCount == 0
        and accessible.getState().contains(pyatspi.STATE_FOCUSABLE))


def is_unnamed(accessible):
    if not is_interactive(accessible) or accessible.name.strip():
        return False
    # The open list of a combo box is part of it: the combo box is named, and its items are.
    parent = accessible.parent
    return not (accessible.getRole() == pyatspi.ROLE_LIST and parent is not None
                and parent.getRole() == pyatspi.ROLE_COMBO_BOX)


def table_size(accessible):
    table = accessible.queryTable()
    return table.nRows, table.nColumns


def cell_text(table_accessible, row, column):
    cell = table_accessible.queryTable().getAccessibleAt(row, column)
    return cell.name if cell else None


def text_of(accessible):
    text = accessible.queryText()
    return text.getText(0, text.characterCount)


def dump(window):
    """The tree below window as lines, and the paths of the shown interactive controls that have
    no name. Table and list cells are summarised; hidden objects are left out."""
    lines, unnamed = [], []

    def visit(node, depth, path):
        role = node.getRoleName()
        flags = []
        state = node.getState()
        if node.getRole() == pyatspi.ROLE_TEXT and not state.contains(pyatspi.STATE_EDITABLE):
            flags.append("read-only")
        for flag, label in ((pyatspi.STATE_FOCUSED, "focused"), (pyatspi.STATE_CHECKED, "checked")):
            if state.contains(flag):
                flags.append(label)
        if not state.contains(pyatspi.STATE_ENABLED):
            flags.append("disabled")
        labels = labelled_by(node)
        line = f"{'  ' * depth}{role} \"{node.name}\""
        if node.description:
            line += f" ({node.description})"
        if labels:
            line += f" labelled by {labels}"
        if flags:
            line += " [" + ", ".join(flags) + "]"
        here = f"{path} > {role} \"{node.name}\""
        if is_unnamed(node):
            line += "   <-- NO NAME"
            unnamed.append(here)
        if node.getRole() in (pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE):
            rows, columns = table_size(node)
            table = node.queryTable()
            headings = [table.getColumnDescription(c) for c in range(columns)]
            line += f" {rows} rows x {columns} columns: {headings}"
            lines.append(line)
            return
        if node.getRole() in (pyatspi.ROLE_LIST, pyatspi.ROLE_LIST_BOX):
            items = [child.name for child in children(node)]
            lines.append(f"{line} items {items}")
            return
        lines.append(line)
        for child in children(node):
            try:
                if is_showing(child):
                    visit(child, depth + 1, here)
            except _ERRORS:
                continue

    visit(window, 0, "")
    return lines, unnamed
