#!/usr/bin/env python3
"""End-to-end tests of the methods beyond deflate and of AES: archives written by 7-Zip,
Info-ZIP zip, Python's zipfile and bsdtar, extracted by the zipkit CLI and compared byte for
byte; damaged and wrongly opened AES entries must fail and leave no file."""
import os
import random
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..',
                                'scripts'))
import tools  # noqa: E402

CLI = None


def run(*args, cwd=None):
    p = subprocess.run(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, cwd=cwd, timeout=300)
    return p.returncode, p.stdout.decode('utf-8', 'replace') + p.stderr.decode('utf-8', 'replace')


def sample():
    """Text-like lines and a stretch of noise: compressible, yet no single long repeat."""
    rnd = random.Random(17)
    words = [b'archive', b'entry', b'method', b'window', b'stream', b'block', b'header']
    text = b'\n'.join(b' '.join(rnd.choice(words) for _ in range(rnd.randint(3, 12)))
                      for _ in range(30000))
    return text + bytes(rnd.getrandbits(8) for _ in range(150000))


PASSWORD = 'correct horse'


class MethodsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.data = sample()

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix='zipkit-methods-')
        with open(self.path('data.bin'), 'wb') as f:
            f.write(self.data)

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.tmp, *parts)

    def extract(self, archive, password=None):
        out = self.path('out-' + os.path.basename(archive))
        shutil.rmtree(out, ignore_errors=True)
        os.mkdir(out)
        args = [CLI, 'extract', archive, '-d', out]
        if password is not None:
            args += ['--password', password]
        rc, text = run(*args)
        return rc, text, out

    def assert_extracts(self, archive, password=None):
        rc, text, out = self.extract(archive, password)
        self.assertEqual(rc, 0, text)
        with open(os.path.join(out, 'data.bin'), 'rb') as f:
            self.assertTrue(f.read() == self.data, 'content differs')
        args = [CLI, 'test', archive] + (['--password', password] if password else [])
        rc, text = run(*args)
        self.assertEqual(rc, 0, text)

    def assert_refused(self, archive, message, password=None):
        rc, text, out = self.extract(archive, password)
        self.assertEqual(rc, 1, text)
        self.assertIn(message, text)
        self.assertEqual(os.listdir(out), [])

    def seven_zip(self, name, *switches):
        tools.need(self, '7z')
        archive = self.path(name)
        rc, text = run('7z', 'a', '-tzip', *switches, archive, 'data.bin', cwd=self.tmp)
        self.assertEqual(rc, 0, text)
        return archive

    def test_library_methods_from_each_producer(self):
        cases = [('7z BZip2', lambda: self.seven_zip('bz.zip', '-mm=BZip2')),
                 ('7z LZMA', lambda: self.seven_zip('lz.zip', '-mm=LZMA')),
                 ('7z LZMA with end marker', lambda: self.seven_zip('lze.zip', '-mm=LZMA:eos')),
                 ('7z XZ', lambda: self.seven_zip('xz.zip', '-mm=XZ')),
                 ('zip -Z bzip2', self.info_zip_bzip2),
                 ('Python ZIP_BZIP2', lambda: self.python_zip('pb.zip', zipfile.ZIP_BZIP2)),
                 ('Python ZIP_LZMA', lambda: self.python_zip('pl.zip', zipfile.ZIP_LZMA))]
        for what, make in cases:
            with self.subTest(what):
                self.assert_extracts(make())

    def info_zip_bzip2(self):
        tools.need(self, 'zip')
        archive = self.path('iz.zip')
        rc, text = run('zip', '-q', '-Z', 'bzip2', archive, 'data.bin', cwd=self.tmp)
        self.assertEqual(rc, 0, text)
        return archive

    def python_zip(self, name, compression):
        archive = self.path(name)
        with zipfile.ZipFile(archive, 'w', compression) as z:
            z.write(self.path('data.bin'), 'data.bin')
        return archive

    def test_deflate64_from_7zip(self):
        """7-Zip's Deflate64, from a few bytes to repeats from 32 to 64 KiB back and runs far
        longer than 258, extracted byte for byte and tested."""
        rnd = random.Random(9)
        near = bytes(rnd.getrandbits(8) for _ in range(50000))
        far = bytes(rnd.getrandbits(8) for _ in range(64000))
        cases = [('a few bytes', b'Deflate64, briefly. ' * 12),
                 ('text and noise', self.data),
                 ('repeats 50000 and 64000 back, long runs',
                  near + near + bytes(300000) + far + far + b'x' * 70000 + near)]
        for what, content in cases:
            with self.subTest(what):
                with open(self.path('data.bin'), 'wb') as f:
                    f.write(content)
                archive = self.seven_zip('d64-%d.zip' % len(content), '-mm=Deflate64', '-mx=9')
                with zipfile.ZipFile(archive) as z:
                    self.assertEqual(z.getinfo('data.bin').compress_type, 9)
                rc, text, out = self.extract(archive)
                self.assertEqual(rc, 0, text)
                with open(os.path.join(out, 'data.bin'), 'rb') as f:
                    self.assertTrue(f.read() == content, 'content differs')
                rc, text = run(CLI, 'test', archive)
                self.assertEqual(rc, 0, text)

    def test_ppmd_is_refused_by_name(self):
        self.assert_refused(self.seven_zip('ppmd.zip', '-mm=PPMd'),
                            'unsupported compression method 98 (PPMd)')

    def aes_archives(self):
        tools.need(self, 'bsdtar')
        out = [('7z AES-256', self.seven_zip('a256.zip', '-mem=AES256', '-p' + PASSWORD)),
               ('7z AES-128 deflated', self.seven_zip('a128.zip', '-mem=AES128', '-mm=Deflate',
                                                      '-p' + PASSWORD)),
               ('7z AES-256 bzip2', self.seven_zip('a256b.zip', '-mem=AES256', '-mm=BZip2',
                                                   '-p' + PASSWORD))]
        for strength in ('aes256', 'aes128'):
            archive = self.path('bsd-%s.zip' % strength)
            rc, text = run('bsdtar', '--format', 'zip', '--options', 'zip:encryption=' + strength,
                           '--passphrase', PASSWORD, '-cf', archive, 'data.bin', cwd=self.tmp)
            self.assertEqual(rc, 0, text)
            out.append(('bsdtar ' + strength, archive))
        return out

    def test_aes_entries_from_each_producer(self):
        for what, archive in self.aes_archives():
            with self.subTest(what):
                self.assert_extracts(archive, PASSWORD)

    def test_aes_wrong_or_missing_password(self):
        for what, archive in self.aes_archives():
            with self.subTest(what):
                self.assert_refused(archive, 'invalid password', 'wrong')
                rc, text, out = self.extract(archive)
                self.assertNotEqual(rc, 0, text)
                self.assertEqual(os.listdir(out), [])

    def test_aes_flipped_byte_fails_authentication(self):
        for what, archive in self.aes_archives():
            with self.subTest(what):
                with zipfile.ZipFile(archive) as z:
                    info = z.infolist()[0]
                with open(archive, 'rb') as f:
                    raw = bytearray(f.read())
                name_len = int.from_bytes(raw[info.header_offset + 26:info.header_offset + 28],
                                          'little')
                extra_len = int.from_bytes(raw[info.header_offset + 28:info.header_offset + 30],
                                           'little')
                data = info.header_offset + 30 + name_len + extra_len
                raw[data + info.compress_size // 2] ^= 0x20  # inside the encrypted data
                with open(archive, 'wb') as f:
                    f.write(raw)
                self.assert_refused(archive, 'authentication failed', PASSWORD)


class WrittenTest(unittest.TestCase):
    """What we write, read back by the peers."""
    # --method -> ZIP method, version needed, and the peers that read it (Python's zipfile has
    # no Zstandard or XZ; bsdtar 3.6 no Zstandard inside ZIP).
    METHODS = {'deflate': (8, 20, ('7z', 'python', 'bsdtar')),
               'store': (0, 10, ('7z', 'python', 'bsdtar')),
               'bzip2': (12, 46, ('7z', 'python', 'bsdtar')),
               'lzma': (14, 63, ('7z', 'python', 'bsdtar')),
               'xz': (95, 63, ('7z', 'bsdtar')),
               'zstd': (93, 63, ('7z',))}

    @classmethod
    def setUpClass(cls):
        cls.data = sample()

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix='zipkit-written-')
        with open(os.path.join(self.tmp, 'data.bin'), 'wb') as f:
            f.write(self.data)
        with open(os.path.join(self.tmp, 'tiny.txt'), 'wb') as f:
            f.write(b'short')  # below 20 bytes: AE-2, no CRC-32

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def add(self, name, *options):
        archive = os.path.join(self.tmp, name)
        rc, text = run(CLI, 'add', archive, 'data.bin', 'tiny.txt', *options, cwd=self.tmp)
        self.assertEqual(rc, 0, text)
        return archive

    def peer_reads(self, peer, archive, password=None):
        out = tempfile.mkdtemp(dir=self.tmp)
        if peer == '7z':
            tools.need(self, '7z')
            rc, text = run('7z', 'x', '-y', '-o' + out, *(['-p' + password] if password else []),
                           archive)
        elif peer == 'bsdtar':
            tools.need(self, 'bsdtar')
            rc, text = run('bsdtar', '-xf', archive, '-C', out,
                           *(['--passphrase', password] if password else []))
        else:
            with zipfile.ZipFile(archive) as z:
                z.extractall(out)
            rc, text = 0, ''
        self.assertEqual(rc, 0, '%s: %s' % (peer, text))
        with open(os.path.join(out, 'data.bin'), 'rb') as f:
            self.assertTrue(f.read() == self.data, '%s: content differs' % peer)
        with open(os.path.join(out, 'tiny.txt'), 'rb') as f:
            self.assertEqual(f.read(), b'short')

    def test_each_method_is_read_by_the_peers(self):
        for method, (number, version, peers) in self.METHODS.items():
            with self.subTest(method):
                archive = self.add(method + '.zip', '--method', method)
                with zipfile.ZipFile(archive) as z:
                    info = z.getinfo('data.bin')
                self.assertEqual(info.compress_type, number)
                self.assertEqual(info.extract_version, version)
                for peer in peers:
                    self.peer_reads(peer, archive)
                if method != 'store':
                    tools.need(self, '7z')
                    rc, text = run('7z', 't', archive)
                    self.assertEqual(rc, 0, text)

    def test_aes_is_read_by_the_peers(self):
        for encryption, method in (('aes256', 'deflate'), ('aes128', 'deflate'),
                                   ('aes256', 'bzip2'), ('aes256', 'store')):
            with self.subTest(encryption + ' ' + method):
                archive = self.add('%s-%s.zip' % (encryption, method), '--method', method,
                                   '--encrypt', encryption, '--password', PASSWORD)
                with zipfile.ZipFile(archive) as z:
                    info = z.getinfo('data.bin')
                self.assertEqual(info.compress_type, 99)
                self.assertEqual(info.flag_bits & 1, 1)
                self.assertEqual(info.extract_version, max(51, self.METHODS[method][1]))
                tools.need(self, '7z')
                rc, text = run('7z', 't', '-p' + PASSWORD, archive)
                self.assertEqual(rc, 0, text)
                rc, text = run('7z', 't', '-pwrong', archive)
                self.assertNotEqual(rc, 0, text)
                # bsdtar 3.6 fails on bzip2 inside AES, 7-Zip's own archives included.
                for peer in ('7z', 'bsdtar') if method != 'bzip2' else ('7z',):
                    self.peer_reads(peer, archive, PASSWORD)
                out = os.path.join(self.tmp, 'ours-' + encryption + method)
                rc, text = run(CLI, 'extract', archive, '-d', out, '--password', PASSWORD)
                self.assertEqual(rc, 0, text)
                with open(os.path.join(out, 'data.bin'), 'rb') as f:
                    self.assertTrue(f.read() == self.data)


def main():
    global CLI
    CLI, = tools.test_arguments('--cli')
    unittest.main(verbosity=2)


if __name__ == '__main__':
    main()
