"""Faults a sysop's trust rests on, with the real binary: a kill in the middle of a move, a
destination that is read-only or full, a BBS directory that vanishes mid-run, a KEEPSAFE.CFG of
binary junk, a failure at start-up on a terminal, the line under the ErrorHandlerBox, and the
presence probe on names that are no plain file. (Signals at the menu, in the start-up pause and
while an archiver or the unzipper runs are in test_signals.py.)"""
import os
import re
import random
import signal
import time

import pytest

import e2e
from e2e import ERROR_BOX_TEXT, failure_below_box, run_piped


def check_error_box(checks, what, out, names):
    text = out.stdout.decode("utf-8", "replace")
    checks.equal("%s: exit code" % what, out.returncode, 1)
    checks.true("%s: the error box" % what, ERROR_BOX_TEXT in text and "Error!" in text)
    failure = failure_below_box(text)
    checks.true("%s: the failure below the box names %s (%r)" % (what, names, failure),
                failure is not None and all(n in failure for n in names))


def test_kill_in_the_middle_of_a_move(checks, bbs):
    """SIGKILL while an archive is on its way to the destination leaves the earlier backup: within one
    file system the archive is tested where it was made and renamed into place in one step, so the
    kill, while KeepSafe reads it back, comes before anything at the destination has changed."""
    checks.equal("earlier backup exit code", run_piped(bbs, ["-M1", "C:\\BACKUP\\"]).returncode, 0)
    earlier = os.path.join(bbs.backup, "MAIN.KSA")
    earlier_digest = e2e.digest(earlier)
    # A big archive, so its test takes long enough to be caught in the middle.
    big = os.path.join(bbs.main, "BIG.DAT")
    with open(big, "wb") as f:
        f.truncate(300000000)
    stand_in = os.path.join(bbs.main, "PKZIP")
    e2e.write_stand_in(stand_in, e2e.ZIP_THE_DIRECTORY)
    run = e2e.Run(bbs.main, ["-M1", "C:\\BACKUP\\"], bbs.env)
    process = run.process
    try:
        deadline = time.time() + 60
        caught = None
        while caught is None and process.poll() is None and time.time() < deadline:
            caught = e2e.open_file_named(process.pid, bbs.main, "MAIN.KSA")
            time.sleep(0.001)
        process.kill()
    finally:
        run.finish()
    checks.true("the archive's test was under way while KeepSafe ran", caught is not None)
    checks.equal("killed by SIGKILL", process.returncode, -signal.SIGKILL)
    checks.equal("the earlier MAIN.KSA is intact byte for byte", e2e.digest(earlier), earlier_digest)
    checks.equal("no temporary at the destination", e2e.temporaries(bbs.backup), [])
    checks.true("the new archive is still at its source",
                any(n.upper() == "MAIN.KSA" for n in os.listdir(bbs.main)))

    # The next run starts afresh: the archive left at the source goes first.
    os.remove(big)
    out = run_piped(bbs, ["-M1", "C:\\BACKUP\\"])
    # The night broken off left its journal: the next run undoes it first and says so.
    checks.equal("the next run's exit code (a note)", out.returncode, 3)
    checks.true("the next run's note: the broken-off night undone",
                re.search(r"the night broken off at [0-9]{2}:[0-9]{2} was undone: last night's set kept",
                          out.stdout.decode("utf-8", "replace")) is not None)
    checks.equal("no temporary left after the next run", e2e.temporaries(bbs.backup), [])
    checks.equal("the new MAIN.KSA is complete and nothing else",
                 (e2e.zip_tests_sound(earlier), e2e.zip_names(earlier)), (0, e2e.regular_files(bbs.main)))
    checks.true("no archive left at the source", not any(n.upper() == "MAIN.KSA" for n in os.listdir(bbs.main)))
    checks.equal("the other archives are sound", e2e.zip_tests_sound(os.path.join(bbs.backup, "DATA.KSA")), 0)
    checks.verify()


@pytest.mark.parametrize("kind", ["read-only", "full"])
def test_destination_that_refuses(checks, bbs, tmpfs, kind):
    """A read-only and a full destination."""
    mount = tmpfs("512k")
    earlier = os.path.join(mount.path, "MAIN.KSA")
    with open(earlier, "wb") as f:
        f.write(random.Random(7).randbytes(200000))
    earlier_digest = e2e.digest(earlier)
    if kind == "read-only":
        checks.true("remounted read-only", mount.read_only())
        reason = "Read-only file system"
    else:
        # An archive of 1 MB of noise does not fit in the 300 KB left.
        with open(os.path.join(bbs.main, "BIG.DAT"), "wb") as f:
            f.write(random.Random(8).randbytes(1000000))
        reason = "No space left on device"
    env = dict(bbs.env, KEEPSAFE_DRIVES="C=%s,D=%s" % (bbs.root, mount.path))
    out = run_piped(bbs, ["-M1", "D:\\"], env=env)
    check_error_box(checks, "%s destination" % kind, out, ["D:\\MAIN.KSA", reason])
    checks.equal("%s destination: the earlier MAIN.KSA intact" % kind, e2e.digest(earlier), earlier_digest)
    checks.equal("%s destination: no temporary left" % kind, e2e.temporaries(mount.path), [])
    checks.true("%s destination: nothing left in the BBS directory" % kind,
                not any(n.upper() == "MAIN.KSA" for n in os.listdir(bbs.main)))
    checks.verify()


def test_directory_that_vanishes(checks, bbs):
    """A BBS directory removed by the archiver of an earlier one: the error box, and the archives
    made before it, which waited beside the set, go with the failure (there was no earlier set)."""
    e2e.write_stand_in(os.path.join(bbs.main, "PKZIP"),
                       'rm -rf %s\n' % e2e.shell_quote(os.path.join(bbs.main, "LOGS")) + e2e.ZIP_THE_DIRECTORY)
    out = run_piped(bbs, ["-M1", "C:\\BACKUP\\"])
    check_error_box(checks, "vanished LOGS directory", out, ["C:\\RG\\LOGS"])
    checks.equal("nothing at the destination", sorted(os.listdir(bbs.backup)), [])
    checks.verify()


# ---- KEEPSAFE.CFG of binary junk, and one with an empty line -----------------------------------

def junk(seed):
    rng = random.Random(seed)
    special = b'\x00\r\n",\\: \t'
    return bytes(rng.choice(special) if rng.random() < 0.4 else rng.randrange(256)
                 for _ in range(rng.randint(1, 600)))


def outcome_named(out):
    """A failure named below the last page (exit code 2, the configuration is wrong, or 1), the
    error box (exit code 1), or the completion page (0 or, with notes, 3)."""
    text = out.stdout.decode("utf-8", "replace")
    named = any(line.startswith("KeepSafe: ") and len(line) > 12 for line in text.split("\n"))
    if out.returncode == 2:
        return named
    if out.returncode == 1:
        return named or ERROR_BOX_TEXT in text
    return out.returncode in (0, 3) and "Your Backup is now complete" in text


def write_configuration(bbs, data):
    with open(os.path.join(bbs.main, "KEEPSAFE.CFG"), "wb") as f:
        f.write(data)


@pytest.mark.parametrize("seed", range(1, 13), ids=lambda seed: "seed-%d" % seed)
def test_junk_configuration(checks, bbs, seed):
    write_configuration(bbs, junk(seed))
    out = run_piped(bbs, ["-M1", "C:\\BACKUP\\"], timeout=60)
    if out.hung:
        checks.true("junk seed %d: KeepSafe ends" % seed, False)
    else:
        checks.true("junk seed %d: exit code %d, %r, stderr %r"
                    % (seed, out.returncode, out.stdout[-300:], out.stderr[-300:]), outcome_named(out))
    checks.verify()


def test_configuration_with_an_empty_line(checks, bbs):
    """An empty line is an empty entry, which names no directory: the error box, never a backup of
    the directory the run was in, called complete."""
    write_configuration(bbs, b"C:\\RG\r\n\r\nC:\\RG\\MSGS\r\nC:\\RG\\DATA\r\nC:\\RG\\MISC\r\nC:\\RG\\LOGS\r\n")
    out = run_piped(bbs, ["-M1", "C:\\BACKUP\\"])
    check_error_box(checks, "KEEPSAFE.CFG with an empty line", out, ["Path not found:  (no directory is named)"])
    checks.true("KEEPSAFE.CFG with an empty line: no completion page", b"Your Backup is now complete" not in out.stdout)
    checks.verify()


@pytest.mark.parametrize("seed", [101, 102, 103], ids=lambda seed: "seed-%d" % seed)
def test_junk_configuration_in_a_terminal(checks, bbs, work, driver, term, seed):
    """The run ends by itself and leaves the terminal as it found it."""
    write_configuration(bbs, junk(seed))
    name = "junk-%d" % seed
    e2e.start_driven(term, driver, name, e2e.keepsafe_command(["-M1", "C:\\BACKUP\\"]))
    e2e.check_terminal_afterwards(checks, term, work, name, (0, 1, 2, 3))
    checks.verify()


# ---- failures and their messages --------------------------------------------------------------

def test_failure_below_the_page(checks, bbs, terminal):
    """A failure at start-up that no box covers (RENEGADE.DAT is a directory) is written below the
    SYSTEMINFO page on the terminal, never inside its panel."""
    os.remove(os.path.join(bbs.main, "RENEGADE.DAT"))
    os.mkdir(os.path.join(bbs.main, "RENEGADE.DAT"))
    term = terminal(bbs.main, bbs.env)
    term.run_and_hold(e2e.command_line(e2e.keepsafe_command(["-M1", "C:\\BACKUP\\"])))
    checks.equal("RENEGADE.DAT a directory: exit code", term.wait_for_exit_code(), 2)
    grid = term.cells()
    rows = [r for r in range(1, 26) if e2e.row_text(grid, r).startswith("KeepSafe: ")]
    checks.equal("RENEGADE.DAT a directory: one row holds the failure", len(rows), 1)
    if len(rows) == 1:
        row = rows[0]
        message = e2e.row_text(grid, row).rstrip()
        checks.true("the failure names RENEGADE.DAT (%r)" % message, "RENEGADE.DAT" in message)
        checks.true("the failure stands alone on row %d (%r)" % (row, e2e.row_text(grid, row)),
                    e2e.row_text(grid, row, len(message) + 1).strip() == ""
                    and all(c.bg == 0 for c in grid[row - 1]))
        page_rows = [r for r in range(1, 26) if r != row and e2e.row_text(grid, r).strip()]
        checks.true("the failure on row %d is below the page's last text (rows with text: %r)" % (row, page_rows),
                    all(r < row for r in page_rows))
        checks.true("the SYSTEMINFO panel is still above the failure",
                    any("SYSTEMINFO VERSION" in e2e.row_text(grid, r) for r in page_rows) or not page_rows)
    checks.verify()


@pytest.mark.parametrize("what, destination", [
    pytest.param("a destination that does not exist", "C:\\NOPE\\", id="does-not-exist"),
    pytest.param("a destination that is a file", "C:\\RG\\WELCOME.ANS\\", id="is-a-file"),
])
def test_error_box_line_names_the_destination(checks, bbs, what, destination):
    """The line under the ErrorHandlerBox names the destination the sysop gave (or the archive's
    own name in it), never the mover's temporary file."""
    out = run_piped(bbs, ["-M1", destination])
    text = out.stdout.decode("utf-8", "replace")
    checks.equal("%s: exit code" % what, out.returncode, 1)
    checks.true("%s: the error box" % what, ERROR_BOX_TEXT in text)
    line = failure_below_box(text) or ""
    checks.true("%s: the line below the box names %s (%r)" % (what, destination, line), destination in line)
    checks.true("%s: the line below the box names no temporary file (%r)" % (what, line), "KS$" not in line)
    checks.verify()


@pytest.mark.parametrize("what, kind, exit_code, shown", [
    # what, how RENEGADE.DAT is made, the exit code, the text the transcript shows
    pytest.param("a dangling symlink", "dangling", 2, "Renegade.dat not found!", id="dangling-symlink"),
    pytest.param("a directory", "directory", 2, "KeepSafe: ", id="directory"),
    pytest.param("a symlink to the real file", "link", 0, None, id="symlink-to-the-real-file"),
])
def test_probe_on_odd_names(checks, bbs, what, kind, exit_code, shown):
    """The presence probe on RENEGADE.DAT as a dangling symlink, a directory and a symlink to the
    real file: nothing is created through a link, no link is removed, nothing is left behind."""
    name = os.path.join(bbs.main, "RENEGADE.DAT")
    real = os.path.join(bbs.root, "REAL.DAT")
    os.rename(name, real)
    if kind == "dangling":
        os.symlink("missing.dat", name)
    elif kind == "directory":
        os.mkdir(name)
        with open(os.path.join(name, "INSIDE"), "w") as f:
            f.write("kept\n")
    else:
        os.symlink(real, name)
    real_bytes = open(real, "rb").read()
    out = run_piped(bbs, ["-?"])
    text = out.stdout.decode("utf-8", "replace")
    what = "RENEGADE.DAT " + what
    checks.equal("%s: exit code (stderr %r)" % (what, out.stderr[-200:]), out.returncode, exit_code)
    if shown:
        checks.true("%s: the transcript shows %r" % (what, shown), shown in text)
    else:
        checks.true("%s: found present (no BBS-missing box)" % what, "Renegade.dat not found!" not in text)
    checks.true("%s: no missing.dat made" % what,
                not os.path.lexists(os.path.join(bbs.main, "missing.dat"))
                and not any(n.lower() == "missing.dat" for n in os.listdir(bbs.main)))
    if kind == "dangling":
        checks.true("%s: the link is kept" % what,
                    os.path.islink(name) and os.readlink(name) == "missing.dat")
    elif kind == "directory":
        checks.true("%s: the directory is kept with what it holds" % what,
                    os.path.isdir(name) and open(os.path.join(name, "INSIDE")).read() == "kept\n")
        if exit_code == out.returncode:
            named = [l for l in text.split("\n") if l.startswith("KeepSafe: ")]
            checks.true("%s: the failure names it (%r)" % (what, named),
                        bool(named) and "RENEGADE.DAT" in named[0])
    else:
        checks.true("%s: the link is kept" % what, os.path.islink(name) and os.readlink(name) == real)
    checks.equal("%s: the real file unchanged" % what, open(real, "rb").read(), real_bytes)
    checks.verify()
