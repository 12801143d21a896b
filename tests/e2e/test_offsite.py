"""Kept nights and the off-site copy, with the real rclone: a remote on the local disk (:local:)
and an SFTP remote served by rclone serve sftp on 127.0.0.1 with a throwaway user and password,
started and stopped here. Each night is a piped run, as cron or a timer makes it."""
import os
import shutil
import socket
import stat
import subprocess
import time

import pytest

import e2e

RCLONE = shutil.which("rclone")
needs_rclone = pytest.mark.skipif(RCLONE is None, reason="rclone is not installed")

OFFSITE_FAILED = 4


def night(bbs, env, method="-M1"):
    """One night's backup into C:\\BACKUP\\, with its transcript."""
    out = e2e.run_piped(bbs, [method, "C:\\BACKUP\\"], env=env, timeout=300)
    return out.returncode, out.stdout.decode("cp437", "replace")


def summary(transcript):
    lines = [line for line in transcript.split("\n") if line.startswith("KeepSafe: ")]
    return lines[-1] if lines else ""


def folders(directory):
    return sorted(n for n in os.listdir(directory) if os.path.isdir(os.path.join(directory, n)))


def same_set(checks, what, one, other):
    for archive in e2e.ARCHIVES:
        a, b = os.path.join(one, archive), os.path.join(other, archive)
        checks.true("%s: %s is there" % (what, archive), os.path.isfile(b))
        if os.path.isfile(b):
            checks.equal("%s: %s the same" % (what, archive), e2e.digest(b), e2e.digest(a))
    checks.equal("%s: nothing else" % what, sorted(os.listdir(other)), sorted(e2e.ARCHIVES))


def grow_a_log(bbs, text):
    """Something new each night, so that each night's set differs from the last."""
    with open(os.path.join(bbs.main, "LOGS", "SYSOP.LOG"), "a") as log:
        log.write(text + "\r\n")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class SftpServer:
    """rclone serve sftp of a directory on 127.0.0.1 with a throwaway user and password; the
    environment gives rclone a remote "offsite" for it, the password obscured as rclone keeps it."""

    def __init__(self, served, read_only=False):
        self.served = served
        self.port = free_port()
        password = "pw-%d" % os.getpid()
        words = [RCLONE, "serve", "sftp", served, "--addr", "127.0.0.1:%d" % self.port,
                 "--user", "sysop", "--pass", password]
        if read_only:
            words.append("--read-only")
        self.process = subprocess.Popen(words, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        obscured = subprocess.run([RCLONE, "obscure", password], capture_output=True, text=True,
                                  check=True).stdout.strip()
        self.env = {"RCLONE_CONFIG_OFFSITE_TYPE": "sftp", "RCLONE_CONFIG_OFFSITE_HOST": "127.0.0.1",
                    "RCLONE_CONFIG_OFFSITE_PORT": str(self.port), "RCLONE_CONFIG_OFFSITE_USER": "sysop",
                    "RCLONE_CONFIG_OFFSITE_PASS": obscured}
        deadline = time.time() + 20
        while time.time() < deadline:
            with socket.socket() as s:
                if s.connect_ex(("127.0.0.1", self.port)) == 0:
                    return
            time.sleep(0.1)
        self.close()
        raise AssertionError("rclone serve sftp did not come up")

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


@pytest.fixture
def sftp():
    servers = []

    def serve(served, **options):
        server = SftpServer(served, **options)
        servers.append(server)
        return server

    yield serve
    for server in servers:
        server.close()


def three_nights(checks, bbs, env, remote_dir):
    """Three nights with two kept: two sets here (tonight's and one folder) and two off site, each
    the same as the one here it was made with."""
    made = []  # the local folder each night's set lives in after the third night
    for n in (1, 2, 3):
        grow_a_log(bbs, "night %d" % n)
        code, transcript = night(bbs, env)
        checks.equal("night %d exit code" % n, code, 0)
        checks.true("night %d off-site line: %s" % (n, summary(transcript)),
                    "off-site copy checked: " in transcript and "off-site copy checked" in summary(transcript))
        made.append(e2e.digest(os.path.join(bbs.backup, "LOGS.KSA")))
    kept = folders(bbs.backup)
    checks.equal("one kept night beside tonight's set", len(kept), 1)
    checks.equal("tonight's six in the destination", e2e.regular_files(bbs.backup), sorted(e2e.ARCHIVES))
    if kept:
        checks.equal("the kept night is the second", e2e.digest(os.path.join(bbs.backup, kept[0], "LOGS.KSA")),
                     made[1])
    remote = folders(remote_dir)
    checks.equal("two nights off site", len(remote), 2)
    checks.true("off-site folders named as the nights here, YYYYMMDD or YYYYMMDD.NNN: %r" % remote,
                all(len(n) in (8, 12) and n[:8].isdigit() and (len(n) == 8 or n[8] == "." and n[9:].isdigit())
                    for n in remote))
    if len(remote) == 2 and kept:
        checks.equal("the older night off site has the name of the night kept here", remote[0], kept[0])
        same_set(checks, "the older night off site", os.path.join(bbs.backup, kept[0]),
                 os.path.join(remote_dir, remote[0]))
        same_set(checks, "tonight off site", bbs.backup, os.path.join(remote_dir, remote[1]))
    return kept, remote


@needs_rclone
def test_three_nights_to_a_local_disk_remote_keep_two_here_and_there(checks, bbs):
    remote_dir = os.path.join(bbs.root, "offsite")
    scratch = os.path.join(bbs.root, "scratch")
    os.mkdir(scratch)
    env = dict(bbs.env, KEEPSAFE_KEEP="2", KEEPSAFE_OFFSITE=":local:" + remote_dir, TMPDIR=scratch)
    kept, remote = three_nights(checks, bbs, env, remote_dir)

    # Each kept night, here and off site, checks sound and restores as typed at the prompt.
    for where in ["C:\\BACKUP\\" + kept[0] + "\\"] if kept else []:
        out = e2e.run_piped(bbs, ["-CHECK", where], env=env)
        checks.equal("-CHECK %s" % where, out.returncode, 0)
    for folder in remote:
        out = e2e.run_piped(bbs, ["-CHECK", ":local:%s/%s/" % (remote_dir, folder)], env=env)
        checks.equal("-CHECK off site %s" % folder, out.returncode, 0)
        checks.true("-CHECK off site %s sound" % folder, b"all six archives sound" in out.stdout)
    checks.equal("nothing left in TMPDIR", os.listdir(scratch), [])
    if kept:
        before = open(os.path.join(bbs.main, "LOGS", "SYSOP.LOG"), "rb").read()
        os.remove(os.path.join(bbs.main, "LOGS", "SYSOP.LOG"))
        out = e2e.restore(bbs, "C:\\BACKUP\\%s\\" % kept[0], env=env, answers=b"A\n" * 12)
        checks.equal("restore of the kept night exit code", out.returncode, 0)
        checks.true("restore of the kept night: success box", e2e.SUCCESS_TITLE.encode() in out.stdout)
        restored = open(os.path.join(bbs.main, "LOGS", "SYSOP.LOG"), "rb").read()
        checks.true("the kept night's log is the second night's", restored.endswith(b"night 2\r\n")
                    and before.startswith(restored))
    checks.verify()


@needs_rclone
def test_three_nights_to_an_sftp_remote_keep_two_here_and_there(checks, bbs, sftp):
    served = os.path.join(bbs.root, "served")
    os.mkdir(served)
    server = sftp(served)
    env = dict(bbs.env, KEEPSAFE_KEEP="2", KEEPSAFE_OFFSITE="offsite:nightly", **server.env)
    kept, remote = three_nights(checks, bbs, env, os.path.join(served, "nightly"))
    if remote:
        out = e2e.run_piped(bbs, ["-CHECK", "offsite:nightly/%s/" % remote[-1]], env=env)
        checks.equal("-CHECK of the SFTP set", out.returncode, 0)
    checks.true("the password is nowhere in the transcript", server.env["RCLONE_CONFIG_OFFSITE_PASS"].encode()
                not in out.stdout if remote else True)
    checks.verify()


def stand_in_rclone(work, body):
    """A directory for the front of PATH with an rclone of the test's own."""
    path = os.path.join(work, "bin")
    os.makedirs(path, exist_ok=True)
    e2e.write_stand_in(os.path.join(path, "rclone"), body)
    return path


def path_without_rclone(work):
    """A PATH with the archivers and the shell's tools, and no rclone."""
    path = os.path.join(work, "norclone")
    os.makedirs(path, exist_ok=True)
    for tool in ("env", "zip", "unzip", "zipinfo", "arj", "tar", "sh", "sync"):
        found = shutil.which(tool)
        if found:
            os.symlink(found, os.path.join(path, tool))
    return path


# The failures of the off-site copy: each leaves tonight's set complete here (exit 4, not 1), with
# rclone's words in the line below the completion page and in the summary line.
FAILURES = [
    ("missing-rclone", "rclone is not installed"),
    ("no-such-remote", "didn't find section in config file"),
    ("refusing-remote", "off-site copy FAILED"),
    ("flipped-byte", "it does not check"),
    ("flipped-byte-no-hash", "it does not check"),
    ("hanging-rclone", "took longer than the 1 minute given"),
    ("hanging-check", "took longer than the 1 minute given"),
]


@needs_rclone
@pytest.mark.parametrize("case,words", FAILURES, ids=[c for c, _ in FAILURES])
def test_an_offsite_copy_that_fails_keeps_the_set_here_and_exits_4(checks, bbs, work, sftp, case, words):
    remote_dir = os.path.join(work, "remote")
    env = dict(bbs.env, KEEPSAFE_OFFSITE=":local:" + remote_dir)
    if case == "missing-rclone":
        env["PATH"] = path_without_rclone(work)
    elif case == "no-such-remote":
        env["KEEPSAFE_OFFSITE"] = "nosuchremote:nightly"
        env["RCLONE_CONFIG"] = os.path.join(work, "rclone.conf")  # none of the sysop's own
    elif case == "refusing-remote":
        os.mkdir(remote_dir)
        server = sftp(remote_dir, read_only=True)
        env.update(server.env, KEEPSAFE_OFFSITE="offsite:nightly")
    elif case == "flipped-byte":
        # A remote that hands back another byte than it was given: the copy lands, then a byte of
        # it changes before the check.
        env["PATH"] = stand_in_rclone(work, (
            '%s "$@"; code=$?\n'
            'if [ "$1" = copy ] && [ $code -eq 0 ]; then\n'
            '  f=$(ls -d "%s"/*/DATA.KSA | head -n 1)\n'
            '  printf X | dd of="$f" bs=1 seek=100 conv=notrunc 2>/dev/null\n'
            'fi\n'
            'exit $code\n') % (RCLONE, remote_dir)) + ":" + env["PATH"]
    elif case == "flipped-byte-no-hash":
        # The same on an SFTP remote that keeps no hash: sizes alone would pass the changed byte,
        # so the check reads the copy back.
        os.mkdir(remote_dir)
        server = sftp(remote_dir)
        env.update(server.env, KEEPSAFE_OFFSITE="offsite:nightly", RCLONE_CONFIG_OFFSITE_MD5SUM_COMMAND="none",
                   RCLONE_CONFIG_OFFSITE_SHA1SUM_COMMAND="none")
        env["PATH"] = stand_in_rclone(work, (
            '%s "$@"; code=$?\n'
            'if [ "$1" = copy ] && [ $code -eq 0 ]; then\n'
            '  f=$(find "%s" -name DATA.KSA | head -n 1)\n'
            '  printf X | dd of="$f" bs=1 seek=100 conv=notrunc 2>/dev/null\n'
            'fi\n'
            'exit $code\n') % (RCLONE, remote_dir)) + ":" + env["PATH"]
    elif case == "hanging-rclone":
        env["PATH"] = stand_in_rclone(work, "exec sleep 600\n") + ":" + env["PATH"]
        env["KEEPSAFE_OFFSITE_TIMEOUT"] = "1"  # a minute of KeepSafe's clock, which faketime speeds up
    elif case == "hanging-check":
        # The copy lands, its check never ends: the copy is removed like one that does not check.
        env["PATH"] = stand_in_rclone(work, '[ "$1" = check ] && exec sleep 600\nexec %s "$@"\n' % RCLONE) + \
            ":" + env["PATH"]
        env["KEEPSAFE_OFFSITE_TIMEOUT"] = "1"
    before = time.time()
    code, transcript = night(bbs, env)
    checks.equal("exit code", code, OFFSITE_FAILED)
    checks.true("the completion page", e2e.COMPLETE_TEXT in transcript)
    checks.equal("tonight's six here", e2e.regular_files(bbs.backup), sorted(e2e.ARCHIVES))
    for archive in e2e.ARCHIVES:
        checks.equal("%s tests sound" % archive, e2e.zip_tests_sound(os.path.join(bbs.backup, archive)), 0)
    line = summary(transcript)
    checks.true("summary line says complete here and names the failure: %s" % line,
                "backup complete" in line and "off-site copy FAILED" in line)
    checks.true("rclone's words (%s) in the transcript:\n%s" % (words, transcript[-1500:]), words in transcript)
    if case == "flipped-byte":
        checks.equal("the copy that does not check is removed off site", os.listdir(remote_dir), [])
    if case == "flipped-byte-no-hash":
        checks.equal("the copy that does not check is removed off site",
                     os.listdir(os.path.join(remote_dir, "nightly")), [])
    if case == "hanging-check":
        checks.equal("the copy whose check ran out of time is removed off site", os.listdir(remote_dir), [])
        checks.true("the line says so: %s" % line, "the unchecked copy removed" in line)
    if case in ("hanging-rclone", "hanging-check"):
        checks.true("the time limit ended it", time.time() - before < 120)
        checks.true("no rclone left running", e2e.descendant_named(os.getpid(), "sleep") is None)
    checks.verify()


@needs_rclone
def test_without_the_settings_nothing_changes(checks, bbs):
    """No KEEPSAFE_KEEP and no KEEPSAFE_OFFSITE: one set, no folder, no off-site line, exit 0."""
    for n in (1, 2):
        grow_a_log(bbs, "night %d" % n)
        code, transcript = night(bbs, bbs.env)
        checks.equal("night %d exit code" % n, code, 0)
        checks.true("night %d: no off-site line" % n, "off-site" not in transcript)
    checks.equal("one set and nothing else", sorted(os.listdir(bbs.backup)), sorted(e2e.ARCHIVES))
    checks.verify()


@needs_rclone
def test_on_a_terminal_the_copy_shows_its_progress_in_one_line_and_nothing_of_rclone_s_own(checks, bbs, term):
    """A copy slowed to a few seconds (rclone's own RCLONE_BWLIMIT): its progress is one line below
    the gauge that updates; rclone never writes over the page; the result is a line below the
    completion page."""
    with open(os.path.join(bbs.main, "MSGS", "BIG.DAT"), "wb") as big:
        big.write(os.urandom(1200 * 1024))  # an archive that does not shrink
    remote_dir = os.path.join(bbs.root, "offsite")
    words = ["env", "KEEPSAFE_OFFSITE=:local:" + remote_dir, "RCLONE_BWLIMIT=300k"] + e2e.keepsafe_command(["-M1", "C:\\BACKUP\\"])
    term.run_and_hold(e2e.command_line(words))
    seen = set()

    def progress(text):
        rows = text.split("\n")
        if len(rows) >= 23 and rows[22].startswith("Off-site: "):
            seen.add(rows[22].strip())
        return len(seen) >= 2

    term.wait_for(progress, timeout=120)
    checks.true("the progress line changes: %r" % sorted(seen), len(seen) >= 2)
    code = term.wait_for_exit_code(180)
    checks.equal("exit code", code, 0)
    screen = term.text()
    rows = screen.split("\n")
    checks.true("the completion page", e2e.COMPLETE_TEXT in screen)
    checks.true("the off-site line below it: %r" % rows[6], rows[6].startswith("off-site copy checked: :local:"))
    checks.true("nothing of rclone's own on the page", "NOTICE" not in screen and "Transferred" not in screen)
    checks.verify()


def day_of(path, days_on=0):
    """The local day a file was changed, YYYYMMDD, days_on days later."""
    return time.strftime("%Y%m%d", time.localtime(os.stat(path).st_mtime + days_on * 86400))


def set_dated_ahead(set_dir, folder):
    """A copy of the set in set_dir in folder, each archive dated a day after its own time."""
    os.mkdir(folder)
    for archive in e2e.ARCHIVES:
        shutil.copyfile(os.path.join(set_dir, archive), os.path.join(folder, archive))
        ahead = os.stat(os.path.join(set_dir, archive)).st_mtime + 86400
        os.utime(os.path.join(folder, archive), (ahead, ahead))


NOTES = 3  # the backup complete, with notes


@needs_rclone
@pytest.mark.parametrize("where", ["here", "off-site"])
def test_a_night_dated_after_tonight_is_left_alone_and_named_never_the_newest(checks, bbs, work, where):
    """A folder whose set is dated tomorrow (the clock ran ahead, or a sysop copied one in) is neither
    the newest nor taken for the oldest: it stays, whole, and a note names it; the nights beside it
    go by the set each holds, and last night's is never the one removed."""
    remote_dir = os.path.join(work, "remote")
    env = dict(bbs.env, KEEPSAFE_KEEP="2") if where == "here" else \
        dict(bbs.env, KEEPSAFE_OFFSITE=":local:" + remote_dir)
    grow_a_log(bbs, "night 1")
    code, _ = night(bbs, env)
    checks.equal("night 1 exit code", code, 0)
    today = day_of(os.path.join(bbs.backup, "MAIN.KSA"))
    tomorrow = day_of(os.path.join(bbs.backup, "MAIN.KSA"), 1)
    store = bbs.backup if where == "here" else remote_dir
    shown = ("C:\\BACKUP\\" if where == "here" else ":local:" + remote_dir + "/") + tomorrow
    ahead = os.path.join(store, tomorrow)
    set_dated_ahead(bbs.backup, ahead)
    ahead_digests = [e2e.digest(os.path.join(ahead, a)) for a in e2e.ARCHIVES]
    nights = []
    for n in (2, 3):
        nights.append(e2e.digest(os.path.join(bbs.backup, "LOGS.KSA")))
        grow_a_log(bbs, "night %d" % n)
        code, transcript = night(bbs, env)
        line = summary(transcript)
        checks.equal("night %d exit code (a note)" % n, code, NOTES)
        checks.true("night %d summary: %s" % (n, line), "backup complete" in line and
                    (where == "here" or "off-site copy checked: " in line))
        note = "left alone: %s holds a set dated %s, after tonight's of %s" % (shown, tomorrow, today)
        checks.true("night %d names the folder dated ahead (%s):\n%s" % (n, note, transcript[-1500:]),
                    note in transcript)
    checks.equal("tonight's six here", e2e.regular_files(bbs.backup), sorted(e2e.ARCHIVES))
    checks.equal("the folder dated ahead is whole and untouched",
                 [e2e.digest(os.path.join(ahead, a)) for a in e2e.ARCHIVES], ahead_digests)
    if where == "here":
        # Night 2 kept night 1's set as TODAY, night 3 kept night 2's as TODAY.002 and let TODAY go.
        checks.equal("the nights here", folders(bbs.backup), [today + ".002", tomorrow])
        checks.equal("the kept night is last night's", e2e.digest(os.path.join(bbs.backup, today + ".002",
                                                                                "LOGS.KSA")), nights[1])
        same_set(checks, "last night", os.path.join(bbs.backup, today + ".002"),
                 os.path.join(bbs.backup, today + ".002"))
    else:
        # One night kept off site: tonight's, beside the one dated ahead; the nights before it gone.
        checks.equal("the nights off site", folders(remote_dir), [today + ".003", tomorrow])
        same_set(checks, "tonight off site", bbs.backup, os.path.join(remote_dir, today + ".003"))
    checks.verify()


@needs_rclone
def test_a_run_killed_during_the_copy_leaves_no_night_and_the_next_removes_what_it_left(checks, bbs, work):
    """kill -9 while rclone copies (a stand-in that copies four archives truncated, then kills KeepSafe
    and itself): what it left is in a folder no night has; the next run removes it, says so, and
    copies tonight's whole."""
    remote_dir = os.path.join(work, "remote")
    mark = os.path.join(work, "killed-once")
    env = dict(bbs.env, KEEPSAFE_OFFSITE=":local:" + remote_dir)
    env["PATH"] = stand_in_rclone(work, (
        'if [ "$1" = copy ] && [ ! -e "%s" ]; then\n'
        '  : > "%s"; d="${3#:local:}"; mkdir -p "$d"\n'
        '  for f in MAIN.KSA MSGS.KSA DATA.KSA LOGS.KSA; do head -c 300 "$2/$f" > "$d/$f"; done\n'
        '  kill -9 $PPID; kill -9 $$\n'
        'fi\n'
        'exec %s "$@"\n') % (mark, mark, RCLONE)) + ":" + env["PATH"]
    code, _ = night(bbs, env)
    checks.equal("the killed run's end", code, -9)
    left = os.listdir(remote_dir)
    checks.true("one folder left, named as no night is: %r" % left,
                len(left) == 1 and left[0].startswith("KEEPSAFE.TMP-"))
    checks.equal("in it, four truncated archives", sorted(os.listdir(os.path.join(remote_dir, left[0])))
                 if len(left) == 1 else [], sorted(e2e.ARCHIVES[:4]))
    code, transcript = night(bbs, env)
    line = summary(transcript)
    checks.equal("next night's exit code (a note)", code, NOTES)
    checks.true("next night's summary: %s" % line, "backup complete" in line and "off-site copy checked: " in line)
    if len(left) == 1:
        note = "removed: :local:%s/%s, an off-site copy a run broken off left unfinished" % (remote_dir, left[0])
        checks.true("the note names it (%s):\n%s" % (note, transcript[-1500:]), note in transcript)
    today = day_of(os.path.join(bbs.backup, "MAIN.KSA"))
    checks.equal("off site, tonight's night alone", os.listdir(remote_dir), [today])
    same_set(checks, "tonight off site", bbs.backup, os.path.join(remote_dir, today))
    checks.verify()


@pytest.mark.parametrize("remote", [":local:", ":local:/", "sftp:", "offsite:"])
def test_a_remote_without_a_path_is_refused_at_start(checks, bbs, remote):
    """Its top is no place for the nights (for :local:, the directory KeepSafe runs in, the BBS main
    directory): refused before anything is written, exit 2, a line naming why."""
    before = e2e.snapshot(bbs.root)
    code, transcript = night(bbs, dict(bbs.env, KEEPSAFE_OFFSITE=remote))
    checks.equal("exit code", code, 2)
    checks.true("the line names the setting and why:\n%s" % transcript[-800:],
                "KEEPSAFE_OFFSITE=" + remote in transcript and "a remote without a path" in transcript)
    checks.equal("nothing written", e2e.changes(before, e2e.snapshot(bbs.root)), [])
    checks.verify()


@needs_rclone
def test_the_copies_off_site_keep_the_sets_own_mode(checks, bbs, work):
    """rclone runs with umask 077: on a remote that keeps modes (:local:) the archives are 0600, as
    the set here, never readable by all, whatever umask KeepSafe was started with."""
    remote_dir = os.path.join(work, "remote")
    before = os.umask(0o022)
    try:
        code, transcript = night(bbs, dict(bbs.env, KEEPSAFE_OFFSITE=":local:" + remote_dir))
    finally:
        os.umask(before)
    checks.equal("exit code", code, 0)
    for folder in folders(remote_dir):
        for archive in e2e.ARCHIVES:
            path = os.path.join(remote_dir, folder, archive)
            checks.equal("%s mode" % archive, stat.S_IMODE(os.stat(path).st_mode), 0o600)
            checks.equal("%s mode here" % archive, stat.S_IMODE(os.stat(os.path.join(bbs.backup, archive)).st_mode),
                         0o600)
    checks.verify()


FLIP_EVERY_ENCRYPTED_FILE = (
    'for f in $(find "%s" -type f); do\n'
    '  b=$(dd if="$f" bs=1 skip=100 count=1 2>/dev/null)\n'
    '  if [ "$b" = X ]; then c=Y; else c=X; fi\n'
    '  printf $c | dd of="$f" bs=1 seek=100 conv=notrunc 2>/dev/null\n'
    'done\n')


@needs_rclone
def test_a_crypt_remote_that_cannot_be_decrypted_is_unreadable_in_rclone_s_words(checks, bbs, work):
    """A crypt remote with a damaged block: the backup's check and -CHECK of the remote say the
    archive is unreadable off site, in rclone's words, never that it is not there."""
    crypt = os.path.join(work, "crypt")
    os.mkdir(crypt)
    obscured = subprocess.run([RCLONE, "obscure", "pw"], capture_output=True, text=True, check=True).stdout.strip()
    env = dict(bbs.env, KEEPSAFE_OFFSITE="safe:nightly", RCLONE_CONFIG_SAFE_TYPE="crypt",
               RCLONE_CONFIG_SAFE_REMOTE=crypt, RCLONE_CONFIG_SAFE_PASSWORD=obscured)
    code, transcript = night(bbs, env)
    checks.equal("a sound night exit code", code, 0)
    today = day_of(os.path.join(bbs.backup, "MAIN.KSA"))
    subprocess.run(["sh", "-c", FLIP_EVERY_ENCRYPTED_FILE % crypt], check=True)

    out = e2e.run_piped(bbs, ["-CHECK", "safe:nightly/%s/" % today], env=env)
    text = out.stdout.decode("cp437", "replace")
    checks.equal("-CHECK of the damaged set exit code", out.returncode, 1)
    checks.true("-CHECK: Bad, unreadable off site in rclone's words:\n%s" % text[-1500:],
                "MAIN.KSA: Bad: unreadable off site (rclone: " in text)
    checks.true("-CHECK: never 'not in the off-site set'", "it is not in the off-site set" not in text)

    # Tonight's copy is damaged between the copy and its check.
    env["PATH"] = stand_in_rclone(work, (
        '%s "$@"; code=$?\n'
        'if [ "$1" = copy ] && [ $code -eq 0 ]; then\n' + FLIP_EVERY_ENCRYPTED_FILE % crypt + 'fi\n'
        'exit $code\n') % RCLONE) + ":" + env["PATH"]
    grow_a_log(bbs, "night 2")
    code, transcript = night(bbs, env)
    line = summary(transcript)
    checks.equal("the damaged copy's exit code", code, OFFSITE_FAILED)
    checks.true("the summary line: %s" % line, "backup complete" in line and "off-site copy FAILED" in line
                and "unreadable off site (rclone: " in line and "the unchecked copy removed" in line)
    checks.equal("tonight's six here", e2e.regular_files(bbs.backup), sorted(e2e.ARCHIVES))
    checks.verify()
