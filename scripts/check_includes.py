#!/usr/bin/env python3
"""Reads the #include lines of src/ and fails when one points against the layers' arrows.

The logic (text, host, http, app, remote) knows nothing of Qt or of the platform; text needs
nothing else of ours; host only text; http never the window model, the remote reads or the
platform; app never the remote reads or the platform; nothing in src/ reaches into bench/ or
tests/. Usage: scripts/check_includes.py [SOURCE_ROOT]   (default: the src/ beside this script)
"""
import pathlib
import re
import sys

LOGIC = {"text", "host", "http", "app", "remote"}
OURS = LOGIC | {"platform", "bench", "tests", "tools"}
# What each layer must not include, by the first folder of the quoted path.
FORBIDDEN = {
    "text": OURS - {"text"},
    "host": OURS - {"host", "text"},
    "http": {"app", "remote", "platform"},
    "app": {"remote", "platform"},
    "remote": {"platform"},
}
NOT_FROM_SRC = {"bench", "tests"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
# Qt's own headers: <QWidget>, <QtCore/qglobal.h>, <qpa/...>, <qwindowdefs.h>.
QT_HEADER = re.compile(r"^(Q[A-Za-z0-9_]*(/|$)|Qt[A-Za-z]*/|qpa/|q[a-z0-9_]+\.h$)")
SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".in"}


def problems(root: pathlib.Path):
    for path in sorted(root.rglob("*")):
        if not path.is_file() or path.suffix not in SOURCE_SUFFIXES:
            continue
        relative = path.relative_to(root)
        layer = relative.parts[0] if len(relative.parts) > 1 else None
        lines = path.read_text(encoding="utf-8", errors="replace").splitlines()
        for number, line in enumerate(lines, start=1):
            match = INCLUDE.match(line)
            if not match:
                continue
            bracket, target = match.groups()
            where = f"{root.name}/{relative}:{number}: {line.strip()}"
            if bracket == "<":
                if layer in LOGIC and QT_HEADER.match(target):
                    yield f"{where}: the logic ({layer}/) includes no Qt header"
                continue
            top = target.split("/", 1)[0] if "/" in target else None
            if top in NOT_FROM_SRC:
                yield f"{where}: src/ includes nothing from {top}/"
            elif layer in FORBIDDEN and top in FORBIDDEN[layer]:
                yield f"{where}: {layer}/ must not include {top}/"


def main() -> int:
    default = pathlib.Path(__file__).resolve().parent.parent / "src"
    root = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else default
    if not root.is_dir():
        print(f"check_includes: no folder {root}", file=sys.stderr)
        return 2
    found = list(problems(root))
    for problem in found:
        print(problem, file=sys.stderr)
    if found:
        print(f"check_includes: {len(found)} include(s) point the wrong way", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
