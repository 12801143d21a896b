#include "backup/generations.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "dos/kernel/dos_failure.h"
#include "dos/kernel/host_errors.h"
#include "host/case_free_names.h"
#include "host/directory_reader.h"
#include "host/host_files.h"

namespace keepsafe {

namespace {

bool Digits(const std::string& text, std::size_t from, std::size_t count) {
    return text.size() >= from + count &&
           std::all_of(text.begin() + static_cast<long>(from), text.begin() + static_cast<long>(from + count),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

// A folder of the destination (itself, never a link to one elsewhere) that holds exactly the six
// archives of a set (by their names, in any letter case) and nothing else: a night KeepSafe kept.
bool IsKeptNight(const HostPath& folder, const std::vector<std::string>& archives) {
    struct stat st {};
    if (::lstat(folder.CStr(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    std::vector<std::string> names = EntryNames(folder);
    if (names.size() != archives.size())
        return false;
    for (const std::string& archive : archives) {
        const auto found = std::find_if(names.begin(), names.end(), [&archive](const std::string& name) {
            return SameButForCase(name, archive);
        });
        if (found == names.end() || !IsPlainFile(folder.Child(*found)))
            return false;
        names.erase(found);
    }
    return true;
}

void AddNote(std::vector<std::string>& notes, const std::string& note) {
    if (std::find(notes.begin(), notes.end(), note) == notes.end())
        notes.push_back(note);
}

std::string LeftAlone(const HostPath& folder) {
    return "left alone: " + folder.Shown() + " is named like a kept night but is none of KeepSafe's";
}

}  // namespace

bool IsNightFolderName(const std::string& name) {
    if (name.size() == 8)
        return Digits(name, 0, 8);
    return name.size() == 12 && Digits(name, 0, 8) && name[8] == '.' && Digits(name, 9, 3);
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
    struct stat made {};
    if (::stat(destination.Child(archives.front()).CStr(), &made) != 0)
        return HostPath();
    struct tm day {};
    ::localtime_r(&made.st_mtime, &day);
    char date[48];
    std::snprintf(date, sizeof date, "%04d%02d%02d", day.tm_year + 1900, day.tm_mon + 1, day.tm_mday);
    // After the last name of the day that is taken, never in a gap an older night left: the names
    // of one day must sort as the nights they hold were made, or the newest would go first.
    HostPath free;
    for (int second = 1; second <= 999; ++second) {
        char name[64];
        std::snprintf(name, sizeof name, second == 1 ? "%s" : "%s.%03d", date, second);
        const HostPath folder = destination.Child(name);
        if (!PathExists(folder)) {
            if (free.Empty())
                free = folder;
            continue;
        }
        free = HostPath();
        if (!IsKeptNight(folder, archives))
            AddNote(notes, LeftAlone(folder));
    }
    if (!free.Empty())
        return free;
    AddNote(notes, "not kept: last night's set in " + destination.Shown() + ", as every folder name of " +
                       std::string(date) + " is taken");
    return HostPath();
}

void KeepLastNight(const HostPath& destination, const HostPath& folder,
                   const std::vector<std::string>& archives) {
    if (::mkdir(folder.CStr(), 0700) != 0) {
        const int error = errno;
        throw DosFailure(
            FailureText(FileFailureName(error, folder.Str()), folder.Shown(), SystemFailure(error).reason));
    }
    // A folder that cannot be made whole goes again, so that no half night is left to be passed
    // over as none of KeepSafe's from then on.
    const auto fail = [&folder, &archives](int error, const std::string& reason) {
        for (const std::string& archive : archives) static_cast<void>(::unlink(folder.Child(archive).CStr()));
        static_cast<void>(::rmdir(folder.CStr()));
        throw DosFailure(FailureText(FileFailureName(error, folder.Str()), folder.Shown(), reason));
    };
    for (const std::string& archive : archives) {
        if (::link(destination.Child(archive).CStr(), folder.Child(archive).CStr()) != 0) {
            const int error = errno;
            fail(error, SystemFailure(error).reason);
        }
    }
    if (const Outcome flushed = FlushDirectory(folder); !flushed)
        fail(flushed.Error(), flushed.Reason());
}

void ForgetOldNights(const HostPath& destination, unsigned keep, const std::vector<std::string>& archives,
                     std::vector<std::string>& notes) {
    std::vector<std::string> kept;
    for (const std::string& name : EntryNames(destination)) {
        if (!IsNightFolderName(name) || !IsDirectory(destination.Child(name)))
            continue;
        if (IsKeptNight(destination.Child(name), archives))
            kept.push_back(name);
        else
            AddNote(notes, LeftAlone(destination.Child(name)));
    }
    // By name is by night: 20261223 before 20261223.002 before 20261224.
    std::sort(kept.begin(), kept.end());
    const std::size_t room = keep > 0 ? keep - 1 : 0;
    for (std::size_t i = 0; i + room < kept.size(); ++i) {
        const HostPath folder = destination.Child(kept[i]);
        for (const std::string& name : EntryNames(folder)) static_cast<void>(RemoveFile(folder.Child(name)));
        if (::rmdir(folder.CStr()) != 0)
            notes.push_back("could not remove the oldest kept night " + folder.Shown() + " (" +
                            SystemFailure(errno).reason + ")");
    }
    static_cast<void>(FlushDirectory(destination));
}

}  // namespace keepsafe
