#!/usr/bin/env python3
"""version_info.py PROGRAM VERSION NAME SUMMARY LICENSE

Reads PROGRAM's version resource with pefile, and fails unless it is the project's: VERSION in
both binary versions and both version strings, NAME as the product, internal and original file
name, SUMMARY as the description, and the copyright line of LICENSE.
"""

import sys

import facts

pefile = facts.import_or_skip("pefile", "python3-pefile")


def main(program, version, name, summary, license_file):
    with open(license_file, encoding="utf-8") as f:
        copyright_line = next(line.strip() for line in f if line.startswith("Copyright "))
    pe = pefile.PE(program)
    failures = facts.Failures(f"{program}'s version information is not")
    fixed = getattr(pe, "VS_FIXEDFILEINFO", None)
    if not fixed:
        sys.exit(f"{program} has no version information")
    numbers = [int(part) for part in version.split(".")] + [0]
    packed = ((numbers[0] << 16) | numbers[1], (numbers[2] << 16) | numbers[3])
    for field in ("FileVersion", "ProductVersion"):
        found = (getattr(fixed[0], field + "MS"), getattr(fixed[0], field + "LS"))
        failures.expect(found == packed, f"of the binary {field} {version}.0")
    strings = {}
    for info in pe.FileInfo[0]:
        for table in getattr(info, "StringTable", []):
            strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
    for key, value in (("FileVersion", f"{version}.0"), ("ProductVersion", f"{version}.0"),
                       ("ProductName", name), ("InternalName", name),
                       ("OriginalFilename", f"{name}.exe"), ("FileDescription", summary),
                       ("LegalCopyright", copyright_line)):
        failures.expect(strings.get(key) == value,
                        f"giving {key} as \"{value}\" (it gives {strings.get(key)!r})")
    failures.end()


if __name__ == "__main__":
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    main(*sys.argv[1:])
