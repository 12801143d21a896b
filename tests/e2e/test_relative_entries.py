"""KEEPSAFE.CFG with relative entries, as the README allows them: C:\\RG, MSGS, ..\\DATA, ..\\MISC,
..\\LOGS, ..\\MENUS. The backup changes into each directory before it resolves the next, so MSGS is
C:\\RG\\MSGS and ..\\DATA is C:\\RG\\DATA. Every run must resolve the six entries as the backup walks
them: the backup packs the six BBS directories, -CHECK compares each archive with the directory it
was made of, and a restore puts each archive back where it came from, nothing beside the BBS. Each
case compares the whole tree before and after its run."""
import os
import shutil
import tempfile

import pytest

import e2e
from e2e import ARCHIVES, SOURCES, regular_files

RELATIVE_ENTRIES = b"C:\\RG\r\nMSGS\r\n..\\DATA\r\n..\\MISC\r\n..\\LOGS\r\n..\\MENUS\r\n"
# The six archives at the destination, the only entries a backup into an empty BACKUP adds.
ARCHIVES_MADE = sorted("BACKUP/" + name for name in ARCHIVES)
# What -CHECK says of a set whose DATA.KSA differs from DATA in USERS.IDX alone, as it says it of a
# KEEPSAFE.CFG of six full paths.
CHECK_LINES = ["MAIN.KSA: OK, the same as the directory",
               "MSGS.KSA: OK, the same as the directory",
               "DATA.KSA: OK; a restore would change 1 (USERS.IDX)",
               "LOGS.KSA: OK, the same as the directory",
               "MISC.KSA: OK, the same as the directory",
               "MENU.KSA: OK, the same as the directory"]
CHECK_SUMMARY = "KeepSafe: -CHECK C:\\BACKUP\\: all six archives sound"


def directory_of(bbs, archive):
    return os.path.join(bbs.main, SOURCES[archive])


def append(path, data):
    with open(path, "ab") as f:
        f.write(data)


def backup_holds_the_directories(checks, bbs, before):
    """-M1: complete, the six archives the only change to the tree, each holding exactly the files
    of the BBS directory it is named for, byte for byte."""
    e2e.backup(checks, bbs)
    checks.equal("-M1: the entries the backup added or changed", e2e.changes(before, e2e.snapshot(bbs.root)),
                 ARCHIVES_MADE)
    for name in ARCHIVES:
        directory = directory_of(bbs, name)
        into = tempfile.mkdtemp(prefix="keepsafe-extract-")
        try:
            checks.equal("-M1: %s tests sound" % name, e2e.extract(os.path.join(bbs.backup, name), "-M1", into), 0)
            checks.equal("-M1: %s holds the files of %s" % (name, os.path.relpath(directory, bbs.root)),
                         regular_files(into), regular_files(directory))
            checks.equal("-M1: %s: members that differ from their file" % name,
                         [n for n in regular_files(into) if os.path.isfile(os.path.join(directory, n))
                          and e2e.digest(os.path.join(into, n)) != e2e.digest(os.path.join(directory, n))], [])
        finally:
            shutil.rmtree(into, ignore_errors=True)


def check_names_the_difference(checks, bbs, before):
    """-CHECK after USERS.IDX of RG/DATA changed: DATA.KSA would change it, the five others are the
    same as their directories, exit code 0, nothing written."""
    e2e.backup(checks, bbs)
    append(os.path.join(bbs.main, "DATA", "USERS.IDX"), b"a caller more\r\n")
    before = e2e.snapshot(bbs.root)
    out = e2e.run_piped(bbs, ["-CHECK", "C:\\BACKUP\\"])
    lines = out.out.split("\n")
    checks.equal("-CHECK: exit code (%r)" % out, out.returncode, 0)
    for line in CHECK_LINES:
        checks.true("-CHECK: says %r (%r)" % (line, [n for n in lines if n.startswith(line[:9])]), line in lines)
    checks.equal("-CHECK: the summary line, the last", lines[-2:], [CHECK_SUMMARY, ""])
    checks.equal("-CHECK: the entries it added or changed", e2e.changes(before, e2e.snapshot(bbs.root)), [])


def restore_puts_them_back(checks, bbs, before):
    """-RESTORE after files of RG/MSGS, RG/DATA, RG/MISC, RG/LOGS and RG/MENUS were changed or
    deleted: the success box, exit code 0, the tree as it was at the backup (ELEVEL.DAT aside, the
    restore's last word), nothing made beside RG."""
    e2e.backup(checks, bbs)
    at_backup = e2e.snapshot(bbs.root)
    append(os.path.join(bbs.main, "MSGS", "GENERAL.MSG"), b"a message more\r\n")
    append(os.path.join(bbs.main, "DATA", "USERS.IDX"), b"a caller more\r\n")
    os.remove(os.path.join(bbs.main, "DATA", "USERS.DAT"))
    os.remove(os.path.join(bbs.main, "MISC", "TRIVIA.TXT"))
    append(os.path.join(bbs.main, "LOGS", "CALLERS.LOG"), b"a call more\r\n")
    os.remove(os.path.join(bbs.main, "MENUS", "MAIN.MNU"))
    out = e2e.restore(bbs)
    checks.equal("-RESTORE: exit code (%r)" % out, out.returncode, 0)
    checks.equal("-RESTORE: the box", out.box(), e2e.SUCCESS_TITLE)
    checks.equal("-RESTORE: the entries that differ from the tree at the backup",
                 e2e.changes(at_backup, e2e.snapshot(bbs.root), allowed=("RG/ELEVEL.DAT",)), [])
    checks.equal("-RESTORE: what stands beside RG", sorted(os.listdir(bbs.root)), ["BACKUP", "RG"])


@pytest.mark.parametrize("case", [
    pytest.param(backup_holds_the_directories, id="m1"),
    pytest.param(check_names_the_difference, id="check"),
    pytest.param(restore_puts_them_back, id="restore"),
])
def test_relative_entries_resolved_as_the_backup_walks_them(checks, bbs, case):
    with open(os.path.join(bbs.main, "KEEPSAFE.CFG"), "wb") as f:
        f.write(RELATIVE_ENTRIES)
    checks.equal("the sample tree's root", sorted(os.listdir(bbs.root)), ["BACKUP", "RG"])
    checks.equal("an empty destination", os.listdir(bbs.backup), [])
    case(checks, bbs, e2e.snapshot(bbs.root))
    checks.verify()
