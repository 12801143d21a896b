#include "dos/shell/command_interpreter.h"

#include <functional>

#include "dos/kernel/dos_failure.h"
#include "dos/shell/batch_file.h"
#include "dos/shell/builtin_commands.h"
#include "dos/shell/command_line.h"
#include "dos/shell/program_launcher.h"

namespace keepsafe {

namespace {

// IF hands the rest of its line back to the dispatcher, each IF one level deeper. A DOS line
// (127 characters) holds some fifteen IFs; every level keeps its own copy of the rest, so a line
// of thousands would take the memory and the stack, and is refused as a syntax error instead.
constexpr int MaxNestedCommands = 32;

// What one command line runs under: its session, and the bound on the lines a batch file may carry
// out (0: none, as in COMMAND.COM, where a GOTO loop runs until the user breaks it).
struct LineRun {
    CommandSession& session;
    std::size_t batchLineLimit = 0;
};

CommandResult Dispatch(const LineRun& run, BatchFile* batch, const std::string& line, int depth = 0);

// What the commands of a batch file returned, gathered as they end: a batch passes on only
// ERRORLEVEL, and its caller still needs the words of the last host equivalent that found
// something wrong, and the signal of the last program (a user's break, or a program killed).
struct BatchRecord {
    std::optional<std::string> problem;
    int signal = 0;
    bool programRan = false;
    void Add(const CommandResult& result) {
        if (result.problem)
            problem = result.problem;
        if (result.programRan) {
            signal = result.signal;
            programRan = true;
        }
    }
};

// Redirections on the batch file's own command line are not applied, as in COMMAND.COM.
// A batch file started from a batch file takes its place, as in COMMAND.COM without CALL: the
// first one does not go on afterwards (and chains of any length need no stack).
CommandResult StartBatchFile(const LineRun& run, BatchFile* calling, const ProgramLocation& program,
                             const CommandLine& command) {
    CommandSession& session = run.session;
    std::string text;
    if (program.held)
        text = program.held->batchText;  // as it was when it was found
    else if (!ReadBatchText(program.hostPath, text)) {
        session.console.WriteConsole("Batch file missing\r\n");
        return {true, session.errorLevel};
    }
    std::vector<std::string> parameters{command.name};
    parameters.insert(parameters.end(), command.words.begin(), command.words.end());
    if (calling != nullptr) {
        calling->lines = SplitBatchLines(text);
        calling->parameters = parameters;
        calling->nextLine = 0;
        return {true, session.errorLevel};
    }
    BatchFile batch;
    batch.lines = SplitBatchLines(text);
    batch.parameters = parameters;
    BatchHooks hooks;
    std::size_t linesRun = 0;
    BatchRecord record;
    hooks.runLine = [&run, &linesRun, &record](BatchFile& running, const std::string& batchLine) {
        if (run.batchLineLimit != 0 && ++linesRun >= run.batchLineLimit)
            running.finished = true;
        record.Add(Dispatch(run, &running, batchLine));
    };
    hooks.echoLine = [&session](const std::string& shown) {
        session.console.WriteConsole("\r\n" + DosCurrentDirectory(session.paths) + ">" + shown + "\r\n");
    };
    hooks.environment = [&session](const std::string& name) { return EnvironmentValue(session, name); };
    RunBatch(batch, hooks);
    CommandResult result{true, session.errorLevel};
    result.problem = record.problem;
    result.signal = record.signal;
    result.programRan = record.programRan;
    return result;
}

bool IsDriveOnly(const std::string& name) {
    return name.size() == 2 && name[1] == ':' &&
           ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

CommandResult Dispatch(const LineRun& run, BatchFile* batch, const std::string& line, int depth) {
    CommandSession& session = run.session;
    if (depth > MaxNestedCommands) {
        session.console.WriteConsole("Syntax error\r\n");
        return {true, session.errorLevel};
    }
    std::size_t start = 0;
    while (start < line.size() && (IsBlank(line[start]) || line[start] == '@')) ++start;
    if (start >= line.size() || line[start] == ':')
        return {true, session.errorLevel};

    CommandLine command = ParseCommandLine(line.substr(start));
    if (command.syntaxError) {
        session.console.WriteConsole("Syntax error\r\n");
        return {true, session.errorLevel};
    }
    if (BuiltinHandler handler = FindBuiltin(command.name)) {
        std::function<CommandResult(const std::string&)> again =
            [&run, batch, depth](const std::string& rest) { return Dispatch(run, batch, rest, depth + 1); };
        BuiltinCall call{session, batch, command, again};
        return handler(call);
    }
    if (IsDriveOnly(command.name)) {
        // The current drive never changes here; a drive that does not exist is still refused.
        try {
            session.paths.Resolve(command.name);
        } catch (const DosFailure&) {
            session.console.WriteConsole("Invalid drive specification\r\n");
        }
        return {true, session.errorLevel};
    }

    ProgramLocation program = LocateProgram(session, command.name);
    switch (program.kind) {
        case ProgramLocation::Kind::NotFound:
            return BadCommand(session);
        case ProgramLocation::Kind::BatchFile:
            return StartBatchFile(run, batch, program, command);
        case ProgramLocation::Kind::HostEquivalent: {
            CommandResult result = program.runner(session, command);
            result.programRan = true;
            return result;
        }
        case ProgramLocation::Kind::Executable:
            break;
    }
    ProgramRun launch;
    launch.executable = program.hostPath;
    launch.arguments.push_back(program.hostPath.Str());
    launch.heldFd = program.held ? program.held->fd : -1;
    launch.arguments.insert(launch.arguments.end(), command.words.begin(), command.words.end());
    launch.redirections = command.redirections;
    CommandResult result = RunProgram(session, launch);
    result.programRan = true;
    return result;
}

}  // namespace

CommandResult RunCommandLine(CommandSession& session, const std::string& line, std::size_t batchLineLimit) {
    return Dispatch(LineRun{session, batchLineLimit}, nullptr, line);
}

}  // namespace keepsafe
