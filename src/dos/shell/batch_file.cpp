/*
 * Splits the text of a batch file into lines and runs them, expanding each one only when its turn
 * comes. RunBatch passes the batch itself to hooks.runLine, so a command can move nextLine through
 * GotoLabel, put other lines in place or set finished, and the loop looks at all of these afresh
 * on each turn.
 */
#include "dos/shell/batch_file.h"

#include "dos/shell/command_line.h"

namespace keepsafe {

namespace {

// "NINE" of ":NINE" or of "NINE rest": up to the first blank.
std::string FirstWord(const std::string& text, std::size_t from) {
    std::size_t end = from;
    while (end < text.size() && !IsBlank(text[end])) ++end;
    return text.substr(from, end - from);
}

}  // namespace

std::vector<std::string> SplitBatchLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    // Set while a line has characters but no line end yet: "A" and "A\r\n" both give one line,
    // "A\r\n\r\n" gives two.
    bool pending = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\x1a')
            break;
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            lines.push_back(line);
            line.clear();
            pending = false;
            continue;
        }
        line += c;
        pending = true;
    }
    if (pending)
        lines.push_back(line);
    return lines;
}

std::string ExpandBatchLine(const std::string& line, const std::vector<std::string>& parameters,
                            const std::function<std::string(const std::string&)>& environment) {
    std::string out;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c != '%') {
            out += c;
            continue;
        }
        if (i + 1 >= line.size())
            break;  // a lone % at the end is dropped
        char next = line[i + 1];
        if (next == '%') {
            out += '%';
            ++i;
        } else if (next >= '0' && next <= '9') {
            std::size_t index = static_cast<std::size_t>(next - '0');
            // A parameter that was not given adds nothing, but its digit is still consumed.
            if (index < parameters.size())
                out += parameters[index];
            ++i;
        } else {
            // In "A%X%B" the name is what lies between the signs, X, and reading goes on at B. In
            // "50% off" no second sign follows, so the result is "50 off".
            std::size_t close = line.find('%', i + 1);
            if (close == std::string::npos)
                continue;  // the % alone is dropped
            if (environment)
                out += environment(line.substr(i + 1, close - i - 1));
            i = close;
        }
    }
    return out;
}

bool GotoLabel(BatchFile& batch, const std::string& label) {
    std::size_t start = SkipBlanks(label, 0);
    if (start < label.size() && label[start] == ':')
        ++start;
    std::string wanted = UpperCase(FirstWord(label, start));
    // Without this a bare GOTO would match a line holding only a colon.
    if (wanted.empty())
        return false;
    // The search starts at the top, so a jump can go backwards, and the first of two equal labels
    // wins.
    for (std::size_t n = 0; n < batch.lines.size(); ++n) {
        const std::string& line = batch.lines[n];
        std::size_t i = SkipBlanks(line, 0);
        if (i >= line.size() || line[i] != ':')
            continue;
        if (UpperCase(FirstWord(line, i + 1)) == wanted) {
            batch.nextLine = n + 1;
            return true;
        }
    }
    return false;
}

void RunBatch(BatchFile& batch, const BatchHooks& hooks) {
    while (!batch.finished && batch.nextLine < batch.lines.size()) {
        // nextLine moves on before the command runs, so that a jump made by the command is not
        // overwritten. The expanded line is a copy and survives the command replacing batch.lines.
        std::string line =
            ExpandBatchLine(batch.lines[batch.nextLine++], batch.parameters, hooks.environment);
        std::size_t i = SkipBlanks(line, 0);
        // Tested after expansion, so a line that becomes empty or gains a leading colon through a
        // variable is skipped too.
        if (i >= line.size() || line[i] == ':')
            continue;
        bool quiet = false;
        while (i < line.size() && line[i] == '@') {
            quiet = true;
            i = SkipBlanks(line, i + 1);
        }
        std::string command = line.substr(i);
        if (command.empty())
            continue;
        if (batch.echoOn && !quiet && hooks.echoLine)
            hooks.echoLine(command);
        hooks.runLine(batch, command);
    }
    batch.finished = true;
}

}  // namespace keepsafe
