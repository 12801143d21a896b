#include "store/remote_nights.h"

#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <fstream>

#include "host/host_files.h"

namespace keepsafe {

namespace {

// "2026-12-25 03:30:07;MAIN.KSA" (lsf --format tp) as an entry, its time as StoreEntry::made.
StoreEntry EntryOf(const std::string& line) {
    const std::size_t split = line.find(';');
    StoreEntry entry;
    entry.name = split == std::string::npos ? line : line.substr(split + 1);
    for (std::size_t i = 0; split != std::string::npos && i < split; ++i) {
        if (line[i] >= '0' && line[i] <= '9')
            entry.made += line[i];
    }
    if (entry.made.size() != 14)
        entry.made.clear();
    const bool isFolder = !entry.name.empty() && entry.name.back() == '/';
    if (isFolder)
        entry.name.pop_back();
    entry.kind = isFolder ? StoreEntry::Kind::Folder : StoreEntry::Kind::File;
    return entry;
}

}  // namespace

Outcome RemoteNights::HoldsTheSet(const std::string& folder) {
    const Result<std::map<std::string, std::uint64_t>> there = rclone_.Sizes(folder);
    if (!there)
        return there.Why();
    std::ifstream list(names_.Str());
    for (std::string name; std::getline(list, name);) {
        if (name.empty())
            continue;
        const Result<std::uint64_t> here = SizeOf(directory_.Child(name));
        if (!here)
            return Failure{name + " cannot be looked at here (" + here.Reason() + ")"};
        const auto found = there->find(name);
        if (found == there->end())
            return Failure{name + " is not there after the move"};
        if (found->second != here.Value())
            return Failure{name + " is " + std::to_string(found->second) +
                           " bytes there after the move, not " + std::to_string(here.Value())};
    }
    if (!list.eof())
        return Failure{"the list of archives cannot be read again"};
    return Succeeded();
}

Result<std::vector<StoreEntry>> RemoteNights::List(const std::string& folder) {
    const Result<std::vector<std::string>> listed =
        folder.empty() ? rclone_.List(base_, true, true)
                       : rclone_.List(RemoteInside(base_, folder), false, true);
    if (!listed)
        return listed.Why();
    std::vector<StoreEntry> entries;
    for (const std::string& line : listed.Value()) entries.push_back(EntryOf(line));
    return entries;
}

Outcome RemoteNights::Make(const std::string& name) {
    // Copied and checked under a name no night can have, and only then given the night's own: a
    // copy broken off (a kill, the power) never stands under a night's name.
    const std::string copy = RemoteInside(
        base_, UnfinishedCopyName(static_cast<long>(::getpid()), static_cast<long long>(std::time(nullptr))));
    const std::string folder = RemoteInside(base_, name);
    Outcome made = rclone_.Copy(directory_, copy, names_, progress_);
    if (made) {
        made = rclone_.Check(directory_, copy, names_);
        if (!made)
            made = Failure{made.Error() == EIO ? "it does not check: " + made.Reason()
                                               : "it does not check (" + made.Reason() + ")",
                           made.Error()};
    }
    if (made) {
        made = rclone_.MoveTo(copy, folder);
        // The copy was checked where it was made: that it stands whole under its new name, too, is
        // seen again (a move between two places of the remote may be a copy and a removal).
        if (made)
            made = HoldsTheSet(folder);
        if (made)
            return made;
        made =
            Failure{"the checked copy could not be named " + name + " (" + made.Reason() + ")", made.Error()};
        static_cast<void>(rclone_.Purge(folder));
    }
    // A copy that ran out of time is taken away too, with a little time of its own.
    rclone_.AllowMore(60);
    if (rclone_.Purge(copy))
        return Failure{made.Reason() + "; the unchecked copy removed", made.Error()};
    const Result<std::vector<std::string>> left = rclone_.List(copy);
    if (left && left->empty())
        return made;  // nothing of it was made there
    return Failure{
        made.Reason() + "; the unchecked copy " + copy + " may remain there, for the next run to remove",
        made.Error()};
}

Outcome RemoteNights::Remove(const std::string& folder) {
    return rclone_.Purge(RemoteInside(base_, folder));
}

}  // namespace keepsafe
