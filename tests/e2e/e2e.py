"""Shared pieces of the end-to-end checks: a sample BBS tree, the real binary in a real terminal
(tmux at 80 x 25, read back cell by cell with colours), and transcript runs through a pipe. The
pytest fixtures built on them are in conftest.py."""
import collections
import glob
import hashlib
import os
import re
import shutil
import stat
import struct
import subprocess
import tempfile
import time
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PROMPT = "KSPROMPT$ "

# The six archives in the order of a backup, and the directory under the main directory each is made of.
ARCHIVES = ["MAIN.KSA", "MSGS.KSA", "DATA.KSA", "LOGS.KSA", "MISC.KSA", "MENU.KSA"]
SOURCES = {"MAIN.KSA": "", "MSGS.KSA": "MSGS", "DATA.KSA": "DATA", "LOGS.KSA": "LOGS",
           "MISC.KSA": "MISC", "MENU.KSA": "MENUS"}
# The status page's six labels, rows 9 to 14 from column 32.
LABELS = [" \u25a0Main Renegade Directory", " \u25a0Messsage Directory", " \u25a0Data Directory",
          " \u25a0Log files Directory", " \u25a0Misc files Directory", " \u25a0Menu files Directory"]
ERROR_BOX_TEXT = " Abnoral Termination of Program .. Pleasse make"
COMPLETE_TEXT = "Your Backup is now complete"
SUCCESS_TITLE = "The Restore Operation was a Success!"
NO_ARCHIVES_TITLE = "No Backup Filles Found!"
DISK_FULL_TITLE = "No Hard Drive Space Left"
ABORTED_LINE = "USER ABORTED RESTORE OPERATION"


def binary():
    """The program under test, from KEEPSAFE_BINARY (ctest sets it to the build's keepsafe)."""
    path = os.environ.get("KEEPSAFE_BINARY")
    if not path:
        raise RuntimeError("KEEPSAFE_BINARY is not set: run the end-to-end tests through ctest, or as "
                           "KEEPSAFE_BINARY=build/keepsafe pytest tests/e2e/...")
    path = os.path.abspath(path)
    if not os.access(path, os.X_OK):
        raise RuntimeError("KEEPSAFE_BINARY names no program that can be run: " + path)
    return path


def faketime_prefix(rate=10):
    """The fixed pauses of every start pass quickly under faketime, where it is installed. The
    library is preloaded through env, so that KeepSafe is the very process started: the faketime
    wrapper forks and waits (a Ctrl-C would end it under KeepSafe, a signal's death would read as
    exit code 1), and the shared memory it sets up between its processes fails now and then when
    many run at once. Only KeepSafe's own clock runs fast, and the times of files are never faked:
    the programs it starts inherit the library but pass through it, so that a tape written by one tar
    and read back by another sees the same times."""
    for library in sorted(glob.glob("/usr/lib/*/faketime/libfaketime.so.1")):
        return ["env", "LD_PRELOAD=" + library, "FAKETIME=+0 x%d" % rate, "FAKETIME_ONLY_CMDS=keepsafe",
                "NO_FAKE_STAT=1"]
    if shutil.which("faketime"):
        return ["faketime", "-f", "+0 x%d" % rate]
    return []


def command_line(words):
    """Words quoted for the shell in the terminal."""
    return " ".join(shell_quote(w) for w in words)


# The end of a stand-in PKZIP that makes a real archive of the current directory's regular files
# (itself included), as the backup's own test of every archive asks of any archiver.
ZIP_THE_DIRECTORY = 'find . -maxdepth 1 -type f ! -iname "$1" -exec zip -q -D -j "$1" {} +\n'


def keepsafe_command(args, prefix=()):
    """The words that start KeepSafe with args, its fixed pauses under faketime, after the words
    of prefix (a setpriv, an strace)."""
    return list(prefix) + faketime_prefix() + [binary()] + list(args)


class Finished:
    """What a run of KeepSafe left: its exit code (None when it did not end in the time it was
    given and was killed), its standard output and standard error as bytes (stdout, stderr) and as
    text (out, err)."""

    def __init__(self, args, returncode, stdout, stderr):
        self.args = args
        self.returncode = returncode
        self.stdout, self.stderr = stdout or b"", stderr or b""
        self.out = self.stdout.decode("utf-8", "replace")
        self.err = self.stderr.decode("utf-8", "replace")

    @property
    def code(self):
        return self.returncode

    @property
    def hung(self):
        return self.returncode is None

    def text(self):
        """Standard output, then standard error."""
        return self.out + self.err

    def box(self):
        """A restore's last word: one of its boxes or the abort line, or None."""
        for title in (SUCCESS_TITLE, NO_ARCHIVES_TITLE, DISK_FULL_TITLE):
            if title in self.out:
                return title
        return ABORTED_LINE if ABORTED_LINE in self.out else None

    def problem(self):
        """The lines below the last box up to the next empty line, joined with blanks; the
        'KeepSafe: ' lines when no box came."""
        lines = self.out.split("\n")
        bottoms = [i for i, line in enumerate(lines) if line.startswith("  \u255a")]
        if not bottoms:
            return " ".join(line for line in lines if line.startswith("KeepSafe: "))
        below = []
        for line in lines[bottoms[-1] + 1:]:
            if not line.strip():
                break
            below.append(line.strip())
        return " ".join(below)

    def __repr__(self):
        return "exit code %r, ends %r, stderr ends %r" % (self.returncode, self.out[-300:], self.err[-300:])


class Run:
    """KeepSafe started (in cwd, the BBS main directory as a rule) with its output in files, so that
    a pipe nobody reads while a case watches the run can never fill and stop it. Standard input is
    /dev/null; or the bytes file_input in a regular file, from which each unzip leaves what it did
    not use for the next one; or the bytes input through a pipe, read as they come (the first unzip
    that asks would read every answer after its own into its buffer). In a session of its own with
    session=True, as cron starts a job. finish() waits for its end."""

    def __init__(self, cwd, args, env, prefix=(), session=False, input=None, file_input=None):
        self.out, self.err = tempfile.TemporaryFile(), tempfile.TemporaryFile()
        self.args = keepsafe_command(args, prefix)
        stdin = subprocess.DEVNULL
        if file_input is not None:
            stdin = tempfile.TemporaryFile()
            stdin.write(file_input)
            stdin.seek(0)
        elif input is not None:
            stdin = subprocess.PIPE
        self.process = subprocess.Popen(self.args, cwd=cwd, env=env, stdin=stdin, stdout=self.out,
                                        stderr=self.err, start_new_session=session)
        if file_input is not None:
            stdin.close()
        elif input is not None:
            try:
                self.process.stdin.write(input)
                self.process.stdin.close()
            except BrokenPipeError:
                pass  # it ended without reading them all
        self.pid = self.process.pid
        self.returncode = None
        self.finished = None

    def finish(self, timeout=240):
        """Waits for the end, at most timeout seconds (a run that takes longer is killed, and its
        exit code is None): what it left, a Finished."""
        if self.finished is not None:
            return self.finished
        try:
            self.process.wait(timeout)
            code = self.process.returncode
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            code = None
        self.returncode = self.process.returncode
        self.out.seek(0)
        self.err.seek(0)
        self.finished = Finished(self.args, code, self.out.read(), self.err.read())
        self.out.close()
        self.err.close()
        return self.finished

    def kill(self):
        """Kills a run still going (by its own pid) and waits for it."""
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def run_piped(bbs, args, env=None, timeout=120, input=None, file_input=None):
    """A run in the BBS main directory to its end (an e2e.Run), its output through files: the plain
    transcript, a Finished. A run that does not end within timeout is killed (its exit code None)."""
    return Run(bbs.main, args, env or bbs.env, input=input, file_input=file_input).finish(timeout)


def backup(checks, bbs, method="-M1", destination="C:\\BACKUP\\", env=None, timeout=300):
    """A backup of the sample tree (into its BACKUP directory), which must complete: exit code 0 and
    the completion page."""
    out = run_piped(bbs, [method, destination], env=env, timeout=timeout)
    checks.equal("%s %s backup exit code (%r)" % (method, destination, out), out.returncode, 0)
    checks.true("%s %s backup complete (%r)" % (method, destination, out), COMPLETE_TEXT.encode() in out.stdout)
    return out


# Enough "All" answers for every overwrite question the six unzips of one restore may put; from a
# regular file each unzip leaves what it did not read for the next.
ANSWERS = b"A\n" * 8
HANG = 90  # seconds a restore is given before it counts as hung


def restore_script(path="C:\\BACKUP\\", answers=ANSWERS):
    """The keys of the README's scripted restore: 1, the path and Enter, then the answers."""
    return b"1" + path.encode() + b"\n" + answers


def restore(bbs, path="C:\\BACKUP\\", env=None, answers=ANSWERS, timeout=HANG):
    """The README's scripted restore: -RESTORE with its keys from a regular file. A run that does
    not end within timeout is killed (its exit code None)."""
    return Run(bbs.main, ["-RESTORE"], env or bbs.env, file_input=restore_script(path, answers)).finish(timeout)


def tape_restore(bbs, tape, destination=None, env=None, timeout=HANG):
    """keepsafe -RESTORE [destination], key T, with TAPE naming the tape file. A run that does not
    end within timeout is killed (its exit code None)."""
    return run_piped(bbs, ["-RESTORE"] + ([destination] if destination else []),
                     env=dict(env or bbs.env, TAPE=tape), timeout=timeout, input=b"T")


# ---- a tree before and after --------------------------------------------------------------------

class Entry(collections.namedtuple("Entry", "kind mode uid gid mtime data")):
    """One entry of a snapshot: its kind ("file", "dir", "link" or "other"), its mode bits (the
    whole st_mode for another kind), owner and group, modification time in whole seconds (None for a
    directory, whose time moves with every file made and removed in it; in an exact snapshot in
    nanoseconds, a directory's too), and its data: a file's digest (past WHOLE_UP_TO bytes its size
    only, for huge sparse files, but in an exact snapshot), a link's target."""


WHOLE_UP_TO = 64 << 20
# What a tree's comparison looks at, unless a case asks for more or less.
CONTENTS = ("kind", "data")
WITH_MODES = ("kind", "mode", "data")
EVERYTHING = Entry._fields


def snapshot(root, skip=(), leave_out=None, exact=False):
    """Every entry under root, links not followed and nothing opened but regular files: its path
    relative to root -> Entry. The paths in skip and the names that leave_out (a regular expression)
    matches are left out. With exact=True, for a tree to be as it was to the last bit: root itself is
    in it too (as "."), times are in nanoseconds, a directory's time is kept, and every file is
    digested whatever its size."""
    found = {".": tree_entry(root, exact)} if exact else {}
    for top, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(top, name)
            if path in skip or (leave_out and leave_out.fullmatch(name)):
                continue
            found[os.path.relpath(path, root)] = tree_entry(path, exact)
    return found


def tree_entry(path, exact=False):
    """The Entry of one path of a snapshot."""
    st = os.lstat(path)
    kind, mode, data = "other", st.st_mode, None
    mtime = st.st_mtime_ns if exact else int(st.st_mtime)
    if stat.S_ISLNK(st.st_mode):
        kind, data = "link", os.readlink(path)
    elif stat.S_ISREG(st.st_mode):
        kind = "file"
        data = "size:%d" % st.st_size if st.st_size > WHOLE_UP_TO and not exact else digest(path)
    elif stat.S_ISDIR(st.st_mode):
        kind, mtime = "dir", mtime if exact else None
    if kind != "other":
        mode = stat.S_IMODE(st.st_mode)
    return Entry(kind, mode, st.st_uid, st.st_gid, mtime, data)


def changes(before, after, allowed=(), aspects=CONTENTS):
    """The paths added, removed or changed (in the aspects of their Entry named) between two
    snapshots, sorted, but for those allowed."""
    def seen(entry):
        return None if entry is None else tuple(getattr(entry, a) for a in aspects)
    return sorted(k for k in set(before) | set(after)
                  if k not in allowed and seen(before.get(k)) != seen(after.get(k)))


def differences(before, after, allowed=(), aspects=EVERYTHING):
    """changes() with what each path was and is: "path: before -> after"."""
    return ["%s: %r -> %r" % (k, before.get(k), after.get(k)) for k in changes(before, after, allowed, aspects)]


def failure_below_box(transcript, last=False):
    """The line that names the failure, right below the first box's bottom edge (the last box's
    with last=True), or None."""
    lines = transcript.split("\n")
    found = None
    for i, line in enumerate(lines):
        if line.startswith("  \u255a") and i + 1 < len(lines):
            if not last:
                return lines[i + 1]
            found = lines[i + 1]
    return found


def regular_files(directory):
    """The names of the regular files in directory (no links, no subdirectories), sorted."""
    return sorted(n for n in os.listdir(directory) if os.path.isfile(os.path.join(directory, n))
                  and not os.path.islink(os.path.join(directory, n)))


def remove_files(main):
    """The tree as a restore onto it finds it: the directories, KEEPSAFE.CFG and RENEGADE.DAT."""
    for top, _, files in os.walk(main):
        for name in files:
            if name not in ("KEEPSAFE.CFG", "RENEGADE.DAT"):
                os.remove(os.path.join(top, name))


def temporaries(directory):
    """The mover's temporaries (*.KS$) in directory."""
    return [n for n in os.listdir(directory) if n.upper().endswith(".KS$")]


def zip_names(path):
    """The member names of a ZIP archive (zipinfo -1), sorted."""
    out = subprocess.run(["zipinfo", "-1", path], capture_output=True, text=True).stdout
    return sorted(line for line in out.splitlines() if line)


def extract(path, method, into):
    """Extracts an archive of a -M1 (ZIP) or -M2 (ARJ) backup into into with the tool that restores
    it; the exit code of that tool's own test of the archive."""
    if method == "-M1":
        test = subprocess.run(["unzip", "-tqq", path], capture_output=True)
        subprocess.run(["unzip", "-qq", "-o", path, "-d", into], capture_output=True)
    else:
        test = subprocess.run(["arj", "t", "-y", path], capture_output=True, stdin=subprocess.DEVNULL)
        subprocess.run(["arj", "e", "-y", "-!", path, into + "/"], capture_output=True, stdin=subprocess.DEVNULL)
    return test.returncode


def member_data_offset(data, info):
    """Where the data of a ZIP member (a zipfile.ZipInfo) begins in the archive's bytes."""
    name_length, extra_length = struct.unpack_from("<HH", data, info.header_offset + 26)
    return info.header_offset + 30 + name_length + extra_length


def set_member_field(path, member, local_offset, central_offset, value):
    """One 16-bit field of a ZIP member set to value, in its local header (at local_offset) and in its
    central directory entry (at central_offset)."""
    with zipfile.ZipFile(path) as z:
        infos, central = z.infolist(), z.start_dir
    with open(path, "rb") as f:
        data = bytearray(f.read())
    for info in infos:
        if info.filename == member:
            struct.pack_into("<H", data, info.header_offset + local_offset, value)
            struct.pack_into("<H", data, central + central_offset, value)
        name_length, extra_length, comment_length = struct.unpack_from("<HHH", data, central + 28)
        central += 46 + name_length + extra_length + comment_length
    with open(path, "wb") as f:
        f.write(data)


def zip_tests_sound(path):
    """unzip -tq's exit code for an archive."""
    return subprocess.run(["unzip", "-tq", path], capture_output=True).returncode


class Mount:
    """A tmpfs of our own (root only), on a new directory or on the directory at given; ok tells
    whether it is mounted. close() unmounts it and removes the directory it made."""

    def __init__(self, size, at=None):
        self.made = at is None
        self.path = tempfile.mkdtemp(prefix="keepsafe-fs-") if self.made else at
        self.ok = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=" + size, "tmpfs", self.path],
                                 stderr=subprocess.DEVNULL).returncode == 0

    def read_only(self):
        return subprocess.run(["mount", "-o", "remount,ro", self.path]).returncode == 0

    def close(self):
        if self.ok:
            subprocess.run(["umount", self.path])
            self.ok = False
        if self.made and os.path.isdir(self.path):
            os.rmdir(self.path)


def extracting_pkunzip(root):
    """The body of a sysop's own unzipper: the DOS paths it is given (C:\\BACKUP\\MAIN.KSA C:\\RG) as
    Linux paths under root, then Info-ZIP's unzip over the files there without a question."""
    return ("unset LD_PRELOAD FAKETIME\n"
            "archive=$(printf '%%s' \"$1\" | tr '\\\\' /)\n"
            "target=$(printf '%%s' \"$2\" | tr '\\\\' /)\n"
            "exec unzip -o -qq %(root)s\"${archive#?:}\" -d %(root)s\"${target#?:}\"\n"
            % {"root": shell_quote(root)})


def write_stand_in(path, body, interpreter="/bin/sh"):
    """A small program (of /bin/sh, or of the interpreter given) standing in for an outside program."""
    with open(path, "w") as f:
        f.write("#!%s\n" % interpreter + body)
    os.chmod(path, 0o755)


def wait_until(predicate, timeout=60, what="a condition"):
    deadline = time.time() + timeout
    while time.time() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


def digest(path):
    """The SHA-256 of a file, read a megabyte at a time."""
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def open_file_named(pid, directory, name):
    """The path of a file in directory named name (in any letter case) that process pid itself has
    open, or None."""
    try:
        descriptors = os.listdir("/proc/%d/fd" % pid)
    except OSError:
        return None
    for fd in descriptors:
        try:
            target = os.readlink("/proc/%d/fd/%s" % (pid, fd))
        except OSError:
            continue
        if os.path.dirname(target) == os.path.realpath(directory) and os.path.basename(target).upper() == name:
            return target
    return None


def processes():
    """Every process: pid -> (parent pid, name, command line)."""
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                words = f.read().split(b"\0")
        except OSError:
            continue
        parent = int(stat[stat.rindex(")") + 2:].split()[1])
        found[int(entry)] = (parent, stat[stat.index("(") + 1:stat.rindex(")")],
                             b" ".join(words).decode("utf-8", "replace"))
    return found


def descendant_named(pid, name):
    """The newest process called name among the descendants of pid, or None."""
    children = {}
    for child, (parent, comm, _) in processes().items():
        children.setdefault(parent, []).append((child, comm))
    found, queue = [], [pid]
    while queue:
        for child, comm in children.get(queue.pop(), []):
            if comm == name:
                found.append(child)
            queue.append(child)
    return max(found) if found else None


def keepsafe_pid(term):
    """The KeepSafe process running under the terminal's shell, or None."""
    return descendant_named(term.pane_pid(), "keepsafe")


def gone(pid):
    """Whether process pid has ended (or is a zombie)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(") ", 1)[1].startswith("Z")
    except OSError:
        return True


class SampleBbs:
    """A fresh sample tree (tools/make-sample-bbs.sh) with drive C: mapped onto it, in a new
    temporary directory or in the directory root given (which is emptied first)."""

    def __init__(self, root=None):
        self.root = root or tempfile.mkdtemp(prefix="keepsafe-e2e-")
        subprocess.run([os.path.join(ROOT, "tools", "make-sample-bbs.sh"), self.root], check=True,
                       stdout=subprocess.DEVNULL)
        self.main = os.path.join(self.root, "RG")
        self.backup = os.path.join(self.root, "BACKUP")
        self.env = dict(os.environ, KEEPSAFE_DRIVES="C=" + self.root)

    def cleanup(self):
        shutil.rmtree(self.root, ignore_errors=True)


# ---- tmux -------------------------------------------------------------------------------------

ANSI_TO_DOS = [0, 4, 2, 6, 1, 5, 3, 7]  # ANSI colour order to the DOS palette (red and blue swapped)


class Cell:
    __slots__ = ("ch", "fg", "bg", "blink")

    def __init__(self, ch=" ", fg=7, bg=0, blink=False):
        self.ch, self.fg, self.bg, self.blink = ch, fg, bg, blink

    def __repr__(self):
        return "%r %d on %d%s" % (self.ch, self.fg, self.bg, " blink" if self.blink else "")


def parse_sgr(params, state):
    codes = [int(p) if p else 0 for p in params.split(";")] if params else [0]
    i = 0
    while i < len(codes):
        c = codes[i]
        if c == 0:
            state.update(fg=7, bg=0, bold=False, blink=False)
        elif c == 1:
            state["bold"] = True
        elif c == 22:
            state["bold"] = False
        elif c == 5:
            state["blink"] = True
        elif c == 25:
            state["blink"] = False
        elif 30 <= c <= 37:
            state["fg"] = ANSI_TO_DOS[c - 30]
        elif c == 39:
            state["fg"] = 7
        elif 40 <= c <= 47:
            state["bg"] = ANSI_TO_DOS[c - 40]
        elif c == 49:
            state["bg"] = 0
        elif 90 <= c <= 97:
            state["fg"] = ANSI_TO_DOS[c - 90] + 8
        elif 100 <= c <= 107:
            state["bg"] = ANSI_TO_DOS[c - 100]
        elif c in (38, 48) and i + 2 < len(codes) and codes[i + 1] == 5:
            n = codes[i + 2]
            value = ANSI_TO_DOS[n % 8] + (8 if n >= 8 and c == 38 else 0) if n < 16 else 7
            state["fg" if c == 38 else "bg"] = value
            i += 2
        i += 1


def parse_capture(text, rows=25, cols=80):
    """capture-pane -e output to rows of cells (1-based access through grid[row-1][col-1])."""
    grid = [[Cell() for _ in range(cols)] for _ in range(rows)]
    state = dict(fg=7, bg=0, bold=False, blink=False)
    for r, line in enumerate(text.split("\n")[:rows]):
        c = 0
        for m in re.finditer(r"\x1b\[([0-9;]*)m|\x1b[^\[]|(.)", line):
            if m.group(2) is None:
                if m.group(0).startswith("\x1b["):
                    parse_sgr(m.group(1), state)
                continue
            if c < cols:
                fg = state["fg"] + (8 if state["bold"] and state["fg"] < 8 else 0)
                grid[r][c] = Cell(m.group(2), fg, state["bg"], state["blink"])
            c += 1
        # tmux does not repeat trailing blanks: they keep the last background only if it emitted
        # them, so cells beyond the line stay default.
    return grid


class Terminal:
    """One tmux server of our own with an 80 x 25 window running a plain bash."""

    def __init__(self, cwd, env, width=80, height=25):
        self.dir = tempfile.mkdtemp(prefix="keepsafe-tmux-")
        self.socket = os.path.join(self.dir, "sock")
        # No history file: the shell would write it into self.dir as close() removes it.
        shell_env = {"PATH": env.get("PATH", os.defpath), "HOME": self.dir, "TERM": "xterm-256color",
                     "PS1": PROMPT, "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8", "HISTFILE": os.devnull}
        for key in ("KEEPSAFE_DRIVES", "TAPE", "ASAN_OPTIONS", "UBSAN_OPTIONS"):
            if key in env:
                shell_env[key] = env[key]
        self.width, self.height = width, height
        try:
            self._start(cwd, shell_env)
        except BaseException:
            self.close()
            raise

    def _start(self, cwd, shell_env):
        width, height = self.width, self.height
        args = ["tmux", "-S", self.socket, "-f", "/dev/null", "new-session", "-d", "-x", str(width), "-y",
                str(height), "-c", cwd, "env", "-i"] + ["%s=%s" % kv for kv in shell_env.items()] + [
                    "bash", "--norc", "--noprofile"]
        subprocess.run(args, check=True)
        subprocess.run(self._tmux("set-option", "-g", "status", "off"), check=True)
        subprocess.run(self._tmux("resize-window", "-x", str(width), "-y", str(height)),
                       stderr=subprocess.DEVNULL)
        self.wait_for(lambda t: PROMPT.strip() in t, 10)

    def _tmux(self, *args):
        return ["tmux", "-S", self.socket] + list(args)

    def send(self, *keys):
        subprocess.run(self._tmux("send-keys", "-t", "0") + list(keys), check=True)

    def type(self, text):
        subprocess.run(self._tmux("send-keys", "-t", "0", "-l", text), check=True)

    def text(self):
        return subprocess.run(self._tmux("capture-pane", "-p", "-t", "0"), check=True,
                              capture_output=True, text=True).stdout

    def cells(self):
        out = subprocess.run(self._tmux("capture-pane", "-p", "-e", "-N", "-t", "0"), check=True,
                             capture_output=True, text=True).stdout
        return parse_capture(out, self.height, self.width)

    def pane_pid(self):
        return int(subprocess.run(self._tmux("display-message", "-p", "-t", "0", "#{pane_pid}"),
                                  check=True, capture_output=True, text=True).stdout.strip())

    def cursor(self):
        """(row, column, visible) of the terminal's cursor, row and column from 1."""
        out = subprocess.run(self._tmux("display-message", "-p", "-t", "0",
                                        "#{cursor_y} #{cursor_x} #{cursor_flag}"),
                             check=True, capture_output=True, text=True).stdout.split()
        return int(out[0]) + 1, int(out[1]) + 1, out[2] == "1"

    def title(self):
        return subprocess.run(self._tmux("display-message", "-p", "-t", "0", "#{pane_title}"), check=True,
                              capture_output=True, text=True).stdout.strip()

    def run_and_hold(self, command_line):
        """Runs a command and holds the screen as it left it: the shell then puts the exit code in
        the pane title (so tmux has read every byte written before it) and cat waits, writing nothing."""
        self.run(command_line + "; printf '\\033]2;rc=%s\\033\\\\' \"$?\"; cat")

    def wait_for_exit_code(self, timeout=120):
        """The exit code of the command started with run_and_hold."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            title = self.title()
            if title.startswith("rc="):
                return int(title[3:])
            time.sleep(0.1)
        raise AssertionError("the command did not end; the screen shows:\n" + self.text())

    def wait_for_cells(self, predicate, timeout=60):
        """Waits until predicate(grid) holds and returns that very grid."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            grid = self.cells()
            if predicate(grid):
                return grid
            time.sleep(0.1)
        raise AssertionError("timed out; the screen shows:\n" + self.text())

    def wait_for(self, predicate, timeout=60):
        deadline = time.time() + timeout
        while time.time() < deadline:
            t = self.text()
            if predicate(t):
                return t
            time.sleep(0.2)
        raise AssertionError("timed out; the screen shows:\n" + self.text())

    def run(self, command_line):
        """Types a command at the shell prompt."""
        self.type(command_line)
        self.send("Enter")

    def wait_for_prompt(self, timeout=120):
        """Waits until the shell prompt has come back after the command typed last."""
        def prompt_is_back(t):
            lines = [line for line in t.split("\n") if line.strip()]
            # A fresh prompt on the last line written (the page may still show beside it).
            return bool(lines) and lines[-1].startswith(PROMPT.strip()) and "keepsafe" not in lines[-1]
        time.sleep(0.5)
        return self.wait_for(prompt_is_back, timeout)

    def close(self):
        subprocess.run(self._tmux("kill-server"), stderr=subprocess.DEVNULL)
        shutil.rmtree(self.dir, ignore_errors=True)


# ---- a command run under a recording driver ---------------------------------------------------

WRAP_PROBE = "wrap-probe-".ljust(80, ".")


def write_driver(work):
    """A script that records the terminal's settings before and after a command and its exit
    status, prints a line longer than the terminal is wide (it shows on two rows only with line
    wrap on), then reads a line with the terminal's own echo. The script lives through a Ctrl-\\
    meant for the command (its trap is reset to the default action in the command), so it still
    records what the command left."""
    driver = os.path.join(work, "driver.sh")
    with open(driver, "w") as f:
        f.write('name=$1; shift\n'
                'trap : QUIT\n'
                'stty -g > %(w)s/$name.before\n'
                '"$@"\n'
                'echo $? > %(w)s/$name.rc\n'
                'stty -g > %(w)s/$name.after\n'
                'echo "END-OF-$name"\n'
                'echo "%(probe)s$name"\n'
                'read -r line\n'
                'echo "got:$line"\n' % {"w": work, "probe": WRAP_PROBE})
    return driver


def start_driven(term, driver, name, words):
    term.run("clear")
    term.wait_for(lambda t: t.strip() == PROMPT.strip(), 30)
    term.run(command_line(["sh", driver, name] + words))


def check_terminal_afterwards(checks, term, work, name, exit_codes):
    """What the driven command left: its exit status one of exit_codes, the terminal's settings
    as before, line wrap on, typed text echoed, Enter ending a line, the cursor visible."""
    screen = term.wait_for(lambda t: "END-OF-" + name in t and t.count(WRAP_PROBE[:20]) >= 1, 60)
    rc = int(open(os.path.join(work, name + ".rc")).read())
    checks.true("%s: exit status %d, expected one of %r" % (name, rc, exit_codes), rc in exit_codes)
    before = open(os.path.join(work, name + ".before")).read()
    after = open(os.path.join(work, name + ".after")).read()
    checks.equal("%s: stty -g after the run" % name, after, before)
    lines = screen.split("\n")
    wrapped = any(line.startswith(WRAP_PROBE) and i + 1 < len(lines) and lines[i + 1].startswith(name)
                  for i, line in enumerate(lines))
    checks.true("%s: line wrap on (a line of 80 + %d characters shows on two rows)" % (name, len(name)), wrapped)
    typed = "typed-" + name
    term.type(typed)
    try:
        term.wait_for(lambda t: typed in t, 10)
        echoed = True
    except AssertionError:
        echoed = False
    checks.true("%s: typed text echoes" % name, echoed)
    term.send("Enter")
    try:
        term.wait_for(lambda t: "got:" + typed in t, 10)
        read_back = True
    except AssertionError:
        read_back = False
    checks.true("%s: Enter ends the line" % name, read_back)
    checks.true("%s: the cursor is visible" % name, term.cursor()[2])


def shell_quote(word):
    return "'" + word.replace("'", "'\\''") + "'"


def row_text(grid, row, col=1, length=None):
    cells = grid[row - 1][col - 1:]
    text = "".join(c.ch for c in cells)
    return text if length is None else text[:length]


# The status page's rows of the first three archives, and the column of each row's status word.
STATUS_ROWS = {"MAIN.KSA": 9, "MSGS.KSA": 10, "DATA.KSA": 11}


def status_word(grid, archive):
    return row_text(grid, STATUS_ROWS[archive], 23, 4)


def watch_rows_turn_ok(term, busy_word, data_done_msgs_not, timeout=120):
    """The status page of a night packed ahead read every ~50 ms until MAIN, MSGS and DATA have
    turned OK (or timeout seconds): the order they turned OK in; whether DATA was ever OK while MSGS
    was not; and whether, at a look when data_done_msgs_not() said DATA's archiver had ended and
    MSGS's not, MSGS's row was busy (its status word busy_word) and DATA's not OK."""
    order, data_before_msgs, msgs_busy_while_data_done = [], False, False
    deadline = time.time() + timeout
    while time.time() < deadline and len(order) < 3:
        grid = term.cells()
        ok = {archive for archive in STATUS_ROWS if status_word(grid, archive) == "OK  "}
        for archive in ARCHIVES[:3]:
            if archive in ok and archive not in order:
                order.append(archive)
        data_before_msgs = data_before_msgs or ("DATA.KSA" in ok and "MSGS.KSA" not in ok)
        if data_done_msgs_not():
            msgs_busy_while_data_done = msgs_busy_while_data_done or (
                status_word(grid, "MSGS.KSA") == busy_word and "DATA.KSA" not in ok)
        time.sleep(0.05)
    return order, data_before_msgs, msgs_busy_while_data_done


class Checks:
    """Collects failures so that a test reports every check that failed, not just the first:
    verify() at the end of the test asserts that none did (the checks fixture of conftest.py also
    reports them when the test ends early)."""

    def __init__(self):
        self.failures = []
        self.count = 0
        self.reported = False

    def equal(self, what, got, expected):
        self.count += 1
        if got != expected:
            self.failures.append("%s: got %r, expected %r" % (what, got, expected))

    def true(self, what, condition):
        self.count += 1
        if not condition:
            self.failures.append(what)

    def verify(self):
        self.reported = True
        assert not self.failures, "%d of %d checks failed:\n" % (len(self.failures), self.count) + \
            "\n".join("FAIL: " + f for f in self.failures)
