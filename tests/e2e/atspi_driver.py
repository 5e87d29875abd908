"""Drives the real application through its accessibility tree, as assistive tools do."""
import os
import subprocess
import time

import pyatspi


class Timeout(AssertionError):
    pass


def wait_for(condition, what, timeout=30.0):
    end = time.time() + timeout
    while time.time() < end:
        try:
            value = condition()
        except Exception:  # the tree changes under us while windows open and close
            value = None
        if value:
            return value
        time.sleep(0.1)
    raise Timeout("timed out waiting for " + what)


def children(node):
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield child


def find(node, pred):
    if pred(node):
        return node
    for child in children(node):
        hit = find(child, pred)
        if hit is not None:
            return hit
    return None


def plain(name):
    """A control's name without its keyboard accelerator's marker."""
    return (name or "").replace("&", "")


def by(role, name=None):
    return lambda n: n.getRoleName() == role and (name is None or plain(n.name) == name)


class App:
    def __init__(self, binary, args=(), env=None, cwd=None):
        environment = dict(os.environ)
        environment.update({"QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1", "QT_QPA_PLATFORM": "xcb"})
        environment.update(env or {})
        self.process = subprocess.Popen([binary, *args], env=environment, cwd=cwd)
        self.root = wait_for(self._find_root, "the application in the accessibility tree")

    def _find_root(self):
        desktop = pyatspi.Registry.getDesktop(0)
        for app in children(desktop):
            try:
                if app.get_process_id() == self.process.pid:
                    return app
            except Exception:
                continue
        return None

    def find(self, role, name=None, timeout=30.0):
        return wait_for(lambda: find(self.root, by(role, name)), f"{role} '{name}'", timeout)

    def dialog(self, title, timeout=30.0):
        """A dialog with this title, or this title followed by what it is about
        ("Output Options — clip.mp4 (1 of 2)")."""
        return wait_for(lambda: find(self.root, lambda n: n.getRoleName() == "dialog" and (
            n.name == title or (n.name or "").startswith(title + " — "))),
            f"dialog '{title}'", timeout)

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()


def press(node):
    node.queryAction().doAction(0)


def press_opening_modal(node):
    """Presses a control whose action runs a modal dialog: the application answers only when
    that dialog closes, so the call is not waited for."""
    from gi.repository import Atspi
    Atspi.set_timeout(800, -1)
    try:
        node.queryAction().doAction(0)
    except Exception:
        pass  # no reply while the dialog is open
    finally:
        Atspi.set_timeout(-1, -1)


def set_text(node, text):
    node.queryEditableText().setTextContents(text)


def sensitive(node):
    return node.getState().contains(pyatspi.STATE_SENSITIVE)


def showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


def checked(node):
    return node.getState().contains(pyatspi.STATE_CHECKED)


def cell(table, row, column):
    t = table.queryTable()
    if row >= t.nRows:
        return None
    return t.getAccessibleAt(row, column).name


def extents(node):
    """x, y, width and height on the screen, in the application's logical pixels."""
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x, box.y, box.width, box.height


def rows(table):
    return table.queryTable().nRows


KEYSYMS = {"Menu": 0xFF67, "Escape": 0xFF1B, "Return": 0xFF0D, "Tab": 0xFF09, "space": 0x20}


def key(name):
    pyatspi.Registry.generateKeyboardEvent(KEYSYMS[name], None, pyatspi.KEY_SYM)
