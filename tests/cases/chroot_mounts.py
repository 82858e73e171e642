"""scripts/private-mounts in a chroot, as Debian's sbuild, pbuilder and schroot enter theirs: a
mount namespace made there (unshare --mount --propagation unchanged, since the chroot's root is
no mount point and its propagation cannot be changed) mounts a tmpfs in its folder, and that
mount reaches no other namespace, even where the chroot's mounts are shared with them; the bind
it leaves showing outside is taken away as its callers take it. The same namespace without
scripts/private-mounts must show its tmpfs outside: so every run shows that a leak is seen.

  chroot_mounts.py WORK SOURCE_DIR

The chroot is made in WORK, in a mount namespace of this check's own, whose mounts are shared
with the chroot's (as a machine's are, where systemd makes them shared); it holds the machine's
/usr, /dev and /proc, and the project's scripts. Needs root.
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "checks"))
import facts  # noqa: E402  pylint: disable=wrong-import-position

# Run in the check's own mount namespace: the chroot made and entered, a namespace made in it
# with the tmpfs mounted (through scripts/private-mounts, or without it, as $1 says), and what
# shows of it outside, in this namespace, written to $work/seen.
SCRIPT = r"""
set -eu
how=$1 work=$2 source=$3
root=$work/root
# This namespace's mounts under $work are shared, each with its copies in the chroot's
# namespaces, as a machine's mounts are where systemd makes them shared.
mount --bind "$work" "$work"
mount --make-private "$work"
mount --make-shared "$work"
mkdir -p "$root/usr" "$root/dev" "$root/proc" "$root/scripts" "$root/folder"
mount --rbind /usr "$root/usr"
mount --rbind /dev "$root/dev"
mount -t proc proc "$root/proc"
mount --bind "$source/scripts" "$root/scripts"
for top in bin sbin lib lib32 lib64 libx32; do
    if [ -L "/$top" ]; then
        ln -sfn "$(readlink "/$top")" "$root/$top"
    elif [ -d "/$top" ]; then
        mkdir -p "$root/$top"
        mount --rbind "/$top" "$root/$top"
    fi
done
inner='mount -t tmpfs console-banner-probe /folder && echo "$CONSOLE_BANNER_CHROOTED" >/folder/told'
if [ "$how" = private ]; then
    chroot "$root" unshare --mount --propagation unchanged /scripts/private-mounts /folder \
        sh -c "$inner; cat /folder/told"
else
    chroot "$root" unshare --mount --propagation unchanged sh -c "$inner"
fi >"$work/told"
grep -F " console-banner-probe " /proc/self/mountinfo >"$work/seen" || true
# As the callers of scripts/private-mounts take away the bind that shows here.
while mountpoint -q "$root/folder"; do umount -l "$root/folder"; done
mountpoint -q "$root/folder" && echo "still a mount point" >>"$work/seen"
exit 0
"""

PRIVATE_MOUNTS = os.path.join("scripts", "private-mounts")


def read(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read().strip()
    except FileNotFoundError:
        return ""


def in_own_namespace(how, work, source):
    """Runs SCRIPT as how says in a mount namespace of this check's own (itself made by
    scripts/private-mounts, since this check may run in a chroot too); its status and output."""
    subprocess.run(["rm", "-rf", "--", work], check=True)
    os.makedirs(work)
    done = subprocess.run(
        ["unshare", "--mount", "--propagation", "unchanged",
         os.path.join(source, PRIVATE_MOUNTS), work, "bash", "-c", SCRIPT, "chroot-mounts", how,
         work, source], capture_output=True, check=False)
    # Whatever this namespace's bind of work left showing here.
    while os.path.ismount(work):
        subprocess.run(["umount", "-l", work], check=True)
    return done.returncode, (done.stdout + done.stderr).decode(errors="replace")


def main():
    work, source = sys.argv[1], sys.argv[2]
    if os.geteuid() != 0:
        facts.skip_for_lack_of("root, to make and enter a chroot and mount in it")
    failures = facts.Failures("A mount namespace made in a chroot whose mounts are shared:")

    status, said = in_own_namespace("private", os.path.join(work, "private"), source)
    failures.expect(status == 0, f"made, with scripts/private-mounts (status {status}):\n{said}")
    failures.expect(read(os.path.join(work, "private", "told")) == "1",
                    "told by scripts/private-mounts that it is in a chroot (CONSOLE_BANNER_CHROOTED"
                    f"=1; it was told {read(os.path.join(work, 'private', 'told'))!r})")
    seen = read(os.path.join(work, "private", "seen"))
    failures.expect(not seen, f"keeping its tmpfs to itself, with scripts/private-mounts (outside "
                              f"it shows: {seen})")

    # Without it, the tmpfs shows outside: the check sees a leak where there is one.
    status, said = in_own_namespace("unchanged", os.path.join(work, "unchanged"), source)
    failures.expect(status == 0, f"made, without scripts/private-mounts (status {status}):\n{said}")
    failures.expect(read(os.path.join(work, "unchanged", "seen")),
                    "showing its tmpfs outside without scripts/private-mounts, as a namespace "
                    "that shares its mounts does: otherwise this check could not see a leak")
    failures.expect(not facts.mounts_under(work), f"leaving nothing mounted in {work} "
                                                  f"({facts.mounts_under(work)})")
    failures.end()
    subprocess.run(["rm", "-rf", "--", work], check=True)
    print("In a chroot whose mounts are shared, scripts/private-mounts kept the namespace's tmpfs "
          "to it, and without it the tmpfs showed outside")


main()
