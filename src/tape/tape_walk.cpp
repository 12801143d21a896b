/*
 * Lists the entries for a backup by walking the tree with a stack of directories still to read,
 * not by recursion. Each directory's accepted names are listed together, then its subdirectories
 * are walked one after another, so a directory stands in the list before what it holds. What
 * cannot be examined is passed over without a word, and a top that cannot be examined gives an
 * empty list.
 */
#include "tape/tape_walk.h"

#include <sys/stat.h>

#include <algorithm>

#include "host/directory_reader.h"
#include "host/host_files.h"

namespace keepsafe {

namespace {

bool IsConfigured(const std::vector<HostPath>& configured, const HostPath& path) {
    return std::find(configured.begin(), configured.end(), path) != configured.end();
}

}  // namespace

std::vector<std::string> CollectEntries(const HostPath& top, const std::vector<HostPath>& leftOut,
                                        const std::vector<HostPath>& configured) {
    std::vector<std::string> entries;
    struct stat topStat {};
    if (::stat(top.CStr(), &topStat) != 0)
        return entries;
    // The device is the one the directory's contents are on, against which its subdirectories are
    // compared.
    struct Pending {
        std::string relative;
        dev_t device;
    };
    std::vector<Pending> pending{{"", topStat.st_dev}};
    while (!pending.empty()) {
        const Pending here = pending.back();
        pending.pop_back();
        const HostPath directory = here.relative.empty() ? top : top.Child(here.relative);
        std::vector<std::string> names = EntryNames(directory);
        std::sort(names.begin(), names.end());
        std::vector<Pending> subdirectories;
        for (const std::string& name : names) {
            const HostPath host = directory.Child(name);
            const std::string inside = here.relative.empty() ? name : here.relative + "/" + name;
            struct stat st {};
            if (::lstat(host.CStr(), &st) != 0)
                continue;
            // Tested before the kind is looked at, so a directory left out is not walked either.
            bool left = false;
            for (const HostPath& out : leftOut) left = left || SameFile(host, out) || host == out;
            if (left)
                continue;
            // The link gets no entry of its own; its files are listed under its name. The device
            // must be the target's: with the link's own, the directories on the other disk would
            // look foreign and be dropped.
            if (S_ISLNK(st.st_mode) && IsConfigured(configured, host)) {
                struct stat through {};
                if (::stat(host.CStr(), &through) == 0 && S_ISDIR(through.st_mode))
                    subdirectories.push_back({inside, through.st_dev});
                continue;
            }
            if (S_ISDIR(st.st_mode)) {
                // A BBS directory goes on the tape whatever file system it is on (a mount point);
                // any other directory only on the one of the directory it is found in.
                if (st.st_dev == here.device || IsConfigured(configured, host)) {
                    entries.push_back(inside);
                    subdirectories.push_back({inside, st.st_dev});
                }
            } else if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) {
                entries.push_back(inside);
            }
        }
        // Pushed in reverse because the stack gives back the last one first: of "a" and "b", "a"
        // is walked with all beneath it before "b".
        pending.insert(pending.end(), subdirectories.rbegin(), subdirectories.rend());
    }
    return entries;
}

}  // namespace keepsafe
