#!/usr/bin/env python3
"""Checks that no file of src/ or platform/ includes a file of a layer above its own.

The layers, from the bottom (src/README.md), each read from its folder: platform
(platform/ and companions/), system (src/system/), engine (src/engine/), game
(src/game/). src/system/main.cpp is the program itself, above them all.

Every upward include fails the check. A file of src/ outside the three layers'
folders fails too.

    check_layers.py [--root DIR]
    check_layers.py --self-test
"""
import argparse
import os
import re
import sys
import tempfile

LAYER_NAMES = ["platform", "system", "engine", "game", "program"]
PLATFORM, SYSTEM, ENGINE, GAME, PROGRAM = range(5)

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
    if path.startswith("src/engine/"):
        return ENGINE
    if path.startswith("src/game/"):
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


def check(root):
    """The lines to report: each upward include and each file of no layer."""
    problems = []
    for path in sources(root):
        own = layer_of(path)
        if own is None:
            problems.append(f"{path}: belongs to no layer (put it under src/system/, src/engine/ or src/game/)")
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
                problems.append(f'{path}:{number}: includes "{m.group(1)}" '
                                f"({LAYER_NAMES[theirs]}) from the {LAYER_NAMES[own]} layer")
    return problems


def self_test():
    """Runs the check on a small tree made for each case."""
    cases = [
        # what, files (path -> text), the problems expected (substrings)
        ("downward includes pass",
         {"src/system/S.h": '#include "platform/p.h"\n', "src/engine/3dcode/E.cpp": '#include "system/S.h"\n',
          "src/game/Tessary/G.cpp": '#include "engine/3dcode/E.h"\n#include "engine/Misc/Land.h"\n',
          "src/engine/Misc/Land.h": '#include "Event.h"\n', "src/engine/Misc/Event.h": "", "src/engine/3dcode/E.h": "",
          "platform/p.h": '#include <stdio.h>\n#include "missing.h"\n'},
         []),
        ("an upward include names the file, the include and both layers",
         {"src/engine/3dcode/E.cpp": '#include <vector>\n  #  include "game/Tessary/G.h"\n', "src/game/Tessary/G.h": ""},
         ['src/engine/3dcode/E.cpp:2: includes "game/Tessary/G.h" (game) from the engine layer']),
        ("a new folder takes its layer from the folder it stands in",
         {"src/engine/Weather/Rain.cpp": '#include "game/Misc/World.h"\n', "src/game/Misc/World.h": ""},
         ['src/engine/Weather/Rain.cpp:1: includes "game/Misc/World.h" (game) from the engine layer']),
        ("the program may include the game; the platform nothing of src",
         {"src/system/main.cpp": '#include "game/Tessary/P.h"\n', "src/game/Tessary/P.h": "",
          "platform/w.cpp": '#include "system/S.h"\n', "src/system/S.h": ""},
         ['platform/w.cpp:1: includes "system/S.h" (system) from the platform layer']),
        ("every upward include of a file is reported",
         {"src/engine/Sound/S.cpp": '#include "game/Script/X.h"\n#include "game/Network/Y.h"\n',
          "src/game/Script/X.h": "", "src/game/Network/Y.h": ""},
         ['src/engine/Sound/S.cpp:1: includes "game/Script/X.h"', 'src/engine/Sound/S.cpp:2: includes "game/Network/Y.h"']),
        ("a file of no layer fails",
         {"src/Extra/New.cpp": ""}, ["src/Extra/New.cpp: belongs to no layer"]),
    ]
    failures = 0
    for what, files, expected in cases:
        with tempfile.TemporaryDirectory() as root:
            for path, text in files.items():
                os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
                with open(os.path.join(root, path), "w", encoding="utf-8") as f:
                    f.write(text)
            problems = check(root)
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
    parser.add_argument("--self-test", action="store_true")
    args = parser.parse_args()
    if args.self_test:
        return self_test()
    problems = check(args.root)
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} problem(s); each layer includes only the layers below it")
        return 1
    print("layers kept: each layer includes only the layers below it")
    return 0


if __name__ == "__main__":
    sys.exit(main())
