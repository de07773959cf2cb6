"""What the velnode tests share: a node of a BBS that is not PCBoard (the sample
door's files in a temporary directory, PCB/ holding no PCBOARD.DAT, USERS or
PCBOARD.SYS), drop files as today's BBS programs write them, and velnode started
as a BBS starts a door: the caller on a socket it hands over, or on a pty."""

import contextlib
import fcntl
import os
import re
import shutil
import socket
import subprocess
import tempfile
import termios
import time
from pathlib import Path

import harness
from harness import DEMO, MENU_PROMPT, PCBREC, QUORLA, TITLE_PROMPT, WAIT, Door

VELNODE = harness.BUILD / "velnode"
USERS_RECORD = 400
PCBOARD_FILES = ("PCB/PCBOARD.DAT", "PCB/USERS", "PCB/PCBOARD.SYS")
PCBSYS_TAIL = b"extended  fields"  # what a BBS puts past the 128 bytes

# The door as the sysop writes it in the BBS's door set-up: PCB/ is its SYSTEM_DIR.
QUORLA_DOOR = [str(QUORLA), "QUORLA.CNF", "PCB"]


def dos_lines(lines):
    return "".join("%s\r\n" % line for line in lines).encode("cp437")


def door32_sys(comm_type=2, handle=5, user=57, real="Pat Lindqvist", alias="NightOwl", security=30, minutes=60,
               emulation=1, baud=38400, bbs="Skyline Relay BBS", node=1):
    return dos_lines([comm_type, handle, baud, bbs, user, real, alias, security, minutes, emulation, node])


def door_sys(port="COM1:", name="Pat Lindqvist", alias="NightOwl", user=42, graphics="GR", page=24, minutes=60,
             security=30, line_count=52):
    """DOOR.SYS in the 52-line form, or its first 31 lines (the old form)."""
    lines = [port, 38400, 8, 1, 115200, "Y", "N", "Y", "Y", name, "North Harbor, ME", "555-0131", "555-0132", "",
             security, 118, "03-14-95", minutes * 60, minutes, graphics, page, "Y", "1,2,3", 1, "12-31-99", user, "Z",
             3, 9, 0, 999999, "04-01-70", "/bbs/data", "/bbs/msgs", "Morgan Vale", alias, "03:30", "Y", "N", "Y", 7,
             0, "03-13-95", "21:04", "20:11", 32768, 0, 1024, 4096, "", 2, 17]
    assert len(lines) == 52
    return dos_lines(lines[:line_count])


def dorinfo_def(port="COM1", first="Pat", last="Lindqvist", graphics=1, security=30, minutes=60):
    return dos_lines(["Skyline Relay BBS", "Morgan", "Vale", port, "38400 BAUD,N,8,1", 0, first, last,
                      "North Harbor, ME", graphics, security, minutes, -1])


def bbs_pcboard_sys():
    """PCBOARD.SYS of 144 bytes as a BBS writes it: ROBIN FIELDS, user 2, logged on now,
    his name in mixed case."""
    now = time.localtime()
    text = (DEMO / "remote" / "PCBOARD.SYS.txt").read_text()
    for name, value in {"logonMinute": now.tm_hour * 60 + now.tm_min, "logonTime": time.strftime("%H:%M", now),
                        "fullName": "Robin Fields", "firstName": "Robin"}.items():
        text = re.sub(r"(?m)^%s = .*$" % name, "%s = %s" % (name, value), text)
    with tempfile.NamedTemporaryFile() as f:
        done = subprocess.run([str(PCBREC), "write-sys", f.name], input=text, capture_output=True, text=True)
        assert done.returncode == 0, done.stderr
        return f.read() + PCBSYS_TAIL


class BbsNode(harness.Node):
    """The sample door in a temporary directory as a BBS other than PCBoard has it."""

    def __init__(self):
        self.dir = Path(tempfile.mkdtemp(prefix="velnode-e2e-"))
        shutil.copytree(DEMO, self.dir, dirs_exist_ok=True)
        for name in PCBOARD_FILES:
            self.path(name).unlink()

    def write(self, name, data):
        self.path(name).parent.mkdir(parents=True, exist_ok=True)
        self.path(name).write_bytes(data)

    def files(self, folder="."):
        """Every file below the folder, by its path from there, with its bytes."""
        root = self.path(folder)
        return {str(p.relative_to(root)): p.read_bytes() for p in sorted(root.rglob("*")) if p.is_file()}

    def user_record(self, number, users="PCB/USERS"):
        data = self.read(users)
        return data[(number - 1) * USERS_RECORD:number * USERS_RECORD]

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.remove()


def user_name(record):
    """The name field of a USERS record (bytes 0-24), trailing blanks taken off."""
    return record[:25].rstrip(b" \0").decode("cp437")


def handing_over(descriptors):
    """A preexec function that puts each descriptor (this process's number: the
    number the child gets) at its number in the child, inheritable, whatever the
    numbers are here."""

    def hand_over():
        held = {target: os.dup(source) for source, target in descriptors.items()}  # out of each other's way
        for target, source in held.items():
            os.dup2(source, target)
            os.set_inheritable(target, True)
            os.close(source)

    return hand_over


def door_environment(extra=None):
    env = {k: v for k, v in os.environ.items() if not k.startswith("VEL")}
    env["VELCONSOLE"] = "none"
    env.update(extra or {})
    return env


def velnode(drop_file, door, options=()):
    return [str(VELNODE)] + list(options) + [str(drop_file), "--"] + list(door)


def run_velnode(node, drop_file, door, options=(), env=None, **kwargs):
    """velnode run to its end in the node's directory."""
    return subprocess.run(velnode(drop_file, door, options), cwd=node.dir, env=door_environment(env),
                          capture_output=True, timeout=WAIT, **kwargs)


class VelnodeCall(Door):
    """harness.Door started through velnode. "socket": the caller on a socketpair,
    the BBS's end handed to velnode as descriptor `fd` (the number its DOOR32.SYS
    names); "pty": the caller on a pseudo-terminal that is velnode's standard input
    and output and controlling terminal."""

    def __init__(self, node, command, line="socket", fd=5, env=None):
        self._begin(node, records=())
        self.stdout = None
        self.slave = None
        self.stderr = tempfile.TemporaryFile()
        environment = door_environment(env)
        if line == "pty":
            self.sock = None
            master, self.slave = os.openpty()

            def controlling_terminal():
                fcntl.ioctl(0, termios.TIOCSCTTY, 0)

            self.proc = subprocess.Popen(command, cwd=node.dir, env=environment, stdin=self.slave,
                                         stdout=self.slave, stderr=self.stderr, start_new_session=True,
                                         preexec_fn=controlling_terminal)
            self._from_door = self._to_door = master
        else:
            self.sock, child = socket.socketpair()
            self._from_door = self._to_door = self.sock.fileno()
            self.proc = subprocess.Popen(command, cwd=node.dir, env=environment, stdin=subprocess.DEVNULL,
                                         stdout=subprocess.DEVNULL, stderr=self.stderr, close_fds=False,
                                         preexec_fn=handing_over({child.fileno(): fd}))
            child.close()
        os.set_blocking(self._from_door, False)

    def close(self):
        super().close()
        if self.slave is not None:
            os.close(self.slave)


@contextlib.contextmanager
def velnode_call(drop_name, drop_data, options=(), line="socket", fd=5, env=None):
    """A node with the drop file in PCB/ and the door started on it through velnode;
    both cleaned up afterwards, whatever happened."""
    with BbsNode() as node:
        call = None
        try:
            node.write("PCB/" + drop_name, drop_data)
            call = VelnodeCall(node, velnode("PCB/" + drop_name, QUORLA_DOOR, options), line=line, fd=fd, env=env)
            yield call
        finally:
            if call is not None:
                call.close()


def open_first_tutorial(call, first_name):
    """Past the title screen to the first subject, whose screen greets the caller by
    the first name the door has."""
    call.wait_for(TITLE_PROMPT)
    call.send("\r")
    call.wait_for(MENU_PROMPT)
    call.send("1\r")
    call.wait_for("Welcome, %s!" % first_name)
