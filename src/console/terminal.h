#pragma once
// Where the display goes: the host terminal (the renderer), a plain-text transcript, or
// nothing at all (tests).
#include <string>
#include <vector>

#include "console/display.h"

namespace keepsafe {

class Terminal {
  public:
    virtual ~Terminal() = default;
    // After every output operation: bring the terminal up to date with the display.
    virtual void Show(const Display& display) = 0;
    virtual void Bell() = 0;
    // Before an outside program runs: terminal up to date, cursor placed, normal mode.
    virtual void HandOver(const Display& display) = 0;
    // After it: the next Show repaints fully (the program may have written anywhere).
    virtual void TakeBack() = 0;
    // At the end of the program, on every path: modes restored, cursor below the last page.
    virtual void Finish(const Display& display) = 0;
    // Each time the display is about to be cleared.
    virtual void PageEnding(const Display& display) { (void)display; }
    // After Finish: lines that only a plain-text transcript keeps below its last page (every note
    // of a backup, where the screen had room for some; the summary line a cron mail can carry).
    virtual void AppendAfterLastPage(const std::vector<std::string>& lines) { (void)lines; }
    // After Finish, before AppendAfterLastPage: what outside programs said while a page showed, below
    // the last page on a terminal; a transcript writes them on standard error.
    virtual void SayAfterLastPage(const std::vector<std::string>& lines) { AppendAfterLastPage(lines); }
    // The terminal may show anything (the program was stopped and continued): all of it again.
    virtual void Repaint(const Display& display) { Show(display); }
};

class NullTerminal : public Terminal {
  public:
    void Show(const Display&) override {}
    void Bell() override { ++bells; }
    void HandOver(const Display&) override {}
    void TakeBack() override {}
    void Finish(const Display&) override {}
    int bells = 0;
};

}  // namespace keepsafe
