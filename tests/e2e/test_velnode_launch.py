"""What the door is handed, drop file by drop file: the wire in VELCOM1 (an
inherited handle, stdio, the sysop's own, or none for a local call, which gets the
argument LOCAL instead), the sysop's arguments in their order, and its exit code
as velnode's."""

import os
import socket
import subprocess
import tempfile
from pathlib import Path

import harness
from harness import WAIT
from velnode_calls import (BbsNode, bbs_pcboard_sys, door32_sys, door_environment, door_sys, dorinfo_def,
                           handing_over, velnode)

DOOR_EXIT = 42
# Writes what it was given to the file named first, and ends with its own code.
RECORDING_DOOR = 'out="$0"; { echo "VELCOM1=${VELCOM1-unset}"; for a in "$@"; do echo "$a"; done; } > "$out"; exit 42'


def local_pcboard_sys():
    data = bytearray(bbs_pcboard_sys())
    data[18:23] = b"Local"
    return bytes(data)


# (drop file, its bytes, the sysop's VELCOM1, the sysop's door arguments, what the door is given)
CASES = [
    ("door32.sys", door32_sys(comm_type=2, handle=5), None, ["Q.CNF", "PCB"], ["VELCOM1=fd:5", "Q.CNF", "PCB"]),
    ("door32.sys", door32_sys(comm_type=1, handle=6), None, ["Q.CNF", "PCB"], ["VELCOM1=fd:6", "Q.CNF", "PCB"]),
    ("DOOR32.SYS", door32_sys(comm_type=0, handle=0), None, ["Q.CNF", "PCB"],
     ["VELCOM1=unset", "Q.CNF", "PCB", "LOCAL"]),
    ("door32.sys", door32_sys(comm_type=0, handle=0), None, ["Q.CNF", "PCB", "LOCAL"],
     ["VELCOM1=unset", "Q.CNF", "PCB", "LOCAL"]),
    ("door32.sys", door32_sys(comm_type=2, handle=5), "telnet+fd:5", ["Q.CNF", "PCB"],
     ["VELCOM1=telnet+fd:5", "Q.CNF", "PCB"]),
    # Layers only: put over the drop file's line; over no line they are dropped.
    ("door32.sys", door32_sys(comm_type=2, handle=5), "utf8+", ["Q.CNF", "PCB"],
     ["VELCOM1=utf8+fd:5", "Q.CNF", "PCB"]),
    ("door32.sys", door32_sys(comm_type=0, handle=0), "utf8+", ["Q.CNF", "PCB"],
     ["VELCOM1=unset", "Q.CNF", "PCB", "LOCAL"]),
    ("door.sys", door_sys(port="COM1:"), "utf8+telnet+", ["Q.CNF", "PCB"],
     ["VELCOM1=utf8+telnet+stdio", "Q.CNF", "PCB"]),
    ("door.sys", door_sys(port="COM1:"), None, ["Q.CNF", "PCB"], ["VELCOM1=stdio", "Q.CNF", "PCB"]),
    ("door.sys", door_sys(port="COM0:", line_count=31), None, ["Q.CNF", "PCB"],
     ["VELCOM1=unset", "Q.CNF", "PCB", "LOCAL"]),
    ("door.sys", door_sys(port="COM2:"), "fd:5", ["Q.CNF", "PCB"], ["VELCOM1=fd:5", "Q.CNF", "PCB"]),
    ("dorinfo1.def", dorinfo_def(port="COM1"), None, ["Q.CNF", "PCB"], ["VELCOM1=stdio", "Q.CNF", "PCB"]),
    ("DORINFO4.DEF", dorinfo_def(port="COM0"), None, ["Q.CNF", "PCB"], ["VELCOM1=unset", "Q.CNF", "PCB", "LOCAL"]),
    ("pcboard.sys", bbs_pcboard_sys(), None, ["Q.CNF", "PCB"], ["VELCOM1=stdio", "Q.CNF", "PCB"]),
    # PCBoard's own local caller: the door reads PCBOARD.SYS and needs no line.
    ("pcboard.sys", local_pcboard_sys(), None, ["Q.CNF", "PCB"], ["VELCOM1=unset", "Q.CNF", "PCB"]),
]


def test_the_door_gets_the_callers_line_and_the_sysops_arguments():
    telnet, telnet_bbs_end = socket.socketpair()
    serial_read, serial_write = os.pipe()
    try:
        with BbsNode() as node, telnet, telnet_bbs_end:
            for name, data, sysop_wire, args, given in CASES:
                with tempfile.TemporaryDirectory() as scratch:
                    node.write("PCB/" + name, data)
                    out = Path(scratch) / "given"
                    command = velnode("PCB/" + name, ["/bin/sh", "-c", RECORDING_DOOR, str(out)] + args)
                    env = door_environment({"VELCOM1": sysop_wire} if sysop_wire else None)
                    done = subprocess.run(command, cwd=node.dir, env=env, capture_output=True, timeout=WAIT,
                                          close_fds=False,
                                          preexec_fn=handing_over({telnet_bbs_end.fileno(): 5, serial_read: 6}))
                    assert done.returncode == DOOR_EXIT, (name, done.returncode, done.stderr)
                    assert out.read_text().splitlines() == given, (name, out.read_text())
                    node.path("PCB/" + name).unlink()
    finally:
        os.close(serial_read)
        os.close(serial_write)

def test_velnode_becomes_the_door():
    # The same process: the BBS's signals and its wait reach the door itself.
    with BbsNode() as node, tempfile.TemporaryDirectory() as scratch:
        node.write("PCB/door32.sys", door32_sys(comm_type=0))
        out = Path(scratch) / "pid"
        proc = subprocess.Popen(velnode("PCB/door32.sys", ["/bin/sh", "-c", 'echo $$ > "$0"', str(out)]),
                                cwd=node.dir, env=door_environment())
        assert proc.wait(timeout=WAIT) == 0
        assert int(out.read_text()) == proc.pid


if __name__ == "__main__":
    harness.main(globals())
