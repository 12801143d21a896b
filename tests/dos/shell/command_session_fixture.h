#pragma once
// A command session on a temporary directory: the drive map "C=<temp>", a console that records
// what the interpreter writes, and a terminal that counts its hand-overs.
#include <string>
#include <string_view>
#include <vector>

#include "dos/kernel/paths.h"
#include "dos/programs/host_programs.h"
#include "dos/shell/command_interpreter.h"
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
    HostPrograms programs{bbs};
    Environment environment = ProcessEnvironment();  // the process's own; a test sets its own here
    CommandSession session{paths, console, terminal, programs, environment};

    CommandResult Run(const std::string& line) { return RunCommandLine(session, line); }
    std::string InBbs(const std::string& name) const { return bbs + "/" + name; }
};

// The shorthand of these tests for RunTool: argv (no shell) in directory, its exit code, and, when
// asked, its output (stdout and stderr).
inline int RunTool(const std::vector<std::string>& argv, std::string* output = nullptr,
                   const std::string& directory = "/") {
    const ToolResult result =
        RunTool(argv, directory, output == nullptr ? ToolErrors::Discarded : ToolErrors::InOutput);
    if (output != nullptr)
        *output = result.output;
    return result.status;
}

}  // namespace keepsafe::test
