#!/usr/bin/env python3
"""The symbol check against small layers of its own, compiled here: layers
that keep the rule pass, and each use that runs up, sideways or into a lower
layer's own routine fails with the symbol named, though every include in
them is one the include check allows.

  symbol_selftest.py --cxx CXX --ar AR --nm NM --checker check_symbols.py --work DIR
"""
import argparse
import shutil
import subprocess
import sys
from pathlib import Path

# The tree every case starts from: a public routine and an own one in the
# platform, a message routine that calls the public one.
BASE = {
    "src/platform/include/platform/platform.h": "#pragma once\nvoid WriteText();\n",
    "src/platform/platform_internal.h": "#pragma once\nvoid DrawScreen();\n",
    "src/platform/console.cpp": '#include "platform/platform.h"\n#include "platform_internal.h"\n'
                                "void DrawScreen() {}\nvoid WriteText() { DrawScreen(); }\n",
    "src/message/include/message/message.h": '#pragma once\n#include "platform/platform.h"\nvoid RenderMessage();\n',
    "src/message/render.cpp": '#include "message/message.h"\nvoid RenderMessage() { WriteText(); }\n',
    "src/reader/include/reader/reader.h": '#pragma once\n#include "message/message.h"\nvoid WalkMessages();\n',
    "src/reader/walk.cpp": '#include "reader/reader.h"\nvoid WalkMessages() { RenderMessage(); }\n',
    "src/control/include/control/settings.h": "#pragma once\nextern int RunMode;\n",
    "src/control/settings.cpp": '#include "control/settings.h"\nint RunMode = 0;\n',
    "src/tools/pkarc.cpp": '#include "platform/platform.h"\nint RunPkarc() { WriteText(); return 0; }\n',
}

# Name, the files added to (or replacing those of) the base tree, and what
# the report must name ("" when the layers must pass).
CASES = [
    ("the base tree", {}, ""),
    ("message declares the console's own routine itself",
     {"src/message/header.cpp": '#include "message/message.h"\nvoid DrawScreen();\nvoid DecodeHeader() { DrawScreen(); }\n'},
     "message uses DrawScreen(), one of platform's own routines"),
    ("message declares a routine of the reader above it",
     {"src/message/header.cpp": '#include "message/message.h"\nvoid WalkMessages();\nvoid DecodeHeader() { WalkMessages(); }\n'},
     "message uses WalkMessages() of reader, a layer it may not reach"),
    ("the platform reads a setting of control",
     {"src/platform/files.cpp": "extern int RunMode;\nint FileMode() { return RunMode; }\n"},
     "platform uses RunMode of control, a layer it may not reach"),
    ("the tools call the message layer beside them",
     {"src/tools/pkxarc.cpp": "void RenderMessage();\nint RunPkxarc() { RenderMessage(); return 0; }\n"},
     "tools uses RenderMessage() of message, a layer it may not reach"),
]


def build_layers(tree, cxx, ar):
    """LAYER=lib arguments for the checker, one static library per layer."""
    arguments = []
    for layer in ["platform", "message", "reader", "control", "tools"]:
        sources = sorted((tree / "src" / layer).glob("*.cpp"))
        objects = []
        for source in sources:
            obj = source.with_suffix(".o")
            subprocess.run([cxx, "-std=c++20", "-c", str(source), "-o", str(obj),
                            "-I", str(tree / "src" / layer / "include"),
                            *[f"-I{tree}/src/{other}/include" for other in ["platform", "message", "reader", "control"]]],
                           check=True)
            objects.append(str(obj))
        library = tree / f"lib{layer}.a"
        subprocess.run([ar, "rcs", str(library), *objects], check=True)
        arguments.append(f"{layer}={library}")
    return arguments


def main():
    parser = argparse.ArgumentParser()
    for option in ["--cxx", "--ar", "--nm", "--checker", "--work"]:
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    failed = 0
    for index, (name, added, expected) in enumerate(CASES, 1):
        tree = Path(args.work) / f"case{index}"
        shutil.rmtree(tree, ignore_errors=True)
        for path, text in {**BASE, **added}.items():
            (tree / path).parent.mkdir(parents=True, exist_ok=True)
            (tree / path).write_text(text)
        layers = build_layers(tree, args.cxx, args.ar)
        run = subprocess.run([sys.executable, args.checker, "--nm", args.nm, "--root", str(tree), *layers],
                             capture_output=True, text=True)
        report = run.stdout + run.stderr
        if expected == "" and run.returncode != 0:
            print(f"FAIL {name}: the check refused layers that keep the rule:\n{report}")
            failed += 1
        elif expected != "" and (run.returncode == 0 or expected not in report):
            print(f"FAIL {name}: expected a refusal naming {expected!r}, got (exit {run.returncode}):\n{report}")
            failed += 1
    if failed:
        sys.exit(f"{failed} case(s) of the symbol check went wrong")
    print("every case of the symbol check as expected")


if __name__ == "__main__":
    main()
