"""Restores with the real binary: a real -M1 backup, the tree's files removed, then -RESTORE
with "1" and the path, first typed in a real terminal (menu, prompt, success box), then piped."""

import os

import pytest

import e2e


@pytest.fixture
def before(bbs):
    """The main directory as the sample tree has it (an e2e.snapshot)."""
    return e2e.snapshot(bbs.main)


def same_tree(checks, before, main, what):
    """Every file of the snapshot before is in main again, byte for byte."""
    after = e2e.snapshot(main)
    for path, entry in sorted(before.items()):
        if entry.kind == "file":
            checks.true("%s: %s restored byte for byte" % (what, path),
                        path in after and e2e.changes({path: entry}, {path: after[path]}) == [])


def test_restore_in_a_terminal(checks, bbs, before, terminal):
    """The menu, "1", the path typed at the prompt, the archiver's question."""
    e2e.backup(checks, bbs)
    e2e.remove_files(bbs.main)
    term = terminal(bbs.main, bbs.env)
    term.run(e2e.command_line(e2e.keepsafe_command(["-RESTORE"])) + "; echo rc=$?")
    term.wait_for(lambda t: "Zip Compression" in t, 60)
    grid = term.cells()
    checks.equal("menu item 1", e2e.row_text(grid, 10, 28, 19), "\u22611\u2261 Zip Compression")
    checks.equal("menu item 2", e2e.row_text(grid, 11, 28, 19), "\u2261 \u2261 Arj Compression")
    checks.equal("menu item 3", e2e.row_text(grid, 12, 28, 15), "\u2261T\u2261 Tape Backup")
    checks.equal("menu colours", (grid[9][27].fg, grid[9][27].bg), (14, 1))
    checks.equal("menu frame corner", grid[8][24].ch, "\u250c")
    checks.equal("row 14 stays black", grid[13][40].bg, 0)
    term.type("2")  # no such item: the menu again
    term.type("1")
    term.wait_for(lambda t: "Enter the full path to the" in t, 30)
    grid = term.cells()
    checks.equal("prompt field", e2e.row_text(grid, 17, 20, 40), "[" + "." * 38 + "]")
    checks.equal("prompt text", e2e.row_text(grid, 16, 20, 26), "Enter the full path to the")
    checks.equal("prompt text 2", e2e.row_text(grid, 16, 47, 12), "backup files")
    checks.equal("menu still shown under the prompt", e2e.row_text(grid, 10, 32, 15), "Zip Compression")
    term.type("C:\\BACKUP\\")
    grid = term.cells()
    checks.equal("typed path echoed from column 22", e2e.row_text(grid, 17, 22, 10), "C:\\BACKUP\\")
    checks.equal("echo colours", (grid[16][21].fg, grid[16][21].bg), (14, 1))
    term.send("Enter")
    # MAIN.KSA holds KEEPSAFE.CFG and RENEGADE.DAT, which are still there: the archiver asks.
    term.wait_for(lambda t: "replace" in t, 60)
    term.type("A")
    term.send("Enter")
    screen = term.wait_for_prompt(120)
    grid = term.cells()
    checks.equal("success title", e2e.row_text(grid, 3, 30, 36), "The Restore Operation was a Success!")
    checks.equal("success title colour", grid[2][29].fg, 3)
    checks.equal("success text", e2e.row_text(grid, 4, 4, 41), " Thank you for using KeepSafe version 4.0")
    checks.true("exit code 0", "rc=0" in screen)
    same_tree(checks, before, bbs.main, "terminal restore")
    checks.true("UNZIP.BAT removed", not os.path.exists(os.path.join(bbs.main, "UNZIP.BAT")))
    checks.equal("ELEVEL.DAT holds the last word",
                 open(os.path.join(bbs.main, "ELEVEL.DAT"), "rb").read(), b"ZIPOK \r\n")
    checks.verify()


def test_restore_through_a_pipe(checks, bbs, before):
    """The keys come from standard input byte by byte, and the archiver gets the rest of it."""
    e2e.backup(checks, bbs)
    e2e.remove_files(bbs.main)
    out = e2e.run_piped(bbs, ["-restore"], input=b"1C:\\BACKUP\\\nA\n", timeout=300)
    checks.equal("piped restore exit code", out.returncode, 0)
    checks.true("piped restore success box", "The Restore Operation was a Success!" in out.stdout.decode("utf-8"))
    same_tree(checks, before, bbs.main, "piped restore")
    checks.verify()


def test_path_without_its_backslash_finds_no_archives(checks, bbs):
    """The archives are there, but a path without its trailing backslash finds none."""
    e2e.backup(checks, bbs)
    out = e2e.run_piped(bbs, ["-RESTORE"], input=b"1C:\\BACKUP\n", timeout=300)
    text = out.stdout.decode("utf-8")
    checks.equal("no-archives exit code", out.returncode, 1)
    checks.true("no-archives box", "No Backup Filles Found!" in text)
    checks.true("UNZIP.BAT removed after the box", not os.path.exists(os.path.join(bbs.main, "UNZIP.BAT")))
    checks.verify()


def test_esc_at_the_menu_aborts(checks, bbs):
    out = e2e.run_piped(bbs, ["-RESTORE"], input=b"\x1b", timeout=300)
    checks.equal("abort exit code", out.returncode, 0)
    checks.true("abort box", "Program aborted by User" in out.stdout.decode("utf-8"))
    checks.verify()
