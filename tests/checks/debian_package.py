#!/usr/bin/env python3
"""debian_package.py --cpack C --build-dir B --work-dir W --name N --version V --summary S
                     --expected E --lintian L --hardening-check H [--packed FILE]
                     [--architecture A [-- EMULATOR...]]

Makes the Debian package from B with CPack in W, which must be N_V_A.deb, A this machine's
architecture as dpkg gives it (or, for a cross build's package, the A given, its program run
by EMULATOR), under umask 077 as on a hardened system
(lintian finds a folder that is not 0755), then checks it as a user and a distribution would:
its control fields, Installed-Size as dpkg-gencontrol gives it for the package's files, and its
files (dpkg-deb), the program unpacked into an empty root writing exactly the banner of E,
stripped of its symbols and .comment (pyelftools), Debian's hardening-check finding it hardened
as the release's line of scripts/debian-releases says, and lintian --pedantic finding no error,
no warning and no pedantic finding. --packed: FILE, a package made elsewhere, is checked in its
place.
"""

import argparse
import io
import os
import re
import shutil
import subprocess
import tarfile

import facts

facts.import_or_skip("elftools", "python3-pyelftools")
from elftools.elf.elffile import ELFFile  # noqa: E402

# What hardening-check finds on the Debian release it runs on: PIE, the
# checked functions, RELRO and immediate binding; and missing what that release's row of
# scripts/debian-releases says (its column hardening), each by its line.
HARDENING = ["Position Independent Executable: yes", "Fortify Source functions: yes",
             "Read-only relocations: yes", "Immediate binding: yes"]
MISSING = {"stack": "Stack protected: no", "cfi": "Control flow integrity: no",
           "branch": "Branch Protection: no"}
RELEASE_READER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                              "debian-release")


def control_fields(text):
    """The control file's fields: {name: value}, a value's continuation lines joined by \\n."""
    fields = {}
    name = None
    for line in text.splitlines():
        if line.startswith(" ") and name:
            fields[name] += "\n" + line
        elif ":" in line:
            name, value = line.split(":", 1)
            fields[name] = value.strip()
    return fields


def gencontrol_installed_size(package, work):
    """The Installed-Size that dpkg-gencontrol gives the files of package, unpacked in work."""
    tree, source = os.path.join(work, "tree"), os.path.join(work, "source")
    os.makedirs(os.path.join(source, "debian"))
    subprocess.run(["dpkg-deb", "--extract", package, tree], check=True)
    with open(os.path.join(source, "debian", "control"), "w", encoding="utf-8") as f:
        f.write("Source: console-banner\nMaintainer: A <a@example.invalid>\n\n"
                "Package: console-banner\nArchitecture: any\nDescription: a\n b\n")
    with open(os.path.join(source, "debian", "changelog"), "w", encoding="utf-8") as f:
        f.write("console-banner (1-1) unstable; urgency=medium\n\n  * a\n\n"
                " -- A <a@example.invalid>  Thu, 01 Jan 2026 00:00:00 +0000\n")
    generated = facts.run_tool("dpkg-gencontrol", "-O", f"-P{tree}", cwd=source)
    return control_fields(generated).get("Installed-Size")


def main(options):
    work = options.work_dir
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    architecture = options.architecture or facts.run_tool("dpkg", "--print-architecture").strip()
    package_name = f"{options.name}_{options.version}_{architecture}.deb"
    package = options.packed or facts.pack(options.cpack, options.build_dir, "DEB", work,
                                           package_name)
    failures = facts.Failures(f"{package_name} is not")

    fields = control_fields(facts.run_tool("dpkg-deb", "--field", package))
    for name, wanted in (("Package", options.name), ("Version", options.version),
                         ("Architecture", architecture), ("Section", "utils"),
                         ("Priority", "optional")):
        failures.expect(fields.get(name) == wanted, f"with the control field {name}: {wanted} "
                        f"(it has {fields.get(name)!r})")
    failures.expect(re.fullmatch(r"libc6 \(>= [0-9.]+\)", fields.get("Depends", "")),
                    f"depending on libc6 alone, computed (it has {fields.get('Depends')!r})")
    description = fields.get("Description", "").split("\n")
    failures.expect(description[0] == options.summary and len(description) > 1,
                    f"described as \"{options.summary}\", and at more length")

    # Every file, and nothing outside them but the folders that lead to them.
    data = subprocess.run(["dpkg-deb", "--fsys-tarfile", package], capture_output=True,
                          check=True).stdout
    with tarfile.open(fileobj=io.BytesIO(data)) as members:
        listed = members.getmembers()
    files = sorted(m.name.removeprefix("./") for m in listed if not m.isdir())
    # As dpkg-gencontrol counts it, asked of the package's files unpacked; not the staging
    # folders' sizes, which are their file system's.
    size = gencontrol_installed_size(package, os.path.join(work, "gencontrol"))
    failures.expect(fields.get("Installed-Size") == str(size),
                    f"of the Installed-Size that dpkg-gencontrol gives, {size} "
                    f"(it has {fields.get('Installed-Size')!r})")
    wanted = sorted([f"usr/bin/{options.name}", f"usr/share/doc/{options.name}/changelog.gz",
                     f"usr/share/doc/{options.name}/copyright",
                     f"usr/share/man/man1/{options.name}.1.gz"])
    failures.expect(files == wanted, f"holding {wanted} alone, but {files}")

    root = os.path.join(work, "root")
    subprocess.run(["dpkg-deb", "--extract", package, root], check=True)
    program = os.path.join(root, "usr", "bin", options.name)
    failure = facts.banner_failure([*options.emulator, program],
                                   facts.banner_bytes(options.expected))
    failures.expect(not failure, f"holding a program that writes the banner: it {failure}")
    with open(program, "rb") as f:
        elf = f.read(4) == b"\x7fELF"
        f.seek(0)
        sections = [section.name for section in ELFFile(f).iter_sections()] if elf else []
    failures.expect(elf, f"holding an ELF program in usr/bin/{options.name}")
    for section in (".symtab", ".comment"):
        failures.expect(section not in sections,
                        f"holding a program stripped as Debian strips it (it has {section})")

    # It exits 1 for what it reports missing: its words say what it found.
    hardening = subprocess.run([options.hardening_check, program], capture_output=True,
                               env=facts.tool_environment(), check=False).stdout.decode()
    found = [line.strip() for line in hardening.splitlines()]
    missing = facts.run_tool("bash", RELEASE_READER, "hardening").strip().split(",")
    unknown = [name for name in missing if name not in MISSING]
    failures.expect(not unknown, f"checked against a row of scripts/debian-releases whose "
                    f"hardening names only {', '.join(MISSING)}, not {unknown}")
    # hardening-check knows the checked functions by their names alone (__printf_chk), not by
    # those that a C library gives them where it has more than one long double (ppc64el's
    # __printf_chkieee128); of such a program it says "unknown, no protectable libc functions
    # used", and the program's own imports show them.
    with open(program, "rb") as f:
        imports = [symbol.name for symbol in ELFFile(f).get_section_by_name(".dynsym")
                   .iter_symbols() if symbol.name and symbol["st_shndx"] == "SHN_UNDEF"] \
            if elf else []
    renamed = [name for name in imports if re.fullmatch(r"__[a-z0-9_]+_chk[a-z0-9]+", name)]
    if renamed and "Fortify Source functions: unknown, no protectable libc functions used" in found:
        found.append(f"Fortify Source functions: yes, as the program imports {renamed}")
    for fact in HARDENING + [MISSING[name] for name in missing if name in MISSING]:
        failures.expect(any(line.startswith(fact) for line in found),
                        f"found by hardening-check as the release's line of scripts/debian-releases says "
                        f"({fact}):\n{hardening}")

    # Errors, warnings and pedantic findings fail the check; the rest is shown for the record. lintian unpacks into
    # TMPDIR, and fails where that holds a space or a letter that is not ASCII: it takes /tmp.
    environment = facts.tool_environment()
    environment.pop("TMPDIR", None)
    lint = subprocess.run([options.lintian, "--pedantic", "--fail-on", "error,warning,pedantic",
                           "--info", package],
                          capture_output=True, env=environment, check=False)
    findings = (lint.stdout + lint.stderr).decode(errors="replace")
    print(f"lintian:\n{findings}")
    failures.expect(lint.returncode == 0,
                    f"free of lintian errors, warnings and pedantic findings (status "
                    f"{lint.returncode})")
    failures.end()
    shutil.rmtree(work)


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__)
    for option in ("cpack", "build-dir", "work-dir", "name", "version", "summary", "expected",
                   "lintian", "hardening-check"):
        parser.add_argument(f"--{option}", required=True)
    parser.add_argument("--packed")
    parser.add_argument("--architecture")
    parser.add_argument("emulator", nargs="*")
    main(parser.parse_args())
