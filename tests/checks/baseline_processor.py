#!/usr/bin/env python3
"""baseline_processor.py NAME QEMU CPU PROGRAM EXPECTED

Runs PROGRAM, built for this machine's processor, under QEMU (the qemu-user program NAME) as the
core CPU, the oldest its platform's row names (for x86-64, qemu64: none of the later
instruction sets, no AVX, no SSE4), and fails unless it writes exactly the banner of EXPECTED:
the program runs on any machine of its processor, not only on one like the build's. Where QEMU
is not found (an empty QEMU) the check is skipped, and on CI it fails instead.
"""

import sys

import facts


def main(name, qemu, cpu, program, expected):
    if not qemu or qemu.endswith("-NOTFOUND"):
        facts.skip_for_lack_of(f"{name} (Debian: qemu-user)")
    failure = facts.banner_failure([qemu, "-cpu", cpu, program], facts.banner_bytes(expected))
    if failure:
        sys.exit(f"{program}, on the baseline core {cpu}, {failure}")


if __name__ == "__main__":
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    main(*sys.argv[1:])
