"""The terminal and the run through every way a run can stop, pause or lose its reader, with the
real binary: SIGINT, SIGTERM and SIGHUP in the start-up pause, at the menu and while an archiver
runs, Ctrl-C inside the unzipper, Ctrl-\\ at the restore menu, Ctrl-Z and fg at the menu and at
the path prompt, and a transcript pipe that closes in the middle of a backup. These race the
shell in the terminal for its modes: ctest runs each of them alone (CMakeLists.txt)."""
import os
import signal
import subprocess
import tempfile
import time

import pytest

import e2e
from e2e import ARCHIVES, keepsafe_pid, processes

LOG_COMPLETED = "** KeepSafe Completed -Full Backup       **"


# ---- SIGINT, SIGTERM and SIGHUP at three moments of a run -------------------------------------

# moment, the command, what shows that the moment has come (given the terminal and the file the
# stand-in archiver writes its pid to)
MOMENTS = {
    # without faketime, so the pauses last their 7 seconds: the SHARE line, the logo, the
    # SYSTEMINFO page
    "start-up": (lambda: [e2e.binary(), "-?"],
                 lambda term, pid_file: any(cue in term.text() for cue in ("SHARE.EXE", "Safe 4.", "SYSTEMINFO"))),
    "menu": (lambda: e2e.keepsafe_command(["-RESTORE"]),
             lambda term, pid_file: "Tape Backup" in term.text()),
    "archiver": (lambda: e2e.keepsafe_command(["-M1", "C:\\BACKUP\\"]),
                 lambda term, pid_file: os.path.exists(pid_file)),
}
SIGNALS = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP]


@pytest.mark.parametrize("moment, sig", [pytest.param(moment, sig, id="%s-%s" % (moment, sig.name))
                                         for moment in MOMENTS for sig in SIGNALS])
def test_signal_leaves_the_terminal(checks, bbs, work, driver, term, moment, sig):
    name = "%s-%s" % (moment, sig.name)
    # An archiver that waits (in real time, whatever the clock) until the test lets it go.
    pid_file, go = os.path.join(work, "archiver.pid"), os.path.join(work, "go")
    e2e.write_stand_in(os.path.join(bbs.main, "PKZIP"),
                       'unset LD_PRELOAD FAKETIME\necho $$ > %s\nn=0\n'
                       'while [ ! -e %s ] && [ $n -lt 1200 ]; do sleep 0.05; n=$((n+1)); done\n'
                       'echo x > "$1"\n' % (pid_file, go))
    words, cue = MOMENTS[moment]
    e2e.start_driven(term, driver, name, words())
    pid = e2e.wait_until(lambda: cue(term, pid_file) and keepsafe_pid(term), 60, name + " to come")
    archiver = None
    if moment == "archiver":
        archiver = int(e2e.wait_until(lambda: open(pid_file).read().strip(), 30, name + ": the archiver's pid"))
    # Any of the three, SIGINT sent to KeepSafe's pid alone included, ends the run: while an archiver
    # runs it is ended first and waited for, then the run tidies up and exits 128 + n.
    os.kill(pid, sig)
    e2e.wait_until(lambda: e2e.gone(pid), 30, name + ": KeepSafe to end")
    if archiver:
        checks.true("%s: the archiver ended with KeepSafe, not left running" % name, e2e.gone(archiver))
        checks.equal("%s: no archive left in the BBS main directory" % name,
                     [n for n in os.listdir(bbs.main) if n.upper().endswith(".KSA")], [])
    open(go, "w").close()
    e2e.check_terminal_afterwards(checks, term, work, name, (128 + sig,))
    checks.verify()


# ---- a signal while the real zip or unzip works ---------------------------------------------------

BIG_MIB = 160  # random bytes: zip takes seconds over them, whatever the machine


def working_in(pid):
    try:
        return os.readlink("/proc/%d/cwd" % pid)
    except OSError:
        return None


def child_named(pid, name, directory=None):
    """A child of pid called name (working in directory, when given), or None."""
    return next((child for child, (parent, comm, _) in processes().items()
                 if parent == pid and comm == name and (directory is None or working_in(child) == directory)),
                None)


def left_running(checks, what, pid, name, root):
    """Nothing that ran under pid is left: no process with pid as its parent, and no process called
    name with parent 1 that works on root."""
    under = [(child, comm) for child, (parent, comm, _) in processes().items() if parent == pid]
    checks.equal("%s: no process left with KeepSafe's pid as its parent" % what, under, [])
    orphans = [child for child, (parent, comm, words) in processes().items()
               if parent == 1 and comm == name and (root in words or (working_in(child) or "").startswith(root))]
    checks.equal("%s: no %s of ours left with parent 1" % (what, name), orphans, [])


def last_line(out):
    lines = [line for line in out.out.splitlines() if line.strip()]
    return lines[-1] if lines else ""


@pytest.mark.parametrize("method, archiver, sig", [
    pytest.param("-M1", "zip", sig, id="M1-" + sig.name) for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT)
] + [pytest.param("-M2", "arj", signal.SIGTERM, id="M2-SIGTERM")])
def test_signal_while_zip_runs(checks, bbs, work, method, archiver, sig):
    """A signal to KeepSafe's pid alone while the archiver works on a big file: it is ended and
    waited for, the archive in hand, tonight's temporaries and the list in TMPDIR go, last night's
    set stays, the summary line says so and the exit code is 128 + n."""
    what = "%s %s while %s runs" % (method, sig.name, archiver)
    scratch = os.path.join(work, "tmp")
    os.mkdir(scratch)
    env = dict(bbs.env, TMPDIR=scratch)
    e2e.backup(checks, bbs, method=method, env=env)
    night = {name: e2e.digest(os.path.join(bbs.backup, name)) for name in ARCHIVES}
    data = os.path.realpath(os.path.join(bbs.main, "DATA"))
    with open(os.path.join(data, "BIG.DAT"), "wb") as f:
        for _ in range(BIG_MIB):
            f.write(os.urandom(1 << 20))
    before = e2e.snapshot(bbs.main)
    run = e2e.Run(bbs.main, [method, "C:\\BACKUP\\"], env)
    try:
        zipper = e2e.wait_until(lambda: child_named(run.pid, archiver, data), 120, what + ": at work on DATA")
        time.sleep(0.5)
        checks.true("%s: zip still at work before the signal" % what, not e2e.gone(zipper))
        os.kill(run.pid, sig)
        out = run.finish(60)
    finally:
        run.kill()
    checks.equal("%s: exit code 128 + %d (%r)" % (what, sig, out), out.code, 128 + sig)
    checks.true("%s: the archiver ended" % what, e2e.gone(zipper))
    left_running(checks, what, run.pid, archiver, bbs.root)
    checks.equal("%s: the summary line last" % what, last_line(out),
                 "KeepSafe: %s backup STOPPED by %s: last night's set kept" % (method, sig.name))
    checks.equal("%s: last night's whole set at the destination" % what,
                 {name: e2e.digest(os.path.join(bbs.backup, name)) for name in ARCHIVES if
                  os.path.isfile(os.path.join(bbs.backup, name))}, night)
    for name in ARCHIVES:
        with tempfile.TemporaryDirectory() as into:
            checks.equal("%s: %s tests sound" % (what, name), e2e.extract(os.path.join(bbs.backup, name), method, into), 0)
    checks.equal("%s: no temporaries at the destination" % what, e2e.temporaries(bbs.backup), [])
    checks.equal("%s: the BBS directories as before" % what, e2e.changes(before, e2e.snapshot(bbs.main)), [])
    checks.equal("%s: nothing left in TMPDIR" % what, os.listdir(scratch), [])
    checks.verify()


def test_sigterm_while_tar_writes_the_tape(checks, bbs, work):
    """-M3: SIGTERM while tar writes the tape: tar is ended and waited for, the tape's temporary goes,
    no Completed entry comes in Sysop.log, the summary line says so, exit code 128 + 15."""
    what = "-M3 SIGTERM while tar runs"
    tape = os.path.join(work, "tape.tar")
    env = dict(bbs.env, TAPE=tape)
    with open(os.path.join(bbs.main, "DATA", "BIG.DAT"), "wb") as f:
        for _ in range(BIG_MIB * 2):
            f.write(os.urandom(1 << 20))
    log = os.path.join(bbs.main, "LOGS", "Sysop.log")
    logged = open(log, "rb").read()
    run = e2e.Run(bbs.main, ["-M3"], env)
    try:
        tar = e2e.wait_until(lambda: child_named(run.pid, "tar"), 120, what + ": tar at work")
        os.kill(run.pid, signal.SIGTERM)
        out = run.finish(60)
    finally:
        run.kill()
    checks.equal("%s: exit code 128 + 15 (%r)" % (what, out), out.code, 128 + signal.SIGTERM)
    checks.true("%s: tar ended" % what, e2e.gone(tar))
    left_running(checks, what, run.pid, "tar", bbs.root)
    checks.equal("%s: the summary line last" % what, last_line(out),
                 "KeepSafe: -M3 backup STOPPED by SIGTERM: no Completed entry in Sysop.log")
    checks.equal("%s: no tape and no temporary of it" % what, [
        n for n in os.listdir(work) if n.startswith("tape.ta")], [])
    checks.equal("%s: Sysop.log as it was" % what, open(log, "rb").read(), logged)
    checks.verify()


def test_sigterm_while_unzip_runs(checks, bbs):
    """SIGTERM while the restore's unzip waits for its answer: unzip is ended at once (not when it
    ends by itself), every step is put back, the summary line says so, exit code 128 + 15."""
    what = "SIGTERM while unzip runs"
    e2e.backup(checks, bbs)
    before = e2e.snapshot(bbs.root)
    output = tempfile.TemporaryFile()
    # The path given, then no answer: the first unzip asks before it replaces a file, and waits.
    run = subprocess.Popen(e2e.keepsafe_command(["-RESTORE"]), cwd=bbs.main, env=bbs.env, stdin=subprocess.PIPE,
                           stdout=output, stderr=subprocess.STDOUT)
    try:
        run.stdin.write(b"1C:\\BACKUP\\\n")
        run.stdin.flush()
        unzipper = e2e.wait_until(lambda: child_named(run.pid, "unzip"), 120, what + ": unzip at work")
        time.sleep(0.5)
        checks.true("%s: unzip still at work before the signal" % what, not e2e.gone(unzipper))
        os.kill(run.pid, signal.SIGTERM)
        try:
            e2e.wait_until(lambda: e2e.gone(unzipper), 2, "unzip to end")
        except AssertionError:
            checks.true("%s: unzip ended within 2 s of the signal" % what, False)
        rc = run.wait(60)
    finally:
        if run.poll() is None:
            run.kill()
            run.wait()
        run.stdin.close()
    output.seek(0)
    out = e2e.Finished(run.args, rc, output.read(), b"")
    checks.equal("%s: exit code 128 + 15 (%r)" % (what, out), out.code, 128 + signal.SIGTERM)
    left_running(checks, what, run.pid, "unzip", bbs.root)
    checks.equal("%s: the summary line last" % what, last_line(out),
                 "KeepSafe: -RESTORE C:\\BACKUP\\: STOPPED: the restore was ended by signal 15 (Terminated); "
                 "the BBS is as it was before the restore")
    allowed = [os.path.join("RG", name) for name in ("UNZIP.BAT", "ELEVEL.DAT")]
    checks.equal("%s: the tree as before" % what, e2e.changes(before, e2e.snapshot(bbs.root), allowed), [])
    checks.verify()


def test_ctrl_c_in_the_unzipper(checks, bbs, term):
    """Ctrl-C reaches the unzipper as a user break; KeepSafe carries on."""
    pid_file = os.path.join(bbs.root, "unzip.pid")
    # Six archives of empty directories: the restore reads all six before the first unzip runs.
    os.makedirs(bbs.backup, exist_ok=True)
    for name in ("MAIN.KSA", "MSGS.KSA", "DATA.KSA", "MISC.KSA", "LOGS.KSA", "MENU.KSA"):
        with open(os.path.join(bbs.backup, name), "wb") as f:
            f.write(b"PK\x05\x06" + bytes(18))
    e2e.write_stand_in(os.path.join(bbs.main, "PKUNZIP"),
                       "unset LD_PRELOAD FAKETIME\ntrap 'exit 255' INT\necho $$ > %s\nn=0\n"
                       "while [ $n -lt 1200 ]; do sleep 0.05; n=$((n+1)); done\nexit 0\n" % pid_file)
    # faketime's library through env: with faketime itself between the shell and KeepSafe, the
    # Ctrl-C would end faketime.
    term.run_and_hold(e2e.command_line(e2e.keepsafe_command(["-RESTORE"])))
    term.wait_for(lambda t: "Tape Backup" in t, 60)
    term.type("1")
    term.wait_for(lambda t: "Enter the full path" in t, 60)
    term.type("C:\\BACKUP\\")
    term.send("Enter")
    e2e.wait_until(lambda: os.path.exists(pid_file) and open(pid_file).read().strip(), 60, "the unzipper")
    term.send("C-c")
    try:
        rc = term.wait_for_exit_code(60)
    except AssertionError:
        rc = None
    checks.equal("Ctrl-C in the unzipper: KeepSafe ends by itself with exit code 1 (the restore was not done)", rc, 1)
    grid = term.cells()
    checks.equal("the abort line on row 1", e2e.row_text(grid, 1, 1, 30), "USER ABORTED RESTORE OPERATION")
    checks.equal("the abort line in cyan on black", (grid[0][0].fg, grid[0][0].bg), (3, 0))
    checks.true("rows below it blank", all(e2e.row_text(grid, r).strip() == "" for r in range(2, 26)))
    checks.true("UNZIP.BAT stays after a user break", os.path.exists(os.path.join(bbs.main, "UNZIP.BAT")))
    checks.equal("ELEVEL.DAT holds the break", open(os.path.join(bbs.main, "ELEVEL.DAT"), "rb").read(), b"255 \r\n")
    checks.verify()


# ---- a run stuck after a failure ----------------------------------------------------------------

def end_it(term, what):
    """Ends a run that is stuck after a failure (a key read in the wrong mode). What a killed run
    leaves says nothing about the program's own restoration, so nothing more of it is checked; the
    terminal goes with the test."""
    pid = keepsafe_pid(term)
    if pid is not None:
        os.kill(pid, signal.SIGKILL)
    print("note: %s: the run was ended with SIGKILL after the failures above" % what)


def finish_driven(checks, term, work, name, ended):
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

def test_quit_at_the_menu(checks, work, driver, term):
    """Ctrl-\\ at the restore menu: the run ends by SIGQUIT and leaves the terminal as it found it."""
    name = "menu-quit"
    e2e.start_driven(term, driver, name, e2e.keepsafe_command(["-RESTORE"]))
    term.wait_for(lambda t: "Tape Backup" in t, 60)
    term.send("C-\\")
    e2e.check_terminal_afterwards(checks, term, work, name, (128 + signal.SIGQUIT,))
    checks.verify()


# ---- Ctrl-Z, fg ---------------------------------------------------------------------------

def test_stop_at_the_menu(checks, work, driver, term):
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
    finish_driven(checks, term, work, name, ended)
    checks.verify()


def test_stop_at_the_prompt(checks, work, driver, term):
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
    finish_driven(checks, term, work, name, not taken_raw)
    checks.verify()


# ---- a transcript pipe that closes ---------------------------------------------------------

def log_entry_added(before, after):
    return after.startswith(before) and LOG_COMPLETED in after[len(before):].decode("ascii", "replace")


@pytest.mark.parametrize("method, args, count", [
    # method, arguments, the bytes the reader takes: it goes while the work is still ahead (-M1:
    # within the status page before the second archive; -M3: within the logo page, so that the
    # SYSTEMINFO pause passes before the next page is written)
    pytest.param("-M1", ["-M1", "C:\\BACKUP\\"], 5000, id="m1"),
    pytest.param("-M3", ["-M3"], 500, id="m3"),
])
def test_closed_transcript_pipe(checks, bbs, method, args, count):
    """The reader of the transcript goes away in the middle of the run (head -c): the run goes on
    as if it were still there, and KeepSafe's own exit status is 0."""
    tape = os.path.join(bbs.root, "tape.tar")
    env = dict(bbs.env, TAPE=tape)
    log = os.path.join(bbs.main, "LOGS", "Sysop.log")
    before = open(log, "rb").read()
    with tempfile.TemporaryFile() as errors:
        # KeepSafe itself is the first process of the pipe (faketime preloaded), so its exit
        # status is its own; subprocess gives it SIGPIPE's default disposition.
        run = subprocess.Popen(e2e.keepsafe_command(args), cwd=bbs.main, env=env,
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
            checks.equal("%s: unzip -t %s" % (what, name), e2e.zip_tests_sound(os.path.join(bbs.backup, name)), 0)
    else:
        listing = subprocess.run(["tar", "-tf", tape], capture_output=True, text=True)
        checks.true("%s: the tape is a tar archive holding the user file" % what,
                    listing.returncode == 0 and any(n.endswith("DATA/USERS.DAT") for n in listing.stdout.split()))
        checks.true("%s: the Sysop.log entry written" % what, log_entry_added(before, open(log, "rb").read()))
    checks.verify()
