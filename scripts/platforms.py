#!/usr/bin/env python3
"""platforms.py presets [--check] [TABLE PRESETS]

The reader of platforms.txt, the table of the static Linux programs (one processor a row: its
header says what each column holds), for the checks that read it; and, run as a command, the
writer of each row's presets in CMakePresets.json: the suite's tree and test preset PRESET, the
tree package-PRESET and the package preset PRESET, which make its tarball. Every other preset of
the file is left as it stands. With --check it writes nothing, and fails where the file is not
as it would write it. TABLE and PRESETS are platforms.txt and CMakePresets.json of this source.
"""

import json
import os
import sys

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TABLE = os.path.join(SOURCE, "platforms.txt")
# Where a row's presets stand in each list of CMakePresets.json: before this one.
PLACE = "windows"
# The mark of a preset written here, which the next writing replaces.
MARK = "console-banner-platform"


def rows(table=TABLE):
    """Each row of the table as {column: value}, in the table's order, the columns named by its
    last line of comment that begins "# arch"; "packages" a list, and "plt" split into
    "plt_name" and "plt_type"."""
    found = []
    columns = []
    with open(table, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            if line.startswith("# arch "):
                columns = line[1:].split()
            if not line.strip() or line.startswith("#"):
                continue
            cells = line.split()
            if len(cells) != len(columns):
                sys.exit(f"{table}:{number}: {len(cells)} columns, not {len(columns)}")
            row = dict(zip(columns, cells))
            row["packages"] = [] if row["packages"] == "-" else row["packages"].split(",")
            name, _, number_text = row["plt"].partition("=")
            row["plt_name"], row["plt_type"] = name, int(number_text)
            found.append(row)
    return found


def by_processor(processor, table=TABLE):
    """The row of PROCESSOR (as the build names it), or None."""
    return next((row for row in rows(table) if row["processor"] == processor), None)


def presets_of(row, native):
    """The presets of one row, by list; NATIVE: the build machine's own row, built natively."""
    mark = {MARK: row["arch"]}
    settings = {"CONSOLE_BANNER_STATIC": "ON", "CONSOLE_BANNER_PLATFORM": row["arch"]}
    toolchain = {} if native else {"toolchainFile": "${sourceDir}/cmake/linux-musl.cmake"}
    program = f"the static program for {row['processor']} Linux on musl"
    run = "" if native else f", run under {row['qemu']} -cpu {row['cpu']}"
    preset, package = row["preset"], f"package-{row['preset']}"
    return {
        "configurePresets": [
            {"name": preset, "displayName": f"Release build with its tests: {program}{run}",
             "inherits": "checked", **toolchain, "cacheVariables": settings, "vendor": mark},
            {"name": package, "displayName": f"Release build of {program}, for its tarball", "inherits": "shipped", **toolchain, "cacheVariables": settings,
             "vendor": mark},
        ],
        "buildPresets": [{"name": preset, "configurePreset": preset, "vendor": mark},
                         {"name": package, "configurePreset": package, "vendor": mark}],
        "testPresets": [{"name": preset, "inherits": "checked", "configurePreset": preset,
                         "execution": {"jobs": 2}, "vendor": mark}],
        "packagePresets": [{"name": preset, "configurePreset": package, "generators": ["TGZ"],
                            "packageDirectory": "${sourceDir}/build/packages", "vendor": mark}],
    }


def written(presets, table):
    """PRESETS (CMakePresets.json's text) with every row's presets as the table gives them."""
    document = json.loads(presets)
    every = [presets_of(row, i == 0) for i, row in enumerate(rows(table))]
    for kind in ("configurePresets", "buildPresets", "testPresets", "packagePresets"):
        kept = [p for p in document[kind] if MARK not in p.get("vendor", {})]
        place = next((i for i, p in enumerate(kept) if p["name"] == PLACE), len(kept))
        ours = [p for row_presets in every for p in row_presets[kind]]
        document[kind] = kept[:place] + ours + kept[place:]
    return json.dumps(document, indent=2) + "\n"


def main(arguments):
    check = "--check" in arguments
    arguments = [a for a in arguments if a != "--check"]
    if arguments[:1] != ["presets"] or len(arguments) not in (1, 3):
        sys.exit(__doc__)
    table, presets = arguments[1:] or (TABLE, os.path.join(SOURCE, "CMakePresets.json"))
    with open(presets, encoding="utf-8") as f:
        now = f.read()
    wanted = written(now, table)
    if check:
        if wanted != now:
            sys.exit(f"{presets} does not hold the presets of every row of {table}, as they are "
                     "now: run scripts/platforms.py presets")
        print(f"{presets}: the presets of {len(rows(table))} platforms, as {table} gives them")
    elif wanted != now:
        with open(presets + ".new", "w", encoding="utf-8") as f:
            f.write(wanted)
        os.replace(presets + ".new", presets)


if __name__ == "__main__":
    main(sys.argv[1:])
