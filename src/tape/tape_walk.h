#pragma once
// The files a tape backup takes: the tree walked once, before tar writes.
#include <string>
#include <vector>

#include "host/host_path.h"

namespace keepsafe {

// Names under top (relative to it) of every file and directory, each directory's own in byte order,
// on the file system of the directory they are found in only, as a DOS drive is one disk, but for
// the configured directories, taken whatever file system each is on (a mount point). A
// symbolic link is taken as a link, but for one of the configured directories (a BBS directory made
// a link to another disk), whose files are taken through it as the archive backups take them. The
// paths of leftOut (the tape and its temporary) are never taken.
std::vector<std::string> CollectEntries(const HostPath& top, const std::vector<HostPath>& leftOut,
                                        const std::vector<HostPath>& configured);

}  // namespace keepsafe
