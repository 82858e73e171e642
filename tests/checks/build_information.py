#!/usr/bin/env python3
"""build_information.py BUILDINFO EPOCH [arm64]

Checks the release's build-information file against this machine, which made it: it names this
Debian release and architecture and the SOURCE_DATE_EPOCH EPOCH; every package it names is
installed here at exactly the version it gives; and it names each package that makes the
programs and packages (the compilers, linkers and C libraries of every build, the 64-bit Arm
one's where arm64 is given, CMake, Ninja, dpkg, fakeroot, gzip and tar), each once.
"""

import os
import re
import subprocess
import sys

import facts

# What makes the programs and the packages; a name may be a pattern (the versioned compilers).
MADE_WITH = ["cmake", "ninja-build", "g++", r"g\+\+-[0-9]+", "binutils", "libc6-dev",
             r"libstdc\+\+-[0-9]+-dev", "musl-tools", "musl-dev", "lld-19",
             "g++-mingw-w64-x86-64", "mingw-w64-x86-64-dev", "binutils-mingw-w64-x86-64",
             "dpkg", "dpkg-dev", "fakeroot", "gzip", "tar"]
MADE_WITH_ARM64 = ["g++-aarch64-linux-gnu", "binutils-aarch64-linux-gnu", "musl-dev:arm64"]


def fields_of(text):
    """{field: value}, a value's continuation lines joined by \\n, stripped."""
    fields = {}
    name = None
    for line in text.splitlines():
        if line.startswith(" ") and name:
            fields[name] += "\n" + line.strip()
        else:
            name, _, value = line.partition(":")
            fields[name] = value.strip()
    return fields


def main(buildinfo, epoch, arm64):
    failures = facts.Failures(f"{buildinfo} is not")
    with open(buildinfo, encoding="utf-8") as f:
        fields = fields_of(f.read())
    release = facts.os_release()
    failures.expect(fields.get("Build-Release", "").startswith(release["PRETTY_NAME"] + ","),
                    f"naming this release, {release['PRETTY_NAME']} "
                    f"(it says {fields.get('Build-Release')!r})")
    native = facts.run_tool("dpkg", "--print-architecture").strip()
    failures.expect(fields.get("Build-Architecture") == native,
                    f"naming this architecture, {native}")
    failures.expect(f'SOURCE_DATE_EPOCH="{epoch}"' in fields.get("Environment", ""),
                    f"naming SOURCE_DATE_EPOCH {epoch}")

    named = {}
    for entry in filter(None, fields.get("Installed-Build-Depends", "").split("\n")):
        found = re.fullmatch(r"(\S+) \(= (\S+)\),?", entry)
        if not found:
            failures.add(f"naming each package as NAME (= VERSION), but {entry!r}")
            continue
        failures.expect(found.group(1) not in named, f"naming {found.group(1)} once")
        named[found.group(1)] = found.group(2)
    versions = subprocess.run(["dpkg-query", "-W", "-f", "${Version}\\n", *named],
                              capture_output=True, env=facts.tool_environment(), check=False)
    installed = versions.stdout.decode().splitlines()
    if versions.returncode != 0 or len(installed) != len(named):
        failures.add("naming installed packages alone: "
                     f"{versions.stderr.decode(errors='replace').strip()}")
    else:
        for (package, version), here in zip(named.items(), installed):
            failures.expect(version == here,
                            f"naming {package} at the version installed, {here} (it says {version})")
    for wanted in MADE_WITH + (MADE_WITH_ARM64 if arm64 else []):
        failures.expect(any(re.fullmatch(wanted if "[" in wanted else re.escape(wanted), name)
                            for name in named), f"naming {wanted}, which makes the release")
    failures.end()
    print(f"{os.path.basename(buildinfo)}: {len(named)} packages, each at its installed version")


if __name__ == "__main__":
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2], sys.argv[3:] == ["arm64"])
