#!/usr/bin/env python3
"""The third-party corpus through the zipkit CLI with our design's expectations (check.py
--design), every set passing.

The corpus expects entries of the methods beyond the classic ones refused, and entries refused
for a version needed above 2.0. This build reads some of those methods (bzip2, LZMA, XZ,
Zstandard through their libraries) and refuses an entry only for what it needs, so the sets
listed in READ_BY_THIS_BUILD are left out of check.py's run and checked here instead: they must
list, test and extract, every entry with content matching the manifest's SHA-256."""
import argparse
import hashlib
import json
import os
import shlex
import subprocess
import sys
import tempfile

# Set id -> what this build reads that the corpus expects refused: a method, or an entry whose
# recorded version (4.5) was the only reason to refuse it (its central record holds 32-bit sizes
# and offset; only the data descriptor or a redundant local field is 64-bit).
READ_BY_THIS_BUILD = {
    'libzip/incons-streamed.zip': 'version 4.5, central record complete',
    'libzip/streamed-zip64.zip': 'version 4.5, central record complete',
    'libarchive/test_read_format_zip_zip64a.zip': 'version 4.5, central record complete',
    'commons-compress/bzip2-zip.zip': 'bzip2 (12)',
    'commons-compress/test-method-xz.zip': 'XZ (95)',
    'commons-compress/compress-692.zip': 'Zstandard (93)',
    'rust-zip2/xz.zip': 'XZ (95)',
    'libzip/testfile-zstd.zip': 'Zstandard (93)',
    'libarchive/test_read_format_zip_7z_lzma.zip': 'LZMA (14)',
}


def run(args, cwd=None):
    p = subprocess.run(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, cwd=cwd, timeout=300)
    return p.returncode, (p.stdout + p.stderr).decode('utf-8', 'replace')


def check_read_set(cli, corpus, arc):
    """Failures of one set that this build reads (empty list: it passed)."""
    archive = os.path.join(corpus, arc['open'])
    faults = []
    for command in (['list', archive, '--json'], ['test', archive]):
        rc, text = run(cli + command)
        if rc != 0:
            faults.append('%s exit %d: %s' % (command[0], rc, text.strip()[:200]))
    with tempfile.TemporaryDirectory(prefix='zipkit-corpus-') as out:
        rc, text = run(cli + ['extract', archive, '-d', out, '--paths'])
        if rc != 0:
            faults.append('extract exit %d: %s' % (rc, text.strip()[:200]))
        for e in arc['entries']:
            if e.get('is_dir') or not e.get('sha256'):
                continue
            path = os.path.join(out, *e['name'].split('/'))
            if not os.path.isfile(path):
                faults.append('%s not extracted' % e['name'])
                continue
            with open(path, 'rb') as f:
                if hashlib.sha256(f.read()).hexdigest() != e['sha256']:
                    faults.append('%s: wrong content' % e['name'])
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
