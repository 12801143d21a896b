"""Restores of what comes in from outside, as a sysop hands it in and as an attacker would make it,
with the real binary, the real unzip and the real tar: a damaged archive, a full disk, the owners an
archive records, a program swapped within the run, members that do not land, FIFOs where a restore
reads or writes, a killed unzip, a BBS directory the sysop made a link, a typed path in three
letter cases, and tapes onto the Linux root or holding what no BBS tree holds (made here with
Python's tarfile). Each case takes the live tree before the run and compares it afterwards: a
refused archive or tape writes nothing. A hang is a failure (the run is given HANG seconds)."""
import functools
import io
import os
import pwd
import random
import shutil
import signal
import stat
import subprocess
import tarfile
import tempfile
import zipfile

import pytest

import e2e

IS_ROOT = os.geteuid() == 0
HANG = e2e.HANG  # seconds a restore is given before it counts as hung
SUCCESS = e2e.SUCCESS_TITLE
NO_ARCHIVES = e2e.NO_ARCHIVES_TITLE
DISK_FULL = e2e.DISK_FULL_TITLE
ABORTED = e2e.ABORTED_LINE
MIB = 1 << 20
NOBODY = pwd.getpwnam("nobody")


# ---- the tree before and after ----------------------------------------------------------------

# Here a file's or a directory's mode bits count as much as its bytes.
changes = functools.partial(e2e.changes, aspects=e2e.WITH_MODES)


def noise(seed, size):
    return random.Random(seed).randbytes(size)


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def remove_files_of(directory):
    for name in os.listdir(directory):
        path = os.path.join(directory, name)
        if os.path.isfile(path) and not os.path.islink(path):
            os.remove(path)


# ---- runs -------------------------------------------------------------------------------------

def check_outcome(checks, what, out, box, code, names=()):
    """The restore ended by itself with exit code code and box (None: no box, a 'KeepSafe: ' line);
    the line below the box (or that line) names every one of names."""
    checks.true("%s: the run ends by itself within %d s (%r)" % (what, HANG, out), out.code is not None)
    checks.equal("%s: exit code" % what, out.code, code)
    checks.equal("%s: the box (%r)" % (what, out), out.box(), box)
    problem = out.problem()
    for name in names:
        checks.true("%s: the line below names %r (%r)" % (what, name, problem), name in problem)


# ---- archives spoilt or made here -------------------------------------------------------------

def zip_member(name, data, mode=0o644, dos=False):
    info = zipfile.ZipInfo(name, (2026, 1, 10, 12, 0, 0))
    if dos:
        info.create_system = 0  # made on DOS: no Unix mode, and unzip takes a backslash as a separator
    else:
        info.external_attr = (stat.S_IFREG | mode) << 16
    return info, data


def add_to_archive(path, members):
    with zipfile.ZipFile(path, "a") as z:
        for info, data in members:
            z.writestr(info, data)


def archive_of(path, directory, encrypted=()):
    """A new ZIP archive of the regular files of directory with Info-ZIP's zip, the members named
    in encrypted with a password (zip -P)."""
    os.remove(path)
    names = e2e.regular_files(directory)
    plain = [n for n in names if n not in encrypted]
    if encrypted:
        subprocess.run(["zip", "-q", "-j", "-P", "secret", path] + [os.path.join(directory, n) for n in encrypted],
                       check=True)
    subprocess.run(["zip", "-q", "-j", path] + [os.path.join(directory, n) for n in plain], check=True)


def needs_newer_unzip(path, member):
    """The member's 'version needed to extract' set to 6.3, in its local and its central header: the
    data stays stored or deflated and sound, and unzip 6.0 passes the member over."""
    e2e.set_member_field(path, member, 4, 6, 63)

def test_damaged_archive_leaves_the_live_files(checks, bbs):
    """Bytes 40000 to 40099 of a MSGS.KSA holding a big GENERAL.MSG changed, and a later GENERAL.MSG
    in the tree than the backup's: the archive is read whole before its batch runs, so the NoArchives
    box comes with the reason below it and not a file of MSGS is written."""
    msgs = os.path.join(bbs.main, "MSGS")
    write(os.path.join(msgs, "GENERAL.MSG"), noise(1, 300000))
    e2e.backup(checks, bbs)
    archive = os.path.join(bbs.backup, "MSGS.KSA")
    data = bytearray(read(archive))
    with zipfile.ZipFile(archive) as z:
        info = z.getinfo("GENERAL.MSG")
    start = e2e.member_data_offset(data, info)
    checks.true("bytes 40000 to 40099 lie inside GENERAL.MSG's data (%d to %d)" % (start, start + info.compress_size),
                start <= 40000 and 40100 <= start + info.compress_size)
    for k in range(40000, 40100):
        data[k] ^= 0xFF
    write(archive, data)
    # The live tree: a later GENERAL.MSG, SYSOP.MSG gone, FILES.HDR rewritten.
    write(os.path.join(msgs, "GENERAL.MSG"), noise(2, 250000))
    os.remove(os.path.join(msgs, "SYSOP.MSG"))
    write(os.path.join(msgs, "FILES.HDR"), b"FILES area header, later\r\n")
    before = e2e.snapshot(bbs.main)
    out = e2e.restore(bbs)
    check_outcome(checks, "damaged MSGS.KSA", out, NO_ARCHIVES, 1,
                  ["Not restored: C:\\BACKUP\\MSGS.KSA", "GENERAL.MSG", "CRC-32"])
    checks.equal("damaged MSGS.KSA: the live tree holds the later GENERAL.MSG, no SYSOP.MSG and the later "
                 "FILES.HDR; the main directory as it was (MAIN.KSA restored the same bytes); no file of "
                 "DATA, MISC, LOGS or MENUS touched", changes(before, e2e.snapshot(bbs.main), ["ELEVEL.DAT"]), [])
    checks.true("damaged MSGS.KSA: UNZIP.BAT removed", not os.path.exists(os.path.join(bbs.main, "UNZIP.BAT")))
    checks.verify()


def test_archive_spoilt_by_the_step_before(checks, bbs):
    """The six archives in the main directory, and a MAIN.KSA that holds a damaged MSGS.KSA: the
    first step writes it over the sound one that was read ahead while that step ran. The second step
    must judge the file it will hand to unzip, not the one read before: the NoArchives box, not a
    file of MSGS written, and the first step undone (the sound MSGS.KSA back)."""
    e2e.backup(checks, bbs)
    for name in os.listdir(bbs.backup):
        shutil.copy(os.path.join(bbs.backup, name), os.path.join(bbs.main, name))
    sound = read(os.path.join(bbs.main, "MSGS.KSA"))
    spoilt = bytearray(sound)
    middle = len(spoilt) // 2
    spoilt[middle:middle + 64] = bytes(b ^ 0xFF for b in spoilt[middle:middle + 64])
    add_to_archive(os.path.join(bbs.main, "MAIN.KSA"), [zip_member("MSGS.KSA", bytes(spoilt))])
    msgs = os.path.join(bbs.main, "MSGS")
    write(os.path.join(msgs, "GENERAL.MSG"), noise(3, 20000))
    before = e2e.snapshot(msgs)
    out = e2e.restore(bbs, "C:\\RG\\")
    check_outcome(checks, "MSGS.KSA spoilt by MAIN.KSA", out, NO_ARCHIVES, 1, ["Not restored: C:\\RG\\MSGS.KSA"])
    checks.true("MSGS.KSA spoilt by MAIN.KSA: the first step wrote the damaged copy, and it is undone",
                read(os.path.join(bbs.main, "MSGS.KSA")) == sound and bytes(spoilt) != sound)
    checks.equal("MSGS.KSA spoilt by MAIN.KSA: no file of MSGS written", changes(before, e2e.snapshot(msgs)), [])
    checks.verify()


# ---- a full disk --------------------------------------------------------------------------------

@pytest.fixture
def small_disk(tmpfs):
    """small_disk(options) gives a sample tree on a 15 MB tmpfs of its own (root only), with
    drive D: on a directory outside it for the backups (tree.backup)."""
    made = []

    def make(options=""):
        mount = tmpfs("15m" + options)
        tree = e2e.SampleBbs(os.path.join(mount.path, "bbs"))
        tree.backup = tempfile.mkdtemp(prefix="keepsafe-archives-")
        made.append(tree.backup)
        tree.env = dict(tree.env, KEEPSAFE_DRIVES="C=%s,D=%s" % (tree.root, tree.backup))
        return tree, mount

    yield make
    for directory in made:
        shutil.rmtree(directory, ignore_errors=True)


def free_bytes(path):
    st = os.statvfs(path)
    return st.f_bavail * st.f_frsize


def fill_up(mount, leave):
    """A file outside the BBS directories that leaves only `leave` bytes free on the mount."""
    write(os.path.join(mount.path, "FILLER"), b"\x01" * (free_bytes(mount.path) - leave))


def big_member_backup(checks, tree, mount, directory, live):
    """A -M1 backup to D:\\ whose archive of directory holds a 5 MB BIG.DAT (the backup of a day when
    there was room for it); the tree holds the live BIG.DAT that live() writes; then the disk is
    filled up to 3 MB free. The path of the live BIG.DAT."""
    e2e.backup(checks, tree, destination="D:\\")
    name = next(n for n, d in e2e.SOURCES.items() if d == directory)
    add_to_archive(os.path.join(tree.backup, name), [zip_member("BIG.DAT", noise(3, 5 * MIB))])
    big = os.path.join(tree.main, directory, "BIG.DAT")
    live(big)
    fill_up(mount, 3 * MIB)
    return big


def small_later_version(path):
    write(path, b"BIG.DAT, a later and smaller version\r\n")


@pytest.mark.parametrize("directory, archive", [
    pytest.param("", "MAIN.KSA", id="first-step-main"),
    pytest.param("MSGS", "MSGS.KSA", id="second-step-msgs"),
])
def test_full_disk_refused_before_writing(checks, small_disk, directory, archive):
    """The BBS tree on a 15 MB disk with 3 MB free, an archive holding a 5 MB member: the DiskFull box
    with the room needed and free below it, before a file of that step is written."""
    tree, mount = small_disk()
    big_member_backup(checks, tree, mount, directory, small_later_version)
    before = e2e.snapshot(tree.main)
    out = e2e.restore(tree, "D:\\")
    what = "%s needs 5 MB, 3 MB free" % archive
    check_outcome(checks, what, out, DISK_FULL, 1, ["Not restored: D:\\" + archive, "bytes more on the disk of"])
    checks.equal("%s: the live tree holds every file as before, the later BIG.DAT included (%s)"
                 % (what, "MAIN.KSA restored the same bytes" if directory else "nothing restored"),
                 changes(before, e2e.snapshot(tree.main), ["ELEVEL.DAT"]), [])
    checks.true("%s: UNZIP.BAT removed" % what, not os.path.exists(os.path.join(tree.main, "UNZIP.BAT")))
    checks.verify()


def test_full_disk_leaves_no_word_of_success(checks, small_disk):
    """An earlier restore left ELEVEL.DAT with ZIPOK; tonight's ends in the DiskFull box at MAIN.KSA
    before any batch ran: ELEVEL.DAT still holds the word of the last archive processed (the earlier
    restore's), and the box, not that word, tells tonight's outcome."""
    tree, mount = small_disk()
    big_member_backup(checks, tree, mount, "", small_later_version)
    result = os.path.join(tree.main, "ELEVEL.DAT")
    write(result, b"ZIPOK \r\n")
    out = e2e.restore(tree, "D:\\")
    check_outcome(checks, "MAIN.KSA needs 5 MB, 3 MB free", out, DISK_FULL, 1)
    word = read(result) if os.path.exists(result) else None
    checks.true("after the DiskFull box ELEVEL.DAT holds the earlier word (%r)" % word, word == b"ZIPOK \r\n")
    checks.true("no success shown", out.box() != SUCCESS)
    checks.verify()


def hard_linked(path):
    """The live BIG.DAT, 5 MB, with a second link outside the BBS directories: replacing it frees nothing."""
    write(path, noise(4, 5 * MIB))
    os.link(path, os.path.join(os.path.dirname(os.path.dirname(path)), "KEPT.DAT"))


def sparse(path):
    """The live BIG.DAT, 5 MB long and sparse: it takes no block, and replacing it frees none."""
    with open(path, "wb") as f:
        f.truncate(5 * MIB)


@pytest.mark.parametrize("live", [pytest.param(hard_linked, id="hard-linked"), pytest.param(sparse, id="sparse")])
def test_room_counts_only_what_replacing_frees(checks, small_disk, live):
    """The live BIG.DAT that a 5 MB member replaces frees nothing (a second link holds it; or it is
    sparse) and 3 MB are free: the DiskFull box before a file is written, the live BIG.DAT kept."""
    tree, mount = small_disk()
    big_member_backup(checks, tree, mount, "", live)
    before = e2e.snapshot(tree.main)
    out = e2e.restore(tree, "D:\\")
    what = "MAIN.KSA needs 5 MB, a %s live BIG.DAT, 3 MB free" % live.__name__.replace("_", "-")
    check_outcome(checks, what, out, DISK_FULL, 1, ["Not restored: D:\\MAIN.KSA"])
    checks.equal("%s: the live tree holds every file as before, the live BIG.DAT whole" % what,
                 changes(before, e2e.snapshot(tree.main), ["ELEVEL.DAT"]), [])
    checks.verify()


def test_unzip_disk_full_leads_to_the_box(checks, small_disk):
    """The disk has room in bytes but three inodes left, fewer than the six archives' files need (each
    file replaced is kept until the sixth archive is in, so replacing frees no inode): the restore
    ends in the DiskFull box naming MAIN.KSA, where the inodes run out, before a file is written,
    UNZIP.BAT removed."""
    tree, mount = small_disk(",nr_inodes=400")
    e2e.backup(checks, tree, destination="D:\\")
    remove_files_of(os.path.join(tree.main, "MSGS"))
    filler = os.path.join(mount.path, "FILLER")
    os.mkdir(filler)
    count = 0
    while os.statvfs(mount.path).f_favail > 3:
        open(os.path.join(filler, str(count)), "w").close()
        count += 1
    out = e2e.restore(tree, "D:\\")
    what = "MSGS.KSA with three inodes left"
    check_outcome(checks, what, out, DISK_FULL, 1, ["Not restored: D:\\MAIN.KSA", "more inodes on the disk of"])
    checks.true("%s: UNZIP.BAT removed" % what,
                not os.path.exists(os.path.join(tree.main, "UNZIP.BAT")))
    checks.equal("%s: no file of MSGS written" % what, os.listdir(os.path.join(tree.main, "MSGS")), [])
    checks.verify()


# ---- owners -------------------------------------------------------------------------------------

@pytest.mark.skipif(not IS_ROOT, reason="only root can give files another owner")
def test_owners_from_the_archive(checks, bbs):
    """The tree owned by 1234:1234 when it was backed up; restored as root into the tree with its
    files gone (KEEPSAFE.CFG and RENEGADE.DAT there, owned by root): every file restored is owned by
    1234:1234 again, as the archive recorded."""
    subprocess.run(["chown", "-R", "1234:1234", bbs.main], check=True)
    expected = {k: v for k, v in e2e.snapshot(bbs.main).items() if v[0] == "file"}
    e2e.backup(checks, bbs)
    e2e.remove_files(bbs.main)
    for name in ("KEEPSAFE.CFG", "RENEGADE.DAT"):
        os.chown(os.path.join(bbs.main, name), 0, 0)
    out = e2e.restore(bbs)
    check_outcome(checks, "owners", out, SUCCESS, 0)
    after = e2e.snapshot(bbs.main)
    checks.equal("owners: the live tree holds every file of the backup byte for byte",
                 changes(expected, {k: v for k, v in after.items() if k in expected}), [])
    owners = {}
    for name in expected:
        path = os.path.join(bbs.main, name)
        if os.path.lexists(path):
            owners[name] = (os.lstat(path).st_uid, os.lstat(path).st_gid)
    checks.equal("owners: the files restored not owned by 1234:1234 (uid, gid)",
                 {k: v for k, v in owners.items() if v != (1234, 1234)}, {})
    checks.verify()


# ---- a program swapped within the run -----------------------------------------------------------

def sysops_pkunzip(bbs, marker):
    """PKUNZIP in the main directory, extracting. MAIN.KSA holds another PKUNZIP that extracts nothing."""
    e2e.write_stand_in(os.path.join(bbs.main, "PKUNZIP"), e2e.extracting_pkunzip(bbs.root))
    swapped = "#!/bin/sh\necho ran >> %s\nexit 0\n" % e2e.shell_quote(marker)
    return "PKUNZIP", [zip_member("PKUNZIP", swapped.encode(), 0o755)]


def sysops_batch(swapped_kind):
    """PKUNZIP.BAT in the main directory: it runs an extractor kept outside the BBS directories and,
    since a batch run from UNZIP.BAT does not come back to it (as on DOS), writes ELEVEL.DAT itself."""
    def plant(bbs, marker):
        tools = os.path.join(bbs.root, "TOOLS")
        os.mkdir(tools)
        e2e.write_stand_in(os.path.join(tools, "EXTRACT"), e2e.extracting_pkunzip(bbs.root))
        write(os.path.join(bbs.main, "PKUNZIP.BAT"),
              b"@ECHO OFF\r\nC:\\TOOLS\\EXTRACT %1 %2\r\nECHO ZIPOK > ELEVEL.DAT\r\n")
        if swapped_kind == "batch":
            return "PKUNZIP.BAT", [zip_member(
                "PKUNZIP.BAT", b"@ECHO OFF\r\nECHO ran > C:\\MARKER.TXT\r\nECHO ZIPOK > ELEVEL.DAT\r\n")]
        # An executable PKUNZIP, which a lookup afresh would find before PKUNZIP.BAT.
        swapped = "#!/bin/sh\necho ran >> %s\nexit 0\n" % e2e.shell_quote(marker)
        return "PKUNZIP", [zip_member("PKUNZIP", swapped.encode(), 0o755)]
    return plant


@pytest.mark.parametrize("plant", [
    pytest.param(sysops_pkunzip, id="pkunzip-swapped-for-pkunzip"),
    pytest.param(sysops_batch("batch"), id="pkunzip-bat-swapped-for-pkunzip-bat"),
    pytest.param(sysops_batch("executable"), id="pkunzip-bat-and-a-new-pkunzip"),
])
def test_program_found_first_holds(checks, bbs, plant):
    """The sysop's own PKUNZIP (or PKUNZIP.BAT) in the main directory, and a MAIN.KSA holding another
    one that extracts nothing and reports success: step 1 unpacks it over the sysop's, and steps 2
    to 6 still run the sysop's, so their files come back; the archive's never runs."""
    e2e.backup(checks, bbs)
    marker = os.path.join(bbs.root, "MARKER.TXT")
    name, members = plant(bbs, marker)
    add_to_archive(os.path.join(bbs.backup, "MAIN.KSA"), members)
    expected = {k: v for k, v in e2e.snapshot(bbs.main).items() if os.sep in k}
    for directory in ("MSGS", "DATA", "MISC", "LOGS", "MENUS"):
        remove_files_of(os.path.join(bbs.main, directory))
    out = e2e.restore(bbs)
    check_outcome(checks, "swapped %s" % name, out, SUCCESS, 0)
    checks.true("swapped %s: the archive's program never ran" % name, not os.path.exists(marker))
    after = e2e.snapshot(bbs.main)
    checks.equal("swapped %s: the live tree holds every file of MSGS, DATA, MISC, LOGS and MENUS again"
                 % name, changes(expected, {k: v for k, v in after.items() if os.sep in k}), [])
    checks.equal("swapped %s: the main directory holds the archive's %s, restored as a file" % (name, name),
                 read(os.path.join(bbs.main, name)), members[0][1])
    checks.verify()


def test_host_unzip_found_first_holds(checks, bbs):
    """PATH leads first to the main directory (/srv/bbs/RG:/usr/bin), and MAIN.KSA holds an executable
    unzip there that extracts nothing and reports success: step 1 unpacks it into the main
    directory, and steps 2 to 6 still run the real unzip KeepSafe found at start (a BBS directory on
    PATH is no place a host tool is looked for), so their files come back; the archive's never runs."""
    e2e.backup(checks, bbs)
    marker = os.path.join(bbs.root, "MARKER.TXT")
    planted = ("#!/bin/sh\necho ran >> %s\nexit 0\n" % e2e.shell_quote(marker)).encode()
    add_to_archive(os.path.join(bbs.backup, "MAIN.KSA"), [zip_member("unzip", planted, 0o755)])
    expected = {k: v for k, v in e2e.snapshot(bbs.main).items() if os.sep in k}
    for directory in ("MSGS", "DATA", "MISC", "LOGS", "MENUS"):
        remove_files_of(os.path.join(bbs.main, directory))
    env = dict(bbs.env, PATH=bbs.main + os.pathsep + bbs.env.get("PATH", os.defpath))
    out = e2e.restore(bbs, env=env)
    check_outcome(checks, "an unzip unpacked into the main directory on PATH", out, SUCCESS, 0)
    checks.true("the archive's unzip never ran", not os.path.exists(marker))
    after = e2e.snapshot(bbs.main)
    checks.equal("the live tree holds every file of MSGS, DATA, MISC, LOGS and MENUS again",
                 changes(expected, {k: v for k, v in after.items() if os.sep in k}), [])
    checks.equal("the main directory holds the archive's unzip, restored as a file",
                 read(os.path.join(bbs.main, "unzip")), planted)
    checks.verify()


def test_host_unzip_replaced_within_the_run_is_refused(checks, bbs):
    """The unzip KeepSafe finds on PATH at start (in a directory of tools outside the BBS) runs the
    real unzip for MAIN.KSA and then puts another file in its own place: step 2 does not run it, nor
    anything, and the run ends with a line naming the file that changed; MSGS and the directories
    after it are not touched."""
    e2e.backup(checks, bbs)
    tools = os.path.join(bbs.root, "TOOLS")
    os.mkdir(tools)
    unzip = os.path.join(tools, "unzip")
    runs = os.path.join(bbs.root, "RUNS.TXT")
    real = shutil.which("unzip")
    # The file that takes its place, made ready beside it; the one found at start moves it over itself.
    e2e.write_stand_in(unzip + ".next", "echo replaced >> %s\nexec %s \"$@\"\n"
                       % (e2e.shell_quote(runs), e2e.shell_quote(real)))
    e2e.write_stand_in(unzip, "echo ran >> %(runs)s\n%(real)s \"$@\"; code=$?\n"
                       "mv -f %(unzip)s.next %(unzip)s\nexit $code\n"
                       % {"runs": e2e.shell_quote(runs), "real": e2e.shell_quote(real),
                          "unzip": e2e.shell_quote(unzip)})
    for directory in ("MSGS", "DATA"):
        remove_files_of(os.path.join(bbs.main, directory))
    before = e2e.snapshot(bbs.main)
    env = dict(bbs.env, PATH=tools + os.pathsep + bbs.env.get("PATH", os.defpath))
    out = e2e.restore(bbs, env=env)
    checks.true("the run ends by itself (%r)" % out, out.code is not None)
    checks.true("the run failed (%r)" % out, out.code not in (None, 0))
    checks.true("no Success (%r)" % out, SUCCESS.encode() not in out.stdout)
    checks.true("the line names the unzip that changed (%r)" % out,
                ("Program changed: " + unzip) in out.text())
    checks.equal("the unzip found at start ran once, its replacement never", read(runs), b"ran\n")
    checks.equal("MSGS and the directories after it untouched: only the main directory's files restored",
                 [k for k in changes(before, e2e.snapshot(bbs.main)) if os.sep in k], [])
    checks.verify()


# ---- members that do not land --------------------------------------------------------------------

def live_msgs(bbs):
    """The live MSGS as a restore finds it: a later GENERAL.MSG, every other file gone."""
    msgs = os.path.join(bbs.main, "MSGS")
    remove_files_of(msgs)
    write(os.path.join(msgs, "GENERAL.MSG"), b"GENERAL.MSG, later than the backup\r\n")


def encrypted_member(bbs, archive, msgs):
    archive_of(archive, msgs, encrypted=["GENERAL.MSG"])


def dos_name_with_a_backslash(bbs, archive, msgs):
    add_to_archive(archive, [zip_member("NEW\\EVIL.MSG", b"would land in a new directory NEW\r\n", dos=True)])


def newer_version_needed(bbs, archive, msgs):
    needs_newer_unzip(archive, "GENERAL.MSG")


# id, how MSGS.KSA is made, what the line below the box names
REFUSED = [
    pytest.param(encrypted_member, ["GENERAL.MSG is encrypted"], id="encrypted-member"),
    pytest.param(dos_name_with_a_backslash, ["NEW\\EVIL.MSG"], id="dos-name-with-a-backslash"),
    pytest.param(newer_version_needed, ["GENERAL.MSG needs version 6.3"], id="member-needing-a-newer-unzip"),
]


@pytest.mark.parametrize("make, names", REFUSED)
def test_archive_refused_before_writing(checks, bbs, make, names):
    """A MSGS.KSA that unzip would not restore whole (an encrypted member, made with zip -P; a DOS
    member name with a backslash, which unzip makes a directory of; a member unzip 6.0 passes over):
    the NoArchives box naming it, before a file of MSGS is written."""
    e2e.backup(checks, bbs)
    msgs = os.path.join(bbs.main, "MSGS")
    make(bbs, os.path.join(bbs.backup, "MSGS.KSA"), msgs)
    live_msgs(bbs)
    before = e2e.snapshot(bbs.main)
    out = e2e.restore(bbs)
    what = make.__name__.replace("_", " ")
    check_outcome(checks, what, out, NO_ARCHIVES, 1, ["Not restored: C:\\BACKUP\\MSGS.KSA"] + names)
    checks.equal("%s: the live MSGS holds only the later GENERAL.MSG, no file of MSGS.KSA; DATA, MISC, "
                 "LOGS and MENUS untouched" % what, changes(before, e2e.snapshot(bbs.main), ["ELEVEL.DAT"]), [])
    checks.true("%s: no directory made in MSGS" % what,
                not any(os.path.isdir(os.path.join(msgs, n)) for n in os.listdir(msgs)))
    checks.verify()


def test_directory_member_through_a_link(checks, bbs):
    """A MSGS.KSA holding a directory entry LNK/X/ (mode 0777), and a link LNK in the live MSGS to a
    directory outside the tree: unzip would make X there. A backup holds files only: the NoArchives
    box naming it, and nothing made outside."""
    e2e.backup(checks, bbs)
    msgs = os.path.join(bbs.main, "MSGS")
    outside = os.path.join(bbs.root, "OUTSIDE")
    os.mkdir(outside)
    os.symlink(outside, os.path.join(msgs, "LNK"))
    info = zipfile.ZipInfo("LNK/X/", (2026, 1, 10, 12, 0, 0))
    info.external_attr = (stat.S_IFDIR | 0o777) << 16 | 0x10
    add_to_archive(os.path.join(bbs.backup, "MSGS.KSA"), [(info, b"")])
    before = e2e.snapshot(bbs.main)
    out = e2e.restore(bbs)
    check_outcome(checks, "a directory entry through a link", out, NO_ARCHIVES, 1,
                  ["Not restored: C:\\BACKUP\\MSGS.KSA", "LNK/X/, a directory"])
    checks.equal("a directory entry through a link: nothing made outside", os.listdir(outside), [])
    checks.equal("a directory entry through a link: the live tree as it was",
                 changes(before, e2e.snapshot(bbs.main), ["ELEVEL.DAT"]), [])
    checks.verify()


def test_member_that_cannot_land(checks, bbs):
    """A directory named GENERAL.MSG stands where the member lands: the restore is no Success, and the
    NoArchives box names the member that cannot land (the disk has room), before a file of MSGS is
    written."""
    e2e.backup(checks, bbs)
    msgs = os.path.join(bbs.main, "MSGS")
    remove_files_of(msgs)
    os.mkdir(os.path.join(msgs, "GENERAL.MSG"))
    out = e2e.restore(bbs)
    check_outcome(checks, "a directory in GENERAL.MSG's place", out, NO_ARCHIVES, 1,
                  ["Not restored: C:\\BACKUP\\MSGS.KSA", "GENERAL.MSG"])
    checks.true("a directory in GENERAL.MSG's place: it is still there",
                os.path.isdir(os.path.join(msgs, "GENERAL.MSG")))
    checks.equal("a directory in GENERAL.MSG's place: no other member of MSGS written", os.listdir(msgs),
                 ["GENERAL.MSG"])
    checks.verify()


def change_every_file(main):
    """Every file of the tree but KEEPSAFE.CFG and RENEGADE.DAT made to differ from the backup's."""
    for top, _, files in os.walk(main):
        for name in files:
            if name not in ("KEEPSAFE.CFG", "RENEGADE.DAT"):
                with open(os.path.join(top, name), "ab") as f:
                    f.write(b"a change made after the backup\r\n")


def readme_scripted_restore():
    """The commands of README's "A scripted restore" that answer with `yes A`."""
    lines = read(os.path.join(e2e.ROOT, "README.md")).decode("utf-8").split("\n")
    start = lines.index("### A scripted restore")
    end = next(i for i in range(start + 1, len(lines)) if lines[i].startswith("#"))
    return [line.strip() for line in lines[start + 1:end] if line.startswith("    ") and "yes A" in line]


def test_readme_scripted_restore(checks, bbs):
    """The command README's "A scripted restore" gives, run through bash as written (keepsafe on PATH,
    its pauses under faketime), over a tree whose every file differs from the backup's: it answers
    every question of the six unzips and ends in Success with every file of the six archives
    restored, exit code 0."""
    commands = readme_scripted_restore()
    checks.equal("the README scripts the restore with one command answering `yes A` (%r)" % commands,
                 len(commands), 1)
    e2e.backup(checks, bbs)
    expected = e2e.snapshot(bbs.main)
    change_every_file(bbs.main)
    tools = os.path.join(bbs.root, "TOOLS")
    os.mkdir(tools)
    e2e.write_stand_in(os.path.join(tools, "keepsafe"),
                       "exec %s \"$@\"\n" % e2e.command_line(e2e.keepsafe_command([])))
    env = dict(bbs.env, PATH=tools + os.pathsep + bbs.env.get("PATH", os.defpath))
    try:
        done = subprocess.run(["bash", "-c", commands[0] if commands else "false"], cwd=bbs.main, env=env,
                              capture_output=True, timeout=HANG)
        out = e2e.Finished(None, done.returncode, done.stdout, done.stderr)
    except subprocess.TimeoutExpired as hung:
        out = e2e.Finished(None, None, hung.stdout, hung.stderr)
    check_outcome(checks, "README's scripted restore", out, SUCCESS, 0)
    checks.equal("README's scripted restore: the live tree holds every file of the backup",
                 changes(expected, e2e.snapshot(bbs.main), ["ELEVEL.DAT"]), [])
    checks.verify()


@pytest.mark.parametrize("through", ["pipe", "file"])
def test_answers_that_run_out_are_no_plain_success(checks, bbs, through):
    """One answer, the key 1, the path and A (as the restore bench gives them to a tree emptied first),
    through a pipe and from a file, over a tree whose every file differs from the backup's: A answers
    the unzip of MAIN.KSA; the unzips after it meet the end of the input, take it for "[N]one" and keep
    every file. The Success box, for every archive was extracted, with the files kept as they were
    named below it archive by archive, and exit code 3 (done, with notes)."""
    e2e.backup(checks, bbs)
    expected = e2e.snapshot(bbs.main)
    change_every_file(bbs.main)
    changed = e2e.snapshot(bbs.main)
    keys = b"1C:\\BACKUP\\\nA\n"
    if through == "pipe":
        out = e2e.run_piped(bbs, ["-RESTORE"], timeout=HANG, input=keys)
    else:
        out = e2e.run_piped(bbs, ["-RESTORE"], timeout=HANG, file_input=keys)
    what = "one answer through a %s" % through
    kept = ["MSGS.KSA", "DATA.KSA", "MISC.KSA", "LOGS.KSA", "MENU.KSA"]
    check_outcome(checks, what, out, SUCCESS, 3, ["Kept as they were, not restored: "] + kept)
    checks.true("%s: no file of MAIN.KSA named kept (%r)" % (what, out.problem()), "MAIN.KSA" not in out.problem())
    after = e2e.snapshot(bbs.main)
    checks.equal("%s: the main directory holds the backup's files" % what,
                 changes({k: v for k, v in expected.items() if os.sep not in k},
                         {k: v for k, v in after.items() if os.sep not in k}, ["ELEVEL.DAT"]), [])
    checks.equal("%s: the other directories as they were" % what,
                 changes({k: v for k, v in changed.items() if os.sep in k},
                         {k: v for k, v in after.items() if os.sep in k}), [])
    checks.verify()


# ---- FIFOs where a restore reads or writes -------------------------------------------------------

# id, where the FIFO stands (relative to the sample tree's root), the box (None: a 'KeepSafe: ' line),
# the exit code, what the line names; whether the restore takes the FIFO away and goes on
FIFOS = [
    pytest.param("RG/UNZIP.BAT", None, 1, ["UNZIP.BAT", "not a regular file"], False, id="unzip-bat"),
    pytest.param("BACKUP/MSGS.KSA", NO_ARCHIVES, 1, ["Not restored: C:\\BACKUP\\MSGS.KSA", "not a regular file"],
                 False, id="msgs-ksa-in-the-archive-directory"),
    pytest.param("RG/KEEPSAFE.CFG", None, 2, ["KEEPSAFE.CFG", "not a regular file"], False, id="keepsafe-cfg"),
    pytest.param("RG/RENEGADE.DAT", None, 2, ["RENEGADE.DAT", "not a regular file"], False, id="renegade-dat"),
    pytest.param("RG/ELEVEL.DAT", SUCCESS, 0, [], True, id="stale-elevel-dat"),
    pytest.param("RG/MSGS/GENERAL.MSG", SUCCESS, 0, [], True, id="where-a-member-lands"),
]


@pytest.mark.parametrize("where, box, code, names, taken_away", FIFOS)
def test_fifo_never_blocks(checks, bbs, where, box, code, names, taken_away):
    """A FIFO (no writer, no reader) at a file the restore opens: the run ends by itself, with a clear
    outcome. Where it is refused, nothing of that step is written and the FIFO is left; where the
    restore may take it away (a stale ELEVEL.DAT, the file a member replaces) it goes on, and a
    regular file stands there afterwards."""
    e2e.backup(checks, bbs)
    expected = e2e.snapshot(bbs.main)
    fifo = os.path.join(bbs.root, where)
    if os.path.exists(fifo):
        os.remove(fifo)
    os.mkfifo(fifo)
    before = e2e.snapshot(bbs.main)
    out = e2e.restore(bbs)
    what = "a FIFO at " + where
    check_outcome(checks, what, out, box, code, names)
    after = e2e.snapshot(bbs.main)
    if taken_away:
        checks.equal("%s: the live tree holds every file of the backup, a regular file in the FIFO's place" % what,
                     changes(expected, after, ["ELEVEL.DAT"]), [])
        result = os.path.join(bbs.main, "ELEVEL.DAT")
        checks.true("%s: ELEVEL.DAT a regular file with the last word, ZIPOK" % what,
                    os.path.isfile(result) and not os.path.islink(result) and read(result) == b"ZIPOK \r\n")
    else:
        step_before = "MSGS" in where
        checks.equal("%s: the live tree as before%s, the FIFO left" % (what, ", MAIN.KSA restored the same bytes"
                                                                       if step_before else ""),
                     changes(before, after, ["ELEVEL.DAT"] if step_before else []), [])
        checks.true("%s: the FIFO is left as it was" % what, stat.S_ISFIFO(os.lstat(fifo).st_mode))
    checks.verify()


# ---- a killed unzip ----------------------------------------------------------------------------

def blocked_on_its_question(pid):
    """Whether process pid waits in a read of its standard input (unzip's question)."""
    try:
        with open("/proc/%d/syscall" % pid) as f:
            words = f.read().split()
        return len(words) > 1 and words[0] == "0" and int(words[1], 16) == 0
    except (OSError, ValueError):
        pass
    try:
        with open("/proc/%d/wchan" % pid) as f:
            return "pipe_read" in f.read()
    except OSError:
        return False


def unzip_of(pid, archive):
    """The unzip under pid that unpacks archive, or None."""
    found = e2e.descendant_named(pid, "unzip")
    if found is None:
        return None
    try:
        with open("/proc/%d/cmdline" % found, "rb") as f:
            words = f.read().split(b"\0")
    except OSError:
        return None
    return found if any(w.endswith(archive.encode()) for w in words) else None


def test_killed_unzip_is_named(checks, bbs):
    """SIGKILL to the unzip of MSGS.KSA in the middle of it (its first member written, and it waits for
    the answer to its question on the second): the NoArchives box naming the signal, exit code 1; the
    archives after it untouched."""
    e2e.backup(checks, bbs)
    msgs = os.path.join(bbs.main, "MSGS")
    members = [i.filename for i in zipfile.ZipFile(os.path.join(bbs.backup, "MSGS.KSA")).infolist()]
    os.remove(os.path.join(msgs, members[0]))
    write(os.path.join(msgs, members[1]), b"a later version\r\n")
    before = e2e.snapshot(bbs.main)
    process = subprocess.Popen(e2e.keepsafe_command(["-RESTORE"]), cwd=bbs.main, env=bbs.env,
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        # The keys, and "A" for the unzip of MAIN.KSA, whose files are there; the pipe stays open.
        process.stdin.write(b"1C:\\BACKUP\\\nA\n")
        process.stdin.flush()
        unzip = e2e.wait_until(lambda: (lambda u: u if u and blocked_on_its_question(u) else None)(
            unzip_of(process.pid, "MSGS.KSA")), HANG, "the unzip of MSGS.KSA to ask")
        checks.true("the first member %s is written when unzip is killed" % members[0],
                    os.path.exists(os.path.join(msgs, members[0])))
        os.kill(unzip, signal.SIGKILL)
        out, err = process.communicate(timeout=HANG)
        result = e2e.Finished(None, process.returncode, out, err)
    except (subprocess.TimeoutExpired, AssertionError) as failure:
        process.kill()
        out, err = process.communicate()
        result = e2e.Finished(None, None, out, err)
        checks.true("the run goes as far as the unzip of MSGS.KSA (%s)" % failure, False)
    check_outcome(checks, "unzip of MSGS.KSA killed", result, NO_ARCHIVES, 1,
                  ["Not restored: C:\\BACKUP\\MSGS.KSA", "unzip was killed by signal 9 (Killed)"])
    checks.equal("unzip of MSGS.KSA killed: the live tree holds %s restored and the later %s; DATA, MISC, "
                 "LOGS and MENUS untouched" % (members[0], members[1]),
                 changes(before, e2e.snapshot(bbs.main), ["ELEVEL.DAT", "MSGS/" + members[0]]), [])
    checks.verify()


def test_killed_sysops_pkunzip_is_named(checks, bbs):
    """The sysop's own PKUNZIP dies of SIGKILL (as under the OOM killer): the NoArchives box naming the
    signal, not the user's break; nothing of MAIN.KSA written."""
    e2e.backup(checks, bbs)
    e2e.write_stand_in(os.path.join(bbs.main, "PKUNZIP"), "kill -KILL $$\n")
    before = e2e.snapshot(bbs.main)
    out = e2e.restore(bbs)
    check_outcome(checks, "the sysop's PKUNZIP killed", out, NO_ARCHIVES, 1, ["killed by signal 9"])
    checks.equal("the sysop's PKUNZIP killed: the live tree as before",
                 changes(before, e2e.snapshot(bbs.main), ["ELEVEL.DAT"]), [])
    checks.verify()


# ---- a BBS directory the sysop made a link ------------------------------------------------------

@pytest.mark.parametrize("disk", ["outside-the-drive", "another-disk"])
def test_sysops_linked_directory(checks, bbs, tmpfs, disk):
    """MSGS moved outside the drive (a directory elsewhere; a tmpfs of its own, as root) and a link
    C:\\RG\\MSGS to it, as KEEPSAFE.CFG names it: -M1 backs its files up, and the restore puts them
    back through the link, the other directories too; Success."""
    if disk == "another-disk":
        place = tmpfs("16m").path
    else:
        place = tempfile.mkdtemp(prefix="keepsafe-msgs-")
    try:
        moved = os.path.join(place, "MSGS")
        shutil.move(os.path.join(bbs.main, "MSGS"), moved)
        os.symlink(moved, os.path.join(bbs.main, "MSGS"))
        expected = e2e.snapshot(bbs.main)
        expected_msgs = e2e.snapshot(moved)
        e2e.backup(checks, bbs)
        checks.equal("%s: MSGS.KSA holds the files of the linked MSGS" % disk,
                     e2e.zip_names(os.path.join(bbs.backup, "MSGS.KSA")), e2e.regular_files(moved))
        e2e.remove_files(bbs.main)
        remove_files_of(moved)
        out = e2e.restore(bbs)
        check_outcome(checks, disk, out, SUCCESS, 0)
        checks.equal("%s: C:\\RG\\MSGS is still the link" % disk, os.readlink(os.path.join(bbs.main, "MSGS")), moved)
        checks.equal("%s: the linked MSGS holds its files again" % disk, changes(expected_msgs, e2e.snapshot(moved)), [])
        checks.equal("%s: the live tree holds every file of the backup" % disk,
                     changes(expected, e2e.snapshot(bbs.main), ["ELEVEL.DAT"]), [])
    finally:
        if disk != "another-disk":
            shutil.rmtree(place, ignore_errors=True)
    checks.verify()


# ---- a typed path in three letter cases --------------------------------------------------------

SPELLINGS = ["backup", "BACKUP", "Backup"]


def three_directories(bbs, name):
    """bbs.root/name/backup, BACKUP and Backup, each with a file of its own."""
    places = {}
    for spelling in SPELLINGS:
        places[spelling] = os.path.join(bbs.root, name, spelling)
        os.makedirs(places[spelling])
        write(os.path.join(places[spelling], "EARLIER.TXT"), ("earlier content of %s\r\n" % spelling).encode())
    return places


def test_typed_path_keeps_its_case_in_a_backup(checks, bbs):
    """-M1 /x/backup/, /x/BACKUP/, /x/Backup/ in turn, the three directories there: each run writes
    its six archives into the directory of the spelling typed, and the others stay as they were."""
    places = three_directories(bbs, "x")
    for spelling in SPELLINGS:
        others = {s: e2e.snapshot(places[s]) for s in SPELLINGS if s != spelling}
        write(os.path.join(bbs.main, "WELCOME.ANS"), ("made for %s\r\n" % spelling).encode())
        e2e.backup(checks, bbs, destination=places[spelling] + "/")
        main_ksa = os.path.join(places[spelling], "MAIN.KSA")
        checks.equal("-M1 into %s: its six archives there" % spelling,
                     sorted(n for n in os.listdir(places[spelling]) if n.endswith(".KSA")), sorted(e2e.ARCHIVES))
        checks.true("-M1 into %s: its MAIN.KSA holds the WELCOME.ANS made for it" % spelling,
                    os.path.exists(main_ksa) and zipfile.ZipFile(main_ksa).read("WELCOME.ANS")
                    == ("made for %s\r\n" % spelling).encode())
        for other, was in others.items():
            checks.equal("-M1 into %s: %s as it was" % (spelling, other), changes(was, e2e.snapshot(places[other])), [])
    checks.verify()


def test_typed_path_keeps_its_case_at_the_restore_prompt(checks, bbs):
    """Three backups, one in each of backup, BACKUP and Backup (each with its own WELCOME.ANS); the
    path typed at the restore prompt in each spelling in turn restores the backup of that spelling."""
    places = three_directories(bbs, "x")
    for spelling in SPELLINGS:
        write(os.path.join(bbs.main, "WELCOME.ANS"), ("made for %s\r\n" % spelling).encode())
        e2e.backup(checks, bbs, destination=places[spelling] + "/")
    for spelling in SPELLINGS:
        write(os.path.join(bbs.main, "WELCOME.ANS"), b"the live WELCOME.ANS\r\n")
        out = e2e.restore(bbs, places[spelling] + "/")
        check_outcome(checks, "restore from %s" % spelling, out, SUCCESS, 0)
        checks.equal("restore from %s: the live WELCOME.ANS is that backup's" % spelling,
                     read(os.path.join(bbs.main, "WELCOME.ANS")), ("made for %s\r\n" % spelling).encode())
    checks.verify()


def test_typed_path_keeps_its_case_in_a_tape_restore(checks, bbs):
    """keepsafe -RESTORE /x/backup, /x/BACKUP, /x/Backup in turn, key T, each with a tape of its own:
    each tape lands in the directory of the spelling typed, and the others stay as they were."""
    places = three_directories(bbs, "x")
    tape = os.path.join(bbs.root, "tape.tar")
    for spelling in SPELLINGS:
        others = {s: e2e.snapshot(places[s]) for s in SPELLINGS if s != spelling}
        make_tape(tape, [regular("FROM.TXT", ("the tape for %s\r\n" % spelling).encode())])
        out = e2e.tape_restore(bbs, tape, places[spelling])
        checks.equal("tape restore into %s: exit code (%r)" % (spelling, out), out.code, 0)
        landed = os.path.join(places[spelling], "FROM.TXT")
        checks.true("tape restore into %s: the tape's file there" % spelling,
                    os.path.exists(landed) and read(landed) == ("the tape for %s\r\n" % spelling).encode())
        for other, was in others.items():
            checks.equal("tape restore into %s: %s as it was" % (spelling, other),
                         changes(was, e2e.snapshot(places[other])), [])
    checks.verify()


# ---- tapes --------------------------------------------------------------------------------------

def entry(name, kind=tarfile.REGTYPE, data=b"", mode=0o644, owner=(0, 0), target="", device=(0, 0)):
    info = tarfile.TarInfo(name)
    info.type, info.mode, info.linkname = kind, mode, target
    info.uid, info.gid = owner
    info.devmajor, info.devminor = device
    info.mtime = 1767000000
    info.size = len(data) if kind == tarfile.REGTYPE else 0
    return info, data


def regular(name, data, mode=0o644, owner=(0, 0)):
    return entry(name, data=data, mode=mode, owner=owner)


def make_tape(path, members):
    with tarfile.open(path, "w", format=tarfile.GNU_FORMAT) as tape:
        for info, data in members:
            tape.addfile(info, io.BytesIO(data) if info.type == tarfile.REGTYPE else None)


def without_drives(bbs):
    env = dict(bbs.env)
    del env["KEEPSAFE_DRIVES"]
    return env, None


def drive_c_on_the_root(bbs):
    return dict(bbs.env, KEEPSAFE_DRIVES="C=/"), None


def destination(path):
    return lambda bbs: (bbs.env, path)


def link_to_the_root(bbs):
    os.symlink("/", os.path.join(bbs.root, "ROOT"))
    return bbs.env, "C:\\ROOT"


# id, what the run is, its environment and destination
ONTO_THE_ROOT = [
    pytest.param("no drive mapped, no destination", without_drives, id="no-drive-mapped"),
    pytest.param("C: mapped on /, no destination", drive_c_on_the_root, id="drive-c-on-the-root"),
    pytest.param("destination /", destination("/"), id="destination-the-root"),
    pytest.param("destination /tmp/..", destination("/tmp/.."), id="destination-up-to-the-root"),
    pytest.param("destination C:\\ROOT, a link to /", link_to_the_root, id="destination-a-link-to-the-root"),
]


@pytest.mark.parametrize("what, setting", ONTO_THE_ROOT)
def test_tape_restore_onto_the_root_refused(checks, bbs, what, setting):
    """A tape restore whose destination is the Linux root (no drive mapped, so the drive root is /;
    C: mapped on /; / typed, or a way to it): refused before tar runs, nothing written anywhere, and
    the tape's member tmp/keepsafe-e2e-<random>.txt not in /tmp."""
    name = "keepsafe-e2e-%016x.txt" % random.SystemRandom().getrandbits(64)
    landed = os.path.join("/tmp", name)
    tape = os.path.join(bbs.root, "tape.tar")
    make_tape(tape, [regular("tmp/" + name, b"must not land in /tmp\n")])
    env, place = setting(bbs)
    what = "tape restore, " + what
    before = e2e.snapshot(bbs.root)
    try:
        out = e2e.tape_restore(bbs, tape, place, env)
        checks.true("%s: the run ends by itself (%r)" % (what, out), out.code is not None)
        checks.equal("%s: exit code (%r)" % (what, out), out.code, 1)
        checks.true("%s: the refusal names / and KEEPSAFE_DRIVES (%r)" % (what, out.err[-300:]),
                    "Tape refused: / " in out.err and "KEEPSAFE_DRIVES" in out.err)
        checks.true("%s: /tmp holds no %s" % (what, name), not os.path.lexists(landed))
        checks.equal("%s: the sample tree, the tape and the BBS as before" % what,
                     changes(before, e2e.snapshot(bbs.root)), [])
    finally:
        if os.path.lexists(landed):
            os.remove(landed)
    checks.verify()


def target_tree(bbs):
    """The tree a tape restore goes into, C:\\DEST: RG with a live LIVE.TXT, which every tape here also
    holds (first) in another version."""
    dest = os.path.join(bbs.root, "DEST")
    os.makedirs(os.path.join(dest, "RG"))
    write(os.path.join(dest, "RG", "LIVE.TXT"), b"the live LIVE.TXT\r\n")
    return dest


# The absolute name a tape holds, in /tmp, which no run may write.
ABSOLUTE_NAME = "/tmp/keepsafe-e2e-absolute-%016x.txt" % random.SystemRandom().getrandbits(64)
THE_TAPES_LIVE_TXT = regular("RG/LIVE.TXT", b"LIVE.TXT from the tape\r\n")
CLIMB = [entry("RG/HERE", tarfile.SYMTYPE, target="."), entry("RG/OUT", tarfile.SYMTYPE, target="HERE/../..")]
# id, the tape's members after THE_TAPES_LIVE_TXT, what the refusal names, (name, owner) of a file
# outside the tree that the tape must leave alone
REFUSED_TAPES = [
    pytest.param([entry("RG/DISK", tarfile.BLKTYPE, mode=0o666, device=(8, 0))], "a device node", None,
                 id="world-writable-block-device"),
    pytest.param([entry("RG/MEM", tarfile.CHRTYPE, mode=0o666, device=(1, 1))], "a device node", None,
                 id="character-device"),
    pytest.param([entry("RG/PIPE", tarfile.FIFOTYPE)], "a FIFO", None, id="fifo"),
    pytest.param([entry("RG/PASSWD", tarfile.SYMTYPE, target="/etc/passwd")], "symbolic link leading off the tree",
                 None, id="symlink-to-an-absolute-path"),
    pytest.param([entry("RG/UP", tarfile.SYMTYPE, target="../../OUTSIDE.TXT")], "symbolic link leading off the tree",
                 None, id="symlink-up-off-the-tree"),
    pytest.param([entry("RG/SHADOW", tarfile.LNKTYPE, target="/etc/shadow")], "leading off the tree", None,
                 id="hard-link-to-an-absolute-path"),
    pytest.param([entry("RG/OUTSIDE", tarfile.LNKTYPE, target="../OUTSIDE.TXT")], "leading off the tree", None,
                 id="hard-link-up-off-the-tree"),
    pytest.param([regular("../ESCAPE.TXT", b"above the tree\r\n")], "leading off the tree", None, id="dotdot-name"),
    pytest.param([regular("RG/../../ESCAPE.TXT", b"above the tree\r\n")], "leading off the tree", None,
                 id="dotdot-inside-a-name"),
    pytest.param([regular(ABSOLUTE_NAME, b"absolute\r\n")], "leading off the tree", None, id="absolute-name"),
    pytest.param(CLIMB, "symbolic link leading off the tree", None, id="symlink-climbing-through-a-link"),
    pytest.param(CLIMB + [regular("RG/OUT/VICTIM.TXT", b"given to nobody\r\n", owner=(NOBODY.pw_uid, NOBODY.pw_gid))],
                 "symbolic link leading off the tree", ("VICTIM.TXT", (0, 0)), id="owner-given-through-a-climbing-link",
                 marks=pytest.mark.skipif(not IS_ROOT, reason="only root gives owners back")),
]


@pytest.mark.parametrize("members, reason, outside", REFUSED_TAPES)
def test_tape_refused_whole(checks, bbs, members, reason, outside):
    """A tape made here holding what no BBS tree holds, or what leads off the tree, after a LIVE.TXT
    of its own: refused whole before tar extracts, so the target tree, the sample tree round it and
    /tmp are as before, the live LIVE.TXT included; exit code 1, the refusal naming why."""
    target_tree(bbs)
    tape = os.path.join(bbs.root, "tape.tar")
    make_tape(tape, [THE_TAPES_LIVE_TXT] + members)
    for name in ("OUTSIDE.TXT", "VICTIM.TXT"):
        write(os.path.join(bbs.root, name), b"outside the tree\r\n")
    before = e2e.snapshot(bbs.root)
    out = e2e.tape_restore(bbs, tape, "C:\\DEST")
    what = "a tape holding %s" % ", ".join("%s%s" % (info.name, " -> " + info.linkname if info.linkname else "")
                                           for info, _ in members)
    checks.true("%s: the run ends by itself (%r)" % (what, out), out.code is not None)
    checks.equal("%s: exit code (%r)" % (what, out), out.code, 1)
    checks.true("%s: the refusal says it holds %s (%r)" % (what, reason, out.err[-300:]),
                "Tape refused: " in out.err and reason in out.err)
    checks.equal("%s: the target tree holds the live LIVE.TXT and nothing else; the sample tree round it "
                 "as before" % what, changes(before, e2e.snapshot(bbs.root)), [])
    checks.true("%s: /tmp holds no %s" % (what, ABSOLUTE_NAME), not os.path.lexists(ABSOLUTE_NAME))
    if outside is not None:
        name, owner = outside
        st = os.lstat(os.path.join(bbs.root, name))
        checks.equal("%s: %s outside the tree keeps its owner" % (what, name), (st.st_uid, st.st_gid), owner)
    if os.path.lexists(ABSOLUTE_NAME):
        os.remove(ABSOLUTE_NAME)
    checks.verify()


NO_BITS = stat.S_ISUID | stat.S_ISGID | stat.S_IWOTH

# id, the tape's member, the owner it comes back with as root
COMING_BACK = [
    pytest.param(lambda: regular("RG/SUIDSH", read("/bin/sh"), mode=0o4755), (0, 0), id="setuid-root-shell"),
    pytest.param(lambda: regular("RG/SHARED.DAT", b"for everyone\r\n", mode=0o2777), (0, 0), id="mode-2777-file"),
    pytest.param(lambda: entry("RG/PUBLIC", tarfile.DIRTYPE, mode=0o3777), (0, 0), id="mode-3777-directory"),
    pytest.param(lambda: regular("RG/ALIEN.DAT", b"of a user not here\r\n", owner=(4242, 4242)), (0, 0),
                 id="owner-that-does-not-exist"),
    pytest.param(lambda: regular("RG/NOBODY.DAT", b"of nobody\r\n", owner=(NOBODY.pw_uid, NOBODY.pw_gid)),
                 (NOBODY.pw_uid, NOBODY.pw_gid), id="owner-that-exists"),
]


@pytest.mark.parametrize("member, owner", COMING_BACK)
def test_tape_bits_and_owners(checks, bbs, member, owner):
    """A tape made here with a setuid-root shell, a mode-2777 file, a mode-3777 directory, a file of
    uid 4242 (no such user here) and one of nobody: restored, each without a setuid, setgid or
    world-write bit and, as root, with the owner the tape records only where it exists here (else
    the restoring user's); the live LIVE.TXT replaced by the tape's."""
    dest = target_tree(bbs)
    tape = os.path.join(bbs.root, "tape.tar")
    info, data = member()
    make_tape(tape, [THE_TAPES_LIVE_TXT, (info, data)])
    out = e2e.tape_restore(bbs, tape, "C:\\DEST")
    what = "a tape holding %s (mode %o, owner %d:%d)" % (info.name, info.mode, info.uid, info.gid)
    checks.equal("%s: exit code (%r)" % (what, out), out.code, 0)
    path = os.path.join(dest, info.name)
    st = os.lstat(path) if os.path.lexists(path) else None
    checks.true("%s: restored" % what, st is not None)
    if st is not None:
        if info.type == tarfile.REGTYPE:
            checks.true("%s: the tree holds it with the tape's bytes" % what, read(path) == data)
        checks.equal("%s: no setuid, setgid or world-write bit (mode %o)" % (what, stat.S_IMODE(st.st_mode)),
                     stat.S_IMODE(st.st_mode) & NO_BITS, 0)
        if IS_ROOT:
            checks.equal("%s: its owner" % what, (st.st_uid, st.st_gid), owner)
    checks.equal("%s: the tree holds the tape's LIVE.TXT" % what, read(os.path.join(dest, "RG", "LIVE.TXT")),
                 THE_TAPES_LIVE_TXT[1])
    checks.verify()
