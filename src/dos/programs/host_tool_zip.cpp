// PKZIP and PKUNZIP through Info-ZIP zip and unzip.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <utility>

#include "dos/kernel/ascii.h"
#include "dos/kernel/dos_failure.h"
#include "dos/kernel/paths.h"
#include "dos/programs/archiver_job.h"
#include "dos/programs/host_equivalents.h"
#include "dos/programs/unzip_landing.h"
#include "dos/shell/host_tools.h"
#include "dos/shell/program_launcher.h"
#include "host/child_process.h"
#include "host/host_files.h"
#include "host/scratch.h"

namespace keepsafe {

namespace {

// The end record of a ZIP archive that holds nothing: what PKZIP leaves for an empty directory.
std::string EmptyZipArchive() {
    static const char EndRecord[22] = {'P', 'K', 5, 6};
    return std::string(EndRecord, sizeof EndRecord);
}

// zip reads one name a line from its list and takes a carriage return at a line's end for the end
// of a DOS line: a name holding either goes on its command line instead.
bool FitsALine(std::string_view name) {
    return name.find_first_of("\r\n") == std::string_view::npos;
}

// The names of the listed files written to list, one a line, for zip's -@; a name no line can
// carry goes on zip's command line (arguments) instead.
Outcome WriteNameList(const DirectoryListing& files, ScratchFile& list, std::vector<std::string>& arguments) {
    std::size_t next = 0;
    return list.WriteInPieces([&](std::string& piece) {
        for (; next < files.FileCount(); ++next) {
            const std::string_view name = files.FileName(next);
            if (!FitsALine(name)) {
                arguments.push_back("./" + std::string(name));
                continue;
            }
            piece.append(name.data(), name.size());
            piece += '\n';
            if (piece.size() >= 64 * 1024) {
                ++next;
                return true;
            }
        }
        return false;
    });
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

// Nothing when the target directory stays on its drive; else why not. A link there (from an
// archive restored before, say) must not send the files outside the tree the drive holds; a
// directory the sysop configured is the target as it stands, a link to another disk included.
std::optional<std::string> TargetOutsideItsDrive(const CommandSession& session, const HostPath& target) {
    for (const HostPath& configured : session.configuredDirectories) {
        if (configured == target)
            return std::nullopt;
    }
    const HostPath real = RealPlace(target);
    if (real.Empty())
        return std::nullopt;  // unzip makes it, or says why it cannot
    const HostPath root = RealPlace(session.paths.DriveRootOf(target));
    if (root.Empty() || Within(root, real))
        return std::nullopt;
    return "the target " + target.Str() + " leads outside its drive, to " + real.Str();
}

CommandResult NotRestored(CommandSession& session, const std::string& archive, const std::string& reason) {
    const std::string problem = FailureText("Not restored", archive, reason);
    TellUser(session, "PKUNZIP: " + problem + "\n");
    return FinishedWith(session, 9, problem);
}

}  // namespace

// PKZIP archive *.*: every regular file of the current directory (never a subdirectory) into a
// new archive there. zip writes the archive straight into a file made here (its standard output),
// so it makes no temporary of its own anywhere; it reads the names from a list file, one a line
// (-@), with a name no line can carry on its command line. -D no directory entries, -j names
// without their paths, -nw names taken literally (a '[' in a file name is no pattern). The extra
// fields stay: their time stamp keeps each file's modification time to the second, whatever the
// time zone of the restore.
std::optional<CommandResult> PkzipJob(CommandSession& session, const CommandLine& command,
                                      const DirectoryListing* listing, ArchiveJob& job) {
    const std::vector<std::string>& words = command.words;
    if (words.size() != 2 || !IsBareName(words[0]) || words[1] != "*.*")
        return Refused(session, "PKZIP", "\"PKZIP archive *.*\", the archive a name in the current directory",
                       16);
    if (!HostTool(session, "zip").Found())
        return BadCommand(session);
    job = JobInCurrentDirectory(session, command, listing, words[0], ".ZIP");
    return std::nullopt;
}

CommandResult RunPkzipOn(CommandSession& session, const CommandLine& command,
                         const DirectoryListing* listing) {
    ArchiveJob job;
    if (std::optional<CommandResult> refused = PkzipJob(session, command, listing, job))
        return *refused;
    return ZipArchive(session, job);
}

CommandResult RunPkzip(CommandSession& session, const CommandLine& command) {
    return RunPkzipOn(session, command, nullptr);
}

StartedArchiver StartPkzipOn(CommandSession& session, const CommandLine& command,
                             const DirectoryListing& listing) {
    ArchiveJob job;
    if (std::optional<CommandResult> refused = PkzipJob(session, command, &listing, job))
        return EndedAtStart(*refused);  // in PKZIP's own words
    return StartArchive(session, job, ReadyZip);
}

namespace {

void ZipDone(ArchiverReady& ready, CommandResult result) {
    ready.done = true;
    ready.result = std::move(result);
}

// zip's end judged: a file it could not read, every file gone while it worked, and what is left of
// a run that failed.
CommandResult ZipEnd(CommandSession& session, const ArchiverEnding& ending, CommandResult result) {
    const DirectoryListing& files = *ending.files;
    const HostPath& archive = ending.archive;
    if (result.programFound && result.errorLevel == 18) {
        // zip passes over a file it cannot open with a warning and code 18: the failure names a
        // file that is there and cannot be read; one that went while zip worked is no fault of the
        // archive, which holds every other file.
        if (const Outcome readable = AllReadable(session, files, nullptr); !readable) {
            TellUser(session, "PKZIP: " + readable.Reason() + "\n");
            result = FinishedWith(session, 18, readable.Reason());
        } else if (AnyFileChanged(files)) {
            result = FinishedWith(session, 0);
        }
    }
    if (result.programFound && result.errorLevel == 12 && AnyFileChanged(files)) {
        // Nothing to do: every file went while zip worked. What is left is an empty directory.
        static_cast<void>(RemoveFile(archive));  // what cannot go is left for the next run to sweep
        result = FinishedWith(session, WriteNewFile(archive, EmptyZipArchive()) ? 0 : 15);
    }
    // What zip left of a run that failed or was broken off is no archive: it goes.
    if (!result.programFound || result.errorLevel != 0)
        static_cast<void>(RemoveFile(archive));  // what cannot go is left for the next run to sweep
    return result;
}

}  // namespace

void ReadyZip(CommandSession& session, const ArchiveJob& job, ArchiverReady& ready) {
    const HostPath& archive = job.archive;
    ready.program = "PKZIP";
    ready.usageLevel = 16;
    if (const std::optional<std::string> problem = ArchiveThereAlready(job)) {
        TellUser(session, "PKZIP: " + *problem + "\n");
        // zip's code for an archive it cannot write
        return ZipDone(ready, FinishedWith(session, 15, *problem));
    }
    const Result<const DirectoryListing*> listed = JobListing(session, job, ready.own);
    if (!listed) {
        TellUser(session, "PKZIP: " + listed.Reason() + "\n");
        // zip's code for a file it could not read
        return ZipDone(ready, FinishedWith(session, 18, listed.Reason()));
    }
    const DirectoryListing& files = *listed.Value();
    if (files.FileCount() == 0) {
        if (const Outcome made = WriteNewFile(archive, EmptyZipArchive()); !made) {
            TellUser(session, "PKZIP: cannot create " + archive.Str() + " (" + made.Reason() + ")\n");
            return ZipDone(ready, FinishedWith(session, 15));
        }
        return ZipDone(ready, FinishedWith(session, 0));
    }
    std::vector<std::string> arguments{"-q", "-D", "-j", "-nw", "-", "-@"};
    ScratchFile list;
    const Outcome written = WriteNameList(files, list, arguments);
    const int input = written ? ::open(list.Path().CStr(), O_RDONLY | O_CLOEXEC) : -1;
    if (input < 0) {
        const std::string problem = "Cannot write the list of files to add (" +
                                    (written ? std::string(std::strerror(errno)) : written.Reason()) + ")";
        TellUser(session, "PKZIP: " + problem + "\n");
        return ZipDone(ready, FinishedWith(session, 15, problem));
    }
    const int output = ::open(archive.CStr(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (output < 0) {
        const int error = errno;
        ::close(input);
        TellUser(session, "PKZIP: cannot create " + archive.Str() + " (" + std::strerror(error) + ")\n");
        return ZipDone(ready, FinishedWith(session, 15));
    }
    ready.tool = "zip";
    ready.run.arguments = arguments;
    ready.run.fileMask = 077;
    ready.run.inputFd = input;
    ready.run.outputFd = output;
    ready.ending.judge = ZipEnd;
    ready.ending.archive = archive;
    ready.ending.files = &files;
}

CommandResult ZipArchive(CommandSession& session, const ArchiveJob& job) {
    return RunArchive(session, job, ReadyZip);
}

// PKUNZIP archive target: into target, asking before a file is overwritten, as PKUNZIP does.
CommandResult RunPkunzip(CommandSession& session, const CommandLine& command) {
    const std::vector<std::string>& words = command.words;
    if (words.size() != 2)
        return Refused(session, "PKUNZIP", "\"PKUNZIP archive target\"",
                       10);  // unzip's code for a usage error
    if (!HostTool(session, "unzip").Found())
        return BadCommand(session);
    HostPath archive, target;
    try {
        archive = session.paths.Resolve(words[0]);
        if (!PathExists(archive)) {
            const HostPath withExtension = session.paths.Resolve(WithDefaultExtension(words[0], ".ZIP"));
            if (PathExists(withExtension))
                archive = withExtension;
        }
        target = session.paths.Resolve(words[1]);
    } catch (const DosFailure& failure) {
        TellUser(session, std::string("PKUNZIP: ") + failure.what() + "\n");
        return FinishedWith(session, 9, failure.what());  // as for an archive that is not there
    }
    if (const std::optional<std::string> outside = TargetOutsideItsDrive(session, target))
        return NotRestored(session, words[0], *outside);
    // A symbolic-link member would be made as a link by unzip, and the next archive, UNZIP.BAT
    // or ELEVEL.DAT written through it: an archive holding one is refused whole. A backup never
    // holds one (zip stores what a link points to). An archive whose directory cannot be read
    // goes to unzip, which says what is wrong with it.
    // The restore has refused such an archive before its batch ran; what is handed in here is
    // still refused whole. The archive's directory is read once, for this and for the landing.
    const UnzipLook look = LookAtMembers(archive, target);
    if (!look.firstLink.empty())
        return NotRestored(session, words[0], "it holds a symbolic link, " + look.firstLink);
    HostToolRun run;
    run.arguments = {"-^"};  // names as stored: control bytes kept
    // Run as root, each file gets the owner and group the archive recorded, as it had them.
    if (::geteuid() == 0)
        run.arguments.push_back("-X");
    run.arguments.insert(run.arguments.end(), {archive.Str(), "-d", target.Str()});
    CommandResult result;
    {
        // Members land on the files there whose names match case-free, as DOS would write them.
        CaseFreeTargets caseFree(target, archive, look);
        result = RunHostTool(session, "unzip", run, command.redirections);
    }
    if (!result.programFound)
        return result;
    // Killed (by the OOM killer, say) is a failure of its own; only the break keys are the user's break.
    if (IsUserBreak(result.signal))
        return FinishedWith(session, 255);
    if (result.signal != 0)
        return FinishedWith(
            session, 9,
            FailureText("Not restored", words[0], "unzip was killed by " + SignalWords(result.signal)));
    // A warning with a member passed over (one it would not write) is no restore of the archive;
    // a member passed over because the file there was kept (a "no" to its question) is there.
    if (result.errorLevel == 1) {
        if (const std::optional<std::string> skipped = MemberNotLanded(target, archive))
            return FinishedWith(session, 9,
                                FailureText("Not restored", words[0], "unzip passed over " + *skipped));
    }
    // An archive that is not there needs no words beyond the NoArchives box's own.
    const bool absent = result.errorLevel == 9 && !PathExists(archive);
    const std::string reason = absent ? "" : UnzipReason(result.errorLevel);
    if (reason.empty())
        return FinishedWith(session, PkunzipLevel(result.errorLevel));
    return FinishedWith(session, PkunzipLevel(result.errorLevel),
                        FailureText("Not restored", words[0],
                                    "unzip exit code " + std::to_string(result.errorLevel) + ": " + reason));
}

}  // namespace keepsafe
