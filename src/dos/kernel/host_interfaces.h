#pragma once
// The pieces of the machine that tests replace: the clock, the keyboard, the speaker, the
// free-space answer of the disk, and the two hooks by which the DOS layer reaches the console.
#include <cstdint>
#include <string>
#include <string_view>

namespace keepsafe {

// Local date and time as the DOS clock gives it.
struct LocalTime {
    int year = 1980, month = 1, day = 1;
    int hour = 0, minute = 0, second = 0, hundredths = 0;
};

class Clock {
  public:
    virtual ~Clock() = default;
    virtual LocalTime Now() = 0;
    // Lets time pass (the pause sleeps between clock readings instead of spinning).
    virtual void Sleep(double seconds) = 0;
    // Seconds on a clock that never goes back, for waits that must end across midnight.
    virtual double MonotonicSeconds() = 0;
};

// One keystroke. A key without a character (a function or cursor key) has hasCharacter false.
struct Key {
    bool hasCharacter = true;
    char character = 0;
};

class Keyboard {
  public:
    virtual ~Keyboard() = default;
    // Waits for one key; no echo. End of input is a DosFailure naming it.
    virtual Key NextKey() = 0;
};

class Speaker {
  public:
    virtual ~Speaker() = default;
    // A tone of hz for ticks clock ticks (18.2 a second); returns at once, a second tone
    // waits for the first.
    virtual void Tone(int hz, int ticks) = 0;
};

// The registers DOS function 36h answers with.
struct Function36Answer {
    std::uint16_t ax = 0xFFFF;  // sectors per cluster, FFFFh for a drive that does not exist
    std::uint16_t bx = 0;       // free clusters
    std::uint16_t cx = 0;       // bytes per sector
};

class DiskSpace {
  public:
    virtual ~DiskSpace() = default;
    // The function-36h answer for the file system that holds hostDirectory.
    virtual Function36Answer AskFunction36(const std::string& hostDirectory) = 0;
};

// The console device behind "CONS:": every byte written on a channel opened on it, and the
// bell of Beep, go here.
class ConsoleDevice {
  public:
    virtual ~ConsoleDevice() = default;
    virtual void WriteConsole(std::string_view bytes) = 0;
};

// Around an outside program the terminal is handed over in its normal mode and taken back.
class TerminalHandover {
  public:
    virtual ~TerminalHandover() = default;
    virtual void HandOver() = 0;
    virtual void TakeBack() = 0;
    // Whether what an outside program writes on its standard error is kept for below the last page
    // instead of going over the page (a backup's pages); then each piece of it is handed to
    // ProgramSaid once the program has ended.
    virtual bool KeepsProgramWords() const { return false; }
    virtual void ProgramSaid(const std::string& words) { (void)words; }
};

}  // namespace keepsafe
