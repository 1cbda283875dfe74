#!/usr/bin/env python3
"""The tools of scripts/tools.list, for the tests and the scripts.

A test that needs a tool looks it up here. When the tool is missing, the test cannot run: under
CI (CI=true) that is a failure, elsewhere a skip, and both name the tool and its package.
Looking up a name the list lacks is an error in the caller.

    tools.py need NAME...    exit 1 naming what is missing (for shell scripts)
    tools.py check           every name of the list; under CI a missing one fails, else skips
    tools.py cannot-run WHY  print WHY and exit as a test that cannot run (77, or 1 under CI)
"""
import argparse
import glob
import os
import shutil
import sys

LIST = os.path.join(os.path.dirname(os.path.abspath(__file__)), "tools.list")
SKIP = 77  # CTest's skip code (SKIP_RETURN_CODE)


class Missing(Exception):
    """A tool is not installed: the caller cannot run."""


def table():
    """{name: (package, used by)} in the order of the list."""
    rows = {}
    with open(LIST) as f:
        for line in f:
            fields = line.split(None, 2)
            if len(fields) >= 2 and not fields[0].startswith("#"):
                rows[fields[0]] = (fields[1], fields[2].strip() if len(fields) > 2 else "")
    return rows


def package(name):
    rows = table()
    if name not in rows:
        raise LookupError(f"{name} is not in scripts/tools.list: add it with its package")
    return rows[name][0]


def locate(name):
    """The path of a listed tool, or None when it is not installed."""
    package(name)
    if os.path.isabs(name):
        found = sorted(glob.glob(name))
        return found[-1] if found else None
    return shutil.which(name)


def describe(names):
    return " or ".join(f"{n} (package {package(n)})" for n in names) + \
        " is not installed; scripts/install-deps installs it"


def first(*names):
    """The first of names that is installed; Missing naming them all otherwise."""
    for name in names:
        path = locate(name)
        if path:
            return path
    raise Missing(describe(names))


def in_ci():
    return os.environ.get("CI", "").lower() in ("true", "1", "yes")


def cannot_run(why):
    """For a test that cannot run: prints why and returns its exit status, a failure under CI
    and a skip elsewhere."""
    if in_ci():
        print(f"FAILED (CI=true, nothing may be skipped): {why}")
        return 1
    print(f"skipped: {why}")
    return SKIP


def need(test, name):
    """For a unittest.TestCase: the path of a listed tool, or the test ends as one that cannot
    run (failed under CI, skipped elsewhere)."""
    path = locate(name)
    if path:
        return path
    why = describe([name])
    if in_ci():
        test.fail(why + " (CI=true: nothing may be skipped)")
    test.skipTest(why)


def test_arguments(*options, needs=()):
    """For the main of an end-to-end test file: the absolute paths given by the options it
    takes (say '--cli'), in their order. The tools in `needs` must be there (else the file
    cannot run: a failure under CI, a skip elsewhere); the other arguments are left in sys.argv
    for unittest.main."""
    parser = argparse.ArgumentParser()
    for option in options:
        parser.add_argument(option, required=True)
    args, rest = parser.parse_known_args()
    for name in needs:
        if locate(name) is None:
            sys.exit(cannot_run(describe([name])))
    sys.argv[1:] = rest
    return [os.path.abspath(getattr(args, o.lstrip("-").replace("-", "_"))) for o in options]


def main(argv):
    if len(argv) >= 2 and argv[0] == "need":
        absent = [n for n in argv[1:] if not locate(n)]
        if absent:
            print("\n".join(describe([n]) for n in absent), file=sys.stderr)
            return 1
        return 0
    if argv == ["check"]:
        absent = [n for n in table() if not locate(n)]
        for name, (pkg, used) in table().items():
            print(f"{'MISSING' if name in absent else 'ok':<8} {name:<45} {pkg:<18} {used}")
        return cannot_run("; ".join(describe([n]) for n in absent)) if absent else 0
    if len(argv) == 2 and argv[0] == "cannot-run":
        return cannot_run(argv[1])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except LookupError as e:
        sys.exit(f"tools.py: {e}")
