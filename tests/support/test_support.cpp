/*
 * Gives tests real files, environment changes, terminals and child processes, along with fakes for
 * the clock, keyboard and DOS machine. Classes that change the outside world undo it in their
 * destructors, so a test's scope sets how long the change lasts. The process helpers report
 * through exit or wait statuses, and the fakes answer from public fields a test can set
 * beforehand. TestProgram joins the fakes into one context, whose display Row reads back.
 */
#include "support/test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace keepsafe::test {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    // TMPDIR unset and TMPDIR empty both lead to /tmp.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/keepsafe-test-XXXXXX";
    // mkdtemp writes the name it chose over the six X's, so it needs a writable, zero-ended
    // buffer; path_ is taken from it afterwards.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = buffer.data();
}

// FTW_DEPTH visits a directory after its contents, since remove takes only an empty one. FTW_PHYS
// keeps the walk from following links, so a link goes and its target stays.
TempDir::~TempDir() {
    ::nftw(
        path_.c_str(),
        [](const char* p, const struct stat*, int type, struct FTW*) {
            // chmod follows a link: only what is the tree's own is made removable.
            if (type != FTW_SL && type != FTW_SLN)
                ::chmod(p, 0700);
            return ::remove(p);
        },
        16, FTW_DEPTH | FTW_PHYS);
}

// Replaces whatever the file held. The directory must exist already, or the open fails and this
// throws.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::runtime_error("cannot write " + path);
    out << bytes;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream text;
    // An empty file sets failbit on text here, but str() still returns the empty string, so it
    // reads as empty and not as an error.
    text << in.rdbuf();
    return text.str();
}

// lstat looks at the link itself, so a symbolic link whose target is missing still counts as
// existing.
bool PathExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

void MakeDirectories(const std::string& path) {
    std::string partial;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        // Each prefix ending before a slash is made in turn, then the whole path: "/t/RG/SUB"
        // makes "/t", "/t/RG" and "/t/RG/SUB". The test i > 0 passes over the leading slash. A
        // mkdir that fails because the directory exists is ignored.
        if (i == path.size() || (path[i] == '/' && i > 0)) {
            partial = path.substr(0, i);
            ::mkdir(partial.c_str(), 0755);
        }
    }
}

// A directory that cannot be opened gives an empty list, the same as an empty one.
std::vector<std::string> DirectoryNames(const std::string& hostDirectory) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(hostDirectory.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

void MakeExecutable(const std::string& path, const std::string& script) {
    WriteFile(path, "#!/bin/sh\n" + script);
    ::chmod(path.c_str(), 0755);
}

// Only the pointer to the name is kept, so the name must outlive this object; a literal does. The
// old value is copied before setenv can overwrite it, and old_ stays empty when the variable was
// unset, which the destructor tells apart from an empty value.
ScopedEnvironment::ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name))
        old_ = old;
    ::setenv(name, value.c_str(), 1);
}

ScopedEnvironment::~ScopedEnvironment() {
    if (old_)
        ::setenv(name_, old_->c_str(), 1);
    else
        ::unsetenv(name_);
}

PseudoTerminal::PseudoTerminal() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
        return;
    // Opened only once the master is granted and unlocked; if an earlier step fails slave_ stays
    // -1. O_NOCTTY keeps the terminal from becoming the test process's controlling one.
    slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
}

PseudoTerminal::~PseudoTerminal() {
    if (slave_ >= 0)
        ::close(slave_);
    if (master_ >= 0)
        ::close(master_);
}

std::string PseudoTerminal::ReadAvailable() const {
    std::string text;
    char buffer[256];
    pollfd p{master_, POLLIN, 0};
    // The 200 ms start anew after each piece read, so steady output is gathered whole and the call
    // returns after the first silence. A hangup with nothing left to read ends it too.
    while (::poll(&p, 1, 200) > 0 && (p.revents & POLLIN)) {
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

// A status of 126 can mean the directory could not be entered, and 127 that the tool could not be
// started. A failed pipe or fork, or a tool ended by a signal, leaves -1.
ToolResult RunTool(const std::vector<std::string>& argv, const std::string& directory, ToolErrors errors) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeEnds[0]);
        if (::chdir(directory.c_str()) != 0)
            ::_exit(126);
        ::dup2(pipeEnds[1], STDOUT_FILENO);
        const int devNull = ::open("/dev/null", O_RDWR);
        if (devNull >= 0)
            ::dup2(devNull, STDIN_FILENO);
        ::dup2(errors == ToolErrors::InOutput ? pipeEnds[1] : devNull, STDERR_FILENO);
        std::vector<char*> args;
        for (const std::string& word : argv) args.push_back(const_cast<char*>(word.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    ToolResult result;
    char buffer[4096];
    ssize_t got = 0;
    // The output is read to its end before waitpid, because a tool that fills the pipe would block
    // while its parent waited for it. The end comes only when every write end is closed, hence the
    // close above.
    while ((got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0)
        result.output.append(buffer, static_cast<std::size_t>(got));
    ::close(pipeEnds[0]);
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    return result;
}

// For root the result travels as an exit status, so check should return 0 to 255: 256 would come
// back as 0.
int AsOrdinaryUser(const std::string& directory, int (*check)(const std::string& directory)) {
    if (::geteuid() != 0)
        return check(directory);
    ::chmod(directory.c_str(), 0777);
    pid_t child = ::fork();
    if (child < 0)
        return 77;
    if (child == 0) {
        // The group goes first: once setuid has given root up, the process may no longer change
        // its group.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(77);
        ::_exit(check(directory));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // 70 stands for a child that did not exit by itself, such as one ended by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 70;
}

int ProgramStatusAfterItsStarterIsKilled(const std::function<void()>& start) {
    int started[2];
    if (::pipe(started) != 0 || ::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
        return -1;
    const pid_t starter = ::fork();
    if (starter == 0) {
        ::close(started[0]);
        // When the pipe already landed on StartedFd it is left alone, since closing it would take
        // away the descriptor the program writes to.
        if (started[1] != StartedFd) {
            ::dup2(started[1], StartedFd);
            ::close(started[1]);
        }
        start();
        ::_exit(0);
    }
    ::close(started[1]);
    char byte = 0;
    ssize_t got = -1;
    // Blocks until the program writes its byte or the last write end closes. In the second case
    // got is 0 and no program status is waited for.
    while ((got = ::read(started[0], &byte, 1)) < 0 && errno == EINTR) {
    }
    ::close(started[0]);
    ::kill(starter, SIGKILL);
    int status = 0;
    // The starter must be reaped here, or the waitpid(-1) below could take its status for the
    // program's. That wait takes any child, so the caller should have no others running.
    while (::waitpid(starter, &status, 0) < 0 && errno == EINTR) {
    }
    // The starter reaped, what it left running is this process's child now.
    int programStatus = -1;
    if (got == 1) {
        while (::waitpid(-1, &programStatus, 0) < 0 && errno == EINTR) {
        }
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    return programStatus;
}

void FakeClock::Sleep(double seconds) {
    slept += seconds;
    Advance(seconds);
}

// Works in hundredths of a second since midnight, rounded. From 23:59:59.50, one second gives
// 8640050; less the day's 8640000 that leaves 50, so 00:00:00.50 on the next day. One call may
// cross midnight once at most.
void FakeClock::Advance(double seconds) {
    monotonic += seconds;
    double total = now.hour * 3600.0 + now.minute * 60.0 + now.second + now.hundredths / 100.0 + seconds;
    long hundredths = static_cast<long>(total * 100.0 + 0.5);
    long day = 24L * 3600L * 100L;
    if (hundredths >= day) {
        hundredths %= day;
        ++now.day;  // good enough for tests: no month ends
    }
    now.hour = static_cast<int>(hundredths / 360000);
    now.minute = static_cast<int>(hundredths / 6000 % 60);
    now.second = static_cast<int>(hundredths / 100 % 60);
    now.hundredths = static_cast<int>(hundredths % 100);
}

void ScriptedKeyboard::Type(const std::string& characters) {
    for (char c : characters) keys.push_back(Key{true, c});
}

// Throwing on an empty script ends a program that asks for more keys than the test typed, where
// waiting would hang it.
Key ScriptedKeyboard::NextKey() {
    if (keys.empty())
        throw DosFailure("Keyboard: end of input");
    Key key = keys.front();
    keys.pop_front();
    return key;
}

Registers QuietMachine::Interrupt(std::uint8_t number, const Registers& in) {
    Registers out = in;
    const std::uint8_t ah = static_cast<std::uint8_t>(in.ax >> 8);
    if (number == 0x21 && ah == 0x30) {
        // The major number goes in AL and the minor in AH: 6.22 gives 1606h, 22 being 16h.
        out.ax = static_cast<std::uint16_t>((dosMinor << 8) | dosMajor);
    } else if (number == 0x21 && in.ax == 0x352F) {
        out.es = 0;
        out.bx = 0;
    } else if (number == 0x21 && ah == 0x2B) {
        // Only AL becomes FFh; AH stays as asked. Calls matching no branch return their registers
        // unchanged.
        out.ax = static_cast<std::uint16_t>((in.ax & 0xFF00) | 0xFF);
    } else if (number == 0x15 && ah == 0x88) {
        out.carry = true;
    }
    return out;
}

// Members are built in the order the class declares them, so the fakes, console and environment
// must stay declared before dos, and dos before ctx, which take them here.
TestProgram::TestProgram(const std::string& startDirectory, std::vector<std::string> arguments,
                         const std::string& drivesSpec)
    : console(terminal),
      dos(DosHost{clock, keyboard, speaker, disk, console, console, environment}, drivesSpec, startDirectory,
          std::move(arguments)),
      ctx{dos, console, machine, {}, {}} {}

std::string TestProgram::Row(int row) const {
    std::string text = console.display.RowText(row);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace keepsafe::test
