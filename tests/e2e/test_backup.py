"""Backups with the real binary and the real archivers: -M1 in a real terminal (the status page
read while the closing pause holds it, then the completion page), -M2 and -M3 through a pipe."""
import os
import shutil
import subprocess
import tempfile

import e2e


def check_archives(checks, bbs, lister, method):
    for name in e2e.ARCHIVES:
        path = os.path.join(bbs.backup, name)
        checks.true("%s: %s at the destination" % (method, name), os.path.isfile(path))
        if not os.path.isfile(path):
            continue
        source = os.path.join(bbs.main, e2e.SOURCES[name])
        expected = sorted(n for n in e2e.regular_files(source) if not n.endswith(".KSA"))
        if method == "arj":
            expected = [n for n in expected if not n.startswith(".")]
        checks.equal("%s: %s lists the directory's files" % (method, name), lister(checks, path), expected)
        checks.true("%s: no %s left at its source" % (method, name),
                    not any(n.upper() == name for n in os.listdir(source)))


def zip_listing(checks, path):
    checks.equal("unzip -t %s" % os.path.basename(path), e2e.zip_tests_sound(path), 0)
    return e2e.zip_names(path)


def arj_listing(checks, path):
    test = subprocess.run(["arj", "t", path], capture_output=True, text=True, stdin=subprocess.DEVNULL)
    checks.equal("arj t %s" % os.path.basename(path), test.returncode, 0)
    out = subprocess.run(["arj", "v", path], capture_output=True, text=True, stdin=subprocess.DEVNULL).stdout
    # arj v prints each member as "NNN) NAME" on a line of its own.
    names = []
    for line in out.splitlines():
        parts = line.split(") ", 1)
        if len(parts) == 2 and parts[0].strip().isdigit():
            names.append(parts[1].strip())
    return sorted(names)


def test_m1_in_a_terminal(checks, bbs, term):
    """-M1 in tmux, without faketime: the three-second pause after the last archive holds the
    finished status page long enough to read it."""
    term.run("%s -M1 'C:\\BACKUP\\'; echo rc=$?" % e2e.shell_quote(e2e.binary()))
    term.wait_for(lambda t: t.count("OK") >= 6 and "Menu files" in t, 120)
    grid = term.cells()
    checks.equal("STATUS heading", e2e.row_text(grid, 7, 21, 6), "STATUS")
    checks.equal("directory heading", e2e.row_text(grid, 7, 33, 25), "Directory Begin Processed")
    checks.equal("heading colour", (grid[6][20].fg, grid[6][20].bg), (14, 0))
    for i, label in enumerate(e2e.LABELS):
        row = 9 + i
        checks.equal("label row %d" % row, e2e.row_text(grid, row, 32, len(label)), label)
        checks.equal("label colour row %d" % row, (grid[row - 1][32].fg, grid[row - 1][32].bg), (11, 1))
        checks.equal("OK row %d" % row, e2e.row_text(grid, row, 23, 4), "OK  ")
        checks.equal("OK colour row %d" % row, (grid[row - 1][22].fg, grid[row - 1][22].bg), (15, 1))
    gauge = e2e.row_text(grid, 20, 23, 39)
    checks.equal("finished gauge", gauge, "0" + "\u2588" * 35 + "100")
    checks.equal("gauge colour", (grid[19][30].fg, grid[19][30].bg), (14, 1))
    checks.true("title panel above the status page", e2e.row_text(grid, 2, 6).startswith("KeepSafe Version 4.0a"))

    screen = term.wait_for_prompt()
    grid = term.cells()
    checks.true("completion text", "Your Backup is now complete and we thank you for using Norva Software"
                in e2e.row_text(grid, 5))
    checks.equal("completion colours", (grid[4][10].fg, grid[4][10].bg), (14, 1))
    checks.true("exit code 0", "rc=0" in screen)
    term.close()
    check_archives(checks, bbs, zip_listing, "zip")
    checks.verify()


def test_m2_through_a_pipe(checks, bbs):
    """-M2 through a pipe (transcript), under faketime for the pauses."""
    with open(os.path.join(bbs.main, "MISC", ".hidden"), "w") as f:
        f.write("a dot-file arj would loop on\n")
    out = e2e.run_piped(bbs, ["-m2", "C:\\BACKUP\\"], timeout=300)
    checks.equal("-M2 exit code: the dot-file left out is a note", out.returncode, 3)
    text = out.stdout.decode("utf-8", "replace")
    checks.true("-M2 completion page", "Your Backup is now complete" in text)
    checks.true("-M2 names the dot-file it left out",
                "not archived: C:\\RG\\MISC\\.hidden (ARJ takes no name beginning with a dot)" in text)
    checks.true("-M2 says nothing on stderr over the pages", b".hidden" not in out.stderr)
    check_archives(checks, bbs, arj_listing, "arj")
    checks.verify()


def test_m3_onto_a_tape_file(checks, bbs):
    """-M3 with TAPE naming a file: a readable tar archive and four lines in Sysop.log."""
    # The tape outside drive C:, whose whole tree goes onto it.
    tape_dir = tempfile.mkdtemp(prefix="keepsafe-tape-")
    try:
        check_tape(checks, bbs, os.path.join(tape_dir, "tape.tar"))
    finally:
        shutil.rmtree(tape_dir, ignore_errors=True)
    checks.verify()


def check_tape(checks, bbs, tape):
    log = os.path.join(bbs.main, "LOGS", "Sysop.log")
    before = open(log, "rb").read()
    out = e2e.run_piped(bbs, ["-M3"], env=dict(bbs.env, TAPE=tape), timeout=300)
    checks.equal("-M3 exit code", out.returncode, 0)
    listing = subprocess.run(["tar", "-tf", tape], capture_output=True, text=True)
    checks.equal("tar -tf of the tape", listing.returncode, 0)
    checks.true("the tape holds the user file", any(l.endswith("DATA/USERS.DAT") for l in listing.stdout.split()))
    after = open(log, "rb").read()
    checks.true("Sysop.log keeps what it had", after.startswith(before))
    entry = after[len(before):].decode("ascii").split("\r\n")
    checks.equal("four lines appended", len(entry), 5)
    checks.equal("line 1", entry[0], "*" * 43)
    checks.equal("line 2", entry[1], "** KeepSafe Completed -Full Backup       **")
    checks.equal("line 3", entry[2], "*" * 43)
    checks.true("line 4 date and time columns (%r)" % entry[3],
                len(entry[3]) == 36 and entry[3].startswith("On -") and entry[3][14:28] == " " * 14
                and entry[3][30] == ":" and entry[3][6] == "-")
