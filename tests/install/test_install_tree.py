"""make install into DESTDIR under a PREFIX of its own: every program of the sources,
a manual page for each, the sample node, the README and the copyright, and the
toolkit's files (test_install_dev.py looks into them) are there and nothing else;
the installed programs are stripped, the door is one static program, they run and
carry no path into the build; every page renders without a warning and has its
sections."""

import fcntl
import filecmp
import gzip
import os
import re
import select
import shutil
import struct
import subprocess
import termios
import time

import pyte

from install_common import (MAN_SECTIONS, arguments, check, expected_files, files_under, finish,
                            make_install, programs, scratch)

PREFIX = "/opt/quorla-test"
USAGE_LINE = "Usage:   PROGRAM CONFIG_FILE SYSTEM_DIR [LOCAL]"
USAGE_ERROR = "Error:  Invalid command parameters"
PAUSE_PROMPT = "Press (Enter):"
WAIT = 30.0  # only stops a hang

# How each program shows that it runs: its arguments, exit status and a text of its
# output. A tool without an entry must at least start and end by itself.
RUNS = {
    "pcbrec": (["--help"], 0, "pcbrec dump-sys FILE"),
    "velnode": ([], 2, None),
}


def run_door_without_arguments(door, where):
    """quorla with no arguments on a terminal of 80x25: the usage lines on the sysop's
    screen, Enter ending the fatal path's pause, exit status 99. Returns the status,
    the screen at the pause and standard error."""
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TERM": "xterm"}
    door_run = subprocess.Popen([str(door)], stdin=slave, stdout=slave, stderr=subprocess.PIPE,
                                cwd=where, env=env, start_new_session=True)
    os.close(slave)
    screen = pyte.Screen(80, 25)
    stream = pyte.ByteStream(screen)
    at_pause = None
    deadline = time.monotonic() + WAIT
    try:
        while door_run.poll() is None and time.monotonic() < deadline:
            ready, _, _ = select.select([master], [], [], 0.2)
            if ready:
                try:
                    stream.feed(os.read(master, 65536))
                except OSError:
                    break
            if at_pause is None and any(PAUSE_PROMPT in line for line in screen.display):
                at_pause = list(screen.display)
                os.write(master, b"\r")
        status = door_run.wait(timeout=max(1.0, deadline - time.monotonic()))
    finally:
        if door_run.poll() is None:
            door_run.kill()
        os.close(master)
    return status, at_pause or list(screen.display), door_run.stderr.read().decode(errors="replace")


def check_programs(failures, bin_dir, source, build):
    for name in programs(source):
        path = bin_dir / name
        if not os.access(path, os.X_OK):
            failures.append("%s is not an installed program" % path)
            continue
        dynamic = subprocess.run(["readelf", "-d", str(path)], stdout=subprocess.PIPE, text=True).stdout
        check(failures, str(build) not in dynamic and str(source) not in dynamic,
              "%s keeps a path into the source or build tree:\n%s" % (name, dynamic))
        if name == "quorla":
            where = scratch("quorla-install-run-")
            status, shown, errors = run_door_without_arguments(path, where)
            check(failures, status == 99, "quorla without arguments ended with %s, not 99" % status)
            check(failures, any(USAGE_LINE in line for line in shown),
                  "quorla's usage line is not on the sysop's screen:\n" + "\n".join(shown))
            check(failures, USAGE_ERROR in errors, "quorla's standard error: %r" % errors)
            door_err = where / "$door.err"
            check(failures, door_err.exists() and USAGE_ERROR in door_err.read_text(errors="replace"),
                  "no usage error in $door.err")
            shutil.rmtree(where)
            continue
        args, want_status, want_text = RUNS.get(name, (["--help"], None, None))
        try:
            ran = subprocess.run([str(path)] + args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, text=True, timeout=WAIT)
        except subprocess.TimeoutExpired:
            failures.append("%s %s did not end" % (name, " ".join(args)))
            continue
        if want_status is None:
            check(failures, 0 <= ran.returncode < 126, "%s %s: status %d" % (name, " ".join(args), ran.returncode))
        else:
            check(failures, ran.returncode == want_status,
                  "%s %s: status %d, not %d\n%s" % (name, " ".join(args), ran.returncode, want_status, ran.stdout))
        if want_text:
            check(failures, want_text in ran.stdout, "%s %s printed:\n%s" % (name, " ".join(args), ran.stdout))


def check_manual_pages(failures, man_dir, source):
    for name in programs(source):
        page = man_dir / ("%s.1.gz" % name)
        if not page.exists():
            continue  # the file list names it
        roff = gzip.decompress(page.read_bytes())
        lint = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-z"], input=roff,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        check(failures, lint.returncode == 0 and not lint.stderr,
              "%s.1 does not render cleanly: %s" % (name, lint.stderr.decode(errors="replace")))
        text = subprocess.run(["groff", "-man", "-Tutf8", "-P-cbou"], input=roff,
                              stdout=subprocess.PIPE).stdout.decode(errors="replace")
        lines = text.splitlines()
        for section in MAN_SECTIONS:
            check(failures, section in lines, "%s.1 has no %s section" % (name, section))
        check(failures, any(line.strip().startswith(name + " \u2010") or line.strip().startswith(name + " -")
                            for line in lines), "%s.1 does not name %s in its NAME line" % (name, name))


def check_stripped_and_static(failures, bin_dir, source):
    """No symbol table or debugging data in any installed program; the door needs no
    loader and no shared library."""
    for name in programs(source):
        path = bin_dir / name
        if not path.exists():
            continue  # the file list names it
        sections = subprocess.run(["readelf", "-S", "-W", str(path)], stdout=subprocess.PIPE, text=True).stdout
        kept = sorted(set(re.findall(r"\s(\.symtab|\.debug_\w+)\s", sections)))
        check(failures, not kept, "%s is installed unstripped: %s" % (name, " ".join(kept)))
    door = bin_dir / "quorla"
    if door.exists():
        headers = subprocess.run(["readelf", "-l", "-d", "-W", str(door)], stdout=subprocess.PIPE, text=True).stdout
        check(failures, "INTERP" not in headers and "(NEEDED)" not in headers,
              "the installed door is not static:\n%s" % "\n".join(
                  line for line in headers.splitlines() if "INTERP" in line or "NEEDED" in line))
        ldd = subprocess.run(["ldd", str(door)], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True).stdout
        check(failures, "statically linked" in ldd or "not a dynamic executable" in ldd,
              "ldd quorla: %s" % ldd)


def main():
    source, build, cmake = arguments(3)
    destdir = scratch("quorla-install-")
    try:
        root = make_install(source, build, destdir, PREFIX)
        failures = []
        installed = files_under(destdir)
        wanted = {PREFIX.lstrip("/") + "/" + f for f in expected_files(source, build)}
        check(failures, not (wanted - installed), "missing: %s" % sorted(wanted - installed))
        check(failures, not (installed - wanted), "installed but not wanted: %s" % sorted(installed - wanted))
        check_stripped_and_static(failures, root / "bin", source)
        check_programs(failures, root / "bin", source, build)
        check_manual_pages(failures, root / "share/man/man1", source)
        demo = source / "demo"
        differing = [str(f.relative_to(demo)) for f in demo.rglob("*") if f.is_file()
                     and (root / "share/quorla/demo" / f.relative_to(demo)).exists()
                     and not filecmp.cmp(f, root / "share/quorla/demo" / f.relative_to(demo), shallow=False)]
        check(failures, not differing, "sample node files differ from demo/: %s" % differing)
        check(failures, filecmp.cmp(source / "README.md", root / "share/doc/quorla/README.md", shallow=False),
              "the installed README differs from README.md")
        finish(failures, "make install into DESTDIR under %s" % PREFIX)
    finally:
        shutil.rmtree(destdir, ignore_errors=True)


if __name__ == "__main__":
    main()
