"""A soak: COUNT calls one after another on one node (the same PCBOARD.SYS, USERS and
caller log), each a full short call: the title, the menu, a tutorial screen, Q.
Neither the door's open descriptors at the menu nor its peak resident memory may
grow with the number of calls (the last ten against the first ten), and after the
last call PCBoard's files are COUNT times what one call leaves.

Run as: python3 soak.py PATH_TO_QUORLA BUILD_DIR [COUNT]   (make soak: 1000)"""

import ctypes
import os
import re
import sys
import time
from pathlib import Path

DEFAULT_COUNT = 50
COUNT = int(sys.argv.pop(3)) if len(sys.argv) == 4 else DEFAULT_COUNT

import harness  # noqa: E402  (reads the two arguments left)
from harness import MENU_PROMPT, TITLE_PROMPT, Door, Node  # noqa: E402

COMPARED = 10
# A page or two of slack: VmHWM counts pages touched, and where the allocator and
# the stack land differs a little from run to run. A door that kept something of
# each call (a bigger log or USERS file read whole, a buffer per call) grows past it.
HWM_SLACK_KIB = 64
# With the address space laid out anew for every door, the pages the kernel maps
# around each first touch fall differently: VmHWM then spreads by some 130 KiB from
# call to call, so the doors run without that, where the host lets us ask.
ADDR_NO_RANDOMIZE = 0x0040000
PERSONALITY_QUERY = 0xFFFFFFFF
RANDOMISED_SLACK_KIB = 320


def fixed_layout_for_children():
    """True when the doors started from here get the same layout every time."""
    libc = ctypes.CDLL(None, use_errno=True)
    current = libc.personality(PERSONALITY_QUERY)
    return current != -1 and libc.personality(current | ADDR_NO_RANDOMIZE) != -1 and \
        libc.personality(PERSONALITY_QUERY) & ADDR_NO_RANDOMIZE != 0
RECORD = 64
VIEWER_PROMPT = "[Q]uit"


def status_kib(pid, field):
    match = re.search(r"^%s:\s+(\d+) kB" % field, Path("/proc/%d/status" % pid).read_text(), re.M)
    return int(match.group(1))


def open_descriptors(pid):
    """Each descriptor and the kind of thing it leads to (a socket, a pipe, a file's
    name), without the inode numbers that differ from call to call."""
    fd_dir = "/proc/%d/fd" % pid
    return sorted((int(fd), re.sub(r"\[\d+\]|#\d+", "", os.readlink("%s/%s" % (fd_dir, fd))))
                  for fd in os.listdir(fd_dir))


def log_texts(node):
    log = node.read("PCB/CALLER") if node.path("PCB/CALLER").exists() else b""
    assert len(log) % RECORD == 0, "the caller log is %d bytes: not whole records" % len(log)
    records = [log[i:i + RECORD] for i in range(0, len(log), RECORD)]
    assert all(r.endswith(b"\r\n") for r in records), records
    return [re.sub(rb"\d\d([:-])\d\d", rb"##\1##", r[:62]) for r in records]


def one_call(node, number):
    """The call, and what the door had at the menu: its descriptors (where they lead)
    and its peak resident memory."""
    door = Door(node)
    try:
        door.wait_for(TITLE_PROMPT)
        door.send("\r")
        door.wait_for(MENU_PROMPT)
        descriptors = open_descriptors(door.proc.pid)
        door.send("%d\r" % (number % 3 + 1))
        door.wait_for(VIEWER_PROMPT)
        hwm = status_kib(door.proc.pid, "VmHWM")
        door.send("q\r")
        door.wait_for("Returning to system.  Please wait...")
        code = door.wait_exit()
        assert code == 0, "call %d: exit code %s\n%s" % (number, code, door.report())
        return descriptors, hwm
    finally:
        door.close()


def test_calls_leave_nothing_behind():
    slack = HWM_SLACK_KIB if fixed_layout_for_children() else RANDOMISED_SLACK_KIB
    node = Node(graphics="Y")
    try:
        start = node.snapshot("PCB/PCBOARD.SYS", "PCB/USERS")
        log_before = log_texts(node)
        descriptors, hwms = [], []
        one_call_records = None
        began = time.monotonic()
        for number in range(COUNT):
            fds, hwm = one_call(node, number)
            descriptors.append(fds)
            hwms.append(hwm)
            if number == 0:
                one_call_records = log_texts(node)[len(log_before):]
            if (number + 1) % 100 == 0:
                print("%d calls, %.0f s" % (number + 1, time.monotonic() - began), flush=True)
        first, last = slice(0, COMPARED), slice(COUNT - COMPARED, COUNT)
        print("descriptors at the menu: %d in the first call, %d in the last; VmHWM %s ... %s kB" % (
            len(descriptors[0]), len(descriptors[-1]), hwms[first], hwms[last]), flush=True)
        for number, fds in enumerate(descriptors):
            assert fds == descriptors[0], "call %d had %s open at the menu, call 0 %s" % (number, fds, descriptors[0])
        assert max(hwms[last]) <= max(hwms[first]) + slack, (
            "VmHWM grew: the first ten %s kB, the last ten %s kB" % (hwms[first], hwms[last]))

        # A call handed back by Q writes PCBOARD.SYS and USERS back as they came and
        # logs nothing; COUNT of them leave what one leaves.
        assert node.snapshot("PCB/PCBOARD.SYS", "PCB/USERS") == start, "PCBOARD.SYS or USERS changed"
        assert log_texts(node) == log_before + one_call_records * COUNT, "the caller log is not %d calls'" % COUNT
    finally:
        node.remove()


if __name__ == "__main__":
    assert COUNT >= 2 * COMPARED, "a soak of at least %d calls" % (2 * COMPARED)
    harness.main(globals())
