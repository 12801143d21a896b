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

// A listed file the archive holds at its listed size: its place in the listing and the CRC-32 its
// member records, for the comparison with the file itself. Eight bytes, as a directory may hold a
// hundred thousand of them (a listing never holds 2^32 files: its records' places are 32 bits).
struct HeldFile {
    std::uint32_t place = 0;
    std::uint32_t crc = 0;
};

// The expected files, each marked as the archive's members are met: a member named exactly as a
// file is found by the listing's own lookup (quick in the order an archiver stores them); the few
// that are not are matched without regard to letter case at the end, and what is left of them is
// no file listed.
class ExpectedFiles {
  public:
    ExpectedFiles(const DirectoryListing* listing, bool leavesOutDotFiles)
        : listing_(listing),
          leavesOutDotFiles_(leavesOutDotFiles),
          found_(listing != nullptr ? listing->FileCount() : 0, false),
          crc_(found_.size(), 0) {}

    bool Listed() const { return listing_ != nullptr; }

    void Take(std::string_view name, std::uint64_t size, std::uint32_t crc) {
        if (listing_ == nullptr)
            return;
        const std::size_t at = listing_->Find(name);
        if (at == std::string_view::npos || found_[at]) {
            others_.emplace(UpperCased(name), Member{std::string(name), size, crc});
            return;
        }
        found_[at] = true;
        crc_[at] = crc;
        if (size != listing_->Identity(at).size)
            wrongSize_.emplace(at, size);
    }

    // The files missing or held at another size, in the listing's order, then the members that are
    // no file listed; the files held at their listed size marked, for HeldRun.
    void Compare(Problems& problems) {
        if (listing_ == nullptr)
            return;
        held_.assign(listing_->FileCount(), false);
        for (std::size_t i = 0; i < listing_->FileCount(); ++i) {
            const std::string_view name = listing_->FileName(i);
            if (leavesOutDotFiles_ && ArjLeavesOut(name))
                continue;
            const std::uint64_t size = listing_->Identity(i).size;
            std::uint64_t archived = size;
            std::uint32_t crc = crc_[i];
            if (const auto wrong = wrongSize_.find(i); wrong != wrongSize_.end()) {
                archived = wrong->second;
            } else if (!found_[i]) {
                const auto folded = others_.find(UpperCased(name));
                if (folded == others_.end()) {
                    problems.Add(ProblemKind::Missing, std::string(name), std::string(name) + " is missing",
                                 i);
                    continue;
                }
                archived = folded->second.size;
                crc = folded->second.crc;
                others_.erase(folded);
            }
            if (archived != size) {
                problems.Add(ProblemKind::WrongSize, std::string(name),
                             std::string(name) + " holds " + std::to_string(archived) + " bytes, the file " +
                                 std::to_string(size),
                             i, archived);
                continue;
            }
            held_[i] = true;
            crc_[i] = crc;
        }
        for (const auto& [upper, member] : others_) ExtraMember(member.name, problems);
        others_.clear();
    }

    // After Compare: the next files held at their listed size, in the listing's order, from place
    // from on, up to most of them, in run (a bit a file is kept of which are held, where a list of
    // them all would take eight bytes a file).
    void HeldRun(std::size_t& from, std::vector<HeldFile>& run, std::size_t most) const {
        run.clear();
        for (; from < held_.size() && run.size() < most; ++from) {
            if (held_[from])
                run.push_back({static_cast<std::uint32_t>(from), crc_[from]});
        }
    }

    // A member that is no file listed: one the archiver was not handed, a second one of a file's
    // name, or a directory.
    void ExtraMember(const std::string& name, Problems& problems) const {
        if (listing_ == nullptr)
            return;
        problems.Add(ProblemKind::ExtraMember, name,
                     listing_->Find(name) != std::string_view::npos
                         ? "it holds " + name + " more than once"
                         : "it holds " + name + ", which is no file the directory listed");
    }

  private:
    struct Member {
        std::string name;
        std::uint64_t size = 0;
        std::uint32_t crc = 0;
    };
    const DirectoryListing* listing_;
    bool leavesOutDotFiles_;
    std::vector<bool> found_;
    std::vector<std::uint32_t> crc_;
    std::vector<bool> held_;
    std::map<std::size_t, std::uint64_t> wrongSize_;
    std::multimap<std::string, Member> others_;
};
struct Listed {
    bool listed = false;        // the whole directory or every header could be read
    bool leftToTester = false;  // a member whose data only the archiver's own test can read
};

}  // namespace keepsafe
