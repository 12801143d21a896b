#pragma once
// Files and directories of this run's own under TMPDIR (or /tmp): new names, their owner's alone,
// removed when they go out of scope. The lists of names handed to zip, arj and tar live in them.
#include <functional>
#include <string>
#include <string_view>

#include "host/host_path.h"
#include "host/result.h"

namespace keepsafe {

// A name for mkstemp or mkdtemp under TMPDIR: "<TMPDIR>/keepsafe-<kind>-XXXXXX".
std::string ScratchName(const std::string& kind);

// A file under TMPDIR with no name (made and unlinked at once), open for reading and writing and
// closed on exec; -1 when none can be made. For what an outside program writes, read back after.
int OpenNamelessScratch(const std::string& kind);
// Up to limit bytes of the file from its start.
std::string ReadFromStart(int fd, std::size_t limit);

class ScratchFile {
  public:
    ScratchFile() = default;
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    // Makes the file holding bytes.
    Outcome Write(std::string_view bytes);
    // Makes the file and then fills it through more(append), which is called until it gives false;
    // each piece it appends goes to the file once it passes 64 KB, so that a long list is never held
    // whole.
    Outcome WriteInPieces(const std::function<bool(std::string& piece)>& more);
    const HostPath& Path() const { return path_; }

  private:
    Result<int> Create();  // the new file, open for writing
    HostPath path_;
};

class ScratchDirectory {
  public:
    ScratchDirectory() = default;
    ~ScratchDirectory();  // removes it with the files in it (not below: it holds files only)
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    Outcome Make(const std::string& kind);
    const HostPath& Path() const { return path_; }

  private:
    HostPath path_;
};

}  // namespace keepsafe
