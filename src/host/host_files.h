#pragma once
// Questions about host paths that every room asks (what kind of file a path names, whether two
// paths are one file, where a path really is), and the few file operations the backup and the
// restore make on host paths: flushing, renaming, removing, writing a new file of our own.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "host/host_path.h"
#include "host/result.h"

namespace keepsafe {

// Through symbolic links (stat): a directory, a regular file.
bool IsDirectory(const HostPath& path);
bool IsRegularFile(const HostPath& path);
// Whether path is itself a regular file (lstat: a link to one is not).
bool IsPlainFile(const HostPath& path);
// Whether the name itself exists, a dangling symbolic link included (lstat).
bool PathExists(const HostPath& path);
// The same file (device and inode), however the two paths are spelled; false when either is missing.
bool SameFile(const HostPath& a, const HostPath& b);
// Whether path names the very file this process's standard output is written to (the same device
// and inode): a transcript that a sysop appends into a BBS directory.
bool IsStandardOutput(const HostPath& path);
// Where a path really is, every link followed (realpath); empty when it is nowhere (not there, a
// dangling link).
HostPath RealPlace(const HostPath& path);
// Whether path (a real place) is root itself or lies under it; the root "/" (or "") holds every
// absolute path.
bool Within(const HostPath& root, const HostPath& path);
bool PathWithin(std::string_view root, std::string_view path);  // the same for host path texts
// Whether file and the directory are on one file system, so that a rename can take file there.
bool OnOneFileSystem(const HostPath& file, const HostPath& directory);

// The length of the file path names (through links); a failure when it is not there.
Result<std::uint64_t> SizeOf(const HostPath& path);

// The directory flushed to disk (fsync), so that a rename or a removal in it lasts.
Outcome FlushDirectory(const HostPath& directory);
// The regular file under path (never a link's target) made its owner's alone (mode 0600) and
// flushed to disk; its length in bytes. A name that is anything but a regular file is refused.
Result<std::uint64_t> FlushPrivately(const HostPath& path);
// rename(2): replaces an existing "to".
Outcome RenameFile(const HostPath& from, const HostPath& to);
// unlink(2): the name itself goes, never what a link leads to.
Outcome RemoveFile(const HostPath& path);
// Gives the entry at relative (names separated by '/', beneath directory) the owner uid and the
// group gid (-1 leaves either as it is), following no symbolic link below directory: each directory
// on the way is opened from the one before without following a link, so that a link anywhere in
// relative refuses it, and a link as its last name is given the owner itself. ".." is refused.
Outcome ChangeOwnerBeneath(const HostPath& directory, const std::string& relative, uid_t uid, gid_t gid);
// Creates path, which must not exist yet, holding bytes, for its owner alone (mode 0600) and never
// through a symbolic link.
Outcome WriteNewFile(const HostPath& path, const std::string& bytes);

}  // namespace keepsafe
