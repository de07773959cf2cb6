"""Eight doors on one USERS file, each on a node of its own, all logged off at the same
moment (half by a dropped carrier, half by SIGTERM): four reach the file through a
DOS path on a mapped drive, four through a symbolic link. Each caller's record ends
as its own door wrote it, and no other byte of the file changes."""

import random
import re
import signal
import threading
import time

import harness
from harness import MENU_PROMPT, TITLE_PROMPT, Door, Node

USERS_RECORD = 400
CALLERS = [2, 3, 5, 6, 7, 9, 10, 12]
RECORDS_IN_FILE = 13
NAME, LAST_DATE, LAST_TIME, COMMENT, MINUTES = (0, 25), (87, 6), (93, 5), (123, 30), (183, 2)
OLD_DATE = b"940610"  # long ago: the minutes of the day start again from 0
SHARED_USERS_DOS_NAME = "C:\\SHARED\\USERS"


def put(record, field, value):
    offset, width = field
    record[offset:offset + width] = value.ljust(width)[:width]


def shared_users(template):
    """Every record distinct, down to the bytes no field names, so a record written
    in another's place or from a stale copy shows."""
    rng = random.Random(7)
    data = bytearray()
    for n in range(1, RECORDS_IN_FILE + 1):
        record = bytearray(template)
        put(record, NAME, b"CALLER %d" % n)
        put(record, COMMENT, b"Record %d of the shared file" % n)
        put(record, LAST_DATE, OLD_DATE)
        record[MINUTES[0]:MINUTES[0] + 2] = (n * 11).to_bytes(2, "little")
        record[224:393] = bytes(rng.randrange(256) for _ in range(393 - 224))
        data += record
    return bytes(data)


def set_users_line(node, name):
    lines = node.read("PCB/PCBOARD.DAT").split(b"\r\n")
    lines[28] = name.encode("cp437")
    node.path("PCB/PCBOARD.DAT").write_bytes(b"\r\n".join(lines))


def minutes_used(node):
    found = re.findall(rb"Minutes Used: (\d+)", node.read("PCB/CALLER"))
    assert len(found) == 1, node.read("PCB/CALLER")
    return int(found[0])


def test_eight_doors_log_off_together_on_one_users_file():
    nodes = []
    doors = []
    base = None
    try:
        for n in CALLERS:
            nodes.append(Node(user_record=str(n)))
        base = nodes[0].dir / "shared-root"
        (base / "SHARED").mkdir(parents=True)
        users = base / "SHARED" / "USERS"
        template = nodes[0].read("PCB/USERS")[USERS_RECORD:2 * USERS_RECORD]
        users.write_bytes(shared_users(template))
        before = users.read_bytes()

        for i, node in enumerate(nodes):
            if i % 2 == 0:
                set_users_line(node, SHARED_USERS_DOS_NAME)
                doors.append(Door(node, extra_env={"VELDRIVE_C": str(base)}))
            else:
                node.path("PCB/USERS").unlink()
                node.path("PCB/USERS").symlink_to(users)
                doors.append(Door(node))
        own_users = {i: nodes[i].read("PCB/USERS") for i in range(0, len(nodes), 2)}

        for door in doors:
            door.wait_for(TITLE_PROMPT)
            door.send("\r")
        for door in doors:
            door.wait_for(MENU_PROMPT)

        date_before = time.strftime("%y%m%d").encode()
        gate = threading.Barrier(len(doors))

        def end(i, door):
            gate.wait()
            if i % 4 < 2:
                door.hang_up()
            else:
                door.proc.send_signal(signal.SIGTERM)
            code = door.wait_exit()
            assert code == 0, door.report()

        harness.run_concurrently([("door %d" % n, lambda i=i, d=d: end(i, d))
                                  for i, (n, d) in enumerate(zip(CALLERS, doors))])
        dates = {date_before, time.strftime("%y%m%d").encode()}

        after = users.read_bytes()
        assert len(after) == len(before), len(after)
        for n in range(1, RECORDS_IN_FILE + 1):
            old = before[(n - 1) * USERS_RECORD:n * USERS_RECORD]
            new = after[(n - 1) * USERS_RECORD:n * USERS_RECORD]
            if n not in CALLERS:
                assert new == old, "record %d, nobody's, changed" % n
                continue
            node = nodes[CALLERS.index(n)]
            expected = bytearray(old)
            put(expected, LAST_TIME, node.logon_time.encode())
            expected[MINUTES[0]:MINUTES[0] + 2] = minutes_used(node).to_bytes(2, "little")
            written_date = new[LAST_DATE[0]:LAST_DATE[0] + LAST_DATE[1]]
            assert written_date in dates, (n, written_date)
            put(expected, LAST_DATE, written_date)
            assert new == bytes(expected), "record %d is not what its door wrote:\n%s\n%s" % (
                n, [(o, old[o], new[o]) for o in range(USERS_RECORD) if old[o] != new[o]], expected)
        for i, data in own_users.items():
            assert nodes[i].read("PCB/USERS") == data, "node %d's own USERS changed" % CALLERS[i]
        for node in nodes:
            sys_after = node.read("PCB/PCBOARD.SYS")
            assert sys_after[9:128] == b" " * 119, sys_after  # logged off: the switches kept, the rest blank
    finally:
        for door in doors:
            door.close()
        for node in nodes:
            node.remove()


if __name__ == "__main__":
    harness.main(globals())
