"""An ANSI caller's whole visit: title, menu, a tutorial screen, quit back to the BBS."""

import harness
from harness import INTERRUPT_DRIVER_LINE, remote_call


def visit(config_first_line=None):
    with remote_call(graphics="Y", config_first_line=config_first_line) as door:
        door.wait_for("H A R B O R   L I G H T S")
        assert any(c.fg != "default" for c in door.cells("H A R B O R   L I G H T S")), door.report()
        door.wait_for("Press (Enter) to continue: ")
        door.send("\r")

        door.wait_for("Q U O R L A   M A I N   M E N U")
        door.wait_for("to return to PCBoard: ")
        door.send("1\r")

        # The ANSI screen (BBS11g): a double-line box, the title on blue; the plain
        # one has a single-line box and no colour.
        door.wait_for("Welcome, ROBIN!")
        door.wait_for("[Q]uit")
        assert door.shows("\u2554\u2550\u2550"), door.report()
        assert not door.shows("\u250c\u2500\u2500"), door.report()
        assert all(c.bg == "blue" for c in door.cells("Getting around a bulletin board")), door.report()
        door.send("q\r")

        door.wait_for("Returning to system.  Please wait...")
        assert door.wait_exit() == 0, door.report()
        # Handed back to the BBS, not logged off: both records go back as they came.
        assert door.records() == door.records_before


def test_ansi_caller_bios_driver():
    visit()


def test_ansi_caller_interrupt_driver():
    visit(config_first_line=INTERRUPT_DRIVER_LINE)


if __name__ == "__main__":
    harness.main(globals())
