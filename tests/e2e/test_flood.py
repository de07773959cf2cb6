"""A caller floods the line with 10 MiB of bytes of every value at each prompt (the
title, the menu, a tutorial screen, "More:"), under both serial drivers, with and
without telnet: the door takes them as keys like any others, neither dies nor
grows, and answers again once the flood is over."""

import random
import time

import harness
from harness import (INTERRUPT_DRIVER_LINE, MENU_PROMPT, TITLE_PROMPT, assert_logged_off, remote_call,
                     run_concurrently)

FLOOD_BYTES = 10 * 1024 * 1024
# Every queue in the door is a few KiB (the rings 3000 bytes each, the wire's and
# the telnet layer's buffers 4 KiB, a telnet sub-negotiation at most 16 KiB); what
# else grows during a flood is pages touched for the first time by screens and
# code not used before, under 200 KiB. The bound is well above that and a tenth of
# the 10 MiB every run reads off the line, so a door that kept one byte in ten fails.
RSS_GROWTH_KIB = 1024
# The flood is through at the door's own pace (the BIOS driver takes the caller's
# bytes one at a time); this only stops a door that no longer takes any.
FLOOD_WAIT = 400.0
# The caller stops reading this long, half-way, so that the door's output backs up.
DEAF_SECONDS = 1.5
# The door has taken all the flood when it has sent nothing for this long.
QUIET_SECONDS = 1.0
IAC_SE = b"\xff\xf0"

# Runs of the bytes that mean something to some layer: the pause and abort keys,
# the carrier-lost value, NUL, IAC and telnet commands, the BIOS pairs of F10, F5
# and F8, F-key sequences of terminals, ANSI commands (a cursor report request, a
# key re-assignment, huge and endless parameters).
SPECIAL_RUNS = (
    b"\x13", b"\x0b", b"\xe3", b"\x00", b"\xff", b"\xff\xfa", b"\xff\xfb", b"\xff\xfd",
    b"\x00\x44", b"\x00\x3f", b"\x00\x42", b"\x1b[21~", b"\x1b[15~", b"\x1bOP", b"\x1b[[A",
    b"\x1b[2J", b"\x1b[6n", b"\x1b[0;68;\"EXIT\";13p", b"\x1b[9999;9999H",
    b"\x1b[" + b"9" * 300 + b"m", b"\x1b[" + b";" * 300 + b"m",
)
# A menu or viewer line whose first word starts with Q ends the visit (bit 7 is
# cleared and the line upper-cased first). The random stretches leave these bytes
# out, so the flood never asks to quit: they come only in the opening run of every
# byte value, each behind another letter of its line, before any byte is dropped.
QUIT_LETTERS = frozenset(b"Qq\xd1\xf1")
RANDOM_ALPHABET = bytes(b for b in range(256) if b not in QUIT_LETTERS)
# Over telnet, IAC SB COMPRESS2 starts compressed input that was never agreed on,
# which ends the call as a broken line (test_wire_failure.py); the flood is to stay.
SB_COMPRESS2 = b"\xfa\x56"


def flood_bytes(seed, size):
    """Every byte value once, then seeded random stretches and runs of special bytes."""
    rng = random.Random(seed)
    out = bytearray(range(256))
    while len(out) < size:
        if rng.random() < 0.3:
            out += rng.choice(SPECIAL_RUNS) * rng.randint(1, 40)
        else:
            out += bytes(rng.choices(RANDOM_ALPHABET, k=rng.randint(1, 600)))
    return bytes(out).replace(SB_COMPRESS2, b"\xfa\x57")


def flood(door, data):
    """Sends all of the flood as fast as the door takes it, reading and dropping
    what it answers, except for a deaf spell from half-way. Returns the largest
    resident size seen."""
    view = memoryview(data)
    deaf_until = None
    peak = door.rss_kib()
    sampled = time.monotonic()
    deadline = sampled + FLOOD_WAIT
    while True:
        now = time.monotonic()
        assert now < deadline, "the flood did not get through\n" + door.report()
        if deaf_until is None and len(view) <= len(data) // 2:
            deaf_until = now + DEAF_SECONDS
        deaf = deaf_until is not None and now < deaf_until
        if not view and not deaf:
            return peak
        if not deaf:
            door.read_raw(0)
        if view:
            sent = door.offer(view[:65536], 0.01)
            assert sent is not None, "the door's end went\n" + door.report()
            view = view[sent:]
        else:
            time.sleep(0.01)
        assert door.proc.poll() is None, door.report()
        if now - sampled > 0.1:
            peak = max(peak, door.rss_kib() or 0)
            sampled = now


VIEWER_PROMPT = "[Q]uit"
MORE_PROMPT = "More: (Enter)"


def to_prompt(door, prompt):
    door.wait_for(TITLE_PROMPT)
    if prompt == "title":
        return
    door.send("\r")
    door.wait_for(MENU_PROMPT)
    if prompt == "menu":
        return
    door.send("1\r")
    door.wait_for(VIEWER_PROMPT)
    if prompt == "more":
        door.send("3\r")  # longer than a page
        door.wait_for(MORE_PROMPT)


def flooded(wire, config_first_line, prompt, seed, by_quit):
    with remote_call(graphics="Y", wire=wire, config_first_line=config_first_line) as door:
        to_prompt(door, prompt)
        before = door.rss_kib()
        data = flood_bytes(seed, FLOOD_BYTES)
        if door.telnet:
            data += IAC_SE  # ends a sub-negotiation the flood left open
        peak = flood(door, data)
        del data
        door.read_until_quiet(QUIET_SECONDS)
        assert door.proc.poll() is None, door.report()
        peak = max(peak, door.rss_kib() or 0)
        print("%s at the %s: VmRSS %d kB before the flood, %d kB at most" % (wire, prompt, before, peak), flush=True)
        assert peak - before <= RSS_GROWTH_KIB, "VmRSS %d kB before, %d kB at most" % (before, peak)

        # Still the caller's door: after a few Enters the menu comes back.
        door.forget_screen()
        deadline = time.monotonic() + harness.WAIT
        while not door.shows(MENU_PROMPT):
            assert time.monotonic() < deadline, "no menu after the flood\n" + door.report()
            door.send("\r")
            for _ in range(10):
                door.pump(0.05)
        if by_quit:
            door.send("Q\r")
            door.wait_for("Returning to system.  Please wait...")
            assert door.wait_exit() == 0, door.report()
            assert door.records() == door.records_before
        else:
            door.hang_up()
            assert door.wait_exit() == 0, door.report()
            assert_logged_off(door, "Carrier Lost ...")


PROMPTS = ("title", "menu", "viewer", "more")
# Every prompt under each driver, with and without telnet; at each prompt half the
# calls end by Q, the others by hanging up. Case n floods with seed n.
FLOODS = tuple((wire, line, prompt, (w + d + p) % 2 == 0)
               for w, wire in enumerate(("fd:3", "telnet+fd:3"))
               for d, line in enumerate((None, INTERRUPT_DRIVER_LINE))
               for p, prompt in enumerate(PROMPTS))


def test_flood_never_crashes_grows_or_silences_the_door():
    run_concurrently([("%s %s at the %s" % (wire, "interrupt" if line else "bios", prompt),
                       lambda args=(wire, line, prompt, seed, by_quit): flooded(*args))
                      for seed, (wire, line, prompt, by_quit) in enumerate(FLOODS, 1)])


if __name__ == "__main__":
    harness.main(globals())
