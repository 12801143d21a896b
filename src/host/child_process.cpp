#include "host/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "host/monotonic_clock.h"

extern char** environ;

namespace keepsafe {

std::vector<char*> PointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

namespace {

// The child starts with every signal at its default and none blocked, whatever this process set.
class SpawnSettings {
  public:
    SpawnSettings(int output, const HostPath& directory) {
        posix_spawn_file_actions_init(&actions_);
        posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions_, output, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions_, output, STDERR_FILENO);
        if (!directory.Empty())
            posix_spawn_file_actions_addchdir_np(&actions_, directory.CStr());
        posix_spawnattr_init(&attributes_);
        sigset_t all, none;
        sigfillset(&all);
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attributes_, &all);
        posix_spawnattr_setsigmask(&attributes_, &none);
        posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
    ~SpawnSettings() {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attributes_);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;
    const posix_spawn_file_actions_t* Actions() const { return &actions_; }
    const posix_spawnattr_t* Attributes() const { return &attributes_; }

  private:
    posix_spawn_file_actions_t actions_{};
    posix_spawnattr_t attributes_{};
};

}  // namespace

std::vector<std::string> EnvironmentWith(const std::vector<std::pair<std::string, std::string>>& overrides) {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::size_t equals = text.find('=');
        if (equals != std::string::npos)
            variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [name, value] : overrides) variables[name] = value;
    std::vector<std::string> result;
    for (const auto& [name, value] : variables) result.push_back(name + "=" + value);
    return result;
}

namespace {

// The looks at an ending signal while the child's output is awaited.
constexpr int LookMilliseconds = 100;

// The child's output to its end, the time limit or an ending signal heard, whichever comes first.
void ReadOutput(const CapturedRun& run, int fd, double deadline, ChildEnd& end) {
    char buffer[16384];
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
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return SystemFailure(errno);
    std::vector<std::string> arguments = run.arguments;
    if (arguments.empty())
        arguments.push_back(run.executable);
    std::vector<std::string> environment = run.environment;
    std::vector<char*> argv = PointersTo(arguments);
    std::vector<char*> envp = PointersTo(environment);
    pid_t pid = 0;
    int error = 0;
    {
        SpawnSettings settings(out[1], run.directory);
        error = ::posix_spawn(&pid, run.executable.c_str(), settings.Actions(), settings.Attributes(),
                              argv.data(), envp.data());
    }
    ::close(out[1]);
    if (error != 0) {
        ::close(out[0]);
        return SystemFailure(error);
    }
    ChildEnd end;
    const double deadline = run.timeLimitSeconds > 0 ? MonotonicSecondsNow() + run.timeLimitSeconds : 0;
    const WaitingForChild waiting(run.signals);
    ReadOutput(run, out[0], deadline, end);
    ::close(out[0]);
    // A child that has closed its output may still be at work: the time limit holds for it too, and
    // an ending signal ends it.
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
