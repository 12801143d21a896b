"""The tape restore is one transaction, as the restore of the archives is: whatever stops it halfway
(a member refused, tar failing or killed, KeepSafe killed outright or sent a signal, the room running
short), the whole tree (contents, modes, times and owners, directories included) is as it was
before, with the exit code of the README's table; a tape restored whole leaves no journal and no
kept folder. The tape is a file made here with Python's tarfile, restored in place (the drive's
root, as the README's tape restore does): good members replacing live files come first."""
import io
import os
import shutil
import signal
import tarfile
import tempfile

import pytest

import e2e

AS_BEFORE = "the BBS is as it was before the restore"
TAPE_TIME = 1767000000
REAL_TAR = shutil.which("tar")


def tree_state(root):
    """Every entry under root (root itself included), links not followed, to the last bit: its kind,
    mode bits, owner, group and modification time in nanoseconds, and a file's digest or a link's
    target."""
    return e2e.snapshot(root, exact=True)


def add(tape, name, data=None, kind=tarfile.REGTYPE, mode=0o600, target=""):
    info = tarfile.TarInfo(name)
    info.mtime, info.mode, info.linkname = TAPE_TIME, mode, target
    if data is None and kind == tarfile.REGTYPE:
        kind = tarfile.DIRTYPE
    info.type = kind
    if kind == tarfile.REGTYPE:
        info.size = len(data)
        tape.addfile(info, io.BytesIO(data))
    else:
        tape.addfile(info)


def good_members(tape, bbs):
    """Members that replace live files (with other bytes, modes and times), make new files and a new
    directory, and set the times and mode of the main directory: what a restore would have to undo."""
    add(tape, "RG", mode=0o700)
    for top, _, files in os.walk(os.path.join(bbs.main, "DATA")):
        for name in sorted(files)[:3]:
            relative = os.path.relpath(os.path.join(top, name), bbs.root)
            add(tape, relative, b"from the tape: " + relative.encode() + b"\r\n")
    add(tape, "RG/NEW.TXT", b"a file the live tree does not have\r\n")
    add(tape, "RG/NEWDIR", mode=0o750)
    add(tape, "RG/NEWDIR/INNER.TXT", b"inside a new directory\r\n")
    add(tape, "RG/LINK.TXT", kind=tarfile.SYMTYPE, target="NEW.TXT")


def make_tape(path, bbs, after=None):
    """The good members, then what after adds (a big file, a refused member), then nothing more."""
    with tarfile.open(path, "w", format=tarfile.GNU_FORMAT) as tape:
        good_members(tape, bbs)
        if after:
            after(tape)


def big_file(tape):
    add(tape, "RG/BIG.DAT", os.urandom(1 << 20))


def device_node(tape):
    big_file(tape)
    add(tape, "RG/NULLDEV", kind=tarfile.CHRTYPE)


def link_off_the_tree(tape):
    big_file(tape)
    add(tape, "RG/AWAY", kind=tarfile.SYMTYPE, target="/etc/passwd")


def kept_folder_name(tape):
    big_file(tape)
    add(tape, "RG/.KEEPSAFE.RST/USERS.DAT", b"into the folder of the kept files\r\n")


class TapeRun:
    """The tape in a directory of its own, and a stand-in tar (when given) first on PATH."""

    def __init__(self, bbs, after=None, tar_body=None):
        self.bbs = bbs
        self.work = tempfile.mkdtemp(prefix="keepsafe-tape-")
        self.tape = os.path.join(self.work, "tape.tar")
        make_tape(self.tape, bbs, after)
        self.env = dict(bbs.env, TAPE=self.tape)
        if tar_body is not None:
            bin_dir = os.path.join(self.work, "bin")
            os.mkdir(bin_dir)
            e2e.write_stand_in(os.path.join(bin_dir, "tar"), "unset LD_PRELOAD FAKETIME\n" + tar_body % {"tar": REAL_TAR})
            self.env["PATH"] = bin_dir + ":" + os.environ.get("PATH", "/usr/bin:/bin")

    def restore(self, destination=None):
        return e2e.tape_restore(self.bbs, self.tape, destination, self.env)

    def cleanup(self):
        shutil.rmtree(self.work, ignore_errors=True)


# The stand-ins: the real tar given the first records of the tape (the good members), then an end.
FIRST_RECORDS = "head -c 30720 | %(tar)s \"$@\" 2>/dev/null\n"
IS_KEEPSAFE = "[ \"$(cat /proc/$PPID/comm)\" = keepsafe ] || exit 99\n"
FAILING = [
    pytest.param(device_node, None, "Tape refused", id="device-node-after-good-members"),
    pytest.param(link_off_the_tree, None, "Tape refused", id="link-off-the-tree-after-good-members"),
    pytest.param(kept_folder_name, None, "the folder it keeps the live files in", id="member-named-as-the-kept-folder"),
    pytest.param(big_file, FIRST_RECORDS + "exit 2\n", "ERRORLEVEL 2", id="tar-writes-some-then-exits-2"),
    pytest.param(big_file, FIRST_RECORDS + "kill -KILL $$\n", "killed by signal 9", id="tar-killed-halfway"),
]


@pytest.mark.parametrize("after,tar_body,named", FAILING)
def test_a_restore_stopped_halfway_leaves_the_tree_as_it_was(checks, bbs, after, tar_body, named):
    """The tape restore fails: exit 1, the summary naming why and saying the BBS is as it was, and the
    whole tree as before: no file of the tape, no journal, no kept folder."""
    run = TapeRun(bbs, after, tar_body)
    try:
        before = tree_state(bbs.root)
        out = run.restore()
        checks.equal("exit code (%r)" % out, out.returncode, 1)
        checks.true("the run names why (%r)" % out.err[-400:], named in out.err or named in out.out)
        if tar_body is not None:
            checks.true("the run says the BBS is as it was (%r)" % out.out[-400:], AS_BEFORE in out.out)
        checks.equal("the whole tree as before", e2e.differences(before, tree_state(bbs.root)), [])
    finally:
        run.cleanup()
    checks.verify()


def test_a_tape_restored_whole_leaves_no_journal_or_kept_folder(checks, bbs):
    """The good members alone: exit 0, each replaced file with the tape's bytes, and nothing of the
    transaction left in the main directory."""
    run = TapeRun(bbs, big_file)
    try:
        out = run.restore()
        checks.equal("exit code (%r)" % out, out.returncode, 0)
        with tarfile.open(run.tape) as tape:
            for member in tape.getmembers():
                if member.isfile():
                    with open(os.path.join(bbs.root, member.name), "rb") as f:
                        checks.true("%s as the tape holds it" % member.name, f.read() == tape.extractfile(member).read())
        checks.equal("nothing of the transaction left",
                     [n for n in os.listdir(bbs.main) if n.upper().startswith(".KEEPSAFE")], [])
    finally:
        run.cleanup()
    checks.verify()


@pytest.mark.parametrize("sent", [signal.SIGTERM, signal.SIGHUP], ids=["SIGTERM", "SIGHUP"])
def test_a_signal_during_the_tape_restore_puts_everything_back(checks, bbs, sent):
    """The signal sent to KeepSafe while tar runs (tar then restores the whole tape): everything put
    back, the line saying so, and KeepSafe ends by the signal."""
    body = "%(tar)s \"$@\"\ncode=$?\n" + IS_KEEPSAFE + "kill -" + sent.name[3:] + " $PPID\nexit $code\n"
    run = TapeRun(bbs, big_file, body)
    try:
        before = tree_state(bbs.root)
        out = run.restore()
        checks.true("ended by the signal (%r)" % out, out.returncode in (-sent, 128 + sent))
        checks.true("the line says the BBS is as it was (%r)" % out.out[-400:],
                    AS_BEFORE in " ".join(out.out.split()))
        checks.equal("the whole tree as before", e2e.differences(before, tree_state(bbs.root)), [])
    finally:
        run.cleanup()
    checks.verify()


def test_keepsafe_killed_during_the_tape_restore_then_started_again(checks, bbs):
    """KeepSafe killed with SIGKILL once tar has written the good members: the journal is left, and the
    next start puts the tree back as it was before it does anything else, and says so."""
    run = TapeRun(bbs, big_file, FIRST_RECORDS + IS_KEEPSAFE + "kill -KILL $PPID\n")
    try:
        before = tree_state(bbs.root)
        out = run.restore()
        checks.equal("ended by SIGKILL", out.returncode, -signal.SIGKILL)
        checks.true("the journal is left for the next start", os.path.exists(os.path.join(bbs.main, ".KEEPSAFE.JNL")))
        again = e2e.run_piped(bbs, ["-?"])
        checks.true("the second start says the restore was undone (%r)" % again.out[-400:],
                    "the BBS is as it was before that restore" in " ".join(again.out.split()))
        checks.equal("the second start: exit code of the help page", again.returncode, 0)
        checks.equal("the whole tree as before", e2e.differences(before, tree_state(bbs.root)), [])
    finally:
        run.cleanup()
    checks.verify()


def test_the_room_running_short_leaves_the_tree_as_it_was(checks, bbs, tmpfs, tmp_path):
    """C:\\DEST a 2 MiB tmpfs holding RG\\BIG.DAT of 1.2 MiB; the tape replaces it with another of the
    same size: the live file is kept until the tape is read back, so the room is short: exit 1, the
    refusal saying so, and the tree (the tmpfs too) as before."""
    dest = os.path.join(bbs.root, "DEST")
    os.mkdir(dest)
    tmpfs("2m", at=dest)
    os.mkdir(os.path.join(dest, "RG"))
    with open(os.path.join(dest, "RG", "BIG.DAT"), "wb") as f:
        f.write(os.urandom(1200 << 10))
    tape = str(tmp_path / "tape.tar")
    with tarfile.open(tape, "w", format=tarfile.GNU_FORMAT) as t:
        add(t, "RG", mode=0o755)
        add(t, "RG/SMALL.TXT", b"small\r\n")
        add(t, "RG/BIG.DAT", os.urandom(1200 << 10))
    before = tree_state(bbs.root)
    out = e2e.run_piped(bbs, ["-RESTORE", "C:\\DEST"], env=dict(bbs.env, TAPE=tape), timeout=e2e.HANG,
                        input=b"T")
    checks.equal("exit code (%r)" % out, out.returncode, 1)
    checks.true("the refusal says there is no room (%r)" % out.err[-300:], "needs more room" in out.err)
    checks.equal("the whole tree as before", e2e.differences(before, tree_state(bbs.root)), [])
    checks.verify()
