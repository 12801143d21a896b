// TAPE through GNU tar, on the tape device that TAPE names (tar's own convention). What a tape may
// be, the files it takes, its reading back and what a restore may take from it are the tape room's.
#include "dos/kernel/dos_failure.h"
#include "dos/kernel/dos_wildcards.h"
#include "dos/programs/host_equivalents.h"
#include "dos/programs/tape_command.h"
#include "dos/shell/host_tools.h"
#include "dos/shell/program_launcher.h"
#include "host/child_process.h"
#include "host/host_files.h"
#include "host/scratch.h"
#include "tape/tape_compare.h"
#include "tape/tape_device.h"
#include "tape/tape_feed.h"
#include "tape/tape_listing.h"
#include "tape/tape_walk.h"

namespace keepsafe {

namespace {

// "/S", "/O", "/V=": a slash, one letter, perhaps an '=' and a value. A Linux path is no option.
bool IsOption(const std::string& word) {
    return word.size() >= 2 && word[0] == '/' && word[1] != '/' && (word.size() == 2 || word[2] == '=');
}

// The list of names goes to tar in a file of its own (NUL-separated), so that a whole drive fits
// and no name can be read as an option. A tape that is a file is written through its temporary.
CommandResult Backup(CommandSession& session, const CommandLine& command, const std::string& pattern) {
    const HostPath device = TapeDevice(session);
    HostPath directory;
    if (auto refused = TapePlace(session, pattern, device, "Tape backup failed", directory))
        return *refused;
    const HostPath written = WrittenTape(device);
    const auto failed = [&device](const std::string& why) {
        return FailureText("Tape backup failed", device.Str(), why);
    };
    TapeReadBack readBack{HeldToolPath(session, "tar").Str(), ProgramEnvironment(session), written,
                          directory};
    readBack.entries = CollectEntries(directory, {device, written}, session.configuredDirectories);
    std::string listed;
    for (const std::string& name : readBack.entries) listed += name + '\0';
    ScratchFile list;
    if (const Outcome made = list.Write(listed); !made)
        return Stopped(session, "cannot write the list of files (" + made.Reason() + ")");
    HostToolRun run;
    run.arguments = {"-c", "-f", written.Str(), "--force-local", "-C", directory.Str(), "--no-recursion"};
    // The walk took each directory on the file system of the one above it, and the six BBS
    // directories whatever theirs: tar takes the list as it is.
    run.arguments.insert(run.arguments.end(), {"--null", "--verbatim-files-from", "-T"});
    run.arguments.push_back(list.Path().Str());
    run.fileMask = 077;  // a tape that is a file holds the user base as an archive does: its owner's alone
    readBack.began = TapeBegan(list.Path());
    CommandResult result = RunHostTool(session, "tar", run, command.redirections);
    // tar's code 1 is "a file changed as it was read" (a log that grows): the tape is whole, and
    // reading it back tells which files it holds as they were and names them.
    if (!result.programFound || (result.errorLevel != 0 && result.errorLevel != 1)) {
        if (result.programFound)
            result.problem = failed(TarWriteFailure(result.errorLevel));
        if (written != device)
            static_cast<void>(RemoveFile(written));
        return result;
    }
    // A tape that took every file may still not give them back (a device that drops what it is
    // given, a bad medium): it is read back and held against the files before it counts.
    const char drive = session.paths.CurrentDriveLetter();
    readBack.drive = drive == 0 ? std::string() : std::string(1, drive) + ":";
    TapeComparison compared = ReadBackAndPlace(readBack, device);
    result =
        FinishedWith(session, compared.errorLevel,
                     compared.failure ? std::optional<std::string>(failed(*compared.failure)) : std::nullopt);
    result.notes = std::move(compared.notes);
    return result;
}

}  // namespace

HostPath TapeDevice(const CommandSession& session) {
    return TapeNamed(EnvironmentValue(session, "TAPE"), session.paths.CurrentHostDirectory());
}

CommandResult Stopped(CommandSession& session, const std::string& failure,
                      std::optional<std::string> problem) {
    TellUser(session, "TAPE: " + failure + "\n");
    return FinishedWith(session, 2, std::move(problem));  // tar's code for a fatal error
}

// The end of a run refused, if it is.
std::optional<CommandResult> Refusal(CommandSession& session, const std::optional<TapeRefusal>& refusal) {
    if (!refusal)
        return std::nullopt;
    const std::string refused = FailureText(refusal->operation, refusal->path, refusal->reason);
    return Stopped(session, refused, refused);
}

// The directory a DOS pattern looks in ("\*.*" the drive's root; a directory named alone stands for
// all of its files), and the end of a run refused for the place or the tape, if it is.
std::optional<CommandResult> TapePlace(CommandSession& session, const std::string& pattern,
                                       const HostPath& tape, const char* failed, HostPath& directory) {
    try {
        const DosPathTail tail = SplitLastComponent(pattern);
        directory = tail.directory.empty() ? session.paths.CurrentHostDirectory()
                                           : session.paths.Resolve(tail.directory);
        if (!tail.last.empty() && tail.last.find_first_of("*?") == std::string::npos &&
            IsDirectory(session.paths.Resolve(pattern)))
            directory = session.paths.Resolve(pattern);
    } catch (const DosFailure& failure) {
        return Stopped(session, failure.what());
    }
    return Refusal(session, RefusedPlace(directory, tape, failed));
}

// The two tape command lines KeepSafe runs: "TAPE backup \\*.* /S" and
// "TAPE RESTORE \\*.* <destination>\\*.* /O /S /V=".
CommandResult RunTape(CommandSession& session, const CommandLine& command) {
    std::vector<std::string> operands, options;
    for (std::size_t i = 1; i < command.words.size(); ++i)
        (IsOption(command.words[i]) ? options : operands).push_back(command.words[i]);
    const std::string verb = command.words.empty() ? "" : UpperCase(command.words[0]);
    for (std::string& option : options) option = UpperCase(option);
    const bool everyFile = !operands.empty() && operands[0] == "\\*.*";
    const bool backup =
        verb == "BACKUP" && everyFile && operands.size() == 1 && options == std::vector<std::string>{"/S"};
    const bool restore = verb == "RESTORE" && everyFile && operands.size() == 2 && operands[1].size() >= 3 &&
                         operands[1].compare(operands[1].size() - 3, 3, "*.*") == 0 &&
                         options == std::vector<std::string>{"/O", "/S", "/V="};
    if (backup || restore)
        return !HostTool(session, "tar").Found() ? BadCommand(session)
               : backup                          ? Backup(session, command, operands[0])
                                                 : RestoreTape(session, command, operands[1]);
    return Refused(session, "TAPE",
                   "\"TAPE backup \\*.* /S\" and \"TAPE RESTORE \\*.* <destination>\\*.* /O /S /V=\"", 2);
}

}  // namespace keepsafe
