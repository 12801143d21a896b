#!/usr/bin/env python3
"""KeepSafe's benchmark figures, printed:

  bench/bench.py startup   CPU seconds against wall seconds of a whole -? run in a terminal (a pty),
                           and the bytes written to the terminal for it
  bench/bench.py backup    -M1 on a generated tree of about 300 MB against the same six zip commands,
                           unzip -tqq of each and a copy of the archives by hand, and against the zip
                           commands alone; KeepSafe's peak memory
  bench/bench.py mover     the archive mover on a 200 MB file against cp and a flush of the same file
  bench/bench.py all       all of them (the default)

Sizes can be made smaller for a quick look: KEEPSAFE_BENCH_MB=60 bench/bench.py backup
"""
import os
import pty
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build-bench")
KEEPSAFE = os.path.join(BUILD, "keepsafe")
MOVER = os.path.join(BUILD, "keepsafe_mover_bench")


def build():
    subprocess.run(["cmake", "-S", ROOT, "-B", BUILD, "-DCMAKE_BUILD_TYPE=Release", "-DKEEPSAFE_TESTS=OFF"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", BUILD, "-j", str(os.cpu_count() or 2), "--target", "keepsafe",
                    "keepsafe_mover_bench"], check=True, stdout=subprocess.DEVNULL)


def sample_tree(root):
    subprocess.run([os.path.join(ROOT, "tools", "make-sample-bbs.sh"), root], check=True,
                   stdout=subprocess.DEVNULL)
    return os.path.join(root, "RG")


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


def bench_startup():
    work = tempfile.mkdtemp(prefix="keepsafe-bench-")
    try:
        main = sample_tree(work)
        env = dict(os.environ, KEEPSAFE_DRIVES="C=" + work, TERM="xterm")
        wall, cpu, written = run_in_pty([KEEPSAFE, "-?"], main, env)
        print("startup: -? run: %.2f wall seconds, %.3f CPU seconds (target under 0.2), %d bytes to the terminal"
              % (wall, cpu, written))
        # The help page alone: the same run less one that ends at the BBS-missing box drawn right
        # after the SYSTEMINFO page.
        os.rename(os.path.join(main, "RENEGADE.DAT"), os.path.join(main, "RENEGADE.BAK"))
        _, _, written_box = run_in_pty([KEEPSAFE, "-?"], main, env)
        print("startup: bytes for the start-up screens and a box: %d; for the help page in place of the box: %d more"
              % (written_box, written - written_box))
        return {"startup_cpu": cpu, "startup_wall": wall, "startup_bytes": written}
    finally:
        shutil.rmtree(work, ignore_errors=True)


def make_big_tree(work, megabytes):
    """Six BBS directories: many small message and data files, a few large ones."""
    main = sample_tree(work)
    dirs = [main] + [os.path.join(main, d) for d in ("MSGS", "DATA", "MISC", "LOGS", "MENUS")]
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


def peak_memory_kb(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def bench_backup():
    megabytes = int(os.environ.get("KEEPSAFE_BENCH_MB", "300"))
    work = tempfile.mkdtemp(prefix="keepsafe-bench-", dir=os.environ.get("KEEPSAFE_BENCH_DIR"))
    try:
        main, dirs = make_big_tree(work, megabytes)
        dest = os.path.join(work, "BACKUP")
        size = sum(os.path.getsize(os.path.join(d, n)) for d in dirs for n in os.listdir(d)
                   if os.path.isfile(os.path.join(d, n)))
        print("backup: tree of %.0f MB in %d files" % (size / 1e6, sum(len(os.listdir(d)) for d in dirs)))
        subprocess.run(["sync"])

        # KeepSafe under faketime: its ten seconds of fixed pauses pass a hundred times faster.
        env = dict(os.environ, KEEPSAFE_DRIVES="C=" + work)
        argv = ["faketime", "-f", "+0 x100", KEEPSAFE, "-M1", "C:\\BACKUP\\"]
        start = time.monotonic()
        proc = subprocess.Popen(argv, cwd=main, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        peak = 0
        keepsafe_pid = None
        while proc.poll() is None:
            if keepsafe_pid is None:
                # faketime runs the program in a child process of its own.
                try:
                    with open("/proc/%d/task/%d/children" % (proc.pid, proc.pid)) as f:
                        children = f.read().split()
                    keepsafe_pid = int(children[0]) if children else None
                except OSError:
                    pass
                if keepsafe_pid is None:
                    time.sleep(0.005)
                    continue
            value = peak_memory_kb(keepsafe_pid)
            if value:
                peak = max(peak, value)
            time.sleep(0.02)
        keepsafe_wall = time.monotonic() - start - 10.0 / 100
        if proc.returncode != 0:
            print("backup: keepsafe failed with exit code %d" % proc.returncode)

        # By hand: the same six zip commands in the same directories, each archive tested with
        # unzip -tqq, then copied to the destination and flushed to disk (the mover flushes too).
        # The archivers alone are timed as well, for the record.
        hand_dest = os.path.join(work, "BYHAND")
        os.makedirs(hand_dest)
        names = ["MAIN.KSA", "MSGS.KSA", "DATA.KSA", "LOGS.KSA", "MISC.KSA", "MENU.KSA"]
        order = [dirs[0], dirs[1], dirs[2], dirs[4], dirs[3], dirs[5]]
        zip_wall = 0.0
        start = time.monotonic()
        for d, name in zip(order, names):
            files = sorted(n for n in os.listdir(d) if os.path.isfile(os.path.join(d, n)))
            zip_start = time.monotonic()
            subprocess.run(["zip", "-q", "-D", name, "--"] + files, cwd=d, check=True)
            zip_wall += time.monotonic() - zip_start
            subprocess.run(["unzip", "-tqq", name], cwd=d, check=True)
            target = os.path.join(hand_dest, name)
            subprocess.run(["cp", os.path.join(d, name), target], check=True)
            subprocess.run(["sync", target], check=True)
            os.remove(os.path.join(d, name))
        hand_wall = time.monotonic() - start
        ratio = keepsafe_wall / hand_wall if hand_wall > 0 else float("nan")
        print("backup: keepsafe -M1 %.2f s less its fixed pauses; by hand (zip, unzip -tqq, cp, sync) %.2f s; "
              "ratio %.3f (target at most 1.10)" % (keepsafe_wall, hand_wall, ratio))
        print("backup: the six zip commands alone %.2f s; keepsafe against them %.3f"
              % (zip_wall, keepsafe_wall / zip_wall if zip_wall > 0 else float("nan")))
        print("backup: keepsafe peak memory %.1f MB (target under 10 MB)" % (peak / 1024.0))
        return {"backup_ratio": ratio, "peak_mb": peak / 1024.0}
    finally:
        shutil.rmtree(work, ignore_errors=True)


def bench_mover():
    megabytes = int(os.environ.get("KEEPSAFE_BENCH_MOVER_MB", "200"))
    work = tempfile.mkdtemp(prefix="keepsafe-bench-", dir=os.environ.get("KEEPSAFE_BENCH_DIR"))
    try:
        src = os.path.join(work, "src")
        dst = os.path.join(work, "dst")
        os.makedirs(src)
        os.makedirs(dst)
        path = os.path.join(src, "MAIN.KSA")
        with open(path, "wb") as f:
            for _ in range(megabytes):
                f.write(os.urandom(1024 * 1024))
        copy = os.path.join(work, "MAIN.COPY")
        shutil.copyfile(path, copy)
        subprocess.run(["sync"])
        # cp and a flush of the copy.
        start = time.monotonic()
        subprocess.run(["cp", path, os.path.join(dst, "CP.KSA")], check=True)
        subprocess.run(["sync", os.path.join(dst, "CP.KSA")], check=True)
        cp_wall = time.monotonic() - start
        os.remove(os.path.join(dst, "CP.KSA"))
        subprocess.run(["sync"])
        took = float(subprocess.run([MOVER, src, dst, "MAIN.KSA"], check=True, capture_output=True,
                                    text=True).stdout)
        ok = open(copy, "rb").read() == open(os.path.join(dst, "MAIN.KSA"), "rb").read()
        # A move ends by deleting its source, which cp does not: the share of that, on a file of
        # the same size just read into the cache as the mover's source was.
        open(copy, "rb").read()
        start = time.monotonic()
        os.remove(copy)
        delete_wall = time.monotonic() - start
        mover_rate = megabytes / took
        cp_rate = megabytes / cp_wall
        print("mover: %d MB in %.3f s (%.0f MB/s); cp + sync %.3f s (%.0f MB/s); throughput ratio %.2f "
              "(target at least 0.8); copy %s" % (megabytes, took, mover_rate, cp_wall, cp_rate,
                                                  mover_rate / cp_rate, "identical" if ok else "DIFFERS"))
        print("mover: of which deleting the source about %.3f s; copy and flush alone against cp + sync: %.2f"
              % (delete_wall, cp_wall / max(took - delete_wall, 1e-6)))
        return {"mover_ratio": mover_rate / cp_rate}
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    what = sys.argv[1] if len(sys.argv) > 1 else "all"
    build()
    if what in ("startup", "all"):
        bench_startup()
    if what in ("mover", "all"):
        bench_mover()
    if what in ("backup", "all"):
        bench_backup()


if __name__ == "__main__":
    main()
