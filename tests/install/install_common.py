"""What an install of the project must hold, worked out from the source tree alone (so
an install rule that forgets a program or installs a stray file shows), and the
install itself, run from a finished build without compiling anything.

Each test is run as: python3 test_X.py SOURCE_DIR BUILD_DIR CMAKE [CPACK]
"""

import os
import subprocess
import sys
import tempfile
from pathlib import Path

# The sections every manual page of an installed program has.
MAN_SECTIONS = ("NAME", "SYNOPSIS", "DESCRIPTION", "ENVIRONMENT", "FILES", "EXIT STATUS", "EXAMPLES")


def arguments(count):
    if len(sys.argv) != count + 1:
        sys.exit("usage: %s SOURCE_DIR BUILD_DIR CMAKE [CPACK]" % sys.argv[0])
    return [Path(a).resolve() if i < 2 else a for i, a in enumerate(sys.argv[1:])]


def programs(source):
    """The door and every sysop tool: tools/NAME.cpp and tools/NAME/main.cpp."""
    names = {"quorla"}
    names.update(p.stem for p in (source / "tools").glob("*.cpp"))
    names.update(p.parent.name for p in (source / "tools").glob("*/main.cpp"))
    return sorted(names)


def expected_files(source):
    """The files of an install, relative to its prefix."""
    files = set()
    for name in programs(source):
        files.add("bin/" + name)
        files.add("share/man/man1/%s.1.gz" % name)
    demo = source / "demo"
    files.update("share/quorla/demo/" + str(p.relative_to(demo)) for p in demo.rglob("*") if p.is_file())
    files.add("share/doc/quorla/README.md")
    return files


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
