"""The tape read once on restore and checked on backup, with the real binary and the real tar: a tape
member whose way passes a link planted in the live tree, a tape bigger than the room of the disk it
lands on, a BBS directory on a file system of its own taped with its files, the README's tape
restore putting back in place what -M3 took, and a destination the tape would nest in. Each case
takes the tree before the run and compares it afterwards."""
import io
import os
import shutil
import subprocess
import tarfile
import tempfile

import pytest

import e2e


def make_tape(path, members):
    """A tape file made here: (name, bytes) for a file, (name, None) for a directory."""
    with tarfile.open(path, "w", format=tarfile.GNU_FORMAT) as tape:
        for name, data in members:
            info = tarfile.TarInfo(name)
            info.mtime = 1767000000
            if data is None:
                info.type, info.mode = tarfile.DIRTYPE, 0o755
                tape.addfile(info)
            else:
                info.size, info.mode = len(data), 0o644
                tape.addfile(info, io.BytesIO(data))


def tape_names(tape):
    listing = subprocess.run(["tar", "-tf", tape], capture_output=True, text=True, check=True)
    return [line.rstrip("/") for line in listing.stdout.split("\n") if line]


def test_member_under_a_planted_link_refused(checks, bbs):
    """C:\\DEST\\RG\\DOORS a link to a directory outside the drive, planted by whoever owns the tree; a
    tape holding RG/DOORS/DOOR.EXE: refused before tar writes anything, exit 1, the refusal naming
    the link, the directory it leads to empty and the tree as before."""
    elsewhere = tempfile.mkdtemp(prefix="keepsafe-elsewhere-")
    try:
        dest = os.path.join(bbs.root, "DEST")
        os.makedirs(os.path.join(dest, "RG"))
        os.symlink(elsewhere, os.path.join(dest, "RG", "DOORS"))
        tape = os.path.join(bbs.root, "tape.tar")
        make_tape(tape, [("RG", None), ("RG/LIVE.TXT", b"from the tape\r\n"),
                         ("RG/DOORS/DOOR.EXE", b"MZ a door\r\n")])
        before = e2e.snapshot(bbs.root)
        out = e2e.tape_restore(bbs, tape, "C:\\DEST")
        checks.equal("exit code (%r)" % out, out.returncode, 1)
        checks.true("the refusal names the link (%r)" % out.err[-300:],
                    "Tape refused: " in out.err and "symbolic link \"RG/DOORS\"" in out.err)
        checks.equal("nothing written where the link leads", os.listdir(elsewhere), [])
        checks.equal("the tree as before", e2e.changes(before, e2e.snapshot(bbs.root)), [])
    finally:
        shutil.rmtree(elsewhere, ignore_errors=True)
    checks.verify()


def test_tape_bigger_than_the_room_refused(checks, bbs, tmpfs):
    """C:\\DEST a 1 MiB tmpfs; a tape holding a 4 MiB file after a small one: refused before tar
    starts, exit 1, the refusal saying there is no room, C:\\DEST as empty as it was."""
    dest = os.path.join(bbs.root, "DEST")
    os.mkdir(dest)
    tmpfs("1m", at=dest)
    tape = os.path.join(bbs.root, "tape.tar")
    make_tape(tape, [("RG", None), ("RG/SMALL.TXT", b"small\r\n"), ("RG/BIG.DAT", os.urandom(4 << 20))])
    before = e2e.snapshot(bbs.root)
    out = e2e.tape_restore(bbs, tape, "C:\\DEST")
    checks.equal("exit code (%r)" % out, out.returncode, 1)
    checks.true("the refusal says there is no room (%r)" % out.err[-300:],
                "Tape refused: " in out.err and "needs more room" in out.err)
    checks.equal("C:\\DEST as empty as it was", os.listdir(dest), [])
    checks.equal("the tree as before", e2e.changes(before, e2e.snapshot(bbs.root)), [])
    checks.verify()


def test_m3_tapes_a_bbs_directory_on_its_own_file_system(checks, bbs, tmpfs, tmp_path):
    """RG/MSGS a tmpfs of its own holding the message files: -M3 completes, the tape holds RG/MSGS
    and every one of its files, each with its bytes; the tree but for Sysop.log as before."""
    msgs = os.path.join(bbs.main, "MSGS")
    saved = str(tmp_path / "MSGS")
    shutil.copytree(msgs, saved)
    tmpfs("16m", at=msgs)
    for name in os.listdir(saved):
        shutil.copy2(os.path.join(saved, name), msgs)
    files = sorted(os.listdir(msgs))
    tape = str(tmp_path / "tape.tar")
    log = os.path.join(bbs.main, "LOGS", "Sysop.log")
    before = e2e.snapshot(bbs.root, (log,))
    out = e2e.run_piped(bbs, ["-M3"], env=dict(bbs.env, TAPE=tape), timeout=300)
    checks.equal("exit code (%r)" % out, out.returncode, 0)
    checks.true("the completion page", e2e.COMPLETE_TEXT in out.out)
    names = tape_names(tape)
    checks.true("the tape holds RG/MSGS", "RG/MSGS" in names)
    checks.equal("the tape holds every file of RG/MSGS",
                 sorted(n[len("RG/MSGS/"):] for n in names if n.startswith("RG/MSGS/")), files)
    into = str(tmp_path / "untaped")
    os.mkdir(into)
    subprocess.run(["tar", "-xf", tape, "-C", into, "RG/MSGS"], check=True)
    for name in files:
        checks.true("%s back byte for byte" % name,
                    e2e.digest(os.path.join(into, "RG", "MSGS", name)) == e2e.digest(os.path.join(msgs, name)))
    checks.equal("the tree but for Sysop.log as before", e2e.changes(before, e2e.snapshot(bbs.root, (log,))), [])
    checks.verify()


# The README's tape restore: the destination as typed, nothing typed for the drive's root.
IN_PLACE = [pytest.param(None, id="restore-alone"), pytest.param("C:\\", id="restore-the-drive-root")]


@pytest.mark.parametrize("destination", IN_PLACE)
def test_readme_tape_restore_puts_the_files_back_in_place(checks, bbs, destination):
    """keepsafe -M3 onto a tape file, then the message files deleted and USERS.DAT overwritten;
    keepsafe -RESTORE (or 'C:\\'), key T: exit 0, and RG is as it was taped, with no RG\\RG."""
    tape_dir = tempfile.mkdtemp(prefix="keepsafe-tape-")
    try:
        tape = os.path.join(tape_dir, "tape.tar")
        out = e2e.run_piped(bbs, ["-M3"], env=dict(bbs.env, TAPE=tape), timeout=300)
        checks.equal("-M3 exit code (%r)" % out, out.returncode, 0)
        taped = e2e.snapshot(bbs.main)
        msgs = os.path.join(bbs.main, "MSGS")
        for name in os.listdir(msgs):
            os.remove(os.path.join(msgs, name))
        with open(os.path.join(bbs.main, "DATA", "USERS.DAT"), "wb") as f:
            f.write(b"damaged\r\n")
        out = e2e.tape_restore(bbs, tape, destination)
        checks.equal("restore exit code (%r)" % out, out.returncode, 0)
        checks.true("no RG\\RG", not os.path.lexists(os.path.join(bbs.main, "RG")))
        # The tape holds Sysop.log as it was before -M3 wrote its entry, after the tape was made.
        checks.equal("RG as it was taped", e2e.changes(taped, e2e.snapshot(bbs.main), ("LOGS/Sysop.log",)), [])
    finally:
        shutil.rmtree(tape_dir, ignore_errors=True)
    checks.verify()


def test_destination_the_tape_would_nest_in_refused(checks, bbs):
    """The -M3 tape (RG/..., BACKUP/...) restored into C:\\RG: refused with a line naming why below
    the screen, exit 2, and nothing written: no RG\\RG."""
    tape_dir = tempfile.mkdtemp(prefix="keepsafe-tape-")
    try:
        tape = os.path.join(tape_dir, "tape.tar")
        out = e2e.run_piped(bbs, ["-M3"], env=dict(bbs.env, TAPE=tape), timeout=300)
        checks.equal("-M3 exit code (%r)" % out, out.returncode, 0)
        before = e2e.snapshot(bbs.root)
        out = e2e.tape_restore(bbs, tape, "C:\\RG")
        checks.equal("exit code (%r)" % out, out.returncode, 2)
        rows = out.out.split("\n")
        starts = [i for i, row in enumerate(rows) if row.startswith("KeepSafe: Tape restore refused")]
        line = ""
        for row in rows[starts[0]:] if starts else []:
            if not row.strip() or row.startswith("\x0c"):
                break
            line += row  # a long line goes on in the next row
        checks.true("the line below names why (%r)" % out.out[-400:],
                    "directory RG is the destination's own name" in line and "RG\\RG" in line)
        checks.equal("the tree as before", e2e.changes(before, e2e.snapshot(bbs.root)), [])
    finally:
        shutil.rmtree(tape_dir, ignore_errors=True)
    checks.verify()
