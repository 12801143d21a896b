#include "store/remote_nights.h"

#include <cerrno>

namespace keepsafe {

Result<std::vector<StoreEntry>> RemoteNights::List(const std::string& folder) {
    const Result<std::vector<std::string>> listed =
        folder.empty() ? rclone_.List(base_, true) : rclone_.List(RemoteInside(base_, folder));
    if (!listed)
        return listed.Why();
    std::vector<StoreEntry> entries;
    for (std::string name : listed.Value()) {
        const bool isFolder = !name.empty() && name.back() == '/';
        if (isFolder)
            name.pop_back();
        entries.push_back({std::move(name), isFolder ? StoreEntry::Kind::Folder : StoreEntry::Kind::File});
    }
    return entries;
}

Outcome RemoteNights::Make(const std::string& name) {
    const std::string folder = RemoteInside(base_, name);
    Outcome made = rclone_.Copy(directory_, folder, names_, progress_);
    if (made) {
        made = rclone_.Check(directory_, folder, names_);
        if (!made)
            made = Failure{"it does not check (" + made.Reason() + ")", made.Error()};
    }
    if (made || made.Error() == ETIMEDOUT)
        return made;
    const Outcome purged = rclone_.Purge(folder);
    return Failure{
        made.Reason() + (purged ? "; the unchecked copy removed" : "; the unchecked copy may remain there"),
        made.Error()};
}

Outcome RemoteNights::Remove(const std::string& folder) {
    return rclone_.Purge(RemoteInside(base_, folder));
}

}  // namespace keepsafe
