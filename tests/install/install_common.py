"""What an install of the project must hold, worked out from the source tree alone (so
an install rule that forgets a program or installs a stray file shows), and the
install itself, run from a finished build without compiling anything.

Each test is run as: python3 test_X.py SOURCE_DIR BUILD_DIR CMAKE
"""

import fcntl
import os
import re
import select
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
from pathlib import Path

import pyte

# The sections every manual page of an installed program has.
MAN_SECTIONS = ("NAME", "SYNOPSIS", "DESCRIPTION", "ENVIRONMENT", "FILES", "EXIT STATUS", "EXAMPLES")


def arguments(count):
    if len(sys.argv) != count + 1:
        sys.exit("usage: %s SOURCE_DIR BUILD_DIR CMAKE" % sys.argv[0])
    return [Path(a).resolve() if i < 2 else a for i, a in enumerate(sys.argv[1:])]


def programs(source):
    """The door and every sysop tool: tools/NAME.cpp and tools/NAME/main.cpp."""
    names = {"quorla"}
    names.update(p.stem for p in (source / "tools").glob("*.cpp"))
    names.update(p.parent.name for p in (source / "tools").glob("*/main.cpp"))
    return sorted(names)


def door_files(source):
    """The door's files of an install (the component quorla), relative to its prefix."""
    files = set()
    for name in programs(source):
        files.add("bin/" + name)
        files.add("share/man/man1/%s.1.gz" % name)
    demo = source / "demo"
    files.update("share/quorla/demo/" + str(p.relative_to(demo)) for p in demo.rglob("*") if p.is_file())
    files.add("share/doc/quorla/README.md")
    files.add("share/doc/quorla/copyright")
    return files


def public_headers(source):
    """The toolkit's public headers as installed: include/velmar/*.h and the version
    header made from version.h.in."""
    names = {p.name for p in (source / "include/velmar").glob("*.h")}
    names.add("version.h")
    return sorted(names)


def build_configuration(build):
    """The build's configuration as the exported targets' file names spell it."""
    cache = (Path(build) / "CMakeCache.txt").read_text()
    found = re.search(r"^CMAKE_BUILD_TYPE:\w+=(.*)$", cache, re.M)
    return (found.group(1) if found and found.group(1) else "noconfig").lower()


def cmake_package_files(build):
    """The CMake package's files, relative to the library folder."""
    return {"cmake/Velmar/" + name for name in
            ("VelmarConfig.cmake", "VelmarConfigVersion.cmake", "VelmarTargets.cmake",
             "VelmarTargets-%s.cmake" % build_configuration(build))}


def dev_files(source, build):
    """The toolkit's files of an install (the library, its headers, velmar.pc, the CMake
    package, the guide and the example door's sources), relative to its prefix."""
    files = {"include/velmar/" + name for name in public_headers(source)}
    files.add("lib/libvelmar.a")
    files.add("lib/pkgconfig/velmar.pc")
    files.update("lib/" + f for f in cmake_package_files(build))
    files.add("share/doc/velmar-dev/guide.md")
    files.update("share/doc/velmar-dev/" + str(p.relative_to(source))
                 for p in (source / "examples").rglob("*") if p.is_file() and "build" not in p.relative_to(source).parts
                 and (p.suffix in (".cpp", ".h", ".md", ".CNF") or p.name in ("Makefile", "CMakeLists.txt")))
    return files


def expected_files(source, build):
    """The files of an install, relative to its prefix."""
    return door_files(source) | dev_files(source, build)


def toolkit_objects(source):
    """The objects the toolkit's archive holds, by member name (SOURCE.cpp.o), one for
    each file of src/ but door/'s."""
    return sorted(p.name + ".o" for p in (source / "src").rglob("*.cpp")
                  if p.relative_to(source / "src").parts[0] != "door")


def files_under(root):
    """Every file and link below root, relative to it (directories left out)."""
    return {str(p.relative_to(root)) for p in Path(root).rglob("*") if p.is_file() or p.is_symlink()}


def install(cmake, build, destdir, prefix):
    """cmake --install of the build below destdir, as make install runs it."""
    env = dict(os.environ, DESTDIR=str(destdir))
    run = subprocess.run([cmake, "--install", str(build), "--prefix", prefix], env=env,
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if run.returncode != 0:
        raise AssertionError("cmake --install failed:\n" + run.stdout)
    return Path(str(destdir) + prefix)


def make_environment(**extra):
    """The environment for running the project's make from a test: none of the make
    that may have started ctest (its jobserver is not open here)."""
    env = {k: v for k, v in os.environ.items() if k not in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL", "MAKEOVERRIDES")}
    env.update(extra)
    return env


def make_install(source, build, destdir, prefix):
    """make install of the finished build below destdir: the Makefile's own command,
    whose build step finds nothing to do."""
    run = subprocess.run(["make", "install", "BUILD=%s" % build, "PREFIX=%s" % prefix, "DESTDIR=%s" % destdir,
                          "JOBS=1"], cwd=source, env=make_environment(), stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, text=True)
    if run.returncode != 0:
        raise AssertionError("make install failed:\n" + run.stdout)
    return Path(str(destdir) + prefix)


def run_on_terminal(argv, cwd, env, answers, wait):
    """argv on a pseudo-terminal of 80x25, its screen read with pyte: each (text, keys)
    of answers is typed once the text shows on the screen, in turn. Returns the exit
    status (None when it did not end within wait seconds), every byte the terminal
    received, and the screen at the end."""
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    run = subprocess.Popen(argv, stdin=slave, stdout=slave, stderr=slave, cwd=cwd, env=env,
                           start_new_session=True)
    os.close(slave)
    screen = pyte.Screen(80, 25)
    stream = pyte.ByteStream(screen)
    received = bytearray()
    pending = list(answers)
    deadline = time.monotonic() + wait
    try:
        while time.monotonic() < deadline:
            ready, _, _ = select.select([master], [], [], 0.2)
            if ready:
                try:
                    data = os.read(master, 65536)
                except OSError:
                    data = b""
                if not data:
                    break
                received += data
                stream.feed(data)
            if pending and any(pending[0][0] in line for line in screen.display):
                os.write(master, pending.pop(0)[1])
        status = run.wait(timeout=max(0.1, deadline - time.monotonic()))
    except subprocess.TimeoutExpired:
        status = None
    finally:
        if run.poll() is None:
            os.killpg(run.pid, signal.SIGKILL)
            run.wait()
        os.close(master)
    return status, bytes(received), list(screen.display)


def scratch(prefix):
    return Path(tempfile.mkdtemp(prefix=prefix))


def check(failures, condition, message):
    if not condition:
        failures.append(message)


def finish(failures, what):
    if failures:
        print("FAILED: %s" % what)
        for f in failures:
            print("  - " + f)
        sys.exit(1)
    print("ok: %s" % what)
