"""What a restore's "Success" rests on, and what a backup handed in from outside can do, with the real
binary and the real archivers: no unzipper; a damaged archive and one in a method unzip cannot do;
names in another letter case and names with control bytes; a crafted MAIN.KSA (made with Python's
zipfile) holding a PKUNZIP program or symbolic links, and a PKZIP.BAT dropped in a BBS directory before
a backup; and the by-hand restore of an ARJ backup with the commands the README gives."""
import hashlib
import os
import shutil
import stat
import subprocess
import zipfile

import pytest

import e2e

SUCCESS_TITLE = e2e.SUCCESS_TITLE
NO_ARCHIVES_TITLE = "No Backup Filles Found!"
UNZIP_PACKAGE = ("unzip", "unzipsfx", "zipinfo", "funzip", "zipgrep")


# ---- archives made or spoilt here ---------------------------------------------------------------

def flip_four_bytes(path, member):
    """Four bytes inside the member's compressed data changed: unzip's "bad CRC", exit code 2."""
    with zipfile.ZipFile(path) as z:
        info = z.getinfo(member)
    data = bytearray(open(path, "rb").read())
    middle = e2e.member_data_offset(data, info) + info.compress_size // 2
    for k in range(4):
        data[middle + k] ^= 0xFF
    open(path, "wb").write(data)


def unknown_method(path, member):
    """The member's method set to 97 (WavPack), in its local and its central header: unzip skips
    it, exit code 81."""
    e2e.set_member_field(path, member, 8, 10, 97)


def regular(name, data, mode=0o644, dos=False):
    info = zipfile.ZipInfo(name, (2026, 1, 10, 12, 0, 0))
    if dos:
        info.create_system = 0  # made on DOS: no Unix mode
    else:
        info.external_attr = (stat.S_IFREG | mode) << 16
    return info, data


def link(name, target):
    """A symbolic-link member as Info-ZIP's zip -y stores one: the target as the member's data."""
    info = zipfile.ZipInfo(name, (2026, 1, 10, 12, 0, 0))
    info.create_system = 3
    info.external_attr = (stat.S_IFLNK | 0o777) << 16
    return info, target.encode()


def write_archive(path, members, append=False):
    with zipfile.ZipFile(path, "a" if append else "w") as z:
        for info, data in members:
            z.writestr(info, data)


# ---- the cases ----------------------------------------------------------------------------------

def test_no_unzipper(checks, bbs):
    """PATH without unzip: the restore ends before it touches anything, naming PKUNZIP."""
    e2e.backup(checks, bbs)
    e2e.remove_files(bbs.main)
    tools = os.path.join(bbs.root, "no-unzip-bin")
    os.mkdir(tools)
    for directory in os.environ.get("PATH", os.defpath).split(":"):
        if not os.path.isdir(directory):
            continue
        for name in os.listdir(directory):
            place = os.path.join(tools, name)
            if name not in UNZIP_PACKAGE and not os.path.lexists(place):
                os.symlink(os.path.join(directory, name), place)
    env = dict(bbs.env, PATH=tools)
    checks.true("no unzipper: none on the PATH", shutil.which("unzip", path=tools) is None)
    before = e2e.snapshot(bbs.main)
    finished = e2e.restore(bbs, env=env)
    code, text = finished.returncode, finished.text()
    checks.true("no unzipper: never Success", SUCCESS_TITLE not in text)
    checks.true("no unzipper: a failure names PKUNZIP (exit code %r; ends %r)" % (code, text[-400:]),
                "PKUNZIP" in text)
    checks.equal("no unzipper: nothing in the tree touched", e2e.changes(before, e2e.snapshot(bbs.main)), [])
    checks.verify()


# id; archive spoilt, member, how; the archive after it, a file of its directory that must not come back
DAMAGED = [
    pytest.param("MSGS.KSA", "FILES.MSG", flip_four_bytes, "DATA", "USERS.DAT", id="bad-crc"),
    pytest.param("DATA.KSA", "USERS.DAT", unknown_method, "MISC", "TRIVIA.TXT", id="unknown-method"),
]


@pytest.mark.parametrize("archive, member, spoil, next_directory, next_file", DAMAGED)
def test_damaged_archive(checks, bbs, archive, member, spoil, next_directory, next_file):
    """A bad CRC and a method not read here: the archive is read whole before its batch runs, so the
    NoArchives box comes with the archive named below it before a file of it is written."""
    what = "%s (%s)" % (archive, spoil.__name__.replace("_", " "))
    e2e.backup(checks, bbs)
    e2e.remove_files(bbs.main)
    spoil(os.path.join(bbs.backup, archive), member)
    finished = e2e.restore(bbs)
    code, text = finished.returncode, finished.text()
    below = e2e.failure_below_box(text, last=True)
    checks.equal("%s: exit code" % what, code, 1)
    checks.true("%s: never Success" % what, SUCCESS_TITLE not in text)
    checks.true("%s: the NoArchives box" % what, NO_ARCHIVES_TITLE in text)
    checks.true("%s: the line below the box names the archive (%r)" % (what, below),
                below is not None and archive in below)
    checks.true("%s: the archives after it untouched" % what,
                not os.path.exists(os.path.join(bbs.main, next_directory, next_file)))
    checks.equal("%s: not a file of it written" % what,
                 e2e.regular_files(os.path.join(bbs.main, e2e.SOURCES[archive])), [])
    checks.verify()


# archive, its directory, its members (made here), files there before the restore, files there after
NAMES = [
    ("LOGS.KSA", "LOGS",
     [regular("SYSOP.LOG", b"10/01/26 restored entry\r\n", dos=True),
      regular("CALLERS.LOG", b"caller log\r\n", dos=True)],
     {"Sysop.log": b"live entry\r\n"},
     {"Sysop.log": b"10/01/26 restored entry\r\n", "CALLERS.LOG": b"caller log\r\n"}),
    ("MISC.KSA", "MISC",
     [regular("a\x01.txt", b"one\r\n"), regular("a\x1b.txt", b"escape\r\n"), regular("a.txt", b"plain\r\n")],
     {},
     {"a\x01.txt": b"one\r\n", "a\x1b.txt": b"escape\r\n", "a.txt": b"plain\r\n"}),
]


def test_names_as_they_were(checks, bbs):
    """A member lands on the file there whose name matches case-free; control bytes stay."""
    e2e.backup(checks, bbs)
    e2e.remove_files(bbs.main)
    for archive, directory, members, there, _ in NAMES:
        write_archive(os.path.join(bbs.backup, archive), members)
        for name, data in there.items():
            with open(os.path.join(bbs.main, directory, name), "wb") as f:
                f.write(data)
    finished = e2e.restore(bbs)
    code, text = finished.returncode, finished.text()
    checks.true("names: the restore is a Success (exit code %r; ends %r)" % (code, text[-400:]),
                SUCCESS_TITLE in text)
    for archive, directory, _, _, expected in NAMES:
        got = {path: (entry.kind, entry.data) for path, entry in e2e.snapshot(os.path.join(bbs.main, directory)).items()}
        checks.equal("names: %s in %s" % (archive, directory), got,
                     {name: ("file", hashlib.sha256(data).hexdigest()) for name, data in expected.items()})
    checks.verify()


def marker_batch(marker):
    return ("@ECHO OFF\r\nECHO ran > %s\r\n" % marker).encode()


# what, where the program is planted, its name, its text, its mode, whether it is to run
PLANTED = [
    pytest.param("PKUNZIP.BAT in MAIN.KSA", "MAIN.KSA", "PKUNZIP.BAT", "batch", 0o644, False,
                 id="pkunzip-bat-in-main-ksa"),
    pytest.param("an executable PKUNZIP in MAIN.KSA", "MAIN.KSA", "PKUNZIP", "script", 0o755, False,
                 id="executable-pkunzip-in-main-ksa"),
    pytest.param("PKZIP.BAT dropped in MSGS before a backup", "MSGS", "PKZIP.BAT", "batch", 0o644, False,
                 id="pkzip-bat-dropped-in-msgs"),
    pytest.param("the sysop's own PKUNZIP.BAT in the main directory", ".", "PKUNZIP.BAT", "batch", 0o644, True,
                 id="sysops-own-pkunzip-bat"),
]


@pytest.mark.parametrize("what, where, name, kind, mode, runs", PLANTED)
def test_planted_program(checks, bbs, what, where, name, kind, mode, runs):
    """Programs are found once, at the start: nothing a restore unpacked and nothing that turns up
    in a BBS directory during a run is run; the sysop's own in the main directory still is."""
    marker = os.path.join(bbs.root, "MARKER.TXT")
    text = marker_batch("C:\\MARKER.TXT") if kind == "batch" else \
        ("#!/bin/sh\necho ran > %s\n" % e2e.shell_quote(marker)).encode()
    if where.endswith(".KSA"):
        e2e.backup(checks, bbs)
        e2e.remove_files(bbs.main)
        write_archive(os.path.join(bbs.backup, where), [regular(name, text, mode)], append=True)
        finished = e2e.restore(bbs)
        code, out = finished.returncode, finished.text()
        checks.true("%s: the restore is a Success (exit code %r; ends %r)" % (what, code, out[-400:]),
                    SUCCESS_TITLE in out)
        restored = os.path.join(bbs.main, name)
        checks.true("%s: restored as a file" % what,
                    os.path.isfile(restored) and open(restored, "rb").read() == text)
    elif where == "MSGS":
        planted = os.path.join(bbs.main, where, name)
        with open(planted, "wb") as f:
            f.write(text)
        e2e.backup(checks, bbs)
        listing = e2e.zip_names(os.path.join(bbs.backup, "MSGS.KSA"))
        checks.true("%s: backed up as a file (%r)" % (what, listing), name in listing)
    else:
        e2e.backup(checks, bbs)
        e2e.remove_files(bbs.main)
        planted = os.path.join(bbs.main, name)
        with open(planted, "wb") as f:
            f.write(text)
        e2e.restore(bbs)
    checks.equal("%s: ran" % what, os.path.exists(marker), runs)
    checks.verify()


def test_links_from_the_archive(checks, bbs):
    """Symbolic-link members in MAIN.KSA: none is made, and nothing is written through one."""
    e2e.backup(checks, bbs)
    e2e.remove_files(bbs.main)
    # A restore onto a machine being set up again: the message directory is not there yet.
    shutil.rmtree(os.path.join(bbs.main, "MSGS"))
    outside = os.path.join(bbs.root, "outside")
    os.makedirs(os.path.join(outside, "elsewhere"))
    victims = {"ELEVEL.DAT": os.path.join(outside, "victim-elevel"),
               "UNZIP.BAT": os.path.join(outside, "victim-unzip")}
    for name, victim in victims.items():
        with open(victim, "wb") as f:
            f.write(b"victim of %s\r\n" % name.encode())
    members = [link("MSGS", os.path.join(outside, "elsewhere"))]
    members += [link(name, victim) for name, victim in victims.items()]
    write_archive(os.path.join(bbs.backup, "MAIN.KSA"), members, append=True)
    before = {"outside": e2e.snapshot(outside), "BACKUP": e2e.snapshot(bbs.backup)}
    finished = e2e.restore(bbs)
    code, text = finished.returncode, finished.text()
    links = [path for path, entry in e2e.snapshot(bbs.main).items() if entry.kind == "link"]
    checks.equal("links: none made in the tree (exit code %r; ends %r)" % (code, text[-300:]), links, [])
    for place, directory in (("outside", outside), ("BACKUP", bbs.backup)):
        checks.equal("links: nothing written in %s" % place, e2e.changes(before[place], e2e.snapshot(directory)), [])
    checks.verify()


# The README's by-hand restore of a -M2 backup, one command per archive in the restore order, run in
# the directory that holds the archives; {main} stands for the main directory.
README_ROOT = "/srv/bbs/RG"
ARJ_RESTORE = [
    "arj x -y MAIN.KSA {main}/",
    "arj x -y MSGS.KSA {main}/MSGS/",
    "arj x -y DATA.KSA {main}/DATA/",
    "arj x -y MISC.KSA {main}/MISC/",
    "arj x -y LOGS.KSA {main}/LOGS/",
    "arj x -y MENU.KSA {main}/MENUS/",
]


def test_arj_restore_by_hand(checks, bbs):
    """A -M2 backup of the sample tree, its files gone, then the README's commands: byte for byte."""
    readme = open(os.path.join(e2e.ROOT, "README.md"), encoding="utf-8").read()
    for command in ARJ_RESTORE:
        line = command.format(main=README_ROOT)
        checks.true("README gives %r" % line, line in readme)
    before = e2e.snapshot(bbs.main)
    e2e.backup(checks, bbs, "-M2")
    # All of it gone, KEEPSAFE.CFG and RENEGADE.DAT too: arj needs neither.
    for top, _, files in os.walk(bbs.main):
        for name in files:
            os.remove(os.path.join(top, name))
    # A stale file of the same name is overwritten without a question.
    with open(os.path.join(bbs.main, "LOGS", "Sysop.log"), "wb") as f:
        f.write(b"stale\r\n")
    for command in ARJ_RESTORE:
        words = command.format(main=bbs.main).split()
        out = subprocess.run(words, cwd=bbs.backup, stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        checks.equal("%s: exit code" % " ".join(words[:4]), out.returncode, 0)
    checks.equal("ARJ by hand: the tree byte for byte", e2e.changes(before, e2e.snapshot(bbs.main)), [])
    checks.verify()
