#include "store/offsite_copy.h"

#include "host/scratch.h"
#include "store/kept_nights.h"
#include "store/remote_nights.h"

namespace keepsafe {

std::string OffsiteResult::Line() const {
    if (checked)
        return "off-site copy checked: " + folder + " (" + std::to_string(archives) + " archives)";
    return "off-site copy FAILED" + (folder.empty() ? "" : " to " + folder) + ": " + checked.Reason();
}

OffsiteResult OffsiteNotBegun(const std::string& reason) {
    OffsiteResult result;
    result.checked = Failure{reason};
    return result;
}

namespace {

// The folders of copies a run broken off left (KEEPSAFE.TMP-...), removed and named.
void RemoveUnfinishedCopies(NightStore& store, const std::vector<StoreEntry>& listed,
                            std::vector<std::string>& notes) {
    for (const StoreEntry& entry : listed) {
        if (entry.kind != StoreEntry::Kind::Folder || !IsUnfinishedCopyName(entry.name))
            continue;
        const Outcome removed = store.Remove(entry.name);
        AddNote(notes, removed ? "removed: " + store.Shown(entry.name) +
                                     ", an off-site copy a run broken off left unfinished"
                               : "could not remove " + store.Shown(entry.name) +
                                     ", an off-site copy a run broken off left unfinished (" +
                                     removed.Reason() + ")");
    }
}

}  // namespace

OffsiteResult CopyOffsite(const OffsiteRun& run, const HostPath& directory,
                          const std::vector<std::string>& archives) {
    OffsiteResult result;
    result.archives = archives.size();
    const auto failed = [&result](const std::string& what) {
        result.checked = Failure{what};
        return result;
    };
    if (run.rclone.executable.empty())
        return failed("rclone is not installed (Debian's rclone)");
    Rclone rclone(run.rclone);
    ScratchFile list;
    RemoteNights store(rclone, RemoteBase(run.remote), directory, list.Path(), run.progress);
    const Result<std::vector<StoreEntry>> listed = store.List("");
    if (!listed)
        return failed(listed.Reason());
    RemoveUnfinishedCopies(store, listed.Value(), result.notes);
    // Named as the set will be when it is kept at the destination, for the same night.
    const Result<std::string> date = NightDate(directory.Child(archives.front()));
    if (!date)
        return failed("the day " + archives.front() + " was made is not known (" + date.Reason() + ")");
    const Result<std::string> name = NewNightName(store, listed.Value(), date.Value(), archives, nullptr);
    if (!name)
        return failed(name.Reason());
    result.folder = store.Shown(name.Value()) + "/";
    std::string names;
    for (const std::string& archive : archives) names += archive + "\n";
    if (const Outcome written = list.Write(names); !written)
        return failed("the list of archives cannot be written (" + written.Reason() + ")");
    if (const Outcome made = store.Make(name.Value()); !made)
        return failed(made.Reason());

    // As many nights off site as here: the oldest of KeepSafe's own folders beyond them go, by the
    // night each holds, tonight's never among them. The remote's folders that are none of
    // KeepSafe's are passed over without a word; one dated after tonight is named.
    const std::vector<std::string> kept =
        KeptNights(store, listed.Value(), archives, date.Value(), result.notes, false);
    for (const std::string& night : NightsBeyond(kept, run.keep > 0 ? run.keep - 1 : 0)) {
        if (const Outcome removed = store.Remove(night); !removed)
            return failed("copied and checked, but the oldest night " + store.Shown(night) +
                          " could not be removed (" + removed.Reason() + ")");
    }
    result.checked = Succeeded();
    return result;
}

}  // namespace keepsafe
