#!/usr/bin/env python3
"""shipped.py [--epoch SECONDS] PACKAGE...

Fails unless root owns every member of every PACKAGE (a .deb, .tar.gz or .zip), as uid and gid
0, and every program in it (a member under bin/) is stripped: no symbol table, nor an ELF
program's .comment. --epoch: and every time stamp in it is SECONDS since 1970 (UTC): each tar
member's, each ar member's of a .deb and of the archives inside it, each zip member's (to the
two seconds a zip keeps), and a gzip header's, where it gives one.
"""

import calendar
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


def gzip_time(data):
    """A gzip stream's header time (0: none given), or None for data that is not gzip."""
    return struct.unpack_from("<I", data, 4)[0] if data[:2] == b"\x1f\x8b" else None


def tar_times(data):
    return [(member.name, member.mtime)
            for member in tarfile.open(fileobj=io.BytesIO(data)).getmembers()]


def time_stamps(package):
    """Every time stamp in package, as (where, seconds since 1970)."""
    with open(package, "rb") as f:
        data = f.read()
    if package.endswith(".zip"):
        return [(i.filename, calendar.timegm(i.date_time + (0, 0, 0)))
                for i in zipfile.ZipFile(io.BytesIO(data)).infolist()]
    if package.endswith(".deb"):
        stamps, offset = [], 8  # after "!<arch>\n": 60-byte headers, each before its member
        while offset + 60 <= len(data):
            name = data[offset:offset + 16].decode().strip().rstrip("/")
            size = int(data[offset + 48:offset + 58])
            stamps.append((name, int(data[offset + 16:offset + 28])))
            body = data[offset + 60:offset + 60 + size]
            if name.startswith(("control.tar", "data.tar")):
                stamps += [(f"{name}'s gzip header", gzip_time(body))] if gzip_time(body) else []
                stamps += [(f"{name}'s {member}", t) for member, t in tar_times(body)]
            offset += 60 + size + size % 2
        return stamps
    stamps = [("the gzip header", gzip_time(data))] if gzip_time(data) else []
    return stamps + tar_times(data)


def symbols_kept(program):
    """What of its symbols a program keeps: the sections or the table's size."""
    if program.startswith(b"\x7fELF"):
        names = [s.name for s in ELFFile(io.BytesIO(program)).iter_sections()]
        return [name for name in (".symtab", ".comment") if name in names]
    pe = pefile.PE(data=program, fast_load=True)
    count = pe.FILE_HEADER.NumberOfSymbols
    return [f"{count} COFF symbols"] if count or pe.FILE_HEADER.PointerToSymbolTable else []


def main(packages, epoch):
    failures = facts.Failures("The packages are not")
    for package in packages:
        if epoch is not None:
            # A zip keeps even seconds, rounded down.
            wanted = epoch - epoch % 2 if package.endswith(".zip") else epoch
            others = sorted({(where, t) for where, t in time_stamps(package) if t != wanted})
            failures.expect(not others, f"stamped with the commit's time alone: {package} has "
                            f"{others[:5]} where {wanted} was due")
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
    arguments = sys.argv[1:]
    given_epoch = None
    if arguments[:1] == ["--epoch"] and len(arguments) > 1:
        given_epoch = int(arguments[1])
        arguments = arguments[2:]
    if not arguments:
        sys.exit(__doc__)
    main(arguments, given_epoch)
