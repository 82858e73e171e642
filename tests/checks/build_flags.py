#!/usr/bin/env python3
"""build_flags.py COMMANDS SOURCE STATIC OPTIMISED [FORTIFY] [--caller-flags FLAGS]

Reads how SOURCE was compiled from COMMANDS (compile_commands.json), and fails unless the flags
that leave no trace in this program's machine code are there: the stack protector, and in an
optimised build on glibc (STATIC off), _FORTIFY_SOURCE at level FORTIFY (2 unless given) and at
no other level. The words are read as the compiler reads them: "-Wp,-D_FORTIFY_SOURCE=3" and
"-D _FORTIFY_SOURCE=3" define as "-D_FORTIFY_SOURCE=3" does, a later word wins over an earlier
one ("-fno-stack-protector" after "-fstack-protector-strong"), and an undefinition drops the
definitions before it.

FLAGS, given on a tree configured without a preset, are the caller's own compile flags
(CMAKE_CXX_FLAGS and its build type's), which such a tree takes as they are: where they choose a
level of _FORTIFY_SOURCE, that level is the one expected; where the level they choose is below
the program's own, the check cannot hold and skips, saying so (status 77).
"""

import json
import os
import shlex
import sys

import facts

FORTIFY = "_FORTIFY_SOURCE"
# The level that the program's own flags choose (cmake/ProgramFlags.cmake).
PROGRAM_FORTIFY = "2"
STACK_PROTECTORS = ("-fstack-protector", "-fstack-protector-strong", "-fstack-protector-all",
                    "-fstack-protector-explicit", "-fno-stack-protector")


def compile_words(commands, source):
    """The words of the command that compiled source."""
    with open(commands, encoding="utf-8") as f:
        entries = json.load(f)
    for entry in entries:
        if os.path.realpath(os.path.join(entry["directory"], entry["file"])) == \
                os.path.realpath(source):
            return entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    sys.exit(f"{commands} says nothing of {source}")


def as_read(words):
    """The words as the compiler takes them: each -Wp, option's parts as words of their own, and
    -D NAME and -U NAME joined."""
    read = []
    words = iter(words)
    for word in words:
        parts = word.split(",")[1:] if word.startswith("-Wp,") else [word]
        for part in parts:
            if part in ("-D", "-U"):
                part += next(words, "")
            read.append(part)
    return read


def stack_protector(words):
    """The stack protector that the last of its words chooses, or None."""
    chosen = [word for word in as_read(words) if word in STACK_PROTECTORS]
    return chosen[-1] if chosen else None


def fortify_levels(words):
    """The levels of _FORTIFY_SOURCE that the words define after the last undefinition, in
    order: ["2"], or ["2", "3"] for two definitions, or [] for none."""
    levels = []
    for word in as_read(words):
        if word in (f"-U{FORTIFY}",):
            levels = []
        elif word == f"-D{FORTIFY}":
            levels.append("1")
        elif word.startswith(f"-D{FORTIFY}="):
            levels.append(word.split("=", 1)[1])
    return levels


def main(commands, source, static, optimised, fortify="2", caller_flags=None):
    fortified = optimised.upper() in ("ON", "1", "TRUE") and static.upper() not in \
        ("ON", "1", "TRUE")
    if fortified and caller_flags is not None:
        chosen = fortify_levels(shlex.split(caller_flags))
        undone = f"-U{FORTIFY}" in as_read(shlex.split(caller_flags))
        if chosen or undone:
            level = chosen[-1] if chosen else "none"
            if not level.isdigit() or int(level) < int(PROGRAM_FORTIFY):
                print(f"Skipped: the caller's own flags choose {FORTIFY} level {level}, below the "
                      f"program's {PROGRAM_FORTIFY}, and a tree configured without a preset takes "
                      "them as they are")
                sys.exit(facts.SKIPPED)
            fortify = level
    words = compile_words(commands, source)
    failures = facts.Failures(f"{source}, compiled as {shlex.join(words)}, is not")
    protector = stack_protector(words)
    failures.expect(protector == "-fstack-protector-strong",
                    "compiled with -fstack-protector-strong" +
                    (f", but with {protector} last" if protector else ""))
    levels = fortify_levels(words)
    if fortified:
        failures.expect(levels[-1:] == [fortify], f"compiled with -D{FORTIFY}={fortify}")
    failures.expect(len(set(levels)) <= 1,
                    f"compiled at one level of {FORTIFY}, but {sorted(set(levels))}")
    failures.end()


if __name__ == "__main__":
    arguments = sys.argv[1:]
    caller = None
    if "--caller-flags" in arguments:
        at = arguments.index("--caller-flags")
        if at + 2 != len(arguments):
            sys.exit(__doc__)
        caller = arguments.pop()
        arguments.pop()
    if len(arguments) not in (4, 5):
        sys.exit(__doc__)
    main(*arguments, caller_flags=caller)
