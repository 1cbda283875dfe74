#!/usr/bin/env python3
"""The third-party corpus through the zipkit CLI with our design's expectations (check.py
--design), every set passing.

The corpus expects entries of the methods beyond the classic ones refused, and entries refused
for a version needed above 2.0. This build reads some of those methods (bzip2, LZMA, XZ,
Zstandard through their libraries) and refuses an entry only for what it needs, so the sets
listed in read_by_this_build.txt are left out of check.py's run and checked here instead: they must
list, test and extract, every entry with content matching the manifest's SHA-256. An entry the
manifest gives no SHA-256 is damaged: it must fail (test and extract exit 1) and leave no
file."""
import argparse
import hashlib
import json
import os
import shlex
import subprocess
import sys
import tempfile

# Set id -> what this build reads that the corpus expects refused (read_by_this_build.txt,
# which the loader's corpus unit test reads too).
def read_list(path):
    sets = {}
    with open(path, encoding='utf-8') as f:
        for line in f:
            fields = line.split(None, 1)
            if fields and not fields[0].startswith('#'):
                sets[fields[0]] = fields[1].strip() if len(fields) > 1 else ''
    return sets


READ_BY_THIS_BUILD = read_list(os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                            'read_by_this_build.txt'))


def run(args, cwd=None):
    p = subprocess.run(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, cwd=cwd, timeout=300)
    return p.returncode, (p.stdout + p.stderr).decode('utf-8', 'replace')


def check_read_set(cli, corpus, arc):
    """Failures of one set that this build reads (empty list: it passed)."""
    archive = os.path.join(corpus, arc['open'])
    files = [e for e in arc['entries'] if not e.get('is_dir')]
    damaged = any(not e.get('sha256') for e in files)
    expected = {'list': 0, 'test': 1 if damaged else 0, 'extract': 1 if damaged else 0}
    faults = []
    for command in (['list', archive, '--json'], ['test', archive]):
        rc, text = run(cli + command)
        if rc != expected[command[0]]:
            faults.append('%s exit %d: %s' % (command[0], rc, text.strip()[:200]))
    with tempfile.TemporaryDirectory(prefix='zipkit-corpus-') as out:
        rc, text = run(cli + ['extract', archive, '-d', out, '--paths'])
        if rc != expected['extract']:
            faults.append('extract exit %d: %s' % (rc, text.strip()[:200]))
        wanted = set()
        for e in files:
            if not e.get('sha256'):
                continue
            path = os.path.join(out, *e['name'].split('/'))
            wanted.add(os.path.normpath(path))
            # A link entry comes out as a link, whose text is the entry's data.
            if os.path.islink(path):
                data = os.readlink(path).encode('utf-8', 'surrogateescape')
            elif not os.path.isfile(path):
                faults.append('%s not extracted' % e['name'])
                continue
            else:
                with open(path, 'rb') as f:
                    data = f.read()
            if hashlib.sha256(data).hexdigest() != e['sha256']:
                faults.append('%s: wrong content' % e['name'])
        for folder, _, names in os.walk(out):
            for name in names:
                if os.path.normpath(os.path.join(folder, name)) not in wanted:
                    faults.append('%s: left by a damaged entry' % os.path.relpath(os.path.join(folder, name), out))
    return faults


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--checker', required=True)
    ap.add_argument('--corpus', required=True)
    ap.add_argument('--cli', required=True)
    a = ap.parse_args()
    with open(os.path.join(a.corpus, 'manifest.json'), encoding='utf-8') as f:
        manifest = json.load(f)
    ids = [arc['id'] for arc in manifest['archives']]
    missing = sorted(set(READ_BY_THIS_BUILD) - set(ids))
    if missing:
        print('sets no longer in the corpus: %s' % ', '.join(missing))
        return 1

    rest = [i for i in ids if i not in READ_BY_THIS_BUILD]
    args = [sys.executable, a.checker, a.corpus, '--cli', a.cli, '--design', '-j', '2']
    for i in rest:
        args += ['--only', i]
    status = subprocess.call(args, stdin=subprocess.DEVNULL)

    passed = failed = 0
    cli = shlex.split(a.cli)
    for arc in manifest['archives']:
        if arc['id'] not in READ_BY_THIS_BUILD:
            continue
        faults = check_read_set(cli, a.corpus, arc)
        verdict = 'PASS' if not faults else 'FAIL'
        print('%s %s (read by this build: %s)' % (verdict, arc['id'], READ_BY_THIS_BUILD[arc['id']]))
        for fault in faults:
            print('    ' + fault)
        passed += not faults
        failed += bool(faults)
    print('%d passed, %d failed' % (passed, failed))
    return 1 if status != 0 or failed else 0


if __name__ == '__main__':
    sys.exit(main())
