"""The driver ended in the middle of a case on the faulty file system, with its file system
mounted and the program running: by SIGINT, SIGTERM or SIGHUP, it takes away all it made and
then ends by that signal; killed outright (SIGKILL), it leaves what the next driver to start
takes away. Either way, nothing stays: no process, no mount, nothing in the temporary directory.
As root, the next driver leaves another user's scratch folder as it was.

  interrupted_driver.py WORK PROGRAM DRIVER DRIVER_OPTION...

Each run has a private temporary directory in WORK, whose name has a space and a letter that is
not ASCII. PROGRAM is the program under test; a stand-in that sleeps keeps the case running
while the driver is ended.
"""

import os
import pwd
import signal
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "checks"))
import facts  # noqa: E402  pylint: disable=wrong-import-position

CASE = "--gtest_filter=Cases/FaultyFileSystem.*/short_writes"
# How long a wait for each step may take: far longer than any takes on a machine however busy,
# since each wait ends as soon as its step is seen.
BOUND = 300


def processes_naming(text):
    """The processes whose command line names text."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                command = f.read()
        except OSError:
            continue
        if text.encode() in command and facts.running(pid):
            found.append(int(pid))
    return found


def main():
    work, program, driver, options = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    os.makedirs(work, exist_ok=True)
    sleeper = os.path.join(work, "sleeper")
    sleeper_pid = os.path.join(work, "sleeper.pid")
    with open(sleeper, "w", encoding="utf-8") as f:
        # Written beside it, then renamed: the file is there only once it is whole.
        f.write(f'#!/bin/sh\necho $$ >"{sleeper_pid}.new"\nmv "{sleeper_pid}.new" "{sleeper_pid}"\n'
                'exec sleep 600\n')
    os.chmod(sleeper, 0o755)

    def run_case(temporary, command):
        return subprocess.run([driver, CASE, *options, "--", command], capture_output=True,
                              env=dict(os.environ, TMPDIR=temporary), check=False)

    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGKILL):
        temporary = os.path.join(work, f"tmp {sig.name} ü")
        subprocess.run(["rm", "-rf", "--", temporary], check=True)
        os.mkdir(temporary)
        # The case as it is, first: where it cannot run here, this check cannot either.
        done = run_case(temporary, program)
        output = (done.stdout + done.stderr).decode(errors="replace")
        if b"[  SKIPPED ]" in done.stdout:
            reason = [line for line in output.splitlines() if "faulty file system" in line]
            facts.skip_for_lack_of(reason[0] if reason else "the faulty file system")
        if done.returncode != 0:
            sys.exit(f"the case itself failed ({done.returncode}):\n{output}")

        if os.path.exists(sleeper_pid):
            os.remove(sleeper_pid)
        log_path = os.path.join(work, f"driver {sig.name}.log")
        with open(log_path, "wb") as log:
            running = subprocess.Popen(  # pylint: disable=consider-using-with
                [driver, CASE, *options, "--", sleeper], stdout=log, stderr=log,
                env=dict(os.environ, TMPDIR=temporary))
        # However this ends, a failure or a crash of its own included, nothing it started stays.
        try:
            end_driver(sig, running, temporary, log_path, sleeper_pid,
                       lambda t=temporary: run_case(t, program))
        finally:
            take_away(running, temporary, sleeper_pid)


def end_driver(sig, running, temporary, log_path, sleeper_pid, run_again):
    """Ends the driver by sig once its case has started, and fails unless it ended so and left
    nothing."""
    failures = facts.Failures(f"After the driver was ended by {sig.name} in its case:")
    if not facts.wait_until(
            lambda: os.path.exists(sleeper_pid) and facts.mounts_under(temporary), BOUND):
        with open(log_path, encoding="utf-8", errors="replace") as log:
            sys.exit(f"the driver did not start its program on the faulty file system in "
                     f"{BOUND} s:\n{log.read()}")
    with open(sleeper_pid, encoding="utf-8") as f:
        child = int(f.read())
    running.send_signal(sig)
    try:
        status = running.wait(timeout=BOUND)
    except subprocess.TimeoutExpired:
        running.kill()
        status = running.wait()
        failures.add(f"ended within {BOUND} s")
    failures.expect(status == -sig, f"ended by {sig.name} (it ended with status {status})")
    if sig == signal.SIGKILL:
        others = another_users_folder(temporary)
        done = run_again()
        failures.expect(done.returncode == 0,
                        f"followed by a driver that passes (status {done.returncode}):\n"
                        f"{(done.stdout + done.stderr).decode(errors='replace')}")
        if others:
            failures.expect(os.path.exists(os.path.join(others, "theirs")),
                            f"another user's scratch folder left as it was by the next driver, "
                            f"run by root ({others} taken away)")
            subprocess.run(["rm", "-rf", "--", others], check=True)

    # A process that the driver killed may take a moment to be reaped by its new parent.
    facts.wait_until(
        lambda: not facts.running(child) and not processes_naming(temporary), BOUND)
    failures.expect(not facts.running(child),
                    f"the program it ran ended (pid {child} still runs)")
    failures.expect(not processes_naming(temporary),
                    f"the faulty file system ended (still running: "
                    f"{processes_naming(temporary)})")
    failures.expect(not facts.mounts_under(temporary),
                    f"nothing mounted in its temporary directory (still mounted: "
                    f"{facts.mounts_under(temporary)})")
    failures.expect(not os.listdir(temporary),
                    f"its temporary directory left empty (it holds "
                    f"{sorted(os.listdir(temporary))})")
    failures.end()


def another_users_folder(temporary):
    """As root: an unlocked scratch folder of nobody's, beside the killed driver's, which the next
    driver, though it could, must not take away; its path. As a user, who can make none: None."""
    if os.geteuid() != 0:
        return None
    folder = os.path.join(temporary, "banner-test-another-users")
    os.mkdir(folder)
    with open(os.path.join(folder, "theirs"), "w", encoding="utf-8") as f:
        f.write("another user's\n")
    nobody = pwd.getpwnam("nobody")
    for path in (folder, os.path.join(folder, "theirs")):
        os.chown(path, nobody.pw_uid, nobody.pw_gid)
    return folder


def take_away(running, temporary, sleeper_pid):
    """Ends the driver, the program and the file system, and detaches the mounts, where any of
    them stayed, so that one failure does not leave them for good."""
    if running.poll() is None:
        running.kill()
        running.wait()
    left = processes_naming(temporary)
    try:
        with open(sleeper_pid, encoding="utf-8") as f:
            left.append(int(f.read()))
    except (OSError, ValueError):
        pass
    for pid in left:
        if facts.running(pid):
            os.kill(pid, signal.SIGKILL)
    for point in reversed(facts.mounts_under(temporary)):
        subprocess.run(["umount", "-l", point], check=False)

main()
