"""The example door as a door author builds it, from an installed toolkit alone: this
build installed under /usr below DESTDIR, then examples/oneliners copied to a folder
of its own and built there twice, with its Makefile (pkg-config) and with its
CMakeLists.txt (find_package), neither seeing the source tree. Each program then
takes calls through the installed velnode, a DOOR32.SYS caller on a socket: the
empty wall, a one-liner added in the wall's layout and logged in the caller log,
the caller handed back; a longer wall shows its last ten. Then one program: a wall
that cannot be written, a caller who hangs up at the question, and sixteen callers
on sixteen nodes, run from one door folder, who add one-liners at the same moment
and leave sixteen whole lines in the one wall.

Run as: python3 test_example_door.py SOURCE_DIR BUILD_DIR CMAKE
"""

import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

from install_common import arguments, check, finish, install, make_environment, scratch

SOURCE, BUILD, CMAKE = arguments(3)
WORK = scratch("velmar-example-door-")
DESTDIR = WORK / "staged"
PREFIX = "/usr"
INSTALLED = Path(str(DESTDIR) + PREFIX)

# The end-to-end tests' helpers take the door and the folder of the tools (velnode,
# pcbrec) from the command line: here the installed ones.
sys.path.insert(0, str(SOURCE / "tests" / "e2e"))
sys.argv[1:] = [str(INSTALLED / "bin" / "quorla"), str(INSTALLED / "bin")]
import harness  # noqa: E402
from velnode_calls import VelnodeCall, door32_sys, velnode  # noqa: E402

EXAMPLE = SOURCE / "examples" / "oneliners"
CONFIG = "ONELINER.CNF"
WALL = "ONELINER.TXT"
WALL_PROMPT = "Your one-liner: "
EMPTY_WALL = "Be the first to write on the wall!"
ADDED = "Your one-liner is on the wall."
NOT_SAVED = "your one-liner was not saved."
LOGGED = b"One-liner added"
CALLER_LOG_LINE = 30  # PCBOARD.DAT's line naming the caller log
NAME_WIDTH = 25
TEXT_WIDTH = 60
NODES = 16
BUILD_WAIT = 300.0  # only stops a hang


def run(argv, cwd, env, what):
    done = subprocess.run(argv, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          timeout=BUILD_WAIT)
    if done.returncode != 0:
        raise AssertionError("%s failed (%d):\n%s" % (what, done.returncode, done.stdout))
    return done.stdout


def fresh_copy(name):
    """The example's folder copied where nothing of the source tree is near it."""
    folder = WORK / name
    shutil.copytree(EXAMPLE, folder)
    return folder


def build_with_make(failures):
    """make in a copy of the example, pkg-config finding the staged velmar.pc first
    (the libraries it requires where the system has them)."""
    folder = fresh_copy("with-make")
    env = make_environment(PKG_CONFIG_PATH=str(INSTALLED / "lib" / "pkgconfig"))
    shown = run(["make"], folder, env, "make in the example's folder")
    includes = {os.path.normpath(word[2:]) for word in shown.split() if word.startswith("-I")}
    check(failures, str(INSTALLED / "include") in includes, "make's compile did not use the staged headers:\n" + shown)
    check(failures, str(SOURCE) not in shown, "make's compile reached into the source tree:\n" + shown)
    return folder / "oneliners"


def build_with_cmake(failures):
    """cmake in a copy of the example and a build folder beside it, the staged prefix
    the only place to find Velmar."""
    folder = fresh_copy("with-cmake")
    binary = WORK / "with-cmake-build"
    env = make_environment()
    run([CMAKE, "-S", str(folder), "-B", str(binary), "-DCMAKE_PREFIX_PATH=%s" % INSTALLED,
         "-DCMAKE_BUILD_TYPE=RelWithDebInfo"], WORK, env, "cmake configuring the example")
    cache = (binary / "CMakeCache.txt").read_text()
    found = [line for line in cache.splitlines() if line.startswith("Velmar_DIR:")]
    check(failures, found == ["Velmar_DIR:PATH=%s" % (INSTALLED / "lib" / "cmake" / "Velmar")],
          "find_package(Velmar) did not find the staged package: %s" % found)
    shown = run([CMAKE, "--build", str(binary), "--verbose"], WORK, env, "cmake building the example")
    check(failures, str(SOURCE) not in shown, "the CMake build reached into the source tree:\n" + shown)
    return binary / "oneliners"


class DoorFolder(harness.Node):
    """The door's folder, the current directory of every call: the sample
    configuration, and whatever wall the test starts with."""

    def __init__(self, config=None, wall=None):
        self.dir = Path(tempfile.mkdtemp(prefix="door-", dir=WORK))
        self.path(CONFIG).write_bytes(config if config is not None else (EXAMPLE / CONFIG).read_bytes())
        if wall is not None:
            self.path(WALL).write_bytes(wall)


def node_folder(number):
    return Path(tempfile.mkdtemp(prefix="node%02d-" % number, dir=WORK))


def caller_log(node):
    """The caller log the node's PCBOARD.DAT names, as its bytes (none yet: b"")."""
    lines = (node / "PCBOARD.DAT").read_bytes().decode("cp437").split("\r\n")
    dos_name = lines[CALLER_LOG_LINE - 1]
    assert dos_name[:3].upper() == "C:\\", dos_name  # C: is the host's /
    path = Path("/" + dos_name[3:].replace("\\", "/"))
    return path.read_bytes() if path.exists() else b""


def wall_line(date, name, text):
    return ("%-8s %-25s %s\r\n" % (date, name, text)).encode("cp437")


def dates_now():
    """Today's date as the wall writes it; the call may span midnight."""
    return {time.strftime("%m-%d-%y")}


def start_call(program, folder, node, user, alias, emulation=1, config=CONFIG):
    """A telnet caller of DOOR32.SYS in the node, his socket handed to velnode as
    descriptor 5, the door run from its folder with the node as SYSTEM_DIR."""
    drop = node / "DOOR32.SYS"
    drop.write_bytes(door32_sys(comm_type=2, handle=5, user=user, alias=alias, emulation=emulation, node=user))
    return VelnodeCall(folder, velnode(drop, [str(program), config, str(node)]), fd=5)


def ends_handed_back(call):
    assert call.wait_exit() == 0, call.report()


def first_one_liner(program):
    """An empty wall (a configuration without its second line: the default name), an
    ANSI caller's one-liner added: the wall holds it in its columns, the caller log
    says so, the caller is handed back. The next ANSI caller sees it, in colours:
    the date cyan, the name yellow, the text green; of his own one-liner, typed
    too long, the first 60 characters are kept."""
    folder = DoorFolder(config=b"Local display\r\n")
    node = node_folder(1)
    before = dates_now()
    typed = "hello; wall,   it's 1995 again!"
    call = start_call(program, folder, node, user=57, alias="Night Owl")
    try:
        call.wait_for(EMPTY_WALL)
        call.wait_for(WALL_PROMPT)
        assert not folder.path(WALL).exists(), "the wall was made before anything was added"
        call.send(typed + "\r")
        call.wait_for(ADDED)
        ends_handed_back(call)
        written = folder.read(WALL)
        dates = before | dates_now()
        assert written in [wall_line(d, "NIGHT OWL", typed.upper()) for d in dates], written
        assert LOGGED in caller_log(node), (caller_log(node), call.report())
    finally:
        call.close()
    call = start_call(program, folder, node, user=58, alias="Next Caller")
    try:
        call.wait_for(WALL_PROMPT)
        date = written[:8].decode()
        # pyte names SGR 33, the table's yellow, "brown".
        for text, colour in ((date, "cyan"), ("NIGHT OWL", "brown"), (typed.upper(), "green")):
            assert {cell.fg for cell in call.cells(text)} == {colour}, (text, colour, call.report())
        assert not call.shows(EMPTY_WALL), call.report()
        too_long = "".join(chr(ord("a") + n % 26) for n in range(TEXT_WIDTH + 10))
        call.send(too_long + "\r")
        call.wait_for(ADDED)
        ends_handed_back(call)
        kept = too_long[:TEXT_WIDTH].upper()
        assert folder.read(WALL) in [written + wall_line(d, "NEXT CALLER", kept) for d in dates | dates_now()], \
            folder.read(WALL)
    finally:
        call.close()


def last_ten_of_a_longer_wall(program):
    """A wall of twelve (names and texts with blanks, the longest of each, a stray
    escape byte), a plain caller: the last ten shown, none before them, in lines
    of at most 79 columns, no escape byte on his line; Enter alone adds nothing and
    logs nothing."""
    lines = [("03-%02d-95" % n, "CALLER NUMBER %d" % n, "LINE %02d  WITH   BLANKS" % n) for n in range(1, 11)]
    lines.append(("03-11-95", "N" * NAME_WIDTH, "T" * (TEXT_WIDTH - 1) + "!"))
    lines.append(("03-12-95", "LAST ONE", "THE \x1b[2J END"))
    wall = b"".join(wall_line(*line) for line in lines)
    folder = DoorFolder(wall=wall)
    node = node_folder(2)
    call = start_call(program, folder, node, user=8, alias="Pat", emulation=0)
    try:
        call.wait_for(WALL_PROMPT)
        shown = call.received.decode("cp437")
        for date, name, text in lines[2:11]:
            assert "%s  %s" % (date, name) in shown and text in shown, (date, name, text, shown)
        assert "THE  [2J END" in shown, shown
        for date, name, text in lines[:2]:
            assert name + "\r" not in shown and text not in shown, (name, shown)
        assert b"\x1b" not in call.received, call.received
        wall_shown = shown[:shown.index(WALL_PROMPT)].split("\r\n")
        assert max(len(row) for row in wall_shown) <= 79, wall_shown
        call.send("\r")
        ends_handed_back(call)
        assert folder.read(WALL) == wall, folder.read(WALL)
        assert LOGGED not in caller_log(node), caller_log(node)
    finally:
        call.close()


def a_wall_that_cannot_be_written(program):
    """The configuration's second line names a wall in a folder that is not there:
    the wall shows empty, the caller is told his line was not saved, nothing is
    logged, and he is handed back."""
    folder = DoorFolder(config=b"Local display\r\nNOWHERE\\WALL.TXT\r\n")
    node = node_folder(3)
    call = start_call(program, folder, node, user=9, alias="Robin")
    try:
        call.wait_for(EMPTY_WALL)
        call.wait_for(WALL_PROMPT)
        call.send("lost words\r")
        call.wait_for(NOT_SAVED)
        ends_handed_back(call)
        assert not folder.path("NOWHERE").exists() and not folder.path(WALL).exists()
        assert LOGGED not in caller_log(node), caller_log(node)
    finally:
        call.close()


def a_caller_who_hangs_up_at_the_prompt(program):
    """A caller who hangs up halfway through his one-liner: the call ends (the
    toolkit logs him off, exit 0), and nothing of his line is on the wall or logged
    as added. The door is given no configuration file (NONE): it opens none."""
    folder = DoorFolder()
    node = node_folder(4)
    call = start_call(program, folder, node, user=10, alias="Gone", config="NONE")
    try:
        call.wait_for(WALL_PROMPT)
        call.send("half a line")
        call.wait_for(WALL_PROMPT + "half a line")
        call.hang_up()
        ends_handed_back(call)
        assert not folder.path(WALL).exists(), folder.read(WALL)
        log = caller_log(node)
        assert LOGGED not in log and b" Off Abnormally" in log, log
    finally:
        call.close()


def sixteen_callers_at_once(program):
    """Sixteen nodes, one door folder: every caller types his one-liner, and all
    press Enter together. The wall then holds sixteen whole lines, each one whole
    and in its columns, and every node's caller log has its line."""
    folder = DoorFolder()
    nodes = [node_folder(n) for n in range(1, NODES + 1)]
    texts = ["NODE %02d " % n + ("%02d" % n) * ((TEXT_WIDTH - 8) // 2) for n in range(1, NODES + 1)]
    names = ["CALLER %02d" % n for n in range(1, NODES + 1)]
    calls = []
    before = dates_now()
    try:
        for n, node in enumerate(nodes, 1):
            calls.append(start_call(program, folder, node, user=n, alias=names[n - 1]))
        together = threading.Barrier(NODES, timeout=harness.WAIT)

        def caller(call, text):
            call.wait_for(WALL_PROMPT)
            call.send(text)
            call.wait_until(lambda: text in call.lines()[call.screen.cursor.y], "the typed line")
            together.wait()
            call.send("\r")
            call.wait_for(ADDED)
            ends_handed_back(call)

        harness.run_concurrently([("node %d" % n, lambda c=c, t=t: caller(c, t))
                                  for n, (c, t) in enumerate(zip(calls, texts), 1)])
        written = folder.read(WALL)
        lines = written.split(b"\r\n")
        assert lines[-1] == b"", "the wall does not end with a whole line: %r" % written[-100:]
        dates = before | dates_now()
        wanted = {(name, text) for name, text in zip(names, texts)}
        got = []
        for line in lines[:-1]:
            text = line.decode("cp437")
            assert text[:8] in dates and text[8] == " " and text[34] == " ", "a broken line: %r" % line
            got.append((text[9:34].rstrip(), text[35:]))
        assert len(got) == NODES and set(got) == wanted, "the wall holds:\n%s" % written.decode("cp437")
        for node in nodes:
            assert caller_log(node).count(LOGGED) == 1, (node, caller_log(node))
    finally:
        for call in calls:
            call.close()


def main():
    try:
        failures = []
        install(CMAKE, BUILD, DESTDIR, PREFIX)
        programs = {"make": build_with_make(failures), "cmake": build_with_cmake(failures)}
        for how, program in programs.items():
            check(failures, program.is_file() and os.access(program, os.X_OK), "no program from the %s build" % how)
        if failures:
            finish(failures, "the example door built from the installed tree")
        for how, program in programs.items():
            for scene in (first_one_liner, last_ten_of_a_longer_wall):
                try:
                    scene(program)
                except AssertionError as e:
                    failures.append("%s (%s build): %s" % (scene.__name__, how, e))
        for scene in (a_wall_that_cannot_be_written, a_caller_who_hangs_up_at_the_prompt, sixteen_callers_at_once):
            try:
                scene(programs["cmake"])
            except AssertionError as e:
                failures.append("%s: %s" % (scene.__name__, e))
        finish(failures, "the example door built from the installed tree, and its calls")
    finally:
        shutil.rmtree(WORK, ignore_errors=True)


if __name__ == "__main__":
    main()
