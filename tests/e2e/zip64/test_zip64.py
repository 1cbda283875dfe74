#!/usr/bin/env python3
"""End-to-end tests of large and streamed archives through the zipkit CLI.

What we write: an entry of 4 GiB + 1 byte (stored, from a sparse file) and an entry behind it
whose offset lies past 4 GiB, 70,000 entries, and a rewrite of a 100,000-entry archive of
another tool. Each must carry the 64-bit records exactly where a value needs them, pass Info-ZIP
`unzip -t`, `7z t` and Python's zipfile, and come back through `zipkit test` and `extract` with
the bytes (the CRC-32 of the 4 GiB file) it was made from.

What others write: archives streamed to a pipe by Info-ZIP zip (`cat f | zip - -`), Python's
zipfile (64-bit data descriptors), jar and bsdtar, Info-ZIP's `zip -fz`, and Python's zipfile
with 100,000 entries. Each is listed (names, sizes and CRC-32 as Python's zipfile reads them),
tested and extracted byte for byte.

Large inputs are sparse files; every file is removed when its test ends.
"""
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..',
                                'scripts'))
import tools  # noqa: E402

CLI = None
TOOLS = {}  # name -> path of the peers, found by main()
ALL_ONES_32 = 0xFFFFFFFF
ALL_ONES_16 = 0xFFFF
FOUR_GIB = 1 << 32


def run(*args, cwd=None, stdin=None, timeout=600):
    p = subprocess.run(list(args), stdin=stdin if stdin is not None else subprocess.DEVNULL,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=cwd, timeout=timeout)
    return p.returncode, p.stdout, p.stderr.decode('utf-8', 'replace')


def crc_of_file(path):
    crc = 0
    with open(path, 'rb') as f:
        while True:
            block = f.read(8 << 20)
            if not block:
                return crc
            crc = zlib.crc32(block, crc)


def files_below(root):
    out = {}
    for dirpath, _, names in os.walk(root):
        for n in names:
            full = os.path.join(dirpath, n)
            with open(full, 'rb') as f:
                out[os.path.relpath(full, root).replace(os.sep, '/')] = f.read()
    return out


def zip64_values(extra):
    """The 64-bit values of the ZIP64 field (0x0001) of an extra field, or None without one."""
    at = 0
    while at + 4 <= len(extra):
        ident, size = struct.unpack_from('<HH', extra, at)
        if ident == 0x0001:
            body = extra[at + 4:at + 4 + size]
            return [v for (v,) in struct.iter_unpack('<Q', body[:len(body) // 8 * 8])]
        at += 4 + size
    return None


END_FIELDS = ('disk', 'start_disk', 'entries_on_disk', 'entries', 'size', 'offset')


def directory(path):
    """(classic end record, ZIP64 end record or None, central records), read here from the
    bytes so that the checks do not depend on one reader's forgiveness."""
    with open(path, 'rb') as f:
        f.seek(0, os.SEEK_END)
        file_size = f.tell()
        tail_length = min(file_size, 22 + 0xFFFF + 20)
        f.seek(file_size - tail_length)
        tail = f.read()
        at = tail.rfind(b'PK\x05\x06')
        assert at >= 0, 'no end record'
        end = dict(zip(END_FIELDS, struct.unpack_from('<HHHHII', tail, at + 4)))
        zip64_end = None
        if at >= 20 and tail[at - 20:at - 16] == b'PK\x06\x07':
            (record_at,) = struct.unpack_from('<Q', tail, at - 12)
            f.seek(record_at)
            record = f.read(56)
            assert record[:4] == b'PK\x06\x06', 'the locator points to no ZIP64 end record'
            zip64_end = dict(zip(END_FIELDS, struct.unpack_from('<IIQQQQ', record, 16)))
        real = zip64_end or end
        f.seek(real['offset'])
        data = f.read(real['size'])
    records = []
    at = 0
    while at < len(data):
        fields = struct.unpack_from('<IHHHHHHIIIHHHHHII', data, at)
        assert fields[0] == 0x02014B50, 'a central record without its signature'
        name_length, extra_length, comment_length = fields[10:13]
        extra = data[at + 46 + name_length:at + 46 + name_length + extra_length]
        records.append({'name': data[at + 46:at + 46 + name_length].decode(),
                        'needed': fields[2], 'packed': fields[8], 'unpacked': fields[9],
                        'offset': fields[16], 'zip64': zip64_values(extra)})
        at += 46 + name_length + extra_length + comment_length
    return end, zip64_end, records


def roomy_folder(need):
    """A new folder in memory (/dev/shm) when it holds need bytes and the machine keeps
    plenty besides, else in the temporary folder: gigabytes written to a disk cost a minute
    each, the same in memory a few seconds."""
    try:
        with open('/proc/meminfo') as f:
            available = next(int(line.split()[1]) << 10 for line in f
                             if line.startswith('MemAvailable:'))
        shm = os.statvfs('/dev/shm')
        if shm.f_bavail * shm.f_frsize > need and available > 2 * need:
            return tempfile.mkdtemp(prefix='zipkit-zip64-', dir='/dev/shm')
    except (OSError, StopIteration):
        pass
    return tempfile.mkdtemp(prefix='zipkit-zip64-')


def descriptor_faults(path):
    """What is wrong with the data descriptors of an archive: each entry with flag bit 3 must
    have one right behind its data, with or without its signature, holding the central
    record's CRC-32 and sizes, in 64 bits exactly when the local header has a ZIP64 field."""
    faults = []
    with zipfile.ZipFile(path) as z, open(path, 'rb') as f:
        for info in z.infolist():
            if not info.flag_bits & 8:
                continue
            f.seek(info.header_offset)
            local = f.read(30)
            name_length, extra_length = struct.unpack_from('<HH', local, 26)
            f.seek(name_length, os.SEEK_CUR)
            wide = zip64_values(f.read(extra_length)) is not None
            f.seek(info.compress_size, os.SEEK_CUR)
            found = f.read(24)
            if found[:4] == b'PK\x07\x08':
                found = found[4:]
            values = struct.unpack_from('<IQQ' if wide else '<III', found)
            if values != (info.CRC, info.compress_size, info.file_size):
                faults.append('%s: %s descriptor %r' % (info.filename, 'wide' if wide else 'narrow',
                                                        values))
    return faults


class Zip64Test(unittest.TestCase):
    def setUp(self):
        # Tens of thousands of small files cost a disk's journal more than memory.
        self.tmp = roomy_folder(1 << 30)

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.tmp, *parts)

    def zk(self, *args, cwd=None):
        rc, out, err = run(CLI, *args, cwd=cwd or self.tmp)
        self.assertEqual(rc, 0, '%s: %s' % (' '.join(args), err))
        return out

    def tool(self, name):
        return TOOLS[name]

    # ---- The peers on what we wrote ----

    def check_peers(self, archive, count, unzip_tests=()):
        """unzip, 7-Zip and Python's zipfile test the archive and see all its count entries
        (unzip tests only the entries unzip_tests names, when it names any)."""
        unzip = self.tool('unzip')
        rc, out, err = run(unzip, '-tq', archive, *unzip_tests)
        self.assertEqual(rc, 0, out.decode() + err)
        rc, out, err = run(unzip, '-Z1', archive)
        self.assertEqual(rc, 0, err)
        self.assertEqual(len(out.splitlines()), count, 'entries unzip sees')
        rc, out, err = run(self.tool('7z'), 't', archive)
        self.assertEqual(rc, 0, out.decode() + err)
        with zipfile.ZipFile(archive) as z:
            self.assertIsNone(z.testzip())
            self.assertEqual(len(z.infolist()), count, 'entries zipfile sees')

    # ---- The CLI on what others wrote ----

    def check_read(self, archive):
        """zipkit lists every entry as Python's zipfile reads it, tests the archive and
        extracts every file's bytes."""
        with zipfile.ZipFile(archive) as z:
            infos = z.infolist()
            contents = {i.filename: z.read(i) for i in infos if not i.is_dir()}
        listed = json.loads(self.zk('list', archive, '--json'))
        self.assertEqual([e['name'] for e in listed], [i.filename for i in infos])
        for entry, info in zip(listed, infos):
            self.assertEqual((entry['unpacked_size'], entry['packed_size'], entry['crc32']),
                             (info.file_size, info.compress_size, info.CRC), info.filename)
        self.zk('test', archive)
        out = self.path('out')
        shutil.rmtree(out, ignore_errors=True)
        self.zk('extract', archive, '-d', out)
        self.assertEqual(files_below(out), contents)
        shutil.rmtree(out)
        return infos

    def make_source(self):
        src = self.path('src')
        os.makedirs(os.path.join(src, 'sub'))
        files = {'a.txt': b'hello, large world\n',
                 'b.txt': b''.join(b'line %d of a text that deflates\n' % i for i in range(9000)),
                 'sub/c.bin': bytes(range(256)) * 40}
        for name, data in files.items():
            with open(os.path.join(src, name), 'wb') as f:
                f.write(data)
        return src, files

    def piped(self, name, args, cwd, stdin=None):
        """The archive a producer writes to a pipe (standard output never seekable)."""
        rc, out, err = run(*args, cwd=cwd, stdin=stdin)
        self.assertEqual(rc, 0, err)
        archive = self.path(name)
        with open(archive, 'wb') as f:
            f.write(out)
        return archive

    def test_archives_of_other_tools(self):
        src, files = self.make_source()
        names = sorted(files)
        python_pipe = (
            'import sys, zipfile\n'
            'with zipfile.ZipFile(sys.stdout.buffer, "w", zipfile.ZIP_DEFLATED) as z:\n'
            '    for name in sys.argv[1:]:\n'
            '        with z.open(name, "w", force_zip64=True) as out, open(name, "rb") as f:\n'
            '            out.write(f.read())\n')
        zip_tool, bsdtar, jar = self.tool('zip'), self.tool('bsdtar'), self.tool('jar')
        with open(os.path.join(src, 'b.txt'), 'rb') as stdin:
            info_zip_stream = self.piped('stdin.zip', [zip_tool, '-q', '-', '-'], src, stdin)
        cases = [
            # (what, archive, what it must carry)
            ('Info-ZIP zip from standard input to a pipe', info_zip_stream, 'descriptor64'),
            ('Python zipfile to a pipe, ZIP64 forced',
             self.piped('py.zip', [sys.executable, '-c', python_pipe, *names], src),
             'descriptor64'),
            ('bsdtar to a pipe', self.piped('bsdtar.zip', [bsdtar, '--format', 'zip', '-cf', '-',
                                                          *names], src), 'descriptor'),
            ('jar to a pipe', self.piped('a.jar', [jar, '--create', *names], src), 'descriptor'),
        ]
        rc, _, err = run(zip_tool, '-q', '-fz', self.path('fz.zip'), *names, cwd=src)
        self.assertEqual(rc, 0, err)
        cases.append(('Info-ZIP zip -fz', self.path('fz.zip'), 'zip64 end'))
        for what, archive, carries in cases:
            with self.subTest(what):
                end, zip64_end, records = directory(archive)
                with zipfile.ZipFile(archive) as z:
                    flags = [i.flag_bits for i in z.infolist() if not i.is_dir()]
                # The producer wrote what this case is about.
                if carries.startswith('descriptor'):
                    self.assertTrue(all(f & 8 for f in flags), flags)
                if carries == 'descriptor64':
                    self.assertTrue(all(r['needed'] == 45 for r in records), records)
                if carries == 'zip64 end':
                    self.assertIsNotNone(zip64_end)
                    self.assertTrue(all(r['zip64'] is not None for r in records), records)
                self.assertEqual(descriptor_faults(archive), [])
                infos = self.check_read(archive)
                by_name = {i.filename: i for i in infos}
                if archive == info_zip_stream:
                    self.assertEqual(by_name['-'].file_size, len(files['b.txt']))
                else:
                    for name in names:
                        self.assertIn(name, by_name)

                # Changed by us: the entries copied keep flag bit 3 with a descriptor that
                # fits their rebuilt local header, which a reader that streams (bsdtar from
                # standard input) follows.
                with open(self.path('added.txt'), 'wb') as f:
                    f.write(b'added by zipkit\n' * 100)
                self.zk('add', archive, 'added.txt')
                with zipfile.ZipFile(archive) as z:
                    self.assertEqual([i.flag_bits & 8 for i in z.infolist()][:len(flags)],
                                     [f & 8 for f in flags][:len(flags)])
                self.assertEqual(descriptor_faults(archive), [])
                self.check_peers(archive, len(infos) + 1)
                with open(archive, 'rb') as stdin:
                    rc, out, err = run(bsdtar, '-tf', '-', stdin=stdin)
                self.assertEqual(rc, 0, err)
                with zipfile.ZipFile(archive) as z:
                    self.assertEqual(out.decode().splitlines(), z.namelist())
                self.check_read(archive)

    def test_hundred_thousand_entries_of_python(self):
        archive = self.path('many.zip')
        count = 100000
        with zipfile.ZipFile(archive, 'w', zipfile.ZIP_DEFLATED) as z:
            for i in range(count):
                z.writestr('d%03d/entry%06d.txt' % (i // 1000, i), b'entry %d\n' % i)
        end, zip64_end, _ = directory(archive)
        self.assertEqual(end['entries'], ALL_ONES_16)
        self.assertEqual(zip64_end['entries'], count)
        self.check_read(archive)

        # Rewritten by us (one entry deleted): still ZIP64 at the end, and the peers agree.
        self.zk('delete', archive, 'd042/entry042000.txt')
        end, zip64_end, records = directory(archive)
        self.assertEqual(zip64_end['entries'], count - 1)
        self.assertEqual((end['entries'], end['entries_on_disk']), (ALL_ONES_16, ALL_ONES_16))
        self.assertNotIn('d042/entry042000.txt', [r['name'] for r in records])
        self.check_peers(archive, count - 1)

    def test_files_shorter_than_an_end_record_are_no_archive(self):
        end_record = struct.pack('<IHHHHIIH', 0x06054B50, 0, 0, 0, 0, 0, 0, 0)
        cases = {'empty.zip': b'', 'one.zip': b'x', 'local.zip': b'PK\x03\x04',
                 'cut.zip': end_record[:21], 'signature.zip': end_record[:4] + b'abc'}
        for name, data in cases.items():
            with open(self.path(name), 'wb') as f:
                f.write(data)
        for name in [*cases, os.devnull]:
            for command in ('list', 'test', 'extract'):
                with self.subTest(name=name, command=command):
                    rc, out, err = run(CLI, command, self.path(name), cwd=self.tmp)
                    self.assertEqual(rc, 2, err)
                    self.assertIn('Invalid file - not a PKZip file', err)
        self.assertEqual(sorted(os.listdir(self.tmp)), sorted(cases))  # nothing extracted

    # ---- What we write ----

    def test_seventy_thousand_entries(self):
        src = self.path('src')
        for d in range(70):
            os.makedirs(os.path.join(src, 'd%02d' % d))
            for i in range(1000):
                with open(os.path.join(src, 'd%02d' % d, 'f%04d.txt' % i), 'wb') as f:
                    f.write(b'%d/%d\n' % (d, i))
        archive = self.path('seventy.zip')
        self.zk('add', archive, '.', '--recurse', '-q', cwd=src)
        end, zip64_end, records = directory(archive)
        count = 70000 + 70  # the files and their folders
        # Only the count needs the 64-bit records; every entry stays classic.
        self.assertEqual(len(records), count)
        self.assertEqual((end['entries'], end['entries_on_disk']), (ALL_ONES_16, ALL_ONES_16))
        self.assertIsNotNone(zip64_end)
        self.assertEqual((zip64_end['entries'], zip64_end['entries_on_disk']), (count, count))
        self.assertEqual((end['size'], end['offset']), (zip64_end['size'], zip64_end['offset']))
        self.assertEqual([r for r in records if r['zip64'] is not None or r['needed'] >= 45], [])
        self.check_peers(archive, count)
        self.zk('test', archive, '-q')
        out = self.path('out')
        self.zk('extract', archive, '-d', out, '-q')
        self.assertEqual(files_below(out), files_below(src))

    def test_entry_of_four_gib_and_one_byte_and_an_entry_behind_it(self):
        # At most the archive and the extracted file exist at once.
        os.rmdir(self.tmp)
        self.tmp = roomy_folder(2 * (FOUR_GIB + (64 << 20)))
        big = self.path('big.bin')
        with open(big, 'wb') as f:
            f.truncate(FOUR_GIB + 1)  # sparse: zeros that cost no disk
            # Marks at the start, in the middle and on the last bytes, across 2^32.
            for at, mark in ((0, b'first'), (1 << 31, b'middle'), (FOUR_GIB - 5, b'last!!')):
                f.seek(at)
                f.write(mark)
        self.assertEqual(os.path.getsize(big), FOUR_GIB + 1)
        with open(self.path('tail.txt'), 'wb') as f:
            f.write(b'the entry behind 4 GiB\n')
        archive = self.path('big.zip')
        self.zk('add', archive, 'big.bin', 'tail.txt', '--store', '-q')
        expected_crc = crc_of_file(big)
        os.remove(big)

        end, zip64_end, records = directory(archive)
        first, second = records
        # The first entry's sizes and the second one's offset are too large for their fields,
        # and exactly those go to the ZIP64 field; so do the directory's offset and the end.
        self.assertEqual((first['name'], first['packed'], first['unpacked'], first['offset']),
                         ('big.bin', ALL_ONES_32, ALL_ONES_32, 0))
        self.assertEqual(first['zip64'], [FOUR_GIB + 1, FOUR_GIB + 1])
        self.assertEqual((second['name'], second['packed'], second['offset']),
                         ('tail.txt', 23, ALL_ONES_32))
        self.assertEqual(len(second['zip64']), 1)
        self.assertGreater(second['zip64'][0], FOUR_GIB)
        self.assertEqual({first['needed'], second['needed']}, {45})
        self.assertEqual((end['entries'], end['offset']), (2, ALL_ONES_32))
        self.assertIsNotNone(zip64_end)
        self.assertEqual(zip64_end['entries'], 2)
        self.assertGreater(zip64_end['offset'], FOUR_GIB)

        listed = json.loads(self.zk('list', archive, '--json'))
        self.assertEqual([(e['name'], e['unpacked_size'], e['crc32']) for e in listed],
                         [('big.bin', FOUR_GIB + 1, expected_crc),
                          ('tail.txt', 23, zlib.crc32(b'the entry behind 4 GiB\n'))])
        # unzip checks its CRC-32 at a tenth of the others' speed (45 s for the 4 GiB here):
        # it tests the entry behind, which takes every 64-bit record it reads to reach.
        self.check_peers(archive, 2, unzip_tests=['tail.txt'])
        self.zk('test', archive, '-q')
        out = self.path('out')
        self.zk('extract', archive, '-d', out, '-q')
        os.remove(archive)
        self.assertEqual(os.path.getsize(os.path.join(out, 'big.bin')), FOUR_GIB + 1)
        self.assertEqual(crc_of_file(os.path.join(out, 'big.bin')), expected_crc)
        with open(os.path.join(out, 'tail.txt'), 'rb') as f:
            self.assertEqual(f.read(), b'the entry behind 4 GiB\n')


def main():
    global CLI
    needs = ('zip', 'unzip', '7z', 'bsdtar', 'jar')
    CLI, = tools.test_arguments('--cli', needs=needs)
    TOOLS.update((name, tools.locate(name)) for name in needs)
    unittest.main(verbosity=2)


if __name__ == '__main__':
    main()
