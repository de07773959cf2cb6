"""The installed sample node, as its README tells a package user to run it: make
install under /usr (where the package puts it) below DESTDIR, then the README's
commands of "From the package or make install", word for word but for the installed
folder's place, with the installed programs on PATH, in an 80x25 terminal: the copy
is made, the door runs a local session there (the title, the menu, Q) and ends with
0, pcbrec shows the record it wrote back, and the installed files stay as they came."""

import filecmp
import re
import shutil

from install_common import arguments, check, finish, make_install, run_on_terminal, scratch

SECTION = "### From the package or `make install`"
INSTALLED = "/usr/share/quorla/demo"
TITLE_PROMPT = "Press (Enter) to continue: "
MENU_PROMPT = "to return to PCBoard: "
WAIT = 60.0  # only stops a hang


def readme_commands(readme):
    """The first indented block after SECTION: the commands, one a line."""
    lines = readme.split(SECTION, 1)[1].splitlines()
    start = next(i for i, line in enumerate(lines) if line.startswith("    "))
    block = []
    for line in lines[start:]:
        if not line.startswith("    "):
            break
        block.append(line[4:])
    return block


def main():
    source, build, _cmake = arguments(3)
    destdir = scratch("quorla-installed-demo-")
    try:
        failures = []
        root = make_install(source, build, destdir, "/usr")
        readme = (root / "share/quorla/demo/README.md").read_text()
        if SECTION not in readme:
            finish(["the installed demo/README.md has no section %r" % SECTION], "the installed sample node")
        commands = readme_commands(readme)
        check(failures, any(INSTALLED in c for c in commands), "the commands do not copy %s:\n%s"
              % (INSTALLED, "\n".join(commands)))
        script = "\n".join(c.replace(INSTALLED, str(root) + "/share/quorla/demo") for c in commands)
        home = destdir / "home"
        home.mkdir()
        env = {"HOME": str(home), "PATH": "%s:/usr/bin:/bin" % (root / "bin"), "TERM": "xterm"}
        status, received, screen = run_on_terminal(["/bin/sh", "-ec", script], home, env,
                                                   [(TITLE_PROMPT, b"\r"), (MENU_PROMPT, b"Q\r")], WAIT)
        shown = received.decode("cp437", errors="replace")
        check(failures, status == 0, "the commands ended with %s:\n%s\n%s" % (status, script, "\n".join(screen)))
        copies = [p.parent.parent for p in home.rglob("PCB/USERS")]
        check(failures, len(copies) == 1, "no one copy of the node below HOME: %s" % copies)
        check(failures, re.search(r'name = "DANA MARSH\s*"', shown), "pcbrec did not show record 1:\n" + shown[-2000:])
        if copies:
            written = copies[0] / "PCB/PCBOARD.SYS"
            check(failures, not filecmp.cmp(written, root / "share/quorla/demo/PCB/PCBOARD.SYS", shallow=False),
                  "the local session wrote nothing back into the copy")
        demo = source / "demo"
        changed = [str(f.relative_to(demo)) for f in demo.rglob("*") if f.is_file()
                   and not filecmp.cmp(f, root / "share/quorla/demo" / f.relative_to(demo), shallow=False)]
        check(failures, not changed, "the session changed the installed sample node: %s" % changed)
        finish(failures, "the installed sample node, as its README says")
    finally:
        shutil.rmtree(destdir, ignore_errors=True)


if __name__ == "__main__":
    main()
