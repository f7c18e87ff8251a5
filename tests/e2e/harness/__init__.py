"""Runs the real program in a display of its own and drives it as a person does: through the
accessibility tree (what screen readers and GUI test robots read) and with real mouse and key
input."""
