#!/usr/bin/env python3
"""release_signatures.py make-key KEYS EPOCH
   release_signatures.py check KEYS RELEASE SOURCE_DIR EPOCH

make-key: makes, in the folder KEYS, a release key as HACKING.md says a release manager keeps
one: an Ed25519 primary key that only certifies, made a day before EPOCH, and a signing subkey
of the same time; and writes what each party holds of it: secret-subkeys.asc, the signing
subkey alone with the primary's secret left out (what the packing machine holds), keyring.gpg,
the public key as gpgv reads it (a user's), signing-key.asc, the armored public key (a
distribution's debian/upstream/signing-key.asc), and signing-subkey, the subkey's fingerprint.

check: fails unless the release in the folder RELEASE, signed with that key, is verified as its
users and packagers verify it: gpgv, with keyring.gpg, takes SHA256SUMS.asc and the source
tarball's .asc, and refuses each file with one byte changed ("BAD signature"), and takes the apt
repository's InRelease; the signatures, and the repository's index,
carry the release's time (EPOCH), so that signing it again (scripts/sign-release, in
SOURCE_DIR) gives the same bytes, and a release older than the key is refused; and uscan, with a watch file and signing-key.asc, finds the
release on an HTTP server of its own on this machine's loopback, downloads the tarball and
verifies its signature, and refuses the tarball served with one byte changed.

The keyrings that gpg works in while it makes the key are made under /tmp, where gpg-agent's
socket path stays short whatever the work folder's, under a name no one can foretell; each is
taken away, with its agent, when the check ends, and one that a killed check left is found by
its record, KEYS/signing-keyring, and taken away by the next (reproducible_builds.sh takes away
what its record names, and scripts/sign-release's, before it clears its work folder).
"""

import http.server
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading

import facts

USER_ID = "console-banner test release key <release@example.invalid>"
SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


def take_away_home(home):
    """A gpg home of this check's, with its agent, as scripts/sign-release's are taken away
    (take_away_keyring, of scripts/packages.sh)."""
    subprocess.run(["bash", "-c", '. scripts/packages.sh && take_away_keyring "$1"',
                    "take_away_keyring", home], cwd=SOURCE, check=True)


def gpg(home, *arguments, **options):
    done = subprocess.run(["gpg", "--batch", "--no-tty", *arguments], capture_output=True,
                          env=facts.tool_environment(GNUPGHOME=home), check=False, **options)
    if done.returncode != 0:
        sys.exit(f"gpg {' '.join(arguments)} failed ({done.returncode}):\n"
                 f"{done.stderr.decode(errors='replace')}")
    return done.stdout


def make_key(keys, epoch):
    if shutil.which("gpg") is None:
        facts.skip_for_lack_of("gpg (Debian: gnupg)")
    os.makedirs(keys, exist_ok=True)
    record = os.path.join(keys, "signing-keyring")
    if os.path.exists(record):
        with open(record, encoding="utf-8") as f:
            take_away_home(f.read().strip())
    home = tempfile.mkdtemp(prefix="console-banner-signing.", dir="/tmp")
    with open(record, "w", encoding="utf-8") as f:
        f.write(home)
    try:
        made = f"{int(epoch) - 86400}!"
        gpg(home, "--faked-system-time", made, "--passphrase", "", "--quick-gen-key", USER_ID,
            "ed25519", "cert", "never")
        listing = gpg(home, "--with-colons", "--list-keys").decode()
        primary = re.search(r"^fpr:+([0-9A-F]{40}):", listing, re.M).group(1)
        gpg(home, "--faked-system-time", made, "--passphrase", "", "--quick-add-key", primary,
            "ed25519", "sign", "never")
        listing = gpg(home, "--with-colons", "--list-keys").decode()
        with open(os.path.join(keys, "signing-subkey"), "w", encoding="utf-8") as f:
            f.write(re.findall(r"^fpr:+([0-9A-F]{40}):", listing, re.M)[-1] + "\n")
        for name, arguments in (("secret-subkeys.asc", ["--armor", "--export-secret-subkeys"]),
                                ("keyring.gpg", ["--export"]),
                                ("signing-key.asc", ["--armor", "--export"])):
            with open(os.path.join(keys, name), "wb") as f:
                f.write(gpg(home, *arguments, primary))
    finally:
        take_away_home(home)
        os.remove(record)
    print(f"A release key made in {keys}: {primary}, its primary's secret left out")


def gpgv(keyring, signature, signed=None):
    """gpgv's verdict on signature, of signed, or where it is inline, of itself."""
    return subprocess.run(["gpgv", "--keyring", keyring, signature] + ([signed] if signed else []),
                          capture_output=True, env=facts.tool_environment(), check=False)


def changed_copy(path, work):
    """A copy of path, in work, with its middle byte changed."""
    copy = os.path.join(work, os.path.basename(path))
    with open(path, "rb") as f:
        data = bytearray(f.read())
    data[len(data) // 2] ^= 0x01
    with open(copy, "wb") as f:
        f.write(data)
    return copy


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *_):
        pass


def uscan(work, served, keys, version):
    """uscan's status and words, on the release in served, from a server of its own."""
    package = os.path.join(work, "console-banner")
    upstream = os.path.join(package, "debian", "upstream")
    os.makedirs(upstream, exist_ok=True)
    shutil.copyfile(os.path.join(keys, "signing-key.asc"), os.path.join(upstream,
                                                                          "signing-key.asc"))
    with open(os.path.join(package, "debian", "changelog"), "w", encoding="utf-8") as f:
        f.write("console-banner (0.1-1) unstable; urgency=medium\n\n  * A packager's.\n\n"
                " -- A Packager <packager@example.invalid>  Thu, 01 Jan 2026 00:00:00 +0000\n")
    server = http.server.ThreadingHTTPServer(
        ("127.0.0.1", 0), lambda *a, **k: Quiet(*a, directory=served, **k))
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    try:
        with open(os.path.join(package, "debian", "watch"), "w", encoding="utf-8") as f:
            f.write("version=4\nopts=\"pgpsigurlmangle=s/$/.asc/\" "
                    f"http://127.0.0.1:{server.server_address[1]}/ "
                    r"console-banner-([\d.]+)\.tar\.gz" "\n")
        downloads = os.path.join(work, "downloads")
        shutil.rmtree(downloads, ignore_errors=True)
        os.makedirs(downloads)
        # The folder by a relative path: uscan hands gpgv an absolute one that is not ASCII
        # encoded twice, which then names no file.
        done = subprocess.run(["uscan", "--no-conf", "--verbose", "--destdir",
                               os.path.relpath(downloads, package)],
                              cwd=package, capture_output=True, stdin=subprocess.DEVNULL,
                              env=facts.tool_environment(), check=False, timeout=600)
    finally:
        server.shutdown()
        server.server_close()
    said = (done.stdout + done.stderr).decode(errors="replace")
    fetched = os.path.join(downloads, f"console-banner-{version}.tar.gz")
    return done.returncode, said, os.path.exists(fetched)


def check(keys, release, source_dir, epoch):
    for tool, package in (("uscan", "devscripts"), ("gpgv", "gpgv")):
        if shutil.which(tool) is None:
            facts.skip_for_lack_of(f"{tool} (Debian: {package})")
    keyring = os.path.join(keys, "keyring.gpg")
    tarballs = [name for name in os.listdir(release)
                if re.fullmatch(r"console-banner-([0-9.]+)\.tar\.gz", name)]
    failures = facts.Failures(f"The release in {release}, signed, is not")
    failures.expect(len(tarballs) == 1, f"holding one source tarball, but {tarballs}")
    signed = ["SHA256SUMS"] + tarballs[:1]
    work = os.path.join(keys, "check")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    for name in signed:
        path = os.path.join(release, name)
        signature = path + ".asc"
        if not os.path.exists(signature):
            failures.add(f"signed: {name}.asc is missing")
            continue
        with open(signature, "rb") as f:
            failures.expect(f.read().startswith(b"-----BEGIN PGP SIGNATURE-----"),
                            f"signed by an armored signature in {name}.asc")
        verified = gpgv(keyring, signature, path)
        failures.expect(verified.returncode == 0 and b"Good signature" in verified.stderr,
                        f"verified by gpgv: {name}.asc, which gpgv said of "
                        f"{verified.stderr.decode(errors='replace')!r}")
        refused = gpgv(keyring, signature, changed_copy(path, work))
        failures.expect(refused.returncode != 0 and b"BAD signature" in refused.stderr,
                        f"refused by gpgv with a byte of {name} changed, of which it said "
                        f"{refused.stderr.decode(errors='replace')!r}")
    # The apt repository's index, signed inline: InRelease, which gpgv verifies as apt does.
    verified = gpgv(keyring, os.path.join(release, "InRelease"))
    failures.expect(verified.returncode == 0 and b"Good signature" in verified.stderr,
                    f"an apt repository whose InRelease gpgv verifies, but gpgv said "
                    f"{verified.stderr.decode(errors='replace')!r}")
    failures.end()

    # Signed again, the same bytes: the signatures carry the release's time, not the clock's;
    # and the repository's index with them.
    again = os.path.join(work, "signed-again")
    os.makedirs(again)
    debs = [name for name in os.listdir(release) if name.endswith(".deb")]
    for name in signed + debs:
        shutil.copyfile(os.path.join(release, name), os.path.join(again, name))
    done = subprocess.run([os.path.join(source_dir, "scripts", "sign-release"),
                           os.path.join(keys, "secret-subkeys.asc"), again], capture_output=True,
                          env=dict(os.environ, SOURCE_DATE_EPOCH=epoch), check=False)
    failures.expect(done.returncode == 0, "signed again by scripts/sign-release, which said "
                    f"{(done.stdout + done.stderr).decode(errors='replace')!r}")
    for name in signed:
        with open(os.path.join(release, name + ".asc"), "rb") as first:
            again_path = os.path.join(again, name + ".asc")
            failures.expect(os.path.exists(again_path) and
                            open(again_path, "rb").read() == first.read(),
                            f"signed in the same bytes again: {name}.asc differs")
    for name in ("Packages", "Packages.gz", "Release", "InRelease"):
        with open(os.path.join(release, name), "rb") as first:
            again_path = os.path.join(again, name)
            failures.expect(os.path.exists(again_path) and
                            open(again_path, "rb").read() == first.read(),
                            f"indexed and signed in the same bytes again: {name} differs")

    # A release older than the key cannot carry its signature: refused, saying so.
    done = subprocess.run([os.path.join(source_dir, "scripts", "sign-release"),
                           os.path.join(keys, "secret-subkeys.asc"), again], capture_output=True,
                          env=dict(os.environ, SOURCE_DATE_EPOCH=str(int(epoch) - 2 * 86400)),
                          check=False)
    said = (done.stdout + done.stderr).decode(errors="replace")
    failures.expect(done.returncode == 1 and "after the release's time" in said,
                    f"refused by scripts/sign-release for a release older than its key, but it "
                    f"said (status {done.returncode}) {said!r}")

    # uscan, as a distribution's watch file has it, from a server of the release.
    version = re.fullmatch(r"console-banner-([0-9.]+)\.tar\.gz", tarballs[0]).group(1)
    # The verifier that uscan runs says which key made a good signature, by the signing subkey's
    # fingerprint: gpgv's "using EDDSA key FINGERPRINT" and "Good signature" on Debian 12, sopv's
    # "TIME FINGERPRINT PRIMARY mode:binary" on Debian 13 and later.
    with open(os.path.join(keys, "signing-subkey"), encoding="utf-8") as f:
        subkey = f.read().strip()
    status, said, fetched = uscan(work, release, keys, version)
    failures.expect(status == 0 and fetched and subkey in said and "BAD signature" not in said,
                    f"downloaded and verified by uscan, its signature by {subkey}, but it said "
                    f"(status {status}):\n{said}")
    tampered = os.path.join(work, "tampered")
    os.makedirs(tampered)
    for name in os.listdir(release):
        shutil.copyfile(os.path.join(release, name), os.path.join(tampered, name))
    changed_copy(os.path.join(release, tarballs[0]), tampered)
    status, said, _ = uscan(work, tampered, keys, version)
    # Refused by the verifier itself: gpgv's "BAD signature", sopv's "NO_SIGNATURE".
    failures.expect(status != 0 and
                    re.search(r"BAD signature|NO_SIGNATURE", said),
                    f"refused by uscan with a byte of {tarballs[0]} changed, but it said "
                    f"(status {status}):\n{said}")
    failures.end()
    print(f"{', '.join(signed)}: signed, verified by gpgv and uscan, refused when changed, and "
          "the same signed again")
    shutil.rmtree(work)


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "make-key":
        make_key(*sys.argv[2:])
    elif len(sys.argv) == 6 and sys.argv[1] == "check":
        check(*sys.argv[2:])
    else:
        sys.exit(__doc__)
