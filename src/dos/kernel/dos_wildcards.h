#pragma once
// DOS file patterns ("*.*", "*.KSA", "A?C.DAT") and the directory entries they match.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace keepsafe {

// DOS matching, case-free: name and pattern split at their last dot into a name part and an
// extension part, each matched with '*' (any run of characters) and '?' (one character, or
// none at the end of the part). A pattern without a dot matches names without an extension,
// except "*" alone, which matches every name. ".hidden" has an empty name part and matches "*.*".
bool MatchesDosPattern(const std::string& name, const std::string& pattern);

// The names in hostDirectory of regular files matching pattern, in byte order. Symbolic links
// count by what they point at. An unreadable directory gives none.
std::vector<std::string> MatchingRegularFiles(const std::string& hostDirectory, const std::string& pattern);

// The same with what the archivers' callers need of each: one look at each entry, so that a
// directory of many files is read once.
struct RegularFile {
    std::string name;
    std::uint64_t size = 0;
    std::uint64_t device = 0, inode = 0;  // which file it is, to tell the archive itself apart
};
// Without sizes, a regular file the directory entry already says is one is not looked at again.
enum class FileSizes { Wanted, NotWanted };
std::vector<RegularFile> RegularFilesMatching(const std::string& hostDirectory, const std::string& pattern,
                                              FileSizes sizes = FileSizes::Wanted);
// The same, each file handed to each in the directory's own order and none kept; the number of
// entries the directory holds, so that a caller can make room for them at once.
std::size_t ForEachRegularFile(const std::string& hostDirectory, const std::string& pattern, FileSizes sizes,
                               const std::function<void(RegularFile&&)>& each);
// How many entries hostDirectory holds (., .. and all), read without a look at any of them.
std::size_t EntryCount(const std::string& hostDirectory);

// Splits a DOS path into the part before its last separator and the last component:
// "\*.*" -> {"\", "*.*"}, "C:\SAFE\*.*" -> {"C:\SAFE\", "*.*"}, "*.*" -> {"", "*.*"},
// "C:*.*" -> {"C:", "*.*"}.
struct DosPathTail {
    std::string directory;
    std::string last;
};
DosPathTail SplitLastComponent(const std::string& path);

}  // namespace keepsafe
