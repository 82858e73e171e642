#!/usr/bin/env python3
"""platforms_slips.py SOURCE_DIR WORK_DIR CMAKE

platforms.txt with one slip each, which its reader (scripts/platforms.py) must refuse at once,
naming the table's line and the slip in its words, and never with a traceback, each made in armhf's
row put on one line (which must read as the row folded over several does): a column missing or one
more, a line that goes on no row, an arch, a preset or a processor twice, a line of blanks, a qemu
program or core that this machine's qemu-user lacks, Debian releases that are none, a linker that
is none, an ELF machine, class or byte order that is none, a relocation without its number. The
first slip is tried by the writer (write --check) too, and by configuring a tree of a copy of the
source, which must stop before it configures anything else, naming the line.
"""

import os
import shutil
import subprocess
import sys

import facts


def unfolded(lines, armhf):
    """The table's lines with armhf's row, which starts at index ARMHF and goes on over the lines
    below it that begin with a blank, on one line."""
    end = armhf + 1
    while end < len(lines) and lines[end][:1] in (" ", "\t") and lines[end].strip():
        end += 1
    return lines[:armhf] + [" ".join(" ".join(lines[armhf:end]).split())] + lines[end:]


def slips(lines, armhf):
    """(name, the table's lines with the slip, the line it is on, the words that must be said),
    of LINES, whose armhf row, at index ARMHF, is on one line."""
    row = lines[armhf]
    cells = row.split()
    number = armhf + 1
    replaced = lambda old, new: (lines[:armhf] + [row.replace(old, new, 1)]  # noqa: E731
                                 + lines[armhf + 1:])
    other = row.replace("armhf", "armhf2").replace("static-armhf", "static-armhf2")
    # The row without its last column, the words of runs-on, which only the count of its columns
    # can find missing: a column missing before it is taken from its words.
    columns = facts.platforms.column_names(lines)
    wordless = " ".join(row.split(maxsplit=len(columns) - 1)[:-1])
    # A core named again, below the last line (the table ends with a line feed).
    twice = next(line for line in lines if line.startswith("core ")).split()
    twice = f"core {twice[1]} {twice[2].split(',')[0]}"
    return [
        ("a row without its words", lines[:armhf] + [wordless] + lines[armhf + 1:], number,
         f"{len(columns) - 1} columns, where the table has {len(columns)}"),
        ("a column missing", replaced(f" {cells[8]} ", " "), number, ""),
        ("a column more", replaced(f" {cells[8]} ", f" {cells[8]} {cells[8]} "), number, ""),
        ("an arch twice", lines[:armhf + 1] + [row.replace("static-armhf", "static-twice")
                                               .replace("armv7l", "armv7twice")]
         + lines[armhf + 1:], number + 1, f"the arch armhf again, which line {number} has"),
        ("a preset twice", lines[:armhf + 1] + [row.replace("armhf ", "twice ", 1)
                                                .replace("armv7l", "armv7twice")]
         + lines[armhf + 1:], number + 1, f"the preset static-armhf again, which line {number} has"),
        ("a processor twice", lines[:armhf + 1] + [other.replace("armv7l", "aarch64")]
         + lines[armhf + 1:], number + 1, "the processor aarch64 again, which line"),
        ("a line of blanks", lines[:armhf] + ["   "] + lines[armhf:], number,
         "a line of blanks, where a row or a comment must be"),
        ("an unknown qemu program", replaced(" qemu-arm ", " qemu-arn "), number,
         "the qemu-user program qemu-arn, which qemu-user lacks"),
        ("an unknown core", replaced("cortex-r5f", "cortex-r9000"), number,
         "the core cortex-r9000, which qemu-arm lacks"),
        ("an unknown Debian release", replaced(" 12- ", " 99- "), number,
         "the Debian releases 99-, not FIRST- or FIRST-LAST of the releases known here"),
        ("Debian releases backwards", replaced(" 12- ", " 13-12 "), number,
         "the Debian releases 13-12, not FIRST- or FIRST-LAST"),
        ("an unknown linker", replaced(" lld ", " gold "), number,
         "the linker gold, not lld or bfd"),
        ("an unknown ELF machine", replaced(" EM_ARM ", " EM_PPC46 "), number,
         "the ELF machine EM_PPC46, which pyelftools does not know"),
        ("an unknown class", replaced(" 32 ", " 33 "), number, "the class 33, not 32 or 64"),
        ("an unknown byte order", replaced(" lsb ", " mid "), number,
         "the byte order mid, not lsb or msb"),
        ("a relocation without its number", replaced("R_ARM_JUMP_SLOT=22", "R_ARM_JUMP_SLOT"),
         number, "the relocation R_ARM_JUMP_SLOT, not R_NAME=NUMBER"),
        ("a core named twice", lines[:-1] + [twice] + lines[-1:], len(lines),
         "a line of a core, not \"core NAME PART...\" of a name not named before"),
        ("a row going on below a comment", lines[:armhf + 1] + ["# a comment", "         words"]
         + lines[armhf + 1:], number + 2, "a line that begins with a blank, where no row goes on"),
        ("an unknown -fno-plt", replaced(f" {cells[14]} ", " maybe "),
         number, "the -fno-plt maybe, not yes, always, no or FIRST-"),
    ]


def refused(failures, name, said, status, number, words, by):
    said = " ".join(said.decode(errors="replace").split())  # CMake folds its messages' lines
    where = f"platforms.txt:{number}: "
    failures.expect(status != 0 and where in said and words in said and "Traceback" not in said,
                    f"{by} refuses the table with {name}, saying \"{where}{words}\" (status "
                    f"{status}: {said.strip()[-600:]})")


def main(source, work, cmake):
    if shutil.which("qemu-arm") is None:
        facts.skip_for_lack_of("qemu-arm, by which the table's cores are known (Debian: "
                               "qemu-user)")
    facts.import_or_skip("elftools", "python3-pyelftools")
    subprocess.run(["rm", "-rf", "--", work], check=True)
    os.makedirs(work)
    reader = os.path.join(source, "scripts", "platforms.py")
    with open(os.path.join(source, "platforms.txt"), encoding="utf-8") as f:
        lines = f.read().split("\n")
    armhf = next(i for i, line in enumerate(lines) if line.startswith("armhf "))
    lines = unfolded(lines, armhf)
    failures = facts.Failures("The table of platforms, with one slip:")
    # armhf's row on one line is the same row as folded over several lines: the slips below are
    # made on that line.
    one_line = os.path.join(work, "one-line.txt")
    with open(one_line, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))
    def cells(table):
        return [{column: value for column, value in row.items() if column != "line"}
                for row in facts.platforms.rows(table, checked=False)]
    failures.expect(cells(one_line) == cells(os.path.join(source, "platforms.txt")),
                    "armhf's row, on one line, reads as it does folded over several")
    tried = slips(lines, armhf)
    for name, slipped, number, words in tried:
        table = os.path.join(work, name.replace(" ", "-"), "platforms.txt")
        os.makedirs(os.path.dirname(table))
        with open(table, "w", encoding="utf-8") as f:
            f.write("\n".join(slipped))
        done = subprocess.run([sys.executable, "-B", reader, "check", table], capture_output=True,
                              check=False)
        refused(failures, name, done.stdout + done.stderr, done.returncode, number, words,
                "scripts/platforms.py check")

    # The first slip, by the writer and by a tree's configure.
    name, slipped, number, words = tried[0]
    copy = os.path.join(work, "source")
    os.makedirs(copy)
    with subprocess.Popen(["tar", "-C", source, "--exclude=./build", "--exclude=./.git", "-cf",
                           "-", "."], stdout=subprocess.PIPE) as packed:
        subprocess.run(["tar", "-C", copy, "-xf", "-"], stdin=packed.stdout, check=True)
    with open(os.path.join(copy, "platforms.txt"), "w", encoding="utf-8") as f:
        f.write("\n".join(slipped))
    done = subprocess.run([sys.executable, "-B", os.path.join(copy, "scripts", "platforms.py"),
                           "write", "--check"], capture_output=True, check=False)
    refused(failures, name, done.stdout + done.stderr, done.returncode, number, words,
            "scripts/platforms.py write")
    done = subprocess.run([cmake, "--preset", "static-armhf"], cwd=copy, capture_output=True,
                          check=False, env=facts.tool_environment())
    refused(failures, name, done.stdout + done.stderr, done.returncode, number, words,
            "configuring the static-armhf tree")
    failures.expect(not os.path.exists(os.path.join(copy, "build", "static-armhf",
                                                    "build.ninja")),
                    "a tree whose table has a slip is not configured")

    # Another python3 first on PATH, without Debian's modules (a virtual environment's, say):
    # the reader run as a program, and the scripts' reading of the table, take Debian's all the
    # same, and refuse an unknown ELF machine, which only pyelftools knows of.
    name, slipped, number, words = next(t for t in tried if t[0] == "an unknown ELF machine")
    with open(os.path.join(copy, "platforms.txt"), "w", encoding="utf-8") as f:
        f.write("\n".join(slipped))
    bare = os.path.join(work, "bare-python")
    os.makedirs(bare)
    with open(os.path.join(bare, "python3"), "w", encoding="utf-8") as f:
        f.write('#!/bin/sh\nexec /usr/bin/python3 -S "$@"\n')
    os.chmod(os.path.join(bare, "python3"), 0o755)
    beside = dict(os.environ, PATH=f"{bare}:{os.environ['PATH']}")
    for by, command in (("scripts/platforms.py, run as a program,",
                         [os.path.join(copy, "scripts", "platforms.py"), "write", "--check"]),
                        ("the scripts' reader, platforms_py,",
                         ["bash", "-c",
                          ". scripts/packages.sh && platforms_py check platforms.txt"])):
        done = subprocess.run(command, cwd=copy, env=beside, capture_output=True, check=False)
        refused(failures, name, done.stdout + done.stderr, done.returncode, number, words,
                f"{by} beside a python3 without Debian's modules first on PATH,")

    # A row whose cross compiler is not installed here (one that this Debian release carries no
    # musl for, as a rule): its preset's configure names the row and its packages, not CMake's
    # CXX, which every preset refuses.
    missing = [row for row in facts.platforms.rows(checked=False)[1:]
               if shutil.which(f"{row['triplet']}-g++") is None]
    with open(os.path.join(copy, "platforms.txt"), "w", encoding="utf-8") as f:
        f.write("\n".join(lines))
    if missing:
        row = missing[0]
        done = subprocess.run([cmake, "--preset", row["preset"], "-B",
                               os.path.join(work, "without-compiler")], cwd=copy,
                              capture_output=True, check=False, env=facts.tool_environment())
        said = " ".join((done.stdout + done.stderr).decode(errors="replace").split())
        words = (f"The {row['arch']} row of platforms.txt builds with {row['triplet']}-g++, "
                 f"which is not installed here: its Debian packages are "
                 f"{' '.join(row['packages'])}")
        failures.expect(done.returncode != 0 and words in said,
                        f"configuring the {row['preset']} tree without its compiler names the "
                        f"row, saying \"{words}\" (status {done.returncode}: {said[-600:]})")
    failures.end()
    subprocess.run(["rm", "-rf", "--", work], check=True)
    print(f"platforms.txt refused, naming the line, with each of {len(tried)} slips")


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(*sys.argv[1:])
