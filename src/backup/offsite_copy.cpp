#include "backup/offsite_copy.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "backup/generations.h"
#include "host/child_process.h"
#include "host/monotonic_clock.h"
#include "host/scratch.h"
#include "host/text_lines.h"

namespace keepsafe {

namespace {

// The remote's folder, without a slash at its end ("b2:bbs/nightly").
std::string Base(const std::string& remote) {
    std::string base = remote;
    while (base.size() > 1 && base.back() == '/' && base[base.size() - 2] != ':') base.pop_back();
    return base;
}

std::string Inside(const std::string& base, const std::string& name) {
    return base.back() == ':' || base.back() == '/' ? base + name : base + "/" + name;
}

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

// One rclone command, within what is left of the time limit.
class Rclone {
  public:
    Rclone(const OffsiteRun& run) : run_(run), deadline_(MonotonicSecondsNow() + run.seconds) {}

    struct Ran {
        bool done = false;
        std::string output;
        std::string failure;  // in words, when not done
        bool timedOut = false;
    };
    Ran Run(std::vector<std::string> arguments, bool showProgress = false) {
        CapturedRun captured;
        captured.executable = run_.rclone;
        arguments.insert(arguments.begin(), "rclone");
        captured.arguments = std::move(arguments);
        captured.environment = run_.environment;
        captured.outputKept = 1 << 20;
        captured.timeLimitSeconds = std::max(1.0, deadline_ - MonotonicSecondsNow());
        std::string pending;
        if (showProgress && run_.progress) {
            captured.onOutput = [this, &pending](std::string_view piece) {
                pending.append(piece);
                for (std::size_t end; (end = pending.find('\n')) != std::string::npos;
                     pending.erase(0, end + 1)) {
                    const std::string line = pending.substr(0, end);
                    const std::size_t stats = line.find("NOTICE: ");
                    if (stats != std::string::npos && line.find('%') != std::string::npos)
                        run_.progress(line.substr(line.find_first_not_of(' ', stats + 8)));
                }
            };
        }
        const Result<ChildEnd> end = RunCaptured(captured);
        Ran ran;
        if (!end) {
            ran.failure = "rclone could not be started (" + end.Reason() + ")";
            return ran;
        }
        ran.output = end->output;
        if (end->timedOut) {
            const long minutes = static_cast<long>(run_.seconds / 60 + 0.5);
            ran.failure = "rclone took longer than the " + std::to_string(minutes) +
                          (minutes == 1 ? " minute" : " minutes") + " given it (KEEPSAFE_OFFSITE_TIMEOUT)";
            ran.timedOut = true;
            return ran;
        }
        ran.done = end->Succeeded();
        if (!ran.done) {
            const std::string words = Words(end->output);
            ran.failure = "rclone " +
                          (end->exited ? "exit code " + std::to_string(end->exitCode)
                                       : "ended by signal " + std::to_string(end->signal)) +
                          (words.empty() ? "" : ": " + words);
        }
        return ran;
    }

  private:
    const OffsiteRun& run_;
    double deadline_;
};

// The names of a listing, without rclone's log lines.
std::vector<std::string> Lines(const std::string& output) {
    std::vector<std::string> lines;
    for (std::string& line : TextLines(output)) {
        if (!line.empty() && !IsLogLine(line))
            lines.push_back(std::move(line));
    }
    return lines;
}

// A remote folder of a night: YYYYMMDD.NNN.
bool IsNightName(const std::string& name) {
    return name.size() == 12 && IsNightFolderName(name);
}

// The night folders the remote holds now ("rclone lsf --dirs-only"); a remote folder that is not
// there yet holds none.
bool NightFolders(Rclone& rclone, const std::string& base, std::vector<std::string>& folders,
                  std::string& failure) {
    const Rclone::Ran listed = rclone.Run({"lsf", "--dirs-only", base});
    if (!listed.done) {
        if (listed.output.find("directory not found") != std::string::npos)
            return true;
        failure = listed.failure;
        return false;
    }
    for (std::string line : Lines(listed.output)) {
        if (!line.empty() && line.back() == '/')
            line.pop_back();
        if (IsNightName(line))
            folders.push_back(line);
    }
    std::sort(folders.begin(), folders.end());
    return true;
}

// Whether a remote folder holds exactly the archives of a set and nothing else: KeepSafe's own.
bool IsKeptNight(Rclone& rclone, const std::string& folder, const std::vector<std::string>& archives) {
    const Rclone::Ran listed = rclone.Run({"lsf", folder});
    if (!listed.done)
        return false;
    std::vector<std::string> names = Lines(listed.output);
    std::vector<std::string> wanted = archives;
    std::sort(names.begin(), names.end());
    std::sort(wanted.begin(), wanted.end());
    return names == wanted;
}

}  // namespace

OffsiteResult CopyOffsite(const OffsiteRun& run, const HostPath& directory,
                          const std::vector<std::string>& archives) {
    OffsiteResult result;
    const std::string base = Base(run.remote);
    const auto failed = [&result](const std::string& what) {
        result.line =
            "off-site copy FAILED" + (result.folder.empty() ? "" : " to " + result.folder) + ": " + what;
        return result;
    };
    if (run.rclone.empty())
        return failed("rclone is not installed (Debian's rclone)");
    Rclone rclone(run);
    std::vector<std::string> folders;
    std::string failure;
    if (!NightFolders(rclone, base, folders, failure))
        return failed(failure);
    int number = 1;
    for (const std::string& folder : folders) {
        if (folder.compare(0, 8, run.today) == 0)
            number = std::max(number, std::stoi(folder.substr(9)) + 1);
    }
    char name[32];
    std::snprintf(name, sizeof name, "%s.%03d", run.today.c_str(), number);
    const std::string folder = Inside(base, name);
    result.folder = folder + "/";
    ScratchFile list;
    std::string names;
    for (const std::string& archive : archives) names += archive + "\n";
    if (const Outcome written = list.Write(names); !written)
        return failed("the list of archives cannot be written (" + written.Reason() + ")");

    const Rclone::Ran copied =
        rclone.Run({"copy", directory.Str(), folder, "--files-from", list.Path().Str(), "--stats", "1s",
                    "--stats-one-line", "--stats-log-level", "NOTICE"},
                   true);
    // A copy that did not land whole, or does not check, is no night off site: it goes again, so that
    // it never counts among the nights kept there (unless the time is up or the remote refuses).
    const auto unchecked = [&](const Rclone::Ran& ran, const std::string& what) {
        std::string line = what;
        if (!ran.timedOut) {
            const Rclone::Ran purged = rclone.Run({"purge", folder});
            line += purged.done ? "; the unchecked copy removed" : "; the unchecked copy may remain there";
        }
        return failed(line);
    };
    if (!copied.done)
        return unchecked(copied, copied.failure);
    // Held against the archives here: by size and hash where the remote keeps one, else read back
    // (rclone passes a file whose hash it cannot have on its size alone, and says so).
    Rclone::Ran checked = rclone.Run({"check", directory.Str(), folder, "--files-from", list.Path().Str()});
    if (checked.done && (checked.output.find("No common hash") != std::string::npos ||
                         checked.output.find("hashes could not be checked") != std::string::npos))
        checked =
            rclone.Run({"check", "--download", directory.Str(), folder, "--files-from", list.Path().Str()});
    if (!checked.done)
        return unchecked(checked, "it does not check (" + checked.failure + ")");

    // As many nights off site as here: the oldest of KeepSafe's own folders beyond them go.
    folders.push_back(name);
    std::sort(folders.begin(), folders.end());
    std::vector<std::string> kept;
    for (const std::string& night : folders) {
        if (night == name || IsKeptNight(rclone, Inside(base, night), archives))
            kept.push_back(night);
    }
    for (std::size_t i = 0; i + run.keep < kept.size(); ++i) {
        const Rclone::Ran purged = rclone.Run({"purge", Inside(base, kept[i])});
        if (!purged.done)
            return failed("copied and checked, but the oldest night " + Inside(base, kept[i]) +
                          " could not be removed (" + purged.failure + ")");
    }
    result.checked = true;
    result.line =
        "off-site copy checked: " + result.folder + " (" + std::to_string(archives.size()) + " archives)";
    return result;
}

}  // namespace keepsafe
