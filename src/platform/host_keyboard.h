#pragma once
// Keys from standard input (or another descriptor). On a terminal: raw and unechoed only
// while a key is read, a lone Esc is character 27, the escape sequence of a function or cursor
// key is one key without a character. Otherwise: bytes as they come, one read at a time, so an
// outside program started later gets the rest of the input.
#include <optional>

#include "dos/kernel/host_interfaces.h"

namespace keepsafe {

class HostKeyboard : public Keyboard {
  public:
    explicit HostKeyboard(int fd = 0) : fd_(fd) {}
    // End of input is a DosFailure "Keyboard: end of input (standard input closed)".
    Key NextKey() override;

  private:
    Key KeyFromTerminal();
    int ReadByte();                                   // waits; end of input is the failure above
    std::optional<int> ByteWithin(int milliseconds);  // nothing when no byte follows in time
    int fd_;
    std::optional<int> pending_;  // a byte read behind an Esc that began no sequence
};

}  // namespace keepsafe
