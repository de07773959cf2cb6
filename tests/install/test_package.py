"""make package: two Debian packages of the project's version with a Debian revision,
quorla and velmar-dev, and make package names both. Between them they hold what make
install puts under /usr, each besides only its changelog (the one source's),
copyright and lintian overrides, owned by root; each changelog agrees with the
control fields, the copyright file is machine-readable and carries LICENSE's terms,
and the Maintainer comes from the build's QUORLA_MAINTAINER; lintian (where it is
installed) finds no error or warning left in either; dpkg installs each into a
scratch root. quorla holds the programs, executable, and its Depends names the
package of every library they are linked with, each installed here in a version that
satisfies it; its programs run from the root. velmar-dev holds the toolkit, its
pkg-config file in the architecture's folder, and Depends on libncurses-dev and
libtelnet-dev alone; its archive is stripped, and pkg-config finds it in the root."""

import gzip
import io
import os
import re
import shutil
import subprocess
import tarfile
from pathlib import Path

from install_common import (arguments, check, dev_files, door_files, files_under, finish, install,
                            make_environment, programs, scratch)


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


# What each package holds beside what make install puts under /usr.
QUORLA_ONLY = {"usr/share/doc/quorla/changelog.Debian.gz", "usr/share/lintian/overrides/quorla"}
VELMAR_DEV_ONLY = {"usr/share/doc/velmar-dev/changelog.Debian.gz", "usr/share/doc/velmar-dev/copyright",
                   "usr/share/lintian/overrides/velmar-dev"}
# What a door's build needs beside the toolkit: the headers and libraries its archive
# links (the compiler is the door author's choice).
VELMAR_DEV_DEPENDS = {"libncurses-dev", "libtelnet-dev"}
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


def make_package(source, build):
    """make package on the finished build, as a user runs it: the packages it says it
    made, in the order it says them."""
    env = make_environment()
    env.pop("QUORLA_MAINTAINER", None)  # it would configure the build under test anew
    run = subprocess.run(["make", "package", "BUILD=%s" % build, "JOBS=1"], cwd=source, env=env,
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if run.returncode != 0:
        raise AssertionError("make package failed:\n" + run.stdout)
    return [Path(p) for p in re.findall(r"^Debian package: (\S+)$", run.stdout, re.M)], run.stdout


def package_entries(deb):
    """{path: (mode, owner)} of everything the package unpacks, directories too."""
    entries = {}
    for line in output(["dpkg-deb", "-c", str(deb)]).splitlines():
        mode, owner, _size, _date, _time, path = line.split(None, 5)
        entries[path[2:].rstrip("/")] = (mode, owner)
    return entries


def packed_files(entries):
    return {p for p, (mode, _) in entries.items() if not mode.startswith("d")}


def check_package(failures, source, build, deb, name, section):
    """What both packages share: the project's version with a Debian revision, the
    machine's architecture, the build's maintainer, the changelog of the one source
    and the copyright file; files owned by root; lintian. Returns its files."""

    def field(field_name):
        return output(["dpkg-deb", "-f", str(deb), field_name]).strip()

    version, arch = project_version(build), output(["dpkg", "--print-architecture"]).strip()
    package_version = field("Version")
    check(failures, field("Package") == name, "Package: %s, not %s" % (field("Package"), name))
    check(failures, re.fullmatch(re.escape(version) + r"-[1-9][0-9]*", package_version),
          "%s Version: %s, not the project's %s with a Debian revision" % (name, package_version, version))
    check(failures, field("Architecture") == arch, "%s Architecture: %s" % (name, field("Architecture")))
    check(failures, deb.name == "%s_%s_%s.deb" % (name, package_version, arch), "package file %s" % deb.name)
    check(failures, field("Section") == section, "%s Section: %s, not %s" % (name, field("Section"), section))
    check(failures, field("Maintainer") == cache_value(build, "QUORLA_MAINTAINER"),
          "%s Maintainer: %s, the build's QUORLA_MAINTAINER is %s"
          % (name, field("Maintainer"), cache_value(build, "QUORLA_MAINTAINER")))

    # Its changelog names the source, version and maintainer; its copyright file is
    # machine-readable, with LICENSE's terms.
    try:
        changelog = changelog_fields(gzip.decompress(packed_file(deb, "usr/share/doc/%s/changelog.Debian.gz" % name)))
        for changelog_field, want in (("Source", "quorla"), ("Version", package_version),
                                      ("Maintainer", field("Maintainer"))):
            check(failures, changelog.get(changelog_field) == want,
                  "%s changelog %s: %s, not %s" % (name, changelog_field, changelog.get(changelog_field), want))
        check_copyright(failures, source, packed_file(deb, "usr/share/doc/%s/copyright" % name).decode())
    except KeyError as missing:
        failures.append("%s lacks %s" % (name, missing))

    entries = package_entries(deb)
    check(failures, all(owner == "root/root" for _, owner in entries.values()), "%s: files not owned by root" % name)
    check_lintian(failures, deb)
    return entries


def check_quorla(failures, source, build, deb, out):
    """The door's package: its programs, pages, sample node and documents; Depends from
    what the programs link; dpkg installs it and its programs run."""
    entries = check_package(failures, source, build, deb, "quorla", "misc")
    wanted = {"usr/" + f for f in door_files(source)} | QUORLA_ONLY
    packed = packed_files(entries)
    check(failures, packed == wanted, "quorla's files differ from make install's door and the package's own: "
          "missing %s, extra %s" % (sorted(wanted - packed), sorted(packed - wanted)))
    for name in programs(source):
        mode = entries.get("usr/bin/" + name, ("", ""))[0]
        check(failures, mode == "-rwxr-xr-x", "usr/bin/%s has mode %s" % (name, mode))

    # Depends: every linked library's package, each satisfied here.
    depends_field = output(["dpkg-deb", "-f", str(deb), "Depends"]).strip()
    depends = parse_depends(depends_field)
    named = {name for name, _, _ in depends}
    for name in programs(source):
        missing = linked_packages(build / name) - named
        check(failures, not missing, "Depends (%s) lacks %s, linked by %s" % (depends_field, sorted(missing), name))
    check_satisfied(failures, depends)

    root = dpkg_root(failures, deb, out / "root-quorla")
    if root and (root / "usr/bin/pcbrec").exists():
        help_run = subprocess.run([str(root / "usr/bin/pcbrec"), "--help"], stdout=subprocess.PIPE, text=True)
        check(failures, help_run.returncode == 0 and "pcbrec dump-sys FILE" in help_run.stdout,
              "the packaged pcbrec --help: status %d" % help_run.returncode)
    return packed


def check_velmar_dev(failures, source, build, deb, out):
    """The toolkit's package: make install's toolkit files, its pkg-config file where
    Debian's pkg-config looks for the machine's architecture and naming /usr; Depends
    on the headers and libraries the archive links and nothing else; the archive
    stripped as Debian's static libraries are; dpkg installs it and pkg-config finds
    it there."""
    entries = check_package(failures, source, build, deb, "velmar-dev", "libdevel")
    summary = output(["dpkg-deb", "-f", str(deb), "Description"]).splitlines()[0]
    check(failures, summary.startswith("toolkit for BBS doors"), "velmar-dev's summary: %s" % summary)
    check(failures, output(["dpkg-deb", "-f", str(deb), "Source"]).strip() == "quorla",
          "velmar-dev does not name its source, quorla")
    pc = "usr/lib/%s/pkgconfig/velmar.pc" % multiarch()
    wanted = ({"usr/" + f for f in dev_files(source, build) if f != "lib/pkgconfig/velmar.pc"} | {pc}
              | VELMAR_DEV_ONLY)
    packed = packed_files(entries)
    check(failures, packed == wanted, "velmar-dev's files differ from make install's toolkit and the package's own: "
          "missing %s, extra %s" % (sorted(wanted - packed), sorted(packed - wanted)))
    modes = {p: mode for p, (mode, _) in entries.items() if p in packed and mode != "-rw-r--r--"}
    check(failures, not modes, "velmar-dev files not of mode -rw-r--r--: %s" % modes)

    depends_field = output(["dpkg-deb", "-f", str(deb), "Depends"]).strip()
    depends = parse_depends(depends_field)
    check(failures, {name for name, _, _ in depends} == VELMAR_DEV_DEPENDS,
          "velmar-dev Depends: %s, not %s" % (depends_field, ", ".join(sorted(VELMAR_DEV_DEPENDS))))
    check_satisfied(failures, depends)

    root = dpkg_root(failures, deb, out / "root-velmar-dev")
    if not root:
        return packed
    archive = root / "usr/lib/libvelmar.a"
    if archive.exists():
        sections = set(re.findall(r"\]\s+(\.\S+)", output(["readelf", "-S", "-W", str(archive)])))
        kept = sorted(s for s in sections if s.startswith(".debug_") or s in (".comment", ".note"))
        check(failures, not kept, "the packaged libvelmar.a keeps %s" % kept)
    if (root / pc).exists():
        check(failures, re.search(r"^prefix=/usr$", (root / pc).read_text(), re.M), "the packaged velmar.pc: %s"
              % (root / pc).read_text())
        env = {k: v for k, v in os.environ.items() if not k.startswith("PKG_CONFIG")}
        env.update(PKG_CONFIG_SYSROOT_DIR=str(root), PKG_CONFIG_PATH=str((root / pc).parent))
        found = [subprocess.run(["pkg-config", what, "velmar"], env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True).stdout.split()
                 for what in ("--modversion", "--cflags", "--libs")]
        check(failures, found[0] == [project_version(build)] and "-I%s/usr/include" % root in found[1]
              and "-L%s/usr/lib" % root in found[2] and "-lvelmar" in found[2],
              "pkg-config velmar in the package's root: %s" % found)
    return packed


def multiarch():
    return output(["dpkg-architecture", "-qDEB_HOST_MULTIARCH"]).strip()


def check_satisfied(failures, depends):
    """Each package Depends names is installed here, in a version that satisfies it."""
    for name, relation, wanted_version in depends:
        have = installed_version(name)
        if have is None:
            failures.append("Depends names %s, which is no installed package" % name)
        elif relation and subprocess.run(["dpkg", "--compare-versions", have, RELATIONS[relation],
                                          wanted_version]).returncode != 0:
            failures.append("Depends wants %s (%s %s); installed is %s" % (name, relation, wanted_version, have))


def dpkg_root(failures, deb, root):
    """The package installed by dpkg into root, a scratch root of its own (its
    dependencies are this machine's); None when dpkg refuses it."""
    (root / "var/lib/dpkg/info").mkdir(parents=True)
    (root / "var/lib/dpkg/updates").mkdir()
    (root / "var/lib/dpkg/status").touch()
    dpkg = subprocess.run(["dpkg", "--root=%s" % root, "--log=/dev/null", "--force-depends", "--force-not-root",
                           "--force-script-chrootless", "-i", str(deb)],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    check(failures, dpkg.returncode == 0, "dpkg -i %s into a scratch root failed:\n%s" % (deb.name, dpkg.stdout))
    return root if dpkg.returncode == 0 else None


def main():
    source, build, cmake = arguments(3)
    out = scratch("quorla-package-")
    try:
        failures = []
        said, shown = make_package(source, build)
        made = sorted((build / "packages").glob("*.deb"))
        names = sorted(p.name.split("_")[0] for p in made)
        if names != ["quorla", "velmar-dev"]:
            raise AssertionError("make package made %s" % [p.name for p in made])
        check(failures, sorted(said) == made, "make package says it made %s:\n%s" % (said, shown))
        debs = {}
        for deb in made:
            debs[deb.name.split("_")[0]] = shutil.copy(deb, out)
        check_maintainer_variable(failures, source, cmake)
        packed = check_quorla(failures, source, build, Path(debs["quorla"]), out)
        packed |= check_velmar_dev(failures, source, build, Path(debs["velmar-dev"]), out)

        # Between them the packages hold what make install puts under /usr, but for
        # the pkg-config file, which velmar-dev has in the folder of the architecture.
        tree = install(cmake, build, out / "tree", "/usr")
        installed = {"usr/" + f for f in files_under(tree)} - {"usr/lib/pkgconfig/velmar.pc"}
        packaged = packed - QUORLA_ONLY - VELMAR_DEV_ONLY - {"usr/lib/%s/pkgconfig/velmar.pc" % multiarch()}
        check(failures, installed == packaged, "the packages and make install under /usr differ: only installed %s, "
              "only packaged %s" % (sorted(installed - packaged), sorted(packaged - installed)))
        finish(failures, "make package: %s" % ", ".join(sorted(p.name for p in made)))
    finally:
        shutil.rmtree(out, ignore_errors=True)


if __name__ == "__main__":
    main()
