#!/usr/bin/env python3
"""debhelper_build.py SOURCE_DIR VERSION WORK_DIR

Builds a copy of the project as Debian's own packaging would, and fails unless it builds, passes
every one of its tests and makes a package of the program. The copy, WORK_DIR/console-banner-
VERSION, as a source tarball unpacks, gets the smallest debian/ folder of debhelper's: a rules
file of "dh $@ --buildsystem=cmake+ninja", whose build takes the flags that dpkg-buildflags
give (the stack protector among them, which the project adds again, and _FORTIFY_SOURCE from
CPPFLAGS), and runs the whole ctest in dh_auto_test; and a control file whose Build-Depends are
the packages that the build and its tests need (scripts/debian-packages), which
dpkg-buildpackage checks. Then "dpkg-buildpackage -us -uc -b" must end well, having run the
tests, and the package must hold the program, which must write the banner.
"""

import os
import re
import shutil
import subprocess
import sys

import facts

RULES = "#!/usr/bin/make -f\n%:\n\tdh $@ --buildsystem=cmake+ninja\n"


def build_depends(source_dir):
    """The packages of the purposes build and tests, as scripts/debian-packages lists them."""
    packages = ["debhelper-compat (= 13)"]
    with open(os.path.join(source_dir, "scripts", "debian-packages"), encoding="utf-8") as f:
        for line in f:
            words = line.split()
            if words and words[0] in ("build", "tests"):
                packages += [word for word in words[1:] if word != "g++"]
    return ", ".join(packages)


def main(source_dir, version, work_dir):
    for tool in ("dpkg-buildpackage", "dh"):
        if shutil.which(tool) is None:
            facts.skip_for_lack_of(f"{tool} (Debian: dpkg-dev, debhelper)")
    shutil.rmtree(work_dir, ignore_errors=True)
    tree = os.path.join(work_dir, f"console-banner-{version}")
    shutil.copytree(source_dir, tree, symlinks=True,
                    ignore=lambda folder, names: [n for n in names if folder == source_dir and
                                                  n in ("build", ".git")])
    debian = os.path.join(tree, "debian")
    os.makedirs(debian)
    files = {
        "control": "Source: console-banner\nSection: misc\nPriority: optional\n"
                   "Maintainer: A Packager <packager@example.invalid>\n"
                   f"Build-Depends: {build_depends(source_dir)}\n"
                   "Standards-Version: 4.6.2\n\n"
                   "Package: console-banner\nArchitecture: any\n"
                   "Depends: ${shlibs:Depends}, ${misc:Depends}\n"
                   "Description: writes a fixed banner\n a packager's own package of it\n",
        "changelog": f"console-banner ({version}-1) unstable; urgency=medium\n\n"
                     "  * A packager's build.\n\n"
                     " -- A Packager <packager@example.invalid>  Thu, 01 Jan 2026 00:00:00 +0000\n",
        "copyright": "the packager's own copyright file\n",
        "rules": RULES,
    }
    for name, text in files.items():
        with open(os.path.join(debian, name), "w", encoding="utf-8") as f:
            f.write(text)
    os.chmod(os.path.join(debian, "rules"), 0o755)

    # Debian's flags, and nothing of the caller's that would change them or leave the tests out.
    jobs = min(4, os.cpu_count() or 1)
    environment = facts.tool_environment(DEB_BUILD_OPTIONS=f"parallel={jobs}")
    for name in list(environment):
        if name.startswith("DEB_") and name != "DEB_BUILD_OPTIONS" or name in (
                "CFLAGS", "CXXFLAGS", "CPPFLAGS", "LDFLAGS", "MAKEFLAGS"):
            del environment[name]
    done = subprocess.run(["dpkg-buildpackage", "-us", "-uc", "-b"], cwd=tree, env=environment,
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, check=False)
    said = done.stdout.decode(errors="replace")
    failures = facts.Failures("Debian's own build of a copy, by debhelper, is not")
    failures.expect(done.returncode == 0, "ended well by dpkg-buildpackage -us -uc -b, which "
                    "said:\n" + "".join(f"    {line}\n" for line in said.splitlines()[-60:]))
    ran = re.search(r"100% tests passed, 0 tests failed out of ([0-9]+)", said)
    failures.expect(done.returncode != 0 or ran, "tested by dh_auto_test, whose ctest said no "
                    "\"100% tests passed\"")
    package = os.path.join(work_dir, f"console-banner_{version}-1_"
                           f"{facts.run_tool('dpkg', '--print-architecture').strip()}.deb")
    if done.returncode == 0:
        failures.expect(os.path.exists(package), f"making {os.path.basename(package)}")
    failures.end()
    unpacked = os.path.join(work_dir, "unpacked")
    subprocess.run(["dpkg-deb", "--extract", package, unpacked], check=True)
    program = os.path.join(unpacked, "usr", "bin", "console-banner")
    expected = os.path.join(source_dir, "tests", "fixtures", "banner.txt")
    failure = facts.banner_failure([program], facts.banner_bytes(expected))
    failures.expect(failure is None, f"a package whose program writes the banner: {failure}")
    failures.end()
    print(f"Built by dpkg-buildpackage, {ran.group(1)} tests passed, "
          f"{os.path.basename(package)} made")
    shutil.rmtree(work_dir)


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(*sys.argv[1:])
