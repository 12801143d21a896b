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
    // The store itself lists its folders alone.
    Result<std::vector<StoreEntry>> List(const std::string& folder) override;
    // The set copied into the new folder and checked there. A copy that does not land whole, or does
    // not check, goes again, so that it never counts among the nights kept (unless the time is up,
    // or the remote refuses): the failure says which.
    Outcome Make(const std::string& folder) override;
    Outcome Remove(const std::string& folder) override;
    std::string Shown(const std::string& folder) const override { return RemoteInside(base_, folder); }

  private:
    Rclone& rclone_;
    std::string base_;
    HostPath directory_;
    const HostPath& names_;
    RcloneProgress progress_;
};

}  // namespace keepsafe
