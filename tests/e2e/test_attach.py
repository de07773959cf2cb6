"""A sysop attaches to a headless door with `velnode attach`, in an 80x25 tmux pane:
the door's screen with its status rows, the sysop keys acting as at the console, F5
running the shell in that pane, Ctrl-] letting go while the caller goes on. Only the
door's user gets in; a peer that talks nonsense or stops reading is dropped while
the call goes on; the socket goes with the door."""

import os
import socket
import stat
import subprocess
import tempfile
import time

import harness
from harness import MENU_PROMPT, TITLE_PROMPT, WAIT, Door, Node

VELNODE = harness.BUILD / "velnode"
STATUS_ROW = "(Home)=Help"
HELP_ROW = "F8=Logoff"
CALLER_NAME = "ROBIN FIELDS"
CHAT_LINE = "Sysop CHAT active"
SHELL_NOTICE = "Type EXIT to return to"
BACK_LINE = "I'm back.  Thanks for waiting!"
DETACHED = "velnode: detached from "
NOBODY = "nobody"


class Pane:
    """`velnode attach TARGET` in an 80x25 pane of a tmux server of its own; the shell
    around it writes velnode's exit status to a file (tmux's own pane status comes too
    late, or not at all, when the pane's terminal closes before the process is reaped)."""

    def __init__(self, target, user=None):
        self.server = "velattach-%d-%d" % (os.getpid(), time.monotonic_ns())
        self.stderr = tempfile.NamedTemporaryFile(prefix="velattach-", suffix=".err")
        self.status = self.stderr.name + ".status"
        command = "%s attach %s 2>%s" % (VELNODE, target, self.stderr.name)
        if user is not None:  # as root: velnode as that user, in the same pane
            command = "setpriv --reuid=%s --regid=nogroup --clear-groups %s" % (user, command)
        self.tmux("-f", "/dev/null", "new-session", "-d", "-x", "80", "-y", "25", "-s", "attach",
                  "sh -c 'sleep 0.3; %s; echo $? >%s.part && mv %s.part %s; exec sleep 600'"
                  % (command, self.status, self.status, self.status))

    def tmux(self, *args):
        done = subprocess.run(["tmux", "-L", self.server] + list(args), capture_output=True, text=True,
                              timeout=WAIT, env=dict(os.environ, TERM="xterm-256color"))
        assert done.returncode == 0, "tmux %s: %s" % (" ".join(args), done.stderr)
        return done.stdout

    def lines(self):
        return self.tmux("capture-pane", "-p", "-t", "attach").split("\n")[:25]

    def shows(self, text, row=None):
        lines = self.lines()
        return any(text in line for line in (lines if row is None else lines[row:row + 1]))

    def keys(self, *keys, literal=False):
        self.tmux("send-keys", "-t", "attach", *(("-l",) if literal else ()), *keys)

    def exit_status(self):
        """velnode's exit status once it has ended, else None."""
        try:
            with open(self.status) as f:
                return int(f.read())
        except FileNotFoundError:
            return None

    def report(self):
        self.stderr.seek(0)
        return "--- pane ---\n%s\n--- velnode's stderr ---\n%s" % (
            "\n".join(line.rstrip() for line in self.lines()).rstrip("\n"), self.stderr.read().decode())

    def close(self):
        subprocess.run(["tmux", "-L", self.server, "kill-server"], capture_output=True, timeout=WAIT)
        self.stderr.close()
        if os.path.exists(self.status):
            os.unlink(self.status)


def wait_until(predicate, what, *reports, timeout=WAIT):
    deadline = time.monotonic() + timeout
    while not predicate():
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for %s\n%s" % (what, "\n".join(r.report() for r in reports)))
        for r in reports:
            if isinstance(r, Door):
                r.pump(0.02)
        time.sleep(0.05)


def at_menu(door):
    door.wait_for(TITLE_PROMPT)
    door.send("\r")
    door.wait_for(MENU_PROMPT)


def test_a_sysop_looks_in_chats_and_leaves_while_the_call_goes_on():
    node = Node()
    door = Door(node)
    panes = []
    try:
        at_menu(door)
        sock = node.path("PCB/console.sock")
        mode = os.lstat(sock).st_mode
        assert stat.S_ISSOCK(mode) and stat.S_IMODE(mode) == 0o600, oct(mode)

        pane = Pane(node.path("PCB"))  # the node's directory names its socket
        panes.append(pane)
        wait_until(lambda: pane.shows(STATUS_ROW, row=24) and pane.shows(CALLER_NAME, row=23), "the caller page",
                   pane, door)
        assert pane.shows(MENU_PROMPT.rstrip()), pane.report()  # the pane keeps no trailing blanks
        # Only the cells: the screens' CP437 box drawn as the terminal's glyphs.
        assert pane.shows("\u2500"), pane.report()

        pane.keys("Home")
        wait_until(lambda: pane.shows(HELP_ROW, row=24), "the help page", pane, door)

        pane.keys("F10")
        door.wait_for(CHAT_LINE)
        pane.keys("hello from the sysop", literal=True)
        door.wait_for("hello from the sysop")
        wait_until(lambda: pane.shows("hello from the sysop"), "the sysop's own typing", pane, door)
        pane.keys("Escape")

        pane.keys("C-]")
        wait_until(lambda: pane.exit_status() is not None, "velnode to detach", pane, door)
        assert pane.exit_status() == 0, pane.report()
        assert DETACHED in pane.report(), pane.report()

        # The call goes on, and the next sysops see it, both the same screen.
        door.send("\r")
        door.wait_for(MENU_PROMPT)
        door.send("1\r")
        door.wait_for("Welcome, ROBIN!")
        second, third = Pane(sock), Pane(sock)
        panes += [second, third]
        wait_until(lambda: second.shows("Welcome, ROBIN!") and third.shows("Welcome, ROBIN!"), "the second attach",
                   second, third, door)
        wait_until(lambda: second.lines() == third.lines(), "the same screen in both", second, third, door)
        assert second.shows(HELP_ROW, row=24), second.report()  # the page the first sysop left there
        third.keys("C-]")
        second.keys("C-]")
        wait_until(lambda: second.exit_status() == 0 and third.exit_status() == 0, "both to detach",
                   second, third, door)

        door.wait_for("[Q]uit")
        door.send("q\r")
        door.wait_for("Returning to system.  Please wait...")
        assert door.wait_exit() == 0, door.report()
        assert not os.path.lexists(sock), "the socket outlived the door"
    finally:
        for p in panes:
            p.close()
        door.close()
        node.remove()


def test_f5_runs_the_shell_in_the_attaching_terminal():
    node = Node()
    env = {"SHELL": "/bin/sh"}
    door = Door(node, extra_env=env)
    pane = None
    try:
        at_menu(door)
        pane = Pane(node.path("PCB/console.sock"))
        wait_until(lambda: pane.shows(STATUS_ROW, row=24), "the attach", pane, door)
        pane.keys("F5")
        wait_until(lambda: pane.shows(SHELL_NOTICE), "the shell's notice", pane, door)
        door.wait_for("has exited to DOS.  Please wait...")
        pane.keys("echo shell-$((6*7)) in $(pwd)", "Enter")
        wait_until(lambda: pane.shows("shell-42 in " + str(node.dir)), "the shell's answer in the door's folder",
                   pane, door)
        # A shell in that terminal: job control, and Ctrl-C and Ctrl-Z reach its
        # commands (a 30-second sleep outlasts every wait here).
        pane.keys("sleep 30", "Enter")
        time.sleep(0.5)
        pane.keys("C-c")
        pane.keys("echo interrupted-$((2*4))", "Enter")
        wait_until(lambda: pane.shows("interrupted-8"), "Ctrl-C to stop the command", pane, door)
        pane.keys("sleep 31", "Enter")
        time.sleep(0.5)
        pane.keys("C-z")
        wait_until(lambda: pane.shows("Stopped"), "Ctrl-Z to stop the command", pane, door)
        pane.keys("fg", "Enter")
        time.sleep(0.5)
        pane.keys("C-c")
        pane.keys("jobs; echo jobs-$((3*3))", "Enter")
        wait_until(lambda: pane.shows("jobs-9"), "the job brought back and stopped", pane, door)
        assert not pane.shows("job control turned off"), pane.report()
        pane.keys("exit", "Enter")
        wait_until(lambda: BACK_LINE.encode() in door.received, repr(BACK_LINE), pane, door)
        wait_until(lambda: pane.shows(STATUS_ROW, row=24) and not pane.shows("shell-42"),
                   "the door's screen back", pane, door)
        # The sysop's own keys again, and his line back when he lets go.
        pane.keys("C-]")
        wait_until(lambda: pane.exit_status() == 0, "velnode to detach", pane, door)
        door.send("q\r")
        assert door.wait_exit() == 0, door.report()
    finally:
        if pane is not None:
            pane.close()
        door.close()
        node.remove()


def connect(path):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.connect(str(path))
    return s


def closed_by_door(s, timeout=WAIT):
    """True once the door has closed its end (what it sent before read and thrown away)."""
    s.settimeout(timeout)
    try:
        while s.recv(65536):
            pass
    except socket.timeout:
        return False
    except ConnectionResetError:
        pass
    return True


def test_no_door_other_users_garbage_and_silence():
    # No door there: a clear message and exit code 1.
    with tempfile.TemporaryDirectory() as empty:
        done = subprocess.run([str(VELNODE), "attach", empty], capture_output=True, text=True, timeout=WAIT)
        assert done.returncode == 1, done
        assert "no door there" in done.stderr and "console.sock" in done.stderr, done.stderr

    node = Node()
    door = Door(node)
    try:
        at_menu(door)
        sock = node.path("PCB/console.sock")

        if os.geteuid() == 0:
            # Another user past the file's mode (opened up here) is still refused.
            for d in (node.dir, node.path("PCB")):
                os.chmod(d, 0o711)
            os.chmod(sock, 0o666)
            done = subprocess.run(["setpriv", "--reuid=" + NOBODY, "--regid=nogroup", "--clear-groups",
                                   str(VELNODE), "attach", str(sock)], capture_output=True, text=True,
                                  timeout=WAIT, stdin=subprocess.DEVNULL)
            assert done.returncode == 1, done
            assert "belongs to another user" in done.stderr, done.stderr
            os.chmod(sock, 0o600)
        else:
            print("not root: the other user's refusal is left to the unit test of the peer check")

        garbage = connect(sock)
        garbage.sendall(b"GET / HTTP/1.0\r\n\r\n")
        assert closed_by_door(garbage), "a peer sending garbage stayed"

        # One who never reads, beside one who reads everything: the caller pages on
        # until far more than any bound has gone to the reader.
        stalled = connect(sock)
        reader = connect(sock)
        reader.setblocking(False)
        got = 0
        enough = 256 * 1024  # the door's queue and the kernel's buffer, well past
        for _ in range(1000):
            door.send("h\r")
            door.read_until_quiet(quiet=0.02)
            door.send("\r")
            door.read_until_quiet(quiet=0.02)
            try:
                while True:
                    got += len(reader.recv(65536))
            except BlockingIOError:
                pass
            if got > enough:
                break
        assert got > enough, got
        assert closed_by_door(stalled, timeout=1.0), "a peer that never reads stayed"
        assert not closed_by_door(reader, timeout=0.5), "the reading peer was dropped"

        door.forget_screen()
        door.send("\r")
        door.wait_for(MENU_PROMPT)
        door.send("q\r")
        door.wait_for("Returning to system.  Please wait...")
        assert door.wait_exit() == 0, door.report()
        assert not os.path.lexists(sock), "the socket outlived the door"
    finally:
        door.close()
        node.remove()


if __name__ == "__main__":
    harness.main(globals())
