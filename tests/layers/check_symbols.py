#!/usr/bin/env python3
"""The layer rule, read from the built objects: what each layer's code calls
or uses of another layer, whatever it declared to get there.

The include check reads the sources, so a file that declares another
layer's routine itself (void DrawScreen();) and calls it passes there, and
the program links. Here every symbol an object of a layer leaves undefined
is looked up among the symbols the other layers define: one defined by a
layer above or beside it fails, and so does one defined by a layer below
that that layer's public headers do not name (one of its own routines).
Symbols no layer defines (the C and C++ libraries, libzip) are not ours
to judge.

  check_symbols.py --nm NM --root SOURCE_TREE LAYER=FILE[,FILE...] ...

LAYER is platform, message, reader, control or tools; each FILE is a static
library or an object file of that layer.
"""
import argparse
import re
import subprocess
import sys
from pathlib import Path

# What each layer may use besides its own code, as check_layers.cmake has it.
MAY_USE = {
    "platform": [],
    "message": ["platform"],
    "reader": ["message", "platform"],
    "control": ["reader", "message", "platform"],
    "tools": ["platform"],
}

# nm's letters for a definition that is the symbol's one home; weak and
# unique definitions (inline functions, templates) are made wherever used.
STRONG = set("TDBRGSC")
PREFIXES = ("vtable for ", "typeinfo for ", "typeinfo name for ", "guard variable for ",
            "VTT for ", "construction vtable for ", "non-virtual thunk to ", "virtual thunk to ")


def read_symbols(nm, files):
    """(defined strongly, undefined) external symbols of the files."""
    defined, undefined = set(), set()
    for name in files:
        out = subprocess.run([nm, "-g", "-P", name], check=True, capture_output=True, text=True).stdout
        for line in out.splitlines():
            parts = line.split()
            if len(parts) < 2 or line.endswith(":"):
                continue
            symbol, kind = parts[0], parts[1]
            if kind == "U":
                undefined.add(symbol)
            elif kind in STRONG:
                defined.add(symbol)
    return defined, undefined - defined


def demangle(symbols):
    if not symbols:
        return {}
    out = subprocess.run(["c++filt"], input="\n".join(symbols) + "\n", check=True, capture_output=True,
                         text=True).stdout
    return dict(zip(symbols, out.splitlines()))


def drop_brackets(text, open_, close):
    result, depth = [], 0
    for c in text:
        if c == open_:
            depth += 1
        elif c == close:
            depth = max(depth - 1, 0)
        elif depth == 0:
            result.append(c)
    return "".join(result)


def identifier(readable):
    """The name a header would use for a demangled symbol: WriteText for
    WriteText(std::basic_string_view<...>), View for Text<255ul>::View() const."""
    for prefix in PREFIXES:
        if readable.startswith(prefix):
            readable = readable[len(prefix):]
    depth = 0
    for at, c in enumerate(readable):
        if c == "<":
            depth += 1
        elif c == ">":
            depth -= 1
        elif c == "(" and depth == 0:
            readable = readable[:at]
            break
    readable = drop_brackets(readable, "<", ">").strip()
    readable = readable.split()[-1] if readable.split() else readable
    return readable.split("::")[-1]


def public_names(root, layer):
    """Every word of the layer's public headers."""
    directory = Path(root) / "src" / layer / "include" / layer
    words = set()
    if layer == "tools":
        return words  # the tools export no header
    for header in sorted(directory.glob("*.h")):
        words.update(re.findall(r"[A-Za-z_][A-Za-z0-9_]*", header.read_text(errors="replace")))
    return words


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--nm", default="nm")
    parser.add_argument("--root", required=True)
    parser.add_argument("layers", nargs="+", metavar="LAYER=FILE[,FILE...]")
    args = parser.parse_args()

    files = {}
    for entry in args.layers:
        layer, _, names = entry.partition("=")
        if layer not in MAY_USE:
            sys.exit(f"check_symbols: no layer {layer!r}")
        files.setdefault(layer, []).extend(n for n in names.split(",") if n)
    defined, undefined = {}, {}
    for layer, names in files.items():
        defined[layer], undefined[layer] = read_symbols(args.nm, names)

    crossing = []  # (layer, symbol, owner)
    for layer in files:
        for symbol in sorted(undefined[layer]):
            for owner in files:
                if owner != layer and symbol in defined[owner]:
                    crossing.append((layer, symbol, owner))
    readable = demangle(sorted({symbol for _, symbol, _ in crossing}))
    public = {layer: public_names(args.root, layer) for layer in files}

    problems = []
    for layer, symbol, owner in crossing:
        shown = readable.get(symbol, symbol)
        if owner not in MAY_USE[layer]:
            problems.append(f"{layer} uses {shown} of {owner}, a layer it may not reach")
        elif identifier(shown) not in public[owner]:
            problems.append(f"{layer} uses {shown}, one of {owner}'s own routines that its public headers do not name")
    for problem in problems:
        print(f"check_symbols: {problem}", file=sys.stderr)
    if problems:
        sys.exit(1)
    print("check_symbols: every use across the layers goes down, to what a public header names")


if __name__ == "__main__":
    main()
