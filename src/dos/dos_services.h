#pragma once
// The operations KeepSafe needs of DOS: commands, directories, file channels, the keyboard,
// the clock, the speaker, disk free space, the command tail and the end of the program.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/kernel/channels.h"
#include "dos/kernel/dos_failure.h"
#include "dos/kernel/host_interfaces.h"
#include "dos/kernel/paths.h"
#include "dos/programs/host_equivalents.h"
#include "dos/programs/host_programs.h"
#include "dos/shell/command_interpreter.h"
#include "host/directory_reader.h"
#include "host/ending_signals.h"
#include "host/environment.h"
#include "host/host_path.h"
#include "host/running_children.h"

namespace keepsafe {

struct DosHost {
    Clock& clock;
    Keyboard& keyboard;
    Speaker& speaker;
    DiskSpace& disk;
    ConsoleDevice& console;
    TerminalHandover& terminal;
    const Environment& environment;  // the variables the program was started with
    // The ending signals a run hears while it works (platform/host_terminal.h); null: none.
    EndingSignals* signals = nullptr;
};

// DOS function 36h arithmetic: AX and CX signed 16-bit, BX unsigned, the product kept to its low
// 32 bits and read as a signed number.
std::int32_t FreeBytesFromFunction36(const Function36Answer& answer);
// What DOS would answer for a host file system with freeBytes free: 512-byte sectors,
// 64 per cluster, free clusters capped at 65535.
Function36Answer Function36ForFreeBytes(std::uint64_t freeBytes);

// DOS clock texts: MM-DD-YYYY, and HH:MM:SS with the seconds rounded by the hundredths.
std::string DateTextOf(const LocalTime& time);
std::string TimeTextOf(const LocalTime& time);
float SecondsSinceMidnightOf(const LocalTime& time);

class DosServices {
  public:
    // arguments: the program's arguments after its name; startDirectory: absolute host path.
    DosServices(DosHost host, const std::string& drivesSpec, const std::string& startDirectory,
                std::vector<std::string> arguments);

    // Commands and directories.
    CommandResult RunCommand(const std::string& line);
    // The command run in directory (an existing directory), whatever its drive: that drive is the
    // current one while the command runs.
    CommandResult RunCommandIn(const HostPath& directory, const std::string& line);
    // An archiver's command line ("PKZIP main.KSA *.* >NUL:") run in directory as RunCommandIn runs
    // it, its program found as the interpreter finds it: the sysop's own PKZIP or ARJ in the BBS
    // main directory runs as a program; the host equivalent is handed the job, listing the files it
    // archives (of directory, taken just before), and does not read the directory again.
    CommandResult RunArchiver(const HostPath& directory, const DirectoryListing& listing,
                              const std::string& line);
    // Whether the archiver of this command line may run beside others: its program is the host
    // equivalent of PKZIP or of ARJ. A sysop's own PKZIP or ARJ runs alone, as it always did.
    bool ArchiverRunsAhead(const std::string& line);
    // The same job as RunArchiver's, the archiver started and not waited for: its child is one of
    // RunningArchivers() until the caller reaps it there and hands its status to FinishArchiver.
    // Only for a line ArchiverRunsAhead takes; the listing must outlive the archiver.
    StartedArchiver StartArchiver(const HostPath& directory, const DirectoryListing& listing,
                                  const std::string& line);
    CommandResult FinishArchiver(StartedArchiver& started, int status);
    // The archivers started and not yet finished: whatever ends the run early (a failure, a signal)
    // ends them all here (EndAll) before it tidies up.
    RunningChildren& RunningArchivers() { return archivers_; }
    void ChangeDirectory(const std::string& path);
    std::int32_t DiskFreeBytes(int drive);  // 0 = the current drive
    DrivePaths& Paths() { return paths_; }
    // The directory the program was started in, the BBS main directory.
    HostPath StartDirectory() const { return HostPath(programs_.StartDirectory()); }
    // A failure line naming the program, or nothing when its name leads to something that can run
    // (found as RunCommand finds it, and for a host equivalent its host tool, held as it was
    // found). This is the program's first lookup of the name, and of its host tool, if it is
    // the first to ask: where they lead then holds for every command after.
    std::optional<std::string> WhyProgramCannotRun(const std::string& name);
    // The directories the sysop configured, which the programs follow where they are links.
    void SetConfiguredDirectories(std::vector<HostPath> directories);
    // A host tool as the programs run by the interpreter run it: the file its first lookup found
    // on PATH, held, by the path that starts that very file (shown as where it was found); empty
    // when it is not installed. One that changed since is a DosFailure naming it. And the
    // environment the programs start with.
    HostPath FindHostTool(const std::string& tool);
    // A variable of the environment, as the interpreter's programs see it; isSet tells whether it is.
    std::string EnvironmentValue(const std::string& name, bool* isSet = nullptr) const;
    std::vector<std::string> ProgramEnvironment() const;

    // File channels.
    void OpenInput(const std::string& name, int channel) { channels_.OpenInput(name, channel); }
    void OpenOutput(const std::string& name, int channel) { channels_.OpenOutput(name, channel); }
    void OpenAppend(const std::string& name, int channel) { channels_.OpenAppend(name, channel); }
    void OpenBinary(const std::string& name, int channel) { channels_.OpenBinary(name, channel); }
    ProbeOutcome ProbeBinary(const std::string& name, int channel) {
        return channels_.ProbeBinary(name, channel);
    }
    std::string ReadField(int channel) { return channels_.ReadField(channel); }
    void WriteText(int channel, std::string_view bytes) { channels_.WriteText(channel, bytes); }
    void WriteLine(int channel, std::string_view bytes) { channels_.WriteLine(channel, bytes); }
    std::string ReadBytes(int channel, std::int32_t count) { return channels_.ReadBytes(channel, count); }
    void WriteAt(int channel, std::int64_t position, std::string_view bytes) {
        channels_.WriteAt(channel, position, bytes);
    }
    std::int64_t FileLength(int channel) { return channels_.FileLength(channel); }
    void CloseFile(int channel) { channels_.CloseFile(channel); }
    void CloseAllFiles() { channels_.CloseAllFiles(); }
    int LowestFreeChannel() const { return channels_.LowestFreeChannel(); }
    bool IsOpen(int channel) const { return channels_.IsOpen(channel); }
    void DeleteFile(const std::string& name);
    // Deletes every file whose name matches name's last component case-free ("ELEVEL.DAT",
    // "elevel.dat", ...), each as itself, never a link's target; one that cannot go is a failure.
    void DeleteEverySpelling(const std::string& name);
    // The same for the file name in directory.
    void DeleteEverySpelling(const HostPath& directory, const std::string& name);
    // Whether name exists as anything, a dangling symbolic link included.
    bool Exists(const std::string& name);
    // Keyboard: ReadKey gives the key's character as a one-character string, or an empty
    // string for a key without a character. NextKey is the key itself, for the line editor.
    std::string ReadKey();
    Key NextKey() { return host_.keyboard.NextKey(); }

    // Clock and speaker.
    float SecondsSinceMidnight();
    std::string DateText();
    std::string TimeText();
    void Sleep(double seconds) { host_.clock.Sleep(seconds); }
    double MonotonicSeconds() { return host_.clock.MonotonicSeconds(); }
    // The seconds since the program started (these services were made), its start-up pauses included.
    double SecondsSinceStart() { return host_.clock.MonotonicSeconds() - startedAt_; }
    void Sound(int hz, int ticks) { host_.speaker.Tone(hz, ticks); }
    void Beep();  // the bell character through the console device

    // The ending signals a run hears while it works, null when there are none to hear.
    EndingSignals* Signals() const { return host_.signals; }

    // The arguments joined by single blanks.
    std::string CommandTail() const;
    // All files closed, then ProgramEnd is thrown to unwind to the program's entry, with the run's
    // report for the end of the transcript.
    [[noreturn]] void EndProgram(int exitCode = ExitDone, RunReport report = {});

  private:
    DosHost host_;
    DrivePaths paths_;
    FileChannels channels_;
    HostPrograms programs_;
    CommandSession session_;
    RunningChildren archivers_;
    std::vector<std::string> arguments_;
    double startedAt_ = 0;
};

}  // namespace keepsafe
