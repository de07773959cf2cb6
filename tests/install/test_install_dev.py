"""make install's toolkit for door authors, used from the DESTDIR staging folder as a
door author's build uses it: the public headers as they are in include/velmar, the
version header made with the project's version; libvelmar.a an archive of the
toolkit's objects and none of the door's, the plain library (not the door's
link-time-optimised copy), stripped of debugging data; velmar.pc and the CMake
package naming no absolute path, so that they work where they lie. pkg-config
--cflags --libs velmar alone compiles a program against the headers and links every
object of the archive; a CMake project with find_package(Velmar) compiles an object
including <velmar/velmar.h> with the C++ standard the toolkit asks for and links the
whole archive with what Velmar::velmar names; the CMake package takes a request for
its own major version and no higher minor."""

import json
import os
import re
import shlex
import shutil
import subprocess
from collections import Counter

from install_common import (arguments, check, finish, make_install, public_headers, scratch,
                            toolkit_objects)

PREFIX = "/opt/velmar-test"


def run(command, **kwargs):
    return subprocess.run([str(c) for c in command], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          **kwargs)


def cache_value(build, name):
    found = re.search(r"^%s:\w+=(.*)$" % re.escape(name), (build / "CMakeCache.txt").read_text(), re.M)
    return found.group(1) if found else None


def same_folder(a, b):
    return os.path.realpath(a) == os.path.realpath(b)


def check_headers(failures, source, build, root, version):
    for name in public_headers(source):
        installed = root / "include/velmar" / name
        if not installed.exists():
            continue  # the file list (test_install_tree.py) names it
        made = build / "include/velmar" / name if name == "version.h" else source / "include/velmar" / name
        check(failures, installed.read_bytes() == made.read_bytes(), "include/velmar/%s differs from %s" % (name, made))
    check(failures, not (root / "include/velmar/version.h.in").exists(), "version.h.in is installed")
    text = (root / "include/velmar/version.h").read_text() if (root / "include/velmar/version.h").exists() else ""
    numbers = {part: re.search(r"^#define VELMAR_VERSION_%s (\S+)$" % part, text, re.M)
               for part in ("MAJOR", "MINOR", "PATCH")}
    shown = ".".join(m.group(1) if m else "?" for m in numbers.values())
    check(failures, shown == version, "version.h says %s, the project is %s" % (shown, version))
    left = re.findall(r"@[A-Z_]+@", text)
    check(failures, not left, "version.h keeps placeholders: %s" % left)


def check_archive(failures, source, root):
    archive = root / "lib/libvelmar.a"
    if not archive.exists():
        return  # the file list names it
    check(failures, archive.read_bytes()[:8] == b"!<arch>\n", "libvelmar.a is no archive")
    members = Counter(run(["ar", "t", archive]).stdout.split())
    wanted = Counter(toolkit_objects(source))
    check(failures, members == wanted, "libvelmar.a's members: missing %s, not the toolkit's %s"
          % (sorted((wanted - members).elements()), sorted((members - wanted).elements())))
    sections = set(re.findall(r"\]\s+(\.\S+)", run(["readelf", "-S", "-W", archive]).stdout))
    lto = sorted(s for s in sections if s.startswith(".gnu.lto_"))
    check(failures, not lto, "libvelmar.a holds link-time-optimisation objects: %s" % lto[:3])
    kept = sorted(s for s in sections if s.startswith(".debug_") or s == ".comment")
    check(failures, not kept, "libvelmar.a is installed unstripped: %s" % kept)


def check_relocatable(failures, root, destdir, source):
    """Nothing of the pkg-config file or the CMake package names the prefix, the
    staging folder or the trees it was built in: each finds the prefix from where it is."""
    files = [root / "lib/pkgconfig/velmar.pc"] + sorted((root / "lib/cmake/Velmar").glob("*.cmake"))
    for path in files:
        if not path.exists():
            continue
        text = path.read_text()
        for where in (PREFIX, str(destdir), str(source)):
            check(failures, where not in text, "%s names %s" % (path.relative_to(root), where))


def pkg_config_environment(root):
    env = {k: v for k, v in os.environ.items() if not k.startswith("PKG_CONFIG")}
    env["PKG_CONFIG_PATH"] = str(root / "lib/pkgconfig")
    return env


def check_pkg_config(failures, root, version, compiler, work):
    env = pkg_config_environment(root)
    modversion = run(["pkg-config", "--modversion", "velmar"], env=env)
    check(failures, modversion.stdout.strip() == version,
          "pkg-config --modversion velmar: %s, not %s" % (modversion.stdout.strip(), version))
    flags_run = run(["pkg-config", "--cflags", "--libs", "velmar"], env=env)
    if flags_run.returncode != 0:
        failures.append("pkg-config --cflags --libs velmar failed:\n" + flags_run.stdout)
        return
    flags = shlex.split(flags_run.stdout)
    check(failures, any(f.startswith("-I") and same_folder(f[2:], root / "include") for f in flags),
          "pkg-config names no -I of the staged include folder: %s" % flags)
    check(failures, any(f.startswith("-L") and same_folder(f[2:], root / "lib") for f in flags),
          "pkg-config names no -L of the staged lib folder: %s" % flags)
    for library in ("-lvelmar", "-lncursesw", "-ltinfo", "-ltelnet"):
        check(failures, library in flags, "pkg-config --libs velmar lacks %s: %s" % (library, flags))
    if "-lvelmar" not in flags:
        return
    major, minor, patch = version.split(".")
    (work / "probe.cpp").write_text(
        "#include <velmar/velmar.h>\n#include <cstdio>\n"
        "static_assert(VELMAR_VERSION_MAJOR == %s && VELMAR_VERSION_MINOR == %s && VELMAR_VERSION_PATCH == %s);\n"
        "int main() { std::puts(\"probe ran\"); }\n" % (major, minor, patch))
    # Every object of the archive linked, so that each one's libraries must be named.
    where = flags.index("-lvelmar")
    whole = flags[:where] + ["-Wl,--whole-archive", "-lvelmar", "-Wl,--no-whole-archive"] + flags[where + 1:]
    built = run([compiler, "-std=c++20", "probe.cpp"] + whole + ["-o", "probe"], cwd=work)
    check(failures, built.returncode == 0, "the probe does not build with pkg-config's flags alone:\n" + built.stdout)
    if built.returncode == 0:
        ran = run([work / "probe"])
        check(failures, ran.returncode == 0 and ran.stdout == "probe ran\n", "the probe: %r" % ran.stdout)


CONSUMER = """cmake_minimum_required(VERSION 3.24)
project(velmar_probe LANGUAGES CXX)
foreach(wanted IN ITEMS {requests})
  find_package(Velmar ${{wanted}} QUIET)
  if(Velmar_FOUND)
    message(STATUS "request ${{wanted}}: found ${{Velmar_VERSION}} in ${{Velmar_DIR}}")
  else()
    message(STATUS "request ${{wanted}}: not found")
  endif()
endforeach()
find_package(Velmar REQUIRED)
add_library(probe OBJECT probe.cpp)
target_link_libraries(probe PRIVATE Velmar::velmar)
add_executable(whole main.cpp)
target_link_libraries(whole PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,Velmar::velmar>")
"""


def version_requests(version):
    """(request, taken) for find_package(Velmar request): the same major version at
    this minor or below, nothing above it or of another major version."""
    major, minor, _ = (int(n) for n in version.split("."))
    requests = [("%d.%d" % (major, minor), True), ("%d.0" % major, True), ("%d.%d" % (major, minor + 1), False),
                ("%d" % (major + 1), False)]
    if major > 0:
        requests.append(("%d.%d" % (major - 1, minor), False))
    return requests


def check_cmake_consumer(failures, cmake, root, version, compiler, work):
    project, tree = work / "consumer", work / "consumer-build"
    project.mkdir()
    requests = version_requests(version)
    (project / "CMakeLists.txt").write_text(CONSUMER.format(requests=" ".join(r for r, _ in requests)))
    (project / "probe.cpp").write_text("#include <velmar/velmar.h>\n"
                                       "const char* probeVersion() { return velmar::version(); }\n")
    (project / "main.cpp").write_text("int main() { return 0; }\n")
    configured = run([cmake, "-S", project, "-B", tree, "-DCMAKE_PREFIX_PATH=%s" % root,
                      "-DCMAKE_CXX_COMPILER=%s" % compiler, "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON",
                      "-DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF"])
    if configured.returncode != 0:
        failures.append("the CMake consumer does not configure:\n" + configured.stdout)
        return
    for request, taken in requests:
        said = re.search(r"request %s: (found (\S+) in (\S+)|not found)" % re.escape(request), configured.stdout)
        if taken:
            check(failures, said and said.group(2) == version and same_folder(said.group(3), root / "lib/cmake/Velmar"),
                  "find_package(Velmar %s) did not find %s in the staged tree: %s"
                  % (request, version, said.group(0) if said else None))
        else:
            check(failures, said and said.group(1) == "not found",
                  "find_package(Velmar %s) took version %s" % (request, version))
    built = run([cmake, "--build", tree, "--verbose"])
    check(failures, built.returncode == 0, "the CMake consumer does not build:\n" + built.stdout)
    commands = json.loads((tree / "compile_commands.json").read_text())
    probe = next((c["command"] for c in commands if c["file"].endswith("probe.cpp")), "")
    check(failures, re.search(r"-std=(c|gnu)\+\+20\b", probe), "Velmar::velmar asks for no C++20: %s" % probe)
    includes = re.findall(r"-(?:isystem|I)\s*(\S+)", probe)
    check(failures, any(same_folder(i, root / "include") for i in includes),
          "the probe is not compiled against the staged headers: %s" % probe)
    link_file = tree / "CMakeFiles/whole.dir/link.txt"
    link = link_file.read_text() if link_file.exists() else ""
    check(failures, str(root / "lib/libvelmar.a") in link and "ncursesw" in link and "telnet" in link,
          "Velmar::velmar's link: %s" % link)


def main():
    source, build, cmake = arguments(3)
    destdir = scratch("velmar-install-")
    work = scratch("velmar-consumer-")
    try:
        root = make_install(source, build, destdir, PREFIX)
        version = cache_value(build, "CMAKE_PROJECT_VERSION")
        compiler = cache_value(build, "CMAKE_CXX_COMPILER")
        failures = []
        check_headers(failures, source, build, root, version)
        check_archive(failures, source, root)
        check_relocatable(failures, root, destdir, source)
        check_pkg_config(failures, root, version, compiler, work)
        check_cmake_consumer(failures, cmake, root, version, compiler, work)
        finish(failures, "the toolkit installed into DESTDIR under %s, used from there" % PREFIX)
    finally:
        shutil.rmtree(destdir, ignore_errors=True)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
