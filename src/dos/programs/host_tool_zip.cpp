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

// unzip's codes follow PKUNZIP's, except the three that PKUNZIP never gave.
int PkunzipLevel(int unzipLevel) {
    switch (unzipLevel) {
        case 80:
            return 255;  // the user broke off
        case 81:
            return 3;  // a compression method unzip does not know
        case 82:
            return 11;  // a wrong password: nothing extracted
        default:
            return unzipLevel;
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
        return FinishedWith(session, 9);  // as for an archive that is not there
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
    return FinishedWith(session, PkunzipLevel(result.errorLevel));
}

}  // namespace keepsafe
