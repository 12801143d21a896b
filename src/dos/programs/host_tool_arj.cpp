// ARJ through Debian's arj 3.10.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <set>

#include "dos/kernel/dos_failure.h"
#include "dos/kernel/write_all.h"
#include "dos/programs/host_equivalents.h"
#include "dos/shell/program_launcher.h"

namespace keepsafe {

namespace {

bool IsSwitch(const std::string& word) {
    return !word.empty() && word[0] == '-';
}

std::string BaseName(const std::string& name) {
    std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// arj 3.10 never finishes on a name beginning with a dot, so dot-files are left out.
bool ArjLeavesOut(const std::string& name) {
    std::string base = BaseName(name);
    return base.empty() || base[0] == '.';
}

// An ARJ member keeps its size in 32 bits.
constexpr std::uint64_t ArjSizeLimit = std::uint64_t{1} << 32;

// arj matches names as fnmatch does ('*', '?', "[...]", '\' before a character taken as it is),
// reads a leading '!' as a list file, and trims blanks from the ends of a list file's lines. The
// pattern returned matches name alone, wherever arj reads it.
std::string LiteralPattern(const std::string& name) {
    std::string pattern;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c == '\\' || c == '*' || c == '?' || c == '[' || c == ']' || (i == 0 && c == '!')) {
            pattern += '\\';
            pattern += c;
        } else if (std::isspace(static_cast<unsigned char>(c)) != 0) {
            pattern += '[';
            pattern += c;
            pattern += ']';
        } else {
            pattern += c;
        }
    }
    return pattern;
}

// Every name in hostDirectory but "." and "..".
std::vector<std::string> EntryNames(const std::string& hostDirectory) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(hostDirectory.empty() ? "/" : hostDirectory.c_str());
    if (dir == nullptr)
        return names;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

// One directory arj scans itself, once: its files to add (names within it), and where it is.
struct ArjScan {
    std::string hostDirectory;
    bool current = false;  // the current directory, whose files arj names without a path
    NameList names;        // in byte order
    bool Holds(std::string_view name) const {
        std::size_t low = 0, high = names.Count();
        while (low < high) {
            const std::size_t middle = low + (high - low) / 2;
            if (names[middle] < name)
                low = middle + 1;
            else
                high = middle;
        }
        return low < names.Count() && names[low] == name;
    }
};

// The files as FilesToArchive names them, by directory, in the order the directories come.
std::vector<ArjScan> ScansFor(const CommandSession& session, const NameList& files) {
    std::vector<ArjScan> scans;
    std::map<std::string, std::size_t> where;
    for (std::size_t i = 0; i < files.Count(); ++i) {
        const std::string file(files[i]);
        const std::size_t slash = file.rfind('/');
        const bool current = slash == std::string::npos;
        const std::string directory = current ? session.paths.CurrentHostDirectory() : file.substr(0, slash);
        const std::string key = current ? std::string() : "/" + directory;
        auto found = where.find(key);
        if (found == where.end()) {
            found = where.emplace(key, scans.size()).first;
            scans.push_back({directory, current, {}});
        }
        scans[found->second].names.Add(current ? file : file.substr(slash + 1));
    }
    for (ArjScan& scan : scans) scan.names.Sort();
    return scans;
}

// One pattern a line, as arj reads a list file.
std::string Lines(const std::vector<std::string>& patterns) {
    std::string bytes;
    for (const std::string& pattern : patterns) bytes += pattern + '\n';
    return bytes;
}

// The exclusions that keep arj's scan of a directory to the files wanted from it: every entry
// but those files and the dot-files (left out by "-x.*"). A name with a line break goes on the
// command line, the others in a list file, so that any number fits.
bool Exclusions(const ArjScan& scan, std::vector<std::string>& arguments, ScratchFile& list,
                std::string& reason) {
    std::vector<std::string> listed;
    DIR* dir = ::opendir(scan.hostDirectory.empty() ? "/" : scan.hostDirectory.c_str());
    while (dirent* entry = dir != nullptr ? ::readdir(dir) : nullptr) {
        const std::string_view name = entry->d_name;
        if (name[0] == '.' || scan.Holds(name))
            continue;
        if (name.find_first_of("\r\n") != std::string::npos) {
            arguments.push_back("-x" + LiteralPattern(std::string(name)));
        } else {
            listed.push_back(LiteralPattern(std::string(name)));
        }
    }
    if (dir != nullptr)
        ::closedir(dir);
    if (listed.empty())
        return true;
    if (!list.Write(Lines(listed))) {
        reason = list.Reason();
        return false;
    }
    arguments.push_back("-x!" + list.Path());
    return true;
}

struct TooLarge {
    std::string hostPath;
    std::uint64_t size;
};

// The files arj could not keep whole.
std::vector<TooLarge> TooLargeFiles(const CommandSession& session, const SizedNames& files) {
    const std::string current = session.paths.CurrentHostDirectory();
    std::vector<TooLarge> found;
    for (std::size_t i = 0; i < files.Count(); ++i) {
        if (files.sizes[i] < ArjSizeLimit)
            continue;
        const std::string file(files.names[i]);
        found.push_back(
            {file.find('/') == std::string::npos ? JoinHostPath(current, file) : file, files.sizes[i]});
    }
    return found;
}

std::string TooLargeText(const TooLarge& file) {
    return "File too large for an ARJ archive: " + file.hostPath + " (" + std::to_string(file.size) +
           " bytes)";
}

void PutLittleEndian(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFFu);
}

// An ARJ archive with no files: the main header, as arj 3.10 writes it, and the end marker.
// arj itself deletes an archive that has become empty, so it cannot make one.
std::string EmptyArjArchive(const std::string& archiveName) {
    // Written as host UNIX, whose time stamps arj keeps as seconds since 1970.
    std::uint32_t stamp = static_cast<std::uint32_t>(std::time(nullptr));
    std::string header;
    header += static_cast<char>(34);    // size of the fixed part
    header += static_cast<char>(11);    // archiver version
    header += static_cast<char>(1);     // version needed to extract
    header += static_cast<char>(2);     // host: UNIX
    header += static_cast<char>(0);     // flags
    header += static_cast<char>(0);     // security version
    header += static_cast<char>(2);     // file type: main header
    header += static_cast<char>(0);     // reserved
    PutLittleEndian(header, stamp, 4);  // created
    PutLittleEndian(header, stamp, 4);  // modified
    PutLittleEndian(header, 0, 4);      // archive size
    PutLittleEndian(header, 0, 4);      // security envelope position
    PutLittleEndian(header, 0, 2);      // where the name in a path begins
    PutLittleEndian(header, 0, 2);      // security envelope length
    PutLittleEndian(header, 0, 4);      // encryption version, last chapter, protection, flags
    PutLittleEndian(header, 0, 2);      // spare
    header += archiveName;
    header += '\0';
    header += '\0';  // no comment
    std::string archive = "\x60\xEA";
    PutLittleEndian(archive, static_cast<std::uint32_t>(header.size()), 2);
    archive += header;
    PutLittleEndian(archive,
                    static_cast<std::uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(header.data()),
                                                       static_cast<uInt>(header.size()))),
                    4);
    PutLittleEndian(archive, 0, 2);  // no extended header
    archive += std::string("\x60\xEA\x00\x00", 4);
    return archive;
}

std::string LeftOutNote(const std::vector<std::string>& leftOut) {
    if (leftOut.empty())
        return "";
    std::string note = "ARJ: left out dot-files:";
    for (const std::string& name : leftOut) note += " " + name;
    return note + "\n";
}

// A name arj would take as a pattern, not as itself.
bool HoldsPatternCharacter(const std::string& file) {
    return BaseName(file).find_first_of("*?[]\\") != std::string::npos;
}

bool AnyHoldsPatternCharacter(const NameList& files) {
    for (std::size_t i = 0; i < files.Count(); ++i) {
        if (HoldsPatternCharacter(std::string(files[i])))
            return true;
    }
    return false;
}

// A directory of this run's own, removed with what is in it when it goes out of scope.
struct ScratchDirectory {
    std::string path;
    ScratchDirectory() = default;
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    ~ScratchDirectory() {
        if (path.empty())
            return;
        for (const std::string& name : EntryNames(path)) ::unlink(JoinHostPath(path, name).c_str());
        ::rmdir(path.c_str());
    }
};

bool MakeScratchDirectory(ScratchDirectory& scratch, std::string& reason) {
    std::string buffer = ScratchName("arj");
    if (::mkdtemp(buffer.data()) == nullptr) {
        reason = std::strerror(errno);
        return false;
    }
    scratch.path = buffer;
    return true;
}

// The end of a run that could not make its own scratch file or directory under TMPDIR.
CommandResult ScratchFailure(CommandSession& session, const std::string& note, const std::string& reason) {
    const std::string problem = "Cannot make a scratch file for arj (" + reason + ")";
    TellUser(session, note + "ARJ: " + problem + "\n");
    return FinishedWith(session, 2, problem);
}

// The arj runs of one command: the first one's note and redirections, the later ones' output after
// the earlier ones', and ERRORLEVEL the first code that is not 0.
struct ArjRuns {
    CommandSession& session;
    Redirections redirections;
    std::string note;
    int level = 0;
    CommandResult notFound{};

    // False when arj is not there (notFound is then the result).
    bool Run(const std::vector<std::string>& arguments) {
        CommandResult result = RunHostTool(session, "arj", arguments, redirections, "", note);
        if (!result.programFound) {
            notFound = result;
            return false;
        }
        if (level == 0)
            level = result.errorLevel;
        note.clear();
        redirections.append = true;
        return true;
    }
};

// "ARJ a archive [files...]": the files are chosen here, and arj scans each of their directories
// once ("*", or "<directory>/*" for another directory), so that it takes every name as it is and
// never re-reads a directory name by name. Exclusions keep the scan to the chosen files.
CommandResult AddFiles(CommandSession& session, const CommandLine& command) {
    const std::string& verb = command.words[0];
    std::vector<std::string> switches, operands;
    for (std::size_t i = 1; i < command.words.size(); ++i) {
        (IsSwitch(command.words[i]) ? switches : operands).push_back(command.words[i]);
    }
    if (operands.empty())
        return RunHostTool(session, "arj", command.words, command.redirections, "");
    if (FindOnPath(session, "arj").empty())
        return BadCommand(session);
    std::string archive;
    try {
        archive = session.paths.Resolve(WithDefaultExtension(operands[0], ".ARJ"));
    } catch (const DosFailure& failure) {
        TellUser(session, std::string("ARJ: ") + failure.what() + "\n");
        return FinishedWith(session, 2, failure.what());  // arj's code for a fatal error
    }
    std::vector<std::string> patterns(operands.begin() + 1, operands.end());
    if (const std::string unlisted = ProblemListing(session); !unlisted.empty()) {
        TellUser(session, "ARJ: " + unlisted + "\n");
        return FinishedWith(session, 2, unlisted);
    }
    SizedNames handed;
    std::vector<std::string> leftOut;
    bool wholeDirectory = false;
    {
        const SizedNames all = FilesToArchive(session, patterns, archive, &wholeDirectory);
        for (std::size_t i = 0; i < all.Count(); ++i) {
            const std::string file(all.names[i]);
            if (ArjLeavesOut(file))
                leftOut.push_back(file);
            else
                handed.Add(file, all.sizes[i]);
        }
    }
    const NameList& files = handed.names;
    std::string note = LeftOutNote(leftOut);
    const std::vector<TooLarge> tooLarge = TooLargeFiles(session, handed);
    if (!tooLarge.empty()) {
        std::string said = note;
        for (const TooLarge& file : tooLarge) said += "ARJ: " + TooLargeText(file) + "\n";
        TellUser(session, said);
        return FinishedWith(session, 2, TooLargeText(tooLarge.front()));
    }
    if (files.Empty()) {
        std::string reason;
        if (!PathExists(archive) && !WriteNewFile(archive, EmptyArjArchive(BaseName(archive)), reason)) {
            const std::string problem = "Cannot create " + archive + " (" + reason + ")";
            TellUser(session, note + "ARJ: " + problem + "\n");
            return FinishedWith(session, 2, problem);
        }
        if (!note.empty())
            TellUser(session, note);
        RecordHandedOver(session, archive, wholeDirectory, std::move(handed));
        return FinishedWith(session, 0);
    }
    ArjRuns runs{session, command.redirections, note};
    // Adding to an archive that is there, arj takes each new name as a pattern over the members
    // it has: "B[2].DAT" misses its own member and goes in twice, "A*B.TXT" replaces "AxB.TXT".
    // When such a name is among the files, they all go into a new archive instead, their old
    // members are deleted, and the new archive is joined to the old one. (ARJ u is left to arj's
    // own update, which replaces a member only with a newer file.)
    const bool joined = UpperCase(verb) == "A" && PathExists(archive) && AnyHoldsPatternCharacter(files);
    ScratchDirectory scratch;
    std::string reason;
    std::string target = archive;
    if (joined) {
        if (!MakeScratchDirectory(scratch, reason))
            return ScratchFailure(session, note, reason);
        target = scratch.path + "/NEW.ARJ";
    }
    const std::vector<ArjScan> scans = ScansFor(session, files);
    for (const ArjScan& scan : scans) {
        // -y answers every question with yes, so arj never waits for a key.
        std::vector<std::string> arguments{verb, "-y", "-x.*"};
        ScratchFile list;
        if (!Exclusions(scan, arguments, list, reason))
            return ScratchFailure(session, runs.note, reason);
        arguments.insert(arguments.end(), switches.begin(), switches.end());
        arguments.push_back(target);
        arguments.push_back(scan.current ? "*" : JoinHostPath(scan.hostDirectory, "*"));
        if (!runs.Run(arguments))
            return runs.notFound;
    }
    if (joined && runs.level < 2 && PathExists(target)) {
        // The members as arj names them: without a path from the current directory, else with
        // the host path less its leading '/'.
        std::vector<std::string> deleting{"d", "-y", archive}, listed;
        for (const ArjScan& scan : scans) {
            const std::string prefix = scan.current || scan.hostDirectory.empty()
                                           ? std::string()
                                           : scan.hostDirectory.substr(1) + "/";
            for (std::size_t i = 0; i < scan.names.Count(); ++i) {
                const std::string pattern = LiteralPattern(prefix + std::string(scan.names[i]));
                (pattern.find_first_of("\r\n") != std::string::npos ? deleting : listed).push_back(pattern);
            }
        }
        ScratchFile list;
        if (!listed.empty()) {
            if (!list.Write(Lines(listed)))
                return ScratchFailure(session, runs.note, list.Reason());
            deleting.push_back("!" + list.Path());
        }
        if (!runs.Run(deleting) || !runs.Run({"j", "-y", archive, target}))
            return runs.notFound;
    }
    if (runs.level != 0) {
        // arj passes over a file it cannot open, with an error count and code 2: the failure names it.
        const std::string unreadable = ProblemReading(session, files);
        if (!unreadable.empty()) {
            TellUser(session, "ARJ: " + unreadable + "\n");
            return FinishedWith(session, runs.level, unreadable);
        }
    } else {
        RecordHandedOver(session, archive, wholeDirectory, std::move(handed));
    }
    return FinishedWith(session, runs.level);
}

}  // namespace

// ARJ with the same words; the adding commands get their file list from here, and -y keeps
// arj from ever waiting for a key.
CommandResult RunArj(CommandSession& session, const CommandLine& command) {
    if (command.words.empty())
        return RunHostTool(session, "arj", {}, command.redirections, "");
    std::string verb = UpperCase(command.words[0]);
    if (verb == "A" || verb == "U")
        return AddFiles(session, command);
    std::vector<std::string> arguments{command.words[0], "-y"};
    arguments.insert(arguments.end(), command.words.begin() + 1, command.words.end());
    return RunHostTool(session, "arj", arguments, command.redirections, "");
}

}  // namespace keepsafe
