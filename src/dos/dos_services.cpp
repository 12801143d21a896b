/*
 * Puts the DOS operations of the program on top of the host interfaces, turning failed deletions
 * into DosFailure. Commands run through one session, which shares the drive paths with the file
 * channels, so a change of directory or drive counts for both. An archiver is either run to its
 * end or started beside others; in the second case the caller asks ArchiverRunsAhead, starts it,
 * reaps the child and then hands its status to FinishArchiver. Clock and disk answers are reshaped
 * by free functions that need no services object.
 */
#include "dos/dos_services.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dos/kernel/host_errors.h"
#include "dos/programs/host_equivalents.h"
#include "dos/shell/command_line.h"
#include "dos/shell/host_tools.h"
#include "dos/shell/program_launcher.h"
#include "host/host_files.h"

namespace keepsafe {

namespace {

std::string TwoDigits(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

}  // namespace

std::int32_t FreeBytesFromFunction36(const Function36Answer& answer) {
    // AX and CX are signed, BX unsigned; the product keeps its low 32 bits, as DOS code did it.
    const auto sectorsPerCluster =
        static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(answer.ax)));
    const auto bytesPerSector =
        static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(answer.cx)));
    const std::uint32_t freeClusters = answer.bx;
    const std::uint32_t product = sectorsPerCluster * freeClusters * bytesPerSector;
    return static_cast<std::int32_t>(product);
}

Function36Answer Function36ForFreeBytes(std::uint64_t freeBytes) {
    constexpr std::uint64_t BytesPerCluster = 64 * 512;
    // The cap keeps the signed result positive: 65535 clusters of 32768 bytes make 2147450880,
    // just under 2147483648. Less than one cluster free counts as 0.
    constexpr std::uint64_t MostClusters = 65535;
    Function36Answer answer;
    answer.ax = 64;
    answer.cx = 512;
    std::uint64_t clusters = freeBytes / BytesPerCluster;
    answer.bx = static_cast<std::uint16_t>(clusters < MostClusters ? clusters : MostClusters);
    return answer;
}

std::string DateTextOf(const LocalTime& time) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d-%02d-%04d", time.month, time.day, time.year);
    return text;
}

// Rounds half a second upwards, so 10:59:59.50 reads 11:00:00 and 10:59:59.49 stays 10:59:59.
std::string TimeTextOf(const LocalTime& time) {
    int hour = time.hour, minute = time.minute, second = time.second;
    if (time.hundredths >= 50) {
        // Rounding carries into the minutes and hours, but never past the end of the day: at
        // 23:59:59.50 the clock still reads 23:59:59, as the date has not turned.
        if (!(hour == 23 && minute == 59 && second == 59)) {
            if (++second == 60) {
                second = 0;
                if (++minute == 60) {
                    minute = 0;
                    ++hour;
                }
            }
        }
    }
    return TwoDigits(hour) + ":" + TwoDigits(minute) + ":" + TwoDigits(second);
}

// Near the end of the day a float moves in steps of 1/128 second, so the hundredths come out
// approximately.
float SecondsSinceMidnightOf(const LocalTime& time) {
    const int whole = time.hour * 3600 + time.minute * 60 + time.second;
    return static_cast<float>(whole) + static_cast<float>(time.hundredths) / 100.0f;
}

// Members are built in the order the class declares them, not the order written here. paths_ has
// to stay declared before the channels, programs and session that take it, and programs_ before
// session_.
DosServices::DosServices(DosHost host, const std::string& drivesSpec, const std::string& startDirectory,
                         std::vector<std::string> arguments)
    : host_(host),
      paths_(drivesSpec, startDirectory),
      channels_(paths_, host.console),
      programs_(paths_.CurrentHostDirectory().Str()),
      session_{paths_, host.console, host.terminal, programs_, host.environment, 0},
      arguments_(std::move(arguments)),
      startedAt_(host.clock.MonotonicSeconds()) {
    session_.signals = host.signals;
}

CommandResult DosServices::RunCommand(const std::string& line) {
    return RunCommandLine(session_, line);
}

namespace {

// The current drive of a command run in a directory, given back however the command ends.
class DriveKept {
  public:
    // Switches the drive at once and remembers what MakeCurrentDriveOf returned, for the
    // destructor to hand back even when an exception unwinds. Copying is forbidden because a copy
    // would restore a second time.
    DriveKept(DrivePaths& paths, const HostPath& directory)
        : paths_(paths), drive_(paths.MakeCurrentDriveOf(directory)) {}
    ~DriveKept() { paths_.RestoreCurrentDrive(drive_); }
    DriveKept(const DriveKept&) = delete;
    DriveKept& operator=(const DriveKept&) = delete;

  private:
    DrivePaths& paths_;
    std::size_t drive_;
};

}  // namespace

CommandResult DosServices::RunCommandIn(const HostPath& directory, const std::string& line) {
    const DriveKept kept(paths_, directory);
    return RunCommandLine(session_, line);
}

// Passes the listing on when the name belongs to a known archiver and leads to the host
// equivalent. A syntax error, another name or a program of the sysop's own sends the whole line
// through the interpreter instead.
CommandResult DosServices::RunArchiver(const HostPath& directory, const DirectoryListing& listing,
                                       const std::string& line) {
    const DriveKept kept(paths_, directory);
    const CommandLine command = ParseCommandLine(line);
    const ArchiverRunner archiver = command.syntaxError ? nullptr : FindArchiver(command.name);
    if (archiver == nullptr ||
        LocateProgram(session_, command.name).kind != ProgramLocation::Kind::HostEquivalent)
        return RunCommandLine(session_, line);
    CommandResult result = archiver(session_, command, &listing);
    // Set here because the archiver was called directly, not through RunCommandLine.
    result.programRan = true;
    return result;
}

bool DosServices::ArchiverRunsAhead(const std::string& line) {
    const CommandLine command = ParseCommandLine(line);
    // The tests run from left to right, so a line with a syntax error or a name without a starter
    // is never looked up as a program.
    return !command.syntaxError && FindArchiverStarter(command.name) != nullptr &&
           LocateProgram(session_, command.name).kind == ProgramLocation::Kind::HostEquivalent;
}

// The drive is given back when this returns, even though the archiver may still be running; the
// switch covers its start alone.
StartedArchiver DosServices::StartArchiver(const HostPath& directory, const DirectoryListing& listing,
                                           const std::string& line) {
    const DriveKept kept(paths_, directory);
    const CommandLine command = ParseCommandLine(line);
    // This check also guarantees that the starter called below is not null.
    if (!ArchiverRunsAhead(line))
        return EndedAtStart(Refused(session_, command.name, "PKZIP or ARJ beside other archivers", 16));
    StartedArchiver started = FindArchiverStarter(command.name)(session_, command, listing);
    started.result.programRan = true;
    // A negative pid means there is no child to end or reap, so nothing is registered.
    if (started.program.pid >= 0)
        archivers_.Add(started.program.pid);
    return started;
}

CommandResult DosServices::FinishArchiver(StartedArchiver& started, int status) {
    CommandResult result = FinishArchive(session_, started, status);
    result.programRan = true;
    return result;
}

void DosServices::SetConfiguredDirectories(std::vector<HostPath> directories) {
    session_.configuredDirectories = std::move(directories);
}

std::string DosServices::EnvironmentValue(const std::string& name, bool* isSet) const {
    // The qualifier is needed because the member of the same name hides the free function.
    return keepsafe::EnvironmentValue(session_, name, isSet);
}

HostPath DosServices::FindHostTool(const std::string& tool) {
    return HeldToolPath(session_, tool);
}

std::vector<std::string> DosServices::ProgramEnvironment() const {
    return keepsafe::ProgramEnvironment(session_);
}

// Asks in two stages: first where the name leads, then, for a host equivalent that needs a host
// tool, whether that tool was found and is still unchanged. A program that is not a host
// equivalent, or an equivalent without a tool, passes after the first stage.
std::optional<std::string> DosServices::WhyProgramCannotRun(const std::string& name) {
    const ProgramLocation found = LocateProgram(session_, name);
    if (found.kind == ProgramLocation::Kind::NotFound) {
        return FailureText("Bad command or file name", name,
                           "not in " + programs_.StartDirectory() + ", no host equivalent, not on PATH");
    }
    if (found.kind != ProgramLocation::Kind::HostEquivalent || found.hostTool.empty())
        return std::nullopt;
    const HeldTool& tool = HostTool(session_, found.hostTool);
    if (!tool.Found()) {
        return FailureText("Bad command or file name", name,
                           found.hostTool + ", which it runs here, is not installed or not on PATH");
    }
    return HeldToolChanged(tool);
}

// Resolves the name again after each deletion until nothing is found. A file that cannot be
// deleted throws, which also keeps the loop from finding it forever.
void DosServices::DeleteEverySpelling(const std::string& name) {
    // Each lookup finds the next spelling left over, the exact one first.
    for (HostPath host = paths_.Resolve(name); PathExists(host); host = paths_.Resolve(name))
        DeleteFile(host.Str());
}

// Matches within the given directory and removes the host path directly, so the drive mapping
// plays no part.
void DosServices::DeleteEverySpelling(const HostPath& directory, const std::string& name) {
    for (HostPath host = directory.Child(MatchName(directory, name)); PathExists(host);
         host = directory.Child(MatchName(directory, name))) {
        if (const Outcome removed = RemoveFile(host); !removed)
            throw DosFailure(
                FailureText(FileFailureName(removed.Error(), host.Str()), host.Shown(), removed.Reason()));
    }
}

bool DosServices::Exists(const std::string& name) {
    return PathExists(paths_.Resolve(name));
}

void DosServices::ChangeDirectory(const std::string& path) {
    paths_.ChangeDirectory(path);
}

std::int32_t DosServices::DiskFreeBytes(int drive) {
    Function36Answer answer;  // AX = FFFFh: no such drive
    if (drive == 0) {
        answer = host_.disk.AskFunction36(paths_.CurrentHostDirectory().Str());
    } else if (drive >= 1 && drive <= 26) {
        // Drive numbers count from 1, so 3 becomes "C".
        const std::string letter(1, static_cast<char>('A' + drive - 1));
        try {
            answer = host_.disk.AskFunction36(paths_.Resolve(letter + ":").Str());
        } catch (const DosFailure&) {
            answer = Function36Answer{};  // not mapped: DOS answers FFFFh
        }
    }
    // A number outside 0 to 26 arrives here with the answer untouched, the same as an unmapped
    // drive.
    return FreeBytesFromFunction36(answer);
}

void DosServices::DeleteFile(const std::string& name) {
    const HostPath host = paths_.Resolve(name);
    if (const Outcome removed = RemoveFile(host); !removed)
        throw DosFailure(FailureText(FileFailureName(removed.Error(), host.Str()), name, removed.Reason()));
}

std::string DosServices::ReadKey() {
    const Key key = host_.keyboard.NextKey();
    // Built by length, so a character of value zero still gives a string of one character,
    // distinct from the empty one.
    return key.hasCharacter ? std::string(1, key.character) : std::string();
}

float DosServices::SecondsSinceMidnight() {
    return SecondsSinceMidnightOf(host_.clock.Now());
}

std::string DosServices::DateText() {
    return DateTextOf(host_.clock.Now());
}

std::string DosServices::TimeText() {
    return TimeTextOf(host_.clock.Now());
}

void DosServices::Beep() {
    host_.console.WriteConsole("\a");
}

// Boundaries between arguments are lost: "A" and "B C" give "A B C". No arguments give an empty
// text.
std::string DosServices::CommandTail() const {
    std::string tail;
    for (std::size_t i = 0; i < arguments_.size(); ++i) {
        if (i > 0)
            tail += ' ';
        tail += arguments_[i];
    }
    return tail;
}

// Files are closed before the throw, and unwinding then runs destructors on the way out, such as
// the one that gives back the current drive.
void DosServices::EndProgram(int exitCode, RunReport report) {
    channels_.CloseAllFiles();
    throw ProgramEnd{exitCode, std::move(report)};
}

}  // namespace keepsafe
