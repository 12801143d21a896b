"""Every page of the real binary in a real terminal, cell by cell, characters and colours: the title
panel and the status page of a backup while it runs (stand-in archivers that wait for the test),
the completion page, the restore menu with the path prompt over it, and each message box as a
sysop meets it."""
import os
import subprocess

import pytest

import e2e


BLACK, BLUE, CYAN, LIGHT_BLUE, LIGHT_CYAN, YELLOW, WHITE = 0, 1, 3, 9, 11, 14, 15
BLINKING = 16
FULL_BLOCK, SQUARE = "\u2588", "\u25a0"

PKZIP_ARCHIVES = ["main.KSA", "Msgs.KSA", "data.KSA", "logs.KSA", "misc.KSA", "menu.KSA"]
BBS_DIRECTORIES = ["", "MSGS", "DATA", "MISC", "LOGS", "MENUS"]
VERSION_LINE = " KeepSafe Version 4.0 - BBS Backup & Restore for Renegade"
CREDITS_LINE = " Written for Renegade sysops - Freely distributed"


def solid_blue(cell):
    return (cell.ch == " " and cell.bg == BLUE) or (cell.ch == FULL_BLOCK and cell.fg == BLUE)


class Layout:
    """What every cell of a page should hold, by region, compared with a captured grid in one go."""

    def __init__(self):
        self.expect = {}  # (row, column) -> (region, description, test)

    def set(self, region, row, col, description, test):
        self.expect[(row, col)] = (region, description, test)

    def char(self, region, row, col, ch, fg, bg, blink=False):
        if ch == " ":
            self.set(region, row, col, "a blank on %d" % bg, lambda c, bg=bg: c.ch == " " and c.bg == bg)
        else:
            want = (ch, fg, bg, blink)
            self.set(region, row, col, "%r %d on %d%s" % (ch, fg, bg, " blinking" if blink else ""),
                     lambda c, want=want: (c.ch, c.fg, c.bg, c.blink) == want)

    def text(self, region, row, col, text, colour, bg):
        for i, ch in enumerate(text):
            self.char(region, row, col + i, ch, colour % BLINKING, bg, colour >= BLINKING)

    def blanks(self, region, row, first, last, bg):
        for col in range(first, last + 1):
            self.char(region, row, col, " ", 0, bg)

    def solid(self, region, row, col):
        self.set(region, row, col, "solid blue", solid_blue)

    def rest(self, region, bg):
        """Every cell not described yet: a blank on bg."""
        for row in range(1, 26):
            for col in range(1, 81):
                if (row, col) not in self.expect:
                    self.char(region, row, col, " ", 0, bg)

    def check(self, checks, grid, page):
        regions = {}
        for (row, col), (region, description, test) in sorted(self.expect.items()):
            cell = grid[row - 1][col - 1]
            bad = regions.setdefault(region, [])
            if not test(cell):
                bad.append("row %d column %d is %r, expected %s" % (row, col, cell, description))
        for region, bad in regions.items():
            checks.true("%s, %s: %d cells differ: %s" % (page, region, len(bad), "; ".join(bad[:4])), not bad)


def raised_panel(layout, region, top, bottom, left, right):
    for row in range(top, bottom + 1):
        layout.solid(region, row, left)
        layout.solid(region, row, right)
        if top < row < bottom:
            layout.char(region, row, left + 1, "\u2502", BLACK, BLUE)
            layout.char(region, row, right - 1, "\u2502", LIGHT_BLUE, BLUE)
            layout.blanks(region, row, left + 2, right - 2, BLUE)
    layout.text(region, top, left + 1, "\u250c" + "\u2500" * (right - left - 3) + "\u2510", LIGHT_BLUE, BLUE)
    layout.text(region, bottom, left + 1, "\u2514" + "\u2500" * (right - left - 3) + "\u2518", BLACK, BLUE)


def title_box(layout, top=1):
    region = "title panel"
    raised_panel(layout, region, top, top + 3, 3, 77)
    for row in range(top, top + 4):
        layout.blanks(region, row, 1, 2, BLACK)
        layout.blanks(region, row, 78, 80, BLACK)
    # The credits after the version and the second line are the program's own words: yellow on
    # blue wherever they stand, from column 6 up to column 75.
    for row in (top + 1, top + 2):
        for col in range(6, 76):
            layout.set(region, row, col, "yellow on blue",
                       lambda c: c.bg == BLUE and (c.ch == " " or c.fg == YELLOW) and not c.blink)
    layout.text(region, top + 1, 6, "KeepSafe Version 4.0a", YELLOW, BLUE)
    layout.set(region, top + 2, 6, "the credits line from column 6",
               lambda c: c.ch != " " and (c.fg, c.bg) == (YELLOW, BLUE))


def status_page(states, gauge_end):
    """states: one of "OK", "busy" or None for each of the six status rows."""
    layout = Layout()
    title_box(layout)
    layout.text("headings", 7, 21, "STATUS", YELLOW, BLACK)
    layout.text("headings", 7, 33, "Directory Begin Processed", YELLOW, BLACK)
    raised_panel(layout, "status panel", 8, 17, 20, 28)
    raised_panel(layout, "directory panel", 8, 17, 30, 64)
    raised_panel(layout, "gauge panel", 19, 21, 20, 64)
    scale = "0" + SQUARE * 16 + "50" + SQUARE * 17 + "100"
    layout.text("gauge scale", 20, 23, scale, YELLOW, BLUE)
    layout.text("gauge", 20, 24, FULL_BLOCK * (gauge_end - 23), YELLOW, BLUE)
    for i, state in enumerate(states):
        row = 9 + i
        if state is None:
            continue
        layout.text("labels", row, 32, e2e.LABELS[i], LIGHT_CYAN, BLUE)
        if state == "OK":
            layout.text("status words", row, 23, "OK  ", WHITE, BLUE)
        else:
            layout.text("status words", row, 23, "Zip", YELLOW + BLINKING, BLUE)
    layout.rest("black around the panels", BLACK)
    return layout


def completion_page():
    layout = Layout()
    region = "completion page"
    emblem = lambda c: c.ch in (" ", "\u2580", FULL_BLOCK) and c.bg == BLUE and (c.ch == " " or c.fg == YELLOW)
    words = lambda c: c.bg == BLUE and (c.ch == " " or c.fg == YELLOW)
    for row, first, last, end in ((1, 4, 20, 66), (2, 5, 20, 67)):
        layout.blanks(region, row, 1, first - 1, BLUE)
        for col in range(first, last + 1):
            layout.set(region, row, col, "the emblem in yellow on blue", emblem)
        for col in range(last + 1, end + 1):
            layout.set(region, row, col, "the credits in yellow on blue", words)
        layout.blanks(region, row, end + 1, 80, BLUE)
    layout.blanks(region, 3, 1, 3, BLUE)
    for col in range(4, 18):
        layout.set(region, 3, col, "the emblem in yellow on blue", emblem)
    layout.blanks(region, 3, 18, 26, BLUE)
    layout.text(region, 3, 27, "\u2550" * 40, YELLOW, BLUE)
    layout.text(region, 5, 1, "  Your Backup is now complete and we thank you for using Norva Software", YELLOW, BLUE)
    layout.rest("the rest of the display", BLUE)
    return layout


def menu_page(layout):
    title_box(layout)
    raised_panel(layout, "menu panel", 9, 13, 24, 58)
    layout.text("menu items", 10, 28, "\u22611\u2261 Zip Compression", YELLOW, BLUE)
    layout.text("menu items", 11, 28, "\u2261 \u2261 Arj Compression", YELLOW, BLUE)
    layout.text("menu items", 12, 28, "\u2261T\u2261 Tape Backup", YELLOW, BLUE)
    return layout


def prompt_page():
    layout = menu_page(Layout())
    raised_panel(layout, "path prompt", 15, 18, 17, 67)
    layout.text("prompt text", 16, 20, "Enter the full path to the", YELLOW, BLUE)
    layout.solid("prompt text", 16, 46)
    layout.text("prompt text", 16, 47, "backup files", YELLOW, BLUE)
    layout.text("prompt field", 17, 20, "[" + "." * 38 + "]", YELLOW, BLUE)
    layout.rest("black around the panels", BLACK)
    return layout


def message_box(title, title_column, title_colour, lines, text_colour, outside, failure=None, failure_colour=CYAN):
    layout = Layout()
    frame = "box frame"
    for row in range(2, 7):
        layout.char(frame, row, 2, " ", 0, BLACK)
    layout.text(frame, 2, 3, "\u2554" + "\u2550" * 75 + "\u2557", WHITE, BLACK)
    for row in (3, 4, 5):
        layout.char(frame, row, 3, "\u2551", WHITE, BLACK)
        layout.blanks(frame, row, 4, 78, BLACK)
        layout.char(frame, row, 79, "\u2551", WHITE, BLACK)
    layout.text(frame, 6, 3, "\u255a" + "\u2550" * 75 + "\u255d", WHITE, BLACK)
    layout.text("box title", 3, title_column, title, title_colour, BLACK)
    for i, line in enumerate(lines):
        layout.text("box text", 4 + i, 4, line, text_colour, BLACK)
    if failure is not None:
        layout.text("failure line", 7, 1, failure, failure_colour, BLACK)
    layout.rest("outside the box", outside)
    return layout


def abort_box():
    return message_box("Program aborted by User", 30, YELLOW + BLINKING,
                       [VERSION_LINE.ljust(75), CREDITS_LINE.ljust(75)], WHITE, BLACK)


def run_box(checks, term, args, expected, page, keys=None, exit_code=0):
    """Runs KeepSafe in the terminal, types keys when the screen shows their cue, and checks the
    screen it leaves and its exit code."""
    words = e2e.keepsafe_command(args)
    term.run_and_hold(e2e.command_line(words))
    for cue, key in keys or []:
        term.wait_for(lambda t, cue=cue: cue in t, 60)
        if key in ("Escape", "Enter"):
            term.send(key)
        else:
            term.type(key)
    rc = term.wait_for_exit_code(120)
    grid = term.cells()
    checks.equal("%s: exit code" % page, rc, exit_code)
    expected.check(checks, grid, page)
    return grid


# ---- a backup run: title panel, status page mid-run and finished, completion page -------------
# Without faketime: the three-second pause after the last archive holds the finished status page.


def test_backup_pages(checks, bbs, term):
    """The title panel, the status page mid-run and finished, the completion page."""
    flags = os.path.join(bbs.root, "flags")
    os.mkdir(flags)
    calls = os.path.join(flags, "calls")
    # The archiver is looked for in the current directory, which the run changes to each BBS
    # directory in turn: a stand-in in each. It waits for the test's word, then makes its archive.
    for directory in BBS_DIRECTORIES:
        e2e.write_stand_in(os.path.join(bbs.main, directory, "PKZIP"),
                           'echo "$1" >> %s\nn=0\n'
                           'while [ ! -e %s/go-"$1" ]; do n=$((n+1)); [ $n -gt 2400 ] && exit 1; sleep 0.05; done\n'
                           % (calls, flags) + e2e.ZIP_THE_DIRECTORY)

    def archiver_started(count):
        return lambda: os.path.exists(calls) and len(open(calls).read().split()) >= count

    def release(name):
        open(os.path.join(flags, "go-" + name), "w").close()

    term.run_and_hold(e2e.command_line([e2e.binary(), "-M1", "C:\\BACKUP\\"]))
    for count in (1, 2):
        e2e.wait_until(archiver_started(count), 60, "archiver %d" % count)
        release(PKZIP_ARCHIVES[count - 1])
    e2e.wait_until(archiver_started(3), 60, "the third archiver")
    grid = term.wait_for_cells(lambda g: e2e.row_text(g, 11, 23, 3) == "Zip" and e2e.row_text(g, 10, 23, 2) == "OK")
    status_page(["OK", "OK", "busy", None, None, None], 34).check(checks, grid, "status page, DATA.KSA in hand")

    for name in PKZIP_ARCHIVES[2:]:
        release(name)
    grid = term.wait_for_cells(lambda g: e2e.row_text(g, 14, 23, 2) == "OK" and g[19][57].ch == FULL_BLOCK, 60)
    status_page(["OK"] * 6, 58).check(checks, grid, "status page, all six done")
    checks.equal("the archivers in the order of the run", open(calls).read().split(), PKZIP_ARCHIVES)

    rc = term.wait_for_exit_code(60)
    checks.equal("backup exit code", rc, 0)
    completion_page().check(checks, term.cells(), "completion page")
    checks.equal("cursor below the completion page", term.cursor()[:2], (6, 1))
    for name in PKZIP_ARCHIVES:
        path = os.path.join(bbs.backup, name.upper())
        checks.true("%s moved to the destination" % name.upper(),
                    os.path.isfile(path) and subprocess.run(["unzip", "-tqq", path]).returncode == 0)
    checks.verify()


def test_restore_menu_and_prompt(checks, term):
    """The restore menu, the path prompt over it, Esc at the prompt."""
    term.run_and_hold(e2e.command_line(e2e.keepsafe_command(["-RESTORE"])))
    menu = term.wait_for_cells(lambda g: "Tape Backup" in e2e.row_text(g, 12))
    layout = menu_page(Layout())
    layout.rest("black around the panels", BLACK)
    layout.check(checks, menu, "restore menu")
    checks.equal("cursor below the menu", term.cursor()[:2], (15, 1))

    term.type("1")
    grid = term.wait_for_cells(lambda g: e2e.row_text(g, 17, 59, 1) == "]")
    prompt_page().check(checks, grid, "path prompt")
    checks.equal("cursor on the second dot of the field", term.cursor()[:2], (17, 22))
    checks.true("the menu page stands unchanged above the prompt",
                [[repr(c) for c in row] for row in grid[:14]] == [[repr(c) for c in row] for row in menu[:14]])

    term.send("Escape")
    rc = term.wait_for_exit_code(60)
    checks.equal("Esc at the prompt: exit code", rc, 0)
    abort_box().check(checks, term.cells(), "abort box after Esc at the prompt")
    checks.verify()


# ---- each message box but the out-of-space one, as a sysop meets it ---------------------------

def empty_directory(bbs):
    """The restores look for archives in an empty directory, C:\\EMPTY\\."""
    os.mkdir(os.path.join(bbs.root, "EMPTY"))


def empty_archives(bbs):
    """C:\\EMPTY\\ holds the six archives of a backup of empty directories (a ZIP end record each):
    the restore reads all six before the first unzip runs."""
    empty_directory(bbs)
    for name in ("MAIN.KSA", "MSGS.KSA", "DATA.KSA", "MISC.KSA", "LOGS.KSA", "MENU.KSA"):
        with open(os.path.join(bbs.root, "EMPTY", name), "wb") as f:
            f.write(b"PK\x05\x06" + bytes(18))


def stand_in_unzipper(exit_code):
    """The restore of six empty archives, with a stand-in PKUNZIP in the main directory."""
    def setup(bbs):
        empty_archives(bbs)
        e2e.write_stand_in(os.path.join(bbs.main, "PKUNZIP"), "exit %d\n" % exit_code)
    return setup


def bbs_missing(bbs):
    """Started outside the BBS main directory: RENEGADE.DAT missing."""
    os.rename(os.path.join(bbs.main, "RENEGADE.DAT"), os.path.join(bbs.root, "RENEGADE.DAT"))


def configuration_missing(bbs):
    """No KEEPSAFE.CFG (nor RENEGADE.DAT)."""
    bbs_missing(bbs)
    os.remove(os.path.join(bbs.main, "KEEPSAFE.CFG"))


RESTORE_KEYS = [("Tape Backup", "1"), ("Enter the full path", "C:\\EMPTY\\"), ("C:\\EMPTY\\", "Enter")]

# id, the page's name, the exit code, the set-up of the tree, the arguments, the keys typed, the page expected
MESSAGE_BOXES = [
    ("abort-at-the-menu", "abort box after Esc at the menu", 0, None, ["-RESTORE"], [("Tape Backup", "Escape")],
     abort_box),
    # A destination that does not exist: the error trap's box stands on the status page's blue,
    # with the failure named below it.
    ("error", "error box", 1, None, ["-M1", "C:\\NOPE\\"], None,
     lambda: message_box("Error!", 35, YELLOW + BLINKING,
                         [" Abnoral Termination of Program .. Pleasse make",
                          " sure alll your paths are correct with no trailing (\\)"], CYAN, BLUE,
                         failure="Path not found: C:\\NOPE\\MAIN.KSA (No such file or directory)")),
    ("no-archives", "no-archives box", 1, empty_directory, ["-RESTORE"], RESTORE_KEYS,
     lambda: message_box("No Backup Filles Found!", 30, YELLOW + BLINKING,
                         [" Please make sure you specified the propper location of the",
                          " *.KSA files and make sure that they are in ZIP format  "], WHITE, BLACK,
                         failure="Not restored: C:\\EMPTY\\MAIN.KSA (it is not there); nothing was written",
                         failure_colour=WHITE)),
    ("disk-full", "disk-full box", 1, stand_in_unzipper(50), ["-RESTORE"], RESTORE_KEYS,
     lambda: message_box("No Hard Drive Space Left", 30, YELLOW + BLINKING,
                         [" Please specifiy another drive with more room on it"], WHITE, BLACK)),
    ("success", "success box", 0, stand_in_unzipper(0), ["-RESTORE"], RESTORE_KEYS,
     lambda: message_box("The Restore Operation was a Success!", 30, CYAN,
                         [" Thank you for using KeepSafe version 4.0"], WHITE, BLACK)),
    # The box cleared to black.
    ("bbs-missing", "BBS-missing box", 2, bbs_missing, ["-M1", "C:\\BACKUP\\"], None,
     lambda: message_box("Renegade.dat not found!", 30, YELLOW + BLINKING,
                         [" Please make sure this program is in your main Renegade Directory"], WHITE, BLACK)),
    # The box comes before any page set a colour, on black.
    ("configuration-missing", "configuration-missing box", 2, configuration_missing, ["-M1", "C:\\BACKUP\\"], None,
     lambda: message_box("Error!", 35, YELLOW + BLINKING,
                         [" Your configuration file was not found please..",
                          " make sure its in the same directory as KeepSafe"], CYAN, BLACK)),
]


@pytest.mark.parametrize("page, exit_code, setup, args, keys, expected", [row[1:] for row in MESSAGE_BOXES],
                         ids=[row[0] for row in MESSAGE_BOXES])
def test_message_box(checks, bbs, term, page, exit_code, setup, args, keys, expected):
    if setup:
        setup(bbs)
    run_box(checks, term, args, expected(), page, keys, exit_code)
    if keys is RESTORE_KEYS:  # a restore that got as far as the batch file
        checks.true("UNZIP.BAT removed after the box", not os.path.exists(os.path.join(bbs.main, "UNZIP.BAT")))
    checks.verify()


def test_out_of_space_box(checks, tmpfs, terminal):
    """Too little room on the current drive: the BBS tree on a 3 MB tmpfs. The box follows the
    title panel, on the blue that the SYSTEMINFO page left on the screen."""
    mount = tmpfs("3m").path
    bbs = e2e.SampleBbs(os.path.join(mount, "bbs"))
    term = terminal(bbs.main, bbs.env)
    term.run_and_hold(e2e.command_line(e2e.keepsafe_command(["-M1", "C:\\BACKUP\\"])))
    rc = term.wait_for_exit_code(120)
    grid = term.cells()
    term.close()  # before the tmpfs is measured and unmounted
    fs = os.statvfs(mount)
    free = (fs.f_bavail * fs.f_frsize) // 32768 * 32768  # whole DOS clusters of 64 sectors
    checks.equal("out-of-space exit code", rc, 1)
    message_box("Out of Hard Drive Space!", 30, YELLOW + BLINKING,
                [" KeepSafe Requires at least 4000000 bytes of space availible to operate",
                 " You currently have  %d  bytes left on the destination drive" % free], WHITE,
                BLUE).check(checks, grid, "out-of-space box")
    checks.equal("nothing archived for lack of room", os.listdir(bbs.backup), [])
    bbs.cleanup()
    checks.verify()
