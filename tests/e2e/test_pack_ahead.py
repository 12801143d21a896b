"""A night packed ahead: the six zips of -M1 run side by side while the status page still tells the
rows in their order. A zip wrapper first on PATH (an absolute entry) holds back the message
directory's zip (it knows its archive by its standard output, the file zip writes the archive into)
and logs the order in which the zips end; the page is read every ~50 ms through tmux."""
import os
import shutil
import signal
import time
import zipfile

import pytest

import e2e
from e2e import ARCHIVES, SOURCES

IS_ROOT = os.geteuid() == 0
NOBODY = 65534
def zip_wrapper(work, hold_seconds, after_msgs=""):
    """A zip that holds Msgs.KSA's for hold_seconds (in small sleeps, so that a signal ends it at once),
    its pid in msgs.pid, then runs /usr/bin/zip; every zip's archive name goes to ended.log as it ends.
    The zip of the archive after_msgs names waits until Msgs.KSA's has begun."""
    bin_dir = os.path.join(work, "bin")
    os.makedirs(bin_dir, exist_ok=True)
    e2e.write_stand_in(os.path.join(bin_dir, "zip"),
                       'unset LD_PRELOAD FAKETIME\n'
                       'out=$(readlink /proc/$$/fd/1)\n'
                       'case "$out" in *Msgs.KSA)\n'
                       '  echo $$ > %(w)s/msgs.pid\n'
                       '  n=0; while [ $n -lt %(n)d ]; do sleep 0.05; n=$((n+1)); done\n'
                       '  ;;\n'
                       '  *%(after)s) n=0; while [ ! -e %(w)s/msgs.pid ] && [ $n -lt 400 ]; do sleep 0.05; n=$((n+1)); done;;\n'
                       'esac\n'
                       '/usr/bin/zip "$@"; rc=$?\n'
                       'echo "${out##*/}" >> %(w)s/ended.log\n'
                       'exit $rc\n' % {"w": work, "n": int(hold_seconds * 20),
                                             "after": after_msgs or "no-such-archive"})
    os.chmod(work, 0o755)
    return bin_dir


def members(path):
    with zipfile.ZipFile(path) as z:
        return sorted((i.filename, i.CRC, i.file_size, i.date_time) for i in z.infolist())


def test_rows_turn_ok_in_their_order_while_the_zips_run_ahead(checks, bbs, work, terminal):
    """DATA's zip ends long before MSGS's; the page shows MAIN OK, then MSGS OK, then DATA OK, and
    never DATA before MSGS."""
    bin_dir = zip_wrapper(work, 4)
    env = dict(bbs.env, PATH=bin_dir + ":" + os.environ.get("PATH", os.defpath))
    term = terminal(bbs.main, env)
    term.run_and_hold(e2e.command_line(e2e.keepsafe_command(["-M1", "C:\\BACKUP\\"])))

    def data_done_msgs_not():
        log = os.path.join(work, "ended.log")
        ended = open(log).read().split() if os.path.exists(log) else []
        return "data.KSA" in ended and "Msgs.KSA" not in ended

    order, data_before_msgs, msgs_busy_while_data_done = e2e.watch_rows_turn_ok(term, "Zip ", data_done_msgs_not)
    code = term.wait_for_exit_code(120)
    checks.equal("exit code", code, 0)
    checks.equal("the rows turned OK in the order", order, ["MAIN.KSA", "MSGS.KSA", "DATA.KSA"])
    checks.true("DATA never OK before MSGS", not data_before_msgs)
    ended = open(os.path.join(work, "ended.log")).read().split()
    checks.true("the data row's zip ended before the message row's: %r" % ended,
                "data.KSA" in ended and "Msgs.KSA" in ended and ended.index("data.KSA") < ended.index("Msgs.KSA"))
    checks.true("while DATA's archive stood made, MSGS's row was busy and DATA's not OK", msgs_busy_while_data_done)
    for archive in ARCHIVES:
        checks.true("%s in BACKUP" % archive, e2e.zip_tests_sound(os.path.join(bbs.backup, archive)) == 0)
    checks.verify()


def test_one_job_at_a_time_makes_the_same_archives(checks, bbs):
    """KEEPSAFE_JOBS=1 is the one-at-a-time night: the same six archives, member by member."""
    sets = {}
    for jobs in ("1", None):
        env = dict(bbs.env)
        if jobs:
            env["KEEPSAFE_JOBS"] = jobs
        e2e.backup(checks, bbs, env=env)
        sets[jobs] = {archive: members(os.path.join(bbs.backup, archive)) for archive in ARCHIVES}
    for archive in ARCHIVES:
        checks.true("%s holds files" % archive, len(sets[None][archive]) > 0)
        checks.equal("%s packed ahead as one at a time" % archive, sets[None][archive], sets["1"][archive])
    checks.verify()


@pytest.mark.parametrize("value", ["0", "65", "two", ""])
def test_a_bad_number_of_jobs_is_refused_at_start(checks, bbs, value):
    out = e2e.run_piped(bbs, ["-M1", "C:\\BACKUP\\"], env=dict(bbs.env, KEEPSAFE_JOBS=value))
    checks.equal("KEEPSAFE_JOBS=%r: exit code" % value, out.returncode, 2)
    checks.true("KEEPSAFE_JOBS=%r named (%r)" % (value, out), ("KEEPSAFE_JOBS=" + value).encode() in out.stdout)
    checks.equal("KEEPSAFE_JOBS=%r: nothing written" % value, sorted(os.listdir(bbs.backup)), [])
    checks.verify()


def test_a_later_row_that_fails_ends_the_zip_still_running(checks, bbs, work):
    """DATA cannot be read while MSGS's zip is held back (two archivers at once: DATA is listed once
    MAIN's zip, which waits for MSGS's to begin, has ended): that zip is ended (gone before KeepSafe's
    own end, long before it would have ended by itself), DATA is the failure named, and last
    night's set stays byte for byte, with nothing of tonight left in the BBS directories."""
    if not IS_ROOT or not shutil.which("setpriv"):
        pytest.skip("not root (or no setpriv): no directory can be made that KeepSafe cannot read")
    for top, dirs, files in os.walk(bbs.root):
        for name in [top] + [os.path.join(top, n) for n in dirs + files]:
            os.lchown(name, NOBODY, NOBODY)
    prefix = ("setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups")
    last = e2e.Run(bbs.main, ["-M1", "C:\\BACKUP\\"], bbs.env, prefix=prefix).finish()
    checks.equal("last night: exit code (%r)" % last, last.returncode, 0)
    before = {name: e2e.digest(os.path.join(bbs.backup, name)) for name in sorted(os.listdir(bbs.backup))}
    bin_dir = zip_wrapper(work, 60, after_msgs="main.KSA")
    os.chown(work, NOBODY, NOBODY)
    env = dict(bbs.env, KEEPSAFE_JOBS="2", PATH=bin_dir + ":" + os.environ.get("PATH", os.defpath))
    data = os.path.join(bbs.main, "DATA")
    pid_file = os.path.join(work, "msgs.pid")
    os.chmod(data, 0)
    try:
        started = time.time()
        run = e2e.Run(bbs.main, ["-M1", "C:\\BACKUP\\"], env, prefix=prefix)
        out = run.finish(120)
        took = time.time() - started
    finally:
        os.chmod(data, 0o755)
    checks.equal("exit code (%r)" % out, out.returncode, 1)
    checks.true("the message row's zip was started", os.path.exists(pid_file))
    if os.path.exists(pid_file):
        pid = int(open(pid_file).read())
        checks.true("the message row's zip is gone", e2e.gone(pid))
    checks.true("KeepSafe ended long before the held zip would have (%.1f s)" % took, took < 40)
    checks.true("the error box", e2e.ERROR_BOX_TEXT.encode() in out.stdout)
    failure = e2e.failure_below_box(out.out) or ""
    checks.true("the failure names DATA: %r" % failure, "Access denied" in failure and "DATA" in failure)
    after = {name: e2e.digest(os.path.join(bbs.backup, name)) for name in sorted(os.listdir(bbs.backup))}
    checks.equal("last night's set byte for byte", after, before)
    for archive in ARCHIVES:
        directory = os.path.join(bbs.main, SOURCES[archive])
        left = [n for n in os.listdir(directory) if n.upper().endswith(".KSA")]
        checks.equal("no archive left in %s" % (SOURCES[archive] or "the main directory"), left, [])
    checks.verify()
