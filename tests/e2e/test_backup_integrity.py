"""A backup that says it is complete restores: each case is a real run of the binary with the real
archivers on a sample tree set up to provoke one fault, and ends either in a correct backup (six
archives at the destination, sound, holding exactly the directory's files, which extract byte for
byte) or in the error box with the line below it naming what failed. In no case is an earlier
archive at the destination lost, or a file outside the destination written."""
import os
import shutil
import signal
import subprocess
import tempfile
import time

import pytest

import e2e
from e2e import ARCHIVES, COMPLETE_TEXT, ERROR_BOX_TEXT, SOURCES, failure_below_box, regular_files

IS_ROOT = os.geteuid() == 0
NOBODY = 65534
BIG_SIZE = (4 << 30) + 4096  # just over what an ARJ member's 32-bit size holds


# ---- the tree before and after ----------------------------------------------------------------

def is_archive_name(name):
    return name.upper().endswith(".KSA") or name.upper().endswith(".KS$")


def earlier_backup(bbs, sources, destination):
    """Last night's archives at the destination, made with zip from the directories as they are."""
    for name in ARCHIVES:
        source = sources[name]
        path = os.path.join(destination, name)
        files = [n for n in regular_files(source) if not is_archive_name(n)]
        subprocess.run(["zip", "-q", "-j", path, "--"] + [os.path.join(source, n) for n in files], check=True)


# ---- running ----------------------------------------------------------------------------------

def start(case, ctx, args, env):
    """KeepSafe started (an e2e.Run), as the user nobody where the case asks."""
    prefix = ["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups"] if case.get("as_nobody") else []
    return e2e.Run(ctx["cwd"], args, env, prefix)


def check_backup(what, ctx, method):
    """Six sound archives at the destination, each holding exactly its directory's files, byte for
    byte, and none left at its source."""
    checks = ctx["checks"]
    for name in ARCHIVES:
        path = os.path.join(ctx["destination"], name)
        if not (os.path.isfile(path) and not os.path.islink(path)):
            checks.true("%s: %s is a file at the destination" % (what, name), False)
            continue
        source = ctx["sources"][name]
        expected = [n for n in ctx["files"][name] if n.upper() != name]
        if method == "-M2":
            expected = [n for n in expected if not n.startswith(".")]
        into = tempfile.mkdtemp(prefix="keepsafe-extract-")
        try:
            code = e2e.extract(path, method, into)
            checks.equal("%s: %s tests sound" % (what, name), code, 0)
            got = regular_files(into)
            checks.equal("%s: %s holds the directory's files" % (what, name), got, sorted(expected))
            for n in sorted(set(got) & set(expected)):
                checks.true("%s: %s: %s extracts byte for byte" % (what, name, n),
                            e2e.digest(os.path.join(into, n)) == ctx["before"][os.path.relpath(os.path.join(source, n), ctx["bbs"].root)].data)
        finally:
            shutil.rmtree(into, ignore_errors=True)
        checks.true("%s: no %s left at its source" % (what, name),
                    not any(n.upper() == name for n in os.listdir(source)))


def check_nothing_else_written(what, ctx, outcome):
    """No file outside the destination is new or changed, after a failure as after a backup: nothing
    is left in the BBS directories. A refused run changes nothing at all."""
    checks = ctx["checks"]
    root = ctx["bbs"].root
    after = e2e.snapshot(root, ctx.get("skip", ()))
    destination = os.path.realpath(ctx["destination"]) + os.sep
    written = []
    for path in e2e.changes(ctx["before"], after):
        if path not in after:
            continue
        inside = os.path.realpath(os.path.join(root, path)).startswith(destination)
        if outcome == "refused" or not inside:
            written.append(path)
    checks.equal("%s: files written %s" % (what, "(a refused run writes nothing)" if outcome == "refused"
                                             else "outside the destination"), written, [])
    if outcome == "refused":
        lost = sorted(p for p in ctx["before"] if p not in after)
        checks.equal("%s: files gone" % what, lost, [])


def run_case(checks, bbs, case):
    what = case["name"]
    ctx = {"name": what, "checks": checks, "bbs": bbs, "cwd": bbs.main, "destination": bbs.backup,
           "sources": {n: os.path.join(bbs.main, d) for n, d in SOURCES.items()}, "cleanup": []}
    try:
        env = dict(bbs.env, TZ="UTC")
        if case.get("setup"):
            case["setup"](bbs, ctx, env)
        if case.get("earlier", True):
            earlier_backup(bbs, ctx["sources"], ctx["destination"])
        ctx["files"] = {n: regular_files(d) for n, d in ctx["sources"].items()}
        ctx["before"] = e2e.snapshot(bbs.root, ctx.get("skip", ()))
        earlier = {n: e2e.digest(os.path.join(ctx["destination"], n)) for n in ARCHIVES
                   if os.path.isfile(os.path.join(ctx["destination"], n))}
        run = start(case, ctx, case["args"], env)
        if case.get("during"):
            case["during"](run.process, ctx)
        finished = run.finish(case.get("timeout", 120))
        if finished.hung:
            checks.true("%s: KeepSafe ends" % what, False)
        text = finished.out
        ctx["stderr"] = finished.err
        outcome = case["expect"]
        checks.equal("%s: exit code" % what, finished.returncode, case.get("exit", 0 if outcome == "backup" else 1))
        if outcome == "backup":
            checks.true("%s: the completion page, no error box (%r)" % (what, failure_below_box(text)),
                        COMPLETE_TEXT in text and "Error!" not in text)
            check_backup(what, ctx, case["args"][0])
        else:
            line = failure_below_box(text)
            checks.true("%s: the error box" % what, ERROR_BOX_TEXT in text and "Error!" in text)
            checks.true("%s: no completion page" % what, COMPLETE_TEXT not in text)
            names = case.get("names", [])
            checks.true("%s: the line below the box names %s (%r)" % (what, names, line),
                        bool(line and line.strip()) and all(n in line for n in names))
            checks.equal("%s: no temporary left at the destination" % what, e2e.temporaries(ctx["destination"]), [])
        # A failure at any directory, like a refusal, leaves last night's whole set as it was.
        keep = ARCHIVES if outcome != "backup" else []
        for name in keep:
            if name in earlier:
                path = os.path.join(ctx["destination"], name)
                checks.true("%s: the earlier %s intact byte for byte" % (what, name),
                            os.path.isfile(path) and e2e.digest(path) == earlier[name])
        check_nothing_else_written(what, ctx, outcome)
        if case.get("after"):
            case["after"](ctx, env, text)
    finally:
        for path in ctx["cleanup"]:
            shutil.rmtree(path, ignore_errors=True)
            if os.path.islink(path) or os.path.isfile(path):
                os.remove(path)


# ---- the cases' own set-ups and checks --------------------------------------------------------

def destination_in_the_tree(relative):
    """The destination is a BBS directory: last night's archives lie there."""
    def setup(bbs, ctx, env):
        if relative is None:  # no destination: each archive stands in its own directory
            for name in ARCHIVES:
                earlier_backup_one(ctx, name, ctx["sources"][name])
            ctx["destination"] = bbs.main
        else:
            ctx["destination"] = os.path.join(bbs.main, relative)
            earlier_backup(bbs, ctx["sources"], ctx["destination"])
    return setup


def earlier_backup_one(ctx, name, directory):
    source = ctx["sources"][name]
    files = [os.path.join(source, n) for n in regular_files(source) if not is_archive_name(n)]
    subprocess.run(["zip", "-q", "-j", os.path.join(directory, name), "--"] + files, check=True)


def root_through(kind):
    def setup(bbs, ctx, env):
        if kind == "symlink":
            link = bbs.root.rstrip("/") + "-link"
            os.symlink(bbs.root, link)
            ctx["cleanup"].append(link)
            env["KEEPSAFE_DRIVES"] = "C=" + link
        else:
            env["KEEPSAFE_DRIVES"] = "C=" + os.path.join(bbs.main, "..")
    return setup


def messages_on_drive_d(bbs, ctx, env):
    d_root = os.path.join(bbs.root, "DDRIVE")
    os.mkdir(d_root)
    os.rename(os.path.join(bbs.main, "MSGS"), os.path.join(d_root, "MSGS"))
    with open(os.path.join(bbs.main, "KEEPSAFE.CFG"), "wb") as f:
        f.write(b"C:\\RG\r\nD:\\MSGS\r\nC:\\RG\\DATA\r\nC:\\RG\\MISC\r\nC:\\RG\\LOGS\r\nC:\\RG\\MENUS\r\n")
    ctx["sources"]["MSGS.KSA"] = os.path.join(d_root, "MSGS")
    env["KEEPSAFE_DRIVES"] = "C=%s,D=%s" % (bbs.root, d_root)


ARJ_NAMES = ["!README.TXT", "NOTES[1].TXT", "NOTES1.TXT", "A B.TXT", "WHAT?.TXT", "STAR*.TXT", "-DASH.TXT"]


def arj_awkward_names(bbs, ctx, env):
    for i, name in enumerate(ARJ_NAMES + [".hidden"]):
        with open(os.path.join(bbs.main, "MISC", name), "wb") as f:
            f.write(("file %d, %s\r\n" % (i, name)).encode())


def dot_file_named_in_a_note(ctx, env, text):
    ctx["checks"].true("%s: the dot-file named in a note below the page" % ctx["name"],
                       "not archived: C:\\RG\\MISC\\.hidden (ARJ takes no name beginning with a dot)" in text)


def arj_time_for(size):
    """Seconds arj takes over a sparse file of size bytes, from a run over a small one."""
    work = tempfile.mkdtemp(prefix="keepsafe-arj-probe-")
    try:
        probe = os.path.join(work, "PROBE.DAT")
        with open(probe, "wb") as f:
            f.truncate(256 << 20)
        began = time.monotonic()
        subprocess.run(["arj", "a", "-y", os.path.join(work, "P.ARJ"), probe], cwd=work, capture_output=True,
                       stdin=subprocess.DEVNULL)
        return (time.monotonic() - began) * size / (256 << 20)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def sparse_file_too_big(bbs, ctx, env):
    free = shutil.disk_usage(bbs.root).free
    if free < (1 << 30):
        pytest.skip("%d bytes free, too few for arj's work over a 4 GiB file" % free)
    estimate = arj_time_for(BIG_SIZE)
    if estimate > 60:
        pytest.skip("arj would take about %.0f s over a 4 GiB file" % estimate)
    with open(os.path.join(bbs.main, "MISC", "BIG.DAT"), "wb") as f:
        f.truncate(BIG_SIZE)


def stale_zip_in_msgs(bbs, ctx, env):
    """A failed run's MSGS.KSA still in MSGS, holding a message file deleted since."""
    msgs = os.path.join(bbs.main, "MSGS")
    gone = os.path.join(msgs, "GONE.MSG")
    with open(gone, "w") as f:
        f.write("deleted since the failed run\r\n")
    subprocess.run(["zip", "-q", "-j", os.path.join(msgs, "MSGS.KSA"), "--"]
                   + [os.path.join(msgs, n) for n in regular_files(msgs)], check=True)
    os.remove(gone)


def stale_arj_in_main(bbs, ctx, env):
    """A failed -M2 run's main.KSA (an ARJ archive) still in the main directory."""
    subprocess.run(["arj", "a", "-y", "main.KSA", "WELCOME.ANS"], cwd=bbs.main, capture_output=True,
                   stdin=subprocess.DEVNULL, check=True)


def big_noise_in_data(bbs, ctx, env):
    ctx["data"] = os.path.join(bbs.main, "DATA")
    with open(os.path.join(bbs.main, "DATA", "NOISE.DAT"), "wb") as f:
        for _ in range(12):
            f.write(os.urandom(16 << 20))


def terminate_zip(process, ctx):
    """SIGTERM to zip while it works on the data directory."""
    data = ctx["data"]
    deadline = time.time() + 60
    while time.time() < deadline and process.poll() is None:
        zip_pid = e2e.descendant_named(process.pid, "zip")
        try:
            # zip reads its names from a list, so it is known by the directory it works in.
            if zip_pid and os.path.realpath("/proc/%d/cwd" % zip_pid) == os.path.realpath(data):
                os.kill(zip_pid, signal.SIGTERM)
                return
        except OSError:
            pass  # that zip has just ended
        time.sleep(0.005)
    ctx["checks"].true("zip killed: zip was caught at work on DATA", False)


def unreadable_user_file(bbs, ctx, env):
    if not IS_ROOT or not shutil.which("setpriv"):
        pytest.skip("not root (or no setpriv): no file can be made that zip cannot read")
    for top, dirs, files in os.walk(bbs.root):
        for name in dirs + files:
            os.chown(os.path.join(top, name), NOBODY, NOBODY)
    os.chown(bbs.root, NOBODY, NOBODY)
    secret = os.path.join(bbs.main, "DATA", "USERS.DAT")
    os.chown(secret, 0, 0)
    os.chmod(secret, 0o600)


def symlinked_temporary(bbs, ctx, env):
    victim_dir = tempfile.mkdtemp(prefix="keepsafe-victim-")
    ctx["cleanup"].append(victim_dir)
    victim = os.path.join(victim_dir, "passwd")
    with open(victim, "wb") as f:
        f.write(b"root:x:0:0:a file the backup must never write\n")
    ctx["victim"] = (victim, e2e.digest(victim))
    os.symlink(victim, os.path.join(bbs.backup, "MAIN.KS$"))
    ctx["skip"] = (os.path.join(bbs.backup, "MAIN.KS$"),)


def victim_untouched(ctx, env, text):
    victim, before = ctx["victim"]
    ctx["checks"].true("%s: the file it points at is untouched" % ctx["name"], e2e.digest(victim) == before)


def archives_owner_only(ctx, env, text):
    for name in ARCHIVES:
        path = os.path.join(ctx["destination"], name)
        if os.path.isfile(path):
            ctx["checks"].equal("%s: %s mode" % (ctx["name"], name), oct(os.stat(path).st_mode & 0o777), oct(0o600))


def tape_on(device):
    def setup(bbs, ctx, env):
        if device == "directory":
            env["TAPE"] = os.path.join(bbs.root, "TAPEDIR")
            os.mkdir(env["TAPE"])
        else:
            env["TAPE"] = device
        ctx["log"] = os.path.join(bbs.main, "LOGS", "Sysop.log")
    return setup


def tar_dropping_users_dat(bbs, ctx, env):
    """A stand-in tar first on PATH that writes the tape with the real tar from the list it is handed,
    USERS.DAT left out of it: every file on the tape still reads back as it was."""
    tape_on(os.path.join(bbs.root, "tape.tar"))(bbs, ctx, env)
    ctx["skip"] = (os.path.join(bbs.root, "tape.tar"), os.path.join(bbs.root, "tape.ta$"))
    bin_dir = tempfile.mkdtemp(prefix="keepsafe-tar-")
    ctx["cleanup"].append(bin_dir)
    e2e.write_stand_in(os.path.join(bin_dir, "tar"), (
        'list=""\n'
        'previous=""\n'
        'for word in "$@"; do [ "$previous" = "-T" ] && list="$word"; previous="$word"; done\n'
        'if [ "$1" = "-c" ] && [ -n "$list" ]; then\n'
        '  tr "\\000" "\\n" < "$list" | grep -v "USERS.DAT$" | tr "\\n" "\\000" > "$list.short"\n'
        '  cat "$list.short" > "$list"; rm -f "$list.short"\n'
        'fi\n'
        'exec /usr/bin/tar "$@"\n'))
    env["PATH"] = bin_dir + os.pathsep + env.get("PATH", "/usr/bin:/bin")


def no_completed_entry(ctx, env, text):
    ctx["checks"].true("%s: no Completed entry in Sysop.log" % ctx["name"],
                b"Completed" not in open(ctx["log"], "rb").read())


def users_dat_named_missing(ctx, env, text):
    no_completed_entry(ctx, env, text)
    lines = text.split("\n")
    bottoms = [i for i, line in enumerate(lines) if line.startswith("  \u255a")]
    below = ""
    for line in lines[bottoms[-1] + 1:] if bottoms else []:
        if not line.strip():
            break
        below += line.rstrip("\r")  # a long line goes on in the next row
    ctx["checks"].true("%s: the lines below the box name the file the tape lacks (%r)" % (ctx["name"], below),
                       "does not hold C:\\RG\\DATA\\USERS.DAT" in below)


def truncating_pkzip(bbs, ctx, env):
    work = tempfile.mkdtemp(prefix="keepsafe-trunc-")
    ctx["cleanup"].append(work)
    whole = os.path.join(work, "whole.zip")
    subprocess.run(["zip", "-q", "-j", whole, os.path.join(bbs.main, "RENEGADE.DAT")], check=True)
    data = open(whole, "rb").read()
    half = os.path.join(work, "half.zip")
    with open(half, "wb") as f:
        f.write(data[:len(data) // 2])
    e2e.write_stand_in(os.path.join(bbs.main, "PKZIP"), 'cat %s > "$1"\n' % e2e.shell_quote(half))


def pkzip_storing_users_dat_short(bbs, ctx, env):
    """A sysop's PKZIP that makes a sound archive of each directory with the real zip, but for DATA's
    USERS.DAT, which did not change, stores a copy cut to its first 100 bytes under its own name:
    every CRC in the archive holds, only its size tells."""
    e2e.write_stand_in(os.path.join(bbs.main, "PKZIP"), e2e.ZIP_THE_DIRECTORY + (
        'if [ -f USERS.DAT ]; then\n'
        '  short=$(mktemp -d) && head -c 100 USERS.DAT > "$short/USERS.DAT" && zip -q -D -j "$1" "$short/USERS.DAT"\n'
        '  status=$?; rm -rf "$short"; exit $status\n'
        'fi\n'))


def odd_second_times(bbs, ctx, env):
    """Every file's time on an odd second, a date in summer so New York is four hours off."""
    stamp = 1719835201  # 2024-07-01 12:00:01 UTC
    for top, _, files in os.walk(bbs.main):
        for i, name in enumerate(sorted(files)):
            os.utime(os.path.join(top, name), (stamp + 2 * i, stamp + 2 * i))


def restore_keeps_times(ctx, env, text):
    checks, bbs = ctx["checks"], ctx["bbs"]
    times = {path: entry.mtime for path, entry in e2e.snapshot(bbs.main).items() if entry.kind == "file"}
    e2e.remove_files(bbs.main)
    restore_env = dict(env, TZ="America/New_York")
    out = e2e.run_piped(bbs, ["-RESTORE"], env=restore_env, input=b"1C:\\BACKUP\\\nA\n")
    checks.true("times: the restore's success box",
                "The Restore Operation was a Success!" in out.stdout.decode("utf-8", "replace"))
    after = e2e.snapshot(bbs.main)
    shifted = []
    for path, mtime in sorted(times.items()):
        got = after[path].mtime if path in after else None
        if got != mtime:
            shifted.append("%s %s -> %s" % (path, mtime, got))
    checks.equal("times: files whose time the restore under another zone did not bring back", shifted, [])


CASES = [
    # Destinations that are the directories the archives are made in: refused before anything runs.
    {"id": "destination-main-directory", "name": "destination C:\\RG\\",
     "args": ["-M1", "C:\\RG\\"], "setup": destination_in_the_tree(""),
     "earlier": False, "expect": "refused", "names": ["C:\\RG"]},
    {"id": "destination-messages-directory", "name": "destination C:\\RG\\MSGS\\",
     "args": ["-M1", "C:\\RG\\MSGS\\"],
     "setup": destination_in_the_tree("MSGS"), "earlier": False, "expect": "refused", "names": ["C:\\RG\\MSGS"]},
    {"id": "no-destination", "name": "no destination",
     "args": ["-M1"], "setup": destination_in_the_tree(None), "earlier": False,
     "expect": "refused", "names": ["C:\\RG"]},
    # Drive roots written another way than the start directory's physical path.
    {"id": "drive-root-through-a-symlink", "name": "drive root through a symlink",
     "args": ["-M1", "C:\\BACKUP\\"], "setup": root_through("symlink"),
     "expect": "backup"},
    {"id": "drive-root-with-dotdot", "name": "drive root with ..",
     "args": ["-M1", "C:\\BACKUP\\"], "setup": root_through("dotdot"),
     "expect": "backup"},
    {"id": "messages-on-drive-d", "name": "messages on drive D:",
     "args": ["-M1", "C:\\BACKUP\\"], "setup": messages_on_drive_d,
     "expect": "backup"},
    # ARJ and names it reads as lists or patterns; a member size it cannot hold.
    {"id": "arj-awkward-names", "name": "ARJ awkward names",
     "args": ["-M2", "C:\\BACKUP\\"], "setup": arj_awkward_names,
     "expect": "backup", "exit": 3, "after": dot_file_named_in_a_note},
    {"id": "arj-4gib-file", "name": "ARJ 4 GiB file",
     "args": ["-M2", "C:\\BACKUP\\"], "setup": sparse_file_too_big,
     "expect": "failure", "names": ["BIG.DAT"], "timeout": 240},
    # Stale archives in a source directory.
    {"id": "stale-msgs-ksa-in-msgs", "name": "stale MSGS.KSA in MSGS",
     "args": ["-M1", "C:\\BACKUP\\"], "setup": stale_zip_in_msgs,
     "expect": "backup"},
    {"id": "stale-arj-main-ksa-before-m1", "name": "stale ARJ main.KSA before -M1",
     "args": ["-M1", "C:\\BACKUP\\"], "setup": stale_arj_in_main,
     "expect": "backup"},
    # Archivers that fail.
    {"id": "zip-killed", "name": "zip killed",
     "args": ["-M1", "C:\\BACKUP\\"], "setup": big_noise_in_data, "during": terminate_zip,
     "expect": "failure", "names": ["C:\\RG\\DATA"]},
    {"id": "file-zip-cannot-read", "name": "file zip cannot read",
     "args": ["-M1", "C:\\BACKUP\\"], "setup": unreadable_user_file,
     "as_nobody": True, "expect": "failure", "names": ["USERS.DAT"]},
    {"id": "stand-in-pkzip-writes-a-truncated-zip", "name": "stand-in PKZIP writes a truncated ZIP",
     "args": ["-M1", "C:\\BACKUP\\"],
     "setup": truncating_pkzip, "expect": "failure", "names": ["MAIN.KSA"]},
    # Only a file that changed while it was archived may be in the archive with another size (a
    # note then, see test_unattended_night.py): one that did not is a failure, its CRC sound or not.
    {"id": "stand-in-pkzip-stores-an-unchanged-file-short", "name": "stand-in PKZIP stores USERS.DAT short",
     "args": ["-M1", "C:\\BACKUP\\"],
     "setup": pkzip_storing_users_dat_short, "expect": "failure", "names": ["DATA.KSA", "USERS.DAT"]},
    # The mover's temporary and the archives' mode.
    {"id": "symlinked-temporary", "name": "symlinked MAIN.KS$",
     "args": ["-M1", "C:\\BACKUP\\"], "setup": symlinked_temporary,
     "expect": "backup", "after": victim_untouched},
    {"id": "owner-only-m1", "name": "owner-only -M1",
     "args": ["-M1", "C:\\BACKUP\\"], "expect": "backup", "after": archives_owner_only},
    {"id": "owner-only-m2", "name": "owner-only -M2",
     "args": ["-M2", "C:\\BACKUP\\"], "expect": "backup", "after": archives_owner_only},
    # Tapes that fail.
    {"id": "tape-on-dev-full", "name": "tape on /dev/full",
     "args": ["-M3"], "setup": tape_on("/dev/full"), "earlier": False,
     "expect": "failure", "names": ["/dev/full"], "after": no_completed_entry},
    {"id": "tape-on-a-directory", "name": "tape on a directory",
     "args": ["-M3"], "setup": tape_on("directory"), "earlier": False,
     "expect": "failure", "names": ["TAPEDIR"], "after": no_completed_entry},
    # A device that takes everything and gives nothing back: tar ends with 0, the read-back does not.
    {"id": "tape-on-dev-null", "name": "tape on /dev/null",
     "args": ["-M3"], "setup": tape_on("/dev/null"), "earlier": False,
     "expect": "failure", "names": ["/dev/null"], "after": no_completed_entry},
    # A device that gives back nothing but zero blocks: an empty tape, which holds none of the files.
    {"id": "tape-on-dev-zero", "name": "tape on /dev/zero",
     "args": ["-M3"], "setup": tape_on("/dev/zero"), "earlier": False,
     "expect": "failure", "names": ["/dev/zero"], "after": no_completed_entry},
    # A tar that leaves a file out: what is on the tape compares, but the tape is not the tree.
    {"id": "stand-in-tar-drops-users-dat", "name": "stand-in tar drops USERS.DAT",
     "args": ["-M3"], "setup": tar_dropping_users_dat, "earlier": False,
     "expect": "failure", "names": ["tape.tar", "the tape read back"], "after": users_dat_named_missing},
    # Times to the second, whatever the zone.
    {"id": "times-kept-across-zones", "name": "times kept across zones",
     "args": ["-M1", "C:\\BACKUP\\"], "setup": odd_second_times,
     "earlier": False, "expect": "backup", "after": restore_keeps_times},
]


@pytest.mark.parametrize("case", [pytest.param(case, id=case["id"]) for case in CASES])
def test_backup(checks, bbs, case):
    run_case(checks, bbs, case)
    checks.verify()
