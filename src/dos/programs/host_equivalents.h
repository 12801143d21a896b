#pragma once
// How this platform finds PKZIP, PKUNZIP, ARJ and TAPE: one table from the DOS name to a runner
// that does the job with a well-kept host tool (zip, unzip, arj, tar), found on PATH at its first
// lookup and held (host_tools.h). Each runner takes the command lines KeepSafe itself runs and
// refuses any other with a line saying so.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dos/shell/command_line.h"
#include "dos/shell/command_session.h"
#include "dos/shell/outside_programs.h"
#include "dos/shell/program_spawn.h"
#include "host/directory_reader.h"
#include "host/host_path.h"
#include "host/scratch.h"

namespace keepsafe {

// An archive to be made of a directory's files, what PKZIP and ARJ are handed: the directory
// (current while the archiver works), its files as the caller listed them just before (null: read
// now), the archive to make there, by its path and as the command line named it, and where the
// archiver's own output goes (the command's redirections, ">NUL:").
struct ArchiveJob {
    HostPath directory;
    const DirectoryListing* listing = nullptr;
    HostPath archive;
    std::string archiveName;
    Redirections output;
};

// An archiver equivalent: the command line checked and made a job, archived from listing (the
// files of the current directory as the caller listed them; null: read now) and not from a
// second reading of the directory.
using ArchiverRunner = CommandResult (*)(CommandSession& session, const CommandLine& command,
                                         const DirectoryListing* listing);

// The runner for a DOS program name (any case, with or without .EXE or .COM); nullptr when the
// name has no host equivalent.
HostRunner FindHostEquivalent(const std::string& name);
// The archiver equivalent of a DOS program name (PKZIP, ARJ); nullptr when it is none.
ArchiverRunner FindArchiver(const std::string& name);
// The host tool the equivalent of name runs ("zip", "unzip", "arj", "tar"); empty for none.
std::string HostToolOf(const std::string& name);

// The runners of the table.
CommandResult RunPkzip(CommandSession& session, const CommandLine& command);    // PKZIP archive *.*
CommandResult RunPkunzip(CommandSession& session, const CommandLine& command);  // PKUNZIP archive target
CommandResult RunArj(CommandSession& session, const CommandLine& command);      // ARJ a archive
CommandResult RunTape(CommandSession& session, const CommandLine& command);     // TAPE backup / RESTORE
// The archivers of the table, with the caller's listing.
CommandResult RunPkzipOn(CommandSession& session, const CommandLine& command,
                         const DirectoryListing* listing);
CommandResult RunArjOn(CommandSession& session, const CommandLine& command, const DirectoryListing* listing);
// The jobs themselves: zip and arj archive the job's listed files into the job's archive.
CommandResult ZipArchive(CommandSession& session, const ArchiveJob& job);
CommandResult ArjArchive(CommandSession& session, const ArchiveJob& job);

// An archiver's run as its end is judged: the archive, the files it was handed (the job's listing,
// which must outlive the run), what is said once it has made its archive (ARJ's dot-files left
// out), and the scratch files it reads and works in until it has ended.
struct ArchiverScratch {
    ScratchDirectory work;
    ScratchFile list;
};
struct ArchiverEnding {
    // The tool's end judged: a file it could not read named, what is left of a run that failed
    // removed.
    CommandResult (*judge)(CommandSession& session, const ArchiverEnding& ending,
                           CommandResult result) = nullptr;
    HostPath archive;
    const DirectoryListing* files = nullptr;
    std::vector<std::string> notes;
    std::unique_ptr<ArchiverScratch> scratch;
};

// An archiver job started and not yet waited for, to run beside the others of a night: the tool's
// child (program.pid), or, when it did not start or had nothing to start for, its end (done).
struct StartedArchiver {
    bool done = false;
    CommandResult result;  // when done
    SpawnedProgram program;
    ArchiverEnding ending;
};
// An archiver equivalent in two halves: the command line checked and made a job (of the files of
// the current directory as the caller listed them), the tool started, not waited for; and, once
// the caller has reaped it with its wait status, its end judged as the run that waits judges it
// (an archive that failed removed). nullptr for a name that is no archiver.
using ArchiverStarter = StartedArchiver (*)(CommandSession& session, const CommandLine& command,
                                            const DirectoryListing& listing);
ArchiverStarter FindArchiverStarter(const std::string& name);
StartedArchiver StartPkzipOn(CommandSession& session, const CommandLine& command,
                             const DirectoryListing& listing);
StartedArchiver StartArjOn(CommandSession& session, const CommandLine& command,
                           const DirectoryListing& listing);
CommandResult FinishArchive(CommandSession& session, StartedArchiver& started, int status);
// A job that ended before it started: a command line refused, a tool not there.
StartedArchiver EndedAtStart(CommandResult result);

// Shared by the runners.
struct HostToolRun {
    std::vector<std::string> arguments;  // after the tool's name
    HostPath directory;                  // where it runs; empty: the current directory
    std::string note;                    // said on standard error before it starts
    int fileMask = -1;                   // the umask it gets: 077 for archives and tapes; -1 ours
    int inputFd = -1;                    // its standard input, when not the command's own
    int outputFd = -1;                   // its standard output, when not the command's own
};
// Runs tool, the very file its first lookup found (HostTool), with the command's redirections;
// "Bad command or file name" when it was not found. A held tool that changed since is run no more:
// a DosFailure naming it.
CommandResult RunHostTool(CommandSession& session, const std::string& tool, const HostToolRun& run,
                          const Redirections& redirections);
// The same tool started with the job's redirections and not waited for (SpawnProgram).
SpawnedProgram SpawnHostTool(CommandSession& session, const std::string& tool, const HostToolRun& run,
                             const Redirections& redirections);
// The files of the job's directory as the caller listed them (the job's listing, when it is of
// that directory), or as read now into own; a failure line naming the directory when it cannot be
// read.
Result<const DirectoryListing*> JobListing(const CommandSession& session, const ArchiveJob& job,
                                           DirectoryListing& own);
// A message of a host equivalent for the user, written on standard error while the terminal is
// handed over, as the output of a program is.
void TellUser(CommandSession& session, const std::string& text);
// The end of a runner that refuses a command line it was not made for: the line on standard
// error, ERRORLEVEL errorLevel, and the words for the caller's failure line.
CommandResult Refused(CommandSession& session, const std::string& program, const std::string& takes,
                      int errorLevel);
// The job of an archiver's command line in the current directory: the caller's listing, the
// archive archiveName there (defaultExtension added when it has none), the command's redirections.
ArchiveJob JobInCurrentDirectory(const CommandSession& session, const CommandLine& command,
                                 const DirectoryListing* listing, const std::string& archiveName,
                                 const std::string& defaultExtension);
// The failure line of a job whose archive is there already; nothing when it is new.
std::optional<std::string> ArchiveThereAlready(const ArchiveJob& job);
// "PKZIP archive *.*" and "ARJ a archive" made their jobs; the end of the command instead when it
// is no such line, or the tool is not there to run it.
std::optional<CommandResult> PkzipJob(CommandSession& session, const CommandLine& command,
                                      const DirectoryListing* listing, ArchiveJob& job);
std::optional<CommandResult> ArjJob(CommandSession& session, const CommandLine& command,
                                    const DirectoryListing* listing, ArchiveJob& job);
// Where an archiver's bare archive name leads in the current directory: found case-free among the
// listed entries when the caller's listing is of this directory (no second reading of it), else as
// DOS resolves it.
HostPath ArchiveInCurrentDirectory(const CommandSession& session, const DirectoryListing* listing,
                                   const std::string& name);
// An archive name as the DOS archivers take it: without an extension, defaultExtension is added.
std::string WithDefaultExtension(const std::string& dosName, const std::string& defaultExtension);
// A bare file name: no drive, no directory.
bool IsBareName(const std::string& name);
// Done when every file of the listing for which wanted holds can be opened for reading; else the
// first that cannot, as a failure line (with its errno). Asked once an archiver has failed, to
// name the file it could not read (zip and arj pass over such a file with a warning and a code).
Outcome AllReadable(const CommandSession& session, const DirectoryListing& listing,
                    bool (*wanted)(std::string_view name));
// Whether some file of the listing is gone or no longer what it was listed as.
bool AnyFileChanged(const DirectoryListing& listing);
// The end of a runner that did the job itself or gives its own code: ERRORLEVEL becomes errorLevel,
// and problem, when given, says in words what the runner found wrong.
CommandResult FinishedWith(CommandSession& session, int errorLevel,
                           std::optional<std::string> problem = std::nullopt);

}  // namespace keepsafe
