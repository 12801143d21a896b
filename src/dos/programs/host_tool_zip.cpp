// PKZIP and PKUNZIP through Info-ZIP zip and unzip.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <utility>

#include "dos/kernel/ascii.h"
#include "dos/kernel/dos_failure.h"
#include "dos/kernel/paths.h"
#include "dos/kernel/write_all.h"
#include "dos/programs/archive_check.h"
#include "dos/programs/host_equivalents.h"
#include "dos/shell/program_launcher.h"

namespace keepsafe {

namespace {

bool IsOption(const std::string& word) {
    return !word.empty() && word[0] == '-';
}

std::vector<std::string> Operands(const CommandLine& command) {
    std::vector<std::string> operands;
    for (const std::string& word : command.words) {
        if (!word.empty() && !IsOption(word))
            operands.push_back(word);
    }
    return operands;
}

// The end record of a ZIP archive that holds nothing: what PKZIP leaves for an empty directory.
std::string EmptyZipArchive() {
    static const char EndRecord[22] = {'P', 'K', 5, 6};
    return std::string(EndRecord, sizeof EndRecord);
}

// unzip's codes follow PKUNZIP's where they mean the same. An archive unzip found damaged, one it
// could extract only in part (a method it cannot do, a member it could not decrypt) and a run
// that ran out of memory go to 9, with "no archive", so that UNZIP.BAT ends the restore: only 0
// and 1 (a warning, everything extracted) mean the files came back.
int PkunzipLevel(int unzipLevel) {
    switch (unzipLevel) {
        case 2:  // damaged data: a bad CRC, bad compressed data
        case 3:  // a damaged archive structure
        case 4:  // 4 to 8: out of memory at one stage or another
        case 5:
        case 6:
        case 7:
        case 8:
        case 81:  // a compression method unzip does not know: those members not extracted
            return 9;
        case 80:
            return 255;  // the user broke off
        case 82:
            return 11;  // a wrong password: nothing extracted
        default:
            return unzipLevel;
    }
}

// What an unzip exit code says went wrong, for the failure line; empty for success and a warning.
std::string UnzipReason(int unzipLevel) {
    switch (unzipLevel) {
        case 0:
        case 1:
        case 80:
            return "";
        case 2:
            return "damaged data, a bad CRC or bad compressed data";
        case 3:
            return "a damaged archive structure";
        case 4:
        case 5:
        case 6:
        case 7:
        case 8:
            return "unzip ran out of memory";
        case 9:
            return "not a ZIP archive, or one cut short";
        case 10:
            return "unzip was given options it does not take";
        case 11:
            return "the members named are not in it";
        case 12:
            return "its parts overlap, as in a zip bomb";
        case 50:
            return "the disk is full";
        case 51:
            return "it ends too early";
        case 81:
            return "a compression method unzip cannot do";
        case 82:
            return "it is encrypted and no right password was given";
        default:
            return "unzip failed";
    }
}

// Empty when the target directory stays on its drive; else why not. A link there (from an
// archive restored before, say) must not send the files outside the tree the drive holds.
std::string TargetOutsideItsDrive(const CommandSession& session, const std::string& target) {
    const std::string real = RealPlace(target);
    if (real.empty())
        return "";  // unzip makes it, or says why it cannot
    const std::string root = RealPlace(session.paths.DriveRootOf(target));
    if (root.empty() || Within(root, real))
        return "";
    return "the target " + target + " leads outside its drive, to " + real;
}

bool IsPlainFile(const std::string& hostPath) {
    struct stat st {};
    return ::lstat(hostPath.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The names of a directory by their upper-cased form, the first in byte order where several fold
// alike (as a case-free lookup takes them): one reading of the directory for all the members.
std::map<std::string, std::string> FoldedNames(const std::string& directory) {
    std::map<std::string, std::string> folded;
    DIR* dir = ::opendir(directory.c_str());
    if (dir == nullptr)
        return folded;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        auto [at, added] = folded.emplace(UpperCase(name), name);
        if (!added && name < at->second)
            at->second = name;
    }
    ::closedir(dir);
    return folded;
}

// The files of the target whose names differ from a member's only in letter case, each renamed
// to the member's spelling while unzip runs, so that unzip writes onto it (asking first, as for
// any file that is there) and not a second file beside it; then back to the spelling it had.
// A member whose name is there exactly keeps that file; a file is taken only by the one member
// that matches it, and only a regular file. A run killed between the renames leaves the file
// under the archive's spelling, which the case-free lookup still finds.
class CaseFreeTargets {
  public:
    CaseFreeTargets(const std::string& target, const std::vector<ZipEntry>& entries) : target_(target) {
        std::map<std::string, std::string> exact;  // member names, for the members' own matches
        std::map<std::string, int> claims;         // file name there -> members matching it
        std::vector<std::pair<std::string, std::string>> wanted;
        std::optional<std::map<std::string, std::string>> folded;  // read once, when first needed
        for (const ZipEntry& entry : entries) exact.emplace(entry.name, entry.name);
        for (const ZipEntry& entry : entries) {
            const std::string& member = entry.name;
            if (member.empty() || entry.IsDirectory() || member.find('/') != std::string::npos)
                continue;
            if (PathExists(JoinHostPath(target, member)))
                continue;
            if (!folded)
                folded = FoldedNames(target);
            const auto match = folded->find(UpperCase(member));
            if (match == folded->end())
                continue;
            const std::string& there = match->second;
            if (there == member || exact.count(there) != 0)
                continue;
            ++claims[there];
            wanted.emplace_back(member, there);
        }
        for (const auto& [member, there] : wanted) {
            const std::string from = JoinHostPath(target, there);
            if (claims[there] != 1 || !IsPlainFile(from))
                continue;
            if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, JoinHostPath(target, member).c_str(),
                            RENAME_NOREPLACE) == 0)
                renamed_.emplace_back(member, there);
        }
    }
    ~CaseFreeTargets() {
        for (const auto& [member, there] : renamed_) {
            const std::string now = JoinHostPath(target_, member);
            if (PathExists(now))
                ::renameat2(AT_FDCWD, now.c_str(), AT_FDCWD, JoinHostPath(target_, there).c_str(),
                            RENAME_NOREPLACE);
        }
    }
    CaseFreeTargets(const CaseFreeTargets&) = delete;
    CaseFreeTargets& operator=(const CaseFreeTargets&) = delete;

  private:
    std::string target_;
    std::vector<std::pair<std::string, std::string>> renamed_;  // (member's spelling, file's own)
};

CommandResult NotRestored(CommandSession& session, const std::string& archive, const std::string& reason) {
    const std::string problem = FailureText("Not restored", archive, reason);
    TellUser(session, "PKUNZIP: " + problem + "\n");
    return FinishedWith(session, 9, problem);
}

// Adds files to the archive in one zip call that reads their names from its standard input, so
// zip writes the archive once however many there are. A name holding a line break, which one
// line of input cannot carry, goes in a second call on the argument vector. -D no directory
// entries, -j names without their paths, -nw names taken literally (a '[' in a file name is no
// pattern). The extra fields stay: their time stamp keeps each file's modification time to the
// second, whatever the time zone of the restore.
bool WithoutLineBreak(std::string_view name) {
    return name.find('\n') == std::string_view::npos;
}

CommandResult AddThroughNameList(CommandSession& session, const std::string& archive, const NameList& files,
                                 const Redirections& redirections) {
    const std::vector<std::string> switches{"-q", "-D", "-j", "-nw", archive};
    std::vector<std::string> withLineBreaks;
    for (std::size_t i = 0; i < files.Count(); ++i) {
        if (!WithoutLineBreak(files[i]))
            withLineBreaks.emplace_back(files[i]);
    }
    int level = 0;
    Redirections later = redirections;
    if (withLineBreaks.size() < files.Count()) {
        ScratchFile list;
        if (!list.WriteLines(files, WithoutLineBreak)) {
            const std::string problem = "Cannot write the list of files to add (" + list.Reason() + ")";
            TellUser(session, "PKZIP: " + problem + "\n");
            return FinishedWith(session, 15, problem);
        }
        Redirections fromList = redirections;
        fromList.input = list.Path();
        std::vector<std::string> arguments = switches;
        arguments.push_back("-@");
        const CommandResult result = RunHostTool(session, "zip", arguments, fromList, "", "", true);
        if (!result.programFound)
            return result;
        level = result.errorLevel;
        later.append = true;  // the second call's words go after the first one's
    }
    if (!withLineBreaks.empty()) {
        std::vector<std::string> arguments = switches;
        arguments.push_back("--");
        arguments.insert(arguments.end(), withLineBreaks.begin(), withLineBreaks.end());
        const CommandResult result = RunHostTool(session, "zip", arguments, later, "", "", true);
        if (!result.programFound)
            return result;
        if (level == 0)
            level = result.errorLevel;
    }
    return FinishedWith(session, level);
}

}  // namespace

// PKZIP archive [patterns...]: the regular files of the current directory that match ("*.*"
// when none are named), never the archive itself nor a subdirectory, into archive (".ZIP" added
// to a name without an extension).
CommandResult RunPkzip(CommandSession& session, const CommandLine& command) {
    std::vector<std::string> operands = Operands(command);
    if (operands.empty()) {
        TellUser(session, "PKZIP: no archive named\n");
        return FinishedWith(session, 16);  // zip's code for a usage error
    }
    std::string zip = FindOnPath(session, "zip");
    if (zip.empty())
        return BadCommand(session);
    std::string archive;
    try {
        archive = session.paths.Resolve(WithDefaultExtension(operands[0], ".ZIP"));
    } catch (const DosFailure& failure) {
        TellUser(session, std::string("PKZIP: ") + failure.what() + "\n");
        return FinishedWith(session, 15);  // zip's code for an archive it cannot write
    }
    std::vector<std::string> patterns(operands.begin() + 1, operands.end());
    if (const std::string unlisted = ProblemListing(session); !unlisted.empty()) {
        TellUser(session, "PKZIP: " + unlisted + "\n");
        return FinishedWith(session, 18, unlisted);  // zip's code for a file it could not read
    }
    bool wholeDirectory = false;
    SizedNames handed = FilesToArchive(session, patterns, archive, &wholeDirectory);
    const NameList& files = handed.names;
    if (files.Empty()) {
        std::string reason;
        if (!PathExists(archive) && !WriteNewFile(archive, EmptyZipArchive(), reason)) {
            TellUser(session, "PKZIP: cannot create " + archive + " (" + reason + ")\n");
            return FinishedWith(session, 15);
        }
        RecordHandedOver(session, archive, wholeDirectory, std::move(handed));
        return FinishedWith(session, 0);
    }
    const CommandResult added = AddThroughNameList(session, archive, files, command.redirections);
    if (!added.programFound)
        return added;
    if (added.errorLevel == 0) {
        RecordHandedOver(session, archive, wholeDirectory, std::move(handed));
        return added;
    }
    // zip passes over a file it cannot open with a warning and code 18: the failure names it.
    const std::string unreadable = ProblemReading(session, files);
    if (unreadable.empty())
        return added;
    TellUser(session, "PKZIP: " + unreadable + "\n");
    return FinishedWith(session, added.errorLevel, unreadable);
}

// PKUNZIP archive [target [members...]]: into target (the current directory when none), asking
// before a file is overwritten, as PKUNZIP does ("-o" overwrites without asking).
CommandResult RunPkunzip(CommandSession& session, const CommandLine& command) {
    std::vector<std::string> operands = Operands(command);
    bool overwrite = false;
    for (const std::string& word : command.words) {
        if (IsOption(word) && UpperCase(word) == "-O")
            overwrite = true;
    }
    if (operands.empty()) {
        TellUser(session, "PKUNZIP: no archive named\n");
        return FinishedWith(session, 10);  // unzip's code for a usage error
    }
    std::string unzip = FindOnPath(session, "unzip");
    if (unzip.empty())
        return BadCommand(session);
    std::string archive, target;
    try {
        archive = session.paths.Resolve(operands[0]);
        if (!PathExists(archive)) {
            std::string withExtension = session.paths.Resolve(WithDefaultExtension(operands[0], ".ZIP"));
            if (PathExists(withExtension))
                archive = withExtension;
        }
        target =
            operands.size() > 1 ? session.paths.Resolve(operands[1]) : session.paths.CurrentHostDirectory();
    } catch (const DosFailure& failure) {
        TellUser(session, std::string("PKUNZIP: ") + failure.what() + "\n");
        return FinishedWith(session, 9, failure.what());  // as for an archive that is not there
    }
    if (const std::string outside = TargetOutsideItsDrive(session, target); !outside.empty())
        return NotRestored(session, operands[0], outside);
    // A symbolic-link member would be made as a link by unzip, and the next archive, UNZIP.BAT
    // or ELEVEL.DAT written through it: an archive holding one is refused whole. A backup never
    // holds one (zip stores what a link points to). An archive whose directory cannot be read
    // goes to unzip, which says what is wrong with it.
    std::vector<ZipEntry> entries;
    std::string unreadable;
    const bool listed = ReadZipEntries(archive, entries, unreadable);
    for (const ZipEntry& entry : entries) {
        if (entry.IsSymbolicLink())
            return NotRestored(session, operands[0], "it holds a symbolic link, " + entry.name);
    }
    std::vector<std::string> arguments;
    if (overwrite)
        arguments.push_back("-o");
    arguments.push_back("-^");  // names as stored: control bytes kept, not taken out
    if (operands.size() > 2)
        arguments.push_back("-C");  // members named case-free, as on DOS
    arguments.push_back(archive);
    for (std::size_t k = 2; k < operands.size(); ++k) arguments.push_back(operands[k]);
    arguments.push_back("-d");
    arguments.push_back(target);
    CommandResult result;
    {
        // Members land on the files there whose names match case-free, as DOS would write them.
        // With members named, only those are extracted; the renames of the others are undone.
        CaseFreeTargets caseFree(target, listed ? entries : std::vector<ZipEntry>{});
        result = RunHostTool(session, "unzip", arguments, command.redirections, "");
    }
    if (!result.programFound)
        return result;
    // An archive that is not there needs no words beyond the NoArchives box's own.
    const bool absent = result.errorLevel == 9 && !PathExists(archive);
    const std::string reason = absent ? "" : UnzipReason(result.errorLevel);
    if (reason.empty())
        return FinishedWith(session, PkunzipLevel(result.errorLevel));
    return FinishedWith(session, PkunzipLevel(result.errorLevel),
                        FailureText("Not restored", operands[0],
                                    "unzip exit code " + std::to_string(result.errorLevel) + ": " + reason));
}

}  // namespace keepsafe
