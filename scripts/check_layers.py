#!/usr/bin/env python3
"""Fails when a production file includes a header of a layer above its own, or of a peer.

The layers are read from the line under "## Layers" in docs/ARCHITECTURE.md, lowest first:
levels are separated by arrows, and the peers of one level by "/" or ",". A file may include
its own folder and any folder of a lower level. Unit tests (*_test.*) and the folders that
are no layer (tests/, fuzz/, bench/, examples/, tools/) are not checked.

usage: check_layers.py [SOURCE_DIR]
"""
import pathlib
import re
import sys

SOURCE_SUFFIXES = {".h", ".cpp"}
# Quoted and angled: the tree's root is on the include path, so <unzip/...> reaches a layer as
# surely as "unzip/...". Blanks only, no line breaks, before the directive: the match starts on
# the include's own line, whose number the report gives.
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*([<"])([^">\n]+)[">]', re.MULTILINE)
# The public headers of the API, which programs reach as <zipkit/...> and the API's own files
# as "zipkit/...".
PUBLIC_INCLUDE = pathlib.Path("api/include")


def read_layers(root):
    """Maps each layer folder to its level (0 is the lowest)."""
    text = (root / "docs/ARCHITECTURE.md").read_text(encoding="utf-8")
    match = re.search(r"^## Layers\s*\n\s*\n?(.+)$", text, re.MULTILINE)
    if not match:
        raise SystemExit("check_layers: no layer line under '## Layers' in docs/ARCHITECTURE.md")
    levels = {}
    for level, peers in enumerate(match.group(1).split("→")):
        for name in re.split(r"[/,]", peers):
            name = name.strip().strip("`")
            if name:
                levels[name] = level
    # A line that is no longer the layers (prose, a renamed folder) would leave files unchecked
    # and the check passing.
    missing = sorted(name for name in levels if not (root / name).is_dir())
    if len(set(levels.values())) < 2 or missing:
        raise SystemExit(
            "check_layers: the line under '## Layers' names no layers of this tree"
            + (f" (no folder {', '.join(missing)})" if missing else ""))
    return levels


def layer_of_include(root, target):
    """The folder an include names: an API header when it is one, else its first part."""
    if (root / PUBLIC_INCLUDE / target).is_file():
        return "api"
    return target.split("/", 1)[0] if "/" in target else None


def violations(root, levels, checked):
    """Yields each include against the layers; appends each file it reads to checked."""
    # Only the layers' folders are walked: the build trees beside them hold no sources of ours.
    paths = (p for folder in sorted(levels) for p in sorted((root / folder).rglob("*")))
    for path in paths:
        if path.suffix not in SOURCE_SUFFIXES or not path.is_file() or "_test" in path.stem:
            continue
        rel = path.relative_to(root)
        own = rel.parts[0]
        checked.append(rel)
        text = path.read_text(encoding="utf-8", errors="replace")
        for match in INCLUDE.finditer(text):
            angled, name = match.group(1) == "<", match.group(2)
            target = layer_of_include(root, name)
            if target is None or target == own or (angled and target not in levels):
                continue  # its own folder, or a system header
            line = text.count("\n", 0, match.start()) + 1
            if target not in levels:
                yield f'{rel}:{line}: includes "{name}", which is in no layer'
            elif levels[target] > levels[own]:
                yield f'{rel}:{line}: {own} includes "{name}" of the higher layer {target}'
            elif levels[target] == levels[own]:
                yield f'{rel}:{line}: {own} includes "{name}" of its peer {target}'


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent)
    levels = read_layers(root.resolve())
    checked = []
    found = list(violations(root.resolve(), levels, checked))
    for problem in found:
        print(problem)
    if found:
        print(f"check_layers: {len(found)} include(s) against the layers", file=sys.stderr)
        return 1
    if not checked:
        print("check_layers: no source file in the layer folders", file=sys.stderr)
        return 1
    print(f"check_layers: every include points down ({len(checked)} files, {len(levels)} layers)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
