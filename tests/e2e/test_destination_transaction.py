"""Every change to the destination one transaction: a rename the destination refuses in the middle
of the swap puts last night's six back (exit code 1, "last night's set kept" true); KeepSafe killed
at each step of its journal (the staging, the kept night's links, each rename of the swap, each
removal of the oldest night, the journal's own removal) leaves a night the next run finishes or
undoes, with a note; a destination that refuses hard links keeps its nights by renames. Each case
ends with the destination holding one whole set that unzip -t passes, and its kept nights whole.
The faults come from a small preloaded library (shims/destination_faults.c, built here with cc)."""
import os
import re
import shutil
import signal
import subprocess
import tempfile

import pytest

import e2e
from e2e import ARCHIVES

JOURNAL = "KEEPSAFE.JNL"
NIGHT_NAME = re.compile(r"[0-9]{8}(\.[0-9]{3})?")
COMPLETE = re.compile(r"KeepSafe: -M1 backup complete: 6 archives, [0-9.]+ MB, C:\\BACKUP\\ \(.*\), [0-9]+ s"
                      r"(?P<notes>, [0-9]+ notes?)?")
UNDONE = re.compile(r"the night broken off at [0-2][0-9]:[0-5][0-9] was undone: last night's set kept")
FINISHED = re.compile(r"the night broken off at ([0-2][0-9]:[0-5][0-9]) was finished: the set of \1 in place")


@pytest.fixture(scope="module")
def shim():
    """The fault library, built once for the module; skipped where no C compiler is found."""
    compiler = shutil.which("cc") or shutil.which("gcc")
    if not compiler:
        pytest.skip("no C compiler to build the fault library")
    where = tempfile.mkdtemp(prefix="keepsafe-shim-")
    library = os.path.join(where, "destination_faults.so")
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "shims", "destination_faults.c")
    subprocess.run([compiler, "-shared", "-fPIC", "-O1", "-o", library, source, "-ldl"], check=True)
    yield library
    shutil.rmtree(where, ignore_errors=True)


def night(bbs, shim, keep, faults=None, timeout=240):
    """One night's -M1 into C:\\BACKUP\\ with KEEPSAFE_KEEP=keep, the fault library preloaded beside
    faketime with the settings in faults: what it left (an e2e.Finished)."""
    words = e2e.faketime_prefix()
    env = dict(bbs.env, KEEPSAFE_KEEP=str(keep))
    env.pop("LD_PRELOAD", None)
    for key in ("KS_FAIL", "KS_KILL", "KS_REFUSE_LINKS"):
        env.pop(key, None)
    env.update(faults or {})
    preloads = [shim] + [w[len("LD_PRELOAD="):] for w in words if w.startswith("LD_PRELOAD=")]
    words = [w for w in words if not w.startswith("LD_PRELOAD=")]
    if words and words[0] == "env":
        words = words[1:]
    elif words:
        pytest.skip("faketime is only a wrapper here: the fault library cannot be preloaded beside it")
    command = ["env", "LD_PRELOAD=" + ":".join(preloads)] + words + [e2e.binary(), "-M1", "C:\\BACKUP\\"]
    process = subprocess.run(command, cwd=bbs.main, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                             timeout=timeout)
    return e2e.Finished(command, process.returncode, process.stdout, process.stderr)


def summary(out):
    lines = [line for line in out.out.split("\n") if line.startswith("KeepSafe: ")]
    return lines[-1] if lines else ""


def a_day_of_the_bbs(bbs, text):
    """Something new each night, so that no night's set is another's byte for byte."""
    with open(os.path.join(bbs.main, "LOGS", "Sysop.log"), "ab") as log:
        log.write(text.encode() + b"\r\n")


def digests(directory):
    return {n: e2e.digest(os.path.join(directory, n)) for n in ARCHIVES if os.path.isfile(os.path.join(directory, n))}


def kept_nights(destination):
    return sorted(n for n in os.listdir(destination) if os.path.isdir(os.path.join(destination, n)))


def check_one_whole_set(checks, what, destination, nights):
    """The destination holds the six archives, each passing unzip -t, and the folders of kept nights,
    each holding six that pass, and nothing else: no temporary, no journal, no folder of the swap."""
    checks.equal("%s: what the destination holds" % what,
                 sorted(n for n in os.listdir(destination) if not os.path.isdir(os.path.join(destination, n))),
                 sorted(ARCHIVES))
    checks.equal("%s: the kept nights" % what, len(kept_nights(destination)), nights)
    for folder in [destination] + [os.path.join(destination, n) for n in kept_nights(destination)]:
        if folder != destination:
            checks.true("%s: %s is named like a night" % (what, folder), NIGHT_NAME.fullmatch(os.path.basename(folder)))
            checks.equal("%s: %s holds the six" % (what, folder), sorted(os.listdir(folder)), sorted(ARCHIVES))
        for name in ARCHIVES:
            path = os.path.join(folder, name)
            checks.equal("%s: unzip -t %s" % (what, path), os.path.isfile(path) and e2e.zip_tests_sound(path), 0)


def check_complete(checks, what, out, notes):
    checks.equal("%s: exit code (%r)" % (what, out), out.returncode, 3 if notes else 0)
    m = COMPLETE.fullmatch(summary(out))
    checks.true("%s: the summary line (%r)" % (what, summary(out)), m is not None)
    if m and notes:
        checks.equal("%s: the summary line's notes" % what, m.group("notes"), ", %d note%s" % (notes, "s" * (notes > 1)))


def two_nights(checks, bbs, shim, keep):
    """Two nights that complete: last night's six at the destination, the one before in a folder."""
    for n in range(2):
        a_day_of_the_bbs(bbs, "night %d" % n)
        out = night(bbs, shim, keep)
        check_complete(checks, "night %d" % (n + 1), out, 0)


# ---- a rename refused at each of the six swaps --------------------------------------------------

@pytest.mark.parametrize("keep", [1, 2], ids=["one-night", "two-nights"])
@pytest.mark.parametrize("refused", ARCHIVES)
def test_a_rename_refused_in_the_swap_puts_last_nights_set_back(checks, bbs, shim, refused, keep):
    """The rename of tonight's REFUSED over last night's fails (EPERM, as an immutable file or a NAS
    that says no): the renames before it go back, exit code 1, the summary says last night's set is
    kept, and it is: the six byte for byte, the nights kept before untouched, nothing of tonight's."""
    two_nights(checks, bbs, shim, keep)
    last_night = digests(bbs.backup)
    folders = {n: digests(os.path.join(bbs.backup, n)) for n in kept_nights(bbs.backup)}
    a_day_of_the_bbs(bbs, "the refused night")
    out = night(bbs, shim, keep, {"KS_FAIL": "rename:%s:1" % refused})
    what = "%s refused" % refused
    checks.equal("%s: exit code (%r)" % (what, out), out.returncode, 1)
    checks.true("%s: the error box" % what, e2e.ERROR_BOX_TEXT in out.out)
    checks.true("%s: the summary line (%r)" % (what, summary(out)),
                re.fullmatch(r"KeepSafe: -M1 backup FAILED: .*%s.*; last night's set kept" % re.escape(refused),
                             summary(out)) is not None)
    checks.equal("%s: last night's six byte for byte" % what, digests(bbs.backup), last_night)
    checks.equal("%s: the nights kept before, untouched" % what,
                 {n: digests(os.path.join(bbs.backup, n)) for n in kept_nights(bbs.backup)}, folders)
    check_one_whole_set(checks, what, bbs.backup, keep - 1)
    checks.verify()


# ---- KeepSafe killed at each step of the journal, then the next night ---------------------------

# (the call it is killed before, the target's name, which of them; finished or undone the next
# night; whether the destination refuses links, so that last night's six are renamed into their folder)
KILLS = [
    pytest.param("rename", "MAIN.KS$", 1, "undone", False, id="staging-the-first"),
    pytest.param("rename", "LOGS.KS$", 1, "undone", False, id="staging-the-fourth"),
    pytest.param("link", "MAIN.KSA", 1, "undone", False, id="before-the-links"),
    pytest.param("link", "DATA.KSA", 1, "undone", False, id="among-the-links"),
    pytest.param("rename", "DATA.KSA", 1, "undone", True, id="among-the-renames-into-the-folder"),
    pytest.param("rename", "MENU.KSA", 1, "undone", True, id="the-last-rename-into-the-folder"),
] + [
    pytest.param("rename", name, 1, "finished", False, id="swap-" + name[:4].lower()) for name in ARCHIVES
] + [
    pytest.param("rename", "MSGS.KSA", 2, "finished", True, id="swap-msgs-after-renames-into-the-folder"),
    pytest.param("unlink", "MAIN.KSA", 1, "finished", False, id="removing-the-oldest"),
    pytest.param("unlink", "MENU.KSA", 1, "finished", False, id="among-the-oldest"),
    pytest.param("rmdir", "*", 1, "finished", False, id="the-oldest-folder"),
    pytest.param("unlink", JOURNAL, 1, "finished", False, id="the-journal-removed"),
]


@pytest.mark.parametrize("op, name, nth, end, links_refused", KILLS)
def test_killed_at_each_step_then_the_next_night(checks, bbs, shim, op, name, nth, end, links_refused):
    """Two nights kept (KEEPSAFE_KEEP=2): a night killed (SIGKILL) before the given call leaves its
    journal; the next night settles it first, as the rule says (before the swap undone, after
    finished), with a note, then makes its own set: exit code 3, one note, tonight's six and one
    kept night, the one before tonight's (the broken-off night's set when it was finished, last
    night's when it was undone), no folder holding the same set twice."""
    refusal = {"KS_REFUSE_LINKS": "1"} if links_refused else {}
    two_nights(checks, bbs, shim, 2)
    last_night = digests(bbs.backup)
    a_day_of_the_bbs(bbs, "the killed night")
    if name == "*":
        # The oldest kept night's folder is the first folder KeepSafe removes.
        name = kept_nights(bbs.backup)[0]
    out = night(bbs, shim, 2, dict(refusal, KS_KILL="%s:%s:%d" % (op, name, nth)))
    what = "killed before %s of %s" % (op, name)
    checks.equal("%s: killed by SIGKILL (%r)" % (what, out), out.returncode, -signal.SIGKILL)
    checks.true("%s: the journal left" % what, os.path.isfile(os.path.join(bbs.backup, JOURNAL)))
    broken = {}
    for archive in ARCHIVES:
        staged = os.path.join(bbs.backup, archive[:-1] + "$")
        path = staged if os.path.isfile(staged) else os.path.join(bbs.backup, archive)
        if os.path.isfile(path):
            broken[archive] = e2e.digest(path)

    what = "the next night after a kill before %s of %s" % (op, name)
    a_day_of_the_bbs(bbs, "the next night")
    out = night(bbs, shim, 2, refusal)
    check_complete(checks, what, out, 1)
    notes = [line for line in out.out.split("\n") if UNDONE.fullmatch(line) or FINISHED.fullmatch(line)]
    checks.equal("%s: the note says the night was %s (%r)" % (what, end, notes), len(notes) >= 1 and
                 ("undone" if UNDONE.fullmatch(notes[0]) else "finished"), end)
    check_one_whole_set(checks, what, bbs.backup, 1)
    folder = kept_nights(bbs.backup)
    kept = digests(os.path.join(bbs.backup, folder[0])) if folder else {}
    checks.equal("%s: the night kept is the one before tonight" % what, kept,
                 broken if end == "finished" else last_night)
    # Only the log grows from night to night: LOGS.KSA tells the nights apart.
    checks.true("%s: tonight's set is none of the nights before" % what,
                digests(bbs.backup).get("LOGS.KSA") not in (last_night["LOGS.KSA"], broken.get("LOGS.KSA")))
    checks.verify()


# ---- a destination that refuses hard links -------------------------------------------------------

def test_a_destination_that_refuses_links_keeps_three_nights_over_four(checks, bbs, shim):
    """link(2) refused (EPERM, as on vfat, exFAT or many SMB shares), KEEPSAFE_KEEP=3: each night
    completes, last night's six renamed into the folder of their night, and after the fourth the
    destination holds tonight's six and the two nights before it, each the set it was."""
    sets = []
    for n in range(4):
        a_day_of_the_bbs(bbs, "night %d" % n)
        out = night(bbs, shim, 3, {"KS_REFUSE_LINKS": "1"})
        what = "night %d, links refused" % (n + 1)
        check_complete(checks, what, out, 0)
        sets.append(digests(bbs.backup))
        check_one_whole_set(checks, what, bbs.backup, min(n, 2))
        folders = kept_nights(bbs.backup)
        checks.equal("%s: the nights kept, oldest first, are the nights before" % what,
                     [digests(os.path.join(bbs.backup, f)) for f in folders], sets[max(0, n - 2):n])
    checks.verify()


# ---- a set read from the destination right after a night broken off -----------------------------

@pytest.mark.parametrize("command", ["-CHECK", "-RESTORE"])
@pytest.mark.parametrize("op, name, end", [
    pytest.param("rename", "DATA.KSA", "finished", id="in-the-swap"),
    pytest.param("rename", "LOGS.KS$", "undone", id="in-the-staging"),
])
def test_a_set_read_after_a_night_broken_off_is_one_whole_night(checks, bbs, shim, command, op, name, end):
    """A night killed (SIGKILL) in its swap leaves two archives of tonight and four of last night at
    the destination. A -CHECK or a -RESTORE of that set before any other night settles the journal
    first, as the next night would, with its note: it reads one whole night (the broken-off night's
    when it was finished, last night's when undone), never the six of two nights."""
    two_nights(checks, bbs, shim, 2)
    last_night = digests(bbs.backup)
    a_day_of_the_bbs(bbs, "the killed night")
    out = night(bbs, shim, 2, {"KS_KILL": "%s:%s:1" % (op, name)})
    checks.equal("killed (%r)" % out, out.returncode, -signal.SIGKILL)
    broken = {}
    for archive in ARCHIVES:
        staged = os.path.join(bbs.backup, archive[:-1] + "$")
        path = staged if os.path.isfile(staged) else os.path.join(bbs.backup, archive)
        broken[archive] = e2e.digest(path)
    whole = broken if end == "finished" else last_night
    before = e2e.snapshot(bbs.main)
    if command == "-CHECK":
        out = e2e.run_piped(bbs, ["-CHECK", "C:\\BACKUP\\"])
        checks.equal("%s: exit code (%r)" % (command, out), out.returncode, 0)
        checks.true("%s: sound (%r)" % (command, out), "all six archives sound" in out.out)
    else:
        out = e2e.restore(bbs)
        checks.equal("%s: exit code, a note (%r)" % (command, out), out.returncode, 3)
        checks.true("%s: the restore's summary (%r)" % (command, out),
                    any(line.startswith("KeepSafe: -RESTORE") and "FAILED" not in line
                        for line in out.out.split("\n")))
    notes = [line for line in out.out.split("\n") if UNDONE.search(line) or FINISHED.search(line)]
    checks.true("%s: the note says the night was %s (%r)" % (command, end, out.out[-600:]), len(notes) >= 1 and
                ("undone" if UNDONE.search(notes[0]) else "finished") == end)
    checks.equal("%s: the destination holds one whole night" % command, digests(bbs.backup), whole)
    checks.true("%s: the journal settled" % command, not os.path.exists(os.path.join(bbs.backup, JOURNAL)))
    if command == "-RESTORE":
        # Every archive restored came from the same night: LOGS.KSA's Sysop.log says which.
        with open(os.path.join(bbs.main, "LOGS", "Sysop.log"), "rb") as log:
            text = log.read()
        checks.equal("%s: Sysop.log is the night's own" % command,
                     text.endswith(b"the killed night\r\n"), end == "finished")
    else:
        checks.equal("%s: the BBS untouched" % command, e2e.changes(before, e2e.snapshot(bbs.main)), [])
    checks.verify()
