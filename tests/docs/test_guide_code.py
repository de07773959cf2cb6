"""The C++ in the door author's guide (doc/guide.md) compiles against the public
headers alone (include/ and the generated version.h, not src/), with warnings as
errors; among it a whole door, VELMAR_MAIN and all.

Run as: python3 test_guide_code.py SOURCE_DIR BUILD_DIR CXX
"""

import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

WAIT = 120  # only stops a hang


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: %s SOURCE_DIR BUILD_DIR CXX" % sys.argv[0])
    source, build = Path(sys.argv[1]).resolve(), Path(sys.argv[2]).resolve()
    compiler = sys.argv[3]
    guide = source / "doc" / "guide.md"
    text = guide.read_text()
    blocks = [(text[:m.start()].count("\n") + 2, m.group(1)) for m in re.finditer(r"^```cpp\n(.*?)^```", text,
                                                                                  re.S | re.M)]
    failures = []
    if not any("VELMAR_MAIN(" in code for _, code in blocks):
        failures.append("no C++ block of %s is a whole door (VELMAR_MAIN)" % guide)
    scratch = Path(tempfile.mkdtemp(prefix="docs-guide-code-"))
    try:
        for line, code in blocks:
            unit = scratch / ("guide_line_%d.cpp" % line)
            unit.write_text(code)
            done = subprocess.run([compiler, "-std=c++20", "-Wall", "-Wextra", "-Werror",
                                   "-I", str(source / "include"), "-I", str(build / "include"),
                                   "-c", str(unit), "-o", str(unit.with_suffix(".o"))],
                                  capture_output=True, text=True, timeout=WAIT)
            if done.returncode != 0:
                failures.append("the block at %s:%d does not compile:\n%s" % (guide, line, done.stderr))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    if failures:
        print("FAILED: the guide's code")
        for f in failures:
            print("  - " + f)
        sys.exit(1)
    print("ok: the guide's %d C++ blocks compile against the public headers" % len(blocks))


if __name__ == "__main__":
    main()
