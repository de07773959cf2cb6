#!/usr/bin/env python3
"""The door is written on the toolkit's public face: a file of src/door/ includes
only "velmar/..." headers, the door's own "door/..." headers and the standard
library's <...> headers. Prints each offence; exit code 1 if any."""

import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
# The C++ standard library's headers, and the C library's as C++ names them.
STANDARD = {
    "algorithm", "any", "array", "atomic", "bit", "bitset", "charconv", "chrono", "compare", "concepts",
    "condition_variable", "deque", "exception", "expected", "filesystem", "format", "forward_list", "fstream",
    "functional", "initializer_list", "iomanip", "ios", "iosfwd", "iostream", "istream", "iterator", "limits",
    "list", "map", "memory", "mutex", "new", "numbers", "numeric", "optional", "ostream", "queue", "random",
    "ranges", "ratio", "regex", "set", "source_location", "span", "sstream", "stack", "stdexcept", "streambuf",
    "string", "string_view", "system_error", "thread", "tuple", "type_traits", "typeinfo", "unordered_map",
    "unordered_set", "utility", "variant", "vector", "version",
    "cassert", "cctype", "cerrno", "cfloat", "cinttypes", "climits", "cmath", "cstdarg", "cstddef", "cstdint",
    "cstdio", "cstdlib", "cstring", "ctime", "cwchar", "cwctype",
}


def offences(door):
    found = []
    files = sorted(os.path.relpath(os.path.join(folder, name), door)
                   for folder, _, names in os.walk(door) for name in names)
    for name in files:
        if not name.endswith((".h", ".cpp")):
            continue
        with open(os.path.join(door, name), encoding="utf-8", errors="replace") as f:
            text = f.read()
        for bracket, header in INCLUDE.findall(text):
            if bracket == "<":
                ok = header in STANDARD
            else:
                ok = header.startswith("velmar/") or (header.startswith("door/") and
                                                      os.path.exists(os.path.join(door, header[len("door/"):])))
            if not ok:
                found.append("door/%s: includes %s%s%s" % (name, bracket, header, ">" if bracket == "<" else '"'))
    return found


def main(door):
    problems = offences(door)
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "src",
                                                                      "door")))
