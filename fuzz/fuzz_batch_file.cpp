// Any bytes as a batch file and the command tail it was started with, run by the batch interpreter
// with the real built-in commands (ECHO, REM, GOTO, IF, EXIT, CD) on a drive C: in a temporary
// directory. No outside program ever starts: every other command is a stand-in whose ERRORLEVEL
// comes from its words, and a .BAT name chains to the same text with new parameters. Redirections
// that would leave drive C: are dropped. The run must end and the batch must stand on a line it has.
//
// Input: the command tail, a NUL byte, then the batch text; without a NUL the whole input is the
// text and the tail is the restore's "C:\SAFE\MAIN.KSA C:\BBS".
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/kernel/dos_failure.h"
#include "dos/kernel/paths.h"
#include "dos/shell/batch_file.h"
#include "dos/shell/builtin_commands.h"
#include "dos/shell/command_interpreter.h"
#include "dos/shell/command_line.h"
#include "dos/shell/redirection_files.h"

namespace {

using namespace keepsafe;

// Commands one input may run, GOTO loops included; an endless loop is the batch's own business
// (COMMAND.COM loops too), so only the harness stops it.
constexpr int MaxCommands = 128;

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

// The drive C: of every run, made once and put back after each input that may have written on it.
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

bool InsideDrive(const DrivePaths& paths, const std::string& root, const std::string& dosName) {
    if (dosName.empty())
        return true;
    try {
        const std::string host = RedirectionHostPath(paths, dosName);
        return host == "/dev/null" || host.compare(0, root.size() + 1, root + "/") == 0;
    } catch (const DosFailure&) {
        return true;  // refused as DOS refuses it; nothing is opened
    }
}

// An outside program's stand-in: a first word of digits is its exit code, else the words decide.
int StandInErrorLevel(const CommandLine& command) {
    if (!command.words.empty() && !command.words[0].empty() &&
        command.words[0].find_first_not_of("0123456789") == std::string::npos)
        return std::atoi(command.words[0].substr(0, 3).c_str()) % 256;
    std::uint32_t hash = 2166136261u;
    for (char c : command.name + command.text) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    return static_cast<int>(hash % 256);
}

// A batch file the stand-in chains to. A name longer than a host file name is never found, as
// with the real lookup (a chain whose %0 grows with every step would otherwise never end).
bool IsBatchName(const std::string& name) {
    return name.size() > 4 && name.size() <= 255 && UpperCase(name.substr(name.size() - 4)) == ".BAT";
}

struct Harness {
    Harness(const std::string& driveRoot, const std::string& batchText) : root(driveRoot), text(batchText) {}
    const std::string& root;
    const std::string& text;
    DrivePaths paths{"C=" + root, root + "/BBS"};
    QuietConsole console;
    NoTerminal terminal;
    CommandSession session{paths, console, terminal};
    int commands = 0;
    bool wrote = false;  // a command's output went to a file

    std::vector<std::string> Parameters(const CommandLine& command) const {
        std::vector<std::string> parameters{command.name};
        parameters.insert(parameters.end(), command.words.begin(), command.words.end());
        return parameters;
    }

    // The interpreter's dispatch, with the stand-in where a program would be looked for; it too
    // refuses IFs nested deeper than a DOS line could hold.
    CommandResult Dispatch(BatchFile& batch, const std::string& line, int depth = 0) {
        if (depth > 32)
            return {true, session.errorLevel};
        std::size_t start = 0;
        while (start < line.size() && (IsBlank(line[start]) || line[start] == '@')) ++start;
        if (start >= line.size() || line[start] == ':')
            return {true, session.errorLevel};
        CommandLine command = ParseCommandLine(line.substr(start));
        if (command.syntaxError)
            return {true, session.errorLevel};
        if (!InsideDrive(paths, root, command.redirections.input))
            command.redirections.input.clear();
        if (!InsideDrive(paths, root, command.redirections.output))
            command.redirections.output.clear();
        wrote = wrote || !command.redirections.output.empty();
        if (BuiltinHandler handler = FindBuiltin(command.name)) {
            std::function<CommandResult(const std::string&)> again =
                [this, &batch, depth](const std::string& rest) { return Dispatch(batch, rest, depth + 1); };
            BuiltinCall call{session, &batch, command, again};
            CommandResult result = handler(call);
            if (result.errorLevel != session.errorLevel)
                std::abort();  // built-ins never set ERRORLEVEL
            return result;
        }
        if (command.name.size() == 2 && command.name[1] == ':') {
            try {
                paths.Resolve(command.name);  // a drive alone: refused when not mapped, else nothing
            } catch (const DosFailure&) {
            }
            return {true, session.errorLevel};
        }
        if (IsBatchName(command.name)) {
            batch.lines = SplitBatchLines(text);
            batch.parameters = Parameters(command);
            batch.nextLine = 0;
            return {true, session.errorLevel};
        }
        session.errorLevel = StandInErrorLevel(command);
        return {true, session.errorLevel};
    }

    void Run(const std::string& tail) {
        const CommandLine started = ParseCommandLine("FUZZ.BAT " + tail);
        BatchFile batch;
        batch.lines = SplitBatchLines(text);
        batch.parameters = Parameters(started);
        BatchHooks hooks;
        hooks.runLine = [this](BatchFile& running, const std::string& line) {
            if (++commands >= MaxCommands)
                running.finished = true;
            Dispatch(running, line);
        };
        hooks.echoLine = [this](const std::string& shown) {
            console.WriteConsole("\r\n" + DosCurrentDirectory(paths) + ">" + shown + "\r\n");
        };
        hooks.environment = [](const std::string& name) -> std::string {
            if (UpperCase(name) == "PATH")
                return "C:\\BIN;C:\\DOS";
            if (UpperCase(name) == "TAPE")
                return "NUL";
            return "";
        };
        RunBatch(batch, hooks);
        if (!batch.finished || batch.nextLine > batch.lines.size())
            std::abort();
        if (session.errorLevel < 0 || session.errorLevel > 255)
            std::abort();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t nul = input.find('\0');
    const std::string tail = nul == std::string::npos ? "C:\\SAFE\\MAIN.KSA C:\\BBS" : input.substr(0, nul);
    const std::string text = nul == std::string::npos ? input : input.substr(nul + 1);
    const std::string& root = DriveRoot();
    Harness harness{root, text};
    harness.Run(tail);
    if (harness.wrote)
        FreshDrive(root);
    return 0;
}
