"""Faults a sysop's trust rests on, with the real binary: a kill in the middle of a move, signals at
the menu, in the start-up pause and while an archiver runs, Ctrl-C inside the unzipper, a
destination that is read-only or full, a BBS directory that vanishes mid-run, and a KEEPSAFE.CFG
of binary junk."""
import os
import random
import shutil
import signal
import subprocess
import tempfile
import time

import e2e

run_piped = e2e.run_piped
failure_below_box = e2e.failure_below_box

checks = e2e.Checks()
IS_ROOT = os.geteuid() == 0
ERROR_BOX_TEXT = " Abnoral Termination of Program .. Pleasse make"






def check_error_box(what, out, names):
    text = out.stdout.decode("utf-8", "replace")
    checks.equal("%s: exit code" % what, out.returncode, 0)
    checks.true("%s: the error box" % what, ERROR_BOX_TEXT in text and "Error!" in text)
    failure = failure_below_box(text)
    checks.true("%s: the failure below the box names %s (%r)" % (what, names, failure),
                failure is not None and all(n in failure for n in names))


def temporaries(directory):
    return [n for n in os.listdir(directory) if n.upper().endswith(".KS$")]


class Mount:
    """A small tmpfs of our own (root only), unmounted and removed at the end."""

    def __init__(self, size):
        self.path = tempfile.mkdtemp(prefix="keepsafe-fs-")
        self.ok = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=" + size, "tmpfs", self.path],
                                 stderr=subprocess.DEVNULL).returncode == 0

    def read_only(self):
        return subprocess.run(["mount", "-o", "remount,ro", self.path]).returncode == 0

    def close(self):
        if self.ok:
            subprocess.run(["umount", self.path])
        os.rmdir(self.path)


def kill_in_the_middle_of_a_move():
    """SIGKILL while an archive is on its way to the destination leaves the earlier backup: within one
    file system the archive is tested where it was made and renamed into place in one step, so the
    kill, while KeepSafe reads it back, comes before anything at the destination has changed."""
    bbs = e2e.SampleBbs()
    try:
        checks.equal("earlier backup exit code", run_piped(bbs, ["-M1", "C:\\BACKUP\\"]).returncode, 0)
        earlier = os.path.join(bbs.backup, "MAIN.KSA")
        earlier_digest = e2e.digest(earlier)
        # A big archive, so its test takes long enough to be caught in the middle.
        big = os.path.join(bbs.main, "BIG.DAT")
        with open(big, "wb") as f:
            f.truncate(300000000)
        stand_in = os.path.join(bbs.main, "PKZIP")
        e2e.write_stand_in(stand_in, e2e.ZIP_THE_DIRECTORY)
        process = subprocess.Popen(e2e.faketime_env() + [e2e.binary(), "-M1", "C:\\BACKUP\\"], cwd=bbs.main,
                                   env=bbs.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        try:
            deadline = time.time() + 60
            caught = None
            while caught is None and process.poll() is None and time.time() < deadline:
                caught = e2e.open_file_named(process.pid, bbs.main, "MAIN.KSA")
                time.sleep(0.001)
            process.kill()
        finally:
            process.wait()
        checks.true("the archive's test was under way while KeepSafe ran", caught is not None)
        checks.equal("killed by SIGKILL", process.returncode, -signal.SIGKILL)
        checks.equal("the earlier MAIN.KSA is intact byte for byte", e2e.digest(earlier), earlier_digest)
        checks.equal("no temporary at the destination", temporaries(bbs.backup), [])
        checks.true("the new archive is still at its source",
                    any(n.upper() == "MAIN.KSA" for n in os.listdir(bbs.main)))

        # The next run starts afresh: the archive left at the source goes first.
        os.remove(big)
        out = run_piped(bbs, ["-M1", "C:\\BACKUP\\"])
        checks.equal("the next run's exit code", out.returncode, 0)
        checks.equal("no temporary left after the next run", temporaries(bbs.backup), [])
        listing = subprocess.run(["zipinfo", "-1", earlier], capture_output=True, text=True)
        checks.equal("the new MAIN.KSA is complete and nothing else",
                     (subprocess.run(["unzip", "-tq", earlier], capture_output=True).returncode,
                      sorted(listing.stdout.split())),
                     (0, sorted(n for n in os.listdir(bbs.main) if os.path.isfile(os.path.join(bbs.main, n)))))
        checks.true("no archive left at the source", not any(n.upper() == "MAIN.KSA" for n in os.listdir(bbs.main)))
        checks.equal("the other archives are sound",
                     subprocess.run(["unzip", "-tq", os.path.join(bbs.backup, "DATA.KSA")],
                                    capture_output=True).returncode, 0)
    finally:
        bbs.cleanup()


def gone(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(") ", 1)[1].startswith("Z")
    except OSError:
        return True


def signals_leave_the_terminal():
    """SIGINT, SIGTERM and SIGHUP at three moments of a run."""
    bbs = e2e.SampleBbs()
    term = None
    try:
        work = os.path.join(bbs.root, "work")
        os.mkdir(work)
        driver = e2e.write_driver(work)
        # An archiver that waits (in real time, whatever the clock) until the test lets it go.
        pid_file, go = os.path.join(work, "archiver.pid"), os.path.join(work, "go")
        e2e.write_stand_in(os.path.join(bbs.main, "PKZIP"),
                           'unset LD_PRELOAD FAKETIME\necho $$ > %s\nn=0\n'
                           'while [ ! -e %s ] && [ $n -lt 1200 ]; do sleep 0.05; n=$((n+1)); done\n'
                           'echo x > "$1"\n' % (pid_file, go))
        term = e2e.Terminal(bbs.main, bbs.env)
        shell = term.pane_pid()

        def keepsafe_pid():
            return e2e.descendant_named(shell, "keepsafe")

        moments = [
            # name, the command, what shows that the moment has come
            # without faketime, so the pauses last their 7 seconds: the SHARE line, the logo, the
            # SYSTEMINFO page
            ("start-up", [e2e.binary(), "-?"],
             lambda: any(cue in term.text() for cue in ("SHARE.EXE", "Safe 4.", "SYSTEMINFO"))),
            ("menu", e2e.faketime_env() + [e2e.binary(), "-RESTORE"], lambda: "Tape Backup" in term.text()),
            ("archiver", e2e.faketime_env() + [e2e.binary(), "-M1", "C:\\BACKUP\\"],
             lambda: os.path.exists(pid_file)),
        ]
        for moment, words, cue in moments:
            for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
                name = "%s-%s" % (moment, sig.name)
                for path in (pid_file, go):
                    if os.path.exists(path):
                        os.remove(path)
                e2e.start_driven(term, driver, name, words)
                pid = e2e.wait_until(lambda: cue() and keepsafe_pid(), 60, name + " to come")
                os.kill(pid, sig)
                if moment == "archiver" and sig == signal.SIGINT:
                    # While an archiver runs KeepSafe leaves SIGINT to it, as system(3) does, and carries on.
                    time.sleep(0.5)
                    checks.true("%s: KeepSafe carries on" % name, not gone(pid))
                    open(go, "w").close()
                    e2e.check_terminal_afterwards(checks, term, work, name, (0,))
                else:
                    e2e.wait_until(lambda: gone(pid), 30, name + ": KeepSafe to end")
                    open(go, "w").close()
                    e2e.check_terminal_afterwards(checks, term, work, name, (128 + sig,))
    finally:
        if term:
            term.close()
        bbs.cleanup()


def ctrl_c_in_the_unzipper():
    """Ctrl-C reaches the unzipper as a user break; KeepSafe carries on."""
    bbs = e2e.SampleBbs()
    term = None
    try:
        pid_file = os.path.join(bbs.root, "unzip.pid")
        e2e.write_stand_in(os.path.join(bbs.main, "PKUNZIP"),
                           "unset LD_PRELOAD FAKETIME\ntrap 'exit 255' INT\necho $$ > %s\nn=0\n"
                           "while [ $n -lt 1200 ]; do sleep 0.05; n=$((n+1)); done\nexit 0\n" % pid_file)
        term = e2e.Terminal(bbs.main, bbs.env)
        # faketime's library through env: with faketime itself between the shell and KeepSafe, the
        # Ctrl-C would end faketime.
        term.run_and_hold(e2e.command_line(e2e.faketime_env() + [e2e.binary(), "-RESTORE"]))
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
        checks.equal("Ctrl-C in the unzipper: KeepSafe ends by itself with exit code 0", rc, 0)
        grid = term.cells()
        checks.equal("the abort line on row 1", e2e.row_text(grid, 1, 1, 30), "USER ABORTED RESTORE OPERATION")
        checks.equal("the abort line in cyan on black", (grid[0][0].fg, grid[0][0].bg), (3, 0))
        checks.true("rows below it blank", all(e2e.row_text(grid, r).strip() == "" for r in range(2, 26)))
        checks.true("UNZIP.BAT stays after a user break", os.path.exists(os.path.join(bbs.main, "UNZIP.BAT")))
        checks.equal("ELEVEL.DAT holds the break", open(os.path.join(bbs.main, "ELEVEL.DAT"), "rb").read(), b"255 \r\n")
    finally:
        if term:
            term.close()
        bbs.cleanup()


def destinations_that_refuse():
    """A read-only and a full destination."""
    if IS_ROOT:
        for kind in ("read-only", "full"):
            mount = Mount("512k")
            bbs = e2e.SampleBbs()
            try:
                if not mount.ok:
                    print("note: no tmpfs could be mounted; the %s destination is not checked" % kind)
                    continue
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
                check_error_box("%s destination" % kind, out, ["D:\\MAIN.KSA", reason])
                checks.equal("%s destination: the earlier MAIN.KSA intact" % kind, e2e.digest(earlier), earlier_digest)
                checks.equal("%s destination: no temporary left" % kind, temporaries(mount.path), [])
                checks.true("%s destination: the new archive stays at its source" % kind,
                            any(n.upper() == "MAIN.KSA" for n in os.listdir(bbs.main)))
            finally:
                bbs.cleanup()
                mount.close()
    else:
        print("note: not root, so no tmpfs; the read-only and full destinations are not checked")


def directory_that_vanishes():
    """A BBS directory removed by the archiver of an earlier one."""
    bbs = e2e.SampleBbs()
    try:
        e2e.write_stand_in(os.path.join(bbs.main, "PKZIP"),
                           'rm -rf %s\n' % e2e.shell_quote(os.path.join(bbs.main, "LOGS")) + e2e.ZIP_THE_DIRECTORY)
        out = run_piped(bbs, ["-M1", "C:\\BACKUP\\"])
        check_error_box("vanished LOGS directory", out, ["C:\\RG\\LOGS"])
        for name, directory in (("MAIN.KSA", ""), ("MSGS.KSA", "MSGS"), ("DATA.KSA", "DATA")):
            path = os.path.join(bbs.backup, name)
            listing = subprocess.run(["zipinfo", "-1", path], capture_output=True, text=True)
            checks.equal("%s moved before intact" % name,
                         (subprocess.run(["unzip", "-tq", path], capture_output=True).returncode,
                          sorted(listing.stdout.split())),
                         (0, sorted(n for n in os.listdir(os.path.join(bbs.main, directory))
                                    if os.path.isfile(os.path.join(bbs.main, directory, n)))))
        checks.equal("nothing after the vanished directory", sorted(os.listdir(bbs.backup)),
                     ["DATA.KSA", "MAIN.KSA", "MSGS.KSA"])
    finally:
        bbs.cleanup()


def junk(seed):
    rng = random.Random(seed)
    special = b'\x00\r\n",\\: \t'
    return bytes(rng.choice(special) if rng.random() < 0.4 else rng.randrange(256)
                 for _ in range(rng.randint(1, 600)))


def outcome_named(out):
    """A failure named below the last page (exit code 1) or a box or page of the run's own (exit
    code 0)."""
    text = out.stdout.decode("utf-8", "replace")
    if out.returncode == 1:
        return any(line.startswith("KeepSafe: ") and len(line) > 12 for line in text.split("\n"))
    return out.returncode == 0 and (ERROR_BOX_TEXT in text or "Your Backup is now complete" in text)


def junk_configuration():
    """KEEPSAFE.CFG of binary junk, and one with an empty line."""
    bbs = e2e.SampleBbs()
    term = None
    try:
        config = os.path.join(bbs.main, "KEEPSAFE.CFG")
        for seed in range(1, 13):
            with open(config, "wb") as f:
                f.write(junk(seed))
            try:
                out = run_piped(bbs, ["-M1", "C:\\BACKUP\\"], timeout=60)
                checks.true("junk seed %d: exit code %d, %r, stderr %r"
                            % (seed, out.returncode, out.stdout[-300:], out.stderr[-300:]), outcome_named(out))
            except subprocess.TimeoutExpired:
                checks.true("junk seed %d: KeepSafe ends" % seed, False)

        # An empty line is an empty entry, which names no directory: the error box, never a backup of
        # the directory the run was in, called complete.
        with open(config, "wb") as f:
            f.write(b"C:\\RG\r\n\r\nC:\\RG\\MSGS\r\nC:\\RG\\DATA\r\nC:\\RG\\MISC\r\nC:\\RG\\LOGS\r\n")
        out = run_piped(bbs, ["-M1", "C:\\BACKUP\\"])
        check_error_box("KEEPSAFE.CFG with an empty line", out, ["Path not found:  (no directory is named)"])
        checks.true("KEEPSAFE.CFG with an empty line: no completion page", b"Your Backup is now complete" not in out.stdout)

        # In the terminal: the run ends by itself and leaves the terminal as it found it.
        work = os.path.join(bbs.root, "work")
        os.mkdir(work)
        driver = e2e.write_driver(work)
        term = e2e.Terminal(bbs.main, bbs.env)
        for seed in (101, 102, 103):
            with open(config, "wb") as f:
                f.write(junk(seed))
            name = "junk-%d" % seed
            e2e.start_driven(term, driver, name, e2e.faketime_env() + [e2e.binary(), "-M1", "C:\\BACKUP\\"])
            e2e.check_terminal_afterwards(checks, term, work, name, (0, 1))
    finally:
        if term:
            term.close()
        bbs.cleanup()


for part in (kill_in_the_middle_of_a_move, signals_leave_the_terminal, ctrl_c_in_the_unzipper,
             destinations_that_refuse, directory_that_vanishes, junk_configuration):
    with checks.section(part.__name__.replace("_", " ")):
        part()

checks.finish("faults")
