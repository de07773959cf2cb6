"""The caller's line fails at any moment: the door takes it for a lost carrier, logs
the call off and ends with exit code 0 by itself, never dying or hanging."""

import harness
from harness import (IAC, INTERRUPT_DRIVER_LINE, MENU_PROMPT, SB, SE, TITLE_PROMPT, assert_logged_off,
                     remote_call, run_concurrently)

CTRL_S = b"\x13"
OPT_COMPRESS2 = 86
QUIET_SECONDS = 1.0

# A first screen of the first subject far longer than any line buffer holds, shown
# non-stop, so that the door is still sending it when the line fails; short enough
# that non-stop output does not ask "More:" again (after 30000 lines).
LONG_LINES = 25000
LONG_SCREEN = b"".join(b"\x1b[0;36mLine %05d of the long screen\r\n" % n for n in range(1, LONG_LINES + 1))
LONG_SCREEN_END = b"Line %05d" % LONG_LINES


def at_once(door):
    pass


def at_title(door):
    door.wait_for(TITLE_PROMPT)


def at_menu(door):
    at_title(door)
    door.send("\r")
    door.wait_for(MENU_PROMPT)


def in_long_display(door):
    at_menu(door)
    door.send("1 NS\r")
    door.wait_until(lambda: b"Line 00100 " in door.received, "the long screen under way")


def paused_in_long_display(door):
    in_long_display(door)
    door.send(CTRL_S)
    rest = door.read_until_quiet(QUIET_SECONDS)
    assert LONG_SCREEN_END not in door.received + rest, "the pause did not hold\n" + door.report()
    assert door.proc.poll() is None, door.report()


# name, wire, configuration's first line, how far the call gets, how the line fails
FAILURES = (
    ("closed at once", "fd:3", INTERRUPT_DRIVER_LINE, at_once, "hang_up"),
    ("closed at the title", "fd:3", None, at_title, "hang_up"),
    ("closed in a long display", "fd:3", None, in_long_display, "hang_up"),
    ("closed while paused by Ctrl-S", "fd:3", INTERRUPT_DRIVER_LINE, paused_in_long_display, "hang_up"),
    ("half closed at the menu", "fd:3", None, at_menu, "stop_sending"),
    ("half closed in a long display", "fd:3", INTERRUPT_DRIVER_LINE, in_long_display, "stop_sending"),
    ("stdout's reader gone at the menu", "stdio", None, at_menu, "stop_reading"),
    ("stdout's reader gone in a long display", "stdio", INTERRUPT_DRIVER_LINE, in_long_display, "stop_reading"),
)


def line_fails(wire, config_first_line, reach, fail):
    with remote_call(graphics="Y", wire=wire, config_first_line=config_first_line,
                     files={"BBS11g": LONG_SCREEN}) as door:
        reach(door)
        getattr(door, fail)()
        assert door.wait_exit() == 0, door.report()
        assert_logged_off(door, "Carrier Lost ...")


def telnet_compression_unasked():
    """A telnet caller starts compressed input that was never agreed on: the door
    takes the line for broken, the same as a lost carrier."""
    with remote_call(graphics="Y", wire="telnet+fd:3", config_first_line=INTERRUPT_DRIVER_LINE) as door:
        at_menu(door)
        door.send_raw(bytes([IAC, SB, OPT_COMPRESS2, IAC, SE]))
        assert door.wait_exit() == 0, door.report()
        assert_logged_off(door, "Carrier Lost ...")


def test_a_failing_line_is_a_lost_carrier():
    cases = [(name, lambda args=(wire, line, reach, fail): line_fails(*args))
             for name, wire, line, reach, fail in FAILURES]
    cases.append(("telnet compression never agreed on", telnet_compression_unasked))
    run_concurrently(cases)


if __name__ == "__main__":
    harness.main(globals())
