"""A sysop's day with the program: every run ends its transcript with a line saying what it did, the
seconds counted from the start; nothing typed or said by a child lands on a page; long notes wrap;
-CHECK names every file in the transcript; a transcript kept in LOGS costs no note."""
import os
import re
import subprocess
import time

import e2e


def transcript_of(out):
    text = out.stdout.decode("utf-8", "replace")
    lines = text.rstrip("\n").split("\n")
    breaks = [i for i, line in enumerate(lines) if line == "\f"]
    last_page = lines[breaks[-2] + 1:breaks[-1]] if len(breaks) >= 2 else []
    after = lines[breaks[-1] + 1:] if breaks else []
    return text, last_page, after[:-1], after[-1] if after else ""


def seconds_of(summary):
    m = re.search(r", ([0-9]+) s(,|$)", summary)
    return int(m.group(1)) if m else -1


def test_a_transcript_appended_into_logs_is_no_note(checks, bbs):
    """The sysop's own >>LOGS/keepsafe.log: the one file the backup knows it writes, left out of
    the changed-file notes, two nights in a row."""
    log = os.path.join(bbs.main, "LOGS", "keepsafe.log")
    for night in (1, 2):
        with open(log, "ab") as out:
            code = subprocess.run(e2e.faketime_prefix() + [e2e.binary(), "-M1", "C:\\BACKUP\\"],
                                      cwd=bbs.main, env=bbs.env, stdin=subprocess.DEVNULL, stdout=out,
                                      stderr=subprocess.STDOUT, timeout=300).returncode
        lines = open(log, encoding="utf-8", errors="replace").read().rstrip("\n").split("\n")
        checks.equal("night %d: exit code" % night, code, 0)
        checks.true("night %d: the summary line, the log's last, without a note (%r)" % (night, lines[-1]),
                    lines[-1].startswith("KeepSafe: -M1 backup complete: 6 archives") and "note" not in lines[-1])
        checks.true("night %d: no note for the log" % night,
                    not any("keepsafe.log" in line and "changed while archived" in line for line in lines))
    checks.verify()


def test_every_run_ends_with_its_summary_line(checks, bbs):
    """The zip restore's success, the tape backup with its tape and size, the tape restore; the seconds
    of each counted from the program's start, the start-up pauses (about 7 s) included."""
    tape = os.path.join(bbs.root, "night.tar")
    env = dict(bbs.env, TAPE=tape)
    e2e.backup(checks, bbs)
    out = e2e.run_piped(bbs, ["-RESTORE"], input=b"1C:\\BACKUP\\\n", file_input=None, env=env, timeout=300)
    text, _, _, summary = transcript_of(out)
    files = sum(len(e2e.zip_names(os.path.join(bbs.backup, name))) for name in e2e.ARCHIVES)
    checks.true("restore: the success box", e2e.SUCCESS_TITLE in text)
    checks.true("restore: the summary line (%r)" % summary,
                re.fullmatch(re.escape("KeepSafe: -RESTORE C:\\BACKUP\\: six archives restored, %d files, "
                                       % files) + r"[0-9]+ s", summary) is not None)
    checks.true("restore: the seconds from the start (%r)" % summary, seconds_of(summary) >= 7)

    out = e2e.run_piped(bbs, ["-M3"], env=env, timeout=300)
    _, _, _, summary = transcript_of(out)
    checks.true("-M3: the summary line names the tape and its size (%r)" % summary,
                re.fullmatch(re.escape("KeepSafe: -M3 backup complete: tape %s, %.1f MB, " % (
                    tape, os.path.getsize(tape) / 1e6)) + r"[0-9]+ s(, [0-9]+ notes?)?", summary) is not None)
    checks.true("-M3: the seconds from the start (%r)" % summary, seconds_of(summary) >= 7)

    out = e2e.run_piped(bbs, ["-RESTORE", "C:\\"], input=b"T", env=env, timeout=300)
    _, _, _, summary = transcript_of(out)
    checks.true("tape restore: the summary line (%r, exit code %d)" % (summary, out.returncode),
                summary.startswith("KeepSafe: tape restore: %s restored into C:\\ (%s)" % (tape, bbs.root))
                if out.returncode == 0 else summary.startswith("KeepSafe: tape restore FAILED: " + tape))
    checks.true("tape restore: the seconds from the start (%r)" % summary, seconds_of(summary) >= 7)
    checks.verify()


def test_a_destination_without_its_backslash_is_a_long_note_wrapped(checks, bbs):
    """'C:\\BACKUP\\NIGHT' makes C:\\BACKUP\\NIGHTMAIN.KSA ...: the run is as ever, with a note of more
    than 120 characters, wrapped on the completion page at its 80 columns and whole in the transcript."""
    out = e2e.run_piped(bbs, ["-M1", "C:\\BACKUP\\NIGHT"], timeout=300)
    _, page, notes, summary = transcript_of(out)
    note = ("the archives are named C:\\BACKUP\\NIGHTMAIN.KSA ... C:\\BACKUP\\NIGHTMENU.KSA, not "
            "C:\\BACKUP\\NIGHT\\MAIN.KSA: a destination ends in a backslash")
    checks.equal("exit code: complete, with a note", out.returncode, 3)
    checks.true("the note is longer than 120 characters", len(note) > 120)
    checks.equal("the note below the transcript's last page, whole", notes, [note])
    checks.true("the summary line counts it (%r)" % summary, summary.endswith(", 1 note"))
    checks.true("the archives where the names lead",
                all(os.path.isfile(os.path.join(bbs.backup, "NIGHT" + name)) for name in e2e.ARCHIVES))
    rows = [row.rstrip() for row in page[6:] if row.strip()]
    checks.equal("the note on the page in rows of 80 columns, broken at a blank",
                 rows, ["the archives are named C:\\BACKUP\\NIGHTMAIN.KSA ... C:\\BACKUP\\NIGHTMENU.KSA, not",
                        "    C:\\BACKUP\\NIGHT\\MAIN.KSA: a destination ends in a backslash"])
    checks.true("no row wider than the page", all(len(row) <= 80 for row in page))
    checks.verify()


def test_check_names_every_file_sorted_and_a_time_only_change(checks, bbs):
    """The page names three files of a kind; the transcript names every one, sorted; a file whose only
    change is its modification time is named as such."""
    msgs = os.path.join(bbs.main, "MSGS")
    names = ["MS%05d.MSG" % n for n in (189, 133, 135, 301, 150)]
    for name in names + ["SAME.MSG"]:
        with open(os.path.join(msgs, name), "w") as f:
            f.write("message %s\r\n" % name)
    e2e.backup(checks, bbs)
    for name in names:
        with open(os.path.join(msgs, name), "a") as f:
            f.write("a reply\r\n")
    stamp = time.time() - 86400
    os.utime(os.path.join(msgs, "SAME.MSG"), (stamp, stamp))
    out = e2e.run_piped(bbs, ["-CHECK", "C:\\BACKUP\\"], timeout=300)
    _, page, findings, summary = transcript_of(out)
    checks.equal("exit code: all sound", out.returncode, 0)
    checks.equal("the summary line", summary, "KeepSafe: -CHECK C:\\BACKUP\\: all six archives sound")
    line = "MSGS.KSA: OK; a restore would change 5 (%s), change only the time of 1 (SAME.MSG)" % \
        ", ".join(sorted(names))
    checks.true("the transcript names every file, sorted (%r)" % findings, line in findings)
    shown = " ".join(row.strip() for row in page)
    checks.true("the page names the first three, sorted (%r)" % page,
                "change 5 (%s, ...)" % ", ".join(sorted(names)[:3]) in shown)
    checks.verify()


def keys_leave_no_cell_changed(checks, term, what, keys):
    before = term.cells()
    term.type(keys)
    time.sleep(0.7)
    after = term.cells()
    changed = [(r + 1, c + 1, before[r][c], after[r][c]) for r in range(25) for c in range(80)
               if repr(before[r][c]) != repr(after[r][c])]
    checks.equal("%s: cells changed by the keys typed" % what, changed[:5], [])


def test_keys_typed_ahead_leave_the_page_alone(checks, bbs, term, terminal):
    """Keys typed while the SYSTEMINFO page shows change no cell of it, and still reach the menu's
    read after it; keys typed while an archiver runs change no cell of the status page."""
    term.run_and_hold(e2e.command_line([e2e.binary(), "-RESTORE"]))
    term.wait_for(lambda t: "SYSTEMINFO VERSION" in t, 30)
    # The page is still being drawn: what is looked for is the keys' echo, wherever it would stand.
    term.type("qzj1")
    time.sleep(0.7)
    screen = term.text()
    checks.true("the SYSTEMINFO page: the keys typed are not echoed on it:\n" + screen, "qzj" not in screen)
    # "q", "z", "j" select nothing at the menu (it shows again); the "1" opens the path prompt.
    screen = term.wait_for(lambda t: "Enter the full path to the" in t, 60)
    checks.true("the menu: no echo of the keys either", "qzj" not in screen)
    term.type("\x1b")
    term.send("Enter")
    checks.equal("restore: exit code", term.wait_for_exit_code(60), 0)

    # A PKZIP of the sysop's own in the main directory that takes its time.
    e2e.write_stand_in(os.path.join(bbs.main, "PKZIP"), "sleep 3\n" + e2e.ZIP_THE_DIRECTORY)
    term = terminal(bbs.main, bbs.env)
    term.run_and_hold(e2e.command_line(e2e.faketime_prefix() + [e2e.binary(), "-M1", "C:\\BACKUP\\"]))
    term.wait_for(lambda t: "Zip" in t and "Messsage Directory" in t, 60)
    time.sleep(0.5)
    keys_leave_no_cell_changed(checks, term, "the status page while PKZIP runs", "xyz")
    checks.equal("-M1: exit code", term.wait_for_exit_code(120), 0)
    checks.verify()
