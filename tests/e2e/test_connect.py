"""The door that connects out: VELCOM1=connect:HOST:PORT to a port the BBS listens
on, given by address or by host name, the call then carried as on any socket; a port
that refuses is a fatal start-up error, said at once."""

import os
import socket
import subprocess
import tempfile
import time

import harness
from harness import TITLE_PROMPT, WAIT, Door, Node, caller_terminal, read_a_subject_and_quit, run_concurrently

# Far below the door's own bound on a connect: a refusal is not waited out.
SAID_AT_ONCE = 5.0
FATAL_WAIT = 40  # the fatal path's own 15-second pause, and room for a loaded machine


class ConnectingDoor(Door):
    """harness.Door, but the BBS's side is a listening socket on a loopback port and
    the door connects to it; the connection the listener takes is the caller's end."""

    def __init__(self, node, layers, host="127.0.0.1"):
        self._begin(node, **caller_terminal(layers))
        self.stdout = None
        self.stderr = tempfile.TemporaryFile()
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        listener.settimeout(WAIT)
        self.wire = "%sconnect:%s:%d" % (layers, host, listener.getsockname()[1])
        env = {k: v for k, v in os.environ.items() if not k.startswith("VEL")}
        env.update({"VELCOM1": self.wire, "VELCONSOLE": "none"})
        self.proc = subprocess.Popen([str(harness.QUORLA), "QUORLA.CNF", "PCB"], cwd=node.dir, env=env,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=self.stderr)
        try:
            self.sock, _ = listener.accept()
        except socket.timeout:
            raise AssertionError("the door never connected\n" + self.report())
        finally:
            listener.close()
        self._from_door = self._to_door = self.sock.fileno()
        os.set_blocking(self._from_door, False)


def call_through(layers, box, host="127.0.0.1"):
    """A whole call over the connection: the title screen (its box drawn as `box`
    shows on the caller's terminal), the menu, a subject, quit."""
    def check():
        node = Node(graphics="Y")
        door = ConnectingDoor(node, layers, host)
        try:
            door.wait_for(TITLE_PROMPT)
            assert door.shows(box), door.report()
            door.send("\r")
            door.wait_for("Q U O R L A   M A I N   M E N U")
            read_a_subject_and_quit(door)
        finally:
            door.close()
            node.remove()
    return check


def test_the_door_connects_to_its_bbs_and_serves_the_call():
    top_of_box = "\u2552\u2550\u2550\u2550"  # the title's frame, CP437 D5h CDh
    run_concurrently([
        ("telnet+connect:", call_through("telnet+", top_of_box)),
        ("utf8+telnet+connect:", call_through("utf8+telnet+", top_of_box)),
        # The door carries its own C library: the host's files still name the host.
        ("telnet+connect:localhost", call_through("telnet+", top_of_box, "localhost")),
    ])


def test_a_port_that_refuses_is_a_fatal_start_up_error_said_at_once():
    node = Node(graphics="N")
    closed = socket.socket()
    closed.bind(("127.0.0.1", 0))  # bound, not listening: the port is refused and no one else takes it
    port = closed.getsockname()[1]
    wire = "telnet+connect:127.0.0.1:%d" % port
    reason = "VELCOM1=%s: cannot connect to 127.0.0.1:%d: Connection refused" % (wire, port)
    door = Door(node, wire=wire)
    try:
        deadline = time.monotonic() + SAID_AT_ONCE
        while reason not in door.stderr_text() and time.monotonic() < deadline:
            time.sleep(0.05)
        assert reason in door.stderr_text(), door.report()
        assert door.wait_exit(FATAL_WAIT) == 99, door.report()
        assert reason in node.read("$door.err").decode("cp437")
        assert node.snapshot(*harness.RECORDS) == door.records_before
    finally:
        door.close()
        closed.close()
        node.remove()


if __name__ == "__main__":
    harness.main(globals())
