// ARJ through Debian's arj 3.10.
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <utility>

#include "archive/arj_headers.h"
#include "archive/inflate.h"
#include "dos/kernel/ascii.h"
#include "dos/kernel/dos_failure.h"
#include "dos/programs/archiver_job.h"
#include "dos/programs/host_equivalents.h"
#include "dos/shell/builtin_commands.h"
#include "dos/shell/host_tools.h"
#include "dos/shell/program_launcher.h"
#include "host/host_files.h"
#include "host/scratch.h"

namespace keepsafe {

namespace {

// What arj is handed of a directory: every file but the dot-files.
bool Handed(std::string_view name) {
    return !ArjLeavesOut(name);
}

// An ARJ member keeps its size in 32 bits.
constexpr std::uint64_t ArjSizeLimit = std::uint64_t{1} << 32;

// arj matches names as fnmatch does ('*', '?', "[...]", '\' before a character taken as it is),
// reads a leading '!' as a list file, and trims blanks from the ends of a list file's lines. The
// pattern returned matches name alone, wherever arj reads it.
std::string LiteralPattern(const std::string& name) {
    std::string pattern;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c == '\\' || c == '*' || c == '?' || c == '[' || c == ']' || (i == 0 && c == '!')) {
            pattern += '\\';
            pattern += c;
        } else if (std::isspace(static_cast<unsigned char>(c)) != 0) {
            pattern += '[';
            pattern += c;
            pattern += ']';
        } else {
            pattern += c;
        }
    }
    return pattern;
}

// The exclusions that keep arj's scan of the directory ("*") to the files listed: every other
// entry (the dot-files are left out by "-x.*"). A name with a line break goes on the command line,
// the others in a list file, so that any number fits.
Outcome Exclusions(const DirectoryListing& listing, std::vector<std::string>& arguments, ScratchFile& list) {
    std::string lines;
    const NameList& others = listing.Others();
    for (std::size_t i = 0; i < others.Count(); ++i) {
        const std::string name(others[i]);
        if (ArjLeavesOut(name))
            continue;
        if (name.find_first_of("\r\n") != std::string::npos)
            arguments.push_back("-x" + LiteralPattern(name));
        else
            lines += LiteralPattern(name) + '\n';
    }
    if (lines.empty())
        return Succeeded();
    if (const Outcome written = list.Write(lines); !written)
        return written;
    arguments.push_back("-x!" + list.Path().Str());
    return Succeeded();
}

void PutLittleEndian(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFFu);
}

// An ARJ archive with no files: the main header, as arj 3.10 writes it, and the end marker.
// arj itself deletes an archive that has become empty, so it cannot make one.
std::string EmptyArjArchive(const std::string& archiveName) {
    // Written as host UNIX, whose time stamps arj keeps as seconds since 1970.
    std::uint32_t stamp = static_cast<std::uint32_t>(std::time(nullptr));
    std::string header;
    header += static_cast<char>(34);    // size of the fixed part
    header += static_cast<char>(11);    // archiver version
    header += static_cast<char>(1);     // version needed to extract
    header += static_cast<char>(2);     // host: UNIX
    header += static_cast<char>(0);     // flags
    header += static_cast<char>(0);     // security version
    header += static_cast<char>(2);     // file type: main header
    header += static_cast<char>(0);     // reserved
    PutLittleEndian(header, stamp, 4);  // created
    PutLittleEndian(header, stamp, 4);  // modified
    PutLittleEndian(header, 0, 4);      // archive size
    PutLittleEndian(header, 0, 4);      // security envelope position
    PutLittleEndian(header, 0, 2);      // where the name in a path begins
    PutLittleEndian(header, 0, 2);      // security envelope length
    PutLittleEndian(header, 0, 4);      // encryption version, last chapter, protection, flags
    PutLittleEndian(header, 0, 2);      // spare
    header += archiveName;
    header += '\0';
    header += '\0';  // no comment
    std::string archive = "\x60\xEA";
    PutLittleEndian(archive, static_cast<std::uint32_t>(header.size()), 2);
    archive += header;
    PutLittleEndian(archive, Crc32(0, header.data(), header.size()), 4);
    PutLittleEndian(archive, 0, 2);  // no extended header
    archive += std::string("\x60\xEA\x00\x00", 4);
    return archive;
}

std::string LeftOutNote(const std::vector<std::string>& leftOut) {
    if (leftOut.empty())
        return "";
    std::string note = "ARJ: left out dot-files:";
    for (const std::string& name : leftOut) note += " " + name;
    return note + "\n";
}

// The notes of an archive made without the dot-files, one a file: the backup does not hold them.
std::vector<std::string> LeftOutNotes(const CommandSession& session,
                                      const std::vector<std::string>& leftOut) {
    const std::string directory = DosCurrentDirectory(session.paths);
    std::vector<std::string> notes;
    for (const std::string& name : leftOut)
        notes.push_back("not archived: " + directory + (directory.back() == '\\' ? "" : "\\") + name +
                        " (ARJ takes no name beginning with a dot)");
    return notes;
}

// The end of a run that could not make its own scratch file or directory under TMPDIR.
void ScratchFailure(CommandSession& session, ArchiverReady& ready, const std::string& note,
                    const std::string& reason) {
    const std::string problem = "Cannot make a scratch file for arj (" + reason + ")";
    TellUser(session, note + "ARJ: " + problem + "\n");
    ready.done = true;
    ready.result = FinishedWith(session, 2, problem);
}

void ArjDone(ArchiverReady& ready, CommandResult result) {
    ready.done = true;
    ready.result = std::move(result);
}

// arj's end judged: a file it could not read named, one that went or changed while it worked
// forgiven, what is left of a run that failed removed; the notes of the dot-files left out kept
// with an archive that was made.
CommandResult ArjEnd(CommandSession& session, const ArchiverEnding& ending, CommandResult result) {
    if (result.programFound && result.errorLevel != 0) {
        // arj passes over a file it cannot open, with a warning or an error and a code: the failure
        // names a file that is there and cannot be read; one that went or changed while arj worked
        // is no fault of the archive, which holds every other file (its test follows).
        if (const Outcome readable = AllReadable(session, *ending.files, Handed); !readable) {
            TellUser(session, "ARJ: " + readable.Reason() + "\n");
            result = FinishedWith(session, result.errorLevel, readable.Reason());
        } else if ((result.errorLevel == 1 || result.errorLevel == 6) && AnyFileChanged(*ending.files)) {
            result = FinishedWith(session, 0);
        }
    }
    if (!result.programFound || result.errorLevel != 0)
        static_cast<void>(RemoveFile(ending.archive));  // what cannot go is left for the next run to sweep
    else
        result.notes = ending.notes;
    return result;
}

}  // namespace

// ARJ a archive: every regular file of the current directory but the dot-files into a new archive
// there. arj scans the directory itself, once ("*"), so that it takes every name as it is, kept to
// the listed files by exclusions; it works in a scratch directory of ours (-w), so that it leaves
// no temporary in the BBS directory; -y answers every question, so it never waits for a key.
std::optional<CommandResult> ArjJob(CommandSession& session, const CommandLine& command,
                                    const DirectoryListing* listing, ArchiveJob& job) {
    const std::vector<std::string>& words = command.words;
    if (words.size() != 2 || UpperCase(words[0]) != "A" || !IsBareName(words[1]))
        return Refused(session, "ARJ", "\"ARJ a archive\", the archive a name in the current directory", 7);
    if (!HostTool(session, "arj").Found())
        return BadCommand(session);
    job = JobInCurrentDirectory(session, command, listing, words[1], ".ARJ");
    return std::nullopt;
}

CommandResult RunArjOn(CommandSession& session, const CommandLine& command, const DirectoryListing* listing) {
    ArchiveJob job;
    if (std::optional<CommandResult> refused = ArjJob(session, command, listing, job))
        return *refused;
    return ArjArchive(session, job);
}

CommandResult RunArj(CommandSession& session, const CommandLine& command) {
    return RunArjOn(session, command, nullptr);
}

StartedArchiver StartArjOn(CommandSession& session, const CommandLine& command,
                           const DirectoryListing& listing) {
    ArchiveJob job;
    if (std::optional<CommandResult> refused = ArjJob(session, command, &listing, job))
        return EndedAtStart(*refused);  // in ARJ's own words
    return StartArchive(session, job, ReadyArj);
}

void ReadyArj(CommandSession& session, const ArchiveJob& job, ArchiverReady& ready) {
    const HostPath& archive = job.archive;
    ready.program = "ARJ";
    ready.usageLevel = 7;
    if (const std::optional<std::string> problem = ArchiveThereAlready(job)) {
        TellUser(session, "ARJ: " + *problem + "\n");
        return ArjDone(ready, FinishedWith(session, 2, *problem));  // arj's code for a fatal error
    }
    const Result<const DirectoryListing*> listed = JobListing(session, job, ready.own);
    if (!listed) {
        TellUser(session, "ARJ: " + listed.Reason() + "\n");
        return ArjDone(ready, FinishedWith(session, 2, listed.Reason()));
    }
    const DirectoryListing& files = *listed.Value();
    std::vector<std::string> leftOut;
    std::optional<std::string> tooLarge;  // the first file arj cannot take
    std::size_t handed = 0;
    for (std::size_t i = 0; i < files.FileCount(); ++i) {
        const std::string name(files.FileName(i));
        if (ArjLeavesOut(name)) {
            leftOut.push_back(name);
        } else {
            ++handed;
            if (files.Identity(i).size >= ArjSizeLimit && !tooLarge)
                tooLarge = "File too large for an ARJ archive: " + files.Directory().Child(name).Str() +
                           " (" + std::to_string(files.Identity(i).size) + " bytes)";
        }
    }
    const std::string note = LeftOutNote(leftOut);
    if (tooLarge) {
        TellUser(session, note + "ARJ: " + *tooLarge + "\n");
        return ArjDone(ready, FinishedWith(session, 2, *tooLarge));
    }
    // Said of the current directory, the job's, while it is current.
    ready.ending.notes = LeftOutNotes(session, leftOut);
    if (handed == 0) {
        if (const Outcome made = WriteNewFile(archive, EmptyArjArchive(archive.Name())); !made) {
            const std::string problem = "Cannot create " + archive.Str() + " (" + made.Reason() + ")";
            TellUser(session, note + "ARJ: " + problem + "\n");
            return ArjDone(ready, FinishedWith(session, 2, problem));
        }
        CommandResult made = FinishedWith(session, 0);
        made.notes = ready.ending.notes;
        return ArjDone(ready, made);
    }
    ready.ending.scratch = std::make_unique<ArchiverScratch>();
    ArchiverScratch& scratch = *ready.ending.scratch;
    if (const Outcome made = scratch.work.Make("arj"); !made)
        return ScratchFailure(session, ready, note, made.Reason());
    std::vector<std::string> arguments{"a", "-y", "-x.*"};
    if (const Outcome excluded = Exclusions(files, arguments, scratch.list); !excluded)
        return ScratchFailure(session, ready, note, excluded.Reason());
    arguments.push_back("-w" + scratch.work.Path().Str());
    arguments.push_back(archive.Str());
    arguments.push_back("*");
    ready.tool = "arj";
    ready.run.arguments = arguments;
    ready.run.fileMask = 077;
    ready.ending.judge = ArjEnd;
    ready.ending.archive = archive;
    ready.ending.files = &files;
}

CommandResult ArjArchive(CommandSession& session, const ArchiveJob& job) {
    return RunArchive(session, job, ReadyArj);
}

}  // namespace keepsafe
