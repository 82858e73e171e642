#!/usr/bin/env python3
"""build_flags.py COMMANDS SOURCE STATIC OPTIMISED [FORTIFY]

Reads how SOURCE was compiled from COMMANDS (compile_commands.json), and fails unless the flags
that leave no trace in this program's machine code are there: the stack protector, and in an
optimised build on glibc (STATIC off), _FORTIFY_SOURCE at level FORTIFY (2 unless given) and at
no other level.
"""

import json
import os
import shlex
import sys

import facts


def compile_words(commands, source):
    """The words of the command that compiled source."""
    with open(commands, encoding="utf-8") as f:
        entries = json.load(f)
    for entry in entries:
        if os.path.realpath(os.path.join(entry["directory"], entry["file"])) == \
                os.path.realpath(source):
            return entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    sys.exit(f"{commands} says nothing of {source}")


def main(commands, source, static, optimised, fortify="2"):
    words = compile_words(commands, source)
    failures = facts.Failures(f"{source}, compiled as {shlex.join(words)}, is not")
    expected = ["-fstack-protector-strong"]
    if optimised.upper() in ("ON", "1", "TRUE") and static.upper() not in ("ON", "1", "TRUE"):
        expected.append(f"-D_FORTIFY_SOURCE={fortify}")
    for flag in expected:
        failures.expect(flag in words, f"compiled with {flag}")
    levels = sorted({word for word in words if word.startswith("-D_FORTIFY_SOURCE")})
    failures.expect(len(levels) <= 1, f"compiled at one level of _FORTIFY_SOURCE, but {levels}")
    failures.end()


if __name__ == "__main__":
    if len(sys.argv) not in (5, 6):
        sys.exit(__doc__)
    main(*sys.argv[1:])
