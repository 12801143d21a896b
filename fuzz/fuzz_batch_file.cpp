// Any bytes as a batch file and the command tail it was started with, run by the real command
// interpreter (its dispatch, the built-in commands ECHO, REM, GOTO, IF, EXIT, CD, the batch file and
// its redirections) on a drive C: in a temporary directory. No outside program ever starts: the
// interpreter's outside programs are a stand-in whose ERRORLEVEL comes from the command's words, and
// a .BAT name leads back to the same text with new parameters. Every '/' of the input is taken as
// '\', so no name can be a Linux path outside drive C: (".." stops at the drive's root). The run
// must end, with ERRORLEVEL a byte.
//
// Input: the command tail, a NUL byte, then the batch text; without a NUL the whole input is the
// text and the tail is the restore's "C:\SAFE\MAIN.KSA C:\BBS".
#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "dos/kernel/ascii.h"
#include "dos/kernel/paths.h"
#include "dos/shell/command_interpreter.h"
#include "dos/shell/command_line.h"
#include "dos/shell/outside_programs.h"

namespace {

using namespace keepsafe;

// Lines one input may run, GOTO loops included; an endless loop is the batch's own business
// (COMMAND.COM loops too), so only the harness stops it.
constexpr std::size_t MaxBatchLines = 128;

class QuietConsole : public ConsoleDevice {
  public:
    std::size_t written = 0;
    void WriteConsole(std::string_view bytes) override { written += bytes.size(); }
};

class NoTerminal : public TerminalHandover {
  public:
    void HandOver() override { std::abort(); }  // only an outside program hands it over
    void TakeBack() override { std::abort(); }
};

// Drive C: with its BBS and SAFE directories and nothing else, as every input finds it.
void FreshDrive(const std::string& root) {
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root + "/BBS");
    std::filesystem::create_directories(root + "/SAFE");
}

// The drive C: of every run, made once and put back after each input.
const std::string& DriveRoot() {
    static const std::string root = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "keepsafe-fuzz-batch-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        static const std::string made = pattern;
        std::atexit([] { std::filesystem::remove_all(made); });
        FreshDrive(pattern + "/C");
        return pattern + "/C";
    }();
    return root;
}

// An outside program's stand-in: a first word of digits is its exit code, else the words decide.
CommandResult StandIn(CommandSession& session, const CommandLine& command) {
    int level;
    if (!command.words.empty() && !command.words[0].empty() &&
        command.words[0].find_first_not_of("0123456789") == std::string::npos) {
        level = std::atoi(command.words[0].substr(0, 3).c_str()) % 256;
    } else {
        std::uint32_t hash = 2166136261u;
        for (char c : command.name + command.text) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
        level = static_cast<int>(hash % 256);
    }
    session.errorLevel = level;
    return {true, level};
}

// Every .BAT name leads to the input's own text, every other name to the stand-in. A name longer
// than a host file name is never found, as with the real lookup (a chain whose %0 grows with every
// step would otherwise never end).
class StandInPrograms : public OutsidePrograms {
  public:
    explicit StandInPrograms(std::string batchPath) : batchPath_(std::move(batchPath)) {}
    ProgramLocation Locate(const CommandSession&, const std::string& name) override {
        ProgramLocation found;
        if (name.size() > 4 && name.size() <= 255 && UpperCase(name.substr(name.size() - 4)) == ".BAT") {
            found.kind = ProgramLocation::Kind::BatchFile;
            found.hostPath = HostPath(batchPath_);
        } else {
            found.kind = ProgramLocation::Kind::HostEquivalent;
            found.runner = StandIn;
        }
        return found;
    }

  private:
    std::string batchPath_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    std::replace(input.begin(), input.end(), '/', '\\');
    const std::size_t nul = input.find('\0');
    const std::string tail = nul == std::string::npos ? "C:\\SAFE\\MAIN.KSA C:\\BBS" : input.substr(0, nul);
    const std::string text = nul == std::string::npos ? input : input.substr(nul + 1);
    const std::string& root = DriveRoot();
    const std::string batchPath = root + "/SAFE/FUZZ.BAT";
    {
        std::ofstream batch(batchPath, std::ios::binary | std::ios::trunc);
        batch << text;
    }

    DrivePaths paths{"C=" + root, root + "/BBS"};
    QuietConsole console;
    NoTerminal terminal;
    StandInPrograms programs{batchPath};
    Environment environment = ProcessEnvironment();
    environment["PATH"] = "C:\\BIN;C:\\DOS";
    environment["TAPE"] = "NUL";
    CommandSession session{paths, console, terminal, programs, environment};
    RunCommandLine(session, "C:\\SAFE\\FUZZ.BAT " + tail, MaxBatchLines);
    if (session.errorLevel < 0 || session.errorLevel > 255)
        std::abort();
    FreshDrive(root);
    return 0;
}
