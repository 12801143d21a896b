#include "archive/archive_check.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

#include "archive/archive_file.h"
#include "archive/arj_headers.h"
#include "archive/zip_data.h"
#include "archive/zip_directory.h"
#include "host/child_process.h"
#include "host/text_lines.h"

namespace keepsafe {

namespace {

constexpr std::size_t LocalHeaderWindow = 30;  // a ZIP local header without its name
// The members read together on several threads: few enough that their list stays small.
constexpr std::size_t BatchMembers = 4096;
constexpr std::uint64_t BatchBytes = 32 << 20;
// The latest version of the ZIP format that Info-ZIP's unzip 6.0 extracts ("can do v4.6"): it passes
// over a member that says it needs a later one, whatever its method.
constexpr unsigned UnzipExtractsUpTo = 46;

std::string VersionText(unsigned version) {
    return std::to_string(version / 10) + "." + std::to_string(version % 10);
}

const char* TesterName(ArchiveFormat format) {
    return format == ArchiveFormat::Zip ? "unzip" : "arj";
}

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

std::string UpperCased(std::string_view name) {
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

// The first line of a tool's words that says something, for the failure line.
std::string FirstWords(const std::string& output) {
    for (std::string line : TextLines(output)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        const std::size_t first = line.find_first_not_of(" \t");
        if (first != std::string::npos)
            return line.substr(first);
    }
    return "";
}

void RunTester(const ArchiveCheck& check, Problems& problems) {
    const std::string tool = TesterName(check.format);
    if (check.tester.empty()) {
        problems.Add(ProblemKind::NoTester, "", tool + " is not installed to test it");
        return;
    }
    CapturedRun run;
    run.executable = check.tester;
    // arj finds itself by its own name, through PATH when the name has no directory: it is given
    // the whole path, so that it starts with any environment.
    run.arguments = check.format == ArchiveFormat::Zip
                        ? std::vector<std::string>{"unzip", "-tqq", check.archive.Str()}
                        : std::vector<std::string>{check.tester, "t", "-y", check.archive.Str()};
    run.environment = check.testerEnvironment;
    const Result<ChildEnd> end = RunCaptured(run);
    if (!end) {
        problems.Add(ProblemKind::NoTester, "",
                     tool + " could not be started to test it (" + end.Reason() + ")");
        return;
    }
    if (end->Succeeded())
        return;
    const std::string words = FirstWords(end->output);
    const std::string code = end->exited ? "exit code " + std::to_string(end->exitCode)
                                         : "ended by signal " + std::to_string(end->signal);
    problems.Add(ProblemKind::TesterFailed, "",
                 tool + " finds it damaged (" + code + (words.empty() ? "" : ": " + words) + ")");
}

std::string Unreadable(const ArchiveFile& file) {
    return file.Error() == EINVAL ? "it is not a regular file" : std::strerror(file.Error());
}

struct Listed {
    bool listed = false;        // the whole directory or every header could be read
    bool leftToTester = false;  // a member whose data only the archiver's own test can read
};

// Lists the ZIP's members and reads each one's data back here; what this reader does not unpack
// is left to the tester, or, for a restore, is a problem.
Listed ListAndReadZip(const ArchiveCheck& check, ArchiveFile& file, ExpectedFiles& expected,
                      Problems& problems, ArchiveVerdict& verdict) {
    const Result<ZipDirectory> directory = ReadZipEnd(file);
    if (!directory) {
        problems.Add(ProblemKind::NotSound, "", "it is not a sound ZIP archive (" + directory.Reason() + ")");
        return {};
    }
    // Here only each member's local header is read (its version): a window of its size, not the
    // archive's data again, which the threads read.
    ArchiveFile data(file, LocalHeaderWindow);
    ZipDataReader reader(data, directory->start);
    bool leftToTester = false;
    // The members whose data is read here, a batch at a time, on several threads; a problem found
    // while listing waits for the batch before it, so that every problem stands in the members'
    // order.
    std::vector<ZipEntry> batch;
    std::uint64_t batchBytes = 0;
    const auto readBatch = [&] {
        const std::vector<std::string> found = MemberProblems(file, directory->start, batch);
        for (std::size_t i = 0; i < batch.size(); ++i) {
            if (!found[i].empty())
                problems.Add(ProblemKind::DamagedData, batch[i].name,
                             "it fails its test (" + batch[i].name + ": " + found[i] + ")");
        }
        batch.clear();
        batchBytes = 0;
    };
    const Outcome walked = ForEachZipEntry(file, directory.Value(), [&](ZipEntry&& entry) {
        if (entry.IsDirectory()) {
            // A backup holds files only; a directory unzip would make, and give the archive's mode
            // and owner, could lie beyond a link in the directory restored into.
            if (check.everyMemberReadHere) {
                readBatch();
                problems.Add(ProblemKind::UnsafeName, entry.name,
                             "it holds " + entry.name + ", a directory, where a backup holds files only");
            }
            return;
        }
        ++verdict.members;
        expected.Take(entry.name, entry.size);
        const bool safe = !entry.IsSymbolicLink() && !LeadsOff(entry) && !entry.IsEncrypted();
        if (check.everyMemberReadHere && !safe)
            readBatch();
        if (check.everyMemberReadHere) {
            if (entry.IsSymbolicLink()) {
                problems.Add(ProblemKind::SymbolicLink, entry.name,
                             "it holds a symbolic link, " + entry.name);
                return;
            }
            if (LeadsOff(entry)) {
                problems.Add(
                    ProblemKind::UnsafeName, entry.name,
                    "it holds " + entry.name + ", whose name leads off the directory it is restored into");
                return;
            }
            if (entry.IsEncrypted()) {
                problems.Add(ProblemKind::Encrypted, entry.name, entry.name + " is encrypted");
                return;
            }
        }
        // The version the member needs, by its directory entry and by its local header: unzip
        // reads both.
        const unsigned needed = std::max<unsigned>(entry.versionNeeded, reader.LocalVersionNeeded(entry));
        if (needed > UnzipExtractsUpTo) {
            if (check.everyMemberReadHere) {
                readBatch();
                problems.Add(ProblemKind::NeedsNewerUnzip, entry.name,
                             entry.name + " needs version " + VersionText(needed) +
                                 " of the ZIP format, and unzip extracts up to " +
                                 VersionText(UnzipExtractsUpTo));
                return;
            }
            leftToTester = true;  // whether unzip can restore it is for unzip's own test to say
        }
        if (!UnpacksHere(entry)) {
            if (check.everyMemberReadHere && !entry.IsEncrypted()) {
                readBatch();
                problems.Add(ProblemKind::UnknownMethod, entry.name,
                             entry.name + " is packed with method " + std::to_string(entry.method) +
                                 ", which KeepSafe does not unpack");
            }
            leftToTester = true;
            return;
        }
        batchBytes += entry.compressedSize;
        batch.push_back(std::move(entry));
        if (batch.size() >= BatchMembers || batchBytes >= BatchBytes)
            readBatch();
    });
    readBatch();
    if (!walked) {
        problems.Add(ProblemKind::NotSound, "", "it is not a sound ZIP archive (" + walked.Reason() + ")");
        return {};
    }
    return {true, leftToTester && !check.everyMemberReadHere};
}

Listed ListArj(ArchiveFile& file, ExpectedFiles& expected, Problems& problems, ArchiveVerdict& verdict) {
    const Result<std::uint64_t> walked = ForEachArjMember(file, [&](ArjMember&& member) {
        if (!member.IsFile())
            return;
        ++verdict.members;
        expected.Take(member.fileName, member.size);
    });
    if (!walked) {
        problems.Add(ProblemKind::NotSound, "", "it is not a sound ARJ archive (" + walked.Reason() + ")");
        return {};
    }
    return {true, true};  // arj's own test reads the data
}

}  // namespace

ArchiveFormat FormatOf(const HostPath& archive) {
    ArchiveFile file(archive);
    return StartsLikeArj(file) ? ArchiveFormat::Arj : ArchiveFormat::Zip;
}

ArchiveVerdict CheckArchive(const ArchiveCheck& check) {
    ArchiveVerdict verdict;
    Problems problems(verdict, check.excused);
    // Open.
    ArchiveFile file(check.archive);
    if (!file.IsOpen()) {
        problems.Add(ProblemKind::Unreadable, "", "it cannot be read (" + Unreadable(file) + ")");
        return verdict;
    }
    // List, and for a ZIP read every member's data back as it is listed.
    ExpectedFiles expected(check.expected, check.expectedLeavesOutDotFiles);
    const Listed listed = check.format == ArchiveFormat::Zip
                              ? ListAndReadZip(check, file, expected, problems, verdict)
                              : ListArj(file, expected, problems, verdict);
    if (!listed.listed)
        return verdict;  // nothing more can be told of an archive that cannot be listed
    // Compare with the files it must hold.
    expected.Compare(problems);
    // The archiver's own test, where this program does not read the data. An archive with no
    // members has no data to test: its directory alone was its whole test (arj itself counts an
    // empty archive an error).
    if (listed.leftToTester && verdict.members > 0)
        RunTester(check, problems);
    return verdict;
}

std::string VerdictWords(const ArchiveVerdict& verdict) {
    if (verdict.Sound())
        return "";
    const std::size_t more = verdict.problems.size() - 1 + verdict.moreProblems;
    std::string words = verdict.problems.front().detail;
    if (more == 1)
        words += "; and 1 more problem";
    else if (more > 1)
        words += "; and " + std::to_string(more) + " more problems";
    return words;
}

}  // namespace keepsafe
