#!/usr/bin/env python3
"""build_information_instances.py SOURCE_DIR WORK_DIR

The build-information file on a machine whose dpkg holds packages of several architectures: a
package installed for the native architecture and two foreign ones, at three versions, listed by
dpkg in an order of its own; another whose foreign instance was removed with its configuration
kept; and one so removed that a dependency walk reaches it before the alternative installed.
scripts/build-information is run against such a dpkg database (DPKG_ADMINDIR, made in
WORK_DIR), and build_information.py must accept what it writes: each instance named once, with
its architecture where that is not the native one, at its own version, and no package that is
not installed. Then build_information.py must reject, in the fact's words, the same file with
one fault each: a foreign instance at another instance's version, an instance that is not
installed, the native architecture spelt out, another point release, architecture or epoch, a
compiler that leads elsewhere, a linker of another LLVM than the release's or named twice, a
maker left out, a package twice, and one without its version.
A package that is needed only before another is unpacked (Pre-Depends) is named too.
"""

import os
import subprocess
import sys

import facts


# The packages that build_information.py requires, at versions of no real release.
MADE_WITH = ["cmake", "ninja-build", "g++", "g++-99", "binutils", "libc6-dev",
             "libstdc++-99-dev", "musl-tools", "musl-dev", "lld-99", "g++-mingw-w64-x86-64",
             "mingw-w64-x86-64-dev", "binutils-mingw-w64-x86-64", "dpkg", "dpkg-dev",
             "fakeroot", "gzip", "tar"]


def paragraph(name, architecture, version, status="install ok installed", depends="",
              pre_depends=""):
    lines = [f"Package: {name}", f"Status: {status}", "Maintainer: nobody <nobody@example.invalid>",
             f"Architecture: {architecture}", "Multi-Arch: same", f"Version: {version}",
             "Description: a stand-in"]
    if depends:
        lines.append(f"Depends: {depends}")
    if pre_depends:
        lines.append(f"Pre-Depends: {pre_depends}")
    return "\n".join(lines) + "\n"


def database(admindir, native, foreign):
    """A dpkg database in admindir: MADE_WITH natively, musl for three architectures (its
    foreign instances listed first, in no sorted order), and libc6 with an i386-like instance
    removed but for its configuration."""
    os.makedirs(os.path.join(admindir, "updates"), exist_ok=True)
    os.makedirs(os.path.join(admindir, "info"), exist_ok=True)
    entries = [
        paragraph("musl", foreign[1], "1.2.3-3"),
        paragraph("musl-dev", foreign[1], "1.2.3-3", depends="musl (= 1.2.3-3)"),
        paragraph("musl", native, "1.2.3-1"),
        paragraph("musl", foreign[0], "1.2.3-2"),
        paragraph("musl-dev", foreign[0], "1.2.3-2", depends="musl (= 1.2.3-2)"),
        paragraph("libc6", foreign[0], "2.99-2", status="deinstall ok config-files"),
        paragraph("libc6", native, "2.99-1"),
    ]
    for name in MADE_WITH:
        # binutils reaches a package removed but for its configuration, whose alternative is
        # installed.
        depends = {"musl-dev": "musl (= 1.2.3-1)", "g++": "g++-99", "g++-99": "libc6",
                   "binutils": "libgone1 | libstill1"}
        # dpkg needs what it unpacks with before it is unpacked itself.
        pre_depends = {"dpkg": "libunpacking1"}
        entries.append(paragraph(name, native, "9.9-1", depends=depends.get(name, ""),
                                 pre_depends=pre_depends.get(name, "")))
    entries.append(paragraph("libunpacking1", native, "4.2-1"))
    entries.append(paragraph("libgone1", native, "3.0-1", status="deinstall ok config-files"))
    entries.append(paragraph("libstill1", native, "3.1-1"))
    with open(os.path.join(admindir, "status"), "w", encoding="utf-8") as f:
        f.write("\n".join(entries))
    with open(os.path.join(admindir, "arch"), "w", encoding="utf-8") as f:
        f.write("\n".join([native, *foreign]) + "\n")


def main(source_dir, work):
    native = facts.run_tool("dpkg", "--print-architecture").strip()
    # Two foreign architectures, rows of platforms.txt, whichever the native one is; not the
    # second row, whose toolchain is left out below.
    foreign = [row["arch"] for row in facts.platforms.rows(checked=False)[2:]
               if row["arch"] != native][:2]
    admindir = os.path.join(work, "dpkg")
    subprocess.run(["rm", "-rf", "--", work], check=True)
    database(admindir, native, foreign)
    environment = facts.tool_environment(DPKG_ADMINDIR=admindir, SOURCE_DATE_EPOCH="1")
    writer = os.path.join(source_dir, "scripts", "build-information")
    roots = [*MADE_WITH, f"musl-dev:{foreign[0]}", f"musl-dev:{foreign[1]}"]
    # The compiler of two trees, as the native one builds the Debian package's program and the
    # static one's.
    compiler = "/usr/bin/x86_64-w64-mingw32-g++-win32"
    # The release's LLVM's lld, which two trees linked with.
    llvm = facts.run_tool("bash", os.path.join(source_dir, "scripts", "debian-release"),
                          "llvm").strip()
    linker = f"/usr/bin/ld.lld-{llvm}"
    written = subprocess.run([sys.executable, "-B", writer, "--compiler", compiler, "--compiler",
                              compiler, "--linker", linker, "--linker", linker, "console-banner",
                              "9.9.9", *roots],
                             capture_output=True, env=environment, check=False)
    if written.returncode != 0:
        sys.exit(f"scripts/build-information failed ({written.returncode}) on a dpkg of several "
                 f"architectures:\n{written.stderr.decode(errors='replace')}")
    text = written.stdout.decode()
    check = os.path.join(os.path.dirname(os.path.abspath(__file__)), "build_information.py")
    failures = facts.Failures("On a dpkg that holds packages of several architectures:")
    for instance, version in ((f"musl:{foreign[0]}", "1.2.3-2"), (f"musl:{foreign[1]}", "1.2.3-3"),
                              ("musl", "1.2.3-1")):
        failures.expect(f" {instance} (= {version})" in
                        [line.rstrip(",") for line in text.splitlines()],
                        f"the build-information file names {instance} (= {version})")
    failures.expect(" libunpacking1 (= 4.2-1)" in [line.rstrip(",") for line in text.splitlines()],
                    "the build-information file names libunpacking1, which dpkg pre-depends on")
    failures.expect("libgone1" not in text and " libstill1 (= 3.1-1)" in
                    [line.rstrip(",") for line in text.splitlines()],
                    "the build-information file names libstill1, installed, for binutils' "
                    "dependency, and not libgone1 before it, which is not installed")
    failures.expect(text.count(f" {compiler} (") == 1,
                    f"the build-information file names {compiler}, which built two trees, once")
    failures.expect(f"libc6:{foreign[0]}" not in text,
                    f"the build-information file names no libc6:{foreign[0]}, which is not "
                    "installed")

    def verdict(name, content, arches=()):
        path = os.path.join(work, f"{name}.buildinfo")
        with open(path, "w", encoding="utf-8") as f:
            f.write(content)
        done = subprocess.run([sys.executable, "-B", check, path, "1", *arches],
                              capture_output=True, env=environment, check=False)
        return done.returncode, " ".join((done.stdout + done.stderr).decode(errors="replace")
                                         .split())

    status, said = verdict("written", text)
    failures.expect(status == 0, f"build_information.py accepts what the writer wrote (it said: "
                                 f"{said})")
    with open("/etc/debian_version", encoding="utf-8") as f:
        point_release = f.read().strip()
    compiler_line = next((line for line in text.splitlines()
                          if line.startswith(f" {compiler} (")), f" {compiler} (")
    faults = [
        ("another version", f" musl:{foreign[0]} (= 1.2.3-2)", f" musl:{foreign[0]} (= 1.2.3-1)",
         f"naming musl:{foreign[0]} at the version installed, 1.2.3-2"),
        ("not installed", " musl (= 1.2.3-1)", f" libc6:{foreign[0]} (= 2.99-2),\n musl (= 1.2.3-1)",
         f"libc6:{foreign[0]} is not installed here"),
        ("native spelt out", " musl (= 1.2.3-1)", f" musl:{native} (= 1.2.3-1)",
         f"naming musl:{native} without its architecture, the native one"),
        ("another point release", f", {point_release}\nBuild-Architecture",
         ", 0.0\nBuild-Architecture", "naming this release and its point release"),
        ("another architecture", f"Build-Architecture: {native}\n",
         f"Build-Architecture: {foreign[0]}\n", f"naming this architecture, {native}"),
        ("another epoch", 'SOURCE_DATE_EPOCH="1"', 'SOURCE_DATE_EPOCH="2"',
         "naming SOURCE_DATE_EPOCH 1"),
        ("a compiler that leads elsewhere", " /usr/bin/x86_64-w64-mingw32-g++-win32 (",
         " /usr/bin/x86_64-w64-mingw32-g++-win32 (/usr/bin/elsewhere) (",
         "naming each compiler as PATH (WHERE IT LEADS HERE)"),
        ("a compiler twice", f"{compiler_line}\n", f"{compiler_line}\n{compiler_line}\n",
         "naming each compiler once"),
        ("another LLVM's linker", f"Build-Linkers:\n {linker} ({os.path.realpath(linker)})\n",
         f"Build-Linkers:\n /usr/bin/ld.lld-{int(llvm) - 1} (/usr/bin/ld.lld-{int(llvm) - 1})\n",
         f"naming the lld of LLVM {llvm}, this release's, as its one linker"),
        ("a linker twice", f"Build-Linkers:\n {linker} ({os.path.realpath(linker)})\n",
         f"Build-Linkers:\n {linker} ({os.path.realpath(linker)})\n"
         f" {linker} ({os.path.realpath(linker)})\n",
         f"naming the lld of LLVM {llvm}, this release's, as its one linker"),
        ("a maker left out", " cmake (= 9.9-1),\n", "", "naming cmake, which makes the release"),
        ("a package twice", " cmake (= 9.9-1),\n", " cmake (= 9.9-1),\n cmake (= 9.9-1),\n",
         "naming cmake once"),
        ("a package without its version", " cmake (= 9.9-1),\n", " cmake,\n",
         "naming each package as NAME (= VERSION)"),
    ]
    for name, good, bad, words in faults:
        if good not in text:
            failures.add(f"the fault {name!r} changes something ({good!r} is not in the file)")
            continue
        status, said = verdict(name, text.replace(good, bad, 1))
        failures.expect(status == 1 and words in said and "Traceback" not in said,
                        f"build_information.py rejects a file with {name}, saying {words!r} "
                        f"(status {status}: {said})")
    # A cross-built row's tarball said to be made, though neither its packages nor its compiler
    # are named.
    row = facts.platforms.rows()[1]
    status, said = verdict("a row's toolchain left out", text, [row["arch"]])
    for words in (f"naming {row['packages'][0]}, which makes the release",
                  f"naming {row['arch']}'s compiler, {row['triplet']}-g++, among the compilers"):
        failures.expect(status == 1 and words in said and "Traceback" not in said,
                        f"build_information.py rejects a file for {row['arch']}'s tarball without "
                        f"its toolchain, saying {words!r} (status {status}: {said})")
    failures.end()
    print(f"Written and checked by name and architecture: musl for {native}, {foreign[0]} and "
          f"{foreign[1]}; each of {len(faults)} faults rejected")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
