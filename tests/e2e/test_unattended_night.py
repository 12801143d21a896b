"""An unattended night, end to end: the real binary with the real zip, arj and tar on a sample BBS
that goes on living while it is backed up (a log appended to, a message base growing, files deleted
and made again, a file rewritten in place), a stand-in archiver that drops a member, archivers and
tapes killed, two runs at once, a kill between the final renames, and the README's cron and event
lines run as written. Each case checks what a sysop finds in the morning: the destination (tonight's
whole set, sound and holding the directories' files, or last night's six byte for byte), the BBS
tree (nothing of KeepSafe's left in it), the notes (on the completion page and, every one, below the
transcript's last page), the summary line (the transcript's very last line) and the exit code."""
import calendar
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import pytest

import e2e
from e2e import ARCHIVES, COMPLETE_TEXT, ERROR_BOX_TEXT, SOURCES, regular_files

A_DAY = 20 * 3600  # last night's set is this much older than tonight's

# The DOS name of the directory each archive is made of, as KEEPSAFE.CFG names it.
DOS_DIRECTORY = {name: "C:\\RG" + ("\\" + sub if sub else "") for name, sub in SOURCES.items()}

CHANGED_NOTE = re.compile(r"changed while archived: (?P<path>.+) \((?P<what>grew by [1-9][0-9]* bytes|"
                          r"shrank by [1-9][0-9]* bytes|rewritten|deleted)\)")
# A file that changed after its archiver was done, before the archive's check read it again to hold
# the archive to it: kept as the archiver read it, its bytes not compared.
LATE_NOTE = re.compile(r"changed after it was archived: (?P<path>.+) \((?P<what>not compared with its archived data)\)")
LINK_NOTE = re.compile(r"not compared with its archived data: (?P<path>.+) \(a symbolic link, which is not followed\)")
TAPED_NOTE = re.compile(r"changed while taped: (?P<path>.+) \((?P<what>deleted|[a-z ]+ differs?(, [a-z ]+ differs?)*)\)")
STALE_NOTE = re.compile(r"left by an archiver that was broken off: (?P<path>.+) \(not KeepSafe's to delete"
                        r"(?P<left_out>; arj leaves a file of that name out of its archive)?\)")
# The note of a night a run broken off left in its journal, settled by the next run.
SETTLED_NOTE = re.compile(r"the night broken off at [0-2][0-9]:[0-5][0-9] (was undone: last night's set kept|"
                          r"was finished: the set of [0-2][0-9]:[0-5][0-9] in place)")
# What KeepSafe or its archivers could leave in a BBS directory: an archive, the mover's
# temporary, zip's and arj's own temporaries.
LEFT_BEHIND = re.compile(r".*\.[Kk][Ss][Aa$]|zi[A-Za-z0-9]{6}|ARJTEMP\.\$[0-9]{2}")


# ---- a night's run and what it wrote ------------------------------------------------------------

class Transcript:
    """A run's standard output: its pages, each ended by a line holding only a form feed, then every
    note and the summary line, the very last."""

    def __init__(self, data):
        self.text = data.decode("utf-8", "replace")
        lines = self.text.split("\n")
        self.ends_in_newline = lines[-1] == ""
        if not lines[-1]:
            lines.pop()
        self.lines = lines
        breaks = [i for i, line in enumerate(lines) if line == "\f"]
        self.last_page = lines[breaks[-2] + 1:breaks[-1]] if len(breaks) >= 2 else []
        after = lines[breaks[-1] + 1:] if breaks else []
        self.summary = after[-1] if after else ""
        self.notes = after[:-1]

    def failure(self):
        """The failure named below the last box, its wrapped rows joined again, or None."""
        rows = None
        for line in self.lines:
            if line.startswith("  \u255a"):
                rows = []
            elif rows is not None and line == "\f":
                break
            elif rows is not None:
                rows.append(line)
        return " ".join(rows) if rows else None


def finish(checks, what, run, timeout=240):
    """Waits for the end of a run (an e2e.Run; one that hangs is killed and fails the case): the
    transcript."""
    finished = run.finish(timeout)
    if finished.hung:
        checks.true("%s: KeepSafe ends by itself within %d s" % (what, timeout), False)
    transcript = Transcript(finished.stdout)
    transcript.stderr = finished.err
    return transcript


# A process of the test's own that keeps the BBS alive while it is backed up. It says "ready" once
# it has done its work once, and on SIGTERM ends after the round in hand, every file there again.
WRITER = r"""
import os, signal, sys, time
stop = []
signal.signal(signal.SIGTERM, lambda *_: stop.append(1))
mode, period = sys.argv[1], float(sys.argv[2])
if mode == "append":  # append LINE bytes to a file every period
    path, size, n = sys.argv[3], int(sys.argv[4]), 0
    while True:
        with open(path, "ab") as f:
            f.write((b"%08d 03:30 caller logged on at 33600 baud " % n).ljust(size - 2, b".") + b"\r\n")
        n += 1
        if n == 1:
            print("ready", flush=True)
        if stop:
            break
        time.sleep(period)
else:  # "churn": delete BATCH files of the names given, then make them again as they were
    directory, batch, names = sys.argv[3], int(sys.argv[4]), sys.argv[5:]
    contents = {n: open(os.path.join(directory, n), "rb").read() for n in names}
    at = 0
    while True:
        group = [names[(at + k) % len(names)] for k in range(batch)]
        for name in group:
            os.remove(os.path.join(directory, name))
        for name in group:
            with open(os.path.join(directory, name), "wb") as f:
                f.write(contents[name])
        if at == 0:
            print("ready", flush=True)
        at += batch
        if stop:
            break
        time.sleep(period)
"""


class Night:
    """One case's night: the sample BBS, directories of the case's own outside it (TMPDIR among
    them, so that what KeepSafe or arj leaves there is seen), the runs and writers it started
    (any still going at the end is killed, by its own pid)."""

    def __init__(self, bbs, checks):
        self.bbs, self.checks = bbs, checks
        self.made, self.runs, self.writers = [], [], []
        self.tmp = self.directory()
        self.tmp_left = set()  # what a killed KeepSafe left in TMPDIR: it cannot tidy up
        self.env = dict(bbs.env, TMPDIR=self.tmp)
        self.env.pop("TAPE", None)

    def directory(self):
        path = tempfile.mkdtemp(prefix="keepsafe-night-")
        self.made.append(path)
        return path

    def start(self, args, env=None, prefix=(), cwd=None, session=False, file_input=None):
        """A run (an e2e.Run); in a session of its own (as cron starts a job) with session=True."""
        run = e2e.Run(cwd or self.bbs.main, args, env or self.env, prefix, session, file_input=file_input)
        self.runs.append(run)
        return run

    def run(self, what, args, env=None, cwd=None, timeout=240, file_input=None):
        run = self.start(args, env, cwd=cwd, file_input=file_input)
        transcript = finish(self.checks, what, run, timeout)
        return transcript, run.returncode

    def writer(self, mode, period, *args):
        """Starts a WRITER and waits until it has done its work once."""
        process = subprocess.Popen([sys.executable, "-c", WRITER, mode, str(period)] + [str(a) for a in args],
                                   stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
        self.writers.append(process)
        ready = process.stdout.readline()
        assert ready == b"ready\n", "the %s writer did not start (%r)" % (mode, ready)
        return process

    def stop(self, writer):
        writer.terminate()
        writer.wait(60)

    def last_nights_set(self, destination=None):
        """Last night's six at the destination, made with zip of the directories as they stand, their
        times a day back: the digest of each."""
        destination = destination or self.bbs.backup
        digests = {}
        for name in ARCHIVES:
            source = os.path.join(self.bbs.main, SOURCES[name])
            path = os.path.join(destination, name)
            files = [n for n in regular_files(source) if not LEFT_BEHIND.fullmatch(n)]
            subprocess.run(["zip", "-q", "-j", path, "--"] + [os.path.join(source, n) for n in files], check=True)
            os.chmod(path, 0o600)
            os.utime(path, (time.time() - A_DAY, time.time() - A_DAY))
            digests[name] = e2e.digest(path)
        return digests

    def close(self):
        for process in self.writers:
            if process.poll() is None:
                process.kill()
                process.wait()
        for run in self.runs:
            run.kill()
        for path in self.made:
            shutil.rmtree(path, ignore_errors=True)


@pytest.fixture
def night(bbs, checks):
    tonight = Night(bbs, checks)
    yield tonight
    tonight.close()


# ---- what the morning shows ----------------------------------------------------------------------

def noted_files(notes):
    """{archive: {file name: what the note says}} of the notes for changed files."""
    noted = {}
    for note in notes:
        m = CHANGED_NOTE.fullmatch(note) or LATE_NOTE.fullmatch(note)
        if not m:
            continue
        directory, _, name = m.group("path").rpartition("\\")
        for archive, dos in DOS_DIRECTORY.items():
            if directory == dos:
                noted.setdefault(archive, {})[name] = m.group("what")
    return noted


def left_out_by_arj(notes):
    """{archive: {file name}} of the stale temporaries arj left out of its archive, as their notes say."""
    left = {}
    for note in notes:
        m = STALE_NOTE.fullmatch(note)
        if m and m.group("left_out"):
            directory, _, name = m.group("path").rpartition("\\")
            for archive, dos in DOS_DIRECTORY.items():
                if directory == dos:
                    left.setdefault(archive, set()).add(name)
    return left


def check_tonights_set(checks, what, night, option, notes, destination=None, loose=()):
    """Tonight's six at the destination and nothing else: each sound, holding every file of its
    directory that no note names (and that is not in loose) byte for byte, and no member that its
    directory lacks but one a note or loose names. Gives where each archive was extracted."""
    destination = destination or night.bbs.backup
    checks.equal("%s: the destination holds six archives and nothing else" % what,
                 sorted(os.listdir(destination)), sorted(ARCHIVES))
    noted = noted_files(notes)
    extracted = {}
    for name in ARCHIVES:
        path = os.path.join(destination, name)
        if not os.path.isfile(path):
            continue
        checks.true("%s: %s is tonight's (made within the hour)" % (what, name),
                    os.path.getmtime(path) > time.time() - 3600)
        into = extracted[name] = night.directory()
        checks.equal("%s: %s tests sound" % (what, name), e2e.extract(path, option, into), 0)
        source = os.path.join(night.bbs.main, SOURCES[name])
        now = [n for n in regular_files(source) if not n.upper().endswith(".KSA")
               and not (option == "-M2" and n.startswith("."))]
        got = set(regular_files(into))
        excused = set(noted.get(name, {})) | set(loose) | set(left_out_by_arj(notes).get(name, ()))
        checks.equal("%s: %s: files of its directory it lacks" % (what, name),
                     [n for n in now if n not in got and n not in excused], [])
        checks.equal("%s: %s: files that do not extract byte for byte" % (what, name),
                     [n for n in now if n in got and n not in excused
                      and e2e.digest(os.path.join(into, n)) != e2e.digest(os.path.join(source, n))], [])
        checks.equal("%s: %s: members its directory does not hold" % (what, name),
                     sorted(n for n in got if n not in now and n not in excused), [])
    return extracted


def check_last_nights_set(checks, what, destination, last_night):
    checks.equal("%s: the destination holds last night's six and nothing else" % what,
                 sorted(os.listdir(destination)), sorted(ARCHIVES))
    for name in ARCHIVES:
        path = os.path.join(destination, name)
        checks.true("%s: last night's %s intact byte for byte" % (what, name),
                    os.path.isfile(path) and e2e.digest(path) == last_night[name])


def check_nothing_left(checks, what, night, planted=()):
    """No archive, mover's temporary or archiver's temporary anywhere in the BBS tree (links to
    directories followed), but those the case itself planted; nothing new in TMPDIR."""
    found = []
    for top, _, files in os.walk(night.bbs.main, followlinks=True):
        for name in files:
            path = os.path.join(top, name)
            if LEFT_BEHIND.fullmatch(name) and path not in planted:
                found.append(os.path.relpath(path, night.bbs.main))
    checks.equal("%s: left in the BBS tree" % what, sorted(found), [])
    checks.equal("%s: left in TMPDIR" % what, sorted(set(os.listdir(night.tmp)) - night.tmp_left), [])


def e2e_page_rows(line, width=80, indent=4):
    """A note in the rows of the page's width, as the completion page wraps it: broken at the last
    blank that fits, the rows after the first indented by four blanks."""
    rows = []
    while len(line) > width:
        cut = line.rfind(" ", 0, width + 1)
        if cut <= indent:
            cut = width
        rows.append(line[:cut])
        line = " " * indent + line[cut + 1 if line[cut] == " " else cut:]
    rows.append(line)
    return [row.rstrip() for row in rows]


def check_notes_shown(checks, what, transcript):
    """Every note well formed; the completion page shows the notes that fit (rows 7 to 24), the
    last of those rows saying how many more there are when they do not all fit."""
    for note in transcript.notes:
        checks.true("%s: a note as the README writes them (%r)" % (what, note),
                    CHANGED_NOTE.fullmatch(note) is not None or STALE_NOTE.fullmatch(note) is not None
                    or LATE_NOTE.fullmatch(note) is not None or LINK_NOTE.fullmatch(note) is not None
                    or TAPED_NOTE.fullmatch(note) is not None or SETTLED_NOTE.fullmatch(note) is not None)
    notes = transcript.notes
    if not any(COMPLETE_TEXT in row for row in transcript.last_page):
        checks.true("%s: the last page is the completion page" % what, False)
        return
    wrapped = [e2e_page_rows(n) for n in notes]
    if sum(len(rows) for rows in wrapped) <= 18:
        expected = [row for rows in wrapped for row in rows]
    else:
        expected, used, count = [], 0, 0
        while count < len(notes) and used + len(wrapped[count]) <= 17:
            expected += wrapped[count]
            used += len(wrapped[count])
            count += 1
        expected.append("... and %d more" % (len(notes) - count))
    shown = [row.rstrip() for row in transcript.last_page[6:]]
    while shown and not shown[-1]:
        shown.pop()
    checks.equal("%s: the notes on the completion page" % what, shown, expected)


def check_complete(checks, what, transcript, returncode, option, destination, exit_code):
    """The completion page and no box, the exit code, and the summary line: the transcript's last,
    its size the six archives' and its note count the notes'."""
    checks.equal("%s: exit code (stderr %r)" % (what, transcript.stderr[-300:]), returncode, exit_code)
    checks.true("%s: the completion page, no error box (%r)" % (what, transcript.failure()),
                COMPLETE_TEXT in transcript.text and ERROR_BOX_TEXT not in transcript.text)
    checks.true("%s: the transcript ends with a whole line" % what, transcript.ends_in_newline)
    size = sum(os.path.getsize(os.path.join(destination, n)) for n in ARCHIVES
               if os.path.isfile(os.path.join(destination, n)))
    m = re.fullmatch(re.escape("KeepSafe: %s backup complete: 6 archives, %.1f MB, " % (option, size / 1e6))
                     + r"(?P<shown>\S+?)(?: \((?P<host>/.*)\))?, [0-9]+ s(?:, (?P<notes>[0-9]+) notes?)?",
                     transcript.summary)
    checks.true("%s: the summary line, the last (%r)" % (what, transcript.summary), m is not None)
    if m:
        checks.equal("%s: the summary line's destination" % what, m.group("host") or m.group("shown"),
                     os.path.realpath(destination) + "/")
        checks.equal("%s: the summary line's notes" % what, int(m.group("notes") or 0), len(transcript.notes))
    check_notes_shown(checks, what, transcript)


def check_failed(checks, what, transcript, returncode, option, at, names, kept="last night's set kept",
                 summary=None):
    """The error box with the failure below it naming names, exit code 1, and the summary line
    "KeepSafe: OPTION backup FAILED[ at ARCHIVE]: <the failure>; <what was kept>" (or summary with
    the failure in place of {failure})."""
    checks.equal("%s: exit code (stderr %r)" % (what, transcript.stderr[-300:]), returncode, 1)
    failure = transcript.failure()
    checks.true("%s: the error box, no completion page" % what,
                ERROR_BOX_TEXT in transcript.text and COMPLETE_TEXT not in transcript.text)
    checks.true("%s: the failure below the box names %r (%r)" % (what, names, failure),
                failure is not None and all(n in failure for n in names))
    head = "KeepSafe: %s backup FAILED%s: " % (option, " at " + at if at else "")
    checks.equal("%s: the summary line, the last" % what, transcript.summary,
                 summary.format(failure=failure) if summary else "%s%s; %s" % (head, failure, kept))


def member(extracted, archive, name):
    """The bytes of a member as extracted, or None when the archive has no such member."""
    path = os.path.join(extracted.get(archive, ""), name)
    if archive not in extracted or not os.path.isfile(path):
        return None
    with open(path, "rb") as f:
        return f.read()


def is_prefix_of(part, path):
    """Whether the file at path begins with the bytes part."""
    with open(path, "rb") as f:
        return f.read(len(part)) == part


def one_note(checks, what, transcript, pattern):
    """The one note that matches pattern; every other note is a failure of the case too."""
    matching = [n for n in transcript.notes if re.fullmatch(pattern, n)]
    checks.equal("%s: the notes (%r expected)" % (what, pattern), (len(matching), len(transcript.notes)), (1, 1))
    return matching[0] if matching else None


def log_text(path, size):
    """A file of log lines, as a BBS's logs and message bases hold."""
    line = b"10/01/26 03:30 caller logged on at 33600 baud, read 12 messages\r\n"
    with open(path, "wb") as f:
        f.write(line * (size // len(line)))


# ---- 1, 2: a file appended to all through the run ----------------------------------------------

APPENDED = [
    # id, option, the file, its size when the run begins, the writer's period and line
    pytest.param("-M1", "LOGS\\KEEPSAFE.LOG", 2 << 20, 0.002, 64, "text", id="log-every-2ms-m1"),
    pytest.param("-M2", "LOGS\\KEEPSAFE.LOG", 2 << 20, 0.002, 64, "text", id="log-every-2ms-m2"),
    pytest.param("-M1", "MSGS\\NETMAIL.MSG", 100 * 10 ** 6, 0.010, 512, "noise", id="100mb-every-10ms-m1"),
]


@pytest.mark.parametrize("option, name, size, period, line, kind", APPENDED)
def test_file_appended_during_the_run(checks, night, option, name, size, period, line, kind):
    """A file appended to from before KeepSafe starts until it ends: tonight's whole set, the file
    in its archive as the archiver read it (a beginning of the file as it ends), one note naming
    it, exit code 3."""
    what = "%s appended during %s" % (name, option)
    path = os.path.join(night.bbs.main, *name.split("\\"))
    night.last_nights_set()  # from before the file was what it is tonight
    if kind == "text":
        log_text(path, size)
    else:
        with open(path, "wb") as f:
            for _ in range(size // (1 << 20)):
                f.write(os.urandom(1 << 20))
            f.write(os.urandom(size % (1 << 20)))
    writer = night.writer("append", period, path, line)
    began = os.path.getsize(path)
    try:
        transcript, returncode = night.run(what, [option, "C:\\BACKUP\\"])
    finally:
        night.stop(writer)
    check_complete(checks, what, transcript, returncode, option, night.bbs.backup, 3)
    one_note(checks, what, transcript, re.escape("changed while archived: C:\\RG\\" + name) + r" \(grew by [0-9]+ bytes\)")
    extracted = check_tonights_set(checks, what, night, option, transcript.notes)
    kept = member(extracted, "LOGS.KSA" if name.startswith("LOGS") else "MSGS.KSA", os.path.basename(path))
    if kept is not None:
        checks.true("%s: the archived copy holds at least what the file held when the run began (%d of %d)"
                    % (what, len(kept), began), len(kept) >= began)
        checks.true("%s: the archived copy is the file as far as the archiver read it" % what, is_prefix_of(kept, path))
    else:
        checks.true("%s: the file is in its archive" % what, False)
    check_nothing_left(checks, what, night)
    checks.verify()


# ---- 3: files deleted and made again among 3000 ------------------------------------------------

def test_files_deleted_and_made_again(checks, night):
    """50 files at a time deleted and made again among 3000 in MISC (the 500 first of them in
    turn) all through the run: tonight's whole set with the 2500 others byte for byte, a note for
    each churned file that changed, never a failure for a file gone; exit code 3."""
    what = "churn in MISC"
    misc = os.path.join(night.bbs.main, "MISC")
    names = ["F%04d.DAT" % i for i in range(3000)]
    for i, name in enumerate(names):
        with open(os.path.join(misc, name), "wb") as f:
            f.write(b"".join(b"%s file %d line %d\r\n" % (name.encode(), i, k) for k in range(40)))
    churned = names[:500]
    contents = {n: open(os.path.join(misc, n), "rb").read() for n in churned}
    night.last_nights_set()
    writer = night.writer("churn", 0.002, misc, 50, *churned)
    try:
        transcript, returncode = night.run(what, ["-M1", "C:\\BACKUP\\"])
    finally:
        night.stop(writer)
    check_complete(checks, what, transcript, returncode, "-M1", night.bbs.backup, 3)
    checks.true("%s: no failure for a file gone (%r)" % (what, transcript.failure()), "missing" not in transcript.text)
    noted = noted_files(transcript.notes)
    checks.true("%s: notes, all for MISC (%d notes)" % (what, len(transcript.notes)),
                transcript.notes and list(noted) == ["MISC.KSA"] and len(noted["MISC.KSA"]) == len(transcript.notes))
    checks.equal("%s: noted files that were not churned" % what,
                 sorted(set(noted.get("MISC.KSA", {})) - set(churned)), [])
    extracted = check_tonights_set(checks, what, night, "-M1", transcript.notes, loose=churned)
    if "MISC.KSA" in extracted:
        # A churned file the archiver read is the file, or the beginning of it it found made so far.
        torn = [n for n in churned if member(extracted, "MISC.KSA", n) is not None
                and not contents[n].startswith(member(extracted, "MISC.KSA", n))]
        checks.equal("%s: churned members that are no beginning of their file" % what, torn, [])
    check_nothing_left(checks, what, night)
    checks.verify()


# ---- 4: a file rewritten in place while zip reads it -------------------------------------------

def zip_reading(run, directory, name):
    """The zip of the run once it has directory/name open (looked for every 2 ms), or None when the
    run ends first or two minutes pass."""
    deadline = time.time() + 120
    while run.process.poll() is None and time.time() < deadline:
        zip_pid = e2e.descendant_named(run.pid, "zip")
        if zip_pid and e2e.open_file_named(zip_pid, directory, name):
            return zip_pid
        time.sleep(0.002)
    return None


def test_file_rewritten_in_place_while_zip_reads_it(checks, night):
    """A 64 MiB file of DATA rewritten in place, the same size, while zip has it open (zip watched
    for in /proc): the note "(rewritten)", exit code 3, tonight's whole set with the file as zip
    read it (its size, its CRC sound)."""
    what = "64 MiB rewritten in place"
    data = os.path.join(night.bbs.main, "DATA")
    path = os.path.join(data, "CALLINFO.DAT")
    size = 64 << 20
    with open(path, "wb") as f:
        f.write(os.urandom(size))
    rewrite = os.urandom(size)
    night.last_nights_set()
    run = night.start(["-M1", "C:\\BACKUP\\"])
    caught = None
    zip_pid = zip_reading(run, data, "CALLINFO.DAT")
    if zip_pid:
        with open(path, "r+b") as f:
            f.write(rewrite)
        caught = (zip_pid, not e2e.gone(zip_pid) and e2e.open_file_named(zip_pid, data, "CALLINFO.DAT"))
    checks.true("%s: zip caught with the file open" % what, caught is not None)
    checks.true("%s: zip still reading when the rewrite was done" % what, bool(caught and caught[1]))
    transcript = finish(checks, what, run)
    check_complete(checks, what, transcript, run.returncode, "-M1", night.bbs.backup, 3)
    one_note(checks, what, transcript, re.escape("changed while archived: C:\\RG\\DATA\\CALLINFO.DAT (rewritten)"))
    extracted = check_tonights_set(checks, what, night, "-M1", transcript.notes)
    if "DATA.KSA" in extracted:
        kept = os.path.join(extracted["DATA.KSA"], "CALLINFO.DAT")
        checks.equal("%s: the archived copy's size" % what, os.path.getsize(kept) if os.path.isfile(kept) else None,
                     size)
    check_nothing_left(checks, what, night)
    checks.verify()


# ---- 5, 6: an archive that fails, an archiver killed -------------------------------------------

def test_stand_in_archiver_drops_a_member(checks, night):
    """A sysop's PKZIP that leaves USERS.IDX, which did not change, out of DATA.KSA: the failure at
    DATA.KSA, exit code 1, last night's six byte for byte, the BBS tree as it was."""
    what = "PKZIP drops USERS.IDX"
    e2e.write_stand_in(os.path.join(night.bbs.main, "PKZIP"),
                       'find . -maxdepth 1 -type f ! -iname "$1" ! -name USERS.IDX -exec zip -q -D -j "$1" {} +\n')
    last_night = night.last_nights_set()
    before = e2e.snapshot(night.bbs.main)
    transcript, returncode = night.run(what, ["-M1", "C:\\BACKUP\\"])
    check_failed(checks, what, transcript, returncode, "-M1", "DATA.KSA", ["C:\\BACKUP\\DATA.KSA", "USERS.IDX"])
    check_last_nights_set(checks, what, night.bbs.backup, last_night)
    checks.equal("%s: the BBS tree as it was" % what, e2e.changes(before, e2e.snapshot(night.bbs.main)), [])
    check_nothing_left(checks, what, night)
    checks.verify()


# A sysop's archiver that makes a sound archive, every CRC in it holding, of a copy of each
# directory (the files' times kept) in which USERS.DAT, which does not change, was made otherwise:
# the archive is consistent with itself, not with the BBS. $ARCHIVE is the archive's name, $WORK the
# copy, $SIZE USERS.DAT's size. Each one fails the night at DATA.KSA, the failure naming the file.
OTHERWISE_ARCHIVED = """here=$(pwd)
work=$(mktemp -d) || exit 1
find . -maxdepth 1 -type f ! -iname "$ARCHIVE" -exec cp -p {} "$work/" \\;
if [ -f USERS.DAT ]; then
  size=$(wc -c < USERS.DAT)
  file="$work/USERS.DAT"
  %(change)s
  [ -f "$file" ] && touch -r USERS.DAT "$file"
fi
(cd "$work" && %(archive)s)
status=$?
if [ $status -eq 0 ] && [ -f USERS.DAT ]; then
  %(after)s
fi
rm -rf "$work"
exit $status
"""
ZIP_THE_COPY = 'zip -q -D -j "$here/$ARCHIVE" *'
ARJ_THE_COPY = 'arj a -y "$here/$ARCHIVE" "*" >/dev/null'
ZEROES = ': > "$file" && truncate -s "$size" "$file"'
DIFFERS = "USERS.DAT: its archived data differs from the file, which did not change"

OTHERWISE = [
    # id, option, what USERS.DAT becomes in the copy, what is done to the archive afterwards, the
    # words the failure must hold
    pytest.param("-M1", ZEROES, ":", [DIFFERS], id="zeroes-of-the-same-size-m1"),
    pytest.param("-M1", 'tail -c +$((size / 2 + 1)) USERS.DAT > "$file" && head -c $((size / 2)) USERS.DAT >> "$file"',
                 ":", [DIFFERS], id="halves-swapped-m1"),
    pytest.param("-M1", ':', 'mkdir "$work/SUB" && echo extra > "$work/SUB/EXTRA.TXT" && '
                 '(cd "$work" && zip -q -D "$here/$ARCHIVE" SUB/EXTRA.TXT)',
                 ["it holds SUB/EXTRA.TXT, which is no file the directory listed"], id="member-added-m1"),
    pytest.param("-M1", 'rm "$file"', ":", ["USERS.DAT is missing"], id="member-dropped-m1"),
    pytest.param("-M2", ZEROES, ":", [DIFFERS], id="zeroes-of-the-same-size-m2"),
]


@pytest.mark.parametrize("option, change, after, words", OTHERWISE)
def test_stand_in_archiver_holds_otherwise(checks, night, option, change, after, words):
    """A sysop's PKZIP or ARJ whose archive is sound in itself but holds USERS.DAT otherwise than the
    directory does (its bytes, a member added or dropped): the failure at DATA.KSA naming the file,
    exit code 1, last night's six byte for byte, the BBS tree as it was."""
    what = "%s stand-in archiver holds USERS.DAT otherwise" % option
    program, archive, tool = ("PKZIP", "$1", ZIP_THE_COPY) if option == "-M1" else ("ARJ", "$2", ARJ_THE_COPY)
    e2e.write_stand_in(os.path.join(night.bbs.main, program), "ARCHIVE=%s\n" % archive + OTHERWISE_ARCHIVED % {
        "change": change, "archive": tool, "after": after})
    last_night = night.last_nights_set()
    before = e2e.snapshot(night.bbs.main)
    transcript, returncode = night.run(what, [option, "C:\\BACKUP\\"])
    check_failed(checks, what, transcript, returncode, option, "DATA.KSA", ["C:\\BACKUP\\DATA.KSA"] + words)
    check_last_nights_set(checks, what, night.bbs.backup, last_night)
    checks.equal("%s: the BBS tree as it was" % what, e2e.changes(before, e2e.snapshot(night.bbs.main)), [])
    check_nothing_left(checks, what, night)
    checks.verify()


def test_file_listed_through_a_link_is_a_note(checks, night):
    """A link in DATA to USERS.IDX: zip archives what it leads to, the check does not follow it to
    compare: the note, exit code 3, tonight's whole set."""
    what = "a link in DATA"
    os.symlink("USERS.IDX", os.path.join(night.bbs.main, "DATA", "LINK.IDX"))
    night.last_nights_set()
    transcript, returncode = night.run(what, ["-M1", "C:\\BACKUP\\"])
    check_complete(checks, what, transcript, returncode, "-M1", night.bbs.backup, 3)
    one_note(checks, what, transcript, re.escape("not compared with its archived data: C:\\RG\\DATA\\LINK.IDX "
                                                 "(a symbolic link, which is not followed)"))
    check_tonights_set(checks, what, night, "-M1", transcript.notes, loose=["LINK.IDX"])
    check_nothing_left(checks, what, night)
    checks.verify()


def test_zip_killed_then_the_next_night(checks, night):
    """zip killed with SIGKILL while it reads a 32 MiB file of DATA: exit code 1, last night's six,
    no temporary anywhere. The next night's run is a clean complete backup (exit code 0) whose
    archives hold no zip temporary."""
    what = "zip killed"
    data = os.path.join(night.bbs.main, "DATA")
    with open(os.path.join(data, "NOISE.DAT"), "wb") as f:
        f.write(os.urandom(32 << 20))
    last_night = night.last_nights_set()
    run = night.start(["-M1", "C:\\BACKUP\\"])
    killed = zip_reading(run, data, "NOISE.DAT")
    if killed:
        os.kill(killed, signal.SIGKILL)
    checks.true("%s: zip caught at work on NOISE.DAT" % what, killed is not None)
    transcript = finish(checks, what, run)
    check_failed(checks, what, transcript, run.returncode, "-M1", "DATA.KSA", ["C:\\RG\\DATA"])
    check_last_nights_set(checks, what, night.bbs.backup, last_night)
    check_nothing_left(checks, what, night)

    what = "the next night"
    transcript, returncode = night.run(what, ["-M1", "C:\\BACKUP\\"])
    check_complete(checks, what, transcript, returncode, "-M1", night.bbs.backup, 0)
    check_tonights_set(checks, what, night, "-M1", transcript.notes)
    temporaries = [(n, m) for n in ARCHIVES for m in e2e.zip_names(os.path.join(night.bbs.backup, n))
                   if LEFT_BEHIND.fullmatch(m)]
    checks.equal("%s: temporaries or archives inside the archives" % what, temporaries, [])
    check_nothing_left(checks, what, night)
    checks.verify()


# ---- stale temporaries an archiver broken off before left --------------------------------------

@pytest.mark.parametrize("option, directory, name", [
    pytest.param("-M1", "MSGS", "zi4Xq2Rb", id="zip-temporary-m1"),
    pytest.param("-M1", "DATA", "ARJTEMP.$01", id="arj-temporary-m1"),
    pytest.param("-M2", "MSGS", "zi4Xq2Rb", id="zip-temporary-m2"),
    pytest.param("-M2", "DATA", "ARJTEMP.$01", id="arj-temporary-m2"),
])
def test_stale_temporary_is_a_note(checks, night, option, directory, name):
    """A temporary that a zip or arj broken off on an earlier night left in a BBS directory: named
    in a note, left where it is byte for byte, archived as the file it is (arj leaves a file named
    like its own temporary out of its archive, and the note says so); exit code 3."""
    what = "stale %s in %s under %s" % (name, directory, option)
    path = os.path.join(night.bbs.main, directory, name)
    with open(path, "wb") as f:
        f.write(os.urandom(3000))
    kept = e2e.digest(path)
    night.last_nights_set()
    transcript, returncode = night.run(what, [option, "C:\\BACKUP\\"])
    check_complete(checks, what, transcript, returncode, option, night.bbs.backup, 3)
    left_out = "; arj leaves a file of that name out of its archive" if option == "-M2" and name.startswith("ARJ") else ""
    one_note(checks, what, transcript, re.escape("left by an archiver that was broken off: C:\\RG\\%s\\%s "
                                                 "(not KeepSafe's to delete%s)" % (directory, name, left_out)))
    checks.true("%s: the temporary left byte for byte" % what, os.path.isfile(path) and e2e.digest(path) == kept)
    check_tonights_set(checks, what, night, option, transcript.notes)
    check_nothing_left(checks, what, night, planted=(path,))
    checks.verify()


# ---- 7: two runs at once -----------------------------------------------------------------------

def holds_flock(pid, path):
    """Whether process pid holds a flock on path (from /proc/locks)."""
    inode = str(os.stat(path).st_ino)
    with open("/proc/locks") as f:
        for line in f:
            fields = line.replace("->", "").split()
            if len(fields) > 5 and fields[1] == "FLOCK" and fields[4] == str(pid) and \
                    fields[5].rsplit(":", 1)[-1] == inode:
                return True
    return False


def second_backup(checks, night, second):
    """A second -M1 while the first holds its locks (the first stopped there, so the second cannot
    miss it): the second ends at once with the error box naming the first's pid, exit code 1,
    nothing of it written; the first, continued, completes."""
    bbs = night.bbs
    night.last_nights_set()
    # A session of its own, as cron gives a job: a stopped process whose process group is left
    # orphaned (the shell that started the tests ending, say) is sent SIGHUP by the kernel.
    first = night.start(["-M1", "C:\\BACKUP\\"], session=True)
    e2e.wait_until(lambda: first.process.poll() is not None
                   or (holds_flock(first.pid, bbs.main) and holds_flock(first.pid, bbs.backup)), 120,
                   "the first run's locks")
    checks.true("the first run holds its locks", first.process.poll() is None)
    os.kill(first.pid, signal.SIGSTOP)
    try:
        if second == "same-bbs-another-destination":
            other = night.directory()
            # The first run's zip goes on while the first is stopped: its archives are left out.
            watched, leave_out, destination = bbs.main, LEFT_BEHIND, other
            args, env, cwd, reason = ["-M1", other + "/"], night.env, bbs.main, "at work on this BBS"
        else:
            other = e2e.SampleBbs(os.path.join(night.directory(), "other"))
            watched, leave_out, destination = other.root, None, None
            args, env, cwd, reason = ["-M1", bbs.backup + "/"], dict(night.env, KEEPSAFE_DRIVES="C=" + other.root), \
                other.main, "at work on this destination"
        before = e2e.snapshot(watched, leave_out=leave_out)
        what = "the second run (%s)" % second
        transcript, returncode = night.run(what, args, env=env, cwd=cwd, timeout=120)
    finally:
        os.kill(first.pid, signal.SIGCONT)
    check_failed(checks, what, transcript, returncode, "-M1", None,
                 ["Run refused", reason, "held by process %d: " % first.pid, "-M1 C:\\BACKUP\\"])
    checks.equal("%s: nothing of it written in the tree it was started in" % what,
                 e2e.changes(before, e2e.snapshot(watched, leave_out=leave_out)), [])
    if destination:
        checks.equal("%s: nothing at its own destination" % what, os.listdir(destination), [])

    what = "the first run"
    transcript = finish(checks, what, first)
    check_complete(checks, what, transcript, first.returncode, "-M1", bbs.backup, 0)
    check_tonights_set(checks, what, night, "-M1", transcript.notes)
    check_nothing_left(checks, what, night)


def second_reader(checks, night, second):
    """A -RESTORE or a -CHECK of another BBS reading the destination a -M1 holds (stopped there with
    its locks): the reader ends at once, refused with the backup's pid, exit code 1, nothing of its
    own tree written; the backup, continued, completes."""
    bbs = night.bbs
    night.last_nights_set()
    first = night.start(["-M1", "C:\\BACKUP\\"], session=True)
    e2e.wait_until(lambda: first.process.poll() is not None or holds_flock(first.pid, bbs.backup), 120,
                   "the first run's locks")
    checks.true("the first run holds its locks", first.process.poll() is None)
    os.kill(first.pid, signal.SIGSTOP)
    try:
        other = e2e.SampleBbs(os.path.join(night.directory(), "other"))
        env = dict(night.env, KEEPSAFE_DRIVES="C=" + other.root)
        restoring = second == "a-restore-from-the-destination"
        args = ["-RESTORE"] if restoring else ["-CHECK", bbs.backup + "/"]
        script = e2e.restore_script(bbs.backup + "/") if restoring else None
        before = e2e.snapshot(other.root)
        what = "the second run (%s)" % second
        transcript, returncode = night.run(what, args, env=env, cwd=other.main, timeout=120, file_input=script)
    finally:
        os.kill(first.pid, signal.SIGCONT)
    checks.equal("%s: exit code (stderr %r)" % (what, transcript.stderr[-300:]), returncode, 1)
    checks.true("%s: refused, naming the backup at work (%r)" % (what, transcript.text[-600:]),
                "Run refused" in transcript.text and "at work on this destination" in transcript.text
                and "held by process %d: " % first.pid in transcript.text)
    checks.true("%s: no success" % what, e2e.SUCCESS_TITLE not in transcript.text)
    checks.equal("%s: nothing of it written in its own tree" % what,
                 e2e.changes(before, e2e.snapshot(other.root), allowed=("RG/ELEVEL.DAT", "RG/UNZIP.BAT", "RG")), [])

    what = "the first run"
    transcript = finish(checks, what, first)
    check_complete(checks, what, transcript, first.returncode, "-M1", bbs.backup, 0)
    check_tonights_set(checks, what, night, "-M1", transcript.notes)
    check_nothing_left(checks, what, night)


def holding_stand_in(night, body):
    """The body of a sysop's own program that, run the first time, says so (the directory held)
    and waits until the case lets it go (the file go), then goes on with body; run again it goes on
    at once. Gives it and the two paths."""
    signals = night.directory()
    held, go = os.path.join(signals, "held"), os.path.join(signals, "go")
    return ("if mkdir %s 2>/dev/null; then\n"
            "  while [ ! -e %s ]; do sleep 0.05; done\n"
            "fi\n" % (e2e.shell_quote(held), e2e.shell_quote(go)) + body), held, go


def second_restore_or_tape(checks, night, second):
    """A second -RESTORE (the README's scripted restore) or -M3 while the first is at work on the
    BBS, held there by the sysop's own PKUNZIP or TAPE in the main directory, which waits until the
    case lets it go: the second ends at once, refused with the first's pid, exit code 1, the whole
    tree (KeepSafe's own UNZIP.BAT and ELEVEL.DAT, Sysop.log) as the first left it; the first, let go,
    ends in its success."""
    bbs = night.bbs
    restoring = second == "a-second-restore"
    if restoring:
        night.last_nights_set()
        at_backup = e2e.snapshot(bbs.main)
        e2e.remove_files(bbs.main)
        body, held, go = holding_stand_in(night, e2e.extracting_pkunzip(bbs.root))
        e2e.write_stand_in(os.path.join(bbs.main, "PKUNZIP"), body)
        args, script = ["-RESTORE"], e2e.restore_script()
    else:
        body, held, go = holding_stand_in(night, "exit 0\n")
        e2e.write_stand_in(os.path.join(bbs.main, "TAPE"), body)
        args, script = ["-M3"], None
        completed = completed_entries(bbs)
    first = night.start(args, file_input=script)
    try:
        e2e.wait_until(lambda: first.process.poll() is not None or os.path.isdir(held), 120,
                       "the first run's %s to start" % ("PKUNZIP" if restoring else "TAPE"))
        checks.true("the first run holds its lock", first.process.poll() is None and holds_flock(first.pid, bbs.main))
        before = e2e.snapshot(bbs.root)
        what = "the second run (%s)" % second
        transcript, returncode = night.run(what, args, timeout=120, file_input=script)
    finally:
        open(go, "w").close()
    command = " ".join(args)
    checks.equal("%s: exit code (stderr %r)" % (what, transcript.stderr[-300:]), returncode, 1)
    checks.true("%s: the summary line, the last, names the first run (%r)" % (what, transcript.summary),
                transcript.summary.startswith("KeepSafe: %s%s FAILED: Run refused: " % (
                    command, "" if restoring else " backup"))
                and "another KeepSafe is at work on this BBS, held by process %d: " % first.pid in transcript.summary)
    checks.equal("%s: nothing of it written in the tree" % what, e2e.changes(before, e2e.snapshot(bbs.root)), [])

    what = "the first run"
    transcript = finish(checks, what, first)
    checks.equal("%s: exit code (stderr %r)" % (what, transcript.stderr[-300:]), first.returncode, 0)
    if restoring:
        checks.true("%s: the success box" % what, e2e.SUCCESS_TITLE in transcript.text)
        checks.equal("%s: the tree as it was at the backup" % what,
                     e2e.changes(at_backup, e2e.snapshot(bbs.main), allowed=("PKUNZIP", "ELEVEL.DAT")), [])
    else:
        checks.true("%s: the completion page" % what, COMPLETE_TEXT in transcript.text)
        checks.equal("%s: one Completed entry" % what, completed_entries(bbs), completed + 1)
    check_nothing_left(checks, what, night)


TWO_RUNS = {"another-bbs-same-destination": second_backup, "same-bbs-another-destination": second_backup,
            "a-second-restore": second_restore_or_tape, "a-second-m3": second_restore_or_tape,
            "a-restore-from-the-destination": second_reader, "a-check-of-the-destination": second_reader}


@pytest.mark.parametrize("second", list(TWO_RUNS))
def test_two_runs_at_once(checks, night, second):
    """A second run while one is at work: refused at once, nothing of it written, the first ends as
    it would have alone."""
    TWO_RUNS[second](checks, night, second)
    checks.verify()


# ---- 8: a kill between the final renames -------------------------------------------------------

# Every rename of the run is held 300 ms on its way in (strace's syscall injection), so the kill
# lands between the first and the last of the six final renames without fail.
SLOW_RENAMES = ["strace", "-f", "-qq", "-o", os.devnull, "-e", "trace=rename,renameat,renameat2",
                "-e", "inject=rename,renameat,renameat2:delay_enter=300000"]


def full_iso_times(destination):
    """The modification time of each archive, in seconds since the epoch, as the README's
    `ls -l --time-style=full-iso` shows it ("2026-12-25 01:15:33.123456789 +0000")."""
    out = subprocess.run(["/bin/sh", "-c", "ls -l --time-style=full-iso %s/*.KSA" % e2e.shell_quote(destination)],
                         capture_output=True, text=True).stdout
    times = {}
    for line in out.splitlines():
        fields = line.split()
        day, clock, zone = fields[5], fields[6], fields[7]
        offset = (int(zone[1:3]) * 3600 + int(zone[3:5]) * 60) * (1 if zone[0] == "+" else -1)
        stamp = calendar.timegm(time.strptime(day + " " + clock.split(".")[0], "%Y-%m-%d %H:%M:%S")) - offset
        times[os.path.basename(fields[8])] = stamp
    return times


def test_killed_between_the_final_renames(checks, night):
    """SIGKILL after the first of the six final renames and before the last: each archive at the
    destination is whole, tonight's or last night's (its digest one of the two), the rest of
    tonight's still under the temporary names, the night's journal beside them; the times `ls -l
    --time-style=full-iso` shows tell the two apart as the README says. The next night first
    finishes the broken-off one (a note, exit code 3), then makes its own set."""
    if not shutil.which("strace"):
        pytest.skip("no strace (Debian's strace) to hold the renames")
    what = "killed between the renames"
    bbs = night.bbs
    last_night = night.last_nights_set()
    # A day of the BBS: a line more in a file of each directory, so no archive of tonight's is
    # last night's byte for byte.
    for source in SOURCES.values():
        directory = os.path.join(bbs.main, source)
        name = [n for n in regular_files(directory) if n not in ("KEEPSAFE.CFG", "RENEGADE.DAT")][0]
        with open(os.path.join(directory, name), "ab") as f:
            f.write(b"a day later\r\n")
    staged = {n: os.path.join(bbs.backup, n[:-1] + "$") for n in ARCHIVES}
    run = night.start(["-M1", "C:\\BACKUP\\"], prefix=SLOW_RENAMES)
    e2e.wait_until(lambda: run.process.poll() is not None or all(os.path.isfile(p) for p in staged.values()),
                   120, "tonight's six under their temporary names")
    tonight = {}
    for name, path in staged.items():
        try:
            tonight[name] = e2e.digest(path)
        except OSError:
            pass
    checks.equal("%s: tonight's six read under their temporary names before the renames" % what,
                 sorted(tonight), sorted(ARCHIVES))
    e2e.wait_until(lambda: run.process.poll() is not None
                   or (not os.path.exists(staged["MAIN.KSA"]) and os.path.exists(staged["MENU.KSA"])),
                   60, "the first final rename")
    keepsafe = e2e.descendant_named(run.pid, "keepsafe")
    checks.true("%s: KeepSafe caught between the renames" % what,
                keepsafe is not None and os.path.exists(staged["MENU.KSA"]))
    if keepsafe:
        os.kill(keepsafe, signal.SIGKILL)
    finish(checks, what, run)
    checks.true("%s: KeepSafe died by SIGKILL (strace's exit %r)" % (what, run.returncode),
                run.returncode in (-signal.SIGKILL, 128 + signal.SIGKILL))
    night.tmp_left = set(os.listdir(night.tmp))

    whose = {}
    for name in ARCHIVES:
        path = os.path.join(bbs.backup, name)
        got = e2e.digest(path) if os.path.isfile(path) else None
        whose[name] = "tonight" if got == tonight.get(name) else "last night" if got == last_night[name] else got
        checks.true("%s: %s is whole, tonight's or last night's (%r)" % (what, name, whose[name]),
                    whose[name] in ("tonight", "last night"))
        if whose[name] == "last night":
            checks.true("%s: tonight's %s still under its temporary name" % (what, name),
                        os.path.isfile(staged[name]) and e2e.digest(staged[name]) == tonight.get(name))
    checks.equal("%s: MAIN.KSA, renamed first, and MENU.KSA, last" % what,
                 (whose["MAIN.KSA"], whose["MENU.KSA"]), ("tonight", "last night"))
    times = full_iso_times(bbs.backup)
    newest = max(times.values()) if times else 0
    by_time = {n: "tonight" if newest - t < 60 else "last night" if newest - t > 3600 else "unclear"
               for n, t in times.items()}
    checks.equal("%s: what the archives' times tell" % what, by_time, whose)
    checks.true("%s: the night's journal left for the next run" % what,
                os.path.isfile(os.path.join(bbs.backup, "KEEPSAFE.JNL")))
    check_nothing_left(checks, what, night)

    what = "the next night"
    transcript, returncode = night.run(what, ["-M1", "C:\\BACKUP\\"])
    check_complete(checks, what, transcript, returncode, "-M1", bbs.backup, 3)
    checks.true("%s: the broken-off night finished first, a note saying so (%r)" % (what, transcript.notes),
                len(transcript.notes) >= 1 and SETTLED_NOTE.fullmatch(transcript.notes[0]) is not None
                and "was finished" in transcript.notes[0])
    check_tonights_set(checks, what, night, "-M1", transcript.notes)
    check_nothing_left(checks, what, night)
    checks.verify()


# ---- the tape: 9 killed, 10 no drive, 11 a FIFO for Sysop.log, 12 a linked MSGS, a live log -----

def completed_entries(bbs):
    with open(os.path.join(bbs.main, "LOGS", "Sysop.log"), "rb") as f:
        return f.read().count(b"KeepSafe Completed")


def tape_names(tape):
    """tar -tv's exit code and (type, name) of each member ("l" a link, "-" a file, "d" a directory)."""
    out = subprocess.run(["tar", "-tvf", tape, "--force-local"], capture_output=True, text=True)
    return out.returncode, [(line[0], line.split(None, 5)[5].split(" -> ")[0])
                            for line in out.stdout.splitlines() if line]


def check_tape_complete(checks, what, transcript, returncode, tape, exit_code):
    checks.equal("%s: exit code (stderr %r)" % (what, transcript.stderr[-300:]), returncode, exit_code)
    checks.true("%s: the completion page, no error box (%r)" % (what, transcript.failure()),
                COMPLETE_TEXT in transcript.text and ERROR_BOX_TEXT not in transcript.text)
    notes = len(transcript.notes)
    checks.true("%s: the summary line, the last (%r)" % (what, transcript.summary),
                re.fullmatch(re.escape("KeepSafe: -M3 backup complete: tape %s, %.1f MB, " % (
                    tape, os.path.getsize(tape) / 1e6)) + r"[0-9]+ s" + (", %d notes?" % notes if notes else ""),
                             transcript.summary) is not None)
    check_notes_shown(checks, what, transcript)
    checks.equal("%s: no temporary beside the tape" % what, os.path.exists(tape[:-1] + "$"), False)
    code, names = tape_names(tape)
    checks.equal("%s: the tape reads" % what, code, 0)
    checks.true("%s: the tape holds the BBS (RG/DATA/USERS.DAT)" % what, ("-", "RG/DATA/USERS.DAT") in names)
    checks.true("%s: the tape leaves itself out" % what,
                not any(n.endswith(os.path.basename(tape)) or n.endswith(os.path.basename(tape)[:-1] + "$")
                        for _, n in names))
    return names


def tape_env(night, tape):
    return dict(night.env, TAPE=tape)


@pytest.mark.parametrize("victim", ["tar", "keepsafe"])
def test_tape_killed_mid_write(checks, night, victim):
    """SIGKILL while tar writes the tape (a file, TAPE=.../night.tar on drive C:): last night's tape
    byte for byte and no Completed entry. A killed tar is the error box, exit code 1, and KeepSafe
    removes its temporary night.ta$; a killed KeepSafe cannot, and the next run removes the stale
    one. Either way the next run makes the tape."""
    what = "%s killed mid-tape" % victim
    bbs = night.bbs
    tape = os.path.join(bbs.root, "night.tar")
    temporary = tape[:-1] + "$"
    subprocess.run(["tar", "-cf", tape, "-C", bbs.root, "RG"], check=True)
    os.chmod(tape, 0o600)
    last_tape = e2e.digest(tape)
    completed = completed_entries(bbs)
    attachment = os.path.join(bbs.main, "MISC", "ATTACH.DAT")
    with open(attachment, "wb") as f:  # read by tar as 512 MiB of zeros, written to the tape whole
        f.truncate(512 << 20)
    run = night.start(["-M3"], tape_env(night, tape))
    tar = None
    deadline = time.time() + 120
    while tar is None and run.process.poll() is None and time.time() < deadline:
        pid = e2e.descendant_named(run.pid, "tar")
        try:
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                writing = b"\0-c\0" in f.read()
            if writing and os.path.getsize(temporary) > (4 << 20):
                tar = pid
        except (OSError, TypeError):
            pass
        time.sleep(0.002)
    checks.true("%s: tar caught writing the tape" % what, tar is not None)
    if tar and victim == "keepsafe":
        os.kill(run.pid, signal.SIGKILL)
    if tar:
        os.kill(tar, signal.SIGKILL)
        e2e.wait_until(lambda: e2e.gone(tar), 60, "the killed tar")
    transcript = finish(checks, what, run)
    if victim == "tar":
        check_failed(checks, what, transcript, run.returncode, "-M3", None, ["Tape backup failed", tape],
                     kept="no Completed entry in Sysop.log")
        checks.equal("%s: no temporary beside the tape" % what, os.path.exists(temporary), False)
        check_nothing_left(checks, what, night)
    else:
        checks.equal("%s: killed by SIGKILL" % what, run.returncode, -signal.SIGKILL)
        checks.true("%s: the killed run's night.ta$ left for the next run" % what, os.path.isfile(temporary))
        night.tmp_left = set(os.listdir(night.tmp))
    checks.equal("%s: last night's tape byte for byte" % what, e2e.digest(tape), last_tape)
    checks.equal("%s: no Completed entry" % what, completed_entries(bbs), completed)

    what = "the next run after %s killed" % victim
    os.remove(attachment)
    transcript, returncode = night.run(what, ["-M3"], tape_env(night, tape))
    check_tape_complete(checks, what, transcript, returncode, tape, 0)
    checks.equal("%s: a Completed entry" % what, completed_entries(bbs), completed + 1)
    checks.true("%s: tonight's tape in last night's place" % what, e2e.digest(tape) != last_tape)
    check_nothing_left(checks, what, night)
    checks.verify()


def test_tape_unset_and_no_drive(checks, night):
    """TAPE unset: the default /dev/st0, no drive here. The error box naming /dev/st0, exit code 1,
    nothing made under /dev, no Completed entry."""
    if os.path.exists("/dev/st0"):
        pytest.skip("this machine has a /dev/st0")
    what = "TAPE unset"
    completed = completed_entries(night.bbs)
    transcript, returncode = night.run(what, ["-M3"])
    check_failed(checks, what, transcript, returncode, "-M3", None, ["/dev/st0"], kept="no Completed entry in Sysop.log")
    checks.equal("%s: nothing made under /dev" % what, [p for p in ("/dev/st0", "/dev/st$") if os.path.lexists(p)], [])
    checks.equal("%s: no Completed entry" % what, completed_entries(night.bbs), completed)
    check_nothing_left(checks, what, night)
    checks.verify()


def test_fifo_for_sysop_log(checks, night):
    """LOGS/Sysop.log a FIFO nobody reads: the tape run ends by itself (a hang fails the case), the
    error box naming Sysop.log, exit code 1, the summary line saying the tape was made but not its
    entry; the FIFO left as it is, the tape sound."""
    what = "Sysop.log a FIFO"
    log = os.path.join(night.bbs.main, "LOGS", "Sysop.log")
    os.remove(log)
    os.mkfifo(log)
    tape = os.path.join(night.directory(), "night.tar")
    transcript, returncode = night.run(what, ["-M3"], tape_env(night, tape), timeout=120)
    check_failed(checks, what, transcript, returncode, "-M3", None, ["C:\\RG\\LOGS\\Sysop.log"],
                 summary="KeepSafe: -M3 tape made and read back, but its Completed entry FAILED: {failure}")
    checks.true("%s: the FIFO left as it is" % what, os.path.exists(log) and not os.path.isfile(log))
    checks.equal("%s: no temporary beside the tape" % what, os.path.exists(tape[:-1] + "$"), False)
    if os.path.exists(tape):
        checks.equal("%s: the tape there reads" % what, tape_names(tape)[0], 0)
    check_nothing_left(checks, what, night)
    checks.verify()


@pytest.mark.parametrize("where", ["another-directory", "another-disk"])
def test_messages_through_a_link(checks, night, tmpfs, where):
    """RG/MSGS a symbolic link to a directory outside the tree (on another disk: a tmpfs, as root),
    KEEPSAFE.CFG naming it C:\\RG\\MSGS as ever: the tape holds RG/MSGS/<file> for each of its files
    byte for byte, no bare link; and -M1 of the same tree makes the whole set."""
    bbs = night.bbs
    elsewhere = tmpfs("64m").path if where == "another-disk" else night.directory()
    messages = os.path.join(elsewhere, "MSGS")
    shutil.move(os.path.join(bbs.main, "MSGS"), messages)
    os.symlink(messages, os.path.join(bbs.main, "MSGS"))
    tape = os.path.join(night.directory(), "night.tar")

    what = "-M3 with MSGS through a link to %s" % where
    transcript, returncode = night.run(what, ["-M3"], tape_env(night, tape))
    names = check_tape_complete(checks, what, transcript, returncode, tape, 0)
    checks.equal("%s: RG/MSGS on the tape as a link" % what, [n for n in names if n[1].rstrip("/") == "RG/MSGS"
                                                              and n[0] == "l"], [])
    checks.equal("%s: MSGS's files on the tape" % what,
                 sorted(n for t, n in names if t == "-" and n.startswith("RG/MSGS/")),
                 sorted("RG/MSGS/" + n for n in regular_files(messages)))
    into = night.directory()
    subprocess.run(["tar", "-xf", tape, "--force-local", "-C", into, "RG/MSGS"], capture_output=True)
    checks.equal("%s: MSGS's files from the tape that differ" % what,
                 [n for n in regular_files(messages) if not os.path.isfile(os.path.join(into, "RG", "MSGS", n))
                  or e2e.digest(os.path.join(into, "RG", "MSGS", n)) != e2e.digest(os.path.join(messages, n))], [])

    what = "-M1 with MSGS through a link to %s" % where
    transcript, returncode = night.run(what, ["-M1", "C:\\BACKUP\\"])
    check_complete(checks, what, transcript, returncode, "-M1", bbs.backup, 0)
    check_tonights_set(checks, what, night, "-M1", transcript.notes)
    check_nothing_left(checks, what, night)
    checks.verify()


def test_log_appended_while_taped(checks, night):
    """A 48 MiB log appended every 2 ms from before the tape run until it ends: the tape made and
    read back, a note naming the log, exit code 3, the Completed entry; the log on the tape a
    beginning of the log as it ends."""
    what = "log appended during -M3"
    log = os.path.join(night.bbs.main, "LOGS", "KEEPSAFE.LOG")
    log_text(log, 48 << 20)  # big enough that tar is still reading it when a line is added
    tape = os.path.join(night.directory(), "night.tar")
    completed = completed_entries(night.bbs)
    writer = night.writer("append", 0.002, log, 64)
    began = os.path.getsize(log)
    try:
        transcript, returncode = night.run(what, ["-M3"], tape_env(night, tape))
    finally:
        night.stop(writer)
    check_tape_complete(checks, what, transcript, returncode, tape, 3)
    one_note(checks, what, transcript, re.escape("changed while taped: C:\\RG\\LOGS\\KEEPSAFE.LOG (") + r".+\)")
    checks.equal("%s: a Completed entry" % what, completed_entries(night.bbs), completed + 1)
    into = night.directory()
    subprocess.run(["tar", "-xf", tape, "--force-local", "-C", into, "RG/LOGS/KEEPSAFE.LOG"], capture_output=True)
    kept = os.path.join(into, "RG", "LOGS", "KEEPSAFE.LOG")
    checks.true("%s: the log on the tape is the log as far as tar read it" % what,
                os.path.isfile(kept) and os.path.getsize(kept) >= began
                and is_prefix_of(open(kept, "rb").read(), log))
    check_nothing_left(checks, what, night)
    checks.verify()


# ---- 13: the README's nightly recipes, run as written ------------------------------------------

def nightly_section():
    lines = open(os.path.join(e2e.ROOT, "README.md"), encoding="utf-8").read().split("\n")
    start = next(i for i, line in enumerate(lines) if line.startswith("## Nightly backups"))
    end = next(i for i in range(start + 1, len(lines)) if lines[i].startswith("## "))
    return [line.strip() for line in lines[start + 1:end] if line.startswith("    ") and line.strip()]


def nightly_line(kind):
    """The README's crontab line (its command, the part after the five time fields, as cron hands it
    to /bin/sh) or its event batch line."""
    code = nightly_section()
    if kind == "cron":
        lines = [line for line in code if re.match(r"[0-9*/,-]+( [0-9*/,-]+){4} ", line)]
        assert len(lines) == 1, "one crontab line in the README's nightly section: %r" % lines
        assert "%" not in lines[0], "cron would turn the line's % into a newline"
        return lines[0].split(None, 5)[5]
    lines = [line for line in code if line.startswith("cd ")]
    assert len(lines) == 1, "one event batch line in the README's nightly section: %r" % lines
    return lines[0]


@pytest.mark.parametrize("kind, gone", [
    pytest.param("cron", None, id="cron"),
    pytest.param("event", None, id="event"),
    pytest.param("cron", "KEEPSAFE.CFG", id="cron-configuration-gone"),
])
def test_readme_nightly_line(checks, night, kind, gone):
    """The README's crontab and event lines run for real as written, through /bin/sh -c as cron and
    the event run them, with env -i: PATH (/usr/bin:/bin, and first a directory whose keepsafe is
    the binary, standing for /usr/bin/keepsafe), the faketime preload so the pauses pass quickly
    (and a sanitized build's options), and nothing else but what the line sets. /srv/bbs, /mnt/backup and /usr/bin/keepsafe become a
    throwaway tree, its destination and the binary, /var/log a directory of its own. Both give a
    whole set two nights in a row, exit code 0 (the log stays out of the six directories), and the
    summary line as the log's last; what cron mails (the line's own output) is that summary line."""
    what = "README %s line%s" % (kind, ", %s gone" % gone if gone else "")
    bbs = night.bbs
    mounted = night.directory()
    destination = os.path.join(mounted, "nightly")
    os.mkdir(destination)
    bin_dir = night.directory()
    os.symlink(e2e.binary(), os.path.join(bin_dir, "keepsafe"))
    logs = night.directory()  # stands for /var/log
    command = nightly_line(kind).replace("/usr/bin/keepsafe", e2e.binary()) \
        .replace("/srv/bbs", bbs.root).replace("/mnt/backup", mounted).replace("/var/log", logs)
    env = {"PATH": bin_dir + ":/usr/bin:/bin"}
    prefix = e2e.faketime_prefix()
    if prefix[:1] == ["env"]:
        env.update(word.split("=", 1) for word in prefix[1:])
    # The test build's own settings, as the terminals of e2e.py keep them: a sanitized build
    # refuses to start with faketime preloaded unless told to.
    env.update((key, os.environ[key]) for key in ("ASAN_OPTIONS", "UBSAN_OPTIONS") if key in os.environ)
    last_night = night.last_nights_set(destination)
    if gone:
        os.remove(os.path.join(bbs.main, gone))
    log = os.path.join(logs, "keepsafe.log")
    # Two nights in a row, the second's transcript appended to the first's.
    for run in range(1 if gone else 2):
        where = "%s, night %d" % (what, run + 1)
        # A session of its own, so that a line that hangs goes with everything it started.
        shell = subprocess.Popen(["/bin/sh", "-c", command], env=env, cwd=night.tmp, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
        try:
            stdout, stderr = shell.communicate(timeout=240)
        except subprocess.TimeoutExpired:
            os.killpg(shell.pid, signal.SIGKILL)
            shell.communicate()
            checks.true("%s: the line ends within 240 s" % where, False)
            checks.verify()
        out = subprocess.CompletedProcess(shell.args, shell.returncode, stdout, stderr)
        transcript = Transcript(open(log, "rb").read() if os.path.isfile(log) else b"")
        transcript.stderr = out.stderr.decode("utf-8", "replace")
        checks.equal("%s: no transcript in LOGS" % where,
                     os.path.exists(os.path.join(bbs.main, "LOGS", "keepsafe.log")), False)
        if gone:
            checks.equal("%s: exit code" % where, out.returncode, 2)
            checks.true("%s: the summary line, the log's last (%r)" % (where, transcript.summary),
                        transcript.summary.startswith("KeepSafe: -M1 backup FAILED"))
            check_last_nights_set(checks, where, destination, last_night)
        else:
            # The log outside the six directories: a clean night, nothing to note.
            check_complete(checks, where, transcript, out.returncode, "-M1", destination, 0)
            checks.equal("%s: no notes" % where, transcript.notes, [])
            check_tonights_set(checks, where, night, "-M1", transcript.notes, destination)
        if kind == "cron":
            checks.equal("%s: what cron mails (the line's output)" % where,
                         out.stdout.decode("utf-8", "replace"), transcript.summary + "\n")
        else:
            checks.equal("%s: the line's own output" % where, out.stdout, b"")
    check_nothing_left(checks, what, night)
    checks.verify()


# ---- 14: the exit codes the documents list -----------------------------------------------------

# What the cases above end with, by exit code, and the words that the row of that code must hold in
# the README's "Exit status" table and in the man page's EXIT STATUS (letter case, quotes and "!"
# aside).
EXIT_SITUATIONS = {
    "0": [("a complete backup with no note (the next nights)", ["backup complete with nothing to note"])],
    "1": [("an archive that fails its test, a killed zip or tar, no tape drive", ["every error box"]),
          ("a second run while one is at work", ["second run refused"])],
    "2": [("KEEPSAFE.CFG gone", ["keepsafe.cfg"])],
    "3": [("a file changed while archived", ["changed while it was archived"]),
          ("a stale archiver's temporary", ["temporary", "archiver"])],
    "4": [("an off-site copy that failed, the set here complete", ["off-site copy failed", "complete"])],
}


def plain(text):
    return re.sub(r"\s+", " ", text.replace("`", "").replace('"', "").replace("!", "")).lower()


def readme_exit_rows():
    lines = open(os.path.join(e2e.ROOT, "README.md"), encoding="utf-8").read().split("\n")
    start = lines.index("## Exit status")
    end = next(i for i in range(start + 1, len(lines)) if lines[i].startswith("## "))
    rows = {}
    for line in lines[start + 1:end]:
        cells = [c.strip() for c in line.strip().strip("|").split("|")] if line.startswith("|") else []
        if len(cells) == 2 and not set(line) <= set("|-: ") and cells[0] != "Code":
            rows[cells[0]] = plain(cells[1])
    return rows


def man_exit_rows():
    text = open(os.path.join(e2e.ROOT, "doc", "keepsafe.1"), encoding="utf-8").read()
    section = text.split("\n.SH EXIT STATUS\n", 1)[1].split("\n.SH ", 1)[0]
    rows = {}
    for entry in section.split(".TP\n")[1:]:
        head, _, body = entry.partition("\n")
        code = head.replace(".B ", "").strip().strip('"')
        body = re.sub(r"^\.[A-Z]+ ", "", body, flags=re.M)
        rows[code] = plain(body.replace("\\(lq", '"').replace("\\(rq", '"').replace("\\-", "-"))
    return rows


@pytest.mark.parametrize("document", [
    pytest.param("README.md", id="readme"),
    pytest.param("doc/keepsafe.1", id="man-page"),
])
def test_exit_codes_as_documented(checks, document):
    """The exit codes 0, 1, 2, 3, 4 and 128 + n are listed, each with the situations this file's cases
    (and the off-site copy's) end with under it."""
    rows = readme_exit_rows() if document == "README.md" else man_exit_rows()
    checks.equal("%s: the codes listed" % document, sorted(rows), sorted(["0", "1", "2", "3", "4", "128 + n"]))
    for code, situations in EXIT_SITUATIONS.items():
        for situation, words in situations:
            checks.true("%s: code %s lists %s (%r)" % (document, code, situation, rows.get(code)),
                        all(w in rows.get(code, "") for w in words))
    checks.verify()
