"""The system ends the call with a signal while the caller is at the menu: SIGHUP is a
lost carrier, SIGTERM and SIGINT a stop; each ends in order (logged, charged, written
back, exit code 0), on a socket and on a pseudo-terminal. A second signal during the
log-off ends the door at once, killed by it, with the terminal's modes given back."""

import fcntl
import os
import re
import signal
import socket
import subprocess
import tempfile
import termios
import time

import harness
from harness import MENU_PROMPT, TITLE_PROMPT, Door, Node, logged_on_minutes_ago, run_concurrently

HUP, TERM, INT = signal.SIGHUP, signal.SIGTERM, signal.SIGINT
ENDING = (HUP, TERM, INT)
RECORD = 64
ASTERISKS = "*" * 62
# The caller logged on this long ago, so that the call has minutes to charge.
MINUTES_ON = 4


def reason_of(sig):
    return "Carrier Lost ..." if sig == HUP else "Stopped by the system (%s)" % sig.name


def default_signals():
    # Whatever the test's own starter ignored (nohup), the door starts as a BBS starts it.
    for sig in ENDING:
        signal.signal(sig, signal.SIG_DFL)


class SignalledDoor(Door):
    """harness.Door, but started as a BBS starts it: default dispositions of the
    signals, and for "pty" the caller on stdio over a pseudo-terminal whose master
    this end holds, the door leading a session of its own with the terminal as its
    controlling one. A descriptor of the slave is kept to look at its modes."""

    def __init__(self, node, wire):
        self._begin(node)
        self.stdout = None
        self.stderr = tempfile.TemporaryFile()
        self.slave = None
        env = {k: v for k, v in os.environ.items() if not k.startswith("VEL")}
        env["VELCONSOLE"] = "none"
        command = [str(harness.QUORLA), "QUORLA.CNF", "PCB"]
        if wire == "pty":
            self.sock = None
            master, self.slave = os.openpty()
            self.modes_before = termios.tcgetattr(self.slave)
            self.flags_before = fcntl.fcntl(self.slave, fcntl.F_GETFL)
            env["VELCOM1"] = "stdio"

            def prepare():
                fcntl.ioctl(0, termios.TIOCSCTTY, 0)
                default_signals()

            self.proc = subprocess.Popen(command, cwd=node.dir, env=env, stdin=self.slave, stdout=self.slave,
                                         stderr=self.stderr, start_new_session=True, preexec_fn=prepare)
            self._from_door = self._to_door = master
        else:
            self.sock, child = socket.socketpair()
            env["VELCOM1"] = "fd:3"
            child_fd = child.fileno()

            def prepare():
                os.dup2(child_fd, 3)
                os.set_inheritable(3, True)
                default_signals()

            self.proc = subprocess.Popen(command, cwd=node.dir, env=env, stdin=subprocess.DEVNULL,
                                         stdout=subprocess.DEVNULL, stderr=self.stderr, close_fds=False,
                                         preexec_fn=prepare)
            child.close()
            self._from_door = self._to_door = self.sock.fileno()
        os.set_blocking(self._from_door, False)

    def modes_given_back(self):
        """The terminal's modes and status flags as they were before the door."""
        if self.slave is None:
            return
        assert termios.tcgetattr(self.slave) == self.modes_before, self.report()
        assert fcntl.fcntl(self.slave, fcntl.F_GETFL) == self.flags_before, self.report()

    def close(self):
        super().close()
        if self.slave is not None:
            os.close(self.slave)


def new_log_records(door, before):
    log = door.node.read("PCB/CALLER")
    assert len(log) % RECORD == 0 and log.startswith(before), log
    records = [log[i:i + RECORD] for i in range(len(before), len(log), RECORD)]
    for r in records:
        assert r.endswith(b"\r\n"), records
    return [r[:62].decode("cp437").rstrip() for r in records]


def at_menu(wire):
    node = Node(graphics="Y")
    ago = logged_on_minutes_ago(node, MINUTES_ON)
    log_before = node.read("PCB/CALLER") if node.path("PCB/CALLER").exists() else b""
    door = SignalledDoor(node, wire)
    door.wait_for(TITLE_PROMPT)
    door.send("\r")
    door.wait_for(MENU_PROMPT)
    return node, door, ago, log_before


def send_first(door, sig, close_master):
    if close_master:
        door.hang_up()  # the kernel hangs the terminal up: SIGHUP to its session's leader
    else:
        door.proc.send_signal(sig)


def ends_in_order(wire, sig, close_master=False):
    node, door, ago, log_before = at_menu(wire)
    try:
        send_first(door, sig, close_master)
        code = door.wait_exit()
        assert code == 0, door.report()
        reason = reason_of(sig)
        if not close_master:
            assert reason.encode("cp437") in door.received, door.report()
            door.modes_given_back()

        records = new_log_records(door, log_before)
        assert len(records) == 4, records
        assert records[0] == "      " + reason, records
        used = re.fullmatch(r" {6}Minutes Used: (\d+)", records[1])
        assert used and int(used.group(1)) >= ago, records
        assert re.fullmatch(r"\d\d-\d\d-\d\d \(\d\d:\d\d\) ROBIN FIELDS Off Abnormally", records[2]), records
        assert records[3] == ASTERISKS, records

        user = node.user_fields(2)
        assert int(user["minutesToday"]) == int(used.group(1)), user  # a new day: this call alone
        assert user["lastTimeOn"] == node.logon_time, user
        assert user["lastDateOn"] == time.strftime("%y%m%d"), user
        before_sys = door.records_before["PCB/PCBOARD.SYS"]
        assert node.read("PCB/PCBOARD.SYS") == before_sys[:9] + b" " * 119, door.report()
    finally:
        door.close()
        node.remove()


def second_signal_ends_at_once(wire, first, second):
    node, door, _, log_before = at_menu(wire)
    try:
        door.proc.send_signal(first)
        door.wait_for("Thanks for calling")  # the log-off's pause follows
        door.proc.send_signal(second)
        code = door.wait_exit()
        assert code == -second, door.report()
        door.modes_given_back()
        # Cut off before the end of the log-off: nothing written back.
        assert door.records() == door.records_before, door.report()
        # The reason and the minutes go to the caller log before the goodbye shows.
        records = new_log_records(door, log_before)
        assert records[0] == "      " + reason_of(first), records
        assert re.fullmatch(r" {6}Minutes Used: \d+", records[1]), records
    finally:
        door.close()
        node.remove()


def test_each_signal_ends_the_call_in_order():
    cases = []
    for wire in ("socket", "pty"):
        for sig in ENDING:
            close_master = wire == "pty" and sig == HUP
            name = "%s on the %s%s" % (sig.name, wire, " (master closed)" if close_master else "")
            cases.append((name, lambda w=wire, s=sig, c=close_master: ends_in_order(w, s, c)))
    run_concurrently(cases)


def test_second_signal_during_the_log_off_kills_the_door():
    # wire, first, second: each signal once the second, each wire once. A SIGHUP
    # first says the line is gone, and on these lines, which have no modem, the
    # log-off then has no pause for a second signal to land in.
    cases = (("pty", TERM, INT), ("pty", INT, TERM), ("socket", INT, HUP))
    run_concurrently([("%s then %s on the %s" % (f.name, s.name, w),
                       lambda w=w, f=f, s=s: second_signal_ends_at_once(w, f, s)) for w, f, s in cases])


if __name__ == "__main__":
    harness.main(globals())
