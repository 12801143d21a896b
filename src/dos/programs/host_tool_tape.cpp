// TAPE through GNU tar, on the tape device that TAPE names (tar's own convention).
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "dos/kernel/dos_failure.h"
#include "dos/kernel/dos_wildcards.h"
#include "dos/programs/host_equivalents.h"
#include "dos/shell/program_launcher.h"
#include "host/directory_reader.h"
#include "host/host_files.h"
#include "host/scratch.h"

namespace keepsafe {

namespace {

const char* const DefaultTapeDevice = "/dev/st0";

// "/S", "/O", "/V=": a slash, one letter, perhaps an '=' and a value. A Linux path is no option.
bool IsOption(const std::string& word) {
    return word.size() >= 2 && word[0] == '/' && word[1] != '/' && (word.size() == 2 || word[2] == '=');
}

HostPath TapeDevice(const CommandSession& session) {
    std::string device = EnvironmentValue(session, "TAPE");
    if (device.empty())
        device = DefaultTapeDevice;
    if (device[0] != '/')
        return session.paths.CurrentHostDirectory().Child(device);
    return HostPath(device);
}

// The directory a DOS pattern looks in and the pattern for its names: "\*.*" is every file of
// the drive's root; a directory named alone stands for all of its files.
void PatternPlace(const CommandSession& session, const std::string& pattern, HostPath& directory,
                  std::string& names) {
    DosPathTail tail = SplitLastComponent(pattern);
    names = tail.last.empty() ? "*.*" : tail.last;
    directory =
        tail.directory.empty() ? session.paths.CurrentHostDirectory() : session.paths.Resolve(tail.directory);
    if (names.find_first_of("*?") == std::string::npos) {
        const HostPath whole = session.paths.Resolve(pattern);
        if (IsDirectory(whole)) {
            directory = whole;
            names = "*.*";
        }
    }
}

// Names under top (relative to it) of the files matching pattern, and of its subdirectories with
// theirs, on the same file system only, as a DOS drive is one disk. The tape
// device itself is never taken.
std::vector<std::string> CollectEntries(const HostPath& top, const std::string& pattern,
                                        const HostPath& device) {
    std::vector<std::string> entries;
    struct stat topStat {};
    if (::stat(top.CStr(), &topStat) != 0)
        return entries;
    std::vector<std::string> pending{""};
    while (!pending.empty()) {
        std::string relative = pending.back();
        pending.pop_back();
        const HostPath directory = relative.empty() ? top : top.Child(relative);
        std::vector<std::string> names = EntryNames(directory);
        std::sort(names.begin(), names.end());
        std::vector<std::string> subdirectories;
        for (const std::string& name : names) {
            const HostPath host = directory.Child(name);
            std::string inside = relative.empty() ? name : relative + "/" + name;
            struct stat st {};
            if (::lstat(host.CStr(), &st) != 0)
                continue;
            if (S_ISDIR(st.st_mode)) {
                if (st.st_dev == topStat.st_dev) {
                    entries.push_back(inside);
                    subdirectories.push_back(inside);
                }
            } else if ((S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) && MatchesDosPattern(name, pattern) &&
                       !SameFile(host, device)) {
                entries.push_back(inside);
            }
        }
        pending.insert(pending.end(), subdirectories.rbegin(), subdirectories.rend());
    }
    return entries;
}

// The list of names goes to tar in a file of its own (NUL-separated), so that a whole drive fits
// and no name can be read as an option.
CommandResult Backup(CommandSession& session, const CommandLine& command,
                     const std::vector<std::string>& operands) {
    if (FindOnPath(session, "tar").Empty())
        return BadCommand(session);
    HostPath directory;
    std::string names;
    try {
        PatternPlace(session, operands.empty() ? "*.*" : operands[0], directory, names);
    } catch (const DosFailure& failure) {
        TellUser(session, std::string("TAPE: ") + failure.what() + "\n");
        return FinishedWith(session, 2);  // tar's code for a fatal error
    }
    const HostPath device = TapeDevice(session);
    std::vector<std::string> entries = CollectEntries(directory, names, device);
    std::string listed;
    for (const std::string& name : entries) listed += name + '\0';
    ScratchFile list;
    if (const Outcome written = list.Write(listed); !written) {
        TellUser(session, "TAPE: cannot write the list of files (" + written.Reason() + ")\n");
        return FinishedWith(session, 2);
    }
    HostToolRun run;
    run.arguments = {"-c",
                     "-f",
                     device.Str(),
                     "--force-local",
                     "-C",
                     directory.Str(),
                     "--no-recursion",
                     "--null",
                     "--verbatim-files-from",
                     "-T",
                     list.Path().Str()};
    // A tape that is a file holds the user base as an archive does: its owner's alone.
    run.privateFiles = true;
    CommandResult result = RunHostTool(session, "tar", run, command.redirections);
    if (result.programFound && result.errorLevel != 0) {
        result.problem = FailureText("Tape backup failed", device.Str(),
                                     result.errorLevel == 255
                                         ? "tar was broken off or ended by a signal"
                                         : "tar ended with code " + std::to_string(result.errorLevel));
    }
    if (!result.programFound || result.errorLevel != 0)
        return result;
    // A tape that took every file may still not give them back (a device that drops what it is
    // given, a bad medium): it is read back and held against the files before it counts as made.
    Redirections after = command.redirections;
    after.append = true;
    HostToolRun compare;
    compare.arguments = {"-d", "-f", device.Str(), "--force-local", "-C", directory.Str()};
    CommandResult check = RunHostTool(session, "tar", compare, after);
    if (check.programFound && check.errorLevel != 0) {
        check.problem = FailureText("Tape backup failed", device.Str(),
                                    check.errorLevel == 1
                                        ? "the tape read back differs from the files"
                                        : "the tape could not be read back (tar --compare ended with code " +
                                              std::to_string(check.errorLevel) + ")");
        session.errorLevel = check.errorLevel;
    }
    return check;
}

// A member name as tar's index file gives it, with tar's escapes ("\\n", "\\\\", "\\ooo") undone.
std::string UnescapedName(const std::string& line) {
    std::string name;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '\\' || i + 1 == line.size()) {
            name += line[i];
            continue;
        }
        const char c = line[++i];
        if (c >= '0' && c <= '7') {
            int value = 0;
            for (int digits = 0; digits < 3 && i < line.size() && line[i] >= '0' && line[i] <= '7';
                 ++digits, ++i)
                value = value * 8 + (line[i] - '0');
            --i;
            name += static_cast<char>(value);
            continue;
        }
        switch (c) {
            case 'n':
                name += '\n';
                break;
            case 't':
                name += '\t';
                break;
            case 'r':
                name += '\r';
                break;
            case 'f':
                name += '\f';
                break;
            case 'v':
                name += '\v';
                break;
            case 'a':
                name += '\a';
                break;
            case 'b':
                name += '\b';
                break;
            default:
                name += c;
                break;  // "\\", "\\?" and the like: the character itself
        }
    }
    return name;
}

// A link that leads off the tree it stands in: to an absolute place, or up through "..".
bool LeadsOffTheTree(const std::string& target) {
    if (target.empty() || target[0] == '/')
        return true;
    std::size_t start = 0;
    while (start <= target.size()) {
        std::size_t end = target.find('/', start);
        if (end == std::string::npos)
            end = target.size();
        if (target.compare(start, end - start, "..") == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// A tape is outside input: a link on it that leads off the tree would stay there for the next
// restore or backup to write or read through. Such links that tar made from the tape (named in
// its index file, made since the restore began) are removed; empty when there were none, else
// the failure line naming them.
std::string RemoveLinksOffTheTree(const HostPath& directory, const HostPath& indexPath,
                                  const struct timespec& began) {
    std::string bytes;
    int fd = ::open(indexPath.CStr(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return "";
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    const HostPath root = RealPlace(directory);
    if (root.Empty())
        return "";
    std::string removed;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos)
            end = bytes.size();
        const std::string line = bytes.substr(start, end - start);
        start = end + 1;
        std::string name = UnescapedName(line);
        while (!name.empty() && name.back() == '/') name.pop_back();
        const std::size_t first = name.find_first_not_of('/');
        if (first == std::string::npos)
            continue;
        // The link itself is looked at where its directory really is, and only inside the tree: a
        // name that reaches out of it (through "..", or a link) is none of this restore's.
        const HostPath named = directory.Child(name.substr(first));
        const std::string last = named.Name();
        const HostPath parent = RealPlace(named.Parent());
        if (last == "." || last == ".." || parent.Empty() || !Within(root, parent))
            continue;
        const HostPath host = parent.Child(last);
        struct stat st {};
        if (::lstat(host.CStr(), &st) != 0 || !S_ISLNK(st.st_mode))
            continue;
        // Made by this restore, not a link of the sysop's that tar left as it was.
        if (st.st_ctim.tv_sec < began.tv_sec ||
            (st.st_ctim.tv_sec == began.tv_sec && st.st_ctim.tv_nsec < began.tv_nsec))
            continue;
        std::string target(static_cast<std::size_t>(st.st_size) + 1, '\0');
        const ssize_t length = ::readlink(host.CStr(), &target[0], target.size());
        if (length < 0)
            continue;
        target.resize(static_cast<std::size_t>(length));
        if (!LeadsOffTheTree(target) || ::unlink(host.CStr()) != 0)
            continue;
        removed += (removed.empty() ? "" : ", ") + line + " -> " + target;
    }
    if (removed.empty())
        return "";
    return "Links from the tape removed, as they lead off the tree restored into " + directory.Str() + ": " +
           removed;
}

// TAPE RESTORE source destination: the whole tape into the destination's directory, over the
// files that are there (/O).
CommandResult Restore(CommandSession& session, const CommandLine& command,
                      const std::vector<std::string>& operands) {
    if (FindOnPath(session, "tar").Empty())
        return BadCommand(session);
    HostPath directory;
    try {
        std::string names;
        PatternPlace(session, operands[1], directory, names);
    } catch (const DosFailure& failure) {
        TellUser(session, std::string("TAPE: ") + failure.what() + "\n");
        return FinishedWith(session, 2);
    }
    // tar names each member it extracts in an index file of our own, for the look at links after.
    ScratchFile index;
    if (const Outcome made = index.Write(""); !made) {
        TellUser(session, "TAPE: cannot make a scratch file for tar (" + made.Reason() + ")\n");
        return FinishedWith(session, 2);
    }
    HostToolRun run;
    run.arguments = {"-x",
                     "-f",
                     TapeDevice(session).Str(),
                     "--force-local",
                     "-C",
                     directory.Str(),
                     "--overwrite",
                     "-v",
                     "--index-file=" + index.Path().Str(),
                     "--quoting-style=escape",
                     "--show-transformed-names"};
    struct timespec began {};
    ::clock_gettime(CLOCK_REALTIME, &began);
    // A link's change time is kept in the file system's own granularity: a second earlier is the
    // safe side for one the restore made in its first moments.
    began.tv_sec -= 1;
    CommandResult result = RunHostTool(session, "tar", run, command.redirections);
    if (!result.programFound)
        return result;
    const std::string removed = RemoveLinksOffTheTree(directory, index.Path(), began);
    if (removed.empty())
        return result;
    TellUser(session, "TAPE: " + removed + "\n");
    return FinishedWith(session, 2, removed);
}

}  // namespace

// The two tape command lines KeepSafe runs: "TAPE backup \\*.* /S" and
// "TAPE RESTORE \\*.* <destination>\\*.* /O /S /V=".
CommandResult RunTape(CommandSession& session, const CommandLine& command) {
    std::vector<std::string> operands, options;
    for (std::size_t i = 1; i < command.words.size(); ++i) {
        (IsOption(command.words[i]) ? options : operands).push_back(command.words[i]);
    }
    std::string verb = command.words.empty() ? "" : UpperCase(command.words[0]);
    std::vector<std::string> upperOptions;
    for (const std::string& option : options) upperOptions.push_back(UpperCase(option));
    const bool everyFile = !operands.empty() && operands[0] == "\\*.*";
    if (verb == "BACKUP" && everyFile && operands.size() == 1 &&
        upperOptions == std::vector<std::string>{"/S"})
        return Backup(session, command, operands);
    const bool destination = operands.size() == 2 && operands[1].size() >= 3 &&
                             operands[1].compare(operands[1].size() - 3, 3, "*.*") == 0;
    if (verb == "RESTORE" && everyFile && destination &&
        upperOptions == std::vector<std::string>{"/O", "/S", "/V="})
        return Restore(session, command, operands);
    return Refused(session, "TAPE",
                   "\"TAPE backup \\*.* /S\" and \"TAPE RESTORE \\*.* <destination>\\*.* /O /S /V=\"", 2);
}

}  // namespace keepsafe
