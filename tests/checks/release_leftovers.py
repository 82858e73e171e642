"""The release check (reproducible_builds.sh) leaves nothing behind, however it ends: ended by
Ctrl-C while it packs, and failing because the packing fails, it leaves nothing in its
temporary directory (a private one, whose name has a space and a letter that is not ASCII) or
in /tmp, no process of its own running, and no mount. As root, another user's link in /tmp, at
the name an earlier check computed, neither fails it nor is followed.

  release_leftovers.py SOURCE_DIR WORK VERSION PYTHON
"""

import hashlib
import os
import signal
import subprocess
import sys
import tempfile

import facts

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "reproducible_builds.sh")


def packer_home(work):
    """The folder in /tmp that the check made for its second packer, as its record names it (it
    makes one only as root); or None."""
    try:
        with open(os.path.join(work, "packer-home"), encoding="utf-8") as f:
            return f.read().strip()
    except FileNotFoundError:
        return None


def plant_in_tmp(work):
    """As root: a link of nobody's in /tmp, to a folder of theirs, at the name that an earlier
    release check computed from its work folder, which the check must neither trip on nor
    follow. Its path and the folder's, or None as a user."""
    if os.geteuid() != 0:
        return None
    name = "/tmp/console-banner-packer." + hashlib.sha256((work + "\n").encode()).hexdigest()[:16]
    target = tempfile.mkdtemp(prefix="console-banner-planted.", dir="/tmp")
    with open(os.path.join(target, "theirs"), "w", encoding="utf-8") as f:
        f.write("another user's\n")
    subprocess.run(["chown", "-R", "nobody:nogroup", target], check=True)
    subprocess.run(["rm", "-rf", "--", name], check=True)
    subprocess.run(["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "ln", "-s",
                    target, name], check=True)
    return name, target


def processes_in(folder):
    """The processes whose working directory is in folder, or whose command line names it."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            cwd = os.readlink(f"/proc/{pid}/cwd")
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                command = f.read()
        except OSError:
            continue
        if cwd == folder or cwd.startswith(folder + "/") or os.fsencode(folder) in command:
            found.append(pid)
    return found


def left_behind(failures, work, temporary):
    failures.expect(facts.wait_until(lambda: not processes_in(work), 300),
                    f"no process of its own running, 300 s later (pids {processes_in(work)})")
    failures.expect(not os.listdir(temporary),
                    f"nothing in its temporary directory (it holds {os.listdir(temporary)})")
    home = packer_home(work)
    if os.geteuid() == 0:
        failures.expect(home is not None, "a record of the folder it made in /tmp")
    failures.expect(home is None or not os.path.lexists(home),
                    f"nothing in /tmp ({home} is there)")
    mounts = facts.mounts_under(work, temporary, *([home] if home else []))
    failures.expect(not mounts, f"no mount ({mounts})")


def run_check(source, work, version, python, temporary, interrupt_when=None):
    """The release check's status, with Ctrl-C sent to it once interrupt_when() holds."""
    check = subprocess.Popen(  # pylint: disable=consider-using-with
        [CHECK, source, work, version, python], start_new_session=True,
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
        env=dict(os.environ, TMPDIR=temporary))
    try:
        if interrupt_when is not None:
            # The check may end, failing, before it gets there: a wait for either.
            if not facts.wait_until(lambda: interrupt_when() or check.poll() is not None, 1800):
                sys.exit("the release check never reached its packing")
            if check.poll() is not None:
                sys.exit("the release check ended (status "
                         f"{check.returncode}) before it reached its packing:\n"
                         f"{check.stderr.read().decode(errors='replace')}")
            os.killpg(check.pid, signal.SIGINT)
        _, errors = check.communicate(timeout=1800)
        return check.returncode, errors.decode(errors="replace")
    finally:
        if check.poll() is None:
            os.killpg(check.pid, signal.SIGKILL)
            check.wait()


def main():
    source, work, version, python = sys.argv[1:5]
    subprocess.run(["rm", "-rf", "--", work], check=True)
    failures = facts.Failures("The release check, ended by Ctrl-C and failing, leaves:")

    # Ctrl-C while the first copy is being built: once its first tree is configured.
    interrupted = os.path.join(work, "interrupted")
    temporary = os.path.join(work, "tmp ü 1")
    os.makedirs(temporary)
    built = os.path.join(interrupted, "ä b", "console-banner", "build", "default")
    status, errors = run_check(source, interrupted, version, python, temporary,
                               lambda: os.path.exists(os.path.join(built, "build.ninja")))
    failures.expect(status != 0, f"a failure when it is ended by Ctrl-C (status {status})")
    left_behind(failures, interrupted, temporary)

    # A packing that fails: the source's scripts/package fails at once.
    failing_source = os.path.join(work, "failing source")
    os.makedirs(failing_source)
    with subprocess.Popen(["tar", "-C", source, "--exclude=./build", "--exclude=./.git", "-cf",
                           "-", "."], stdout=subprocess.PIPE) as packed:
        subprocess.run(["tar", "-C", failing_source, "-xf", "-"], stdin=packed.stdout, check=True)
    with open(os.path.join(failing_source, "scripts", "package"), "w", encoding="utf-8") as f:
        f.write("#!/bin/sh\necho 'a packing that fails' >&2\nexit 1\n")
    failing = os.path.join(work, "failing")
    temporary = os.path.join(work, "tmp ü 2")
    os.makedirs(temporary)
    planted = plant_in_tmp(failing)
    try:
        status, errors = run_check(failing_source, failing, version, python, temporary)
        if planted:
            link, target = planted
            failures.expect(os.path.islink(link) and os.readlink(link) == target
                            and os.path.isfile(os.path.join(target, "theirs"))
                            and not os.path.ismount(target),
                            f"another user's link {link} in /tmp, and the folder it leads to, as "
                            "they were")
    finally:
        if planted:
            subprocess.run(["rm", "-rf", "--", *planted], check=True)
    failures.expect(status != 0 and "a packing that fails" in errors,
                    f"a failure when its packing fails (status {status}), beside another user's "
                    f"link in /tmp:\n{errors}")
    left_behind(failures, failing, temporary)

    if not failures.facts:
        subprocess.run(["rm", "-rf", "--", work], check=True)
    failures.end()


main()
