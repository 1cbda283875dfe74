#!/usr/bin/env python3
"""What install.exe says about itself, read from its resources as Windows reads them: the
application manifest (administrator rights, the supported versions of Windows, Common Controls
6, dpi awareness), the version information and the icon, against the win32 build's settings
(ZIPKIT_INSTALLER_* in its CMakeCache.txt); the payload and the layout are still there.

    installer_resources.py --win32-build DIR
"""
import argparse
import os
import struct
import sys
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                "scripts"))
import tools  # noqa: E402

RT_ICON, RT_RCDATA, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 10, 14, 16, 24
SUPPORTED_OS = {  # Windows 7, 8, 8.1, 10 and 11
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}
ASM_V1, ASM_V3 = "urn:schemas-microsoft-com:asm.v1", "urn:schemas-microsoft-com:asm.v3"
COMPAT = "urn:schemas-microsoft-com:compatibility.v1"
SETTINGS_2005 = "http://schemas.microsoft.com/SMI/2005/WindowsSettings"


def resources(image):
    """{type: {name: {language: bytes}}} of a PE32+ image; names and types are numbers or
    strings."""
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    if image[pe:pe + 4] != b"PE\0\0":
        raise AssertionError("no PE signature")
    sections, optional_size = struct.unpack_from("<H12xH", image, pe + 6)
    optional = pe + 24
    if struct.unpack_from("<H", image, optional)[0] != 0x20B:
        raise AssertionError("not a PE32+ image")
    rsrc_rva, _ = struct.unpack_from("<II", image, optional + 112 + 2 * 8)
    table = []
    for i in range(sections):
        _, vsize, va, raw_size, raw = struct.unpack_from("<8sIIII", image,
                                                          optional + optional_size + 40 * i)
        table.append((va, max(vsize, raw_size), raw))

    def offset(rva):
        for va, size, raw in table:
            if va <= rva < va + size:
                return raw + rva - va
        raise AssertionError(f"RVA {rva:#x} outside every section")

    base = offset(rsrc_rva)

    def name(field):
        if not field & 0x80000000:
            return field
        at = base + (field & 0x7FFFFFFF)
        length = struct.unpack_from("<H", image, at)[0]
        return image[at + 2:at + 2 + 2 * length].decode("utf-16-le")

    def directory(at):
        named, ids = struct.unpack_from("<12xHH", image, base + at)
        for i in range(named + ids):
            field, target = struct.unpack_from("<II", image, base + at + 16 + 8 * i)
            yield name(field), target

    def data(at):
        rva, size = struct.unpack_from("<II", image, base + at)
        return image[offset(rva):offset(rva) + size]

    return {kind: {res: {lang: data(leaf) for lang, leaf in directory(langs & 0x7FFFFFFF)}
                   for res, langs in directory(names & 0x7FFFFFFF)}
            for kind, names in directory(0)}


def version_blocks(data, at=0):
    """One block of VS_VERSIONINFO: (key, value, children)."""
    length, value_length, kind = struct.unpack_from("<HHH", data, at)
    end = at + length
    key_end = at + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[at + 6:key_end].decode("utf-16-le")
    pos = (key_end + 2 + 3) & ~3
    if kind == 1:  # text, counted in characters with its terminator
        value = data[pos:pos + 2 * value_length].decode("utf-16-le").rstrip("\0")
        pos += 2 * value_length
    else:
        value = data[pos:pos + value_length]
        pos += value_length
    pos = (pos + 3) & ~3
    children = []
    while pos < end:
        child = version_blocks(data, pos)
        children.append(child[:3])
        pos = (pos + child[3] + 3) & ~3
    return key, value, children, length


def version_info(data):
    key, fixed, children, _ = version_blocks(data)
    if key != "VS_VERSION_INFO":
        raise AssertionError(f"version resource starts with {key!r}")
    signature, _, ms, ls = struct.unpack_from("<IIII", fixed)
    if signature != 0xFEEF04BD:
        raise AssertionError("no VS_FIXEDFILEINFO")
    strings = {}
    for child_key, _, tables in children:
        if child_key == "StringFileInfo":
            for _, _, values in tables:
                strings.update({k: v for k, v, _ in values})
    return (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF), strings


def cache_values(build):
    values = {}
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as f:
        for line in f:
            head, sep, value = line.rstrip("\n").partition("=")
            if sep and head.startswith("ZIPKIT_INSTALLER_"):
                values[head.split(":")[0]] = value
    return values


def check_program(path, cache):
    with open(path, "rb") as f:
        res = resources(f.read())
    failures = []

    def expect(condition, what):
        if not condition:
            failures.append(what)

    manifests = res.get(RT_MANIFEST, {})
    expect(list(manifests) == [1], f"one manifest, as resource 1 (found {list(manifests)})")
    if manifests.get(1):
        root = ET.fromstring(next(iter(manifests[1].values())))
        level = root.find(f".//{{{ASM_V3}}}requestedExecutionLevel")
        expect(level is not None and level.get("level") == "requireAdministrator",
               "requestedExecutionLevel requireAdministrator")
        oses = {e.get("Id") for e in root.iter(f"{{{COMPAT}}}supportedOS")}
        expect(oses == SUPPORTED_OS, f"supportedOS of Windows 7 to 11 (found {sorted(oses)})")
        controls = [e for e in root.iter(f"{{{ASM_V1}}}assemblyIdentity")
                    if e.get("name") == "Microsoft.Windows.Common-Controls"]
        expect(len(controls) == 1 and controls[0].get("version") == "6.0.0.0",
               "a dependency on Common Controls 6.0.0.0")
        aware = root.find(f".//{{{SETTINGS_2005}}}dpiAware")
        expect(aware is not None and aware.text.strip() == "true", "dpiAware true")
        description = root.find(f"{{{ASM_V1}}}description")
        expect(description is not None and
               description.text == cache["ZIPKIT_INSTALLER_DESCRIPTION"],
               "the manifest's description")

    versions = res.get(RT_VERSION, {})
    expect(len(versions) == 1, "one version resource")
    if versions:
        numbers, strings = version_info(next(iter(next(iter(versions.values())).values())))
        wanted = [int(n) for n in cache["ZIPKIT_INSTALLER_VERSION"].split(".")]
        wanted += [0] * (4 - len(wanted))
        expect(list(numbers) == wanted, f"file version {wanted} (found {numbers})")
        dotted = ".".join(map(str, wanted))
        for key, value in (("ProductName", cache["ZIPKIT_INSTALLER_PRODUCT"]),
                           ("CompanyName", cache["ZIPKIT_INSTALLER_COMPANY"]),
                           ("FileDescription", cache["ZIPKIT_INSTALLER_DESCRIPTION"]),
                           ("OriginalFilename", cache["ZIPKIT_INSTALLER_FILE_NAME"]),
                           ("FileVersion", dotted), ("ProductVersion", dotted)):
            expect(strings.get(key) == value, f"{key} {value!r} (found {strings.get(key)!r})")

    groups = res.get(RT_GROUP_ICON, {})
    if cache.get("ZIPKIT_INSTALLER_ICON"):
        expect(list(groups) == ["MAINICON"], f"the icon group MAINICON (found {list(groups)})")
        if groups:
            group = next(iter(groups["MAINICON"].values()))
            count = struct.unpack_from("<H", group, 4)[0]
            ids = [struct.unpack_from("<H", group, 6 + 14 * i + 12)[0] for i in range(count)]
            expect(count > 0 and all(i in res.get(RT_ICON, {}) for i in ids),
                   "every image of the icon group")
    else:
        expect(not groups, "no icon")
    expect("RESNAME" in res.get(RT_RCDATA, {}) and "INSTALLFORM" in res.get(RT_RCDATA, {}),
           "the payload and the window layout")
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--win32-build", required=True)
    args = parser.parse_args()
    listing = os.path.join(args.win32_build, "bootstrap", "e2e", "programs.txt")
    if not os.path.exists(listing):
        return tools.cannot_run(f"{listing} is missing: build the win32 preset first")
    with open(listing) as f:
        programs = dict(line.strip().split("=", 1) for line in f if "=" in line)
    cache = cache_values(args.win32_build)
    failed = 0
    for key in ("install", "demo", "notzip"):
        failures = check_program(programs[key], cache)
        for what in failures:
            print(f"{os.path.basename(programs[key])}: missing or wrong: {what}")
        if not failures:
            print(f"{os.path.basename(programs[key])}: manifest (requireAdministrator, Windows 7 "
                  f"to 11, Common Controls 6, dpi aware), version {cache['ZIPKIT_INSTALLER_VERSION']} "
                  f"of {cache['ZIPKIT_INSTALLER_PRODUCT']!r}, icon, payload and layout")
        failed += bool(failures)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
