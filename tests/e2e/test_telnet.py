"""The door on a telnet connection: it offers to echo, refuses what it does not do,
takes a doubled IAC as one byte, and the call goes on."""

import harness
from harness import DO, IAC, OPT_ECHO, OPT_TERMINAL_TYPE, WILL, WONT, read_a_subject_and_quit, remote_call


def test_telnet_caller():
    with remote_call(graphics="Y", wire="telnet+fd:3") as door:
        door.wait_for("Press (Enter) to continue: ")
        assert (WILL, OPT_ECHO) in door.negotiations, door.negotiations

        door.send_raw(bytes([IAC, DO, OPT_TERMINAL_TYPE]))
        door.wait_until(lambda: (WONT, OPT_TERMINAL_TYPE) in door.negotiations, "WONT TERMINAL-TYPE")

        # 0xFF goes on the line as IAC IAC; at this prompt it is a key like any other.
        door.send(b"\xff\r")
        door.wait_for("Q U O R L A   M A I N   M E N U")
        read_a_subject_and_quit(door)


if __name__ == "__main__":
    harness.main(globals())
