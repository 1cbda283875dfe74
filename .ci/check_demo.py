#!/usr/bin/env python3
"""Checks the report of scripts/demo: the reseller file of Setup-DEMO.exe, every file of the
payload in the system root's temp folder with its size, Setup.exe started from there, the window
and exit code 0.

    check_demo.py DEMO_LOG PAYLOAD_ZIP
"""
import re
import sys
import zipfile


def main(log_path, payload):
    with open(log_path, encoding="utf-8", errors="replace") as f:
        log = f.read()
    failures = []

    def expect(pattern, what):
        if not re.search(pattern, log, re.M | re.I):
            failures.append(what)

    expect(r"^Reseller file C:\\windows\\m_reseller\.bin: b'DEMO\\r\\n' \(6 bytes\)$",
           "the reseller file holding DEMO CR LF")
    with zipfile.ZipFile(payload) as zf:
        entries = [i for i in zf.infolist() if not i.is_dir()]
    for info in entries:
        name = re.escape(info.filename.rsplit("/", 1)[-1])
        expect(rf"^  C:\\windows\\temp\\{name} +{info.file_size} bytes ",
               f"the payload file {info.filename} ({info.file_size} bytes) in C:\\windows\\temp")
    expect(r"^  C:\\windows\\temp\\setup\.exe  \(command line: ",
           "Setup.exe started from C:\\windows\\temp")
    expect(r"^  C:\\windows\\temp\\setup-ran\.txt +\d+ bytes ", "Setup.exe ran (its setup-ran.txt)")
    expect(r"^Window 'Install': \d+x\d+ at ", "the install window and its screenshot")
    expect(r"^Setup-DEMO\.exe ended after [\d.]+ s with exit code 0$", "exit code 0")
    if not entries:
        failures.append("a payload with files")
    for what in failures:
        print(f"check_demo: the demo did not report {what}")
    if failures:
        return 1
    print(f"check_demo: the demo reported the reseller file, all {len(entries)} payload files, "
          "Setup.exe ran, its window and exit code 0")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:]))
