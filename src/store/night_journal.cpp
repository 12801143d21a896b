/*
 * Writes an append-only text file in the destination directory, one line for each coming step, and
 * parses it back into JournalRecords. Begin creates the file and Continue reopens one that
 * ReadNightJournal has parsed; one of them must come before Record, which uses the descriptor and
 * directory they set. Record and ParseNightJournal both go through ApplyLine, so the records in
 * memory match what a later run reads from the same lines. End closes the descriptor and deletes
 * the file.
 */
#include "store/night_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "dos/kernel/dos_failure.h"
#include "dos/kernel/host_errors.h"
#include "host/host_files.h"
#include "host/write_all.h"
#include "store/kept_nights.h"

namespace keepsafe {

namespace {

constexpr const char* FirstLine = "KEEPSAFE NIGHT JOURNAL";
constexpr std::size_t LongestJournal = 64 * 1024;

// A name of one entry of the destination: never a path, never "." or "..".
bool PlainName(const std::string& name) {
    // A zero byte would end the path early once it is passed as a C string, so a different name
    // would be opened than the one checked here.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos && name.size() < 256;
}

bool FolderName(const std::string& name) {
    return IsNightFolderName(name) || name == AsideFolderName;
}

// The record of one line into records; false for a line that is none of the journal's.
bool ApplyLine(const std::string& line, JournalRecords& records) {
    // "kept 20261224" splits into "kept" and "20261224"; a line without a blank, such as "swap",
    // is all word with an empty rest.
    const std::size_t blank = line.find(' ');
    const std::string word = line.substr(0, blank);
    const std::string rest = blank == std::string::npos ? "" : line.substr(blank + 1);
    if (word == "begun" && !rest.empty() && rest.find_first_not_of("0123456789") == std::string::npos) {
        records.begun = static_cast<std::time_t>(std::strtoll(rest.c_str(), nullptr, 10));
    } else if (word == "archive" && PlainName(rest)) {
        records.archives.push_back(rest);
    } else if ((word == "kept" || word == "aside") && FolderName(rest)) {
        records.folder = rest;
        records.aside = word == "aside";
    } else if (word == "swap" && rest.empty()) {
        records.swap = true;
    } else if (word == "forget" && IsNightFolderName(rest)) {
        records.forgotten.push_back(rest);
    } else if (word == "undo" && rest.empty()) {
        records.undo = true;
    } else {
        return false;
    }
    return true;
}

[[noreturn]] void Fail(int error, const HostPath& journal, const std::string& reason) {
    throw DosFailure(FailureText(FileFailureName(error, journal.Str()), journal.Shown(), reason));
}

}  // namespace

// Closes the descriptor but leaves the file, so a night that ends without End is found by the next
// run.
NightJournal::~NightJournal() {
    if (fd_ >= 0)
        ::close(fd_);
}

void NightJournal::Begin(const HostPath& directory, const std::vector<std::string>& archives, std::time_t now,
                         const std::string& named) {
    const HostPath journal(directory.Child(NightJournalName).Str(),
                           named.empty() ? directory.Child(NightJournalName).Shown() : named);
    const int fd =
        ::open(journal.CStr(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_APPEND, 0600);
    if (fd < 0)
        Fail(errno, journal, SystemFailure(errno).reason);
    // Held before the first write, so the destructor closes it when Fail throws below.
    fd_ = fd;
    directory_ = directory;
    records_ = JournalRecords{};
    std::string text =
        std::string(FirstLine) + "\nbegun " + std::to_string(static_cast<long long>(now)) + "\n";
    for (const std::string& archive : archives) text += "archive " + archive + "\n";
    records_.begun = now;
    records_.archives = archives;
    if (!WriteAll(fd_, text.data(), text.size()) || ::fsync(fd_) != 0)
        Fail(errno, journal, SystemFailure(errno).reason);
    // Flushing the file does not cover its entry in the directory; without this a power cut could
    // lose the journal's name.
    if (const Outcome flushed = FlushDirectory(directory); !flushed)
        Fail(flushed.Error(), journal, flushed.Reason());
}

Outcome NightJournal::Continue(const HostPath& directory, const JournalRecords& records) {
    const HostPath journal = directory.Child(NightJournalName);
    const int fd = ::open(journal.CStr(), O_RDWR | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return SystemFailure(errno);
    fd_ = fd;
    directory_ = directory;
    records_ = records;
    // A line the broken-off run did not finish goes, so that the records after it stand alone.
    std::string text;
    char block[4096];
    for (ssize_t n; (n = ::pread(fd, block, sizeof block, static_cast<off_t>(text.size()))) > 0;)
        text.append(block, static_cast<std::size_t>(n));
    // The length up to the last line feed: with "begun 17" cut short after the 23 bytes of the
    // first line, whole is 23 and the 8 bytes after it go.
    const std::size_t whole = text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1;
    if (whole < text.size()) {
        // When the first line itself was cut short the file shrinks to nothing, and
        // ParseNightJournal would refuse a journal that then began with "undo".
        const std::string first = whole == 0 ? std::string(FirstLine) + "\n" : "";
        if (::ftruncate(fd, static_cast<off_t>(whole)) != 0 || !WriteAll(fd, first.data(), first.size()) ||
            ::fsync(fd) != 0)
            return SystemFailure(errno);
    }
    return Succeeded();
}

// The line must be one ApplyLine accepts: another would still be written, and ParseNightJournal
// would later refuse the whole journal for it.
void NightJournal::Record(const std::string& line) {
    const HostPath journal = directory_.Child(NightJournalName);
    const std::string text = line + "\n";
    if (!WriteAll(fd_, text.data(), text.size()) || ::fdatasync(fd_) != 0)
        Fail(errno, journal, SystemFailure(errno).reason);
    Apply(line);
}

void NightJournal::Apply(const std::string& line) {
    static_cast<void>(ApplyLine(line, records_));
}

Outcome NightJournal::End() {
    if (fd_ < 0)
        return Succeeded();
    ::close(fd_);
    // Open() is false from here even when the removal fails; the file then stays for the next run
    // to settle.
    fd_ = -1;
    if (const Outcome removed = RemoveFile(directory_.Child(NightJournalName)); !removed)
        return removed;
    // Without this a power cut could bring the removed name back, and the next run would settle a
    // night already over.
    return FlushDirectory(directory_);
}

// Text with no whole line passes when it is the beginning of the first line: "KEEPSAFE NI" gives
// empty records, "HELLO" a failure. After the first line the order of the lines is not checked.
Result<JournalRecords> ParseNightJournal(const std::string& text) {
    JournalRecords records;
    std::size_t start = 0;
    bool first = true;
    // Only whole lines: the last one, without its line feed, was being written when the run ended.
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (first) {
            if (line != FirstLine)
                return Failure{"it is no journal of KeepSafe's"};
            first = false;
            continue;
        }
        if (!ApplyLine(line, records))
            return Failure{"it holds a line KeepSafe does not know (" + line.substr(0, 40) + ")"};
    }
    // Broken off while its first line was written: nothing was begun.
    if (first && std::string(FirstLine).compare(0, text.size(), text) != 0)
        return Failure{"it is no journal of KeepSafe's"};
    return records;
}

Result<std::optional<JournalRecords>> ReadNightJournal(const HostPath& directory) {
    const HostPath journal = directory.Child(NightJournalName);
    // O_NONBLOCK keeps the open from waiting on a pipe of this name, which the plain-file test
    // then refuses.
    const int fd = ::open(journal.CStr(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return std::optional<JournalRecords>();  // none there, or no directory to hold one
        return SystemFailure(errno);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > static_cast<off_t>(LongestJournal)) {
        ::close(fd);
        return Failure{"it is no journal of KeepSafe's (no small plain file)"};
    }
    std::string text(static_cast<std::size_t>(st.st_size), '\0');
    text.resize(ReadFully(fd, text.data(), text.size()));
    ::close(fd);
    Result<JournalRecords> records = ParseNightJournal(text);
    if (!records)
        return records.Why();
    return std::optional<JournalRecords>(std::move(records.Value()));
}

}  // namespace keepsafe
