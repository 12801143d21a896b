"""The terminal and the run through every way a run can stop, pause or lose its reader, with the
real binary: Ctrl-\\ at the restore menu, Ctrl-Z and fg at the menu and at the path prompt, a
transcript pipe that closes in the middle of a backup, a failure at start-up on a terminal, the
line under the ErrorHandlerBox, and the presence probe on names that are no plain file."""
import os
import signal
import subprocess
import tempfile

import e2e

run_piped = e2e.run_piped
failure_below_box = e2e.failure_below_box

checks = e2e.Checks()
ARCHIVES = ["MAIN.KSA", "MSGS.KSA", "DATA.KSA", "LOGS.KSA", "MISC.KSA", "MENU.KSA"]
ERROR_BOX_TEXT = " Abnoral Termination of Program .. Pleasse make"
LOG_COMPLETED = "** KeepSafe Completed -Full Backup       **"




def keepsafe_pid(term):
    return e2e.descendant_named(term.pane_pid(), "keepsafe")


def end_it(term, what):
    """Ends a run that is stuck after a failure (a key read in the wrong mode) and mends the
    terminal, so that the cases after it still run. What a killed run leaves says nothing about
    the program's own restoration, so nothing more of it is checked."""
    pid = keepsafe_pid(term)
    if pid is not None:
        os.kill(pid, signal.SIGKILL)
    print("note: %s: the run was ended with SIGKILL after the failures above" % what)
    term.wait_for(lambda t: "END-OF-" + what in t, 60)
    term.send("Enter")  # the driver's read
    term.wait_for_prompt(30)
    term.run("stty sane; printf '\\033[?7h'")


def finish_driven(term, work, name, ended):
    if not ended:
        e2e.check_terminal_afterwards(checks, term, work, name, (0,))


def differing_rows(grid, expected):
    rows = []
    for r in range(len(expected)):
        if any((a.ch, a.fg, a.bg) != (b.ch, b.fg, b.bg) for a, b in zip(grid[r], expected[r])):
            rows.append(r + 1)
    return rows


def wait_for_page(term, expected, timeout=15):
    """The whole terminal showing the page it showed before (characters and colours), or the rows
    that still differ."""
    try:
        term.wait_for_cells(lambda g: not differing_rows(g, expected), timeout)
        return []
    except AssertionError:
        return differing_rows(term.cells(), expected)


def suspend_and_resume(term, name):
    """Ctrl-Z, the shell's job line, fg."""
    term.send("C-z")
    term.wait_for(lambda t: "Stopped" in t, 30)
    term.run("fg")


# ---- Ctrl-\ -------------------------------------------------------------------------------

def quit_at_the_menu(term, work, driver):
    """Ctrl-\\ at the restore menu: the run ends by SIGQUIT and leaves the terminal as it found it."""
    name = "menu-quit"
    e2e.start_driven(term, driver, name, e2e.faketime_env() + [e2e.binary(), "-RESTORE"])
    term.wait_for(lambda t: "Tape Backup" in t, 60)
    term.send("C-\\")
    e2e.check_terminal_afterwards(checks, term, work, name, (128 + signal.SIGQUIT,))


# ---- Ctrl-Z, fg ---------------------------------------------------------------------------

def stop_at_the_menu(term, work, driver):
    """Ctrl-Z and fg at the menu: the page is back whole and the next key is taken raw."""
    name = "menu-stop"
    # At the clock's own pace: after a continue KeepSafe gives the shell 100 ms to set the terminal,
    # which faketime would make 10.
    e2e.start_driven(term, driver, name, [e2e.binary(), "-RESTORE"])
    term.wait_for(lambda t: "Tape Backup" in t, 60)
    page = term.wait_for_cells(lambda g: e2e.row_text(g, 12, 32, 11) == "Tape Backup", 30)
    suspend_and_resume(term, name)
    rows = wait_for_page(term, page)
    checks.true("%s: after fg the whole page is repainted (rows that differ: %r)" % (name, rows), not rows)
    cursor = term.cursor()

    # "1" acts at once, without Enter, and the terminal does not echo it.
    term.type("1")
    try:
        grid = term.wait_for_cells(lambda g: e2e.row_text(g, 16, 20, 26) == "Enter the full path to the", 10)
        taken_raw = True
    except AssertionError:
        grid, taken_raw = term.cells(), False
    checks.true("%s: after fg, 1 opens the path prompt without Enter" % name, taken_raw)
    checks.true("%s: after fg, the 1 typed is not echoed at the cursor (%d, %d)" % (name, cursor[0], cursor[1]),
                grid[cursor[0] - 1][cursor[1] - 1].ch != "1")
    ended = not taken_raw
    if taken_raw:
        term.send("Escape")
        try:
            term.wait_for(lambda t: "Program aborted by User" in t, 30)
        except AssertionError:
            checks.true("%s: Esc at the prompt ends the run" % name, False)
            ended = True
    if ended:
        end_it(term, name)
    finish_driven(term, work, name, ended)


def stop_at_the_prompt(term, work, driver):
    """Ctrl-Z and fg at the path prompt: the page is back whole, a key typed echoes in the field
    (the program's echo, in its colours) and Esc acts without Enter."""
    name = "prompt-stop"
    e2e.start_driven(term, driver, name, [e2e.binary(), "-RESTORE"])  # at the clock's own pace, as above
    term.wait_for(lambda t: "Tape Backup" in t, 60)
    term.type("1")
    page = term.wait_for_cells(lambda g: e2e.row_text(g, 17, 20, 40) == "[" + "." * 38 + "]", 30)
    suspend_and_resume(term, name)
    rows = wait_for_page(term, page)
    checks.true("%s: after fg the whole page is repainted (rows that differ: %r)" % (name, rows), not rows)

    term.type("C")
    try:
        grid = term.wait_for_cells(lambda g: g[16][21].ch == "C", 10)
        echoed = (grid[16][21].fg, grid[16][21].bg) == (14, 1)
    except AssertionError:
        echoed = False
    checks.true("%s: after fg, C typed shows in the field at row 17, column 22, yellow on blue" % name, echoed)
    term.send("Escape")
    try:
        term.wait_for(lambda t: "Program aborted by User" in t, 10)
        taken_raw = True
    except AssertionError:
        taken_raw = False
    checks.true("%s: after fg, Esc at the prompt acts without Enter" % name, taken_raw)
    if not taken_raw:
        end_it(term, name)
    finish_driven(term, work, name, not taken_raw)


def signals_in_a_terminal():
    bbs = e2e.SampleBbs()
    term = None
    try:
        work = os.path.join(bbs.root, "work")
        os.mkdir(work)
        driver = e2e.write_driver(work)
        term = e2e.Terminal(bbs.main, bbs.env)
        for case in (quit_at_the_menu, stop_at_the_menu, stop_at_the_prompt):
            with checks.section(case.__name__.replace("_", " ")):
                case(term, work, driver)
    finally:
        if term:
            term.close()
        bbs.cleanup()


# ---- a transcript pipe that closes ---------------------------------------------------------

def log_entry_added(before, after):
    return after.startswith(before) and LOG_COMPLETED in after[len(before):].decode("ascii", "replace")


def closed_transcript_pipe():
    """The reader of the transcript goes away in the middle of the run (head -c): the run goes on
    as if it were still there, and KeepSafe's own exit status is 0."""
    cases = [
        # method, arguments, the bytes the reader takes: it goes while the work is still ahead (-M1:
        # within the status page before the second archive; -M3: within the logo page, so that the
        # SYSTEMINFO pause passes before the next page is written)
        ("-M1", ["-M1", "C:\\BACKUP\\"], 5000),
        ("-M3", ["-M3"], 500),
    ]
    for method, args, count in cases:
        bbs = e2e.SampleBbs()
        try:
            tape = os.path.join(bbs.root, "tape.tar")
            env = dict(bbs.env, TAPE=tape)
            log = os.path.join(bbs.main, "LOGS", "Sysop.log")
            before = open(log, "rb").read()
            with tempfile.TemporaryFile() as errors:
                # KeepSafe itself is the first process of the pipe (faketime preloaded), so its exit
                # status is its own; subprocess gives it SIGPIPE's default disposition.
                run = subprocess.Popen(e2e.faketime_env() + [e2e.binary()] + args, cwd=bbs.main, env=env,
                                       stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=errors)
                head = subprocess.Popen(["head", "-c", str(count)], stdin=run.stdout, stdout=subprocess.PIPE)
                run.stdout.close()
                taken = head.communicate(timeout=120)[0]
                rc = run.wait(timeout=120)
                errors.seek(0)
                stderr = errors.read()
            what = "%s | head -c %d" % (method, count)
            checks.true("%s: the reader took %d bytes and went before the last page" % (what, count),
                        len(taken) == count and b"Your Backup is now complete" not in taken)
            checks.equal("%s: KeepSafe's exit status (stderr %r)" % (what, stderr[-300:]), rc, 0)
            if method == "-M1":
                made = [n for n in ARCHIVES if os.path.isfile(os.path.join(bbs.backup, n))]
                checks.equal("%s: all six archives at the destination" % what, made, ARCHIVES)
                for name in made:
                    checks.equal("%s: unzip -t %s" % (what, name),
                                 subprocess.run(["unzip", "-tq", os.path.join(bbs.backup, name)],
                                                capture_output=True).returncode, 0)
            else:
                listing = subprocess.run(["tar", "-tf", tape], capture_output=True, text=True)
                checks.true("%s: the tape is a tar archive holding the user file" % what,
                            listing.returncode == 0 and any(n.endswith("DATA/USERS.DAT") for n in listing.stdout.split()))
                checks.true("%s: the Sysop.log entry written" % what, log_entry_added(before, open(log, "rb").read()))
        finally:
            bbs.cleanup()


# ---- failures and their messages --------------------------------------------------------------

def failure_below_the_page():
    """A failure at start-up that no box covers (RENEGADE.DAT is a directory) is written below the
    SYSTEMINFO page on the terminal, never inside its panel."""
    bbs = e2e.SampleBbs()
    term = None
    try:
        os.remove(os.path.join(bbs.main, "RENEGADE.DAT"))
        os.mkdir(os.path.join(bbs.main, "RENEGADE.DAT"))
        term = e2e.Terminal(bbs.main, bbs.env)
        term.run_and_hold(e2e.command_line(e2e.faketime_env() + [e2e.binary(), "-M1", "C:\\BACKUP\\"]))
        checks.equal("RENEGADE.DAT a directory: exit code", term.wait_for_exit_code(), 1)
        grid = term.cells()
        rows = [r for r in range(1, 26) if e2e.row_text(grid, r).startswith("KeepSafe: ")]
        checks.equal("RENEGADE.DAT a directory: one row holds the failure", len(rows), 1)
        if len(rows) != 1:
            return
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
    finally:
        if term:
            term.close()
        bbs.cleanup()




def error_box_line_names_the_destination():
    """The line under the ErrorHandlerBox names the destination the sysop gave (or the archive's
    own name in it), never the mover's temporary file."""
    cases = [
        # what, the destination
        ("a destination that does not exist", "C:\\NOPE\\"),
        ("a destination that is a file", "C:\\RG\\WELCOME.ANS\\"),
    ]
    for what, destination in cases:
        bbs = e2e.SampleBbs()
        try:
            out = run_piped(bbs, ["-M1", destination])
            text = out.stdout.decode("utf-8", "replace")
            checks.equal("%s: exit code" % what, out.returncode, 0)
            checks.true("%s: the error box" % what, ERROR_BOX_TEXT in text)
            line = failure_below_box(text) or ""
            checks.true("%s: the line below the box names %s (%r)" % (what, destination, line), destination in line)
            checks.true("%s: the line below the box names no temporary file (%r)" % (what, line), "KS$" not in line)
        finally:
            bbs.cleanup()


def probe_on_odd_names():
    """The presence probe on RENEGADE.DAT as a dangling symlink, a directory and a symlink to the
    real file: nothing is created through a link, no link is removed, nothing is left behind."""
    cases = [
        # what, how RENEGADE.DAT is made, the exit code, the text the transcript shows
        ("a dangling symlink", "dangling", 0, "Renegade.dat not found!"),
        ("a directory", "directory", 1, "KeepSafe: "),
        ("a symlink to the real file", "link", 0, None),
    ]
    for what, kind, exit_code, shown in cases:
        bbs = e2e.SampleBbs()
        try:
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
        finally:
            bbs.cleanup()


for part in (signals_in_a_terminal, closed_transcript_pipe, failure_below_the_page,
             error_box_line_names_the_destination, probe_on_odd_names):
    with checks.section(part.__name__.replace("_", " ")):
        part()

checks.finish("signals")
