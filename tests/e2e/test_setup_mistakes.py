"""A sysop's mistake in the set-up of the caller's line, of the sysop's terminal or
of the door's files is a fatal start-up error, never a caller who hung up: exit
code 99, the whole reason on standard error and in $door.err, its start in the
caller log (and no "Carrier Lost ..."), PCBOARD.SYS and the caller's record left as
they came. Run headless, with nobody attached, the door ends at once: its fatal
pause is for a sysop who sees the screen. A local session that no keyboard can
reach says so at start, and how to attach."""

import os
import pwd
import signal
import socket
import subprocess
import tempfile
import time

import harness
from harness import QUORLA, WAIT, Door, Node, run_concurrently

FATAL_WAIT = 40  # only stops a hang
# Far below the 15-second pause (and the carrier's 2 seconds) that a headless door
# once held its node for: the door does not wait, whatever the machine's load.
NO_PAUSE = 8.0
NOBODY = "nobody"
RECORD = 64


def log_record(text):
    return (text[:RECORD - 2].ljust(RECORD - 2) + "\r\n").encode("cp437")


def mistake(wire, extra_env, reason, inherit=None, prepare=None, user=None):
    """`reason` is the text after "Error: ", or a function of the node giving it;
    `prepare(node)` changes the node before the door starts."""
    def check():
        node = Node(graphics="N")
        if prepare:
            prepare(node)
        why = reason(node) if callable(reason) else reason
        started = time.monotonic()
        door = Door(node, wire=wire, extra_env=extra_env, inherit=inherit, user=user)
        try:
            assert door.wait_exit(FATAL_WAIT) == 99, door.report()
            took = time.monotonic() - started
            assert took < NO_PAUSE, "%.1f s to end\n%s" % (took, door.report())
            err = node.read("$door.err").decode("cp437")
            assert ("\r\n Error: " + why + "\r\n") in err, err
            assert ("Error: " + why + "\n") in door.stderr_text(), door.report()
            assert door.stderr_text().count(why) == 1, "said more than once\n" + door.report()
            # One 64-byte record, the reason's start: nothing of a caller who hung up.
            log = node.read("PCB/CALLER")
            assert log == log_record("      Error: " + why), log
            assert node.snapshot(*harness.RECORDS) == door.records_before
        finally:
            door.close()
            node.remove()
    return check


def in_node(node, name):
    return os.path.join(os.path.realpath(node.dir), name)


def without_configuration(node):
    node.path("QUORLA.CNF").unlink()


def unreadable_configuration(node):
    """The node is nobody's, its configuration root's alone."""
    nobody = pwd.getpwnam(NOBODY).pw_uid
    for folder, _, files in os.walk(node.dir):
        for name in [folder] + [os.path.join(folder, f) for f in files]:
            os.chown(name, nobody, -1)
    os.chown(node.path("QUORLA.CNF"), 0, -1)
    os.chmod(node.path("QUORLA.CNF"), 0o600)


def test_wire_mistakes_end_the_door_at_start_up():
    taken = socket.socket()
    taken.bind(("127.0.0.1", 0))
    taken.listen(1)
    port = taken.getsockname()[1]
    # Descriptors that are there but carry no caller, each handed to the door as 4.
    reader, writer = os.pipe()
    no_lines = {
        "an ordinary file": os.open(str(harness.DEMO / "QUORLA.CNF"), os.O_RDONLY),
        "/dev/null": os.open("/dev/null", os.O_RDWR),
        "a pipe's write end": writer,
        "a folder": os.open(str(harness.DEMO), os.O_RDONLY | os.O_DIRECTORY),
    }
    kinds = {"an ordinary file": "an ordinary file", "/dev/null": "a device that is no terminal",
             "a pipe's write end": "a pipe", "a folder": "a directory"}
    cases = (
        ("VELCOM1 not set", "fd:3", {"VELCOM1": ""},
         "No wire on COM1: VELCOM1 is not set (use stdio, fd:N, listen:HOST:PORT, connect:HOST:PORT or a device path)"),
        ("a descriptor that is not open", "fd:7", {}, "VELCOM1=fd:7: descriptor 7 is not open"),
        ("a device that does not exist", "/dev/ttyNOSUCH", {},
         "VELCOM1=/dev/ttyNOSUCH: cannot open: No such file or directory"),
        ("a listening address in use", "listen:127.0.0.1:%d" % port, {},
         "VELCOM1=listen:127.0.0.1:%d: cannot listen on 127.0.0.1:%d: Address already in use" % (port, port)),
        # Longer than the 128 characters the reason was once cut to.
        ("not a wire", "xyz", {}, "VELCOM1=xyz: not a wire; use stdio, fd:N, listen:HOST:PORT, connect:HOST:PORT or "
         "a device path such as /dev/ttyS0 (,nocarrier for a line without DCD), each optionally after telnet+ and "
         "utf8+"),
        ("an unknown device option", "/dev/ttyS0,fast", {},
         'VELCOM1=/dev/ttyS0,fast: unknown device option "fast"; the one option is nocarrier, as in /dev/ttyS0,nocarrier'),
        ("a mistake on the other port", "fd:3", {"VELCOM2": "fd:x"},
         "VELCOM2=fd:x: fd: needs a descriptor number, as in fd:3"),
        ("an unknown sysop's terminal", "fd:3", {"VELCONSOLE": "bogus"},
         "VELCONSOLE=bogus is not known (use tty, none or a terminal device such as /dev/pts/7)."),
        ("a sysop's terminal that is none", "fd:3", {"VELCONSOLE": "/dev/null"},
         "VELCONSOLE=/dev/null cannot be used (not a terminal)."),
    )
    checks = [(name, mistake(wire, env, reason)) for name, wire, env, reason in cases]
    checks.append(("a configuration file that does not exist",
                   mistake("fd:3", {}, lambda node: "Can't open (no such file): " + in_node(node, "QUORLA.CNF"),
                           prepare=without_configuration)))
    checks.append(("neither the configuration nor the wire",
                   mistake("fd:3", {"VELCOM1": ""}, lambda node: "Can't open (no such file): " +
                           in_node(node, "QUORLA.CNF"), prepare=without_configuration)))
    if os.geteuid() == 0:  # root reads any file: the door runs as nobody for this one
        checks.append(("a configuration file the door may not read",
                       mistake("fd:3", {}, lambda node: "Can't open (permission denied): " + in_node(node, "QUORLA.CNF"),
                               prepare=unreadable_configuration, user=NOBODY)))
    checks += [("a descriptor that is " + name, mistake("fd:4", {}, "VELCOM1=fd:4: descriptor 4 is neither a socket nor "
                                                       "a terminal (%s)" % kinds[name], {4: fd}))
               for name, fd in no_lines.items()]
    try:
        run_concurrently(checks)
    finally:
        taken.close()
        for fd in list(no_lines.values()) + [reader]:
            os.close(fd)


def test_a_local_session_no_keyboard_reaches_says_how_to_attach():
    node = Node()
    env = {k: v for k, v in os.environ.items() if not k.startswith("VEL")}
    stderr = tempfile.TemporaryFile()
    proc = subprocess.Popen([str(QUORLA), "QUORLA.CNF", "PCB", "LOCAL"], cwd=node.dir, env=env,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=stderr)
    folder = in_node(node, "PCB")
    warning = ("No keyboard reaches this local session: there is no sysop's terminal (VELCONSOLE=none, or stdin and "
               "stdout are no terminal). Attach a terminal with: velnode attach %s (the console socket %s)\n"
               % (folder, os.path.join(folder, "console.sock")))

    def said():
        stderr.seek(0)
        return stderr.read().decode("utf-8", "replace")
    try:
        deadline = time.monotonic() + WAIT
        while warning not in said():
            assert time.monotonic() < deadline and proc.poll() is None, said()
            time.sleep(0.05)
        assert os.path.exists(os.path.join(folder, "console.sock")), "no console socket where the door says"
        proc.send_signal(signal.SIGTERM)
        assert proc.wait(WAIT) == 0, said()
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        stderr.close()
        node.remove()


if __name__ == "__main__":
    harness.main(globals())
