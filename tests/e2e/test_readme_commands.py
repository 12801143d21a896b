"""Every command line the README's usage section and the man page's examples show, run through
bash as a user would paste it, with keepsafe replaced by a stand-in that prints its words joined
by single blanks (the program builds its command tail that way): the tail must be the one the
document promises next to the line."""
import os
import re
import shutil
import subprocess
import tempfile

import pytest

import e2e

TAIL_MARK = "# command tail: "


def usage_section(readme):
    lines = readme.split("\n")
    start = lines.index("## Usage")
    end = next(i for i in range(start + 1, len(lines)) if lines[i].startswith("## "))
    return lines[start + 1:end]


def code_span(cell):
    """The text of a cell that is one code span, None otherwise."""
    m = re.fullmatch(r"\s*`([^`]*)`\s*", cell)
    return m.group(1) if m else None


def table_commands(checks, lines):
    """(command, tail) from every table whose header names "bash" and "tail" columns; a tail
    written "(empty)" is the empty tail."""
    found, columns = [], None
    for line in lines:
        if not line.startswith("|"):
            columns = None
            continue
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if columns is None:
            names = [c.lower() for c in cells]
            command = next((i for i, n in enumerate(names) if "bash" in n), None)
            tail = next((i for i, n in enumerate(names) if "tail" in n), None)
            columns = (command, tail) if command is not None and tail is not None else ()
            continue
        if not columns or set(line) <= set("|-: "):
            continue
        command = code_span(cells[columns[0]])
        tail = "" if cells[columns[1]] == "(empty)" else code_span(cells[columns[1]])
        checks.true("README table row %r: a command and its tail, each in one code span" % line,
                    command is not None and tail is not None)
        if command is not None and tail is not None:
            found.append((command, tail))
    return found


def annotated_commands(checks, lines, where):
    """(command, tail) from the lines "COMMAND   # command tail: TAIL"; every line that runs
    keepsafe must carry its tail."""
    found = []
    for line in lines:
        if TAIL_MARK in line:
            command, tail = line.split(TAIL_MARK, 1)
            found.append((command.strip(), tail))
        else:
            checks.true("%s: %r shows no command tail" % (where, line), not line.startswith("keepsafe"))
    return found


def readme_commands(checks):
    section = usage_section(open(os.path.join(e2e.ROOT, "README.md"), encoding="utf-8").read())
    # Code blocks are indented by four blanks or more (list items continue with two).
    code = [line.strip() for line in section if line.startswith("    ") and line.strip()]
    return table_commands(checks, section) + annotated_commands(checks, code, "README usage code block")


def man_commands(checks):
    """The lines of the man page's EXAMPLES between .nf and .fi, with roff's escapes undone."""
    text = open(os.path.join(e2e.ROOT, "doc", "keepsafe.1"), encoding="utf-8").read()
    parts = text.split("\n.SH EXAMPLES\n", 1)
    checks.true("man page: an EXAMPLES section", len(parts) == 2)
    if len(parts) != 2:
        return []
    section = parts[1].split("\n.SH ", 1)[0]
    lines = section.split("\n.nf\n", 1)[-1].split("\n.fi", 1)[0].split("\n")
    unescaped = [line.replace("\\(aq", "'").replace("\\-", "-").replace("\\e", "\\") for line in lines]
    return annotated_commands(checks, unescaped, "man page EXAMPLES")


def tail_through_bash(command, stand_in_dir, cwd):
    env = dict(os.environ, PATH=stand_in_dir + os.pathsep + os.environ.get("PATH", os.defpath))
    out = subprocess.run(["bash", "--norc", "--noprofile", "-c", command], cwd=cwd, env=env,
                         stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=30)
    return out.returncode, out.stdout, out.stderr


@pytest.fixture
def shell():
    """Runs a command line through bash as typed, in a directory of its own, with keepsafe on PATH a
    stand-in that prints its words joined by single blanks: shell(command) gives the exit status,
    what it printed and its stderr."""
    work = tempfile.mkdtemp(prefix="keepsafe-readme-")
    stand_in_dir = os.path.join(work, "bin")
    os.mkdir(stand_in_dir)
    # "$*" joins the words with the first character of IFS.
    e2e.write_stand_in(os.path.join(stand_in_dir, "keepsafe"), "IFS=' '\nprintf '%s' \"$*\"\n")
    # The directory a command runs in holds names that an unquoted pattern would find: "-?"
    # would become "-x".
    cwd = os.path.join(work, "RG")
    os.mkdir(cwd)
    for name in ("-x", "KEEPSAFE.CFG", "RENEGADE.DAT"):
        open(os.path.join(cwd, name), "w").close()
    yield lambda command: tail_through_bash(command, stand_in_dir, cwd)
    shutil.rmtree(work, ignore_errors=True)


def check_commands(checks, shell, where, commands):
    checks.true("%s: command lines found" % where, len(commands) >= 5)
    for command, tail in commands:
        checks.true("%s: %r runs keepsafe" % (where, command), command.split(" ", 1)[0] == "keepsafe")
        rc, got, errors = shell(command)
        checks.equal("%s: %r: exit status (stderr %r)" % (where, command, errors), rc, 0)
        checks.equal("%s: %r: the command tail" % (where, command), got, tail)
    checks.verify()


def test_readme_usage(checks, shell):
    check_commands(checks, shell, "README usage", readme_commands(checks))


def test_man_page_examples(checks, shell):
    check_commands(checks, shell, "man page", man_commands(checks))


@pytest.mark.parametrize("command, wrong", [
    pytest.param("keepsafe -M1 C:\\BACKUP\\", "-M1 C:\\BACKUP\\", id="unquoted-dos-path"),
    pytest.param("keepsafe -?", "-?", id="unquoted-question-mark"),
])
def test_the_check_tells_the_unquoted_form(checks, shell, command, wrong):
    """The check itself: an unquoted DOS path and an unquoted -? give other tails."""
    checks.true("the check tells %r from its quoted form" % command, shell(command)[1] != wrong)
    checks.verify()
