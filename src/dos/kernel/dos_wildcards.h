#pragma once
// DOS file patterns ("*.*", "*.KSA", "A?C.DAT") and the directory entries they match.
#include <string>
#include <vector>

#include "host/host_path.h"

namespace keepsafe {

// DOS matching, case-free: name and pattern split at their last dot into a name part and an
// extension part, each matched with '*' (any run of characters) and '?' (one character, or
// none at the end of the part). A pattern without a dot matches names without an extension,
// except "*" alone, which matches every name. ".hidden" has an empty name part and matches "*.*".
bool MatchesDosPattern(const std::string& name, const std::string& pattern);

// The names in hostDirectory of regular files matching pattern, in byte order. Symbolic links
// count by what they point at. An unreadable directory gives none.
std::vector<std::string> MatchingRegularFiles(const HostPath& hostDirectory, const std::string& pattern);

// Splits a DOS path into the part before its last separator and the last component:
// "\*.*" -> {"\", "*.*"}, "C:\SAFE\*.*" -> {"C:\SAFE\", "*.*"}, "*.*" -> {"", "*.*"},
// "C:*.*" -> {"C:", "*.*"}.
struct DosPathTail {
    std::string directory;
    std::string last;
};
DosPathTail SplitLastComponent(const std::string& path);

}  // namespace keepsafe
