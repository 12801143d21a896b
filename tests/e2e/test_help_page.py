"""The help page in a real terminal, and the plain-text transcript of the start-up boxes."""
import os

import e2e


def help_command():
    return e2e.command_line(e2e.keepsafe_command(["-?"]))


def test_help_page(checks, term):
    term.run(help_command())
    screen = term.wait_for_prompt()
    grid = term.cells()
    lines = screen.split("\n")

    checks.equal("help title", e2e.row_text(grid, 9, 5, 20), "KEEPSAFE HELP SCREEN")
    checks.equal("help title colour", (grid[8][4].fg, grid[8][4].bg), (15, 1))
    checks.equal("syntax line", e2e.row_text(grid, 10, 5, 41), "Syntax - KeepSafe [-METHOD] [DESTINATION]")
    checks.equal("syntax colour", (grid[9][4].fg, grid[9][4].bg), (14, 1))
    checks.equal("methods", e2e.row_text(grid, 11, 5, 46), "Methods Availible (-M1=Zip)(-M2=ARJ)(-M3=TAPE)")
    checks.equal("options", e2e.row_text(grid, 12, 5, 9), "[OPTIONS]")
    checks.equal("help entry", e2e.row_text(grid, 13, 5, 18), "-HELP or -? = Help")
    checks.equal("update entry", e2e.row_text(grid, 13, 33, 41), "-U =  Update Backup !!Not Availible yet!!")
    checks.equal("restore entry", e2e.row_text(grid, 14, 33, 25), "-Restore = Restore Backup")
    # The frame of the help box: light top and right edges, dark left and bottom edges.
    checks.equal("top-left corner", grid[7][2].ch, "\u250c")
    checks.equal("top edge colour", (grid[7][10].ch, grid[7][10].fg, grid[7][10].bg), ("\u2500", 9, 1))
    checks.equal("bottom-right corner", (grid[15][77].ch, grid[15][77].fg), ("\u2518", 0))
    checks.equal("left edge", (grid[11][2].ch, grid[11][2].fg, grid[11][2].bg), ("\u2502", 0, 1))
    checks.equal("right edge", (grid[11][77].ch, grid[11][77].fg, grid[11][77].bg), ("\u2502", 9, 1))
    for row in (8, 12, 16):
        for col in (1, 80):
            cell = grid[row - 1][col - 1]
            checks.true("row %d column %d solid blue (%r)" % (row, col, cell),
                        (cell.ch == " " and cell.bg == 1) or (cell.ch == "\u2588" and cell.fg == 1))
    # The title panel on rows 2 to 5, its version text from column 6.
    checks.equal("title panel corner", grid[1][3].ch, "\u250c")
    checks.true("title text", e2e.row_text(grid, 3, 6).startswith("KeepSafe Version 4.0a"))
    checks.equal("title text colour", (grid[2][5].fg, grid[2][5].bg), (14, 1))
    # The shell prompt follows below the page.
    prompt_rows = [i + 1 for i, line in enumerate(lines) if line.startswith(e2e.PROMPT.strip())]
    checks.true("a prompt below the help box (rows %r)" % prompt_rows, prompt_rows and prompt_rows[-1] > 16)
    checks.verify()


def test_help_page_in_a_small_terminal(checks, bbs, terminal):
    """A terminal smaller than the display: what does not fit is cut, the run ends normally."""
    term = terminal(bbs.main, bbs.env, width=60, height=18)
    term.run(help_command() + "; echo rc=$?")
    screen = term.wait_for_prompt()
    checks.true("small terminal: exit code 0", "rc=0" in screen)
    checks.true("small terminal: the help box's visible part", "KEEPSAFE HELP SCREEN" in screen)
    checks.true("small terminal: nothing past its edge wrapped onto the next row",
                all(len(line) <= 60 for line in screen.split("\n")))
    checks.verify()


def test_transcript_without_keepsafe_cfg(checks, bbs):
    """Transcript mode: stdout is a pipe, so plain pages and form feeds, no escape sequence."""
    os.remove(os.path.join(bbs.main, "KEEPSAFE.CFG"))
    out = e2e.run_piped(bbs, [], timeout=60)
    text = out.stdout.decode("utf-8")
    checks.equal("exit code without KEEPSAFE.CFG", out.returncode, 2)
    checks.true("no escape sequence in the transcript", "\x1b" not in text)
    checks.true("the SHARE line page", "SHARE.EXE NOT LOADED" in text)
    checks.true("the configuration box", "Your configuration file was not found please.." in text)
    checks.true("the box frame", "\u2554" + "\u2550" * 75 + "\u2557" in text)
    # The last page's form feed, then the summary line a cron mail carries.
    checks.true("pages end in a form feed line, then the summary line",
                text.endswith("\f\nKeepSafe: FAILED: KEEPSAFE.CFG was not found in the directory KeepSafe was "
                              "started in\n"))
    checks.verify()


def test_transcript_without_renegade_dat(checks, bbs):
    os.remove(os.path.join(bbs.main, "RENEGADE.DAT"))
    out = e2e.run_piped(bbs, ["-?"], timeout=60)
    text = out.stdout.decode("utf-8")
    checks.equal("exit code without RENEGADE.DAT", out.returncode, 2)
    checks.true("the SYSTEMINFO page in the transcript", "SYSTEMINFO VERSION 1.0 - FOR USE WITH KEEPSAFE 4.x" in text)
    checks.true("the BBS box", "Renegade.dat not found!" in text)
    checks.true("the BBS box text", "Please make sure this program is in your main Renegade Directory" in text)
    checks.verify()
