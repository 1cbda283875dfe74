#!/usr/bin/env python3
"""The ZIPKIT_INSTALLER_* settings as a vendor may write them (quotes, "&", "<", a short
version) reach install.exe's resource script and manifest intact: the manifest stays well-formed
XML (Windows refuses to start a program whose manifest is not) and the resource script's strings
read back as given; versions that do not fit are refused at configure time."""
import os
import re
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
ASM_V1 = "urn:schemas-microsoft-com:asm.v1"


def configure(build, **settings):
    args = [f"-DZIPKIT_INSTALLER_{k.upper()}={v}" for k, v in settings.items()]
    return subprocess.run(["cmake", "-S", os.path.join(HERE, "identity"), "-B", build, *args],
                          capture_output=True, text=True)


def rc_strings(path):
    """VALUE "Key", "text" lines of a resource script, with "" read back as "."""
    with open(path, encoding="utf-8") as f:
        return {k: v.replace('""', '"')
                for k, v in re.findall(r'VALUE "(\w+)", "((?:[^"]|"")*)"\s*$', f.read(), re.M)}


class InstallerIdentity(unittest.TestCase):
    def test_settings_reach_the_resources_intact(self):
        table = [
            # product, company, description, version, file name, expected version
            ("Zipkit Demo", "Zipkit Demo Vendor", "Zipkit Demo Setup", "1.0.0.0", "install.exe",
             "1.0.0.0"),
            ('Example "Office" & <Co>', "Example Ltd.", 'Example "Office" Setup & more', "2.1",
             "Setup.exe", "2.1.0.0"),
            ("Grüße AG", "O'Neil & Sons <EU>", "Größe > 1 & < 2", "65535.0.7", "Setup-ÄÖ.exe",
             "65535.0.7.0"),
        ]
        for product, company, description, version, file_name, dotted in table:
            with self.subTest(product), tempfile.TemporaryDirectory() as build:
                done = configure(build, product=product, company=company,
                                 description=description, version=version,
                                 file_name=file_name, icon="")
                self.assertEqual(done.returncode, 0, done.stderr)
                with open(os.path.join(build, "install.manifest"), "rb") as f:
                    root = ET.fromstring(f.read())
                self.assertEqual(root.find(f"{{{ASM_V1}}}description").text, description)
                identity = root.find(f"{{{ASM_V1}}}assemblyIdentity")
                self.assertEqual(identity.get("version"), dotted)
                self.assertRegex(identity.get("name"), r"^[A-Za-z0-9]+(\.[A-Za-z0-9]+)*$")
                strings = rc_strings(os.path.join(build, "install.rc"))
                self.assertEqual(strings, {
                    "CompanyName": company, "FileDescription": description,
                    "FileVersion": dotted, "InternalName": file_name[:-4],
                    "OriginalFilename": file_name, "ProductName": product,
                    "ProductVersion": dotted})
                with open(os.path.join(build, "install.rc"), encoding="utf-8") as f:
                    rc = f.read()
                self.assertIn(f"FILEVERSION {dotted.replace('.', ',')}\n", rc)
                self.assertNotIn("ICON", rc.replace("// no icon", ""))

    def test_versions_that_do_not_fit_are_refused(self):
        for version in ("", "1.2.3.4.5", "65536", "1..2", "v1.0", "1.0-beta"):
            with self.subTest(version), tempfile.TemporaryDirectory() as build:
                done = configure(build, version=version)
                self.assertNotEqual(done.returncode, 0, done.stdout)
                self.assertIn("ZIPKIT_INSTALLER_VERSION", done.stderr)

    def test_an_icon_that_does_not_exist_is_refused(self):
        with tempfile.TemporaryDirectory() as build:
            done = configure(build, icon=os.path.join(build, "missing.ico"))
            self.assertNotEqual(done.returncode, 0)
            self.assertIn("ZIPKIT_INSTALLER_ICON", done.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
