"""Bad drop files and bad command lines: velnode says on one line of stderr which
file (or what) and what is wrong, ends with its own exit code, never starts the
door (which would leave a marker file), and leaves the node as it was, byte for
byte."""

import random
import subprocess
import tempfile
from pathlib import Path

import harness
from harness import WAIT
from velnode_calls import VELNODE, BbsNode, door32_sys, door_environment, door_sys, dorinfo_def

EXIT_USAGE = 2
EXIT_BAD_DROP_FILE = 3
EXIT_NODE = 4
EXIT_NOT_EXECUTABLE = 126
EXIT_NOT_FOUND = 127


def garbage(size, seed):
    generator = random.Random(seed)
    return bytes(generator.randrange(256) for _ in range(size))


def cut(text, lines):
    return b"".join(text.splitlines(keepends=True)[:lines])


# (drop file in the node's PCB/, its bytes or None for no file, what stderr says after the name)
BAD_DROP_FILES = [
    ("door32.sys", None, "cannot read: No such file or directory"),
    ("door32.sys", b"", "is empty"),
    ("door32.sys", cut(door32_sys(), 4), "has 4 lines; a DOOR32.SYS has at least 11"),
    ("door32.sys", door32_sys(user=0), "line 5: user number 0 is out of range (1 to 65535)"),
    ("door32.sys", door32_sys(user="Pat"), "line 5: user number \"Pat\" is not a number"),
    ("door32.sys", door32_sys(comm_type=2, handle=9), "line 2: handle 9 is not open"),
    ("door32.sys", door32_sys(comm_type=1, handle=200), "line 2: handle 200 is not open"),
    # Open, but velnode's standard output (the pipe the test reads): no telnet caller's socket.
    ("door32.sys", door32_sys(comm_type=2, handle=1), "line 2: handle 1 is not a socket (comm type 2 is telnet)"),
    ("door32.sys", garbage(300, 1), "line 1: binary byte 0x"),
    ("DOOR.SYS", cut(door_sys(), 30), "has 30 lines; a DOOR.SYS has at least 31"),
    ("door.sys", door_sys(user=0), "line 26: user record number 0 is out of range (1 to 65535)"),
    ("door.sys", door_sys(user="x"), "line 26: user record number \"x\" is not a number"),
    ("dorinfo1.def", cut(dorinfo_def(), 5), "has 5 lines; a DORINFOn.DEF has at least 12"),
    ("dorinfo2.def", b"", "is empty"),
    ("pcboard.sys", garbage(128, 2), "bytes 0-1 are not a switch"),
    ("pcboard.sys", b"-1 0 0-1" + b" " * 50, "is 58 bytes; a PCBOARD.SYS has 128 or 144"),
    ("chain.txt", b"Pat\r\n", "not a drop file name velnode knows"),
]


DOOR = "DOOR"  # where a command line names the door: one that leaves a marker file
NODE_LOCK = "PCB/node.lock"


def check_refused(node, args, expected_code, subject, reason):
    """velnode with the arguments, in the node, ends with the code and one line naming
    subject and reason; the door did not run, and nothing in the node changed."""
    with tempfile.TemporaryDirectory() as scratch:
        marker = Path(scratch) / "door-ran"
        door = ["/bin/sh", "-c", 'touch "$0"', str(marker)]
        args = [a for arg in args for a in (door if arg == DOOR else [arg])]
        before = node.files()
        done = subprocess.run([str(VELNODE)] + args, cwd=node.dir, env=door_environment(), capture_output=True,
                              timeout=WAIT)
        stderr = done.stderr.decode("utf-8", "replace")
        assert done.returncode == expected_code, (args, done.returncode, stderr)
        lines = stderr.splitlines()
        assert len(lines) == 1, stderr
        assert lines[0].startswith("velnode: %s: %s" % (subject, reason)), stderr
        assert not marker.exists(), "the door was started: %s" % args
        after = node.files()
        # A refusal after the node's lock was taken (the USERS file's) may leave its
        # file behind, empty: a lock that nobody holds.
        if NODE_LOCK not in before and after.get(NODE_LOCK) == b"":
            del after[NODE_LOCK]
        assert after == before, "the node changed: %s" % args


def test_bad_drop_files_are_refused_before_anything_is_written():
    with BbsNode() as node:
        for name, data, reason in BAD_DROP_FILES:
            drop = "PCB/" + name
            if data is not None:
                node.write(drop, data)
            check_refused(node, [drop, "--", DOOR], EXIT_BAD_DROP_FILE, drop, reason)
            if data is not None:
                node.path(drop).unlink()


def test_a_drop_file_that_is_a_directory_is_refused():
    with BbsNode() as node:
        node.path("PCB/door32.sys").mkdir()
        check_refused(node, ["PCB/door32.sys", "--", DOOR], EXIT_BAD_DROP_FILE, "PCB/door32.sys",
                      "cannot read: Is a directory")


def test_bad_command_lines_are_refused():
    with BbsNode() as node:
        node.write("PCB/door32.sys", door32_sys(comm_type=0))
        cases = [
            ([], "command line", "no drop file"),
            (["PCB/door32.sys", DOOR], "command line", "the drop file must be followed by -- and the door"),
            (["PCB/door32.sys", "--"], "command line", "no door after --"),
            (["--name", "nick", "PCB/door32.sys", "--", DOOR], "--name", "\"nick\" is neither alias nor real"),
            (["--node"], "--node", "needs a value"),
            (["--users=", "PCB/door32.sys", "--", DOOR], "--users", "needs a value"),
            (["--colour", "PCB/door32.sys", "--", DOOR], "--colour", "unknown option"),
        ]
        for args, subject, reason in cases:
            check_refused(node, args, EXIT_USAGE, subject, reason)


def test_a_node_that_cannot_be_prepared_is_left_as_it_was():
    with BbsNode() as node:
        node.write("PCB/door32.sys", door32_sys(comm_type=0))
        missing = str(node.path("missing"))
        check_refused(node, ["--node", missing, "PCB/door32.sys", "--", DOOR], EXIT_NODE, missing,
                      "No such file or directory")
        node.write("PCB/USERS", b"\0" * 1000)  # not whole records: some other program's file
        check_refused(node, ["PCB/door32.sys", "--", DOOR], EXIT_NODE, str(node.path("PCB/USERS")),
                      "is 1000 bytes, not a whole number of 400-byte records; left as it is")


def test_a_door_that_cannot_run_is_found_out_before_the_node_is_written():
    with BbsNode() as node:
        node.write("PCB/door32.sys", door32_sys(comm_type=0))
        cases = [
            ("/nonexistent/door", EXIT_NOT_FOUND, "No such file or directory"),
            ("no-such-door-anywhere", EXIT_NOT_FOUND, "not found in PATH"),
            (str(node.path("QUORLA.CNF")), EXIT_NOT_EXECUTABLE, "is not an executable program"),
            (str(node.path("PCB")), EXIT_NOT_EXECUTABLE, "is not an executable program"),
        ]
        for door, code, reason in cases:
            check_refused(node, ["PCB/door32.sys", "--", door], code, door, reason)


if __name__ == "__main__":
    harness.main(globals())
