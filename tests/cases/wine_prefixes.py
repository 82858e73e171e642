"""The Wine prefix's making (wine_prefix.cmake), in the two ways a run can go wrong:

  full-disk    The prefix made on a disk too small fails, saying what Wine lacked; given room,
               the next making mends it without help, and the program runs in it.
  interrupted  The run of CTest that makes the prefix ended by Ctrl-C, while the prefix is
               being made and once it is made, and killed outright once its server's folder
               in /tmp has gone, so that no socket reaches the server: soon after, no process
               of the prefix runs; and one that ends while a later run uses the prefix leaves
               the later one its server.
  another-users  The prefix's stop, run by root beside another user's endless processes that
               name its prefix, ends within its bound and ends none of them.

  wine_prefixes.py full-disk|interrupted|another-users WORK CMAKE PREFIX_SCRIPT WINESERVER
                   PROGRAM FIXTURE WINE...

WINE is the command that runs a Windows program, WINEPREFIX taken from the environment. The
full disk is a tmpfs of a mount namespace of its own, which needs root.
"""

import glob
import os
import pwd
import signal
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "checks"))
import facts  # noqa: E402  pylint: disable=wrong-import-position

PRIVATE_MOUNTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                              "private-mounts")

# How long a wait for each event may take: far longer than any takes on a machine however busy,
# since each wait ends as soon as its event is seen.
BOUND = 300
# How long a process of the prefix may outlive the stop that ended the others: one that was being
# started as the stop ended, and ends by itself.
AFTER_THE_STOP = 30

# On a 20 MB disk the prefix runs out of room; 2 GB is room enough.
FULL_DISK_SCRIPT = r"""
set -u
disk=$1 prefix=$2 work=$3 program=$4 script=$5
shift 5
mount -t tmpfs -o size=20m,mode=0755 console-banner-full "$disk" || exit 1
"$@" -D ACTION=start -P "$script" >"$work/first.out" 2>&1
echo $? >"$work/first.status"
stat -c "%D %i" "$prefix" >"$work/first.id"
grep -lsFxz "WINEPREFIX=$prefix" /proc/[0-9]*/environ >"$work/first.processes"
# Its options as this mount shows them are not passed back: in a user namespace, the owner it
# shows (uid=100000, say) is refused.
mount --options-mode ignore -o remount,size=2g "$disk" || exit 1
"$@" -D ACTION=start -P "$script" >"$work/second.out" 2>&1
echo $? >"$work/second.status"
stat -c "%D %i" "$prefix" >"$work/second.id"
(cd "$disk" &&
    WINEPREFIX=$prefix $WINE "$program" >"$work/banner.out" 2>"$work/banner.err" </dev/null)
echo $? >"$work/banner.status"
"$@" -D ACTION=stop -P "$script" >"$work/stop.out" 2>&1
"""


def processes_of(prefix, naming=b""):
    """The processes whose environment names prefix as their Wine prefix (and whose command
    line holds naming)."""
    wanted = b"WINEPREFIX=" + os.fsencode(prefix)
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                environment = f.read().split(b"\0")
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                command = f.read()
        except OSError:
            continue
        if wanted in environment and naming in command and facts.running(pid):
            found.append(int(pid))
    return found


def processes_naming(text):
    """The processes whose command line, its words each ended by a NUL, holds text."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                command = b"\0" + f.read()
        except OSError:
            continue
        if text in command and facts.running(pid):
            found.append(int(pid))
    return found


def server_folders(device, inode):
    """The folders that Wine's server keeps for a prefix of that device and inode, under /tmp."""
    name = f"server-{device:x}-{inode:x}"
    return glob.glob(f"/tmp/wine-*/{name}") + glob.glob(f"/tmp/.wine-*/{name}")


def server_folders_of(id_file):
    """Those of the prefix whose device (in hex) and inode id_file holds, as stat gives them."""
    device, inode = read(id_file).split()
    return server_folders(int(device, 16), int(inode))


def read(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def prefix_command(script, wineserver, wine, prefix, log):
    return [CMAKE, "-D", f"WINE={';'.join(wine)}", "-D", f"WINESERVER={wineserver}", "-D",
            f"PREFIX={prefix}", "-D", f"LOG={log}"]


def unbind(folder):
    """The bind of folder onto itself that scripts/private-mounts may have left showing here, in
    a chroot whose mounts are shared, taken away."""
    while os.path.ismount(folder):
        subprocess.run(["umount", "-l", folder], check=True)


def left_nothing_in_the_temporary_directory(failures):
    temporary = os.environ["TMPDIR"]
    failures.expect(not os.listdir(temporary), f"leaving nothing in the temporary directory "
                    f"{temporary} (it holds {sorted(os.listdir(temporary))})")


def full_disk(work, script, wineserver, program, expected, wine):
    if os.geteuid() != 0:
        facts.skip_for_lack_of("root, to mount a small disk of its own")
    disk = os.path.join(work, "disk")
    prefix = os.path.join(disk, "wine")
    os.makedirs(disk, exist_ok=True)
    # An earlier run's, killed outright: its disk, in a mount namespace gone, is out of reach
    # of Wine's own stop, but its processes are known by their prefix.
    for pid in processes_of(prefix):
        os.kill(pid, signal.SIGKILL)
    unbind(disk)
    environment = dict(os.environ, WINE=" ".join(wine), LC_ALL="C.UTF-8")
    # The namespace changes the propagation of no mount itself: in a chroot the root's cannot be
    # changed. scripts/private-mounts keeps the disk's mounts in it.
    done = subprocess.run(
        ["unshare", "--mount", "--propagation", "unchanged", PRIVATE_MOUNTS, disk, "bash", "-c",
         FULL_DISK_SCRIPT,
         "full-disk", disk, prefix, work, program, script,
         *prefix_command(script, wineserver, wine, prefix, os.path.join(work, "wine.log"))],
        env=environment, capture_output=True, check=False)
    with open("/proc/self/mountinfo", encoding="utf-8", errors="replace") as f:
        leaked = [line.strip() for line in f if " console-banner-full " in line]
    unbind(disk)
    if done.returncode != 0:
        sys.exit(f"the disk could not be mounted:\n{done.stderr.decode(errors='replace')}")
    failures = facts.Failures("The Wine prefix, made on a full disk and then given room:")
    failures.expect(not leaked, f"its disk mounted in its own namespace alone (here: {leaked})")
    first, second = read(f"{work}/first.out"), read(f"{work}/second.out")
    words = " ".join(first.split())  # as CMake wraps them
    failures.expect(read(f"{work}/first.status").strip() not in ("", "0"),
                    f"not made on the full disk:\n{first}")
    failures.expect("No space left on device" in words and "made again on the next run" in words,
                    f"its making on the full disk said what it lacked, and what comes next:\n"
                    f"{first}")
    failures.expect(not read(f"{work}/first.processes"),
                    f"left no process of its own when its making failed "
                    f"({read(f'{work}/first.processes').split()})")
    failures.expect(read(f"{work}/second.status").strip() == "0",
                    f"made the second time, given room:\n{second}")
    banner = b""
    if os.path.exists(f"{work}/banner.out"):
        with open(f"{work}/banner.out", "rb") as f:
            banner = f.read()
    failures.expect(read(f"{work}/banner.status").strip() == "0" and banner == expected,
                    f"then runs the program (it exited {read(f'{work}/banner.status').strip()}, "
                    f"wrote {banner!r} and {read(f'{work}/banner.err')!r})")
    failures.expect(facts.wait_until(lambda: not processes_of(prefix), BOUND),
                    f"left no process of its own once stopped ({processes_of(prefix)})")
    for making in ("first", "second"):
        left = server_folders_of(f"{work}/{making}.id")
        failures.expect(not left, f"left no folder of its server in /tmp after its {making} "
                        f"making ({left})")
    left_nothing_in_the_temporary_directory(failures)
    failures.end()


def interrupted(work, script, wineserver, wine):
    failures = facts.Failures("The Wine prefix, once the run of CTest that made it has ended "
                              "by Ctrl-C:")
    for moment in ("while it is being made", "once it is made",
                   "once its server's folder has gone"):
        interrupt(failures, moment, work, script, wineserver, wine)
        if failures.facts:
            failures.end()  # plain at once: the later moments would only wait to say it again
    overlap(failures, work, script, wineserver, wine)
    left_nothing_in_the_temporary_directory(failures)
    failures.end()


def start_under_stand_in(work, script, wineserver, wine, status):
    """A stand-in for CTest, in a session of its own, that runs the prefix's start, writes its
    status to the file status, and then waits until it is ended."""
    prefix = os.path.join(work, "wine")
    command = prefix_command(script, wineserver, wine, prefix, os.path.join(work, "wine.log"))
    return subprocess.Popen(  # pylint: disable=consider-using-with
        ["sh", "-c", 'status=$1; shift; "$@" -D ACTION=start -P "$0" >"$status.out" 2>&1; '
         'echo $? >"$status"; exec sleep 600', script, status, *command],
        start_new_session=True, stdin=subprocess.DEVNULL)


def wait_for_start(status):
    if not facts.wait_until(lambda: os.path.exists(status) and read(status).strip(), BOUND):
        sys.exit(f"the prefix was not made in {BOUND} s")
    if read(status).strip() != "0":
        sys.exit(f"the prefix was not made:\n{read(status + '.out')}")


def stop_and_remove(work, script, wineserver):
    prefix = os.path.join(work, "wine")
    subprocess.run([CMAKE, "-D", f"WINESERVER={wineserver}", "-D", f"PREFIX={prefix}", "-D",
                    "ACTION=stop", "-P", script], check=False, capture_output=True)
    subprocess.run(["rm", "-rf", "--", prefix, prefix + ".made"], check=False)


def overlap(failures, work, script, wineserver, wine):
    """A run that ends while a later one uses the same prefix takes nothing of the later one's."""
    prefix = os.path.join(work, "wine")
    statuses = [os.path.join(work, f"start {i}.status") for i in (1, 2)]
    for stale in (prefix, prefix + ".made", *statuses):
        subprocess.run(["rm", "-rf", "--", stale], check=True)
    earlier = start_under_stand_in(work, script, wineserver, wine, statuses[0])
    later = None
    try:
        wait_for_start(statuses[0])
        # The earlier run's watcher, which waits for that run to end, and then runs the stop
        # with its token: both waited for, before the later run's server is looked for.
        watcher = b"\0wine-prefix-watcher\0" + str(earlier.pid).encode() + b"\0"
        its_stop = b"\0-DTOKEN=" + read(prefix + ".watcher").encode() + b"\0"
        if not processes_naming(watcher):
            sys.exit("the earlier run left no watcher to wait for")
        later = start_under_stand_in(work, script, wineserver, wine, statuses[1])
        wait_for_start(statuses[1])
        os.killpg(earlier.pid, signal.SIGINT)
        earlier.wait()
        if not facts.wait_until(
                lambda: not processes_naming(watcher) and not processes_naming(its_stop), BOUND):
            sys.exit(f"the earlier run's watcher did not end within {BOUND} s of that run")
        failures.expect(processes_of(prefix), "kept for a later run that still uses it, when an "
                        "earlier run ends: the earlier run's watcher ended the later run's server")
    finally:
        for ctest in (earlier, later):
            if ctest is not None and ctest.poll() is None:
                os.killpg(ctest.pid, signal.SIGKILL)
                ctest.wait()
    stop_and_remove(work, script, wineserver)


def interrupt(failures, moment, work, script, wineserver, wine):
    prefix = os.path.join(work, "wine")
    status = os.path.join(work, "start.status")
    for stale in (prefix, prefix + ".made", status):
        subprocess.run(["rm", "-rf", "--", stale], check=True)
    # A stand-in for CTest, running wine_prefix_start: then Ctrl-C ends it.
    ctest = start_under_stand_in(work, script, wineserver, wine, status)
    try:
        if moment != "while it is being made":
            wait_for_start(status)
        # In the middle of the making: wineboot at work, its server up.
        elif not facts.wait_until(lambda: processes_of(prefix, b"wineboot"), BOUND):
            sys.exit(f"wineboot did not run within {BOUND} s of the making's start")
        if not processes_of(prefix):
            sys.exit("no process of the prefix runs, so none can be seen to end")
        # The run's watcher, and the stop it runs with its token: once both have ended, what
        # of the prefix still runs will not end.
        watcher = b"\0wine-prefix-watcher\0" + str(ctest.pid).encode() + b"\0"
        its_stop = b"\0-DTOKEN=" + read(prefix + ".watcher").encode() + b"\0"
        made = os.stat(prefix)
        if moment == "once its server's folder has gone":
            for folder in server_folders(made.st_dev, made.st_ino):
                subprocess.run(["rm", "-rf", "--", folder], check=True)
            os.killpg(ctest.pid, signal.SIGKILL)
        else:
            os.killpg(ctest.pid, signal.SIGINT)
        ctest.wait()
        facts.wait_until(lambda: not processes_of(prefix) or (
            not processes_naming(watcher) and not processes_naming(its_stop)), BOUND)
        # What the stop left: one that was starting as it ended may end by itself, finding no
        # server, and is given a little while; a stop that ended nothing fails here.
        gone = facts.wait_until(lambda: not processes_of(prefix), AFTER_THE_STOP)
        left = {pid: read(f"/proc/{pid}/cmdline").replace("\0", " ")
                for pid in processes_of(prefix)}
        failures.expect(gone, f"ended {moment}: no process of the prefix runs "
                        f"{AFTER_THE_STOP} s after its watcher's stop has ended (still running: "
                        f"{left})")
        facts.wait_until(lambda: not server_folders(made.st_dev, made.st_ino), BOUND)
        left = server_folders(made.st_dev, made.st_ino)
        failures.expect(not left, f"ended {moment}: no folder of its server is left in /tmp "
                        f"({left})")
    finally:
        if ctest.poll() is None:
            os.killpg(ctest.pid, signal.SIGKILL)
            ctest.wait()
    # Not when this check is itself interrupted, which must end at once: the next run removes it.
    stop_and_remove(work, script, wineserver)


def another_users(work, script, wineserver):
    """Another user's processes that name the prefix, one started as soon as the last ends, as a
    loop of that user's own keeps doing: root's stop of the prefix must end within its bound
    and end none of them."""
    if os.geteuid() != 0:
        facts.skip_for_lack_of("root, to start processes as another user (nobody)")
    failures = facts.Failures("The Wine prefix's stop, run by root beside another user's "
                              "processes that name its prefix:")
    prefix = os.path.join(work, "wine of another user's")
    os.makedirs(prefix, exist_ok=True)
    nobody = pwd.getpwnam("nobody").pw_uid
    # The loop itself names no prefix: only what it starts does, one after another.
    loop = subprocess.Popen(  # pylint: disable=consider-using-with
        ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "env", "-u",
         "WINEPREFIX", "sh", "-c", 'while :; do WINEPREFIX="$1" sleep 600 & wait $!; done',
         "another-users-loop", prefix], cwd="/", start_new_session=True,
        stdin=subprocess.DEVNULL)
    stop = None
    try:
        def theirs():
            return [pid for pid in processes_of(prefix) if os.stat(f"/proc/{pid}").st_uid == nobody]
        if not facts.wait_until(theirs, BOUND):
            sys.exit(f"the other user's loop started no process in {BOUND} s")
        first = theirs()[0]
        stop = subprocess.Popen(  # pylint: disable=consider-using-with
            [CMAKE, "-D", f"WINESERVER={wineserver}", "-D", f"PREFIX={prefix}", "-D",
             "ACTION=stop", "-P", script], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT)
        # Either is plain as soon as it happens: the stop ending, or its ending theirs.
        facts.wait_until(lambda: stop.poll() is not None or not facts.running(first), BOUND)
        if not facts.running(first):
            failures.add(f"ending none of their processes (it ended {first}, nobody's)")
        elif not facts.wait_until(lambda: stop.poll() is not None, BOUND):
            failures.add(f"ending within {BOUND} s")
        else:
            output = stop.stdout.read().decode(errors="replace")
            failures.expect(stop.returncode == 0,
                            f"ending well (status {stop.returncode}):\n{output}")
    finally:
        if stop is not None and stop.poll() is None:
            stop.kill()
            stop.wait()
        os.killpg(loop.pid, signal.SIGKILL)
        loop.wait()
    failures.end()


CMAKE = sys.argv[3]


def main():
    mode, work, _, script, wineserver, program, fixture = sys.argv[1:8]
    wine = sys.argv[8:]
    os.makedirs(work, exist_ok=True)
    # A temporary directory of this check's own, a space and a letter that is not ASCII in its
    # name, that all it runs is given and must leave as it found it.
    temporary = os.path.join(work, "tmp ü")
    subprocess.run(["rm", "-rf", "--", temporary], check=True)
    os.mkdir(temporary)
    os.environ["TMPDIR"] = temporary
    if mode == "full-disk":
        full_disk(work, script, wineserver, program, facts.banner_bytes(fixture, "crlf"), wine)
    elif mode == "interrupted":
        interrupted(work, script, wineserver, wine)
    elif mode == "another-users":
        another_users(work, script, wineserver)
    else:
        sys.exit(f"unknown mode {mode}")


main()
