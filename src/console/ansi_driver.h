#pragma once
// The console driver behind "CONS:": interprets the ANSI sequences the pages use and writes
// every other byte as its CP437 glyph. Keeps its own attribute state.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "console/display.h"

namespace keepsafe {

class AnsiDriver {
  public:
    explicit AnsiDriver(Display& display);
    // Bytes as they come; a sequence split across two writes resumes.
    void Write(std::string_view bytes);
    std::function<void()> onBell;  // BEL (7)

    // The driver's current attribute (for tests): the palette colour 0-15, blinking apart.
    std::uint8_t Foreground() const;
    std::uint8_t Background() const { return background_; }
    bool Blink() const { return blink_; }
    bool WrapOn() const { return wrap_; }

  private:
    void Take(std::uint8_t byte);
    void TakeInSequence(std::uint8_t byte);
    bool Control(std::uint8_t byte);
    void Put(std::uint8_t byte);
    void LineFeed();
    void Execute(char final);
    void SelectGraphicRendition(const std::vector<int>& numbers);
    void SetMode(const std::vector<int>& numbers, bool on);
    void EraseInDisplay(int how);
    void EraseInLine();
    // Parameters as numbers; an empty parameter is -1 (its default is applied by the sequence).
    std::vector<int> Numbers() const;

    Display& display_;
    enum class State { Text, Escape, Csi } state_ = State::Text;
    std::string parameters_;
    bool parametersOverflowed_ = false;
    std::uint8_t foreground_ = 7;  // ANSI-derived palette colour without the bright bit
    bool bright_ = false;
    bool blink_ = false;
    std::uint8_t background_ = 0;
    bool wrap_ = true;
    int savedRow_ = 1;
    int savedColumn_ = 1;
};

}  // namespace keepsafe
