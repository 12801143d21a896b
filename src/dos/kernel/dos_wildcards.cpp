/*
 * Matches names against DOS patterns and lists the regular files of a directory that match. Name
 * and pattern are each cut at their last dot, and the two halves are matched separately by one
 * backtracking loop. Nothing is kept between calls.
 */
#include "dos/kernel/dos_wildcards.h"

#include <sys/stat.h>

#include <algorithm>

#include "dos/kernel/ascii.h"
#include "host/directory_reader.h"

namespace keepsafe {

namespace {

// '*' any run, '?' one character; '?'s and '*'s left over when the name has ended match nothing.
bool MatchesPart(const std::string& name, const std::string& pattern) {
    std::size_t n = 0, p = 0;
    // The latest '*' and where its run ends in the name. On a mismatch the run grows by one
    // character and matching resumes after the star: "ABAC" against "*AC" fails at B, so the star
    // grows to take "A", then "AB", and the rest fits.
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
    // Without a dot the extension is empty, so "README" still matches "*.*": the leftover '*'
    // accepts an empty part.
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

std::vector<std::string> MatchingRegularFiles(const HostPath& hostDirectory, const std::string& pattern) {
    std::vector<std::string> names;
    DirectoryReader reader(hostDirectory);
    DirectoryReader::Entry entry;
    while (reader.Next(entry)) {
        struct stat st {};
        // The pattern is tested before the stat, which saves a system call for names that don't
        // match. Flag 0 follows links, so a dangling one fails here and is skipped.
        if (entry.type == EntryType::Directory || !MatchesDosPattern(std::string(entry.name), pattern) ||
            ::fstatat(reader.Fd(), entry.name.data(), &st, 0) != 0 || !S_ISREG(st.st_mode))
            continue;
        names.emplace_back(entry.name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

DosPathTail SplitLastComponent(const std::string& path) {
    std::size_t cut = path.find_last_of("\\/");
    if (cut == std::string::npos && path.size() >= 2 && path[1] == ':')
        cut = 1;  // "C:*.*"
    if (cut == std::string::npos)
        return {"", path};
    // The separator stays with the directory, so the two parts joined give the path back.
    return {path.substr(0, cut + 1), path.substr(cut + 1)};
}

}  // namespace keepsafe
