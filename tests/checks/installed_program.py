#!/usr/bin/env python3
"""installed_program.py --cmake CMAKE --cpack CPACK --from install|package --build-dir B
                        --work-dir W --generator G
                        --archive A --files F... --program P --expected E --line-end lf|crlf
                        [--empty-root] [--pe-facts] [--packed FILE] -- [EMULATOR...]

Lays the program out as a user receives it, runs it from there and compares its output with the
banner, byte for byte.
  --from install  cmake --install B --strip into a fresh prefix
  --from package  cpack in B with generator G, then A (the file name it must produce) unpacked;
                  or, with --packed, FILE, an archive made elsewhere, taken for A
Both are made under umask 077, as on a hardened system, and every folder of the tree must still
be 0755, P 0755 and every other file 0644 (an archive's members as it holds them). F are the
files the tree must hold, and no others; P is the program's among them; EMULATOR runs it, for a
cross build; E is the banner with LF line ends, which --line-end crlf turns into CR LF. The
README a user unpacks links only what the archive holds beside it. --empty-root (a static
program): the program also runs alone in an empty root, entered with chroot, as root or in a
user namespace of its own; where no root can be entered the check is skipped, and on CI it
fails instead. --pe-facts (a Windows program): pe_facts.py checks the program as it lies there.
"""

import argparse
import os
import re
import shutil
import stat
import subprocess
import sys
import tarfile
import zipfile

import facts

HERE = os.path.dirname(os.path.abspath(__file__))


def lay_out(options, work):
    """The tree the user receives, and each member's mode there: {path: (is folder, mode)}."""
    # As a user installs or packs by hand, with no SOURCE_DATE_EPOCH.
    environment = {k: v for k, v in os.environ.items() if k != "SOURCE_DATE_EPOCH"}
    if options.source == "install":
        tree = os.path.join(work, "prefix")
        subprocess.run([options.cmake, "--install", options.build_dir, "--prefix", tree, "--strip"],
                       stdout=subprocess.DEVNULL, env=environment, check=True,
                       preexec_fn=facts.under_umask_077)
        modes = {}
        for folder, folders, files in os.walk(tree):
            for name in [""] + folders + files if folder == tree else folders + files:
                path = os.path.join(folder, name)
                relative = os.path.relpath(path, tree) if name else ""
                modes[relative] = (os.path.isdir(path), stat.S_IMODE(os.lstat(path).st_mode))
        return tree, modes
    archive = options.packed or facts.pack(options.cpack, options.build_dir, options.generator,
                                           work, options.archive, environment)
    top = re.sub(r"\.(tar\.gz|zip)$", "", options.archive)
    unpacked = os.path.join(work, "unpacked")
    members = {}
    if options.archive.endswith(".zip"):
        with zipfile.ZipFile(archive) as z:
            z.extractall(unpacked)
            for info in z.infolist():
                mode = (info.external_attr >> 16) & 0o7777
                members[info.filename.rstrip("/")] = (info.is_dir(), mode)
    else:
        with tarfile.open(archive) as t:
            # The data filter, where this Python has it (3.12, and 3.11 from 3.11.4), refuses
            # members that would land outside the folder; the modes checked are the archive's.
            if hasattr(tarfile, "data_filter"):
                t.extractall(unpacked, filter="data")
            else:
                t.extractall(unpacked)
            for member in t.getmembers():
                members[member.name.rstrip("/")] = (member.isdir(), member.mode & 0o7777)
    tree = os.path.join(unpacked, top)
    modes = {}
    for name, (folder, mode) in members.items():
        relative = os.path.relpath(name, top)
        if relative.startswith(".."):
            sys.exit(f"{options.archive} holds {name}, outside its folder {top}")
        modes["" if relative == "." else relative] = (folder, mode)
        # Unpacking applies the caller's umask, or (zip) no mode at all: the archive's own.
        os.chmod(os.path.join(unpacked, name), mode)
    return tree, modes


def main(options):
    work = options.work_dir
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    tree, modes = lay_out(options, work)
    failures = facts.Failures(f"The tree ({options.source}) is not")

    wrong = []
    for name, (folder, mode) in sorted(modes.items()):
        wanted = 0o755 if folder or name == options.program else 0o644
        if mode != wanted:
            wrong.append(f"\"{name}\" is {mode:o}, not {wanted:o}")
    failures.expect(not wrong, "readable by everyone, made under umask 077: " + "; ".join(wrong))

    found = sorted(os.path.relpath(os.path.join(folder, name), tree)
                   for folder, _, files in os.walk(tree) for name in files)
    failures.expect(found == sorted(options.files),
                    f"holding {sorted(options.files)} alone, but {found}")

    readme = os.path.join(tree, "README.md")
    if os.path.exists(readme):
        with open(readme, encoding="utf-8") as f:
            links = re.findall(r"\]\(([^)#]+)", f.read())
        for link in links:
            if not re.match(r"[a-z]+:", link):
                failures.expect(os.path.exists(os.path.join(tree, link)),
                                f"holding {link}, which its README.md links")

    expected = facts.banner_bytes(options.expected, options.line_end)
    program = os.path.join(tree, options.program)
    failure = facts.banner_failure(options.run_with + [program], expected)
    failures.expect(not failure, f"holding a program that writes the banner: it {failure}")

    # A Windows program as shipped: what pe_facts.py checks of it, stripped.
    if options.pe_facts:
        checked = subprocess.run([sys.executable, "-B", os.path.join(HERE, "pe_facts.py"), program,
                                  "--stripped"], check=False)
        failures.expect(checked.returncode == 0, "holding a program as shipped programs are")

    if options.empty_root:
        root = os.path.join(work, "root")
        os.makedirs(root)
        shutil.copy(program, root)
        # Debian keeps chroot in /usr/sbin, which a user's PATH lacks.
        chroot = shutil.which("chroot", path=os.environ.get("PATH", "") + ":/usr/sbin:/sbin")
        enter = [chroot] if os.geteuid() == 0 else ["unshare", "--map-root-user", chroot]
        # Whether a root can be entered here at all: the machine's own, with its own true. Why
        # not, as a user reads it: in the C locale.
        why = "chroot was not found"
        if chroot:
            probe = subprocess.run(enter + ["/", "true"], capture_output=True,
                                   env=facts.tool_environment(), check=False)
            why = None if probe.returncode == 0 else probe.stderr.decode(errors="replace")
        if why is not None:
            failures.end()
            facts.skip_for_lack_of(f"a root that can be entered with {' '.join(map(str, enter))}"
                                   f": {why.strip()}")
        failure = facts.banner_failure(enter + [root, "/" + os.path.basename(program)],
                                       expected)
        failures.expect(not failure, f"holding a program that runs alone in an empty root: it "
                        f"{failure}")
    failures.end()
    shutil.rmtree(work)


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--from", dest="source", choices=["install", "package"], required=True)
    for option in ("cmake", "cpack", "build-dir", "work-dir", "generator", "archive", "program",
                   "expected"):
        parser.add_argument(f"--{option}", required=True)
    parser.add_argument("--files", nargs="+", required=True)
    parser.add_argument("--line-end", choices=["lf", "crlf"], default="lf")
    parser.add_argument("--empty-root", action="store_true")
    parser.add_argument("--pe-facts", action="store_true")
    parser.add_argument("--packed")
    parser.add_argument("run_with", nargs="*")
    main(parser.parse_args())
