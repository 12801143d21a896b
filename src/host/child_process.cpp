#include "host/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/child_start.h"
#include "host/monotonic_clock.h"
#include "host/scratch.h"

namespace keepsafe {

// The pointers lead into texts itself, so texts must outlive them and stay unchanged; the closing
// null is how exec finds the end.
std::vector<char*> PointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

namespace {

constexpr std::string_view HeldPrefix = "/proc/self/fd/";

// The descriptor a HeldProgramPath names; -1 for any other path.
int HeldDescriptorOf(const std::string& executable) {
    if (executable.compare(0, HeldPrefix.size(), HeldPrefix) != 0 || executable.size() == HeldPrefix.size())
        return -1;
    int fd = 0;
    for (std::size_t i = HeldPrefix.size(); i < executable.size(); ++i) {
        const char c = executable[i];
        if (c < '0' || c > '9' || fd > 100000)
            return -1;
        fd = fd * 10 + (c - '0');
    }
    return fd;
}

}  // namespace

std::string HeldProgramPath(int fd) {
    return std::string(HeldPrefix) + std::to_string(fd);
}

namespace {

// Where the child's words go. A caller that takes every piece as it comes (onOutput) reads them from
// a pipe; any other keeps only the first bytes, and they go to a nameless scratch file read once the
// child has ended, so that a program writing a few bytes at a time (arj's test, several writes a
// member) never wakes this process for them. The pipe too when no scratch file can be made.
class ChildOutput {
  public:
    explicit ChildOutput(bool streamed) {
        if (!streamed)
            file_ = OpenNamelessScratch("output");
        if (file_ < 0 && ::pipe2(pipe_, O_CLOEXEC) != 0)
            error_ = errno;
    }
    ~ChildOutput() {
        for (int fd : {file_, pipe_[0], pipe_[1]})
            if (fd >= 0)
                ::close(fd);
    }
    ChildOutput(const ChildOutput&) = delete;
    ChildOutput& operator=(const ChildOutput&) = delete;
    int Error() const { return error_; }
    int ForChild() const { return file_ >= 0 ? file_ : pipe_[1]; }  // its standard output and error
    bool ToFile() const { return file_ >= 0; }
    int ReadEnd() const { return pipe_[0]; }
    // Once the child has started: our copy of the pipe's writing end closed, so that it ends at the
    // child's end.
    void Started() {
        if (pipe_[1] >= 0)
            ::close(pipe_[1]);
        pipe_[1] = -1;
    }
    std::string FileStart(std::size_t limit) const { return ReadFromStart(file_, limit); }

  private:
    int file_ = -1;
    int pipe_[2] = {-1, -1};
    int error_ = 0;
};

// The looks at an ending signal while the child's output is awaited.
constexpr int LookMilliseconds = 100;

// The pipe read to its end (the child and whatever it started closed it), each piece kept and
// handed on, until the time limit or an ending signal heard, whichever comes first.
void ReadToEnd(const CapturedRun& run, int fd, double deadline, ChildEnd& end) {
    char buffer[65536];
    for (;;) {
        if (HeardSignal(run.signals) != 0)
            return;
        int wait = run.signals != nullptr ? LookMilliseconds : -1;
        if (deadline > 0) {
            const double left = deadline - MonotonicSecondsNow();
            if (left <= 0) {
                end.timedOut = true;
                return;
            }
            const int untilDeadline = static_cast<int>(left * 1000) + 1;
            wait = wait < 0 || untilDeadline < wait ? untilDeadline : wait;
        }
        struct pollfd watch {
            fd, POLLIN, 0
        };
        const int ready = ::poll(&watch, 1, wait);
        if (ready <= 0)
            continue;  // interrupted, or the deadline and the signals looked at again
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        const std::string_view piece(buffer, static_cast<std::size_t>(n));
        if (end.output.size() < run.outputKept)
            end.output.append(piece.substr(0, run.outputKept - end.output.size()));
        if (run.onOutput)
            run.onOutput(piece);
    }
}

}  // namespace

Result<ChildEnd> RunCaptured(const CapturedRun& run) {
    ChildOutput output(static_cast<bool>(run.onOutput));
    if (output.Error() != 0)
        return SystemFailure(output.Error());
    std::vector<std::string> arguments = run.arguments;
    if (arguments.empty())
        arguments.push_back(run.executable);
    std::vector<std::string> environment = run.environment;
    std::vector<char*> argv = PointersTo(arguments);
    std::vector<char*> envp = PointersTo(environment);
    // Its standard input reads nothing.
    const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (nothing < 0)
        return SystemFailure(errno);
    ChildSetup setup;
    setup.executable = run.executable.c_str();
    setup.held = HeldDescriptorOf(run.executable);
    setup.argv = argv.data();
    setup.envp = envp.data();
    setup.directory = run.directory.Empty() ? nullptr : run.directory.CStr();
    setup.input = nothing;
    setup.output = output.ForChild();
    setup.errors = output.ForChild();
    setup.fileMask = run.fileMask;
    const ForkedChild child = ForkChild(setup);
    ::close(nothing);
    output.Started();
    if (child.pid < 0)
        return SystemFailure(child.forkError);
    const pid_t pid = child.pid;
    if (const ChildFailure failure = ReadChildReport(child.reportFd); failure.step != 0) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return SystemFailure(failure.error);
    }
    ChildEnd end;
    const double deadline = run.timeLimitSeconds > 0 ? MonotonicSecondsNow() + run.timeLimitSeconds : 0;
    const WaitingForChild waiting(run.signals);
    if (!output.ToFile())
        ReadToEnd(run, output.ReadEnd(), deadline, end);
    // A child that has closed its output (or writes to a file) may still be at work: the time limit
    // holds for it too, and an ending signal ends it.
    int status = 0;
    bool timedOut = end.timedOut;
    if (end.timedOut)
        ::kill(pid, SIGKILL);
    AwaitChild(pid, run.signals, end.timedOut ? 0 : deadline, status, timedOut);
    end.timedOut = timedOut;
    end.stoppedBy = HeardSignal(run.signals);
    end.exited = WIFEXITED(status);
    end.exitCode = end.exited ? WEXITSTATUS(status) : 0;
    end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    if (output.ToFile())
        end.output = output.FileStart(run.outputKept);
    return end;
}

bool IsUserBreak(int signal) {
    return signal == SIGINT || signal == SIGQUIT;
}

std::string SignalWords(int signal) {
    return "signal " + std::to_string(signal) + " (" + ::strsignal(signal) + ")";
}

std::string SignalName(int signal) {
    const char* const name = ::sigabbrev_np(signal);
    return name != nullptr ? std::string("SIG") + name : "signal " + std::to_string(signal);
}

}  // namespace keepsafe
