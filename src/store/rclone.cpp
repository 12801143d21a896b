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
        if (line.find_first_not_of(' ') != std::string::npos)
            last = line;
    }
    return last;
}

// The progress lines of --stats-one-line ("... NOTICE: 12.3 MiB / 40 MiB, 30%, ..."), a whole line
// at a time, without rclone's time stamp.
std::function<void(std::string_view)> ProgressLines(const RcloneProgress& progress, std::string& pending) {
    return [&progress, &pending](std::string_view piece) {
        pending.append(piece);
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
            const std::string line = pending.substr(0, end);
            const std::size_t stats = line.find("NOTICE: ");
            if (stats != std::string::npos && line.find('%') != std::string::npos)
                progress(line.substr(line.find_first_not_of(' ', stats + 8)));
        }
    };
}

}  // namespace

std::string RemoteBase(const std::string& remote) {
    std::string base = remote;
    while (base.size() > 1 && base.back() == '/' && base[base.size() - 2] != ':') base.pop_back();
    return base;
}

std::string RemoteInside(const std::string& base, const std::string& name) {
    return base.back() == ':' || base.back() == '/' ? base + name : base + "/" + name;
}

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
    captured.timeLimitSeconds = std::max(1.0, deadline_ - MonotonicSecondsNow());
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

Result<std::vector<std::string>> Rclone::List(const std::string& folder, bool foldersOnly) {
    std::vector<std::string> arguments = {"lsf"};
    if (foldersOnly)
        arguments.push_back("--dirs-only");
    arguments.push_back(folder);
    const Result<ChildEnd> listed = Start(arguments, {});
    if (!listed)
        return listed.Why();
    if (!listed->Succeeded()) {
        // A folder that is not there yet holds nothing.
        if (!listed->timedOut && listed->output.find("directory not found") != std::string::npos)
            return std::vector<std::string>();
        return NotDone(listed.Value());
    }
    std::vector<std::string> names;
    for (std::string& line : TextLines(listed->output)) {
        if (!line.empty() && !IsLogLine(line))
            names.push_back(std::move(line));
    }
    return names;
}

Outcome Rclone::Copy(const HostPath& directory, const std::string& folder, const HostPath& names,
                     const RcloneProgress& progress) {
    const Result<std::string> copied =
        Run({"copy", directory.Str(), folder, "--files-from", names.Str(), "--stats", "1s",
             "--stats-one-line", "--stats-log-level", "NOTICE"},
            progress);
    if (!copied)
        return copied.Why();
    return Succeeded();
}

Outcome Rclone::Check(const HostPath& directory, const std::string& folder, const HostPath& names) {
    Result<std::string> checked = Run({"check", directory.Str(), folder, "--files-from", names.Str()});
    if (checked && (checked->find("No common hash") != std::string::npos ||
                    checked->find("hashes could not be checked") != std::string::npos))
        checked = Run({"check", "--download", directory.Str(), folder, "--files-from", names.Str()});
    if (!checked)
        return checked.Why();
    return Succeeded();
}

Outcome Rclone::Purge(const std::string& folder) {
    const Result<std::string> purged = Run({"purge", folder});
    if (!purged)
        return purged.Why();
    return Succeeded();
}

Outcome Rclone::Fetch(const std::string& folder, const HostPath& directory, const HostPath& names) {
    const Result<ChildEnd> fetched =
        Start({"copy", folder, directory.Str(), "--files-from", names.Str()}, {});
    if (!fetched)
        return fetched.Why();
    if (fetched->timedOut)
        return NotDone(fetched.Value());
    return Succeeded();
}

}  // namespace keepsafe
