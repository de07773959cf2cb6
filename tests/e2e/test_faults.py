"""Seeded faults: remote calls that end at a random moment (the title, the menu, a
tutorial, "More:", output to a caller who stopped reading, the sysop's chat, the
log-off itself) by a dropped carrier, a SIGHUP or a SIGTERM. Each must end by itself
with exit code 0 and leave PCBoard's files whole: a caller log of whole records, a
PCBOARD.SYS of one of its two forms, and a USERS file changed only in the charged
fields of the caller's own record, all three telling the same story.

VELMAR_FAULT_SEED overrides the base seed; VELMAR_FAULT_SESSIONS (numbers, comma
separated) runs only those sessions of it. A failing session prints both."""

import os
import random
import re
import signal
import time

import harness
from harness import (INTERRUPT_DRIVER_LINE, MENU_PROMPT, TITLE_PROMPT, Door, Node, SysopTerminal,
                     logged_on_minutes_ago, run_concurrently)

BASE_SEED = 11071994
SESSIONS = 105
# Sessions at once: much of a faulted call is the door's own pauses (the hang-up's
# three seconds after the sysop's F8, while the line is up), so the waits overlap.
AT_ONCE = 8

KINDS = ("carrier", "SIGHUP", "SIGTERM")
MOMENTS = ("title", "menu", "tutorial", "more", "output", "chat", "logoff")
# Every kind at every moment five times over.
assert SESSIONS % (len(KINDS) * len(MOMENTS)) == 0

MINUTES_ON = 3
RECORD = 64
ASTERISKS = "*" * 62
VIEWER_PROMPT = "[Q]uit"
MORE_PROMPT = "More: (Enter)"
LONG_SCREEN = "3"  # the third screen of subject 1 is longer than a page
CHAT_SHOWN = "Sysop CHAT active at"
DISCONNECT = "Automatic Disconnect Completed!"
F8, F10 = b"\x1b[19~", b"\x1b[21~"  # xterm's, as curses reads them on the sysop's terminal
# The door's end of the line for a caller who stops reading: a few screens fill it.
SMALL_LINE_BUFFER = 4096
# A door whose caller reads nothing waits for the line five seconds at a time (each
# key's echo, the log-off's texts): bounded, but longer than a call that reads.
DEAF_EXIT_WAIT = 60.0

# USERS: the caller's record, and the bytes of it that a log-off charges.
USERS_RECORD = 400
CALLER_RECORD = 2
CHARGED_FIELDS = ((87, 6), (93, 5), (183, 2))  # lastDateOn, lastTimeOn, minutesToday
CHARGED = frozenset((CALLER_RECORD - 1) * USERS_RECORD + offset + i
                    for offset, width in CHARGED_FIELDS for i in range(width))
PCBSYS_KEPT = 9  # the sysop's switches, kept in the logged-off form


def base_seed():
    return int(os.environ.get("VELMAR_FAULT_SEED", BASE_SEED))


def chosen_sessions():
    only = os.environ.get("VELMAR_FAULT_SESSIONS", "").strip()
    return [int(n) for n in only.split(",")] if only else range(SESSIONS)


class Plan:
    """One session, all of it drawn from the base seed and its number."""

    def __init__(self, seed, number):
        rng = random.Random("%d:%d" % (seed, number))
        self.seed, self.number = seed, number
        self.kind = KINDS[number % len(KINDS)]
        self.moment = MOMENTS[number // len(KINDS) % len(MOMENTS)]
        self.interrupt_driver = rng.random() < 0.5
        self.telnet = rng.random() < 0.3
        self.graphics = rng.choice("YN")
        self.subject = rng.randint(1, 3)
        self.screens = rng.randint(0, 2)  # Enters in the viewer before the moment
        # The log-off: the caller's Q (handed back to PCBoard) or the sysop's F8.
        self.by_sysop = rng.random() < 0.5
        self.sysop_terminal = self.moment == "chat" or (self.moment == "logoff" and self.by_sysop)
        if self.moment == "logoff":
            # Q's log-off takes milliseconds; F8's spans the hang-up's three seconds.
            self.delay = rng.uniform(0, 3.5) if self.by_sysop else rng.uniform(0, 0.03)
        elif self.moment == "output":
            self.delay = rng.uniform(0, 1.0)
        else:
            self.delay = rng.uniform(0, 0.4)
        self.rng = rng

    def __str__(self):
        at = self.moment
        if self.moment == "logoff":
            at += " (F8)" if self.by_sysop else " (Q)"
        return "session %d of VELMAR_FAULT_SEED=%d (VELMAR_FAULT_SESSIONS=%d): %s at %s after %.3f s, %s driver%s" % (
            self.number, self.seed, self.number, self.kind, at, self.delay,
            "interrupt" if self.interrupt_driver else "BIOS", ", telnet" if self.telnet else "")


def reason_of(kind):
    return "Stopped by the system (SIGTERM)" if kind == "SIGTERM" else "Carrier Lost ..."


def to_menu(door):
    door.wait_for(TITLE_PROMPT)
    door.send("\r")
    door.wait_for(MENU_PROMPT)


def to_viewer(door, plan):
    to_menu(door)
    door.send("%d\r" % plan.subject)
    door.wait_for(VIEWER_PROMPT)
    for _ in range(plan.screens):
        door.forget_screen()
        door.send("\r")
        door.wait_until(lambda: any(door.shows(p) for p in (VIEWER_PROMPT, MORE_PROMPT, MENU_PROMPT)),
                        "the next screen")


def reach(door, plan, sysop):
    """Takes the call to the plan's moment; the log-off lines the moment itself writes
    before the fault (the chat's, the sysop's disconnect)."""
    moment = plan.moment
    if moment == "title":
        door.wait_for(TITLE_PROMPT)
    elif moment == "menu":
        to_menu(door)
    elif moment == "tutorial":
        to_viewer(door, plan)
    elif moment == "more":
        to_menu(door)
        door.send("1\r")
        door.wait_for(VIEWER_PROMPT)
        door.send(LONG_SCREEN + "\r")
        door.wait_for(MORE_PROMPT)
    elif moment == "output":
        to_viewer(door, plan)
        door.stop_listening = True
        for _ in range(plan.rng.randint(1, 8)):
            door.send("%d\r" % plan.rng.randint(1, 3))
    elif moment == "chat":
        (to_menu if plan.rng.random() < 0.5 else lambda d: to_viewer(d, plan))(door)
        sysop.type(F10)
        door.wait_for(CHAT_SHOWN)
        door.send("hello")
        sysop.type(b"hi")
        return ["Sysop CHAT active at <t>"]
    elif moment == "logoff":
        to_menu(door)
        if plan.by_sysop:
            sysop.type(F8)
            door.wait_for(DISCONNECT)
            return [DISCONNECT]
        door.send("q\r")
    return []


def fault(door, kind):
    if kind == "carrier":
        door.hang_up()
    elif door.proc.poll() is None:
        door.proc.send_signal(signal.SIGHUP if kind == "SIGHUP" else signal.SIGTERM)


def log_texts(log):
    """The caller log's records as texts, times and dates as <t> and <d>; every record
    whole."""
    assert len(log) % RECORD == 0, "the caller log is %d bytes: not whole records" % len(log)
    texts = []
    for i in range(0, len(log), RECORD):
        record = log[i:i + RECORD]
        assert record.endswith(b"\r\n"), "record %d does not end in CR LF: %r" % (i // RECORD, record)
        text = record[:62].decode("cp437").rstrip()
        text = re.sub(r"\b\d\d-\d\d-\d\d\b", "<d>", text)
        texts.append(re.sub(r"\b\d\d:\d\d\b", "<t>", text))
    return texts


def changed_offsets(before, after):
    assert len(after) == len(before), "USERS is %d bytes, was %d" % (len(after), len(before))
    return {i for i, (a, b) in enumerate(zip(before, after)) if a != b}


def check_the_end(door, plan, before_fault, dates):
    """PCBoard's files after the door: whole, of one form, and agreeing with each other."""
    node = door.node
    sys_before = door.records_before["PCB/PCBOARD.SYS"]
    users_before = door.records_before["PCB/USERS"]
    pcbsys = node.read("PCB/PCBOARD.SYS")
    logged_off_form = sys_before[:PCBSYS_KEPT] + b" " * (len(sys_before) - PCBSYS_KEPT)
    assert pcbsys in (sys_before, logged_off_form), "PCBOARD.SYS is neither form: %r" % pcbsys
    logged_off = pcbsys == logged_off_form

    log = node.read("PCB/CALLER") if node.path("PCB/CALLER").exists() else b""
    texts = log_texts(log)
    users = node.read("PCB/USERS")
    stray = changed_offsets(users_before, users) - CHARGED
    assert not stray, "USERS bytes outside the charged fields changed: %s" % sorted(stray)

    if plan.moment == "chat":
        chat = door.received.find(CHAT_SHOWN.encode())
        assert b"\xe3" not in door.received[chat:], "the end of the call shown in the chat as a character"
    if not logged_off:
        # Handed back to PCBoard: nothing logged, nothing charged.
        assert plan.moment == "logoff" and not plan.by_sysop, "handed back after the fault"
        assert users == users_before, "handed back, yet the record was charged"
        assert texts == [], texts
        return
    user = node.user_fields(CALLER_RECORD)
    minutes = int(user["minutesToday"])
    reason = [] if before_fault == [DISCONNECT] else [reason_of(plan.kind)]
    if before_fault:
        expected = before_fault[:1] + reason + before_fault[1:]
        if plan.moment == "chat":
            expected = before_fault + reason + ["Sysop CHAT ended at <t>"]
    else:
        expected = reason
    expected += ["Minutes Used: %d" % minutes, "<d> (<t>) ROBIN FIELDS Off Abnormally", ASTERISKS]
    assert texts == [text if text == ASTERISKS or text.startswith("<d>") else "      " + text
                     for text in expected], texts
    assert minutes >= MINUTES_ON - 1 or plan.ago == 0, user
    assert user["lastTimeOn"] == node.logon_time, user
    assert user["lastDateOn"] in dates, user


def session(plan):
    node = Node(graphics=plan.graphics)
    plan.ago = logged_on_minutes_ago(node, MINUTES_ON)
    if plan.interrupt_driver:
        cnf = node.read("QUORLA.CNF").split(b"\r\n", 1)
        node.path("QUORLA.CNF").write_bytes(INTERRUPT_DRIVER_LINE.encode() + b"\r\n" + cnf[1])
    sysop = SysopTerminal() if plan.sysop_terminal else None
    env = {"VELCONSOLE": sysop.device, "TERM": "xterm-256color", "LC_ALL": "C.UTF-8"} if sysop else None
    buffer = SMALL_LINE_BUFFER if plan.moment == "output" else None
    door = Door(node, wire="telnet+fd:3" if plan.telnet else "fd:3", extra_env=env, line_buffer=buffer)
    door.stop_listening = False
    try:
        dates = {time.strftime("%y%m%d")}
        before_fault = reach(door, plan, sysop)
        deadline = time.monotonic() + plan.delay
        while time.monotonic() < deadline:
            if door.stop_listening:
                time.sleep(0.01)
            else:
                door.pump(0.01)
        fault(door, plan.kind)
        if door.stop_listening:
            # A caller whose terminal froze reads nothing more: each of the door's
            # waits for the line gives up by itself.
            deadline = time.monotonic() + DEAF_EXIT_WAIT
            while door.proc.poll() is None:
                assert time.monotonic() < deadline, "still running %d s after the fault\n%s" % (
                    DEAF_EXIT_WAIT, door.report())
                time.sleep(0.05)
        code = door.wait_exit()
        dates.add(time.strftime("%y%m%d"))
        assert code == 0, "exit code %s\n%s" % (code, door.report())
        try:
            check_the_end(door, plan, before_fault, dates)
        except AssertionError as e:
            raise AssertionError("%s\n%s" % (e, door.report())) from None
    finally:
        door.close()
        if sysop:
            sysop.close()
        node.remove()


def test_every_fault_at_every_moment_ends_the_call_in_order():
    seed = base_seed()
    plans = [Plan(seed, n) for n in chosen_sessions()]
    print("base seed %d, %d sessions" % (seed, len(plans)), flush=True)
    run_concurrently([(str(p), lambda p=p: session(p)) for p in plans], at_most=AT_ONCE)


if __name__ == "__main__":
    harness.main(globals())
