"""The caller hangs up at the menu: the door logs the call off and ends by itself."""

import harness
from harness import INTERRUPT_DRIVER_LINE, assert_logged_off, remote_call

HANGUP_EXIT = 15.0


def hang_up_at_menu(config_first_line=None):
    with remote_call(graphics="Y", config_first_line=config_first_line) as door:
        door.wait_for("Press (Enter) to continue: ")
        door.send("\r")
        door.wait_for("to return to PCBoard: ")
        door.hang_up()
        code = door.wait_exit(timeout=HANGUP_EXIT)
        print("exit code after the hang-up:", code, flush=True)
        assert code == 0, door.report()

        assert_logged_off(door, "Carrier Lost ...")


def test_hang_up_bios_driver():
    hang_up_at_menu()


def test_hang_up_interrupt_driver():
    hang_up_at_menu(config_first_line=INTERRUPT_DRIVER_LINE)


if __name__ == "__main__":
    harness.main(globals())
