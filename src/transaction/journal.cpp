/*
 * Turns the steps of a restore into lines of text and the text back into steps. A line is a letter
 * for its kind, then fields parted by blanks, with names escaped so that they hold neither blank
 * nor line end. JournalFile writes a heading and adds lines after it; ReadJournal checks the
 * heading and gives each whole line to TakeLine, which files it under the step opened by the last
 * S line. A change to a line's form has to be made on both sides.
 */
#include "transaction/journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "host/directory_reader.h"
#include "host/host_files.h"
#include "host/text_lines.h"
#include "host/write_all.h"

namespace keepsafe {

const char RestoreJournalName[] = ".KEEPSAFE.JNL";
const char KeptFolderName[] = ".KEEPSAFE.RST";

namespace {

// A name on a line of its own kind: every byte that could end or split a field written as %XX.
std::string Escaped(const std::string& name) {
    // "a b%" becomes "a%20b%25". An empty name gives an empty field, and TakeLine then refuses the
    // line.
    static const char Hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : name) {
        // char may be signed: without the cast a byte of 0x80 or more would be negative and index
        // Hex out of range.
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F || c == '%') {
            out += '%';
            out += Hex[byte >> 4];
            out += Hex[byte & 15];
        } else {
            out += c;
        }
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A '%' needs two upper-case hex digits after it, so "%4" and "%2f" are refused, as is an empty
// name. After a false, name may hold part of the result.
bool Unescaped(const std::string& field, std::string& name) {
    name.clear();
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '%') {
            name += field[i];
            continue;
        }
        if (i + 2 >= field.size())
            return false;
        const int high = HexDigit(field[i + 1]), low = HexDigit(field[i + 2]);
        if (high < 0 || low < 0)
            return false;
        name += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return !name.empty();
}

std::string Times(const struct timespec& a, const struct timespec& m) {
    return std::to_string(a.tv_sec) + ' ' + std::to_string(a.tv_nsec) + ' ' + std::to_string(m.tv_sec) + ' ' +
           std::to_string(m.tv_nsec);
}

bool ReadTimes(std::istringstream& in, struct timespec& a, struct timespec& m) {
    long long as = 0, an = 0, ms = 0, mn = 0;
    if (!(in >> as >> an >> ms >> mn))
        return false;
    a = {static_cast<time_t>(as), static_cast<long>(an)};
    m = {static_cast<time_t>(ms), static_cast<long>(mn)};
    return true;
}

// The mode goes out in decimal with the file type bits StateOf took from st_mode: a regular file
// of mode 0644 is 0100644, written as 33188.
std::string State(const FileState& state) {
    return std::to_string(state.mode) + ' ' + std::to_string(state.owner) + ' ' +
           std::to_string(state.group) + ' ' + Times(state.accessed, state.modified);
}

bool ReadState(std::istringstream& in, FileState& state) {
    unsigned long mode = 0, owner = 0, group = 0;
    if (!(in >> mode >> owner >> group) || !ReadTimes(in, state.accessed, state.modified))
        return false;
    state.mode = static_cast<mode_t>(mode);
    state.owner = static_cast<uid_t>(owner);
    state.group = static_cast<gid_t>(group);
    return true;
}

// One line of the journal into what it says; false for a line that is not one of its kinds.
bool TakeLine(const std::string& line, Journal& journal) {
    std::istringstream in(line);
    std::string kind, first;
    in >> kind;
    // W and S carry no name, so they are dealt with before one is asked for.
    if (kind == "W") {
        journal.whole = true;
        return true;
    }
    if (kind == "S") {
        journal.steps.emplace_back();
        return true;
    }
    std::string name;
    if (!(in >> first) || !Unescaped(first, name))
        return false;
    if (kind == "F") {
        journal.keptFolders.push_back(name);
        return true;
    }
    // An entry with no S line before it has no step to go into, so the line is refused; F, above,
    // belongs to the whole journal and needs none.
    if (journal.steps.empty())
        return false;
    JournalStep& step = journal.steps.back();
    if (kind == "M") {
        step.madeFiles.push_back(name);
    } else if (kind == "D") {
        step.madeDirectories.push_back(name);
    } else if (kind == "T") {
        DirectoryTimes times{name, {}, {}};
        if (!ReadTimes(in, times.accessed, times.modified))
            return false;
        step.times.push_back(times);
    } else if (kind == "A") {
        StandingState standing{name, {}};
        if (!ReadState(in, standing.state))
            return false;
        step.states.push_back(standing);
    } else if (kind == "K") {
        // The entry joins the step only after both names and all seven numbers are read, so a
        // damaged line leaves no half entry.
        KeptEntry entry;
        entry.live = name;
        std::string kept;
        if (!(in >> kept) || !Unescaped(kept, entry.kept) || !ReadState(in, entry.state))
            return false;
        step.kept.push_back(entry);
    } else {
        return false;
    }
    return true;
}

}  // namespace

FileState StateOf(const struct stat& st) {
    FileState state;
    state.mode = st.st_mode;
    state.owner = st.st_uid;
    state.group = st.st_gid;
    state.accessed = st.st_atim;
    state.modified = st.st_mtim;
    return state;
}

// Each list keeps its own order, which madeDirectories needs; the order of the kinds does not
// matter to TakeLine, which sorts them into separate lists again.
std::string StepLines(const JournalStep& step) {
    std::string lines = StepLine();
    for (const DirectoryTimes& t : step.times)
        lines += "T " + Escaped(t.path) + ' ' + Times(t.accessed, t.modified) + '\n';
    for (const std::string& d : step.madeDirectories) lines += "D " + Escaped(d) + '\n';
    for (const std::string& m : step.madeFiles) lines += MadeFileLine(m);
    for (const StandingState& a : step.states) lines += "A " + Escaped(a.path) + ' ' + State(a.state) + '\n';
    for (const KeptEntry& k : step.kept) lines += KeptLine(k);
    return lines;
}

std::string StepLine() {
    return "S\n";
}

std::string MadeFileLine(const std::string& name) {
    return "M " + Escaped(name) + '\n';
}

std::string KeptLine(const KeptEntry& kept) {
    return "K " + Escaped(kept.live) + ' ' + Escaped(kept.kept) + ' ' + State(kept.state) + '\n';
}

std::string FolderLine(const std::string& folder) {
    return "F " + Escaped(folder) + '\n';
}

std::string WholeLine() {
    return "W\n";
}

JournalFile::~JournalFile() {
    Close();
}

// Setting fd_ to -1 lets the destructor follow an explicit Close. Nothing is flushed here, so
// lines given to Write alone may still be lost in a power cut.
void JournalFile::Close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

Outcome JournalFile::Create(const HostPath& path) {
    path_ = path;
    // O_EXCL makes the open fail when a journal is already there, so one still waiting to be
    // undone is not overwritten.
    fd_ = ::open(path.CStr(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_APPEND | O_CLOEXEC, 0600);
    if (fd_ < 0)
        return SystemFailure(errno);
    return Append("KEEPSAFE RESTORE JOURNAL 1\n");
}

Outcome JournalFile::Append(const std::string& lines) {
    if (const Outcome written = Write(lines); !written)
        return written;
    return Flush();
}

Outcome JournalFile::Write(const std::string& lines) {
    if (fd_ < 0)
        return Failure{"the journal is not open"};
    if (!WriteAll(fd_, lines.data(), lines.size()))
        return SystemFailure(errno);
    return Succeeded();
}

// fsync covers what earlier Write calls left unflushed too. The directory is flushed as well
// because it holds the new file's name, without which the contents could not be found.
Outcome JournalFile::Flush() {
    if (fd_ < 0)
        return Failure{"the journal is not open"};
    if (::fsync(fd_) != 0)
        return SystemFailure(errno);
    return FlushDirectory(path_.Parent());
}

Result<Journal> ReadJournal(const HostPath& path) {
    // O_NONBLOCK keeps the open from hanging on a FIFO of that name; O_NOFOLLOW makes it fail on a
    // symbolic link.
    const int fd = ::open(path.CStr(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return SystemFailure(errno);
    std::string text;
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            const int error = errno;
            ::close(fd);
            return SystemFailure(error);
        }
        if (got == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    Journal journal;
    // The whole first line has to match, so an empty file or a heading cut short is refused. A
    // heading with nothing after it reads as a journal without steps.
    std::size_t start = text.find('\n');
    if (start == std::string::npos || text.compare(0, start, "KEEPSAFE RESTORE JOURNAL 1") != 0)
        return Failure{path.Str() + " is not a journal of this program's restore"};
    for (++start; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            break;  // cut short: written after nothing it covers
        // A whole line that does not parse fails the entire journal, so that no undo works from
        // part of its steps.
        if (!TakeLine(text.substr(start, end - start), journal))
            return Failure{path.Str() + " holds a line this program did not write"};
        start = end + 1;
    }
    return journal;
}

}  // namespace keepsafe
