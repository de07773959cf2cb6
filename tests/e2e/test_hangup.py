"""The caller hangs up at the menu: the door logs the call off and ends by itself."""

import time

import harness
from harness import INTERRUPT_DRIVER_LINE, remote_call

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

        # PCBOARD.SYS: the first nine bytes (the sysop's switches) kept, the rest blank,
        # which tells the BBS that the caller is gone.
        before_sys = door.records_before["PCB/PCBOARD.SYS"]
        assert door.node.read("PCB/PCBOARD.SYS") == before_sys[:9] + b" " * 119
        assert b" Off Abnormally" in door.node.read("PCB/CALLER")
        user = door.node.user_fields(2)
        assert user["lastTimeOn"] == door.node.logon_time, user
        assert user["lastDateOn"] == time.strftime("%y%m%d"), user


def test_hang_up_bios_driver():
    hang_up_at_menu()


def test_hang_up_interrupt_driver():
    hang_up_at_menu(config_first_line=INTERRUPT_DRIVER_LINE)


if __name__ == "__main__":
    harness.main(globals())
