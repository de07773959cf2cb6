"""A node folder (SYSTEM_DIR) is one door's at a time. A second door on it ends at
once with exit code 99, naming the folder and the first door's pid, and writes
nothing of the node; velnode refuses such a node with exit code 4 before it writes
anything; a door that was killed leaves nothing that refuses the next. A node
folder every user may write in is warned about on stderr; one where the lock file
cannot be made is said once, and the call goes on."""

import os
import subprocess
import tempfile
from pathlib import Path

import harness
from harness import MENU_PROMPT, RECORDS, TITLE_PROMPT, Door, Node, read_a_subject_and_quit
from velnode_calls import VELNODE, door32_sys, door_environment, velnode, velnode_call

# Well short of the 15-second pause of the fatal path, which a refused door skips.
AT_ONCE = 8.0
WARNING = "may be written by every user and is not sticky"


def held_reason(folder, pid):
    return "is held by another door (pid %d); each caller needs a node folder of its own" % pid


def node_folder(node):
    return os.path.realpath(node.path("PCB"))


def test_a_second_door_ends_at_once_and_the_first_goes_on():
    node = Node()
    first = Door(node)
    second = None
    try:
        first.wait_for(TITLE_PROMPT)
        socket_before = os.stat(node.path("PCB/console.sock")).st_ino
        log = node.path("PCB/CALLER")
        log_before = log.read_bytes() if log.exists() else None

        second = Door(node)
        assert second.wait_exit(AT_ONCE) == 99, second.report()
        reason = "Node folder %s %s" % (node_folder(node), held_reason(node, first.proc.pid))
        # The reason alone: no wire, terminal or console socket was tried.
        assert second.stderr_text() == "Error: " + reason + "\n", second.report()
        assert " Error: " + reason in node.read("$door.err").decode("cp437"), node.read("$door.err")
        # Nothing of the first door's node: its files, its caller log, its console socket.
        assert node.snapshot(*RECORDS) == second.records_before
        assert (log.read_bytes() if log.exists() else None) == log_before
        assert os.stat(node.path("PCB/console.sock")).st_ino == socket_before
        assert second.received == b"", second.received

        first.send("\r")
        read_a_subject_and_quit(first)
    finally:
        for door in (first, second):
            if door is not None:
                door.close()
        node.remove()


def test_velnode_refuses_a_node_a_running_door_holds_and_writes_nothing():
    # The holder started through velnode: the lock went through its exec into the door.
    with velnode_call("door32.sys", door32_sys(comm_type=2, handle=5, alias="NightOwl")) as call, \
            tempfile.TemporaryDirectory() as scratch:
        call.wait_for(TITLE_PROMPT)
        node = call.node
        drop = Path(scratch) / "door32.sys"
        drop.write_bytes(door32_sys(comm_type=0, handle=0, user=8, alias="Other"))
        marker = Path(scratch) / "door-ran"
        before = node.files("PCB")
        done = subprocess.run(velnode(drop, ["/bin/sh", "-c", 'touch "$0"', str(marker)],
                                      ["--node", str(node.path("PCB"))]),
                              cwd=node.dir, env=door_environment(), capture_output=True, text=True,
                              timeout=harness.WAIT)
        assert done.returncode == 4, (done.returncode, done.stderr)
        assert done.stderr == "velnode: %s: %s\n" % (node_folder(node), held_reason(node, call.proc.pid)), \
            done.stderr
        assert not marker.exists(), "the door was started"
        assert node.files("PCB") == before, "the node changed"

        call.send("\r")
        call.wait_for(MENU_PROMPT)
        call.send("q\r")
        call.wait_for("Returning to system.  Please wait...")
        assert call.wait_exit() == 0, call.report()


def test_a_door_that_was_killed_leaves_nothing_that_refuses_the_next():
    node = Node()
    doors = []
    try:
        doors.append(Door(node))
        doors[0].wait_for(TITLE_PROMPT)
        doors[0].proc.kill()
        doors[0].proc.wait()
        assert node.path("PCB/node.lock").exists()

        doors.append(Door(node))
        doors[1].send("\r")
        read_a_subject_and_quit(doors[1])
        assert doors[1].stderr_text() == "", doors[1].report()
    finally:
        for door in doors:
            door.close()
        node.remove()


def start_and_hang_up(node):
    """A call on the node to its title, then the caller gone: the door's stderr."""
    door = Door(node)
    try:
        door.wait_for(TITLE_PROMPT)
        door.hang_up()
        door.wait_exit()
        return door.stderr_text()
    finally:
        door.close()


def test_a_node_folder_every_user_may_write_in_is_warned_about():
    for mode, warned in ((0o777, 1), (0o1777, 0), (0o755, 0)):
        node = Node()
        try:
            os.chmod(node.path("PCB"), mode)
            err = start_and_hang_up(node)
            assert err.count(WARNING) == warned, (oct(mode), err)
            if warned:
                assert "Node folder %s %s" % (node_folder(node), WARNING) in err, err
        finally:
            os.chmod(node.path("PCB"), 0o755)
            node.remove()


def test_a_node_where_the_lock_cannot_be_made_is_said_once_and_the_call_goes_on():
    cases = [("a folder named node.lock", lambda node: node.path("PCB/node.lock").mkdir(), "Is a directory")]
    if os.geteuid() != 0:  # root writes in a read-only folder all the same
        cases.append(("a read-only node", lambda node: os.chmod(node.path("PCB"), 0o555), "Permission denied"))
    for what, make, why in cases:
        node = Node()
        try:
            make(node)
            door = Door(node)
            try:
                door.wait_for(TITLE_PROMPT)
                door.send("\r")
                read_a_subject_and_quit(door)
                said = "Node folder %s: node.lock cannot be made (%s); a second door on this node would not be " \
                       "refused" % (node_folder(node), why)
                assert door.stderr_text().count(said) == 1, (what, door.report())
            finally:
                door.close()
        finally:
            os.chmod(node.path("PCB"), 0o755)
            node.remove()


if __name__ == "__main__":
    harness.main(globals())
