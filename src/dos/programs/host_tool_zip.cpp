// PKZIP and PKUNZIP through Info-ZIP zip and unzip.
#include "dos/kernel/dos_failure.h"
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
            return "no such archive, or not a ZIP archive";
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
    std::vector<std::string> files = FilesToArchive(session, patterns, archive);
    const std::string unreadable = ProblemReading(session, files);
    if (!unreadable.empty()) {
        TellUser(session, "PKZIP: " + unreadable + "\n");
        return FinishedWith(session, 18, unreadable);  // zip's code for a file it could not read
    }
    if (files.empty()) {
        std::string reason;
        if (!PathExists(archive) && !WriteNewFile(archive, EmptyZipArchive(), reason)) {
            TellUser(session, "PKZIP: cannot create " + archive + " (" + reason + ")\n");
            return FinishedWith(session, 15);
        }
        return FinishedWith(session, 0);
    }
    // A large directory goes in several calls; zip adds each to the archive the last one left.
    // -D no directory entries, -j names without their paths, -nw names taken literally (a '[' in
    // a file name is no pattern). The extra fields stay: their time stamp keeps each file's
    // modification time to the second, whatever the time zone of the restore.
    return AddInChunks(session, "zip", {"-q", "-D", "-j", "-nw", archive, "--"}, files, command.redirections);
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
    std::vector<std::string> arguments;
    if (overwrite)
        arguments.push_back("-o");
    if (operands.size() > 2)
        arguments.push_back("-C");  // members named case-free, as on DOS
    arguments.push_back(archive);
    for (std::size_t k = 2; k < operands.size(); ++k) arguments.push_back(operands[k]);
    arguments.push_back("-d");
    arguments.push_back(target);
    CommandResult result = RunHostTool(session, "unzip", arguments, command.redirections, "");
    if (!result.programFound)
        return result;
    const std::string reason = UnzipReason(result.errorLevel);
    if (reason.empty())
        return FinishedWith(session, PkunzipLevel(result.errorLevel));
    return FinishedWith(session, PkunzipLevel(result.errorLevel),
                        FailureText("Not restored", operands[0],
                                    "unzip exit code " + std::to_string(result.errorLevel) + ": " + reason));
}

}  // namespace keepsafe
