/*
 * Translates between DOS names and Linux paths over a table of drives, each with a root and a
 * current directory. The constructor parses the drive map, makes the roots real directories, adds
 * a letterless host drive for paths outside them and picks the current drive from the start
 * directory. Resolve splits a name, chooses a base directory and walks the components, matching
 * each to the disk without regard to case. ChangeDirectory builds on Resolve, and DosNameOf goes
 * the other way. Two lookups find the drive of a host path: DriveHolding by its canonical form,
 * DriveSpelling by its text.
 */
#include "dos/kernel/paths.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "dos/kernel/ascii.h"
#include "dos/kernel/dos_failure.h"
#include "host/directory_reader.h"
#include "host/host_files.h"

namespace keepsafe {

namespace {

// "/srv/c//" becomes "/srv/c"; "/" alone is kept, since one character is never removed.
std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// Empty parts are dropped, so "/a//b/" gives a and b, and both "/" and "" give an empty list. "."
// and ".." are kept for the caller to deal with.
std::vector<std::string> HostComponents(const std::string& hostPath) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : hostPath) {
        if (c == '/') {
            if (!part.empty())
                parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty())
        parts.push_back(part);
    return parts;
}

// An empty list is the root, "/"; otherwise the path has no trailing slash.
std::string FromComponents(const std::vector<std::string>& parts) {
    std::string path;
    for (const std::string& c : parts) path += "/" + c;
    return path.empty() ? "/" : path;
}

// The real directory a drive root names; a root that is missing or no directory is refused.
std::string RootOnDisk(const Drive& drive) {
    const std::string root = drive.root.empty() ? "/" : drive.root;
    // realpath allocates its result, so it is copied into a string and freed before any later
    // throw.
    char* real = ::realpath(root.c_str(), nullptr);
    if (real == nullptr)
        throw DosFailure(
            FailureText("Invalid drive mapping in KEEPSAFE_DRIVES", drive.entry, std::strerror(errno)));
    std::string resolved = real;
    std::free(real);
    if (!IsDirectory(HostPath(resolved)))
        throw DosFailure(
            FailureText("Invalid drive mapping in KEEPSAFE_DRIVES", drive.entry, "Not a directory"));
    // The host root is stored as an empty string, so no drive root ends in a slash. DosNameOf
    // relies on this when it cuts the root off, and code that needs a directory puts "/" back.
    return resolved == "/" ? std::string() : resolved;
}

}  // namespace

// Follows links in the longest leading part of the path that exists and appends the rest, so a
// path not yet made still gets a canonical form. With /link leading to /srv and no "new" in it,
// /link/new/../x resolves /link to /srv, adds new, takes it off at ".." and ends as /srv/x.
std::string CanonicalHostPath(const std::string& hostPath) {
    const std::vector<std::string> parts = HostComponents(hostPath);
    for (std::size_t existing = parts.size();; --existing) {
        const std::vector<std::string> prefix(parts.begin(), parts.begin() + existing);
        char* real = ::realpath(FromComponents(prefix).c_str(), nullptr);
        // Drops one component and tries again. At zero components the loop must end, so even a
        // failing realpath of "/" goes on with the root.
        if (real == nullptr && existing > 0)
            continue;
        std::vector<std::string> canonical = HostComponents(real != nullptr ? real : "/");
        std::free(real);
        // Below the existing prefix nothing is a link: "." and ".." are taken as written.
        for (std::size_t i = existing; i < parts.size(); ++i) {
            if (parts[i] == ".")
                continue;
            if (parts[i] == "..") {
                if (!canonical.empty())
                    canonical.pop_back();
                continue;
            }
            canonical.push_back(parts[i]);
        }
        return FromComponents(canonical);
    }
}

// Only cuts the text, without looking at the disk. "C:SAFE\A" gives letter C, the start
// DriveCurrent and the components SAFE and A; "C:\SAFE" starts at DriveRoot. A leading "/" means
// the Linux root, but after a drive letter it means the root of that drive.
DosPathParts SplitDosPath(const std::string& path) {
    DosPathParts parts;
    std::size_t pos = 0;
    if (path.size() >= 2 && path[1] == ':' &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
        parts.driveLetter = UpperAscii(path[0]);
        pos = 2;
        parts.start = DosPathParts::Start::DriveCurrent;
        // The separator is not skipped here; the loop below drops it as an empty component.
        if (pos < path.size() && (path[pos] == '\\' || path[pos] == '/')) {
            parts.start = DosPathParts::Start::DriveRoot;
        }
    } else if (!path.empty() && path[0] == '/') {
        parts.start = DosPathParts::Start::LinuxRoot;
    } else if (!path.empty() && path[0] == '\\') {
        parts.start = DosPathParts::Start::DriveRoot;
    }
    std::string part;
    for (; pos < path.size(); ++pos) {
        char c = path[pos];
        if (c == '\\' || c == '/') {
            if (!part.empty())
                parts.components.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty())
        parts.components.push_back(part);
    return parts;
}

// Reads entries such as "C=/srv/c,D=/" and skips empty ones. C gets the root "/srv/c"; D gets an
// empty root and "/" as its current directory. The roots are taken as written, and the constructor
// checks them on disk.
std::vector<Drive> ParseDriveMap(const std::string& map) {
    std::vector<Drive> drives;
    std::size_t begin = 0;
    while (begin <= map.size()) {
        std::size_t end = map.find(',', begin);
        if (end == std::string::npos)
            end = map.size();
        std::string entry = map.substr(begin, end - begin);
        begin = end + 1;
        if (entry.empty()) {
            if (end == map.size())
                break;
            continue;
        }
        // An entry shorter than three characters gets letter 0 and fails the next test before its
        // second and third characters are looked at.
        char letter = entry.size() >= 3 ? UpperAscii(entry[0]) : 0;
        if (letter < 'A' || letter > 'Z' || entry[1] != '=' || entry[2] != '/') {
            throw DosFailure(FailureText("Invalid drive mapping in KEEPSAFE_DRIVES", entry,
                                         "expected a letter, '=' and an absolute Linux path"));
        }
        Drive drive;
        drive.letter = letter;
        drive.entry = entry;
        drive.root = WithoutTrailingSlash(entry.substr(2));
        if (drive.root == "/")
            drive.root.clear();
        drive.currentDirectory = drive.root.empty() ? "/" : drive.root;
        // A letter given twice keeps its last entry, which also takes the later place in the list.
        drives.erase(std::remove_if(drives.begin(), drives.end(),
                                    [letter](const Drive& d) { return d.letter == letter; }),
                     drives.end());
        drives.push_back(drive);
        if (end == map.size())
            break;
    }
    return drives;
}

// Gives the spelling on disk of a name typed in any case. Without an exact match the smallest in
// byte order wins, so the answer does not depend on the order the directory is read in: for
// "readme" among "Readme" and "README" it is "README". A name with no match comes back as given,
// which lets new files be named.
std::string MatchName(const HostPath& hostDirectory, const std::string& name) {
    const HostPath directory = hostDirectory.Empty() ? HostPath("/") : hostDirectory;
    if (PathExists(directory.Child(name)))
        return name;  // the exact name wins
    DirectoryReader reader(directory);
    std::string best;
    bool found = false;
    DirectoryReader::Entry entry;
    while (reader.Next(entry)) {
        if (SameIgnoringCase(std::string(entry.name), name) && (!found || entry.name < best)) {
            best = std::string(entry.name);
            found = true;
        }
    }
    return found ? best : name;
}

// The rule of MatchName applied to a list in memory. The whole list may have to be read, because
// an exact name later on still beats a match found earlier.
std::string MatchAmong(const std::vector<std::string>& names, const std::string& name) {
    const std::string* best = nullptr;
    for (const std::string& entry : names) {
        if (entry == name)
            return name;
        if (SameIgnoringCase(entry, name) && (best == nullptr || entry < *best))
            best = &entry;
    }
    return best != nullptr ? *best : name;
}

// The order matters: the mapped roots are made canonical before DriveHolding compares paths with
// them, and the host drive is added last, where DriveHolding and EnterUnchecked expect it.
DrivePaths::DrivePaths(const std::string& drivesSpec, const std::string& startDirectory) {
    drives_ = ParseDriveMap(drivesSpec);
    for (Drive& drive : drives_) {
        drive.root = RootOnDisk(drive);
        drive.currentDirectory = drive.root.empty() ? "/" : drive.root;
    }
    Drive host;
    // Letter 0 marks the host drive; the searches by letter or by root pass it over, and it serves
    // only as the fallback.
    host.letter = 0;
    host.root.clear();
    host.currentDirectory = "/";
    drives_.push_back(host);
    std::string start = CanonicalHostPath(startDirectory.empty() ? "/" : startDirectory);
    Drive& holding = DriveHolding(start);
    holding.currentDirectory = start;
    // Kept as an index into drives_, found from the distance to its first element.
    currentDrive_ = static_cast<std::size_t>(&holding - drives_.data());
}

// Reuses the const search; taking the const away is valid because this overload runs only on an
// object that is not const.
Drive& DrivePaths::DriveHolding(const std::string& hostPath) {
    const DrivePaths& self = *this;
    return const_cast<Drive&>(self.DriveHolding(hostPath));
}

const Drive& DrivePaths::DriveHolding(const std::string& hostPath) const {
    // The roots are canonical, so the path is compared in its canonical spelling too: through a
    // link or a "..", a path lands on the drive its physical spelling lands on.
    const std::string canonical = CanonicalHostPath(hostPath);
    const Drive* best = &drives_.back();  // the host drive
    for (const Drive& d : drives_) {
        // The longest root wins: with C at /srv and D at /srv/data, /srv/data/x belongs to D. The
        // comparison includes equality so that a mapped drive with an empty root can take a path
        // from the host drive, whose root has length 0 too; among equal roots the last one wins.
        if (d.letter != 0 && PathWithin(d.root, canonical) && d.root.size() >= best->root.size())
            best = &d;
    }
    return *best;
}

// Compares letters exactly, which works because both SplitDosPath and ParseDriveMap turn them into
// capitals.
const Drive& DrivePaths::DriveOf(char letter, const std::string& originalPath) const {
    for (const Drive& d : drives_) {
        if (d.letter == letter && letter != 0)
            return d;
    }
    throw DosFailure(FailureText("Invalid drive specification", originalPath,
                                 std::string("drive ") + letter + ": is not mapped in KEEPSAFE_DRIVES"));
}

// Builds the path in text and does not require it to exist. With C at /srv/c and its current
// directory /srv/c/safe, "C:..\..\x" starts from srv, c, safe; the first ".." removes safe, the
// second is stopped at the two components of the root, and the result is /srv/c/x.
HostPath DrivePaths::Resolve(const std::string& path) const {
    DosPathParts parts = SplitDosPath(path);
    const Drive* drive = &drives_[currentDrive_];
    if (parts.driveLetter != 0)
        drive = &DriveOf(parts.driveLetter, path);

    std::string root = drive->root.empty() ? "/" : drive->root;
    std::string base;
    switch (parts.start) {
        case DosPathParts::Start::LinuxRoot:
            base = "/";
            drive = &DriveHolding("/");
            root = "/";
            break;
        case DosPathParts::Start::DriveRoot:
            base = root;
            break;
        case DosPathParts::Start::DriveCurrent:
            base = drive->currentDirectory;
            break;
    }
    // ".." never climbs above the root of the drive the path starts on (the host root for a
    // Linux path).
    std::vector<std::string> resolved = HostComponents(base);
    const std::size_t floor = HostComponents(root).size();
    for (const std::string& component : parts.components) {
        if (component == ".")
            continue;
        if (component == "..") {
            if (resolved.size() > floor)
                resolved.pop_back();
            continue;
        }
        // Each name is looked up in the directory found so far, so a directory's true spelling is
        // in place before the next name is searched for in it.
        resolved.push_back(MatchName(HostPath(FromComponents(resolved)), component));
    }
    return HostPath(FromComponents(resolved), path);
}

// Nothing is changed until every check has passed, so a failure leaves each drive's current
// directory as it was.
void DrivePaths::ChangeDirectory(const std::string& path) {
    // An empty name is no directory, as DOS answers: taken for the current directory, an empty
    // entry of KEEPSAFE.CFG would back up the directory the run was in and call it done.
    if (path.empty())
        throw DosFailure(FailureText("Path not found", path, "no directory is named"));
    DosPathParts parts = SplitDosPath(path);
    // DOS refuses a directory named with a trailing backslash (the root alone keeps its one);
    // a Linux path may end in '/'.
    const char last = path.empty() ? '\0' : path.back();
    // "C:\" has no components and passes; "C:\SAFE\" is refused, while "/srv/safe/" is accepted.
    // The text itself is tested, because SplitDosPath drops a trailing separator.
    if (!parts.components.empty() &&
        (last == '\\' || (last == '/' && parts.start != DosPathParts::Start::LinuxRoot))) {
        Resolve(path);  // an unmapped drive letter is named first
        throw DosFailure(
            FailureText("Path not found", path, "a directory is named with a trailing backslash"));
    }
    std::string host = Resolve(path).Str();
    if (!IsDirectory(HostPath(host))) {
        struct stat st {};
        std::string reason = ::stat(host.c_str(), &st) == 0 ? "Not a directory" : std::strerror(errno);
        throw DosFailure(FailureText("Path not found", path, reason));
    }
    // Naming another drive changes that drive's own directory, as in DOS, and leaves the current
    // drive alone. Resolve has already refused an unmapped letter, so the loop finds its drive.
    Drive* drive = &drives_[currentDrive_];
    if (parts.driveLetter != 0) {
        for (Drive& d : drives_) {
            if (d.letter == parts.driveLetter)
                drive = &d;
        }
    }
    // A Linux path changes the directory of the drive it belongs to, the one whose root holds
    // its canonical spelling, and is kept in that spelling: it then lies under that root as
    // written, so relative names and ".." (which stops at the root) go from there.
    if (parts.start == DosPathParts::Start::LinuxRoot || !PathWithin(drive->root, host)) {
        host = CanonicalHostPath(host);
        drive = &DriveHolding(host);
    }
    drive->currentDirectory = host;
}

HostPath DrivePaths::CurrentHostDirectory() const {
    return HostPath(drives_[currentDrive_].currentDirectory);
}

// Zero when the current drive is the host drive, which has no letter.
char DrivePaths::CurrentDriveLetter() const {
    return drives_[currentDrive_].letter;
}

HostPath DrivePaths::CurrentDriveRoot() const {
    return HostPath(drives_[currentDrive_].root.empty() ? "/" : drives_[currentDrive_].root);
}

// The drive is chosen by the canonical path, but the directory is stored as spelled and is not
// checked on disk. Returns the index of the drive that was current before.
std::size_t DrivePaths::MakeCurrentDriveOf(const HostPath& hostPath) {
    const std::size_t before = currentDrive_;
    Drive& holding = DriveHolding(hostPath.Str());
    holding.currentDirectory = hostPath.Str();
    currentDrive_ = static_cast<std::size_t>(&holding - drives_.data());
    return before;
}

// Null when no mapped root holds the text of the path; the disk is not consulted. Unlike in
// DriveHolding, the first of equal roots wins, and the null test lets an empty root be chosen at
// all.
const Drive* DrivePaths::DriveSpelling(const std::string& hostPath) const {
    // By the spelling, not the canonical form: a link under a drive's root that leads elsewhere
    // is still named on that drive, and that is what a target directory is held to.
    const Drive* best = nullptr;
    for (const Drive& d : drives_) {
        if (d.letter != 0 && PathWithin(d.root, hostPath) &&
            (best == nullptr || d.root.size() > best->root.size()))
            best = &d;
    }
    return best;
}

HostPath DrivePaths::DriveRootOf(const HostPath& path) const {
    const Drive* best = DriveSpelling(path.Str());
    return HostPath(best == nullptr || best->root.empty() ? "/" : best->root);
}

// Sets the directory of the drive the path is spelled on, or of the host drive, without asking
// whether it exists and without changing the current drive.
void DrivePaths::EnterUnchecked(const HostPath& hostPath) {
    const Drive* spelt = DriveSpelling(hostPath.Str());
    // The search returns a const pointer; its distance from the start of drives_ gives the index
    // of the same drive in a form that can be changed.
    Drive& drive =
        spelt != nullptr ? drives_[static_cast<std::size_t>(spelt - drives_.data())] : drives_.back();
    drive.currentDirectory = hostPath.Str();
}

// With C at /srv/c, /srv/c/safe/a.txt loses its first 6 characters and becomes C:\safe\a.txt; the
// root itself gives C:\. A path on no mapped drive keeps its Linux form.
std::string DrivePaths::DosNameOf(const HostPath& hostPath) const {
    const Drive* spelt = DriveSpelling(hostPath.Str());
    if (spelt == nullptr)
        return hostPath.Str();
    std::string name = std::string(1, spelt->letter) + ":\\";
    std::string rest = hostPath.Str().substr(spelt->root.size());
    while (!rest.empty() && rest.front() == '/') rest.erase(rest.begin());
    for (char& c : rest) {
        if (c == '/')
            c = '\\';
    }
    return name + rest;
}

}  // namespace keepsafe
