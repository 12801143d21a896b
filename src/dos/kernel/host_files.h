#pragma once
// Questions about host paths that every room asks: joining a name to a directory, what kind of
// file a path names, and whether two paths are one file.
#include <string>

namespace keepsafe {

// "/a/b" + "c" -> "/a/b/c", and "/" + "c" -> "/c".
std::string JoinHostPath(const std::string& directory, const std::string& name);
// The directory a host path stands in: "/a/b/c" -> "/a/b", "/c" -> "/".
std::string HostDirectoryOf(const std::string& hostPath);
// Through symbolic links (stat): a directory, a regular file. An empty path is the root.
bool IsDirectory(const std::string& hostPath);
bool IsRegularFile(const std::string& hostPath);
// Whether the name itself exists, a dangling symbolic link included (lstat).
bool PathExists(const std::string& hostPath);
// The same file (device and inode), however the two paths are spelled; false when either is missing.
bool SameFile(const std::string& a, const std::string& b);
// Where a path really is, every link followed (realpath); empty when it is nowhere (not there, a
// dangling link).
std::string RealPlace(const std::string& hostPath);
// Whether path (a real place) is root itself or lies under it.
bool Within(const std::string& root, const std::string& path);

}  // namespace keepsafe
