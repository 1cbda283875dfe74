#!/usr/bin/env python3
"""The zipkit CLI's habits, scenario by scenario (the command, the files before, the files and
exit status after), with Info-ZIP zip/unzip, 7-Zip and bsdtar as oracles where they have the
same habit."""
import json
import os
import pty
import re
import select
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..',
                                'scripts'))
import tools  # noqa: E402

CLI = None

OLD = time.mktime((2019, 1, 1, 12, 0, 0, 0, 0, -1))      # before the entries
ENTRY = (2020, 6, 1, 12, 0, 0)                              # the entries' DOS time
NEW = time.mktime((2021, 1, 1, 12, 0, 0, 0, 0, -1))      # after the entries


def run(*args, cwd=None, stdin=subprocess.DEVNULL):
    p = subprocess.run([CLI, *args], stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       cwd=cwd, timeout=120)
    return p.returncode, p.stdout, p.stderr.decode('utf-8', 'replace')


def tool(*argv, cwd=None):
    return subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, cwd=cwd, timeout=120)


def tree(root):
    """{relative path: bytes} of the files below root, and 'DIR' for folders."""
    out = {}
    for dirpath, dirs, names in os.walk(root):
        for n in dirs:
            out[os.path.relpath(os.path.join(dirpath, n), root)] = 'DIR'
        for n in names:
            with open(os.path.join(dirpath, n), 'rb') as f:
                out[os.path.relpath(os.path.join(dirpath, n), root)] = f.read()
    return out


def link_tree(root):
    """{relative path: bytes, 'DIR' or ('link', text)} below root, links never followed."""
    out = {}
    for dirpath, dirs, names in os.walk(root):
        for n in dirs + names:
            full = os.path.join(dirpath, n)
            rel = os.path.relpath(full, root)
            if os.path.islink(full):
                out[rel] = ('link', os.readlink(full))
            elif os.path.isdir(full):
                out[rel] = 'DIR'
            else:
                with open(full, 'rb') as f:
                    out[rel] = f.read()
    return out


def make_links(src, links):
    """A file f and a folder d (holding g) below src, and the links {name: text}."""
    write(os.path.join(src, 'f'), b'the file f\n')
    write(os.path.join(src, 'd', 'g'), b'the file g\n')
    for name, text in links.items():
        os.makedirs(os.path.dirname(os.path.join(src, name)), exist_ok=True)
        os.symlink(text, os.path.join(src, name))


# Links that stay inside: to a file, from a folder up, to a folder, to nothing.
SAFE_LINKS = {'l': 'f', 'd/up': '../f', 'dl': 'd', 'gone': 'missing'}
# Links that lead out of the target folder.
ESCAPING_LINKS = {'out': '../outside/victim', 'abs': '/etc/passwd', 'd/up2': '../../outside'}


def on_terminal(argv, answers=(), cwd=None):
    """Runs argv with standard input and error on a terminal; each answer is typed once the
    output ends with its prompt. Returns the exit status, standard output and what the terminal
    showed."""
    master, slave = pty.openpty()
    proc = subprocess.Popen(argv, stdin=slave, stdout=subprocess.PIPE, stderr=slave, cwd=cwd)
    os.close(slave)
    shown, answers = b'', list(answers)
    try:
        while True:
            # A program waiting for an answer that never comes is killed, not waited for.
            if not select.select([master], [], [], 60)[0]:
                proc.kill()
                break
            try:
                chunk = os.read(master, 4096)
            except OSError:
                break
            if not chunk:
                break
            shown += chunk
            while answers and shown.rstrip().endswith(answers[0][0]):
                os.write(master, answers.pop(0)[1])
                break
        out = proc.stdout.read()
        proc.stdout.close()
        proc.wait(timeout=60)
    finally:
        os.close(master)
    return proc.returncode, out, shown


def write(path, data, mtime=None):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(data)
    if mtime is not None:
        os.utime(path, (mtime, mtime))


class Habits(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix='zipkit-habits-')

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.tmp, *parts)

    def make_zip(self, name, entries, comment=b''):
        """entries: (name, bytes) with the fixed entry time, or (ZipInfo, bytes)."""
        p = self.path(name)
        with zipfile.ZipFile(p, 'w', zipfile.ZIP_DEFLATED) as z:
            for n, data in entries:
                info = n if isinstance(n, zipfile.ZipInfo) else zipfile.ZipInfo(n, ENTRY)
                info.compress_type = zipfile.ZIP_DEFLATED
                z.writestr(info, data)
            z.comment = comment
        return p

    # ---- help, version and usage ---------------------------------------------------------
    def test_help_version_and_usage_errors(self):
        ok = [
            (['--help'], r'^zipkit \S+: lists, tests, extracts'),
            (['-h'], r'usage: zipkit list'),
            (['help'], r'zipkit help COMMAND'),
            (['help', 'add'], r'^usage: zipkit add ARCHIVE FILE'),
            (['add', '--help'], r'^usage: zipkit add ARCHIVE FILE'),
            (['extract', 'x.zip', '--help'], r'--junk-paths'),
            (['--version'], r'^zipkit \d+\.\d+\.\d+\n$'),
        ]
        for args, pattern in ok:
            with self.subTest(args):
                rc, out, err = run(*args)
                self.assertEqual((rc, err), (0, ''))
                self.assertRegex(out.decode(), pattern)
        wrong = [
            (['help', 'bogus'], 'unknown command bogus'),
            (['add', 'a.zip', 'f', '--level', '6'], '--level 6: the level is 1, 3, 5 or 9'),
            (['add', 'a.zip', 'f', '--span', '12q'], '--span 12q: not a size'),
            (['add', 'a.zip'], 'add needs files to add'),
            (['extract', 'a.zip', '-u', '--json'], 'option --json is not one of extract'),
            (['test', 'a.zip', '-x'], '-x needs a pattern'),
            (['list'], 'no archive given'),
        ]
        for args, message in wrong:
            with self.subTest(args):
                rc, out, err = run(*args, cwd=self.tmp)
                self.assertEqual((rc, out), (2, b''))
                lines = err.splitlines()
                self.assertTrue(lines[0].startswith('zipkit: ' + message), err)
                self.assertTrue(lines[1].startswith('usage: zipkit'), err)
        self.assertFalse(os.path.exists(self.path('a.zip')))

    def test_man_page_and_completion_are_installed(self):
        prefix = self.path('prefix')
        build = os.path.dirname(CLI)
        p = tool('cmake', '--install', build, '--prefix', prefix, '--component', 'Unspecified')
        self.assertEqual(p.returncode, 0, p.stderr)
        man = self.path('prefix', 'share', 'man', 'man1', 'zipkit.1')
        completion = self.path('prefix', 'share', 'bash-completion', 'completions', 'zipkit')
        self.assertTrue(os.path.isfile(self.path('prefix', 'bin', 'zipkit')))
        with open(man) as f:
            page = f.read()
        # Every option the tool's help names is in the man page.
        for command in ('list', 'test', 'extract', 'add'):
            rc, out, _ = run('help', command)
            for option in set(re.findall(rb'(--[a-z][a-z-]+)', out)):
                self.assertIn(option.decode().replace('-', r'\-'), page, command)
        # The completion offers extract's options.
        p = tool('bash', '-c', 'source "$1"; COMP_WORDS=(zipkit extract a.zip --ju); COMP_CWORD=3; '
                 '_zipkit; echo "${COMPREPLY[@]}"', '-', completion)
        self.assertEqual(p.stdout.decode().split(), ['--junk-paths'], p.stderr)

    # ---- overwriting -----------------------------------------------------------------------
    def test_existing_files_as_unzip_treats_them(self):
        """older.txt exists older than its entry, newer.txt newer; fresh.txt does not exist."""
        p = self.make_zip('o.zip', [('older.txt', b'entry older'), ('newer.txt', b'entry newer'),
                                    ('fresh.txt', b'entry fresh')])
        before = {'older.txt': (b'disk older', OLD), 'newer.txt': (b'disk newer', NEW)}
        disk = {n: d for n, (d, _) in before.items()}
        entry = {'older.txt': b'entry older', 'newer.txt': b'entry newer', 'fresh.txt': b'entry fresh'}
        # flags, unzip's flags (None: no counterpart without a terminal; unzip -u and -f ask
        # before replacing unless -o joins them), files after, exit status
        cases = [
            ([], None, dict(disk, **{'fresh.txt': entry['fresh.txt']}), 1),
            (['-o'], '-o', entry, 0),
            (['--overwrite'], '-o', entry, 0),
            (['-n'], '-n', dict(disk, **{'fresh.txt': entry['fresh.txt']}), 0),
            (['-u'], '-uo', dict(entry, **{'newer.txt': disk['newer.txt']}), 0),
            (['-f'], '-fo', {'older.txt': entry['older.txt'], 'newer.txt': disk['newer.txt']}, 0),
        ]
        for flags, unzip_flag, after, status in cases:
            with self.subTest(flags):
                outs = {}
                for who in ('zipkit', 'unzip') if unzip_flag else ('zipkit',):
                    out = self.path(who + ''.join(flags))
                    for n, (data, mtime) in before.items():
                        write(os.path.join(out, n), data, mtime)
                    if who == 'zipkit':
                        rc, stdout, err = run('extract', p, '-d', out, *flags)
                        self.assertEqual(rc, status, err)
                    else:
                        tools.need(self, 'unzip')
                        self.assertEqual(tool('unzip', '-q', unzip_flag, p, '-d', out).returncode, 0)
                    outs[who] = tree(out)
                self.assertEqual(outs['zipkit'], after)
                if 'unzip' in outs:
                    self.assertEqual(outs['zipkit'], outs['unzip'])
                if status:
                    # Kept without a terminal to ask: each one named.
                    self.assertEqual(sorted(re.findall(r'zipkit: (\S+): exists, kept', err)),
                                     ['newer.txt', 'older.txt'])
                else:
                    self.assertEqual(err, '')

    def test_prompt_on_a_terminal(self):
        """Answers typed on a terminal: rename the first, keep the rest (None)."""
        p = self.make_zip('t.zip', [('a.txt', b'entry a'), ('b.txt', b'entry b'), ('c.txt', b'entry c')])
        out = self.path('out')
        for n in ('a.txt', 'b.txt', 'c.txt'):
            write(os.path.join(out, n), b'disk ' + n.encode())
        prompt = b'[y]es, [n]o, [A]ll, [N]one, [r]ename:'
        rc, _, shown = on_terminal([CLI, 'extract', p, '-d', out],
                                   [(prompt, b'r\n'), (b'new name:', b'a2.txt\n'), (prompt, b'N\n')])
        self.assertEqual(rc, 0, shown)
        self.assertEqual(shown.count(prompt), 2, shown)
        self.assertEqual(tree(out), {'a.txt': b'disk a.txt', 'a2.txt': b'entry a', 'b.txt': b'disk b.txt',
                                     'c.txt': b'disk c.txt'})

    def test_password_prompt_without_echo(self):
        zip_tool = tools.need(self, 'zip')
        src = self.path('src')
        write(os.path.join(src, 's1.txt'), b'secret one')
        write(os.path.join(src, 's2.txt'), b'secret two')
        p = self.path('enc.zip')
        self.assertEqual(tool(zip_tool, '-q', '-P', 'pass word', p, 's1.txt', 's2.txt', cwd=src).returncode, 0)
        # One question serves every entry; the password never shows.
        rc, _, shown = on_terminal([CLI, 'extract', p, '-d', self.path('out')],
                                   [(b'password for s1.txt:', b'pass word\n')])
        self.assertEqual(rc, 0, shown)
        self.assertEqual(shown.count(b'password for'), 1, shown)
        self.assertNotIn(b'pass word', shown)
        self.assertEqual(tree(self.path('out')), tree(src))
        # Without a terminal nothing waits: the entries fail at once.
        rc, _, err = run('extract', p, '-d', self.path('none'))
        self.assertEqual(rc, 1)
        self.assertIn('invalid password', err)

    def test_progress_figures_on_a_terminal(self):
        files = [('big%d.bin' % i, os.urandom(300000)) for i in range(4)]
        p = self.make_zip('m.zip', files)
        src = self.path('src')
        for name, data in files:
            write(os.path.join(src, name), data)
        # Reading and writing commands alike show the bytes done of the job's total.
        for argv in ([CLI, 'test', p], [CLI, 'add', self.path('new.zip')] + [f[0] for f in files]):
            with self.subTest(command=argv[1]):
                rc, out, shown = on_terminal(argv, cwd=src)
                self.assertEqual(rc, 0, shown)
                figures = re.findall(rb' (\d+)% ([\d.]+ [kMG]?B)/([\d.]+ [kMG]?B)', shown)
                self.assertTrue(figures, shown[:300])
                self.assertEqual({f[2] for f in figures}, {b'1.2 MB'})
                percents = [int(f[0]) for f in figures]
                self.assertEqual(percents, sorted(percents))
                self.assertGreater(max(percents), 50)
        # -q draws nothing.
        rc, out, shown = on_terminal([CLI, 'test', p, '-q'])
        self.assertEqual((rc, out, shown), (0, b'', b''))

    def test_update_and_freshen_by_date_and_size(self):
        """same.txt unchanged, newer.txt changed later, older.txt older but of another size,
        stale.txt older with the same size; fresh.txt is new."""
        src = self.path('src')
        entry_time = time.mktime(ENTRY + (0, 0, -1))
        for n in ('same.txt', 'newer.txt', 'older.txt', 'stale.txt'):
            write(os.path.join(src, n), b'first ' + n.encode(), entry_time)
        p = self.path('u.zip')
        rc, _, err = run('add', p, 'same.txt', 'newer.txt', 'older.txt', 'stale.txt', cwd=src)
        self.assertEqual(rc, 0, err)
        write(os.path.join(src, 'newer.txt'), b'second newer.txt', NEW)
        write(os.path.join(src, 'older.txt'), b'second, longer older.txt', OLD)
        write(os.path.join(src, 'stale.txt'), b'second stale.txt'[:len(b'first stale.txt')], OLD)
        write(os.path.join(src, 'fresh.txt'), b'fresh', NEW)
        names = ['same.txt', 'newer.txt', 'older.txt', 'stale.txt', 'fresh.txt']
        first = {n: b'first ' + n.encode() for n in names[:4]}
        disk = {}
        for n in names:
            with open(os.path.join(src, n), 'rb') as f:
                disk[n] = f.read()
        cases = [
            ('update', names, dict(first, **{n: disk[n] for n in ('newer.txt', 'older.txt', 'fresh.txt')})),
            ('freshen', [], dict(first, **{n: disk[n] for n in ('newer.txt', 'older.txt')})),
        ]
        for command, args, want in cases:
            with self.subTest(command):
                copy = self.path(command + '.zip')
                shutil.copy(p, copy)
                rc, _, err = run(command, copy, *args, cwd=src)
                self.assertEqual((rc, err), (0, ''))
                with zipfile.ZipFile(copy) as z:
                    self.assertEqual({i.filename: z.read(i) for i in z.infolist()}, want)
        # Info-ZIP zip -u agrees where its rule (newer only) and ours meet.
        zip_tool = tools.need(self, 'zip')
        shutil.copy(p, self.path('zip-u.zip'))
        tool(zip_tool, '-q', '-u', self.path('zip-u.zip'), 'same.txt', 'newer.txt', 'stale.txt', 'fresh.txt', cwd=src)
        with zipfile.ZipFile(self.path('zip-u.zip')) as z:
            by_zip = {i.filename: z.read(i) for i in z.infolist()}
        self.assertEqual({n: by_zip[n] for n in ('same.txt', 'newer.txt', 'stale.txt', 'fresh.txt')},
                         {n: cases[0][2][n] for n in ('same.txt', 'newer.txt', 'stale.txt', 'fresh.txt')})

    # ---- selection and standard output ------------------------------------------------------
    def test_selection_for_list_test_and_extract(self):
        names = ['top.txt', 'd1/', 'd1/a.txt', 'd1/b.c', 'd2/c.txt', 'd2/sub/d.C']
        p = self.make_zip('s.zip', [(n, b'' if n.endswith('/') else n.encode() * 50) for n in names])
        # arguments, entries selected, unzip agrees
        cases = [
            ([], names, True),
            (['*.txt'], ['top.txt', 'd1/a.txt', 'd2/c.txt'], True),
            (['d1/*'], ['d1/a.txt', 'd1/b.c'], False),  # unzip's * also matches the folder entry
            (['d2/c.txt', 'top.txt'], ['top.txt', 'd2/c.txt'], True),
            # Every argument after -x excludes; letter case does not count.
            (['-x', '*.c', '*.txt'], ['d1/'], False),
            # A folder part must match whole: d2/* leaves d2/sub/ alone.
            (['*', '-x', 'd2/*'], ['top.txt', 'd1/', 'd1/a.txt', 'd1/b.c', 'd2/sub/d.C'], False),
        ]
        for args, selected, unzip_agrees in cases:
            with self.subTest(args):
                rc, out, err = run('list', p, *args, '-q')
                self.assertEqual((rc, err), (0, ''))
                self.assertEqual(out.decode().splitlines(), selected)
                if unzip_agrees:
                    tools.need(self, 'unzip')
                    self.assertEqual(tool('unzip', '-Z1', p, *args).stdout.decode().splitlines(), selected)
                rc, out, err = run('test', p, *args)
                files = [n for n in selected if not n.endswith('/')]
                self.assertEqual((rc, out.decode()), (0, '%d entries tested, 0 failed\n' % len(files)), err)
                dest = self.path('x' + str(abs(hash(tuple(args)))))
                rc, out, err = run('extract', p, *args, '-d', dest)
                self.assertEqual((rc, err), (0, ''))
                got = {k for k, v in tree(dest).items() if v != 'DIR'}
                self.assertEqual(got, {os.path.join(*n.split('/')) for n in files})
        for command in ('list', 'test', 'extract'):
            with self.subTest(command + ' of a name not in the archive'):
                rc, out, err = run(command, p, 'top.txt', 'nope*', '-d' if command == 'extract' else '-q',
                                   *([self.path('n')] if command == 'extract' else []))
                self.assertEqual(rc, 1)
                self.assertEqual(err, 'zipkit: nope*: name not matched\n')

    def test_extract_to_standard_output(self):
        blob = os.urandom(100000)
        p = self.make_zip('p.zip', [('a.txt', b'first\n'), ('d/', b''), ('d/blob.bin', blob),
                                    ('z.txt', b'last\n')])
        cases = [
            (['a.txt'], b'first\n', ['unzip', '-p', p, 'a.txt'], ['bsdtar', '-xOf', p, 'a.txt']),
            ([], b'first\n' + blob + b'last\n', ['unzip', '-p', p], ['bsdtar', '-xOf', p]),
            (['-x', '*.bin'], b'first\nlast\n', ['unzip', '-p', p, '-x', '*.bin'], None),
        ]
        for args, want, *oracles in cases:
            for flag in ('-p', '--stdout'):
                with self.subTest(args + [flag]):
                    rc, out, err = run('extract', p, flag, *args, cwd=self.tmp)
                    self.assertEqual((rc, err), (0, ''))
                    self.assertEqual(out, want)
            for oracle in oracles:
                if oracle:
                    tools.need(self, oracle[0])
                    self.assertEqual(tool(*oracle).stdout, want, oracle)
        self.assertEqual(sorted(os.listdir(self.tmp)), ['p.zip'])  # no files written
        # Verbose lines go to standard error, never among the bytes.
        rc, out, err = run('extract', p, '-p', '-v', 'z.txt')
        self.assertEqual((rc, out), (0, b'last\n'))
        self.assertIn('z.txt', err)

    # ---- list --------------------------------------------------------------------------------
    def test_list_table_verbose_and_json(self):
        info = zipfile.ZipInfo('run.sh', ENTRY)
        info.create_system, info.external_attr = 3, (0o100755 << 16)
        info.comment = b'the starter'
        entries = [(info, b'#!/bin/sh\n' * 100), ('data/', b''), ('data/zeros', bytes(50000)),
                   ('data/stored.bin', os.urandom(3000))]
        p = self.make_zip('l.zip', entries, comment=b'the archive comment')
        with zipfile.ZipFile(p, 'a') as z:  # one stored entry
            z.writestr(zipfile.ZipInfo('stored.txt', ENTRY), b'plain')
        with zipfile.ZipFile(p) as z:
            infos = z.infolist()
        rc, out, err = run('list', p)
        self.assertEqual((rc, err), (0, ''))
        lines = out.decode().splitlines()
        rows = {l.split()[-1]: l.split() for l in lines[2:-2]}
        for i in infos:
            row = rows[i.filename]
            self.assertEqual((int(row[0]), int(row[2])), (i.file_size, i.compress_size))
            self.assertEqual(row[1], {0: 'Stored', 8: 'Deflate'}[i.compress_type])
            ratio = 0 if i.file_size == 0 or i.compress_size >= i.file_size else \
                (i.file_size - i.compress_size) * 100 // i.file_size
            self.assertEqual(row[3], '%d%%' % ratio)
        total = lines[-1].split()
        self.assertEqual(total[0], str(sum(i.file_size for i in infos)))
        self.assertEqual(total[1], str(sum(i.compress_size for i in infos)))
        self.assertEqual(total[3:], [str(len(infos)), 'entries'])
        self.assertNotIn('the archive comment', out.decode())

        rc, out, err = run('list', p, '-v')
        text = out.decode()
        self.assertTrue(text.startswith('the archive comment\n'), text)
        run_sh = next(l for l in text.splitlines() if l.endswith(' run.sh'))
        self.assertIn('%08x' % infos[0].CRC, run_sh)
        self.assertIn('-rwxr-xr-x', run_sh)
        self.assertIn('Unix 2.0', run_sh)
        self.assertIn('the starter', text)

        rc, out, err = run('list', p, '--json')
        items = json.loads(out)
        self.assertEqual([it['name'] for it in items], [i.filename for i in infos])
        for it, i in zip(items, infos):
            self.assertEqual(it['is_dir'], i.is_dir())
            self.assertEqual(it['comment'], i.comment.decode())
            self.assertEqual(it['mode'], (i.external_attr >> 16) if i.create_system == 3 and
                             i.external_attr >> 16 else None)
            self.assertEqual(it['time'], '%04d-%02d-%02dT%02d:%02d:%02d' % i.date_time)

    # ---- Unix metadata from other tools ---------------------------------------------------
    def test_info_zip_modes_names_and_times_extract_as_unzip_extracts_them(self):
        zip_tool = tools.need(self, 'zip')
        tools.need(self, 'unzip')
        src = self.path('src')
        files = {'run.sh': (0o755, 1234567891), 'private.key': (0o600, 1500000001),
                 'résumé.txt': (0o644, 1600000003), 'setuid-prog': (0o4755, 1600000005),
                 'd/日本語.txt': (0o640, 1700000007)}
        for name, (mode, mtime) in files.items():
            write(os.path.join(src, name), name.encode() * 10)
            os.chmod(os.path.join(src, name), mode)
            os.utime(os.path.join(src, name), (mtime, mtime))
        p = self.path('u.zip')
        self.assertEqual(tool(zip_tool, '-qr', p, '.', cwd=src).returncode, 0)
        outs = {}
        for who in ('zipkit', 'unzip'):
            out = self.path('out-' + who)
            if who == 'zipkit':
                rc, _, err = run('extract', p, '-d', out)
                self.assertEqual(rc, 0, err)
            else:
                self.assertEqual(tool('unzip', '-q', p, '-d', out).returncode, 0)
            outs[who] = {name: (stat.S_IMODE(os.stat(os.path.join(out, name)).st_mode),
                                int(os.stat(os.path.join(out, name)).st_mtime))
                         for name in files}
        self.assertEqual(outs['zipkit'], outs['unzip'])
        want = {n: (m & 0o777, t) for n, (m, t) in files.items()}
        self.assertEqual(outs['zipkit'], want)
        rc, out, _ = run('list', p, '--json')
        by_name = {it['name']: it for it in json.loads(out)}
        self.assertEqual(by_name['run.sh']['time'], '2009-02-13T23:31:31Z')
        self.assertEqual(by_name['run.sh']['mode'], 0o100755)

    def test_our_modes_names_and_times_as_unzip_7z_and_python_read_them(self):
        src = self.path('src')
        files = {'run.sh': (0o755, 1234567891), 'private.key': (0o600, 1500000001),
                 'résumé.txt': (0o644, 1600000003), 'd/日本語.txt': (0o640, 1700000007)}
        for name, (mode, mtime) in files.items():
            write(os.path.join(src, name), name.encode() * 10)
            os.chmod(os.path.join(src, name), mode)
            os.utime(os.path.join(src, name), (mtime, mtime))
        p = self.path('ours.zip')
        rc, _, err = run('add', p, '.', '--recurse', cwd=src)
        self.assertEqual(rc, 0, err)
        with zipfile.ZipFile(p) as z:
            infos = {i.filename: i for i in z.infolist()}
        self.assertEqual(set(infos), set(files) | {'d/'})
        for name, (mode, _) in files.items():
            info = infos[name]
            self.assertEqual(info.create_system, 3, name)
            self.assertEqual(info.external_attr >> 16, stat.S_IFREG | mode, name)
            # Names beyond ASCII in UTF-8 with bit 11, as Info-ZIP zip and bsdtar store them.
            self.assertEqual(bool(info.flag_bits & 0x800), not name.isascii(), name)
        self.assertEqual(infos['d/'].external_attr >> 16 & 0o170000, stat.S_IFDIR)
        tools.need(self, 'unzip')
        self.assertEqual(tool('unzip', '-q', p, '-d', self.path('by-unzip')).returncode, 0)
        want = {n: (m, t) for n, (m, t) in files.items()}
        got = {n: (stat.S_IMODE(os.stat(self.path('by-unzip', n)).st_mode),
                   int(os.stat(self.path('by-unzip', n)).st_mtime)) for n in files}
        self.assertEqual(got, want)
        tools.need(self, '7z')
        # 7-Zip shows times in local time: read it in UTC.
        listing = subprocess.run(['7z', 'l', '-slt', p], stdout=subprocess.PIPE, timeout=120,
                                 env=dict(os.environ, TZ='UTC')).stdout.decode()
        for name, (_, mtime) in files.items():
            block = listing.split('Path = ' + name + '\n', 1)[1].split('\n\n', 1)[0]
            utc = time.strftime('%Y-%m-%d %H:%M:%S', time.gmtime(mtime))
            self.assertIn('Modified = ' + utc, block.replace('.0000000', ''), name)

    def test_unicode_path_field_when_its_crc_matches(self):
        """Entry names stored in CP437 with a Unicode Path field (0x7075): the field's name when
        its CRC-32 matches the stored bytes, the stored name when it does not."""
        cases = [
            # stored bytes, field name, CRC of, expected file name
            (b'r\x82sum\x82.txt', 'résumé.txt', b'r\x82sum\x82.txt', 'résumé.txt'),
            (b'caf\x82.txt', 'Zürich.txt', b'other', 'café.txt'),
            (b'plain.txt', 'ñandú.txt', b'plain.txt', 'ñandú.txt'),
        ]
        entries = []
        for i, (raw, field_name, crc_of, _) in enumerate(cases):
            placeholder = 'n%d' % i + 'x' * (len(raw) - 2)
            info = zipfile.ZipInfo(placeholder, ENTRY)
            info.create_system = 0
            body = struct.pack('<BI', 1, zlib.crc32(crc_of)) + field_name.encode()
            info.extra = struct.pack('<HH', 0x7075, len(body)) + body
            entries.append((info, raw))
        p = self.make_zip('up.zip', entries)
        with open(p, 'rb') as f:
            data = f.read()
        for i, (raw, *_rest) in enumerate(cases):
            placeholder = ('n%d' % i + 'x' * (len(raw) - 2)).encode()
            data = data.replace(placeholder, raw)
        write(p, data)
        rc, _, err = run('extract', p, '-d', self.path('out'))
        self.assertEqual(rc, 0, err)
        got = tree(self.path('out'))
        self.assertEqual(got, {want: raw for raw, _, _, want in cases})
        tools.need(self, 'unzip')
        self.assertEqual(tool('unzip', '-q', p, '-d', self.path('unzip')).returncode, 0)
        # unzip reads the field alike; without one it turns CP437 into Latin-1 bytes, not UTF-8.
        unzipped = tree(self.path('unzip'))
        for raw, _, crc_of, want in cases:
            if raw == crc_of:
                self.assertEqual(unzipped[want], raw)


    # ---- symbolic links ------------------------------------------------------------------
    def archives_with_links(self, links):
        """The tree of make_links archived by zip -y, bsdtar and 7-Zip: {tool: archive}."""
        src = self.path('src')
        make_links(src, links)
        made = {}
        for who, argv in (('zip', ['zip', '-qry', '{}', '.']),
                          ('bsdtar', ['bsdtar', '--format', 'zip', '-cf', '{}', 'f', 'd'] +
                           sorted(n for n in links if '/' not in n)),
                          ('7z', ['7z', 'a', '-snl', '-bso0', '{}', '.'])):
            tools.need(self, argv[0])
            p = self.path(who + '.zip')
            self.assertEqual(tool(*[a.replace('{}', p) for a in argv], cwd=src).returncode, 0, who)
            made[who] = p
        return made

    def test_links_of_other_tools_extract_as_unzip_makes_them(self):
        tools.need(self, 'unzip')
        for who, p in self.archives_with_links(SAFE_LINKS).items():
            with self.subTest(who):
                ours, theirs = self.path('ours-' + who), self.path('unzip-' + who)
                rc, _, err = run('extract', p, '-d', ours)
                self.assertEqual((rc, err), (0, ''))
                self.assertEqual(tool('unzip', '-q', p, '-d', theirs).returncode, 0)
                got = link_tree(ours)
                self.assertEqual(got, link_tree(theirs))
                self.assertEqual(got['l'], ('link', 'f'))
                self.assertEqual(got['d/up'], ('link', '../f'))
                # Flattened, links are files holding their text.
                flat = self.path('flat-' + who)
                rc, _, err = run('extract', p, '-d', flat, '-j')
                self.assertEqual(rc, 0, err)
                got = link_tree(flat)
                self.assertEqual((got['l'], got['up'], got['dl']), (b'f', b'../f', b'd'))

    def test_links_leading_out_are_not_made(self):
        tools.need(self, 'unzip')
        write(self.path('outside', 'victim'), b'untouched')
        links = dict(SAFE_LINKS, **ESCAPING_LINKS)
        for who, p in self.archives_with_links(links).items():
            with self.subTest(who):
                target = self.path('t-' + who)
                before = link_tree(self.path('outside'))
                rc, _, err = run('extract', p, '-d', target)
                self.assertEqual(rc, 1, err)
                got = link_tree(target)
                for name, text in ESCAPING_LINKS.items():
                    self.assertNotIn(name, got)
                    self.assertIn('zipkit: %s: symbolic link leads outside the target folder: %s'
                                  % (name, text), err)
                for name, text in SAFE_LINKS.items():
                    self.assertEqual(got[name], ('link', text))
                self.assertEqual(link_tree(self.path('outside')), before)

    def test_extraction_never_writes_through_a_link(self):
        """A link entry d before an entry below d (made last, the link finds the folder there
        and fails); a link standing in the target on the way of an entry's link."""
        write(self.path('outside', 'victim'), b'untouched')
        os.makedirs(self.path('out'))
        os.symlink('../outside', self.path('out', 's'))
        entries = []
        for name, data, mode in (('d', b'sub', 0o120777), ('d/victim', b'pwned', 0o100644),
                                 ('x', b's/victim', 0o120777)):
            info = zipfile.ZipInfo(name, ENTRY)
            info.create_system, info.external_attr = 3, mode << 16
            entries.append((info, data))
        p = self.make_zip('through.zip', entries)
        rc, _, err = run('extract', p, '-d', self.path('out'))
        self.assertEqual(rc, 1, err)
        self.assertEqual(link_tree(self.path('outside')), {'victim': b'untouched'})
        self.assertEqual(link_tree(self.path('out')),
                         {'d': 'DIR', 'd/victim': b'pwned', 's': ('link', '../outside')})
        self.assertIn('zipkit: d: Cannot create file', err)
        self.assertIn('zipkit: x: symbolic link leads outside the target folder: s/victim', err)

    def test_add_symlinks_stores_links_as_zip_y_does(self):
        src = self.path('src')
        make_links(src, SAFE_LINKS)
        p, q = self.path('ours.zip'), self.path('zip.zip')
        rc, _, err = run('add', p, '.', '--recurse', '--symlinks', cwd=src)
        self.assertEqual((rc, err), (0, ''))
        zip_tool = tools.need(self, 'zip')
        self.assertEqual(tool(zip_tool, '-qry', q, '.', cwd=src).returncode, 0)

        def links_of(archive):
            with zipfile.ZipFile(archive) as z:
                return {i.filename: z.read(i).decode() for i in z.infolist()
                        if i.create_system == 3 and stat.S_ISLNK(i.external_attr >> 16)}
        self.assertEqual(links_of(p), links_of(q))
        self.assertEqual(links_of(p), SAFE_LINKS)
        want = link_tree(src)
        for who, argv in (('unzip', ['unzip', '-q', p, '-d', '{}']),
                          ('bsdtar', ['bsdtar', '-xf', p, '-C', '{}'])):
            tools.need(self, who)
            out = self.path('by-' + who)
            os.makedirs(out)
            self.assertEqual(tool(*[a.replace('{}', out) for a in argv]).returncode, 0, who)
            self.assertEqual(link_tree(out), want, who)
        # Without --symlinks the files the links lead to are stored, as zip without -y does.
        r = self.path('plain.zip')
        rc, _, err = run('add', r, 'l', 'd/up', cwd=src)
        self.assertEqual((rc, err), (0, ''))
        with zipfile.ZipFile(r) as z:
            self.assertEqual({n: z.read(n) for n in z.namelist()},
                             {'l': b'the file f\n', 'd/up': b'the file f\n'})


    # ---- standard input ------------------------------------------------------------------
    def test_add_stores_standard_input(self):
        data = os.urandom(200000) + b'tail'
        cases = [
            # arguments after the archive, exit status, {entry: data} afterwards
            (['-', '--name', 'd/in.bin'], 0, {'d/in.bin': data}),
            (['-'], 0, {'-': data}),
            (['-', '--name', 'résumé.txt'], 0, {'résumé.txt': data}),
        ]
        for args, status, entries in cases:
            with self.subTest(args):
                p = self.path('in.zip')
                if os.path.exists(p):
                    os.remove(p)
                r = subprocess.run([CLI, 'add', p, *args], input=data, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, timeout=120)
                self.assertEqual(r.returncode, status, r.stderr)
                with zipfile.ZipFile(p) as z:
                    self.assertEqual({n: z.read(n) for n in z.namelist()}, entries)
                    # Made by Unix as a new file, so that unzip takes the UTF-8 name as such.
                    info = z.infolist()[0]
                    self.assertEqual((info.create_system, info.external_attr >> 16),
                                     (3, stat.S_IFREG | 0o644))
                tools.need(self, 'unzip')
                name = next(iter(entries))
                self.assertEqual(tool('unzip', '-p', p, name).stdout, data)
        # A name held already is reported and kept; misuse is a usage error.
        r = subprocess.run([CLI, 'add', self.path('in.zip'), '-', '--name', 'résumé.txt'],
                           input=b'other', stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        self.assertEqual(r.returncode, 1, r.stderr)
        for args, problem in ((['add', 'x.zip', '--name', 'n', 'f'], '- is not given'),
                              (['add', 'x.zip', '-', '-'], 'once'),
                              (['update', 'x.zip', '-'], 'by add only')):
            rc, _, err = run(*args)
            self.assertEqual(rc, 2, args)
            self.assertIn(problem, err)

    # ---- split sets ------------------------------------------------------------------------
    def split_source(self):
        src = self.path('src')
        write(os.path.join(src, 'random.bin'), os.urandom(300000))
        write(os.path.join(src, 'lines.txt'), b''.join(b'line %d\n' % i for i in range(60000)))
        return src

    def test_split_sets_as_zip_s_writes_them(self):
        src = self.split_source()
        p = self.path('set.zip')
        rc, _, err = run('add', p, 'random.bin', 'lines.txt', '--split', '100k', cwd=src)
        self.assertEqual((rc, err), (0, ''))
        names = sorted(n for n in os.listdir(self.tmp) if n.startswith('set.'))
        self.assertEqual(names, ['set.z01', 'set.z02', 'set.z03', 'set.z04', 'set.zip'])
        for n in names[:-1]:
            self.assertEqual(os.path.getsize(self.path(n)), 100 * 1024, n)
        with open(self.path('set.z01'), 'rb') as f:
            self.assertEqual(f.read(4), b'PK\x07\x08')  # the spanning signature
        want = tree(src)
        tools.need(self, '7z')
        self.assertEqual(tool('7z', 't', p).returncode, 0)
        self.assertEqual(tool('7z', 'x', '-o' + self.path('by-7z'), p).returncode, 0)
        self.assertEqual(tree(self.path('by-7z')), want)
        tools.need(self, 'zip')
        tools.need(self, 'unzip')
        joined = self.path('joined.zip')
        self.assertEqual(tool('zip', '-s', '0', p, '--out', joined).returncode, 0)
        t = tool('unzip', '-t', joined)
        self.assertEqual(t.returncode, 0, t.stdout)
        rc, _, err = run('extract', p, '-d', self.path('by-us'))
        self.assertEqual((rc, err), (0, ''))
        self.assertEqual(tree(self.path('by-us')), want)

    def test_sets_of_zip_s_read_and_span_keeps_our_layout(self):
        src = self.split_source()
        tools.need(self, 'zip')
        p = self.path('theirs.zip')
        self.assertEqual(tool('zip', '-q', '-s', '100k', p, 'random.bin', 'lines.txt',
                              cwd=src).returncode, 0)
        self.assertTrue(os.path.exists(self.path('theirs.z01')))
        rc, out, err = run('test', p)
        self.assertEqual((rc, err), (0, ''))
        self.assertIn(b'2 entries tested, 0 failed', out)
        rc, _, err = run('extract', p, '-d', self.path('out'))
        self.assertEqual((rc, err), (0, ''))
        self.assertEqual(tree(self.path('out')), tree(src))
        q = self.path('ours.zip')
        rc, _, err = run('add', q, 'random.bin', 'lines.txt', '--span', '100k', cwd=src)
        self.assertEqual((rc, err), (0, ''))
        with open(q, 'rb') as f:
            self.assertEqual(f.read(4), b'PK\x07\x08')  # ours: the archive file comes first
        self.assertTrue(os.path.exists(self.path('ours.z04')))
        self.assertFalse(os.path.exists(self.path('ours.z05')))


def main():
    global CLI
    CLI, = tools.test_arguments('--cli')
    unittest.main(verbosity=2)


if __name__ == '__main__':
    main()
