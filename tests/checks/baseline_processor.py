#!/usr/bin/env python3
"""baseline_processor.py QEMU PROGRAM EXPECTED

Runs PROGRAM, built for x86-64, under QEMU as the baseline x86-64 processor (qemu64: none of the
later instruction sets, no AVX, no SSE4), and fails unless it writes exactly the banner of
EXPECTED: the program runs on any x86-64 machine, not only on one like the build's. Where QEMU
is not found (an empty QEMU) the check is skipped, and on CI it fails instead.
"""

import sys

import facts


def main(qemu, program, expected):
    if not qemu or qemu.endswith("-NOTFOUND"):
        facts.skip_for_lack_of("qemu-x86_64 (Debian: qemu-user)")
    failure = facts.banner_failure([qemu, "-cpu", "qemu64", program],
                                   facts.banner_bytes(expected))
    if failure:
        sys.exit(f"{program}, on the baseline x86-64 processor, {failure}")


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(*sys.argv[1:])
