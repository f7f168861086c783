#!/usr/bin/env python3
"""Checks that no file of src/ or platform/ includes a file of a layer above its own.

The layers, from the bottom (src/README.md): platform (platform/ and companions/),
system (src/system/), engine (src/3dcode/, src/Misc/Land*, src/Misc/Event*,
src/Sound/, src/Direct3d/, src/directin/, src/Kavlon/), game (src/Network/,
src/Script/, src/Tessary/, src/Misc/World*, src/Misc/SaveGame*). src/system/main.cpp
is the program itself, above them all.

Upward includes that are known and still to be removed are listed in the allow
list (one "<file> <include>" a line); an entry that is no longer needed fails the
check too, so the list only ever shrinks. A file of src/ that belongs to no layer
fails: give it one here.

    check_layers.py [--root DIR] [--allow FILE]
    check_layers.py --self-test
"""
import argparse
import os
import re
import sys
import tempfile

LAYER_NAMES = ["platform", "system", "engine", "game", "program"]
PLATFORM, SYSTEM, ENGINE, GAME, PROGRAM = range(5)

ENGINE_FOLDERS = ("src/3dcode/", "src/Sound/", "src/Direct3d/", "src/directin/", "src/Kavlon/")
GAME_FOLDERS = ("src/Network/", "src/Script/", "src/Tessary/")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE_ENDINGS = (".cpp", ".h", ".hpp", ".inc")


def layer_of(path):
    """The layer of a file given relative to the root with forward slashes, or None."""
    if path.startswith(("platform/", "companions/")):
        return PLATFORM
    if path == "src/system/main.cpp":
        return PROGRAM
    if path.startswith("src/system/"):
        return SYSTEM
    if path.startswith(ENGINE_FOLDERS):
        return ENGINE
    if path.startswith(GAME_FOLDERS):
        return GAME
    if path.startswith("src/Misc/") and "/" not in path[len("src/Misc/"):]:
        name = path[len("src/Misc/"):]
        if name.startswith(("Land", "Event")):
            return ENGINE
        if name.startswith(("World", "SaveGame")):
            return GAME
    return None


def resolve(root, including, target):
    """The included file relative to the root, as the compiler finds it (beside the
    including file, then under src/, then under the root); None when not ours."""
    for base in (os.path.dirname(including), "src", ""):
        candidate = os.path.normpath(os.path.join(base, target)).replace(os.sep, "/")
        if not candidate.startswith("..") and os.path.isfile(os.path.join(root, candidate)):
            return candidate
    return None


def sources(root):
    for top in ("src", "platform"):
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs.sort()
            for name in sorted(files):
                if name.endswith(SOURCE_ENDINGS):
                    yield os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")


def read_allow_list(path):
    entries = {}
    if not path:
        return entries
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            text = line.split("#", 1)[0].strip()
            if not text:
                continue
            parts = text.split()
            if len(parts) != 2:
                raise SystemExit(f"{path}:{number}: expected '<file> <include>', got: {line.rstrip()}")
            entries[(parts[0], parts[1])] = number
    return entries


def check(root, allow_path):
    """Returns (problems, allowed): the lines to report and the count of upward
    includes the allow list still lets through."""
    problems = []
    upward = []  # (file, include as written, report line)
    for path in sources(root):
        own = layer_of(path)
        if own is None:
            problems.append(f"{path}: belongs to no layer (give its folder one in tests/layers/check_layers.py)")
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                target = resolve(root, path, m.group(1))
                if target is None:
                    continue
                theirs = layer_of(target)
                if theirs is None or theirs <= own:
                    continue
                upward.append((path, m.group(1), f'{path}:{number}: includes "{m.group(1)}" '
                               f"({LAYER_NAMES[theirs]}) from the {LAYER_NAMES[own]} layer"))
    allowed = read_allow_list(allow_path)
    found = {(path, target) for path, target, _ in upward}
    problems += [line for path, target, line in upward if (path, target) not in allowed]
    for (path, target), number in sorted(allowed.items(), key=lambda e: e[1]):
        if (path, target) not in found:
            problems.append(f"{allow_path}:{number}: {path} no longer includes {target} upward: "
                            "remove the entry")
    return problems, len(found & set(allowed))


def self_test():
    """Runs the check on a small tree made for each case."""
    cases = [
        # what, files (path -> text), allow list or None, the problems expected (substrings)
        ("downward includes pass",
         {"src/system/S.h": '#include "platform/p.h"\n', "src/3dcode/E.cpp": '#include "system/S.h"\n',
          "src/Tessary/G.cpp": '#include "3dcode/E.h"\n#include "Misc/Land.h"\n',
          "src/Misc/Land.h": '#include "Event.h"\n', "src/Misc/Event.h": "", "src/3dcode/E.h": "",
          "platform/p.h": '#include <stdio.h>\n#include "missing.h"\n'},
         None, []),
        ("an upward include names the file, the include and both layers",
         {"src/3dcode/E.cpp": '#include <vector>\n  #  include "Tessary/G.h"\n', "src/Tessary/G.h": ""},
         None, ['src/3dcode/E.cpp:2: includes "Tessary/G.h" (game) from the engine layer']),
        ("an include beside the file is found there",
         {"src/Misc/Event.cpp": '#include "World.h"\n', "src/Misc/World.h": ""},
         None, ['src/Misc/Event.cpp:1: includes "World.h" (game)']),
        ("the program may include the game; the platform nothing of src",
         {"src/system/main.cpp": '#include "Tessary/P.h"\n', "src/Tessary/P.h": "",
          "platform/w.cpp": '#include "system/S.h"\n', "src/system/S.h": ""},
         None, ['platform/w.cpp:1: includes "system/S.h" (system) from the platform layer']),
        ("an allowed include passes and a stale entry fails",
         {"src/Sound/S.cpp": '#include "Script/X.h"\n', "src/Script/X.h": ""},
         "# known\nsrc/Sound/S.cpp Script/X.h\nsrc/Sound/S.cpp Network/Y.h\n",
         ["src/Sound/S.cpp no longer includes Network/Y.h upward"]),
        ("a file of no layer fails",
         {"src/Extra/New.cpp": ""}, None, ["src/Extra/New.cpp: belongs to no layer"]),
    ]
    failures = 0
    for what, files, allow, expected in cases:
        with tempfile.TemporaryDirectory() as root:
            for path, text in files.items():
                os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
                with open(os.path.join(root, path), "w", encoding="utf-8") as f:
                    f.write(text)
            allow_path = None
            if allow is not None:
                allow_path = os.path.join(root, "allow.txt")
                with open(allow_path, "w", encoding="utf-8") as f:
                    f.write(allow)
            problems, _ = check(root, allow_path)
            ok = len(problems) == len(expected) and all(
                any(e in p for p in problems) for e in expected)
            if not ok:
                failures += 1
                print(f"FAILED: {what}\n  expected: {expected}\n  got:      {problems}")
    print(f"{len(cases) - failures} of {len(cases)} cases pass")
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--root", default=os.path.normpath(os.path.join(here, "..", "..")))
    parser.add_argument("--allow", default=os.path.join(here, "known_upward.txt"))
    parser.add_argument("--self-test", action="store_true")
    args = parser.parse_args()
    if args.self_test:
        return self_test()
    problems, allowed = check(args.root, args.allow)
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} problem(s); each layer includes only the layers below it")
        return 1
    print(f"layers kept; {allowed} known upward include(s) still allowed by {os.path.basename(args.allow)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
