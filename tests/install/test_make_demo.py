"""make demo from the repository's top folder, in an 80x25 terminal, on a finished
build: before the door takes the terminal, one line says what is being built and the
demo script says where the node is and what it starts (no line of the build itself);
the door's title and menu come, Q ends it with 0, and the script says so."""

import shutil

from install_common import arguments, check, finish, make_environment, run_on_terminal

TITLE_PROMPT = "Press (Enter) to continue: "
MENU_PROMPT = "to return to PCBoard: "
WAIT = 120.0  # only stops a hang


def main():
    source, build, _cmake = arguments(3)
    failures = []
    make = shutil.which("make") or "make"
    env = make_environment(TERM="xterm")
    status, received, screen = run_on_terminal([make, "demo", "BUILD=%s" % build], source, env,
                                               [(TITLE_PROMPT, b"\r"), (MENU_PROMPT, b"Q\r")], WAIT)
    text = received.decode("cp437", errors="replace")
    # The door's first bytes to the terminal are its escape sequences.
    before_door = [line.strip() for line in text.split("\x1b", 1)[0].splitlines() if line.strip()]
    check(failures, status == 0, "make demo ended with %s:\n%s" % (status, "\n".join(screen)))
    want = ["Building quorla in %s/ ..." % build, "Sample node: %s/demo-node" % build,
            "Starting:    quorla QUORLA.CNF PCB LOCAL"]
    check(failures, before_door == want, "before the door, make demo printed:\n%s" % "\n".join(before_door))
    check(failures, TITLE_PROMPT in text and MENU_PROMPT in text, "the door's title and menu did not come")
    check(failures, "Quorla ended with exit code 0." in text, "the demo script did not say how the door ended")
    finish(failures, "make demo")


if __name__ == "__main__":
    main()
