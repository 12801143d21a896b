#include "dos/programs/host_equivalents.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>

#include "dos/kernel/dos_failure.h"
#include "dos/kernel/dos_wildcards.h"
#include "dos/kernel/write_all.h"
#include "dos/shell/builtin_commands.h"
#include "dos/shell/program_launcher.h"

namespace keepsafe {

namespace {

struct HostEquivalent {
    const char* name;
    HostRunner runner;
    const char* tool;
};

const HostEquivalent HostEquivalents[] = {
    {"PKZIP", RunPkzip, "zip"},
    {"PKUNZIP", RunPkunzip, "unzip"},
    {"ARJ", RunArj, "arj"},
    {"TAPE", RunTape, "tar"},
};

const HostEquivalent* EquivalentNamed(const std::string& name) {
    std::string upper = UpperCase(name);
    for (const char* extension : {".EXE", ".COM"}) {
        std::size_t length = std::char_traits<char>::length(extension);
        if (upper.size() > length && upper.compare(upper.size() - length, length, extension) == 0) {
            upper.resize(upper.size() - length);
        }
    }
    for (const HostEquivalent& equivalent : HostEquivalents) {
        if (upper == equivalent.name)
            return &equivalent;
    }
    return nullptr;
}

}  // namespace

HostRunner FindHostEquivalent(const std::string& name) {
    const HostEquivalent* equivalent = EquivalentNamed(name);
    return equivalent != nullptr ? equivalent->runner : nullptr;
}

std::string HostToolOf(const std::string& name) {
    const HostEquivalent* equivalent = EquivalentNamed(name);
    return equivalent != nullptr ? equivalent->tool : "";
}

CommandResult RunHostTool(CommandSession& session, const std::string& tool,
                          const std::vector<std::string>& arguments, const Redirections& redirections,
                          const std::string& hostDirectory, const std::string& note, bool privateFiles) {
    std::string executable = FindOnPath(session, tool);
    if (executable.empty())
        return BadCommand(session);
    ProgramRun run;
    run.executable = executable;
    run.arguments.push_back(tool);
    run.arguments.insert(run.arguments.end(), arguments.begin(), arguments.end());
    run.hostDirectory = hostDirectory;
    run.redirections = redirections;
    run.note = note;
    run.privateFiles = privateFiles;
    return RunProgram(session, run);
}

SizedNames FilesToArchive(const CommandSession& session, const std::vector<std::string>& patterns,
                          const std::string& archiveHostPath, bool* wholeDirectory) {
    std::vector<std::string> wanted = patterns;
    if (wanted.empty())
        wanted.push_back("*.*");
    if (wholeDirectory != nullptr)
        *wholeDirectory = wanted.size() == 1 && wanted[0] == "*.*";
    const std::string current = session.paths.CurrentHostDirectory();
    struct stat archive {};
    const bool archiveExists = ::stat(archiveHostPath.c_str(), &archive) == 0;
    SizedNames files;
    std::set<std::string> seen;  // only where several patterns may name one file twice
    for (const std::string& pattern : wanted) {
        DosPathTail tail = SplitLastComponent(pattern);
        std::string directory = current;
        if (!tail.directory.empty()) {
            try {
                directory = session.paths.Resolve(tail.directory);
            } catch (const DosFailure&) {
                continue;  // a drive that is not mapped holds no files
            }
        }
        std::string last = tail.last.empty() ? "*.*" : tail.last;
        // In byte order within each directory, as the names were always handed over.
        // Each file looked at once, for the archiver and the archive's test alike.
        SizedNames names;
        ForEachRegularFile(directory, last, FileSizes::Wanted, [&](RegularFile&& file) {
            if (!(archiveExists && file.device == static_cast<std::uint64_t>(archive.st_dev) &&
                  file.inode == static_cast<std::uint64_t>(archive.st_ino)))
                names.Add(file.name, file.size);
        });
        names.Sort();
        if (files.Count() == 0 && wanted.size() == 1 && directory == current) {
            files = std::move(names);
            break;
        }
        for (std::size_t i = 0; i < names.Count(); ++i) {
            std::string host = JoinHostPath(directory, std::string(names.names[i]));
            if (wanted.size() > 1 && !seen.insert(host).second)
                continue;
            if (directory == current)
                files.Add(names.names[i], names.sizes[i]);
            else
                files.Add(host, names.sizes[i]);
        }
    }
    return files;
}

void RecordHandedOver(CommandSession& session, const std::string& archiveHostPath, bool wholeDirectory,
                      SizedNames&& files) {
    CommandSession::HandedOver& record = session.handedOver;
    record.archiveHostPath = archiveHostPath;
    record.directoryHostPath = session.paths.CurrentHostDirectory();
    record.wholeDirectory = wholeDirectory;
    record.files = std::move(files);
    ++record.calls;
}

namespace {

// The end of writing to a new file: it is closed, and false with the reason (errno of the first
// failure, the write's or the close's) unless both went well.
bool Closed(int fd, bool written, std::string& reason) {
    if (!written)
        reason = std::strerror(errno);
    if (::close(fd) != 0 && written) {
        written = false;
        reason = std::strerror(errno);
    }
    return written;
}

}  // namespace

ScratchFile::~ScratchFile() {
    if (!path_.empty())
        ::unlink(path_.c_str());
}

std::string ScratchName(const std::string& kind) {
    const char* base = std::getenv("TMPDIR");
    return std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/keepsafe-" + kind + "-XXXXXX";
}

int ScratchFile::Create() {
    std::string name = ScratchName("list");
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        reason_ = std::strerror(errno);
    else
        path_ = name;
    return fd;
}

bool ScratchFile::WriteLines(const NameList& names, bool (*wanted)(std::string_view name)) {
    // Written a piece at a time: the lines of a large directory are never all held at once.
    constexpr std::size_t Piece = 64 * 1024;
    const int fd = Create();
    if (fd < 0)
        return false;
    std::string piece;
    piece.reserve(Piece + 256);
    bool written = true;
    for (std::size_t i = 0; i < names.Count() && written; ++i) {
        if (!wanted(names[i]))
            continue;
        piece.append(names[i].data(), names[i].size());
        piece += '\n';
        if (piece.size() >= Piece) {
            written = WriteAll(fd, piece.data(), piece.size());
            piece.clear();
        }
    }
    if (written)
        written = WriteAll(fd, piece.data(), piece.size());
    return Closed(fd, written, reason_);
}

bool ScratchFile::Write(const std::string& bytes) {
    const int fd = Create();
    return fd >= 0 && Closed(fd, WriteAll(fd, bytes.data(), bytes.size()), reason_);
}

void TellUser(CommandSession& session, const std::string& text) {
    session.terminal.HandOver();
    WriteAll(STDERR_FILENO, text.data(), text.size());
    session.terminal.TakeBack();
}

std::string WithDefaultExtension(const std::string& dosName, const std::string& defaultExtension) {
    DosPathTail tail = SplitLastComponent(dosName);
    if (tail.last.empty() || tail.last.find('.') != std::string::npos)
        return dosName;
    return dosName + defaultExtension;
}

bool WriteNewFile(const std::string& hostPath, const std::string& bytes, std::string& reason) {
    const int fd = ::open(hostPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    return Closed(fd, WriteAll(fd, bytes.data(), bytes.size()), reason);
}

std::string ProblemListing(const CommandSession& session) {
    DIR* listing = ::opendir(session.paths.CurrentHostDirectory().c_str());
    if (listing == nullptr)
        return FailureText("Access denied", DosCurrentDirectory(session.paths), std::strerror(errno));
    ::closedir(listing);
    return "";
}

std::string ProblemReading(const CommandSession& session, const NameList& files) {
    const std::string directory = session.paths.CurrentHostDirectory();
    const std::string dosDirectory = DosCurrentDirectory(session.paths);
    DIR* listing = ::opendir(directory.c_str());
    if (listing == nullptr)
        return FailureText("Access denied", dosDirectory, std::strerror(errno));
    // Asked of each file by its name in the directory, with this process's own rights: one call a
    // file, however many there are.
    std::string problem;
    for (std::size_t i = 0; i < files.Count(); ++i) {
        if (::faccessat(::dirfd(listing), files.CString(i), R_OK, AT_EACCESS) != 0) {
            const std::string name(files[i]);
            const std::string shown = !name.empty() && name[0] == '/' ? name : dosDirectory + "\\" + name;
            problem = FailureText("Access denied", shown, std::strerror(errno));
            break;
        }
    }
    ::closedir(listing);
    return problem;
}

CommandResult FinishedWith(CommandSession& session, int errorLevel, const std::string& problem) {
    session.errorLevel = errorLevel;
    return {true, errorLevel, problem};
}

}  // namespace keepsafe
