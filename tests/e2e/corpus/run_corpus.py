#!/usr/bin/env python3
"""The third-party corpus through the zipkit CLI with our design's expectations (check.py
--design), every set passing.

The corpus expects entries of the methods beyond the classic ones refused, and entries refused
for a version needed above 2.0. This build reads some of those methods (bzip2, LZMA, XZ,
Zstandard through their libraries) and refuses an entry only for what it needs, so the sets
listed in READ_BY_THIS_BUILD are left out of check.py's run and checked here instead: they must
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
    'commons-compress/COMPRESS-380.zip': 'Deflate64 (9)',
    'commons-compress/COMPRESS-380-dd.zip': 'Deflate64 (9)',
    # Fuzzed: its one entry has no content to compare (no SHA-256); decoding it must fail.
    'rust-zip2/raw_deflate64_index_out_of_bounds.zip': 'Deflate64 (9), damaged',
    # ZIP64 end records, locators and extra fields, read since ZIP64 support.
    'go/zip64.zip': 'ZIP64 end record',
    'go/zip64-2.zip': 'ZIP64 end record',
    'rust-zip2/zip64_demo.zip': 'ZIP64 end record',
    'libzip/zip64-in-archive-comment.zip': 'ZIP64 end record',
    'commons-compress/COMPRESS-621.zip': 'ZIP64 extra field',
    'commons-compress/COMPRESS-228.zip': 'ZIP64 end record',
    'libarchive/test_read_format_zip_with_invalid_traditional_eocd.zip': 'ZIP64 end record',
    'libarchive/test_read_format_zip_uncompressed_size_off_by_4gib.zip': 'sizes in the ZIP64 field',
    # Data put in front of an archive whose offsets do not count it: found from where the
    # central directory really is, as 7-Zip, Python and libarchive read them.
    'go/readme.notzip': 'bytes in front, offsets not adjusted',
    'libzip/junk-at-start.zip': 'bytes in front, offsets not adjusted',
    'libzip/zip-in-archive-comment.zip': 'bytes in front, offsets not adjusted',
    'libarchive/test_read_format_zip_padded1.zip': 'bytes in front, offsets not adjusted',
    'libarchive/test_read_format_zip_sfx': 'self-extracting stub, offsets not adjusted',
}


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
