/*
 * Looks names up in one directory whatever their ASCII letter case. The first call of Find or
 * ReadWhole reads the directory; later calls use the names held, so entries made since are not
 * seen. Find searches an index sorted by CompareFolded and must search by that same order.
 */
#include "host/case_free_names.h"

#include <algorithm>

#include "host/ascii_case.h"
#include "host/directory_reader.h"

namespace keepsafe {

namespace {

int Folded(char c) {
    return static_cast<unsigned char>(UpperAscii(c));
}

// By the names folded to capitals, and among the same folded name in byte order.
int CompareFolded(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (Folded(a[i]) != Folded(b[i]))
            return Folded(a[i]) < Folded(b[i]) ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

bool SameButForCase(std::string_view a, std::string_view b) {
    return CompareFolded(a, b) == 0;
}

void CaseFreeNames::ReadOnce() {
    if (read_)
        return;
    // Set before the reading, so a directory that cannot be read is not tried again; Find then
    // works with the names that came.
    read_ = true;
    DirectoryReader reader(directory_);
    DirectoryReader::Entry entry;
    while (reader.Next(entry)) names_.Add(entry.name);
    whole_ = reader.IsOpen() && reader.Error() == 0;
    byFoldedName_.resize(names_.Count());
    for (std::uint32_t i = 0; i < byFoldedName_.size(); ++i) byFoldedName_[i] = i;
    // Places are sorted, not the names. README and Readme fold alike, so byte order puts README
    // first and lower_bound in Find stops there.
    std::sort(byFoldedName_.begin(), byFoldedName_.end(), [this](std::uint32_t a, std::uint32_t b) {
        const int folded = CompareFolded(names_[a], names_[b]);
        return folded != 0 ? folded < 0 : names_[a] < names_[b];
    });
}

bool CaseFreeNames::ReadWhole() {
    ReadOnce();
    return whole_;
}

std::optional<std::string> CaseFreeNames::Find(std::string_view name) {
    ReadOnce();
    const auto at = std::lower_bound(
        byFoldedName_.begin(), byFoldedName_.end(), name,
        [this](std::uint32_t place, std::string_view n) { return CompareFolded(names_[place], n) < 0; });
    if (at == byFoldedName_.end() || CompareFolded(names_[*at], name) != 0)
        return std::nullopt;
    return std::string(names_[*at]);
}

}  // namespace keepsafe
