#pragma once
// Kept nights off site: a folder of an rclone remote (REMOTE:PATH) as a store of nights, each night
// a folder of it holding the six archives of one set.
#include <string>
#include <vector>

#include "host/host_path.h"
#include "store/kept_nights.h"
#include "store/rclone.h"

namespace keepsafe {

class RemoteNights : public NightStore {
  public:
    // The nights of base ("b2:bbs/nightly"); a night made is the set of directory, the files named
    // in names (a list of one name a line, written by the time a night is made), with progress as
    // the copy goes.
    RemoteNights(Rclone& rclone, std::string base, HostPath directory, const HostPath& names,
                 RcloneProgress progress)
        : rclone_(rclone),
          base_(std::move(base)),
          directory_(std::move(directory)),
          names_(names),
          progress_(std::move(progress)) {}
    // The store itself lists its folders alone; every entry with its time of change.
    Result<std::vector<StoreEntry>> List(const std::string& folder) override;
    // The set copied into a folder of its own whose name no night has (UnfinishedCopyName), checked
    // there, then renamed to the new folder on the remote (moveto). A copy that does not land
    // whole, does not check, is not whole under its new name or runs out of time goes again (unless the
    // remote refuses), so that it never counts among the nights kept: the failure says which.
    Outcome Make(const std::string& folder) override;
    Outcome Remove(const std::string& folder) override;
    std::string Shown(const std::string& folder) const override { return RemoteInside(base_, folder); }

  private:
    // Whether folder holds every file of names at its size here; what is wrong, if it does not.
    Outcome HoldsTheSet(const std::string& folder);

    Rclone& rclone_;
    std::string base_;
    HostPath directory_;
    const HostPath& names_;
    RcloneProgress progress_;
};

}  // namespace keepsafe
