"""make package: the Debian package quorla of the project's version with a Debian
revision holds what make install puts under /usr of the door, and besides only its changelog and
lintian overrides, owned by root, programs executable; its changelog agrees with its
control fields, its copyright file is machine-readable and carries LICENSE's terms,
and the Maintainer comes from the build's QUORLA_MAINTAINER; its Depends names the
package of every library the programs are linked with, each installed here in a
version that satisfies it; lintian (where it is installed) finds no error or warning
left; dpkg installs it into a scratch root, and its programs run from there."""

import gzip
import io
import os
import re
import shutil
import subprocess
import tarfile

from install_common import arguments, check, door_files, finish, install, programs, scratch


def output(command, text=True, **kwargs):
    run = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=text, **kwargs)
    if run.returncode != 0:
        raise AssertionError("%s failed:\n%s%s" % (" ".join(map(str, command)), run.stdout, run.stderr))
    return run.stdout


def cache_value(build, name):
    cache = (build / "CMakeCache.txt").read_text()
    found = re.search(r"^%s:\w+=(.*)$" % re.escape(name), cache, re.M)
    return found.group(1) if found else None


def project_version(build):
    return cache_value(build, "CMAKE_PROJECT_VERSION")


# What the package holds beside what make install puts under /usr.
PACKAGE_ONLY = {"usr/share/doc/quorla/changelog.Debian.gz", "usr/share/lintian/overrides/quorla"}
DEP5_FORMAT = "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
# lintian's severities that the package must not be left with.
LINTIAN_FAILING = ("E", "W")


def packed_file(deb, path):
    with tarfile.open(fileobj=io.BytesIO(output(["dpkg-deb", "--fsys-tarfile", str(deb)], text=False))) as tar:
        return tar.extractfile("./" + path).read()


def dep5_paragraphs(text):
    """The paragraphs of a machine-readable copyright file, each {field: value}, a
    value's continuation lines joined by newlines with " ." as an empty line."""
    paragraphs = []
    for block in re.split(r"\n\s*\n", text.strip()):
        fields, name = {}, None
        for line in block.splitlines():
            if line[:1] in (" ", "\t") and name:
                fields[name] += "\n" + ("" if line.strip() == "." else line.strip())
            else:
                name, _, value = line.partition(":")
                fields[name] = value.strip()
        paragraphs.append(fields)
    return paragraphs


def licence_terms(licence):
    """LICENSE less its title and copyright lines: the terms, as lines."""
    lines = [line.strip() for line in licence.strip().splitlines()]
    start = next(i for i, line in enumerate(lines) if line.startswith("Permission is hereby granted"))
    return lines[start:]


def check_copyright(failures, source, copyright_text):
    paragraphs = dep5_paragraphs(copyright_text)
    check(failures, paragraphs[0].get("Format") == DEP5_FORMAT, "copyright Format: %s" % paragraphs[0].get("Format"))
    every = [p for p in paragraphs if p.get("Files") == "*"]
    if len(every) != 1:
        failures.append("copyright has no one paragraph of Files: *")
        return
    licence = (source / "LICENSE").read_text()
    holder = re.search(r"^Copyright \(c\) (.+)$", licence, re.M)
    check(failures, holder and every[0].get("Copyright") == holder.group(1),
          "copyright's Copyright (%s) is not LICENSE's" % every[0].get("Copyright"))
    name, _, text = every[0].get("License", "").partition("\n")
    check(failures, name == "Expat", "copyright's License is %r, not Expat" % name)
    check(failures, text.splitlines() == licence_terms(licence), "copyright's licence text differs from LICENSE")


def changelog_fields(changelog):
    """What dpkg-parsechangelog reads in a changelog: {field: value}."""
    where = scratch("quorla-changelog-")
    try:
        (where / "changelog").write_bytes(changelog)
        text = output(["dpkg-parsechangelog", "-l", str(where / "changelog")])
    finally:
        shutil.rmtree(where, ignore_errors=True)
    return dict(re.findall(r"^(\S+): (.*)$", text, re.M))


def check_lintian(failures, deb):
    if shutil.which("lintian") is None:
        print("lintian is not installed: the package is not checked by it (make test installs it)")
        return
    run = subprocess.run(["lintian", str(deb)], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    left = [line for line in run.stdout.splitlines() if line.split(":", 1)[0] in LINTIAN_FAILING]
    check(failures, run.returncode in (0, 1) and not left,
          "lintian (status %d) leaves:\n%s\n%s" % (run.returncode, "\n".join(left), run.stderr))


def check_maintainer_variable(failures, source, cmake):
    """A configure with QUORLA_MAINTAINER set signs the package and its changelog with it."""
    where = scratch("quorla-maintainer-")
    someone = "Hollis Vane <hollis@example.net>"
    try:
        output([cmake, "-S", str(source), "-B", str(where), "-DVELMAR_TESTS=OFF", "-DQUORLA_MAINTAINER=" + someone])
        config = (where / "CPackConfig.cmake").read_text()
        check(failures, 'set(CPACK_PACKAGE_CONTACT "%s")' % someone in config,
              "QUORLA_MAINTAINER does not reach the package's Maintainer")
        changelog = (where / "packaging/changelog.Debian").read_bytes()
        check(failures, changelog_fields(changelog).get("Maintainer") == someone,
              "QUORLA_MAINTAINER does not sign the changelog")
    finally:
        shutil.rmtree(where, ignore_errors=True)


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
        package_version = field("Version")
        check(failures, field("Package") == "quorla", "Package: %s" % field("Package"))
        check(failures, re.fullmatch(re.escape(version) + r"-[1-9][0-9]*", package_version),
              "Version: %s, not the project's %s with a Debian revision" % (package_version, version))
        check(failures, field("Architecture") == arch, "Architecture: %s" % field("Architecture"))
        check(failures, deb.name == "quorla_%s_%s.deb" % (package_version, arch), "package file %s" % deb.name)
        check(failures, field("Section") == "misc", "Section: %s" % field("Section"))
        check(failures, field("Maintainer") == cache_value(build, "QUORLA_MAINTAINER"),
              "Maintainer: %s, the build's QUORLA_MAINTAINER is %s"
              % (field("Maintainer"), cache_value(build, "QUORLA_MAINTAINER")))
        check_maintainer_variable(failures, source, cmake)

        # Its changelog names the same package, version and maintainer; its copyright
        # file is machine-readable, with LICENSE's terms.
        try:
            changelog = changelog_fields(gzip.decompress(packed_file(deb, "usr/share/doc/quorla/changelog.Debian.gz")))
            for name, want in (("Source", "quorla"), ("Version", package_version),
                               ("Maintainer", field("Maintainer"))):
                check(failures, changelog.get(name) == want, "changelog %s: %s, not %s" % (name, changelog.get(name), want))
            check_copyright(failures, source, packed_file(deb, "usr/share/doc/quorla/copyright").decode())
        except KeyError as missing:
            failures.append("the package lacks %s" % missing)

        # The same files as make install, under /usr.
        listing = output(["dpkg-deb", "-c", str(deb)]).splitlines()
        entries = {}
        for line in listing:
            mode, owner, _size, _date, _time, path = line.split(None, 5)
            entries[path[2:].rstrip("/")] = (mode, owner)
        install(cmake, build, out / "tree", "/usr")
        wanted = {"usr/" + f for f in door_files(source)} | PACKAGE_ONLY
        packed = {p for p, (mode, _) in entries.items() if not mode.startswith("d")}
        check(failures, packed == wanted, "package files differ from make install and the package's own: "
              "missing %s, extra %s" % (sorted(wanted - packed), sorted(packed - wanted)))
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

        check_lintian(failures, deb)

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
