#pragma once
// The operations KeepSafe needs of DOS: commands, directories, file channels, the keyboard,
// the clock, the speaker, disk free space, the command tail and the end of the program.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dos/kernel/channels.h"
#include "dos/kernel/dos_failure.h"
#include "dos/kernel/host_interfaces.h"
#include "dos/kernel/paths.h"
#include "dos/programs/archive_check.h"
#include "dos/programs/host_programs.h"
#include "dos/shell/command_interpreter.h"

namespace keepsafe {

struct DosHost {
    Clock& clock;
    Keyboard& keyboard;
    Speaker& speaker;
    DiskSpace& disk;
    ConsoleDevice& console;
    TerminalHandover& terminal;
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
    // The command run in directory (a DOS or Linux path of an existing directory), whatever its
    // drive: that drive is the current one while the command runs.
    CommandResult RunCommandIn(const std::string& directory, const std::string& line);
    void ChangeDirectory(const std::string& path);
    std::int32_t DiskFreeBytes(int drive);  // 0 = the current drive
    DrivePaths& Paths() { return paths_; }
    // Empty when the program name leads to something that can run (found as RunCommand finds
    // it, and for a host equivalent its host tool on PATH); else a failure line naming it.
    // This is the program's first lookup if it is the first to ask: the answer then holds.
    std::string WhyProgramCannotRun(const std::string& name);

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
    void FlushFile(int channel) { channels_.Flush(channel); }
    void CloseFile(int channel) { channels_.CloseFile(channel); }
    void CloseAllFiles() { channels_.CloseAllFiles(); }
    int LowestFreeChannel() const { return channels_.LowestFreeChannel(); }
    bool IsOpen(int channel) const { return channels_.IsOpen(channel); }
    void OpenNewBinary(const std::string& name, int channel) { channels_.OpenNewBinary(name, channel); }
    void DeleteFile(const std::string& name);
    // Deletes every file whose name matches name's last component case-free ("ELEVEL.DAT",
    // "elevel.dat", ...), each as itself, never a link's target; one that cannot go is a failure.
    void DeleteEverySpelling(const std::string& name);
    // Whether name exists as anything, a dangling symbolic link included.
    bool Exists(const std::string& name);
    // The directory that holds name is flushed to disk (fsync), so a rename in it lasts.
    void FlushDirectoryOf(const std::string& name);
    // Whether name and the directory otherName would stand in are on one file system, so that a
    // rename can take name there.
    bool OnOneFileSystem(const std::string& name, const std::string& otherName);
    // The regular file under name (never a link's target) made its owner's alone (mode 0600) and
    // flushed to disk; its length in bytes.
    std::int64_t FlushPrivately(const std::string& name);

    // Archives: the files an archiver is handed for a directory, and what is wrong with an
    // archive (empty when it is sound and holds them all).
    SizedNames FilesForArchive(const std::string& directory, ArchiveFormat format,
                               const std::string& archiveName);
    std::string ArchiveProblem(const std::string& name, ArchiveFormat format, const SizedNames& expected);
    // The archiver's command run in directory (as RunCommandIn) to make archiveName, and the
    // files it was handed for it in expected. A host equivalent given the whole directory says
    // which files it handed over, so the directory is read once; for any other program (a
    // sysop's own archiver, a batch file) they are the directory's files as the command starts.
    CommandResult RunArchiverIn(const std::string& directory, const std::string& line,
                                const std::string& archiveName, ArchiveFormat format, SizedNames& expected);
    void RenameFile(const std::string& from, const std::string& to);  // replaces an existing "to"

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
    void Sound(int hz, int ticks) { host_.speaker.Tone(hz, ticks); }
    void Beep();  // the bell character through the console device

    // The arguments joined by single blanks.
    std::string CommandTail() const;
    // All files closed, then ProgramEnd{0} is thrown to unwind to the program's entry.
    [[noreturn]] void EndProgram();

  private:
    DosHost host_;
    DrivePaths paths_;
    FileChannels channels_;
    HostPrograms programs_;
    CommandSession session_;
    std::vector<std::string> arguments_;
};

}  // namespace keepsafe
