// Any bytes as one command line taken apart as COMMAND.COM takes it: the pieces come from the
// line, a line without '<' or '>' has no redirections, and a line without quotes put together
// again from its pieces parses to the same command.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "dos/shell/command_line.h"

namespace {

using keepsafe::CommandLine;

void Check(bool holds) {
    if (!holds)
        std::abort();
}

std::string Rebuilt(const CommandLine& command) {
    std::string line = command.name + command.text;
    if (!command.redirections.input.empty())
        line += " <" + command.redirections.input;
    if (!command.redirections.output.empty())
        line += (command.redirections.append ? " >>" : " >") + command.redirections.output;
    return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);
    const CommandLine command = keepsafe::ParseCommandLine(line);

    Check(command.rawTail.size() <= line.size() &&
          line.compare(line.size() - command.rawTail.size(), std::string::npos, command.rawTail) == 0);
    Check(command.name.size() + command.text.size() + command.redirections.input.size() +
              command.redirections.output.size() <=
          line.size());
    Check(command.words == keepsafe::SplitWords(command.text));
    if (line.find_first_of("<>") == std::string::npos) {
        Check(!command.syntaxError && command.text == command.rawTail);
        Check(command.redirections.input.empty() && command.redirections.output.empty());
    }
    if (line.find('"') == std::string::npos) {
        for (const std::string& word : command.words)
            Check(!word.empty() && word.find_first_of(" \t<>") == std::string::npos);
        if (!command.syntaxError && !command.name.empty()) {
            const CommandLine again = keepsafe::ParseCommandLine(Rebuilt(command));
            Check(again.name == command.name && again.words == command.words && !again.syntaxError);
            Check(again.redirections.input == command.redirections.input);
            Check(again.redirections.output == command.redirections.output);
            Check(again.redirections.append == command.redirections.append);
        }
    }
    return 0;
}
