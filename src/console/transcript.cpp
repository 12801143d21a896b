/*
 * Turns the display into plain UTF-8 pages and writes them to a file descriptor when a page is
 * about to be cleared, before an outside program runs and at the end. These moments share one
 * path, which compares the new page with written_ so that an unchanged page does not go out twice.
 * A failed write sets dropped_, which silences the descriptor for good; Finish sets finished_,
 * after which no more pages are written.
 */
#include "console/transcript.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "console/cp437.h"
#include "host/write_all.h"

namespace keepsafe {

namespace {

// The two bytes that show as a blank.
bool ShowsAsBlank(char c) {
    return c == ' ' || c == '\0';
}

}  // namespace

std::string TranscriptPage(const Display& display) {
    std::vector<std::string> rows;
    for (int row = 1; row <= DisplayRows; ++row) {
        std::string text = display.RowText(row);
        while (!text.empty() && ShowsAsBlank(text.back())) text.pop_back();
        rows.push_back(Cp437ToUtf8(text));
    }
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    // An empty page compares equal to a cleared written_, so nothing is written for it.
    if (rows.empty())
        return "";
    std::string page;
    for (const std::string& row : rows) page += row + "\n";
    return page + "\f\n";
}

TranscriptTerminal::TranscriptTerminal(int fd) : fd_(fd) {}

void TranscriptTerminal::WritePage(const Display& display) {
    if (dropped_)
        return;
    const std::string page = TranscriptPage(display);
    if (page != written_ && !WriteAll(fd_, page.data(), page.size()))
        Drop();
    written_ = page;
}

void TranscriptTerminal::Drop() {
    dropped_ = true;
    int null;
    do {
        null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    } while (null < 0 && errno == EINTR);
    if (null < 0)
        return;
    // With fd_ closed beforehand, open may return that very number, and closing it would undo the
    // work.
    if (null != fd_) {
        ::dup2(null, fd_);
        ::close(null);
    }
}

void TranscriptTerminal::HandOver(const Display& display) {
    if (!finished_)
        WritePage(display);
}

void TranscriptTerminal::PageEnding(const Display& display) {
    if (finished_)
        return;
    WritePage(display);
    // Forgotten here so that a next page with the same text is still written.
    written_.clear();
}

void TranscriptTerminal::Finish(const Display& display) {
    if (finished_)
        return;
    WritePage(display);
    finished_ = true;
}

void TranscriptTerminal::SayAfterLastPage(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    static_cast<void>(WriteAll(STDERR_FILENO, text.data(), text.size()));
}

void TranscriptTerminal::AppendAfterLastPage(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";  // file names as they are on the disk
    if (!dropped_ && !WriteAll(fd_, text.data(), text.size()))
        Drop();
}

}  // namespace keepsafe
