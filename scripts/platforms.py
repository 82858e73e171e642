#!/usr/bin/python3
"""platforms.py write [--check] [TABLE PRESETS README] | arches | field ARCH COLUMN | cmake NAME |
       check [TABLE]

The reader of platforms.txt, the table of the static Linux programs (one processor a row: its
header says what each column holds), for the checks that read it; and, run as a command, the
writer of what follows from the table elsewhere: each row's presets in CMakePresets.json (the
suite's tree and test preset PRESET, the tree package-PRESET and the package preset PRESET,
which make its tarball; and the same of its Debian package, deb-ARCH, but for the first row's),
every other preset left as it stands; each row's Debian package and tarball in the README's
install table, with what it runs on; and the README's sentence of the Debian releases
that build it, from scripts/debian-releases. With --check it writes nothing, and fails where a
file is not as it would write it. TABLE, PRESETS and README are platforms.txt, CMakePresets.json
and README.md of this source.
"""

import json
import os
import re
import shutil
import subprocess
import sys
import textwrap

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TABLE = os.path.join(SOURCE, "platforms.txt")
# Where a row's presets stand in each list of CMakePresets.json: before this one.
PLACE = "windows"
# The mark of a preset written here, which the next writing replaces.
MARK = "console-banner-platform"
# A static program's line of the README's install table.
README_LINE = re.compile(r"\| `console-banner-<version>-[^`]+-linux-static\.tar\.gz` \|.*\|")
# A Debian package's line of it.
README_DEB_LINE = re.compile(r"\| `console-banner_<version>_[a-z0-9]+\.deb` \|.*\|")


def debian_releases():
    """The Debian releases that a row may name, {number: code name}, as scripts/debian-releases
    gives them."""
    listing = subprocess.run(["bash", os.path.join(SOURCE, "scripts", "debian-release"), "--list"],
                             capture_output=True, text=True, check=True).stdout
    return dict(line.split() for line in listing.splitlines())


DEBIAN_RELEASES = debian_releases()

# What follows from a row's linker: the program's loadable segments, in order, and the linker's
# option that merges its read-only segments with its code, for a known-bad program. lld lays a
# static program out as read-only, code and data; GNU ld puts the read-only data after the code
# in a segment of its own.
LINKERS = {
    "lld": {"segments": ["R", "RE", "RW"], "merging": "--no-rosegment"},
    "bfd": {"segments": ["R", "RE", "R", "RW"], "merging": "-z,noseparate-code"},
}


# What the column noplt may say.
NOPLT = ("yes", "always", "no")

# What rows() gives beyond the table's own columns.
DERIVED = ("line", "cpus", "plt_name", "plt_type", "first", "last", "segments", "merging")


def releases_words(row):
    """The Debian releases that carry ROW, in words: "Debian 13 or later", "Debian 12"."""
    if row["last"] is None:
        return f"Debian {row['first']} or later"
    numbers = [str(n) for n in range(row["first"], row["last"] + 1)]
    return "Debian " + (" or ".join(numbers) if len(numbers) < 3 else
                        f"{numbers[0]} to {numbers[-1]}")


def carried(row, release):
    """Whether the Debian release numbered RELEASE carries ROW's musl; None, a release without
    a number (testing, unstable), is newer than every numbered one."""
    if release is None:
        return row["last"] is None
    return row["first"] <= release and (row["last"] is None or release <= row["last"])


def slip(table, number, what):
    """The table refused: its path and line, and what is wrong there."""
    sys.exit(f"{table}:{number}: {what}")


def column_names(lines):
    """The names of the table's columns, of its LINES: those of its last line of comment that
    begins "# arch", and of the lines of comment below it whose "#" two blanks follow, as a row
    goes on below its first line."""
    columns = []
    for at, line in enumerate(lines):
        if line.startswith("# arch "):
            columns = line[1:].split()
            for more in lines[at + 1:]:
                if not more.startswith("#  ") or not more[1:].strip():
                    break
                columns += more[1:].split()
    return columns


def rows(table=TABLE, checked=True):
    """Each row of the table as {column: value}, in the table's order, the columns named by its
    lines of comment that begin "# arch" (column_names); "packages" a list, "cpus" the cores of
    "cpu" as qemu's -cpu takes them (a core named on a line "core NAME PART..." given as its
    PARTs joined by commas, as is "newest"),
    "plt" split into "plt_name" and "plt_type", "deb" its Debian package's presets ("-" for the
    first row, whose are the default tree's), "first" and "last" the releases of "debian" (as
    numbers; "last" None where every later one carries it), "segments" and "merging" what its
    linker gives (LINKERS), and "line" its line in the table. The table is
    refused, naming its line, at its first slip (CHECKED: the facts that need qemu-user or
    pyelftools too, where either is installed)."""
    found = []
    with open(table, encoding="utf-8") as f:
        lines = list(enumerate(f, 1))
    columns = column_names([line for _, line in lines])
    if not columns:
        slip(table, 1, 'no line of comment "# arch ..." names the columns')
    # Each row, and each line of a core, from its first line (whose number names it) over the
    # lines below it that begin with a blank.
    texts = []
    for number, line in lines:
        if line.startswith("#") or line == "\n":
            continue
        if not line.strip():
            slip(table, number, "a line of blanks, where a row or a comment must be")
        if line[0] in " \t":
            if not texts or texts[-1][2] != number - 1:
                slip(table, number, "a line that begins with a blank, where no row goes on")
            texts[-1] = (texts[-1][0], texts[-1][1] + " " + line.strip(), number)
        else:
            texts.append((number, line.strip(), number))
    # The cores named once, below the rows: "core NAME PART...", the core as qemu's -cpu takes
    # it being its PARTs joined by commas.
    cores = {}
    for number, text, _ in texts:
        if not text.startswith("core "):
            continue
        cells = text.split()
        if len(cells) < 3 or cells[1] in cores:
            slip(table, number, "a line of a core, not \"core NAME PART...\" of a name not named "
                                "before")
        cores[cells[1]] = ",".join(cells[2:])
    texts = [text for text in texts if not text[1].startswith("core ")]
    seen = {}
    for number, text, _ in texts:
        # The last column, words, is the rest of the row.
        cells = text.split(maxsplit=len(columns) - 1)
        if len(cells) != len(columns):
            slip(table, number, f"{len(cells)} columns, where the table has {len(columns)}: "
                                + " ".join(columns))
        row = dict(zip(columns, cells))
        for column in ("arch", "preset", "processor"):
            if (column, row[column]) in seen:
                slip(table, number, f"the {column} {row[column]} again, which line "
                                    f"{seen[column, row[column]]} has")
            seen[column, row[column]] = number
        row["line"] = number
        # What builds it beyond every static build's: nothing for the first row, built
        # natively; its musl and Debian's cross compiler for the others (whose C library builds
        # and runs its Debian package's program).
        row["packages"] = [] if not found else [f"musl-dev:{row['arch']}", f"g++-{row['triplet']}",
                                                f"binutils-{row['triplet']}"]
        # The presets of its Debian package; the first row's is the default tree's.
        row["deb"] = "-" if not found else deb_preset(row)
        row["cpus"] = [cores.get(cpu, cpu) for cpu in row["cpu"].split("/")]
        row["newest"] = cores.get(row["newest"], row["newest"])
        name, _, number_text = row["plt"].partition("=")
        if not re.fullmatch(r"R_[A-Z0-9_]+", name) or not number_text.isdigit():
            slip(table, number, f"the relocation {row['plt']}, not R_NAME=NUMBER")
        row["plt_name"], row["plt_type"] = name, int(number_text)
        first, dash, last = row["debian"].partition("-")
        if not dash or first not in DEBIAN_RELEASES or last not in ("", *DEBIAN_RELEASES) \
                or last and int(last) < int(first):
            slip(table, number, f"the Debian releases {row['debian']}, not FIRST- or FIRST-LAST "
                                "of the releases known here ("
                                + ", ".join(f"{n} {c}" for n, c in DEBIAN_RELEASES.items()) + ")")
        row["first"], row["last"] = int(first), int(last) if last else None
        # "FIRST-": yes on Debian FIRST and every later one, no before: as this release says.
        since = re.fullmatch(r"([0-9]+)-", row["noplt"])
        if since and since.group(1) in DEBIAN_RELEASES:
            release = this_release()
            row["noplt"] = "yes" if release.isdigit() and int(release) >= int(since.group(1)) \
                else "no"
        elif row["noplt"] not in NOPLT:
            slip(table, number, f"the -fno-plt {row['noplt']}, not " + ", ".join(NOPLT)
                 + " or FIRST- of the releases known here")
        if row["linker"] not in LINKERS:
            slip(table, number, f"the linker {row['linker']}, not " + " or ".join(LINKERS))
        row.update(LINKERS[row["linker"]])
        check_row(table, row, checked)
        found.append(row)
    return found


def check_row(table, row, checked):
    """The row's facts that the table can be wrong about, each refused naming the row's line;
    where CHECKED, those that this machine's qemu-user and pyelftools know too, of a row that
    this Debian release carries (another release's tools are another's)."""
    number = row["line"]
    if row["class"] not in ("32", "64"):
        slip(table, number, f"the class {row['class']}, not 32 or 64")
    if row["order"] not in ("lsb", "msb"):
        slip(table, number, f"the byte order {row['order']}, not lsb or msb")
    release = this_release()
    if not checked or not carried(row, None if release is None else int(release)):
        return
    try:
        from elftools.elf import enums  # pylint: disable=import-outside-toplevel
    except ImportError:
        enums = None
    if enums is not None:
        if row["machine"] not in enums.ENUM_E_MACHINE:
            slip(table, number, f"the ELF machine {row['machine']}, which pyelftools does not "
                                "know")
    qemu = shutil.which(row["qemu"])
    if qemu is None:
        if shutil.which("qemu-x86_64") is not None:  # qemu-user is installed, but not this
            slip(table, number, f"the qemu-user program {row['qemu']}, which qemu-user lacks")
        return
    listing = subprocess.run([qemu, "-cpu", "help"], capture_output=True, check=False,
                             env=dict(os.environ, LC_ALL="C")).stdout.decode(errors="replace")
    known = set(re.findall(r"[A-Za-z0-9_.+-]+", listing))
    for cpu in [*row["cpus"], row["newest"]]:
        if cpu.split(",")[0] not in known:
            slip(table, number, f"the core {cpu}, which {row['qemu']} lacks")


def by_processor(processor, table=TABLE):
    """The row of PROCESSOR (as the build names it), or None."""
    return next((row for row in rows(table) if row["processor"] == processor), None)


def presets_of(row, native, source):
    """The presets of one row, by list; NATIVE: the build machine's own row, built natively;
    SOURCE: the folder of CMakePresets.json."""
    mark = {MARK: row["arch"]}
    settings = {"CONSOLE_BANNER_STATIC": "ON", "CONSOLE_BANNER_PLATFORM": row["arch"]}
    # A row's toolchain file of its own, where it needs one: cmake/linux-musl-ARCH.cmake.
    own = f"cmake/linux-musl-{row['arch']}.cmake"
    file = own if os.path.exists(os.path.join(source, own)) else "cmake/linux-musl.cmake"
    toolchain = {} if native else {"toolchainFile": "${sourceDir}/" + file}
    program = f"the static program for {row['processor']} Linux on musl"
    run = "" if native else f", run under {row['qemu']} " + " and ".join(
        f"-cpu {cpu}" for cpu in row["cpus"])
    preset, package = row["preset"], f"package-{row['preset']}"
    presets = {
        "configurePresets": [
            {"name": preset, "displayName": f"Release build with its tests: {program}{run}",
             "inherits": "checked", **toolchain, "cacheVariables": settings, "vendor": mark},
            {"name": package, "displayName": f"Release build of {program}, for its tarball",
             "inherits": "shipped", **toolchain, "cacheVariables": settings,
             "vendor": mark},
        ],
        "buildPresets": [{"name": preset, "configurePreset": preset, "vendor": mark},
                         {"name": package, "configurePreset": package, "vendor": mark}],
        "testPresets": [{"name": preset, "inherits": "checked", "configurePreset": preset,
                         "execution": {"jobs": 2}, "vendor": mark}],
        "packagePresets": [{"name": preset, "configurePreset": package, "generators": ["TGZ"],
                            "packageDirectory": "${sourceDir}/build/packages", "vendor": mark}],
    }
    if native:
        return presets  # the machine's own Debian package is the default tree's (deb)
    # The Debian package of the row's architecture: its program linked against Debian's C
    # library for it, by the row's cross compiler (cmake/linux-gnu.cmake).
    deb, deb_package = row["deb"], f"package-{row['deb']}"
    settings = {"CONSOLE_BANNER_PLATFORM": row["arch"]}
    toolchain = {"toolchainFile": "${sourceDir}/cmake/linux-gnu.cmake"}
    program = f"the {row['arch']} Debian package's program, for {row['processor']} Linux on glibc"
    for kind, entries in (
            ("configurePresets", [
                {"name": deb, "displayName": f"Release build with its tests: {program}{run}",
                 "inherits": "checked", **toolchain, "cacheVariables": settings, "vendor": mark},
                {"name": deb_package, "displayName": f"Release build of {program}",
                 "inherits": "shipped", **toolchain, "cacheVariables": settings,
                 "vendor": mark}]),
            ("buildPresets", [{"name": deb, "configurePreset": deb, "vendor": mark},
                              {"name": deb_package, "configurePreset": deb_package,
                               "vendor": mark}]),
            ("testPresets", [{"name": deb, "inherits": "checked", "configurePreset": deb,
                              "execution": {"jobs": 2}, "vendor": mark}]),
            ("packagePresets", [{"name": deb, "configurePreset": deb_package,
                                 "generators": ["DEB"],
                                 "packageDirectory": "${sourceDir}/build/packages",
                                 "vendor": mark}])):
        presets[kind] += entries
    return presets


def deb_preset(row):
    """The presets of ROW's Debian package: its tree with its tests, package-deb-ARCH the tree
    the package is made in, and the package preset; "deb" alone for the machine's own."""
    return f"deb-{row['arch']}"


def written_presets(presets, table, path):
    """PRESETS (the text of CMakePresets.json, at PATH) with every row's presets as the table
    gives them."""
    document = json.loads(presets)
    source = os.path.dirname(os.path.abspath(path))
    every = [presets_of(row, i == 0, source) for i, row in enumerate(rows(table))]
    for kind in ("configurePresets", "buildPresets", "testPresets", "packagePresets"):
        kept = [p for p in document[kind] if MARK not in p.get("vendor", {})]
        place = next((i for i, p in enumerate(kept) if p["name"] == PLACE), len(kept))
        ours = [p for row_presets in every for p in row_presets[kind]]
        document[kind] = kept[:place] + ours + kept[place:]
    return json.dumps(document, indent=2) + "\n"


def written_readme(readme, table, _path):
    """README (README.md's text) with its install table's packages as the table gives them,
    where the first of them stands: each row's Debian package, then each row's static program.
    The first of each kind says how to install it, the others that they are the same; each
    static program says which machines it runs on, in their owners' words (the row's runs-on);
    and a row that not every Debian release carries says which releases hold it. The qemu cores
    that prove each are the builders' concern, in the table's header."""
    lines = readme.split("\n")
    ours = [i for i, line in enumerate(lines)
            if README_LINE.fullmatch(line) or README_DEB_LINE.fullmatch(line)]
    if not ours:
        sys.exit("the README's install table has no line of a static program's tarball")
    every = rows(table)
    oldest = min(row["first"] for row in every)
    debs, tarballs = [], []
    for i, row in enumerate(every):
        only = ""
        if row["first"] > oldest or row["last"] is not None:
            only = f"; only in a release made on {releases_words(row)}"
        deb = f"`console-banner_<version>_{row['arch']}.deb`"
        if i == 0:
            text = (f"Debian and its derivatives, on {row['arch']} (`dpkg --print-architecture` "
                    f"names yours): `sudo apt install ./console-banner_<version>_{row['arch']}"
                    ".deb`, or from the apt repository below; then `man console-banner`")
        else:
            text = f"the same, on {row['arch']}"
        debs.append(f"| {deb} | {text}{only} |")
        name = f"`console-banner-<version>-{row['processor']}-linux-static.tar.gz`"
        if i == 0:
            text = (f"{row['runs-on']}, with or without apt: a static program that needs no "
                    "library. Unpack it and put `bin/console-banner` on your `PATH`; `man -l "
                    "share/man/man1/console-banner.1.gz` shows its manual page")
        else:
            text = f"the same, for {row['runs-on']}"
        tarballs.append(f"| {name} | {text}{only} |")
    kept = [line for i, line in enumerate(lines) if i not in ours]
    return written_releases("\n".join(kept[:ours[0]] + debs + tarballs + kept[ours[0]:]))


# The README's sentence of the Debian releases that build it.
README_RELEASES = re.compile(r"\nOn Debian [^\n]*(?:\n[^\n]+)*?,\s+from\s+a\s+clone:\n")


def written_releases(readme):
    """README with its "Build from source" naming each Debian release of scripts/debian-releases
    by number and code name, a release still in testing said to be so."""
    names = []
    for number, codename in DEBIAN_RELEASES.items():
        testing = subprocess.run(["bash", os.path.join(SOURCE, "scripts", "debian-release"),
                                  "--release", number, "testing"], capture_output=True,
                                 text=True, check=True).stdout.strip()
        names.append(f"Debian {number} ({codename}" + (", still in testing" if testing == "yes"
                                                        else "") + ")")
    listed = ", ".join(names[:-1]) + " or " + names[-1] if len(names) > 1 else names[0]
    sentence = textwrap.fill(f"On {listed}, or a derivative, from a clone:", width=100)
    if not README_RELEASES.search(readme):
        sys.exit("the README has no sentence \"On Debian ..., from a clone:\" of the releases")
    return README_RELEASES.sub(lambda _: f"\n{sentence}\n", readme, count=1)


def cmake_of(row):
    """The row as CMake reads it: set(CONSOLE_BANNER_PLATFORM_<COLUMN> VALUE) for each column,
    the packages and the cores as lists, and for its linker's merging option (MERGING)."""
    def quoted(value):
        return '"' + re.sub(r'([\\"$;])', r"\\\1", value) + '"'
    lines = []
    for column, value in row.items():
        if column in DERIVED and column != "merging":
            continue
        if column == "packages":
            value = ";".join(value)
        elif column == "cpu":
            value = ";".join(row["cpus"])
        name = "CONSOLE_BANNER_PLATFORM_" + column.upper().replace("-", "_")
        text = quoted(value) if column not in ("packages", "cpu") else '"' + value + '"'
        lines.append(f"set({name} {text} PARENT_SCOPE)")
    return "\n".join(lines) + "\n"


def this_release():
    """This machine's Debian release, as its number ("12"), as scripts/debian-release finds it
    (a release still in testing by its code name, a machine of no release of the table as the
    newest)."""
    return subprocess.run(["bash", os.path.join(SOURCE, "scripts", "debian-release"), "number"],
                          capture_output=True, text=True, check=True).stdout.strip()


def command(arguments):
    """The reader's commands, for the shell and CMake:
      arches               each row's arch, a line each, in the table's order
      field ARCH COLUMN    the column of ARCH's row, as the table holds it; cpus, its cores as
                           qemu's -cpu takes them, split by "/"
      cmake NAME           the row of NAME (its arch or its processor) as CMake reads it
      carried ARCH [N]     whether Debian N (or this machine's release, where N is not
                           given) carries ARCH's musl: the status 0, else 1, saying so
      check [TABLE]        the table (or TABLE) read whole, each slip refused
    Each refuses the table at its first slip, naming its line; cmake and check, a qemu core
    or an ELF machine unknown here too."""
    if arguments[:1] == ["check"] and len(arguments) <= 2:
        table = arguments[1] if len(arguments) == 2 else TABLE
        print(f"{table}: {len(rows(table))} rows, each as the table's header says")
        return
    table_rows = rows(checked=arguments[:1] == ["cmake"])
    if arguments == ["arches"]:
        print("\n".join(row["arch"] for row in table_rows))
    elif len(arguments) == 3 and arguments[0] == "field":
        row = next((r for r in table_rows if r["arch"] == arguments[1]), None)
        if row is None:
            sys.exit(f"{TABLE} has no row {arguments[1]}")
        if arguments[2] not in row or arguments[2] in DERIVED and arguments[2] != "cpus":
            sys.exit(f"{TABLE} has no column {arguments[2]}")
        value = row[arguments[2]]
        if arguments[2] == "cpus":
            value = "/".join(value)
        print(",".join(value) or "-" if arguments[2] == "packages" else value)
    elif len(arguments) in (2, 3) and arguments[0] == "carried":
        row = next((r for r in table_rows if r["arch"] == arguments[1]), None)
        if row is None:
            sys.exit(f"{TABLE} has no row {arguments[1]}")
        release = arguments[2] if len(arguments) == 3 else this_release()
        if release is not None and not release.isdigit():
            sys.exit(f"the Debian release {release}, not a number")
        if not carried(row, None if release is None else int(release)):
            name = release or subprocess.run(
                ["bash", os.path.join(SOURCE, "scripts", "debian-release"), "codename"],
                capture_output=True, text=True, check=False).stdout.strip()
            sys.exit(f"Debian {name} carries no musl for {row['arch']} ("
                     f"only {releases_words(row)}): its tarball and its Debian package are left "
                     "out")
    elif len(arguments) == 2 and arguments[0] == "cmake":
        row = next((r for r in table_rows if arguments[1] in (r["arch"], r["processor"])), None)
        if row is None:
            sys.exit(f"{TABLE} has no row {arguments[1]}; its rows are "
                     + " ".join(r["arch"] for r in table_rows))
        sys.stdout.write(cmake_of(row))
    else:
        sys.exit(__doc__ + command.__doc__)


def main(arguments):
    if arguments[:1] != ["write"]:
        command(arguments)
        return
    check = "--check" in arguments
    arguments = [a for a in arguments if a != "--check"]
    if arguments[:1] != ["write"] or len(arguments) not in (1, 4):
        sys.exit(__doc__)
    table, presets, readme = arguments[1:] or (TABLE, os.path.join(SOURCE, "CMakePresets.json"),
                                               os.path.join(SOURCE, "README.md"))
    stale = []
    for path, write in ((presets, written_presets), (readme, written_readme)):
        with open(path, encoding="utf-8") as f:
            now = f.read()
        wanted = write(now, table, path)
        if wanted == now:
            continue
        if check:
            stale.append(path)
        else:
            with open(path + ".new", "w", encoding="utf-8") as f:
                f.write(wanted)
            os.replace(path + ".new", path)
    if stale:
        sys.exit("".join(f"{path} is not as {table} gives it: run scripts/platforms.py write\n"
                         for path in stale))
    if check:
        print(f"{presets} and {readme}: as the {len(rows(table))} platforms of {table} give them")


if __name__ == "__main__":
    main(sys.argv[1:])
