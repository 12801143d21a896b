#pragma once
// A command session on a temporary directory: the drive map "C=<temp>", a console that records
// what the interpreter writes, and a terminal that counts its hand-overs.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "dos/command_interpreter.h"
#include "dos/paths.h"
#include "support/test_support.h"

namespace keepsafe::test {

class RecordingConsole : public ConsoleDevice {
  public:
    std::string written;
    void WriteConsole(std::string_view bytes) override { written += bytes; }
};

class CountingTerminal : public TerminalHandover {
  public:
    int handedOver = 0;
    int takenBack = 0;
    void HandOver() override { ++handedOver; }
    void TakeBack() override { ++takenBack; }
};

inline std::string MadeDirectory(const std::string& path) {
    MakeDirectories(path);
    return path;
}

// The temporary directory is drive C:, and its subdirectory BBS the current directory.
struct CommandFixture {
    TempDir dir;
    std::string bbs = dir / "BBS";
    DrivePaths paths{"C=" + dir.path(), MadeDirectory(bbs)};
    RecordingConsole console;
    CountingTerminal terminal;
    CommandSession session{paths, console, terminal};

    CommandResult Run(const std::string& line) { return RunCommandLine(session, line); }
    std::string InBbs(const std::string& name) const { return bbs + "/" + name; }
};

// Runs argv (no shell) and gives its exit code and, when asked, its output (stdout and stderr).
inline int RunTool(const std::vector<std::string>& argv, std::string* output = nullptr,
                   const std::string& directory = "/") {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return -1;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        int devNull = ::open("/dev/null", O_RDWR);
        ::dup2(devNull, STDIN_FILENO);
        ::dup2(output == nullptr ? devNull : pipeFds[1], STDERR_FILENO);
        ::close(pipeFds[0]);
        if (::chdir(directory.c_str()) != 0)
            ::_exit(126);
        std::vector<char*> args;
        for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (output != nullptr)
        *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace keepsafe::test
