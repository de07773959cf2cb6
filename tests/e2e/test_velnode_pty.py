"""A BBS runs the door on the caller's pty: velnode, given a DOOR.SYS (or a
PCBOARD.SYS of the BBS's own, lower case on disk, or a DORINFO1.DEF), hands the
door the caller on its standard input and output, and the door takes the caller's
name, graphics and page length from the drop file."""

import harness
from velnode_calls import (PCBSYS_TAIL, QUORLA_DOOR, USERS_RECORD, BbsNode, VelnodeCall, bbs_pcboard_sys, door_sys,
                           dorinfo_def, open_first_tutorial, user_name, velnode, velnode_call)

ESC_SEQUENCE = b"\x1b["


def quit_from_the_tutorial(call):
    call.wait_for("[Q]uit")
    call.send("q\r")
    call.wait_for("Returning to system.  Please wait...")
    assert call.wait_exit() == 0, call.report()


def test_a_door_sys_caller_on_a_pty():
    drop = door_sys(port="COM1:", name="Pat Lindqvist", alias="NightOwl", user=42, graphics="NG", page=24,
                    security=30)
    with velnode_call("door.sys", drop, options=["--name", "real"], line="pty") as call:
        open_first_tutorial(call, "PAT")  # --name real: the first word of the real name
        quit_from_the_tutorial(call)
        assert ESC_SEQUENCE not in call.received, "a caller without graphics (NG) got ANSI"

        record = call.node.user_record(42)
        assert user_name(record) == "PAT LINDQVIST", record[:25]
        assert record[25:49].rstrip() == b"North Harbor, ME", record[25:49]
        assert record[61:74].rstrip() == b"555-0132" and record[74:87].rstrip() == b"555-0131", record[61:87]
        assert record[107] == 30 and record[110] == 24, (record[107], record[110])


def test_the_bbss_own_pcboard_sys_is_the_nodes():
    with velnode_call("pcboard.sys", bbs_pcboard_sys(), line="pty") as call:
        open_first_tutorial(call, "ROBIN")
        quit_from_the_tutorial(call)

        # One PCBOARD.SYS, the BBS's own spelling, the name upper-cased and its tail
        # kept; beside them the node's lock.
        names = sorted(p.name for p in call.node.path("PCB").iterdir())
        assert names == ["GOODBYE", "GOODBYEG", "PCBOARD.DAT", "USERS", "node.lock", "pcboard.sys"], names
        pcbsys = call.node.read("PCB/pcboard.sys")
        assert pcbsys[84:109].rstrip() == b"ROBIN FIELDS" and pcbsys[128:] == PCBSYS_TAIL, pcbsys
        assert user_name(call.node.user_record(2)) == "ROBIN FIELDS"


def test_a_dorinfo_caller_never_gets_the_sysops_record():
    # DORINFO1.DEF names no user: on a new USERS file the caller gets record 2, record
    # 1 (which a LOCAL session reads and writes as the sysop's) made blank, and his
    # next call finds record 2 again by his name.
    with BbsNode() as node:
        node.write("PCB/DORINFO1.DEF", dorinfo_def(port="COM1", first="Pat", last="Lindqvist", graphics=0))
        for _ in range(2):
            call = VelnodeCall(node, velnode("PCB/DORINFO1.DEF", QUORLA_DOOR), line="pty")
            try:
                open_first_tutorial(call, "PAT")
                quit_from_the_tutorial(call)
            finally:
                call.close()
            pcbsys = node.read("PCB/PCBOARD.SYS")
            assert int.from_bytes(pcbsys[23:25], "little") == 2, pcbsys[23:25]
            users = node.read("PCB/USERS")
            assert len(users) == 2 * USERS_RECORD, len(users)
            assert user_name(node.user_record(1)) == "", node.user_record(1)[:25]
            assert user_name(node.user_record(2)) == "PAT LINDQVIST", node.user_record(2)[:25]


if __name__ == "__main__":
    harness.main(globals())
