"""What a newcomer types first: --help, -h and --version of the door and its tools
answer at once on stdout, exit 0 and write nothing (the door's --version names the
toolkit's version under its own); a wrong command line keeps the door's own lines
and exit code 99 and gives the whole usage on stderr too; the manual pages carry one
name and one version, the build's."""

import os
import re
import subprocess
import tempfile

import harness
from harness import BUILD, QUORLA, REPO

VELNODE = BUILD / "velnode"
PCBREC = BUILD / "pcbrec"
WAIT = 5.0  # an answer, not a session: this only stops a hang
FATAL_WAIT = 40.0  # the fatal path's pause where a sysop could see it, and room
USAGE_LINE = "Usage: quorla CONFIG_FILE SYSTEM_DIR [LOCAL]"


def project_version():
    return re.search(r"project\(Quorla VERSION ([0-9.]+)", (REPO / "CMakeLists.txt").read_text()).group(1)


def ask(program, *args, cwd=None):
    return subprocess.run([str(program)] + list(args), capture_output=True, text=True, timeout=WAIT,
                          stdin=subprocess.DEVNULL, cwd=cwd)


def test_help_and_version_answer_at_once_and_write_nothing():
    version = project_version()
    cases = (
        (QUORLA, ("--help",), USAGE_LINE),
        (QUORLA, ("-h",), USAGE_LINE),
        (QUORLA, ("--version",), "quorla %s\nVelmar %s\n" % (version, version)),
        (VELNODE, ("--help",), "velnode attach DIR|SOCKET"),
        (VELNODE, ("-h",), "velnode attach DIR|SOCKET"),
        (VELNODE, ("--version",), "velnode %s\n" % version),
        (PCBREC, ("--help",), "pcbrec dump-sys FILE"),
        (PCBREC, ("--version",), "pcbrec %s\n" % version),
    )
    for program, args, says in cases:
        with tempfile.TemporaryDirectory() as where:
            done = ask(program, *args, cwd=where)
            what = "%s %s" % (program.name, " ".join(args))
            assert done.returncode == 0, (what, done)
            assert says in done.stdout, (what, done.stdout)
            if args == ("--version",):
                assert done.stdout == says, (what, done.stdout)
            assert done.stderr == "", (what, done.stderr)
            assert os.listdir(where) == [], (what, os.listdir(where))
    # The door's usage names what a sysop needs: the variables and where to read on.
    usage = ask(QUORLA, "--help").stdout
    for needed in ("VELCOM1", "VELCONSOLE", "VELATTACH", "VELDEBUG", "VELDRIVE_C", "COMSPEC", "README.md",
                   "velnode"):
        assert needed in usage, (needed, usage)
    assert "PROGRAM" not in usage and "velmar" not in usage, usage


def test_a_wrong_command_line_keeps_its_lines_and_gives_the_whole_usage():
    for args in ((), ("QUORLA.CNF",), ("QUORLA.CNF", "PCB", "local"), ("-h", "PCB", "LOCAL", "x")):
        with tempfile.TemporaryDirectory() as where:
            env = {k: v for k, v in os.environ.items() if not k.startswith("VEL")}
            env["VELCONSOLE"] = "none"
            done = subprocess.run([str(QUORLA)] + list(args), capture_output=True, text=True, cwd=where,
                                  env=env, timeout=FATAL_WAIT, stdin=subprocess.DEVNULL)
            assert done.returncode == 99, (args, done)
            assert USAGE_LINE in done.stderr and "VELCOM1" in done.stderr, (args, done.stderr)
            assert "Error:  Invalid command parameters" in done.stderr, (args, done.stderr)
            err = open(os.path.join(where, "$door.err"), encoding="cp437").read()
            assert " Error:  Invalid command parameters" in err, (args, err)


def test_the_manual_pages_agree_on_their_footers():
    pages = sorted(list((REPO / "src/door").glob("*.1")) + list((REPO / "tools").glob("*/*.1")))
    assert len(pages) == 3, pages
    footers = set()
    for page in pages:
        th = next(line for line in page.read_text().splitlines() if line.startswith(".TH "))
        fields = re.findall(r'"[^"]*"|\S+', th)[1:]
        assert fields[0] == page.stem.upper() and fields[1] == "1", (page, th)
        footers.add(tuple(fields[2:]))
    assert len(footers) == 1, footers
    (date, source, manual), = footers
    assert source == '"Quorla %s"' % project_version(), source


if __name__ == "__main__":
    harness.main(globals())
