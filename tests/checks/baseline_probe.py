#!/usr/bin/env python3
"""baseline_probe.py NAME QEMU NEWEST SOURCE PROBE CORE...

PROBE, built from SOURCE, uses one instruction of a core newer than its row's baseline (the
first line of SOURCE says which). Run under QEMU (the qemu-user program NAME), it must run on
NEWEST, the core that runs all that QEMU knows, or on the core that the first line names
("...: run on CORE."), for an instruction of a line of cores that NEWEST is not of; and die on
at least one of the CORES that the row of platforms.txt names: otherwise none of them is the
baseline, and a program built for a newer core would pass its suite there. Where QEMU is not found (an empty QEMU) the check is
skipped, and on CI it fails instead.
"""

import re
import subprocess
import sys

import facts


def ending(qemu, core, probe):
    """How PROBE ended as CORE: "status N", or "killed by signal N"."""
    done = subprocess.run([qemu, "-cpu", core, probe], capture_output=True, check=False)
    if done.returncode < 0:
        return f"killed by signal {-done.returncode}"
    return f"status {done.returncode}"


def main(name, qemu, newest, source, probe, cores):
    if not qemu or qemu.endswith("-NOTFOUND"):
        facts.skip_for_lack_of(f"{name} (Debian: qemu-user)")
    with open(source, encoding="utf-8") as f:
        instruction = f.readline().removeprefix("//").strip().rstrip(".")
    named = re.search(r": run on ([A-Za-z0-9_.,=-]+)$", instruction)
    if named:
        instruction, newest = instruction[:named.start()], named.group(1)
    on_newest = ending(qemu, newest, probe)
    if on_newest != "status 0":
        sys.exit(f"The probe of {instruction} ({source}) does not run on qemu's newest core, "
                 f"{newest} ({on_newest}): it shows nothing of the baseline")
    endings = {core: ending(qemu, core, probe) for core in cores}
    died = [core for core, how in endings.items() if how.startswith("killed")]
    if not died:
        sys.exit(f"The probe of {instruction} ({source}) runs on every core the row names ("
                 + ", ".join(f"{core}: {how}" for core, how in endings.items())
                 + "): none of them is the baseline")
    print(f"The probe of {instruction} runs on {newest}, and dies on " + ", ".join(
        f"{core} ({endings[core]})" for core in died))


if __name__ == "__main__":
    if len(sys.argv) < 7:
        sys.exit(__doc__)
    main(*sys.argv[1:6], sys.argv[6:])
