#pragma once
// rclone, the one way KeepSafe reaches a remote: each command run with an argument vector (never a
// shell), with the sysop's own environment (rclone's configuration holds every credential), within
// what is left of one time limit for all the commands of a run, with umask 077 (a remote that keeps
// modes keeps the archives as private as the set here); its failures in its own words.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "host/child_process.h"
#include "host/ending_signals.h"
#include "host/host_path.h"
#include "host/result.h"

namespace keepsafe {

struct RcloneSettings {
    std::string executable;                // the host path of rclone; empty when it is not installed
    std::vector<std::string> environment;  // what rclone starts with
    double seconds = 30 * 60;              // the time every command of the run together may take
    EndingSignals* signals = nullptr;      // an ending signal heard ends rclone (null: none heard)
};

// A line of rclone's progress ("12.3 MiB / 40 MiB, 30%, ..."), for a terminal to show as it comes.
using RcloneProgress = std::function<void(const std::string&)>;

// The remote's folder, without a slash at its end ("b2:bbs/nightly/" -> "b2:bbs/nightly").
std::string RemoteBase(const std::string& remote);
// A name inside a remote folder ("b2:bbs/nightly" and "20261223" -> "b2:bbs/nightly/20261223").
std::string RemoteInside(const std::string& base, const std::string& name);

class Rclone {
  public:
    explicit Rclone(RcloneSettings settings);  // the time limit runs from here

    // One command ("lsf", "b2:bbs"): rclone's output when it ended with exit code 0. Otherwise why
    // not, in words: "rclone exit code 3: ERROR : ...", "rclone could not be started (...)", and
    // for a command the time limit ended "rclone took longer than the 30 minutes given it
    // (KEEPSAFE_OFFSITE_TIMEOUT)" with error ETIMEDOUT.
    Result<std::string> Run(std::vector<std::string> arguments, const RcloneProgress& progress = {});

    // The entries of a remote folder (lsf), a folder's name with its '/' at the end, rclone's log
    // lines left out; none for a folder that is not there. With timed, each is
    // "YYYY-MM-DD hh:mm:ss;NAME", its time of change in local time.
    Result<std::vector<std::string>> List(const std::string& folder, bool foldersOnly = false,
                                          bool timed = false);
    // The files of a remote folder (lsf) with their sizes in bytes; none for a folder not there.
    Result<std::map<std::string, std::uint64_t>> Sizes(const std::string& folder);
    // The files named in names (a list of one name a line) copied from directory into folder.
    Outcome Copy(const HostPath& directory, const std::string& folder, const HostPath& names,
                 const RcloneProgress& progress);
    // The files named in names held against their copies in folder: by size and hash where the
    // remote keeps one, else read back (rclone passes a file whose hash it cannot have on its size
    // alone, and says so). A file rclone cannot read back (a crypt remote that cannot decrypt it)
    // is "NAME: unreadable off site (rclone: ...)", error EIO.
    Outcome Check(const HostPath& directory, const std::string& folder, const HostPath& names);
    // A remote folder renamed, on the remote itself (moveto).
    Outcome MoveTo(const std::string& from, const std::string& to);
    // A remote folder removed with all it holds.
    Outcome Purge(const std::string& folder);
    // The files named in names fetched from folder into directory. Only a command that never ran
    // to its end fails (not started; the time limit, error ETIMEDOUT): what did not come is for
    // the caller to find, file by file; with unreadable, each file rclone could not read is named
    // there with "unreadable off site (rclone: ...)".
    Outcome Fetch(const std::string& folder, const HostPath& directory, const HostPath& names,
                  std::map<std::string, std::string>* unreadable = nullptr);
    // At least seconds more from now, whatever is left of the time limit: for taking away what a
    // command that ran out of time left.
    void AllowMore(double seconds);

  private:
    // The command run to its end, or killed at the time limit; a failure when it could not be started.
    Result<ChildEnd> Start(std::vector<std::string> arguments, const RcloneProgress& progress);
    // Why a command that was started was not done, in words.
    Failure NotDone(const ChildEnd& end) const;
    // The lines of a listing command, rclone's log lines left out; none for a folder not there.
    Result<std::vector<std::string>> ListLines(std::vector<std::string> arguments);

    RcloneSettings settings_;
    double deadline_;
};

}  // namespace keepsafe
