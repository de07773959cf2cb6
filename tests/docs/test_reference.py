"""make docs: the reference is made from the public headers without a warning, the
guide its main page, a page for every header, one velmar/ folder, HTML only, nothing
left of the last run; and a warning planted in a copy of the headers, of the guide or
of the configured Doxyfile fails the same run (doc/run_doxygen.cmake), said with the
planted file's own path.

Run as: python3 test_reference.py SOURCE_DIR BUILD_DIR CMAKE
"""

import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

GUIDE_TITLE = "Writing a door with Velmar"
WAIT = 120  # only stops a hang

# Each plant: the file it goes into, the text it goes in before (None: at the end),
# the text planted, and a word the warning must name. A header's or the guide's
# warning names the file and line; the Doxyfile's (a tag this doxygen does not know,
# which leaves its exit status 0) names the file.
PLANTS = [
    ("log.h", "}  // namespace velmar", "void plantedFunction(int count);\n", "plantedFunction"),
    ("output.h", "/// One blank.", "/// Shows \\plantedcommand in the text.\nvoid plantedShow();\n",
     "plantedcommand"),
    ("prompts.h", "}  // namespace velmar",
     "/// Asks nothing.\n/// @param plantedName what is not there\nvoid plantedAsk(int count);\n", "plantedName"),
    ("guide.md", None, "\nA \\plantedguide command in the guide.\n", "plantedguide"),
    ("Doxyfile", None, "PLANTED_TAG = YES\n", "PLANTED_TAG"),
]


def check(failures, condition, message):
    if not condition:
        failures.append(message)


def doxygen_of(build):
    for line in (build / "CMakeCache.txt").read_text().splitlines():
        if line.startswith("DOXYGEN_PROGRAM:FILEPATH="):
            return line.split("=", 1)[1]
    sys.exit("no DOXYGEN_PROGRAM in %s/CMakeCache.txt" % build)


def headers_of(source, build):
    return sorted((source / "include" / "velmar").glob("*.h")) + sorted((build / "include" / "velmar").glob("*.h"))


def check_docs_target(failures, source, build, cmake):
    """The target docs of this build, as make docs runs it, after a run that left the
    page of a header since taken away."""
    stale = build / "docs" / "html" / "stale_8h.html"
    stale.parent.mkdir(parents=True, exist_ok=True)
    stale.write_text("a header that is gone\n")
    done = subprocess.run([cmake, "--build", str(build), "--target", "docs"], capture_output=True, text=True,
                          timeout=WAIT)
    output = done.stdout + done.stderr
    check(failures, done.returncode == 0, "make docs failed (%d):\n%s" % (done.returncode, output))
    said = [line for line in output.splitlines() if re.search(r"\b(warning|error)\b", line, re.I)]
    check(failures, not said, "make docs said:\n" + "\n".join(said))

    html = build / "docs" / "html"
    check(failures, not (html / "stale_8h.html").exists(), "a page of the last run is left: stale_8h.html")
    index = html / "index.html"
    check(failures, index.is_file() and GUIDE_TITLE in index.read_text(),
          "the main page is not the guide (%s)" % index)
    for header in headers_of(source, build):
        page = html / (header.stem + "_8h.html")
        check(failures, page.is_file(), "no page for velmar/%s (%s)" % (header.name, page.name))
    folders = sorted(p.name for p in html.glob("dir_*.html"))
    check(failures, len(folders) == 1, "the reference shows %d folders, not the one velmar/: %s" %
          (len(folders), folders))
    for kind in ("latex", "rtf", "man", "xml"):
        check(failures, not (build / "docs" / kind).exists(), "the reference made %s" % kind)


def plant(text, before, planted):
    """The text with `planted` before `before` (at the end for None), and the first line
    of the plant, counted from 1."""
    at = len(text) if before is None else text.index(before)
    return text[:at] + planted + text[at:], text[:at].count("\n") + 1


def run_on_copies(source, build, cmake, scratch, plant_entry):
    """The reference made from copies of the headers and the guide, one plant in them
    (none for None). Returns the run and, for a plant, the planted file and its lines."""
    if scratch.exists():
        shutil.rmtree(scratch)
    headers = scratch / "headers"
    generated = scratch / "generated"
    doc = scratch / "doc"
    for folder in (headers, generated, doc):
        folder.mkdir(parents=True)
    for header in (source / "include" / "velmar").glob("*.h"):
        shutil.copy(header, headers)
    for header in (build / "include" / "velmar").glob("*.h"):
        shutil.copy(header, generated)
    shutil.copy(source / "doc" / "guide.md", doc)

    doxyfile = (build / "doc" / "Doxyfile").read_text()
    doxyfile = doxyfile.replace(str(build / "docs"), str(scratch / "docs"))
    doxyfile = doxyfile.replace(str(source / "doc"), str(doc))
    if str(source) in doxyfile or str(build) in doxyfile:
        sys.exit("the Doxyfile names a path this test does not copy:\n" + doxyfile)
    (scratch / "Doxyfile").write_text(doxyfile)

    where = None
    if plant_entry is not None:
        name, before, planted, _ = plant_entry
        target = {"guide.md": doc / name, "Doxyfile": scratch / name}.get(name, headers / name)
        text, first = plant(target.read_text(), before, planted)
        target.write_text(text)
        where = (target, first, first + planted.count("\n"))

    done = subprocess.run([cmake, "-DDOXYGEN=" + doxygen_of(build), "-DDOXYFILE=%s" % (scratch / "Doxyfile"),
                           "-DHEADERS_DIR=%s" % headers, "-DGENERATED_DIR=%s" % generated,
                           "-DOUTPUT_DIR=%s" % (scratch / "docs"),
                           "-P", str(source / "doc" / "run_doxygen.cmake")],
                          capture_output=True, text=True, timeout=WAIT)
    return done, where


def check_plants(failures, source, build, cmake):
    scratch = Path(tempfile.mkdtemp(prefix="docs-reference-"))
    try:
        # The copies as they are: what fails below is the plant, not the copying.
        done, _ = run_on_copies(source, build, cmake, scratch / "run", None)
        check(failures, done.returncode == 0, "the reference of the unplanted copies failed:\n%s%s" %
              (done.stdout, done.stderr))
        for entry in PLANTS:
            done, (target, first, last) = run_on_copies(source, build, cmake, scratch / "run", entry)
            output = done.stdout + done.stderr
            what = "%s planted in %s" % (entry[3], entry[0])
            check(failures, done.returncode != 0, "%s: the reference did not fail:\n%s" % (what, output))
            said = [line for line in output.splitlines() if entry[3] in line]
            if target.name == "Doxyfile":
                check(failures, any(str(target) in line for line in said),
                      "%s: no warning names %s:\n%s" % (what, target, output))
                continue
            named = [int(m.group(1)) for line in said for m in re.finditer(re.escape(str(target)) + r":(\d+):", line)]
            check(failures, any(first <= line <= last for line in named),
                  "%s: no warning names %s, lines %d-%d:\n%s" % (what, target, first, last, output))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: %s SOURCE_DIR BUILD_DIR CMAKE" % sys.argv[0])
    source, build = Path(sys.argv[1]).resolve(), Path(sys.argv[2]).resolve()
    cmake = sys.argv[3]
    failures = []
    check_docs_target(failures, source, build, cmake)
    check_plants(failures, source, build, cmake)
    if failures:
        print("FAILED: the reference")
        for f in failures:
            print("  - " + f)
        sys.exit(1)
    print("ok: the reference, and %d planted warnings that fail it" % len(PLANTS))


if __name__ == "__main__":
    main()
