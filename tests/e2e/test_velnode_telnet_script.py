"""The README's plainest set-up, no BBS: socat starts the README's script for each
telnet caller, his connection on the script's standard input and output, and the
script writes a DOOR.SYS and runs velnode on the first node folder no door holds.
The script and socat's environment for it are taken from README.md, so the two
cannot drift apart; the script runs as socat's EXEC runs it, on one end of a
socket pair, in a copy of the sample door's folder."""

import os
import re
import shutil
import socket
import subprocess
import tempfile
from pathlib import Path

import harness
from harness import EXIT_WAIT, MENU_PROMPT, QUORLA, REPO, TITLE_PROMPT, Door
from velnode_calls import USERS_RECORD, VELNODE, BbsNode, user_name

SECTION = "### No BBS: a telnet daemon or socat starting a script"
DOOR_FOLDER = "/var/lib/quorla"
PROGRAMS = {"/usr/local/bin/velnode": VELNODE, "/usr/local/bin/quorla": QUORLA}
GUEST_RECORD = 2
SECURITY_LEVEL, PAGE_LENGTH = 107, 110  # bytes of a USERS record


def readme_recipe():
    """The script's text, the path it is installed at, and the environment socat
    gives it, from the README's section."""
    text = (REPO / "README.md").read_text()
    start = text.index(SECTION)
    end = text.find("\n### ", start + len(SECTION))
    section = text[start:end]
    scripts = re.findall(r"^cat > (\S+) <<'SH'\n(.*?\n)SH\n", section, re.M | re.S)
    assert len(scripts) == 1, "not one script in the README's section: %r" % scripts
    path, script = scripts[0]
    socat = re.findall(r"^((?:\w+=\S+ )*)socat TCP-LISTEN:\S+ EXEC:(\S+)$", section, re.M)
    assert len(socat) == 1, "not one socat line in the README's section"
    settings, started = socat[0]
    assert started == path, "socat starts %s, the README installs %s" % (started, path)
    return script, path, dict(s.split("=", 1) for s in settings.split())


class DoorFolder(BbsNode):
    """/var/lib/quorla as the README makes it (a copy of the sample door's folder), the
    script installed in it with its paths turned to this folder and the built
    programs, and a TMPDIR of its own."""

    def __init__(self):
        super().__init__()
        script, path, self.socat_env = readme_recipe()
        for real, here in [(DOOR_FOLDER, str(self.dir))] + [(p, str(b)) for p, b in PROGRAMS.items()]:
            assert real in script, "the README's script names no %s" % real
            script = script.replace(real, here)
            path = path.replace(real, here)
        self.script = Path(path)
        self.script.write_text(script)
        self.script.chmod(0o755)
        self.path("nodes").mkdir()
        self.tmp = self.path("tmp")
        self.tmp.mkdir()

    def environment(self):
        env = {k: v for k, v in os.environ.items() if not k.startswith("VEL")}
        env.update(self.socat_env)
        env["TMPDIR"] = str(self.tmp)
        return env


class ScriptCall(Door):
    """A telnet caller on one end of a socket pair, the script on the other as its
    standard input and output."""

    def __init__(self, folder):
        self._begin(folder, telnet="telnet+" in folder.socat_env.get("VELCOM1", ""), records=())
        self.stdout = None
        self.stderr = tempfile.TemporaryFile()
        self.sock, child = socket.socketpair()
        self._from_door = self._to_door = self.sock.fileno()
        self.proc = subprocess.Popen([str(folder.script)], cwd="/", env=folder.environment(), stdin=child,
                                     stdout=child, stderr=self.stderr)
        child.close()
        os.set_blocking(self._from_door, False)


def read_and_quit(call):
    call.wait_for(TITLE_PROMPT)
    call.send("\r")
    call.wait_for(MENU_PROMPT)
    call.send("1\r")
    call.wait_for("Welcome, GUEST!")
    call.wait_for("[Q]uit")
    call.send("q\r")
    call.wait_for("Returning to system.  Please wait...")
    assert call.wait_exit(EXIT_WAIT) == 0, call.report()


def check_node(folder, number):
    pcbsys = folder.read("nodes/%d/PCBOARD.SYS" % number)
    assert len(pcbsys) == 128, len(pcbsys)
    assert int.from_bytes(pcbsys[23:25], "little") == GUEST_RECORD, pcbsys[23:25]
    assert pcbsys[84:109].rstrip() == b"GUEST", pcbsys[84:109]
    pcbdat = folder.read("nodes/%d/PCBOARD.DAT" % number).split(b"\r\n")
    assert pcbdat[90] == str(number).encode(), pcbdat[90]  # line 91: the node, from DOOR.SYS
    assert not folder.path("nodes/%d/USERS" % number).exists(), "a USERS of the node's own"


def check_users(folder):
    users = folder.read("USERS")
    assert len(users) == GUEST_RECORD * USERS_RECORD, len(users)
    assert user_name(folder.user_record(1, "USERS")) == "", folder.user_record(1, "USERS")[:25]
    guest = folder.user_record(GUEST_RECORD, "USERS")
    assert user_name(guest) == "GUEST", guest[:25]
    assert guest[SECURITY_LEVEL] == 10 and guest[PAGE_LENGTH] == 24, (guest[SECURITY_LEVEL], guest[PAGE_LENGTH])


def test_a_telnet_caller_reaches_the_menu_and_quits():
    with DoorFolder() as folder:
        call = ScriptCall(folder)
        try:
            read_and_quit(call)
        finally:
            call.close()
        check_node(folder, 1)
        check_users(folder)
        assert list(folder.tmp.iterdir()) == [], "the call's drop file was left behind"

        # The guest's next call keeps his record.
        call = ScriptCall(folder)
        try:
            read_and_quit(call)
        finally:
            call.close()
        check_users(folder)


def test_two_callers_at_once_get_a_node_each():
    with DoorFolder() as folder:
        first = ScriptCall(folder)
        second = None
        try:
            first.wait_for(TITLE_PROMPT)  # its door holds node 1
            second = ScriptCall(folder)
            second.wait_for(TITLE_PROMPT)
            read_and_quit(first)
            read_and_quit(second)
        finally:
            first.close()
            if second is not None:
                second.close()
        check_node(folder, 1)
        check_node(folder, 2)
        check_users(folder)
        log = folder.read("telnet-node.log").decode()
        assert "%s: is held by another door" % folder.path("nodes/1") in log, log
        assert list(folder.tmp.iterdir()) == [], "a call's drop file was left behind"


if __name__ == "__main__":
    harness.main(globals())
