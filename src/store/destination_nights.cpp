#include "store/destination_nights.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "dos/kernel/dos_failure.h"
#include "dos/kernel/host_errors.h"
#include "host/case_free_names.h"
#include "host/directory_reader.h"
#include "host/host_files.h"

namespace keepsafe {

namespace {

// A file's time of change as a StoreEntry holds it; empty when it cannot be read.
std::string MadeAt(const HostPath& file) {
    struct stat st {};
    return ::lstat(file.CStr(), &st) == 0 ? LocalStamp(static_cast<long long>(st.st_mtime)) : "";
}

}  // namespace

Result<std::vector<StoreEntry>> DestinationNights::List(const std::string& folder) {
    const HostPath directory = folder.empty() ? destination_ : destination_.Child(folder);
    std::vector<StoreEntry> entries;
    if (!folder.empty()) {
        struct stat st {};
        if (::lstat(directory.CStr(), &st) != 0)
            return entries;
        if (!S_ISDIR(st.st_mode))
            return Failure{directory.Shown() + " is no folder of its own"};
    }
    for (std::string& name : EntryNames(directory)) {
        const HostPath path = directory.Child(name);
        // The store's own folders as the sysop sees them (a link counts, to be judged and left
        // alone); a folder's files only as themselves.
        const StoreEntry::Kind kind = folder.empty() && IsDirectory(path) ? StoreEntry::Kind::Folder
                                      : IsPlainFile(path)                 ? StoreEntry::Kind::File
                                                                          : StoreEntry::Kind::Other;
        entries.push_back({std::move(name), kind, kind == StoreEntry::Kind::File ? MadeAt(path) : ""});
    }
    return entries;
}

HostPath NightFolderFor(const HostPath& destination, const std::vector<std::string>& archives,
                        std::vector<std::string>& notes) {
    // Only a whole set is kept: a folder of fewer would never count as one of KeepSafe's nights.
    std::size_t there = 0;
    for (const std::string& archive : archives) there += IsPlainFile(destination.Child(archive)) ? 1 : 0;
    if (there == 0)
        return HostPath();
    if (there < archives.size()) {
        AddNote(notes, "not kept: last night's set in " + destination.Shown() + " is not whole (" +
                           std::to_string(there) + " of its " + std::to_string(archives.size()) +
                           " archives)");
        return HostPath();
    }
    const Result<std::string> date = NightDate(destination.Child(archives.front()));
    if (!date)
        return HostPath();
    DestinationNights store(destination, archives);
    const Result<std::string> name =
        NewNightName(store, store.List("").Value(), date.Value(), archives, &notes);
    if (!name) {
        AddNote(notes, "not kept: last night's set in " + destination.Shown() + ", as " + name.Reason());
        return HostPath();
    }
    return destination.Child(name.Value());
}

Outcome DestinationNights::Make(const std::string& name) {
    const HostPath folder = destination_.Child(name);
    if (::mkdir(folder.CStr(), 0700) != 0)
        return SystemFailure(errno);
    // A folder that cannot be made whole goes again, so that no half night is left to be passed
    // over as none of KeepSafe's from then on.
    const auto fail = [this, &folder](const Failure& failure) {
        for (const std::string& archive : archives_)
            static_cast<void>(::unlink(folder.Child(archive).CStr()));
        static_cast<void>(::rmdir(folder.CStr()));
        return failure;
    };
    for (const std::string& archive : archives_) {
        if (::link(destination_.Child(archive).CStr(), folder.Child(archive).CStr()) != 0)
            return fail(SystemFailure(errno));
    }
    if (const Outcome flushed = FlushDirectory(folder); !flushed)
        return fail(flushed.Why());
    return Succeeded();
}

Outcome DestinationNights::Remove(const std::string& name) {
    const HostPath folder = destination_.Child(name);
    for (const std::string& entry : EntryNames(folder)) static_cast<void>(RemoveFile(folder.Child(entry)));
    if (::rmdir(folder.CStr()) != 0)
        return SystemFailure(errno);
    return Succeeded();
}

namespace {

// Whether a refused link(2) is the destination's way (a file system without hard links), so that
// last night's six are renamed into their folder instead.
bool LinksRefused(int error) {
    return error == EPERM || error == EXDEV || error == ENOTSUP || error == EOPNOTSUPP || error == EMLINK ||
           error == ENOSYS;
}

[[noreturn]] void FailAt(int error, const HostPath& path, const std::string& reason) {
    throw DosFailure(FailureText(FileFailureName(error, path.Str()), path.Shown(), reason));
}

// One archive of last night's put into folder: linked while the destination takes links, renamed
// once it has refused one.
void PutAside(const HostPath& from, const HostPath& to, bool& linking) {
    if (linking && ::link(from.CStr(), to.CStr()) == 0)
        return;
    if (linking && !LinksRefused(errno))
        FailAt(errno, to, SystemFailure(errno).reason);
    linking = false;
    if (const Outcome renamed = RenameFile(from, to); !renamed)
        FailAt(renamed.Error(), from, renamed.Reason());
}

}  // namespace

void KeepLastNight(const HostPath& destination, const HostPath& folder,
                   const std::vector<std::string>& archives, NightJournal* journal, bool aside) {
    // Only a whole set is kept as a night: a folder of fewer would never count as one of KeepSafe's.
    for (const std::string& archive : archives) {
        if (!aside && !IsPlainFile(destination.Child(archive)))
            FailAt(ENOENT, destination.Child(archive), "last night's set is not whole");
    }
    if (PathExists(folder))
        FailAt(EEXIST, folder, "it stands in the destination already");
    if (journal != nullptr)
        journal->Record((aside ? "aside " : "kept ") + folder.Name());
    if (::mkdir(folder.CStr(), 0700) != 0)
        FailAt(errno, folder, SystemFailure(errno).reason);
    try {
        bool linking = true;
        for (const std::string& archive : archives) {
            if (IsPlainFile(destination.Child(archive)))
                PutAside(destination.Child(archive), folder.Child(archive), linking);
        }
        for (const HostPath& flushed : {folder, destination}) {
            if (const Outcome done = FlushDirectory(flushed); !done)
                FailAt(done.Error(), flushed, done.Reason());
        }
    } catch (const DosFailure&) {
        // No half night is left to be passed over as none of KeepSafe's from then on; with a
        // journal, its undo takes the same way back.
        if (journal == nullptr)
            static_cast<void>(PutLastNightBack(destination, folder, archives));
        throw;
    }
}

Outcome PutLastNightBack(const HostPath& destination, const HostPath& folder,
                         const std::vector<std::string>& archives) {
    for (const std::string& archive : archives) {
        const HostPath kept = folder.Child(archive), there = destination.Child(archive);
        if (!IsPlainFile(kept))
            continue;
        const Outcome back = SameFile(kept, there) ? RemoveFile(kept) : RenameFile(kept, there);
        if (!back)
            return Failure{there.Shown() + ": " + back.Reason(), back.Error()};
    }
    if (::rmdir(folder.CStr()) != 0 && errno != ENOENT)
        return Failure{folder.Shown() + ": " + SystemFailure(errno).reason, errno};
    return FlushDirectory(destination);
}

Outcome RemoveNightFolder(const HostPath& folder, const std::vector<std::string>& archives) {
    for (const std::string& entry : EntryNames(folder)) {
        for (const std::string& archive : archives) {
            if (SameButForCase(entry, archive))
                static_cast<void>(RemoveFile(folder.Child(entry)));
        }
    }
    if (::rmdir(folder.CStr()) != 0 && errno != ENOENT)
        return SystemFailure(errno);
    return Succeeded();
}

void ForgetOldNights(const HostPath& destination, unsigned keep, const std::vector<std::string>& archives,
                     std::vector<std::string>& notes, NightJournal* journal) {
    DestinationNights store(destination, archives);
    // Tonight is the day of the set now in the destination; unknown, no night counts as after it.
    const Result<std::string> tonight = NightDate(destination.Child(archives.front()));
    const std::vector<std::string> kept = KeptNights(store, store.List("").Value(), archives,
                                                     tonight ? tonight.Value() : "99999999", notes, true);
    for (const std::string& night : NightsBeyond(kept, keep > 0 ? keep - 1 : 0)) {
        // The journal hook of kept nights: each removal is recorded before it begins, so that one
        // broken off is finished by the next run instead of leaving a half night.
        if (journal != nullptr)
            journal->Record("forget " + night);
        if (const Outcome removed = store.Remove(night); !removed)
            notes.push_back("could not remove the oldest kept night " + store.Shown(night) + " (" +
                            removed.Reason() + ")");
    }
    static_cast<void>(FlushDirectory(destination));
}

}  // namespace keepsafe
