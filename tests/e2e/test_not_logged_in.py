"""PCBOARD.SYS without a caller logged in: the door erases $DOOR.BAT, writes nothing
and ends with exit code 0."""

import harness
from harness import remote_call

DOOR_BAT = b"C:\r\ncd \\PCB\r\nboard\r\n"


def test_no_caller_logged_in():
    for number in ('"  "', "-1"):
        with remote_call(user_record=number, files={"PCB/$DOOR.BAT": DOOR_BAT}) as door:
            assert door.wait_exit() == 0, door.report()
            assert not door.node.path("PCB/$DOOR.BAT").exists(), number
            assert door.records() == door.records_before, number
            # The message is for the sysop's screen; the caller's line stays silent.
            assert door.raw == b"", (number, door.raw)


if __name__ == "__main__":
    harness.main(globals())
