#pragma once
// The parts of an archive check that every format shares: the problems found, kept in their order
// and the excused left out as they are found, and the expected files marked as members are met.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "archive/archive_check.h"
#include "archive/arj_headers.h"

namespace keepsafe {

class Problems {
  public:
    Problems(ArchiveVerdict& verdict, const std::function<bool(const ArchiveProblem&)>& excused)
        : verdict_(verdict), excused_(excused) {}
    void Add(ProblemKind kind, std::string member, std::string detail, std::size_t expected = 0,
             std::uint64_t archivedSize = 0) {
        ArchiveProblem problem{kind, std::move(member), std::move(detail), expected, archivedSize};
        if (excused_ && excused_(problem))
            return;
        if (verdict_.problems.size() >= ArchiveVerdict::MostProblemsKept) {
            ++verdict_.moreProblems;
            return;
        }
        verdict_.problems.push_back(std::move(problem));
    }

  private:
    ArchiveVerdict& verdict_;
    const std::function<bool(const ArchiveProblem&)>& excused_;
};

inline std::string UpperCased(std::string_view name) {
    std::string upper(name);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

// The expected files, each marked as the archive's members are met: a member named exactly as a
// file is found by the listing's own lookup (quick in the order an archiver stores them); the few
// that are not are matched without regard to letter case at the end.
class ExpectedFiles {
  public:
    ExpectedFiles(const DirectoryListing* listing, bool leavesOutDotFiles)
        : listing_(listing),
          leavesOutDotFiles_(leavesOutDotFiles),
          found_(listing != nullptr ? listing->FileCount() : 0, false) {}

    void Take(std::string_view name, std::uint64_t size) {
        if (listing_ == nullptr)
            return;
        const std::size_t at = listing_->Find(name);
        if (at == std::string_view::npos || found_[at]) {
            others_.emplace(UpperCased(name), size);
            return;
        }
        found_[at] = true;
        if (size != listing_->Identity(at).size)
            wrongSize_.emplace(at, size);
    }

    void Compare(Problems& problems) const {
        if (listing_ == nullptr)
            return;
        for (std::size_t i = 0; i < listing_->FileCount(); ++i) {
            const std::string_view name = listing_->FileName(i);
            if (leavesOutDotFiles_ && ArjLeavesOut(name))
                continue;
            const std::uint64_t size = listing_->Identity(i).size;
            std::uint64_t archived = size;
            if (const auto wrong = wrongSize_.find(i); wrong != wrongSize_.end()) {
                archived = wrong->second;
            } else if (!found_[i]) {
                const auto folded = others_.find(UpperCased(name));
                if (folded == others_.end()) {
                    problems.Add(ProblemKind::Missing, std::string(name), std::string(name) + " is missing",
                                 i);
                    continue;
                }
                archived = folded->second;
            }
            if (archived != size)
                problems.Add(ProblemKind::WrongSize, std::string(name),
                             std::string(name) + " holds " + std::to_string(archived) + " bytes, the file " +
                                 std::to_string(size),
                             i, archived);
        }
    }

  private:
    const DirectoryListing* listing_;
    bool leavesOutDotFiles_;
    std::vector<bool> found_;
    std::map<std::size_t, std::uint64_t> wrongSize_;
    std::multimap<std::string, std::uint64_t> others_;
};
struct Listed {
    bool listed = false;        // the whole directory or every header could be read
    bool leftToTester = false;  // a member whose data only the archiver's own test can read
};

}  // namespace keepsafe
