#!/usr/bin/env python3
"""The include graph of src/ is a ladder: a file includes only files on its own
rung or below. Rungs are listed lowest first; a rung names folders or files
(without extension, header and source alike). Also no file-level circle at all,
and every file of src/ sits on some rung. The toolkit's public headers ("velmar/X",
files of include/, the second argument) stand on the api rung with its code.
Prints each offence; exit code 1 if any."""

import os
import re
import sys

LADDER = [
    ["platform/machine"],
    ["platform/host"],
    ["platform/host/wire", "platform/host/console"],
    ["platform/bios"],
    ["platform/dos"],
    ["platform/platform"],
    ["util"],
    ["state"],
    ["local"],
    ["files/dos_file", "files/field_text", "files/append_line"],
    ["files/text_file"],
    ["io/serial_driver"],
    ["io/local_output"],
    ["io/output"],
    ["io/caller_log"],
    ["io/call_time"],
    ["io/input", "io/prompts"],
    ["hostfiles"],
    ["sysop/display_file", "sysop/status_line"],
    ["sysop/sysop_keys", "sysop/chat", "sysop/capture"],
    ["session"],
    ["api"],
    ["door"],
]
PUBLIC = "velmar/"
PUBLIC_RUNG = "api"

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def rung_of(unit):
    """The rung of a unit ("io/output"), by its longest matching entry."""
    best, best_len = None, -1
    for index, entries in enumerate(LADDER):
        for entry in entries:
            if (unit == entry or unit.startswith(entry + "/")) and len(entry) > best_len:
                best, best_len = index, len(entry)
    return best


def public_headers(include):
    """The units of include/ ("velmar/door"), a generated header by its template."""
    found = set()
    for folder, _, files in os.walk(include):
        for name in files:
            if name.endswith(".in"):
                name = name[:-3]
            if name.endswith(".h"):
                found.add(os.path.splitext(os.path.relpath(os.path.join(folder, name), include))[0])
    return found


def main(src, include):
    public = public_headers(include)
    units = {}
    for folder, _, files in os.walk(src):
        for name in files:
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(folder, name)
            unit = os.path.splitext(os.path.relpath(path, src))[0]
            with open(path, encoding="utf-8", errors="replace") as f:
                includes = INCLUDE.findall(f.read())
            units.setdefault(unit, set()).update(os.path.splitext(i)[0] for i in includes)

    problems = []
    # Each top folder of src/ is one rung or a run of neighbouring rungs, so that the
    # folder map says what the ladder says. (platform/ keeps its own rooms inside.)
    seen = []
    for entries in LADDER:
        tops = {e.split("/")[0] for e in entries}
        for top in sorted(tops):
            if top in seen and seen[-1] != top:
                problems.append("folder %s: its rungs are not neighbours (%s stands between)" % (top, seen[-1]))
            if not seen or seen[-1] != top:
                seen.append(top)
    for unit in sorted(units):
        if rung_of(unit) is None:
            problems.append("%s: on no rung of the ladder" % unit)
            continue
        for target in sorted(units[unit]):
            if target.startswith(PUBLIC):
                if target not in public:
                    problems.append("%s: includes %s, which is not in include/" % (unit, target))
                elif rung_of(PUBLIC_RUNG) > rung_of(unit):
                    problems.append("%s: climbs to %s" % (unit, target))
            elif target not in units:
                problems.append("%s: includes %s, which is not in src/" % (unit, target))
            elif rung_of(target) is not None and rung_of(target) > rung_of(unit):
                problems.append("%s: climbs to %s" % (unit, target))

    # File-level circles (a unit including itself through others).
    state = {}
    def visit(unit, trail):
        state[unit] = "open"
        for target in sorted(units.get(unit, ())):
            if target == unit or target not in units:
                continue
            if state.get(target) == "open":
                loop = trail[trail.index(target):] + [target]
                problems.append("circle: " + " -> ".join(loop))
            elif target not in state:
                visit(target, trail + [target])
        state[unit] = "done"
    for unit in sorted(units):
        if unit not in state:
            visit(unit, [unit])

    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    root = os.path.join(os.path.dirname(__file__), "..", "..")
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "src"),
                  sys.argv[2] if len(sys.argv) > 2 else os.path.join(root, "include")))
