/*
 * Turns each remote operation into an rclone argument list, runs it as a child process and reads
 * the answer out of the text it printed. Every command passes through Start, which gives it the
 * time left until deadline_; what one command uses up is gone for the next, unless AllowMore moves
 * the deadline. Run accepts nothing but success and ListLines also takes a missing folder as an
 * answer, while Check and Fetch look at the ended process themselves. Results hang on rclone's
 * wording, so a change in its messages or listing format touches the parsing here.
 */
#include "store/rclone.h"

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "host/monotonic_clock.h"
#include "host/text_lines.h"

namespace keepsafe {

namespace {

// rclone's log lines ("2026/12/25 01:17:23 NOTICE: ...") come in the same pipe as its listing.
bool IsLogLine(const std::string& line) {
    // The length is tested first, so the fixed positions can be read. More than 20 characters also
    // means that something follows the stamp: date 10, space 1, time 8, space 1 make the 20 that
    // callers cut off.
    return line.size() > 20 && line[4] == '/' && line[7] == '/' && line[10] == ' ' && line[13] == ':' &&
           std::isdigit(static_cast<unsigned char>(line[0])) != 0;
}

// rclone's own words on a failure: its last line that says something, without the time stamp.
std::string Words(const std::string& output) {
    std::string last;
    for (std::string line : TextLines(output)) {
        if (line.find("Config file") != std::string::npos && line.find("not found") != std::string::npos)
            continue;  // rclone's note that it runs without a configuration file of its own
        // "2026/12/25 01:17:23 ERROR : ..." -> "ERROR : ..."
        if (IsLogLine(line))
            line.erase(0, 20);
        // Blank lines don't replace what was found before, so a trailing empty line can't hide the
        // message.
        if (line.find_first_not_of(' ') != std::string::npos)
            last = line;
    }
    return last;
}

// The progress lines of --stats-one-line ("... NOTICE: 12.3 MiB / 40 MiB, 30%, ..."), a whole line
// at a time, without rclone's time stamp.
std::function<void(std::string_view)> ProgressLines(const RcloneProgress& progress, std::string& pending) {
    // Both captures are references: progress and pending must outlive the returned function.
    // Output may arrive cut anywhere, so an unfinished line waits in pending until a later piece
    // brings its newline.
    return [&progress, &pending](std::string_view piece) {
        pending.append(piece);
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
            const std::string line = pending.substr(0, end);
            const std::size_t stats = line.find("NOTICE: ");
            // The percent sign tells a progress line from other notices. The 8 is the length of
            // "NOTICE: ", and the padding spaces after it are skipped.
            if (stats != std::string::npos && line.find('%') != std::string::npos)
                progress(line.substr(line.find_first_not_of(' ', stats + 8)));
        }
    };
}

// rclone's words for each file it could not read ("ERROR : MAIN.KSA: failed to download: ...",
// "ERROR : MAIN.KSA: Failed to copy: ..."), by the names of names (one a line).
std::map<std::string, std::string> UnreadableFiles(const std::string& output) {
    std::map<std::string, std::string> unreadable;
    for (std::string line : TextLines(output)) {
        if (IsLogLine(line))
            line.erase(0, 20);
        const std::string error = "ERROR : ";
        if (line.rfind(error, 0) != 0)
            continue;
        for (const char* what : {": failed to download: ", ": Failed to copy: "}) {
            const std::size_t at = line.find(what);
            // With "ERROR : MAIN.KSA: Failed to copy: x", at is 16, so the name is the 8
            // characters from position 8 and the reason starts at 18, past the colon and space. An
            // empty name is passed over, and the first reason found for a file stays.
            if (at != std::string::npos && at > error.size() && unreadable.count(line.substr(8, at - 8)) == 0)
                unreadable[line.substr(8, at - 8)] =
                    "unreadable off site (rclone: " + line.substr(at + 2) + ")";
        }
    }
    return unreadable;
}

}  // namespace

// Strips slashes one by one but keeps one that directly follows the colon: "b2:bbs//" becomes
// "b2:bbs", while "sftp:/" stays, as there the slash is the path itself.
std::string RemoteBase(const std::string& remote) {
    std::string base = remote;
    while (base.size() > 1 && base.back() == '/' && base[base.size() - 2] != ':') base.pop_back();
    return base;
}

// The base must not be empty, since its last character is read. After a colon or slash no
// separator is added: "b2:" and "x" give "b2:x", not "b2:/x".
std::string RemoteInside(const std::string& base, const std::string& name) {
    return base.back() == ':' || base.back() == '/' ? base + name : base + "/" + name;
}

// The deadline reads settings_, not the moved-from parameter; this works because settings_ is
// declared before deadline_ and so is initialised first.
Rclone::Rclone(RcloneSettings settings)
    : settings_(std::move(settings)), deadline_(MonotonicSecondsNow() + settings_.seconds) {}

Result<ChildEnd> Rclone::Start(std::vector<std::string> arguments, const RcloneProgress& progress) {
    CapturedRun captured;
    captured.executable = settings_.executable;
    arguments.insert(arguments.begin(), "rclone");
    captured.arguments = std::move(arguments);
    captured.environment = settings_.environment;
    captured.outputKept = 1 << 20;
    captured.signals = settings_.signals;
    // Even past the deadline a command gets one second, so the limit handed on is never zero or
    // negative.
    captured.timeLimitSeconds = std::max(1.0, deadline_ - MonotonicSecondsNow());
    captured.fileMask = 077;
    // Lives here because the output callback refers to it for as long as RunCaptured runs.
    std::string pending;
    if (progress)
        captured.onOutput = ProgressLines(progress, pending);
    Result<ChildEnd> end = RunCaptured(captured);
    if (!end)
        return Failure{"rclone could not be started (" + end.Reason() + ")", end.Error()};
    return end;
}

Failure Rclone::NotDone(const ChildEnd& end) const {
    if (end.timedOut) {
        // Rounded to the nearest minute: 1800 seconds give 30, 90 give 2. This is the limit from
        // the settings; time added by AllowMore isn't counted.
        const long minutes = static_cast<long>(settings_.seconds / 60 + 0.5);
        return Failure{"rclone took longer than the " + std::to_string(minutes) +
                           (minutes == 1 ? " minute" : " minutes") + " given it (KEEPSAFE_OFFSITE_TIMEOUT)",
                       ETIMEDOUT};
    }
    const std::string words = Words(end.output);
    return Failure{"rclone " +
                   (end.exited ? "exit code " + std::to_string(end.exitCode)
                               : "ended by signal " + std::to_string(end.signal)) +
                   (words.empty() ? "" : ": " + words)};
}

Result<std::string> Rclone::Run(std::vector<std::string> arguments, const RcloneProgress& progress) {
    const Result<ChildEnd> end = Start(std::move(arguments), progress);
    if (!end)
        return end.Why();
    if (!end->Succeeded())
        return NotDone(end.Value());
    return end->output;
}

Result<std::vector<std::string>> Rclone::ListLines(std::vector<std::string> arguments) {
    const Result<ChildEnd> listed = Start(std::move(arguments), {});
    if (!listed)
        return listed.Why();
    // A missing folder is recognised by rclone's message. After a timeout that text is not relied
    // on, and the timeout is reported instead.
    if (!listed->Succeeded()) {
        // A folder that is not there yet holds nothing.
        if (!listed->timedOut && listed->output.find("directory not found") != std::string::npos)
            return std::vector<std::string>();
        return NotDone(listed.Value());
    }
    std::vector<std::string> lines;
    for (std::string& line : TextLines(listed->output)) {
        if (!line.empty() && !IsLogLine(line))
            lines.push_back(std::move(line));
    }
    return lines;
}

Result<std::vector<std::string>> Rclone::List(const std::string& folder, bool foldersOnly, bool timed) {
    std::vector<std::string> arguments = {"lsf"};
    if (foldersOnly)
        arguments.push_back("--dirs-only");
    // The format puts the time before the path, separated by a semicolon; EntryOf in
    // remote_nights.cpp splits there.
    if (timed)
        arguments.insert(arguments.end(), {"--format", "tp"});
    arguments.push_back(folder);
    return ListLines(std::move(arguments));
}

Result<std::map<std::string, std::uint64_t>> Rclone::Sizes(const std::string& folder) {
    const Result<std::vector<std::string>> listed =
        ListLines({"lsf", "--files-only", "--format", "sp", folder});
    if (!listed)
        return listed.Why();
    std::map<std::string, std::uint64_t> sizes;
    for (const std::string& line : listed.Value()) {
        const std::size_t split = line.find(';');
        // The first character that is no digit must be the first semicolon: "1024;MAIN.KSA" passes
        // with both at 4, while "-1;X" is refused. A later semicolon belongs to the name, so
        // "12;a;b" is 12 bytes for "a;b".
        if (split == 0 || split == std::string::npos || line.find_first_not_of("0123456789") != split)
            return Failure{"rclone listed " + folder + " in words KeepSafe does not know: " + line};
        sizes[line.substr(split + 1)] = std::stoull(line.substr(0, split));
    }
    return sizes;
}

Outcome Rclone::Copy(const HostPath& directory, const std::string& folder, const HostPath& names,
                     const RcloneProgress& progress) {
    // Statistics are raised to NOTICE because rclone doesn't show its INFO lines by default, and
    // ProgressLines looks for that very word.
    const Result<std::string> copied =
        Run({"copy", directory.Str(), folder, "--files-from", names.Str(), "--stats", "1s",
             "--stats-one-line", "--stats-log-level", "NOTICE"},
            progress);
    if (!copied)
        return copied.Why();
    return Succeeded();
}

Outcome Rclone::Check(const HostPath& directory, const std::string& folder, const HostPath& names) {
    std::vector<std::string> arguments = {"check", directory.Str(), folder, "--files-from", names.Str()};
    Result<ChildEnd> checked = Start(arguments, {});
    // A successful exit isn't enough when rclone says it compared no hashes. The check is then
    // repeated with --download, which compares contents, and the second result replaces the first.
    if (checked && checked->Succeeded() &&
        (checked->output.find("No common hash") != std::string::npos ||
         checked->output.find("hashes could not be checked") != std::string::npos)) {
        arguments.insert(arguments.begin() + 1, "--download");
        checked = Start(arguments, {});
    }
    if (!checked)
        return checked.Why();
    if (checked->Succeeded())
        return Succeeded();
    // On a timeout the map stays empty, so NotDone reports ETIMEDOUT rather than a file error.
    // Otherwise the first unreadable file in name order is reported, with EIO, which
    // RemoteNights::Make tells apart.
    const std::map<std::string, std::string> unreadable =
        checked->timedOut ? std::map<std::string, std::string>() : UnreadableFiles(checked->output);
    if (!unreadable.empty())
        return Failure{unreadable.begin()->first + ": " + unreadable.begin()->second, EIO};
    return NotDone(checked.Value());
}

Outcome Rclone::MoveTo(const std::string& from, const std::string& to) {
    const Result<std::string> moved = Run({"moveto", from, to});
    if (!moved)
        return moved.Why();
    return Succeeded();
}

void Rclone::AllowMore(double seconds) {
    // Taking the later of the two never shortens the limit: with 10 seconds left, 60 more from now
    // gives 60; with 300 left it stays 300.
    deadline_ = std::max(deadline_, MonotonicSecondsNow() + seconds);
}

Outcome Rclone::Purge(const std::string& folder) {
    const Result<std::string> purged = Run({"purge", folder});
    if (!purged)
        return purged.Why();
    return Succeeded();
}

Outcome Rclone::Fetch(const std::string& folder, const HostPath& directory, const HostPath& names,
                      std::map<std::string, std::string>* unreadable) {
    // Uses Start rather than Run because a non-zero exit code is no failure here: some files may
    // still have come.
    const Result<ChildEnd> fetched =
        Start({"copy", folder, directory.Str(), "--files-from", names.Str()}, {});
    if (!fetched)
        return fetched.Why();
    if (fetched->timedOut)
        return NotDone(fetched.Value());
    // Replaces whatever the map held; on the failure returns above it is left untouched.
    if (unreadable != nullptr)
        *unreadable = UnreadableFiles(fetched->output);
    return Succeeded();
}

}  // namespace keepsafe
