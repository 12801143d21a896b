/*
 * Carries out the commands the interpreter answers itself, without starting a program. The
 * dispatcher asks FindBuiltin for a handler and calls it with a BuiltinCall, through which the
 * handler reaches the session, the parsed line and the batch file being run. Control over that
 * batch goes through its BatchFile: GOTO moves the next line, EXIT and a missing label set
 * finished, ECHO switches echoOn. No handler sets ERRORLEVEL itself; IF may return the result of
 * the command it hands back to the dispatcher. Output that may be redirected goes through
 * WriteOutput, error messages straight to the console.
 */
#include "dos/shell/builtin_commands.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "dos/kernel/dos_failure.h"
#include "dos/kernel/dos_wildcards.h"
#include "dos/kernel/host_errors.h"
#include "dos/shell/redirection_files.h"
#include "host/host_files.h"
#include "host/write_all.h"

namespace keepsafe {

namespace {

// ERRORLEVEL goes back as it stood and programRan stays false, so a batch file's record keeps the
// signal of the program before.
CommandResult Unchanged(const CommandSession& session) {
    return {true, session.errorLevel};
}

CommandResult SyntaxError(BuiltinCall& call) {
    call.session.console.WriteConsole("Syntax error\r\n");
    return Unchanged(call.session);
}

std::string WithoutLeadingBlanks(const std::string& text) {
    return text.substr(SkipBlanks(text, 0));
}

std::string Trimmed(const std::string& text) {
    std::string out = WithoutLeadingBlanks(text);
    while (!out.empty() && IsBlank(out.back())) out.pop_back();
    return out;
}

// Output of a built-in: the redirected file when there is one, else the console.
void WriteOutput(BuiltinCall& call, const std::string& bytes) {
    RedirectionFiles files(call.session.paths, call.command.redirections);
    if (files.Problem()) {
        call.session.console.WriteConsole(*files.Problem() + "\r\n");
        return;
    }
    if (files.Output() < 0) {
        call.session.console.WriteConsole(bytes);
        return;
    }
    // A file that could not take the line (a full disk) is said, not passed over: what reads the
    // file afterwards would find it empty and take that for an answer.
    if (!WriteAll(files.Output(), bytes.data(), bytes.size())) {
        // Kept at once: building the message makes further calls, which may change errno.
        const int error = errno;
        call.session.console.WriteConsole(
            FailureText(WriteFailureName(error), call.command.redirections.output, ReasonOf(error)) + "\r\n");
    }
}

CommandResult Echo(BuiltinCall& call) {
    const std::string& text = call.command.text;
    // "ECHO." and "ECHO/" write what follows the delimiter, an empty line included.
    if (!text.empty() && (text[0] == '.' || text[0] == '/')) {
        // The parser leaves the delimiter at the head of the text, so "ECHO.ON" writes "ON" here
        // and never reaches the switch below.
        WriteOutput(call, text.substr(1) + "\r\n");
        return Unchanged(call.session);
    }
    // Only leading blanks go: "ECHO 9 > F" has the text " 9 " and writes "9 ". The fully trimmed
    // copy serves the ON and OFF test alone.
    std::string shown = WithoutLeadingBlanks(text);
    std::string word = UpperCase(Trimmed(shown));
    if (word == "ON" || word == "OFF") {
        if (call.batch != nullptr)
            call.batch->echoOn = word == "ON";
        return Unchanged(call.session);
    }
    if (shown.empty()) {
        bool on = call.batch == nullptr || call.batch->echoOn;
        WriteOutput(call, on ? "ECHO is on\r\n" : "ECHO is off\r\n");
        return Unchanged(call.session);
    }
    WriteOutput(call, shown + "\r\n");
    return Unchanged(call.session);
}

CommandResult Rem(BuiltinCall& call) {
    return Unchanged(call.session);
}

CommandResult Goto(BuiltinCall& call) {
    if (call.batch == nullptr)
        return Unchanged(call.session);
    // On success GotoLabel has already moved nextLine, so the batch goes on from the label with
    // nothing more done here.
    if (!GotoLabel(*call.batch, call.command.text)) {
        // As COMMAND.COM: the message, and the batch file ends.
        call.session.console.WriteConsole("Label not found\r\n");
        call.batch->finished = true;
    }
    return Unchanged(call.session);
}

CommandResult Exit(BuiltinCall& call) {
    if (call.batch != nullptr)
        call.batch->finished = true;
    return Unchanged(call.session);
}

// IF EXIST: a file (not a directory) of that name, any file matching a pattern, or for
// "dir\NUL" the directory itself.
bool Exists(const DrivePaths& paths, const std::string& dosName) {
    DosPathTail tail = SplitLastComponent(dosName);
    HostPath host;
    try {
        host = paths.Resolve(tail.directory.empty() ? "." : tail.directory);
    } catch (const DosFailure&) {
        // A directory that cannot be resolved makes the condition false rather than an error, so
        // IF NOT EXIST then holds.
        return false;
    }
    if (IsNulDevice(tail.last))
        return IsDirectory(host);
    if (tail.last.find_first_of("*?") != std::string::npos) {
        return !MatchingRegularFiles(host, tail.last).empty();
    }
    const HostPath file = host.Child(MatchName(host, tail.last));
    struct stat st {};
    // stat follows symbolic links: a link to a directory counts as a directory, and one that leads
    // nowhere as absent.
    return ::stat(file.CStr(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool AllDigits(const std::string& text) {
    if (text.empty())
        return false;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// IF [NOT] ERRORLEVEL n command, IF [NOT] EXIST file command, IF [NOT] a==b command. The
// command goes back to the dispatcher, redirections and all.
CommandResult If(BuiltinCall& call) {
    // The raw tail, not the text: a redirection belongs to the command after the condition and
    // must still be there when the rest is dispatched. i moves along it word by word, and what
    // remains at the end is the command.
    const std::string& tail = call.command.rawTail;
    std::size_t i = 0;
    std::string first = NextWord(tail, i);
    bool negate = false;
    if (UpperCase(first) == "NOT") {
        negate = true;
        first = NextWord(tail, i);
    }
    if (first.empty())
        return SyntaxError(call);
    bool holds = false;
    std::string keyword = UpperCase(first);
    if (keyword == "ERRORLEVEL") {
        std::string number = NextWord(tail, i);
        if (!AllDigits(number))
            return SyntaxError(call);
        // ERRORLEVEL n holds for n or more; a number past any exit code never holds.
        number.erase(0, std::min(number.find_first_not_of('0'), number.size() - 1));
        // Leading zeros are gone by now, one digit being kept: "007" is "7" and "000" is "0". The
        // length test comes first, so stoi gets three digits at most and cannot overflow. With
        // ERRORLEVEL 2, "1" and "2" hold and "3" does not.
        holds = number.size() <= 3 && call.session.errorLevel >= std::stoi(number);
    } else if (keyword == "EXIST") {
        std::string file = NextWord(tail, i);
        if (file.empty())
            return SyntaxError(call);
        holds = Exists(call.session.paths, file);
    } else {
        std::string left, right;
        // The sign may touch either word, both or neither: "A==B" splits inside the first word,
        // "A== B" takes its right side from the next, and "A ==B" and "A == B" find the sign at
        // the head of the second.
        std::size_t equals = first.find("==");
        if (equals != std::string::npos) {
            left = first.substr(0, equals);
            right = first.substr(equals + 2);
            if (right.empty())
                right = NextWord(tail, i);
        } else {
            left = first;
            std::string next = NextWord(tail, i);
            if (next.compare(0, 2, "==") != 0)
                return SyntaxError(call);
            right = next.substr(2);
            if (right.empty())
                right = NextWord(tail, i);
        }
        // Letter case counts here, unlike in the keywords: "a==A" does not hold.
        holds = left == right;
    }
    if (negate)
        holds = !holds;
    std::string rest = WithoutLeadingBlanks(tail.substr(i));
    // Checked before the condition is acted on, so a line without a command is a syntax error even
    // when the condition is false.
    if (rest.empty())
        return SyntaxError(call);
    if (!holds)
        return Unchanged(call.session);
    return call.runLine(rest);
}

CommandResult ChangeDirectory(BuiltinCall& call) {
    std::string target = Trimmed(call.command.text);
    if (target.empty()) {
        WriteOutput(call, DosCurrentDirectory(call.session.paths) + "\r\n");
        return Unchanged(call.session);
    }
    try {
        call.session.paths.ChangeDirectory(target);
    } catch (const DosFailure&) {
        call.session.console.WriteConsole("Invalid directory\r\n");
    }
    return Unchanged(call.session);
}

struct Builtin {
    const char* name;
    BuiltinHandler handler;
};

// The names must be in capitals, since FindBuiltin raises only the typed name before comparing.
const Builtin Builtins[] = {
    {"ECHO", Echo},
    {"REM", Rem},
    {"GOTO", Goto},
    {"IF", If},
    {"EXIT", Exit},
    {"CD", ChangeDirectory},
    {"CHDIR", ChangeDirectory},
};

}  // namespace

BuiltinHandler FindBuiltin(const std::string& name) {
    std::string upper = UpperCase(name);
    for (const Builtin& builtin : Builtins) {
        if (upper == builtin.name)
            return builtin.handler;
    }
    // The dispatcher then tries the name as a drive, and after that as a program.
    return nullptr;
}

std::string DosCurrentDirectory(const DrivePaths& paths) {
    const std::string current = paths.CurrentHostDirectory().Str();
    char letter = paths.CurrentDriveLetter();
    if (letter == 0)
        return current;
    const std::string root = paths.CurrentDriveRoot().Str();
    // The cut relies on the current directory lying under the drive's root: with root "/srv/dos",
    // "/srv/dos/BBS" leaves "/BBS", shown as "C:\BBS". A root of "/" is not cut, as that would
    // take the slash that becomes the leading backslash.
    std::string inside = root == "/" ? current : current.substr(root.size());
    for (char& c : inside) {
        if (c == '/')
            c = '\\';
    }
    // At the drive's root the cut leaves nothing, and the backslash makes it "C:\".
    if (inside.empty())
        inside = "\\";
    return std::string(1, letter) + ":" + inside;
}

}  // namespace keepsafe
