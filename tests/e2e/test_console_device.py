"""The sysop's screen and the caller's line on pseudo-terminals: the caller on stdio
over a pty that is also the door's controlling terminal, as a BBS runs a native door.
The sysop's screen is never drawn on the caller's device, whether VELCONSOLE=tty
reaches it through /dev/tty or names it; a second terminal named by VELCONSOLE gets
the sysop's screen and keys, the caller only his own bytes."""

import fcntl
import os
import re
import signal
import subprocess
import tempfile
import termios

import harness
from harness import MENU_PROMPT, TITLE_PROMPT, Door, Node, SysopTerminal, run_concurrently, set_size

# What only the sysop's screen shows: the status rows, the help page of Home, and
# the cells as UTF-8 glyphs (a box drawn in CP437 reaches the caller as single bytes).
STATUS_ROW = "(Home)=Help"
HELP_ROW = "F8=Logoff"
CALLER_NAME = "ROBIN FIELDS"
UTF8_BOX = "\u2550\u2551\u2554\u2557\u255a\u255d\u2500\u2502\u250c\u2510\u2514\u2518".encode("utf-8")
ALTERNATE_SCREEN = b"\x1b[?1049h"
HOME_KEY = b"\x1bOH"  # xterm's Home in the keypad mode curses sets


def refusal_line(device):
    return "The sysop's screen would be drawn on the caller's line (%s); running without it." % device


class PtyCallerDoor(Door):
    """harness.Door with the caller on stdio over a pseudo-terminal: this end holds the
    master, the door leads a session of its own with the slave as its controlling
    terminal."""

    def __init__(self, node, console):
        self._begin(node)
        self.stdout = None
        self.sock = None
        self.stderr = tempfile.TemporaryFile()
        master, self.slave = os.openpty()
        set_size(master, 80, 25)
        self.device = os.ttyname(self.slave)
        env = {k: v for k, v in os.environ.items() if not k.startswith("VEL")}
        env.update({"VELCOM1": "stdio", "TERM": "xterm-256color", "LC_ALL": "C.UTF-8"})
        env["VELCONSOLE"] = console(self) if callable(console) else console

        def controlling_terminal():
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        self.proc = subprocess.Popen(
            [str(harness.QUORLA), "QUORLA.CNF", "PCB"], cwd=node.dir, env=env, stdin=self.slave,
            stdout=self.slave, stderr=self.stderr, start_new_session=True, preexec_fn=controlling_terminal)
        self._from_door = self._to_door = master
        os.set_blocking(master, False)

    def close(self):
        super().close()
        os.close(self.slave)


def to_the_menu(door):
    door.wait_for(TITLE_PROMPT)
    door.send("\r")
    door.wait_for(MENU_PROMPT)


def stop(door):
    door.proc.send_signal(signal.SIGTERM)
    code = door.wait_exit()
    assert code == 0, door.report()


def assert_caller_saw_no_sysop_screen(door):
    for mark in (STATUS_ROW.encode(), HELP_ROW.encode(), ALTERNATE_SCREEN):
        assert mark not in door.raw, "%r reached the caller\n%s" % (mark, door.report())
    assert not any(b in door.raw for b in (UTF8_BOX[i:i + 3] for i in range(0, len(UTF8_BOX), 3))), door.report()


def refused(console):
    """The caller's pty as the sysop's screen, named by `console`: refused on stderr,
    and the caller sees none of the sysop's screen."""
    node = Node()
    door = PtyCallerDoor(node, console)
    try:
        to_the_menu(door)
        stop(door)
        assert_caller_saw_no_sysop_screen(door)
        assert door.stderr_text().strip() == refusal_line(door.device), door.report()
    finally:
        door.close()
        node.remove()


def drawn_on_a_second_terminal():
    node = Node()
    sysop = SysopTerminal()
    door = PtyCallerDoor(node, sysop.device)
    try:
        to_the_menu(door)
        door.wait_until(lambda: sysop.shows(MENU_PROMPT) and sysop.shows(STATUS_ROW, row=24),
                        "the menu and the status rows on the sysop's terminal")
        screen = "\n".join(sysop.display())
        assert sysop.shows(CALLER_NAME, row=23), screen
        assert re.search("[\u2550\u2551\u2554\u2500\u2502\u250c]", screen), screen

        sysop.type(HOME_KEY)  # the sysop's key, read on the sysop's terminal
        door.wait_until(lambda: sysop.shows(HELP_ROW, row=24), "the help page on the sysop's terminal")
        stop(door)
        assert_caller_saw_no_sysop_screen(door)
        assert door.stderr_text() == "", door.report()
    finally:
        door.close()
        sysop.close()
        node.remove()


def test_the_sysops_screen_never_reaches_the_callers_pty():
    run_concurrently([
        ("VELCONSOLE=tty, /dev/tty being the caller's pty", lambda: refused("tty")),
        ("VELCONSOLE naming the caller's pty", lambda: refused(lambda d: d.device)),
        ("VELCONSOLE naming a second pty", drawn_on_a_second_terminal),
    ])


if __name__ == "__main__":
    harness.main(globals())
