#pragma once
// The display as plain text, for a standard output that is no terminal (cron, a pipe): every
// page that was shown, as UTF-8 lines, each page followed by a line holding only a form feed.
#include <string>

#include "console/display.h"
#include "console/terminal.h"

namespace keepsafe {

class TranscriptTerminal : public Terminal {
  public:
    explicit TranscriptTerminal(int fd);

    void Show(const Display&) override {}
    void Bell() override {}
    // Before an outside program writes to the same output, the page so far, so that the
    // transcript keeps the order in which things were shown.
    void HandOver(const Display& display) override;
    void TakeBack() override {}
    void Finish(const Display& display) override;
    void PageEnding(const Display& display) override;
    void AppendAfterLastPage(const std::vector<std::string>& lines) override;
    // What outside programs said while the pages showed goes on standard error, where their words
    // belong, once the pages are written and before the notes and the summary line: a cron line
    // that sends both to one log has them below the last page, the summary line still the last.
    void SayAfterLastPage(const std::vector<std::string>& lines) override;

  private:
    void WritePage(const Display& display);
    // The reader has gone: the output becomes /dev/null, for the outside programs that inherit
    // it too, and nothing more is written.
    void Drop();

    int fd_;
    bool finished_ = false;
    bool dropped_ = false;
    std::string written_;  // the page as last written, until the display is cleared
};

// One page of the transcript: the rows as UTF-8, trailing blanks cut, trailing empty rows left
// out, then "\f"; "" for a page with nothing on it.
std::string TranscriptPage(const Display& display);

}  // namespace keepsafe
