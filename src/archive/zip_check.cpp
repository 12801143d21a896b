#include "archive/zip_check.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "archive/zip_data.h"
#include "archive/zip_directory.h"
#include "archive/zip_layout.h"

namespace keepsafe {

namespace {

// The local headers are read through a window of their own: a header with its name and extra
// field, and the next few small members' too, in one read (at 100k members of a few KB, 17k reads
// instead of 97k); never the data, which the threads read.
constexpr std::size_t LocalHeaderWindow = 16 * 1024;
// The members read together on several threads: few enough that their list stays small.
constexpr std::size_t BatchMembers = 4096;
constexpr std::uint64_t BatchBytes = 32 << 20;
constexpr std::size_t BatchNameBytes = 256 << 10;  // a batch of long names ends sooner
// The latest version of the ZIP format that Info-ZIP's unzip 6.0 extracts ("can do v4.6"): it passes
// over a member that says it needs a later one, whatever its method.
constexpr unsigned UnzipExtractsUpTo = 46;

std::string VersionText(unsigned version) {
    return std::to_string(version / 10) + "." + std::to_string(version % 10);
}

// A name that would land anywhere but in the directory it is unpacked into, or through a
// directory there: absolute, with a directory part, or (from a DOS system, whose backslashes
// unzip takes as separators) with a backslash.
bool LeadsOff(const ZipEntry& entry) {
    const std::string& name = entry.name;
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return true;
    const bool fromUnix = entry.madeBy == 3;
    return !fromUnix && name.find('\\') != std::string::npos;
}

// The members in the directory's order: each one's layout first, then its data, read a batch at a
// time on several threads. A problem found while listing waits for the batch before it, and a
// member's own layout problems for its data's, so that every problem stands in the members' order.
class ZipReading {
  public:
    ZipReading(const ArchiveCheck& check, ArchiveFile& file, const ZipDirectory& directory,
               ExpectedFiles& expected, Problems& problems, ArchiveVerdict& verdict)
        : check_(check),
          file_(file),
          directory_(directory),
          headers_(file, LocalHeaderWindow),
          layout_(headers_, directory),
          expected_(expected),
          problems_(problems),
          verdict_(verdict) {}

    void Take(ZipEntry&& entry);
    // whole: the directory was walked to its last entry, and what follows it can be told.
    void Finish(bool whole) {
        ReadBatch();
        if (!whole)
            return;
        for (const LayoutProblem& problem : layout_.Finish()) problems_.Add(problem.kind, "", problem.detail);
    }
    bool LeftToTester() const { return leftToTester_; }

  private:
    bool RefusedForRestore(const ZipEntry& entry);
    void Refuse(ProblemKind kind, const std::string& member, std::string detail) {
        ReadBatch();
        AddLayout(member, soft_);
        problems_.Add(kind, member, std::move(detail));
    }
    void AddLayout(const std::string& member, std::vector<LayoutProblem>& found) {
        for (LayoutProblem& problem : found)
            problems_.Add(problem.kind, problem.ofMember ? member : "", std::move(problem.detail));
        found.clear();
    }
    void ReadBatch();
    void AddBatchLayout(std::size_t upTo);
    void ClearBatch();
    std::string BatchName(std::size_t place) const {
        const std::size_t end =
            place + 1 < batchNameAt_.size() ? batchNameAt_[place + 1] : batchNames_.size();
        return batchNames_.substr(batchNameAt_[place], end - batchNameAt_[place]);
    }

    const ArchiveCheck& check_;
    ArchiveFile& file_;
    const ZipDirectory& directory_;
    ArchiveFile headers_;
    ZipLayout layout_;
    ExpectedFiles& expected_;
    Problems& problems_;
    ArchiveVerdict& verdict_;
    bool leftToTester_ = false;
    std::vector<LayoutProblem> soft_;  // the member in hand's layout problems
    // The batch: what the data reader needs of each member (a few dozen bytes, where its whole
    // entry takes a few hundred), their names one after another and where each begins, and the
    // layout problems of the few members that have any, by their place in the batch.
    std::vector<MemberData> batch_;
    std::string batchNames_;
    std::vector<std::uint32_t> batchNameAt_;
    std::vector<std::pair<std::size_t, std::vector<LayoutProblem>>> batchLayout_;
    std::size_t batchLaidOut_ = 0;  // those of batchLayout_ added to the problems
    std::uint64_t batchBytes_ = 0;
};

// The layout problems of the batch's members before upTo, in their order.
void ZipReading::AddBatchLayout(std::size_t upTo) {
    while (batchLaidOut_ < batchLayout_.size() && batchLayout_[batchLaidOut_].first < upTo) {
        auto& [place, found] = batchLayout_[batchLaidOut_++];
        AddLayout(BatchName(place), found);
    }
}

void ZipReading::ClearBatch() {
    batch_.clear();
    batchNames_.clear();
    batchNameAt_.clear();
    batchLayout_.clear();
    batchLaidOut_ = 0;
    batchBytes_ = 0;
}

void ZipReading::ReadBatch() {
    // Each member's data problem, then its layout problems.
    for (const MemberProblem& found : MemberProblems(file_, directory_.start, batch_)) {
        AddBatchLayout(found.member);
        const std::string name = BatchName(found.member);
        problems_.Add(ProblemKind::DamagedData, name,
                      "it fails its test (" + name + ": " + found.problem + ")");
    }
    AddBatchLayout(batch_.size());
    ClearBatch();
}

// For a restore: a link, a name that leads off, an encrypted member.
bool ZipReading::RefusedForRestore(const ZipEntry& entry) {
    if (entry.IsSymbolicLink()) {
        Refuse(ProblemKind::SymbolicLink, entry.name, "it holds a symbolic link, " + entry.name);
        return true;
    }
    if (LeadsOff(entry)) {
        Refuse(ProblemKind::UnsafeName, entry.name,
               "it holds " + entry.name + ", whose name leads off the directory it is restored into");
        return true;
    }
    if (entry.IsEncrypted()) {
        Refuse(ProblemKind::Encrypted, entry.name, entry.name + " is encrypted");
        return true;
    }
    return false;
}

void ZipReading::Take(ZipEntry&& entry) {
    MemberLayout layout = layout_.Take(entry);
    soft_ = std::move(layout.problems);
    const auto tooLarge = [](const LayoutProblem& problem) { return problem.kind == ProblemKind::TooLarge; };
    if (std::any_of(soft_.begin(), soft_.end(), tooLarge)) {
        // The archive claims more than it can hold: the members waiting are not unpacked either.
        AddBatchLayout(batch_.size());
        ClearBatch();
    }
    if (!soft_.empty() && (!layout.readable || entry.IsDirectory() || !UnpacksHere(entry))) {
        ReadBatch();
        AddLayout(entry.name, soft_);
    }
    if (entry.IsDirectory()) {
        // A backup holds files only; a directory unzip would make, and give the archive's mode
        // and owner, could lie beyond a link in the directory restored into.
        if (check_.everyMemberReadHere)
            Refuse(ProblemKind::UnsafeName, entry.name,
                   "it holds " + entry.name + ", a directory, where a backup holds files only");
        if (expected_.Listed()) {
            ReadBatch();
            expected_.ExtraMember(entry.name, problems_);
        }
        return;
    }
    ++verdict_.members;
    expected_.Take(entry.name, entry.size, entry.crc);
    if (!layout.readable || (check_.everyMemberReadHere && RefusedForRestore(entry)))
        return;
    // The version the member needs, by its directory entry and by its local header: unzip reads both.
    const unsigned needed = std::max<unsigned>(entry.versionNeeded, layout.localVersionNeeded);
    if (needed > UnzipExtractsUpTo) {
        if (check_.everyMemberReadHere) {
            Refuse(ProblemKind::NeedsNewerUnzip, entry.name,
                   entry.name + " needs version " + VersionText(needed) +
                       " of the ZIP format, and unzip extracts up to " + VersionText(UnzipExtractsUpTo));
            return;
        }
        leftToTester_ = true;  // whether unzip can restore it is for unzip's own test to say
    }
    if (!UnpacksHere(entry)) {
        if (check_.everyMemberReadHere && !entry.IsEncrypted())
            Refuse(ProblemKind::UnknownMethod, entry.name,
                   entry.name + " is packed with method " + std::to_string(entry.method) +
                       ", which KeepSafe does not unpack");
        leftToTester_ = true;
        return;
    }
    batchBytes_ += entry.compressedSize;
    batch_.push_back(DataOf(entry, layout.data));
    batchNameAt_.push_back(static_cast<std::uint32_t>(batchNames_.size()));
    batchNames_ += entry.name;
    if (!soft_.empty())
        batchLayout_.emplace_back(batch_.size() - 1, std::move(soft_));
    soft_.clear();
    if (batch_.size() >= BatchMembers || batchBytes_ >= BatchBytes || batchNames_.size() >= BatchNameBytes)
        ReadBatch();
}

}  // namespace

Listed ListAndReadZip(const ArchiveCheck& check, ArchiveFile& file, ExpectedFiles& expected,
                      Problems& problems, ArchiveVerdict& verdict) {
    const Result<ZipDirectory> directory = ReadZipEnd(file);
    if (!directory) {
        problems.Add(ProblemKind::NotSound, "", "it is not a sound ZIP archive (" + directory.Reason() + ")");
        return {};
    }
    ZipReading reading(check, file, directory.Value(), expected, problems, verdict);
    const Outcome walked = ForEachZipEntry(file, directory.Value(),
                                           [&reading](ZipEntry&& entry) { reading.Take(std::move(entry)); });
    if (!walked) {
        reading.Finish(false);
        problems.Add(ProblemKind::NotSound, "", "it is not a sound ZIP archive (" + walked.Reason() + ")");
        return {};
    }
    reading.Finish(true);
    return {true, reading.LeftToTester() && !check.everyMemberReadHere};
}

}  // namespace keepsafe
