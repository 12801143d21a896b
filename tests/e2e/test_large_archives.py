"""Files and archives past what 32 bits hold: a 3 GiB (sparse) file in the data directory backs up
with -M1 and its archive reaches the destination, within one file system (renamed into place) and,
when run as root, across to a tmpfs (the block copy, here of a stored archive of over 3 GiB)."""
import os
import subprocess
import sys
import tempfile

import e2e

checks = e2e.Checks()
BIG = 3 << 30
TAIL = b"the end of a large message base\r\n"


def run_piped(bbs, args, env):
    return e2e.run_piped(bbs, args, env, timeout=600)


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


def check_backup(name, bbs, destination, out):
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
    checks.equal("%s: no temporary at the destination" % name,
                 [n for n in os.listdir(destination) if n.upper().endswith(".KS$")], [])


def within_one_file_system():
    bbs = e2e.SampleBbs()
    try:
        big_file(bbs)
        check_backup("one file system", bbs, bbs.backup, run_piped(bbs, ["-M1", "C:\\BACKUP\\"], bbs.env))
    finally:
        bbs.cleanup()


def across_to_a_tmpfs():
    if os.geteuid() != 0:
        print("note: not root, so no tmpfs; the move across file systems is not checked")
        return
    bbs = e2e.SampleBbs()
    mount = tempfile.mkdtemp(prefix="keepsafe-fs-")
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4g", "tmpfs", mount],
                             stderr=subprocess.DEVNULL).returncode == 0
    try:
        if not mounted:
            print("note: no tmpfs could be mounted; the move across file systems is not checked")
            return
        big_file(bbs)
        # Stored, not deflated: the archive itself is then past 3 GiB and goes by the block copy.
        e2e.write_stand_in(os.path.join(bbs.main, "PKZIP"),
                           e2e.ZIP_THE_DIRECTORY.replace("zip -q", "zip -q -0"))
        env = dict(bbs.env, KEEPSAFE_DRIVES="C=%s,D=%s" % (bbs.root, mount))
        out = run_piped(bbs, ["-M1", "D:\\"], env)
        check_backup("across to a tmpfs", bbs, mount, out)
        checks.true("across to a tmpfs: DATA.KSA is past 3 GiB",
                    os.path.exists(os.path.join(mount, "DATA.KSA"))
                    and os.path.getsize(os.path.join(mount, "DATA.KSA")) > BIG)
    finally:
        if mounted:
            subprocess.run(["umount", mount])
        os.rmdir(mount)
        bbs.cleanup()


for case in (within_one_file_system, across_to_a_tmpfs):
    with checks.section(case.__name__):
        case()
checks.finish("large archives")
