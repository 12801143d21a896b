#pragma once
// The console handed over to outside programs, with the keyboard's echo as each needs it: a program
// that writes over no page (a restore's unzip, which asks before it replaces a file, the tape
// program) sees what the sysop types; one that runs under a page (a backup's archiver) leaves the
// keys typed meanwhile unseen, waiting for the next key read.
#include <string>

#include "console/console.h"
#include "dos/kernel/host_interfaces.h"
#include "platform/host_terminal.h"

namespace keepsafe {

class EchoingHandover : public TerminalHandover {
  public:
    explicit EchoingHandover(Console& console) : console_(console) {}

    void HandOver() override {
        echoing_ = !console_.KeepsProgramWords();
        if (echoing_)
            EchoingInputNow();
        console_.HandOver();
    }
    void TakeBack() override {
        console_.TakeBack();
        if (echoing_)
            QuietInputNow();
        echoing_ = false;
    }
    bool KeepsProgramWords() const override { return console_.KeepsProgramWords(); }
    void ProgramSaid(const std::string& words) override { console_.ProgramSaid(words); }

  private:
    Console& console_;
    bool echoing_ = false;
};

}  // namespace keepsafe
