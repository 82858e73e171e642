#!/usr/bin/env python3
"""shipped.py PACKAGE...

Fails unless root owns every member of every PACKAGE (a .deb, .tar.gz or .zip), as uid and gid
0, and every program in it (a member under bin/) is stripped: no symbol table, nor an ELF
program's .comment.
"""

import io
import struct
import subprocess
import sys
import tarfile
import zipfile

import facts

facts.import_or_skip("elftools", "python3-pyelftools")
pefile = facts.import_or_skip("pefile", "python3-pefile")
from elftools.elf.elffile import ELFFile  # noqa: E402


def zip_owner(info):
    """A zip member's owner, from its Unix UID/GID extra field (0x7875), or None."""
    extra = info.extra
    while len(extra) >= 4:
        kind, size = struct.unpack_from("<HH", extra)
        if kind == 0x7875:
            field = extra[4:4 + size]
            uid_size = field[1]
            uid = int.from_bytes(field[2:2 + uid_size], "little")
            gid_size = field[2 + uid_size]
            gid = int.from_bytes(field[3 + uid_size:3 + uid_size + gid_size], "little")
            return uid, gid
        extra = extra[4 + size:]
    return None


def members(package):
    """Each member's name, owner (uid, gid) and, for a file, its bytes."""
    if package.endswith(".zip"):
        with zipfile.ZipFile(package) as z:
            return [(i.filename, zip_owner(i), None if i.is_dir() else z.read(i))
                    for i in z.infolist()]
    if package.endswith(".deb"):
        data = subprocess.run(["dpkg-deb", "--fsys-tarfile", package], capture_output=True,
                              check=True).stdout
        archive = tarfile.open(fileobj=io.BytesIO(data))
    else:
        archive = tarfile.open(package)
    with archive:
        return [(m.name, (m.uid, m.gid), archive.extractfile(m).read() if m.isfile() else None)
                for m in archive.getmembers()]


def symbols_kept(program):
    """What of its symbols a program keeps: the sections or the table's size."""
    if program.startswith(b"\x7fELF"):
        names = [s.name for s in ELFFile(io.BytesIO(program)).iter_sections()]
        return [name for name in (".symtab", ".comment") if name in names]
    pe = pefile.PE(data=program, fast_load=True)
    count = pe.FILE_HEADER.NumberOfSymbols
    return [f"{count} COFF symbols"] if count or pe.FILE_HEADER.PointerToSymbolTable else []


def main(packages):
    failures = facts.Failures("The packages are not")
    for package in packages:
        owners = set()
        for name, owner, data in members(package):
            owners.add(owner)
            if data is not None and "/bin/" in f"/{name}":
                kept = symbols_kept(data)
                failures.expect(not kept, f"stripped: {package}'s {name} keeps {kept}")
        failures.expect(owners == {(0, 0)},
                        f"owned by root alone: {package}'s members are owned by {owners}")
    failures.end()


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    main(sys.argv[1:])
