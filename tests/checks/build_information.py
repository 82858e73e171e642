#!/usr/bin/env python3
"""build_information.py BUILDINFO EPOCH [ARCH...]

Checks the release's build-information file against this machine, which made it: it names this
Debian release, its point release and architecture and the SOURCE_DATE_EPOCH EPOCH; each
compiler it names leads here to the file it says, the Windows one is the win32 variant, and the
cross compiler of each row ARCH of platforms.txt whose tarball was made is among them; its one
linker is the lld of the LLVM that scripts/debian-releases gives for this release; every
package it names is installed here at exactly the version it gives; and it names each package
that makes the programs and packages (the compilers, linkers and C libraries of every build, the
packages of each row ARCH, CMake, Ninja, dpkg, fakeroot, gzip and tar), each once.
"""

import os
import re
import sys

import facts

RELEASE_READER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                              "debian-release")

# What makes the programs and the packages; a name may be a pattern (the versioned compilers).
MADE_WITH = ["cmake", "ninja-build", "g++", r"g\+\+-[0-9]+", "binutils", "libc6-dev",
             r"libstdc\+\+-[0-9]+-dev", "musl-tools", "musl-dev", r"lld-[0-9]+",
             "g++-mingw-w64-x86-64", "mingw-w64-x86-64-dev", "binutils-mingw-w64-x86-64",
             "dpkg", "dpkg-dev", "fakeroot", "gzip", "tar"]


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


def installed_instances(native):
    """{(name, architecture): version} of each package instance that dpkg has installed (not
    one merely configured once, or removed with its configuration kept)."""
    listing = facts.run_tool("dpkg-query", "-W", "-f",
                             "${Package}\t${Architecture}\t${Version}\t${db:Status-Abbrev}\n")
    installed = {}
    for line in listing.splitlines():
        name, architecture, version, status = line.split("\t")
        if status.startswith("ii"):
            installed[(name, architecture or native)] = version
    return installed


def main(buildinfo, epoch, arches):
    failures = facts.Failures(f"{buildinfo} is not")
    with open(buildinfo, encoding="utf-8") as f:
        fields = fields_of(f.read())
    release = facts.os_release()
    with open("/etc/debian_version", encoding="utf-8") as f:
        point_release = f.read().strip()
    failures.expect(fields.get("Build-Release", "") == f"{release['PRETTY_NAME']}, {point_release}",
                    f"naming this release and its point release, {release['PRETTY_NAME']}, "
                    f"{point_release} (it says {fields.get('Build-Release')!r})")
    native = facts.run_tool("dpkg", "--print-architecture").strip()
    failures.expect(fields.get("Build-Architecture") == native,
                    f"naming this architecture, {native}")
    failures.expect(f'SOURCE_DATE_EPOCH="{epoch}"' in fields.get("Environment", ""),
                    f"naming SOURCE_DATE_EPOCH {epoch}")

    # Each compiler named once, leading here to the file it names.
    compilers = list(filter(None, fields.get("Build-Compilers", "").split("\n")))
    twice = sorted({entry for entry in compilers if compilers.count(entry) > 1})
    failures.expect(not twice, f"naming each compiler once, but twice {twice}")
    for entry in compilers:
        found = re.fullmatch(r"(/\S+) \((/\S+)\)", entry)
        failures.expect(found and os.path.realpath(found.group(1)) == found.group(2),
                        f"naming each compiler as PATH (WHERE IT LEADS HERE), but {entry!r}")
    failures.expect(re.search(r"/x86_64-w64-mingw32-g\+\+-win32 ", fields.get("Build-Compilers", "")),
                    "naming the Windows compiler by its variant, x86_64-w64-mingw32-g++-win32")

    # The release's LLVM, by its lld, which links the static programs: once, leading here to the
    # file it names, of the version that this Debian release's line of scripts/debian-releases
    # gives; so a release built with another LLVM says so, and fails.
    llvm = facts.run_tool("bash", RELEASE_READER, "llvm").strip()
    linkers = list(filter(None, fields.get("Build-Linkers", "").split("\n")))
    failures.expect(len(linkers) == 1 and re.fullmatch(
        rf"(/\S+/ld\.lld-{re.escape(llvm)}) \((/\S+)\)", linkers[0]) and
        os.path.realpath(linkers[0].split()[0]) == linkers[0].split()[1][1:-1],
        f"naming the lld of LLVM {llvm}, this release's, as its one linker, PATH (WHERE IT LEADS "
        f"HERE), but {linkers}")

    # Each package once, by name and architecture (NAME:ARCH where that is not the native one),
    # against dpkg's own record of each instance installed.
    installed = installed_instances(native)
    named = {}
    for entry in filter(None, fields.get("Installed-Build-Depends", "").split("\n")):
        found = re.fullmatch(r"(\S+) \(= (\S+)\),?", entry)
        if not found:
            failures.add(f"naming each package as NAME (= VERSION), but {entry!r}")
            continue
        package, version = found.groups()
        failures.expect(package not in named, f"naming {package} once")
        named[package] = version
        name, _, architecture = package.partition(":")
        failures.expect(architecture != native,
                        f"naming {package} without its architecture, the native one")
        here = installed.get((name, architecture or native))
        if here is None and not architecture:
            here = installed.get((name, "all"))
        if here is None:
            failures.add(f"naming installed packages alone: {package} is not installed here")
        else:
            failures.expect(version == here,
                            f"naming {package} at the version installed, {here} (it says {version})")
    rows = {row["arch"]: row for row in facts.platforms.rows()}
    unknown = [arch for arch in arches if arch not in rows]
    if unknown:
        sys.exit(f"platforms.txt has no row {' '.join(unknown)}")
    platform_packages = [p for arch in arches for p in rows[arch]["packages"]]
    # And each cross compiler among the compilers: the rows' but the first, the native one's.
    native_row = facts.platforms.rows()[0]["arch"]
    for arch in arches:
        compiler = f"{rows[arch]['triplet']}-g++"
        failures.expect(arch == native_row or
                        re.search(rf"/{re.escape(compiler)} ", fields.get("Build-Compilers", "")),
                        f"naming {arch}'s compiler, {compiler}, among the compilers")
    for wanted in MADE_WITH + platform_packages:
        failures.expect(any(re.fullmatch(wanted if "[" in wanted else re.escape(wanted), name)
                            for name in named), f"naming {wanted}, which makes the release")
    failures.end()
    print(f"{os.path.basename(buildinfo)}: {len(named)} packages, each at its installed version")


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2], sys.argv[3:])
