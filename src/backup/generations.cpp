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
#include "host/directory_reader.h"
#include "host/host_files.h"

namespace keepsafe {

namespace {

bool Digits(const std::string& text, std::size_t from, std::size_t count) {
    return text.size() >= from + count &&
           std::all_of(text.begin() + static_cast<long>(from), text.begin() + static_cast<long>(from + count),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

// A folder of the destination that holds exactly the six archives of a set (by their names, in any
// letter case) and nothing else: a night KeepSafe kept.
bool IsKeptNight(const HostPath& folder, const std::vector<std::string>& archives) {
    std::vector<std::string> names = EntryNames(folder);
    if (names.size() != archives.size())
        return false;
    for (const std::string& archive : archives) {
        const auto found = std::find_if(names.begin(), names.end(), [&archive](const std::string& name) {
            if (name.size() != archive.size())
                return false;
            for (std::size_t i = 0; i < name.size(); ++i) {
                if (std::toupper(static_cast<unsigned char>(name[i])) != archive[i])
                    return false;
            }
            return true;
        });
        if (found == names.end())
            return false;
        struct stat st {};
        if (::lstat(folder.Child(*found).CStr(), &st) != 0 || !S_ISREG(st.st_mode))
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
    struct stat made {};
    if (::stat(destination.Child(archives.front()).CStr(), &made) != 0)
        return HostPath();
    struct tm day {};
    ::localtime_r(&made.st_mtime, &day);
    char date[48];
    std::snprintf(date, sizeof date, "%04d%02d%02d", day.tm_year + 1900, day.tm_mon + 1, day.tm_mday);
    for (int second = 1; second <= 999; ++second) {
        char name[64];
        std::snprintf(name, sizeof name, second == 1 ? "%s" : "%s.%03d", date, second);
        const HostPath folder = destination.Child(name);
        if (!PathExists(folder))
            return folder;
        if (!IsKeptNight(folder, archives))
            AddNote(notes, LeftAlone(folder));
    }
    return HostPath();
}

void KeepLastNight(const HostPath& destination, const HostPath& folder,
                   const std::vector<std::string>& archives) {
    const auto fail = [&folder](int error, const std::string& reason) {
        throw DosFailure(FailureText(FileFailureName(error, folder.Str()), folder.Shown(), reason));
    };
    if (::mkdir(folder.CStr(), 0700) != 0)
        fail(errno, SystemFailure(errno).reason);
    for (const std::string& archive : archives) {
        const HostPath from = destination.Child(archive);
        if (!PathExists(from))
            continue;
        if (::link(from.CStr(), folder.Child(archive).CStr()) != 0)
            fail(errno, SystemFailure(errno).reason);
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
