#!/usr/bin/env python3
"""Checks that the source folders import one another only downward:
entry (app) -> player -> game -> scenario -> graphics, sound -> common ->
platform.
Prints every include that goes against the arrows; exit status 1 if any."""
import pathlib
import re
import sys

# Each folder and the folders it may include from (besides itself).
ALLOWED = {
    "app": {"player", "game", "scenario", "graphics", "sound", "common", "platform"},
    "player": {"game", "scenario", "graphics", "sound", "common", "platform"},
    "game": {"scenario", "graphics", "sound", "common", "platform"},
    "scenario": {"graphics", "sound", "common", "platform"},
    "graphics": {"common", "platform"},
    "sound": {"common", "platform"},
    "common": {"platform"},
    "platform": set(),
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def layer(rel):
    parts = pathlib.PurePosixPath(rel).parts
    return parts[0] if len(parts) > 1 else "app"  # src/main.cpp is the entry


def main():
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "src")
    bad = 0
    for f in sorted(src.rglob("*")):
        if f.suffix not in (".cpp", ".h"):
            continue
        rel = f.relative_to(src).as_posix()
        own = layer(rel)
        if own not in ALLOWED:
            print(f"{rel}: folder '{own}' has no place in the layers")
            bad += 1
            continue
        for n, line in enumerate(f.read_text(encoding="utf-8").splitlines(), 1):
            m = INCLUDE.match(line)
            if not m or "/" not in m.group(1):
                continue
            target = m.group(1).split("/")[0]
            if target in ALLOWED and target != own and target not in ALLOWED[own]:
                print(f"{rel}:{n}: {own} includes {m.group(1)}, which is above it")
                bad += 1
    print(f"{bad} import{'s' if bad != 1 else ''} against the layers")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
