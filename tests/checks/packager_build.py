#!/usr/bin/env python3
"""packager_build.py CMAKE CTEST SOURCE_DIR WORK_DIR

Builds and tests a copy of the project as a distribution's packager does, and fails unless every
test passes, the packager's choices win and the packager's tree stays as it was. The copy, in
WORK_DIR, holds a packager's own debian/ and a changelog with unreleased changes; it is
configured in place with plain CMake, the packager's flags in the environment (CXXFLAGS and
LDFLAGS as the rpm-based distributions give them: -flto=auto, _FORTIFY_SOURCE=3 and
_GLIBCXX_ASSERTIONS in the -Wp, form, the stack protector that the project adds again, the
stack clash and control flow protections, and a prefix map of a build folder to "."), and
nothing that only the presets add; then all of it is built and its whole ctest run. The program
must then be compiled at the packager's level and at no other (build_flags.py), with the
packager's prefix map and none of the project's; every file of the copy must be as it was; and
neither the Debian changelog nor the manual page may show the unreleased changes.
"""

import hashlib
import os
import re
import shutil
import subprocess
import sys

import build_flags
import facts

UNRELEASED = "an unreleased change, which no package shows"
# A buildd's own folder, as dpkg-buildflags name it: the flags are words split at spaces, so they
# cannot name this folder, which may hold one.
PACKAGER_MAP = "-ffile-prefix-map=/build/console-banner-1.0=."
PACKAGER_CXXFLAGS = ["-O2", "-flto=auto", "-ffat-lto-objects", "-g", "-grecord-gcc-switches",
                     "-pipe", "-Wall", "-Werror=format-security", "-Wp,-D_FORTIFY_SOURCE=3",
                     "-Wp,-D_GLIBCXX_ASSERTIONS", "-fstack-protector-strong",
                     "-fasynchronous-unwind-tables", "-fstack-clash-protection",
                     "-fcf-protection", PACKAGER_MAP]
PACKAGER_LDFLAGS = ["-Wl,-z,relro", "-Wl,--as-needed", "-Wl,-z,now", "-flto=auto"]


def file_sums(tree):
    sums = {}
    for folder, _, files in os.walk(tree):
        for name in files:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                sums[os.path.relpath(path, tree)] = hashlib.sha256(f.read()).hexdigest()
    return sums


def run(command, what, **options):
    done = subprocess.run(command, capture_output=True, check=False, **options)
    if done.returncode != 0:
        sys.exit(f"{what} failed ({done.returncode}):\n"
                 f"{(done.stdout + done.stderr).decode(errors='replace')}")


def main(cmake, ctest, source_dir, work_dir):
    shutil.rmtree(work_dir, ignore_errors=True)
    tree = os.path.join(work_dir, "console-banner")
    shutil.copytree(source_dir, tree, symlinks=True,
                    ignore=lambda folder, names: [n for n in names if folder == source_dir and
                                                  n in ("build", ".git")])
    os.makedirs(os.path.join(tree, "debian"), exist_ok=True)
    for name in ("changelog", "copyright"):
        with open(os.path.join(tree, "debian", name), "w", encoding="utf-8") as f:
            f.write(f"the packager's own {name}\n")
    changelog_path = os.path.join(tree, "CHANGELOG.md")
    with open(changelog_path, encoding="utf-8") as f:
        changelog = f.read()
    if "\n## Unreleased\n\n" in changelog:
        changelog = changelog.replace("\n## Unreleased\n\n", f"\n## Unreleased\n\n- {UNRELEASED}\n",
                                      1)
    else:
        changelog = changelog.replace("\n## ", f"\n## Unreleased\n\n- {UNRELEASED}\n\n## ", 1)
    with open(changelog_path, "w", encoding="utf-8") as f:
        f.write(changelog)
    before = file_sums(tree)

    environment = dict(os.environ, CXXFLAGS=" ".join(PACKAGER_CXXFLAGS),
                       LDFLAGS=" ".join(PACKAGER_LDFLAGS))
    environment.pop("CMAKE_EXPORT_COMPILE_COMMANDS", None)
    run([cmake, "-S", tree, "-B", tree, "-D", "CMAKE_BUILD_TYPE=RelWithDebInfo"],
        "configuring with the packager's flags", env=environment)
    jobs = str(min(4, os.cpu_count() or 1))
    run([cmake, "--build", tree, "--parallel", jobs], "building with the packager's flags",
        env=environment)
    # Every test of the tree, as a packager's build runs them, in the tools' own locale.
    run([ctest, "--test-dir", tree, "--output-on-failure", "--parallel", jobs],
        "testing with the packager's flags", env=facts.tool_environment())

    failures = facts.Failures("A packager's build went wrong: it is not")
    commands = os.path.join(tree, "compile_commands.json")
    source = os.path.join(tree, "src", "main.cpp")
    checked = subprocess.run([sys.executable, "-B", build_flags.__file__, commands, source, "OFF",
                              "ON", "3"], check=False)
    failures.expect(checked.returncode == 0, "compiled at the packager's _FORTIFY_SOURCE=3")
    words = build_flags.compile_words(commands, source)
    maps = sorted({w for w in words if re.match(r"-f(file|debug)-prefix-map=", w)})
    failures.expect(maps == [PACKAGER_MAP],
                    f"compiled with the packager's prefix map alone, but with {maps}")

    after = file_sums(tree)
    changed = sorted(name for name, digest in before.items() if after.get(name) != digest)
    failures.expect(not changed, f"leaving the packager's files as they were: it changed or "
                    f"removed {changed}")

    made = [os.path.join(folder, name) for folder, _, files in os.walk(tree) for name in files
            if (name == "changelog" or name.endswith(".1")) and
            os.path.relpath(folder, tree) != "debian"]
    failures.expect(made, "making a Debian changelog and a manual page")
    for document in made:
        with open(document, encoding="utf-8") as f:
            failures.expect(UNRELEASED not in f.read(),
                            f"leaving unreleased changes out of {document}")
    failures.end()
    shutil.rmtree(work_dir)


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    main(*sys.argv[1:])
