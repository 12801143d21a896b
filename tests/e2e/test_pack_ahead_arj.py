"""The ARJ night packed ahead: the six arjs of -M2 run side by side while the status page still tells
the rows in their order. An arj wrapper first on PATH (an absolute entry) knows its archive by the
word before the last one ("ARCHIVE *"), logs when each arj starts and ends, holds back the message
directory's, and may fail another's outright; the page is read every ~50 ms through tmux."""
import os
import tempfile
import time

import e2e
from e2e import ARCHIVES, SOURCES

def arj_wrapper(work, hold_seconds, failing=""):
    """An arj whose "a" runs (the archive checks' "arj t" go straight on) hold Msgs.KSA's for
    hold_seconds (in small sleeps, so that a signal ends it at once), its pid in msgs.pid, then run
    /usr/bin/arj; every one's archive name and the time go to times.log as it starts and as it ends. The arj of the archive failing names waits until Msgs.KSA's
    has begun, then ends with arj's code for a fatal error without making anything."""
    bin_dir = os.path.join(work, "bin")
    os.makedirs(bin_dir, exist_ok=True)
    e2e.write_stand_in(os.path.join(bin_dir, "arj"),
                       'unset LD_PRELOAD FAKETIME\n'
                       '[ "$1" = a ] || exec /usr/bin/arj "$@"\n'
                       'archive=; last=\n'
                       'for word; do archive=$last; last=$word; done\n'
                       'name=${archive##*/}\n'
                       'echo "start $name $(date +%%s.%%N)" >> %(w)s/times.log\n'
                       'case "$name" in Msgs.KSA)\n'
                       '  echo $$ > %(w)s/msgs.pid\n'
                       '  n=0; while [ $n -lt %(n)d ]; do sleep 0.05; n=$((n+1)); done\n'
                       '  ;;\n'
                       '  %(failing)s)\n'
                       '  n=0; while [ ! -e %(w)s/msgs.pid ] && [ $n -lt 400 ]; do sleep 0.05; n=$((n+1)); done\n'
                       '  echo "end $name $(date +%%s.%%N)" >> %(w)s/times.log\n'
                       '  echo "ARJ stand-in: failed on purpose" >&2; exit 2;;\n'
                       'esac\n'
                       '/usr/bin/arj "$@"; rc=$?\n'
                       'echo "end $name $(date +%%s.%%N)" >> %(w)s/times.log\n'
                       'exit $rc\n' % {"w": work, "n": int(hold_seconds * 20),
                                       "failing": failing or "no-such-archive"})
    os.chmod(work, 0o755)
    return bin_dir


def times(work):
    """{archive: (started, ended)} from the wrapper's log; ended is None while it runs."""
    spans = {}
    log = os.path.join(work, "times.log")
    for line in (open(log).read().splitlines() if os.path.exists(log) else []):
        what, name, when = line.split()
        started, ended = spans.get(name, (None, None))
        spans[name] = (float(when), ended) if what == "start" else (started, float(when))
    return spans


def holds_its_directory(checks, path, directory):
    """The ARJ archive tests sound with arj t and holds every regular file of directory but the
    dot-files, byte for byte, and nothing else."""
    with tempfile.TemporaryDirectory() as into:
        checks.equal("%s: arj t" % path, e2e.extract(path, "-M2", into), 0)
        got = {n: open(os.path.join(into, n), "rb").read() for n in os.listdir(into)}
    want = {n: open(os.path.join(directory, n), "rb").read() for n in os.listdir(directory)
            if os.path.isfile(os.path.join(directory, n)) and not n.startswith(".")
            and not n.upper().endswith(".KSA")}
    checks.equal("%s: holds %s" % (path, directory), sorted(got), sorted(want))
    checks.true("%s: every member's bytes those of its file" % path, got == want)


def test_rows_turn_ok_in_their_order_while_the_arjs_run_ahead(checks, bbs, work, terminal):
    """DATA's arj starts beside MSGS's and ends long before it; the page shows MAIN OK, then MSGS OK,
    then DATA OK, never DATA before MSGS, and MSGS's row stays busy while DATA's archive stands made."""
    bin_dir = arj_wrapper(work, 4)
    env = dict(bbs.env, PATH=bin_dir + ":" + os.environ.get("PATH", os.defpath))
    term = terminal(bbs.main, env)
    term.run_and_hold(e2e.command_line(e2e.keepsafe_command(["-M2", "C:\\BACKUP\\"])))

    def data_done_msgs_not():
        spans = times(work)
        return bool(spans.get("data.KSA", (None, None))[1] and not spans.get("Msgs.KSA", (None, None))[1])

    order, data_before_msgs, msgs_busy_while_data_done = e2e.watch_rows_turn_ok(term, "Arj ", data_done_msgs_not)
    code = term.wait_for_exit_code(120)
    checks.equal("exit code", code, 0)
    checks.equal("the rows turned OK in the order", order, ["MAIN.KSA", "MSGS.KSA", "DATA.KSA"])
    checks.true("DATA never OK before MSGS", not data_before_msgs)
    spans = times(work)
    msgs, data = spans.get("Msgs.KSA", (None, None)), spans.get("data.KSA", (None, None))
    checks.true("both arjs ran: %r" % spans, None not in msgs + data)
    if None not in msgs + data:
        checks.true("DATA's arj started before MSGS's ended: %r" % spans, data[0] < msgs[1])
        checks.true("DATA's arj ended before MSGS's: %r" % spans, data[1] < msgs[1])
    checks.true("while DATA's archive stood made, MSGS's row was busy and DATA's not OK", msgs_busy_while_data_done)
    for archive in ARCHIVES:
        holds_its_directory(checks, os.path.join(bbs.backup, archive), os.path.join(bbs.main, SOURCES[archive]))
    checks.verify()


def test_an_arj_that_fails_ends_the_arjs_still_running(checks, bbs, work):
    """DATA's arj fails while MSGS's is held back (three at once): MSGS's arj is ended (gone before
    KeepSafe's own end, long before it would have ended by itself), DATA's archiver is the failure
    named, last night's set stays byte for byte, and nothing of tonight is left in the BBS directories
    or in TMPDIR (the scratch directories and lists of the arjs ended)."""
    e2e.backup(checks, bbs, method="-M2")
    before = {name: e2e.digest(os.path.join(bbs.backup, name)) for name in sorted(os.listdir(bbs.backup))}
    scratch = os.path.join(work, "tmp")
    os.makedirs(scratch)
    bin_dir = arj_wrapper(work, 60, failing="data.KSA")
    env = dict(bbs.env, KEEPSAFE_JOBS="3", TMPDIR=scratch,
               PATH=bin_dir + ":" + os.environ.get("PATH", os.defpath))
    started = time.time()
    out = e2e.Run(bbs.main, ["-M2", "C:\\BACKUP\\"], env).finish(120)
    took = time.time() - started
    checks.equal("exit code (%r)" % out, out.returncode, 1)
    pid_file = os.path.join(work, "msgs.pid")
    checks.true("the message row's arj was started", os.path.exists(pid_file))
    if os.path.exists(pid_file):
        checks.true("the message row's arj is gone", e2e.gone(int(open(pid_file).read())))
    spans = times(work)
    checks.true("DATA's arj started while MSGS's ran: %r" % spans,
                "data.KSA" in spans and "Msgs.KSA" in spans and spans["Msgs.KSA"][0] < spans["data.KSA"][1])
    checks.true("KeepSafe ended long before the held arj would have (%.1f s)" % took, took < 40)
    checks.true("the error box", e2e.ERROR_BOX_TEXT.encode() in out.stdout)
    failure = e2e.failure_below_box(out.out) or ""
    checks.true("the failure names DATA's arj: %r" % failure, "ARJ" in failure and "DATA" in failure)
    after = {name: e2e.digest(os.path.join(bbs.backup, name)) for name in sorted(os.listdir(bbs.backup))}
    checks.equal("last night's set byte for byte", after, before)
    for archive in ARCHIVES:
        directory = os.path.join(bbs.main, SOURCES[archive])
        left = [n for n in os.listdir(directory) if n.upper().endswith(".KSA")]
        checks.equal("no archive left in %s" % (SOURCES[archive] or "the main directory"), left, [])
    checks.equal("nothing left in TMPDIR", os.listdir(scratch), [])
    checks.verify()


def test_one_job_at_a_time_makes_the_same_arj_archives(checks, bbs):
    """KEEPSAFE_JOBS=1 is the one-at-a-time ARJ night: each of the six packed ahead holds its
    directory as the one-at-a-time night's does, with the same notes of the dot-files left out."""
    with open(os.path.join(bbs.main, "MSGS", ".hidden"), "w") as f:
        f.write("a dot-file arj leaves out\n")
    outs = {}
    for jobs in ("1", None):
        env = dict(bbs.env)
        if jobs:
            env["KEEPSAFE_JOBS"] = jobs
        outs[jobs] = e2e.run_piped(bbs, ["-M2", "C:\\BACKUP\\"], env=env, timeout=300)
        checks.equal("KEEPSAFE_JOBS=%s: exit code, the dot-file a note" % jobs, outs[jobs].returncode, 3)
        checks.true("KEEPSAFE_JOBS=%s: the note of the dot-file" % jobs,
                    b"not archived: C:\\RG\\MSGS\\.hidden (ARJ takes no name beginning with a dot)"
                    in outs[jobs].stdout)
        for archive in ARCHIVES:
            holds_its_directory(checks, os.path.join(bbs.backup, archive), os.path.join(bbs.main, SOURCES[archive]))
    checks.verify()
