"""A restore is all or nothing: whatever stops it (an archive that does not fit, is missing, is an ARJ
archive or is swapped after its test, a directory the restorer may not write, unzip killed inside a
big file, KeepSafe itself killed or sent SIGTERM), no Success box comes, and the whole tree (the BBS,
the archives, everything beside them) is byte for byte as it was, modes and times included. Each
case changes the live tree after the backup first, so that a restore would have work to undo."""
import os
import shutil
import signal
import subprocess
import tempfile
import zipfile

import pytest

import e2e

IS_ROOT = os.geteuid() == 0
HANG = 120
SUCCESS = e2e.SUCCESS_TITLE
NO_ARCHIVES = "No Backup Filles Found!"
DISK_FULL = "No Hard Drive Space Left"
AS_BEFORE = "the BBS is as it was before the restore"
MIB = 1 << 20
# What a restore may leave in the main directory by the protocol: the batch and its last word.
PROTOCOL_FILES = ["RG/UNZIP.BAT", "RG/ELEVEL.DAT"]


def tree_state(root):
    """Every entry under root (root itself included), links not followed, to the last bit: what it
    is, its mode bits, owner, group, modification time in nanoseconds and a file's digest."""
    return e2e.snapshot(root, exact=True)


def differences(before, after, allowed=()):
    """The entries added, removed or changed, but for those allowed; the main directory's own time
    moves with UNZIP.BAT and ELEVEL.DAT, which the protocol writes there."""
    def steady(state):
        return dict(state, RG=state["RG"]._replace(mtime=None)) if "RG" in state else state
    return e2e.differences(steady(before), steady(after), set(allowed) | set(PROTOCOL_FILES))


def restore(bbs, prefix=()):
    """The README's scripted restore, after the words of prefix (a setpriv)."""
    return e2e.Run(bbs.main, ["-RESTORE"], bbs.env, prefix, file_input=e2e.restore_script()).finish(HANG)


def later_day(bbs):
    """The live tree moves on after the backup: in each directory one file changed (mode and time
    too), one file removed and one added, so that a restore replaces, makes and leaves files."""
    for directory in sorted(set(e2e.SOURCES.values())):
        where = os.path.join(bbs.main, directory)
        files = sorted(n for n in os.listdir(where) if os.path.isfile(os.path.join(where, n))
                       and n not in ("UNZIP.BAT", "ELEVEL.DAT", "RENEGADE.DAT", "KEEPSAFE.CFG")
                       and not n.endswith(".KSA") and n != "PKUNZIP")
        if files:
            changed = os.path.join(where, files[0])
            with open(changed, "ab") as f:
                f.write(b"a later line\r\n")
            os.chmod(changed, 0o640)
            os.utime(changed, ns=(1_600_000_000_123_456_789, 1_600_000_000_123_456_789))
        if len(files) > 1:
            os.remove(os.path.join(where, files[1]))
        with open(os.path.join(where, "LATER.TXT"), "wb") as f:
            f.write(b"written after the backup\r\n")


def stand_in(bbs, body):
    """The sysop's own PKUNZIP in the main directory (a Python program), given the archive and the
    target as unzip would be, with KeepSafe's process id."""
    e2e.write_stand_in(os.path.join(bbs.main, "PKUNZIP"),
                       "import os, signal, subprocess, sys\n"
                       "def host(name):  # drive C: is the sample tree's root\n"
                       "    return os.path.join(%r, name[3:].replace('\\\\', '/'))\n"
                       "archive, target = host(sys.argv[1]), host(sys.argv[2])\nkeepsafe = os.getppid()\n" % bbs.root
                       + body, interpreter="/usr/bin/python3")


def check_as_before(checks, what, out, before, after, box=None, code=1, names=(), allowed=()):
    checks.true("%s: no Success box (%r)" % (what, out), SUCCESS not in out.out)
    if box is not None:
        checks.true("%s: the %s box (%r)" % (what, box, out), box in out.out)
    if code is not None:
        checks.equal("%s: exit code" % what, out.code, code)
    flat = " ".join(out.out.split())
    for name in names:
        checks.true("%s: the run names %r (%r)" % (what, name, out), name in flat)
    # A journal or a kept folder left behind is a difference too.
    checks.equal("%s: the whole tree as before, modes and times too" % what, differences(before, after, allowed), [])


# ---- the cases ----------------------------------------------------------------------------------

def missing(bbs):
    os.remove(os.path.join(bbs.backup, "MISC.KSA"))
    return NO_ARCHIVES, ["MISC.KSA (it is not there)", "nothing was written"]


def arj_among_them(bbs):
    os.remove(os.path.join(bbs.backup, "LOGS.KSA"))
    subprocess.run(["arj", "a", "-y", os.path.join(bbs.backup, "LOGS.ARJ"), os.path.join(bbs.main, "RENEGADE.DAT")],
                   check=True, capture_output=True)
    os.rename(os.path.join(bbs.backup, "LOGS.ARJ"), os.path.join(bbs.backup, "LOGS.KSA"))
    return NO_ARCHIVES, ["LOGS.KSA (it is an ARJ archive"]


@pytest.mark.parametrize("spoil", [pytest.param(missing, id="missing-archive"),
                                   pytest.param(arj_among_them, id="arj-archive-among-the-six")])
def test_an_archive_that_cannot_be_restored(checks, bbs, spoil):
    e2e.backup(checks, bbs)
    later_day(bbs)
    box, names = spoil(bbs)
    before = tree_state(bbs.root)
    out = restore(bbs)
    check_as_before(checks, spoil.__name__, out, before, tree_state(bbs.root), box, 1, names)
    checks.verify()


@pytest.mark.parametrize("kind", ["bytes", "inodes"])
def test_the_sixth_does_not_fit(checks, tmpfs, kind):
    """The BBS on a small file system of its own; MENU.KSA, the sixth, holds one more big member (or
    many small ones) than the room left: the DiskFull box naming it, before a file is written."""
    mount = tmpfs("20m" + (",nr_inodes=600" if kind == "inodes" else ""))
    bbs = e2e.SampleBbs(os.path.join(mount.path, "bbs"))
    bbs.backup = tempfile.mkdtemp(prefix="keepsafe-archives-")
    bbs.env = dict(bbs.env, KEEPSAFE_DRIVES="C=%s,D=%s" % (bbs.root, bbs.backup))
    try:
        checks.true("the backup completes", e2e.run_piped(bbs, ["-M1", "D:\\"], timeout=HANG).code == 0)
        later_day(bbs)
        menu = os.path.join(bbs.backup, "MENU.KSA")
        with zipfile.ZipFile(menu, "a") as z:
            if kind == "bytes":
                z.writestr("BIG.DAT", os.urandom(6 * MIB))
            else:
                for n in range(60):
                    z.writestr("M%03d.DAT" % n, b"x")
        filler = os.path.join(mount.path, "FILLER")
        if kind == "bytes":
            st = os.statvfs(mount.path)
            with open(filler, "wb") as f:
                f.write(b"\1" * (st.f_bavail * st.f_frsize - 4 * MIB))
        else:
            os.mkdir(filler)
            n = 0
            while os.statvfs(mount.path).f_favail > 40:
                open(os.path.join(filler, str(n)), "w").close()
                n += 1
        before = tree_state(mount.path)
        out = e2e.restore(bbs, "D:\\", timeout=HANG)
        check_as_before(checks, "MENU.KSA does not fit (%s)" % kind, out, before, tree_state(mount.path),
                        DISK_FULL, 1, ["Not restored: D:\\MENU.KSA", "nothing was written"],
                        allowed=["bbs/RG/UNZIP.BAT", "bbs/RG/ELEVEL.DAT", "bbs/RG"])
    finally:
        shutil.rmtree(bbs.backup, ignore_errors=True)
    checks.verify()


def test_a_directory_the_restorer_cannot_write(checks, bbs):
    """DATA may not be written by the user who restores (as root: the restore run as nobody): named as
    a permission problem in the NoArchives box, never a full disk, before a file is written."""
    e2e.backup(checks, bbs)
    later_day(bbs)
    data = os.path.join(bbs.main, "DATA")
    prefix = ()
    if IS_ROOT:
        nobody = 65534
        for top, dirs, files in os.walk(bbs.root):
            for name in [top] + [os.path.join(top, n) for n in dirs + files]:
                os.lchown(name, nobody, nobody)
        prefix = ("setpriv", "--reuid=%d" % nobody, "--regid=%d" % nobody, "--clear-groups")
    os.chmod(data, 0o555)
    try:
        before = tree_state(bbs.root)
        out = restore(bbs, prefix)
        check_as_before(checks, "DATA not writable", out, before, tree_state(bbs.root), NO_ARCHIVES, 1,
                        ["Not restored: C:\\BACKUP\\DATA.KSA", "may not write in", "Permission denied"])
        checks.true("DATA not writable: no DiskFull box", DISK_FULL not in out.out)
    finally:
        os.chmod(data, 0o755)
    checks.verify()


def replaced(bbs):
    """After MAIN.KSA's test, MSGS.KSA is replaced by another sound archive."""
    other = os.path.join(bbs.root, "OTHER.KSA")
    with zipfile.ZipFile(other, "w") as z:
        z.writestr("GENERAL.MSG", b"not what the backup holds\r\n")
    return ("if archive.endswith('MAIN.KSA'):\n"
            "    os.replace(%r, os.path.join(os.path.dirname(archive), 'MSGS.KSA'))\n" % other)


def rewritten_in_place(bbs):
    """After MAIN.KSA's test, MSGS.KSA is rewritten through a second hard link: the same inode."""
    link = os.path.join(bbs.root, "MSGS.LINK")
    os.link(os.path.join(bbs.backup, "MSGS.KSA"), link)
    other = os.path.join(bbs.root, "OTHER.KSA")
    with zipfile.ZipFile(other, "w") as z:
        z.writestr("GENERAL.MSG", b"not what the backup holds\r\n")
    return ("if archive.endswith('MAIN.KSA'):\n"
            "    st = os.stat(%r)\n"
            "    open(%r, 'r+b').write(open(%r, 'rb').read())\n"
            "    os.utime(%r, ns=(st.st_atime_ns, st.st_mtime_ns))\n" % (link, link, other, link))


@pytest.mark.parametrize("swap", [pytest.param(replaced, id="replaced"),
                                  pytest.param(rewritten_in_place, id="rewritten-through-a-hard-link")])
def test_an_archive_swapped_after_its_test(checks, bbs, swap):
    e2e.backup(checks, bbs)
    later_day(bbs)
    stand_in(bbs, swap(bbs) + "sys.exit(subprocess.call(['unzip', '-o', '-qq', archive, '-d', target]))\n")
    before = tree_state(bbs.root)
    out = restore(bbs)
    check_as_before(checks, swap.__name__, out, before, tree_state(bbs.root), NO_ARCHIVES, 1,
                    ["Not restored: C:\\BACKUP\\MSGS.KSA", AS_BEFORE],
                    allowed=["BACKUP/MSGS.KSA", "BACKUP", "OTHER.KSA", "MSGS.LINK", "."])
    checks.verify()


def big_live_file(bbs, directory="DATA", archive="DATA.KSA"):
    """The directory holds BIG.DAT now, and its archive a 120 MB BIG.DAT of its own (stored, so unzip
    writes it at the speed of the disk)."""
    live = os.path.join(bbs.main, directory, "BIG.DAT")
    with open(live, "wb") as f:
        f.write(b"the live BIG.DAT\r\n" * 1000)
    with zipfile.ZipFile(os.path.join(bbs.backup, archive), "a") as z:
        z.writestr(zipfile.ZipInfo("BIG.DAT", (2026, 1, 10, 12, 0, 0)), os.urandom(1 * MIB) * 120)
    return live


@pytest.mark.parametrize("archive,directory", [("MAIN.KSA", ""), ("MSGS.KSA", "MSGS"), ("DATA.KSA", "DATA"),
                                               ("MISC.KSA", "MISC"), ("LOGS.KSA", "LOGS"), ("MENU.KSA", "MENUS")])
def test_unzip_killed_inside_a_big_file(checks, bbs, archive, directory):
    """The unzip of one step's archive killed with SIGKILL while BIG.DAT is half written: the
    NoArchives box, the live BIG.DAT whole again, the steps before it put back, the tree as it was."""
    e2e.backup(checks, bbs)
    later_day(bbs)
    big_live_file(bbs, directory, archive)
    stand_in(bbs, "if not archive.endswith(%r):\n"
                  "    sys.exit(subprocess.call(['unzip', '-o', '-qq', archive, '-d', target]))\n"
                  "unzip = subprocess.Popen(['unzip', '-o', '-qq', archive, '-d', target])\n"
                  "big = os.path.join(target, 'BIG.DAT')\n"
                  "while unzip.poll() is None:\n"
                  "    try:\n"
                  "        if os.stat(big).st_size > 8 << 20:\n"
                  "            unzip.kill()\n"
                  "            break\n"
                  "    except OSError:\n"
                  "        pass\n"
                  "unzip.wait()\n"
                  "os.kill(os.getpid(), signal.SIGKILL)\n" % archive)
    before = tree_state(bbs.root)
    out = restore(bbs)
    check_as_before(checks, "unzip of %s killed inside BIG.DAT" % archive, out, before, tree_state(bbs.root),
                    NO_ARCHIVES, 1, ["Not restored: C:\\BACKUP\\" + archive, "killed by signal 9", AS_BEFORE])
    checks.verify()


def killing_stand_in(bbs, how):
    """A PKUNZIP that restores DATA.KSA whole, then ends KeepSafe (when its parent is KeepSafe)."""
    stand_in(bbs, "code = subprocess.call(['unzip', '-o', '-qq', archive, '-d', target])\n"
                  "if archive.endswith('DATA.KSA'):\n"
                  "    if open('/proc/%%d/comm' %% keepsafe).read().strip() != 'keepsafe':\n"
                  "        sys.exit(99)\n"
                  "    os.kill(keepsafe, signal.%s)\n"
                  "sys.exit(code)\n" % how)


def test_keepsafe_killed_then_started_again(checks, bbs):
    """KeepSafe killed with SIGKILL inside the DATA.KSA step (MAIN and MSGS already in): it cannot put
    anything back itself; its next start does, before the SYSTEMINFO page, and says so."""
    e2e.backup(checks, bbs)
    later_day(bbs)
    killing_stand_in(bbs, "SIGKILL")
    before = tree_state(bbs.root)
    out = restore(bbs)
    checks.equal("killed: ended by SIGKILL", out.code, -signal.SIGKILL)
    checks.true("killed: the journal is left for the next start",
                os.path.exists(os.path.join(bbs.main, ".KEEPSAFE.JNL")))
    again = e2e.run_piped(bbs, ["-?"], timeout=HANG)
    checks.true("the second start says the restore was undone (%r)" % again,
                "the BBS is as it was before that restore" in " ".join(again.out.split()))
    checks.equal("the second start: exit code of the help page", again.code, 0)
    check_as_before(checks, "killed, started again", out, before, tree_state(bbs.root), None, None)
    checks.verify()


def test_sigterm_during_a_step(checks, bbs):
    """SIGTERM to KeepSafe while the unzip of DATA.KSA runs: every step put back, then KeepSafe ends by
    the signal (exit status 128 + 15 in a shell)."""
    e2e.backup(checks, bbs)
    later_day(bbs)
    killing_stand_in(bbs, "SIGTERM")
    before = tree_state(bbs.root)
    out = restore(bbs)
    checks.true("SIGTERM: ended by the signal (%r)" % out, out.code in (-signal.SIGTERM, 128 + signal.SIGTERM))
    check_as_before(checks, "SIGTERM during DATA.KSA", out, before, tree_state(bbs.root), None, None,
                    ["ended by signal 15", AS_BEFORE])
    checks.verify()
