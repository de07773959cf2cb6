"""Shared harness of the end-to-end tests: the built door on a copy of the sample node,
its caller on the other end of a socketpair, and the caller's screen as an independent
terminal emulator (pyte, CP437) shows it.

Every test file is run as: python3 test_X.py PATH_TO_QUORLA BUILD_DIR
"""

import codecs
import contextlib
import fcntl
import os
import re
import select
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import traceback
from pathlib import Path

import pyte

REPO = Path(__file__).resolve().parents[2]
DEMO = REPO / "demo"

# Bounds that only stop a hang; nothing here measures speed.
WAIT = 15.0
EXIT_WAIT = 20.0

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
OPT_ECHO, OPT_SGA, OPT_TERMINAL_TYPE = 1, 3, 24
NEGOTIATIONS = (WILL, WONT, DO, DONT)

TITLE_PROMPT = "Press (Enter) to continue: "
MENU_PROMPT = "to return to PCBoard: "

# PCBoard's files that a door hands back.
RECORDS = ("PCB/PCBOARD.SYS", "PCB/USERS")


def _arguments():
    if len(sys.argv) != 3:
        sys.exit("usage: %s PATH_TO_QUORLA BUILD_DIR" % sys.argv[0])
    return Path(sys.argv[1]).resolve(), Path(sys.argv[2]).resolve()


QUORLA, BUILD = _arguments()
PCBREC = BUILD / "pcbrec"


class AnsiScreen(pyte.Screen):
    """A BBS caller's ANSI terminal: ESC[2J also homes the cursor, and ESC[s / ESC[u
    save and restore the cursor position."""

    def erase_in_display(self, how=0, *args, **kwargs):
        super().erase_in_display(how, *args, **kwargs)
        if how == 2:
            self.cursor_position()

    def ansi_save(self, *_):
        self.save_cursor()

    def ansi_restore(self, *_):
        self.restore_cursor()


class AnsiStream(pyte.Stream):
    csi = dict(pyte.Stream.csi, s="ansi_save", u="ansi_restore")


class Node:
    """A copy of demo/ in a temporary directory, with PCB/PCBOARD.SYS written for a
    remote call that logged on now."""

    def __init__(self, graphics="Y", user_record=None, config_first_line=None):
        self.dir = Path(tempfile.mkdtemp(prefix="quorla-e2e-"))
        shutil.copytree(DEMO, self.dir, dirs_exist_ok=True)
        now = time.localtime()
        self.logon_time = "%02d:%02d" % (now.tm_hour, now.tm_min)
        fields = {
            "logonMinute": str(now.tm_hour * 60 + now.tm_min),
            "logonTime": self.logon_time,
            "graphicsCode": graphics,
        }
        if user_record is not None:
            fields["userRecordNumber"] = user_record
        self.write_pcbsys(fields)
        if config_first_line is not None:
            cnf = self.read("QUORLA.CNF").split(b"\r\n", 1)
            self.path("QUORLA.CNF").write_bytes(config_first_line.encode("cp437") + b"\r\n" + cnf[1])

    def path(self, name):
        return self.dir / name

    def read(self, name):
        return self.path(name).read_bytes()

    def snapshot(self, *names):
        return {name: self.read(name) for name in names}

    def write_pcbsys(self, fields):
        text = (DEMO / "remote" / "PCBOARD.SYS.txt").read_text()
        for name, value in fields.items():
            text, count = re.subn(r"(?m)^%s = .*$" % re.escape(name), "%s = %s" % (name, value), text)
            assert count == 1, "no line for %s in PCBOARD.SYS.txt" % name
        pcbrec(["write-sys", str(self.path("PCB/PCBOARD.SYS"))], text)

    def user_fields(self, number):
        return parse_fields(pcbrec(["dump-user", str(self.path("PCB/USERS")), str(number)]))

    def remove(self):
        shutil.rmtree(self.dir, ignore_errors=True)


def logged_on_minutes_ago(node, minutes):
    """PCBOARD.SYS of a caller who logged on `minutes` ago, so that the call has
    minutes to charge; the minutes it could go back (not across midnight)."""
    now = time.localtime()
    minute = now.tm_hour * 60 + now.tm_min
    ago = minutes if minute >= minutes else 0
    node.logon_time = "%02d:%02d" % divmod(minute - ago, 60)
    node.write_pcbsys({"logonMinute": str(minute - ago), "logonTime": node.logon_time})
    return ago


def pcbrec(args, stdin_text=""):
    done = subprocess.run([str(PCBREC)] + args, input=stdin_text, capture_output=True, text=True, timeout=WAIT)
    assert done.returncode == 0, "pcbrec %s: %s" % (" ".join(args), done.stderr)
    return done.stdout


def parse_fields(dump):
    fields = {}
    for line in dump.splitlines():
        name, sep, value = line.partition(" = ")
        if sep:
            fields[name] = value[1:-1] if len(value) >= 2 and value[0] == value[-1] == '"' else value
    return fields


def caller_terminal(wire):
    """What the caller's end of a VELCOMn value speaks: telnet for telnet+, UTF-8 for
    utf8+ (in either order before the wire)."""
    layers = wire.lower()
    return {"telnet": "telnet+" in layers, "encoding": "utf-8" if "utf8+" in layers else "cp437"}


class Door:
    """quorla QUORLA.CNF PCB in a node, its COM1 wire on fd 3 of the child; this end of
    the socketpair is the caller. A "stdio" wire puts the caller on two pipes instead:
    one to the door's standard input, one from its standard output."""

    def _begin(self, node, telnet=False, encoding="cp437", records=RECORDS):
        """The caller's side before any door runs; subclasses that start the door
        their own way begin here too (with the node's files to keep a copy of).
        `encoding` is the caller's terminal's: CP437, or UTF-8 behind a utf8+ wire."""
        self.node = node
        self.records_before = node.snapshot(*records)
        self.telnet = telnet
        self.encoding = encoding
        self._decoder = codecs.getincrementaldecoder(encoding)()  # a character may span reads
        self.raw = b""          # every byte off the line
        self.received = b""     # the caller's data, telnet commands taken out
        self.negotiations = []  # (command, option) the door sent
        self.eof = False
        self.closed = False
        self._tn = []           # an unfinished telnet command
        self._answered = set()
        self.screen = AnsiScreen(80, 25)
        self.stream = AnsiStream(self.screen)

    def __init__(self, node, wire="fd:3", extra_env=None, line_buffer=None, inherit=None, user=None):
        """`line_buffer` (bytes) shrinks the door's end of the socket, so that a
        caller who stops reading holds the door up within a screen. `inherit`
        ({number in the door: descriptor here}) hands the door more descriptors
        beside the wire's (not with a stdio wire). `user` (a name, when the tests
        run as root) runs the door as that user, in group nogroup."""
        as_user = {} if user is None else {"user": user, "group": "nogroup", "extra_groups": []}
        self._begin(node, **caller_terminal(wire))
        env = {k: v for k, v in os.environ.items() if not k.startswith("VEL")}
        env.update({"VELCOM1": wire, "VELCONSOLE": "none"})
        env.update(extra_env or {})
        self.stderr = tempfile.TemporaryFile()
        command = [str(QUORLA), "QUORLA.CNF", "PCB"]
        if wire.endswith("stdio"):
            self.sock = None
            self._from_door, door_stdout = os.pipe()
            door_stdin, self._to_door = os.pipe()
            self.stdout = None
            self.proc = subprocess.Popen(command, cwd=node.dir, env=env, stdin=door_stdin,
                                         stdout=door_stdout, stderr=self.stderr, **as_user)
            os.close(door_stdin)
            os.close(door_stdout)
        else:
            self.sock, child = socket.socketpair()
            if line_buffer is not None:
                child.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, line_buffer)
            self._from_door = self._to_door = self.sock.fileno()
            self.stdout = tempfile.TemporaryFile()
            handed = dict(inherit or {})
            handed[3] = child.fileno()

            def wire_on_fd3():
                # Copies above every target first, out of each other's way.
                held = {target: fcntl.fcntl(source, fcntl.F_DUPFD, 100) for target, source in handed.items()}
                for target, source in held.items():
                    os.dup2(source, target)
                    os.set_inheritable(target, True)
                    os.close(source)

            # Python's descriptors do not survive exec, so only 0-2 and the dup'ed ones reach it.
            self.proc = subprocess.Popen(command, cwd=node.dir, env=env, stdin=subprocess.DEVNULL,
                                         stdout=self.stdout, stderr=self.stderr,
                                         close_fds=False, preexec_fn=wire_on_fd3, **as_user)
            child.close()
        os.set_blocking(self._from_door, False)
        os.set_blocking(self._to_door, False)

    # --- the caller's side -------------------------------------------------------

    def read_raw(self, timeout=0.05):
        """The bytes the door sent within the timeout, as they came off the line (b""
        when nothing came); nothing is kept or shown."""
        if self.closed or self.eof:
            time.sleep(timeout)
            return b""
        ready, _, _ = select.select([self._from_door], [], [], timeout)
        if not ready:
            return b""
        try:
            data = os.read(self._from_door, 65536)
        except BlockingIOError:
            return b""
        except OSError:
            data = b""
        if not data:
            self.eof = True
        return data

    def read_until_quiet(self, quiet=1.0, timeout=WAIT):
        """Reads (without showing) until the door has sent nothing for `quiet`
        seconds; what came, as it came off the line."""
        data = bytearray()
        deadline = time.monotonic() + timeout
        quiet_since = time.monotonic()
        while time.monotonic() - quiet_since < quiet:
            if time.monotonic() > deadline:
                raise AssertionError("the door's output never stopped\n" + self.report())
            chunk = self.read_raw(0.05)
            if chunk:
                data += chunk
                quiet_since = time.monotonic()
        return bytes(data)

    def pump(self, timeout=0.05):
        """Takes what the door sent within the timeout; False when nothing came."""
        data = self.read_raw(timeout)
        if not data:
            return False
        self.raw += data
        text = self._strip_telnet(data) if self.telnet else data
        self.received += text
        self.stream.feed(self._decoder.decode(text))
        return True

    def send(self, keys):
        """The caller types keys (str, in the terminal's encoding, or bytes); under
        telnet IAC is doubled and Enter goes as CR NUL."""
        data = keys.encode(self.encoding) if isinstance(keys, str) else bytes(keys)
        if self.telnet:
            data = data.replace(b"\xff", b"\xff\xff").replace(b"\r", b"\r\0")
        self.send_raw(data)

    def send_raw(self, data, timeout=WAIT):
        view = memoryview(bytes(data))
        deadline = time.monotonic() + timeout
        while view:
            if time.monotonic() > deadline:
                raise AssertionError("the door took no input for %.0f s\n%s" % (timeout, self.report()))
            sent = self.offer(view, 0.05)
            if sent is None:
                raise AssertionError("the line is gone\n%s" % self.report())
            view = view[sent:]

    def offer(self, data, timeout=0.0):
        """Sends what the line takes within the timeout without waiting for more: the
        number of bytes taken, or None when the door's end is gone."""
        _, ready, _ = select.select([], [self._to_door], [], timeout)
        if not ready:
            return 0
        try:
            return os.write(self._to_door, data)
        except BlockingIOError:
            return 0
        except OSError:
            return None

    def hang_up(self):
        self._close_line()
        self.closed = True

    def _close_line(self):
        if self.sock is not None:
            self.sock.close()
            return
        for fd in {self._from_door, self._to_door} - {-1}:
            os.close(fd)

    def stop_sending(self):
        """The caller's half of the line ends (shutdown for writing); the door's half stays."""
        if self.sock is not None:
            self.sock.shutdown(socket.SHUT_WR)
        else:
            os.close(self._to_door)
        self._to_door = -1

    def stop_reading(self):
        """Nobody reads what the door sends any more: the socket's reading half shut
        down, or the pipe from the door's standard output closed."""
        if self.sock is not None:
            self.sock.shutdown(socket.SHUT_RD)
        else:
            os.close(self._from_door)
            self._from_door = -1
        self.eof = True

    def rss_kib(self):
        """The door's resident memory (VmRSS), or None once it has ended."""
        try:
            status = Path("/proc/%d/status" % self.proc.pid).read_text()
        except OSError:
            return None
        match = re.search(r"^VmRSS:\s+(\d+) kB", status, re.M)
        return int(match.group(1)) if match else None

    def forget_screen(self):
        """A blank screen and telnet parser: only what the door sends from now on shows."""
        self.screen.reset()
        self.stream = AnsiStream(self.screen)
        self._tn = []

    def lines(self):
        return self.screen.display

    def shows(self, text):
        return any(text in line for line in self.lines())

    def wait_until(self, predicate, what, timeout=WAIT):
        deadline = time.monotonic() + timeout
        while not predicate():
            if time.monotonic() > deadline:
                raise AssertionError("timed out waiting for %s\n%s" % (what, self.report()))
            if not self.pump() and self.proc.poll() is not None and (self.eof or self.closed):
                if not predicate():
                    raise AssertionError("door ended before %s\n%s" % (what, self.report()))

    def wait_for(self, text, timeout=WAIT):
        self.wait_until(lambda: self.shows(text), repr(text), timeout)

    def find(self, text):
        """(row, column) of the text on the caller's screen."""
        for row, line in enumerate(self.lines()):
            column = line.find(text)
            if column >= 0:
                return row, column
        raise AssertionError("%r not on the screen\n%s" % (text, self.report()))

    def cells(self, text):
        row, column = self.find(text)
        return [self.screen.buffer[row][x] for x in range(column, column + len(text))]

    # --- the door's end ----------------------------------------------------------

    def records(self):
        return self.node.snapshot(*RECORDS)

    def wait_exit(self, timeout=EXIT_WAIT):
        """The exit code; a door still running after the timeout is killed and fails."""
        deadline = time.monotonic() + timeout
        while self.proc.poll() is None:
            if time.monotonic() > deadline:
                self.proc.kill()
                self.proc.wait()
                raise AssertionError("door still running after %.0f s, killed\n%s" % (timeout, self.report()))
            self.pump()
        while self.pump(0.01):
            pass
        return self.proc.returncode

    def stderr_text(self):
        self.stderr.seek(0)
        return self.stderr.read().decode("utf-8", "replace")

    def report(self):
        screen = "\n".join(line.rstrip() for line in self.lines()).rstrip("\n")
        return "--- caller's screen ---\n%s\n--- stderr ---\n%s--- exit: %s" % (
            screen, self.stderr_text(), self.proc.poll())

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        if not self.closed:
            self._close_line()
        if self.stdout is not None:
            self.stdout.close()
        self.stderr.close()

    # --- telnet, as a simple client ----------------------------------------------

    def _strip_telnet(self, data):
        out = bytearray()
        for b in data:
            if not self._tn:
                if b == IAC:
                    self._tn = [b]
                else:
                    out.append(b)
                continue
            self._tn.append(b)
            tn = self._tn
            if len(tn) == 2:
                if tn[1] == IAC:
                    out.append(IAC)
                    self._tn = []
                elif tn[1] not in NEGOTIATIONS and tn[1] != SB:
                    self._tn = []  # a two-byte command (NOP, GA, ...)
            elif tn[1] in NEGOTIATIONS:
                self._negotiated(tn[1], tn[2])
                self._tn = []
            elif tn[1] == SB and tn[-2:] == [IAC, SE] and len(tn) > 3:
                self._tn = []
        return bytes(out)

    def _negotiated(self, command, option):
        self.negotiations.append((command, option))
        if (command, option) in self._answered or self._to_door < 0 or self.closed:
            return
        self._answered.add((command, option))
        # Accept the door's echo and suppress-go-ahead, do nothing ourselves.
        if command == WILL:
            self.send_raw(bytes([IAC, DO if option in (OPT_ECHO, OPT_SGA) else DONT, option]))
        elif command == DO:
            self.send_raw(bytes([IAC, WONT, option]))


def set_size(fd, columns, rows):
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))


class SysopTerminal:
    """A second pseudo-terminal for the sysop, held by the test and read all the time
    (a door drawing on a full terminal would wait); what the door draws on it shows
    on an 80x25 emulator."""

    def __init__(self):
        self.master, self.slave = os.openpty()
        set_size(self.master, 80, 25)
        self.device = os.ttyname(self.slave)
        self.screen = pyte.Screen(80, 25)
        self.stream = pyte.ByteStream(self.screen)
        self._lock = threading.Lock()
        self._stopping = False
        self._reader = threading.Thread(target=self._read)
        self._reader.start()

    def _read(self):
        while not self._stopping:
            ready, _, _ = select.select([self.master], [], [], 0.05)
            if ready:
                data = os.read(self.master, 65536)
                with self._lock:
                    self.stream.feed(data)

    def display(self):
        with self._lock:
            return list(self.screen.display)

    def shows(self, text, row=None):
        lines = self.display()
        return any(text in line for line in (lines if row is None else [lines[row]]))

    def type(self, keys):
        os.write(self.master, keys)

    def close(self):
        self._stopping = True
        self._reader.join()
        os.close(self.master)
        os.close(self.slave)


@contextlib.contextmanager
def remote_call(graphics="Y", wire="fd:3", user_record=None, config_first_line=None, files=None):
    """A node (with extra files, name: bytes) and a door on it; both cleaned up
    afterwards, whatever happened."""
    node = Node(graphics=graphics, user_record=user_record, config_first_line=config_first_line)
    door = None
    try:
        for name, data in (files or {}).items():
            node.path(name).write_bytes(data)
        door = Door(node, wire=wire)
        yield door
    finally:
        if door is not None:
            door.close()
        node.remove()


def read_a_subject_and_quit(door):
    """From the main menu: subject 1, its first screen, then Q; the door hands the
    caller back (exit code 0, PCBoard's files as they came)."""
    door.wait_for(MENU_PROMPT)
    door.send("1\r")
    door.wait_for("Welcome, ROBIN!")
    door.wait_for("[Q]uit")
    door.send("q\r")
    door.wait_for("Returning to system.  Please wait...")
    assert door.wait_exit() == 0, door.report()
    assert door.records() == door.records_before


INTERRUPT_DRIVER_LINE = "I - interrupt-driven serial driver"


def assert_logged_off(door, reason=None):
    """The call ended inside the door: PCBOARD.SYS tells the BBS that the caller is
    gone (its first nine bytes, the sysop's switches, kept and the rest blank), the
    caller log has the log-off (and the reason, when given) and the caller's record
    this call."""
    before_sys = door.records_before["PCB/PCBOARD.SYS"]
    assert door.node.read("PCB/PCBOARD.SYS") == before_sys[:9] + b" " * 119, door.report()
    log = door.node.read("PCB/CALLER")
    assert b" Off Abnormally" in log, log
    if reason is not None:
        assert reason.encode("cp437") in log, log
    user = door.node.user_fields(2)
    assert user["lastTimeOn"] == door.node.logon_time, user
    assert user["lastDateOn"] == time.strftime("%y%m%d"), user


def run_concurrently(cases, at_most=None):
    """Runs each (name, callable) in a thread of its own, so that calls which mostly
    wait (a door's log-off pauses) wait at the same time, `at_most` of them at once
    when given; every failure is reported with its name, and the first is raised."""
    failures = []
    seats = threading.Semaphore(at_most or len(cases) or 1)

    def run(name, call):
        with seats:
            try:
                call()
            except Exception:
                failures.append((name, traceback.format_exc()))

    threads = [threading.Thread(target=run, args=case) for case in cases]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for name, text in failures:
        print("--- %s failed ---\n%s" % (name, text), flush=True)
    if failures:
        raise AssertionError("failed: " + ", ".join(name for name, _ in failures))


def main(namespace):
    """Runs the test_* functions of a module in their order; exit status 1 on a failure."""
    tests = [f for name, f in namespace.items() if name.startswith("test_") and callable(f)]
    failed = 0
    for test in tests:
        try:
            test()
            print("PASS", test.__name__, flush=True)
        except Exception:
            failed += 1
            print("FAIL", test.__name__, flush=True)
            traceback.print_exc()
    sys.exit(1 if failed else 0)
