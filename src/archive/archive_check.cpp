#include "archive/archive_check.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "archive/archive_file.h"
#include "archive/arj_headers.h"
#include "archive/check_parts.h"
#include "archive/live_compare.h"
#include "archive/zip_check.h"
#include "host/child_process.h"
#include "host/freed_memory.h"
#include "host/text_lines.h"

namespace keepsafe {

namespace {

const char* TesterName(ArchiveFormat format) {
    return format == ArchiveFormat::Zip ? "unzip" : "arj";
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

Listed ListArj(ArchiveFile& file, ExpectedFiles& expected, Problems& problems, ArchiveVerdict& verdict) {
    // arj's own test passes the first volume of several, which restores only part of the files.
    bool spans = ArjIsVolume(file);
    const Result<std::uint64_t> walked = ForEachArjMember(file, [&](ArjMember&& member) {
        spans = spans || ArjSpansVolumes(member);
        if (!member.IsFile()) {
            expected.ExtraMember(member.name, problems);  // a backup holds files only
            return;
        }
        ++verdict.members;
        // By the whole name it was given: one with a path is no file of the directory.
        expected.Take(member.name, member.size, member.crc);
    });
    if (!walked) {
        problems.Add(ProblemKind::NotSound, "", "it is not a sound ARJ archive (" + walked.Reason() + ")");
        return {};
    }
    if (spans)
        problems.Add(ProblemKind::MultiVolume, "", "it is one volume of several");
    return {true, true};  // arj's own test reads the data
}

}  // namespace

ArchiveFormat FormatOf(const HostPath& archive) {
    ArchiveFile file(archive);
    return FormatOf(file);
}

ArchiveFormat FormatOf(ArchiveFile& archive) {
    return StartsLikeArj(archive) ? ArchiveFormat::Arj : ArchiveFormat::Zip;
}

namespace {

ArchiveVerdict CheckInPhases(const ArchiveCheck& check) {
    ArchiveVerdict verdict;
    Problems problems(verdict, check.excused);
    // Open.
    ArchiveFile file = check.held >= 0 ? ArchiveFile(check.held, 64 * 1024) : ArchiveFile(check.archive);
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
    // Compare with the files it must hold, and the data of each with the file's own.
    expected.Compare(problems);
    if (check.expected != nullptr)
        CompareWithLiveFiles(*check.expected, expected, problems);
    // The archiver's own test, where this program does not read the data. An archive with no
    // members has no data to test: its directory alone was its whole test (arj itself counts an
    // empty archive an error).
    if (listed.leftToTester && verdict.members > 0)
        RunTester(check, problems);
    return verdict;
}

}  // namespace

ArchiveVerdict CheckArchive(const ArchiveCheck& check) {
    ArchiveVerdict verdict = CheckInPhases(check);
    // What its lists and its reading threads' buffers took goes back now, not at the night's end.
    GiveBackFreedMemory();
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
