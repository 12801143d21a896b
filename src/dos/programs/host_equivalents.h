#pragma once
// How this platform finds PKZIP, PKUNZIP, ARJ and TAPE: one table from the DOS name to a runner
// that does the job with a well-kept host tool found on PATH (zip, unzip, arj, tar).
#include <string>
#include <vector>

#include "dos/kernel/host_files.h"
#include "dos/kernel/name_list.h"
#include "dos/shell/command_line.h"
#include "dos/shell/command_session.h"
#include "dos/shell/outside_programs.h"

namespace keepsafe {

// The runner for a DOS program name (any case, with or without .EXE or .COM); nullptr when the
// name has no host equivalent.
HostRunner FindHostEquivalent(const std::string& name);
// The host tool the equivalent of name runs ("zip", "unzip", "arj", "tar"); empty for none.
std::string HostToolOf(const std::string& name);

// The runners of the table.
CommandResult RunPkzip(CommandSession& session, const CommandLine& command);
CommandResult RunPkunzip(CommandSession& session, const CommandLine& command);
CommandResult RunArj(CommandSession& session, const CommandLine& command);
CommandResult RunTape(CommandSession& session, const CommandLine& command);

// Shared by the runners.
// Runs tool (looked up on PATH) with arguments after its name, in hostDirectory, with the
// command's redirections; "Bad command or file name" when the tool is not installed.
CommandResult RunHostTool(CommandSession& session, const std::string& tool,
                          const std::vector<std::string>& arguments, const Redirections& redirections,
                          const std::string& hostDirectory, const std::string& note = "",
                          bool privateFiles = false);
// The files an archiver is to add for patterns (DOS patterns, "*.*" when none): the regular files
// matching them, in byte order, each once, never the archive itself. Files of the current
// directory are named as they are there, others by their host path.
// wholeDirectory says whether patterns name every file of the current directory.
SizedNames FilesToArchive(const CommandSession& session, const std::vector<std::string>& patterns,
                          const std::string& archiveHostPath, bool* wholeDirectory = nullptr);
// Tells the session which files an archiver was handed for the archive (see HandedOver).
void RecordHandedOver(CommandSession& session, const std::string& archiveHostPath, bool wholeDirectory,
                      SizedNames&& files);
// A name for mkstemp or mkdtemp under TMPDIR (or /tmp): "<TMPDIR>/keepsafe-<kind>-XXXXXX".
std::string ScratchName(const std::string& kind);
// A file of this run's own under TMPDIR (a new name, its owner's alone), removed when it goes out
// of scope: the lists of names handed to zip, arj and tar.
class ScratchFile {
  public:
    ScratchFile() = default;
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    // Makes the file holding bytes; false, with Reason() saying why, when it cannot.
    bool Write(const std::string& bytes);
    // Makes the file holding the names for which wanted is true, a line each.
    bool WriteLines(const NameList& names, bool (*wanted)(std::string_view name));
    const std::string& Path() const { return path_; }
    const std::string& Reason() const { return reason_; }

  private:
    int Create();  // the new file, open for writing; -1, with the reason, when it cannot be made
    std::string path_, reason_;
};
// A message of a host equivalent for the user, written on standard error while the terminal is
// handed over, as the output of a program is.
void TellUser(CommandSession& session, const std::string& text);
// An archive name as the DOS archivers take it: without an extension, defaultExtension is added.
std::string WithDefaultExtension(const std::string& dosName, const std::string& defaultExtension);
// Empty when the current directory can be listed; else a failure line naming it: its files would
// be an empty list, and the archive of an empty directory would stand for them.
std::string ProblemListing(const CommandSession& session);
// Empty when every one of files (named as FilesToArchive names them) can be opened for reading;
// else the first that cannot, as a failure line. Asked once an archiver has failed, to name the
// file it could not read (zip and arj pass over such a file with a warning and a code).
std::string ProblemReading(const CommandSession& session, const NameList& files);
// Creates hostPath, which must not exist yet, holding bytes, for its owner alone (mode 0600) and
// never through a symbolic link; false with the reason when it cannot.
bool WriteNewFile(const std::string& hostPath, const std::string& bytes, std::string& reason);
// The end of a runner that did the job itself or gives its own code: ERRORLEVEL becomes errorLevel,
// and problem, when given, says in words what the runner found wrong.
CommandResult FinishedWith(CommandSession& session, int errorLevel, const std::string& problem = "");

}  // namespace keepsafe
