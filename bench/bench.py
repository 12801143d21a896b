#!/usr/bin/env python3
"""KeepSafe's benchmark figures, each beside the commands a sysop would type by hand for the same result.

Every timed figure is a ratio against its reference measured in the same run: the two sides take turns
(A, B, A, B, ...) for KEEPSAFE_BENCH_REPEAT rounds (default 5), and each line gives the minimum, median
and maximum of each side and of the ratio, with the target and whether the median meets it.

  bench/bench.py startup   CPU seconds of a whole -? run in a terminal (a pty), its wall seconds and
                           the bytes written to the terminal
  bench/bench.py m1        -M1 at each size (KEEPSAFE_BENCH_SIZES, 300k files too), CPU and wall seconds,
                           against, per directory, zip -q -D -j -nw ARCH -@ < names; unzip -tqq ARCH;
                           mv ARCH DEST/; sync DEST/ARCH (target at most 1.05x CPU at 100k files); the bare
                           zip calls of those runs for the record; CPU per 1000 files at 100k against 10k
                           (target at most 1.2x), and at the largest size against 10k for the record;
                           packed ahead (m1-ahead) at 100k and 300k files and on a tree of 3 x 300 MB in
                           three directories: wall against the six zip + unzip -tqq chains run side by
                           side by hand, then mv; sync each (target at most 1.10x), and against KeepSafe
                           itself with KEEPSAFE_JOBS=1 (target at most 0.65x); CPU for the record
  bench/bench.py m2        -M2 at 10k files against, per directory, arj a -y ARCH '*' -x'.*'; arj t -y ARCH;
                           mv; sync (target at most 1.10x CPU); the bare arj a calls for the record
  bench/bench.py mover     the archive mover (keepsafe_mover_bench) on a KEEPSAFE_BENCH_MOVER_MB archive
                           (default 1024): within one file system, just written and already flushed, against
                           mv + sync FILE; across file systems to a tmpfs (as root only) against cp + sync
                           FILE + rm of the source (target at most 1.05x)
  bench/bench.py restore   -RESTORE of the -M1 backup at 100k files, scripted from stdin ("1", the path,
                           "A"), against six unzip -o -qq ARCH -d TARGET (target at most 1.10x wall; CPU
                           for the record: each archive is read whole before unzip reads it again); for
                           the record, what keeping every live file costs where a restore replaces them
                           all: cp -al of the whole tree into a scratch folder on its file system and
                           rm -rf of it, by hand (the bench restores onto an emptied tree, which leaves the
                           restore itself next to nothing to keep)
  bench/bench.py journal   strace of one -M1 at 100k files: the calls on the destination's journal
                           (KEEPSAFE.JNL: its opens, writes, fsyncs, renames and removal) and the flushes of
                           the destination folder, their count and time against the run's wall (for the
                           record; needs Debian's strace)
  bench/bench.py memory    peak memory of KeepSafe's own process, its children left out, for -M1 at every
                           size, and for the -RESTORE and the -CHECK of the largest size's set (target at
                           most 16 MB at 300k files, the archivers and the archive reads side by side)
  bench/bench.py syscalls  strace of one -M1 at 100k files: KeepSafe's own stat-family calls by full path,
                           from the current directory, relative to an open directory and on an open file, and
                           how often each BBS directory is opened and read through (for the record; needs
                           Debian's strace: apt-get install strace)
  bench/bench.py identity  the look again at every listed file after its archiver (keepsafe_identity_bench) at
                           100k files against the whole -M1 (target at most 2 % of its CPU)
  bench/bench.py live      the comparison of each archive with the files it was made of: every file of the
                           100k tree read again and its CRC-32 taken (keepsafe_live_read_bench), against the
                           whole -M1 (its share of -M1's CPU, for the record)
  bench/bench.py offsite   the off-site copy alone (keepsafe_offsite_bench) of the -M1 set at 100k files to a
                           :local: remote, against rclone copy + rclone check of the six by hand (target at
                           most 1.2x wall); skipped without rclone
  bench/bench.py check     -CHECK of the -M1 set at 100k files against unzip -tqq of each of the six
                           (target at most 0.60x CPU)
  bench/bench.py bomb      -CHECK of a set whose MSGS.KSA is the 1.05 MB bomb: 100 central entries pointing at
                           one member of 1 GB of zeros (target: refused, in at most 2 s wall); against
                           unzip -tqq of the bomb, which refuses it too ("overlapped components", exit 12)
  bench/bench.py two-cores -M1 at 100k files on two of the machine's cores (the bench's own affinity, which
                           KeepSafe and its archivers inherit), against KEEPSAFE_JOBS=1 on the same two
                           (target: neither wall nor CPU worse, at most 1.00x)
  bench/bench.py all       all of them (the default)

"At 100k" and "at 10k" mean those sizes when KEEPSAFE_BENCH_SIZES holds them, otherwise the largest and
the smallest size given. KEEPSAFE_BENCH_SIZES (default 10000,100000,300000) are the numbers of files of
the generated BBS trees: six directories as a BBS has them (60 % in the message directory, then data,
miscellaneous, main, logs, menus), 8.3 names, a few hundred bytes to a few KB each with some larger. Each
tree is made once per run of the bench, under the work directory, and used by every sub-command.

CPU seconds are user + system time of the process and of every child it waited for, from wait4: KeepSafe
with its zip, arj and unzip, and the sum over the commands by hand. Wall seconds of a by-hand side are
the sum of its commands' own. KeepSafe runs under libfaketime at a hundred times the clock's rate,
preloaded so that the measured child is the program itself and only its own clock runs fast (the
archivers it starts inherit the library and pass through it): its fixed pauses, about 10 s of a -M1 or
-M2 run, pass sleeping, so they cost next to no CPU and leave about 0.1 s in each run's wall seconds.

Peak memory is KeepSafe's process alone. wait4's ru_maxrss will not do: Linux gives there the largest of
the child's own peak and of every descendant it waited for (zip at 100k files is larger than KeepSafe),
and of the forked copy of this script before the exec. Nor will the kernel's VmHWM read as KeepSafe exits:
the kernel records the high-water mark from its per-CPU counters, which lag, and it came out about 0.2 MB
below the peak at 10k files. So KeepSafe runs traced (ptrace), its threads with it (the archive check
reads on several) and its children not followed: each thread stops at each call it makes, and before each
call that can make a process's memory smaller (mmap, munmap, brk, mremap, madvise, shmdt) and as each
thread exits, the process's resident memory is read from /proc/PID/smaps_rollup, a walk of its own page
tables. Between two such calls resident memory only grows (there is no swap, and nothing here
presses on memory), so the largest reading is the peak. The address space is KeepSafe's own from its exec
on; a child's is its own from the child's exec (a vfork child's brief use before it counts, as it is
KeepSafe's memory). The stops slow KeepSafe down, so these runs are not timed; libfaketime's few pages
count. The line gives the kernel's VmHWM and wait4's ru_maxrss beside it for comparison.

Honesty: a run, of KeepSafe or of a command by hand, that exits non-zero or dies by a signal aborts the
bench with its output shown, and so does a KeepSafe run that ends in a box (exit code 0) instead of the
completion page, the restore's success box or -CHECK's sound set, or that leaves anything but the six
archives or the tree as it was; none of them is ever a figure. Every -M1 and -M2 run's six archives are
read back (a ZIP's central directory through Python's zipfile, an ARJ's headers by a reader here) and
compared member by member, names, sizes and CRC-32s, with the six the commands by hand made of the same
tree: in the m1 and m2 figures those of the same round, elsewhere those made once for the tree, untimed;
and the by-hand six must hold the files of their directories by name and size. A set that differs aborts
the bench, saying what differs. KEEPSAFE_BENCH_KEEPSAFE runs another program as KeepSafe, to try these
checks (KEEPSAFE_BENCH_KEEPSAFE=/bin/false must abort the bench, and so must a script that writes six
empty archives and prints the completion line). A target not met does not stop the bench: every figure
is printed, the lines that say "NOT met" are repeated at the end, and the bench exits with code 1.

A quick look: KEEPSAFE_BENCH_REPEAT=2 KEEPSAFE_BENCH_SIZES=2000,10000 bench/bench.py
Work files go under KEEPSAFE_BENCH_DIR when it is set, the system's temporary directory otherwise;
KEEPSAFE_BENCH_KEEP=1 leaves them there.
"""
import ctypes
import glob
import os
import platform
import pty
import random
import re
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zipfile
import zlib

import zip_bomb

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build-bench")
KEEPSAFE = os.path.abspath(os.environ.get("KEEPSAFE_BENCH_KEEPSAFE") or os.path.join(BUILD, "keepsafe"))
MOVER = os.path.join(BUILD, "keepsafe_mover_bench")
OFFSITE = os.path.join(BUILD, "keepsafe_offsite_bench")
IDENTITY = os.path.join(BUILD, "keepsafe_identity_bench")
LIVE_READ = os.path.join(BUILD, "keepsafe_live_read_bench")

FAKETIME_RATE = 100
# The BBS directories as the sample tree has them, in the order of the archives, and each one's
# archive: (directory below the main one, "" for the main one itself; archive name).
LAYOUT = [("", "MAIN.KSA"), ("MSGS", "MSGS.KSA"), ("DATA", "DATA.KSA"), ("LOGS", "LOGS.KSA"),
          ("MISC", "MISC.KSA"), ("MENUS", "MENU.KSA")]
ARCHIVE_NAMES = [name for _, name in LAYOUT]
# What share of a tree's files each directory holds, and how its generated files are named
# (8.3: a two-letter prefix, six digits, one of the extensions in turn).
SHARES = {"MSGS": (0.60, "MB", ["MSG", "HDR", "IDX", "SCN"]),
          "DATA": (0.15, "US", ["DAT", "IDX", "LST"]),
          "MISC": (0.10, "AR", ["ANS", "TXT", "ASC"]),
          "": (0.07, "RG", ["TXT", "BAT", "CFG", "DOC"]),
          "LOGS": (0.05, "LG", ["LOG"]),
          "MENUS": (0.03, "MN", ["MNU", "ANS"])}
# What a restore leaves in the main directory besides the restored files.
RESTORE_LEFTOVERS = ("ELEVEL.DAT", "UNZIP.BAT")


def env_int(name, default):
    value = os.environ.get(name)
    return int(value) if value else default


REPEAT = max(1, env_int("KEEPSAFE_BENCH_REPEAT", 5))
SIZES = sorted({int(s) for s in (os.environ.get("KEEPSAFE_BENCH_SIZES") or "10000,100000,300000").split(",")
                if s.strip()})
LARGE = 100000 if 100000 in SIZES else max(SIZES)   # the size of the -M1, restore and strace figures
SMALL = 10000 if 10000 in SIZES else min(SIZES)     # the size of the -M2 figure


class BenchAbort(Exception):
    """A run that failed: the bench stops and shows it; it is never a figure."""


def tail(path, lines=40):
    try:
        with open(path, "rb") as f:
            text = f.read().decode("utf-8", "replace")
    except OSError:
        return "(no output kept)"
    kept = text.rstrip("\n\f").split("\n")[-lines:]
    return "\n".join("    | " + line for line in kept) or "    (no output)"


def exit_text(status_code):
    if status_code < 0:
        return "was killed by signal %d (%s)" % (-status_code, signal.Signals(-status_code).name)
    return "exited with code %d" % status_code


def failed(what, argv, cwd, code, log):
    raise BenchAbort("%s %s\n  command: %r\n  in: %s\n  its output (last lines):\n%s"
                     % (what, exit_text(code), argv, cwd, tail(log)))


# ---------------------------------------------------------------------------------------------------
# Running things


class Result:
    def __init__(self, wall, cpu):
        self.wall, self.cpu = wall, cpu


class Runner:
    """Runs argument vectors (never a shell), each one's standard output and error kept in a log in the
    work directory for the message of a failure."""

    def __init__(self, work):
        self.work = work
        self.log = os.path.join(work, "last-run.log")

    def run(self, argv, cwd, env=None, stdin=None, stdout=None, what=None, expected=0):
        """Wall seconds and CPU seconds (user + system of it and of the children it waited for) of argv;
        an exit code other than expected (0 but where a refusal is measured) or a death by a signal
        aborts the bench. stdin and stdout are paths or None (stdout None: the log)."""
        out = stdout or self.log
        with open(stdin, "rb") if stdin else open(os.devnull, "rb") as stdin_file, open(out, "wb") as out_file:
            start = time.monotonic()
            proc = subprocess.Popen(argv, cwd=cwd, env=env, stdin=stdin_file, stdout=out_file,
                                    stderr=subprocess.STDOUT)
            _, status, usage = os.wait4(proc.pid, 0)
            wall = time.monotonic() - start
        proc.returncode = code = os.waitstatus_to_exitcode(status)
        if code != expected:
            failed(what or os.path.basename(argv[0]), argv, cwd, code, out)
        return Result(wall, usage.ru_utime + usage.ru_stime)


def faketime_env(env):
    """The environment that runs KeepSafe under libfaketime, preloaded so that the child is KeepSafe
    itself."""
    for library in sorted(glob.glob("/usr/lib/*/faketime/libfaketime.so.1")):
        # Only KeepSafe's own clock runs fast: the archivers it starts inherit the library but
        # pass through it, as they do by hand.
        return dict(env, LD_PRELOAD=library, FAKETIME="+0 x%d" % FAKETIME_RATE,
                    FAKETIME_ONLY_CMDS="keepsafe", NO_FAKE_STAT="1")
    sys.exit("bench: libfaketime is not installed (apt-get install faketime)")


# ptrace through the C library: the peak memory of KeepSafe's own process.
PTRACE_TRACEME, PTRACE_CONT, PTRACE_SYSCALL, PTRACE_SETOPTIONS = 0, 7, 24, 0x4200
PTRACE_O_TRACESYSGOOD, PTRACE_O_TRACEEXIT, PTRACE_O_EXITKILL, PTRACE_EVENT_EXIT = 0x1, 0x40, 0x100000, 6
PTRACE_O_TRACECLONE, PTRACE_EVENT_CLONE = 0x8, 3
WALL = 0x40000000  # __WALL: wait for the threads too
# The calls that can make a process's resident memory smaller (mmap over a mapping with MAP_FIXED
# too): mmap, munmap, brk, mremap, madvise, shmdt, process_madvise.
RELEASING_CALLS = {"x86_64": {9, 11, 12, 25, 28, 67, 440}, "aarch64": {222, 215, 214, 216, 233, 197, 440}}
_libc = ctypes.CDLL(None, use_errno=True)
_libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p]
_libc.ptrace.restype = ctypes.c_long


def _trace_me():
    if _libc.ptrace(PTRACE_TRACEME, 0, None, None) != 0:
        os._exit(126)


def proc_fields(pid, name, fields):
    """The numbers of the given fields of /proc/PID/<name> (status, smaps_rollup)."""
    found = {}
    with open("/proc/%d/%s" % (pid, name)) as f:
        for line in f:
            key, _, value = line.partition(":")
            if key in fields:
                found[key] = int(value.split()[0])
    return found


def resident_kb(pid):
    """The resident memory of the process now, from a walk of its page tables (exact)."""
    return proc_fields(pid, "smaps_rollup", ("Rss",))["Rss"]


def peak_memory_run(argv, cwd, env, stdin, stdout, what):
    """Runs argv traced, each of its threads with it and its children not followed, and returns (its
    own peak resident memory in KB, the kernel's VmHWM of it as it exits, wait4's ru_maxrss): see the
    top of this file. Aborts the bench as Runner.run does."""
    releasing = RELEASING_CALLS.get(platform.machine())
    if releasing is None:
        raise BenchAbort("memory: the numbers of the calls that free memory are not known for %s" % platform.machine())
    with open(stdin, "rb") if stdin else open(os.devnull, "rb") as stdin_file, open(stdout, "wb") as out_file:
        proc = subprocess.Popen(argv, cwd=cwd, env=env, stdin=stdin_file, stdout=out_file,
                                stderr=subprocess.STDOUT, preexec_fn=_trace_me)
        peak, hwm, started = 0, None, False
        syscall_files = {}  # thread id -> its /proc/TID/syscall, opened at its first call
        try:
            while True:
                tid, status, usage = os.wait4(-1, WALL)
                if os.WIFEXITED(status) or os.WIFSIGNALED(status):
                    if tid == proc.pid:
                        break
                    if tid in syscall_files:
                        os.close(syscall_files.pop(tid))
                    continue
                sig, event, deliver = os.WSTOPSIG(status), status >> 16, 0
                if not started:  # the stop at the exec: from here on, a stop at each of its calls
                    started = True
                    # A thread it starts is traced as it is; a child process (fork, vfork, the
                    # clone of posix_spawn) is not.
                    options = PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL | PTRACE_O_TRACECLONE
                    if _libc.ptrace(PTRACE_SETOPTIONS, tid, None, ctypes.c_void_p(options)) != 0:
                        raise BenchAbort("ptrace(PTRACE_SETOPTIONS) failed: %s" % os.strerror(ctypes.get_errno()))
                elif sig == signal.SIGTRAP | 0x80:  # at a call (its entry or its return)
                    if tid not in syscall_files:
                        syscall_files[tid] = os.open("/proc/%d/task/%d/syscall" % (proc.pid, tid), os.O_RDONLY)
                    number = int(os.pread(syscall_files[tid], 32, 0).split(maxsplit=1)[0])
                    if number in releasing:
                        peak = max(peak, resident_kb(proc.pid))
                elif sig == signal.SIGTRAP and event == PTRACE_EVENT_EXIT:
                    peak = max(peak, resident_kb(proc.pid))
                    if tid == proc.pid:
                        hwm = proc_fields(proc.pid, "status", ("VmHWM",))["VmHWM"]
                elif sig == signal.SIGTRAP and event == PTRACE_EVENT_CLONE:
                    pass  # a thread started: it stops at once, and is let go at that stop
                elif sig == signal.SIGSTOP and tid != proc.pid and tid not in syscall_files:
                    pass  # a new thread's first stop
                elif sig != signal.SIGTRAP:
                    deliver = sig  # a signal on its way to the program: pass it on
                _libc.ptrace(PTRACE_SYSCALL, tid, None, ctypes.c_void_p(deliver))
        finally:
            for syscall_file in syscall_files.values():
                os.close(syscall_file)
    proc.returncode = code = os.waitstatus_to_exitcode(status)
    if code != 0:
        failed(what, argv, cwd, code, stdout)
    if hwm is None:
        raise BenchAbort("%s: no stop at its exit, so no peak memory" % what)
    return peak, hwm, usage.ru_maxrss


def run_in_pty(argv, cwd, env, expected=0):
    """Runs argv on a pseudo-terminal; returns (wall seconds, CPU seconds, bytes written). An exit code
    other than expected aborts the bench."""
    start = time.monotonic()
    pid, master = pty.fork()
    if pid == 0:
        try:
            os.chdir(cwd)
            os.execve(argv[0], argv, env)
        finally:
            os._exit(127)
    written = []
    while True:
        try:
            data = os.read(master, 65536)
        except OSError:
            break
        if not data:
            break
        written.append(data)
    _, status, usage = os.wait4(pid, 0)
    wall = time.monotonic() - start
    os.close(master)
    code = os.waitstatus_to_exitcode(status)
    if code != expected:
        shown = b"".join(written)[-3000:].decode("utf-8", "replace")
        raise BenchAbort("%s in a terminal %s\n  command: %r\n  what it wrote last:\n%s"
                         % (os.path.basename(argv[0]), exit_text(code), argv, shown))
    return wall, usage.ru_utime + usage.ru_stime, sum(len(d) for d in written)


# ---------------------------------------------------------------------------------------------------
# Figures: each side's minimum, median and maximum, the ratios and the targets


def spread(values):
    return "min %8.3f  median %8.3f  max %8.3f" % (min(values), statistics.median(values), max(values))


def target_text(value, limit, unit="x"):
    if limit is None:
        return ""
    return "  (target at most %s%s: %s)" % (limit, unit, "met" if value <= limit else "NOT met")


# Every printed line of a figure that says "NOT met": the bench prints all its figures and then
# ends with exit code 1 when this holds any.
MISSED = []


def interleaved(sides, rounds=REPEAT, after_round=None):
    """sides: (label, function) pairs; each function does its own untimed set-up and returns a dict of
    measured figures. Runs them in turn, rounds times; after_round, when given, is called (untimed)
    after each round, to check what the sides of that round made. Returns {label: {figure: [values]}}."""
    figures = {label: {} for label, _ in sides}
    for _ in range(rounds):
        for label, measure in sides:
            for name, value in measure().items():
                figures[label].setdefault(name, []).append(value)
        if after_round:
            after_round()
    return figures


class Lines:
    """Prints the lines of one figure, labels aligned; a line whose target is not met is kept in
    MISSED as well."""

    def __init__(self, figure):
        self.figure, self.rows = figure, []

    def side(self, label, values):
        self.rows.append((label, spread(values)))

    def ratio(self, label, mine, reference, limit=None, note=""):
        ratios = [a / b if b > 0 else float("nan") for a, b in zip(mine, reference)]
        self.rows.append((label, spread(ratios) + target_text(statistics.median(ratios), limit) + note))
        return ratios

    def text(self, label, text):
        self.rows.append((label, text))

    def print(self):
        width = max(len(label) for label, _ in self.rows)
        for label, text in self.rows:
            print("%s: %-*s  %s" % (self.figure, width, label, text))
            if "NOT met" in text:
                MISSED.append("%s: %s: %s" % (self.figure, label, " ".join(text.split())))
        self.rows = []
        sys.stdout.flush()


# ---------------------------------------------------------------------------------------------------
# Trees


WORDS_RNG = random.Random(1)
WORDS = ["".join(WORDS_RNG.choice("etaoinshrdlucmfwypvbgkqjxz"[:WORDS_RNG.randint(8, 26)])
                 for _ in range(WORDS_RNG.randint(2, 10))) for _ in range(3000)]


def text_pool(rng, size):
    """Message-like text: made-up words drawn with falling weights, as words of a language are, in
    lines ending CR LF."""
    weights = [1 / (rank + 1) for rank in range(len(WORDS))]
    cumulative = [sum(weights[:i + 1]) for i in range(len(weights))]
    parts, length = [], 0
    while length < size:
        line = (" ".join(rng.choices(WORDS, cum_weights=cumulative, k=rng.randint(4, 14))) + ".\r\n").encode()
        parts.append(line)
        length += len(line)
    return b"".join(parts)


def file_size(rng):
    """A few hundred bytes to a few KB, some larger."""
    r = rng.random()
    if r < 0.70:
        return rng.randint(200, 2000)
    if r < 0.96:
        return rng.randint(2000, 8000)
    return rng.randint(8000, 48000)


# ---------------------------------------------------------------------------------------------------
# What an archive holds: its format and its members as (name, size, CRC-32), sorted


def zip_members(path):
    """The members of a ZIP, from its central directory (Python's zipfile)."""
    with zipfile.ZipFile(path) as archive:
        return sorted((info.filename, info.file_size, info.CRC) for info in archive.infolist())


def arj_members(path):
    """The members of an ARJ, from its headers: each a basic header (0x60 0xEA, its size, the header,
    its CRC-32), extended headers until a size of 0, then the packed data; the first header is the
    archive's own, a size of 0 ends the archive. ValueError when the headers do not hold together."""
    members, main_header = [], True
    with open(path, "rb") as f:
        end = os.fstat(f.fileno()).st_size
        while True:
            start = f.read(4)
            if len(start) != 4 or start[:2] != b"\x60\xea":
                raise ValueError("no ARJ header at byte %d" % (f.tell() - len(start)))
            size = struct.unpack("<H", start[2:])[0]
            if size == 0:
                if main_header:
                    raise ValueError("no main header")
                return sorted(members)
            header, crc = f.read(size), f.read(4)
            if len(header) != size or len(crc) != 4 or zlib.crc32(header) != struct.unpack("<I", crc)[0]:
                raise ValueError("a damaged header at byte %d" % (f.tell() - size - 8))
            while True:  # the extended headers
                extended = struct.unpack("<H", f.read(2).ljust(2, b"\0"))[0]
                if extended == 0:
                    break
                f.seek(extended + 4, os.SEEK_CUR)
            if main_header:
                main_header = False
                continue
            first_size, file_type = header[0], header[6]
            packed, original, file_crc = struct.unpack("<III", header[12:24])
            name = header[first_size:header.index(b"\0", first_size)].decode("latin-1")
            if f.tell() + packed > end:
                raise ValueError("it ends inside %s" % name)
            f.seek(packed, os.SEEK_CUR)
            if file_type in (0, 1):  # a file, binary or text (not a directory, label or chapter)
                members.append((name, original, file_crc))


def archive_members(path):
    """(format, members) of the archive at path."""
    with open(path, "rb") as f:
        start = f.read(2)
    if start == b"\x60\xea":
        return "ARJ", arj_members(path)
    if not start:
        raise ValueError("it is empty")
    try:
        return "ZIP", zip_members(path)
    except zipfile.BadZipFile as error:
        raise ValueError("neither an ARJ (no 60 EA at its start) nor a ZIP (%s)" % error)


def set_members(directory, what):
    """{archive name: (format, members)} of the six archives in directory; an archive that cannot be
    read aborts the bench."""
    found = {}
    for name in ARCHIVE_NAMES:
        path = os.path.join(directory, name)
        try:
            found[name] = archive_members(path)
        except (OSError, ValueError, IndexError, struct.error, zipfile.BadZipFile) as error:
            raise BenchAbort("%s: %s cannot be read as an archive (%s)" % (what, path, error))
    return found


def some(names, shown=5):
    names = sorted(names)
    return ", ".join(names[:shown]) + (", ..." if len(names) > shown else "")


def member_differences(made, reference):
    """What differs between two lists of members, in words; empty when nothing does."""
    made_by_name, reference_by_name = {}, {}
    for members, by_name in ((made, made_by_name), (reference, reference_by_name)):
        for name, size, crc in members:
            by_name.setdefault(name, []).append((size, crc))
    words = []
    missing = set(reference_by_name) - set(made_by_name)
    extra = set(made_by_name) - set(reference_by_name)
    twice = [n for n, held in made_by_name.items() if len(held) != len(reference_by_name.get(n, held))]
    other = [n for n in set(made_by_name) & set(reference_by_name)
             if n not in twice and sorted(made_by_name[n]) != sorted(reference_by_name[n])]
    for count, text, names in ((len(missing), "missing", missing), (len(extra), "extra", extra),
                               (len(twice), "held another number of times", twice),
                               (len(other), "of another size or CRC-32", other)):
        if count:
            words.append("%d members %s (%s)" % (count, text, some(names)))
    return "; ".join(words)


def compare_sets(what, made, reference, reference_what):
    """Aborts the bench unless the two sets (of set_members) hold the same members, archive by
    archive: the same format, names, sizes and CRC-32s."""
    differences = []
    for name in ARCHIVE_NAMES:
        (made_format, made_members), (reference_format, reference_members) = made[name], reference[name]
        if made_format != reference_format:
            article = {"ZIP": "a ZIP", "ARJ": "an ARJ"}
            differences.append("%s is %s, where the reference is %s" % (name, article[made_format],
                                                                        article[reference_format]))
            continue
        words = member_differences(made_members, reference_members)
        if words:
            differences.append("%s (%d members, against %d): %s" % (name, len(made_members),
                                                                    len(reference_members), words))
    if differences:
        raise BenchAbort("%s made archives that differ from %s:\n    %s"
                         % (what, reference_what, "\n    ".join(differences)))


class Tree:
    """A BBS tree of count files: the sample tree (tools/make-sample-bbs.sh) filled up to count files
    in all, spread over the six directories by SHARES. root/RG is the main directory, root/BACKUP
    KeepSafe's destination, root/BYHAND the destination of the commands by hand."""

    def __init__(self, work, count, big=False):
        self.count = count
        self.big = big  # three files of BIG_FILE_MB in MSGS, DATA and MISC instead of count files
        self.root = os.path.join(work, "tree-big" if big else "tree-%d" % count)
        subprocess.run([os.path.join(ROOT, "tools", "make-sample-bbs.sh"), self.root], check=True,
                       stdout=subprocess.DEVNULL)
        self.main = os.path.join(self.root, "RG")
        self.dirs = [os.path.join(self.main, d) if d else self.main for d, _ in LAYOUT]
        self.dest = os.path.join(self.root, "BACKUP")
        self.hand_dest = os.path.join(self.root, "BYHAND")
        os.makedirs(self.hand_dest)
        self.references = {}  # method -> the members of the by-hand archives of this tree (set_members)
        self.env = dict(os.environ, KEEPSAFE_DRIVES="C=" + self.root)
        self.generate()
        self.snapshot = self.listing()
        files = sum(len(names) for names in self.snapshot.values())
        if files != self.count:
            raise BenchAbort("the tree of %d files holds %d" % (self.count, files))
        self.bytes = sum(sum(names.values()) for names in self.snapshot.values())
        # The name lists handed to zip -@ by hand, made once: what KeepSafe hands it.
        self.names = {}
        for d, name in zip(self.dirs, ARCHIVE_NAMES):
            self.names[d] = os.path.join(self.root, "names-" + name)
            with open(self.names[d], "w") as f:
                f.write("".join(n + "\n" for n in sorted(self.snapshot[d])))
        subprocess.run(["sync"], check=True)
        self.description = ("3 x %d MB in MSGS, DATA, MISC, " % BIG_FILE_MB if big else "") + \
            "%d files of %.0f MB over six directories (%s)" % (
            count, self.bytes / 1e6, ", ".join("%s %d" % (os.path.basename(d) if d != self.main else "main",
                                                            len(self.snapshot[d])) for d in self.dirs))

    def generate_big(self):
        rng = random.Random(3)
        block = text_pool(rng, 1 << 22)[:3 << 20] + rng.randbytes(1 << 20)  # a quarter does not compress
        for d in ("MSGS", "DATA", "MISC"):
            with open(os.path.join(self.main, d, "BIG.DAT"), "wb") as f:
                for _ in range(BIG_FILE_MB // 4):
                    f.write(block)
        self.count = sum(len(self.regular_files(d)) for d in self.dirs)

    def generate(self):
        if self.big:
            return self.generate_big()
        rng = random.Random(self.count)
        text = text_pool(rng, 1 << 21)
        noise = rng.randbytes(1 << 20)
        existing = sum(len(self.regular_files(d)) for d in self.dirs)
        wanted = self.count - existing
        if wanted < 0:
            raise BenchAbort("a tree needs at least %d files (the sample tree's)" % existing)
        order = ["MSGS", "DATA", "MISC", "", "LOGS", "MENUS"]
        counts = {d: int(wanted * SHARES[d][0]) for d in order}
        counts["MSGS"] += wanted - sum(counts.values())
        for d in order:
            share, prefix, extensions = SHARES[d]
            directory = os.path.join(self.main, d) if d else self.main
            if counts[d] > 10 ** 6 * len(extensions):
                raise BenchAbort("too many files for 8.3 names in %s" % directory)
            for i in range(counts[d]):
                name = "%s%06d.%s" % (prefix, i // len(extensions), extensions[i % len(extensions)])
                size = file_size(rng)
                noisy = size // 5  # a fifth of each file is data that does not compress
                at = rng.randrange(len(text) - size)
                at_noise = rng.randrange(len(noise) - noisy)
                with open(os.path.join(directory, name), "wb") as f:
                    f.write(text[at:at + size - noisy])
                    f.write(noise[at_noise:at_noise + noisy])

    @staticmethod
    def regular_files(directory):
        return [e.name for e in os.scandir(directory) if e.is_file(follow_symlinks=False)]

    def listing(self):
        """{directory: {name: size}} of the regular files of the six directories."""
        return {d: {e.name: e.stat(follow_symlinks=False).st_size for e in os.scandir(d)
                    if e.is_file(follow_symlinks=False)} for d in self.dirs}

    def clear_archives(self, dest=None):
        """Leaves no archive of an earlier run in the BBS directories and in dest (None: both
        destinations)."""
        for d in self.dirs + ([dest] if dest else [self.dest, self.hand_dest]):
            for name in os.listdir(d):
                if name.upper().endswith((".KSA", ".KS$")):
                    os.remove(os.path.join(d, name))

    def check_archives(self, dest, what):
        """The six archives in dest, none left in the BBS directories."""
        there = sorted(n for n in os.listdir(dest))
        left = [os.path.join(d, n) for d in self.dirs for n in os.listdir(d) if n.upper().endswith(".KSA")]
        if there != sorted(ARCHIVE_NAMES) or left:
            raise BenchAbort("%s left %r in %s and %r in the BBS directories, not the six archives"
                             % (what, there, dest, left))

    def check_holds_tree(self, members, what):
        """The archives of a set (set_members) hold the files of their directories, by name and size,
        and nothing else (an ARJ leaves out the dot-files)."""
        for d, name in zip(self.dirs, ARCHIVE_NAMES):
            archive_format, held = members[name]
            wanted = {n: size for n, size in self.snapshot[d].items()
                      if archive_format != "ARJ" or not n.startswith(".")}
            words = member_differences([(n, size, 0) for n, size, _ in held],
                                       [(n, size, 0) for n, size in wanted.items()])
            if words:
                raise BenchAbort("%s: %s does not hold the files of %s: %s" % (what, name, d, words))

    def remove_files(self):
        """What a restore brings back: every file but KEEPSAFE.CFG and RENEGADE.DAT (which a restore
        overwrites, answering unzip's question with A)."""
        for d in self.dirs:
            for name in self.regular_files(d):
                if name not in ("KEEPSAFE.CFG", "RENEGADE.DAT"):
                    os.remove(os.path.join(d, name))
        subprocess.run(["sync"], check=True)

    def check_restored(self, what):
        """Every file back with its size, nothing else; then the restore's leftovers removed."""
        now = self.listing()
        for name in RESTORE_LEFTOVERS:
            if now[self.main].pop(name, None) is not None:
                os.remove(os.path.join(self.main, name))
        if now != self.snapshot:
            missing = sum(len(set(self.snapshot[d]) - set(now[d])) for d in self.dirs)
            extra = sum(len(set(now[d]) - set(self.snapshot[d])) for d in self.dirs)
            changed = sum(1 for d in self.dirs for n in now[d] if n in self.snapshot[d]
                          and now[d][n] != self.snapshot[d][n])
            raise BenchAbort("%s did not bring the tree back: %d files missing, %d extra, %d of another size"
                             % (what, missing, extra, changed))


class Bench:
    def __init__(self):
        self.work = tempfile.mkdtemp(prefix="keepsafe-bench-", dir=os.environ.get("KEEPSAFE_BENCH_DIR"))
        self.runner = Runner(self.work)
        self.trees = {}
        self.transcript = os.path.join(self.work, "transcript")
        self.keys = {}

    def tree(self, count):
        if count not in self.trees:
            start = time.monotonic()
            self.trees[count] = Tree(self.work, count)
            print("bench: made a tree of %s in %.0f s" % (self.trees[count].description, time.monotonic() - start))
            sys.stdout.flush()
        return self.trees[count]

    def run(self, argv, cwd, **kwargs):
        return self.runner.run(argv, cwd, **kwargs)

    def sync(self):
        self.run(["sync"], self.work)

    # KeepSafe's runs -------------------------------------------------------------------------------

    def keepsafe_backup(self, tree, method, memory=False, compared_after_round=False, extra_env=None):
        """One -M1 or -M2 of tree into tree.dest, checked; a Result, or (own peak KB, wait4's KB). Its
        six archives are compared member by member with the by-hand archives of the same tree (made
        once, untimed), or, with compared_after_round, left for the round to compare with the by-hand
        archives it makes (compare_rounds)."""
        tree.clear_archives(tree.dest)
        self.sync()
        argv = [KEEPSAFE, method, tree.dest + "/"]
        what = "keepsafe " + method
        env = faketime_env(dict(tree.env, **(extra_env or {})))
        if memory:
            result = peak_memory_run(argv, tree.main, env, None, self.transcript, what)
        else:
            result = self.run(argv, tree.main, env=env, stdout=self.transcript, what=what)
        with open(self.transcript, "rb") as f:
            finished = b"Your Backup is now complete" in f.read()
        if not finished:
            raise BenchAbort("%s exited with code 0 but did not reach the completion page\n  command: %r\n"
                             "  in: %s\n  its transcript (last lines):\n%s" % (what, argv, tree.main,
                                                                              tail(self.transcript)))
        self.check_backup_set(tree, method, what, compared_after_round)
        return result

    def check_backup_set(self, tree, method, what, compared_after_round=False):
        """The six archives of a KeepSafe run in tree.dest, and nothing else; unless compared after the
        round, the same members as the by-hand archives of the tree."""
        tree.check_archives(tree.dest, what)
        if not compared_after_round:
            compare_sets(what, set_members(tree.dest, what), self.reference_set(tree, method),
                         "the by-hand archives of the same tree (%s)" % self.by_hand_words(method))

    @staticmethod
    def by_hand_words(method):
        return M1_REFERENCE if method == "-M1" else M2_REFERENCE

    def by_hand_set(self, tree, method):
        """The members of the by-hand archives of tree now in tree.hand_dest, checked against the tree."""
        what = "the commands by hand (%s)" % self.by_hand_words(method)
        members = set_members(tree.hand_dest, what)
        tree.check_holds_tree(members, what)
        tree.references[method] = members
        return members

    def reference_set(self, tree, method):
        """The members of the by-hand archives of tree for method: those of its last round, or made
        now, untimed."""
        if method not in tree.references:
            (self.zip_by_hand if method == "-M1" else self.arj_by_hand)(tree)
            self.by_hand_set(tree, method)
        return tree.references[method]

    def compare_rounds(self, tree, method):
        """The after_round of a backup figure: KeepSafe's six archives of the round against the
        by-hand six of the same round, member by member."""
        what = "keepsafe " + method
        compare_sets(what, set_members(tree.dest, what), self.by_hand_set(tree, method),
                     "the by-hand archives of the same round (%s)" % self.by_hand_words(method))

    def keepsafe_check(self, tree, memory=False):
        """One -CHECK of the set in tree.dest, which must find it sound; a Result, or (own peak KB,
        VmHWM KB, wait4's KB)."""
        argv = [KEEPSAFE, "-CHECK", tree.dest + "/"]
        what = "keepsafe -CHECK"
        env = faketime_env(tree.env)
        if memory:
            result = peak_memory_run(argv, tree.main, env, None, self.transcript, what)
        else:
            result = self.run(argv, tree.main, env=env, stdout=self.transcript, what=what)
        with open(self.transcript, "rb") as f:
            if b"all six archives sound" not in f.read():
                raise BenchAbort("%s did not find the set sound\n  command: %r\n  its transcript (last lines):\n%s"
                                 % (what, argv, tail(self.transcript)))
        return result

    def restore_keys(self, tree):
        path = os.path.join(self.work, "keys-%d" % tree.count)
        with open(path, "wb") as f:
            # The menu item, the directory of the archives, and "All" for unzip's question about
            # the files that are still there (KEEPSAFE.CFG and RENEGADE.DAT).
            f.write(b"1" + tree.dest.encode() + b"/\nA\n")
        return path

    def keepsafe_restore(self, tree, memory=False):
        """One -RESTORE of tree.dest into the emptied tree, checked."""
        tree.remove_files()
        argv = [KEEPSAFE, "-RESTORE"]
        what = "keepsafe -RESTORE"
        env = faketime_env(tree.env)
        keys = self.restore_keys(tree)
        if memory:
            result = peak_memory_run(argv, tree.main, env, keys, self.transcript, what)
        else:
            result = self.run(argv, tree.main, env=env, stdin=keys, stdout=self.transcript, what=what)
        with open(self.transcript, "rb") as f:
            success = b"The Restore Operation was a Success!" in f.read()
        if not success:
            raise BenchAbort("%s exited with code 0 but did not end in the success box\n  command: %r\n"
                             "  in: %s\n  its transcript (last lines):\n%s" % (what, argv, tree.main,
                                                                              tail(self.transcript)))
        tree.check_restored(what)
        return result

    # By hand ---------------------------------------------------------------------------------------

    def zip_by_hand(self, tree):
        """Per directory: zip -q -D -j -nw ARCH -@ < names; unzip -tqq ARCH; mv ARCH DEST/;
        sync DEST/ARCH. The CPU and wall seconds of all, and of the zip calls alone."""
        return self.archive_by_hand(tree, lambda d, name: [
            (["zip", "-q", "-D", "-j", "-nw", name, "-@"], tree.names[d]),
            (["unzip", "-tqq", name], None)])

    def arj_by_hand(self, tree):
        """Per directory: arj a -y ARCH '*' -x'.*'; arj t -y ARCH; mv ARCH DEST/; sync DEST/ARCH."""
        return self.archive_by_hand(tree, lambda d, name: [
            (["arj", "a", "-y", name, "*", "-x.*"], None),
            (["arj", "t", "-y", name], None)])

    def archive_by_hand(self, tree, archive_and_test):
        """Per directory: the archiver and its test, as archive_and_test(directory, archive) gives
        them ((argv, stdin file), ...); then mv ARCH DEST/; sync DEST/ARCH. The CPU and wall seconds
        of all, and of the archiver calls alone."""
        tree.clear_archives(tree.hand_dest)
        self.sync()
        total, bare = Result(0.0, 0.0), Result(0.0, 0.0)
        for d, name in zip(tree.dirs, ARCHIVE_NAMES):
            steps = archive_and_test(d, name) + [(["mv", name, tree.hand_dest + "/"], None),
                                                 (["sync", os.path.join(tree.hand_dest, name)], None)]
            for i, (argv, stdin) in enumerate(steps):
                result = self.run(argv, d, stdin=stdin)
                add(total, result)
                if i == 0:
                    add(bare, result)
        tree.check_archives(tree.hand_dest, "the commands by hand")
        return total, bare

    def zip_side_by_side(self, tree):
        """The six chains zip -q -D -j -nw ARCH -@ < names; unzip -tqq ARCH run side by side, one a
        directory (each chain's two steps in turn), then mv ARCH DEST/; sync DEST/ARCH of each. The
        wall seconds of all, and the CPU of every step."""
        tree.clear_archives(tree.hand_dest)
        self.sync()
        results, failures = [], []

        def chain(d, name):
            try:
                for argv, stdin in ((["zip", "-q", "-D", "-j", "-nw", name, "-@"], tree.names[d]),
                                    (["unzip", "-tqq", name], None)):
                    results.append(Runner(self.work + "/").run(argv, d, stdin=stdin, stdout=os.devnull))
            except BaseException as error:  # a failed step aborts the bench below, on the main thread
                failures.append(error)

        start = time.monotonic()
        threads = [threading.Thread(target=chain, args=(d, name)) for d, name in zip(tree.dirs, ARCHIVE_NAMES)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        if failures:
            raise failures[0]
        for d, name in zip(tree.dirs, ARCHIVE_NAMES):
            for argv in (["mv", name, tree.hand_dest + "/"], ["sync", os.path.join(tree.hand_dest, name)]):
                results.append(self.run(argv, d))
        wall = time.monotonic() - start
        tree.check_archives(tree.hand_dest, "the commands by hand side by side")
        return Result(wall, sum(r.cpu for r in results))

    def unzip_by_hand(self, tree):
        """Per archive: unzip -o -qq ARCH -d TARGET, into the emptied tree."""
        tree.remove_files()
        total = Result(0.0, 0.0)
        for d, name in zip(tree.dirs, ARCHIVE_NAMES):
            add(total, self.run(["unzip", "-o", "-qq", os.path.join(tree.dest, name), "-d", d], d))
        tree.check_restored("the six unzip -o by hand")
        return total

    def cleanup(self):
        if os.environ.get("KEEPSAFE_BENCH_KEEP"):
            print("bench: work files kept in %s" % self.work)
        else:
            shutil.rmtree(self.work, ignore_errors=True)


def add(total, result):
    total.wall += result.wall
    total.cpu += result.cpu


# ---------------------------------------------------------------------------------------------------
# The sub-commands


def bench_startup(bench):
    root = os.path.join(bench.work, "startup")
    subprocess.run([os.path.join(ROOT, "tools", "make-sample-bbs.sh"), root], check=True, stdout=subprocess.DEVNULL)
    main = os.path.join(root, "RG")
    env = dict(os.environ, KEEPSAFE_DRIVES="C=" + root, TERM="xterm")
    cpu, walls, written = [], [], 0
    for _ in range(REPEAT):
        wall, used, written = run_in_pty([KEEPSAFE, "-?"], main, env)
        cpu.append(used)
        walls.append(wall)
    lines = Lines("startup")
    lines.text("-? run, CPU s", spread(cpu) + target_text(statistics.median(cpu), 0.2, " s"))
    lines.text("-? run, wall s", spread(walls) + "  (its seven seconds of pauses included, no faketime)")
    # The help page alone: the same run less one that ends at the BBS-missing box drawn right
    # after the SYSTEMINFO page.
    os.rename(os.path.join(main, "RENEGADE.DAT"), os.path.join(main, "RENEGADE.BAK"))
    _, _, written_box = run_in_pty([KEEPSAFE, "-?"], main, env, expected=2)  # a wrong installation
    lines.text("bytes to the terminal", "%d; %d for the start-up screens and a box, %d more for the help page "
               "in place of the box" % (written, written_box, written - written_box))
    lines.print()
    shutil.rmtree(root, ignore_errors=True)


def backup_figure(bench, figure, method, count, by_hand, reference, bare_label, limit):
    tree = bench.tree(count)

    def keepsafe():
        result = bench.keepsafe_backup(tree, method, compared_after_round=True)
        return {"cpu": result.cpu, "wall": result.wall}

    def hand():
        total, bare = by_hand(tree)
        return {"cpu": total.cpu, "wall": total.wall, "bare cpu": bare.cpu, "bare wall": bare.wall}

    print("%s: keepsafe %s of %s, %d rounds" % (figure, method, tree.description, REPEAT))
    print("%s: by hand, per directory: %s" % (figure, reference))
    print("%s: each round's six archives of KeepSafe compared member by member (names, sizes, CRC-32) with the "
          "six by hand of the same round" % figure)
    sys.stdout.flush()
    figures = interleaved([("keepsafe", keepsafe), ("by hand", hand)],
                          after_round=lambda: bench.compare_rounds(tree, method))
    ks, hand_figures = figures["keepsafe"], figures["by hand"]
    lines = Lines(figure)
    lines.side("keepsafe %s, CPU s" % method, ks["cpu"])
    lines.side("by hand, CPU s", hand_figures["cpu"])
    lines.ratio("ratio against by hand, CPU", ks["cpu"], hand_figures["cpu"], limit)
    lines.side("keepsafe %s, wall s" % method, ks["wall"])
    lines.side("by hand, wall s", hand_figures["wall"])
    lines.ratio("ratio against by hand, wall", ks["wall"], hand_figures["wall"], None,
                "  (for the record; KeepSafe's about 0.1 s of pauses included)")
    lines.side("record: %s alone, CPU s" % bare_label, hand_figures["bare cpu"])
    lines.ratio("record: ratio against %s alone, CPU" % bare_label, ks["cpu"], hand_figures["bare cpu"])
    lines.side("record: %s alone, wall s" % bare_label, hand_figures["bare wall"])
    lines.ratio("record: ratio against %s alone, wall" % bare_label, ks["wall"], hand_figures["bare wall"])
    lines.print()
    return ks["cpu"]


M1_REFERENCE = "zip -q -D -j -nw ARCH -@ < names; unzip -tqq ARCH; mv ARCH DEST/; sync DEST/ARCH"
M2_REFERENCE = "arj a -y ARCH '*' -x'.*'; arj t -y ARCH; mv ARCH DEST/; sync DEST/ARCH"


def bench_m1(bench):
    medians = {}
    for count in SIZES:
        cpu = backup_figure(bench, "m1-%d" % count, "-M1", count, bench.zip_by_hand, M1_REFERENCE, "zip",
                            1.05 if count == LARGE else None)
        medians[count] = statistics.median(cpu)
    lines = Lines("m1-linear")
    per_small = medians[SMALL] / SMALL * 1000
    for count in (c for c in SIZES if c > SMALL and (c == LARGE or c == max(SIZES))):
        per_count = medians[count] / count * 1000
        ratio = per_count / per_small
        lines.text("keepsafe -M1, CPU s per 1000 files at %d against %d" % (count, SMALL),
                   "%.4f against %.4f; ratio %.3f%s" % (per_count, per_small, ratio,
                                                       target_text(ratio, 1.2) if count == LARGE else
                                                       "  (for the record)"))
    if lines.rows:
        lines.print()
    bench_m1_ahead(bench)


M1_AHEAD_REFERENCE = "the six zip -q -D -j -nw ARCH -@ < names; unzip -tqq ARCH at once, then mv; sync each"
BIG_FILE_MB = env_int("KEEPSAFE_BENCH_BIG_MB", 300)


def m1_sides(bench, tree):
    """The two KeepSafe sides of an -M1 figure: the night packed ahead ("keepsafe") and the same night
    one directory at a time ("one at a time", KEEPSAFE_JOBS=1); each run's archives checked."""

    def keepsafe():
        result = bench.keepsafe_backup(tree, "-M1")
        return {"cpu": result.cpu, "wall": result.wall}

    def one_at_a_time():
        result = bench.keepsafe_backup(tree, "-M1", extra_env={"KEEPSAFE_JOBS": "1"})
        return {"cpu": result.cpu, "wall": result.wall}

    return [("keepsafe", keepsafe), ("one at a time", one_at_a_time)]


def ahead_figure(bench, figure, tree):
    """KeepSafe's -M1 packed ahead against the six chains side by side by hand and against itself one
    directory at a time (KEEPSAFE_JOBS=1); each round's archives compared member by member."""

    def hand():
        result = bench.zip_side_by_side(tree)
        return {"cpu": result.cpu, "wall": result.wall}

    print("%s: keepsafe -M1 of %s, %d rounds, on %d cores" % (figure, tree.description, REPEAT, os.cpu_count()))
    print("%s: by hand, side by side: %s" % (figure, M1_AHEAD_REFERENCE))
    sys.stdout.flush()
    figures = interleaved(m1_sides(bench, tree) + [("by hand", hand)],
                          after_round=lambda: bench.by_hand_set(tree, "-M1"))
    ks, one, hand_figures = figures["keepsafe"], figures["one at a time"], figures["by hand"]
    lines = Lines(figure)
    lines.side("keepsafe -M1, wall s", ks["wall"])
    lines.side("by hand side by side, wall s", hand_figures["wall"])
    lines.side("keepsafe -M1 KEEPSAFE_JOBS=1, wall s", one["wall"])
    lines.ratio("ratio against by hand side by side, wall", ks["wall"], hand_figures["wall"], 1.10,
                "  (KeepSafe's about 0.1 s of pauses included)")
    lines.ratio("ratio against KEEPSAFE_JOBS=1, wall", ks["wall"], one["wall"], 0.65)
    lines.side("keepsafe -M1, CPU s", ks["cpu"])
    lines.side("by hand side by side, CPU s", hand_figures["cpu"])
    lines.side("keepsafe -M1 KEEPSAFE_JOBS=1, CPU s", one["cpu"])
    lines.ratio("record: ratio against by hand side by side, CPU", ks["cpu"], hand_figures["cpu"])
    lines.print()


def bench_m1_ahead(bench):
    for count in (c for c in SIZES if c >= LARGE):
        ahead_figure(bench, "m1-ahead-%d" % count, bench.tree(count))
    big = Tree(bench.work, 0, big=True)
    print("bench: made a tree of %s" % big.description)
    ahead_figure(bench, "m1-ahead-big", big)


def bench_m2(bench):
    backup_figure(bench, "m2-%d" % SMALL, "-M2", SMALL, bench.arj_by_hand, M2_REFERENCE, "arj a", 1.10)


class MoverCase:
    """One archive moved from src to dst by the mover, against the commands by hand."""

    def __init__(self, bench, master, src, dst, flushed, across):
        self.bench, self.master, self.src, self.dst = bench, master, src, dst
        self.flushed, self.across = flushed, across

    def prepare(self):
        for d in (self.src, self.dst):
            for name in os.listdir(d):
                os.remove(os.path.join(d, name))
        self.bench.sync()
        self.bench.run(["cp", self.master, os.path.join(self.src, "MAIN.KSA")], self.src)
        if self.flushed:
            self.bench.sync()

    def check(self, what):
        moved = os.path.join(self.dst, "MAIN.KSA")
        if os.path.exists(os.path.join(self.src, "MAIN.KSA")) or not os.path.exists(moved) or \
                os.path.getsize(moved) != os.path.getsize(self.master):
            raise BenchAbort("%s left the source, or no archive of the size in %s" % (what, self.dst))

    def mover(self):
        self.prepare()
        result = self.bench.run([MOVER, self.src, self.dst, "MAIN.KSA"], self.src, what="keepsafe_mover_bench")
        self.check("the mover")
        return {"wall": result.wall}

    def by_hand(self):
        self.prepare()
        source = os.path.join(self.src, "MAIN.KSA")
        target = os.path.join(self.dst, "MAIN.KSA")
        steps = [["cp", source, target], ["sync", target], ["rm", source]] if self.across else \
            [["mv", source, self.dst + "/"], ["sync", target]]
        total = Result(0.0, 0.0)
        for argv in steps:
            add(total, self.bench.run(argv, self.src))
        self.check("the commands by hand")
        return {"wall": total.wall}


def bench_mover(bench):
    megabytes = env_int("KEEPSAFE_BENCH_MOVER_MB", 1024)
    work = os.path.join(bench.work, "mover")
    mount = None
    try:
        os.makedirs(work)
        master = os.path.join(work, "MASTER")
        with open(master, "wb") as f:
            block = os.urandom(1024 * 1024)
            for i in range(megabytes):
                f.write(block[i % 1024:] + block[:i % 1024])
        src = os.path.join(work, "src")
        dst = os.path.join(work, "dst")
        os.makedirs(src)
        os.makedirs(dst)
        bench.sync()
        cases = [("mover-same-fs-just-written", False, dst, False, "mv + sync FILE", None),
                 ("mover-same-fs-flushed", True, dst, False, "mv + sync FILE", None)]
        if os.geteuid() == 0:
            mount = os.path.join(work, "tmpfs")
            os.makedirs(mount)
            done = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%dm" % (megabytes * 2 + 64), "tmpfs", mount],
                                  capture_output=True, text=True)
            if done.returncode == 0:
                cases.append(("mover-to-tmpfs", True, mount, True, "cp + sync FILE + rm", 1.05))
            else:
                print("mover-to-tmpfs: skipped, no tmpfs could be mounted: %s" % done.stderr.strip())
                mount = None
        else:
            print("mover-to-tmpfs: skipped, it mounts a tmpfs and so runs as root only")
        for figure, flushed, target, across, reference, limit in cases:
            case = MoverCase(bench, master, src, target, flushed, across)
            print("%s: a %d MB archive, wall seconds, %d rounds" % (figure, megabytes, REPEAT))
            sys.stdout.flush()
            figures = interleaved([("mover", case.mover), (reference, case.by_hand)])
            lines = Lines(figure)
            lines.side("mover, wall s", figures["mover"]["wall"])
            lines.side("%s by hand, wall s" % reference, figures[reference]["wall"])
            lines.ratio("ratio against by hand, wall", figures["mover"]["wall"], figures[reference]["wall"], limit,
                        "" if limit else "  (no target named)")
            lines.print()
            for name in os.listdir(target):
                os.remove(os.path.join(target, name))
    finally:
        if mount:
            subprocess.run(["umount", mount])
        shutil.rmtree(work, ignore_errors=True)


def bench_restore(bench):
    tree = bench.tree(LARGE)
    bench.keepsafe_backup(tree, "-M1")  # the backup restored, made once

    def keepsafe():
        result = bench.keepsafe_restore(tree)
        return {"cpu": result.cpu, "wall": result.wall}

    def hand():
        result = bench.unzip_by_hand(tree)
        return {"cpu": result.cpu, "wall": result.wall}

    figure = "restore-%d" % LARGE
    print("%s: keepsafe -RESTORE of the -M1 backup of %s, keys 1, the path, A; %d rounds"
          % (figure, tree.description, REPEAT))
    print("%s: by hand, per archive: unzip -o -qq ARCH -d TARGET" % figure)
    sys.stdout.flush()
    figures = interleaved([("keepsafe", keepsafe), ("by hand", hand)])
    lines = Lines(figure)
    lines.side("keepsafe -RESTORE, CPU s", figures["keepsafe"]["cpu"])
    lines.side("six unzip -o by hand, CPU s", figures["by hand"]["cpu"])
    # Each archive is inflated twice, once by the test before a file is written and once by unzip:
    # the CPU can never come near six unzips alone, and is shown for the record. What the sysop
    # waits for is the wall time, with the next archive read while unzip restores the one before.
    lines.ratio("ratio against by hand, CPU", figures["keepsafe"]["cpu"], figures["by hand"]["cpu"], None,
                "  (for the record: every archive is read whole before unzip reads it again)")
    lines.side("keepsafe -RESTORE, wall s", figures["keepsafe"]["wall"])
    lines.side("six unzip -o by hand, wall s", figures["by hand"]["wall"])
    lines.ratio("ratio against by hand, wall", figures["keepsafe"]["wall"], figures["by hand"]["wall"], 1.10,
                "  (KeepSafe's pauses at x%d included)" % FAKETIME_RATE)
    kept = keep_by_hand(bench, tree)
    lines.side("record: cp -al of the tree + rm -rf, wall s", kept["wall"])
    lines.side("record: cp -al of the tree + rm -rf, CPU s", kept["cpu"])
    lines.text("record: its share of a -RESTORE's wall", "%.1f %% (median against median; a restore onto the "
               "live tree keeps every file it replaces as a hard link, and removes the links at its end)"
               % (100.0 * statistics.median(kept["wall"]) / statistics.median(figures["keepsafe"]["wall"])))
    lines.print()


def keep_by_hand(bench, tree):
    """What keeping the whole live tree costs by hand, REPEAT times: cp -al of the main directory (its
    BBS directories with it) into a scratch folder beside it, sync, and rm -rf of the folder; wall and
    CPU seconds of the three together."""
    scratch = os.path.join(tree.root, "KEPT")
    walls, cpus = [], []
    for _ in range(REPEAT):
        shutil.rmtree(scratch, ignore_errors=True)
        bench.sync()
        total = Result(0.0, 0.0)
        for argv in (["cp", "-al", tree.main, scratch], ["sync"], ["rm", "-rf", scratch]):
            add(total, bench.run(argv, tree.root))
        walls.append(total.wall)
        cpus.append(total.cpu)
    return {"wall": walls, "cpu": cpus}


def bench_memory(bench):
    lines = Lines("memory")
    largest = max(SIZES)

    def text(peak, hwm, with_children, target):
        return "%6.1f MB%s  (the kernel's VmHWM at its exit %.1f MB; wait4's ru_maxrss would say %.1f MB)" % (
            peak / 1024.0, target_text(peak / 1024.0, 16, " MB") if target else "  (for the record)",
            hwm / 1024.0, with_children / 1024.0)

    for count in SIZES:
        tree = bench.tree(count)
        lines.text("keepsafe -M1 at %d files" % count, text(*bench.keepsafe_backup(tree, "-M1", memory=True),
                                                            count == largest))
    tree = bench.tree(largest)
    lines.text("keepsafe -RESTORE at %d files" % largest, text(*bench.keepsafe_restore(tree, memory=True), True))
    # The -M1 set of the largest size, made above, is still in its destination.
    lines.text("keepsafe -CHECK at %d files" % largest, text(*bench.keepsafe_check(tree, memory=True), True))
    print("memory: peak resident memory of KeepSafe's own process, its children left out (read before each call "
          "that can free memory and at its exit); the target is named for 300000 files")
    lines.print()


# The stat family, and the calls that say which directories KeepSafe opens and reads.
STRACE_CALLS = ["execve", "clone", "clone3", "chdir", "fchdir", "open", "openat", "close", "getdents64",
                "stat", "lstat", "newfstatat", "statx", "fstat", "rename", "renameat", "renameat2"]
RENAME_CALLS = ("rename", "renameat", "renameat2")
STAT_CALLS = ("stat", "lstat", "newfstatat", "statx", "fstat")
LINE = re.compile(r'^(\w+)\((.*)\)\s+=\s+(-?\d+|\?)')
QUOTED = r'"((?:[^"\\]|\\.)*)"'
AT = re.compile(r'^(AT_FDCWD|-?\d+)(?:<[^>]*>)?, ' + QUOTED + r'(.*)$')
PATH_FIRST = re.compile(r'^' + QUOTED + r'(.*)$')


def unquote(s):
    return s.encode("latin-1", "backslashreplace").decode("unicode_escape").encode("latin-1").decode(
        "utf-8", "replace")


def keepsafe_trace_files(prefix):
    """The trace files of KeepSafe's own threads among strace -ff's files (one per process or thread)."""
    files = glob.glob(prefix + ".*")
    own = []
    for path in files:
        with open(path, errors="replace") as f:
            first = f.readline()
        if first.startswith("execve(") and '"%s"' % KEEPSAFE in first.split(",")[0]:
            own.append(path)
    if len(own) != 1:
        raise BenchAbort("strace: found %d traces of KeepSafe's own process in %s, not one" % (len(own), prefix))
    threads = []
    with open(own[0], errors="replace") as f:
        for line in f:
            m = LINE.match(line)
            if m and m.group(1) in ("clone", "clone3") and "CLONE_THREAD" in m.group(2):
                threads.append("%s.%s" % (prefix, m.group(3)))
    return own + [t for t in threads if os.path.exists(t)]


def count_syscalls(paths, cwd, bbs_dirs):
    """KeepSafe's stat-family calls by kind, and per BBS directory the times it was opened and read to
    its end (getdents64 returning 0)."""
    kinds = {"by full path": 0, "from the current directory": 0, "relative to an open directory": 0,
             "on an open file": 0}
    in_bbs = 0  # of the calls by full path, those that name a file in a BBS directory
    opened = {d: 0 for d in bbs_dirs}
    read_through = {d: 0 for d in bbs_dirs}
    fds = {}
    total = 0
    renames = []  # (from, to) of each rename that succeeded
    for path in paths:
        with open(path, errors="replace") as f:
            for line in f:
                m = LINE.match(line)
                if not m:
                    continue
                call, args, ret = m.groups()
                total += 1
                if call in STAT_CALLS:
                    if call == "fstat":
                        kinds["on an open file"] += 1
                        continue
                    at = AT.match(args) if call in ("newfstatat", "statx") else None
                    first = PATH_FIRST.match(args) if at is None else None
                    if at is None and first is None:
                        continue
                    dirfd, name = (at.group(1), unquote(at.group(2))) if at else ("AT_FDCWD", unquote(first.group(1)))
                    if name == "" and "AT_EMPTY_PATH" in args:
                        kinds["on an open file"] += 1
                    elif name.startswith("/"):
                        kinds["by full path"] += 1
                        if os.path.dirname(os.path.normpath(name)) in opened:
                            in_bbs += 1
                    elif dirfd == "AT_FDCWD":
                        kinds["from the current directory"] += 1
                    else:
                        kinds["relative to an open directory"] += 1
                elif call in ("open", "openat"):
                    at = AT.match(args) if call == "openat" else None
                    first = PATH_FIRST.match(args) if at is None else None
                    if at is None and first is None:
                        continue
                    dirfd, name = (at.group(1), unquote(at.group(2))) if at else ("AT_FDCWD", unquote(first.group(1)))
                    base = cwd if dirfd == "AT_FDCWD" else fds.get(int(dirfd), "?")
                    where = os.path.normpath(os.path.join(base, name))
                    if int(ret) >= 0:
                        fds[int(ret)] = where
                        if where in opened:
                            opened[where] += 1
                elif call == "close":
                    fds.pop(int(args.split(",")[0].split("<")[0]), None)
                elif call == "getdents64":
                    fd = int(args.split(",")[0].split("<")[0])
                    if ret == "0" and fds.get(fd) in read_through:
                        read_through[fds[fd]] += 1
                elif call in RENAME_CALLS and ret == "0":
                    names = re.findall(QUOTED, args)
                    if len(names) >= 2:
                        renames.append((unquote(names[0]), unquote(names[1])))
                elif call == "chdir" and ret == "0":
                    first = PATH_FIRST.match(args)
                    if first:
                        cwd = os.path.normpath(os.path.join(cwd, unquote(first.group(1))))
                elif call == "fchdir" and ret == "0":
                    cwd = fds.get(int(args.split("<")[0]), cwd)
    return total, kinds, in_bbs, opened, read_through, renames


def bench_syscalls(bench):
    if not shutil.which("strace"):
        print("syscalls: skipped, strace is not installed (apt-get install strace)")
        return
    tree = bench.tree(LARGE)
    tree.clear_archives(tree.dest)
    bench.sync()
    prefix = os.path.join(bench.work, "strace", "trace")
    shutil.rmtree(os.path.dirname(prefix), ignore_errors=True)
    os.makedirs(os.path.dirname(prefix))
    argv = ["strace", "-f", "-ff", "-qq", "--seccomp-bpf", "-o", prefix, "-e", "trace=" + ",".join(STRACE_CALLS),
            KEEPSAFE, "-M1", tree.dest + "/"]
    bench.run(argv, tree.main, env=faketime_env(tree.env), stdout=bench.transcript, what="strace of keepsafe -M1")
    with open(bench.transcript, "rb") as f:
        if b"Your Backup is now complete" not in f.read():
            raise BenchAbort("keepsafe -M1 under strace did not reach the completion page:\n%s" % tail(bench.transcript))
    bench.check_backup_set(tree, "-M1", "keepsafe -M1 under strace")
    own = keepsafe_trace_files(prefix)
    bbs_dirs = [os.path.realpath(d) for d in tree.dirs]
    total, kinds, in_bbs, opened, read_through, renames = count_syscalls(own, os.path.realpath(tree.main),
                                                                          bbs_dirs)
    children = [p for p in glob.glob(prefix + ".*") if p not in own]
    children_stats = sum(sum(count_syscalls([p], os.path.realpath(tree.main), bbs_dirs)[1].values()) for p in children)
    shutil.rmtree(os.path.dirname(prefix), ignore_errors=True)
    figure = "syscalls-%d" % LARGE
    print("%s: strace -f of one keepsafe -M1 of %s, for the record; KeepSafe's own process only (its "
          "children left out), these calls traced: %s" % (figure, tree.description, ", ".join(STRACE_CALLS)))
    lines = Lines(figure)
    stats = sum(kinds.values())
    lines.text("stat-family calls", "%d (stat, lstat, newfstatat, statx, fstat)" % stats)
    for kind, n in kinds.items():
        note = "  (%d of them of a file in a BBS directory)" % in_bbs if kind == "by full path" else ""
        lines.text("  %s" % kind, "%d%s" % (n, note))
    for d in tree.dirs:
        real = os.path.realpath(d)
        lines.text("BBS directory %s" % (os.path.relpath(d, tree.root)),
                   "opened %d times, read through %d times" % (opened[real], read_through[real]))
    # The staged set: each archive is made under its temporary name and renamed over last night's
    # once all six have passed, one rename an archive and no other.
    swapped = [(a, b) for a, b in renames if b.upper().endswith(".KSA") and a.upper().endswith(".KS$")]
    staged = [(a, b) for a, b in renames if b.upper().endswith(".KS$")]
    others = len(renames) - len(swapped) - len(staged)
    lines.text("renames", "%d: %d archives moved beside the set (*.KS$), %d swapped in over last night's, %d other; "
               "the staged set adds %s%s" % (len(renames), len(staged), len(swapped), others,
                                             "one per archive" if len(swapped) == 6 and others == 0 else
                                             "%d renames" % (len(swapped) + others),
                                             target_text(len(swapped) + others, 6, " (one per archive)")))
    lines.text("calls traced in all", "%d" % total)
    lines.text("record: the children's stat-family calls", "%d (zip's among them)" % children_stats)
    lines.print()


JOURNAL_CALLS = ["openat", "write", "fsync", "fdatasync", "rename", "renameat", "renameat2", "unlink", "unlinkat"]
# A traced call, fds shown with their paths (strace -y) and its time (-T): "PID name(args) = ret <secs>".
TIMED_LINE = re.compile(r'^(\d+)\s+(\w+)\((.*)\)\s+=\s+(-?\d+|\?).*<([0-9.]+)>\s*$')


def journal_calls(trace, journal, folder):
    """From an strace -f -y -T trace: the calls on the journal (by name or through an fd on it) by kind,
    the flushes of the destination folder, and the seconds of each group."""
    on_journal, folder_flushes = {}, 0
    journal_seconds = folder_seconds = 0.0
    with open(trace, errors="replace") as f:
        for line in f:
            m = TIMED_LINE.match(line)
            if not m:
                continue
            name, args, seconds = m.group(2), m.group(3), float(m.group(5))
            if journal in args:
                on_journal[name] = on_journal.get(name, 0) + 1
                journal_seconds += seconds
            if name in ("fsync", "fdatasync") and "<%s>" % folder in args:
                folder_flushes += 1
                folder_seconds += seconds
    return on_journal, journal_seconds, folder_flushes, folder_seconds


def bench_journal(bench):
    if not shutil.which("strace"):
        print("journal: skipped, strace is not installed (apt-get install strace)")
        return
    tree = bench.tree(LARGE)
    tree.clear_archives(tree.dest)
    bench.sync()
    trace = os.path.join(bench.work, "journal.trace")
    argv = ["strace", "-f", "-qq", "-y", "-T", "-o", trace, "-e", "trace=" + ",".join(JOURNAL_CALLS),
            KEEPSAFE, "-M1", tree.dest + "/"]
    result = bench.run(argv, tree.main, env=faketime_env(tree.env), stdout=bench.transcript,
                       what="strace of keepsafe -M1")
    with open(bench.transcript, "rb") as f:
        if b"Your Backup is now complete" not in f.read():
            raise BenchAbort("keepsafe -M1 under strace did not reach the completion page:\n%s" % tail(bench.transcript))
    bench.check_backup_set(tree, "-M1", "keepsafe -M1 under strace")
    folder = os.path.realpath(tree.dest)
    calls, seconds, folder_flushes, folder_seconds = journal_calls(trace, os.path.join(folder, "KEEPSAFE.JNL"),
                                                                   folder)
    os.remove(trace)
    if not calls.get("write"):
        raise BenchAbort("journal: no write to %s/KEEPSAFE.JNL in the trace of a -M1" % folder)
    writes, flushes = calls.get("write", 0), calls.get("fsync", 0) + calls.get("fdatasync", 0)
    figure = "journal-%d" % LARGE
    print("%s: strace -f -y -T of one keepsafe -M1 of %s, for the record; traced: %s; the times are the "
          "calls' own under strace" % (figure, tree.description, ", ".join(JOURNAL_CALLS)))
    lines = Lines(figure)
    lines.text("journal", "%d writes, %d flushes, %.1f ms of a %.1f s -M1" % (writes, flushes, seconds * 1000.0,
                                                                          result.wall))
    lines.text("calls on KEEPSAFE.JNL", ", ".join("%s %d" % kv for kv in sorted(calls.items())))
    lines.text("flushes of the destination folder", "%d, %.1f ms (the journal's and the archives' renames' "
               "together)" % (folder_flushes, folder_seconds * 1000.0))
    lines.print()


def reread_against_m1(bench, program, did, figure, intro, label, cpu_limit):
    """A reread that -M1 makes of every file of the tree (program, a bench of the code -M1 runs for
    it, timed inside and printing its wall and CPU seconds and the files it went through) against the
    whole -M1 of the same tree: its share, CPU (against cpu_limit, or for the record) and wall."""
    tree = bench.tree(LARGE)

    def keepsafe():
        result = bench.keepsafe_backup(tree, "-M1")
        return {"cpu": result.cpu, "wall": result.wall}

    name = os.path.basename(program)
    out = os.path.join(bench.work, name + "-out")

    def reread():
        bench.run([program] + tree.dirs, tree.main, stdout=out, what=name)
        with open(out) as f:
            wall, cpu, files = f.read().split()[:3]
        if int(files) != tree.count:
            raise BenchAbort("%s %s %s files, not %d" % (name, did, files, tree.count))
        return {"cpu": float(cpu), "wall": float(wall)}

    figure = "%s-%d" % (figure, LARGE)
    print("%s: every file of %s %s, against the whole -M1; %d rounds" % (figure, tree.description, intro, REPEAT))
    sys.stdout.flush()
    figures = interleaved([("keepsafe", keepsafe), ("reread", reread)])
    lines = Lines(figure)
    for unit, limit in (("cpu", cpu_limit), ("wall", None)):
        lines.side("%s, %s s" % (label, unit), figures["reread"][unit])
        lines.side("keepsafe -M1, %s s" % unit, figures["keepsafe"][unit])
        lines.ratio("share of -M1, %s" % unit, figures["reread"][unit], figures["keepsafe"][unit], limit,
                    "" if limit else "  (for the record)")
    lines.print()


def bench_identity(bench):
    """The look at every listed file after its archiver (keepsafe_identity_bench, the code -M1 runs
    for it) against the whole -M1 of the same tree."""
    reread_against_m1(bench, IDENTITY, "looked at", "identity",
                      "looked at again as -M1 does after each archiver (the looks alone, timed inside "
                      "keepsafe_identity_bench)", "the look again", 0.02)


def bench_live(bench):
    """The comparison of each archive with the files it was made of (keepsafe_live_read_bench: every
    file read again and its CRC-32 taken, the code -M1's archive check runs for it) against the whole
    -M1 of the same tree."""
    reread_against_m1(bench, LIVE_READ, "read", "live",
                      "read again and its CRC-32 taken, as -M1's archive check does after each archiver (the "
                      "reads alone, timed inside keepsafe_live_read_bench)", "the comparison's reads", None)


def set_megabytes(directory):
    return sum(os.path.getsize(os.path.join(directory, n)) for n in ARCHIVE_NAMES) / 1e6


def bench_offsite(bench):
    """The off-site copy alone (keepsafe_offsite_bench: the remote's nights listed, the six copied,
    checked there) to a remote on the local disk, against rclone copy + rclone check by hand."""
    rclone = shutil.which("rclone")
    if not rclone:
        print("offsite: skipped, rclone is not installed (apt-get install rclone)")
        return
    tree = bench.tree(LARGE)
    bench.keepsafe_backup(tree, "-M1")  # the set copied, made once
    remote = os.path.join(bench.work, "offsite-remote")
    names = os.path.join(bench.work, "offsite-names")
    with open(names, "w") as f:
        f.write("".join(n + "\n" for n in ARCHIVE_NAMES))
    env = dict(os.environ, RCLONE_CONFIG=os.path.join(bench.work, "no-rclone.conf"))

    def fresh():
        shutil.rmtree(remote, ignore_errors=True)
        os.makedirs(remote)
        bench.sync()

    def keepsafe():
        fresh()
        result = bench.run([OFFSITE, rclone, ":local:" + remote, tree.dest], bench.work, env=env,
                           what="keepsafe_offsite_bench")
        nights = os.listdir(remote)  # the one night, named for the day the set's MAIN.KSA was made
        if len(nights) != 1 or sorted(os.listdir(os.path.join(remote, nights[0]))) != sorted(ARCHIVE_NAMES):
            raise BenchAbort("the off-site copy left %r, not the six archives in one night" % nights)
        return {"cpu": result.cpu, "wall": result.wall}

    def hand():
        fresh()
        folder = ":local:" + os.path.join(remote, "20261225.001")
        total = Result(0.0, 0.0)
        add(total, bench.run([rclone, "copy", tree.dest, folder, "--files-from", names], bench.work, env=env))
        add(total, bench.run([rclone, "check", tree.dest, folder, "--files-from", names], bench.work, env=env))
        return {"cpu": total.cpu, "wall": total.wall}

    figure = "offsite-%d" % LARGE
    print("%s: the off-site copy of the -M1 set of %s (%.0f MB in six archives) to a :local: remote, %d rounds"
          % (figure, tree.description, set_megabytes(tree.dest), REPEAT))
    print("%s: by hand: rclone copy DEST REMOTE/DAY --files-from six; rclone check DEST REMOTE/DAY --files-from six"
          % figure)
    sys.stdout.flush()
    figures = interleaved([("keepsafe", keepsafe), ("by hand", hand)])
    lines = Lines(figure)
    for unit, limit in (("wall", 1.2), ("cpu", None)):
        lines.side("keepsafe's off-site copy, %s s" % unit, figures["keepsafe"][unit])
        lines.side("rclone copy + check by hand, %s s" % unit, figures["by hand"][unit])
        lines.ratio("ratio against by hand, %s" % unit, figures["keepsafe"][unit], figures["by hand"][unit], limit,
                    "" if limit else "  (for the record)")
    lines.print()
    shutil.rmtree(remote, ignore_errors=True)


def bench_check(bench):
    """-CHECK of a set against unzip -tqq of its six archives."""
    count = LARGE
    tree = bench.tree(count)
    bench.keepsafe_backup(tree, "-M1")

    def keepsafe():
        result = bench.keepsafe_check(tree)
        return {"cpu": result.cpu, "wall": result.wall}

    def hand():
        total = Result(0.0, 0.0)
        for name in ARCHIVE_NAMES:
            add(total, bench.run(["unzip", "-tqq", os.path.join(tree.dest, name)], bench.work))
        return {"cpu": total.cpu, "wall": total.wall}

    figure = "check-%d" % count
    print("%s: keepsafe -CHECK of the -M1 set of %s (%.0f MB in six archives), %d rounds"
          % (figure, tree.description, set_megabytes(tree.dest), REPEAT))
    print("%s: by hand: unzip -tqq ARCH of each of the six" % figure)
    sys.stdout.flush()
    figures = interleaved([("keepsafe", keepsafe), ("by hand", hand)])
    lines = Lines(figure)
    lines.side("keepsafe -CHECK, CPU s", figures["keepsafe"]["cpu"])
    lines.side("six unzip -tqq, CPU s", figures["by hand"]["cpu"])
    lines.ratio("ratio against by hand, CPU", figures["keepsafe"]["cpu"], figures["by hand"]["cpu"], 0.60)
    lines.side("keepsafe -CHECK, wall s", figures["keepsafe"]["wall"])
    lines.side("six unzip -tqq, wall s", figures["by hand"]["wall"])
    lines.ratio("ratio against by hand, wall", figures["keepsafe"]["wall"], figures["by hand"]["wall"], None,
                "  (for the record; its 3 s pause at x%d included)" % FAKETIME_RATE)
    lines.print()


def bench_bomb(bench):
    """-CHECK of a set one of whose archives is the bomb, against unzip -tqq of the bomb."""
    count = min(SIZES)
    tree = bench.tree(count)
    bench.keepsafe_backup(tree, "-M1")
    bombed = os.path.join(bench.work, "bombed-set")
    shutil.rmtree(bombed, ignore_errors=True)
    shutil.copytree(tree.dest, bombed)
    bomb = os.path.join(bombed, "MSGS.KSA")
    zip_bomb.write_bomb(bomb, b"MB000001.MSG")
    env = faketime_env(tree.env)

    def keepsafe():
        result = bench.run([KEEPSAFE, "-CHECK", bombed + "/"], tree.main, env=env, stdout=bench.transcript,
                           what="keepsafe -CHECK of the bomb", expected=1)
        with open(bench.transcript, "rb") as f:
            if b"1 archive Bad" not in f.read():
                raise BenchAbort("keepsafe -CHECK did not find the bomb Bad:\n" + tail(bench.transcript))
        return {"cpu": result.cpu, "wall": result.wall}

    def hand():
        result = bench.run(["unzip", "-tqq", bomb], bench.work, what="unzip -tqq of the bomb", expected=12)
        return {"cpu": result.cpu, "wall": result.wall}

    figure = "bomb"
    print("%s: keepsafe -CHECK of the -M1 set of %s with MSGS.KSA the bomb (%.2f MB: 100 central entries, "
          "one member of 1 GB of zeros), %d rounds" % (figure, tree.description, os.path.getsize(bomb) / 1e6,
                                                        REPEAT))
    print("%s: by hand: unzip -tqq of the bomb" % figure)
    sys.stdout.flush()
    figures = interleaved([("keepsafe", keepsafe), ("by hand", hand)])
    lines = Lines(figure)
    wall = figures["keepsafe"]["wall"]
    lines.side("keepsafe -CHECK, wall s", wall)
    lines.text("target", "at most 2 s wall: %s" % ("met" if statistics.median(wall) <= 2 else "NOT met"))
    lines.side("keepsafe -CHECK, CPU s", figures["keepsafe"]["cpu"])
    lines.side("unzip -tqq, wall s", figures["by hand"]["wall"])
    lines.side("unzip -tqq, CPU s", figures["by hand"]["cpu"])
    lines.print()


def bench_two_cores(bench):
    """-M1 at 100k files on two cores (this script's own affinity, which KeepSafe and its archivers
    inherit): the night packed ahead against the same night one directory at a time."""
    cores = sorted(os.sched_getaffinity(0))
    if len(cores) < 2:
        print("two-cores: skipped (this machine lets the bench run on %d core)" % len(cores))
        return
    tree = bench.tree(LARGE)
    everywhere = set(cores)
    os.sched_setaffinity(0, set(cores[:2]))
    try:
        figure = "two-cores-%d" % LARGE
        print("%s: keepsafe -M1 of %s on cores %d and %d, against KEEPSAFE_JOBS=1 on the same two; %d rounds"
              % (figure, tree.description, cores[0], cores[1], REPEAT))
        sys.stdout.flush()
        figures = interleaved(m1_sides(bench, tree))
    finally:
        os.sched_setaffinity(0, everywhere)
    ks, one = figures["keepsafe"], figures["one at a time"]
    lines = Lines(figure)
    lines.side("keepsafe -M1, wall s", ks["wall"])
    lines.side("keepsafe -M1 KEEPSAFE_JOBS=1, wall s", one["wall"])
    lines.ratio("ratio against KEEPSAFE_JOBS=1, wall", ks["wall"], one["wall"], 1.00)
    lines.side("keepsafe -M1, CPU s", ks["cpu"])
    lines.side("keepsafe -M1 KEEPSAFE_JOBS=1, CPU s", one["cpu"])
    lines.ratio("ratio against KEEPSAFE_JOBS=1, CPU", ks["cpu"], one["cpu"], 1.00)
    lines.print()


FIGURES = [("startup", bench_startup), ("m1", bench_m1), ("m2", bench_m2), ("mover", bench_mover),
           ("restore", bench_restore), ("memory", bench_memory), ("syscalls", bench_syscalls),
           ("journal", bench_journal),
           ("identity", bench_identity), ("live", bench_live), ("offsite", bench_offsite), ("check", bench_check),
           ("bomb", bench_bomb), ("two-cores", bench_two_cores)]


def build():
    subprocess.run(["cmake", "-S", ROOT, "-B", BUILD, "-DCMAKE_BUILD_TYPE=Release", "-DKEEPSAFE_TESTS=OFF"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", BUILD, "-j", str(os.cpu_count() or 2), "--target", "keepsafe",
                    "keepsafe_mover_bench", "keepsafe_offsite_bench", "keepsafe_identity_bench", "keepsafe_live_read_bench"], check=True, stdout=subprocess.DEVNULL)


def main():
    what = sys.argv[1:] or ["all"]
    known = [name for name, _ in FIGURES]
    what = ["m1" if w in ("verify", "backup") else w for w in what]  # the names of earlier versions
    unknown = [w for w in what if w != "all" and w not in known]
    if unknown:
        sys.exit("usage: bench/bench.py [all | %s ...]" % " | ".join(known))
    for tool in ("zip", "unzip", "arj", "mv", "cp", "sync"):
        if not shutil.which(tool):
            sys.exit("bench: %s is not installed (apt-get install zip unzip arj coreutils)" % tool)
    build()
    print("bench: %d rounds per figure (KEEPSAFE_BENCH_REPEAT); sizes %s files (KEEPSAFE_BENCH_SIZES); "
          "keepsafe %s" % (REPEAT, ",".join(str(s) for s in SIZES), KEEPSAFE))
    print("bench: %d cores; CPU s are user + system of a side and its children, KeepSafe under libfaketime x%d "
          "(its ~10 s of pauses a backup leave ~0.1 s of wall time)" % (os.cpu_count() or 0, FAKETIME_RATE))
    sys.stdout.flush()
    bench = Bench()
    try:
        for name, function in FIGURES:
            if "all" in what or name in what:
                function(bench)
                sys.stdout.flush()
    except BenchAbort as abort:
        sys.stdout.flush()
        print("bench: ABORTED, no figure taken from this run: %s" % abort, file=sys.stderr)
        sys.exit(1)
    finally:
        bench.cleanup()
    if MISSED:
        print("bench: %d target%s NOT met:\n%s" % (len(MISSED), "" if len(MISSED) == 1 else "s",
                                                   "\n".join("  " + line for line in MISSED)), file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
