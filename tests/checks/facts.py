"""What the checks share: how a check fails or skips, how the program is run and compared with
the banner, how tools are run, and the functions by which a program would read anything.

A check collects each fact that does not hold as a phrase ("bound immediately (BIND_NOW)") and,
at the end, fails with all of them; where it lacks what it needs it skips, saying why, except
on CI (CI set, and not to false or 0), where a missing capability fails. A tool whose words a
check reads runs in the C locale (tool_environment), whatever the caller's: CTest runs every
check where the tools speak Spanish, so that one that does not fails (tests/checks/CMakeLists.txt).
"""

import os
import re
import subprocess
import sys
import time

# The reader of platforms.txt, the table of the static programs, which the writer of what follows
# from it shares: facts.platforms.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import platforms  # noqa: E402,F401


def on_ci():
    return os.environ.get("CI", "") not in ("", "false", "0")


# The status by which a test says it was skipped (CTest's SKIP_RETURN_CODE, as in Automake).
SKIPPED = 77


def skip_for_lack_of(what):
    """Ends the check as skipped, or on CI as failed."""
    if on_ci():
        sys.exit(f"On CI, every check runs, but this one lacks {what}")
    print(f"Skipped: this check lacks {what}")
    sys.exit(SKIPPED)


def import_or_skip(module, package):
    """The module, or the check skipped for lack of the Debian package that has it."""
    try:
        return __import__(module)
    except ImportError:
        skip_for_lack_of(f"the Python module {module} (Debian: {package})")
        raise  # not reached


class Failures:
    """The facts that do not hold, each a phrase that completes the heading ("PROGRAM is not")."""

    def __init__(self, heading):
        self.heading = heading
        self.facts = []

    def expect(self, holds, fact):
        if not holds:
            self.facts.append(fact)

    def add(self, fact):
        self.facts.append(fact)

    def end(self):
        """Exits 1 naming every fact that failed, or returns."""
        if self.facts:
            sys.exit(f"{self.heading}\n" + "".join(f"  {fact}\n" for fact in self.facts))


def os_release():
    """This machine's /etc/os-release: {"ID": "debian", "VERSION_ID": "12", ...}."""
    release = {}
    with open("/etc/os-release", encoding="utf-8") as f:
        for line in f:
            key, _, value = line.strip().partition("=")
            release[key] = value.strip('"')
    return release


def tool_environment(**changes):
    """The environment for a tool whose words are read: the C locale, whatever the caller's."""
    environment = dict(os.environ, LC_ALL="C")
    environment.update(changes)
    return environment


def run_tool(*command, **options):
    """A tool's standard output, in the C locale; fails the check where the tool fails."""
    done = subprocess.run(command, capture_output=True, env=tool_environment(), check=False,
                          **options)
    if done.returncode != 0:
        sys.exit(f"{' '.join(map(str, command))} failed ({done.returncode}):\n"
                 f"{done.stderr.decode(errors='replace')}")
    return done.stdout.decode(errors="replace")


def under_umask_077():
    """For preexec_fn: the child made under a hardened system's umask."""
    os.umask(0o077)


def pack(cpack, build_dir, generator, work, package, environment=None):
    """cpack's package of build_dir with generator, made in work under umask 077, as on a
    hardened system: its path, or the check failed where cpack does not make it."""
    made = subprocess.run([cpack, "--config", os.path.join(build_dir, "CPackConfig.cmake"), "-G",
                           generator, "-B", work], capture_output=True, env=environment,
                          check=False, preexec_fn=under_umask_077)
    path = os.path.join(work, package)
    if made.returncode != 0 or not os.path.exists(path):
        sys.exit(f"cpack did not make {package} (status {made.returncode}):\n"
                 f"{(made.stdout + made.stderr).decode(errors='replace')}")
    return path


def banner_bytes(fixture, line_end="lf"):
    """The banner's bytes, with line feeds or (line_end "crlf") CR LF."""
    with open(fixture, "rb") as f:
        banner = f.read()
    return banner.replace(b"\n", b"\r\n") if line_end == "crlf" else banner


def banner_failure(command, expected, **options):
    """Runs command; nothing where it exits 0, writes exactly the bytes expected and nothing on
    standard error, or else what it did."""
    done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, check=False,
                          **options)
    if done.returncode == 0 and done.stdout == expected and not done.stderr:
        return None
    return (f"exited with {done.returncode}, wrote {done.stdout!r} and on standard error "
            f"{done.stderr.decode(errors='replace')!r}")


# The C library and Windows functions by which a program reads anything: its environment, its
# standard input or a terminal, a file, or the locale. The program reads nothing, so it imports
# none of them. Each matches a whole name.
READING_FUNCTIONS = [
    # the environment
    r"_?w?getenv(_s)?", r"secure_getenv", r"__libc_secure_getenv", r"_w?dupenv_s",
    r"_?_?w?environ", r"__p__w?environ", r"GetEnvironment(Variable|Strings)[AW]?",
    # standard input, a terminal and files
    r"_?read", r"__read_chk", r"p?readv", r"pread(64)?", r"fread(_unlocked)?", r"__fread_chk",
    r"fgetw?s", r"__fgets_chk", r"fgetw?c", r"_IO_getc", r"getw?c(har)?(_unlocked)?",
    r"_?getws?", r"getline", r"_?_?getdelim", r"(__isoc99_)?v?[fs]?w?scanf(_s)?",
    r"_getw?ch(e)?", r"_kbhit", r"ReadFile", r"ReadConsole[AW]?", r"ReadConsoleInput[AW]?",
    r"_?w?fopen(64|_s)?", r"_?w?freopen(64)?", r"fdopen", r"_?w?open(64)?", r"openat(64)?",
    r"__open(64)?_2", r"_w?sopen(_s)?", r"creat(64)?", r"CreateFile[AW]?", r"_?isatty",
    r"ttyname(_r)?", r"tcgetattr", r"ioctl", r"GetConsoleMode",
    # the locale
    r"_?w?setlocale", r"newlocale", r"uselocale", r"localeconv", r"nl_langinfo",
]
_READING = re.compile("|".join(f"(?:{pattern})" for pattern in READING_FUNCTIONS))


def reading_among(names):
    """The names, in order, that are functions by which a program reads."""
    return [name for name in names if _READING.fullmatch(name)]


# What a run leaves behind, as the checks of interrupted runs look for it.

def wait_until(condition, seconds):
    """Whether condition() came to hold within seconds, looked at every 20 ms."""
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.02)
    return True


def running(pid):
    """Whether process pid runs: it exists, and is no zombie waiting to be reaped."""
    try:
        with open(f"/proc/{pid}/stat", "rb") as f:
            return f.read().rsplit(b")", 1)[1].split()[0] != b"Z"
    except OSError:
        return False


def mounts_under(*folders):
    """The mount points at or below any of folders (/proc/self/mountinfo escapes a space, a
    tab, a line end and a backslash as octal)."""
    found = []
    with open("/proc/self/mountinfo", encoding="utf-8", errors="surrogateescape") as f:
        for line in f:
            point = line.split(" ")[4]
            for escaped in ("\\040", "\\011", "\\012", "\\134"):
                point = point.replace(escaped, chr(int(escaped[1:], 8)))
            if any(point == d or point.startswith(d + "/") for d in folders):
                found.append(point)
    return found
