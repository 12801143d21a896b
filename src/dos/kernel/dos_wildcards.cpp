#include "dos/kernel/dos_wildcards.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "dos/kernel/ascii.h"
#include "dos/kernel/host_files.h"

namespace keepsafe {

namespace {

// '*' any run, '?' one character; '?'s and '*'s left over when the name has ended match nothing.
bool MatchesPart(const std::string& name, const std::string& pattern) {
    std::size_t n = 0, p = 0;
    std::size_t starPattern = std::string::npos, starName = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starPattern = p++;
            starName = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == '?' || UpperAscii(pattern[p]) == UpperAscii(name[n]))) {
            ++p;
            ++n;
        } else if (starPattern != std::string::npos) {
            p = starPattern + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && (pattern[p] == '*' || pattern[p] == '?')) ++p;
    return p == pattern.size();
}

void SplitAtLastDot(const std::string& text, std::string& base, std::string& extension) {
    std::size_t dot = text.rfind('.');
    if (dot == std::string::npos) {
        base = text;
        extension.clear();
    } else {
        base = text.substr(0, dot);
        extension = text.substr(dot + 1);
    }
}

}  // namespace

bool MatchesDosPattern(const std::string& name, const std::string& pattern) {
    if (name.empty() || name == "." || name == "..")
        return false;
    if (pattern == "*")
        return true;
    std::string nameBase, nameExtension, patternBase, patternExtension;
    SplitAtLastDot(name, nameBase, nameExtension);
    SplitAtLastDot(pattern, patternBase, patternExtension);
    return MatchesPart(nameBase, patternBase) && MatchesPart(nameExtension, patternExtension);
}

std::size_t EntryCount(const std::string& hostDirectory) {
    std::size_t count = 0;
    DIR* dir = ::opendir(hostDirectory.empty() ? "/" : hostDirectory.c_str());
    if (dir == nullptr)
        return 0;
    while (::readdir(dir) != nullptr) ++count;
    ::closedir(dir);
    return count;
}

std::size_t ForEachRegularFile(const std::string& hostDirectory, const std::string& pattern, FileSizes sizes,
                               const std::function<void(RegularFile&&)>& each) {
    DIR* dir = ::opendir(hostDirectory.empty() ? "/" : hostDirectory.c_str());
    if (dir == nullptr)
        return 0;
    const int at = ::dirfd(dir);
    struct stat directory {};
    const bool known = ::fstat(at, &directory) == 0;
    std::size_t entries = 0;
    while (dirent* entry = ::readdir(dir)) {
        ++entries;
        if (entry->d_type == DT_DIR || !MatchesDosPattern(entry->d_name, pattern))
            continue;
        if (sizes == FileSizes::NotWanted && known && entry->d_type == DT_REG) {
            each({entry->d_name, 0, static_cast<std::uint64_t>(directory.st_dev),
                  static_cast<std::uint64_t>(entry->d_ino)});
            continue;
        }
        struct stat st {};
        if (::fstatat(at, entry->d_name, &st, 0) == 0 && S_ISREG(st.st_mode)) {
            each({entry->d_name, static_cast<std::uint64_t>(st.st_size),
                  static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)});
        }
    }
    ::closedir(dir);
    return entries;
}

std::vector<RegularFile> RegularFilesMatching(const std::string& hostDirectory, const std::string& pattern,
                                              FileSizes sizes) {
    std::vector<RegularFile> files;
    ForEachRegularFile(hostDirectory, pattern, sizes,
                       [&files](RegularFile&& file) { files.push_back(std::move(file)); });
    std::sort(files.begin(), files.end(),
              [](const RegularFile& a, const RegularFile& b) { return a.name < b.name; });
    return files;
}

std::vector<std::string> MatchingRegularFiles(const std::string& hostDirectory, const std::string& pattern) {
    std::vector<std::string> names;
    for (RegularFile& file : RegularFilesMatching(hostDirectory, pattern))
        names.push_back(std::move(file.name));
    return names;
}

DosPathTail SplitLastComponent(const std::string& path) {
    std::size_t cut = path.find_last_of("\\/");
    if (cut == std::string::npos && path.size() >= 2 && path[1] == ':')
        cut = 1;  // "C:*.*"
    if (cut == std::string::npos)
        return {"", path};
    return {path.substr(0, cut + 1), path.substr(cut + 1)};
}

}  // namespace keepsafe
