"""Peers of the console socket that are not a well-behaved sysop: one that connects and
goes before it is greeted, sysops who come while the door is in the sysop's shell or
stopped, a full queue of waiting connects, a socket planted by another user, a door
that asks for the sysop's terminal out of the blue. None of them may end or hold up
the call, and velnode attach lends its terminal to nobody but the door it means."""

import array
import os
import pwd
import signal
import socket
import stat
import subprocess
import tempfile
import time

import harness
from harness import MENU_PROMPT, WAIT, Door, Node
from test_attach import BACK_LINE, NOBODY, SHELL_NOTICE, STATUS_ROW, VELNODE, Pane, at_menu, wait_until

BUSY = "the door is busy"
SCM_TERMINAL = b"T\x00"


def attach(target, user=None, timeout=WAIT):
    """velnode attach without a terminal: enough for every refusal, which comes first."""
    command = [str(VELNODE), "attach", str(target)]
    if user is not None:
        command = ["setpriv", "--reuid=" + user, "--regid=nogroup", "--clear-groups"] + command
    return subprocess.run(command, capture_output=True, text=True, timeout=timeout, stdin=subprocess.DEVNULL)


def end_call(door):
    """The caller goes on as if nothing had happened, and leaves by Q."""
    door.forget_screen()
    door.send("h\r")
    door.read_until_quiet(quiet=0.2)
    door.send("\r")
    door.wait_for(MENU_PROMPT)
    door.send("q\r")
    door.wait_for("Returning to system.  Please wait...")
    assert door.wait_exit() == 0, door.report()


def test_peers_that_go_before_their_greeting_leave_the_call_alone():
    node = Node()
    door = Door(node)
    try:
        at_menu(door)
        sock = str(node.path("PCB/console.sock"))
        for _ in range(20):
            s = socket.socket(socket.AF_UNIX)
            s.connect(sock)
            s.close()
        # One that goes with its greeting half read, and one that resets.
        s = socket.socket(socket.AF_UNIX)
        s.connect(sock)
        s.recv(3)
        s.close()
        s = socket.socket(socket.AF_UNIX)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
        s.connect(sock)
        s.close()
        # The caller hangs up: the call is logged off and charged as any other.
        door.hang_up()
        assert door.wait_exit() == 0, door.report()
        harness.assert_logged_off(door, "Carrier Lost ...")
    finally:
        door.close()
        node.remove()


def test_sysops_who_come_while_the_door_cannot_greet_them_are_told_it_is_busy():
    node = Node()
    door = Door(node, extra_env={"SHELL": "/bin/sh"})
    pane = None
    try:
        at_menu(door)
        sock = node.path("PCB/console.sock")
        # In the sysop's shell the door waits for the shell alone: a second sysop is
        # told so, and his connect, gone by the time the door looks, harms nothing.
        pane = Pane(sock)
        wait_until(lambda: pane.shows(STATUS_ROW, row=24), "the attach", pane, door)
        pane.keys("F5")
        wait_until(lambda: pane.shows(SHELL_NOTICE), "the shell", pane, door)
        second = attach(sock)
        assert second.returncode == 1 and BUSY in second.stderr, second
        pane.keys("exit", "Enter")
        wait_until(lambda: BACK_LINE.encode() in door.received, repr(BACK_LINE), pane, door)
        pane.keys("C-]")
        wait_until(lambda: pane.exit_status() == 0, "velnode to detach", pane, door)

        # A stopped door whose queue of waiting connects is full: velnode says busy
        # at once rather than hanging in connect().
        door.proc.send_signal(signal.SIGSTOP)
        waiting = []
        try:
            while len(waiting) < 1000:
                s = socket.socket(socket.AF_UNIX)
                s.setblocking(False)
                try:
                    s.connect(str(sock))
                except BlockingIOError:
                    s.close()
                    break
                waiting.append(s)
            assert len(waiting) < 1000, "the queue never filled"
            full = attach(sock)
            assert full.returncode == 1 and BUSY in full.stderr, full
        finally:
            door.proc.send_signal(signal.SIGCONT)
            for s in waiting:
                s.close()
        end_call(door)
    finally:
        if pane is not None:
            pane.close()
        door.close()
        node.remove()


class FakeDoor:
    """A console socket of this user that greets as a door and then does what the test
    says: enough to see what velnode attach sends it."""

    def __init__(self, folder):
        self.path = os.path.join(folder, "console.sock")
        self.listener = socket.socket(socket.AF_UNIX)
        self.listener.bind(self.path)
        os.chmod(self.path, 0o600)
        self.listener.listen(1)
        self.listener.settimeout(WAIT)
        self.peer = None

    def accept(self):
        self.peer, _ = self.listener.accept()
        self.peer.settimeout(WAIT)
        self.peer.sendall(bytes([ord("H"), 3, 1, 25, 80]))

    def ask_for_terminal(self):
        self.peer.sendall(b"L\x00")

    def receive(self, wanted):
        """Messages until one of type `wanted`; its descriptors with it."""
        data, fds = b"", []
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            msg, ancillary, _, _ = self.peer.recvmsg(256, socket.CMSG_SPACE(16 * 4))
            assert msg, "velnode closed the socket"
            for level, kind, payload in ancillary:
                if level == socket.SOL_SOCKET and kind == socket.SCM_RIGHTS:
                    got = array.array("i")
                    got.frombytes(payload[:len(payload) - len(payload) % got.itemsize])
                    fds += list(got)
            data += msg
            while len(data) >= 2 and len(data) >= 2 + data[1]:
                kind, body, data = data[0], data[2:2 + data[1]], data[2 + data[1]:]
                if kind == ord(wanted):
                    return body, fds
        raise AssertionError("no %r message" % wanted)

    def close(self):
        for s in (self.peer, self.listener):
            if s is not None:
                s.close()


def test_the_terminal_goes_only_to_the_sysops_own_f5():
    with tempfile.TemporaryDirectory() as folder:
        door = FakeDoor(folder)
        pane = Pane(folder)
        try:
            door.accept()
            # Out of the blue: refused, and nothing comes with the refusal.
            door.ask_for_terminal()
            _, fds = door.receive("N")
            assert fds == [], fds
            # After the sysop's F5: a terminal, but a new one, not the sysop's own.
            pane.keys("F5")
            body, _ = door.receive("K")
            assert body == bytes([0, 0x3F]), body
            door.ask_for_terminal()
            _, fds = door.receive("T")
            assert len(fds) == 2 and all(os.isatty(fd) for fd in fds), fds
            sysops_tty = pane.tmux("display-message", "-p", "-t", "attach", "#{pane_tty}").strip()
            assert os.ttyname(fds[0]) != sysops_tty, (os.ttyname(fds[0]), sysops_tty)
            # What the shell writes there reaches the sysop, and his keys reach it.
            os.write(fds[1], b"from-the-shell\r\n")
            wait_until(lambda: pane.shows("from-the-shell"), "the shell's output in the pane", pane)
            pane.keys("typed-for-the-shell", "Enter")
            got = b""
            deadline = time.monotonic() + WAIT
            while b"typed-for-the-shell" not in got and time.monotonic() < deadline:
                got += os.read(fds[0], 256)
            assert b"typed-for-the-shell" in got, got
            for fd in fds:
                os.close(fd)
            door.peer.sendall(b"R\x00")
            # One F5, one terminal: the next request is refused again.
            door.ask_for_terminal()
            _, fds = door.receive("N")
            assert fds == [], fds
        finally:
            door.close()
            pane.close()


def test_symbolic_links_and_other_users_sockets_are_not_followed():
    node = Node()
    door = Door(node)
    try:
        at_menu(door)
        sock = node.path("PCB/console.sock")
        with tempfile.TemporaryDirectory() as folder:
            link = os.path.join(folder, "console.sock")
            os.symlink(sock, link)
            for target in (link, folder):
                done = attach(target)
                assert done.returncode == 1 and "symbolic link" in done.stderr, done
        end_call(door)
    finally:
        door.close()
        node.remove()


PLANTER = r"""
import os, socket, sys
s = socket.socket(socket.AF_UNIX)
s.bind(sys.argv[1])
os.chmod(sys.argv[1], 0o777)
s.listen(8)
print("listening", flush=True)
s.settimeout(float(sys.argv[2]))
got = 0
try:
    while True:
        c, _ = s.accept()
        c.settimeout(1.0)
        try:
            while True:
                data, anc, _, _ = c.recvmsg(256, socket.CMSG_SPACE(64))
                got += len(anc)
                if not data:
                    break
        except OSError:
            pass
except socket.timeout:
    pass
print("descriptors", got, flush=True)
"""
PLANTING_USER = "daemon"  # the planter; the door and its sysop are NOBODY


def plant(path, seconds):
    """Another user's console socket that answers at `path`, for `seconds`."""
    planter = subprocess.Popen(["setpriv", "--reuid=" + PLANTING_USER, "--regid=nogroup", "--clear-groups",
                                "/usr/bin/python3", "-c", PLANTER, str(path), str(seconds)],
                               stdout=subprocess.PIPE, text=True)
    assert planter.stdout.readline().strip() == "listening"
    return planter


def test_a_socket_planted_by_another_user():
    if os.geteuid() != 0:
        print("not root: another user's socket is left to the unit tests of the owner checks")
        return
    nobody = pwd.getpwnam(NOBODY).pw_uid
    for sticky in (False, True):
        node = Node()
        pcb = node.path("PCB")
        for folder, _, files in os.walk(node.dir):
            for name in [folder] + [os.path.join(folder, f) for f in files]:
                os.chown(name, nobody, -1)
        # A sticky folder of its own lets its owner remove anything: this one is root's.
        os.chown(pcb, 0, -1)
        os.chmod(node.dir, 0o755)
        os.chmod(pcb, 0o1777 if sticky else 0o777)
        planter = plant(pcb / "console.sock", 8)
        door = None
        try:
            # velnode attach takes it for no door: nothing is sent to it.
            for user in (None, NOBODY):
                done = attach(pcb / "console.sock", user=user)
                assert done.returncode == 1 and "belongs to another user" in done.stderr, done
            # The door offers its console all the same: in the planted one's place
            # where the folder lets it remove that, else beside it under its own name.
            door = Door(node, user=NOBODY)
            at_menu(door)
            offered = "console-%d.sock" % nobody if sticky else "console.sock"
            assert "another user" in door.stderr_text(), door.report()
            assert os.path.lexists(pcb / offered), (offered, door.report())
            mode = os.lstat(pcb / offered)
            assert stat.S_ISSOCK(mode.st_mode) and mode.st_uid == nobody, (offered, door.report())
            pane = Pane(pcb, user=NOBODY)  # the folder: velnode finds the door's socket in it
            try:
                wait_until(lambda: pane.shows(STATUS_ROW, row=24), "the attach to the real door", pane, door)
                pane.keys("C-]")
                wait_until(lambda: pane.exit_status() == 0, "velnode to detach", pane, door)
            finally:
                pane.close()
            end_call(door)
            out, _ = planter.communicate(timeout=WAIT)
            assert "descriptors 0" in out, out
        finally:
            planter.kill()
            planter.wait()
            if door is not None:
                door.close()
            node.remove()


if __name__ == "__main__":
    harness.main(globals())
