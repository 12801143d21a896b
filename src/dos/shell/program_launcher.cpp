#include "dos/shell/program_launcher.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dos/kernel/ascii.h"
#include "dos/kernel/dos_failure.h"
#include "dos/shell/program_start.h"
#include "dos/shell/redirection_files.h"
#include "host/child_process.h"
#include "host/child_start.h"
#include "host/directory_reader.h"
#include "host/ending_signals.h"
#include "host/host_files.h"
#include "host/scratch.h"
#include "host/write_all.h"

namespace keepsafe {

namespace {

bool IsExecutableFile(const HostPath& path) {
    // A searchable directory also passes access with X_OK, so the regular file test is needed to
    // rule it out.
    return IsRegularFile(path) && ::access(path.CStr(), X_OK) == 0;
}

bool HasBatchExtension(const std::string& name) {
    // The size test also guards the subtraction: for a shorter text size() - 4 would wrap around
    // and substr would throw.
    return name.size() > 4 && UpperCase(name.substr(name.size() - 4)) == ".BAT";
}

ProgramLocation CandidateAt(const HostPath& hostPath) {
    ProgramLocation found;
    // A batch file needs only read permission. A .BAT file that cannot be read still gets the
    // executable test below.
    if (HasBatchExtension(hostPath.Str()) && IsRegularFile(hostPath) &&
        ::access(hostPath.CStr(), R_OK) == 0) {
        found.kind = ProgramLocation::Kind::BatchFile;
        found.hostPath = hostPath;
    } else if (IsExecutableFile(hostPath)) {
        found.kind = ProgramLocation::Kind::Executable;
        found.hostPath = hostPath;
    }
    return found;
}

HeldIdentity HeldIdentityOf(const struct stat& st) {
    HeldIdentity identity;
    identity.device = static_cast<std::uint64_t>(st.st_dev);
    identity.inode = static_cast<std::uint64_t>(st.st_ino);
    identity.size = static_cast<std::uint64_t>(st.st_size);
    identity.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    identity.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
    identity.changed = static_cast<std::int64_t>(st.st_ctim.tv_sec);
    identity.changedNs = static_cast<std::int64_t>(st.st_ctim.tv_nsec);
    return identity;
}

// Whether directory is one of the directories the sysop configured, or lies under one: a restore
// writes there, so no program is looked for there on PATH.
bool IsInConfiguredDirectory(const CommandSession& session, const std::string& directory) {
    if (session.configuredDirectories.empty())
        return false;
    const HostPath real = RealPlace(HostPath(directory));
    if (real.Empty())
        return false;
    for (const HostPath& configured : session.configuredDirectories) {
        const HostPath place = RealPlace(configured);
        if (!place.Empty() && place.Str() != "/" && Within(place, real))
            return true;
    }
    return false;
}

using SignalAction = struct sigaction;

// The terminal goes to the program in its normal mode and comes back, whatever happens between.
class TerminalLoan {
  public:
    explicit TerminalLoan(TerminalHandover& terminal) : terminal_(terminal) { terminal_.HandOver(); }
    ~TerminalLoan() { terminal_.TakeBack(); }
    // A copy would take the terminal back twice.
    TerminalLoan(const TerminalLoan&) = delete;
    TerminalLoan& operator=(const TerminalLoan&) = delete;

  private:
    TerminalHandover& terminal_;
};

// What a program writes on its standard error while a page that keeps its words shows: a nameless
// file of ours, read back and handed to the page's ProgramSaid when the program has ended.
class ProgramWords {
  public:
    explicit ProgramWords(TerminalHandover& terminal) : terminal_(terminal) {
        if (terminal_.KeepsProgramWords())
            fd_ = OpenNamelessScratch("words");
    }
    ~ProgramWords() {
        if (fd_ < 0)
            return;
        const std::string words = ReadFromStart(fd_, WordsKept);
        ::close(fd_);
        if (!words.empty())
            terminal_.ProgramSaid(words);
    }
    ProgramWords(const ProgramWords&) = delete;
    ProgramWords& operator=(const ProgramWords&) = delete;
    int Fd() const { return fd_; }  // -1: standard error as it is

  private:
    static constexpr std::size_t WordsKept = 64 * 1024;
    TerminalHandover& terminal_;
    int fd_ = -1;
};

// RunProgram tests these in order: forkError, failure.step, then waited. status means something
// only when waited is true.
struct ChildOutcome {
    int forkError = 0;     // errno of a pipe or fork that failed
    ChildFailure failure;  // step 0 when the program started
    bool waited = false;   // false only when the status was lost (SIGCHLD ignored by someone)
    int status = 0;
};

// Starts the child and waits for it. As system(3): SIGCHLD held back meanwhile, SIGINT and SIGQUIT
// left to the child only once it exists, so a Ctrl-C reaches the program and not KeepSafe. With
// signals to hear, their handler does that (the terminal's own are the child's) and an ending
// signal heard ends the child; without, the two are ignored meanwhile.
ChildOutcome ForkAndWait(const ChildSetup& setup, EndingSignals* signals) {
    ChildOutcome outcome;
    sigset_t childSignal, savedMask;
    sigemptyset(&childSignal);
    sigaddset(&childSignal, SIGCHLD);
    ::sigprocmask(SIG_BLOCK, &childSignal, &savedMask);

    const ForkedChild child = ForkChild(setup);
    if (child.pid < 0) {
        outcome.forkError = child.forkError;
        ::sigprocmask(SIG_SETMASK, &savedMask, nullptr);
        return outcome;
    }

    const WaitingForChild waiting(signals);
    SignalAction ignore{}, savedInterrupt{}, savedQuit{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    if (signals == nullptr) {
        ::sigaction(SIGINT, &ignore, &savedInterrupt);
        ::sigaction(SIGQUIT, &ignore, &savedQuit);
    }

    outcome.failure = ReadChildReport(child.reportFd);
    bool timedOut = false;
    outcome.waited = AwaitChild(child.pid, signals, 0, outcome.status, timedOut);

    if (signals == nullptr) {
        ::sigaction(SIGINT, &savedInterrupt, nullptr);
        ::sigaction(SIGQUIT, &savedQuit, nullptr);
    }
    ::sigprocmask(SIG_SETMASK, &savedMask, nullptr);
    return outcome;
}

}  // namespace

std::string EnvironmentValue(const CommandSession& session, const std::string& name, bool* isSet) {
    return VariableOf(session.environment, name, isSet);
}

std::vector<std::string> ProgramEnvironment(const CommandSession& session) {
    return EnvironmentEntries(session.environment);
}

HostPath FindOnPath(const CommandSession& session, const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos)
        return HostPath();
    bool isSet = false;
    std::string path = EnvironmentValue(session, "PATH", &isSet);
    if (!isSet)
        path = "/bin:/usr/bin";  // what execvp searches without a PATH
    std::size_t begin = 0;
    while (begin <= path.size()) {
        std::size_t end = path.find(':', begin);
        if (end == std::string::npos)
            end = path.size();
        std::string directory = path.substr(begin, end - begin);
        begin = end + 1;
        // Never the current directory, nor one found from it ("." or "bin"): KeepSafe stands in a
        // BBS directory, and a restore writes into it; nor a BBS directory named whole.
        if (directory.empty() || directory[0] != '/' || IsInConfiguredDirectory(session, directory))
            continue;
        for (const std::string& candidate : {name, LowerCase(name)}) {
            const HostPath full = HostPath(directory).Child(candidate);
            if (IsExecutableFile(full))
                return full;
        }
    }
    return HostPath();
}

ProgramLocation LocateProgram(const CommandSession& session, const std::string& name) {
    return session.programs.Locate(session, name);
}

bool NamesAPlace(const std::string& name) {
    return name.find_first_of("\\/") != std::string::npos || (name.size() >= 2 && name[1] == ':');
}

ProgramLocation LocateInPlace(const CommandSession& session, const std::string& name) {
    try {
        const HostPath host = session.paths.Resolve(name);
        return LocateInDirectory(host.Parent(), host.Name());
    } catch (const DosFailure&) {
        return {};  // a drive that is not mapped holds no program
    }
}

ProgramLocation LocateInDirectory(const HostPath& hostDirectory, const std::string& name) {
    // The directory is read at most once for the four names a program may have.
    std::optional<std::vector<std::string>> entries;
    for (const char* extension : {"", ".BAT", ".COM", ".EXE"}) {
        std::string file = name + extension;
        if (!PathExists(hostDirectory.Child(file))) {
            if (!entries)
                entries = EntryNames(hostDirectory);
            file = MatchAmong(*entries, file);
        }
        ProgramLocation found = CandidateAt(hostDirectory.Child(file));
        if (found.kind != ProgramLocation::Kind::NotFound)
            return found;
    }
    return {};
}

ProgramLocation ProgramAt(const HostPath& hostPath) {
    return CandidateAt(hostPath);
}

// ProgramRun::heldFd is a bare number, so whoever fills it from here must keep this object alive
// until RunProgram returns.
HeldProgram::~HeldProgram() {
    if (fd >= 0)
        ::close(fd);
}

bool ReadBatchText(const HostPath& hostPath, std::string& text) {
    // O_NONBLOCK keeps the open from hanging on a FIFO with no writer. The type is then checked on
    // the open descriptor, so the file tested is the one read.
    const int fd = ::open(hostPath.CStr(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    bool read = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    text.clear();
    char buffer[16384];
    while (read) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // A read error gives false and may leave part of the file in text; end of file leaves read
        // true, so an empty file succeeds.
        if (n < 0)
            read = false;
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return read;
}

std::shared_ptr<const HeldProgram> HoldProgram(const ProgramLocation& found) {
    auto held = std::make_shared<HeldProgram>();
    if (found.kind == ProgramLocation::Kind::BatchFile)
        return ReadBatchText(found.hostPath, held->batchText) ? held : nullptr;
    held->fd = ::open(found.hostPath.CStr(), O_PATH | O_CLOEXEC);
    struct stat st {};
    if (held->fd < 0 || ::fstat(held->fd, &st) != 0 || !S_ISREG(st.st_mode))
        return nullptr;
    held->identity = HeldIdentityOf(st);
    return held;
}

bool StillAsHeld(const HeldProgram& held) {
    struct stat st {};
    return held.fd >= 0 && ::fstat(held.fd, &st) == 0 && HeldIdentityOf(st) == held.identity;
}

void TellOrKeep(TerminalHandover& terminal, const std::string& text) {
    if (terminal.KeepsProgramWords())
        terminal.ProgramSaid(text);
    else
        WriteAll(STDERR_FILENO, text.data(), text.size());
}

CommandResult BadCommand(CommandSession& session) {
    session.console.WriteConsole("Bad command or file name\r\n");
    return {false, session.errorLevel};
}

CommandResult RunProgram(CommandSession& session, const ProgramRun& run) {
    RedirectionFiles files(session.paths, run.redirections);
    if (files.Problem()) {
        session.console.WriteConsole(*files.Problem() + "\r\n");
        return {true, session.errorLevel};
    }
    // Everything the child needs is built before the fork.
    const ProgramStart start(session, run, files);
    ChildOutcome outcome;
    {
        // Over a page that keeps them, the program's words on standard error go to a file of ours
        // and are said below the last page once it has ended.
        ProgramWords words(session.terminal);
        TerminalLoan loan(session.terminal);
        if (!run.note.empty())
            TellOrKeep(session.terminal, run.note);
        outcome = ForkAndWait(start.WithErrors(words.Fd()), session.signals);
    }
    if (outcome.forkError != 0)
        start.ForkFailed(outcome.forkError);
    if (std::optional<CommandResult> notStarted = start.NotStarted(session, outcome.failure))
        return *notStarted;
    if (!outcome.waited)
        return {true, session.errorLevel};
    return ProgramEnded(session, outcome.status);
}

}  // namespace keepsafe
