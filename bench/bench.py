#!/usr/bin/env python3
"""KeepSafe's benchmark figures. Every figure is a ratio against its reference measured in the same run:
the two sides take turns (A, B, A, B, ...) for KEEPSAFE_BENCH_REPEAT rounds (default 5), and each line
gives the minimum, median and maximum of each side and of the ratio, with the target and whether the
median meets it.

  bench/bench.py startup   CPU seconds of a whole -? run in a terminal (a pty), its wall seconds and
                           the bytes written to the terminal
  bench/bench.py m1        -M1 on a directory of KEEPSAFE_BENCH_FILES small files (default 100000) and
                           on a tenth of that, CPU seconds against one `zip -q -@ ARCH < names` per
                           directory by hand; the cost per 1000 files at both sizes; peak memory
  bench/bench.py m2        -M2 on KEEPSAFE_BENCH_ARJ_FILES small files (default a tenth of
                           KEEPSAFE_BENCH_FILES) against `arj a -y ARCH '*' -x'.*'` per directory by hand
  bench/bench.py mover     the archive mover on a KEEPSAFE_BENCH_MOVER_MB archive (default 1024) within one
                           file system, just written and already flushed, against cp + sync; across file
                           systems to a tmpfs (as root only) against cp + sync + rm of the source
  bench/bench.py verify    -M1 on a generated tree of about KEEPSAFE_BENCH_MB (default 300) against zip +
                           cp + sync by hand and against zip + unzip -tqq + cp + sync; peak memory
  bench/bench.py restore   -RESTORE of a -M1 backup of that tree against six `unzip -o` by hand
  bench/bench.py all       all of them (the default)

KeepSafe runs under libfaketime at a hundred times the clock's rate, preloaded so that the measured child
is the program itself: its fixed pauses pass sleeping, so they cost next to no CPU and a tenth of a second
of wall time per run.

A quick look: KEEPSAFE_BENCH_REPEAT=2 KEEPSAFE_BENCH_FILES=2000 KEEPSAFE_BENCH_MB=50 bench/bench.py
(KEEPSAFE_BENCH_MOVER_MB follows KEEPSAFE_BENCH_MB when only that is given.) Work files go under
KEEPSAFE_BENCH_DIR when it is set, the system's temporary directory otherwise.
"""
import glob
import os
import pty
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build-bench")
KEEPSAFE = os.path.join(BUILD, "keepsafe")
MOVER = os.path.join(BUILD, "keepsafe_mover_bench")

FAKETIME_RATE = 100
# The fixed pauses of a -M1 or -M2 run, in seconds of the real clock; under faketime a hundredth.
BACKUP_PAUSES = 10.0
ARCHIVE_NAMES = ["MAIN.KSA", "MSGS.KSA", "DATA.KSA", "LOGS.KSA", "MISC.KSA", "MENU.KSA"]


def env_int(name, default):
    value = os.environ.get(name)
    return int(value) if value else default


REPEAT = max(1, env_int("KEEPSAFE_BENCH_REPEAT", 5))


def build():
    subprocess.run(["cmake", "-S", ROOT, "-B", BUILD, "-DCMAKE_BUILD_TYPE=Release", "-DKEEPSAFE_TESTS=OFF"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", BUILD, "-j", str(os.cpu_count() or 2), "--target", "keepsafe",
                    "keepsafe_mover_bench"], check=True, stdout=subprocess.DEVNULL)


def work_directory():
    return tempfile.mkdtemp(prefix="keepsafe-bench-", dir=os.environ.get("KEEPSAFE_BENCH_DIR"))


def faketime(env):
    """argv prefix and environment that run a program under faketime, the library preloaded where it
    is installed so that the child is the program itself."""
    for library in sorted(glob.glob("/usr/lib/*/faketime/libfaketime.so.1")):
        # Only KeepSafe's own clock runs fast: the archivers it starts inherit the library but
        # pass through it, as they do by hand.
        return [], dict(env, LD_PRELOAD=library, FAKETIME="+0 x%d" % FAKETIME_RATE,
                        FAKETIME_ONLY_CMDS="keepsafe", NO_FAKE_STAT="1")
    if shutil.which("faketime"):
        return ["faketime", "-f", "+0 x%d" % FAKETIME_RATE], env
    sys.exit("bench: faketime is not installed (apt-get install faketime)")


def keepsafe_run(args, cwd, env, stdin=None, stdout=None):
    prefix, env = faketime(env)
    return run(prefix + [KEEPSAFE] + args, cwd, env, stdin=stdin, stdout=stdout, memory=True)


def peak_memory_kb(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


class Result:
    def __init__(self, wall, cpu, code, peak_kb):
        self.wall, self.cpu, self.code, self.peak_kb = wall, cpu, code, peak_kb


def run(argv, cwd, env=None, stdin=None, stdout=None, memory=False):
    """Runs argv; wall seconds, CPU seconds (user + system of it and the children it waited for), its
    exit code and, when asked, its peak resident memory sampled from /proc. stdin is a path or None."""
    stdin_file = open(stdin, "rb") if stdin else subprocess.DEVNULL
    stdout_file = open(stdout, "wb") if stdout else subprocess.DEVNULL
    try:
        start = time.monotonic()
        proc = subprocess.Popen(argv, cwd=cwd, env=env, stdin=stdin_file, stdout=stdout_file,
                                stderr=subprocess.DEVNULL)
        peak = 0
        while True:
            pid, status, usage = os.wait4(proc.pid, os.WNOHANG if memory else 0)
            if pid:
                break
            peak = max(peak, peak_memory_kb(proc.pid))
            time.sleep(0.005)
        wall = time.monotonic() - start
        proc.returncode = os.waitstatus_to_exitcode(status)
    finally:
        if stdin:
            stdin_file.close()
        if stdout:
            stdout_file.close()
    return Result(wall, usage.ru_utime + usage.ru_stime, proc.returncode, peak)


def checked(result, what):
    if result.code != 0:
        print("  warning: %s ended with exit code %d" % (what, result.code))
    return result


def spread(values):
    return "min %8.3f  median %8.3f  max %8.3f" % (min(values), statistics.median(values), max(values))


def target_text(value, limit, at_most=True):
    if limit is None:
        return ""
    met = value <= limit if at_most else value >= limit
    return "  (target at most %s: %s)" % (limit, "met" if met else "NOT met")


def interleaved(sides, rounds=REPEAT):
    """sides: (label, function) pairs; each function does its own untimed set-up and returns the
    measured figure. Runs them in turn, rounds times; returns {label: [figures]}."""
    figures = {label: [] for label, _ in sides}
    for _ in range(rounds):
        for label, measure in sides:
            figures[label].append(measure())
    return figures


def report(figure, unit, figures, first, references, targets=None):
    """Prints each side and the ratio of the first side against each reference, per round."""
    width = max([len(label) + len(unit) + 2 for label in figures] +
                [len("ratio against " + reference) for reference in references])
    for label, values in figures.items():
        print("%s: %-*s %s" % (figure, width, "%s, %s" % (label, unit), spread(values)))
    ratios = {}
    for reference in references:
        ratio = [a / b if b > 0 else float("nan") for a, b in zip(figures[first], figures[reference])]
        ratios[reference] = ratio
        limit = (targets or {}).get(reference)
        print("%s: %-*s %s%s" % (figure, width, "ratio against " + reference, spread(ratio),
                                 target_text(statistics.median(ratio), limit)))
    return ratios


# ---------------------------------------------------------------------------------------------------
# Trees


def sample_tree(root):
    subprocess.run([os.path.join(ROOT, "tools", "make-sample-bbs.sh"), root], check=True,
                   stdout=subprocess.DEVNULL)
    return os.path.join(root, "RG")


def bbs_directories(main):
    """The six directories in the order of the archives (MAIN, MSGS, DATA, LOGS, MISC, MENU)."""
    return [main] + [os.path.join(main, d) for d in ("MSGS", "DATA", "LOGS", "MISC", "MENUS")]


def regular_files(directory):
    return sorted(n for n in os.listdir(directory) if os.path.isfile(os.path.join(directory, n)))


def add_small_files(directory, count):
    """count small files of about 1.5 KB, half text and half noise, as a message base has."""
    text = (b"Renegade message base record, sysop and callers. " * 20)[:768]
    noise = os.urandom(768 * 64)
    for i in range(count):
        with open(os.path.join(directory, "M%06d.MSG" % i), "wb") as f:
            f.write(text)
            offset = (i * 768) % len(noise)
            f.write(noise[offset:offset + 768] or noise[:768])


def make_big_tree(work, megabytes):
    """Six BBS directories: many small message and data files, a few large ones."""
    main = sample_tree(work)
    dirs = bbs_directories(main)
    small = max(1, megabytes * 2 // 5)  # MB in small files, the rest in large ones
    per_file = 16 * 1024
    count = small * 1024 * 1024 // per_file
    text = (b"Renegade message base record, sysop and callers, " * 400)[:per_file // 2]
    for i in range(count):
        d = dirs[1 + i % 5]
        with open(os.path.join(d, "F%05d.DAT" % i), "wb") as f:
            f.write(text)
            f.write(os.urandom(per_file // 2))
    large = megabytes - small
    for i, d in enumerate(dirs[:4]):
        with open(os.path.join(d, "BIG%d.DAT" % i), "wb") as f:
            for _ in range(max(1, large // 4)):
                f.write(os.urandom(512 * 1024))
                f.write(text * 64)
    return main, dirs


def tree_size(dirs):
    files = [os.path.join(d, n) for d in dirs for n in regular_files(d)]
    return sum(os.path.getsize(p) for p in files), len(files)


def clear_archives(dirs, dest):
    """Leaves no archive of an earlier run in the BBS directories or the destination."""
    for d in list(dirs) + [dest]:
        for name in os.listdir(d):
            if name.upper().endswith((".KSA", ".KS$")):
                os.remove(os.path.join(d, name))


# ---------------------------------------------------------------------------------------------------
# Figures


def bench_startup():
    work = work_directory()
    try:
        main = sample_tree(work)
        env = dict(os.environ, KEEPSAFE_DRIVES="C=" + work, TERM="xterm")
        cpu, walls, written = [], [], 0
        for _ in range(REPEAT):
            wall, used, written = run_in_pty([KEEPSAFE, "-?"], main, env)
            cpu.append(used)
            walls.append(wall)
        print("startup: -? run, CPU s    %s%s" % (spread(cpu), target_text(statistics.median(cpu), 0.2)))
        print("startup: -? run, wall s   %s  (its seven seconds of pauses included)" % spread(walls))
        # The help page alone: the same run less one that ends at the BBS-missing box drawn right
        # after the SYSTEMINFO page.
        os.rename(os.path.join(main, "RENEGADE.DAT"), os.path.join(main, "RENEGADE.BAK"))
        _, _, written_box = run_in_pty([KEEPSAFE, "-?"], main, env)
        print("startup: %d bytes to the terminal; %d for the start-up screens and a box, %d more for the "
              "help page in place of the box" % (written, written_box, written - written_box))
    finally:
        shutil.rmtree(work, ignore_errors=True)


def run_in_pty(argv, cwd, env):
    """Runs argv on a pseudo-terminal; returns (wall seconds, CPU seconds, bytes written)."""
    start = time.monotonic()
    pid, master = pty.fork()
    if pid == 0:
        os.chdir(cwd)
        os.execve(argv[0], argv, env)
    written = 0
    while True:
        try:
            data = os.read(master, 65536)
        except OSError:
            break
        if not data:
            break
        written += len(data)
    _, status, usage = os.wait4(pid, 0)
    wall = time.monotonic() - start
    os.close(master)
    return wall, usage.ru_utime + usage.ru_stime, written


class ManyFiles:
    """A sample tree whose message directory holds count small files, with -M<method> and the
    archiver by hand, one call per directory, as the two sides."""

    def __init__(self, count):
        self.work = work_directory()
        self.main = sample_tree(self.work)
        self.dirs = bbs_directories(self.main)
        self.dest = os.path.join(self.work, "BACKUP")
        add_small_files(self.dirs[1], count)
        self.env = dict(os.environ, KEEPSAFE_DRIVES="C=" + self.work)
        self.names = os.path.join(self.work, "names")
        self.peak_kb = 0
        subprocess.run(["sync"])

    def keepsafe(self, method):
        def measure():
            clear_archives(self.dirs, self.dest)
            subprocess.run(["sync"])
            result = checked(keepsafe_run([method, "C:\\BACKUP\\"], self.main, self.env), "keepsafe " + method)
            self.peak_kb = max(self.peak_kb, result.peak_kb)
            return result.cpu
        return measure

    def zip_by_hand(self):
        clear_archives(self.dirs, self.dest)
        subprocess.run(["sync"])
        cpu = 0.0
        for d, name in zip(self.dirs, ARCHIVE_NAMES):
            with open(self.names, "w") as f:
                f.write("".join(n + "\n" for n in regular_files(d)))
            cpu += checked(run(["zip", "-q", "-@", name], d, stdin=self.names), "zip").cpu
        return cpu

    def arj_by_hand(self):
        clear_archives(self.dirs, self.dest)
        subprocess.run(["sync"])
        cpu = 0.0
        for d, name in zip(self.dirs, ARCHIVE_NAMES):
            cpu += checked(run(["arj", "a", "-y", name, "*", "-x.*"], d), "arj").cpu
        return cpu

    def cleanup(self):
        shutil.rmtree(self.work, ignore_errors=True)


def bench_m1():
    many = env_int("KEEPSAFE_BENCH_FILES", 100000)
    few = env_int("KEEPSAFE_BENCH_FEW_FILES", max(1, many // 10))
    medians = {}
    for count in (many, few):
        figure = "m1-%d" % count
        tree = ManyFiles(count)
        try:
            print("%s: -M1 on %d small files in one directory, CPU seconds (pauses under faketime)"
                  % (figure, count))
            figures = interleaved([("keepsafe -M1", tree.keepsafe("-M1")), ("zip -@ by hand", tree.zip_by_hand)])
            report(figure, "CPU s", figures, "keepsafe -M1", ["zip -@ by hand"],
                   {"zip -@ by hand": 1.15} if count == many else None)
            print("%s: keepsafe peak memory %.1f MB%s" % (figure, tree.peak_kb / 1024.0,
                                                         target_text(tree.peak_kb / 1024.0, 10)))
            medians[count] = {side: statistics.median(v) for side, v in figures.items()}
        finally:
            tree.cleanup()
    # The same on the sample tree alone, for the cost per file without the fixed cost of a run.
    tree = ManyFiles(0)
    try:
        base = interleaved([("keepsafe -M1", tree.keepsafe("-M1")), ("zip -@ by hand", tree.zip_by_hand)])
        base = {side: statistics.median(v) for side, v in base.items()}
    finally:
        tree.cleanup()
    for side in ("keepsafe -M1", "zip -@ by hand"):
        for what, fixed in (("CPU s per 1000 files", 0.0),
                            ("CPU s per 1000 files less a run on the sample tree alone (%.3f s)" % base[side],
                             base[side])):
            per_many = (medians[many][side] - fixed) / many * 1000
            per_few = (medians[few][side] - fixed) / few * 1000
            ratio = per_many / per_few if per_few > 0 else float("nan")
            print("m1-linear: %s, %s: %.4f at %d, %.4f at %d; ratio %.3f%s"
                  % (side, what, per_many, many, per_few, few, ratio,
                     target_text(ratio, 1.2) if side == "keepsafe -M1" else ""))


def bench_m2():
    count = env_int("KEEPSAFE_BENCH_ARJ_FILES", max(1, env_int("KEEPSAFE_BENCH_FILES", 100000) // 10))
    figure = "m2-%d" % count
    tree = ManyFiles(count)
    try:
        print("%s: -M2 on %d small files in one directory, CPU seconds (pauses under faketime)" % (figure, count))
        figures = interleaved([("keepsafe -M2", tree.keepsafe("-M2")), ("arj a '*' by hand", tree.arj_by_hand)])
        report(figure, "CPU s", figures, "keepsafe -M2", ["arj a '*' by hand"], {"arj a '*' by hand": 1.2})
    finally:
        tree.cleanup()


class MoverCase:
    """One 1 GB archive moved from src to dst, against cp of the same file (and rm of the source)."""

    def __init__(self, master, src, dst, flushed, remove_source):
        self.master, self.src, self.dst = master, src, dst
        self.flushed, self.remove_source = flushed, remove_source
        self.identical = True

    def prepare(self):
        for d in (self.src, self.dst):
            for name in os.listdir(d):
                os.remove(os.path.join(d, name))
        subprocess.run(["sync"])
        subprocess.run(["cp", self.master, os.path.join(self.src, "MAIN.KSA")], check=True)
        if self.flushed:
            subprocess.run(["sync"])

    def mover(self):
        self.prepare()
        result = checked(run([MOVER, self.src, self.dst, "MAIN.KSA"], self.src), "the mover")
        moved = os.path.join(self.dst, "MAIN.KSA")
        if os.path.exists(os.path.join(self.src, "MAIN.KSA")) or not os.path.exists(moved) or \
                os.path.getsize(moved) != os.path.getsize(self.master):
            self.identical = False
        return result.wall

    def cp_sync(self):
        self.prepare()
        source = os.path.join(self.src, "MAIN.KSA")
        target = os.path.join(self.dst, "CP.KSA")
        start = time.monotonic()
        subprocess.run(["cp", source, target], check=True)
        subprocess.run(["sync", target], check=True)
        if self.remove_source:
            subprocess.run(["rm", source], check=True)
        return time.monotonic() - start


def bench_mover():
    default_mb = env_int("KEEPSAFE_BENCH_MB", 1024) if os.environ.get("KEEPSAFE_BENCH_MB") else 1024
    megabytes = env_int("KEEPSAFE_BENCH_MOVER_MB", default_mb)
    work = work_directory()
    mount = None
    try:
        master = os.path.join(work, "MASTER")
        with open(master, "wb") as f:
            block = os.urandom(1024 * 1024)
            for i in range(megabytes):
                f.write(block[i % 1024:] + block[:i % 1024])
        src = os.path.join(work, "src")
        dst = os.path.join(work, "dst")
        os.makedirs(src)
        os.makedirs(dst)
        subprocess.run(["sync"])
        cases = [("mover-same-fs-just-written", False, "cp + sync", 0.9, dst, False),
                 ("mover-same-fs-flushed", True, "cp + sync", 0.05, dst, False)]
        if os.geteuid() == 0:
            mount = os.path.join(work, "tmpfs")
            os.makedirs(mount)
            done = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%dm" % (megabytes * 2 + 64), "tmpfs", mount],
                                  capture_output=True, text=True)
            if done.returncode == 0:
                cases.append(("mover-to-tmpfs", True, "cp + sync + rm", 1.05, mount, True))
            else:
                print("mover-to-tmpfs: skipped, no tmpfs could be mounted: %s" % done.stderr.strip())
                mount = None
        else:
            print("mover-to-tmpfs: skipped, it mounts a tmpfs and so runs as root only")
        for figure, flushed, reference, limit, target, remove in cases:
            case = MoverCase(master, src, target, flushed, remove)
            print("%s: a %d MB archive, wall seconds" % (figure, megabytes))
            figures = interleaved([("mover", case.mover), (reference, case.cp_sync)])
            report(figure, "wall s", figures, "mover", [reference], {reference: limit})
            if not case.identical:
                print("%s: warning: the mover left a source or an archive of another size" % figure)
            for name in os.listdir(target):
                os.remove(os.path.join(target, name))
    finally:
        if mount:
            subprocess.run(["umount", mount])
        shutil.rmtree(work, ignore_errors=True)


class BigTree:
    def __init__(self):
        self.megabytes = env_int("KEEPSAFE_BENCH_MB", 300)
        self.work = work_directory()
        self.main, self.dirs = make_big_tree(self.work, self.megabytes)
        self.dest = os.path.join(self.work, "BACKUP")
        self.hand_dest = os.path.join(self.work, "BYHAND")
        os.makedirs(self.hand_dest)
        self.names = os.path.join(self.work, "names")
        self.env = dict(os.environ, KEEPSAFE_DRIVES="C=" + self.work)
        self.peak_kb = 0
        size, count = tree_size(self.dirs)
        self.description = "a tree of %.0f MB in %d files" % (size / 1e6, count)
        subprocess.run(["sync"])

    def keepsafe_backup(self):
        clear_archives(self.dirs + [self.hand_dest], self.dest)
        subprocess.run(["sync"])
        result = checked(keepsafe_run(["-M1", "C:\\BACKUP\\"], self.main, self.env), "keepsafe -M1")
        self.peak_kb = max(self.peak_kb, result.peak_kb)
        return result.wall - BACKUP_PAUSES / FAKETIME_RATE

    def by_hand(self, test):
        """The six zip -@ calls, each archive tested with unzip -tqq when asked, copied to the
        destination and flushed there (the mover flushes too)."""
        def measure():
            clear_archives(self.dirs + [self.hand_dest], self.dest)
            subprocess.run(["sync"])
            start = time.monotonic()
            for d, name in zip(self.dirs, ARCHIVE_NAMES):
                with open(self.names, "w") as f:
                    f.write("".join(n + "\n" for n in regular_files(d)))
                checked(run(["zip", "-q", "-@", name], d, stdin=self.names), "zip")
                if test:
                    checked(run(["unzip", "-tqq", name], d), "unzip -tqq")
                target = os.path.join(self.hand_dest, name)
                checked(run(["cp", os.path.join(d, name), target], d), "cp")
                checked(run(["sync", target], d), "sync")
                os.remove(os.path.join(d, name))
            return time.monotonic() - start
        return measure

    def remove_files(self):
        """What a restore brings back: every file but KEEPSAFE.CFG and RENEGADE.DAT."""
        for d in self.dirs:
            for name in regular_files(d):
                if name not in ("KEEPSAFE.CFG", "RENEGADE.DAT"):
                    os.remove(os.path.join(d, name))
        subprocess.run(["sync"])

    def cleanup(self):
        shutil.rmtree(self.work, ignore_errors=True)


def bench_verify():
    tree = BigTree()
    try:
        print("verify: -M1 on %s, wall seconds less the fixed pauses" % tree.description)
        figures = interleaved([("keepsafe -M1", tree.keepsafe_backup),
                               ("zip + cp + sync", tree.by_hand(False)),
                               ("zip + unzip -tqq + cp + sync", tree.by_hand(True))])
        report("verify", "wall s", figures, "keepsafe -M1", ["zip + cp + sync", "zip + unzip -tqq + cp + sync"],
               {"zip + unzip -tqq + cp + sync": 1.10})
        print("verify: keepsafe peak memory %.1f MB%s" % (tree.peak_kb / 1024.0,
                                                         target_text(tree.peak_kb / 1024.0, 10)))
    finally:
        tree.cleanup()


def bench_restore():
    tree = BigTree()
    try:
        checked(keepsafe_run(["-M1", "C:\\BACKUP\\"], tree.main, tree.env), "keepsafe -M1")
        keys = os.path.join(tree.work, "keys")
        with open(keys, "wb") as f:
            # The menu item, the directory of the archives, and "All" for unzip's question about
            # the files that are still there.
            f.write(b"1C:\\BACKUP\\\nA\n")
        transcript = os.path.join(tree.work, "transcript")
        walls = {"keepsafe -RESTORE": [], "six unzip -o by hand": []}
        failed = []

        def keepsafe():
            tree.remove_files()
            result = checked(keepsafe_run(["-RESTORE"], tree.main, tree.env, stdin=keys, stdout=transcript),
                             "keepsafe -RESTORE")
            with open(transcript, "rb") as f:
                if b"The Restore Operation was a Success!" not in f.read():
                    failed.append(1)
            walls["keepsafe -RESTORE"].append(result.wall)
            return result.cpu

        def by_hand():
            tree.remove_files()
            start = time.monotonic()
            cpu = 0.0
            for d, name in zip(tree.dirs, ARCHIVE_NAMES):
                cpu += checked(run(["unzip", "-o", os.path.join(tree.dest, name), "-d", d], d), "unzip -o").cpu
            walls["six unzip -o by hand"].append(time.monotonic() - start)
            return cpu

        print("restore: -RESTORE of a -M1 backup of %s, CPU seconds" % tree.description)
        figures = interleaved([("keepsafe -RESTORE", keepsafe), ("six unzip -o by hand", by_hand)])
        report("restore", "CPU s", figures, "keepsafe -RESTORE", ["six unzip -o by hand"],
               {"six unzip -o by hand": 1.05})
        print("restore: wall seconds, for the record (keepsafe's include its pauses at x%d):" % FAKETIME_RATE)
        report("restore", "wall s", walls, "keepsafe -RESTORE", ["six unzip -o by hand"])
        if failed:
            print("restore: warning: %d of the restores did not end in the success box" % len(failed))
    finally:
        tree.cleanup()


FIGURES = [("startup", bench_startup), ("m1", bench_m1), ("m2", bench_m2), ("mover", bench_mover),
           ("verify", bench_verify), ("restore", bench_restore)]


def main():
    what = sys.argv[1:] or ["all"]
    known = [name for name, _ in FIGURES]
    what = ["verify" if w == "backup" else w for w in what]
    unknown = [w for w in what if w != "all" and w not in known]
    if unknown:
        sys.exit("usage: bench/bench.py [all | %s ...]" % " | ".join(known))
    build()
    print("bench: %d rounds per figure (KEEPSAFE_BENCH_REPEAT)" % REPEAT)
    for name, function in FIGURES:
        if "all" in what or name in what:
            function()
            sys.stdout.flush()


if __name__ == "__main__":
    main()
