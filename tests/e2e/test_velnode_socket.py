"""A BBS hands the caller's telnet socket to velnode as an inherited descriptor,
named in DOOR32.SYS: the door's screens arrive on the other end, the caller is the
one the drop file names, and his USERS record, made on the first call, keeps what
the door wrote back."""

import time

import harness
from harness import MENU_PROMPT, TITLE_PROMPT
from velnode_calls import USERS_RECORD, door32_sys, open_first_tutorial, run_velnode, user_name, velnode_call

HANGUP_EXIT = 15.0
BLANK_AFTER_SWITCHES = b" " * 119


def test_a_telnet_caller_on_a_handed_over_socket():
    before = time.strftime("%H:%M").encode()
    drop = door32_sys(comm_type=2, handle=5, user=57, alias="NightOwl", security=30)
    with velnode_call("door32.sys", drop, fd=5) as call:
        node = call.node
        open_first_tutorial(call, "NIGHTOWL")  # the alias, upper-cased, as the door's first name
        logon_time = node.read("PCB/PCBOARD.SYS")[56:61]  # the logon velnode wrote: now
        assert logon_time in (before, time.strftime("%H:%M").encode()), logon_time
        call.hang_up()
        assert call.wait_exit(timeout=HANGUP_EXIT) == 0, call.report()

        # The door logged the call off itself: PCBOARD.SYS says no caller, the USERS
        # record has this call.
        pcbsys = node.read("PCB/PCBOARD.SYS")
        assert len(pcbsys) == 128 and pcbsys[9:] == BLANK_AFTER_SWITCHES, pcbsys
        users = node.read("PCB/USERS")
        assert len(users) == 57 * USERS_RECORD, len(users)
        record = node.user_record(57)
        assert user_name(record) == "NIGHTOWL", record[:25]
        assert record[107] == 30, record[107]
        assert record[93:98] == logon_time, (record[93:98], logon_time)  # lastTimeOn
        assert record[87:93] == time.strftime("%y%m%d").encode(), record[87:93]  # lastDateOn
        assert all(user_name(node.user_record(n)) == "" for n in range(1, 57))
        assert b" Off Abnormally" in node.read("PCB/CALLER")

        # The next call of the same caller keeps the record as the door left it.
        node.write("PCB/door32.sys", door32_sys(comm_type=0, handle=0, user=57, alias="NightOwl", security=30))
        done = run_velnode(node, "PCB/door32.sys", ["/bin/true"])
        assert done.returncode == 0, done.stderr
        assert node.read("PCB/USERS") == users


def test_the_sysops_velcom1_wins_over_the_drop_files_handle():
    # The drop file's handle 9 is not even open: the sysop's wire is the one used.
    drop = door32_sys(comm_type=2, handle=9, user=3)
    with velnode_call("door32.sys", drop, fd=6, env={"VELCOM1": "fd:6"}) as call:
        call.wait_for(TITLE_PROMPT)
        call.send("\r")
        call.wait_for(MENU_PROMPT)
        call.send("q\r")
        call.wait_for("Returning to system.  Please wait...")
        assert call.wait_exit() == 0, call.report()


if __name__ == "__main__":
    harness.main(globals())
