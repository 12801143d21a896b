/*
 * Decides which folders of a store are kept nights, what a new one is called and which are the
 * oldest, without making or removing any itself. Callers pass in the store's listing, and folders
 * are then opened through NightStore to judge their contents. The test of a folder's contents
 * serves both the naming of a new night and the choice of old ones. KeptNights returns folders
 * oldest first, and NightsBeyond relies on that order to pick those to go. Findings for the sysop
 * gather in the caller's notes.
 */
#include "store/kept_nights.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "host/case_free_names.h"

namespace keepsafe {

namespace {

// The length is tested first, so the iterators never run past the end of a short text.
bool Digits(const std::string& text, std::size_t from, std::size_t count) {
    return text.size() >= from + count &&
           std::all_of(text.begin() + static_cast<long>(from), text.begin() + static_cast<long>(from + count),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

bool Listed(const std::vector<StoreEntry>& listed, const std::string& name) {
    return std::any_of(listed.begin(), listed.end(),
                       [&name](const StoreEntry& entry) { return entry.name == name; });
}

std::string LeftAlone(const std::string& shown) {
    return "left alone: " + shown + " is named like a kept night but is none of KeepSafe's";
}

}  // namespace

// Only the shape is tested, not the calendar: 20261223 and 20261223.002 pass, and so would
// 99999999.
bool IsNightFolderName(const std::string& name) {
    if (name.size() == 8)
        return Digits(name, 0, 8);
    return name.size() == 12 && Digits(name, 0, 8) && name[8] == '.' && Digits(name, 9, 3);
}

std::string UnfinishedCopyName(long pid, long long seconds) {
    return "KEEPSAFE.TMP-" + std::to_string(pid) + "-" + std::to_string(seconds);
}

// Must accept what UnfinishedCopyName writes, so the two change together. For
// KEEPSAFE.TMP-12-1700000000 the rest is 12-1700000000 with its dash at 2; digits are required on
// both sides of it.
bool IsUnfinishedCopyName(const std::string& name) {
    const std::string front = "KEEPSAFE.TMP-";
    if (name.rfind(front, 0) != 0)
        return false;
    const std::string rest = name.substr(front.size());
    const std::size_t dash = rest.find('-');
    return dash != std::string::npos && dash > 0 && Digits(rest, 0, dash) && dash + 1 < rest.size() &&
           Digits(rest, dash + 1, rest.size() - dash - 1);
}

Result<std::string> NightDate(const HostPath& archive) {
    struct stat made {};
    if (::stat(archive.CStr(), &made) != 0)
        return SystemFailure(errno);
    return LocalStamp(static_cast<long long>(made.st_mtime)).substr(0, 8);
}

// Each field is padded to a fixed width, largest unit first, so comparing two stamps as text
// compares their times, and the first eight characters are the day.
std::string LocalStamp(long long seconds) {
    const std::time_t when = static_cast<std::time_t>(seconds);
    struct tm day {};
    ::localtime_r(&when, &day);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d", day.tm_year + 1900, day.tm_mon + 1,
                  day.tm_mday, day.tm_hour, day.tm_min, day.tm_sec);
    return stamp;
}

std::optional<KeptNight> KeptNightIn(NightStore& store, const std::string& folder,
                                     const std::vector<std::string>& archives) {
    const Result<std::vector<StoreEntry>> listed = store.List(folder);
    if (!listed)
        return std::nullopt;
    std::vector<StoreEntry> entries = listed.Value();
    // With the counts equal and each match struck off below, the folder must hold exactly the
    // archives, one entry for each and nothing besides.
    if (entries.size() != archives.size())
        return std::nullopt;
    KeptNight night{folder, ""};
    for (const std::string& archive : archives) {
        const auto found = std::find_if(entries.begin(), entries.end(), [&archive](const StoreEntry& entry) {
            return SameButForCase(entry.name, archive);
        });
        if (found == entries.end() || found->kind != StoreEntry::Kind::File)
            return std::nullopt;
        // Compared by address, so it is the first archive of the list that dates the night. The
        // time is read before the erase, which invalidates found.
        if (&archive == &archives.front())
            night.made = found->made;
        entries.erase(found);
    }
    return night;
}

bool IsKeptNight(NightStore& store, const std::string& folder, const std::vector<std::string>& archives) {
    return KeptNightIn(store, folder, archives).has_value();
}

Result<std::string> NewNightName(NightStore& store, const std::vector<StoreEntry>& listed,
                                 const std::string& date, const std::vector<std::string>& archives,
                                 std::vector<std::string>* notes) {
    // After the last name of the day that is taken, never in a gap an older night left: the names
    // of one day must sort as the nights they hold were made, or the newest would go first.
    std::string free;
    // Every name is tried, even once a free one is found, since a later taken name clears it. With
    // 20261223 and 20261223.003 listed, .002 is found free, dropped at .003, and .004 is returned.
    // If .999 is taken the result is a failure, whatever gaps lie below.
    for (int second = 1; second <= 999; ++second) {
        char name[64];
        std::snprintf(name, sizeof name, second == 1 ? "%s" : "%s.%03d", date.c_str(), second);
        if (!Listed(listed, name)) {
            if (free.empty())
                free = name;
            continue;
        }
        free.clear();
        if (notes != nullptr && !IsKeptNight(store, name, archives))
            AddNote(*notes, LeftAlone(store.Shown(name)));
    }
    if (free.empty())
        return Failure{"every folder name of " + date + " is taken"};
    return free;
}

std::vector<std::string> KeptNights(NightStore& store, const std::vector<StoreEntry>& listed,
                                    const std::vector<std::string>& archives, const std::string& tonight,
                                    std::vector<std::string>& notes, bool foreign) {
    std::vector<KeptNight> kept;
    for (const StoreEntry& entry : listed) {
        if (!IsNightFolderName(entry.name) || entry.kind != StoreEntry::Kind::Folder)
            continue;
        std::optional<KeptNight> night = KeptNightIn(store, entry.name, archives);
        // A folder that could not be listed lands here too. The flag silences only this note, not
        // the one about a later date.
        if (!night) {
            if (foreign)
                AddNote(notes, LeftAlone(store.Shown(entry.name)));
        } else if (night->made.substr(0, 8) > tonight) {
            // Neither the newest (tonight's is) nor to be removed as the oldest by its name.
            AddNote(notes, "left alone: " + store.Shown(entry.name) + " holds a set dated " +
                               night->made.substr(0, 8) + ", after tonight's of " + tonight);
        } else {
            kept.push_back(std::move(*night));
        }
    }
    // By the night each set was made, whatever its folder is called; of one time, by name
    // (20261223 before 20261223.002).
    std::sort(kept.begin(), kept.end(), [](const KeptNight& one, const KeptNight& other) {
        return one.made != other.made ? one.made < other.made : one.folder < other.folder;
    });
    std::vector<std::string> folders;
    for (KeptNight& night : kept) folders.push_back(std::move(night.folder));
    return folders;
}

std::vector<std::string> NightsBeyond(const std::vector<std::string>& kept, std::size_t room) {
    std::vector<std::string> beyond;
    // Adding room to i, rather than taking it from the size, keeps the unsigned sum from wrapping
    // when fewer nights exist than there is room for. Five kept with room for two gives the first
    // three.
    for (std::size_t i = 0; i + room < kept.size(); ++i) beyond.push_back(kept[i]);
    return beyond;
}

// A folder passed over both in naming and in the later clearing out is reported once when both
// share the same notes.
void AddNote(std::vector<std::string>& notes, const std::string& note) {
    if (std::find(notes.begin(), notes.end(), note) == notes.end())
        notes.push_back(note);
}

}  // namespace keepsafe
