"""Files and archives past what 32 bits hold: a 3 GiB (sparse) file in the data directory backs up
with -M1 and its archive reaches the destination, within one file system (renamed into place) and,
when run as root, across to a tmpfs (the block copy, here of a stored archive of over 3 GiB)."""
import os
import subprocess

import e2e

BIG = 3 << 30
TAIL = b"the end of a large message base\r\n"


def big_file(bbs):
    path = os.path.join(bbs.main, "DATA", "BIG.DAT")
    with open(path, "wb") as f:
        f.seek(BIG)
        f.write(TAIL)
    return path


def member_sizes(archive):
    """name -> size from zipinfo's long listing (sizes are the fourth field)."""
    listing = subprocess.run(["zipinfo", "-l", archive], capture_output=True, text=True).stdout
    sizes = {}
    for line in listing.splitlines():
        fields = line.split(None, 9)
        if len(fields) == 10 and fields[0][0] in "-l":
            sizes[fields[9]] = int(fields[3])
    return sizes


def check_backup(checks, name, bbs, destination, out):
    # KeepSafe itself tested the archive with unzip before it placed it; its members' sizes are
    # looked at here (a second full test of 3 GiB would double the time).
    text = out.stdout.decode("utf-8", "replace")
    checks.equal("%s: exit code" % name, out.returncode, 0)
    checks.true("%s: the completion page" % name, "Your Backup is now complete" in text)
    checks.true("%s: no error box" % name, "Error!" not in text)
    archive = os.path.join(destination, "DATA.KSA")
    checks.equal("%s: DATA.KSA holds BIG.DAT at its size" % name, member_sizes(archive).get("BIG.DAT"),
                 BIG + len(TAIL))
    checks.equal("%s: no archive left at the source" % name,
                 [n for n in os.listdir(os.path.join(bbs.main, "DATA")) if n.upper() == "DATA.KSA"], [])
    checks.equal("%s: no temporary at the destination" % name, e2e.temporaries(destination), [])


def test_within_one_file_system(checks, bbs):
    big_file(bbs)
    out = e2e.run_piped(bbs, ["-M1", "C:\\BACKUP\\"], timeout=600)
    check_backup(checks, "one file system", bbs, bbs.backup, out)
    checks.verify()


def test_across_to_a_tmpfs(checks, bbs, tmpfs):
    mount = tmpfs("4g").path
    big_file(bbs)
    # Stored, not deflated: the archive itself is then past 3 GiB and goes by the block copy.
    e2e.write_stand_in(os.path.join(bbs.main, "PKZIP"),
                       e2e.ZIP_THE_DIRECTORY.replace("zip -q", "zip -q -0"))
    env = dict(bbs.env, KEEPSAFE_DRIVES="C=%s,D=%s" % (bbs.root, mount))
    out = e2e.run_piped(bbs, ["-M1", "D:\\"], env=env, timeout=600)
    check_backup(checks, "across to a tmpfs", bbs, mount, out)
    checks.true("across to a tmpfs: DATA.KSA is past 3 GiB",
                os.path.exists(os.path.join(mount, "DATA.KSA"))
                and os.path.getsize(os.path.join(mount, "DATA.KSA")) > BIG)
    checks.verify()
