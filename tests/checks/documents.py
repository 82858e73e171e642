#!/usr/bin/env python3
"""documents.py --mandoc M --page P --page-source SOURCE --readme R --expected E --version V
                --name N --changelog C --program PROGRAM --statuses S... --versioned DOCUMENT...
                --platforms TABLE

Fails unless the documents agree with the banner of E, its one statement, and with PROGRAM: the
manual page P is lint-clean to mandoc and shows the banner line for line, the README R shows it
in a block of its own; every size that either gives ("N bytes", "N-byte", "1,234 bytes") is the
banner's, with CR LF line ends where it speaks of Windows and line feeds elsewhere; both show
the line PROGRAM writes when its output is lost, and give the exit statuses S and no others.
The page, made from SOURCE, is dated as the changelog C dates V (the heading "## V (YYYY-MM-DD)"
read and the date written out here, apart from what made the page), and names N and V,
project()'s. A package that a VERSIONED document names carries V. The README lists the tarball
of each row of the table of platforms TABLE (console-banner-<version>-PROCESSOR-linux-static
.tar.gz), and no other. A fault of the page is named by its source, the file to edit.
"""

import argparse
import re
import subprocess
import sys

import facts

SIZE = re.compile(r"[0-9][0-9,]*(?:-byte| bytes)")
# The page says what is Windows's in a section of its own, up to the next section.
WINDOWS_SECTION = re.compile(r"\n\.Sh IMPLEMENTATION NOTES\n[^\n]*\n"
                             r"(?:(?:[^.][^\n]*|\.[^S][^\n]*)\n)*")
README_WINDOWS = re.compile(r"[0-9,]+ bytes on Windows")
MONTHS = ["January", "February", "March", "April", "May", "June", "July", "August", "September",
          "October", "November", "December"]


def changelog_date(changelog, version):
    """The date of version's entry in changelog, as a manual page gives it ("December 6, 2026"),
    or None where it has no entry."""
    with open(changelog, encoding="utf-8") as f:
        heading = rf"\n## {re.escape(version)} \(([0-9]{{4}})-([0-9]{{2}})-([0-9]{{2}})\)\n"
        found = re.search(heading, f.read())
    if not found or not 1 <= int(found[2]) <= 12:
        return None
    return f"{MONTHS[int(found[2]) - 1]} {int(found[3])}, {found[1]}"


def first_difference(shown, lines):
    """Where the copy in shown that keeps closest to the banner's lines first differs: the line
    of shown, and the words expected and found."""
    document = [line.strip(" \t") for line in shown.split("\n")]
    best, start = -1, None
    for i in range(len(document)):
        same = 0
        while same < len(lines) and i + same < len(document) and \
                document[i + same] == lines[same]:
            same += 1
        if same > best and (same or document[i] in lines):
            best, start = same, i
    if start is None:
        return f"no line of it is there; its first is \"{lines[0]}\""
    found = document[start + best] if start + best < len(document) else "the end"
    return (f"at its line {start + best + 1}, the banner's line {best + 1} should be "
            f"\"{lines[best]}\", and is \"{found}\"")


def check_document(failures, name, shown, lf_text, crlf_text, banner, diagnostic):
    """shown (the document as a reader sees it) holds the banner, each line on a line of its
    own with any indent and nothing between, and the diagnostic; every size in lf_text is the
    banner's with line feeds, and every size in crlf_text (what it says of Windows) with CR LF."""
    lines = banner.split("\n")
    pattern = "".join(rf"\n[ \t]*{re.escape(line)}" for line in lines) + r"\n"
    if not re.search(pattern, shown):
        failures.add(f"showing in {name} a copy of the banner as it is "
                     f"({first_difference(shown, lines)})")
    failures.expect(diagnostic in shown, f"showing in {name} the line the program writes for "
                    f"/dev/full:\n    {diagnostic}")
    sizes = {"line feed": len(banner.encode()), "CR LF": len(banner.encode()) + len(lines) - 1}
    for kind, text in (("line feed", lf_text), ("CR LF", crlf_text)):
        for size in SIZE.findall(text):
            number = int(re.sub(r"[^0-9]", "", size))
            failures.expect(number == sizes[kind], f"right in {name} to say \"{size}\" where "
                            f"the banner with {kind} line ends has {sizes[kind]}")


def check_statuses(failures, name, pattern, text, statuses):
    found = sorted(set(re.findall(pattern, text)), key=int)
    failures.expect(found == statuses,
                    f"right in {name} to give the exit statuses {found}, not {statuses}")


def main(options):
    with open(options.expected, encoding="ascii") as f:
        banner = f.read()
    failures = facts.Failures(f"The documents disagree with {options.expected}: they are not")

    # The diagnostic, as the program writes it when its output is lost.
    with open("/dev/full", "wb") as full:
        lost = subprocess.run([options.program], stdout=full, stderr=subprocess.PIPE,
                              stdin=subprocess.DEVNULL, check=False)
    diagnostic = lost.stderr.decode(errors="replace").rstrip("\n")
    if lost.returncode != 1 or not diagnostic:
        sys.exit(f"{options.program} > /dev/full exited with {lost.returncode} and wrote "
                 f"\"{diagnostic}\"")

    page_name = f"{options.page_source} (made into {options.page})"
    date = changelog_date(options.changelog, options.version)
    if date is None:
        sys.exit(f"{options.changelog} has no entry \"## {options.version} (YYYY-MM-DD)\"")
    lint = subprocess.run([options.mandoc, "-T", "lint", "-W", "warning", options.page],
                          capture_output=True, env=facts.tool_environment(), check=False)
    failures.expect(lint.returncode == 0 and not lint.stdout and not lint.stderr,
                    f"free of mandoc's findings in {page_name} (status {lint.returncode}):\n"
                    f"{(lint.stdout + lint.stderr).decode(errors='replace')}")
    page = facts.run_tool(options.mandoc, "-T", "ascii", options.page)
    with open(options.page, encoding="utf-8") as f:
        page_text = f.read()
    windows = "".join(WINDOWS_SECTION.findall(page_text))
    failures.expect("Windows" in windows,
                    f"giving in {page_name} a section IMPLEMENTATION NOTES for Windows")
    elsewhere = WINDOWS_SECTION.sub("", page_text)
    check_document(failures, page_name, page, elsewhere, windows, banner, diagnostic)
    for line in (f".Dd {date}", f".Os {options.name} {options.version}"):
        failures.expect(f"\n{line}\n" in f"\n{page_text}", f"giving in {page_name} the "
                        f"changelog's date and the version: no line \"{line}\"")
    check_statuses(failures, page_name, r"exits ([0-9]+)", page_text, options.statuses)

    # The README says it in a phrase: "N bytes on Windows".
    with open(options.readme, encoding="utf-8") as f:
        readme = f.read()
    words = re.sub(r"[ \n]+", " ", readme)
    check_document(failures, options.readme, readme, README_WINDOWS.sub("", words),
                   " ".join(README_WINDOWS.findall(words)), banner, diagnostic)
    check_statuses(failures, options.readme, r"\n- \*\*([0-9]+)\*\*:", readme, options.statuses)

    # Its install table lists the tarball of every platform, and of none besides.
    listed = set(re.findall(r"console-banner-<version>-([^-`\s]+)-linux-static\.tar\.gz", readme))
    rows = {row["processor"] for row in facts.platforms.rows(options.platforms)}
    failures.expect(listed == rows, f"listing in {options.readme} the tarball of each platform "
                    f"of {options.platforms} alone: it lacks {sorted(rows - listed)}, and lists "
                    f"{sorted(listed - rows)} besides")

    # A package named in a document carries project()'s version, or stands as a pattern
    # (console-banner_<version>_amd64.deb).
    for document in options.versioned:
        with open(document, encoding="utf-8") as f:
            named = re.findall(r"console-banner[-_]([0-9]+(?:\.[0-9]+)+)", f.read())
        for version in named:
            failures.expect(version == options.version, f"right in {document} to name version "
                            f"{version}; the version is {options.version}")

    failures.end()


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__)
    for option in ("mandoc", "page", "page-source", "readme", "expected", "version", "name",
                   "changelog", "program", "platforms"):
        parser.add_argument(f"--{option}", required=True)
    parser.add_argument("--statuses", nargs="+", required=True)
    parser.add_argument("--versioned", nargs="+", required=True)
    main(parser.parse_args())
