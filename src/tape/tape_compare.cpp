/*
 * Runs tar -d over a written tape and turns its exit code and messages into a verdict.
 * ReadBackAndPlace leads: it looks for the names on the tape first, has CompareTape run only when
 * none is missing, and then renames a temporary over the tape or removes it. Each message passes
 * through ReadDifference, and its name is matched, by way of TarEscapedName, to an entry that was
 * taped. The file's change time against readBack.began then decides between a note and a failure,
 * so began has to be taken before tar reads the files.
 */
#include "tape/tape_compare.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "host/child_process.h"
#include "host/host_files.h"
#include "host/text_lines.h"
#include "tape/tape_contents.h"
#include "tape/tape_device.h"

namespace keepsafe {

namespace {

// A failure starts from an empty comparison, so notes gathered before it are dropped.
TapeComparison Failed(int errorLevel, std::string failure) {
    TapeComparison comparison;
    comparison.errorLevel = errorLevel;
    comparison.failure = std::move(failure);
    return comparison;
}

// The messages of tar in the C locale, whatever the sysop's: they are read here.
std::vector<std::string> InTheCLocale(std::vector<std::string> environment) {
    // An LC_ALL already there is taken out first, so that the name never stands twice. LANG and
    // LC_MESSAGES may stay, since LC_ALL outranks them.
    environment.erase(std::remove_if(environment.begin(), environment.end(),
                                     [](const std::string& v) { return v.compare(0, 7, "LC_ALL=") == 0; }),
                      environment.end());
    environment.push_back("LC_ALL=C");
    return environment;
}

}  // namespace

std::string TarEscapedName(const std::string& name) {
    // Pairs: a control character at an even offset, its letter right after it. A NUL is kept from
    // strchr, which would find the string's own end at the even offset 14 and leave at[1] beyond
    // it.
    static const char* const letters =
        "\a"
        "a"
        "\b"
        "b"
        "\f"
        "f"
        "\n"
        "n"
        "\r"
        "r"
        "\t"
        "t"
        "\v"
        "v";
    std::string escaped;
    for (const char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '\\' || c == ':') {
            escaped += '\\';
            escaped += c;
        } else if (u >= 0x20 && u < 0x7F) {
            escaped += c;
        } else if (const char* at = c == '\0' ? nullptr : std::strchr(letters, c);
                   at != nullptr && (at - letters) % 2 == 0) {
            escaped += '\\';
            escaped += at[1];
        } else {
            escaped += '\\';
            // Always three octal digits, highest first: byte 132 gives 2, 0 and 4, written \204.
            for (const int shift : {6, 3, 0}) escaped += static_cast<char>('0' + ((u >> shift) & 7));
        }
    }
    return escaped;
}

// "MAIN.DAT: Size differs" gives the name MAIN.DAT and the text "Size differs". The phrases are
// tried in list order, and one at the very start of the line does not count, as no name stands
// before it.
bool ReadDifference(std::string line, TapeDifference& difference) {
    if (line.compare(0, 5, "tar: ") == 0)
        line.erase(0, 5);
    for (const char* what :
         {": Mod time differs", ": Size differs", ": Contents differ", ": Mode differs", ": Uid differs",
          ": Gid differs", ": File type differs", ": Symlink differs",
          ": Warning: Cannot stat: No such file or directory", ": Not linked to ", ": Does not exist"}) {
        const std::size_t at = line.find(what);
        if (at != std::string::npos && at > 0) {
            difference.escapedName = line.substr(0, at);
            difference.what = line.substr(at + 2);
            return true;
        }
    }
    return false;
}

struct timespec TapeBegan(const HostPath& list) {
    struct timespec began {};
    struct stat listed {};
    if (::stat(list.CStr(), &listed) == 0)
        began = listed.st_ctim;
    else
        ::clock_gettime(CLOCK_REALTIME, &began);
    // With a list changed at 100.5 the tape began at 99.5, so a file changed at 100.4 counts as
    // changed while taped.
    began.tv_sec -= 1;
    return began;
}

TapeComparison CompareTape(const TapeReadBack& readBack) {
    CapturedRun run;
    run.executable = readBack.tar;
    // --force-local keeps tar from taking a tape name with a colon for a remote host's, and the
    // quoting style is the one TarEscapedName reproduces.
    run.arguments = {"tar",
                     "-d",
                     "-f",
                     readBack.tape.Str(),
                     "--force-local",
                     "-C",
                     readBack.directory.Str(),
                     "--quoting-style=escape"};
    run.environment = InTheCLocale(readBack.environment);
    std::string output;
    // Pieces are gathered whole and split into lines only after tar has ended, so a piece that
    // stops in mid-line does no harm.
    run.onOutput = [&output](std::string_view piece) { output.append(piece); };
    const Result<ChildEnd> end = RunCaptured(run);
    if (!end)
        return Failed(2, "tar could not be started to read it back (" + end.Reason() + ")");
    if (end->Succeeded())
        return TapeComparison{};
    // Code 1 is tar's word for differences found, which are judged below. Any other end means the
    // reading itself failed; an end by a signal has no code and is given 255.
    if (!end->exited || end->exitCode != 1)
        return Failed(end->exited ? end->exitCode : 255,
                      "the tape could not be read back (tar --compare ended with " +
                          (end->exited ? "code " + std::to_string(end->exitCode)
                                       : "signal " + std::to_string(end->signal)) +
                          ")");
    // The values point into readBack.entries, which outlives the map. Each name is entered bare
    // and with a slash, so a directory is found whichever way tar writes it.
    std::unordered_map<std::string, const std::string*> taped;  // by the name tar writes
    for (const std::string& name : readBack.entries) {
        taped.emplace(TarEscapedName(name), &name);
        taped.emplace(TarEscapedName(name + "/"), &name);
    }
    // One note a file, however many ways tar finds it differs: "(mod time differs, size differs)".
    std::vector<std::pair<std::string, std::string>> changes;
    for (const std::string& line : TextLines(output)) {
        TapeDifference difference;
        if (!ReadDifference(line, difference))
            continue;
        const auto found = taped.find(difference.escapedName);
        if (found == taped.end())  // a name tar found that was not taped: nothing tells the tape is whole
            return Failed(1, "the tape read back differs from the files");
        const std::string& name = *found->second;
        const HostPath file = readBack.directory.Child(name);
        std::string shown = readBack.drive + "\\" + name;
        std::replace(shown.begin(), shown.end(), '/', '\\');
        // lstat looks at a link itself, not at what it leads to. When it fails the file counts as
        // gone, whatever the cause.
        struct stat st {};
        const bool gone = ::lstat(file.CStr(), &st) != 0;
        const struct timespec& began = readBack.began;
        // The change time is used because a program can set a modification time back at will. A
        // tie counts as changed.
        const bool changed = gone || st.st_ctim.tv_sec > began.tv_sec ||
                             (st.st_ctim.tv_sec == began.tv_sec && st.st_ctim.tv_nsec >= began.tv_nsec);
        if (!changed)
            return Failed(1, "the tape read back differs for " + shown +
                                 ", which did not change while it was taped (" + difference.what + ")");
        std::string what = gone ? std::string("deleted") : difference.what;
        if (!what.empty())
            what[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(what[0])));
        // A list searched in order, not a map, keeps the notes in the order tar first named the
        // files.
        const auto known = std::find_if(changes.begin(), changes.end(),
                                        [&shown](const auto& change) { return change.first == shown; });
        if (known == changes.end())
            changes.emplace_back(shown, what);
        else if (known->second.find(what) == std::string::npos)
            known->second += ", " + what;
    }
    if (changes.empty())  // tar found something it did not name: nothing tells that the tape is whole
        return Failed(1, "the tape read back differs from the files");
    TapeComparison comparison;
    for (const auto& [shown, what] : changes)
        comparison.notes.push_back("changed while taped: " + shown + " (" + what + ")");
    return comparison;
}

std::string TarWriteFailure(int code) {
    return code == 255 ? "tar was broken off or ended by a signal"
                       : "tar ended with code " + std::to_string(code);
}

TapeComparison ReadBackAndPlace(const TapeReadBack& readBack, const HostPath& tape) {
    // Every name the walk handed tar on the tape first: tar --compare looks only at what is there.
    const std::optional<std::string> missing = WhyNotAllOnTape(readBack);
    TapeComparison compared = missing ? Failed(1, *missing) : CompareTape(readBack);
    // A drive has no temporary to rename or remove, so its verdict stands as it is.
    if (IsTapeDrive(tape))
        return compared;
    // A failed comparison gets an empty Failure here, so that it shares the removal below with a
    // failed placing.
    const Outcome placed =
        compared.errorLevel == 0 ? PutTapeInPlace(readBack.tape, tape) : Outcome(Failure{});
    if (!placed) {
        static_cast<void>(RemoveFile(readBack.tape));
        // Only a failed placing replaces the verdict; a failed comparison keeps its own level and
        // reason.
        if (compared.errorLevel == 0)
            return Failed(2, placed.Reason());
    }
    return compared;
}

}  // namespace keepsafe
