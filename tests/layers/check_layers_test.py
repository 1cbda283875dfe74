#!/usr/bin/env python3
"""Checks scripts/check_layers.py on small trees planted in a temporary folder, so that the
layer check of CI cannot quietly stop checking: each planted include against the layers must
fail the check with its file and line, a clean tree must pass, and a layer line that no longer
describes the tree must fail rather than leave the files unchecked.

usage: check_layers_test.py [SOURCE_DIR]
"""
import pathlib
import subprocess
import sys
import tempfile
import unittest

SOURCE_DIR = pathlib.Path(__file__).resolve().parent.parent.parent
LAYER_LINE = "low → mid, side → top"

# A tree whose every include points down or stays in its folder, with the files that are no
# layer's business (unit tests, test folders) including upward.
CLEAN = {
    "low/base.h": "#pragma once\n#include <cstdint>\n#include <sys/types.h>\n",
    "mid/core.h": '#pragma once\n#include "low/base.h"\n#include "mid/other.h"\n',
    "mid/other.h": "#pragma once\n",
    "mid/core_test.cpp": '#include "top/app.h"\n',
    "side/peer.cpp": '#include <low/base.h>\n',
    "top/app.h": '#pragma once\n#include "mid/core.h"\n#include "side/peer.h"\n',
    "side/peer.h": "#pragma once\n",
    "tests/tool.h": '#include "top/app.h"\n',
    "notes/README.txt": "Notes, no sources.\n",
}


def run_check(files, layer_line=LAYER_LINE):
    """Plants files in a fresh tree and runs the check on it; returns (exit code, output)."""
    with tempfile.TemporaryDirectory() as tmp:
        root = pathlib.Path(tmp)
        docs = root / "docs"
        docs.mkdir()
        heading = "## Layers\n\n" if layer_line is not None else "## Folders\n\n"
        (docs / "ARCHITECTURE.md").write_text(
            f"# Architecture\n\n{heading}{layer_line or LAYER_LINE}\n\nMore text.\n",
            encoding="utf-8")
        for rel, text in files.items():
            path = root / rel
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text, encoding="utf-8")
        done = subprocess.run(
            [sys.executable, str(SOURCE_DIR / "scripts/check_layers.py"), str(root)],
            capture_output=True, text=True, timeout=60)
        return done.returncode, done.stdout + done.stderr


class CheckLayersTest(unittest.TestCase):
    def test_clean_tree_passes(self):
        code, out = run_check(CLEAN)
        self.assertEqual(code, 0, out)
        self.assertIn("every include points down (6 files, 4 layers)", out)

    def test_include_against_the_layers_fails_naming_file_and_line(self):
        # (file planted into the clean tree, its text, what the report must say)
        cases = [
            ("low/up.h", '#pragma once\n\n#include "mid/core.h"\n',
             'low/up.h:3: low includes "mid/core.h" of the higher layer mid'),
            ("mid/skip.cpp", '// two levels up\n#include "top/app.h"\n',
             'mid/skip.cpp:2: mid includes "top/app.h" of the higher layer top'),
            ("mid/sideways.cpp", '#include "low/base.h"\n#include "side/peer.h"\n',
             'mid/sideways.cpp:2: mid includes "side/peer.h" of its peer side'),
            ("side/angled.cpp", "#include <vector>\n#include <top/app.h>\n",
             'side/angled.cpp:2: side includes "top/app.h" of the higher layer top'),
            ("top/stray.h", '#include "nowhere/thing.h"\n',
             'top/stray.h:1: includes "nowhere/thing.h", which is in no layer'),
        ]
        for rel, text, report in cases:
            with self.subTest(rel):
                code, out = run_check({**CLEAN, rel: text})
                self.assertEqual(code, 1, out)
                self.assertIn(report, out)
                self.assertIn("1 include(s) against the layers", out)

    def test_every_fault_of_a_tree_is_reported(self):
        code, out = run_check({**CLEAN,
                               "low/a.h": '#include "top/app.h"\n',
                               "side/b.cpp": '\n#include "mid/core.h"\n'})
        self.assertEqual(code, 1, out)
        self.assertIn("low/a.h:1:", out)
        self.assertIn("side/b.cpp:2:", out)
        self.assertIn("2 include(s) against the layers", out)

    def test_a_layer_line_that_no_longer_describes_the_tree_fails(self):
        cases = [
            ("no layers heading", None),
            ("prose under the heading", "The folders, lowest first, are listed below."),
            ("a renamed folder", "low → middle, side → top"),
            ("no sources in its folders", "docs → notes"),
        ]
        for label, line in cases:
            with self.subTest(label):
                code, out = run_check(CLEAN, line)
                self.assertNotEqual(code, 0, out)
                self.assertIn("check_layers:", out)
                self.assertNotIn("every include points down", out)


if __name__ == "__main__":
    if len(sys.argv) > 1:
        SOURCE_DIR = pathlib.Path(sys.argv.pop(1)).resolve()
    unittest.main(verbosity=2)
