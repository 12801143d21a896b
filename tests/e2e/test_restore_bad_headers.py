"""A restore of a real -M1 set whose MSGS.KSA was spoilt after the backup, one header at a time: a
flipped byte in each field of one member's local header and central entry, a central entry hidden
past the count the end record gives, a Unicode Path field naming another file, two central entries
on one local header; and a Ctrl-C in the terminal while unzip restores a big file. Each is refused
or undone: no Success box, exit code 1, and the whole tree (the BBS, the archives, everything beside
them) byte for byte as it was, modes, owners and times too, nothing made outside it. The live tree
moves on after the backup first, so that a restore that went ahead would change it."""
import os
import struct
import zipfile
import zlib

import pytest

import e2e

NO_ARCHIVES = e2e.NO_ARCHIVES_TITLE
SUCCESS = e2e.SUCCESS_TITLE
MIB = 1 << 20
# What a restore may leave in the main directory by the protocol: the batch and its last word.
PROTOCOL_FILES = ["RG/UNZIP.BAT", "RG/ELEVEL.DAT"]
EVERYTHING = e2e.EVERYTHING  # kind, mode, owner, group, time and bytes
EVIL = "../../EVIL.TXT"
SPOILT = "MSGS.KSA"
MEMBER = 1  # the member of MSGS.KSA spoilt: its second


# ---- a ZIP taken apart and put together again -------------------------------------------------

class Member:
    """One member as zip laid it out: its local header's fixed part, name, extra field and data, and
    its central entry's fixed part, name, extra field and comment."""

    def __init__(self, local, local_name, local_extra, data, central, name, extra, comment):
        self.local, self.local_name, self.local_extra, self.data = local, local_name, local_extra, data
        self.central, self.name, self.extra, self.comment = central, name, extra, comment


def take_apart(data):
    """The members of a ZIP zip made (no data descriptors, no ZIP64), in order, and its end record."""
    end = data.rfind(b"PK\x05\x06")
    count, size, start = struct.unpack_from("<HII", data, end + 10)
    members, at = [], start
    for _ in range(count):
        central = bytearray(data[at:at + 46])
        n, x, c = struct.unpack_from("<HHH", central, 28)
        name, extra, comment = data[at + 46:at + 46 + n], data[at + 46 + n:at + 46 + n + x], \
            data[at + 46 + n + x:at + 46 + n + x + c]
        at += 46 + n + x + c
        offset, = struct.unpack_from("<I", central, 42)
        compressed, = struct.unpack_from("<I", central, 20)
        local = bytearray(data[offset:offset + 30])
        ln, lx = struct.unpack_from("<HH", local, 26)
        begin = offset + 30 + ln + lx
        members.append(Member(local, data[offset + 30:offset + 30 + ln], data[offset + 30 + ln:begin],
                              data[begin:begin + compressed], central, name, extra, comment))
    return members, bytearray(data[end:])


def entry_bytes(m):
    central = bytearray(m.central)
    struct.pack_into("<HHH", central, 28, len(m.name), len(m.extra), len(m.comment))
    return bytes(central) + m.name + m.extra + m.comment


def put_together(members, end, hidden=b""):
    """The archive of members, every offset and length as zip would write them; hidden (central
    entries) after the counted ones, inside the directory's size."""
    out, entries = bytearray(), bytearray()
    for m in members:
        local = bytearray(m.local)
        struct.pack_into("<HH", local, 26, len(m.local_name), len(m.local_extra))
        struct.pack_into("<I", m.central, 42, len(out))
        out += local + m.local_name + m.local_extra + m.data
    for m in members:
        entries += entry_bytes(m)
    end = bytearray(end)
    struct.pack_into("<HHII", end, 8, len(members), len(members), len(entries) + len(hidden), len(out))
    return bytes(out + entries + hidden + end)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def rebuilt(path, change):
    """The archive at path taken apart, changed by change(members, end) (which may return hidden
    central entries) and put together again."""
    members, end = take_apart(read(path))
    hidden = change(members, end) or b""
    write(path, put_together(members, end, hidden))


# ---- a flipped byte in one header field -------------------------------------------------------

# (field, header, offset in it, mask, what the refusal names): one byte of one field of the member
# (SYSOP.HDR) flipped. A time or a date flipped on one side alone leaves a sound header that
# disagrees with the other side's, and is refused as that; a length flipped is refused by what it
# moves (the member is named).
FLIPS = [
    ("local-version-needed", "local", 4, 0x01, "differs in its version needed"),
    ("local-flags", "local", 6, 0x04, "differs in its flags"),
    ("local-method", "local", 8, 0x08, "differs in its method"),
    ("local-time", "local", 10, 0x01, "differs in its time"),
    ("local-date", "local", 12, 0x01, "differs in its time"),
    ("local-crc", "local", 14, 0x10, "differs in its CRC-32"),
    ("local-compressed-size", "local", 18, 0x01, "differs in its compressed size"),
    ("local-size", "local", 22, 0x01, "differs in its size"),
    ("local-name-length", "local", 26, 0x01, "SYSOP.HDR"),
    ("local-extra-length", "local", 28, 0x01, "SYSOP.HDR"),
    ("local-name-byte", "local", 30, 0x20, "differs in its name"),
    ("central-version-made-by", "central", 5, 0x01, "made on system 2"),  # the system: Unix (3) read as OS/2 HPFS (2)
    ("central-version-needed", "central", 6, 0x01, "differs in its version needed"),
    ("central-flags", "central", 8, 0x04, "differs in its flags"),
    ("central-method", "central", 10, 0x08, "SYSOP.HDR"),
    ("central-time", "central", 12, 0x01, "differs in its time"),
    ("central-date", "central", 14, 0x01, "differs in its time"),
    ("central-crc", "central", 16, 0x10, "SYSOP.HDR"),
    ("central-compressed-size", "central", 20, 0x01, "SYSOP.HDR"),
    ("central-size", "central", 24, 0x01, "SYSOP.HDR"),
    ("central-name-length", "central", 28, 0x01, "differs in its name"),
    ("central-extra-length", "central", 30, 0x01, "SYSOP.HDR"),
    ("central-external-attributes", "central", 41, 0x40, "which is no file's"),  # the file type of the Unix mode
    ("central-local-header-offset", "central", 42, 0x01, "lies inside the member before it"),
    ("central-name-byte", "central", 46, 0x20, "differs in its name"),
]


def flip(path, header, offset, mask):
    """One byte of the member's local header or central entry flipped in place."""
    data = bytearray(read(path))
    with zipfile.ZipFile(path) as z:
        infos, at = z.infolist(), z.start_dir
    for info in infos[:MEMBER]:
        n, x, c = struct.unpack_from("<HHH", data, at + 28)
        at += 46 + n + x + c
    where = (infos[MEMBER].header_offset if header == "local" else at) + offset
    data[where] ^= mask
    write(path, data)


# ---- the layouts unzip would read otherwise -----------------------------------------------------

def entry_named(member, name):
    """A copy of the member's central entry (pointing at its local header) under another name."""
    return entry_bytes(Member(member.local, member.local_name, member.local_extra, member.data,
                              bytearray(member.central), name, member.extra, b""))


def hidden_past_the_count(path):
    """A copy of the member's central entry naming ../../EVIL.TXT after the counted ones, inside the
    directory's size; the count left as it was."""
    members, end = take_apart(read(path))
    put_together(members, end)  # the offsets of the entries as laid out
    write(path, put_together(members, end, entry_named(members[MEMBER], EVIL.encode())))


def unicode_path(path):
    """An Info-ZIP Unicode Path field (0x7075) on the member's local header and central entry, its
    CRC-32 that of the member's own name, naming EVIL.TXT: unzip would write that name."""
    def change(members, end):
        m = members[MEMBER]
        value = b"\x01" + struct.pack("<I", zlib.crc32(m.name)) + b"EVIL.TXT"
        field = struct.pack("<HH", 0x7075, len(value)) + value
        m.local_extra += field
        m.extra += field
    rebuilt(path, change)


def two_entries_on_one_header(path):
    """A second central entry for the member, the same in every byte, pointing at its local header;
    the end record counts it."""
    members, end = take_apart(read(path))
    put_together(members, end)
    data = bytearray(put_together(members, end, entry_named(members[MEMBER], members[MEMBER].name)))
    at = data.rfind(b"PK\x05\x06")
    struct.pack_into("<HH", data, at + 8, len(members) + 1, len(members) + 1)
    write(path, bytes(data))


LAYOUTS = [pytest.param(hidden_past_the_count, "past the 6 its end record counts", id="central-entry-past-the-count"),
           pytest.param(unicode_path, "Unicode Path field", id="unicode-path-field"),
           pytest.param(two_entries_on_one_header, "lies inside the member before it",
                        id="two-entries-on-one-local-header")]


# ---- the run and the tree before and after ------------------------------------------------------

def later_day(bbs):
    """The live tree moves on after the backup: in each BBS directory one file changed (its mode and
    time too), one removed and one added."""
    for directory in sorted(set(e2e.SOURCES.values())):
        where = os.path.join(bbs.main, directory)
        files = [n for n in e2e.regular_files(where) if n not in ("UNZIP.BAT", "ELEVEL.DAT", "RENEGADE.DAT",
                                                                   "KEEPSAFE.CFG")]
        if files:
            changed = os.path.join(where, files[0])
            with open(changed, "ab") as f:
                f.write(b"a later line\r\n")
            os.chmod(changed, 0o640)
            os.utime(changed, (1_600_000_000, 1_600_000_000))
        if len(files) > 1:
            os.remove(os.path.join(where, files[1]))
        write(os.path.join(where, "LATER.TXT"), b"written after the backup\r\n")


def outside(bbs):
    """What a restore may never make beside the sample tree: EVIL.TXT in the two folders above it."""
    up = os.path.dirname(bbs.root)
    return sorted(p for p in (os.path.join(up, "EVIL.TXT"), os.path.join(os.path.dirname(up), "EVIL.TXT"))
                  if os.path.lexists(p))


def check_refused(checks, bbs, what, spoil, named):
    """A backup, the day after, spoil(path of MSGS.KSA), a restore: refused before anything changed,
    the line below the box naming the archive and named."""
    e2e.backup(checks, bbs)
    later_day(bbs)
    archive = os.path.join(bbs.backup, SPOILT)
    spoil(archive)
    outside_before = outside(bbs)
    before = e2e.snapshot(bbs.root)
    out = e2e.restore(bbs)
    after = e2e.snapshot(bbs.root)
    checks.true("%s: the run ends by itself (%r)" % (what, out), not out.hung)
    checks.equal("%s: exit code" % what, out.code, 1)
    checks.true("%s: no Success box (%r)" % (what, out), SUCCESS not in out.out)
    checks.equal("%s: the box (%r)" % (what, out), out.box(), NO_ARCHIVES)
    for word in ("Not restored: C:\\BACKUP\\" + SPOILT, named, "nothing was written"):
        checks.true("%s: the line below names %r (%r)" % (what, word, out.problem()), word in out.problem())
    checks.equal("%s: the whole tree as before, modes, owners and times too" % what,
                 e2e.changes(before, after, PROTOCOL_FILES, EVERYTHING), [])
    checks.equal("%s: nothing made outside the tree" % what, outside(bbs), outside_before)
    return out


@pytest.mark.parametrize("field, header, offset, mask, named", [pytest.param(*f, id=f[0]) for f in FLIPS])
def test_a_flipped_header_byte_is_refused(checks, bbs, field, header, offset, mask, named):
    check_refused(checks, bbs, field, lambda path: flip(path, header, offset, mask), named)
    checks.verify()


@pytest.mark.parametrize("spoil, named", LAYOUTS)
def test_a_layout_unzip_reads_otherwise_is_refused(checks, bbs, spoil, named):
    check_refused(checks, bbs, spoil.__name__, spoil, named)
    checks.verify()


# ---- Ctrl-C while unzip restores a big file ---------------------------------------------------

def test_ctrl_c_while_unzip_restores_a_big_file(checks, bbs, term):
    """DATA.KSA holds a 120 MB BIG.DAT (stored, so that unzip writes it at the speed of the disk); a
    Ctrl-C in the terminal while unzip writes it: the abort line, exit code 1, the tree as before."""
    e2e.backup(checks, bbs)
    later_day(bbs)
    write(os.path.join(bbs.main, "DATA", "BIG.DAT"), b"the live BIG.DAT\r\n" * 1000)
    with zipfile.ZipFile(os.path.join(bbs.backup, "DATA.KSA"), "a") as z:
        z.writestr(zipfile.ZipInfo("BIG.DAT", (2026, 1, 10, 12, 0, 0)), os.urandom(MIB) * 120)
    keys = os.path.join(bbs.root, "KEYS")
    write(keys, e2e.restore_script())
    before = e2e.snapshot(bbs.root, skip=(keys,))
    term.run_and_hold(e2e.command_line(e2e.keepsafe_command(["-RESTORE"])) + " < " + e2e.shell_quote(keys))

    def big_half_written():
        pid = e2e.keepsafe_pid(term)
        unzip = pid and e2e.descendant_named(pid, "unzip")
        if not unzip:
            return None
        written = e2e.open_file_named(unzip, os.path.join(bbs.main, "DATA"), "BIG.DAT")
        try:
            return written and os.stat(written).st_size > 8 * MIB
        except OSError:
            return None
    try:
        e2e.wait_until(big_half_written, e2e.HANG, "unzip to be inside BIG.DAT")
        term.send("C-c")
        code = term.wait_for_exit_code(e2e.HANG)
    except AssertionError as failure:
        checks.true("the run goes as far as unzip inside BIG.DAT, and ends (%s)" % failure, False)
        code = None
    screen = term.text()
    checks.equal("Ctrl-C inside BIG.DAT: exit code", code, 1)
    checks.true("the abort line on the screen:\n%s" % screen, e2e.ABORTED_LINE in screen)
    checks.true("no Success box on the screen", SUCCESS not in screen)
    checks.equal("Ctrl-C inside BIG.DAT: the whole tree as before, modes, owners and times too",
                 e2e.changes(before, e2e.snapshot(bbs.root, skip=(keys,)), PROTOCOL_FILES, EVERYTHING), [])
    checks.equal("nothing made outside the tree", outside(bbs), [])
    checks.verify()
