#pragma once
// Where the PKUNZIP equivalent's members land in its target, read from the archive's directory as
// they come and never held (an archive of a hundred thousand members would otherwise cost megabytes
// of names while unzip runs): only the few members that land on a file named otherwise but for
// letter case are kept.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/host_path.h"

namespace keepsafe {

// The archive's directory walked once before unzip runs. read is false when it cannot be read to
// its end (unzip then says what is wrong with it).
struct UnzipLook {
    bool read = false;
    std::string firstLink;  // the first member that is a symbolic link; empty when none is
    // The members whose names match a file of the target only but for letter case, no file of the
    // member's own name being there: (the member's spelling, the file's own).
    std::vector<std::pair<std::string, std::string>> caseFree;
};
UnzipLook LookAtMembers(const HostPath& archive, const HostPath& target);

// The files of the target whose names differ from a member's only in letter case, each renamed
// to the member's spelling while unzip runs, so that unzip writes onto it (asking first, as for
// any file that is there) and not a second file beside it; then back to the spelling it had.
// A member whose name is there exactly keeps that file; a file is taken only by the one member
// that matches it, and only a regular file. A run killed between the renames leaves the file
// under the archive's spelling, which the case-free lookup still finds.
class CaseFreeTargets {
  public:
    CaseFreeTargets(const HostPath& target, const HostPath& archive, const UnzipLook& look);
    ~CaseFreeTargets();
    CaseFreeTargets(const CaseFreeTargets&) = delete;
    CaseFreeTargets& operator=(const CaseFreeTargets&) = delete;

  private:
    HostPath target_;
    std::vector<std::pair<std::string, std::string>> renamed_;  // (member's spelling, file's own)
};

// The first file member that did not land in the target (under its name, or one the same but for
// case): unzip passed it over. Nothing when every member is there, or the directory cannot be read.
std::optional<std::string> MemberNotLanded(const HostPath& target, const HostPath& archive);

}  // namespace keepsafe
