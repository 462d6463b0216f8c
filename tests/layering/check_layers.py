#!/usr/bin/env python3
"""Fails when a native layer reaches into a higher one (base <- platform <- store <- host).

Reads every `#include "..."` of base/, platform/, store/ and host/, and each layer's CMakeLists.txt:
a source file of a higher layer compiled into a lower layer's target, or a higher layer's library
linked by it, counts as well. Usage: check_layers.py SOURCE_ROOT. Prints one line per violation.
"""
import pathlib
import re
import sys

LAYERS = ["base", "platform", "store", "host"]
RANK = {name: i for i, name in enumerate(LAYERS)}
SOURCE_SUFFIXES = {".hpp", ".h", ".cpp", ".cc", ".c", ".mm", ".inc"}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
# A path in a CMake file that names another top-level folder: ${CMAKE_SOURCE_DIR}/host/x.cpp, ../host/x.cpp.
CMAKE_PATH = re.compile(r'(?:\$\{(?:CMAKE_SOURCE_DIR|PROJECT_SOURCE_DIR)\}/|\.\./)([A-Za-z_-]+)/(\S+?\.(?:cpp|cc|c|mm))\b')
ADD_LIBRARY = re.compile(r'add_library\(\s*([A-Za-z0-9_]+)')
LINK = re.compile(r'target_link_libraries\(([^)]*)\)', re.S)


def include_violations(root):
    for layer in LAYERS:
        folder = root / layer
        if not folder.is_dir():
            continue
        for path in sorted(folder.rglob("*")):
            if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
                continue
            for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = match.group(1).split("/", 1)[0]
                if target in RANK and RANK[target] > RANK[layer]:
                    yield f"{path.relative_to(root)}:{number}: {layer}/ includes {match.group(1)} of the higher layer {target}/"
                elif target not in RANK and "/" in match.group(1):
                    yield f"{path.relative_to(root)}:{number}: {layer}/ includes {match.group(1)} from outside the layers"


def cmake_violations(root):
    files = {layer: root / layer / "CMakeLists.txt" for layer in LAYERS}
    texts = {layer: f.read_text(encoding="utf-8") for layer, f in files.items() if f.is_file()}
    library_layer = {}
    for layer, text in texts.items():
        for name in ADD_LIBRARY.findall(text):
            library_layer[name] = layer
    for layer, text in texts.items():
        where = f"{layer}/CMakeLists.txt"
        for match in CMAKE_PATH.finditer(text):
            target = match.group(1)
            if target in RANK and RANK[target] > RANK[layer]:
                yield f"{where}: compiles {target}/{match.group(2)} of the higher layer {target}/"
        for match in LINK.finditer(text):
            for token in match.group(1).split():
                owner = library_layer.get(token)
                if owner and RANK[owner] > RANK[layer]:
                    yield f"{where}: links {token} of the higher layer {owner}/"


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    root = pathlib.Path(sys.argv[1]).resolve()
    if not any((root / layer).is_dir() for layer in LAYERS):
        print(f"no layer folder ({', '.join(LAYERS)}) under {root}", file=sys.stderr)
        return 2
    violations = list(include_violations(root)) + list(cmake_violations(root))
    for v in violations:
        print(v)
    if violations:
        print(f"{len(violations)} layering violation(s): layers include downwards only ({' <- '.join(LAYERS)})")
        return 1
    print(f"layers include downwards only ({' <- '.join(LAYERS)})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
