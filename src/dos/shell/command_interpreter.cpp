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

CommandResult Dispatch(CommandSession& session, BatchFile* batch, const std::string& line, int depth = 0);

// Redirections on the batch file's own command line are not applied, as in COMMAND.COM.
// A batch file started from a batch file takes its place, as in COMMAND.COM without CALL: the
// first one does not go on afterwards (and chains of any length need no stack).
CommandResult StartBatchFile(CommandSession& session, BatchFile* calling, const ProgramLocation& program,
                             const CommandLine& command) {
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
    hooks.runLine = [&session, &linesRun](BatchFile& running, const std::string& batchLine) {
        if (session.batchLineLimit != 0 && ++linesRun >= session.batchLineLimit)
            running.finished = true;
        Dispatch(session, &running, batchLine);
    };
    hooks.echoLine = [&session](const std::string& shown) {
        session.console.WriteConsole("\r\n" + DosCurrentDirectory(session.paths) + ">" + shown + "\r\n");
    };
    hooks.environment = [&session](const std::string& name) { return EnvironmentValue(session, name); };
    RunBatch(batch, hooks);
    return {true, session.errorLevel};
}

bool IsDriveOnly(const std::string& name) {
    return name.size() == 2 && name[1] == ':' &&
           ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

CommandResult Dispatch(CommandSession& session, BatchFile* batch, const std::string& line, int depth) {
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
        std::function<CommandResult(const std::string&)> again = [&session, batch,
                                                                  depth](const std::string& rest) {
            return Dispatch(session, batch, rest, depth + 1);
        };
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
            return StartBatchFile(session, batch, program, command);
        case ProgramLocation::Kind::HostEquivalent: {
            CommandResult result = program.runner(session, command);
            if (!result.problem.empty())
                session.lastProblem = result.problem;
            session.lastSignal = result.signal;
            return result;
        }
        case ProgramLocation::Kind::Executable:
            break;
    }
    ProgramRun run;
    run.executable = program.hostPath;
    run.arguments.push_back(program.hostPath.Str());
    run.heldFd = program.held ? program.held->fd : -1;
    run.arguments.insert(run.arguments.end(), command.words.begin(), command.words.end());
    run.redirections = command.redirections;
    const CommandResult result = RunProgram(session, run);
    session.lastSignal = result.signal;
    return result;
}

}  // namespace

CommandResult RunCommandLine(CommandSession& session, const std::string& line) {
    session.lastProblem.clear();
    session.lastSignal = 0;
    CommandResult result = Dispatch(session, nullptr, line);
    if (result.problem.empty())
        result.problem = session.lastProblem;
    if (result.signal == 0)
        result.signal = session.lastSignal;
    return result;
}

}  // namespace keepsafe
