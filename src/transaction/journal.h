#pragma once
// The journal of a restore: one small file in the BBS main directory that says, before a step writes
// a byte, which live files the step keeps (and where), which files and directories it may make, and
// the times of the directories it touches; so that a restore that fails, is broken off or is killed
// puts every one of them back, now or at the next start. Each addition reaches the disk (the file
// and its directory flushed) before the writes it covers begin.
#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "host/host_path.h"
#include "host/result.h"

namespace keepsafe {

// The journal's name in the main directory.
extern const char RestoreJournalName[];
// The name of the folder of kept files on each file system a restore writes on.
extern const char KeptFolderName[];

// A file as it stood before the restore: what is put back with it.
struct FileState {
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    struct timespec accessed {};
    struct timespec modified {};
};
FileState StateOf(const struct stat& st);

struct KeptEntry {
    std::string live;  // the file in the BBS tree
    std::string kept;  // its link or copy in a kept folder
    FileState state;
};
struct DirectoryTimes {
    std::string path;
    struct timespec accessed {};
    struct timespec modified {};
};

// A directory a step writes in, with the mode, owner and times it goes back to.
struct StandingState {
    std::string path;
    FileState state;
};

struct JournalStep {
    std::vector<KeptEntry> kept;
    std::vector<StandingState> states;
    std::vector<std::string> madeFiles;        // names that were free: whatever stands there goes
    std::vector<std::string> madeDirectories;  // outermost first
    std::vector<DirectoryTimes> times;
};

struct Journal {
    std::vector<std::string> keptFolders;
    std::vector<JournalStep> steps;
    bool whole = false;  // the sixth step verified: only the kept folders are left to remove
};

// The journal's lines for a step, for a folder, and for the end of a whole restore. A step too
// large to be held whole is written a line at a time: StepLine first, then the lines of what it
// makes and keeps.
std::string StepLines(const JournalStep& step);
std::string StepLine();
std::string MadeFileLine(const std::string& name);
std::string KeptLine(const KeptEntry& kept);
std::string FolderLine(const std::string& folder);
std::string WholeLine();

// A journal being written: made anew (never over one there, never through a link).
class JournalFile {
  public:
    JournalFile() = default;
    ~JournalFile();
    JournalFile(const JournalFile&) = delete;
    JournalFile& operator=(const JournalFile&) = delete;
    Outcome Create(const HostPath& path);
    // The lines appended, then the file and its directory flushed.
    Outcome Append(const std::string& lines);
    // The lines written, for a Flush (or an Append) to bring to the disk with those after them.
    Outcome Write(const std::string& lines);
    Outcome Flush();
    void Close();

  private:
    int fd_ = -1;
    HostPath path_;
};

// The journal read back; a last line cut short (a kill while it was written) covers nothing and is
// left out.
Result<Journal> ReadJournal(const HostPath& path);

// What putting back did.
struct PutBackReport {
    bool anything = false;               // a file put back or removed, or a directory removed
    std::optional<std::string> problem;  // what keeps the tree from being as it was
};

// Every step undone, in the reverse order: what was made removed, every kept file put back with its
// mode, owner and times, the directories' times as they were; the kept folders removed. Doing it
// twice does nothing more: a broken-off putting back is finished by doing it again.
PutBackReport PutBack(const Journal& journal);
// After a whole restore: the kept files and their folders removed.
Outcome RemoveKeptFolders(const Journal& journal);

}  // namespace keepsafe
