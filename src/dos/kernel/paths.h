#pragma once
// DOS and Linux paths on one host: the drives of KEEPSAFE_DRIVES, a current directory per
// drive, and names looked up without regard to letter case.
#include <string>
#include <vector>

#include "host/host_path.h"

namespace keepsafe {

struct Drive {
    char letter = 0;               // 'A'..'Z'; 0 for the host drive, whose root is "/"
    std::string root;              // host directory of the drive's root, no trailing slash ("" for "/")
    std::string currentDirectory;  // host path of the drive's current directory
    std::string entry;             // the KEEPSAFE_DRIVES entry it came from, as written ("" for the host)
};

// A path taken apart before any lookup: which drive it names, whether it starts at that drive's
// root, and its components. Pure: touches no disk.
struct DosPathParts {
    enum class Start { LinuxRoot, DriveRoot, DriveCurrent };
    Start start = Start::DriveCurrent;
    char driveLetter = 0;                 // 0 when the path names no drive letter
    std::vector<std::string> components;  // split on '\' and '/', empty components dropped
};
DosPathParts SplitDosPath(const std::string& path);

// Parses "C=/srv/dos,D=/mnt/backup". Letters are taken case-free; roots lose a trailing '/' and
// are otherwise kept as written (a blank included). A malformed entry is a DosFailure naming it.
// Pure: touches no disk.
std::vector<Drive> ParseDriveMap(const std::string& map);

// The canonical spelling of an absolute host path: the longest prefix that exists, with its
// symbolic links, "." and ".." taken out (realpath), then the rest of the components. A path
// spelled through a link or with ".." and its physical spelling come out the same.
std::string CanonicalHostPath(const std::string& hostPath);

// Finds name in hostDirectory without regard to ASCII case: an exact match wins, otherwise the
// first case-free match in byte order; no match gives the name as written.
std::string MatchName(const HostPath& hostDirectory, const std::string& name);
// The same choice among names already read from a directory (the exact name first, when it is
// there, else the first case-free match in byte order, else the name as written).
std::string MatchAmong(const std::vector<std::string>& names, const std::string& name);

class DrivePaths {
  public:
    // Reads the drive map: every root is taken in its canonical spelling, and a root that does
    // not exist or is no directory is a DosFailure naming its entry. startDirectory: the
    // absolute host directory the program was started in; its drive is the current drive for
    // good. A host path belongs to the drive whose root holds its canonical spelling.
    DrivePaths(const std::string& drivesSpec, const std::string& startDirectory);

    // The host path that path names: DOS forms ("C:\RG\MSGS", "\*.*", "C:RG", "RG\MSGS") and
    // Linux paths ("/srv/bbs"). Each existing component is matched case-free; a last component
    // that does not exist keeps its spelling. "." and ".." are followed, never above a drive's
    // root. An unmapped letter is a DosFailure with DOS's own message for an unknown drive.
    // The host path keeps path as the name it is shown by.
    HostPath Resolve(const std::string& path) const;

    // Makes path the current directory of the drive it names (a Linux path: of the drive holding
    // it, which keeps it in its canonical spelling); the current drive stays.
    // "Path not found: <path> (<reason>)" when it is not an existing directory.
    void ChangeDirectory(const std::string& path);

    // Makes hostPath, which need not exist, the current directory of the drive it is spelt on: the
    // walk through a configuration whose directory is still to be made goes on from there.
    void EnterUnchecked(const HostPath& hostPath);
    // A DOS name for hostPath that leads there from any current directory: "C:\RG\DATA" on a
    // mapped drive (by its spelling), the host path itself elsewhere.
    std::string DosNameOf(const HostPath& hostPath) const;

    // Host path of the current directory of the current drive (where programs run).
    HostPath CurrentHostDirectory() const;
    // The current drive's letter, 0 for the host drive.
    char CurrentDriveLetter() const;
    // Host root of the current drive ("/" for the host drive).
    HostPath CurrentDriveRoot() const;
    // Host root of the drive that holds hostPath, taken as written ("/" for the host drive).
    HostPath DriveRootOf(const HostPath& hostPath) const;

    // For a program that must run in a directory of another drive: the drive holding hostPath
    // becomes the current drive until RestoreCurrentDrive is given back what this returned.
    std::size_t MakeCurrentDriveOf(const HostPath& hostPath);
    void RestoreCurrentDrive(std::size_t drive) { currentDrive_ = drive; }

  private:
    const Drive& DriveOf(char letter, const std::string& originalPath) const;
    // The mapped drive whose root holds hostPath as it is spelt (the longest root wins); null for
    // none.
    const Drive* DriveSpelling(const std::string& hostPath) const;
    // The drive whose root holds hostPath's canonical spelling (the longest root wins).
    Drive& DriveHolding(const std::string& hostPath);
    const Drive& DriveHolding(const std::string& hostPath) const;

    std::vector<Drive> drives_;  // the mapped drives, then the host drive last
    std::size_t currentDrive_ = 0;
};

}  // namespace keepsafe
