"""-CHECK of a set that would cost without end or that is not whole: an archive whose central
entries point a hundred times at one member of 1 GB of zeros (refused as unzip refuses it, in a time
that grows with the archive's length, not with what it claims), and the first volume of a
multi-volume ARJ (refused, never called sound). The rest of the set is sound; the exit code is 1 and
the summary line says which archive is Bad."""
import os
import shutil
import subprocess
import sys
import time

import pytest

import e2e

sys.path.insert(0, os.path.join(e2e.ROOT, "bench"))
import zip_bomb  # noqa: E402  (the bench's own, so that both refuse the very same bytes)


def first_volume(path, source_dir):
    """The first volume of a multi-volume ARJ of source_dir's files, under path's name."""
    work = path + ".vol"
    os.makedirs(work)
    big = os.path.join(source_dir, "BIG.DAT")
    with open(big, "wb") as f:
        f.write(os.urandom(300 * 1024))
    subprocess.run(["arj", "a", "-y", "-v100K", os.path.join(work, "MSGS.ARJ"), "*"], cwd=source_dir,
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.remove(big)
    shutil.copyfile(os.path.join(work, "MSGS.ARJ"), path)
    shutil.rmtree(work)


@pytest.mark.parametrize("kind", ["bomb", "arj-first-volume"])
def test_check_refuses_what_never_restores_whole(checks, bbs, kind):
    method = "-M1" if kind == "bomb" else "-M2"
    e2e.backup(checks, bbs, method=method)
    archive = os.path.join(bbs.backup, "MSGS.KSA")
    os.remove(archive)
    if kind == "bomb":
        zip_bomb.write_bomb(archive)
        unzip = subprocess.run(["unzip", "-tqq", archive], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        checks.true("unzip -t refuses the bomb too (exit %d)" % unzip.returncode, unzip.returncode != 0)
    else:
        first_volume(archive, os.path.join(bbs.main, "MSGS"))
    began = time.monotonic()
    out = e2e.run_piped(bbs, ["-CHECK", "C:\\BACKUP\\"], timeout=60)
    seconds = time.monotonic() - began
    checks.equal("%s: -CHECK exit code (%r)" % (kind, out), out.returncode, 1)
    last = out.out.rstrip("\n").split("\n")[-1]
    checks.equal("%s: the summary line" % kind, last, "KeepSafe: -CHECK C:\\BACKUP\\: 1 archive Bad")
    checks.true("%s: MSGS.KSA named Bad (%r)" % (kind, out), "MSGS.KSA: Bad" in out.out)
    if kind == "bomb":
        checks.true("the bomb refused as overlapping or as claiming past its length (%r)" % out.out[-2000:],
                    "overlap" in out.out or "claim more than" in out.out)
        # The start-up pauses pass at ten times the clock's rate; the check itself is quick.
        checks.true("the bomb checked in a time its length bounds (%.1f s)" % seconds, seconds < 20)
    else:
        checks.true("the volume refused as one of several (%r)" % out.out[-2000:], "volume" in out.out)
    checks.verify()
