"""A sysop's mistake in the set-up of the caller's line or of the sysop's terminal
is a fatal start-up error, never a caller who hung up: exit code 99, the reason
naming the variable and its value on standard error, in $door.err and in the
caller log; PCBOARD.SYS and the caller's record left as they came."""

import os
import socket

import harness
from harness import Door, Node, run_concurrently

FATAL_WAIT = 40  # the fatal path's own 15-second pause, and room for a loaded machine


def mistake(wire, extra_env, reason, inherit=None):
    def check():
        node = Node(graphics="N")
        door = Door(node, wire=wire, extra_env=extra_env, inherit=inherit)
        try:
            assert door.wait_exit(FATAL_WAIT) == 99, door.report()
            err = node.read("$door.err").decode("cp437")
            assert reason in err, err
            assert reason in door.stderr_text(), door.report()
            # The caller log keeps 64-byte records: the reason's start is there.
            assert (" Error: " + reason[:40]).encode("cp437") in node.read("PCB/CALLER"), node.read("PCB/CALLER")
            assert node.snapshot(*harness.RECORDS) == door.records_before
        finally:
            door.close()
            node.remove()
    return check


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
         "VELCOM1=listen:127.0.0.1:%d: cannot listen on 127.0.0.1:%d" % (port, port)),
        ("not a wire", "xyz", {}, "VELCOM1=xyz: not a wire; use stdio, fd:N, listen:HOST:PORT, connect:HOST:PORT or a device path"),
        ("an unknown device option", "/dev/ttyS0,fast", {}, 'VELCOM1=/dev/ttyS0,fast: unknown device option "fast"'),
        ("a mistake on the other port", "fd:3", {"VELCOM2": "fd:x"}, "VELCOM2=fd:x: fd: needs a descriptor number"),
        ("an unknown sysop's terminal", "fd:3", {"VELCONSOLE": "bogus"},
         "VELCONSOLE=bogus is not known (use tty, none or a terminal device such as /dev/pts/7)"),
        ("a sysop's terminal that is none", "fd:3", {"VELCONSOLE": "/dev/null"},
         "VELCONSOLE=/dev/null cannot be used (not a terminal)"),
    )
    checks = [(name, mistake(wire, env, reason)) for name, wire, env, reason in cases]
    checks += [("a descriptor that is " + name, mistake("fd:4", {}, "VELCOM1=fd:4: descriptor 4 is neither a socket nor "
                                                       "a terminal (%s)" % kinds[name], {4: fd}))
               for name, fd in no_lines.items()]
    try:
        run_concurrently(checks)
    finally:
        taken.close()
        for fd in list(no_lines.values()) + [reader]:
            os.close(fd)


if __name__ == "__main__":
    harness.main(globals())
