"""make package: the Debian package quorla of the project's version holds what make
install puts under /usr, owned by root, programs executable; its Depends names the
package of every library the programs are linked with, each installed here in a
version that satisfies it; dpkg installs it into a scratch root, and its programs
run from there."""

import os
import re
import shutil
import subprocess

from install_common import arguments, check, expected_files, finish, install, programs, scratch


def output(command, **kwargs):
    run = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kwargs)
    if run.returncode != 0:
        raise AssertionError("%s failed:\n%s%s" % (" ".join(map(str, command)), run.stdout, run.stderr))
    return run.stdout


def project_version(build):
    cache = (build / "CMakeCache.txt").read_text()
    return re.search(r"^CMAKE_PROJECT_VERSION:\w+=(.*)$", cache, re.M).group(1)


def linked_packages(program):
    """The Debian packages of the shared libraries the program names itself (NEEDED),
    not those its libraries pull in."""
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[(.+?)\]", output(["readelf", "-d", str(program)]))
    listing = output(["ldd", str(program)])
    resolved = dict(re.findall(r"^\s*(\S+) => (\S+)", listing, re.M))
    # The dynamic loader is listed by its path alone; a program whose C++ run time is
    # linked in names it for the unwinder.
    resolved.update((os.path.basename(path), path) for path in re.findall(r"^\s*(/\S+) \(0x", listing, re.M))
    return {owning_package(resolved[soname]) for soname in needed}


def owning_package(path):
    """dpkg knows a library by the path its package ships, which on a merged /usr may
    be the link (/lib/...) or the file it names (/usr/lib/...so.2.0.0)."""
    real = os.path.realpath(path)
    candidates = [path, real] + [p[len("/usr"):] for p in (path, real) if p.startswith("/usr/")]
    for candidate in candidates:
        run = subprocess.run(["dpkg", "-S", candidate], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        if run.returncode == 0:
            return run.stdout.split(":")[0]
    raise AssertionError("no Debian package holds %s" % path)


def parse_depends(field):
    """[(name, relation, version)] of a Depends field; alternatives are not used here."""
    items = []
    for part in filter(str.strip, field.split(",")):
        m = re.fullmatch(r"\s*([a-z0-9][a-z0-9+.-]+)(?:\s*\(\s*(<<|<=|=|>=|>>)\s*(\S+)\s*\))?\s*", part)
        items.append(m.groups() if m else (part, None, None))
    return items


# Debian's relations as dpkg --compare-versions spells them.
RELATIONS = {"<<": "lt", "<=": "le", "=": "eq", ">=": "ge", ">>": "gt"}


def installed_version(name):
    run = subprocess.run(["dpkg-query", "-W", "-f=${Version}", name], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True)
    return run.stdout if run.returncode == 0 else None


def main():
    source, build, cmake, cpack = arguments(4)
    out = scratch("quorla-package-")
    try:
        failures = []
        output([cpack, "--config", str(build / "CPackConfig.cmake"), "-B", str(out)], cwd=build)
        debs = sorted(out.glob("*.deb"))
        if len(debs) != 1:
            raise AssertionError("cpack made %s" % [d.name for d in debs])
        deb = debs[0]

        def field(name):
            return output(["dpkg-deb", "-f", str(deb), name]).strip()

        version, arch = project_version(build), output(["dpkg", "--print-architecture"]).strip()
        check(failures, field("Package") == "quorla", "Package: %s" % field("Package"))
        check(failures, field("Version") == version, "Version: %s, the project's is %s" % (field("Version"), version))
        check(failures, field("Architecture") == arch, "Architecture: %s" % field("Architecture"))
        check(failures, deb.name == "quorla_%s_%s.deb" % (version, arch), "package file %s" % deb.name)
        check(failures, field("Section") == "misc", "Section: %s" % field("Section"))
        check(failures, re.fullmatch(r".+ <[^@>]+@example\.org>", field("Maintainer")),
              "Maintainer: %s" % field("Maintainer"))

        # The same files as make install, under /usr.
        listing = output(["dpkg-deb", "-c", str(deb)]).splitlines()
        entries = {}
        for line in listing:
            mode, owner, _size, _date, _time, path = line.split(None, 5)
            entries[path[2:].rstrip("/")] = (mode, owner)
        install(cmake, build, out / "tree", "/usr")
        wanted = {"usr/" + f for f in expected_files(source)}
        packed = {p for p, (mode, _) in entries.items() if not mode.startswith("d")}
        check(failures, packed == wanted, "package files differ from make install: missing %s, extra %s"
              % (sorted(wanted - packed), sorted(packed - wanted)))
        check(failures, all(owner == "root/root" for _, owner in entries.values()), "files not owned by root")
        for name in programs(source):
            mode = entries.get("usr/bin/" + name, ("", ""))[0]
            check(failures, mode == "-rwxr-xr-x", "usr/bin/%s has mode %s" % (name, mode))

        # Depends: every linked library's package, each satisfied here.
        depends = parse_depends(field("Depends"))
        named = {name for name, _, _ in depends}
        for name in programs(source):
            missing = linked_packages(build / name) - named
            check(failures, not missing, "Depends (%s) lacks %s, linked by %s" % (field("Depends"), sorted(missing), name))
        for name, relation, wanted_version in depends:
            have = installed_version(name)
            if have is None:
                failures.append("Depends names %s, which is no installed package" % name)
            elif relation and subprocess.run(["dpkg", "--compare-versions", have, RELATIONS[relation],
                                              wanted_version]).returncode != 0:
                failures.append("Depends wants %s (%s %s); installed is %s" % (name, relation, wanted_version, have))

        # dpkg takes it, and what it unpacked runs.
        root = out / "root"
        (root / "var/lib/dpkg/info").mkdir(parents=True)
        (root / "var/lib/dpkg/updates").mkdir()
        (root / "var/lib/dpkg/status").touch()
        dpkg = subprocess.run(["dpkg", "--root=%s" % root, "--log=/dev/null", "--force-depends", "--force-not-root",
                               "--force-script-chrootless", "-i", str(deb)],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        check(failures, dpkg.returncode == 0, "dpkg -i into a scratch root failed:\n" + dpkg.stdout)
        if dpkg.returncode == 0 and (root / "usr/bin/pcbrec").exists():
            help_run = subprocess.run([str(root / "usr/bin/pcbrec"), "--help"], stdout=subprocess.PIPE, text=True)
            check(failures, help_run.returncode == 0 and "pcbrec dump-sys FILE" in help_run.stdout,
                  "the packaged pcbrec --help: status %d" % help_run.returncode)
        finish(failures, "make package: %s" % deb.name)
    finally:
        shutil.rmtree(out, ignore_errors=True)


if __name__ == "__main__":
    main()
