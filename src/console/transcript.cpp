#include "console/transcript.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "console/cp437.h"

namespace keepsafe {

namespace {

// The two bytes that show as a blank.
bool IsBlank(char c) {
    return c == ' ' || c == '\0';
}

void WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;  // the reader has gone
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

std::string TranscriptPage(const Display& display) {
    std::vector<std::string> rows;
    for (int row = 1; row <= DisplayRows; ++row) {
        std::string text = display.RowText(row);
        while (!text.empty() && IsBlank(text.back())) text.pop_back();
        rows.push_back(Cp437ToUtf8(text));
    }
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    if (rows.empty())
        return "";
    std::string page;
    for (const std::string& row : rows) page += row + "\n";
    return page + "\f\n";
}

TranscriptTerminal::TranscriptTerminal(int fd) : fd_(fd) {}

void TranscriptTerminal::WritePage(const Display& display) {
    const std::string page = TranscriptPage(display);
    if (page != written_)
        WriteAll(fd_, page);
    written_ = page;
}

void TranscriptTerminal::HandOver(const Display& display) {
    if (!finished_)
        WritePage(display);
}

void TranscriptTerminal::PageEnding(const Display& display) {
    if (finished_)
        return;
    WritePage(display);
    written_.clear();
}

void TranscriptTerminal::Finish(const Display& display) {
    if (finished_)
        return;
    WritePage(display);
    finished_ = true;
}

}  // namespace keepsafe
