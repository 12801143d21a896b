#include "driver/split_command_line.h"

#include "console/screen.h"
#include "dos/kernel/ascii.h"

namespace keepsafe {

namespace {

std::string Tail(const std::string& commandTail, bool upperCased) {
    std::size_t pos = 0;
    while (pos < commandTail.size() && commandTail[pos] == ' ') ++pos;
    std::string tail;
    for (; pos < commandTail.size(); ++pos) {
        char c = commandTail[pos];
        if (c == '\r' || c == '\0')
            break;
        tail += upperCased ? UpperAscii(c) : c;
    }
    return tail;
}

}  // namespace

std::string UpperCasedTail(const std::string& commandTail) {
    return Tail(commandTail, true);
}

std::optional<CommandArgs> SplitTail(const std::string& upperCasedTail) {
    std::string slots[4];
    int slot = 0;
    for (char c : upperCasedTail) {
        if (c != ' ') {
            slots[slot] += c;
            continue;
        }
        // Every single space moves on to the next slot; the fourth one is one too many.
        if (++slot > 3)
            return std::nullopt;
    }
    return CommandArgs{slots[0], slots[1], slots[2], slots[3], {}};
}

void SplitCommandLine(ProgramContext& ctx) {
    ctx.args = CommandArgs{};
    std::optional<CommandArgs> args = SplitTail(UpperCasedTail(ctx.dos.CommandTail()));
    if (!args) {
        WriteLine(ctx.console, "COMMAND LINE ERROR - Too many arguments");
        ctx.dos.EndProgram(ExitWrongSetup,
                           {{}, "KeepSafe: FAILED: COMMAND LINE ERROR - Too many arguments; nothing done"});
    }
    ctx.args = *args;
    // The same slots as typed: the place a path names is found by its own spelling first.
    if (const std::optional<CommandArgs> typed = SplitTail(Tail(ctx.dos.CommandTail(), false)))
        ctx.args.Arg2AsTyped = typed->Arg2;
}

}  // namespace keepsafe
