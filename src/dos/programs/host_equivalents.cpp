/*
 * Maps DOS program names to host tools and holds the steps their runners share. One constant table
 * gives each name its runner, its tool and, for some, two archiver functions; the lookups differ
 * only in the column they return. A HostToolRun becomes a ProgramRun in one place, whether it is
 * then waited for or only spawned, so both ways start the same program. The other functions build
 * an archive job, look at the listed files, and report an end through the session's error level
 * and terminal.
 */
#include "dos/programs/host_equivalents.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "dos/kernel/dos_failure.h"
#include "dos/kernel/dos_wildcards.h"
#include "dos/shell/builtin_commands.h"
#include "dos/shell/host_tools.h"
#include "dos/shell/program_launcher.h"
#include "host/host_files.h"
#include "host/write_all.h"

namespace keepsafe {

namespace {

// archiver and starter are null in a row whose program makes no archives, and the lookups hand
// that null on, so callers must test for it before calling.
struct HostEquivalent {
    const char* name;
    HostRunner runner;
    // Must not be null in any row: HostToolOf makes a std::string of it.
    const char* tool;
    ArchiverRunner archiver;  // for PKZIP and ARJ
    ArchiverStarter starter;
};

// Names stand in capitals and without extension, because they are compared with a name already
// brought to that form.
const HostEquivalent HostEquivalents[] = {
    {"PKZIP", RunPkzip, "zip", RunPkzipOn, StartPkzipOn},
    {"PKUNZIP", RunPkunzip, "unzip", nullptr, nullptr},
    {"ARJ", RunArj, "arj", RunArjOn, StartArjOn},
    {"TAPE", RunTape, "tar", nullptr, nullptr},
};

// "arj.exe" becomes "ARJ.EXE", 7 characters; the last 4 match ".EXE", so it is cut to 3, "ARJ",
// and found. A directory is not removed, so a name with a path matches no row.
const HostEquivalent* EquivalentNamed(const std::string& name) {
    std::string upper = UpperCase(name);
    for (const char* extension : {".EXE", ".COM"}) {
        std::size_t length = std::char_traits<char>::length(extension);
        // Strictly longer, so that a name consisting of the extension alone is not cut to nothing.
        if (upper.size() > length && upper.compare(upper.size() - length, length, extension) == 0) {
            upper.resize(upper.size() - length);
        }
    }
    for (const HostEquivalent& equivalent : HostEquivalents) {
        if (upper == equivalent.name)
            return &equivalent;
    }
    return nullptr;
}

}  // namespace

HostRunner FindHostEquivalent(const std::string& name) {
    const HostEquivalent* equivalent = EquivalentNamed(name);
    return equivalent != nullptr ? equivalent->runner : nullptr;
}

// Null has two causes here: a name not in the table, or one such as PKUNZIP that is there but
// makes no archive.
ArchiverRunner FindArchiver(const std::string& name) {
    const HostEquivalent* equivalent = EquivalentNamed(name);
    return equivalent != nullptr ? equivalent->archiver : nullptr;
}

ArchiverStarter FindArchiverStarter(const std::string& name) {
    const HostEquivalent* equivalent = EquivalentNamed(name);
    return equivalent != nullptr ? equivalent->starter : nullptr;
}

std::string HostToolOf(const std::string& name) {
    const HostEquivalent* equivalent = EquivalentNamed(name);
    return equivalent != nullptr ? equivalent->tool : "";
}

namespace {

// The program a host tool's run starts: the tool its first lookup found and holds (an empty
// executable when it is not installed), its name first; a held tool that changed since is refused.
ProgramRun HostToolProgram(CommandSession& session, const std::string& tool, const HostToolRun& run,
                           const Redirections& redirections) {
    ProgramRun program;
    const HeldTool& found = HostTool(session, tool);
    if (!found.Found())
        return program;
    if (const std::optional<std::string> changed = HeldToolChanged(found))
        throw DosFailure(*changed);
    program.executable = found.path;
    program.heldFd = found.held->fd;  // the very file found, whatever is on PATH now
    // arj finds itself by its own name, through PATH when the name has no directory: it is given its
    // whole path, so that it runs whatever PATH its environment holds (none, from a bare cron).
    program.arguments.push_back(tool == "arj" ? program.executable.Str() : tool);
    // The tool's name is already in front, so these follow as the arguments proper.
    program.arguments.insert(program.arguments.end(), run.arguments.begin(), run.arguments.end());
    program.hostDirectory = run.directory;
    program.redirections = redirections;
    program.note = run.note;
    program.fileMask = run.fileMask;
    program.inputFd = run.inputFd;
    program.outputFd = run.outputFd;
    return program;
}

}  // namespace

CommandResult RunHostTool(CommandSession& session, const std::string& tool, const HostToolRun& run,
                          const Redirections& redirections) {
    const ProgramRun program = HostToolProgram(session, tool, run, redirections);
    if (program.executable.Empty())
        return BadCommand(session);
    return RunProgram(session, program);
}

SpawnedProgram SpawnHostTool(CommandSession& session, const std::string& tool, const HostToolRun& run,
                             const Redirections& redirections) {
    const ProgramRun program = HostToolProgram(session, tool, run, redirections);
    // No child exists in this case; the returned value carries the end of the command in result
    // alone.
    if (program.executable.Empty()) {
        SpawnedProgram none;
        none.result = BadCommand(session);
        return none;
    }
    return SpawnProgram(session, program);
}

// The pointer given back is either the job's listing or own, so own must live as long as the
// pointer is used. On failure own is left as it was.
Result<const DirectoryListing*> JobListing(const CommandSession& session, const ArchiveJob& job,
                                           DirectoryListing& own) {
    // A listing of another directory is passed over, since its names would not be those of the
    // job's files.
    if (job.listing != nullptr && job.listing->Directory() == job.directory)
        return job.listing;
    Result<DirectoryListing> listed = ListDirectory(job.directory);
    if (!listed)
        return Failure{FailureText("Access denied", DosCurrentDirectory(session.paths), listed.Reason()),
                       listed.Error()};
    own = std::move(listed.Value());
    return &own;
}

ArchiveJob JobInCurrentDirectory(const CommandSession& session, const CommandLine& command,
                                 const DirectoryListing* listing, const std::string& archiveName,
                                 const std::string& defaultExtension) {
    ArchiveJob job;
    job.directory = session.paths.CurrentHostDirectory();
    job.listing = listing;
    // For "NIGHT" and ".ZIP" the path is that of NIGHT.ZIP, while archiveName stays "NIGHT", the
    // form in which messages name it.
    job.archive =
        ArchiveInCurrentDirectory(session, listing, WithDefaultExtension(archiveName, defaultExtension));
    job.archiveName = archiveName;
    job.output = command.redirections;
    return job;
}

std::optional<std::string> ArchiveThereAlready(const ArchiveJob& job) {
    if (!PathExists(job.archive))
        return std::nullopt;
    return FailureText("Archive refused", job.archiveName,
                       "it is there already; KeepSafe makes each archive anew");
}

// With "night.zip" listed and "NIGHT.ZIP" asked for, the path ends in "night.zip", so
// ArchiveThereAlready sees the existing file even where the host tells case apart. An unlisted
// name keeps the case given. The name should be bare, as it is appended to the directory as it is.
HostPath ArchiveInCurrentDirectory(const CommandSession& session, const DirectoryListing* listing,
                                   const std::string& name) {
    const HostPath current = session.paths.CurrentHostDirectory();
    if (listing == nullptr || listing->Directory() != current)
        return session.paths.Resolve(name);
    const std::optional<std::string> there = listing->MatchCaseFree(name);
    return HostPath(current.Child(there ? *there : name).Str(), name);
}

void TellUser(CommandSession& session, const std::string& text) {
    // The terminal takes the text itself here, so it is not written to standard error as well.
    if (session.terminal.KeepsProgramWords()) {
        session.terminal.ProgramSaid(text);
        return;
    }
    // HandOver and TakeBack must stay paired around the write.
    session.terminal.HandOver();
    WriteAll(STDERR_FILENO, text.data(), text.size());
    session.terminal.TakeBack();
}

CommandResult Refused(CommandSession& session, const std::string& program, const std::string& takes,
                      int errorLevel) {
    const std::string problem =
        FailureText("Command refused", program, "KeepSafe's " + program + " takes only " + takes);
    // The line end is added for the screen only; the result carries the words without it.
    TellUser(session, problem + "\n");
    return FinishedWith(session, errorLevel, problem);
}

std::string WithDefaultExtension(const std::string& dosName, const std::string& defaultExtension) {
    DosPathTail tail = SplitLastComponent(dosName);
    // Only the last component is searched for a dot: "C:\OLD.DIR\NIGHT" gains the extension,
    // "NIGHT." does not. defaultExtension must bring its own dot.
    if (tail.last.empty() || tail.last.find('.') != std::string::npos)
        return dosName;
    return dosName + defaultExtension;
}

// The colon rules out a drive, as in "A:X". Dots and wildcards are let through.
bool IsBareName(const std::string& name) {
    return !name.empty() && name.find_first_of("\\/:") == std::string::npos;
}

Outcome AllReadable(const CommandSession& session, const DirectoryListing& listing,
                    bool (*wanted)(std::string_view name)) {
    const std::string dosDirectory = DosCurrentDirectory(session.paths);
    DirectoryReader reader(listing.Directory());
    if (!reader.IsOpen())
        return Failure{FailureText("Access denied", dosDirectory, std::strerror(reader.Error())),
                       reader.Error()};
    // Asked of each file by its name in the directory, with this process's own rights: one call a
    // file, however many there are.
    for (std::size_t i = 0; i < listing.FileCount(); ++i) {
        // A null wanted means that every listed file is asked about.
        if (wanted != nullptr && !wanted(listing.FileName(i)))
            continue;
        // AT_EACCESS asks with the effective user, as opening would, where plain access uses the
        // real one. A file gone since the listing (ENOENT) is not counted as unreadable;
        // AnyFileChanged is the one that looks for those.
        if (::faccessat(reader.Fd(), listing.FileCName(i), R_OK, AT_EACCESS) != 0 && errno != ENOENT) {
            // Kept at once, because building the message may itself change errno.
            const int error = errno;
            return Failure{
                FailureText("Access denied", dosDirectory + "\\" + std::string(listing.FileName(i)),
                            std::strerror(error)),
                error};
        }
    }
    return Succeeded();
}

// False also comes back when the looking itself failed, so it does not prove that the files are
// unchanged.
bool AnyFileChanged(const DirectoryListing& listing) {
    bool changed = false;
    const Outcome looked =
        ForEachChangedFile(listing, [&changed](std::size_t, const IdentityNow&) { changed = true; });
    return looked && changed;
}

CommandResult FinishedWith(CommandSession& session, int errorLevel, std::optional<std::string> problem) {
    // The level goes into both the session and the result, so that the two agree.
    session.errorLevel = errorLevel;
    CommandResult result{true, errorLevel};
    result.problem = std::move(problem);
    return result;
}

}  // namespace keepsafe
