#!/usr/bin/env python3
"""known_bad.py [--status N] [--fixture OUT FROM PATTERN REPLACEMENT]...
                [--fixture-every OUT FROM PATTERN REPLACEMENT] [--archive OUT UID PROGRAM] [--pack OUT CPACK BUILD_DIR GENERATOR]
                [--repack OUT FROM NAME MODE] [--member OUT FROM NAME FILE]
                [--gzip-time OUT FROM SECONDS] [--deb-field OUT FROM FIELD VALUE]
                [--deb-file OUT FROM PATH FILE]
                [--zip OUT UID SECONDS PROGRAM] [--bytes OUT FROM OFFSET HEX] WORDS -- CHECK...

A known-bad input and the check that must reject it: passes only where CHECK ends as a check
ends on a fact that does not hold, with status N (1 unless told; 77 is a skip), its output
naming WORDS (the fact the input breaks), and no Python traceback, since a crash is no verdict.
Where the check skips for lack of what it needs, so does this, but on CI (CI set, and not to
false or 0), where it fails.
Before CHECK runs, the inputs are made:
  --fixture  OUT, a copy of FROM with the first match of the regular expression PATTERN made
             REPLACEMENT; a pattern that no longer matches fails here, rather than leave a
             fixture that breaks nothing.
  --fixture-every  the same, with every match made REPLACEMENT.
  --archive  OUT, a gzipped tar holding PROGRAM in bin/ of a folder: PROGRAM owned by UID, the
             folders by root.
  --pack     OUT, the archive that CPACK makes of BUILD_DIR with GENERATOR under umask 077.
  --repack   OUT, a copy of the gzipped tar FROM whose member NAME (its path, without the top
             folder) has the octal MODE.
  --member   OUT, a copy of the gzipped tar FROM whose member NAME (as for --repack) holds
             FILE's bytes, a member added where it has none.
  --gzip-time  OUT, a copy of the gzip file FROM whose header gives the time SECONDS.
  --deb-field  OUT, the Debian package FROM made again (dpkg-deb) with its control field FIELD
             VALUE.
  --deb-file OUT, the Debian package FROM made again with the file PATH (relative to the root)
             holding FILE's bytes, added where it has none; a file of usr/bin/ executable.
  --zip      OUT, a zip holding PROGRAM in bin/ of a folder, owned by UID (its Unix owner
             field) and stamped SECONDS, the folders root's and stamped 0.
  --bytes    OUT, a copy of FROM whose bytes from OFFSET on are HEX's (a field of its header,
             say); bytes that already are HEX's fail here, as for --fixture.
"""

import gzip
import io
import os
import re
import shutil
import struct
import subprocess
import sys
import tarfile
import time
import zipfile

import facts
from facts import SKIPPED


def make_fixture(out, source, pattern, replacement, every=False):
    with open(source, encoding="utf-8") as f:
        text = f.read()
    changed, count = re.subn(pattern, lambda _: replacement.replace("\\n", "\n"), text,
                             count=0 if every else 1)
    if count == 0:
        sys.exit(f"{source} holds nothing that matches {pattern!r}: the fixture {out} would be "
                 f"no different")
    os.makedirs(os.path.dirname(out) or ".", exist_ok=True)
    with open(out, "w", encoding="utf-8") as f:
        f.write(changed)


def make_archive(out, uid, program):
    os.makedirs(os.path.dirname(out) or ".", exist_ok=True)
    with open(program, "rb") as f:
        data = f.read()
    # The gzip header's time too is 0, as every other time stamp here.
    with gzip.GzipFile(out, "wb", mtime=0) as packed, \
            tarfile.open(fileobj=packed, mode="w") as archive:
        for name, owner, content in (("console-banner", 0, None), ("console-banner/bin", 0, None),
                                     (f"console-banner/bin/{os.path.basename(program)}",
                                      int(uid), data)):
            member = tarfile.TarInfo(name)
            member.mode, member.uid, member.gid, member.mtime = 0o755, owner, owner, 0
            if content is None:
                member.type = tarfile.DIRTYPE
                archive.addfile(member)
            else:
                member.size = len(content)
                archive.addfile(member, io.BytesIO(content))


def pack(out, cpack, build_dir, generator):
    work = os.path.dirname(out)
    made = facts.pack(cpack, build_dir, generator, work, os.path.basename(out))
    if made != out:
        sys.exit(f"cpack made {made}, not {out}")


def repack(out, source, name, mode):
    with tarfile.open(source) as original, gzip.GzipFile(out, "wb", mtime=0) as packed, \
            tarfile.open(fileobj=packed, mode="w") as copy:
        changed = False
        for member in original.getmembers():
            if member.name.rstrip("/").split("/", 1)[1:] == [name]:
                member.mode = int(mode, 8)
                changed = True
            copy.addfile(member, original.extractfile(member) if member.isfile() else None)
    if not changed:
        sys.exit(f"{source} holds no member {name}: the fixture {out} would be no different")


def member(out, source, name, content_file):
    with open(content_file, "rb") as f:
        content = f.read()
    with tarfile.open(source) as original, gzip.GzipFile(out, "wb", mtime=0) as packed, \
            tarfile.open(fileobj=packed, mode="w") as copy:
        top = None
        for entry in original.getmembers():
            top = top or entry.name.rstrip("/").split("/", 1)[0]
            data = original.extractfile(entry).read() if entry.isfile() else None
            if entry.name.rstrip("/").split("/", 1)[1:] == [name]:
                data, name = content, None
                entry.size = len(data)
            copy.addfile(entry, io.BytesIO(data) if data is not None else None)
        if name is not None:
            added = tarfile.TarInfo(f"{top}/{name}")
            added.mode, added.size = 0o644, len(content)
            copy.addfile(added, io.BytesIO(content))


def remade_deb(out, source, change):
    """source unpacked by dpkg-deb, change(folder) applied, and packed again as out."""
    folder = out + ".tree"
    subprocess.run(["rm", "-rf", "--", folder], check=True)
    subprocess.run(["dpkg-deb", "--raw-extract", source, folder], check=True)
    change(folder)
    subprocess.run(["dpkg-deb", "--root-owner-group", "--build", folder, out], check=True,
                   stdout=subprocess.DEVNULL)


def deb_field(out, source, field, value):
    def change(folder):
        control = os.path.join(folder, "DEBIAN", "control")
        with open(control, encoding="utf-8") as f:
            text = f.read()
        changed, count = re.subn(rf"(?m)^{re.escape(field)}: .*$", f"{field}: {value}", text)
        if count != 1:
            sys.exit(f"{source} has no one control field {field}")
        with open(control, "w", encoding="utf-8") as f:
            f.write(changed)
    remade_deb(out, source, change)


def deb_file(out, source, path, content_file):
    def change(folder):
        target = os.path.join(folder, path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(content_file, target)
        os.chmod(target, 0o755 if path.startswith("usr/bin/") else 0o644)
    remade_deb(out, source, change)


def gzip_time(out, source, seconds):
    with open(source, "rb") as f:
        data = bytearray(f.read())
    if data[:2] != b"\x1f\x8b":
        sys.exit(f"{source} is no gzip file: the fixture {out} would be no different")
    data[4:8] = int(seconds).to_bytes(4, "little")
    with open(out, "wb") as f:
        f.write(data)


def replace_bytes(out, source, offset, hex_bytes):
    with open(source, "rb") as f:
        data = bytearray(f.read())
    start, new = int(offset), bytes.fromhex(hex_bytes)
    if data[start:start + len(new)] == new:
        sys.exit(f"{source} holds {hex_bytes} at {offset} already: the fixture {out} would be no "
                 "different")
    data[start:start + len(new)] = new
    os.makedirs(os.path.dirname(out) or ".", exist_ok=True)
    with open(out, "wb") as f:
        f.write(data)


def make_zip(out, uid, seconds, program):
    os.makedirs(os.path.dirname(out) or ".", exist_ok=True)
    with open(program, "rb") as f:
        data = f.read()

    def owned(name, owner, stamp, is_folder):
        info = zipfile.ZipInfo(name, time.gmtime(max(stamp, 315532800))[:6])
        info.external_attr = ((0o40755 if is_folder else 0o100755) << 16) | (0x10 * is_folder)
        # The Unix owner field (0x7875): version 1, then the uid's and the gid's size and bytes.
        info.extra = struct.pack("<HHBBIBI", 0x7875, 11, 1, 4, owner, 4, owner)
        return info

    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(owned("console-banner/", 0, 315532800, True), b"")
        z.writestr(owned("console-banner/bin/", 0, 315532800, True), b"")
        z.writestr(owned(f"console-banner/bin/{os.path.basename(program)}", int(uid),
                         int(seconds), False), data)


def main(arguments):
    status = 1
    while arguments and arguments[0].startswith("--"):
        option = arguments.pop(0)
        if option == "--status":
            status = int(arguments.pop(0))
        elif option == "--fixture":
            make_fixture(*[arguments.pop(0) for _ in range(4)])
        elif option == "--fixture-every":
            make_fixture(*[arguments.pop(0) for _ in range(4)], every=True)
        elif option == "--archive":
            make_archive(*[arguments.pop(0) for _ in range(3)])
        elif option == "--pack":
            pack(*[arguments.pop(0) for _ in range(4)])
        elif option == "--repack":
            repack(*[arguments.pop(0) for _ in range(4)])
        elif option == "--member":
            member(*[arguments.pop(0) for _ in range(4)])
        elif option == "--deb-field":
            deb_field(*[arguments.pop(0) for _ in range(4)])
        elif option == "--deb-file":
            deb_file(*[arguments.pop(0) for _ in range(4)])
        elif option == "--gzip-time":
            gzip_time(*[arguments.pop(0) for _ in range(3)])
        elif option == "--zip":
            make_zip(*[arguments.pop(0) for _ in range(4)])
        elif option == "--bytes":
            replace_bytes(*[arguments.pop(0) for _ in range(4)])
        else:
            sys.exit(f"unknown option {option}\n{__doc__}")
    if len(arguments) < 3 or arguments[1] != "--":
        sys.exit(__doc__)
    words, check = arguments[0], arguments[2:]
    done = subprocess.run(check, capture_output=True, stdin=subprocess.DEVNULL, check=False)
    said = (done.stdout + done.stderr).decode(errors="replace")
    # A check that lacks what it needs skips, and its row does the same; but on CI, where every
    # check runs, a skip is no verdict, and the row fails.
    problems = []
    if done.returncode == SKIPPED and status != SKIPPED:
        if not facts.on_ci():
            print(said, end="")
            sys.exit(SKIPPED)
        problems.append("skipped, which on CI no check may")
    elif done.returncode != status:
        problems.append(f"ended with status {done.returncode}, not {status}")
    if words not in " ".join(said.split()):
        problems.append(f"did not say \"{words}\"")
    # Python starts a line so when it crashes; what the check quotes of another's, it indents.
    if any(line.startswith("Traceback (most recent call last)") for line in said.splitlines()):
        problems.append("crashed")
    if problems:
        quoted = "".join(f"    {line}\n" for line in said.splitlines())
        sys.exit(f"The check, given its known-bad input, {' and '.join(problems)}:\n"
                 f"  {' '.join(check)}\nIt said:\n{quoted}")
    print("Accepted, as it must be" if status == 0 else
          f"Rejected, as it must be, saying \"{words}\"")


if __name__ == "__main__":
    main(sys.argv[1:])
