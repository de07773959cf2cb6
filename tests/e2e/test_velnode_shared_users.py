"""Eight nodes share one USERS file and eight new callers arrive at the same moment:
velnode makes each record under the lock, so the file holds eight whole records,
each named right, blank ones between them, and nothing else."""

import os
import shutil
import subprocess
import tempfile
from pathlib import Path

import harness
from harness import PCBREC, WAIT
from velnode_calls import USERS_RECORD, door32_sys, door_environment, handing_over, user_name, velnode

CALLERS = [12, 3, 40, 7, 25, 1, 33, 18]
ROUNDS = 10  # each on a new USERS file: a race has more than one chance to show


def security_of(number):
    return number % 250 + 1


def blank_record():
    with tempfile.TemporaryDirectory() as d:
        users = Path(d) / "USERS"
        done = subprocess.run([str(PCBREC), "write-user", str(users), "1"], input="", capture_output=True, text=True)
        assert done.returncode == 0, done.stderr
        return users.read_bytes()


# Each launcher says it is ready on descriptor 4, waits on descriptor 3 until the
# test lets all of them go at once, then becomes velnode.
STARTING_GATE = 'printf x >&4; exec 4>&-; read _ <&3; exec 3<&-; exec "$@"'


def start_nodes(base, users):
    """Eight velnodes, one a node, let go at the same moment."""
    go_read, go_write = os.pipe()
    ready_read, ready_write = os.pipe()

    procs = []
    for number in CALLERS:
        node = base / ("node%d" % number)
        node.mkdir(exist_ok=True)
        (node / "door32.sys").write_bytes(
            door32_sys(comm_type=0, handle=0, user=number, real="Caller %d" % number, alias="",
                       security=security_of(number)))
        command = velnode(node / "door32.sys", ["/bin/true"], options=["--users", str(users)])
        procs.append(subprocess.Popen(["/bin/sh", "-c", STARTING_GATE, "gate"] + command, env=door_environment(),
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE, close_fds=False,
                                      preexec_fn=handing_over({go_read: 3, ready_write: 4})))
    os.close(go_read)
    os.close(ready_write)
    ready = b""
    while len(ready) < len(CALLERS):
        chunk = os.read(ready_read, len(CALLERS))
        assert chunk, "a launcher ended before the start"
        ready += chunk
    os.close(ready_read)
    os.close(go_write)  # all of them at once
    for proc in procs:
        _, err = proc.communicate(timeout=WAIT)
        assert proc.returncode == 0, err


def check_users(users, blank):
    data = users.read_bytes()
    assert len(data) == max(CALLERS) * USERS_RECORD, len(data)
    for n in range(1, max(CALLERS) + 1):
        record = data[(n - 1) * USERS_RECORD:n * USERS_RECORD]
        if n in CALLERS:
            assert user_name(record) == "CALLER %d" % n, (n, record[:25])
            assert record[107] == security_of(n), (n, record[107])
        else:
            assert record == blank, "record %d is not blank" % n
    return data


def test_eight_new_callers_at_once_on_one_users_file():
    blank = blank_record()
    base = Path(tempfile.mkdtemp(prefix="velnode-shared-"))
    try:
        for _ in range(ROUNDS):
            shared = base / "shared"
            shutil.rmtree(shared, ignore_errors=True)
            shared.mkdir()
            users = shared / "USERS"
            start_nodes(base, users)
            data = check_users(users, blank)
            assert [p.name for p in shared.iterdir()] == ["USERS"]
            for number in CALLERS:
                files = sorted(p.name for p in (base / ("node%d" % number)).iterdir())
                assert files == ["PCBOARD.DAT", "PCBOARD.SYS", "door32.sys", "node.lock"], files
                record_number = (base / ("node%d" % number) / "PCBOARD.SYS").read_bytes()[23:25]
                assert int.from_bytes(record_number, "little") == number

        # The same eight again: their records are kept, byte for byte.
        start_nodes(base, users)
        assert users.read_bytes() == data
    finally:
        shutil.rmtree(base, ignore_errors=True)


def test_half_a_record_left_by_an_interrupted_call_is_cut_off():
    # velnode killed while it appended blank records leaves part of one at the end;
    # the next call cuts it off, says so on stderr, and is made as usual.
    blank = blank_record()
    base = Path(tempfile.mkdtemp(prefix="velnode-torn-"))
    try:
        users = base / "USERS"
        users.write_bytes(blank * 2 + blank[:150])
        (base / "door32.sys").write_bytes(door32_sys(comm_type=0, handle=0, user=3, real="Caller 3", alias=""))
        done = subprocess.run(velnode(base / "door32.sys", ["/bin/true"]), env=door_environment(),
                              capture_output=True, text=True, timeout=WAIT)
        assert done.returncode == 0, done.stderr
        assert done.stderr == ("velnode: %s: cut off the 150 bytes of a record that an interrupted call left half "
                               "written; its 2 whole records are kept\n" % users), done.stderr
        data = users.read_bytes()
        assert len(data) == 3 * USERS_RECORD and data[:2 * USERS_RECORD] == blank * 2, len(data)
        assert user_name(data[2 * USERS_RECORD:]) == "CALLER 3", data[2 * USERS_RECORD:][:25]
    finally:
        shutil.rmtree(base, ignore_errors=True)


if __name__ == "__main__":
    harness.main(globals())
