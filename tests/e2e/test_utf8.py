"""A caller on a plain UTF-8 terminal (VELCOM1=utf8+fd:3): the screens' PC
characters arrive as Unicode, the ANSI sequences as they are, and what the caller
types in UTF-8 comes back to the door as the PC character, or "?" where the set has
none."""

import harness
from harness import MENU_PROMPT, TITLE_PROMPT, read_a_subject_and_quit, remote_call

# The title's frame and lighthouse in CP437: D5h CDh B8h, B3h, DBh B2h.
FRAME_TOP = "\u2552\u2550\u2550"
FRAME_SIDE = "\u2502"
TOWER = "\u2588\u2593\u2588"
BACKSPACE = "\b"


def test_a_utf8_caller_sees_unicode_and_types_back():
    with remote_call(graphics="Y", wire="utf8+fd:3") as door:
        door.wait_for(TITLE_PROMPT)
        text = door.received.decode("utf-8")  # strict: a lone CP437 byte would fail here
        assert all(c in text for c in FRAME_TOP + FRAME_SIDE + TOWER), door.report()
        assert "\x1b[1;33;46m" in text  # sequences pass unchanged
        assert door.shows(FRAME_TOP) and door.shows(TOWER), door.report()

        door.send("\r")
        door.wait_for(MENU_PROMPT)
        # Echoed by the door: ß is E1h there and UTF-8 again on the way out; the euro
        # sign has no PC character.
        door.send("\u00df\u20ac")
        door.wait_for(MENU_PROMPT + "\u00df?")
        door.send(BACKSPACE * 2)
        read_a_subject_and_quit(door)


if __name__ == "__main__":
    harness.main(globals())
