"""A node without a colour file: the menu's prompts carry the default colours
(green 1;32, white 1;37, cyan 1;36) on the caller's line, not empty codes."""

import harness
from harness import Door, Node

EMPTY_CODE = b"\x1b[m"


def test_default_colors_without_a_color_file():
    node = Node(graphics="Y")
    node.path("VELCOLOR").unlink()
    door = Door(node)
    try:
        door.wait_for("Press (Enter) to continue: ")
        door.send("\r")
        door.wait_for("to return to PCBoard: ")
        menu = door.received
        for code in (b"\x1b[1;32m", b"\x1b[1;37m", b"\x1b[1;36m"):
            assert code in menu, (code, door.report())
        assert EMPTY_CODE not in menu, door.report()
        # " Enter [#] of tutorial to view, ": the brackets green, the key white.
        assert b"\x1b[1;32m Enter [\x1b[1;37m#\x1b[1;32m]" in menu, door.report()
        door.send("q\r")
        door.wait_for("Returning to system.  Please wait...")
        assert door.wait_exit() == 0, door.report()
    finally:
        door.close()
        node.remove()


if __name__ == "__main__":
    harness.main(globals())
