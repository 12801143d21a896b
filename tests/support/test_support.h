#pragma once
// Test seams: a clock that advances instantly, scripted keys, a recording speaker, a settable
// disk-free answer, a quiet machine, temporary directories, and a whole program context
// built on them. Files, directories and outside programs stay real.
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/terminal.h"
#include "dos/dos_services.h"
#include "program/program_context.h"
#include "sysinfo/machine.h"

namespace keepsafe::test {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);  // throws std::runtime_error when unreadable
bool PathExists(const std::string& path);
void MakeDirectories(const std::string& path);
std::vector<std::string> DirectoryNames(const std::string& hostDirectory);  // sorted, without . and ..
void MakeExecutable(const std::string& path, const std::string& script);    // a #!/bin/sh stand-in

// Sets an environment variable for one test and puts back what was there.
class ScopedEnvironment {
  public:
    ScopedEnvironment(const char* name, const std::string& value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

// A pseudo-terminal standing in for the user's terminal: slave() is the program's side, master()
// the user's; both are -1 when the system gives none.
class PseudoTerminal {
  public:
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;
    int master() const { return master_; }
    int slave() const { return slave_; }
    // What the program has sent so far: read from master() until nothing comes for 200 ms.
    std::string ReadAvailable() const;

  private:
    int master_ = -1, slave_ = -1;
};

// What a host tool run by RunTool did.
struct ToolResult {
    int status = -1;     // exit status, -1 when the tool did not exit normally
    std::string output;  // standard output, and standard error when it was asked for
};
enum class ToolErrors { Discarded, InOutput };
// Runs a host tool with an argument vector (no shell) in a directory, standard input from
// /dev/null; standard error is discarded or joins the output.
ToolResult RunTool(const std::vector<std::string>& argv, const std::string& directory,
                   ToolErrors errors = ToolErrors::Discarded);

// Runs check with the rights of an ordinary user, so that file modes hold for it: directly, or,
// when the tests run as root, in a child that gives root up (directory is opened to it first).
// The check's result, or 77 when root cannot be given up here.
int AsOrdinaryUser(const std::string& directory, int (*check)(const std::string& directory));

// The descriptor on which a program started under ProgramStatusAfterItsStarterIsKilled says it runs
// (a byte written there: "echo started >&9").
constexpr int StartedFd = 9;
// KeepSafe killed with signal 9 while its program works: start runs in a child standing for
// KeepSafe and starts a program that writes a byte on StartedFd once it runs, then works on; once
// the byte has come the child is killed with SIGKILL. The wait status of the program it left (this
// process takes it in as a subreaper and waits for it); -1 when the program never said it ran.
int ProgramStatusAfterItsStarterIsKilled(const std::function<void()>& start);

class FakeClock : public Clock {
  public:
    LocalTime now{2024, 3, 7, 14, 5, 9, 0};
    double monotonic = 1000.0;
    double slept = 0.0;
    LocalTime Now() override { return now; }
    void Sleep(double seconds) override;
    double MonotonicSeconds() override { return monotonic; }
    void Advance(double seconds);  // moves both clocks, the local one across midnight too
};

class ScriptedKeyboard : public Keyboard {
  public:
    std::deque<Key> keys;
    void Type(const std::string& characters);  // one key per byte
    void PressFunctionKey() { keys.push_back(Key{false, 0}); }
    Key NextKey() override;  // DosFailure "Keyboard: end of input" when the script runs out
};

struct Tone {
    int hz, ticks;
};
class RecordingSpeaker : public Speaker {
  public:
    std::vector<test::Tone> tones;
    void Tone(int hz, int ticks) override { tones.push_back({hz, ticks}); }
};

class FakeDiskSpace : public DiskSpace {
  public:
    Function36Answer answer{64, 65535, 512};  // about 2 GB free
    Function36Answer AskFunction36(const std::string&) override { return answer; }
};

// DOS 6.22 with nothing else loaded, no multiplex vector, no extended memory, an 80386 with an
// 80387 at 33 MHz. Fields are public for tests that want another machine.
// The ending signals as a test gives them: one heard from the start or from Hear on (0: none), and
// whether a child was waited for.
class SignalHeard : public EndingSignals {
  public:
    explicit SignalHeard(int signal) : signal_(signal) {}
    void Hear(int signal) { signal_ = signal; }
    void WorkBegins() override {}
    void WorkEnds() override {}
    int Heard() const override { return signal_; }
    void ChildWaited(bool waited) override { waitedAtAll_ = waitedAtAll_ || waited; }
    bool WaitedAtAll() const { return waitedAtAll_; }

  private:
    int signal_;
    bool waitedAtAll_ = false;
};

class QuietMachine : public Machine {
  public:
    int dosMajor = 6, dosMinor = 22;
    int processorType = 4, coprocessorType = 3;
    std::uint16_t mhz = 33;
    Registers Interrupt(std::uint8_t number, const Registers& in) override;
    Registers CallXms(FarPointer, const Registers& in) override { return in; }
    int ProcessorType() override { return processorType; }
    int CoprocessorType() override { return coprocessorType; }
    std::uint16_t ProcessorMhz() override { return mhz; }
};

// A whole program context on the fakes, started in startDirectory.
class TestProgram {
  public:
    explicit TestProgram(const std::string& startDirectory, std::vector<std::string> arguments = {},
                         const std::string& drivesSpec = "");
    FakeClock clock;
    ScriptedKeyboard keyboard;
    RecordingSpeaker speaker;
    FakeDiskSpace disk;
    NullTerminal terminal;
    Console console;
    QuietMachine machine;
    // The variables the program starts with: the process's own when the program is made; a test
    // sets its own here.
    Environment environment = ProcessEnvironment();
    DosServices dos;
    ProgramContext ctx;

    // The characters of a display row (1-based) as CP437 bytes, trailing blanks cut.
    std::string Row(int row) const;
    const Cell& CellAt(int row, int column) const { return console.display.At(row, column); }
};

}  // namespace keepsafe::test
