"""A caller without graphics gets the plain variants and not one escape sequence."""

import harness
from harness import remote_call


def test_plain_caller_sees_plain_screens():
    with remote_call(graphics="N") as door:
        door.wait_for("H A R B O R   L I G H T S")
        door.wait_for("Press (Enter) to continue: ")
        door.send("\r")

        door.wait_for("\u250c\u2500\u2500 Q U O R L A   M A I N   M E N U \u2500")
        door.wait_for("to return to PCBoard: ")
        door.send("1\r")

        # The plain screen (BBS11): a single-line box where the ANSI one has a double.
        door.wait_for("Welcome, ROBIN!")
        door.wait_for("[Q]uit")
        assert door.shows(" \u250c\u2500\u2500"), door.report()
        assert door.shows("\u2502 Getting around a bulletin board"), door.report()
        assert not door.shows("\u2554"), door.report()
        door.send("q\r")

        door.wait_for("Returning to system.  Please wait...")
        assert door.wait_exit() == 0, door.report()
        assert b"\x1b" not in door.received
        assert door.records() == door.records_before


if __name__ == "__main__":
    harness.main(globals())
